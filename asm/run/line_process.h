// Line processing of the two passes: label, opcode and operand fields,
// the source style, and the dispatch to directives and instructions.
#ifndef ZEL_ASM_LINE_PROCESS_H
#define ZEL_ASM_LINE_PROCESS_H

// 1 when this source file ends here (END, end of file, a non-zero stop
// state); a LNK sets *link_request and the name in link_name (256 bytes).
int p1line_process(char *link_name, int *link_request);
int p2line_process(char *link_name, int *link_request);

#endif
