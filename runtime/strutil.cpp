/*
 * Works on NUL-terminated text and on a file's stat record. Both comparison loops fold case
 * through one helper, so the full and the counted comparison order strings alike.
 */
#include "strutil.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace zel {

namespace {

// ASCII only: names never depend on the user's locale.
inline int upper(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    // Bytes from 0x80 up become negative whether or not plain char is signed: 0xE9 gives -23 and
    // sorts before every ASCII character, even the terminator.
    return static_cast<signed char>(u);
}

}  // namespace

const char *text_skip_blanks(const char *text) {
    while (text_is_blank(*text)) ++text;
    return text;
}

int text_compare_nocase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int d = upper(*a) - upper(*b);
        // With d at 0, a NUL in a means b ends here too, so neither string is read past its end.
        if (d != 0 || *a == '\0') return d;
    }
}

int name_compare_nocase(const char *a, const char *b) { return text_compare_nocase(a, b); }

int text_compare_nocase_n(const char *a, const char *b, size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        int d = upper(*a) - upper(*b);
        if (d != 0 || *a == '\0') return d;
    }
    return 0;
}

char *text_duplicate(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

char *text_copy_n(char *dst, const char *src, size_t n) {
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

unsigned file_mod_time(const char *path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return ~0u;
    time_t t = st.st_mtime != 0 ? st.st_mtime : st.st_ctime;
    return static_cast<unsigned>(t);
}

}  // namespace zel
