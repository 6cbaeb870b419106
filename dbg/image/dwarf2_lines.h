// DWARF 2 line tables: the ".debug_line" programs cut into sequences and
// hung on the file entries of the units and included files that use them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dbg/image/images.h"

struct FileEntryLink {
    FileEntryLink *next;
    FileEntry *entry;
};

// One file of a program's file table (index 1 upwards).
struct Dwarf2LineFile {
    const char *name;
    uint32_t directory;
    uint8_t used;  // set when a set_file opcode selects the file
    FileEntryLink *entries;
};

// One line program's header fields, in image memory.
struct Dwarf2LineProgram {
    ImageRecord *image;
    const uint8_t *section;  // the whole ".debug_line", in image memory
    uint32_t section_size;
    bool big;
    uint8_t minimum_instruction_length, default_is_stmt, line_range, opcode_base;
    int8_t line_base;
    const uint8_t *standard_opcode_lengths;
    uint32_t directory_count;
    const char **directories;  // index 0 unused
    uint32_t file_count;
    Dwarf2LineFile *files;  // index 0 unused
};

// A row of a sequence with its statement ordinal, for address lookups.
struct Dwarf2Row {
    uint32_t address, line;
    uint16_t column, statement;
    Dwarf2LineFile *file;
};
struct Dwarf2RowIndex {
    uint32_t count;
    Dwarf2Row *rows;  // in program order, the end_sequence row left out
};

// A sequence node: the line_data of a DWARF 2 file entry is a list of these.
struct Dwarf2Sequence {
    Dwarf2Sequence *next;
    uint32_t low, high;  // high: the end_sequence row's address
    uint32_t first_line, first_column;
    uint32_t smallest_line, largest_line;
    uint32_t begin, end;  // opcode offsets in the section
    Dwarf2LineProgram *program;
    Dwarf2RowIndex *index;  // shared by the copies of the sequence; made at the first lookup
};

struct Dwarf2LineState {
    uint32_t address;
    Dwarf2LineFile *file;
    uint32_t line, column;
    uint8_t is_stmt, basic_block, end_sequence;
};

typedef int (*Dwarf2RowFn)(void *arg, const Dwarf2LineState *row);

// A unit whose DW_AT_stmt_list names a program.
struct Dwarf2LineUnit {
    uint32_t statement_list;
    FileEntry *entry;
};

// Reads every program that a unit uses; warnings make *warning 4126.
int Dwarf2_ReadLinePrograms(ProcessorState *state, FILE *file, ImageRecord *image, const DebugSectionRef *section,
                            const std::vector<Dwarf2LineUnit> &units, int *warning);
int Dwarf2_RunLineProgram(const Dwarf2Sequence *sequence, Dwarf2LineState *state, Dwarf2RowFn fn, void *arg);

int Dwarf2_AddressToLine(ProcessorState *, FileEntry *, uint32_t address, int exact, LinePosition *out,
                         uint32_t *out_range);
int Dwarf2_LineToAddress(ProcessorState *, FileEntry *, const LinePosition *, uint32_t *out_address);
void Dwarf2_ForEachLineRange(ProcessorState *, FileEntry *, uint32_t first, uint32_t last,
                             void (*fn)(void *arg, uint32_t first, uint32_t last, const uint32_t *range), void *arg);
int Dwarf2_HoldsLine(ProcessorState *, FileEntry *, uint32_t line);
int Dwarf2_CoversAddress(ProcessorState *, FileEntry *, uint32_t address);
extern const LineTableOps Dwarf2_LineOps;

// Where the next unit or program starts after one at `at` of unit_length:
// the rounded offset when a header of version 2 to 5 is there, else the
// unrounded one; false when neither holds one (and the rest is not empty).
bool Dwarf2_NextUnitOffset(const uint8_t *data, uint32_t size, bool big, uint32_t at, uint32_t unit_length,
                           uint32_t *next);
