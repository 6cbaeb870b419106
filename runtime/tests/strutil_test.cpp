/*
 * Checks the text comparison, copy and skip helpers, and the file time helper, against inputs
 * whose results can be worked out by hand. The comparison tests look mainly at the sign of the
 * result, the copy tests at exact bytes, and the time test at a real file in a temporary directory
 * of its own. The tests share no state, so their order does not matter.
 */
#include "strutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zel;

namespace {

// Reduces a comparison result to -1, 0 or 1, since the comparisons may return a difference of
// character codes.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(TextCompare, NoCase) {
    struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"Processor", "PROCESSOR", 0},
        {"", "", 0},
        {"abc", "abd", -1},
        {"ABD", "abc", 1},
        {"ab", "abc", -1},  // end of text sorts first
        {"abc", "ab", 1},
        {"a_", "A[", 1},    // '_' (0x5F) above '[' (0x5B) after upper-casing
        {"\xe9", "a", -1},  // bytes above 0x7F count as negative chars
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(text_compare_nocase(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(name_compare_nocase(c.a, c.b)), c.sign);
    }
    // Pins the value and not just the sign: both characters are upper-cased before subtracting,
    // giving 67 - 68 = -1, where unfolded text would give 99 - 68 = 31.
    EXPECT_EQ(text_compare_nocase("abc", "abD"), 'C' - 'D');
}

TEST(TextCompare, NoCaseCounted) {
    EXPECT_EQ(text_compare_nocase_n("abc", "xyz", 0), 0);
    EXPECT_EQ(text_compare_nocase_n("reg", "REGISTERS", 3), 0);  // a typed beginning matches
    EXPECT_EQ(text_compare_nocase_n("REGISTERS", "reg", 3), 0);
    EXPECT_LT(text_compare_nocase_n("reg", "REGISTERS", 9), 0);  // past the end of a
    EXPECT_EQ(text_compare_nocase_n("Same", "sAME", 100), 0);
    EXPECT_EQ(sign(text_compare_nocase_n("abx", "aby", 3)), -1);
}

TEST(TextHelpers, DuplicateCopySkip) {
    EXPECT_EQ(text_duplicate(nullptr), nullptr);
    char *d = text_duplicate("name=value");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "name=value");
    std::free(d);

    char buf[8];
    // The filler makes a missing terminator visible: a NUL at buf[3] can only come from the copy.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(text_copy_n(buf, "abcdef", 3), buf);
    EXPECT_STREQ(buf, "abc");
    text_copy_n(buf, "ab\0cd", 5);  // exactly n bytes, NULs included
    EXPECT_EQ(buf[3], 'c');
    EXPECT_EQ(buf[5], '\0');

    EXPECT_STREQ(text_skip_blanks(" \t\r\n\v\fx y"), "x y");
    EXPECT_STREQ(text_skip_blanks(""), "");
    EXPECT_STREQ(text_skip_blanks("   "), "");
}

TEST(FileModTime, ReadsTimesAndMissingFiles) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/zel_strutil_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/f";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // The first element is the access time and the second the modification time; they differ so
    // that a mix-up would show.
    struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    EXPECT_EQ(file_mod_time(path.c_str()), 1234567890u);

    // A modification time of 0 falls back to the change time (set by now).
    struct timeval zero[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(utimes(path.c_str(), zero), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(file_mod_time(path.c_str()), unsigned(st.st_ctime));
    EXPECT_NE(file_mod_time(path.c_str()), 0u);

    EXPECT_EQ(file_mod_time((std::string(dir) + "/missing").c_str()), ~0u);
    EXPECT_EQ(int(file_mod_time((std::string(dir) + "/missing").c_str())), -1);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
