// Zel (32-bit) instructions: the pass-1 sizing and checks and the pass-2
// encoder, over the class and opcode the recogniser found.
#ifndef ZEL_ASM_ZEL_INSTRUCTIONS_H
#define ZEL_ASM_ZEL_INSTRUCTIONS_H

#include <cstdint>

// 1 with the location counter advanced, 0 when the line is in error.
int p1line_check_zel(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);
// 1 when the instruction was emitted, 0 after a diagnostic that abandons it.
int p2zel_encode(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);

// 1 when the value or its complement is an 8-bit value rotated right by an
// even amount.
int zel_imm_encodable(uint32_t value);
// 1 when the value (or, allowed, its complement) encodes: its 8-bit value
// and rotation (the value is imm8 rotated right by twice the rotation).
int zel_imm_encode(uint32_t value, uint32_t *rotation, int complement_allowed, uint32_t *imm8);
// The immediate of a data-processing operation, swapping the operation for
// its alternative (AND/BIC, ADD/SUB, ADC/SBC, CMP/CMN, MOV/MVN) when only
// that form encodes: 0, or 1 after "errors_ImmValRange".
int zel_imm_fixup(uint32_t *rotation, uint32_t *value, uint32_t *opcode);
// A value as two rotated 8-bit parts of an ADD or SUB pair (ADRL): 0, or 1
// after "errors_ImmValRange".
int zel_imm_split(uint32_t *rotation1, uint32_t *rotation2, uint32_t *value1, uint32_t *value2, uint32_t *opcode1,
                  uint32_t *opcode2, uint32_t value);

// Forgets the last LDM of both passes (start of a run).
void zel_reset_ldm_tracking();

#endif
