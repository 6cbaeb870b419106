// What the tests' extensions share: every entry called is appended as a
// line "<extension> <entry> [arguments]" to the file named by RUK_EXT_LOG,
// so that a test reads the order of the calls across all extensions.  The
// extensions know the debugger only through ruk/core/extension_api.h.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "ruk/core/extension_api.h"

#define RUK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace ruk_test_ext {

inline void Note(const char *extension, const char *format, ...) {
    const char *path = std::getenv("RUK_EXT_LOG");
    if (!path) return;
    FILE *f = std::fopen(path, "a");
    if (!f) return;
    std::fprintf(f, "%s ", extension);
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// A fault the processor raises, out of the sanitizers' sight.
__attribute__((noinline, no_sanitize("address", "undefined"))) inline void WriteAt(volatile int *p) { *p = 1; }
inline volatile int *NullPointer() {
    static volatile int *volatile p = nullptr;
    return p;
}

}  // namespace ruk_test_ext
