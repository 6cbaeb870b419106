// The directives that change where source lines come from or close a
// structure: GET, INCBIN, WEND, MEXIT, MEND and the END check.
#ifndef ZEL_ASM_GETDIR_H
#define ZEL_ASM_GETDIR_H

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
