// Debug tables: line-number information of the code areas, added to a TEV
// object as debug areas in one of three forms (WIK, DWARF 1, DWARF 2).
//
// A run: debug_reset (with the -g setting), then in pass 1
// debug_set_compilation_name, debug_register_directory for each include
// directory, debug_set_file whenever another source file becomes current,
// debug_note_area at every area opening (object output calls it through
// the dispatch table) and debug_after_line after every source line; at the
// end of pass 1 debug_declare_areas; in pass 2, after the last source area,
// debug_write_areas. debug_free at the end of the run.
#ifndef ZEL_ASM_DEBUG_TABLES_H
#define ZEL_ASM_DEBUG_TABLES_H

#include <cstddef>
#include <cstdint>

enum DebugTableFormat {
    DEBUG_TABLE_DWARF2 = 0,
    DEBUG_TABLE_DWARF1 = 1,
    DEBUG_TABLE_WIK = 2,
};

// The form of the tables (-wik, -dwarf1, -dwarf2). It outlives the run, as
// the other persistent options do.
void debug_set_format(int format);

// Start of a run: the tables are on when -g was given.
void debug_reset(int on);
void debug_free();
void debug_set_compilation_name(const char *text, size_t length);
void debug_register_directory(const char *text);

// Pass 1. A code area opened begins a section; any other area closes the
// open one. written is the name as given in GET or on the command line
// (WIK), path the full path that was opened (DWARF).
void debug_note_area();
void debug_begin_section();
void debug_close_section();
void debug_set_file(const char *written, const char *path);
// Back in an including file (after a GET): the file as it was set before.
void debug_return_to_file(const char *path);
// bytes of code produced by a source line (outside macro expansions: a
// call's expansion counts for the call line).
void debug_record_line(uint32_t bytes, int line);
// After a source line: records the location's advance since the last
// recorded line while a code area is current.
void debug_after_line();

// End of pass 1: declares the debug areas with their final sizes (TEV
// output with at least one section only).
void debug_declare_areas();
// Pass 2, after the source's areas: writes the declared debug areas.
void debug_write_areas();

#endif
