// Reading a TEV object: the chunk file's OBJ_HEAD, OBJ_AREA, OBJ_SYMT,
// OBJ_STRT and OBJ_IDFN decoded into plain records, every offset, count,
// index and relocated field checked, so that a linker or a debugger can
// trust what it gets. Needs only the chunk-file container.
#ifndef ZEL_ASM_TEV_OBJECT_H
#define ZEL_ASM_TEV_OBJECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/chunk_file.h"

enum : uint32_t {
    TEV_OBJECT_TYPE = 0xC5E2D080u,
    TEV_AOUT_MAGIC = 0x107,  // little-endian first word of an a.out object
    TEV_HEAD_FIXED_SIZE = 24,
    TEV_AREA_ENTRY_SIZE = 20,
    TEV_SYMBOL_ENTRY_SIZE = 16,
    TEV_RELOCATION_ENTRY_SIZE = 8,
};

// Relocation words: a kind in the top byte plus an area or symbol index.
// Bit 0x08000000 of the kind selects a symbol; 0x86 takes one without it.
enum : uint32_t {
    TEV_RELOC_AREA_WORD = 0x82000000u,          // word += area address
    TEV_RELOC_SYMBOL_WORD = 0x8A000000u,        // word += symbol value
    TEV_RELOC_SYMBOL_DIFFERENCE = 0x86000000u,  // word -= address of the label's area
    TEV_RELOC_PCREL_AREA = 0x87000000u,         // pc-relative field to an area
    TEV_RELOC_PCREL_SYMBOL = 0x8F000000u,       // pc-relative field to a symbol
    TEV_RELOC_ADR = 0xA7000000u,                // ADR immediate, area (or symbol)
    TEV_RELOC_ADRL = 0xC7000000u,               // ADRL immediate pair, area (or symbol)
    TEV_RELOC_BASED = 0x93000000u,              // offset from a based area
    TEV_RELOC_SYMBOL_BIT = 0x08000000u,
    TEV_RELOC_INDEX_MASK = 0x00FFFFFFu,
};

// Area attributes and symbol attributes a reader needs.
enum : uint32_t {
    TEV_AREA_ALIGN_MASK = 0xFF,
    TEV_AREA_ABSOLUTE = 0x100,
    TEV_AREA_CODE = 0x200,
    TEV_AREA_COMDEF = 0x400,
    TEV_AREA_COMMON = 0x800,
    TEV_AREA_NOINIT = 0x1000,
    TEV_AREA_READONLY = 0x2000,
    TEV_AREA_DEBUG = 0x8000,
    TEV_AREA_QUILL_OR_BASED = 0x100000,  // code: Quill code; data: based
    TEV_SYM_DEFINED = 0x1,
    TEV_SYM_GLOBAL = 0x2,
    TEV_SYM_ABSOLUTE = 0x4,
    TEV_SYM_WEAK = 0x10,
    TEV_SYM_STRONG = 0x20,
    TEV_SYM_DATA = 0x100,
    TEV_SYM_QUILL = 0x1000,
};

// Results of tev_object_read.
enum TevResult {
    TEV_OK = 0,
    TEV_NOT_OBJECT = 1,  // not a chunk file
    TEV_AOUT = 2,        // an a.out object
    TEV_DAMAGED = 3,     // the problem text names the damaged part
};

// One relocation: the raw entry and its decoded field and target.
struct tev_relocation {
    uint32_t offset;  // as written (bit 0 may mark a Quill field)
    uint32_t word;
    uint32_t field;   // offset of the patched field in the area
    int quill_field;  // marked offset in a code area
    uint32_t kind;    // top byte of the word
    int symbol;       // the index names a symbol
    uint32_t index;   // area or symbol index
};

struct tev_area {
    uint32_t name_offset, attributes, size, relocation_count, base;
    std::string name;
    std::vector<uint8_t> contents;  // empty for a zero-initialised area
    std::vector<tev_relocation> relocations;
};

struct tev_symbol {
    uint32_t name_offset, attributes, value, area_name_offset;
    std::string name, area_name;
    int area;  // index of the area named by area_name_offset, or -1
};

struct tev_object {
    chunk_file file;
    int big_endian = 0;
    uint32_t type = 0, version = 0, symbol_count = 0, entry_area = 0, entry_offset = 0;
    std::vector<tev_area> areas;
    std::vector<tev_symbol> symbols;
    uint32_t string_length = 0;    // the table's own length word
    std::vector<uint8_t> strings;  // the whole OBJ_STRT chunk, padding included
    std::string ident;             // OBJ_IDFN up to its first zero byte
};

// Reads and checks an object. On TEV_DAMAGED problem says what is damaged
// ("area 2 (CODE): relocation 3 at 0x40 outside the area").
int tev_object_read(const uint8_t *data, size_t size, tev_object *object, std::string *problem);

// Kind of a relocation word (its top byte, a TEV_RELOC_* value or one of
// them plus TEV_RELOC_SYMBOL_BIT) and whether its index names a symbol: 1,
// or 0 for a word no kind matches.
int tev_relocation_kind(uint32_t word, uint32_t *kind, int *symbol);

// The zero-terminated name at a string-table offset; empty when outside.
std::string tev_string_at(const tev_object &object, uint32_t offset);

// 1 when the symbol defines its name here (a label or constant), 0 for
// an import (a strong import carries the defined bit but no area).
int tev_symbol_defines(const tev_symbol &symbol);

// Index of the area named at a string-table offset, or -1.
int tev_area_named(const tev_object &object, uint32_t name_offset);

// The field an ADR or ADRL relocation patches: an 8-bit value and its
// rotation (the value is imm8 rotated right by twice the rotation); 0 when
// the value has no such form.
int tev_adr_field(uint32_t value, uint32_t *rotation, uint32_t *imm8);

#endif
