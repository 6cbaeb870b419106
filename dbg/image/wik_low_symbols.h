// The WIK low-level symbol table: a table of language 0, also found at
// the end of a KEX debug area.
#pragma once
#include <cstdint>

#include "dbg/image/images.h"

constexpr uint32_t WikHeaderSize = 36;

// Adds the table's symbols (length: the bytes held at table) and sorts them;
// 4152 when a symbol or name runs outside the table.
int Wik_AddLowSymbols(ProcessorState *state, ImageRecord *image, const uint8_t *table, uint32_t length);
