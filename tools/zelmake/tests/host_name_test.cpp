/*
 * Checks how file names are rewritten in host style and how a program name and the position of a
 * suffix are found, by comparing results with fixed texts.
 */
#include "host_name.h"

#include <gtest/gtest.h>

namespace zelmake {
namespace {

TEST(host_name, names_are_written_in_host_style) {
    struct row {
        const char *in, *out;
    } rows[] = {
        {"a.c", "a.c"},
        {"dir\\sub\\a.c", "dir/sub/a.c"},
        {"c:\\obj\\a.o", "c:/obj/a.o"},
        {"\\root\\x", "/root/x"},
        {"/usr/include/stdio.h", "/usr/include/stdio.h"},
        {"./a.c", "a.c"},
        {".\\a.c", "a.c"},
        {"src/./a.c", "src/a.c"},
        {"..\\up\\a.c", "../up/a.c"},
        {"../a.c", "../a.c"},
        {".profile", ".profile"},
        {"-c", "-c"},
        {".", "."},
        {"\\\\server\\share\\f", "\\\\server/share/f"},
    };
    for (const row &r : rows) EXPECT_EQ(host_file_name(r.in), r.out) << r.in;
}

TEST(host_name, program_base_name_and_suffix) {
    EXPECT_EQ(program_base_name("/work/build/bin/zelmake", 32), "zelmake");
    EXPECT_EQ(program_base_name("C:\\tools\\ZELMAKE.EXE", 32), "ZELMAKE");
    // With a limit of 32, forty characters are cut to 31.
    EXPECT_EQ(program_base_name(std::string(40, 'm'), 32), std::string(31, 'm'));
    // The dot at index 3 belongs to the directory, so the one at index 10 counts. Without a dot in
    // the last part the result is npos.
    EXPECT_EQ(name_suffix_dot("dir.d/file.c"), 10u);
    EXPECT_EQ(name_suffix_dot("dir.d/file"), std::string::npos);
}

}  // namespace
}  // namespace zelmake
