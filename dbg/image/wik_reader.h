// The WIK reader: every table of every WIK section, each one unit with its
// procedures, blocks, variables, types, macros, frame-base maps and lines.
#pragma once
#include <cstdint>

#include "dbg/image/symbols.h"

// A macro definition or undefinition, as the macro expander reads it.
struct WikMacroRecord {
    const char *name;
    uint32_t line;
    FileEntry *file;  // of the defining file
    uint8_t defined;  // 1 definition, 0 undefinition
    uint8_t second;
    uint32_t parameter_count;
    const char *parameters;  // consecutive NUL-terminated names
    const char *body;
};

// A macro line entry: the unit's line-entry list (next: the previous entry).
struct WikMacroLineEntry : LineEntry {
    WikMacroRecord *macro;
};

// Reads one table (size bytes at table); out: unit low, unit high, language.
int Wik_ReadTable(ProcessorState *state, ImageRecord *image, const uint8_t *table, uint32_t size, uint32_t out[3]);
