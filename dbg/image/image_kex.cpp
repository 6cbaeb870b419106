// KEX images: the recognition word, the header, the chain of extra
// regions and the debug area with its low-level symbol table.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/target/target_words.h"
#include "dbg/image/wik_low_symbols.h"

namespace {

constexpr uint32_t KexHeaderSize = 128, RegionHeaderSize = 44;

// Private block: the loaded file size, then the header.
struct KexPrivate {
    // File offset at which the debug area begins: the read-only and writable bytes, plus the
    // header when it isn't counted among them.
    uint32_t loaded_size;
    uint8_t header[KexHeaderSize];
};

uint32_t word(ProcessorState *state, const uint8_t *p) { return Dbg_LoadTargetWord(state, p); }

bool recognised(uint32_t w) { return (w >> 24) == 0xEB || w == 0x0FB00000u || w == 0xE1A00000u; }

struct SectionSearch {
    ImageRecord *image;
    uint32_t loaded_size;
    DebugSectionRef *found;
    std::vector<std::string> *names;
    int error;
};

}  // namespace

// Makes a section reference from a low symbol whose name ends in "$$DbgOffset", cutting off those
// 11 characters: ".debug_line$$DbgOffset" has 22 and leaves ".debug_line". The symbol's value
// counts from the start of the debug area, so loaded_size turns it into a file offset. The
// reference's name stays null until the visit is over, since a growing vector could move the
// strings.
int Kex_AddDebugSection(ProcessorState *, const char *name, int, uint32_t address, void *arg) {
    auto *search = static_cast<SectionSearch *>(arg);
    auto *ref = static_cast<DebugSectionRef *>(std::malloc(sizeof(DebugSectionRef)));
    if (!ref) return ErrMess_OutOfStore;
    search->names->emplace_back(name, std::strlen(name) - 11);
    *ref = {search->found, nullptr, search->loaded_size + address, 0};
    search->found = ref;
    return 0;
}

// A word recognised in neither byte order gives 0 and no private block, so the next format is
// tried. One recognised only after swapping ends the search with an error.
int Kex_ProbeImage(ProcessorState *state, ImageLoadRecord *record, const uint8_t *first, FILE *) {
    const uint32_t w = word(state, first + 8);
    if (recognised(w)) {
        auto *p = static_cast<KexPrivate *>(std::calloc(1, sizeof(KexPrivate)));
        if (!p) return ErrMess_OutOfStore;
        std::memcpy(p->header, first, 32);
        record->private_block = p;
        return 0;
    }
    return recognised(Dbg_SwapWord(w)) ? ErrMess_WrongByteSex : 0;
}

// Derives the address ranges from the header and builds the load list: the main segment first,
// then each extra region pushed in front of it.
int Kex_OpenImage(ProcessorState *state, ImageLoadRecord *record, FILE *file) {
    auto *p = static_cast<KexPrivate *>(record->private_block);
    if (std::fread(p->header + 32, 1, KexHeaderSize - 32, file) != KexHeaderSize - 32) return ErrMess_BadKEX;
    const uint8_t *h = p->header;
    const uint32_t entry = word(state, h + 12), ro_size = word(state, h + 20), rw_size = word(state, h + 24);
    const uint32_t zi_size = word(state, h + 32), base = word(state, h + 40), mode = word(state, h + 48);
    record->ro_base = base;
    record->ro_limit = base + ro_size;
    record->rw_base = (mode & 0x100) ? word(state, h + 52) : record->ro_limit;
    record->rw_limit = record->rw_base + rw_size;
    p->loaded_size = ro_size + rw_size;
    record->header_in_image = (entry >> 24) == 0xEB;
    record->mode = (mode & 0xFF) == 32 ? 32 : 26;
    uint32_t data_offset = 0;
    if (record->header_in_image) {
        // The low 24 bits are a signed count of words from base + 20. The word 0xEB00001B gives
        // 27, so the entry is base + 20 + 108, or base + 128, the first byte after the header.
        const int32_t offset = int32_t(entry << 8) >> 8;
        record->entry = base + 20 + 4 * uint32_t(offset);
    } else {
        record->entry = base + entry;
        data_offset = KexHeaderSize;
        p->loaded_size += KexHeaderSize;
    }
    // Zero-initialised data adds to the memory size only, as it has no bytes in the file.
    auto *main = static_cast<LoadSegment *>(std::malloc(sizeof(LoadSegment)));
    if (!main) return ErrMess_OutOfStore;
    *main = {nullptr, data_offset, base, ro_size + rw_size, ro_size + rw_size + zi_size};
    record->segments = main;
    record->segment_count = 1;
    std::set<uint32_t> seen;
    for (uint32_t at = word(state, h + 56); at != 0;) {
        // A chain that comes back to a header would never end.
        if (!seen.insert(at).second) return ErrMess_BadKEX;
        // The region header's first word is the file offset of the next header, with 0 ending the
        // chain; the load address and the size follow.
        uint8_t region[RegionHeaderSize];
        if (int r = Dbg_ReadAt(file, long(at), sizeof region, region)) return r;
        const uint32_t size = word(state, region + 8);
        if (int r = Dbg_CheckInFile(file, at + RegionHeaderSize, size)) return r;
        auto *s = static_cast<LoadSegment *>(std::malloc(sizeof(LoadSegment)));
        if (!s) return ErrMess_OutOfStore;
        *s = {record->segments, at + RegionHeaderSize, word(state, region + 4), size, size};
        record->segments = s;
        record->segment_count++;
        at = word(state, region);
    }
    return 0;
}

// The low symbols are added before the sections are looked for, because the sections are found
// through symbols in that table.
int Kex_ReadImageSymbols(ImageLoadRecord *record, ProcessorState *state, FILE *file, ImageRecord *image) {
    auto *p = static_cast<KexPrivate *>(record->private_block);
    record->private_block = nullptr;
    const uint32_t debug_size = word(state, p->header + 28), table_size = word(state, p->header + 36) >> 4;
    const uint32_t loaded = p->loaded_size;
    std::free(p);
    if (debug_size == 0) return 0;
    DebugReadContext context{record->entry, 0, 0};
    DebugSectionRef *lists[3] = {};
    std::vector<std::string> names;
    int warning = 0, r = 0;
    if (table_size != 0) {
        // Keeps the table inside the debug area. With loaded at 0x1080, a debug area of 0x400 and
        // a table of 0x100, the table starts at 0x1380.
        if (table_size > debug_size) return ErrMess_BadKEX;
        const uint32_t at = loaded + debug_size - table_size;
        if ((r = Dbg_CheckInFile(file, at, table_size))) return r;
        std::vector<uint8_t> table(table_size);
        if ((r = Dbg_ReadAt(file, long(at), table_size, table.data()))) return r;
        if ((r = Wik_AddLowSymbols(state, image, table.data(), table_size))) return r;
        SectionSearch search{image, loaded, nullptr, &names, 0};
        names.reserve(64);
        r = Dbg_ForEachLowSymbol(state, "*$$DbgOffset", Kex_AddDebugSection, &search);
        // The names were taken in visiting order, the references pushed in front.
        size_t n = names.size();
        // Walks the names from the back: visits a, b, c leave the list as c, b, a. The vector no
        // longer grows, so the pointers taken here last until the readers are done.
        for (DebugSectionRef *s = search.found; s && !r; s = s->next) {
            s->name = names[--n].c_str();
            uint32_t length = 0;
            if (!Dbg_FindLowSymbol(state, image, (names[n] + "$$Limit").c_str(), nullptr, &length)) {
                r = ErrMess_BadKEX;
                break;
            }
            s->length = length;
        }
        // Empties the search list whatever happened, moving each reference to a reader's list or
        // freeing it after an error. Pushing in front a second time restores the visiting order.
        while (DebugSectionRef *s = search.found) {
            search.found = s->next;
            if (r) {
                std::free(s);
                continue;
            }
            // The index is the reader's place in DebugReaderTable. The ".debug_" prefix is tested
            // first because such a name also starts with a dot.
            const int l = std::strncmp(s->name, ".debug_", 7) == 0 ? 2 : s->name[0] == '.' ? 1 : 0;
            s->next = lists[l];
            lists[l] = s;
        }
        if (!r) r = Dbg_RunDebugReaders(state, file, image, lists, &context, &warning);
    } else {
        // Without a table nothing names the sections, so the whole debug area goes to the first
        // reader as one unnamed section.
        auto *area = static_cast<DebugSectionRef *>(std::malloc(sizeof(DebugSectionRef)));
        if (!area) return ErrMess_OutOfStore;
        *area = {nullptr, nullptr, loaded, debug_size};
        DebugSectionRef *only[3] = {area, nullptr, nullptr};
        if (DebugReaderTable[0]) {
            r = DebugReaderTable[0](state, file, image, area, &context);
            // The warning is kept for the return value and r cleared, so that the languages are
            // still stored.
            if (Dbg_IsReadWarning(r)) warning = r, r = 0;
        }
        Dbg_FreeSectionList(only[0]);
    }
    for (DebugSectionRef *l : lists) Dbg_FreeSectionList(l);
    if (r) return r;
    Dbg_StoreLanguages(image, &context);
    return warning;
}
