// The store: all of the assembler's dynamic memory for one run, cut from a
// run-scoped arena and given back in one piece by store_release.
#ifndef ZEL_ASM_STORE_H
#define ZEL_ASM_STORE_H

#include <cstddef>
#include <cstdint>

// A counted text whose characters live in the store (no terminator needed).
struct asm_counted {
    uint32_t length;
    const char *text;
};

void store_init();
void store_release();

// A block of at least size bytes; size 0 gives none. Exhaustion reports
// "store_mymalloc_failed" and abandons the run with code 2.
void *store_mymalloc(size_t size);
void store_free(void *block);
char *store_strdup(const char *text);
char *store_strndup(const char *text, size_t length);

void store_counted_copy(asm_counted *record, const char *text);
void store_counted_copy_n(asm_counted *record, size_t length, const char *text);

// Caps the arena (bytes of chunks taken); 0 removes the cap. Lets callers
// bound a run's memory and tests reach exhaustion.
void store_set_limit(size_t bytes);

#endif
