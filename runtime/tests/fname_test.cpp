/*
 * Splits file names of the slash, backslash, dot and colon conventions into root, path, leaf and
 * extension, and writes the parts back in a chosen convention. One table lists the parts expected
 * from a parse; a second runs a parse followed by an unparse and lists the text and leaf offset.
 * The tests after the tables cover the limits: small buffers, unknown styles, parts too long for
 * their length bytes, and written names that must parse again.
 */
#include "fname.h"

#include <gtest/gtest.h>

#include <string>

using namespace zel;

namespace {

// Parts are a pointer and a length, not terminated text. A length of 0 gives an empty string
// without looking at the pointer.
std::string part(const char *p, uint8_t len) { return len ? std::string(p, len) : std::string(); }

// The style field carries the hint into the parse and holds the convention actually found when it
// returns, so it must be set before the call.
fname_parts parse(const char *name, const char *suffixes, unsigned hint) {
    fname_parts p{};
    p.style = uint8_t(hint);
    EXPECT_EQ(fname_parse_as(name, suffixes, &p), 0) << name;
    return p;
}

// Takes the parts by reference because unparse also stores the leaf offset in them, which callers
// check afterwards. A refusal comes back as the text "<-1>", so it can be compared like any other
// result.
std::string unparse(fname_parts &p, unsigned style, int size = 512) {
    // Filled with a byte other than NUL, so that the check for the terminator at buf[n] cannot
    // pass by accident.
    std::string buf(size_t(size), '\x7f');
    int n = fname_unparse(&p, style, buf.data(), size);
    if (n < 0) return "<-1>";
    EXPECT_EQ(buf[size_t(n)], '\0');
    return buf.substr(0, size_t(n));
}

// One name, the hint it is parsed with, and the parts, flags, style and separator expected. In
// style, 1 is dot, 2 backslash, 3 slash and 4 colon, with 8 added for a rooted name.
struct ParseCase {
    const char *name, *suffixes;
    unsigned hint;
    const char *root, *path, *leaf, *ext;
    unsigned flags, style;
    char separator;
};

// The hint is only a starting point: "dir/file.c" goes in as backslash (2) and comes out as slash
// (3). In dot names the suffix list decides what is an extension, on either side of the leaf: with
// "c h s", both "$.dir.c.file" and "$.dir.file.c" give path "dir", leaf "file" and extension "c".
const ParseCase parse_cases[] = {
    // backslash
    {"C:\\dir\\file.c", "", 2, "C:", "dir", "file", "c", 0x18, 2 | 8, '\\'},
    {"\\\\server\\share\\f", "", 2, "\\\\server", "share", "f", "", 0x18, 2 | 8, '\\'},
    {"a\\..\\b", "", 2, "", "a\\..", "b", "", 0x10, 2, '\\'},
    {"C:file.c", "", 2, "C:", "", "file", "c", 0x20, 2, '\\'},
    {"dir/file.c", "", 2, "", "dir", "file", "c", 0x10, 3, '/'},     // a '/' makes it slash
    {"net:/a/b.c", "", 2, "net:", "a", "b", "c", 0x58, 3 | 8, '/'},  // root then '/'
    // slash (the host's)
    {"qasm.exe", "", 3, "", "", "qasm", "exe", 0, 3, '/'},
    {"/usr/lib/libc.a", "", 3, "", "usr/lib", "libc", "a", 0x18, 3 | 8, '/'},
    {"src/../x.s", "", 3, "", "src/..", "x", "s", 0x10, 3, '/'},
    {"a/..", "", 3, "", "a/..", "", "", 0x10, 3, '/'},
    {"..", "", 3, "", "..", "", "", 0x10, 3, '/'},
    {".profile", "", 3, "", "", "", "profile", 0, 3, '/'},
    {"dir/", "", 3, "", "dir", "", "", 0x10, 3, '/'},
    {"/", "", 3, "", "", "", "", 0x18, 3 | 8, '/'},
    {"a.tar.gz", "", 3, "", "", "a.tar", "gz", 0, 3, '/'},
    {"dir/file.", "", 3, "", "dir", "file.", "", 0x10, 3, '/'},  // no empty extension
    {"x", "", 0, "", "", "x", "", 0, 3, '/'},                    // no hint: host
    {"x", "", 7, "", "", "x", "", 0, 3, '/'},
    // dot
    {"$.dir.c.file", "c h s", 1, "", "dir", "file", "c", 0x08, 1 | 8, '.'},
    {"$.dir.file.c", "c h s", 1, "", "dir", "file", "c", 0x08, 1 | 8, '.'},
    {":disc.$.dir.file", "", 1, ":disc", "dir", "file", "", 0x08, 1 | 8, '.'},
    {"^.src.s.main", "s", 1, "", "^.src", "main", "s", 0, 1, '.'},
    {"@.x", "", 1, "", "@", "x", "", 0, 1, '.'},
    {"file.c", "c", 1, "", "", "file", "c", 0, 1, '.'},
    {"dir.file", "", 1, "", "dir", "file", "", 0, 1, '.'},
    {"dir.C.file", "c", 1, "", "dir.C", "file", "", 0, 1, '.'},  // suffixes are case-sensitive
    {"$.a/b", "", 1, "", "", "a/b", "", 0x18, 1 | 8, '.'},       // '/' inside a dot name
    {"a/b", "", 1, "", "a", "b", "", 0x10, 3, '/'},
    {"$", "", 1, "", "", "", "", 0x08, 1 | 8, '.'},
    // colon
    {"Disk:A:B:file.c", "", 4, "Disk:", "A:B", "file", "c", 0x08, 4 | 8, ':'},
    {":A:file", "", 4, "", "A", "file", "", 0, 4, ':'},
    {":file", "", 4, "", "", "file", "", 0, 4, ':'},
    {"Disk:A::file", "", 4, "Disk:", "A:", "file", "", 0x08, 4 | 8, ':'},
    {"Disk:A.b:file", "", 4, "Disk:", "A.b", "file", "", 0x08, 4 | 8, ':'},  // dot in a directory
    {"Disk:A:", "", 4, "Disk:", "A", "", "", 0x08, 4 | 8, ':'},
    {"vol:x/y", "", 4, "vol:", "x", "y", "", 0x30, 4, '/'},  // a '/' keeps the '/' split
};

TEST(FnameParse, Conventions) {
    for (const ParseCase &c : parse_cases) {
        SCOPED_TRACE(c.name);
        fname_parts p = parse(c.name, c.suffixes, c.hint);
        EXPECT_EQ(part(p.root, p.root_length), c.root);
        EXPECT_EQ(part(p.path, p.path_length), c.path);
        EXPECT_EQ(part(p.leaf, p.leaf_length), c.leaf);
        EXPECT_EQ(part(p.extension, p.extension_length), c.ext);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.style, c.style);
        EXPECT_EQ(p.separator, uint8_t(c.separator));
        // Parsing leaves the offset at 0; it describes written output, so unparse sets it.
        EXPECT_EQ(p.leaf_offset, 0);
        // The leaf pointer is set even when the leaf is empty, as for "/", and points at or after
        // the start of the name.
        ASSERT_NE(p.leaf, nullptr);
        EXPECT_GE(p.leaf, c.name);
    }
}

TEST(FnameParse, HostParseIsSlashStyle) {
    fname_parts p{};
    p.style = FNAME_STYLE_DOT;  // ignored: fname_parse always uses the host style
    ASSERT_EQ(fname_parse("lib/x.o", "o", &p), 0);
    EXPECT_EQ(p.style, FNAME_STYLE_SLASH);
    EXPECT_EQ(part(p.path, p.path_length), "lib");
    // Backslash names still parse as such when they say so.
    ASSERT_EQ(fname_parse("C:\\x", "", &p), 0);
    // The drive root outweighs the host's slash convention, and the backslash after it makes the
    // name rooted.
    EXPECT_EQ(p.style, FNAME_STYLE_BACKSLASH | FNAME_STYLE_ROOTED);
}

// The hint applies to the parse and the target to the unparse. A target of 0 means the host style,
// and adding 0x10 asks for the name as a directory.
struct UnparseCase {
    const char *name, *suffixes;
    unsigned hint, target;
    const char *out;
    int leaf_offset;
};

// The leaf offset is where the last component starts in the output. In dot style that component
// begins with the extension: "$.usr.lib.a.libc" has offset 10, the position of "a", not of "libc".
// As a directory, a name gains a closing separator in slash and dot style ("dir" becomes "dir/"),
// but "Disk:A" in colon style does not, and an empty name stays empty.
const UnparseCase unparse_cases[] = {
    {"C:\\dir\\file.c", "", 2, 2, "C:\\dir\\file.c", 7},
    {"C:\\dir\\file.c", "", 2, 3, "C:/dir/file.c", 7},
    {"C:\\dir\\file.c", "", 2, 1, "C:$.dir.c.file", 8},
    {"\\\\server\\share\\f", "", 2, 3, "\\\\server/share/f", 15},
    {"a\\..\\b", "", 2, 1, "a.^.b", 4},
    {"a\\..\\b", "", 2, 3, "a/../b", 5},
    {"C:file.c", "", 2, 3, "C:/file.c", 3},
    {"a:b.txt", "", 3, 3, "a:b.txt", 2},  // a host name with a colon stays
    {"-Dx:y/z.h", "", 3, 0, "-Dx:y/z.h", 6},
    {"a:b.txt", "", 3, 2, "a:b.txt", 2},
    {"a:./b", "", 3, 3, "a:./b", 4},  // not joined into "a:b"
    {"./a:/b", "", 3, 3, "a:/b", 3},
    {"http://host/p", "", 3, 3, "http://host/p", 12},
    {"net:/a/b.c", "", 2, 1, "net::a.b/c", 7},
    {"net:/a/b.c", "", 2, 2, "net:\\a\\b.c", 7},
    {"qasm.exe", "", 3, 2, "qasm.exe", 0},
    {"/usr/lib/libc.a", "", 3, 3, "/usr/lib/libc.a", 9},
    {"/usr/lib/libc.a", "", 3, 0, "/usr/lib/libc.a", 9},  // 0: host style
    {"/usr/lib/libc.a", "", 3, 1, "$.usr.lib.a.libc", 10},
    {"/usr/lib/libc.a", "", 3, 2, "\\usr\\lib\\libc.a", 9},
    {"/usr/lib/libc.a", "", 3, 4, "usr:lib:libc.a", 7},
    {"src/../x.s", "", 3, 1, "src.^.s.x", 6},
    {"src/../x.s", "", 3, 4, ":src::x.s", 5},
    {"../File", "", 3, 4, "::File", 1},
    {"./x", "", 3, 3, "x", 0},
    {"a/./b", "", 3, 3, "a/b", 2},
    {"a/.", "", 3, 3, "a", 1},
    {"my.file.txt", "", 3, 1, "txt.my/file", 0},  // '.' in a name becomes '/'
    {".profile", "", 3, 3, ".profile", 0},
    {"file.", "", 3, 3, "file.", 0},
    {"Disk:A:file.", "", 4, 3, "Disk:/A/file.", 8},
    {"$.dir.c.file", "c h s", 1, 2, "\\dir\\file.c", 5},
    {"$.dir.c.file", "c h s", 1, 1, "$.dir.c.file", 6},
    {":disc.$.dir.file", "", 1, 3, ":disc/dir/file", 10},
    {":disc.$.dir.file", "", 1, 2, ":disc:\\dir\\file", 11},
    {"^.src.s.main", "s", 1, 3, "../src/main.s", 7},
    {"@.x", "", 1, 3, "x", 0},
    {"$.my/dir.file", "", 1, 3, "/my.dir/file", 8},  // '/' in a dot name becomes '.'
    {"Disk:A:B:file.c", "", 4, 3, "Disk:/A/B/file.c", 10},
    {"Disk:A:B:file.c", "", 4, 2, "Disk:\\A\\B\\file.c", 10},
    {"Disk:A:B:file.c", "", 4, 1, "Disk:$.A.B.c.file", 11},
    {"Disk:A:B:file.c", "", 4, 4, "Disk:A:B:file.c", 8},
    {":A:file", "", 4, 3, "A/file", 2},
    {":A:file", "", 4, 4, ":A:file", 2},
    {"Disk:A::file", "", 4, 3, "Disk:/A/../file", 11},
    // as a directory
    {"/home/user", "", 3, 3 | 0x10, "/home/user/", 11},
    {"dir", "", 3, 0x10, "dir/", 4},
    {"", "", 3, 3 | 0x10, "", 0},
    {"Disk:A:", "", 4, 4 | 0x10, "Disk:A", 6},
    {"C:\\dir\\sub", "", 2, 1 | 0x10, "C:$.dir.sub.", 12},
};

TEST(FnameUnparse, Conventions) {
    for (const UnparseCase &c : unparse_cases) {
        SCOPED_TRACE(std::string(c.name) + " -> style " + std::to_string(c.target));
        // Parsed afresh for each case, so an offset left by an earlier unparse cannot satisfy the
        // check below.
        fname_parts p = parse(c.name, c.suffixes, c.hint);
        EXPECT_EQ(unparse(p, c.target), c.out);
        EXPECT_EQ(p.leaf_offset, c.leaf_offset);
    }
}

TEST(FnameUnparse, RoundTripsBetweenDotAndBackslash) {
    // The extension stands before the leaf in dot style and after it in backslash style, so each
    // direction has to move it.
    fname_parts p = parse("$.dir.c.file", "c h s", 1);
    std::string back = unparse(p, FNAME_STYLE_BACKSLASH);
    ASSERT_EQ(back, "\\dir\\file.c");
    fname_parts q = parse(back.c_str(), "c h s", 2);
    EXPECT_EQ(unparse(q, FNAME_STYLE_DOT), "$.dir.c.file");
}

TEST(FnameUnparse, DroppedPartsGiveTheDirectory) {
    // How the librarian finds the directory to search: root and path only.
    fname_parts p = parse("lib/sub/a.o", "o", 2);
    // Setting a length to 0 is enough to drop a part; its pointer may stay as it was.
    p.leaf_length = 0;
    p.extension_length = 0;
    EXPECT_EQ(unparse(p, FNAME_AS_DIRECTORY), "lib/sub/");
    // "lib/sub/" has 8 characters, so the offset is where a leaf could be appended.
    EXPECT_EQ(p.leaf_offset, 8);
}

TEST(FnameUnparse, BufferTooSmall) {
    fname_parts p = parse("C:\\dir\\file.c", "", 2);  // 13 characters
    // Thirteen bytes hold the characters but not the terminator, so 14 is the smallest size that
    // works.
    EXPECT_EQ(unparse(p, 2, 13), "<-1>");
    EXPECT_EQ(unparse(p, 2, 14), "C:\\dir\\file.c");
    char one[1] = {'x'};
    EXPECT_EQ(fname_unparse(&p, 2, one, 1), -1);
    // A refusal still leaves an empty string when there is room for one byte.
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(fname_unparse(&p, 2, one, 0), -1);
    // A null buffer is refused even when the size claims room.
    EXPECT_EQ(fname_unparse(&p, 2, nullptr, 100), -1);
}

TEST(FnameUnparse, RefusesUnknownStyles) {
    fname_parts p = parse("a/b", "", 3);
    EXPECT_EQ(unparse(p, 5), "<-1>");
    fname_parts empty{};  // no parse: no convention
    EXPECT_EQ(unparse(empty, 3), "<-1>");
}

// The part lengths are single bytes, so 255 is the longest part that can be recorded; 256 would
// wrap to 0.
TEST(FnameOverlong, PartsBeyond255AreRefused) {
    const std::string ok_leaf(255, 'a');
    const std::string long_leaf(256, 'a');
    fname_parts p{};
    ASSERT_EQ(fname_parse(ok_leaf.c_str(), "", &p), 0);
    EXPECT_EQ(p.leaf_length, 255);

    // Each case puts the 256 characters into a different part, and the hint decides which part
    // that is. With hint 2, the text before ":x" is a root, which its colon brings to 257.
    struct {
        std::string name;
        unsigned hint;
    } refused[] = {
        {long_leaf, 3},
        {"d/" + long_leaf, 3},
        {long_leaf + "/x", 3},         // path
        {"x." + long_leaf, 3},         // extension
        {long_leaf + ":x", 2},         // root
        {"$." + long_leaf + ".x", 1},  // dot path
        {long_leaf + ":" + "x", 4},    // colon root
    };
    for (auto &r : refused) {
        SCOPED_TRACE(r.name.size());
        p = fname_parts{};
        p.style = uint8_t(r.hint);
        EXPECT_EQ(fname_parse_as(r.name.c_str(), "", &p), FNAME_TOO_LONG);
        // A refused parse clears the parts, including the style that carried the hint, and it is
        // the cleared style that makes the unparse below refuse.
        EXPECT_EQ(p.leaf_length, 0);
        EXPECT_EQ(p.style, 0);
        char buf[1024];
        EXPECT_EQ(fname_unparse(&p, 3, buf, sizeof buf), -1);  // nothing to write
    }
    EXPECT_EQ(fname_parse(nullptr, "", &p), FNAME_TOO_LONG);
}

TEST(FnameOverlong, LeafOffsetBeyond255IsRefused) {
    char buf[1024];
    // One slash, 253 letters and another slash fill positions 0 to 254. One letter more still
    // parses, since a path of 254 fits its byte, but the leaf offset of 256 no longer does.
    std::string fits = "/" + std::string(253, 'd') + "/x";  // leaf at 255
    fname_parts p = parse(fits.c_str(), "", 3);
    EXPECT_EQ(fname_unparse(&p, 3, buf, sizeof buf), int(fits.size()));
    EXPECT_EQ(p.leaf_offset, 255);
    std::string beyond = "/" + std::string(254, 'd') + "/x";  // leaf at 256
    p = parse(beyond.c_str(), "", 3);
    EXPECT_EQ(fname_unparse(&p, 3, buf, sizeof buf), -1);
    // A short leaf offset is fine however long the whole output is.
    std::string long_leaf = "/d/" + std::string(255, 'f');
    p = parse(long_leaf.c_str(), "", 3);
    EXPECT_EQ(fname_unparse(&p, 3, buf, sizeof buf), int(long_leaf.size()));
    EXPECT_EQ(p.leaf_offset, 3);
}

// What unparse writes parses again: a "./" that keeps a long name with a
// colon from reading as a root too long for its length byte stays.
TEST(FnameOverlong, WrittenNamesParseAgain) {
    // With 91 letters, the text after "./" up to and including the colon is 91 + 1 + 163 + 1 = 256
    // characters, the shortest that is too long for a root. The second length, 150, gives 315 and
    // lies well beyond the limit.
    for (size_t before_dot : {91u, 300u / 2u}) {
        std::string name = "./" + std::string(before_dot, 'a') + "." + std::string(163, 'b') + ":";
        fname_parts p = parse(name.c_str(), "", 3);
        ASSERT_NE(p.leaf, nullptr) << name.size();
        std::string once = unparse(p, 3);
        EXPECT_EQ(once, name);
        fname_parts again{};
        EXPECT_EQ(fname_parse(once.c_str(), "", &again), 0);
    }
    // A short name with a colon still loses its "./".
    fname_parts p = parse("./a:/b", "", 3);
    EXPECT_EQ(unparse(p, 3), "a:/b");
}

}  // namespace
