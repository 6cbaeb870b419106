// The scratch store of one expression.
#include "expr_store.h"

#include "asm_state.h"
#include "diag.h"

namespace {
char store_area[EXPR_STORE_SIZE];
size_t store_used = 0;
}  // namespace

void exprstor_reset() { store_used = 0; }

void *exprstor_alloc(size_t size) {
    // Comparing with the free space instead of adding to store_used keeps a huge size from
    // wrapping; blocks are packed without alignment, for characters.
    if (size > sizeof store_area - store_used) {
        report_error(DIAG_FATAL, "exprstor_alloc_failed");
        asm_abort(1);
    }
    void *block = store_area + store_used;
    store_used += size;
    return block;
}
