// Test-side readers of the debug areas of a TEV object. WIK and DWARF 1 are
// decoded here field by field from their layouts, with their own constants;
// DWARF 2 is handed to the standard tools inside a small 32-bit ELF file.
#ifndef ZEL_ASM_TESTS_DEBUG_READERS_H
#define ZEL_ASM_TESTS_DEBUG_READERS_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tev_reader.h"

namespace debug_test {

using tev_test::Area;
using tev_test::TevObject;

// Reads values in the object's byte order at offsets into an area. It holds a reference to the
// contents, so the area must outlive it. Reading past the end through u8() throws, which makes a
// truncated area fail the test.
struct Bytes {
    const std::vector<uint8_t> &b;
    bool big;
    uint32_t u8(size_t at) const {
        if (at >= b.size()) throw std::runtime_error("byte beyond the area at " + std::to_string(at));
        return b[at];
    }
    // The bytes 12 34 (hex) give 0x1234 in big order and 0x3412 in little order. The shift binds
    // tighter than the bitwise or, so no brackets are needed.
    uint32_t u16(size_t at) const { return big ? u8(at) << 8 | u8(at + 1) : u8(at + 1) << 8 | u8(at); }
    uint32_t u32(size_t at) const { return tev_test::word(b, at, big); }
    // Reads up to the zero byte and sets end to the offset after it. The offset is taken by value,
    // so a caller may pass the same variable for both, as decode_dwarf1_debug() does. Text without
    // a zero byte runs into the check in u8() and throws.
    std::string cstring(size_t at, size_t *end) const {
        std::string s;
        while (u8(at)) s += char(b[at++]);
        *end = at + 1;
        return s;
    }
};

// The target area (1-based) of the word relocation at an offset, 0 none.
inline uint32_t relocation_target(const Area &a, uint32_t offset) {
    // Takes the first relocation at exactly this offset; one that covers the place from an earlier
    // offset is not found.
    for (auto &r : a.relocations)
        if (r.first == offset) {
            // The top byte must be 0x82 and the low 24 bits hold the area index counted from 0.
            // For example, 0x82000002 gives area 3.
            if ((r.second & 0xFF000000u) != 0x82000000u) throw std::runtime_error("not an area relocation");
            return (r.second & 0xFFFFFF) + 1;
        }
    // Area numbers start at 1, so 0 cannot be mistaken for an area.
    return 0;
}

// One line table entry in the form that both the WIK and the DWARF 1 decoder deliver. The
// comparison is what lets the tests use ElementsAre and compare whole vectors.
struct LineAt {
    uint32_t line, offset;
    bool operator==(const LineAt &o) const { return line == o.line && offset == o.offset; }
};

// ---- WIK.

struct WikFragment {
    // A run of code whose lines and offsets do not go backwards, as the entries hold unsigned
    // steps. code_start is the offset stored in the area, and start_area the number of the area it
    // is relocated against.
    uint32_t first_line, last_line, code_start, code_size, start_area;
    std::vector<LineAt> lines;  // first line and every entry after it
};
// One visit to a file, not one file: a source that goes on after a GET appears again under the
// same name.
struct WikFile {
    std::string name;
    std::vector<WikFragment> fragments;
};
// Describes one code area. The start itself is stored as 0, so code_start_area, taken from the
// relocation, tells which area is meant.
struct WikSection {
    uint32_t language, flags, version, code_start_area, code_size, data_size, total;
    std::string name;
    std::vector<WikFile> files;
};

// Walks the sections one behind the other until the area is used up. Lengths stored in the data
// are compared with the distance really walked, and the first mismatch throws, so a decoded result
// also means that the sizes agree.
inline std::vector<WikSection> decode_wik(const Area &a, bool big) {
    Bytes r{a.contents, big};
    std::vector<WikSection> out;
    size_t at = 0;
    while (at < a.contents.size()) {
        WikSection s{};
        // The low half is the item code and the high half the item length. For a section named
        // "out" the word is 0x00240001: code 1, length 36.
        const uint32_t head = r.u32(at);
        if ((head & 0xFFFF) != 1) throw std::runtime_error("not a section item");
        const uint32_t item_length = head >> 16;
        s.language = r.u8(at + 4);
        s.flags = r.u8(at + 5);
        s.version = r.u8(at + 7);
        // The stored word is 0 and the relocation on it supplies the area.
        if (r.u32(at + 8) != 0) throw std::runtime_error("code start not 0");
        s.code_start_area = relocation_target(a, uint32_t(at + 8));
        s.code_size = r.u32(at + 16);
        s.data_size = r.u32(at + 20);
        // This word gives the distance to the file information, which must follow directly behind
        // the item.
        if (r.u32(at + 24) != item_length) throw std::runtime_error("file information not behind the item");
        s.total = r.u32(at + 28);
        // The name is a length byte and the characters, without a zero byte. Both together are
        // rounded up to 4: "out" takes 4 bytes and "prog" takes 8, which gives item lengths of 36
        // and 40.
        const uint32_t n = r.u8(at + 32);
        s.name.assign(reinterpret_cast<const char *>(&a.contents.at(at + 33)), n);
        if (item_length != ((1 + n + 3) & ~3u) + 32) throw std::runtime_error("item length");
        size_t f = at + item_length;
        const uint32_t info = r.u32(f);
        if ((info & 0xFFFF) != 10) throw std::runtime_error("not a file information item");
        const size_t info_start = f;
        f += 4;
        // File entries run until the zero word.
        while (r.u32(f) != 0) {
            WikFile file;
            const size_t entry = f;
            const uint32_t entry_length = r.u32(f);
            const uint32_t name_length = r.u8(f + 8);
            file.name.assign(reinterpret_cast<const char *>(&a.contents.at(f + 9)), name_length);
            // Skips the length byte and the name, rounded up to 4. For main.s that is 1 + 6, so 8
            // bytes, and the fragment count lies at f + 16.
            size_t p = f + 8 + ((1 + name_length + 3) & ~3u);
            const uint32_t fragments = r.u32(p);
            p += 4;
            for (uint32_t k = 0; k < fragments; k++) {
                WikFragment fr{};
                // This length leaves out the padding behind the entries, so the end of the entries
                // and the start of the next fragment are worked out separately below.
                const uint32_t length = r.u32(p);
                fr.first_line = r.u32(p + 4);
                fr.last_line = r.u32(p + 8);
                fr.code_start = r.u32(p + 12);
                fr.start_area = relocation_target(a, uint32_t(p + 12));
                fr.code_size = r.u32(p + 16);
                // The fragment's own first line and start offset are the first entry; the stored
                // entries are steps from there.
                LineAt cur{fr.first_line, fr.code_start};
                fr.lines.push_back(cur);
                size_t e = p + 20;
                const size_t end = p + length;
                while (e < end) {
                    uint32_t dl, doff;
                    // Two zero bytes announce the long form of 6 bytes, with 16 bits each for the
                    // line step and the offset step. Otherwise the entry is 2 bytes, offset step
                    // first. An offset step of 300 needs the long form, and one of 65536 fits
                    // neither.
                    if (r.u8(e) == 0 && r.u8(e + 1) == 0) {
                        dl = r.u16(e + 2);
                        doff = r.u16(e + 4);
                        e += 6;
                    } else {
                        doff = r.u8(e);
                        dl = r.u8(e + 1);
                        e += 2;
                    }
                    // The steps add up, so one wrong entry shifts all entries behind it in the
                    // fragment.
                    cur.line += dl;
                    cur.offset += doff;
                    fr.lines.push_back(cur);
                }
                // An entry advances by 2 or 6 bytes and can step over the end, which the loop
                // condition alone would accept.
                if (e != end) throw std::runtime_error("entries overrun the fragment");
                for (size_t z = end; z < ((end + 3) & ~size_t(3)); z++)
                    if (r.u8(z)) throw std::runtime_error("fragment padding not zero");
                // The next fragment starts on a multiple of 4, so the padding counts towards the
                // length of the file entry checked below.
                p = (end + 3) & ~size_t(3);
                file.fragments.push_back(fr);
            }
            if (p - entry != entry_length) throw std::runtime_error("file entry length");
            s.files.push_back(file);
            f = p;
        }
        // Steps over the zero word that ended the loop; it belongs to the length of the file
        // information.
        f += 4;
        const uint32_t info_length = uint32_t(f - info_start);
        // The length field has 16 bits. A length above 0xFFFF must be stored as 0: 70000 bytes
        // give 0, not the low half of the number.
        if ((info >> 16) != (info_length > 0xFFFF ? 0 : info_length)) throw std::runtime_error("info length");
        if (f - at != s.total) throw std::runtime_error("section size");
        out.push_back(s);
        at = f;
    }
    return out;
}

// ---- DWARF 1.

struct Dwarf1Unit {
    // The contents of one .debug area. An address is kept as the stored word plus the number of
    // the area it is relocated against. A padding of 0 means that no padding entry was there.
    std::string name, producer;
    bool has_range = false;
    uint32_t low = 0, high = 0, low_area = 0, high_area = 0;
    uint32_t sibling = 0, sibling_area = 0, stmt_area = 0;
    uint32_t entry_length = 0, padding = 0;
};

// Decodes an area that holds exactly one unit: the compile unit entry, a null entry and, if
// needed, a padding entry. own_area is the number of this area counted from 1.
inline Dwarf1Unit decode_dwarf1_debug(const Area &a, bool big, uint32_t own_area) {
    Bytes r{a.contents, big};
    Dwarf1Unit u;
    u.entry_length = r.u32(0);
    if (r.u16(4) != 0x0011) throw std::runtime_error("not a compile unit");
    // The attributes start behind the 4-byte length and the 2-byte tag.
    size_t at = 6;
    while (at < u.entry_length) {
        const uint32_t attribute = r.u16(at);
        at += 2;
        // The attribute number settles how the value is stored: 0x0038 and 0x0258 are strings, the
        // other four are 4-byte words. An unknown number has to throw, since its size is not known
        // and the rest could not be read.
        switch (attribute) {
        case 0x0012:
            u.sibling = r.u32(at);
            u.sibling_area = relocation_target(a, uint32_t(at));
            at += 4;
            break;
        case 0x0038: u.name = r.cstring(at, &at); break;
        case 0x0258: u.producer = r.cstring(at, &at); break;
        case 0x0111:
            u.has_range = true;
            u.low = r.u32(at);
            u.low_area = relocation_target(a, uint32_t(at));
            at += 4;
            break;
        case 0x0121:
            u.high = r.u32(at);
            u.high_area = relocation_target(a, uint32_t(at));
            at += 4;
            break;
        case 0x0106:
            // The line table is referred to as offset 0 of its own area, so the relocation is what
            // tells the units' tables apart.
            if (r.u32(at) != 0) throw std::runtime_error("stmt_list not 0");
            u.stmt_area = relocation_target(a, uint32_t(at));
            at += 4;
            break;
        default: throw std::runtime_error("unknown attribute " + std::to_string(attribute));
        }
    }
    // The loop stops at or behind the end of the entry; a last value that crosses the end is
    // caught here.
    if (at != u.entry_length) throw std::runtime_error("attributes overrun the entry");
    // A null entry is nothing but its own length word, hence the 4.
    if (r.u32(at) != 4) throw std::runtime_error("no null entry");
    at += 4;
    if (at < a.contents.size()) {
        u.padding = r.u32(at);
        // The padding entry includes its 4-byte length word, so it cannot be shorter than that. 5,
        // 6 or 7 bytes make up for a remainder of 3, 2 or 1, and with remainder 0 there is no
        // entry.
        if (u.padding < 5 || u.padding > 7) throw std::runtime_error("padding entry length");
        for (size_t z = at + 4; z < at + u.padding; z++)
            if (r.u8(z)) throw std::runtime_error("padding not zero");
        at += u.padding;
    }
    if (at != a.contents.size()) throw std::runtime_error("area does not end with the unit");
    if (u.sibling_area != own_area) throw std::runtime_error("sibling not relative to its area");
    return u;
}

struct Dwarf1Lines {
    uint32_t base = 0, base_area = 0;
    std::vector<LineAt> entries;  // offsets absolute in the code area
};

// Reads a table of 8 header bytes (length and base) and entries of 10 bytes: line, position in the
// line and offset. A file without code gives a table with no entries.
inline Dwarf1Lines decode_dwarf1_line(const Area &a, bool big) {
    Bytes r{a.contents, big};
    Dwarf1Lines l;
    const uint32_t length = r.u32(0);
    if (length != a.contents.size()) throw std::runtime_error("line table length");
    l.base = r.u32(4);
    l.base_area = relocation_target(a, 4);
    size_t at = 8;
    while (at + 10 <= length) {
        // 0xFFFF means that no position within the line is given.
        if (r.u16(at + 4) != 0xFFFF) throw std::runtime_error("position in line");
        // Stored offsets count from the base. With base 13, a stored 7 becomes offset 20.
        l.entries.push_back({r.u32(at), l.base + r.u32(at + 6)});
        at += 10;
    }
    // With an odd number of entries the table ends 2 bytes off a multiple of 4: three entries give
    // 38 bytes, and two zero bytes bring it to 40. Nothing else may follow the entries.
    if (at != length && !(length - at == 2 && r.u16(at) == 0)) throw std::runtime_error("line table tail");
    return l;
}

// ---- DWARF 2 through the standard tools.

inline void put16(std::vector<uint8_t> &b, uint32_t v, bool big) {
    if (big) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
// Appends a word in the given order: 0x00010000 becomes 00 01 00 00 in big order and 00 00 01 00
// in little order.
inline void put32(std::vector<uint8_t> &b, uint32_t v, bool big) {
    if (big) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// Writes the object's areas as sections of a 32-bit ELF file: code areas
// as .text sections at base (area number) * 0x10000, debug areas under
// their own names, with every area relocation applied (debug areas sit at
// 0, so a reference into one stays an offset).
inline void write_elf(const TevObject &o, const std::string &path) {
    const bool big = o.big;
    // Attribute bit 0x200 marks code. Spreading code areas 0x10000 apart keeps their addresses
    // distinct, so a row shows which area it belongs to: area 3 starts at 0x30000.
    auto base_of = [&](uint32_t number) -> uint32_t {
        const Area &t = o.areas.at(number - 1);
        return (t.attributes & 0x200) ? number * 0x10000 : 0;
    };
    struct Section {
        std::string name;
        uint32_t type, flags, addr;
        std::vector<uint8_t> data;
    };
    std::vector<Section> sections;
    for (size_t i = 0; i < o.areas.size(); i++) {
        const Area &a = o.areas[i];
        // Type 1 is a section with contents in the file. The contents are copied, so the
        // relocations below change the copy and not the caller's object.
        Section s{a.name, 1, 0, 0, a.contents};
        if (a.attributes & 0x200) {
            s.name = ".text";
            s.flags = 0x6;  // alloc, exec
            s.addr = base_of(uint32_t(i + 1));
        }
        for (auto &r : a.relocations) {
            // Other kinds of relocation are left alone here, unlike in relocation_target(), which
            // throws on them.
            if ((r.second & 0xFF000000u) != 0x82000000u) continue;
            // The word already in place is the offset within the target area. A high address of
            // 586 against area 1 becomes 0x1024A.
            uint32_t v = tev_test::word(s.data, r.first, big);
            std::vector<uint8_t> w;
            put32(w, v + base_of((r.second & 0xFFFFFF) + 1), big);
            std::copy(w.begin(), w.end(), s.data.begin() + r.first);
        }
        sections.push_back(s);
    }
    // ELF string tables start with a zero byte, so that name offset 0 is the empty name the null
    // section uses.
    std::vector<uint8_t> names(1, 0);
    std::vector<uint32_t> name_at;
    for (auto &s : sections) {
        // The offset is taken before the name is appended; name_at stays parallel to sections.
        name_at.push_back(uint32_t(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    const uint32_t shstr_name = uint32_t(names.size());
    const std::string shstrtab = ".shstrtab";
    names.insert(names.end(), shstrtab.begin(), shstrtab.end());
    names.push_back(0);

    std::vector<uint8_t> f;
    // The identification bytes: 32-bit class, then 1 for little or 2 for big order, then the
    // version. The rest up to 16 bytes stays zero.
    f.insert(f.end(), {0x7F, 'E', 'L', 'F', 1, uint8_t(big ? 2 : 1), 1, 0});
    f.resize(16, 0);
    put16(f, 1, big);  // relocatable
    put16(f, 0, big);  // no machine
    put32(f, 1, big);
    put32(f, 0, big);  // entry
    put32(f, 0, big);  // program headers
    // The section headers go behind the data, so their offset is not known yet. A zero holds the
    // place and is overwritten once the data is laid out.
    const size_t shoff_at = f.size();
    put32(f, 0, big);
    put32(f, 0, big);  // flags
    // 52 is the size of this header and 40 the size of one section header; the fields between and
    // around them say that there are no program headers.
    put16(f, 52, big);
    put16(f, 0, big);
    put16(f, 0, big);
    put16(f, 40, big);
    // The count includes the null section in front and the name table at the end; the next field
    // is the index of that last one. Both depend on the order in which the headers are written
    // below.
    put16(f, uint32_t(sections.size() + 2), big);
    put16(f, uint32_t(sections.size() + 1), big);
    std::vector<uint32_t> offsets;
    for (auto &s : sections) {
        while (f.size() & 3) f.push_back(0);
        offsets.push_back(uint32_t(f.size()));
        f.insert(f.end(), s.data.begin(), s.data.end());
    }
    const uint32_t names_at = uint32_t(f.size());
    f.insert(f.end(), names.begin(), names.end());
    while (f.size() & 3) f.push_back(0);
    std::vector<uint8_t> shoff;
    put32(shoff, uint32_t(f.size()), big);
    std::copy(shoff.begin(), shoff.end(), f.begin() + shoff_at);
    f.resize(f.size() + 40, 0);  // null section
    // Writes the ten words of a section header. The four fixed ones are link, info, alignment 1
    // and entry size 0.
    auto header = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t off, uint32_t size) {
        for (uint32_t v : {name, type, flags, addr, off, size, 0u, 0u, 1u, 0u}) put32(f, v, big);
    };
    for (size_t i = 0; i < sections.size(); i++)
        header(name_at[i], sections[i].type, sections[i].flags, sections[i].addr, offsets[i],
               uint32_t(sections[i].data.size()));
    // Type 3 is a string table. It has to come last to match the index stored in the file header.
    header(shstr_name, 3, 0, 0, names_at, uint32_t(names.size()));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
}

// status is what pclose() returned, or -1 if the command could not be started. 0 means that the
// command ended normally with exit code 0.
struct ToolRun {
    int status;
    std::string output;  // standard output and error
};

// Runs a shell command and collects its output. In a chain with && the added redirection applies
// to the last command, which is the tool under test.
inline ToolRun run_tool(const std::string &command) {
    ToolRun r{-1, ""};
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
    // pclose() waits for the command to end, so it comes after the output has been read to its
    // end; a command blocked on a full pipe would not finish.
    r.status = pclose(p);
    return r;
}

struct LineRow {
    uint32_t address, line, file;
    bool end_sequence;
};

// The rows of every line table, from llvm-dwarfdump --debug-line.
inline std::vector<LineRow> dump_line_rows(const std::string &elf) {
    ToolRun r = run_tool("llvm-dwarfdump --debug-line " + elf);
    std::vector<LineRow> rows;
    std::istringstream in(r.output);
    std::string text;
    while (std::getline(in, text)) {
        unsigned long long address;
        unsigned line, column, file;
        int used = 0;
        // A row starts with the address at the very start of the text. The scan must yield four
        // numbers; %n does not count as one. The column is read just to get to the file number.
        if (text.rfind("0x", 0) != 0 ||
            std::sscanf(text.c_str(), "%llx %u %u %u%n", &address, &line, &column, &file, &used) != 4)
            continue;
        // The flags stand behind the numbers as words. The address is cut to 32 bits, which is
        // enough for a 32-bit ELF file.
        rows.push_back({uint32_t(address), line, file, text.find("end_sequence") != std::string::npos});
    }
    return rows;
}

}  // namespace debug_test

#endif
