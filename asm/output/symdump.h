// The symbol dump of a run with -xref: the symbol tables sorted by name and
// grouped by kind and area, each symbol with its value and cross-reference.
#ifndef ZEL_ASM_SYMDUMP_H
#define ZEL_ASM_SYMDUMP_H

#include <cstddef>
#include <vector>

struct asm_symbol;

// Prints the tables through the pager (after a run without errors).
void symdump_print();

// Sorts symbols by name (bytes as signed characters, a prefix first) with
// the gapped insertion sort of the dump.
void symdump_sort(std::vector<asm_symbol *> *symbols);

#endif
