// Object output: the area list, emission of bytes, halfwords and words into
// the current area in the target byte order, relocations, the object's
// symbol and string tables, and the two file layouts (TEV chunk file and
// a.out).
//
// A run: code_reset_areas; pass 1 calls code_begin_area at each AREA,
// code_add_string for each name that needs an entry, code_add_mapping_symbol
// to count mapping symbols, code_end_pass1 at the end. Pass 2:
// code_open_object, code_begin_area at each AREA (which flushes the previous
// area and starts the new one's output), the emitters, then
// code_finish_object and code_close_output.
#ifndef ZEL_ASM_OBJECT_OUTPUT_H
#define ZEL_ASM_OBJECT_OUTPUT_H

#include <cstddef>
#include <cstdint>

#include "asm_state.h"
#include "reloc_kind.h"
#include "target_order.h"

struct asm_symbol;

// An area as object output keeps it; asm_state.area points at one.
struct code_area : asm_area {
    uint32_t name_offset = 0;       // of the name in the string table
    uint32_t size = 0;              // set when the area is closed in pass 1
    uint32_t relocation_count = 0;  // counted in pass 2
    int quill = 0;                  // instruction set at creation
    long file_position = 0;         // a.out: where its contents go
    code_area *next = nullptr;
};

enum : uint32_t {
    TEV_OBJ_TYPE = 0xC5E2D080u,
    TEV_OBJ_VERSION = 311,
    TEV_MAX_CHUNKS = 7,
    TEV_USED_CHUNKS = 5,
    TEV_HEADER_SIZE = 124,  // chunk header with 7 entries
    TEV_OBJ_HEAD_FIXED = 24,
    TEV_AREA_HEADER_SIZE = 20,
    TEV_SYMBOL_SIZE = 16,
    AOUT_MAGIC = 0x107,
    AOUT_HEADER_SIZE = 32,
    AOUT_SYMBOL_SIZE = 12,
    RELOCATION_SIZE = 8,
    CODE_BUFFER_SIZE = 4096,
    CODE_RELOCATION_BUFFER = 32,  // entries
    STRING_TABLE_START = 10,      // length word, "$$", "$T"
    STRING_OFFSET_MAPPING = 4,    // "$$"
    STRING_OFFSET_QUILL_BL = 7,   // "$T"
};

// Area attribute bits beyond those the line processors name.
enum : uint32_t {
    AREA_ATTR_COMDEF = 0x400,
    AREA_ATTR_COMMON = 0x800,
    AREA_ATTR_READONLY = 0x2000,
    AREA_ATTR_PIC = 0x4000,
    AREA_ATTR_DEBUG = 0x8000,
    AREA_ATTR_PCS32 = 0x10000,
    AREA_ATTR_REENTRANT = 0x20000,
    AREA_ATTR_NOSWST = 0x80000,
    AREA_ATTR_HALFWORD = 0x200000,
    AREA_ATTR_INTERWORK = 0x400000,
    AREA_ATTR_ALIGN_MASK = 0xFF,
};

// TEV symbol attributes.
enum : uint32_t {
    TEVSYM_DEFINED = 0x1,
    TEVSYM_GLOBAL = 0x2,
    TEVSYM_ABSOLUTE = 0x4,
    TEVSYM_WEAK = 0x10,
    TEVSYM_STRONG = 0x20,
    TEVSYM_DATA = 0x100,
    TEVSYM_FPREGARGS = 0x200,
    TEVSYM_USESSB = 0x400,
    TEVSYM_LEAF = 0x800,
    TEVSYM_QUILL = 0x1000,
};

// a.out symbol types (plus 1 when global).
enum { AOUT_TYPE_UNDEFINED = 0, AOUT_TYPE_ABSOLUTE = 2, AOUT_TYPE_TEXT = 4, AOUT_TYPE_DATA = 6, AOUT_TYPE_BSS = 8 };

// Counts and settings of the object, readable by the rest of the assembler.
// The object symbol count is asm_state.object_symbol_count.
struct CodeObjectInfo {
    code_area *first_area;
    uint32_t area_count;
    uint32_t mapping_symbol_count;  // counted in pass 1
    uint32_t string_size;           // string table bytes, length word included
    uint32_t entry_area;            // 1-based, 0 none
    uint32_t entry_offset;
};
const CodeObjectInfo &code_object_info();

// Start of a run: empty area list, counters 0, string table size 10.
void code_reset_areas();

// Pass 1: appends an area and makes it current (closing the size of the
// previous one). Pass 2: flushes the current area, advances to the next
// one of the list and starts its output. alignment is log2.
void code_begin_area(asm_symbol *area_symbol, uint32_t alignment, uint32_t attributes);
code_area *code_area_by_number(uint32_t number);
// The a.out segment (0 text, 1 data, 2 bss) of an area number: an a.out
// source numbers its segments so, an area source has areas of those kinds.
uint32_t code_aout_segment(uint32_t area_number);
uint32_t code_area_base(uint32_t number, const char **name);
// End of pass 1: the current area's size.
void code_end_pass1();
// ENTRY: the entry point (area number 1-based, offset in it).
void code_set_entry(uint32_t area_number, uint32_t offset);

// Pass 2 output. code_open_object opens the file and writes the header and
// placeholders: 1, or 0 after "errors_CantOpenCode". The a.out segment
// sizes of an a.out-style source are asm_state.aout_segment_counters (the
// driver stores the current segment's location there first).
int code_open_object(const char *path);
void code_start_area_output();
void code_emit_byte(uint8_t byte);
void code_emit_bytes(const char *text, size_t length);
void code_emit_word(uint32_t value, int halfword);
void code_emit_data_word(uint32_t value);
void code_emit_word_bytes(uint32_t value, int as_bytes);
void code_emit_zel_instruction(uint32_t word);
void code_emit_quill_instruction(uint16_t halfword);
uint32_t code_last_instruction();
void code_add_relocation(uint32_t field_offset, uint32_t relocation_word, int mark);

// Symbols and strings. code_add_string gives the symbol its string-table
// offset and (unless it only names a debug area) its object index.
void code_add_string(asm_symbol *symbol);
// A name that belongs only to the string table: its offset.
uint32_t code_reserve_string(uint32_t length);
// Pass 2: the name's text at an offset code_reserve_string gave.
void code_write_string(uint32_t offset, uint32_t length, const char *name);
void code_add_symbol(asm_symbol *symbol, uint32_t name_length, const char *name, int global, int weak);
// The dispatch form: global for exports and imports; an import is weak
// when requested or never referenced.
void code_add_symbol_entry(asm_symbol *symbol);
void code_add_mapping_symbol(uint32_t name_offset);
// Attribute word of a symbol's TEV entry.
uint32_t code_symbol_attributes(const asm_symbol *symbol, int global, int weak);

// Final writes, in this order (code_finish_object does all of them).
void code_flush_area();
void code_write_areas();
void code_write_symbols();
void code_dumpstringtable();
void code_dumpheader();
// The identification text of OBJ_IDFN (also the debug tables' producer).
void code_identification_text(char *buffer, size_t size);
void code_finish_object();

// Deletes a failed or abandoned object, when it is a regular file.
void code_remove_object_file(const char *path);

// Closes the object file. The file is removed when asked, when the stream
// failed ("errors_CodeError") and whenever code_finish_object has not
// completed, so an abandoned run never leaves a half-written object.
// Safe to call at any time, also twice.
void code_close_output(int remove);
int code_object_open();

#endif
