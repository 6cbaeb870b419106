// Pass 1 of the directives, and the handlers both passes share.
#ifndef ZEL_ASM_P1DIR_H
#define ZEL_ASM_P1DIR_H

#include <cstddef>
#include <cstdint>

#include "directives.h"

// 1 when the statement was a directive (or a skipped line).
int p1dir_p1dir(asm_statement *statement, int *link_request, int *end_flag, char *link_name);
// A -PD predefinition "name SETx value" (line ended by a carriage return):
// 1 when accepted.
int p1dir_predefine(char *line);
// Attribute bits of a bracketed list after a name.
uint32_t p1dir_attributes(const char *line, int *position, int for_export);
uint32_t p1dir_xattr(const char *word, size_t length, int for_export);

// Per-pass and per-run resets.
void directives_start_pass();
void directives_reset_based();

// Handlers shared by both passes.
void dir_if(DirectiveLine &d);
void dir_else();
void dir_endif();
void dir_while(DirectiveLine &d);
void dir_map(DirectiveLine &d);
// SETA, SETL, SETS (type as the symbol's variable type); predefine creates
// a missing global.
void dir_set(DirectiveLine &d, uint32_t type, int predefine);
// ALIGN operands: 1 with the alignment (a power of two) and the offset.
int dir_align_operands(DirectiveLine &d, uint32_t *align, uint32_t *offset);
// The size of a "%" reservation, both passes: 1 when it can be reserved.
int dir_space_operand(DirectiveLine &d, uint32_t *size);

#endif
