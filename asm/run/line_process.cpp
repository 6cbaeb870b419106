// Line processing of passes 1 and 2: split each statement into label,
// opcode and operands, decide the source style, and dispatch.
#include "line_process.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cctype>
#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "dispatch.h"
#include "lexer.h"
#include "lines.h"
#include "symbols.h"

namespace {

bool rest_is_comment(int c) {
    return c == CR || c == 0 || (c == ';' && !asm_state.aout_style) || (c == '@' && asm_state.aout_style);
}

int run_directive(int pass, asm_statement *statement, int *link_request, int *end_flag, char *link_name) {
    auto handler = pass == 1 ? asm_dispatch.p1dir : asm_dispatch.p2dir;
    return handler(statement, link_request, end_flag, link_name);
}

// Defines a pass-1 label at the location counter; 0 after an error.
int define_label(asm_statement &st, int opcode_seen, int label_end) {
    const char *line = st.line;
    asm_symbol *s = sym_find_or_add_label(static_cast<size_t>(st.label_length), st.label, 0);
    if (!s) {
        asm_symbol *other = sym_find(static_cast<size_t>(st.label_length), st.label, 0);
        if (!other || sym_kind(other) != SYM_KIND_IMPORT || !(other->flags & SYM_STRONG)) {
            report_error(DIAG_ERROR, "errors_MulDefSym", st.label_length, st.label);
            return 0;
        }
        s = other;
        s->flags &= ~SYM_KIND_MASK;  // the strong export is defined here
    }
    occur_note_definition(s);
    int after = static_cast<unsigned char>(line[label_end]);
    if ((opcode_seen && !lex_is_blank(after)) || !lex_is_field_end(after)) {
        report_error(DIAG_ERROR, "errors_SynAfterLab");
        return 0;
    }
    if (s->flags & SYM_DEFINED) {
        report_error(DIAG_ERROR, "errors_MulDefSym", st.label_length, st.label);
        return 0;
    }
    // An a.out source has no area records: one of its segments is always
    // current, the text segment (0) holding the code.
    if (!asm_state.area && !asm_state.aout_style) report_error(DIAG_FATAL, "p1line_label_in_no_area");
    const uint32_t attributes = asm_state.area                ? asm_state.area->attributes
                                : asm_state.aout_segment == 0 ? uint32_t(AREA_ATTR_CODE)
                                                              : 0;
    s->flags |= SYM_DEFINED | SYM_SETTLED;
    s->flags &= ~(SYM_VKIND_MASK | SYM_BASE_MASK);
    s->flags |= (attributes & AREA_ATTR_ABSOLUTE ? SYM_VKIND_ABSOLUTE : SYM_VKIND_RELATIVE) << SYM_VKIND_SHIFT;
    s->size = opcode_seen ? 4 : 0;
    s->value = asm_state.location;
    if ((attributes & AREA_ATTR_CODE) && asm_state.quill) s->flags |= SYM_QUILL;
    s->area_number = asm_state.area_number;
    if (area_is_based(attributes)) {
        uint32_t base = (attributes >> AREA_ATTR_BASE_SHIFT) & 0xF;
        s->flags = (s->flags & ~SYM_VKIND_MASK) | (SYM_VKIND_REGREL << SYM_VKIND_SHIFT) | (base << SYM_BASE_SHIFT) |
                   SYM_BASED_LABEL;
    }
    if (asm_state.keep_local_symbols && s->object_index == SYM_NO_INDEX) asm_dispatch.sym_assign_object_index(s);
    return 1;
}

void pass2_label(asm_statement &st) {
    asm_symbol *s = sym_find_or_add_label(static_cast<size_t>(st.label_length), st.label, 0);
    if (!s || !asm_state.keep_local_symbols || (s->flags & (SYM_EXPORT | SYM_WRITTEN))) return;
    asm_dispatch.code_add_symbol(s);
    s->flags |= SYM_WRITTEN;
}

// One statement of a line as the phases take it apart.
struct StatementScan {
    // Each field set by itself: a statement costs no block clearing.
    StatementScan(int pass_, char *line_, int start, int first_text_)
        : pass(pass_),
          line(line_),
          first_text(first_text_),
          st{line_, start, 0, nullptr, 0, -1, 0, 0},
          col1(start),
          label_end(start),
          pos(0),
          opcode_seen(0),
          opcode{0, nullptr},
          op_class(0),
          op_code(0),
          op_flags(0) {}

    int pass;
    char *line;
    int first_text;  // the first character after the statement's leading blanks
    asm_statement st;
    int col1;  // where a label stands
    int label_end;
    int pos;  // the phase's reading position
    int opcode_seen;
    asm_counted opcode;
    int op_class;
    uint32_t op_code;
    uint32_t op_flags;
};

// A phase's outcome: go on with the next phase, take the next statement
// of the line (a.out ';'), or end the line with 0 or 1.
enum { PHASE_GO_ON = -1, PHASE_NEXT_STATEMENT = -2 };

// Label field. An indented label with a colon stands in column 1 (a.out
// style; such a label also decides the style while it is open).
void scan_label(StatementScan &s, int start) {
    char *line = s.line;
    s.col1 = start;
    asm_counted name;
    if (!asm_state.style_known || asm_state.aout_style) {
        int p = start, q;
        lex_skip_blanks(line, &p);
        q = p;
        if (p > start && scan_symbol(line, &q, &name) && line[q] == ':') s.col1 = p;
    }
    s.st = asm_statement{line, start, 0, nullptr, 0, -1, 0, 0};
    int q = s.col1;
    if (lex_is_blank(static_cast<unsigned char>(line[q]))) {
        s.label_end = q;  // no label: the field ends where it starts
        return;
    }
    if (scan_symbol(line, &q, &name)) {
        if (line[q] == ':') {
            if (s.pass == 1 && !asm_state.style_known) asm_choose_aout_style();
            if (asm_state.aout_style) {
                s.st.label_colon = 1;
                ++q;
            }
        }
        if (lex_is_field_end(static_cast<unsigned char>(line[q]))) {
            s.st.label_length = static_cast<int>(name.length);
            s.st.label = name.text;
        } else {
            s.st.label_colon = 0;
            while (!lex_is_field_end(static_cast<unsigned char>(line[q]))) ++q;
        }
    } else {
        while (!lex_is_field_end(static_cast<unsigned char>(line[q]))) ++q;
    }
    s.label_end = q;
}

// The opcode field's word as scan_word reads it (the field starts with no
// delimiter); in the shared line buffer sixteen characters at a time.
void scan_opcode_word(const char *line, int *position, asm_counted *word) {
#if defined(__SSE2__)
    int p = *position;
    if (line == getline_buffer) {
        for (; p + 16 <= LINE_BUFFER_SIZE + 1; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + p));
            const __m128i ends = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_setzero_si128()), _mm_cmpeq_epi8(x, _mm_set1_epi8(CR))),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8(';'))),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8(UNIT_SEPARATOR))));
            if (const unsigned mask = unsigned(_mm_movemask_epi8(ends))) {
                p += std::countr_zero(mask);
                word->length = static_cast<uint32_t>(p - *position);
                word->text = line + *position;
                lex_skip_blanks(line, &p);
                *position = p;
                return;
            }
        }
    }
#endif
    scan_word(line, position, word);
}

// Opcode field and directives; *start moves to the next a.out statement.
int opcode_field(StatementScan &s, int *link_request, char *link_name, int *start) {
    char *line = s.line;
    // Blanks before the first text were stepped over once already.
    s.pos = s.label_end < s.first_text ? s.first_text : s.label_end;
    int c = lex_skip_blanks(line, &s.pos);
    if (!rest_is_comment(c) && c != ';') {
        s.st.opcode_position = s.pos;
        scan_opcode_word(line, &s.pos, &s.opcode);
        s.st.opcode_length = static_cast<int>(s.opcode.length);
        s.st.operand_position = s.pos;
        s.opcode_seen = 1;
        int end_flag = 0;
        int taken = 0;
        if (!asm_state.line_error) taken = run_directive(s.pass, &s.st, link_request, &end_flag, link_name);
        if (asm_state.line_error || taken) {
            const int ends = end_flag || asm_state.stop_state != STOP_RUNNING;
            if (!asm_state.aout_style || asm_state.line_error) return ends;
            if (ends || *link_request) return ends;
            s.pos = static_cast<int>(asm_state.directive_end);
            if (lex_skip_blanks(line, &s.pos) != ';') return 0;
            *start = s.pos + 1;
            return PHASE_NEXT_STATEMENT;
        }
    }
    return asm_state.assembling ? PHASE_GO_ON : 0;
}

// Instruction or macro call.
int instruction_or_macro(StatementScan &s) {
    if (!s.opcode_seen) return PHASE_GO_ON;
    int found = mnemonic_lookup(s.opcode.length, s.opcode.text, &s.op_class, &s.op_code, &s.op_flags);
    if (asm_state.line_error) return 0;
    if (found) {
        if (s.pass == 1) {
            if (found == 2) report_error(DIAG_ERROR, "errors_UnsuppOpc");
            if (!asm_state.style_known) {
                sym_predeclare_registers();
                asm_choose_native_style();
            } else if (asm_state.aout_style && !asm_state.format_fixed) {
                asm_state.aout_format = 1;
            }
            const uint32_t align = asm_state.quill ? 2 : 4;
            asm_state.location = (asm_state.location + align - 1) & ~(align - 1);
            if (!asm_state.area && !asm_state.aout_style) {
                report_error(DIAG_ERROR, "errors_ADirMissing");
                if (!asm_dispatch.code_fakefirstareadecl()) return 0;
            }
            asm_state.format_fixed = 1;
        }
        return PHASE_GO_ON;
    }
    int p = s.st.opcode_position;
    asm_counted macro_name;
    if (scan_symbol(s.line, &p, &macro_name) && static_cast<uint32_t>(p - s.st.opcode_position) == s.opcode.length) {
        asm_dispatch.macro_invoke(s.line, macro_name.length, macro_name.text);
        return asm_state.stop_state != STOP_RUNNING;
    }
    s.opcode_seen = 0;
    s.pos = s.st.opcode_position;
    return PHASE_GO_ON;
}

// Label definition or numeric local label.
int label_definition(StatementScan &s) {
    char *line = s.line;
    if (lex_is_blank(static_cast<unsigned char>(line[s.col1]))) return PHASE_GO_ON;
    if (s.st.label_length) {
        if (!s.st.label_colon) {
            if (asm_state.style_known && asm_state.aout_style) {
                if (s.pass == 1) report_error(DIAG_ERROR, "errors_SynAfterLab");
                return 0;
            }
            asm_choose_native_style();
        }
        if (s.pass == 1) {
            if (!define_label(s.st, s.opcode_seen, s.label_end)) return 0;
        } else {
            pass2_label(s.st);
        }
    } else if (!std::isdigit(static_cast<unsigned char>(line[s.col1]))) {
        if (s.pass == 1) {
            report_error(DIAG_ERROR, "errors_InvLineStart");
            return 0;
        }
    } else {
        int p = s.col1;
        if (!asm_dispatch.local_label_define(line, &p)) return 0;
    }
    return PHASE_GO_ON;
}

// The instruction itself: pass-1 sizing and checks, pass-2 encoding.
int instruction(StatementScan &s) {
    if (!s.opcode_seen) return PHASE_GO_ON;
    s.pos = s.st.operand_position;
    if (s.pass == 1) {
        if (!asm_state.code_allowed && !asm_state.aout_style) {
            report_error(DIAG_ERROR, "errors_CodeInDataArea");
            return 0;
        }
        auto check = asm_state.quill ? asm_dispatch.p1_check_quill : asm_dispatch.p1_check_zel;
        if (!check(s.line, &s.pos, s.op_class, s.op_code, s.op_flags)) return 0;
    } else {
        lex_skip_blanks(s.line, &s.pos);
        auto encode = asm_state.quill ? asm_dispatch.p2_encode_quill : asm_dispatch.p2_encode_zel;
        if (!encode(s.line, &s.pos, s.op_class, s.op_code, s.op_flags)) return 0;
    }
    return PHASE_GO_ON;
}

// End of the statement: a comment (with a self-test word), or ';' before
// the next one.
int statement_end(StatementScan &s, int *start) {
    if (asm_state.line_error) return 0;
    int c = lex_skip_blanks(s.line, &s.pos);
    if (rest_is_comment(c)) {
        if (s.pass == 2 && c == ';' && s.line[s.pos + 1] == '=' && asm_state.selftest && !asm_state.aout_style)
            asm_dispatch.selftest_check(s.line, s.pos);
        return 0;
    }
    if (c != ';') {
        if (s.pass == 1) report_error(DIAG_ERROR, "errors_BadEOL");
        return 0;
    }
    *start = s.pos + 1;
    return PHASE_NEXT_STATEMENT;
}

// Reads the next line; 1 when the file ended instead.
int read_line(int pass, char **line) {
    if (getline_getline(line, 1)) *line = sym_substitute_variables(*line);
    asm_state.current_line = *line;
    if (asm_state.stop_state == STOP_END_OF_FILE) {
        asm_state.stop_state = STOP_RUNNING;
        if (pass == 1 && asm_state.style_known && !asm_state.aout_style)
            report_error(DIAG_WARNING, "p1line_p1line_missing_END");
        return 1;
    }
    asm_dispatch.listing_line_start();
    return 0;
}

// A '#' line of the a.out style: a comment; in column 1 of the first line
// it decides the style. 1 when the statement is done with.
int hash_line(int pass, const char *line, int pos) {
    if (line[pos] != '#') return 0;
    if (asm_state.style_known && asm_state.aout_style) return 1;
    if (pass == 1 && pos == 0 && !asm_state.style_known) {
        asm_choose_aout_style();
        return 1;
    }
    return 0;
}

// Where the statement's text starts behind its blanks. In the shared line
// buffer sixteen characters are looked at at once: it always has room for
// the look, whatever the line's length.
int first_text(const char *line, int start) {
    int p = start;
#if defined(__SSE2__)
    if (line == getline_buffer) {
        for (; p + 16 <= LINE_BUFFER_SIZE + 1; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + p));
            const __m128i blank =
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8(UNIT_SEPARATOR)));
            const unsigned mask = unsigned(_mm_movemask_epi8(blank));
            if (mask != 0xFFFF) return p + std::countr_one(mask);
        }
    }
#endif
    lex_skip_blanks(line, &p);
    return p;
}

int line_process(int pass, char *link_name, int *link_request) {
    *link_request = 0;
    asm_state.line_error = 0;
    asm_check_termination();
    char *line;
    if (read_line(pass, &line)) return 1;

    int start = 0;
    for (;;) {
        if (line[start] == '*') return 0;  // a comment line
        const int pos = first_text(line, start);
        const int c = static_cast<unsigned char>(line[pos]);
        if ((c == ';' || c == '@' || c == CR || c == 0) && lex_statement_ends_at(c)) return 0;
        if (hash_line(pass, line, pos)) return 0;
        StatementScan s(pass, line, start, pos);
        scan_label(s, start);
        int r = opcode_field(s, link_request, link_name, &start);
        if (r == PHASE_GO_ON) r = instruction_or_macro(s);
        if (r == PHASE_GO_ON) r = label_definition(s);
        if (r == PHASE_GO_ON) r = instruction(s);
        if (r == PHASE_GO_ON) r = statement_end(s, &start);
        if (r != PHASE_NEXT_STATEMENT) return r;
    }
}

}  // namespace

int p1line_process(char *link_name, int *link_request) { return line_process(1, link_name, link_request); }
int p2line_process(char *link_name, int *link_request) { return line_process(2, link_name, link_request); }
