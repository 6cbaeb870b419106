/*
 * Loads message catalogues, text files of tag:text lines, and checks what looking up and printing
 * their tags gives; later tests cover the formatter by itself and the search for tool files.
 * Loaded catalogues are shared by the whole process, so the fixture frees them before and after
 * each test. Formatting takes two steps: nls_collect_args walks the format and fetches the
 * caller's arguments into numbered slots, then nls_format prints from the slots, which lets "%2$s"
 * come before "%1$s".
 */
#include "msgcat.h"
#include "toolfile.h"
#include "cmake/test_files.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace zel;
namespace fs = std::filesystem;

namespace {

const std::string data = ZEL_TEST_DATA;

// Each test starts with no catalogue and a scratch directory as the
// current directory.
class Catalogue : public ::testing::Test {
  protected:
    fs::path dir, home;
    void SetUp() override {
        // A null catalogue frees every loaded one, so a test does not see tags left by another.
        msg_free(nullptr);
        home = fs::current_path();
        // The process id and test name keep tests running at the same time apart. A directory left
        // by an earlier process with the same id is removed first.
        dir = fs::temp_directory_path() / ("msgcat_test." + std::to_string(getpid()) + "." +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        msg_free(nullptr);
        // Leaves the scratch directory before deleting it, so that the process does not keep a
        // current directory that is gone.
        fs::current_path(home);
        fs::remove_all(dir);
    }
    std::string write(const std::string &name, const std::string &bytes) {
        zel_test::write_text(dir / name, bytes);
        return (dir / name).string();
    }
    // Loads with stderr captured, so the complaints about bad lines can be compared as text. The
    // result is null when the load fails, and the capture is ended either way.
    msg_catalogue load_quiet(const std::string &path, std::string *errors = nullptr) {
        ::testing::internal::CaptureStderr();
        msg_catalogue c = msg_load_file(path.c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        if (errors) *errors = err;
        return c;
    }
};

std::string format(const char *f, ...) {
    va_list ap;
    va_start(ap, f);
    // The same format must go to both steps, since the slots are filled according to its
    // conversions. The text is copied into s before va_end.
    std::string s = nls_format(f, nls_collect_args(f, ap));
    va_end(ap);
    return s;
}

}  // namespace

TEST_F(Catalogue, FileFormat) {
    std::string err;
    std::string path = data + "/first.err";
    // A badly formed line is reported with its number and skipped; the load still succeeds and the
    // other tags are usable.
    ASSERT_TRUE(load_quiet(path, &err));
    EXPECT_EQ(err, "\"" + path + "\", line 10: Badly formed line in message file.\n");
    EXPECT_STREQ(msg_lookup("greeting"), "Hello, %s!\n");
    EXPECT_STREQ(msg_lookup("a"), "b:c");
    EXPECT_STREQ(msg_lookup("joined"), "one   two");
    EXPECT_STREQ(msg_lookup("escapes"), "q\"'?\\\a\b\f\n\r\t\v end");
    // Hexadecimal escapes are not decoded: the backslash and the characters after it stay as
    // written.
    EXPECT_STREQ(msg_lookup("hex"), "\\x41");
    EXPECT_STREQ(msg_lookup("twice"), "new");
    // Tags are matched with case, and a missing tag gives a readable text rather than null.
    EXPECT_STREQ(msg_lookup("Greeting"), "<tag \"Greeting\" not found in message file>\n");
}

TEST_F(Catalogue, LineEndsOfEveryKind) {
    std::string err;
    std::string path = data + "/second.err";
    ASSERT_TRUE(load_quiet(path, &err));
    EXPECT_STREQ(msg_lookup("shared"), "from second");
    EXPECT_STREQ(msg_lookup("only_second"), "two");
    EXPECT_STREQ(msg_lookup("after_cr"), "yes");
    EXPECT_STREQ(msg_lookup("after_lfcr"), "yes");
    EXPECT_STREQ(msg_lookup("last"), "end");
    // The reported number also fixes how the mixed line ends are counted.
    EXPECT_EQ(err, "\"" + path + "\", line 8: Badly formed line in message file.\n");
}

TEST_F(Catalogue, NulEndsTheFile) {
    ASSERT_TRUE(msg_load_file(write("nul.err", std::string("a:1\nb:2\0c:3\n", 12).c_str()).c_str()));
    EXPECT_STREQ(msg_lookup("b"), "2");
    EXPECT_STREQ(msg_lookup("c"), "<tag \"c\" not found in message file>\n");
}

TEST_F(Catalogue, LaterCatalogueReplacesAndFreeingKeepsTheOthers) {
    msg_catalogue first = load_quiet(data + "/first.err");
    msg_catalogue second = load_quiet(data + "/second.err");
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(msg_lookup("shared"), "from second");
    msg_free(second);
    EXPECT_STREQ(msg_lookup("shared"), "from first");  // the earlier text is back
    EXPECT_STREQ(msg_lookup("greeting"), "Hello, %s!\n");
    EXPECT_STREQ(msg_lookup("only_second"), "<tag \"only_second\" not found in message file>\n");
    msg_free(second);  // a second free of the same catalogue does nothing

    second = load_quiet(data + "/second.err");
    // Freed in the opposite order this time: the older catalogue goes while the newer one still
    // overrides its "shared" tag.
    msg_free(first);  // freeing the first keeps the second's tags
    EXPECT_STREQ(msg_lookup("only_second"), "two");
    EXPECT_STREQ(msg_lookup("shared"), "from second");
    EXPECT_STREQ(msg_lookup("greeting"), "<tag \"greeting\" not found in message file>\n");
    msg_free(second);
}

TEST_F(Catalogue, MessagesFileIsTriedFirst) {
    EXPECT_STREQ(msg_lookup("hello"), "<tag \"hello\" not found in message file>\n");
    write("messages", "hello:from messages\n");
    EXPECT_STREQ(msg_lookup("hello"), "from messages");  // retried until a load succeeds
}

TEST_F(Catalogue, OpenSearchesZelerrAndRecordsFailures) {
    fs::create_directories(dir / "cats");
    fs::create_directories(dir / "cats2/demo_tool.err");  // a directory does not count
    fs::copy_file(data + "/demo_tool.err", dir / "cats" / "demo_tool.err");
    // The list starts with an empty element, then names a directory where demo_tool.err is itself
    // a directory; the search has to pass both to reach the real file.
    std::string list = ":" + (dir / "cats2").string() + ":" + (dir / "cats").string();
    setenv("ZELERR", list.c_str(), 1);
    msg_catalogue tool = msg_open(nullptr, "demo_tool");
    // Removed before the assertion, which would leave the test on failure and let the variable
    // reach later tests.
    unsetenv("ZELERR");
    ASSERT_TRUE(tool);
    EXPECT_STREQ(msg_lookup("tool_message"), "from the tool catalogue");

    EXPECT_EQ(msg_open(nullptr, "absent_tool"), nullptr);
    // Once an open has failed, the text for a missing tag says so, although another catalogue is
    // loaded and still answers.
    EXPECT_STREQ(msg_lookup("x"), "<tag \"x\" not found - message file did not open>\n");
    char buf[128];
    int n = msg_sprintf(buf, "y");
    EXPECT_EQ(n, int(std::strlen(buf)) + 1);
    EXPECT_STREQ(buf, "<tag \"y\" not found - message file did not open>\n");

    EXPECT_EQ(load_quiet(dir.string()), nullptr);
    EXPECT_STREQ(msg_lookup("tool_message"), "from the tool catalogue");
}

TEST_F(Catalogue, FullTableRefusesTheCatalogueAndKeepsTheRest) {
    ASSERT_TRUE(load_quiet(data + "/first.err"));
    std::string many;
    // The table has room for 2048 tags, so 2100 cannot fit.
    for (int i = 0; i < 2100; ++i) many += "tag" + std::to_string(i) + ":text " + std::to_string(i) + "\n";
    msg_open(nullptr, "no_such_tool");  // turns on the recording of failures
    EXPECT_EQ(msg_load_file(write("many.err", many).c_str()), nullptr);
    // The catalogue is refused as a whole: even tag5, which came long before the table filled, is
    // not kept.
    EXPECT_STREQ(msg_lookup("tag5"), "<tag \"tag5\" not found - hash table full>\n");
    EXPECT_STREQ(msg_lookup("greeting"), "Hello, %s!\n");
    // Up to the table's size a catalogue loads whole.
    msg_free(nullptr);
    many.clear();
    // Exactly the table's size, which fits only because everything was freed just before.
    for (int i = 0; i < 2048; ++i) many += "tag" + std::to_string(i) + ":text " + std::to_string(i) + "\n";
    ASSERT_TRUE(msg_load_file(write("fits.err", many).c_str()));
    EXPECT_STREQ(msg_lookup("tag2047"), "text 2047");
    EXPECT_STREQ(msg_lookup("tag0"), "text 0");
}

TEST_F(Catalogue, NotFoundFormatFromTheCatalogueIsPrintedSafely) {
    ASSERT_TRUE(msg_load_file(write("m.err", "msg_lookup_failed:missing %s %s %d %n\n").c_str()));
    // Only the tag is supplied as an argument. The second %s, the %d and the %n print nothing, and
    // the three spaces between the conversions remain.
    EXPECT_STREQ(msg_lookup("zzz"), "missing zzz   ");
}

TEST_F(Catalogue, PrintingTags) {
    ASSERT_TRUE(load_quiet(data + "/first.err"));
    char buf[64];
    // The count includes the terminator: "y x" is 3 characters and gives 4. msg_snprintf counts
    // the same way, while msg_fprintf below returns 14 for its 14 characters.
    EXPECT_EQ(msg_sprintf(buf, "swap", "x", "y"), 4);
    EXPECT_STREQ(buf, "y x");
    // The result is the size the whole text needs, 14 characters and a terminator, although only 5
    // characters fit into the 6 bytes.
    EXPECT_EQ(msg_snprintf(buf, 6, "greeting", "world"), 15);
    EXPECT_STREQ(buf, "Hello");
    msg_sprintf(buf, "width", 4, 7);
    EXPECT_STREQ(buf, "[   7]");
    FILE *f = std::tmpfile();
    EXPECT_EQ(msg_fprintf(f, "greeting", "there"), 14);
    std::rewind(f);
    char back[64] = {};
    std::fread(back, 1, sizeof back - 1, f);
    std::fclose(f);
    EXPECT_STREQ(back, "Hello, there!\n");
}

TEST(PositionalPrinting, Conversions) {
    int count = -1;
    EXPECT_EQ(format("%2$s %1$s", "x", "y"), "y x");
    EXPECT_EQ(format("%s and %d", "a", 5), "a and 5");
    // Each '*' takes the next argument ahead of the value: 5 is the width for 42, then 6 and 2 are
    // the width and precision that turn "abcdef" into "ab" and four spaces.
    EXPECT_EQ(format("%*d|%-*.*s|", 5, 42, 6, 2, "abcdef"), "   42|ab    |");
    EXPECT_EQ(format("%2$*1$d", 4, 9), "   9");
    EXPECT_EQ(format("%.3f %e %G", 3.14159, 1.5, 0.25), "3.142 1.500000e+00 0.25");
    EXPECT_EQ(format("%ld %lu %lx", -(1L << 40), ULONG_MAX, 0xABCDEF012ul),
              "-1099511627776 18446744073709551615 abcdef012");
    EXPECT_EQ(format("%x %X %o %c %u %+d %#x", 255, 255, 8, 'A', 7u, 3, 16), "ff FF 10 A 7 +3 0x10");
    EXPECT_EQ(format("%-4d|% d", -1, 2), "-1  | 2");
    EXPECT_EQ(format("100%% sure%%"), "100% sure%");
    EXPECT_EQ(format("end%"), "end");
    EXPECT_EQ(format("cut %5"), "cut ");
    EXPECT_EQ(format("a%yb%s", "c"), "abc");  // an unknown conversion prints nothing and takes no argument
    // A numbered conversion does not advance the count for unnumbered ones, so the plain %s still
    // starts at the first slot.
    EXPECT_EQ(format("%1$s%s", "r"), "rr");
    EXPECT_EQ(format("%1$d %1$s", 5), "5 ");  // a slot keeps the kind of its first use
    // Unlike an unknown conversion, %n uses up its argument: the pointer is passed over and %s
    // gets "z".
    EXPECT_EQ(format("%n%s", &count, "z"), "z");
    EXPECT_EQ(count, -1);  // %n never writes
    EXPECT_EQ(format("%s", static_cast<const char *>(nullptr)), "(null)");
}

// The conversions printed without the library print as it does.
TEST(PositionalPrinting, PlainConversionsPrintAsTheLibraryDoes) {
    // Prints through snprintf with the same values, so the expected text comes from the library
    // itself.
    auto library = [](const char *f, auto... values) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, f, values...);
        return std::string(buffer);
    };
    // INT_MIN is included because its magnitude does not fit in an int, and "%1d" because its
    // width is smaller than most of the values.
    for (const char *f : {"%d", "%i", "%5d", "%05d", "%1d", "%012d", "%0d"})
        for (int v : {0, 7, -7, 42, -42, 123456, INT_MIN, INT_MAX}) EXPECT_EQ(format(f, v), library(f, v)) << f << v;
    for (const char *f : {"%u", "%8u", "%x", "%X", "%08X", "%04x", "%1X"})
        for (unsigned v : {0u, 9u, 10u, 0xABCu, 0x80000000u, UINT_MAX}) EXPECT_EQ(format(f, v), library(f, v)) << f << v;
    for (const char *f : {"%s", "%6s", "%1s"})
        for (const char *v : {"", "ab", "abcdefgh"}) EXPECT_EQ(format(f, v), library(f, v)) << f << v;
    // A negative precision counts as none and prints the whole text, 0 prints nothing of it, and
    // 20 is beyond its end.
    for (int precision : {-1, 0, 2, 8, 20}) {
        EXPECT_EQ(format("%.*s", precision, "abcdefgh"), library("%.*s", precision, "abcdefgh")) << precision;
        EXPECT_EQ(format("%1$5d %2$08X %4$.*3$s", 12, 0xBEEFu, precision, "line text"),
                  library("%5d %08X %.*s", 12, 0xBEEFu, precision, "line text"))
            << precision;
    }
}

TEST(PositionalPrinting, GapsAreNeverFetched) {
    // The type of argument 1 is unknown when no conversion names it, so it cannot be stepped over
    // to reach argument 2. Both slots stay empty.
    EXPECT_EQ(format("%2$s"), "");
    va_list none;
    auto collect = [&](const char *f, ...) {
        va_start(none, f);
        nls_args *a = nls_collect_args(f, none);
        va_end(none);
        return a;
    };
    nls_args *a = collect("%2$s");
    EXPECT_EQ(a->slot[0].kind, nls_arg::empty);
    EXPECT_EQ(a->slot[1].kind, nls_arg::empty);  // no caller argument was read
    // The missing second argument stops the fetching, so slot 3 stays empty although its own type
    // is known.
    a = collect("%1$s %3$d", "first");
    EXPECT_EQ(a->slot[0].kind, nls_arg::pointer);
    EXPECT_EQ(a->slot[2].kind, nls_arg::empty);
    EXPECT_EQ(nls_format("%1$s %3$d", a), "first ");
}

TEST(PositionalPrinting, TwentySlotsAtMost) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "%d";
    EXPECT_EQ(format(twenty.c_str(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
              "01234567890123456789");
    std::string more = twenty + "%d";
    // Twenty-one conversions end the program with status 1. EXPECT_EXIT runs the call in a child
    // process, so the test program itself goes on.
    EXPECT_EXIT(format(more.c_str(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0),
                ::testing::ExitedWithCode(1), "\\*\\* NLS Fatal Error: Too many arguments in format string\n");
    // A conversion too long to be a message is left out rather than allocated.
    EXPECT_EQ(format("[%999999999d]", 1), "[]");
    // These digits exceed what an int can hold; the conversion is dropped and the text around it
    // is kept.
    EXPECT_EQ(format("[%.99999999999999999999d]", 1), "[]");
    EXPECT_EQ(format("[%*d]", 1 << 30, 1), "[]");
    EXPECT_EQ(format("[%-*d]", -3, 1), "[1  ]");  // a negative '*' width pads on the right
    // The width is only 5, but its 60 leading zeros make the conversion itself too long, and it is
    // left out like the others.
    EXPECT_EQ(format(("[%" + std::string(60, '0') + "5d]").c_str(), 1), "[]");
}

TEST_F(Catalogue, ToolFileSearchOrder) {
    for (const char *d : {"envdir", "lib", "path"}) fs::create_directories(dir / d);
    // both.cfg exists in two places, so the path returned tells which one was searched first; the
    // other names exist in one place each.
    write("envdir/both.cfg", "");
    write("lib/both.cfg", "");
    write("lib/libonly", "");
    write("path/pathonly.x", "");
    write("here.cfg", "");
    setenv("ZELTESTDIRS", (dir / "envdir").c_str(), 1);
    // The leading empty elements must not keep the search from reaching the real directory.
    setenv("ZELLIB", ("::" + (dir / "lib").string()).c_str(), 1);
    // Copied into a string because setenv may invalidate the pointer getenv returned; the copy is
    // also what restores PATH later.
    std::string path = getenv("PATH");
    setenv("PATH", (path + ":" + (dir / "path").string()).c_str(), 1);
    EXPECT_STREQ(find_tool_file(nullptr, "ZELTESTDIRS", "here", "cfg"), "here.cfg");
    EXPECT_EQ(std::string(find_tool_file(nullptr, "ZELTESTDIRS", "both", "cfg")), (dir / "envdir/both.cfg").string());
    EXPECT_EQ(std::string(find_tool_file(nullptr, nullptr, "both", "cfg")), (dir / "lib/both.cfg").string());
    // A variable that is not set is passed over, and the search goes on to ZELLIB.
    EXPECT_EQ(std::string(find_tool_file(nullptr, "UNSET_VARIABLE", "libonly", nullptr)),
              (dir / "lib/libonly").string());
    EXPECT_EQ(std::string(find_tool_file(nullptr, nullptr, "pathonly", "x")), (dir / "path/pathonly.x").string());
    EXPECT_EQ(find_tool_file(nullptr, nullptr, "envdir", nullptr), nullptr);  // a directory
    EXPECT_EQ(find_tool_file(nullptr, nullptr, "nowhere", "cfg"), nullptr);
    EXPECT_EQ(find_tool_file(nullptr, nullptr, nullptr, "cfg"), nullptr);
    setenv("PATH", path.c_str(), 1);
    unsetenv("ZELLIB");
    unsetenv("ZELTESTDIRS");
    // The running program's own directory comes before the lists.
    fs::path exe = fs::read_symlink("/proc/self/exe");
    std::string own = exe.filename().string();
    EXPECT_EQ(std::string(find_tool_file(nullptr, nullptr, own.c_str(), nullptr)), exe.string());
}
