// The base name of a program path, as the banner and the usage text show it.
#ifndef ZEL_ASM_PROGRAM_NAME_H
#define ZEL_ASM_PROGRAM_NAME_H

// A final ".exe" or ".EXE" is dropped (for paths longer than four
// characters); the name starts after the last '.', '/', ':' or backslash
// found searching back from two characters before its end. At most size-1
// characters go into the buffer; without a buffer or room the path itself
// is answered.
const char *program_base_name(const char *path, char *buffer, int size);

#endif
