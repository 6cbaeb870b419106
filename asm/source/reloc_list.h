// The relocation lists of expression values, kept cancelled: an entry
// meeting its opposite vanishes.
#ifndef ZEL_ASM_RELOC_LIST_H
#define ZEL_ASM_RELOC_LIST_H

#include <cstdint>

#include "expr_token.h"

void reloc_add(asm_reloc **list, int type, int sign, uint32_t target);
void reloc_negate(asm_reloc *list);
void reloc_merge(asm_reloc **into, asm_reloc *from);
bool reloc_has_symbol(const asm_reloc *list);
int reloc_count(const asm_reloc *list);
void reloc_free(asm_reloc **list);

#endif
