// The evaluation machine: one reduction of the expression parser's stack,
// with the assembler's type rules for every operator.
#include "apply.h"

#include <cstring>
#include <initializer_list>

#include "asm_state.h"
#include "diag.h"
#include "expr_store.h"
#include "reloc_list.h"

namespace {

bool is_logical(const AsmToken &t) { return t.code == VK_LOGICAL; }
bool is_string(const AsmToken &t) { return t.code == VK_STRING; }
// A string token keeps its length in value, so this asks for exactly one character, the only
// length the type rules let stand in for a number.
bool is_string1(const AsmToken &t) { return t.code == VK_STRING && t.value == 1; }
bool is_unknown(const AsmToken &t) { return t.code == VK_UNKNOWN; }
bool is_constant(const AsmToken &t) { return t.code == VK_CONSTANT; }

// A string counts by its first character, read as a signed byte.
uint32_t numeric(const AsmToken &t) {
    // The sign extension turns a byte of 0xFF into 0xFFFFFFFF, not 255. An empty string gives 0
    // without its text pointer being read.
    if (t.code == VK_STRING)
        return t.value ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(t.string[0]))) : 0;
    return t.value;
}

bool unknown_constant_or_string1(const AsmToken &t) { return is_unknown(t) || is_constant(t) || is_string1(t); }

// The rule is not symmetric. A constant on the left accepts any right side that is not logical,
// while a constant on the right needs a constant, unknown, address or one-character string on the
// left. The left side is not tested for logical here; types_fit does that first.
bool comparison_rule(const AsmToken &l, const AsmToken &r) {
    if (is_logical(r)) return false;
    return l.code == r.code || is_unknown(l) || is_unknown(r) || is_constant(l) ||
           (is_string1(l) && (is_constant(r) || is_string1(r))) || (l.code == VK_ADDRESS && is_constant(r));
}

// For a unary operator the caller passes the same token as l and r, so those cases look at r
// alone. An operator without a case here is refused.
bool types_fit(int code, const AsmToken &l, const AsmToken &r) {
    switch (code) {
    case OP_LAND:
    case OP_LOR:
    case OP_LEOR: return is_logical(l) && is_logical(r);
    // Equality is the one comparison that also takes two logical values; a logical value paired
    // with any other kind is refused.
    case OP_EQ: return (is_logical(l) && is_logical(r)) || (!is_logical(l) && comparison_rule(l, r));
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_NE:
    case OP_GE: return !is_logical(l) && comparison_rule(l, r);
    case OP_ADD:
    case OP_SUB:
        return !is_logical(l) && !is_logical(r) && (!is_string(l) || is_string1(l)) && (!is_string(r) || is_string1(r));
    case OP_ROR:
    case OP_ROL:
    case OP_SHR:
    case OP_SHL:
    case OP_AND:
    case OP_OR:
    case OP_EOR:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: return unknown_constant_or_string1(l) && unknown_constant_or_string1(r);
    case OP_LEFT:
    case OP_RIGHT: return is_string(l) && is_constant(r);
    case OP_CC: return is_string(l) && is_string(r);
    case OP_PLUS:
    case OP_NEG:
    case OP_INDEX: return !is_logical(r) && (!is_string(r) || is_string1(r));
    case OP_LNOT: return is_logical(r);
    case OP_NOT: return unknown_constant_or_string1(r);
    case OP_LEN: return is_string(r);
    case OP_CHR: return is_constant(r);
    case OP_STR: return is_constant(r) || is_logical(r);
    case OP_BASE: return r.code == VK_ADDRESS || r.code == VK_REGREL;
    default: return false;
    }
}

// This relies on the enumeration keeping the six comparison codes together, with OP_LT first and
// OP_GE last.
bool is_comparison(int code) { return code >= OP_LT && code <= OP_GE; }

bool relation_holds(int code, int c) {
    switch (code) {
    case OP_LT: return c < 0;
    case OP_EQ: return c == 0;
    case OP_LE: return c <= 0;
    case OP_GT: return c > 0;
    case OP_NE: return c != 0;
    default: return c >= 0;
    }
}

// The order is worked out by comparing, since a subtraction would give the wrong sign for distant
// values: 0xFFFFFFFF minus 1 reads as negative although the first value is larger.
int compare_unsigned(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

bool compare(int code, const AsmToken &l, const AsmToken &r) {
    if (is_string(l) && is_string(r)) {
        // The shared prefix decides first and the length breaks a tie, so "AB" sorts before "ABC".
        // With no shared characters memcmp is skipped, so it never sees the text pointer of an
        // empty string.
        uint32_t common = l.value < r.value ? l.value : r.value;
        int c = common ? memcmp(l.string, r.string, common) : 0;
        if (c == 0) c = compare_unsigned(l.value, r.value);
        return relation_holds(code, c);
    }
    if (l.code == VK_REGREL || r.code == VK_REGREL) {
        // A constant is a value with no register counted, so against a
        // register-relative value its counts differ: every comparison fails.
        if (l.code != r.code || memcmp(l.regs, r.regs, sizeof l.regs) != 0) return false;
        // With equal register counts the offsets alone decide, and as unsigned numbers: an offset
        // of -4 ranks above 4.
        return relation_holds(code, compare_unsigned(static_cast<uint32_t>(l.offset), static_cast<uint32_t>(r.offset)));
    }
    return relation_holds(code, compare_unsigned(numeric(l), numeric(r)));
}

// Counts and constant part of a value taking part in register arithmetic.
struct RegisterForm {
    // Counts are held as int while they are summed or negated; normalise narrows them to eight
    // bits when it writes them back to a token.
    int regs[REG_COUNT] = {};
    uint32_t offset = 0;
};

RegisterForm register_form(const AsmToken &t) {
    RegisterForm f;
    if (t.code == VK_REGREL) {
        for (int i = 0; i < REG_COUNT; i++) f.regs[i] = t.regs[i];
        f.offset = static_cast<uint32_t>(t.offset);
    } else {
        // An address is treated as the program counter counted once plus its value, which lets it
        // mix with register-relative values in the same sums.
        if (t.code == VK_ADDRESS) f.regs[REG_PC] = 1;
        f.offset = t.value;
    }
    return f;
}

// Constant when no register is counted, address when only the program
// counter is, once; otherwise register-relative.
void normalise(AsmToken *t, const RegisterForm &f) {
    // Registers below REG_PC are tested here and the program counter separately, so REG_PC has to
    // be the highest index. Example: (r1 + 8) - (r1 + 3) leaves every count at zero and becomes
    // the constant 5.
    bool others = false;
    for (int i = 0; i < REG_PC; i++) others |= f.regs[i] != 0;
    if (!others && (f.regs[REG_PC] == 0 || f.regs[REG_PC] == 1)) {
        t->code = f.regs[REG_PC] ? VK_ADDRESS : VK_CONSTANT;
        t->value = f.offset;
        t->offset = 0;
        t->based = 0;
        memset(t->regs, 0, sizeof t->regs);
        return;
    }
    // A program counter count other than 0 or 1, such as -1 after a subtraction, also ends here.
    // The number then lives in offset, and value is zeroed.
    t->code = VK_REGREL;
    t->value = 0;
    t->offset = static_cast<int32_t>(f.offset);
    for (int i = 0; i < REG_COUNT; i++) t->regs[i] = static_cast<int8_t>(f.regs[i]);
}

void add_or_subtract(AsmToken *res, AsmToken l, AsmToken r, bool subtract) {
    for (AsmToken *t : {&l, &r})
        if (is_string1(*t)) {
            t->value = numeric(*t);
            t->code = VK_CONSTANT;
            t->string = nullptr;
        }
    // The right side's relocations change sign before the lists are joined, and the join comes
    // before l is copied, so that the result takes over the combined list.
    if (subtract) reloc_negate(r.relocs);
    reloc_merge(&l.relocs, r.relocs);
    *res = l;
    uint32_t rv = r.value;
    if (is_constant(r) && (is_constant(l) || l.code == VK_ADDRESS)) {
        res->value = subtract ? l.value - rv : l.value + rv;
        return;
    }
    if (is_constant(l) && r.code == VK_ADDRESS) {
        res->code = VK_ADDRESS;
        res->value = subtract ? l.value - rv : l.value + rv;
        return;
    }
    // Two addresses give a plain number only if no relocation is left after the merge: 0x108 -
    // 0x100 is then the constant 8. Otherwise the result stays an address that still carries its
    // list.
    if (l.code == VK_ADDRESS && r.code == VK_ADDRESS) {
        res->value = subtract ? l.value - rv : l.value + rv;
        res->code = res->relocs ? VK_ADDRESS : VK_CONSTANT;
        return;
    }
    // At least one side is register-relative from here on, as the other pairs have returned above
    // and the caller has dealt with unknown operands.
    RegisterForm a = register_form(l), b = register_form(r);
    for (int i = 0; i < REG_COUNT; i++) a.regs[i] = subtract ? a.regs[i] - b.regs[i] : a.regs[i] + b.regs[i];
    a.offset = subtract ? a.offset - b.offset : a.offset + b.offset;
    res->based = (l.code == VK_REGREL ? l.based : 0) | (r.code == VK_REGREL ? r.based : 0);
    normalise(res, a);
}

AsmToken make_operand(int kind, uint32_t value) {
    AsmToken t;
    t.operand = 1;
    t.code = kind;
    t.value = value;
    return t;
}

// The token keeps the pointer and copies nothing, so the text must outlive it. Callers pass
// literals, expression storage or part of an operand's own text.
AsmToken make_string(const char *text, uint32_t length) {
    AsmToken t = make_operand(VK_STRING, length);
    t.string = text;
    return t;
}

int fail(const char *tag) {
    report_error(DIAG_ERROR, tag);
    return 0;
}

// Unary operators; 0 after a diagnostic.
int apply_unary(int code, AsmToken &r, AsmToken *res) {
    switch (code) {
    // Plus and negation come before the list is freed below because their result keeps the
    // operand's relocations.
    case OP_PLUS: *res = r; return 1;
    case OP_NEG: {
        *res = r;
        reloc_negate(res->relocs);
        if (is_string1(r)) {
            res->code = VK_CONSTANT;
            res->string = nullptr;
            res->value = 0u - numeric(r);
        } else if (r.code == VK_REGREL) {
            RegisterForm f = register_form(r);
            // Negating r1 + 8 gives a count of -1 for r1 and an offset of -8.
            for (int &c : f.regs) c = -c;
            f.offset = 0u - f.offset;
            normalise(res, f);
        } else {
            res->value = 0u - r.value;
        }
        return 1;
    }
    default: break;
    }
    reloc_free(&r.relocs);
    switch (code) {
    case OP_LNOT: *res = make_operand(VK_LOGICAL, r.value ? 0 : 1); return 1;
    case OP_NOT: *res = make_operand(VK_CONSTANT, ~numeric(r)); return 1;
    case OP_LEN: *res = make_operand(VK_CONSTANT, r.value); return 1;
    case OP_CHR: {
        char *s = static_cast<char *>(exprstor_alloc(1));
        s[0] = static_cast<char>(r.value & 0xFF);
        *res = make_string(s, 1);
        return 1;
    }
    case OP_STR: {
        if (is_logical(r)) {
            *res = make_string(r.value ? "T" : "F", 1);
            return 1;
        }
        char *s = static_cast<char *>(exprstor_alloc(8));
        static const char digits[] = "0123456789ABCDEF";
        // Always eight digits, highest first: the shift runs from 28 down to 0, so 0x1F becomes
        // "0000001F".
        for (int i = 0; i < 8; i++) s[i] = digits[(r.value >> (28 - 4 * i)) & 15];
        *res = make_string(s, 8);
        return 1;
    }
    case OP_BASE: {
        if (r.code == VK_ADDRESS) {
            *res = make_operand(VK_CONSTANT, REG_PC);
            return 1;
        }
        int found = -1, nonzero = 0;
        for (int i = 0; i < REG_COUNT; i++)
            if (r.regs[i]) {
                nonzero++;
                found = i;
            }
        // Exactly one register, counted once, has a usable number; r1 + r2 or r1 counted twice is
        // an error.
        if (nonzero != 1 || r.regs[found] != 1) return fail("errors_BadOpType");
        *res = make_operand(VK_CONSTANT, static_cast<uint32_t>(found));
        return 1;
    }
    case OP_INDEX:
        if (r.code == VK_ADDRESS) return fail("apply_index_pc_rel");
        *res = make_operand(VK_CONSTANT, r.code == VK_REGREL ? static_cast<uint32_t>(r.offset) : numeric(r));
        return 1;
    default: return fail("errors_BadOpType");
    }
}

int apply_binary(int code, AsmToken &l, AsmToken &r, AsmToken *res) {
    // Addition and subtraction leave before the lists are freed, since they pass relocations on.
    // The operators below yield plain values.
    if (code == OP_ADD || code == OP_SUB) {
        add_or_subtract(res, l, r, code == OP_SUB);
        return 1;
    }
    reloc_free(&l.relocs);
    reloc_free(&r.relocs);
    if (is_comparison(code)) {
        *res = make_operand(VK_LOGICAL, compare(code, l, r) ? 1 : 0);
        return 1;
    }
    uint32_t a = numeric(l), b = numeric(r);
    uint32_t v = 0;
    switch (code) {
    case OP_LAND: *res = make_operand(VK_LOGICAL, (l.value && r.value) ? 1 : 0); return 1;
    case OP_LOR: *res = make_operand(VK_LOGICAL, (l.value || r.value) ? 1 : 0); return 1;
    case OP_LEOR: *res = make_operand(VK_LOGICAL, (!l.value != !r.value) ? 1 : 0); return 1;
    case OP_ROR: {
        // A count of 0 is handled apart because shifting a 32-bit value by 32 is undefined.
        // Rotating 1 right by 33 uses n = 1 and gives 0x80000000.
        unsigned n = b % 32;
        v = n ? (a >> n) | (a << (32 - n)) : a;
        break;
    }
    case OP_ROL: {
        unsigned n = b % 32;
        v = n ? (a << n) | (a >> (32 - n)) : a;
        break;
    }
    // Counts of 32 or more are undefined for the C++ shift, so the result is set to 0 explicitly.
    case OP_SHR: v = b >= 32 ? 0 : a >> b; break;
    case OP_SHL: v = b >= 32 ? 0 : a << b; break;
    case OP_AND: v = a & b; break;
    case OP_OR: v = a | b; break;
    case OP_EOR: v = a ^ b; break;
    case OP_MUL: v = a * b; break;
    case OP_DIV:
    case OP_MOD:
        // Division and remainder are unsigned: 0xFFFFFFF8 divided by 2 is 0x7FFFFFFC, not -4.
        if (b == 0) return fail("errors_DivZero");
        v = code == OP_DIV ? a / b : a % b;
        break;
    case OP_LEFT:
    case OP_RIGHT: {
        // The count is unsigned, so a negative one looks huge and fails here. The result points
        // into the operand's text: the right 2 of "ABCDE" start at offset 3, giving "DE".
        if (l.value < r.value) return fail("errors_StringShort");
        const char *s = code == OP_LEFT ? l.string : l.string + (l.value - r.value);
        *res = make_string(s, r.value);
        return 1;
    }
    case OP_CC: {
        // The sum is taken in 64 bits so that two large lengths cannot wrap round and slip under
        // the limit.
        uint64_t total = static_cast<uint64_t>(l.value) + r.value;
        if (total > EXPR_RESULT_SIZE) return fail("errors_StringOver");
        char *s = static_cast<char *>(exprstor_alloc(static_cast<size_t>(total)));
        if (l.value) memcpy(s, l.string, l.value);
        if (r.value) memcpy(s + l.value, r.string, r.value);
        *res = make_string(s, static_cast<uint32_t>(total));
        return 1;
    }
    default: return fail("errors_BadOpType");
    }
    *res = make_operand(VK_CONSTANT, v);
    return 1;
}

}  // namespace

// Reduces the topmost operator with its one or two operands to a single operand and returns 1, or
// 0 after a diagnostic. The stack holds left operand, operator, right operand, with the last at
// top; allow_external permits relocations that name a symbol.
int apply_apply(ExprParser *parser, int allow_external) {
    const int top = parser->top;
    AsmToken *stack = parser->stack;
    // '(' left open at the end, or a code that is never applied.
    const int pending = parser->pending;
    if (pending < OP_LAND || pending > OP_DEF || (pending > OP_LEN && pending < OP_CHR))
        return fail("errors_BadOpType");
    // The minimum depths, 2 here and 3 for a binary operator, also guarantee an entry beneath the
    // result, which is read at the end.
    if (top < 2 || stack[top - 1].operand || !stack[top].operand) {
        report_error(DIAG_FATAL, "apply_apply_expr_stack_err");
        return 0;
    }
    const int code = stack[top - 1].code;
    // Unary codes must sort from OP_PLUS upwards in the enumeration, after the binary ones.
    const bool unary = code >= OP_PLUS;
    if (!unary && (top < 3 || !stack[top - 2].operand)) {
        report_error(DIAG_FATAL, "apply_apply_expr_stack_err");
        return 0;
    }
    AsmToken &r = stack[top];
    // For a unary operator l is the same token as r, so l's relocation list may only be freed
    // under a !unary test; otherwise one list would be freed twice.
    AsmToken &l = unary ? r : stack[top - 2];
    const int result_index = unary ? top - 1 : top - 2;

    if (!types_fit(code, l, r)) return fail("errors_BadOpType");

    AsmToken res;
    // An unknown operand skips the arithmetic, so an unknown divisor raises no division error.
    // Comparisons count as true and everything else stays unknown. The type rules have been
    // applied already.
    if (!unary && (is_unknown(l) || is_unknown(r))) {
        reloc_free(&l.relocs);
        reloc_free(&r.relocs);
        res = make_operand(is_comparison(code) ? VK_LOGICAL : VK_UNKNOWN, is_comparison(code) ? 1 : 0);
    } else {
        if (!allow_external && (reloc_has_symbol(r.relocs) || (!unary && reloc_has_symbol(l.relocs))))
            return fail("errors_ExtNotVal");
        bool additive = code == OP_ADD || code == OP_SUB || code == OP_PLUS || code == OP_NEG || code == OP_BASE ||
                        code == OP_INDEX || code == OP_DEF;
        // Relocations survive only the additive operators; multiplying or comparing a relocatable
        // value is refused here, before any list is freed.
        if (!additive && (r.relocs || (!unary && l.relocs))) return fail("errors_RelOnlyAdd");
        if (!(unary ? apply_unary(code, r, &res) : apply_binary(code, l, r, &res))) return 0;
    }

    // The result is built in a separate token because l and r refer to stack slots, and for a
    // binary operator the result replaces l.
    stack[result_index] = res;
    parser->top = result_index;
    const AsmToken &below = stack[result_index - 1];
    if (below.operand) {
        report_error(DIAG_FATAL, "apply_apply_expr_stack_err");
        return 0;
    }
    // pending again mirrors the operator or bracket directly under the top operand, which the next
    // call checks first.
    parser->pending = below.code;
    return 1;
}
