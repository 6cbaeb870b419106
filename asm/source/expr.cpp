/*
 * Evaluates operand expressions by operator precedence on one shared stack and checks the outcome
 * for the kind each statement needs. parse_tokens pushes operands and operators and lets
 * apply_apply reduce them until the value sits in stack entry 1; expr_parse runs it, or a shortcut
 * for plain numbers, and the typed entry points read that entry. The result, its string text and
 * its relocation list live in this shared state, so a caller must take what it needs before the
 * next parse. Logical expressions also keep a record from pass 1 that pass 2 replays, which makes
 * the order and number of evaluations matter.
 */
#include "expr.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "asm_state.h"
#include "diag.h"
#include "lexer.h"
#include "apply.h"
#include "dispatch.h"
#include "expr_store.h"
#include "lines.h"
#include "reloc_list.h"
#include "reloc_kind.h"
#include "symbols.h"

// The position is a copy, so the caller can still parse the expression from its start. Only a
// label that is defined, settled and relative gives a mark; a label with another kind of value
// gives -1, just like no label.
int expr_leading_label_mark(const char *line, int position) {
    lex_skip_blanks(line, &position);
    asm_counted name{};
    if (!scan_symbol(line, &position, &name)) return -1;
    const asm_symbol *s = sym_find(name.length, name.text, 0);
    if (!s || sym_kind(s) != SYM_KIND_LABEL || !(s->flags & SYM_DEFINED) || !(s->flags & SYM_SETTLED)) return -1;
    if (((s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT) != SYM_VKIND_RELATIVE) return -1;
    // The data flag wins over the Quill flag, so the address of a data label gets no mark even
    // when both are set.
    return (s->flags & SYM_QUILL) && !(s->flags & SYM_DATA) ? 1 : 0;
}

namespace {

// Shared by all parses, so parsing is not reentrant: expr_symbol_reference, for one, overwrites
// the previous result when it evaluates its addend through expr_constant.
ExprParser parser;
// A string result is copied here because its text may lie in the scratch store, which the next
// parse hands out again. Entry points without a string to give point at it with length 0, so their
// text pointer is never null.
char result_buffer[EXPR_RESULT_SIZE];

// The line-error flag tells a failed parse; an error from an earlier
// statement of the line must not make this one fail, nor be lost.
struct LineErrorScope {
    int saved = asm_state.line_error;
    LineErrorScope() { asm_state.line_error = 0; }
    // The OR keeps both errors: a flag saved as 1 returns after a clean parse, and a failure
    // inside the scope stays set when the saved flag was 0.
    ~LineErrorScope() { asm_state.line_error |= saved; }
    bool failed() const { return asm_state.line_error != 0; }
};

void report_too_deep() { report_error(DIAG_ERROR, "expr_parse_too_deep"); }

// Alternates between two states, operand expected and operator expected, and returns 1 with the
// value alone in entry 1. For 2+3*4, with * ranking above +, the + stays pending while 3 and * are
// pushed; the end of the expression reduces 3*4 to 12 and then 2+12 to 14.
int parse_tokens(const char *line, int *position, int allow_undefined, int *defined, int allow_external) {
    ExprParser &P = parser;
    // The bottom entry acts as an operator below all others: the reduction loops stop when it is
    // pending, so they need no test of the stack height.
    P.stack[0] = AsmToken{};
    P.stack[0].code = OP_BOTTOM;
    P.top = 0;
    P.pending = OP_BOTTOM;
    *defined = 1;

    for (;;) {
        // Expecting an operand.
        if (P.top + 1 >= EXPR_STACK_SIZE) {
            // The operand is written to entry top + 1 before top moves, so the room has to be
            // checked first; with 256 entries the last usable index is 255.
            report_too_deep();
            return 0;
        }
        AsmToken &t = P.stack[P.top + 1];
        int column = *position;
        // Skips blanks on a copy of the position, so a bad symbol is reported at its first
        // character and not at the blanks before it.
        lex_skip_blanks(line, &column);
        int token_defined = 1;
        lex_read_operand(line, position, &t, &token_defined);
        if (asm_state.line_error) return 0;
        if (!t.operand) {
            if (t.code == OP_ADD) t.code = OP_PLUS;
            else if (t.code == OP_SUB) t.code = OP_NEG;
            // A + or - in operand position has just become a sign. What is left below OP_PLUS is
            // binary or a closing bracket, and neither can start an operand; only the opening
            // bracket may.
            if (t.code != OP_LPAREN && t.code < OP_PLUS) {
                report_error(DIAG_ERROR, "errors_UnExpOp");
                return 0;
            }
            P.top++;
            // A sign or an opening bracket is pushed without reducing anything, since its operand
            // has yet to come. The loop then goes back to expecting an operand, which lets several
            // of them follow one another.
            P.pending = t.code;
            continue;
        }
        P.top++;
        // The relocation stands in for the value of an external symbol, so the symbol counts as
        // defined for callers that can record relocations, such as expr_data_word.
        if (!token_defined && allow_external && reloc_has_symbol(t.relocs)) token_defined = 1;
        if (!token_defined) {
            *defined = 0;
            // With undefined symbols allowed, parsing goes on: the rest is still checked for
            // syntax and the position still ends up behind the whole expression.
            if (!allow_undefined) {
                report_error_at(DIAG_ERROR, column, "errors_BadSym");
                return 0;
            }
        }

        // Expecting an operator.
        for (;;) {
            AsmToken op{};
            // OP_END is the default, so the end of the statement or a ']' finishes the expression
            // without being read; the ']' stays for the caller.
            op.code = OP_END;
            if (!lex_end_of_statement(line, position) && line[*position] != ']') {
                int d = 1;
                lex_read_operand(line, position, &op, &d);
                if (asm_state.line_error) return 0;
                if (op.operand) {
                    report_error(DIAG_ERROR, "errors_UnExpOpnd");
                    return 0;
                }
                if (op.code > OP_MOD) {
                    report_error(DIAG_ERROR, "errors_UnExpUnOp");
                    return 0;
                }
            }
            if (op.code == OP_END) {
                while (P.pending != OP_BOTTOM)
                    if (!apply_apply(&P, allow_external)) return 0;
                return 1;
            }
            if (op.code == OP_RPAREN) {
                while (P.pending != OP_LPAREN && P.pending != OP_BOTTOM)
                    if (!apply_apply(&P, allow_external)) return 0;
                if (P.pending == OP_BOTTOM) {
                    report_error(DIAG_ERROR, "errors_BraMiss");
                    return 0;
                }
                // Removes the opening bracket by moving the value down over it. For 2*(3) the
                // entries are 2, *, ( and 3 with top 4; afterwards entry 3 holds the value 3, top
                // is 3 and * is pending again.
                P.stack[P.top - 1] = P.stack[P.top];
                P.top--;
                P.pending = P.stack[P.top - 1].code;
                continue;
            }
            int precedence = asm_precedence_table[op.code];
            // The >= makes operators of equal rank group from the left: in 10-4-3 the second minus
            // first reduces 10-4 to 6, and the end gives 3. A pending bracket stops the loop, so
            // operators outside it wait until it is closed.
            while (P.pending != OP_LPAREN && P.pending != OP_BOTTOM && asm_precedence_table[P.pending] >= precedence)
                if (!apply_apply(&P, allow_external)) return 0;
            if (P.top + 1 >= EXPR_STACK_SIZE) {
                report_too_deep();
                return 0;
            }
            P.stack[++P.top] = op;
            P.pending = op.code;
            break;
        }
    }
}

// A lone number, decimal of at most nine digits or 0x and at most eight
// hexadecimal digits (neither can overflow), ended where the parser ends
// an expression without reading on: the most common operand, taken
// without the parser. The position goes behind it and its blanks, where
// the parser leaves it.
bool lone_number(const char *line, int *position, uint32_t *value) {
    if (line[0] == '*') return false;  // the whole line is a comment to the lexer
    const auto at = [line](int p) { return static_cast<unsigned char>(line[p]); };
    int p = *position;
    while (lex_is_blank(at(p))) ++p;
    // A character below '0' wraps to a large unsigned number, so one comparison checks both ends
    // of the range.
    const auto decimal = [](int c) { return unsigned(c - '0') < 10; };
    const auto hex = [decimal](int c) {
        // Setting bit 0x20 folds capitals to small letters: 'F' becomes 'f', which is 5 above 'a'
        // and gives 15. Anything that is no hexadecimal digit gives -1.
        return decimal(c) ? c - '0' : unsigned((c | 0x20) - 'a') < 6 ? (c | 0x20) - 'a' + 10 : -1;
    };
    uint32_t v = 0;
    int digits = 0;
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
        p += 2;
        // The bound lets a ninth digit be counted so that the test below can refuse it: 0x12345678
        // is taken here, while 0x123456789 is left to the parser. The digits 1F give 1, then 16 +
        // 15 = 31.
        for (int d; digits <= 8 && (d = hex(at(p))) >= 0; ++p, ++digits) v = v << 4 | uint32_t(d);
        if (digits == 0 || digits > 8) return false;
    } else {
        // Works the same way with a tenth digit. Nine digits reach at most 999999999, which fits
        // in 32 bits.
        for (; digits <= 9 && decimal(at(p)); ++p, ++digits) v = v * 10 + uint32_t(at(p) - '0');
        if (digits == 0 || digits > 9) return false;
    }
    while (lex_is_blank(at(p))) ++p;
    switch (at(p)) {
    case ',':
    case ']':
    case '!':
    case '}':
    case '\r':
    case 0: break;
    case ';': lex_statement_ends_at(';'); break;  // the style decision the parser makes there
    // Text such as 12+3 stops at the '+' and is refused. The caller's position has not been
    // written yet, so the full parser starts again at the same place.
    default: return false;
    }
    *position = p;
    *value = v;
    return true;
}

// Whether the expression starts with a label of Quill code (not data).
int leading_quill_mark(const char *line, int position) { return expr_leading_label_mark(line, position) == 1; }

int expression_column(const char *line, int position) {
    lex_skip_blanks(line, &position);
    return position;
}

// A string of one character may stand for its code, so "A" is 65. Callers read the character as
// unsigned, which keeps codes above 127 from turning negative.
bool is_string1(const AsmToken &t) { return t.code == VK_STRING && t.value == 1; }

// The sum tells whether a value still depends on a single register: a count of 1 for one register
// gives 1, while counts of 1 and -1 cancel to 0. Callers accept only 1.
int counts_sum(const AsmToken &t) {
    int sum = 0;
    for (int8_t c : t.regs) sum += c;
    return sum;
}

// Returns 0 both for register 0 and when no count is set, so callers test counts_sum first.
int highest_register(const AsmToken &t) {
    for (int r = REG_COUNT - 1; r >= 0; r--)
        if (t.regs[r]) return r;
    return 0;
}

// Entry 1 is where the first operand goes and where the complete reduction leaves its value; entry
// 0 is the bottom mark.
AsmToken &result_entry() { return parser.stack[1]; }

void free_result_relocs() {
    if (result_entry().relocs) reloc_free(&result_entry().relocs);
}

// Forward references in logical expressions. Pass 1 gives the failure value
// (false) where a symbol is not yet defined; pass 2 must take the same branch
// of an IF or WHILE, so it replays what pass 1 met at the same place.
struct ForwardLogicals {
    // The pass that the counts belong to; 0 differs from the real passes, so the first logical
    // expression starts the bookkeeping.
    int pass = 0;
    std::unordered_map<std::string, std::vector<uint8_t>> seen;  // per place, per evaluation
    // Counts evaluations per place within the current pass. It is cleared for each pass, while the
    // record above has to survive from pass 1 into pass 2.
    std::unordered_map<std::string, size_t> count;
};
ForwardLogicals forward;

std::string logical_place(int column) {
    return std::string(asm_state.file_name) + '\n' + std::to_string(asm_state.line_number) + '\n' +
           std::to_string(column);
}

}  // namespace

void expr_start_pass(int pass) {
    if (pass == 1) forward.seen.clear();
    forward.count.clear();
    forward.pass = pass;
}

// Clears the dispatch table too, so the services must be set after this call; pointers set before
// it are lost.
void expr_reset_run() {
    parser = ExprParser();
    exprstor_reset();
    forward = ForwardLogicals();
    expr_dispatch = ExprDispatch();
}

// The reference is to the live stack entry, so the next parse changes what it shows.
const AsmToken &expr_result() { return result_entry(); }

// Returns 0 only after a failure, and then the result is VK_UNKNOWN and *defined is 0. An allowed
// undefined symbol returns 1 with *defined 0, so callers have to test both before they use the
// value.
int expr_parse(const char *line, int *position, int allow_undefined, int *defined, int allow_external) {
    exprstor_reset();
    uint32_t number;
    if (lone_number(line, position, &number)) {
        // The stack as the parser leaves it after the number.
        parser.stack[0] = AsmToken{};
        parser.stack[0].code = OP_BOTTOM;
        AsmToken &r = result_entry();
        r = AsmToken{};
        r.operand = 1;
        r.code = VK_CONSTANT;
        r.value = number;
        parser.top = 1;
        parser.pending = OP_BOTTOM;
        *defined = 1;
        return 1;
    }
    int ok;
    {
        LineErrorScope scope;
        // The flag is tested as well as the return value, so an error raised in the parse without
        // stopping it still counts as a failure. The inner block ends the scope here, which
        // restores the earlier error of the line.
        ok = parse_tokens(line, position, allow_undefined, defined, allow_external) && !scope.failed();
    }
    AsmToken &r = result_entry();
    if (!ok) {
        // Clearing the entry also drops its relocation pointer, so callers can call
        // free_result_relocs without asking whether the parse succeeded.
        r = AsmToken{};
        r.operand = 1;
        r.code = VK_UNKNOWN;
        *defined = 0;
        return 0;
    }
    if (r.code == VK_STRING) {
        // A string longer than the 512 bytes of the buffer is cut, and the length in the result is
        // set to match. An empty one is not copied, as its pointer may be null.
        size_t n = r.value < sizeof result_buffer ? r.value : sizeof result_buffer;
        if (n) memmove(result_buffer, r.string, n);
        r.value = static_cast<uint32_t>(n);
        r.string = result_buffer;
    }
    return 1;
}

// The bookkeeping comes before the early returns, so a failed or undefined evaluation is counted
// as well and both passes number the evaluations of a place alike.
uint32_t expr_logical(const char *line, int *position, int allow_undefined, int *defined) {
    int column = expression_column(line, *position);
    int ok = expr_parse(line, position, allow_undefined, defined, 0);
    const AsmToken &r = result_entry();

    if (forward.pass != asm_state.pass) expr_start_pass(asm_state.pass);
    std::string place = logical_place(column);
    // One place can be evaluated many times, as the condition of a WHILE is; three rounds get the
    // numbers 0, 1 and 2, and each has its own entry in the record.
    size_t nth = forward.count[place]++;
    bool forward_in_pass1 = false;
    if (asm_state.pass == 1) {
        std::vector<uint8_t> &v = forward.seen[place];
        if (v.size() <= nth) v.resize(nth + 1);
        v[nth] = ok && !*defined;
    } else {
        auto it = forward.seen.find(place);
        // A place or round that pass 1 did not reach has no entry and counts as not forward, so
        // its value is used as it is.
        forward_in_pass1 = it != forward.seen.end() && nth < it->second.size() && it->second[nth];
    }

    if (!ok || !*defined) {
        free_result_relocs();
        return 0;
    }
    if (r.code != VK_LOGICAL) {
        report_error(DIAG_ERROR, "errors_BadExprType");
        free_result_relocs();
        return 0;
    }
    if (forward_in_pass1) {
        report_error_at(DIAG_WARNING, column, "expr_logical_forward_ref");
        return 0;
    }
    free_result_relocs();
    return r.value;
}

uint32_t expr_constant(const char *line, int *position, int allow_undefined, int *defined) {
    int column = expression_column(line, *position);
    // External symbols are not allowed here, so one without a value counts as undefined and a
    // relocation never stands in for it.
    int ok = expr_parse(line, position, allow_undefined, defined, 0);
    const AsmToken &r = result_entry();
    uint32_t value = 0;
    if (ok && *defined) {
        if (r.code == VK_CONSTANT) value = r.value;
        else if (is_string1(r)) value = static_cast<unsigned char>(r.string[0]);
        else report_error_at(DIAG_ERROR, column, "errors_ExpectedConstExpr");
    }
    free_result_relocs();
    return value;
}

uint32_t expr_data_word(const char *line, int *position, int allow_undefined, int *defined) {
    int column = expression_column(line, *position);
    // The mark has to be read before expr_parse moves the position past the label.
    int quill = leading_quill_mark(line, *position);
    int ok = expr_parse(line, position, allow_undefined, defined, 1);
    AsmToken &r = result_entry();
    if (!ok || !*defined) {
        free_result_relocs();
        return 0;
    }
    if (r.code != VK_CONSTANT && r.code != VK_ADDRESS) {
        report_error_at(DIAG_ERROR, column, "errors_ExpectedConstOrAddrExpr");
        free_result_relocs();
        return 0;
    }
    uint32_t value = r.value;
    // A Quill label at offset 0x20 is stored as 0x21. The mark is added only to an address, so an
    // expression that starts with such a label but reduces to a constant stays unchanged.
    if (r.code == VK_ADDRESS && quill) value += 1;
    // The relocations are recorded at the current location, so the caller must not have moved it
    // past the word yet. Either branch takes care of the list: reloc_emit frees it after
    // recording, and pass 1 just frees it.
    if (asm_state.pass == 2) reloc_emit(&r.relocs, asm_state.location);
    else free_result_relocs();
    return value;
}

// Unlike expr_data_word, this gives the Quill mark back separately and leaves the value without
// it. *kind stays 0 after a failure or an undefined symbol, which tells these apart from a real
// constant 0. An address may carry one relocation at most.
uint32_t expr_constant_or_address(const char *line, int *position, int *kind, int allow_undefined, int *defined,
                                  int *quill_mark) {
    int column = expression_column(line, *position);
    *quill_mark = leading_quill_mark(line, *position);
    *kind = 0;
    int ok = expr_parse(line, position, allow_undefined, defined, 0);
    const AsmToken &r = result_entry();
    uint32_t value = 0;
    if (ok && *defined) {
        if (r.code == VK_CONSTANT) {
            *kind = VK_CONSTANT;
            value = r.value;
        } else if (is_string1(r)) {
            *kind = VK_CONSTANT;
            value = static_cast<unsigned char>(r.string[0]);
        } else if (r.code == VK_ADDRESS && reloc_count(r.relocs) <= 1) {
            *kind = VK_ADDRESS;
            value = r.value;
        } else {
            report_error_at(DIAG_ERROR, column, "errors_ExpectedConstOrAddrExpr");
        }
    }
    free_result_relocs();
    return value;
}

// An address is given as relative to the pc register and a register-relative value by its register
// and offset. A negative offset comes back in two's complement, -4 as 0xFFFFFFFC. *kind is 0 when
// there is no usable value.
uint32_t expr_operand_value(const char *line, int *position, int *reg, int *kind, int allow_undefined, int *defined) {
    *kind = 0;
    *reg = 0;
    int ok = expr_parse(line, position, allow_undefined, defined, 0);
    const AsmToken &r = result_entry();
    uint32_t value = 0;
    if (ok && *defined) {
        if (r.code == VK_CONSTANT) {
            *kind = VK_CONSTANT;
            value = r.value;
        } else if (is_string1(r)) {
            *kind = VK_CONSTANT;
            value = static_cast<unsigned char>(r.string[0]);
        } else if (r.code == VK_ADDRESS && reloc_count(r.relocs) <= 1) {
            *kind = VK_ADDRESS;
            *reg = REG_PC;
            value = r.value;
        } else if (r.code == VK_REGREL && counts_sum(r) == 1) {
            *kind = VK_REGREL;
            *reg = highest_register(r);
            value = static_cast<uint32_t>(r.offset);
        } else {
            report_error(DIAG_ERROR, "errors_BadExprType");
        }
    }
    free_result_relocs();
    return value;
}

void expr_string(const char *line, int *position, int *defined, asm_counted *result) {
    int column = expression_column(line, *position);
    int ok = expr_parse(line, position, 0, defined, 0);
    const AsmToken &r = result_entry();
    result->length = 0;
    result->text = result_buffer;
    // Undefined symbols are not allowed in this parse, so they make it fail and *defined needs no
    // test of its own.
    if (ok) {
        if (r.code == VK_STRING) {
            result->length = r.value;
            result->text = r.string;
        } else {
            report_error_at(DIAG_ERROR, column, "errors_ExpectedStringExpr");
        }
    }
    free_result_relocs();
}

uint32_t expr_register_relative(const char *line, int *position, int *reg, int allow_undefined, int *defined) {
    int column = expression_column(line, *position);
    *reg = REG_PC;
    int ok = expr_parse(line, position, allow_undefined, defined, 0);
    const AsmToken &r = result_entry();
    uint32_t value = 0;
    if (ok && *defined) {
        if (r.code == VK_ADDRESS && reloc_count(r.relocs) <= 1) {
            value = r.value;
        } else if (r.code == VK_REGREL && counts_sum(r) == 1) {
            *reg = highest_register(r) + (r.based ? 256 : 0);
            value = static_cast<uint32_t>(r.offset);
        } else {
            report_error_at(DIAG_ERROR, column, "errors_ExpectedRegRelExpr");
        }
    }
    free_result_relocs();
    return value;
}

// A string of one character stays a string here, where the other entry points turn it into a
// constant. Whether a symbol was undefined is not passed on: the caller then sees the constant 0.
void expr_string_or_constant(const char *line, int *position, int allow_undefined, int *kind, uint32_t *value,
                             asm_counted *string) {
    int column = expression_column(line, *position);
    int defined = 1;
    int ok = expr_parse(line, position, allow_undefined, &defined, 0);
    const AsmToken &r = result_entry();
    *kind = VK_CONSTANT;
    *value = 0;
    string->length = 0;
    string->text = result_buffer;
    if (ok && defined) {
        if (r.code == VK_CONSTANT) {
            *value = r.value;
        } else if (r.code == VK_STRING) {
            *kind = VK_STRING;
            string->length = r.value;
            string->text = r.string;
        } else {
            report_error_at(DIAG_ERROR, column, "errors_ExpectedStringOrConstExpr");
        }
    }
    free_result_relocs();
}

// bit is the index of the sign bit. With bit 7, 0x80 becomes 0xFFFFFF80, and 0x17F loses its upper
// bits and becomes 0x7F. For other values than 0 to 30 nothing is changed; at 31 the value already
// fills the word.
uint32_t expr_sign_extend(uint32_t value, int bit) {
    if (bit < 0 || bit > 30) return value;
    uint32_t sign = 1u << bit;
    return (value & sign) ? (value | ~(sign - 1)) : (value & ((sign << 1) - 1));
}

// A good list sets at least one bit, so the result 0 always means an error. For {r0,r4-r6} the
// mask is 0x01 | 0x70 = 0x71.
uint32_t expr_register_list(const char *line, int *position, expr_register_reader reader) {
    LineErrorScope scope;
    lex_skip_blanks(line, position);
    uint32_t mask = 0;
    int highest = -1;
    for (;;) {
        int c = static_cast<unsigned char>(line[*position]);
        if (c == '{' || c == ',') ++*position;
        lex_skip_blanks(line, position);
        int first = reader(line, position);
        // After a diagnostic the reader's number means nothing, so the error flag is tested before
        // the number is used.
        if (scope.failed()) return 0;
        int last = first;
        lex_skip_blanks(line, position);
        if (line[*position] == '-') {
            ++*position;
            lex_skip_blanks(line, position);
            last = reader(line, position);
            if (scope.failed()) return 0;
            if (last < first) {
                report_error(DIAG_ERROR, "errors_BadRegRange");
                return 0;
            }
            lex_skip_blanks(line, position);
        }
        // The mask has 16 bits, and the shifts below rely on both numbers being within 0 to 15.
        if (first < 0 || last >= REG_COUNT) {
            report_error(DIAG_ERROR, "errors_BadRegRange");
            return 0;
        }
        // Only the start of an item is compared with the highest register so far: in {r0,r4,r2}
        // the 2 is below 4 and is warned about. The list is still accepted, and pass 2 does not
        // repeat the warning.
        if (asm_state.pass == 1 && asm_state.check_reglist && first < highest)
            report_error(DIAG_WARNING, "errors_BadRegListOrder");
        for (int r = first; r <= last; r++) {
            // Tested for each register, so an overlap of ranges is found too: in {r0-r3,r2} bit 2
            // is already set.
            if (mask & (1u << r)) {
                report_error(DIAG_ERROR, "errors_BadRegInBD");
                return 0;
            }
            mask |= 1u << r;
            if (r > highest) highest = r;
        }
        if (line[*position] != ',') break;
    }
    if (line[*position] != '}') {
        report_error(DIAG_ERROR, "errors_KetMiss");
        return 0;
    }
    ++*position;
    lex_skip_blanks(line, position);
    return mask;
}

// 0.5 and 10 are tried before the single digits, as otherwise their first digit would be taken
// alone. 0.5 gives code 6, 10 gives 7, and 0 to 5 give themselves. The position moves only on
// success, and the text behind the number is not checked here.
int expr_fp_immediate(const char *line, int *position) {
    int c = lex_skip_blanks(line, position);
    int p = *position;
    int code = -1;
    if (c == '0' && line[p + 1] == '.') {
        if (line[p + 2] == '5') {
            code = 6;
            p += 3;
        }
    } else if (c == '1' && line[p + 1] == '0') {
        code = 7;
        p += 2;
    } else if (c >= '0' && c <= '5') {
        code = c - '0';
        p += 1;
    }
    if (code < 0) {
        report_error(DIAG_ERROR, "errors_BadFPCon");
        return 0;
    }
    *position = p;
    return code;
}

// Works on a copy of the position and writes it back only when the whole field fits. The offset
// adds up the label's own offset, minus that of a subtracted symbol, plus the constant; an
// imported symbol starts at 0.
asm_symbol *expr_symbol_reference(const char *line, int *position, int32_t *offset, int *quill_mark,
                                  asm_symbol **minus) {
    const int start = *position;
    int p = start;
    *offset = 0;
    *quill_mark = 0;
    if (minus) *minus = nullptr;
    lex_skip_blanks(line, &p);
    auto area_start = [](uint32_t area) {
        return expr_dispatch.code_area_base ? expr_dispatch.code_area_base(area) : 0u;
    };
    // A label's offset: its value in a.out style, else from the start of its area.
    auto label_offset = [&](const asm_symbol *s) {
        return static_cast<int32_t>(asm_state.aout_style ? s->value : s->value - area_start(s->area_number));
    };
    auto is_relocatable_label = [](const asm_symbol *s) {
        return sym_kind(s) == SYM_KIND_LABEL && (s->flags & SYM_DEFINED) && (s->flags & SYM_SETTLED) &&
               ((s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT) == SYM_VKIND_RELATIVE;
    };
    // Pass 1 does not know a forward-referenced symbol yet, pass 2 may take
    // the reference: the entry of a "- symbol" is counted now all the same.
    auto count_subtracted = [&](int q) {
        if (asm_state.pass != 1 || asm_state.aout_format) return;
        lex_skip_blanks(line, &q);
        if (line[q] != '-') return;
        ++q;
        lex_skip_blanks(line, &q);
        asm_counted other{};
        if (!scan_symbol(line, &q, &other)) return;
        asm_symbol *s = sym_find_or_add_label(other.length, other.text, 0);
        // The index is given only once, so a symbol named in several places keeps its first one.
        if (s && s->object_index == SYM_NO_INDEX) asm_dispatch.sym_assign_object_index(s);
    };

    asm_symbol *symbol = nullptr;
    int32_t value = 0;
    asm_counted name{};
    if (asm_state.aout_style && isdigit(static_cast<unsigned char>(line[p]))) {
        int q = p;
        while (isdigit(static_cast<unsigned char>(line[q]))) q++;
        int dir = line[q];
        if (dir != 'b' && dir != 'f') return nullptr;
        int after = static_cast<unsigned char>(line[q + 1]);
        if (!lex_is_field_end(after) && after != ',') return nullptr;
        char ref[LEX_BUFFER_SIZE];
        int n = 0;
        // The lookup wants the direction first, so 3b is rewritten as b3 and closed with a
        // carriage return. The bound of the digit loop keeps one byte free for that return.
        ref[n++] = static_cast<char>(dir);
        for (int k = p; k < q && n < LEX_BUFFER_SIZE - 1; k++) ref[n++] = line[k];
        ref[n++] = '\r';
        uint32_t address = 0, area = 0;
        int rp = 0;
        if (!expr_dispatch.local_label_lookup || !expr_dispatch.local_label_lookup(ref, &rp, &address, &area) ||
            area == asm_state.area_number)
            return nullptr;
        // A numeric label has no named symbol to return, so a nameless one is made to carry its
        // address and area in the form callers expect.
        symbol = static_cast<asm_symbol *>(store_mymalloc(sizeof(asm_symbol)));
        *symbol = asm_symbol{};
        symbol->name = "";
        symbol->flags = SYM_KIND_LABEL | SYM_DEFINED | SYM_SETTLED;
        symbol->value = address;
        symbol->area_number = area;
        symbol->object_index = SYM_NO_INDEX;
        value = static_cast<int32_t>(address);
        p = q + 1;
    } else if (scan_symbol(line, &p, &name)) {
        symbol = sym_find(name.length, name.text, 1);
        if (!symbol) {
            count_subtracted(p);
            return nullptr;
        }
        if (sym_kind(symbol) == SYM_KIND_IMPORT) {
            value = 0;
        } else if (sym_kind(symbol) == SYM_KIND_LABEL) {
            // Set before the tests below, so the caller learns the mark even when the label is in
            // the current area and no symbol is returned.
            if (((symbol->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT) == SYM_VKIND_RELATIVE)
                *quill_mark = (symbol->flags & SYM_QUILL) && !(symbol->flags & SYM_DATA) ? 1 : 0;
            if (!is_relocatable_label(symbol) || symbol->area_number == asm_state.area_number) {
                if (!(symbol->flags & SYM_DEFINED) || !(symbol->flags & SYM_SETTLED)) count_subtracted(p);
                *position = start;
                return nullptr;
            }
            value = label_offset(symbol);
        } else {
            return nullptr;
        }
    } else {
        return nullptr;
    }

    // "- symbol": a pc-relative relocation (TEV objects only).
    if (!asm_state.aout_format) {
        int q = p;
        lex_skip_blanks(line, &q);
        if (line[q] == '-') {
            q++;
            lex_skip_blanks(line, &q);
            int column = q;
            asm_counted other{};
            // When no symbol follows the minus, p stays in front of it, and the constant part
            // below reads the sign again.
            if (scan_symbol(line, &q, &other)) {
                asm_symbol *s = sym_find(other.length, other.text, 1);
                if (!s || !is_relocatable_label(s)) {
                    report_error_at(DIAG_ERROR, column, "errors_BadSymType");
                    *position = start;
                    return nullptr;
                }
                // For an imported symbol minus a label at offset 0x10 the value becomes -0x10.
                value -= label_offset(s);
                // The relocation names the symbol: its entry is counted in pass 1.
                if (s->object_index == SYM_NO_INDEX) asm_dispatch.sym_assign_object_index(s);
                if (minus) *minus = s;
                else if (asm_state.pass == 2 && expr_dispatch.code_add_relocation)
                    expr_dispatch.code_add_relocation(asm_state.location,
                                                      RELOC_SYMBOL_SUBTRACT + (s->object_index & 0xFFFFFF), 0);
                p = q;
            }
        }
    }

    int q = p;
    int c = lex_skip_blanks(line, &q);
    if (c == '+' || c == '-') {
        int defined = 1;
        LineErrorScope scope;
        // Parsing starts at the sign, which the parser then takes as unary: "- 8" gives
        // 0xFFFFFFF8, and the cast adds it as -8. In pass 1 a constant that is not known yet
        // counts as 0.
        uint32_t addend = expr_constant(line, &q, asm_state.pass == 1, &defined);
        if (scope.failed()) {
            *position = start;
            return nullptr;
        }
        value += static_cast<int32_t>(addend);
        p = q;
    }
    c = lex_skip_blanks(line, &p);
    if (!lex_is_field_end(c) && c != ',') {
        *position = start;
        return nullptr;
    }
    *position = p;
    *offset = value;
    return symbol;
}

// Takes over the list: it is freed on both ways out, also when an entry was refused.
void reloc_emit(asm_reloc **list, uint32_t offset) {
    if (*list && asm_state.aout_format) {
        report_error(DIAG_FATAL, "errors_AoutNotImplemented");
        reloc_free(list);
        return;
    }
    for (asm_reloc *e = *list; e; e = e->next) {
        if (!e->sign) {
            report_error(DIAG_ERROR, "errors_TEVNoSubRel");
            // Goes on with the next entry, so the remaining relocations are still recorded after
            // the diagnostic.
            continue;
        }
        // A symbol is named by its index and an area by its number less one, so area 3 adds 2 to
        // the area word. The mask keeps either within the low 24 bits.
        uint32_t word = e->type == RELOC_SYMBOL ? RELOC_SYMBOL_WORD + (e->target & 0xFFFFFF)
                                                : RELOC_AREA_WORD + ((e->target - 1) & 0xFFFFFF);
        if (expr_dispatch.code_add_relocation) expr_dispatch.code_add_relocation(offset, word, 0);
    }
    reloc_free(list);
}
