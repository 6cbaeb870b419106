// Helpers the instruction checkers of pass 1 and the encoders of pass 2
// share: operand separators, register runs, literal-load marks and the
// report levels of unpredictable forms.
#ifndef ZEL_ASM_INSTR_COMMON_H
#define ZEL_ASM_INSTR_COMMON_H

#include <cstdint>

struct asm_symbol;

// Steps over blanks, a ',' and the blanks after it; a missing ',' is level 4
// "errors_CommaMissing" and false.
bool instr_comma(const char *line, int *position);
// Steps over blanks and the character when it is there.
bool instr_accept(const char *line, int *position, char c);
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

enum : uint32_t {
    RELOC_PCREL_SYMBOL = 0x8F000000u,
    RELOC_PCREL_AREA = 0x87000000u,
    RELOC_ADR = 0xA7000000u,
    RELOC_ADRL = 0xC7000000u,
    RELOC_BASED = 0x93000000u,
    RELOC_WORD_SYMBOL = 0x8A000000u,
    RELOC_AOUT_SYMBOL = 0x0E000000u,
    RELOC_AOUT_DATA = 0x07000006u,
    RELOC_AOUT_BSS = 0x07000008u,
};

#endif
