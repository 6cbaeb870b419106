// Floating-point instructions of the two coprocessors: gwy (classes 9-15
// and 25-27) and kuj (classes 16-24), checked in pass 1 and encoded in
// pass 2 as one Zel word each.
#ifndef ZEL_ASM_FP_INSTRUCTIONS_H
#define ZEL_ASM_FP_INSTRUCTIONS_H

#include <cstdint>

// 1 accepted (the caller counts 4 bytes), 0 refused; classes of the other
// coprocessor are accepted without reading.
int p1line_check_gwy(const char *line, int *position, int op_class, uint32_t opcode);
int p1line_check_kuj(const char *line, int *position, int op_class, uint32_t opcode);
// 1 when the word was emitted, 0 after a diagnostic that abandons it.
int p2zel_encode_gwy(const char *line, int *position, int op_class, uint32_t opcode);
int p2zel_encode_kuj(const char *line, int *position, int op_class, uint32_t opcode);

// Both vocabularies by class.
int p1line_check_fp(const char *line, int *position, int op_class, uint32_t opcode);
int p2zel_encode_fp(const char *line, int *position, int op_class, uint32_t opcode);

#endif
