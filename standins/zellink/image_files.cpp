// The image files: ELF (executable, 32-bit) and KEX, each with its debug
// data and symbols, every field in the target's byte order.
#include <map>

#include "link_image.h"
#include "runtime/byteorder.h"

namespace {

// Turns a linked image into the bytes of an ELF or KEX file, held in memory. Both writers append
// to a growing buffer that knows the byte order, and take offsets from its size as they go. The
// ELF writer reserves room for its headers and fills them last; the KEX writer builds its debug
// area, which ends in the low-level symbol table, before the header that states the sizes. The
// symbols must arrive with locals first, because the ELF symbol table needs that order.
enum : uint32_t {
    ELF_HEADER_SIZE = 52,
    ELF_PROGRAM_HEADER_SIZE = 32,
    ELF_SECTION_HEADER_SIZE = 40,
    ELF_SYMBOL_SIZE = 16,
    ELF_MACHINE = 40,
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_NOBITS = 8,
    SHF_WRITE = 1,
    SHF_ALLOC = 2,
    SHF_EXECINSTR = 4,
    SHF_WIK = 0x40000000,  // the debugger's mark of a WIK section
    SHN_ABS = 0xFFF1,
    STT_OBJECT = 1,
    STT_FUNC = 2,
    STT_QUILL_CODE = 13,
    KEX_HEADER_SIZE = 128,
    KEX_NOP = 0xE1A00000u,
    KEX_MODE_32 = 32,
    KEX_MODE_DATA_BASE = 0x100,
    LOW_TABLE_HEADER = 36,
};

struct bytes_out {
    std::vector<uint8_t> b;
    bool big;
    void word(uint32_t v) { zel::put_u32(b, v, big); }
    void half(uint16_t v) { zel::put_u16(b, v, big); }
    void byte(uint8_t v) { b.push_back(v); }
    // Rounds the size up to a multiple of a and fills with zeroes: 5 bytes aligned to 4 become 8,
    // and 8 stay 8.
    void align(size_t a) { b.resize((b.size() + a - 1) / a * a); }
    void append(const std::vector<uint8_t> &more) { b.insert(b.end(), more.begin(), more.end()); }
    // Overwrites four bytes that must already be in the buffer; it never grows it.
    void put_word(size_t at, uint32_t v) { zel::store_u32(b.data() + at, v, big); }
};

// A string table: offset 0 is the empty name.
struct string_table {
    std::vector<uint8_t> b{0};
    // Returns the offset at which the name starts. Names are not shared, so adding one twice
    // stores it twice.
    uint32_t add(const std::string &s) {
        const uint32_t at = uint32_t(b.size());
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return at;
    }
};

struct section_header {
    uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
};

}  // namespace

std::vector<uint8_t> image_write_elf(const linked_image &image) {
    bytes_out out{{}, image.big_endian};
    // False when there is neither initialised nor zeroed data; the file then has a single program
    // header.
    const bool has_rw = image.rw_limit > image.rw_base;
    const uint32_t phnum = has_rw ? 2 : 1;
    // Zeroes hold the place of the headers, which need the section header offset and so are copied
    // in at the end.
    out.b.resize(ELF_HEADER_SIZE + ELF_PROGRAM_HEADER_SIZE * phnum);
    out.align(4);
    const uint32_t text_offset = uint32_t(out.b.size());
    out.append(image.ro);
    out.align(4);
    const uint32_t data_offset = uint32_t(out.b.size());
    out.append(image.rw);

    string_table names;
    std::vector<section_header> sections;
    // Section 0 is the null section that ELF requires.
    sections.push_back({});
    const uint32_t rw_size = image.rw_data_limit - image.rw_base;
    // .text, .data and .bss must stay sections 1, 2 and 3, even when empty: symbols find theirs as
    // 1 plus the ImageSection value.
    sections.push_back({names.add(".text"), SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, image.ro_base, text_offset,
                        uint32_t(image.ro.size()), 0, 0, 4, 0});
    sections.push_back(
        {names.add(".data"), SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, image.rw_base, data_offset, rw_size, 0, 0, 4, 0});
    // Takes no bytes in the file; the offset only marks where the initialised data ends.
    sections.push_back({names.add(".bss"), SHT_NOBITS, SHF_ALLOC | SHF_WRITE, image.rw_data_limit,
                        data_offset + rw_size, image.rw_limit - image.rw_data_limit, 0, 0, 4, 0});
    for (const image_debug_section &d : image.debug) {
        out.align(4);
        // Address 0 and no SHF_ALLOC: debug sections are in the file but in no loaded segment.
        sections.push_back({names.add(d.name), SHT_PROGBITS, d.wik ? uint32_t(SHF_WIK) : 0u, 0, uint32_t(out.b.size()),
                            uint32_t(d.bytes.size()), 0, 0, 1, 0});
        out.append(d.bytes);
    }

    // .symtab: the null entry, locals, then globals.
    string_table symbol_names;
    bytes_out symtab{std::vector<uint8_t>(ELF_SYMBOL_SIZE, 0), image.big_endian};
    // Becomes the section's info field, the index of the first global. With three locals it ends
    // at 4, which is right only if they precede the globals.
    uint32_t first_global = 1;
    for (const image_symbol &s : image.symbols) {
        // Indexed by ImageSymbolKind, so the order must match that enum; absolute symbols get type
        // 0.
        static const uint8_t types[] = {STT_FUNC, STT_QUILL_CODE, STT_OBJECT, 0};
        const uint16_t shndx = s.section == IMAGE_NO_SECTION ? uint16_t(SHN_ABS) : uint16_t(1 + s.section);
        symtab.word(symbol_names.add(s.name));
        symtab.word(s.value);
        symtab.word(0);
        // Binding in the high four bits, type in the low: a global Zel function gives 0x12.
        symtab.byte(uint8_t((s.global ? 1 : 0) << 4 | types[s.kind]));
        symtab.byte(0);
        symtab.half(shndx);
        if (!s.global) first_global++;
    }
    const uint32_t symtab_index = uint32_t(sections.size());
    out.align(4);
    // The link field names the string table by index, so .strtab must be the very next section
    // pushed.
    sections.push_back({names.add(".symtab"), SHT_SYMTAB, 0, 0, uint32_t(out.b.size()), uint32_t(symtab.b.size()),
                        symtab_index + 1, first_global, 4, ELF_SYMBOL_SIZE});
    out.append(symtab.b);
    sections.push_back(
        {names.add(".strtab"), SHT_STRTAB, 0, 0, uint32_t(out.b.size()), uint32_t(symbol_names.b.size()), 0, 0, 1, 0});
    out.append(symbol_names.b);
    // The table holds its own name too, so the name goes in before the size is taken.
    const uint32_t shstrtab_name = names.add(".shstrtab");
    sections.push_back({shstrtab_name, SHT_STRTAB, 0, 0, uint32_t(out.b.size()), 0, 0, 0, 1, 0});
    sections.back().size = uint32_t(names.b.size());
    out.append(names.b);
    out.align(4);
    const uint32_t shoff = uint32_t(out.b.size());
    for (const section_header &h : sections)
        for (uint32_t v : {h.name, h.type, h.flags, h.addr, h.offset, h.size, h.link, h.info, h.align, h.entsize})
            out.word(v);

    // The headers, now that every offset is known.
    bytes_out head{{0x7F, 'E', 'L', 'F', 1, uint8_t(image.big_endian ? 2 : 1), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   image.big_endian};
    head.half(2);  // ET_EXEC
    head.half(ELF_MACHINE);
    head.word(1);
    head.word(image.entry);
    head.word(ELF_HEADER_SIZE);
    head.word(shoff);
    head.word(0);
    head.half(ELF_HEADER_SIZE);
    head.half(ELF_PROGRAM_HEADER_SIZE);
    head.half(uint16_t(phnum));
    head.half(ELF_SECTION_HEADER_SIZE);
    head.half(uint16_t(sections.size()));
    // The section names are in the last section pushed.
    head.half(uint16_t(sections.size() - 1));
    // PT_LOAD read-only (R X), then read-write (R W) with its zeroes.
    for (uint32_t v :
         {1u, text_offset, image.ro_base, image.ro_base, uint32_t(image.ro.size()), uint32_t(image.ro.size()), 5u, 4u})
        head.word(v);
    // The file size covers initialised data only and the memory size reaches rw_limit; the loader
    // zeroes the difference.
    if (has_rw)
        for (uint32_t v :
             {1u, data_offset, image.rw_base, image.rw_base, rw_size, image.rw_limit - image.rw_base, 6u, 4u})
            head.word(v);
    // Fits exactly: 52 bytes plus 32 per program header is what was reserved.
    std::copy(head.b.begin(), head.b.end(), out.b.begin());
    return out.b;
}

// Needs one offset per debug section, in the order of image.debug.
std::vector<uint8_t> image_low_level_table(const linked_image &image, const std::vector<uint32_t> &section_offsets) {
    struct entry {
        std::string name;
        uint32_t kind_bits, value;
    };
    std::vector<entry> entries;
    for (const image_symbol &s : image.symbols) {
        // Indexed by ImageSymbolKind. These high bits share a word with the name's offset: Zel
        // code whose name starts at offset 5 gives 0x02000005.
        static const uint32_t kinds[] = {0x02000000u, 0x12000000u, 0x04000000u, 0};
        entries.push_back({s.name, kinds[s.kind], s.value});
    }
    for (size_t i = 0; i < image.debug.size(); i++) {
        entries.push_back({image.debug[i].name + "$$DbgOffset", 0, section_offsets[i]});
        entries.push_back({image.debug[i].name + "$$Limit", 0, uint32_t(image.debug[i].bytes.size())});
    }
    bytes_out t{{}, image.big_endian};
    t.word(LOW_TABLE_HEADER << 16 | 1);  // item code 1, header length
    t.byte(0);                           // language 0: low-level symbols
    t.byte(0);
    t.byte(0);
    t.byte(3);  // version
    for (int i = 0; i < 5; i++) t.word(0);
    t.word(0);  // table size, below
    t.word(uint32_t(entries.size()));
    std::vector<uint8_t> names;
    for (const entry &e : entries) {
        t.word(e.kind_bits | uint32_t(names.size()));
        t.word(e.value);
        names.insert(names.end(), e.name.begin(), e.name.end());
        names.push_back(0);
    }
    t.append(names);
    t.align(4);
    // The size field is at 28, after two words and five zero words. It is set last because it
    // counts the header, entries, names and padding.
    t.put_word(28, uint32_t(t.b.size()));
    return t.b;
}

std::vector<uint8_t> image_write_kex(const linked_image &image) {
    bytes_out out{{}, image.big_endian};
    const uint32_t ro_size = uint32_t(image.ro.size()), rw_size = image.rw_data_limit - image.rw_base;
    const uint32_t zi_size = image.rw_limit - image.rw_data_limit;
    // The debug area: the debug sections, then the low-level table.
    bytes_out debug{{}, image.big_endian};
    std::vector<uint32_t> offsets;
    for (const image_debug_section &d : image.debug) {
        debug.align(4);
        // Offsets count from the start of the debug area, not of the file.
        offsets.push_back(uint32_t(debug.b.size()));
        debug.append(d.bytes);
    }
    debug.align(4);
    const std::vector<uint8_t> table = image_low_level_table(image, offsets);
    debug.append(table);

    // The entry is stored relative to the read-only base, and the zero-initialised part appears
    // only as a size.
    const uint32_t header[] = {KEX_NOP,
                               KEX_NOP,
                               KEX_NOP,
                               image.entry - image.ro_base,
                               0,
                               ro_size,
                               rw_size,
                               uint32_t(debug.b.size()),
                               zi_size,
                               uint32_t(table.size()) << 4,
                               image.ro_base,
                               0,
                               KEX_MODE_32 | (image.rw_based ? uint32_t(KEX_MODE_DATA_BASE) : 0u),
                               image.rw_based ? image.rw_base : 0u};
    for (uint32_t v : header) out.word(v);
    // Fourteen words make 56 bytes; the rest of the 128-byte header is zero.
    out.b.resize(KEX_HEADER_SIZE);
    out.append(image.ro);
    // No padding between the parts, so the debug area starts at 128 + ro_size + rw_size.
    out.append(image.rw);
    out.append(debug.b);
    return out.b;
}
