// Host file names in the four naming conventions the tools meet: dot style
// ('.' between directories, roots '$' '&' '@' '^' ':', a known suffix may
// stand as a directory before the leaf), backslash style, slash style and
// colon style. A name is parsed into root, path, leaf and extension, and
// written back in any of the four styles.
#pragma once
#include <cstdint>

namespace zel {

// Conventions (the low bits of a style) and the unparse options.
enum : unsigned {
    FNAME_STYLE_DOT = 1,
    FNAME_STYLE_BACKSLASH = 2,
    FNAME_STYLE_SLASH = 3,
    FNAME_STYLE_COLON = 4,
    FNAME_STYLE_HOST = FNAME_STYLE_SLASH,  // names on this machine
    FNAME_STYLE_MASK = 7,
    FNAME_STYLE_ROOTED = 0x08,  // copy of the rooted flag in the style byte
    FNAME_AS_DIRECTORY = 0x10,  // unparse option: end with the style's separator
};

// Flags of a parsed name.
enum : uint8_t {
    FNAME_ROOTED = 0x08,      // absolute
    FNAME_SEPARATED = 0x10,   // a separator after the root, or a leaf "." / ".."
    FNAME_ROOT_NAME = 0x20,   // a root followed directly by a name ("C:file")
    FNAME_ROOT_SLASH = 0x40,  // a root followed by '/'
};

// Every part must fit the one-byte lengths.
constexpr unsigned FNAME_PART_MAX = 255;
constexpr int FNAME_TOO_LONG = -1;

// A parsed name. The pointers point into the parsed text, which must
// outlive the record. A part is present when its length is not 0 (the
// leaf pointer is always set); a caller drops a part by zeroing its length.
struct fname_parts {
    const char *root;  // drive and ':', "\\server", "fs:" prefix, volume
    const char *path;  // directory part
    const char *leaf;
    const char *extension;  // without its dot
    uint8_t root_length;
    uint8_t path_length;  // without the last separator
    uint8_t leaf_length;
    uint8_t extension_length;
    uint8_t flags;
    uint8_t style;        // convention | FNAME_STYLE_ROOTED; the hint for fname_parse_as
    uint8_t separator;    // the separator character of the parse
    uint8_t leaf_offset;  // set by fname_unparse: where the leaf begins in the output
};

// Parses a name in the host style. Returns 0, or FNAME_TOO_LONG when a
// part would not fit its length byte (the record is then cleared, and
// fname_unparse refuses it).
int fname_parse(const char *name, const char *suffixes, fname_parts *parts);

// Parses with the hint in parts->style (its convention bits; any other
// value means the host style). suffixes is a blank-separated word list (for
// example "a A c C h H o O s S") of the suffixes that a dot-style name
// writes as a directory before the leaf; none or "" for no list.
int fname_parse_as(const char *name, const char *suffixes, fname_parts *parts);

// Writes the parsed name in the style of the low bits of style_and_options
// (0 means the host style), as a directory with FNAME_AS_DIRECTORY. Returns
// the length written, or -1 when it does not fit (the output must be
// shorter than size), when the record holds no parse, or when the leaf
// would begin beyond what leaf_offset can hold. Sets parts->leaf_offset.
int fname_unparse(fname_parts *parts, unsigned style_and_options, char *buffer, int size);

}  // namespace zel
