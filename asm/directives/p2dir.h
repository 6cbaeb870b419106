// Pass 2 of the directives.
#ifndef ZEL_ASM_P2DIR_H
#define ZEL_ASM_P2DIR_H

struct asm_statement;

// 1 when the statement was a directive (or a skipped line).
int p2dir_process(asm_statement *statement, int *link_request, int *end_flag, char *link_name);

#endif
