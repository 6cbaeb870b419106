/*
 * Splits file names written in dot, backslash, slash or colon style into root, path, leaf and
 * extension, and joins such parts again in any of these styles. Parsing starts with a split at '\'
 * or '/', which the dot and colon parsers then rework or hand back unchanged. The result is
 * narrowed to pointers into the caller's string, so that string must outlive the parts. Unparsing
 * translates separators, parent markers and the place of the extension, and stores the offset of
 * the leaf back in the parts.
 */
#include "fname.h"

#include <cstring>
#include <string>
#include <string_view>

namespace zel {

namespace {

constexpr size_t none = std::string_view::npos;

// A part as a position in the name; pos == none when absent.
struct Span {
    size_t pos = none;
    size_t len = 0;
    // A part can be present and empty: "dir/" has a leaf at position 4 with length 0.
    bool present() const { return pos != none; }
    size_t end() const { return pos + len; }
};

// The result of a parse before it is narrowed into an fname_parts.
struct Parsed {
    Span root, path, leaf, ext;
    unsigned flags = 0;
    char separator = 0;
};

char style_separator(unsigned style) {
    switch (style) {
    case FNAME_STYLE_DOT: return '.';
    case FNAME_STYLE_BACKSLASH: return '\\';
    case FNAME_STYLE_SLASH: return '/';
    default: return ':';
    }
}

// Words are separated by blanks or tabs and must match whole and in the same case. A null list or
// an empty word matches nothing.
bool in_suffix_list(std::string_view word, const char *suffixes) {
    if (word.empty() || !suffixes) return false;
    std::string_view list(suffixes);
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
        size_t j = i;
        while (j < list.size() && list[j] != ' ' && list[j] != '\t') ++j;
        if (j > i && list.substr(i, j - i) == word) return true;
        i = j;
    }
    return false;
}

// Root, path, leaf and extension of a name with separator s.
Parsed split(std::string_view n, char s) {
    Parsed r;
    size_t i = 0;
    // The root of "\\server\share\f.c" is "\\server". The separator after it then sets the rooted
    // flags below.
    if (n.size() >= 2 && n[0] == '\\' && n[1] == '\\') {
        size_t e = n.find('\\', 2);
        if (e == none) e = n.size();
        r.root = {0, e};
        i = e;
    } else {
        // Only the first ':' before the first separator makes a root.
        for (size_t k = 0; k < n.size() && n[k] != s; ++k) {
            if (n[k] != ':' || k == 0) continue;
            r.root = {0, k + 1};
            char next = k + 1 < n.size() ? n[k + 1] : '\0';
            if (next == '/') r.flags |= FNAME_ROOT_SLASH;
            // With '\' as separator, "C:\x" is rooted, while "C:x" has a root that is just a name
            // in front of a relative part.
            r.flags |= next == s ? (FNAME_ROOTED | FNAME_SEPARATED) : FNAME_ROOT_NAME;
            i = k + 1;
            break;
        }
    }
    size_t path_start = i;
    if (i < n.size() && n[i] == s) {
        r.flags |= FNAME_ROOTED | FNAME_SEPARATED;
        path_start = i + 1;
    }
    size_t leaf_start = path_start;
    for (size_t k = path_start; k < n.size(); ++k) {
        if (n[k] == s) {
            r.flags |= FNAME_SEPARATED;
            leaf_start = k + 1;
        }
    }
    std::string_view leaf = n.substr(leaf_start);
    if (leaf == "." || leaf == "..") {
        // A directory, not a file: it ends the path.
        r.flags |= FNAME_SEPARATED;
        r.path = {path_start, n.size() - path_start};
        r.leaf = {n.size(), 0};
    } else {
        // The separator before the leaf belongs to neither part: "a/b/c.x" has path "a/b", leaf
        // "c" and extension "x".
        if (leaf_start != path_start) r.path = {path_start, leaf_start - 1 - path_start};
        r.leaf = {leaf_start, leaf.size()};
        // A leaf that ends in '.' keeps its dot: an empty extension could not
        // be told from none, and "file." would be written back as "file".
        size_t dot = leaf.rfind('.');
        // The last dot counts, so "a.tar.gz" has leaf "a.tar". A name such as ".profile" becomes
        // an empty leaf with extension "profile".
        if (dot != none && dot + 1 < leaf.size()) {
            r.ext = {leaf_start + dot + 1, leaf.size() - dot - 1};
            r.leaf.len = dot;
        }
    }
    r.separator = s;
    return r;
}

// Dot style, after the '/' split r.
Parsed parse_dot(std::string_view n, const Parsed &r, const char *suffixes) {
    Parsed d;
    d.root = r.root;
    d.flags = r.flags;
    // Dot parsing starts behind a root name, so that "adfs:$.f" is examined from the '$'.
    size_t p = (r.flags & FNAME_ROOT_NAME) ? r.root.end() : 0;
    char c = p < n.size() ? n[p] : '\0';
    size_t q = p;
    auto skip_dot = [&] {
        if (q < n.size() && n[q] == '.') ++q;
    };
    if (c == ':') {
        // Filing-system specifier up to the first dot.
        size_t dot = n.find('.', p);
        if (dot == none) dot = n.size();
        size_t start = d.root.present() ? d.root.pos : 0;
        // The root grows to take in the disc name. In "adfs::disc.$.dir.f" it becomes
        // "adfs::disc", the "$" and the dots around it are skipped, and "dir.f" is left for the
        // steps below.
        d.root = {start, dot - start};
        d.flags = FNAME_ROOTED;
        q = dot;
        skip_dot();
        if (q < n.size() && (n[q] == '$' || n[q] == '&')) {
            ++q;
            skip_dot();
        }
    } else if (c == '$' || c == '&') {
        d.flags |= FNAME_ROOTED;
        q = p + 1;
        skip_dot();
    } else if (c != '^' && c != '@' && n.find('/') != none) {
        // A name such as "host:a/b" keeps its slash split. Its separator stays '/' although the
        // caller records dot style, and fname_unparse relies on that field to take the path apart.
        return r;
    }
    std::string_view rest = n.substr(q);
    size_t last_dot = rest.rfind('.');
    // L is the last component and P the one before it. Either may be the extension, if the suffix
    // list has it.
    Span L, P;
    if (last_dot == none) {
        L = {q, rest.size()};
    } else {
        L = {q + last_dot + 1, rest.size() - last_dot - 1};
        size_t prev = last_dot == 0 ? none : rest.rfind('.', last_dot - 1);
        size_t p_start = prev == none ? 0 : prev + 1;
        P = {q + p_start, last_dot - p_start};
    }
    size_t file_start;
    // The extension normally comes before the leaf: with "c" in the list, "src.c.main" has path
    // "src", extension "c" and leaf "main". The next case accepts "main.c" as well, and P wins
    // when both words are in the list.
    if (P.present() && in_suffix_list(n.substr(P.pos, P.len), suffixes)) {
        d.ext = P;
        d.leaf = L;
        file_start = P.pos;
    } else if (P.present() && in_suffix_list(n.substr(L.pos, L.len), suffixes)) {
        d.ext = L;
        d.leaf = P;
        file_start = P.pos;
    } else {
        d.leaf = L;
        file_start = L.pos;
    }
    // The path ends before the dot in front of the file. A file that starts at q or q + 1 leaves
    // no path at all.
    if (file_start > q + 1) d.path = {q, file_start - 1 - q};
    d.separator = '.';
    return d;
}

// Colon style, after the '/' split r.
Parsed parse_colon(std::string_view n, const Parsed &r) {
    if (n.find('/') != none) return r;
    Parsed c;
    size_t path_start = none, last = none;
    for (size_t k = 0; k < n.size(); ++k) {
        if (n[k] != ':') continue;
        if (last == none) {
            if (k == 0) {
                path_start = 1;
            } else {
                c.root = {0, k + 1};
                c.flags = FNAME_ROOTED;
            }
        } else if (path_start == none) {
            path_start = last + 1;
        }
        last = k;
    }
    if (path_start != none && last != none && last > path_start) c.path = {path_start, last - path_start};
    size_t leaf_start = last == none ? 0 : last + 1;
    c.leaf = {leaf_start, n.size() - leaf_start};
    // The extension of the '/' split counts only when it lies in the leaf.
    if (r.ext.present() && r.ext.pos >= leaf_start + 1) {
        c.ext = r.ext;
        c.leaf.len = r.ext.pos - 1 - leaf_start;
    }
    c.separator = ':';
    return c;
}

// Refuses a part too long for its one-byte length instead of cutting it. An absent part becomes a
// null pointer with length 0.
bool narrow(const char *name, const Span &s, const char *&ptr, uint8_t &len) {
    if (s.len > FNAME_PART_MAX) return false;
    ptr = s.present() ? name + s.pos : nullptr;
    len = uint8_t(s.len);
    return true;
}

}  // namespace

int fname_parse(const char *name, const char *suffixes, fname_parts *parts) {
    parts->style = FNAME_STYLE_HOST;
    return fname_parse_as(name, suffixes, parts);
}

int fname_parse_as(const char *name, const char *suffixes, fname_parts *parts) {
    // parts->style is input as well as output: it holds the style to assume when the name itself
    // does not decide, and must be read before parts is cleared.
    unsigned hint = parts->style & FNAME_STYLE_MASK;
    if (hint < FNAME_STYLE_DOT || hint > FNAME_STYLE_COLON) hint = FNAME_STYLE_HOST;
    std::memset(parts, 0, sizeof *parts);
    if (!name) return FNAME_TOO_LONG;
    std::string_view n(name);

    Parsed r;
    unsigned style;
    // The backslash is required: "C:\x" is a backslash name whatever the hint, but "C:x" and
    // "C:/x" go on to the '/' split.
    bool drive =
        n.size() >= 3 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) && n[1] == ':' && n[2] == '\\';
    if (!n.empty() && (n[0] == '\\' || drive)) {
        r = split(n, '\\');
        style = FNAME_STYLE_BACKSLASH;
    } else {
        r = split(n, '/');
        bool slash = n.find('/') != none;
        bool is_slash = hint == FNAME_STYLE_SLASH || (r.flags & FNAME_ROOT_SLASH) ||
                        (!r.root.present() && slash && hint != FNAME_STYLE_DOT);
        // Under a dot hint "src/main.c" still counts as slash style, but "$.a/b" stays dot style
        // because its first character is a dot-style mark. Testing slash first ensures that n[0]
        // exists.
        if (hint == FNAME_STYLE_DOT && !r.root.present() && slash && std::strchr(":$&^@", n[0]) == nullptr)
            is_slash = true;
        if (is_slash) {
            style = FNAME_STYLE_SLASH;
        } else {
            if (hint == FNAME_STYLE_DOT) r = parse_dot(n, r, suffixes);
            else if (hint == FNAME_STYLE_COLON) r = parse_colon(n, r);
            else if (hint == FNAME_STYLE_BACKSLASH) r = split(n, '\\');
            style = hint;
        }
    }

    const char *leaf = nullptr;
    if (!narrow(name, r.root, parts->root, parts->root_length) ||
        !narrow(name, r.path, parts->path, parts->path_length) || !narrow(name, r.leaf, leaf, parts->leaf_length) ||
        !narrow(name, r.ext, parts->extension, parts->extension_length)) {
        // Some parts may have been filled before one failed, so all are cleared again.
        std::memset(parts, 0, sizeof *parts);
        return FNAME_TOO_LONG;
    }
    // After success the leaf pointer is never null, even when the name has no leaf.
    parts->leaf = leaf ? leaf : name + n.size();
    parts->flags = uint8_t(r.flags);
    // The style byte also carries the rooted bit, so readers have to mask it with
    // FNAME_STYLE_MASK.
    parts->style = uint8_t(style | (r.flags & FNAME_ROOTED));
    parts->separator = uint8_t(r.separator);
    return 0;
}

// Returns the length written, or -1 with an empty buffer and leaf_offset left as it was.
int fname_unparse(fname_parts *parts, unsigned style_and_options, char *buffer, int size) {
    auto fail = [&] {
        if (buffer && size > 0) buffer[0] = '\0';
        return -1;
    };
    unsigned from = parts->style & FNAME_STYLE_MASK;
    unsigned to = style_and_options & FNAME_STYLE_MASK;
    if (to == 0) to = FNAME_STYLE_HOST;
    if (from < FNAME_STYLE_DOT || from > FNAME_STYLE_COLON || to > FNAME_STYLE_COLON) return fail();

    const char sep_to = style_separator(to);
    const char sep_from = parts->separator ? char(parts->separator) : style_separator(from);
    const bool rooted = parts->flags & FNAME_ROOTED;
    const bool root_slash = parts->flags & FNAME_ROOT_SLASH;
    const bool root_name = parts->flags & FNAME_ROOT_NAME;
    auto part = [](const char *p, uint8_t len) { return p && len ? std::string_view(p, len) : std::string_view(); };
    const std::string_view root = part(parts->root, parts->root_length);
    const std::string_view path = part(parts->path, parts->path_length);
    const std::string_view leaf = part(parts->leaf, parts->leaf_length);
    const std::string_view ext = part(parts->extension, parts->extension_length);

    // '.' and '/' trade places inside names between dot style and the rest.
    auto put_name = [&](std::string &out, std::string_view s) {
        for (char c : s) {
            if (from == FNAME_STYLE_DOT && to != FNAME_STYLE_DOT && c == '/') c = '.';
            else if (from != FNAME_STYLE_DOT && to == FNAME_STYLE_DOT && c == '.') c = '/';
            out += c;
        }
    };

    // A slash-style target separates a root from the name, except for a
    // slash-style source: a host name such as "a:b.txt" stays as it was.
    std::string out;
    if (!root.empty()) {
        out += root;
        // A root without its ':' gets one on a change of style: "adfs::disc" becomes "adfs::disc:"
        // in colon style.
        if (to != FNAME_STYLE_SLASH && to != from && out.back() != ':') out += ':';
        if (root_slash) {
            if (to == FNAME_STYLE_DOT) out += ':';
            else if (to != FNAME_STYLE_COLON) out += sep_to;
        } else if (rooted || (to == FNAME_STYLE_SLASH && !(root_name && from == FNAME_STYLE_SLASH))) {
            // Dot style shows a rooted name by "$", so "C:\f.c" becomes "C:$.c.f".
            if (to == FNAME_STYLE_DOT && (from != FNAME_STYLE_DOT || root_name)) out += '$';
            if (to != FNAME_STYLE_COLON) out += sep_to;
        }
    } else if (rooted) {
        if (to == FNAME_STYLE_DOT) out += '$';
        if (to != FNAME_STYLE_COLON) out += sep_to;
    } else if (to == FNAME_STYLE_COLON) {
        // Without this ':' the first component of a relative name would be read as a root: "a/b"
        // becomes ":a:b", whereas "/a/b" becomes "a:b".
        out += ':';
    }

    const bool file_follows = !leaf.empty() || !ext.empty();
    bool dropped_lead = false;  // a leading "." component left out
    if (!path.empty()) {
        bool pending = false;  // a separator is owed after the last component written
        // A "." right behind a root without a separator ("a:./b") is kept:
        // dropping it would join the root to the next component.
        bool glued = !out.empty() && out.back() != sep_to;
        size_t i = 0;
        while (true) {
            size_t j = path.find(sep_from, i);
            std::string_view comp = path.substr(i, j == none ? none : j - i);
            // Each style has its own mark for the parent directory, and in colon style it is an
            // empty component. "../a/f" turns into "^.a.f" in dot style and "::a:f" in colon
            // style.
            bool parent = from == FNAME_STYLE_COLON ? comp.empty()
                          : from == FNAME_STYLE_DOT ? comp == "^"
                                                    : comp == "..";
            bool current = from == FNAME_STYLE_DOT ? comp == "@" : from == FNAME_STYLE_COLON ? false : comp == ".";
            if (current && i == 0 && glued) current = false;
            if (current && i == 0 && out.empty()) dropped_lead = true;
            // A component for the current directory is left out together with its separator, which
            // is why separators are written before the next component and not after each one.
            if (!current) {
                if (pending) out += sep_to;
                if (parent) {
                    if (to == FNAME_STYLE_DOT) out += '^';
                    else if (to != FNAME_STYLE_COLON) out += "..";
                } else {
                    put_name(out, comp);
                }
                pending = true;
            }
            if (j == none) break;
            i = j + 1;
        }
        // Colon style needs the closing ':' even without a file, or the last directory would be
        // taken for the leaf.
        if (pending && (to == FNAME_STYLE_COLON || file_follows)) out += sep_to;
    }

    size_t leaf_offset = out.size();
    // In colon style the offset points at the ':' before the leaf: for ":a:b" it is 2, not 3.
    if (to == FNAME_STYLE_COLON && !out.empty() && out.back() == ':') --leaf_offset;

    // Dot style puts the extension in front as a component of its own, so "main.c" becomes
    // "c.main". After a root with a slash it stays behind the leaf: "a:/main.c" becomes
    // "a::main/c".
    if (to == FNAME_STYLE_DOT && !root_slash) {
        out += ext;
        if (!ext.empty() && !leaf.empty()) out += '.';
        put_name(out, leaf);
    } else {
        put_name(out, leaf);
        if (!ext.empty()) {
            out += (to == FNAME_STYLE_DOT) ? '/' : '.';
            out += ext;
        }
    }

    // Without its "./" a first component holding ':' reads as a root: one
    // too long for a root would make a name that cannot be parsed again,
    // so the "./" stays.
    if (dropped_lead && (to == FNAME_STYLE_SLASH || to == FNAME_STYLE_BACKSLASH)) {
        size_t colon = out.find(':');
        // A root includes its ':', so a colon at index FNAME_PART_MAX already makes it one
        // character too long.
        if (colon != none && colon >= FNAME_PART_MAX && colon < out.find(sep_to)) {
            out.insert(0, std::string(".") + sep_to);
            leaf_offset += 2;
        }
    }

    // The whole result is now a directory with an empty leaf at its end: "a/b" becomes "a/b/" with
    // offset 4, while colon style drops its final ':'.
    if (style_and_options & FNAME_AS_DIRECTORY) {
        if (to == FNAME_STYLE_COLON) {
            if (!out.empty() && out.back() == ':') out.pop_back();
        } else if (!out.empty()) {
            out += sep_to;
        }
        leaf_offset = out.size();
    }

    // The leaf offset is one byte: a longer directory part is refused, not wrapped.
    if (leaf_offset > FNAME_PART_MAX || !buffer || size <= 0 || out.size() >= size_t(size)) return fail();
    // The name was built in out, so buffer may be the very array the parts point into. Those
    // pointers then refer to the new text.
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    parts->leaf_offset = uint8_t(leaf_offset);
    return int(out.size());
}

}  // namespace zel
