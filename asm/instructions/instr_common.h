// Helpers the instruction checkers of pass 1 and the encoders of pass 2
// share: operand separators, register runs, literal-load marks and the
// report levels of unpredictable forms.
#ifndef ZEL_ASM_INSTR_COMMON_H
#define ZEL_ASM_INSTR_COMMON_H

#include <cstdint>

#include "lines.h"
#include "object_output.h"

struct asm_symbol;

// Reports the missing ',' at the position; false.
bool instr_comma_missing(int position);

// Inline: every operand of every instruction passes here.
// Steps over blanks, a ',' and the blanks after it; a missing ',' is level 4
// "errors_CommaMissing" and false.
inline bool instr_comma(const char *line, int *position) {
    if (lex_skip_blanks(line, position) != ',') return instr_comma_missing(*position);
    ++*position;
    lex_skip_blanks(line, position);
    return true;
}
// Steps over blanks and the character when it is there.
inline bool instr_accept(const char *line, int *position, char c) {
    if (lex_skip_blanks(line, position) != c) return false;
    ++*position;
    lex_skip_blanks(line, position);
    return true;
}
// count integer registers separated by ','; false after a diagnostic.
bool instr_registers(const char *line, int *position, int count, int *registers);
// A literal load starts with '=' in native style, '#' in a.out style.
bool instr_is_literal(const char *line, int position);

// Unpredictable forms: a warning below architecture 4 or under -unsafe, an
// error otherwise.
void report_arch(const char *tag);
// An error, a warning under -unsafe.
void report_unless_unsafe(const char *tag);

// Pass 1: expressions may use symbols not yet defined; pass 2: never.
int instr_allow_undefined();

// The relocation word by which an instruction refers to a symbol reference
// (an external symbol or a label of another area): base + the symbol's
// object index + 0x08000000 for an external, base + area index otherwise.
uint32_t instr_reference_word(uint32_t base, const asm_symbol *symbol);

// The number of the area based on the register (0: none).
uint32_t instr_based_area(int reg);
// The start of the current area (0 in a relocatable one).
uint32_t instr_area_base();
// 1 when the area is absolute.
bool instr_area_absolute();

// Address of a coprocessor transfer (LDC, STC and the floating-point
// transfers) as both passes read it.
enum CpAddressForm {
    CP_BARE,     // [Rn]
    CP_POST,     // [Rn], #offset
    CP_OPTION,   // [Rn], {option}
    CP_PRE,      // [Rn, #offset]
    CP_OTHER,    // a PC-relative or register-relative expression
    CP_LITERAL,  // =number (floating-point loads)
};

struct cp_address {
    CpAddressForm form = CP_OTHER;
    int rn = 15;
    bool writeback = false;
    uint32_t value = 0;  // offset, option or address
    int defined = 1;
};

constexpr unsigned CP_ALLOW_OPTION = 1;      // [Rn], {option}
constexpr unsigned CP_ALLOW_POST = 2;        // [Rn], #offset
constexpr unsigned CP_ALLOW_WRITEBACK = 4;   // '!'
constexpr unsigned CP_ALLOW_LITERAL = 8;     // =number (the reader stops after the '=')
constexpr unsigned CP_BARE_COMMA_ENDS = 16;  // [Rn], without reading further

// false after a diagnostic.
bool instr_cp_address(const char *line, int *position, unsigned allowed, cp_address *a);
// The offset field (magnitude / 4 in bits 0-7) and the up bit of an offset;
// false after "errors_DatOff".
bool instr_cp_offset(int32_t offset, uint32_t *opcode);

#endif
