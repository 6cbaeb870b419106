// Readers of the register-shaped operands the instruction checkers and
// encoders share. Each reader skips blanks, moves the position past what it
// read and reports through report_error; after a level-4 report the
// line-error flag is set and the caller stops.
#ifndef ZEL_ASM_OPERANDS_H
#define ZEL_ASM_OPERANDS_H

#include <cstdint>

struct asm_symbol;

// An integer register 0-15 (0 after an error).
int parse_register(const char *line, int *position);
// Operand 2 register form of a Zel data-processing instruction: Rm in bits
// 0-3, shift type in bits 5-6, an immediate amount in bits 7-11 or bit 4 and
// Rs in bits 8-11.
uint32_t parse_shift(const char *line, int *position, int register_shifts);

enum : uint32_t {
    PSR_CPSR = 1,
    PSR_SPSR = 2,
    PSR_FIELD_C = 4,
    PSR_FIELD_X = 8,
    PSR_FIELD_S = 16,
    PSR_FIELD_F = 32,
    OPCODE_MRS = 0x01000000,
    OPCODE_MSR = 0x01200000,
};
// CPSR or SPSR with its field suffix (value above; >> 2 is the MSR field
// mask); 0 after an error. instruction: OPCODE_MRS or OPCODE_MSR.
uint32_t expr_psr(const char *line, int *position, uint32_t instruction);

// A register (is_register 1, its number), else the external symbol or label
// of another area that expr_symbol_reference finds (none: not one).
int parse_register_or_label(const char *line, int *position, int32_t *offset, int *quill_mark, int *is_register,
                            asm_symbol **symbol);

int parse_cp_register(const char *line, int *position);
int parse_cp_number(const char *line, int *position);
// A floating-point register below 16 (double) or 32.
int parse_kuj_register(const char *line, int *position, int double_register);
// A floating-point register 0-7.
int parse_gwy_register(const char *line, int *position);
// A braced list or an RLIST symbol: the 16-bit mask.
uint32_t parse_register_list(const char *line, int *position);

#endif
