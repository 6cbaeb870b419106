// The first bytes of a name packed into one word, for hashing and comparing
// short names at once.
#ifndef ZEL_ASM_NAME_WORD_H
#define ZEL_ASM_NAME_WORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Up to eight bytes of text (length bytes, more are not read), zero-filled.
// Loads of fixed sizes: no loop and nothing read behind the text.
inline uint64_t name_word(size_t length, const char *text) {
    const auto load = [text](size_t offset, size_t size) {
        uint64_t v = 0;
        std::memcpy(&v, text + offset, size);
        return v;
    };
    switch (length) {
    case 0: return 0;
    case 1: return load(0, 1);
    case 2: return load(0, 2);
    case 3: return load(0, 2) | load(2, 1) << 16;
    case 4: return load(0, 4);
    case 5: return load(0, 4) | load(4, 1) << 32;
    case 6: return load(0, 4) | load(4, 2) << 32;
    case 7: return load(0, 4) | load(4, 2) << 32 | load(6, 1) << 48;
    default: return load(0, 8);
    }
}

#endif
