// ELF32 executables: header checks, the loadable segments, the sections
// by name and the symbol table's low-level symbols.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/target/target_words.h"

namespace {

// Sizes in bytes as the ELF32 format fixes them; the offsets passed to half and word below count
// from the start of such a record.
constexpr uint32_t ElfHeaderSize = 52, ProgramHeaderSize = 32, SectionHeaderSize = 40, SymbolSize = 16;
// Indices into the section lists handed to Dbg_RunDebugReaders, so their order has to match
// DebugReaderTable.
enum : int { List_Wik, List_Dwarf1, List_Dwarf2 };

uint32_t word(ProcessorState *state, const uint8_t *p) { return Dbg_LoadTargetWord(state, p); }
uint16_t half(ProcessorState *state, const uint8_t *p) { return Dbg_LoadTargetHalf(state, p); }

// Decoded fields in the host's byte order, laid out differently from the file, so the header can't
// simply be copied over this struct.
struct ElfHeader {
    uint8_t ident[16];
    uint32_t entry, phoff, shoff, flags;
    uint16_t type, machine, phnum, shnum, shstrndx;
};

// The pointer must lead to all 52 header bytes. Opening and symbol reading each decode the private
// block afresh, since no decoded header is kept between them.
ElfHeader header_of(ProcessorState *state, const uint8_t *b) {
    ElfHeader h;
    std::memcpy(h.ident, b, 16);
    h.type = half(state, b + 16);
    h.machine = half(state, b + 18);
    h.entry = word(state, b + 24);
    h.phoff = word(state, b + 28);
    h.shoff = word(state, b + 32);
    h.flags = word(state, b + 36);
    h.phnum = half(state, b + 44);
    h.shnum = half(state, b + 48);
    h.shstrndx = half(state, b + 50);
    return h;
}

struct Section {
    uint32_t name, type, flags, offset, size;
};

// File bytes read whole, not cleared first: the read fills them.
struct Block {
    std::unique_ptr<char[]> bytes;
    uint32_t length = 0;
    const char *data() const { return bytes.get(); }
    uint32_t size() const { return length; }
};

// A name inside its string table, or none when it runs past it.
const char *name_in(const Block &table, uint32_t at) {
    // An offset equal to the table's size is already outside. This also keeps the length given to
    // memchr above zero.
    if (at >= table.size()) return nullptr;
    if (!std::memchr(table.data() + at, 0, table.size() - at)) return nullptr;
    return table.data() + at;
}

// The bounds are checked before the allocation, so a corrupt size ends as a file error instead of
// a huge request for memory.
int read_block(FILE *file, uint32_t offset, uint32_t size, Block &out) {
    if (int r = Dbg_CheckInFile(file, offset, size)) return r;
    out.bytes.reset(new (std::nothrow) char[size ? size : 1]);
    if (!out.bytes) return ErrMess_OutOfStore;
    out.length = size;
    return Dbg_ReadAt(file, long(offset), size, out.bytes.get());
}

// Pushes in front, so a list ends up in reverse section order. The name isn't copied: it points
// into the caller's name table, which must outlive the list.
int push_section(DebugSectionRef **list, const char *name, const Section &s) {
    auto *ref = static_cast<DebugSectionRef *>(std::malloc(sizeof(DebugSectionRef)));
    if (!ref) return ErrMess_OutOfStore;
    *ref = {*list, name, s.offset, s.size};
    *list = ref;
    return 0;
}

// Picks the reader's list by section name, or -1 for a section to be passed over. A .debug_ name
// outside the six gives -1 even with the flag set, because the last test excludes that prefix.
int list_of(const char *name, uint32_t flags) {
    if (!std::strcmp(name, ".debug") || !std::strcmp(name, ".line")) return List_Dwarf1;
    for (const char *d : {".debug_info", ".debug_line", ".debug_macinfo", ".debug_abbrev", ".debug_loc", ".debug_str"})
        if (!std::strcmp(name, d)) return List_Dwarf2;
    if (std::strncmp(name, ".debug_", 7) != 0 && (flags & 0x40000000u)) return List_Wik;
    return -1;
}

// The markers some linkers put where code turns to data or to the other
// instruction set ("$a", "$t.1", "$d"): no names of the program's.
bool mapping_symbol(const char *name) {
    return name[0] == '$' && name[1] && std::strchr("atd", name[1]) && (name[2] == 0 || name[2] == '.');
}

int read_symbols(ProcessorState *state, FILE *file, ImageRecord *image, const std::vector<Section> &sections,
                 const Section &symtab, const Section &strtab) {
    Block strings, symbols;
    if (int r = read_block(file, strtab.offset, strtab.size, strings)) return r;
    if (int r = read_block(file, symtab.offset, symtab.size, symbols)) return r;
    // An upper bound, as some entries are skipped below: 480 bytes of symbols reserve room for 30
    // more.
    if (int r = Dbg_ReserveLowSymbols(image, image->low_count + symtab.size / SymbolSize)) return r;
    // A trailing fragment is ignored: with 40 bytes, the entries at 0 and 16 are read and the loop
    // stops at 32, because 48 exceeds 40.
    for (uint32_t at = 0; at + SymbolSize <= symtab.size; at += SymbolSize) {
        const auto *e = reinterpret_cast<const uint8_t *>(symbols.data() + at);
        const uint16_t shndx = half(state, e + 14);
        // Section index 0 marks a symbol that is used here but defined elsewhere, so there is no
        // address to record.
        if (shndx == 0) continue;
        int kind;
        uint32_t value = word(state, e + 4);
        // The low four bits are the symbol's type. The high four, its binding, play no part, so
        // local and global symbols are treated alike.
        switch (e[12] & 0xF) {
        case 2:
            // Bit 0 of a function's value marks Quill code; the code starts at the even address.
            kind = value & 1 ? LowKind_Quill : LowKind_Zel;
            // A function valued 0x8001 is recorded as Quill at 0x8000, one valued 0x8000 as Zel at
            // the same address.
            value &= ~1u;
            break;
        case 13: kind = LowKind_Quill; break;
        case 1: kind = LowKind_Data; break;
        case 0:
            // Labels without a type: code or data by the section that holds them.
            if (shndx < sections.size()) {
                kind = !(sections[shndx].flags & 4) ? LowKind_Data : value & 1 ? LowKind_Quill : LowKind_Zel;
                break;
            }
            // An index beyond the section table has no flags to look up, so the symbol survives
            // only if it is absolute.
            [[fallthrough]];
        default:
            if (shndx != 0xFFF1) continue;
            kind = LowKind_Absolute;
        }
        const char *name = name_in(strings, word(state, e));
        if (!name) return ErrMess_BadKEX;
        if ((e[12] & 0xF) == 0 && kind != LowKind_Absolute && mapping_symbol(name)) continue;
        if (int r = Dbg_AddLowSymbol(image, name, kind, value)) return r;
    }
    Dbg_SortLowSymbols(image);
    return 0;
}

}  // namespace

// Without the ELF magic it returns 0 and sets no private block, which Dbg_OpenImageFile takes as
// "not this format". Otherwise the block has full header size with 32 bytes filled, and
// Elf_OpenImage supplies the other 20.
int Elf_ProbeImage(ProcessorState *, ImageLoadRecord *record, const uint8_t *first, FILE *) {
    if (first[0] != 0x7F || first[1] != 'E' || first[2] != 'L' || first[3] != 'F') return 0;
    auto *block = static_cast<uint8_t *>(std::malloc(ElfHeaderSize));
    if (!block) return ErrMess_OutOfStore;
    std::memcpy(block, first, 32);
    record->private_block = block;
    return 0;
}

// Completes and checks the header, then builds the load list from the program headers. The file
// must still stand at byte 32, where the probing read stopped.
int Elf_OpenImage(ProcessorState *state, ImageLoadRecord *record, FILE *file) {
    auto *block = static_cast<uint8_t *>(record->private_block);
    if (std::fread(block + 32, 1, ElfHeaderSize - 32, file) != ElfHeaderSize - 32) return ErrMess_BadKEX;
    const ElfHeader h = header_of(state, block);
    // Byte order is tested first, since the machine and offset fields were decoded in the target's
    // order and mean nothing if the file uses the other.
    if (h.ident[5] != (state->root->byte_order == ByteOrder_Big ? 2 : 1)) return ErrMess_WrongByteSex;
    if (h.ident[4] != 1 || h.machine != 40 || h.phoff == 0) return ErrMess_BadKEX;
    record->entry = h.entry;
    record->segment_count = 0;
    record->segments = nullptr;
    record->ro_limit = record->rw_limit = 0xFFFFFFFFu;
    record->ro_base = record->rw_base = 0xFFFFFFFFu;  // none unless a segment sets them
    record->mode = 32;
    record->header_in_image = 0;
    Block headers;
    if (int r = read_block(file, h.phoff, uint32_t(h.phnum) * ProgramHeaderSize, headers)) return r;
    bool continues = false;
    uint32_t prev_offset = 0, prev_vaddr = 0, prev_filesz = 0, prev_memsz = 0;
    for (uint32_t i = 0; i < h.phnum; i++) {
        const auto *p = reinterpret_cast<const uint8_t *>(headers.data()) + i * ProgramHeaderSize;
        const uint32_t type = word(state, p), offset = word(state, p + 4), vaddr = word(state, p + 8);
        const uint32_t filesz = word(state, p + 16), memsz = word(state, p + 20), flags = word(state, p + 24);
        if (type != 1 || memsz == 0) continue;
        // Summed with its neighbours below: a size past the file must not wrap.
        if (int r = Dbg_CheckInFile(file, offset, filesz)) return r;
        // With entry 0x8000, a segment at 0x8000 of 0x1000 bytes gives the read-only range 0x8000
        // to 0x9000. A later one at 0x9000 touches that limit: if writable, it becomes the
        // writable range, otherwise it extends the read-only one.
        if (record->entry >= vaddr && record->entry - vaddr < memsz) {
            record->ro_base = vaddr;
            record->ro_limit = vaddr + memsz;
        } else if (vaddr == record->ro_limit) {
            if (flags & 2) {
                record->rw_base = vaddr;
                record->rw_limit = vaddr + memsz;
            } else {
                record->ro_limit = vaddr + memsz;
            }
        }
        // Merges a segment that follows its predecessor both in the file and in memory. The list's
        // head is that predecessor, because segments are pushed in front.
        if (continues && offset == prev_offset + prev_filesz && vaddr == prev_vaddr + prev_memsz) {
            record->segments->file_size += filesz;
            record->segments->memory_size += memsz;
        } else {
            auto *s = static_cast<LoadSegment *>(std::malloc(sizeof(LoadSegment)));
            if (!s) return ErrMess_OutOfStore;
            *s = {record->segments, offset, vaddr, filesz, memsz};
            record->segments = s;
            record->segment_count++;
        }
        // Zero fill ends a run: merged, the next segment's file bytes would land where the fill
        // belongs.
        continues = filesz == memsz;
        prev_offset = offset, prev_vaddr = vaddr, prev_filesz = filesz, prev_memsz = memsz;
    }
    return 0;
}

// Takes the private block from the record and frees it at once, so no later return leaves it
// behind. The section lists point into the local name table, so they are freed before this
// function returns.
int Elf_ReadImageSymbols(ImageLoadRecord *record, ProcessorState *state, FILE *file, ImageRecord *image) {
    auto *block = static_cast<uint8_t *>(record->private_block);
    const ElfHeader h = header_of(state, block);
    std::free(block);
    record->private_block = nullptr;
    // No section table means no symbols and no debug data, which counts as success.
    if (h.shoff == 0) return 0;
    Block raw, names;
    if (int r = read_block(file, h.shoff, uint32_t(h.shnum) * SectionHeaderSize, raw)) return r;
    std::vector<Section> sections(h.shnum);
    for (uint32_t i = 0; i < h.shnum; i++) {
        const auto *p = reinterpret_cast<const uint8_t *>(raw.data()) + i * SectionHeaderSize;
        sections[i] = {word(state, p), word(state, p + 4), word(state, p + 8), word(state, p + 16),
                       word(state, p + 20)};
    }
    // Type 3 is a string table. The index test also rejects an empty section table, as any index
    // is then too large.
    if (h.shstrndx >= h.shnum || sections[h.shstrndx].type != 3) return ErrMess_BadKEX;
    if (int r = read_block(file, sections[h.shstrndx].offset, sections[h.shstrndx].size, names)) return r;
    DebugSectionRef *lists[3] = {};
    const Section *symtab = nullptr, *strtab = nullptr;
    int r = 0;
    // Errors leave by break, not return, because the lists built so far have to be freed below.
    for (const Section &s : sections) {
        const char *name = name_in(names, s.name);
        if (!name) {
            r = ErrMess_BadKEX;
            break;
        }
        if (!std::strcmp(name, ".symtab")) symtab = &s;
        else if (!std::strcmp(name, ".strtab")) strtab = &s;
        else if (const int l = list_of(name, s.flags); l >= 0 && (r = push_section(&lists[l], name, s))) break;
    }
    int warning = 0;
    DebugReadContext context{record->entry, 0, 0};
    if (!r && symtab && strtab) r = read_symbols(state, file, image, sections, *symtab, *strtab);
    if (!r) r = Dbg_RunDebugReaders(state, file, image, lists, &context, &warning);
    for (DebugSectionRef *l : lists) Dbg_FreeSectionList(l);
    if (r) return r;
    Dbg_StoreLanguages(image, &context);
    // A warning is a non-zero result although the symbols are in place; Dbg_IsReadWarning tells it
    // from a failure.
    return warning;
}
