// DWARF 1 line tables: one ".line" chunk per unit, as arrays of rows.
#pragma once
#include <cstdint>

#include "dbg/image/images.h"

// The line_data of a DWARF 1 file entry.
struct Dwarf1LineTable {
    uint32_t rows;
    uint32_t base, high;  // high: the largest address of the chunk
    uint32_t smallest, largest_plus_1;
    uint32_t *lines;
    uint16_t *columns;  // 0 where the file says 0xFFFF
    uint32_t *addresses;
};

int Dwarf1_AddressToLine(ProcessorState *, FileEntry *, uint32_t address, int exact, LinePosition *out,
                         uint32_t *out_range);
int Dwarf1_LineToAddress(ProcessorState *, FileEntry *, const LinePosition *, uint32_t *out_address);
void Dwarf1_ForEachLineRange(ProcessorState *, FileEntry *, uint32_t first, uint32_t last,
                             void (*fn)(void *arg, uint32_t first, uint32_t last, const uint32_t *range), void *arg);
int Dwarf1_HoldsLine(ProcessorState *, FileEntry *, uint32_t line);
int Dwarf1_CoversAddress(ProcessorState *, FileEntry *, uint32_t address);
extern const LineTableOps Dwarf1_LineOps;
