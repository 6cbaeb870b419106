// A KEX reader as the debugger reads the format: the 128-byte header, the
// loaded image, and in the debug area the language-0 low-level table whose
// "$$DbgOffset" and "$$Limit" symbols name the debug sections.
#ifndef ZEL_STANDINS_ZELLINK_TESTS_KEX_READER_H
#define ZEL_STANDINS_ZELLINK_TESTS_KEX_READER_H

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace link_test {

struct LowSymbol {
    int kind;  // 0 Zel code, 1 Quill code, 2 data, 3 absolute
    uint32_t value;
};

// The image owns copies of everything it reports, so it stays usable after the file's bytes are
// gone. symbols and sections stay empty when the file has no low-level table.
struct KexImage {
    bool big;
    uint32_t entry, base, ro_size, rw_size, debug_size, zi_size, table_size, mode, rw_base;
    std::map<std::string, LowSymbol> symbols;
    std::map<std::string, std::vector<uint8_t>> sections;
    ImageMemory memory;
};

// Header words are read at fixed offsets in the byte order the caller names; the reader does not
// detect it. Any inconsistency it finds is thrown as a runtime_error.
inline KexImage read_kex(const std::vector<uint8_t> &f, bool big) {
    if (f.size() < 128) throw std::runtime_error("short KEX header");
    auto w = [&](size_t at) {
        if (at + 4 > f.size()) throw std::runtime_error("KEX word beyond the file");
        return zel::load_u32(f.data() + at, big);
    };
    // entry and rw_base start at 0 because they depend on base, sizes and mode, and are filled in
    // below. The table size sits above the low four bits of its word, hence the shift.
    KexImage k{big, 0, w(40), w(20), w(24), w(28), w(32), w(36) >> 4, w(48), 0, {}, {}, {f, big, {}}};
    const uint32_t recognition = w(8);
    // This word also exposes a wrong byte order: 0xE1A00000 read backwards is 0x0000A0E1, which
    // matches none of the accepted forms.
    if (recognition != 0xE1A00000u && recognition != 0x0FB00000u && (recognition >> 24) != 0xEB)
        throw std::runtime_error("not a KEX image in this byte order");
    if ((w(12) >> 24) == 0xEB) throw std::runtime_error("header in the image: not what zellink writes");
    k.entry = k.base + w(12);
    // Without mode bit 0x100 the read-write data follows the read-only part directly: base 0x8000
    // and ro_size 0x120 give 0x8120.
    k.rw_base = (k.mode & 0x100) ? w(52) : k.base + k.ro_size;
    k.memory.segments.push_back({k.base, 128, k.ro_size});
    k.memory.segments.push_back({k.rw_base, 128 + k.ro_size, k.rw_size});
    const size_t debug = 128 + size_t(k.ro_size) + k.rw_size;
    if (debug + k.debug_size > f.size() || k.table_size > k.debug_size)
        throw std::runtime_error("debug area beyond the file");
    if (!k.table_size) return k;
    // The table is the tail of the debug area, so it is located from the end.
    const size_t table = debug + k.debug_size - k.table_size;
    if (f[table + 4] != 0 || (w(table) & 0xFFFF) != 1) throw std::runtime_error("not a low-level table");
    const uint32_t count = w(table + 32);
    const size_t names = table + 36 + 8 * size_t(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t word = w(table + 36 + 8 * i), value = w(table + 40 + 8 * i);
        std::string name;
        // The low 24 bits are an offset from the start of the names. The loop stops at a zero byte
        // or at the table's end, so an unterminated last name cannot run past it.
        for (size_t at = names + (word & 0xFFFFFF); at < table + k.table_size && f[at]; at++) name += char(f[at]);
        const uint32_t area = (word >> 25) & 3;
        k.symbols[name] = {area == 0 ? 3 : area == 1 ? int((word >> 28) & 1) : 2, value};
    }
    // A second pass is needed because a section's limit may come later in the table than its
    // offset.
    for (const auto &[name, s] : k.symbols) {
        const std::string suffix = "$$DbgOffset";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix)) continue;
        const std::string section = name.substr(0, name.size() - suffix.size());
        auto limit = k.symbols.find(section + "$$Limit");
        if (limit == k.symbols.end()) throw std::runtime_error("no " + section + "$$Limit");
        if (s.value + limit->second.value > k.debug_size) throw std::runtime_error("section beyond the debug area");
        // The limit is used as a length, not as an end: offset 0x40 with limit 0x20 gives bytes
        // 0x40 to 0x5F of the debug area.
        k.sections[section].assign(f.begin() + long(debug + s.value),
                                   f.begin() + long(debug + s.value + limit->second.value));
    }
    return k;
}

}  // namespace link_test

#endif
