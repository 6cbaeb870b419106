// Test-side views of TEV and a.out objects: every field in a record of its
// own, so tests can check them one by one. TEV objects come through the
// object reader, which checks them as the linker does.
#ifndef ZEL_ASM_TESTS_TEV_READER_H
#define ZEL_ASM_TESTS_TEV_READER_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tev_object.h"
#include "cmake/test_files.h"

namespace tev_test {

using zel_test::read_file;

// Turns raw object bytes into plain records that tests can index and compare. TEV input goes
// through tev_object_read first, and read_tev copies the result field by field, so a damaged
// object ends in an exception and not in a half-filled record. read_aout has no such reader behind
// it: it walks the sections in file order with a running offset, and calls word for each 32-bit
// value. Both return self-contained copies that do not depend on the input vector.
inline uint32_t word(const std::vector<uint8_t> &b, size_t at, bool big) {
    if (at + 4 > b.size()) throw std::runtime_error("word beyond the file at " + std::to_string(at));
    return big ? (uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3])
               : (uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at]);
}

// One directory entry; offset and size are copied as the object reader gives them.
struct Chunk {
    std::string id;
    uint32_t offset, size;
};

struct Area {
    uint32_t name_offset, attributes, size, relocation_count, base;
    std::string name;
    std::vector<uint8_t> contents;
    std::vector<std::pair<uint32_t, uint32_t>> relocations;  // offset, word
};

struct Symbol {
    uint32_t name_offset, attributes, value, area_name_offset;
    std::string name, area_name;
};

// A TEV object decoded chunk by chunk.
struct TevObject {
    bool big = false;
    uint32_t maximum = 0, used = 0;
    std::vector<Chunk> chunks;
    uint32_t type = 0, version = 0, area_count = 0, symbol_count = 0, entry_area = 0, entry_offset = 0;
    std::vector<Area> areas;
    std::vector<Symbol> symbols;
    uint32_t string_length = 0;
    std::vector<uint8_t> strings;
    std::string ident;

    // Throws when the id is absent, so a test can use the result without a check. The reference
    // points into chunks and lasts only as long as this object.
    const Chunk &chunk(const std::string &id) const {
        for (auto &c : chunks)
            if (c.id == id) return c;
        throw std::runtime_error("no chunk " + id);
    }
    // Reads up to the NUL or the end of the table, whichever comes first; an offset past the end
    // gives an empty string.
    std::string string_at(uint32_t offset) const {
        std::string s;
        for (size_t i = offset; i < strings.size() && strings[i]; i++) s += char(strings[i]);
        return s;
    }
    // Gives the first symbol of that name, or null when there is none. The pointer leads into
    // symbols, so the object must be kept in a variable while it is used.
    const Symbol *symbol(const std::string &name) const {
        for (auto &s : symbols)
            if (s.name == name) return &s;
        return nullptr;
    }
};

// Through the object reader, kept in the test's own records.
inline TevObject read_tev(const std::vector<uint8_t> &b) {
    tev_object t;
    std::string problem;
    // Any nonzero result counts as failure, and its number and the reader's problem text go into
    // the exception.
    if (int r = tev_object_read(b.data(), b.size(), &t, &problem))
        throw std::runtime_error("not a readable TEV object (" + std::to_string(r) + "): " + problem);
    TevObject o;
    o.big = t.big_endian != 0;
    o.maximum = t.file.maximum;
    o.used = t.file.used;
    for (const chunk_entry &e : t.file.entries) {
        std::string id(e.id, CHUNK_ID_SIZE);
        // An id that fills its field has no NUL. find then gives npos and substr keeps the whole
        // field; a shorter id is cut at its padding.
        o.chunks.push_back({id.substr(0, id.find('\0')), e.offset, e.size});
    }
    o.type = t.type;
    o.version = t.version;
    o.area_count = uint32_t(t.areas.size());
    o.symbol_count = t.symbol_count;
    o.entry_area = t.entry_area;
    o.entry_offset = t.entry_offset;
    for (const tev_area &a : t.areas) {
        Area area{a.name_offset, a.attributes, a.size, a.relocation_count, a.base, a.name, a.contents, {}};
        for (const tev_relocation &r : a.relocations) area.relocations.push_back({r.offset, r.word});
        o.areas.push_back(area);
    }
    for (const tev_symbol &s : t.symbols)
        o.symbols.push_back({s.name_offset, s.attributes, s.value, s.area_name_offset, s.name, s.area_name});
    o.string_length = t.string_length;
    o.strings = t.strings;
    o.ident = t.ident;
    return o;
}

struct AoutSymbol {
    uint32_t name_offset;
    uint8_t type;
    uint32_t value;
    std::string name;
};

// An a.out object: header and symbols little-endian, the rest in target order.
struct AoutObject {
    uint32_t magic, text, data, bss, symbol_size, entry, text_relocation_size, data_relocation_size;
    std::vector<uint8_t> text_bytes, data_bytes;
    std::vector<std::pair<uint32_t, uint32_t>> text_relocations, data_relocations;
    std::vector<AoutSymbol> symbols;
    uint32_t string_length;
};

// The sections follow one another without gaps: 32 bytes of header, text, data, text relocations,
// data relocations, symbols, strings. With 8 bytes of text and 4 of data, the relocations start at
// 32 + 8 + 4 = 44.
inline AoutObject read_aout(const std::vector<uint8_t> &b, bool big) {
    AoutObject o{};
    uint32_t *fields[8] = {
        &o.magic, &o.text, &o.data, &o.bss, &o.symbol_size, &o.entry, &o.text_relocation_size, &o.data_relocation_size};
    // The order of the pointers is the order of the words in the header. They are read
    // little-endian even when big is set.
    for (int i = 0; i < 8; i++) *fields[i] = word(b, 4 * i, false);
    size_t at = 32;
    o.text_bytes.assign(b.begin() + at, b.begin() + at + o.text);
    at += o.text;
    o.data_bytes.assign(b.begin() + at, b.begin() + at + o.data);
    at += o.data;
    // A relocation is two words, offset then relocation word, in target order.
    for (uint32_t i = 0; i < o.text_relocation_size / 8; i++, at += 8)
        o.text_relocations.push_back({word(b, at, big), word(b, at + 4, big)});
    for (uint32_t i = 0; i < o.data_relocation_size / 8; i++, at += 8)
        o.data_relocations.push_back({word(b, at, big), word(b, at + 4, big)});
    // Taken before the symbol loop moves at. The string table begins right after the symbols, with
    // its length word first.
    size_t strings = at + o.symbol_size;
    o.string_length = word(b, strings, big);
    for (uint32_t i = 0; i < o.symbol_size / 12; i++, at += 12) {
        // A symbol takes 12 bytes: name offset at 0, type byte at 4, value at 8. Bytes 5 to 7 are
        // passed over.
        AoutSymbol s{word(b, at, false), b.at(at + 4), word(b, at + 8, false), ""};
        // Name offsets count from the start of the table, length word included, so the first name
        // has offset 4.
        for (size_t k = strings + s.name_offset; k < b.size() && b[k]; k++) s.name += char(b[k]);
        o.symbols.push_back(s);
    }
    return o;
}

}  // namespace tev_test

#endif
