// Register-shaped operands: registers are symbols whose register class says
// what they name, so names from RN, FN, CN, CP and RLIST work as the
// predeclared ones do.
#include "operands.h"

#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "lexer.h"
#include "lines.h"
#include "symbols.h"

namespace {

// Picks the report for text that does not scan as a symbol: the integer and coprocessor readers
// ask for report_bad_symbol, the floating-point ones for a plain errors_BadSym. A name that scans
// but is not a register of the wanted class gets errors_BadReg under either value.
enum NameFailure { BAD_SYMBOL_REPORT, BAD_SYMBOL_PLAIN };

// The register symbol of the class at the position, or none after a report.
asm_symbol *read_register_symbol(const char *line, int *position, uint32_t reg_class, NameFailure failure) {
    lex_skip_blanks(line, position);
    asm_counted name;
    const int start = *position;
    if (!scan_symbol(line, position, &name)) {
        if (failure == BAD_SYMBOL_REPORT) report_bad_symbol(line, start);
        else report_error_at(DIAG_ERROR, start, "errors_BadSym");
        return nullptr;
    }
    lex_skip_blanks(line, position);
    // The register names are tried before the general symbol table. The kind alone is not enough:
    // a floating-point register is also SYM_KIND_REGISTER, so the class field of the flags must
    // match too.
    asm_symbol *s = sym_find_register_name(name.length, name.text);
    if (!s) s = sym_find(name.length, name.text, 0);
    if (!s || sym_kind(s) != SYM_KIND_REGISTER || ((s->flags & SYM_RCLASS_MASK) >> SYM_RCLASS_SHIFT) != reg_class) {
        report_error_at(DIAG_ERROR, start, "errors_BadReg");
        return nullptr;
    }
    if (asm_state.xref) occur_note_use(s);  // the only case it notes anything
    return s;
}

// The integer register at the position when it is a plain name the
// register names know; none leaves everything to read_register_symbol.
asm_symbol *known_int_register(const char *line, int *position) {
    // Scans on a copy, so that on failure the caller's position is unmoved and
    // read_register_symbol can rescan the same text and make the report.
    int p = *position;
    lex_skip_blanks(line, &p);
    if (!(asm_char_classes[static_cast<unsigned char>(line[p])] & ASM_CH_SYMBOL_FIRST)) return nullptr;
    int q = p + 1;
    while (asm_char_classes[static_cast<unsigned char>(line[q])] & ASM_CH_SYMBOL_REST) ++q;
    asm_symbol *s = sym_find_register_name(size_t(q - p), line + p);
    if (!s || sym_kind(s) != SYM_KIND_REGISTER || (s->flags & SYM_RCLASS_MASK) != SYM_RCLASS_INT << SYM_RCLASS_SHIFT)
        return nullptr;
    // Trailing blanks are skipped here as in read_register_symbol; parse_shift tests for the comma
    // directly after either path.
    lex_skip_blanks(line, &q);
    *position = q;
    if (asm_state.xref) occur_note_use(s);
    return s;
}

// A register of a class with a limit: reported when beyond it, still returned.
int read_limited(const char *line, int *position, uint32_t reg_class, NameFailure failure, uint32_t limit,
                 const char *range_tag) {
    // The limit is exclusive, so 16 admits 0 to 15. A failed read returns 0, the same as register
    // 0, and an out-of-range number comes back unclipped, so the result alone does not show an
    // error.
    asm_symbol *s = read_register_symbol(line, position, reg_class, failure);
    if (!s) return 0;
    if (s->value >= limit) report_error(DIAG_ERROR, range_tag);
    return static_cast<int>(s->value);
}

struct shift_name {
    char name[4];
    uint32_t type;
};
// ASL and LSL share type 0. Types 0 to 3 fit the two-bit field at bit 5; RRX, 4, would spill into
// the amount field and is therefore handled before the type is used.
const shift_name shift_names[] = {{"ASL", 0}, {"LSR", 1}, {"ASR", 2}, {"ROR", 3}, {"RRX", 4}, {"LSL", 0}};
enum : uint32_t { SHIFT_LSL = 0, SHIFT_LSR = 1, SHIFT_ASR = 2, SHIFT_ROR = 3, SHIFT_RRX = 4 };

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

int parse_register(const char *line, int *position) {
    asm_symbol *s = known_int_register(line, position);
    if (!s) s = read_register_symbol(line, position, SYM_RCLASS_INT, BAD_SYMBOL_REPORT);
    if (!s) return 0;
    // Limited to pass 1 so that another pass over the same line does not repeat the warning.
    if (asm_state.pass == 1 && asm_state.pcs_nofp && s->value == 0xFFFFFFFFu && s->name_length == 2 &&
        std::memcmp(s->name, "fp", 2) == 0)
        report_error(DIAG_WARNING, "expr_fp_used_nofp");
    return static_cast<int>(s->value);
}

// Builds the shifted-register operand: Rm in the low bits, bit 4 set for a shift by register, the
// type from bit 5, then the amount from bit 7 or Rs from bit 8. With Rm 1, LSL #3 gives 1 + 3 *
// 128 = 0x181, and LSR by register 2 gives 1 + 0x200 + 0x20 + 0x10 = 0x231.
uint32_t parse_shift(const char *line, int *position, int register_shifts) {
    const uint32_t rm = static_cast<uint32_t>(parse_register(line, position));
    // A result of 0 may be a valid register 0, so the error state decides whether to go on.
    if (asm_state.line_error) return 0;
    if (line[*position] != ',') return rm;
    ++*position;
    lex_skip_blanks(line, position);
    asm_counted name;
    if (!scan_symbol(line, position, &name)) {
        report_error(DIAG_ERROR, "errors_BadShift");
        return 0;
    }
    char text[4] = {0, 0, 0, 0};
    const shift_name *shift = nullptr;
    if (name.length == 3) {
        std::memcpy(text, name.text, 3);
        // Folds names written wholly in lower case; a mixed one such as Lsl stays unknown. The
        // loop also changes the terminating zero, so the match below must compare three letters
        // and not a C string.
        if (is_lower(text[0]) && is_lower(text[1]) && is_lower(text[2]))
            for (char &c : text) c = static_cast<char>(c - 'a' + 'A');
        for (const auto &row : shift_names)
            if (row.name[0] == text[0] && row.name[1] == text[1] && row.name[2] == text[2]) {
                shift = &row;
                break;  // the names differ: the first is the only one
            }
    }
    if (!shift) {
        report_error(DIAG_ERROR, "errors_UnkShift");
        return 0;
    }
    // RRX takes no amount: 0x60 is the ROR type with amount 0.
    if (shift->type == SHIFT_RRX) return rm + 0x60;
    const int c = lex_skip_blanks(line, position);
    if (c != '#') {
        if (!register_shifts) {
            report_error(DIAG_ERROR, "errors_HashMissing");
            return 0;
        }
        const uint32_t rs = static_cast<uint32_t>(parse_register(line, position));
        return rm + rs * 256 + shift->type * 32 + 0x10;
    }
    ++*position;
    int defined = 0;
    const uint32_t amount = expr_constant(line, position, 0, &defined);
    if (asm_state.line_error) return 0;
    // LSR and ASR take 1 to 32, LSL 0 to 31. ROR starts at 1 because ROR #0 would have the
    // encoding of RRX.
    uint32_t low = 0, high = 31;
    if (shift->type == SHIFT_LSR || shift->type == SHIFT_ASR) low = 1, high = 32;
    else if (shift->type == SHIFT_ROR) low = 1;
    if (amount < low || amount > high) {
        report_error(DIAG_ERROR, "errors_ShiftOpt");
        return 0;
    }
    // The modulo stores 32 as 0 in the five-bit field: with Rm 1, LSR #32 gives 0x21.
    return rm + (amount % 32) * 128 + shift->type * 32;
}

// Returns the status register's bits combined with its field bits, or 0 when the name is not
// accepted. The first four characters choose the register, in one case throughout; the rest is the
// field suffix, which MRS refuses except for _all.
uint32_t expr_psr(const char *line, int *position, uint32_t instruction) {
    lex_skip_blanks(line, position);
    asm_counted name;
    if (!scan_symbol(line, position, &name)) return 0;
    lex_skip_blanks(line, position);
    const bool msr = instruction == OPCODE_MSR;
    const bool pass1 = asm_state.pass == 1;
    uint32_t value;
    if (name.length >= 4 && (std::memcmp(name.text, "CPSR", 4) == 0 || std::memcmp(name.text, "cpsr", 4) == 0))
        value = PSR_CPSR;
    else if (name.length >= 4 && (std::memcmp(name.text, "SPSR", 4) == 0 || std::memcmp(name.text, "spsr", 4) == 0))
        value = PSR_SPSR;
    else {
        report_error(DIAG_ERROR, "errors_BadCPSRorSPSR");
        return 0;
    }
    const uint32_t all = value + PSR_FIELD_C + PSR_FIELD_F;
    if (name.length == 4) {
        // The bare name is the normal form for MRS, so the warning is for MSR alone.
        if (pass1 && msr) report_error(DIAG_WARNING, "expr_psr_deprecated");
        return all;
    }
    const char *suffix = name.text + 4;
    const size_t suffix_length = name.length - 4;
    auto is_suffix = [&](const char *text) { return suffix_length == 4 && std::memcmp(suffix, text, 4) == 0; };
    if (is_suffix("_all")) {
        if (pass1) report_error(DIAG_WARNING, msr ? "expr_psr_deprecated" : "expr_mrs_does_not_select_fields");
        return all;
    }
    if (!msr) {
        if (pass1) report_error(DIAG_ERROR, "expr_mrs_does_not_select_fields");
        return 0;
    }
    // Must come before the letter loop, which would take the c of _ctl and then reject the t.
    if (is_suffix("_ctl") || is_suffix("_flg")) {
        if (pass1) report_error(DIAG_WARNING, "expr_psr_deprecated");
        return value + (suffix[1] == 'c' ? PSR_FIELD_C : PSR_FIELD_F);
    }
    if (suffix[0] != '_') {
        report_error(DIAG_ERROR, "expr_psr_badfield");
        return value;
    }
    // Field letters are lower case and may come in any order; repeats change nothing. CPSR_fc
    // selects the same fields as plain CPSR but draws no deprecation warning.
    for (size_t i = 1; i < suffix_length; ++i) {
        switch (suffix[i]) {
        case 'c': value |= PSR_FIELD_C; break;
        case 'x': value |= PSR_FIELD_X; break;
        case 's': value |= PSR_FIELD_S; break;
        case 'f': value |= PSR_FIELD_F; break;
        default: report_error(DIAG_ERROR, "expr_psr_badfield"); return value;
        }
    }
    return value;
}

int parse_register_or_label(const char *line, int *position, int32_t *offset, int *quill_mark, int *is_register,
                            asm_symbol **symbol) {
    // Looks ahead on a copy, so whichever parser is chosen starts at the operand's first
    // character.
    int p = *position;
    lex_skip_blanks(line, &p);
    asm_counted name;
    *symbol = nullptr;
    *offset = 0;
    if (scan_symbol(line, &p, &name)) {
        asm_symbol *s = sym_find(name.length, name.text, 0);
        // Registers of other classes come this way too, and parse_register then reports them as
        // errors_BadReg.
        if (s && sym_kind(s) == SYM_KIND_REGISTER) {
            *is_register = 1;
            return parse_register(line, position);
        }
    }
    *is_register = 0;
    *symbol = expr_symbol_reference(line, position, offset, quill_mark);
    return 0;
}

int parse_cp_register(const char *line, int *position) {
    return read_limited(line, position, SYM_RCLASS_CPREG, BAD_SYMBOL_REPORT, 16, "errors_CPRegRange");
}

int parse_cp_number(const char *line, int *position) {
    return read_limited(line, position, SYM_RCLASS_CPNUM, BAD_SYMBOL_REPORT, 16, "errors_CPNameRange");
}

// Double registers are numbered 0 to 15, single ones 0 to 31.
int parse_kuj_register(const char *line, int *position, int double_register) {
    return read_limited(line, position, SYM_RCLASS_FP, BAD_SYMBOL_PLAIN, double_register ? 16 : 32,
                        "errors_FPRegRange");
}

int parse_gwy_register(const char *line, int *position) {
    return read_limited(line, position, SYM_RCLASS_FP, BAD_SYMBOL_PLAIN, 8, "errors_FPRegRange");
}

// Accepts a braced list, whose registers are read through parse_register, or the name of a symbol
// that carries a register list. A failure returns 0.
uint32_t parse_register_list(const char *line, int *position) {
    const int c = lex_skip_blanks(line, position);
    if (c == '{') return expr_register_list(line, position, parse_register);
    const int start = *position;
    asm_counted name;
    if (!scan_symbol(line, position, &name)) {
        report_bad_symbol(line, start);
        return 0;
    }
    lex_skip_blanks(line, position);
    asm_symbol *s = sym_find(name.length, name.text, 0);
    if (!s || !s->reglist) {
        report_error_at(DIAG_ERROR, start, "errors_BadRegList");
        return 0;
    }
    // No xref test is needed here, since without xref the call notes nothing.
    occur_note_use(s);
    // Keeps the low 16 bits, the register mask.
    return s->value & 0xFFFF;
}
