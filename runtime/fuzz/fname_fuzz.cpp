// File names arrive from project files, command lines, makefiles and debug
// data: parse them in every convention and write them back in every style.
// Input: one byte of hint, target style and directory option, one byte of
// buffer size, the suffix list up to a newline, then the name.
#include "fname.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zel;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_part(const std::string &name, const char *p, uint8_t len) {
    if (len == 0) return;
    check(p >= name.data() && p + len <= name.data() + name.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const unsigned hint = data[0] & 7;
    const unsigned target = ((data[0] >> 3) & 7) | ((data[0] & 0x40) ? unsigned(FNAME_AS_DIRECTORY) : 0u);
    const int small = data[1];
    std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);
    size_t nl = rest.find('\n');
    std::string suffixes = nl == std::string::npos ? std::string() : rest.substr(0, nl);
    std::string name = nl == std::string::npos ? rest : rest.substr(nl + 1);
    name = name.c_str();  // up to the first NUL, as a C caller would see it

    fname_parts p{};
    p.style = uint8_t(hint);
    int r = fname_parse_as(name.c_str(), suffixes.c_str(), &p);
    check(r == 0 || r == FNAME_TOO_LONG);
    char big[2048];
    if (r != 0) {
        check(p.style == 0 && p.leaf == nullptr && p.leaf_length == 0);
        check(fname_unparse(&p, target, big, sizeof big) == -1);
        return 0;
    }
    unsigned style = p.style & FNAME_STYLE_MASK;
    check(style >= FNAME_STYLE_DOT && style <= FNAME_STYLE_COLON);
    check(p.leaf != nullptr);
    check_part(name, p.root, p.root_length);
    check_part(name, p.path, p.path_length);
    check_part(name, p.leaf, p.leaf_length);
    check_part(name, p.extension, p.extension_length);

    for (unsigned t : {target, 0u, 1u, 2u, 3u, 4u, 0x11u, 0x14u}) {
        int n = fname_unparse(&p, t, big, sizeof big);
        if (n < 0) continue;
        check(size_t(n) < sizeof big && big[n] == '\0' && std::strlen(big) == size_t(n));
        check(p.leaf_offset <= n);
        // A small buffer gives the same text when it fits, -1 when not.
        std::string want(big, size_t(n));
        char *buf = static_cast<char *>(std::malloc(size_t(small) + 1));
        int m = fname_unparse(&p, t, buf, small);
        check(n < small ? (m == n && want == buf) : m == -1);
        std::free(buf);
        // What was written parses again in the style it was written in.
        fname_parts q{};
        q.style = uint8_t((t & FNAME_STYLE_MASK) ? (t & FNAME_STYLE_MASK) : FNAME_STYLE_HOST);
        check(fname_parse_as(want.c_str(), suffixes.c_str(), &q) == 0 || want.size() > FNAME_PART_MAX);
    }

    // Host names settle after one rewrite: writing one back changes nothing.
    // (Empty components, as in "a//", lose one separator per rewrite.)
    if (name.find('\\') == std::string::npos && name.find("//") == std::string::npos) {
        fname_parts h{};
        if (fname_parse(name.c_str(), "", &h) != 0) return 0;
        int n1 = fname_unparse(&h, 0, big, sizeof big);
        if (n1 < 0) return 0;
        std::string once(big, size_t(n1));
        check(fname_parse(once.c_str(), "", &h) == 0);
        int n2 = fname_unparse(&h, 0, big, sizeof big);
        check(n2 == n1 && once == big);
    }
    return 0;
}
