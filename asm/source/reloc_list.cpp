// Relocation lists of expression values.
#include "reloc_list.h"

#include "store.h"

// Keeps singly linked relocation lists in cancelled form: an entry that meets one of the same type
// and target but opposite sign removes it, and anything else is put in front, so equal entries of
// the same sign pile up.
void reloc_add(asm_reloc **list, int type, int sign, uint32_t target) {
    for (asm_reloc **link = list; *link; link = &(*link)->next) {
        asm_reloc *e = *link;
        if (e->type == type && e->target == target && e->sign != sign) {
            *link = e->next;
            store_free(e);
            return;
        }
    }
    auto *e = static_cast<asm_reloc *>(store_mymalloc(sizeof(asm_reloc)));
    e->next = *list;
    e->type = type;
    e->sign = sign;
    e->target = target;
    *list = e;
}

// Flipping every sign at once keeps the list cancelled, since no opposites can arise.
void reloc_negate(asm_reloc *list) {
    for (; list; list = list->next) list->sign = !list->sign;
}

void reloc_merge(asm_reloc **into, asm_reloc *from) {
    while (from) {
        // The entry is freed below, so its successor is read first; the merge uses up the whole
        // source list.
        asm_reloc *next = from->next;
        reloc_add(into, from->type, from->sign, from->target);
        store_free(from);
        from = next;
    }
}

bool reloc_has_symbol(const asm_reloc *list) {
    for (; list; list = list->next)
        if (list->type == RELOC_SYMBOL) return true;
    return false;
}

int reloc_count(const asm_reloc *list) {
    int n = 0;
    for (; list; list = list->next) n++;
    return n;
}

void reloc_free(asm_reloc **list) {
    while (*list) {
        asm_reloc *next = (*list)->next;
        store_free(*list);
        *list = next;
    }
}
