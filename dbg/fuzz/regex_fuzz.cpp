// A (pattern, text) pair through the automaton: the first byte chooses the
// search flag, the pattern runs to the first NUL, the text is the rest. The
// pattern is built both in the test syntax (groups, repeats, sets) and as
// an lsym pattern; the lsym answer is checked against a plain wildcard walk,
// and the searching matcher's against the one-pass leftmost scan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/image/low_symbols.h"
#include "dbg/image/regex.h"
#include "dbg/tests/regex_pattern.h"

namespace {

bool wildcard(const char *p, const char *n) {
    const char *star = nullptr, *resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p && (*p == '?' || *p == *n)) {
            p++, n++;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') p++;
    return !*p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size) return 0;
    const int search = data[0] & 1;
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const size_t left = size - 1;
    const void *nul = std::memchr(rest, 0, left);
    const size_t pattern_length = nul ? size_t(static_cast<const char *>(nul) - rest) : left;
    const std::string pattern(rest, pattern_length);
    const std::string text = nul ? std::string(rest + pattern_length + 1, left - pattern_length - 1) : std::string();

    if (RegexAutomaton *a = zeltest::regex_compile(pattern)) {
        const int64_t r = Regex_Match(text.data(), text.size(), a, search);
        const int64_t n = int64_t(text.size());
        if (search ? (r < -1 || r >= (n ? n : 1)) : (r < 0 || r > n + 1)) std::abort();
        // The one-pass scan finds the same leftmost start.
        if (search && Regex_Find(text.data(), text.size(), a, 0) != r) std::abort();
        char prefix[16];
        Regex_LiteralPrefix(a, prefix, sizeof prefix);
        if (std::strlen(prefix) >= sizeof prefix) std::abort();
        Regex_Free(a);
    }
    // A name holds no NUL: the text's first line stands for it.
    const std::string name = text.substr(0, text.find('\0'));
    if (RegexAutomaton *a = Dbg_CompileLowSymbolPattern(pattern.c_str())) {
        if (bool(Dbg_LowSymbolPatternMatches(a, name.c_str())) != wildcard(pattern.c_str(), name.c_str())) std::abort();
        Regex_Free(a);
    }
    return 0;
}
