// Decimal floating-point literals of the directives and operands.
#ifndef ZEL_ASM_FPIO_H
#define ZEL_ASM_FPIO_H

#include <cstdint>

enum { FPIO_OK = 0, FPIO_OVERFLOW = 1, FPIO_NO_NUMBER = 2 };

// A decimal floating-point literal as one single word (first) or the two
// words of a double.
int fpio_read(const char *line, int *position, int double_wanted, uint32_t *first, uint32_t *second);

#endif
