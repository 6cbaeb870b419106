// WIK line tables: the fragments of one source file, kept in the host's
// byte order as the line_data of its file entry.
#pragma once
#include <cstdint>

#include "dbg/image/images.h"

// line_data: {0 (2 bytes), fragment count (2 bytes)}, then the fragments:
// {size, first line, last line, code start, code size}, then the steps.
constexpr uint32_t WikFragmentHeader = 20;

// One row of a fragment: [start, end) of code at line, statement, column.
struct WikRow {
    uint32_t start, end;
    uint32_t line;
    uint16_t statement, column;
};

// Calls row(const WikRow &) -> bool (true stops) for each row of the
// fragment at f; version decides the column steps. True when stopped.
template <class Row>
bool Wik_ForEachRow(const uint8_t *f, uint32_t version, Row &&row);

// exact 0: an address outside every fragment answers the nearest line.
int Wik_AddressToLine(ProcessorState *, FileEntry *, uint32_t address, int exact, LinePosition *out,
                      uint32_t *out_range);
int Wik_LineToAddress(ProcessorState *, FileEntry *, const LinePosition *, uint32_t *out_address);
void Wik_ForEachLineRange(ProcessorState *, FileEntry *, uint32_t first, uint32_t last,
                          void (*fn)(void *arg, uint32_t first, uint32_t last, const uint32_t *range), void *arg);
int Wik_HoldsLine(ProcessorState *, FileEntry *, uint32_t line);
int Wik_CoversAddress(ProcessorState *, FileEntry *, uint32_t address);
extern const LineTableOps Wik_LineOps;

// Walks the step bytes [p, end) of a table of the version; false when a
// step runs past end. step(advance, line_advance, column_kind, column)
// with column_kind 0 plain, 1 column advance, 2 column set.
template <class Step>
bool Wik_WalkSteps(const uint8_t *p, const uint8_t *end, uint32_t version, bool big, Step &&step);

#include "dbg/image/wik_lines_impl.h"
