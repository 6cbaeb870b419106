// Directive handlers of both passes and the routines that change where
// source lines come from or close a structure (GET, INCBIN, WEND, MEXIT,
// MEND, the END check).
#ifndef ZEL_ASM_DIRECTIVES_H
#define ZEL_ASM_DIRECTIVES_H

#include <cstddef>
#include <cstdint>

struct asm_statement;

// Pass 1: 1 when the statement was a directive (or a skipped line).
int p1dir_p1dir(asm_statement *statement, int *link_request, int *end_flag, char *link_name);
// A -PD predefinition "name SETx value" (line ended by a carriage return):
// 1 when accepted.
int p1dir_predefine(char *line);
// Defines a label at the location counter: 0, or 1 when it failed.
int p1dir_define_label(size_t length, const char *name);
// Attribute bits of a bracketed list after a name.
uint32_t p1dir_attributes(const char *line, int *position, int for_export);
uint32_t p1dir_xattr(const char *word, size_t length, int for_export);

// Pass 2.
int p2dir_process(asm_statement *statement, int *link_request, int *end_flag, char *link_name);

// Per-pass and per-run resets.
void directives_start_pass();
void directives_reset_based();
// Fills the directive slots of asm_dispatch.
void directives_install_dispatch();

// Source inclusion and structures.
void getdir_get(char *line, int *position);
void getdir_wend();
void getdir_checkstack();
int getdir_mexitdir();
int getdir_menddir();
void getdir_incbin_size(const char *line, int *position);
void getdir_incbin_emit(const char *line, int *position);
// Copies a file operand (up to a blank, the joined-line mark or the line's
// end) into buffer (256 bytes).
void getdir_file_name(char *buffer, const char *text);
// Start of a pass: pass 1 forgets the INCBIN sizes, pass 2 checks them.
void getdir_reset_incbin(int pass);

#endif
