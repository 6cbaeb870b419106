// Text helpers shared by every tool: case-insensitive comparison of names,
// heap duplication, counted copies, and file ages for the build tools.
#pragma once
#include <cstddef>

namespace zel {

// Pointer to the first character of text that is not white space.
// The C locale's white space, whatever the user's locale.
inline bool text_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

const char *text_skip_blanks(const char *text);
inline char *text_skip_blanks(char *text) {
    return const_cast<char *>(text_skip_blanks(static_cast<const char *>(text)));
}

// Compare after upper-casing both sides: the difference of the first
// differing upper-cased characters (as signed chars), 0 when equal.
int text_compare_nocase(const char *a, const char *b);
// The same comparison, for processor, driver, option and configuration names.
int name_compare_nocase(const char *a, const char *b);
// As text_compare_nocase over at most n characters; stops after the end of a.
int text_compare_nocase_n(const char *a, const char *b, size_t n);

// Heap copy (release with free()); none for none or when memory is short.
char *text_duplicate(const char *text);
// Copies exactly n bytes of src and puts a NUL after them; dst holds n + 1.
char *text_copy_n(char *dst, const char *src, size_t n);

// Modification time of a file in seconds since 1970 (its change time when
// the modification time is 0); all bits set when it cannot be examined.
unsigned file_mod_time(const char *path);

}  // namespace zel
