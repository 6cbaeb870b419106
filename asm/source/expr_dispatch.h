// The services that expressions and their tokens call on in the layers
// above them.
#ifndef ZEL_ASM_EXPR_DISPATCH_H
#define ZEL_ASM_EXPR_DISPATCH_H

#include <cstdint>

// Services of other parts of the assembler that expressions call on, set to
// the object output's by default; tests put their own in. A service left
// empty behaves as "nothing there" (no local label found, no relocation
// recorded, areas starting at 0).
struct ExprDispatch {
    // Resolves a numeric local label reference at text[*position] (direction
    // letter, level letter, number, routine name); 1 when found.
    int (*local_label_lookup)(const char *text, int *position, uint32_t *address, uint32_t *area);
    // Records one relocation of the current area at the location.
    void (*code_add_relocation)(uint32_t location, uint32_t word, int quill);
    // Start offset of an area (0 for relocatable output).
    uint32_t (*code_area_base)(uint32_t area_number);
};

extern ExprDispatch expr_dispatch;

#endif
