// Test-side readers of TEV and a.out objects: every field decoded on its
// own, independently of the writer, so tests can check them one by one.
#ifndef ZEL_ASM_TESTS_TEV_READER_H
#define ZEL_ASM_TESTS_TEV_READER_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cmake/test_files.h"

namespace tev_test {

using zel_test::read_file;

inline uint32_t word(const std::vector<uint8_t> &b, size_t at, bool big) {
    if (at + 4 > b.size()) throw std::runtime_error("word beyond the file at " + std::to_string(at));
    return big ? (uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3])
               : (uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at]);
}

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

    const Chunk &chunk(const std::string &id) const {
        for (auto &c : chunks)
            if (c.id == id) return c;
        throw std::runtime_error("no chunk " + id);
    }
    std::string string_at(uint32_t offset) const {
        std::string s;
        for (size_t i = offset; i < strings.size() && strings[i]; i++) s += char(strings[i]);
        return s;
    }
    const Symbol *symbol(const std::string &name) const {
        for (auto &s : symbols)
            if (s.name == name) return &s;
        return nullptr;
    }
};

inline TevObject read_tev(const std::vector<uint8_t> &b) {
    TevObject o;
    if (b.size() < 12) throw std::runtime_error("short file");
    if (word(b, 0, true) == 0xC3CBC6C5) o.big = true;
    else if (word(b, 0, false) != 0xC3CBC6C5) throw std::runtime_error("bad magic");
    o.maximum = word(b, 4, o.big);
    o.used = word(b, 8, o.big);
    for (uint32_t i = 0; i < o.maximum; i++) {
        size_t at = 12 + 16 * size_t(i);
        std::string id(reinterpret_cast<const char *>(&b.at(at)), 8);
        o.chunks.push_back({id.substr(0, id.find('\0')), word(b, at + 8, o.big), word(b, at + 12, o.big)});
    }
    const Chunk &strt = o.chunk("OBJ_STRT");
    o.strings.assign(b.begin() + strt.offset, b.begin() + strt.offset + strt.size);
    o.string_length = word(b, strt.offset, o.big);

    const Chunk &head = o.chunk("OBJ_HEAD");
    size_t h = head.offset;
    o.type = word(b, h, o.big);
    o.version = word(b, h + 4, o.big);
    o.area_count = word(b, h + 8, o.big);
    o.symbol_count = word(b, h + 12, o.big);
    o.entry_area = word(b, h + 16, o.big);
    o.entry_offset = word(b, h + 20, o.big);
    size_t at = o.chunk("OBJ_AREA").offset;
    for (uint32_t i = 0; i < o.area_count; i++) {
        size_t a = h + 24 + 20 * size_t(i);
        Area area{word(b, a, o.big), word(b, a + 4, o.big), word(b, a + 8, o.big), word(b, a + 12, o.big),
                  word(b, a + 16, o.big), "", {}, {}};
        area.name = o.string_at(area.name_offset);
        if (!(area.attributes & 0x1000)) {
            area.contents.assign(b.begin() + at, b.begin() + at + area.size);
            at += area.size;
        }
        for (uint32_t r = 0; r < area.relocation_count; r++, at += 8)
            area.relocations.push_back({word(b, at, o.big), word(b, at + 4, o.big)});
        o.areas.push_back(area);
    }
    const Chunk &symt = o.chunk("OBJ_SYMT");
    for (uint32_t i = 0; i < symt.size / 16; i++) {
        size_t s = symt.offset + 16 * size_t(i);
        Symbol sym{word(b, s, o.big), word(b, s + 4, o.big), word(b, s + 8, o.big), word(b, s + 12, o.big), "", ""};
        sym.name = o.string_at(sym.name_offset);
        sym.area_name = sym.area_name_offset ? o.string_at(sym.area_name_offset) : "";
        o.symbols.push_back(sym);
    }
    const Chunk &idfn = o.chunk("OBJ_IDFN");
    for (size_t i = idfn.offset; i < idfn.offset + idfn.size && b.at(i); i++) o.ident += char(b[i]);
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

inline AoutObject read_aout(const std::vector<uint8_t> &b, bool big) {
    AoutObject o{};
    uint32_t *fields[8] = {&o.magic, &o.text, &o.data, &o.bss, &o.symbol_size, &o.entry,
                           &o.text_relocation_size, &o.data_relocation_size};
    for (int i = 0; i < 8; i++) *fields[i] = word(b, 4 * i, false);
    size_t at = 32;
    o.text_bytes.assign(b.begin() + at, b.begin() + at + o.text);
    at += o.text;
    o.data_bytes.assign(b.begin() + at, b.begin() + at + o.data);
    at += o.data;
    for (uint32_t i = 0; i < o.text_relocation_size / 8; i++, at += 8)
        o.text_relocations.push_back({word(b, at, big), word(b, at + 4, big)});
    for (uint32_t i = 0; i < o.data_relocation_size / 8; i++, at += 8)
        o.data_relocations.push_back({word(b, at, big), word(b, at + 4, big)});
    size_t strings = at + o.symbol_size;
    o.string_length = word(b, strings, big);
    for (uint32_t i = 0; i < o.symbol_size / 12; i++, at += 12) {
        AoutSymbol s{word(b, at, false), b.at(at + 4), word(b, at + 8, false), ""};
        for (size_t k = strings + s.name_offset; k < b.size() && b[k]; k++) s.name += char(b[k]);
        o.symbols.push_back(s);
    }
    return o;
}

}  // namespace tev_test

#endif
