// Quill (16-bit) instructions: the pass-1 sizing and checks and the pass-2
// encoder, over the class, opcode and row flags the recogniser found.
#ifndef ZEL_ASM_QUILL_INSTRUCTIONS_H
#define ZEL_ASM_QUILL_INSTRUCTIONS_H

#include <cstdint>

// 1 with the location counter advanced, 0 when the line is in error.
int p1line_check_quill(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);
// 1 when the instruction was encoded cleanly, 0 after any error (the
// halfwords are emitted in either case, except where the line ends early).
int p2line_encode_quill(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);

// "errors_bad_reg_combo": a register that does not fit the chosen format.
int report_bad_reg_combo();

#endif
