// Writes KEX and ELF image files from a record, damaged on request, for
// the format handlers' tests and the fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/byteorder.h"

namespace zeltest {

// A record that tests fill in and then turn into a file with elf() or kex(). Both are const, so
// one record can be written again or changed in between. The defaults describe an undamaged file.
struct ImageWriter {
    // Applies to the fields the writer stores. Bytes given for segments and sections are copied as
    // they are.
    bool big = false;

    struct Segment {
        uint32_t address;
        std::vector<uint8_t> bytes;
        uint32_t zero = 0;  // bytes in memory past the file's
        bool writable = false;
        uint32_t claimed_size = 0;  // not 0: the p_filesz written in place of the size
    };
    struct Symbol {
        std::string name;
        uint32_t value;
        int kind;  // 0 Zel code, 1 Quill code, 2 data, 3 absolute, 4 no type, 5 Quill code as a function of odd value
        // An ELF section index. Section 0 is the null section, so 1 is the first entry of
        // sections. Absolute symbols ignore it.
        uint16_t section = 1;
    };
    struct Section {
        std::string name;
        uint32_t flags;
        std::vector<uint8_t> bytes;
    };

    // ELF
    uint32_t entry = 0x8000;
    uint8_t elf_class = 1, elf_data = 0;  // 0: from big
    uint16_t machine = 40;
    std::vector<Segment> segments;
    std::vector<Symbol> symbols;
    std::vector<Section> sections;
    bool bad_shstrndx = false, symbol_name_outside = false, section_past_file = false;

    // KEX
    uint32_t recognition = 0xE1A00000, entry_word = 0, base = 0x8000, zero_size = 0, mode = 32;
    std::vector<uint8_t> ro, rw;
    std::vector<Segment> regions;                                     // chained in order, each header before its bytes
    std::vector<std::pair<std::string, std::vector<uint8_t>>> debug;  // named sections of the debug area
    std::vector<uint8_t> unnamed_debug;                               // a debug area without a table
    bool looping_chain = false, drop_limit = false, table_too_large = false, table_name_outside = false;

    size_t cut = 0;  // nonzero: the file ends after this many bytes

    // Grows the buffer with zeros when the field lies past its end, so headers can be filled in
    // any order and fields nobody sets stay 0.
    void put32(std::vector<uint8_t> &out, size_t at, uint32_t v) const {
        if (out.size() < at + 4) out.resize(at + 4);
        zel::store_u32(out.data() + at, v, big);
    }
    void put16(std::vector<uint8_t> &out, size_t at, uint16_t v) const {
        if (out.size() < at + 2) out.resize(at + 2);
        zel::store_u16(out.data() + at, v, big);
    }
    static void append(std::vector<uint8_t> &out, const std::vector<uint8_t> &b) {
        out.insert(out.end(), b.begin(), b.end());
    }
    // Rounds the size up to a multiple of 4 with zero bytes: 5 becomes 8, and 8 stays.
    static void align4(std::vector<uint8_t> &out) { out.resize((out.size() + 3) & ~size_t(3)); }

    // Cutting comes last, so the offsets and sizes in the headers still speak of the whole file. A
    // cut at or past the end changes nothing.
    std::vector<uint8_t> finish(std::vector<uint8_t> f) const {
        if (cut && cut < f.size()) f.resize(cut);
        return f;
    }

    std::vector<uint8_t> elf() const {
        std::vector<uint8_t> f(52);
        // elf_data changes only what the file claims: the fields are still written in the order
        // that big gives, so the two can disagree.
        const uint8_t ident[] = {0x7F, 'E', 'L', 'F', elf_class, uint8_t(elf_data ? elf_data : big ? 2 : 1), 1};
        std::copy(std::begin(ident), std::end(ident), f.begin());
        put16(f, 16, 2);
        put16(f, 18, machine);
        put32(f, 20, 1);
        put32(f, 24, entry);
        // The sizes of the ELF header, of a program header and of a section header in a 32-bit
        // file.
        put16(f, 40, 52);
        put16(f, 42, 32);
        put16(f, 46, 40);
        const uint32_t phoff = 52;
        put32(f, 28, phoff);
        put16(f, 44, uint16_t(segments.size()));
        // Room for the program headers is made before any segment is added, so the offsets noted
        // below are final. Two segments put the first bytes at 52 + 64 = 116.
        f.resize(phoff + 32 * segments.size());
        std::vector<uint32_t> offsets;
        for (const Segment &s : segments) {
            align4(f);
            offsets.push_back(uint32_t(f.size()));
            append(f, s.bytes);
        }
        for (size_t i = 0; i < segments.size(); i++) {
            const size_t p = phoff + 32 * i;
            put32(f, p, 1);
            put32(f, p + 4, offsets[i]);
            put32(f, p + 8, segments[i].address);
            put32(f, p + 12, segments[i].address);
            // A claimed size replaces only the size in the file; the bytes written and the size in
            // memory keep their true values.
            put32(f, p + 16, segments[i].claimed_size ? segments[i].claimed_size : uint32_t(segments[i].bytes.size()));
            put32(f, p + 20, uint32_t(segments[i].bytes.size() + segments[i].zero));
            // ELF permission bits: 6 is read and write, 5 is read and execute.
            put32(f, p + 24, segments[i].writable ? 6 : 5);
        }
        // Sections: null, the named ones, .symtab, .strtab, .shstrtab.
        std::string shnames(1, '\0'), strings(1, '\0');
        // The fields that differ from section to section; the others of the 40-byte header stay 0.
        struct Header {
            uint32_t name, type, flags, offset, size, link;
        };
        std::vector<Header> headers{{0, 0, 0, 0, 0, 0}};
        // Returns the offset at which the name starts. Both string tables begin with a zero byte,
        // so offset 0 is the empty name.
        auto name_of = [&](const std::string &n) {
            const uint32_t at = uint32_t(shnames.size());
            shnames += n + '\0';
            return at;
        };
        for (const Section &s : sections) {
            align4(f);
            headers.push_back({name_of(s.name), 1, s.flags, uint32_t(f.size()), uint32_t(s.bytes.size()), 0});
            append(f, s.bytes);
        }
        // Without symbols the file has no symbol table and no string table, not empty ones.
        if (!symbols.empty()) {
            std::vector<uint8_t> table(16);
            for (const Symbol &s : symbols) {
                const size_t at = table.size();
                table.resize(at + 16);
                // The offset is taken before the name is added. The false one lies far past the
                // end of the small string table.
                put32(table, at, symbol_name_outside ? 0xFFFFFu : uint32_t(strings.size()));
                strings += s.name + '\0';
                put32(table, at + 4, s.kind == 5 ? s.value | 1 : s.value);
                // Indexed by kind, so a new kind needs an entry here. Kinds 0 and 5 share the
                // function type and differ only in bit 0 of the value.
                static const uint8_t types[] = {2, 13, 1, 0, 0, 2};
                table[at + 12] = uint8_t(0x10 | types[s.kind]);
                // 0xFFF1 is the ELF index for absolute symbols.
                put16(table, at + 14, s.kind == 3 ? 0xFFF1 : s.section);
            }
            align4(f);
            // Computed before .symtab is added: with two named sections there are 3 headers,
            // .symtab becomes 3 and .strtab 4.
            const uint32_t strtab_index = uint32_t(headers.size() + 1);
            headers.push_back({name_of(".symtab"), 2, 0, uint32_t(f.size()), uint32_t(table.size()), strtab_index});
            append(f, table);
            headers.push_back({name_of(".strtab"), 3, 0, uint32_t(f.size()), uint32_t(strings.size()), 0});
            append(f, std::vector<uint8_t>(strings.begin(), strings.end()));
        }
        // The name has to be in the table before its size is taken and its bytes are written, as
        // the table holds its own name too.
        const uint32_t shstr = name_of(".shstrtab");
        headers.push_back({shstr, 3, 0, uint32_t(f.size()), uint32_t(shnames.size()), 0});
        append(f, std::vector<uint8_t>(shnames.begin(), shnames.end()));
        if (section_past_file) headers.back().size += 0x100000;
        align4(f);
        const uint32_t shoff = uint32_t(f.size());
        put32(f, 32, shoff);
        put16(f, 48, uint16_t(headers.size()));
        // The name table is the last section. The bad index is one past it.
        put16(f, 50, uint16_t(bad_shstrndx ? headers.size() : headers.size() - 1));
        for (const Header &h : headers) {
            const size_t at = f.size();
            f.resize(at + 40);
            put32(f, at, h.name);
            put32(f, at + 4, h.type);
            put32(f, at + 8, h.flags);
            put32(f, at + 16, h.offset);
            put32(f, at + 20, h.size);
            put32(f, at + 24, h.link);
        }
        return finish(f);
    }

    // The low-level table of the debug area: the symbols, then each named
    // section's $$DbgOffset and $$Limit.
    std::vector<uint8_t> low_table(const std::vector<Symbol> &all) const {
        std::vector<uint8_t> t(36);
        std::string names;
        put32(t, 0, 1 | (36u << 16));
        put32(t, 32, uint32_t(all.size()));
        t.resize(36 + 8 * all.size());
        for (size_t i = 0; i < all.size(); i++) {
            // Only kinds 0 to 3 have an entry, so KEX images must not use 4 or 5.
            static const uint32_t kinds[] = {1u << 25, (1u << 25) | (1u << 28), 2u << 25, 0};
            // Kind and name share a word: the kind sits from bit 25 up, the name's offset below
            // it. Offsets count from the first name, so after "start" the next one is at 6.
            put32(t, 36 + 8 * i, kinds[all[i].kind] | uint32_t(table_name_outside ? 0xFFFFF : names.size()));
            put32(t, 40 + 8 * i, all[i].value);
            names += all[i].name + '\0';
        }
        append(t, std::vector<uint8_t>(names.begin(), names.end()));
        align4(t);
        // The total is known only after the names and the padding: one symbol "start" gives 36 + 8
        // + 6 = 50, padded to 52.
        put32(t, 28, uint32_t(t.size()));
        return t;
    }

    std::vector<uint8_t> kex() const {
        const bool header_in_image = (entry_word >> 24) == 0xEB;
        std::vector<uint8_t> f(128);
        put32(f, 8, recognition);
        put32(f, 12, entry_word);
        put32(f, 20, uint32_t(ro.size()));
        put32(f, 24, uint32_t(rw.size()));
        put32(f, 32, zero_size);
        put32(f, 40, base);
        put32(f, 48, mode);
        std::vector<uint8_t> image = ro;
        append(image, rw);
        // Header bytes 8 to 15 and 20 to 59 keep their fields; the image's own bytes fill the
        // rest, so those parts of ro do not reach the file.
        if (header_in_image) {
            // The header is the image's first 128 bytes.
            for (size_t i = 0; i < 128 && i < image.size(); i++)
                if ((i < 8 || i >= 16) && (i < 20 || i >= 60)) f[i] = image[i];
            // An image shorter than the header still leaves all 128 bytes in place.
            f.resize(std::max<size_t>(128, image.size()));
            for (size_t i = 128; i < image.size(); i++) f[i] = image[i];
        } else {
            append(f, image);
        }
        // The debug area.
        std::vector<uint8_t> area;
        uint32_t table_size = 0;
        if (!debug.empty() || !symbols.empty()) {
            // A copy, as the section marks added below must not end up in the caller's symbols.
            std::vector<Symbol> all = symbols;
            for (const auto &[name, bytes] : debug) {
                // Taken before the bytes are added, so it is the section's offset from the start
                // of the area.
                all.push_back({name + "$$DbgOffset", uint32_t(area.size()), 3});
                // Holds the section's length without padding, not its end: 20 for a section of 20
                // bytes, wherever it lies.
                if (!drop_limit) all.push_back({name + "$$Limit", uint32_t(bytes.size()), 3});
                append(area, bytes);
                align4(area);
            }
            const std::vector<uint8_t> table = low_table(all);
            table_size = uint32_t(table.size());
            append(area, table);
        } else {
            area = unnamed_debug;
        }
        put32(f, 28, uint32_t(area.size()));
        // The size is stored from bit 4 up, leaving the low four bits 0. The false size is 16 more
        // than the whole area.
        put32(f, 36, (table_too_large ? uint32_t(area.size()) + 16 : table_size) << 4);
        append(f, area);
        // Extra regions, chained in order.
        size_t link = 56;
        std::vector<size_t> starts;
        for (const Segment &r : regions) {
            align4(f);
            const size_t at = f.size();
            starts.push_back(at);
            // Fills in the link left open before: the file header's word at 56 for the first
            // region, then the first word of the previous region's header.
            put32(f, link, uint32_t(at));
            // The new header is all zeros, so the last region's link stays 0 and ends the chain.
            f.resize(at + 44);
            put32(f, at + 4, r.address);
            put32(f, at + 8, uint32_t(r.bytes.size()));
            append(f, r.bytes);
            link = at;
        }
        // Links the last region back to the first; a single region would point to itself.
        if (looping_chain && !starts.empty()) put32(f, starts.back(), uint32_t(starts.front()));
        return finish(f);
    }
};

}  // namespace zeltest
