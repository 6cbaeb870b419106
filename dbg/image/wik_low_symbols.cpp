/*
 * Adds the symbols of a low-level table to the image: eight-byte entries after the header, then a
 * block of names they point into. Sorting happens once at the end, so a failure midway leaves the
 * earlier symbols added but unsorted.
 */
#include "dbg/image/wik_low_symbols.h"

#include <cstring>

#include "dbg/image/low_symbols.h"
#include "dbg/target/target_words.h"

namespace {
uint32_t word_at(ProcessorState *state, const uint8_t *p) { return Dbg_LoadTargetWord(state, p); }
}  // namespace

int Wik_AddLowSymbols(ProcessorState *state, ImageRecord *image, const uint8_t *table, uint32_t length) {
    if (length < WikHeaderSize) return ErrMess_BadDbgDataItem;
    const uint32_t size = word_at(state, table + 28), count = word_at(state, table + 32);
    // Dividing the room, rather than multiplying count by 8, keeps a huge count from wrapping.
    if (size > length || size < WikHeaderSize || count > (size - WikHeaderSize) / 8) return ErrMess_BadDbgDataItem;
    const uint8_t *names = table + WikHeaderSize + 8 * count;
    const uint32_t names_size = uint32_t(table + size - names);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = table + WikHeaderSize + 8 * i;
        const uint32_t w = word_at(state, e), value = word_at(state, e + 4);
        const uint32_t at = w & 0xFFFFFF;
        // The name must also end inside the table, since it is passed on as a C string.
        if (at >= names_size || !std::memchr(names + at, 0, names_size - at)) return ErrMess_BadDbgDataItem;
        int kind;
        // Bit 28 matters only for kind 1: 0x12000010 has kind 1 and bit 28 set, so it is
        // LowKind_Quill with its name at 16.
        switch ((w >> 25) & 3) {
        case 0: kind = LowKind_Absolute; break;
        case 1: kind = (w >> 28) & 1 ? LowKind_Quill : LowKind_Zel; break;
        default: kind = LowKind_Data;
        }
        if (int r = Dbg_AddLowSymbol(image, reinterpret_cast<const char *>(names + at), kind, value)) return r;
    }
    Dbg_SortLowSymbols(image);
    return 0;
}
