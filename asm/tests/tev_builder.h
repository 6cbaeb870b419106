// Test-side writer of small TEV objects, field by field, so that readers
// and the linker can be fed exact (and exactly damaged) objects.
#ifndef ZEL_ASM_TESTS_TEV_BUILDER_H
#define ZEL_ASM_TESTS_TEV_BUILDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/byteorder.h"
#include "runtime/chunk_file.h"

namespace tev_test {

// An attribute bit of 0x1000 makes the area zero-initialised: its size then comes from noinit_size
// and contents is ignored. Contents must be a multiple of 4 because relocations follow them
// without padding.
struct BuildArea {
    std::string name;
    uint32_t attributes;                                     // alignment (log2) in bits 0-7
    std::vector<uint8_t> contents;                           // a multiple of 4
    std::vector<std::pair<uint32_t, uint32_t>> relocations;  // offset, word
    uint32_t noinit_size = 0;                                // size of a zero-initialised area
};

struct BuildSymbol {
    std::string name;
    uint32_t attributes, value;
    std::string area;  // empty: none
};

// Fill in the fields, call bytes(), and only then use the _at offsets, which that call sets.
struct TevBuild {
    bool big = false;
    std::vector<BuildArea> areas;
    std::vector<BuildSymbol> symbols;
    uint32_t entry_area = 0, entry_offset = 0;

    // Offsets of the chunks' parts in the bytes, for damaging them.
    size_t head_at = 0, area_at = 0, symt_at = 0, strt_at = 0;

    // Names are placed first because the head and symbol records store their offsets. Chunks are
    // then laid end to end after the header space.
    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> strt(4, 0);
        // Returns the offset of a name, adding it only if it isn't there yet. A match needs a zero
        // on both sides, so "bc" is not found in the tail of "abc". Offsets start at 4, after the
        // length word, which leaves 0 free to mean no area.
        auto name_offset = [&](const std::string &s) {
            for (size_t i = 4; i + s.size() < strt.size(); i++)
                if (std::string(strt.begin() + long(i), strt.begin() + long(i + s.size())) == s &&
                    !strt[i + s.size()] && (i == 4 || !strt[i - 1]))
                    return uint32_t(i);
            const uint32_t at = uint32_t(strt.size());
            strt.insert(strt.end(), s.begin(), s.end());
            strt.push_back(0);
            return at;
        };
        std::vector<uint32_t> area_names, symbol_names, symbol_areas;
        for (auto &a : areas) area_names.push_back(name_offset(a.name));
        for (auto &s : symbols) {
            symbol_names.push_back(name_offset(s.name));
            symbol_areas.push_back(s.area.empty() ? 0 : name_offset(s.area));
        }
        // The length is stored before padding: one name "Q" gives 6, in a table of 8 bytes.
        zel::store_u32(strt.data(), uint32_t(strt.size()), big);
        strt.resize((strt.size() + 3) & ~size_t(3));

        std::vector<uint8_t> head, body, symt;
        for (uint32_t v :
             {0xC5E2D080u, 311u, uint32_t(areas.size()), uint32_t(symbols.size()), entry_area, entry_offset})
            zel::put_u32(head, v, big);
        // Each area takes five words after the six-word head, so record i starts at head_at + 24 +
        // 20 * i.
        for (size_t i = 0; i < areas.size(); i++) {
            const BuildArea &a = areas[i];
            const bool noinit = a.attributes & 0x1000;
            for (uint32_t v : {area_names[i], a.attributes, noinit ? a.noinit_size : uint32_t(a.contents.size()),
                               uint32_t(a.relocations.size()), 0u})
                zel::put_u32(head, v, big);
            if (!noinit) body.insert(body.end(), a.contents.begin(), a.contents.end());
            // Relocations directly follow the contents of their own area, before the next area
            // begins.
            for (auto &r : a.relocations) {
                zel::put_u32(body, r.first, big);
                zel::put_u32(body, r.second, big);
            }
        }
        for (size_t i = 0; i < symbols.size(); i++)
            for (uint32_t v : {symbol_names[i], symbols[i].attributes, symbols[i].value, symbol_areas[i]})
                zel::put_u32(symt, v, big);
        const std::vector<uint8_t> idfn = {'t', 'e', 's', 't', 0, 0, 0, 0};

        // Five of the seven entries are used. The header size is computed from the same 7, so the
        // first chunk starts right behind the full table.
        chunk_file f;
        f.big_endian = big;
        f.maximum = 7;
        f.used = 5;
        f.entries.resize(7);
        uint32_t at = uint32_t(chunk_file_header_size(7));
        // These three arrays and the entries run in parallel; the null marks the chunk whose
        // offset isn't kept.
        const char *ids[] = {"OBJ_HEAD", "OBJ_AREA", "OBJ_SYMT", "OBJ_STRT", "OBJ_IDFN"};
        const std::vector<uint8_t> *parts[] = {&head, &body, &symt, &strt, &idfn};
        size_t *where[] = {&head_at, &area_at, &symt_at, &strt_at, nullptr};
        std::vector<uint8_t> out(at);
        for (int i = 0; i < 5; i++) {
            chunk_entry_set(&f.entries[size_t(i)], ids[i], at, uint32_t(parts[i]->size()));
            if (where[i]) *where[i] = at;
            out.insert(out.end(), parts[i]->begin(), parts[i]->end());
            at += uint32_t(parts[i]->size());
        }
        // Written last, since offsets and sizes are known only after the loop, into the space
        // reserved when out was created.
        chunk_file_write_header(f, out.data());
        return out;
    }
};

// Words in a byte order, for area contents.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values, bool big) {
    std::vector<uint8_t> b;
    for (uint32_t v : values) zel::put_u32(b, v, big);
    return b;
}

}  // namespace tev_test

#endif
