// The scratch store of one expression: strings built while it is
// evaluated, given back all at once when the next expression starts.
#ifndef ZEL_ASM_EXPR_STORE_H
#define ZEL_ASM_EXPR_STORE_H

#include <cstddef>

enum { EXPR_STORE_SIZE = 1024 };

// The next block; exhaustion is fatal.
void *exprstor_alloc(size_t size);
void exprstor_reset();

#endif
