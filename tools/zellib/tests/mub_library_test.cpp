// The MUB format and the librarian's helpers, in process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "runtime/chunk_file.h"
#include "librarian.h"
#include "mub_library.h"
#include "tev_objects.h"
#include "cmake/test_files.h"

namespace fs = std::filesystem;

using zel_test::read_file;

namespace {

// Tests the MUB format functions and some librarian helpers by direct calls. The format tests
// build a library with mub_build and compare it with offsets worked out by hand, or overwrite
// single words and see what mub_read makes of them. Member checks use objects from
// tev_objects::make_object, damaged one place at a time. The librarian tests cover wildcards, the
// name hash, option parsing and the message catalogue. Members made by the helper here borrow
// their data vector, so that vector must live until mub_build has returned.
mub_member_out member(const std::string &name, const std::vector<uint8_t> &data,
                      std::vector<std::string> exports = {}) {
    // The fixed stamp of 1000 seconds differs from the library stamp of 0 used in the tests, so
    // mixing up the two would show.
    return mub_member_out{name, mub_time_from_seconds(1000), data.data(), uint32_t(data.size()), std::move(exports)};
}

TEST(MubTime, CentisecondsSince1900InTwoWords) {
    mub_time t = mub_time_from_seconds(0);
    // Second 0 is T = 0x336E996A00: the bits above the low 16 go to word0, and the low 16 bits,
    // 0x6A00, to the upper half of word1.
    EXPECT_EQ(t.word0, 0x336E99u);
    EXPECT_EQ(t.word1, 0x6A000000u);
    EXPECT_EQ(mub_time_seconds(t), 0);
    // This many seconds times 100 exceeds 32 bits, so the round trip fails if either conversion
    // computes in 32 bits.
    EXPECT_EQ(mub_time_seconds(mub_time_from_seconds(1781500000)), 1781500000);
    EXPECT_EQ(mub_time_seconds(mub_time{0, 0}), 0);  // before 1970
    // The second argument says whether the time is present; with 0 even a valid stamp is shown as
    // unset.
    EXPECT_EQ(lib_time_text(t, 0), "<unset date>");
}

TEST(MubLayout, NameFieldsEntriesAndChunkCounts) {
    EXPECT_EQ(mub_name_field(3), 4u);  // "a.o"
    EXPECT_EQ(mub_name_field(5), 8u);  // "abc.o"
    // A name whose length is already a multiple of 4 needs another word for its terminator.
    EXPECT_EQ(mub_name_field(4), 8u);
    std::vector<uint8_t> x = {1, 2, 3, 4, 5}, y = {9};
    for (int big : {0, 1}) {
        for (int with_symbols : {0, 1}) {
            // Two name lengths are used because "a.o" fills its field exactly with the terminator,
            // while "abc.o" needs padding.
            std::vector<mub_member_out> members = {member("a.o", x, {"alpha"}), member("abc.o", y, {"beta", "gamma"})};
            std::vector<uint8_t> bytes = mub_build(members, big, with_symbols, mub_time_from_seconds(0));
            chunk_file f;
            ASSERT_EQ(chunk_file_read(bytes.data(), bytes.size(), &f), CHUNK_OK);
            EXPECT_EQ(f.big_endian, big);
            // Three fixed chunks plus two members make 5, and the symbol table with its time stamp
            // adds 2.
            EXPECT_EQ(f.maximum, with_symbols ? 7u : 5u);
            EXPECT_EQ(f.used, f.maximum);
            // 12 header bytes and 16 per chunk entry: 92 for 5 chunks, 124 for 7.
            const uint32_t head = 12 + 16 * f.maximum;
            EXPECT_EQ(f.entries[0].offset, head);
            EXPECT_EQ(f.entries[1].offset, head + 8);
            EXPECT_EQ(f.entries[2].offset, head + 12);
            // Each entry is a 12-byte header, the name field and 8 bytes of time, so 12 + 4 + 8
            // and 12 + 8 + 8.
            EXPECT_EQ(f.entries[2].size, 24u + 28u);
            const uint8_t *dir = bytes.data() + f.entries[2].offset;
            // Chunks 0 to 2 are time, version and directory, so the first member is chunk 3.
            EXPECT_EQ(chunk_load_word(dir, big), 3u);
            EXPECT_EQ(chunk_load_word(dir + 4, big), 24u);
            // The data length leaves out the 12-byte entry header: a 4-byte name field plus 8
            // bytes of time.
            EXPECT_EQ(chunk_load_word(dir + 8, big), 12u);
            EXPECT_EQ(chunk_load_word(dir + 24 + 4, big), 28u);
            // Time stamps in the library's byte order.
            EXPECT_EQ(chunk_load_word(bytes.data() + head, big), 0x336E99u);
            EXPECT_EQ(chunk_load_word(bytes.data() + head + 4, big), 0x6A000000u);
            EXPECT_EQ(chunk_load_word(bytes.data() + head + 8, big), 1u);
            // Members padded to 4 in order after the directory.
            EXPECT_EQ(f.entries[3].offset, head + 12 + 52);
            EXPECT_EQ(f.entries[3].size, 5u);
            // The first member has 5 bytes but takes up 8, while its recorded size stays 5.
            EXPECT_EQ(f.entries[4].offset, head + 12 + 52 + 8);

            mub_library lib;
            std::string problem;
            ASSERT_EQ(mub_read(bytes.data(), bytes.size(), 1, &lib, &problem), MUB_OK) << problem;
            EXPECT_EQ(lib.big_endian, big);
            ASSERT_EQ(lib.directory.size(), 2u);
            EXPECT_EQ(lib.directory[1].name, "abc.o");
            // The entry's data points into bytes, so this compares the stored member in place.
            EXPECT_EQ(std::vector<uint8_t>(lib.directory[0].data, lib.directory[0].data + 5), x);
            EXPECT_EQ(lib.directory[0].time.word0, mub_time_from_seconds(1000).word0);
            EXPECT_EQ(lib.has_symbol_table, with_symbols);
            if (with_symbols) {
                ASSERT_EQ(lib.symbols.size(), 3u);
                EXPECT_EQ(lib.symbols[2].name, "gamma");
                // "gamma" is an export of the second member, so its number has to lead to "abc.o"
                // and not to the first entry.
                EXPECT_EQ(mub_symbol_member(lib, lib.symbols[2])->name, "abc.o");
                EXPECT_EQ(lib.symbols[0].member, 3u);
            }
        }
    }
}

// Turns a freshly built library into one without a version by renaming a chunk id and rewriting
// the member numbers in place. No offset changes, so the chunk positions read beforehand stay
// valid.
TEST(MubRead, OldLibraryNamesMembersByPosition) {
    std::vector<uint8_t> x = {1}, y = {2};
    std::vector<uint8_t> bytes =
        mub_build({member("x.o", x, {"sx"}), member("y.o", y, {"sy"})}, 0, 1, mub_time_from_seconds(0));
    chunk_file f;
    chunk_file_read(bytes.data(), bytes.size(), &f);
    // Without LIB_VRSN the symbol table holds directory positions.
    std::memcpy(bytes.data() + 12 + 16, "OLD_VRSN", 8);
    // With two members the chunks are time, version, directory, members 3 and 4, OFL_TIME as 5 and
    // OFL_SYMT as 6.
    const chunk_entry &symt = f.entries[6];
    // The entry for "sx" takes a 12-byte header and a 4-byte name field, so the second one starts
    // 16 bytes on.
    uint32_t second = symt.offset + 12 + mub_name_field(2);
    // The builder stored chunk indices 3 and 4; positions 1 and 2 take their place.
    chunk_store_word(bytes.data() + symt.offset, 1, 0);
    chunk_store_word(bytes.data() + second, 2, 0);
    mub_library lib;
    ASSERT_EQ(mub_read(bytes.data(), bytes.size(), 1, &lib, nullptr), MUB_OK);
    EXPECT_FALSE(lib.has_version);
    EXPECT_EQ(mub_symbol_member(lib, lib.symbols[0])->name, "x.o");
    EXPECT_EQ(mub_symbol_member(lib, lib.symbols[1])->name, "y.o");
    // The time chunk is still there, but without a version the flag passed is false and the date
    // shows as unset.
    EXPECT_EQ(lib_time_text(lib.time, lib.has_version && lib.has_time), "<unset date>");
}

// Every length and offset is checked against the file: a damaged library
// is reported, never looped on or read beyond its end.
TEST(MubRead, DamagedLibrariesAreReported) {
    std::vector<uint8_t> x = {1, 2, 3, 4};
    const std::vector<uint8_t> good =
        mub_build({member("x.o", x, {"s"}), member("y.o", x)}, 0, 1, mub_time_from_seconds(0));
    chunk_file f;
    chunk_file_read(good.data(), good.size(), &f);
    const uint32_t dir = f.entries[2].offset, symt = f.entries[6].offset;
    // Each case overwrites one 32-bit word of a good library. Words 0, 4 and 8 of the file are the
    // magic, the maximum and the used count. Chunk entry k starts at 12 + 16 * k, with its offset
    // at +8 and its size at +12.
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        int expected;
    } cases[] = {
        {"zero directory entry length", dir + 4, 0, MUB_DAMAGED},
        {"entry length past the table", dir + 4, 0x10000, MUB_DAMAGED},
        {"data length past the entry", dir + 8, 100, MUB_DAMAGED},
        {"data length without a time stamp", dir + 8, 4, MUB_DAMAGED},
        {"chunk index beyond the maximum", dir, 99, MUB_DAMAGED},
        {"member offset outside the file", 12 + 16 * 3 + 8, 0xFFFFFFF0, MUB_DAMAGED},
        {"member size outside the file", 12 + 16 * 3 + 12, 0x7FFFFFFF, MUB_DAMAGED},
        {"directory outside the file", 12 + 16 * 2 + 12, 0xFFFFFF, MUB_DAMAGED},
        {"zero symbol entry length", symt + 4, 0, MUB_DAMAGED},
        {"time chunk too short", 12 + 12, 4, MUB_DAMAGED},
        {"used above maximum", 8, 8, MUB_NOT_LIBRARY},
        {"bad magic", 0, 0x12345678, MUB_NOT_LIBRARY},
        {"maximum beyond the file", 4, 0x40000000, MUB_DAMAGED},
    };
    for (const Case &k : cases) {
        // A fresh copy for each case, so that exactly one word is wrong at a time.
        std::vector<uint8_t> bytes = good;
        chunk_store_word(bytes.data() + k.at, k.value, 0);
        mub_library lib;
        std::string problem;
        EXPECT_EQ(mub_read(bytes.data(), bytes.size(), 1, &lib, &problem), k.expected) << k.what;
        // MUB_NOT_LIBRARY carries no text, so a description is demanded just for damage.
        if (k.expected == MUB_DAMAGED) {
            EXPECT_FALSE(problem.empty()) << k.what;
        }
    }
    // A deleted entry (chunk index 0) is skipped, not an error.
    std::vector<uint8_t> bytes = good;
    // The first word of a directory entry is its chunk index.
    chunk_store_word(bytes.data() + dir, 0, 0);
    mub_library lib;
    ASSERT_EQ(mub_read(bytes.data(), bytes.size(), 1, &lib, nullptr), MUB_OK);
    // The deleted entry still takes its place in the vector, so the next member stays at position
    // 1.
    EXPECT_EQ(lib.directory[0].chunk_index, 0u);
    EXPECT_EQ(lib.directory[1].name, "y.o");
}

TEST(MubRead, EmptyLibraryIsValid) {
    for (int with_symbols : {0, 1}) {
        std::vector<uint8_t> bytes = mub_build({}, 1, with_symbols, mub_time_from_seconds(0));
        mub_library lib;
        ASSERT_EQ(mub_read(bytes.data(), bytes.size(), 1, &lib, nullptr), MUB_OK);
        EXPECT_TRUE(lib.directory.empty());
        EXPECT_TRUE(lib.big_endian);
        // Even with_symbols = 1 gives no table here: OFL_SYMT is written with size 0, which
        // mub_read takes as absent.
        EXPECT_EQ(lib.has_symbol_table, 0);
    }
}

TEST(MubMember, ExportsOfRealObjects) {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("mub_member_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (bool big : {false, true}) {
        std::string path = (dir / "m.o").string();
        tev_objects::make_object(path, big, {"exported_one", "exported_two"}, {"local"});
        std::vector<uint8_t> data = read_file(path);
        std::vector<std::string> names;
        EXPECT_EQ(mub_member_exports(data.data(), data.size(), big, &names), MEMBER_OK);
        // The local label is in the object too, and must not be among the names.
        EXPECT_EQ(names, (std::vector<std::string>{"exported_one", "exported_two"}));
        EXPECT_EQ(mub_member_exports(data.data(), data.size(), !big, &names), MEMBER_DIFF_SEX);

        chunk_file f;
        chunk_file_read(data.data(), data.size(), &f);
        std::vector<uint8_t> bad = data;
        // The damage below relies on the chunk order of the object writer: entry 0 is OBJ_HEAD, 2
        // is OBJ_SYMT and 3 is OBJ_STRT. Renaming an id hides the chunk without moving any data.
        std::memcpy(bad.data() + 12 + 16 * 2, "NOT_SYMT", 8);
        EXPECT_EQ(mub_member_exports(bad.data(), bad.size(), big, &names), MEMBER_NO_SYMBOL_TABLE);
        bad = data;
        std::memcpy(bad.data() + 12 + 16 * 3, "NOT_STRT", 8);
        EXPECT_EQ(mub_member_exports(bad.data(), bad.size(), big, &names), MEMBER_NO_STRING_TABLE);
        bad = data;
        std::memcpy(bad.data() + 12, "NOT_HEAD", 8);
        EXPECT_EQ(mub_member_exports(bad.data(), bad.size(), big, &names), MEMBER_BAD);
        bad = data;
        // The word at offset 12 of OBJ_HEAD is the symbol count.
        chunk_store_word(bad.data() + f.entries[0].offset + 12, 1000, big);  // more symbols than OBJ_SYMT
        EXPECT_EQ(mub_member_exports(bad.data(), bad.size(), big, &names), MEMBER_BAD);
        bad = data;
        // 16 bytes in is the name offset of the second symbol record. That record has to be an
        // exported one, because names of other symbols are not checked.
        chunk_store_word(bad.data() + f.entries[2].offset + 16, 0xFFFF, big);  // name offset beyond OBJ_STRT
        EXPECT_EQ(mub_member_exports(bad.data(), bad.size(), big, &names), MEMBER_BAD);
        // The first 20 bytes keep the magic, so this is an object cut short and not a foreign
        // file.
        EXPECT_EQ(mub_member_exports(data.data(), 20, big, &names), MEMBER_BAD);
        const uint8_t text[] = "plain text, not an object";
        EXPECT_EQ(mub_member_exports(text, sizeof text, big, &names), MEMBER_NOT_CHUNK_FILE);
    }
    fs::remove_all(dir);
}

TEST(Librarian, WildcardMatch) {
    struct Case {
        const char *pattern, *name;
        int matches;
    } cases[] = {
        {"*", "", 1},          {"*", "anything.o", 1}, {"?.o", "a.o", 1},   {"?.o", "ab.o", 0},   {"X*.O", "xyz.o", 1},
        {"a*b*c", "aXbYc", 1}, {"a*b*c", "aXbYcZ", 0}, {"*.o", "x.obj", 0}, {"cr*", "create", 1}, {"cr*", "cn", 0},
        {"files", "FILES", 1}, {"a**?", "ab", 1},      {"abc", "ab", 0},    {"ab", "abc", 0},
    };
    // lib_wildcard_match returns 0 for a match, so the result is turned round before the
    // comparison.
    for (const Case &k : cases)
        EXPECT_EQ(lib_wildcard_match(k.pattern, k.name) == 0, bool(k.matches)) << k.pattern << " " << k.name;
    // Many stars on a long name stay quick (no exponential back-tracking).
    std::string name(5000, 'a');
    // The name holds no "b", so the match must fail after every star has had its chance. A matcher
    // that retries all earlier stars would not finish in reasonable time on 5000 characters.
    EXPECT_NE(lib_wildcard_match("*a*a*a*a*a*a*a*a*b", name.c_str()), 0);
}

TEST(Librarian, NameHashIsTheElfHashLow15Bits) {
    EXPECT_EQ(lib_name_hash(""), 0u);
    EXPECT_EQ(lib_name_hash("a"), 0x61u);
    // Each character shifts the value by 4 bits and adds its code: 0x610 + 0x62 = 0x672.
    EXPECT_EQ(lib_name_hash("ab"), (0x61u << 4) + 0x62);
    // From eight characters on the top bits fold back in.
    EXPECT_EQ(lib_name_hash("abcdefgh"), 0x3AA8u);
    EXPECT_EQ(lib_name_hash("a_rather_long_member_name.o"), 0x734Fu);
    EXPECT_LT(lib_name_hash("a_rather_long_member_name.o"), 0x8000u);
}

TEST(Librarian, ViaFileWordsAndOptionLongForms) {
    EXPECT_EQ(lib_split_words("  -c lib.a 'two words.o'\n\tx.o\r\n"),
              (std::vector<std::string>{"-c", "lib.a", "two words.o", "x.o"}));
    // Quotes join with the text around them, and a quoted nothing still counts as a word.
    EXPECT_EQ(lib_split_words("a''b ''"), (std::vector<std::string>{"ab", ""}));

    lib_options o;
    // The operation, the library and the table option are given in long form here. Words that
    // belong to no option become the names.
    lib_parse_options({"-create", "-library", "lib.a", "-object", "-p", "x.o", "y.o"}, &o);
    EXPECT_EQ(o.operation, LIB_OP_CREATE);
    EXPECT_EQ(o.library, "lib.a");
    EXPECT_EQ(o.symbol_table, 1);
    EXPECT_EQ(o.keep_path, 1);
    EXPECT_EQ(o.names, (std::vector<std::string>{"x.o", "y.o"}));

    lib_options g;
    // Covers letters joined behind one dash and in upper case. The first bare word becomes the
    // library, and the word after -t is taken as the folder and not as a name.
    lib_parse_options({"-LS", "lib.a", "-e", "m*", "-t", "out"}, &g);
    EXPECT_EQ(g.list, 1);
    EXPECT_EQ(g.symbol_list, 1);
    EXPECT_EQ(g.operation, LIB_OP_EXTRACT);
    EXPECT_EQ(g.target_directory, "out");
    EXPECT_EQ(g.names, (std::vector<std::string>{"m*"}));

    lib_options q;
    // Words given directly are not split again, so a quote or blank in them is plain text.
    lib_parse_options({"-c", "lib.a", "it's here.o"}, &q);
    EXPECT_EQ(q.names, (std::vector<std::string>{"it's here.o"}));

    // In order: two operations, an unknown letter in a group, -t without a folder, -v without a
    // file, and two libraries.
    struct Bad {
        std::vector<std::string> words;
    } bad[] = {
        {{"-c", "-d", "lib.a"}}, {{"-cq", "lib.a"}}, {{"-e", "lib.a", "-t"}}, {{"-v"}}, {{"-l", "a", "-lib", "b"}}};
    for (const Bad &b : bad) {
        lib_options x;
        EXPECT_THROW(lib_parse_options(b.words, &x), LibExit) << b.words[0];
    }
}

// Every tag the librarian uses has a text in the catalogue it ships.
TEST(Librarian, CatalogueHasEveryTag) {
    // Scans the source text for string literals that begin with msg_, so a new message is covered
    // without being listed here.
    std::ifstream source(std::string(ZEL_SOURCE_DIR) + "/tools/zellib/librarian.cpp");
    std::string code((std::istreambuf_iterator<char>(source)), {});
    std::ifstream catalogue(std::string(ZEL_SOURCE_DIR) + "/tools/zellib/zellib.err");
    std::set<std::string> tags;
    for (std::string line; std::getline(catalogue, line);)
        if (!line.empty() && line[0] != '#') tags.insert(line.substr(0, line.find(':')));
    int used = 0;
    const std::string open = "\"msg_";
    for (size_t at = code.find(open); at != std::string::npos; at = code.find(open, at + 1)) {
        size_t end = code.find('"', at + 1);
        std::string t = code.substr(at + 1, end - at - 1);
        // A literal with other characters in it is not a plain tag and is skipped.
        if (t.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
        used++;
        EXPECT_TRUE(tags.count(t)) << t;
    }
    // If the source could not be opened or the pattern found nothing, the loop would pass without
    // a single check. This bound catches that.
    EXPECT_GT(used, 40);
}

}  // namespace
