// The first bytes of a name packed into one word, for hashing and comparing
// short names at once.
#ifndef ZEL_ASM_NAME_WORD_H
#define ZEL_ASM_NAME_WORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Up to eight bytes of text (length bytes, more are not read), zero-filled.
// Two loads that may overlap (the same bytes land on the same places): no
// loop, no table of cases, nothing read behind the text.
inline uint64_t name_word(size_t length, const char *text) {
    const auto load = [text](size_t offset, size_t size) {
        uint64_t v = 0;
        std::memcpy(&v, text + offset, size);
        return v;
    };
    if (length >= 8) return load(0, 8);
    if (length >= 4) return load(0, 4) | load(length - 4, 4) << (8 * (length - 4));
    if (length >= 2) return load(0, 2) | load(length - 2, 2) << (8 * (length - 2));
    return length ? load(0, 1) : 0;
}

#endif
