/*
 * Checks how one line of tool output is split into tool, file, text, severity, line and column,
 * and how section sizes are printed. Two tests run tables of literal lines through
 * kiv_parse_output_line, one for messages and one for object-to-source dependencies; the last
 * gives hand-filled reports to kiv_size_fields. The tests share no state, so a new line shape
 * needs just a new table row.
 */
#include "kiv_message.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char *line;
    const char *tool;  // nullptr: none
    const char *file;
    const char *text;
    // 0 when no severity word is found, then 1 information, 2 warning, 3 error, 4 serious error, 5
    // fatal.
    int severity;
    // -1 when the line gives no number. C prefixes count: 0x1F is 31 and 017 is 15.
    int line_no;
    // 0xFFFF stands for no column.
    int column;
};

TEST(OutputLine, TableOfRealLookingLines) {
    const LineCase cases[] = {
        {"Linker: (Warning) symbol unused", "Linker", nullptr, "symbol unused", 2, -1, 0xFFFF},
        {"zellinker: (Error) undefined symbol main", "zellinker", nullptr, "undefined symbol main", 3, -1, 0xFFFF},
        {"Librarian: (Fatal) cannot open mylib.mub", "Librarian", nullptr, "cannot open mylib.mub", 5, -1, 0xFFFF},
        {"Linker: no tool severity here", "Linker", nullptr, "no tool severity here", 0, -1, 0xFFFF},
        {"Linker: (Warning)", "Linker", nullptr, "", 2, -1, 0xFFFF},
        {"Error: bad thing at line 12 column 4 in file \"a.s\"", nullptr, "a.s", "bad thing", 3, 12, 4},
        {"Warning: odd at line 7", nullptr, nullptr, "odd", 2, 7, 0xFFFF},
        {"Serious error: out of range at line 3 in file b.s", nullptr, "b.s", "out of range", 4, 3, 0xFFFF},
        {"\"src\\a.s\", line 0x1F: Error: x", nullptr, "src\\a.s", "x", 3, 31, 0xFFFF},
        {"\"src/b.s\", line 017: Warning: octal", nullptr, "src/b.s", "octal", 2, 15, 0xFFFF},
        {"\"src/c.s\", line 42: plain note", nullptr, "src/c.s", "plain note", 0, 42, 0xFFFF},
        {"\"src/d.s\": Info: no line", nullptr, "src/d.s", "no line", 1, -1, 0xFFFF},
        {"\"unterminated quote", nullptr, nullptr, "\"unterminated quote", 0, -1, 0xFFFF},
        {"Information: 3 files", nullptr, nullptr, "3 files", 1, -1, 0xFFFF},
        {"warning: lower case is no word", nullptr, nullptr, "warning: lower case is no word", 0, -1, 0xFFFF},
        {"Compiling: main.c", nullptr, nullptr, "Compiling: main.c", 0, -1, 0xFFFF},
        {"Errors found:", nullptr, nullptr, "Errors found:", 3, -1, 0xFFFF},
        {"Fatal:x", nullptr, nullptr, "", 5, -1, 0xFFFF},
        {"a.o:a.txt", nullptr, nullptr, "a.o:a.txt", 0, -1, 0xFFFF},
        {"", nullptr, nullptr, "", 0, -1, 0xFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        kiv_output_parse r = kiv_parse_output_line(c.line);
        EXPECT_FALSE(r.dependency);
        EXPECT_EQ(r.has_tool, c.tool != nullptr);
        // A null c.tool cannot be compared as a string, so has_tool alone decides such rows.
        if (c.tool) {
            EXPECT_EQ(r.tool, c.tool);
        }
        EXPECT_EQ(r.has_file, c.file != nullptr);
        if (c.file) {
            EXPECT_EQ(r.file, c.file);
        }
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.severity, c.severity);
        EXPECT_EQ(r.line, c.line_no);
        EXPECT_EQ(r.column, c.column);
    }
}

TEST(OutputLine, DependencyLines) {
    const struct {
        const char *line;
        const char *object;
        const char *source;
    } deps[] = {
        {"obj\\a.o: src\\a.c", "obj\\a.o", "src\\a.c"},
        {"obj/a.o:\tinc/defs.h", "obj/a.o", "inc/defs.h"},
        {"x.o: y.S", "x.o", "y.S"},
        {"x.o: y.cpp", "x.o", "y.cpp"},
        {"x.o: Y.C", "x.o", "Y.C"},
        {"a.o: macros.inc", "a.o", "macros.inc"},
        {"a.o: a.hh", "a.o", "a.hh"},
        {"a.o: noext", "a.o", "noext"},
    };
    for (const auto &d : deps) {
        SCOPED_TRACE(d.line);
        kiv_output_parse r = kiv_parse_output_line(d.line);
        EXPECT_TRUE(r.dependency);
        EXPECT_EQ(r.object, d.object);
        EXPECT_EQ(r.source, d.source);
    }
    // Three near misses: no blank after the colon, an object name not ending in .o, and no source
    // after the blank.
    for (const char *plain : {"a.o:a.c", "a.obj: a.c", "a.o: "}) {
        SCOPED_TRACE(plain);
        EXPECT_FALSE(kiv_parse_output_line(plain).dependency);
    }
}

TEST(SizeReport, FieldsInFixedOrderWithoutMissingOnes) {
    // -1 marks an absent size, whose label is dropped. Each printed field brings its own leading
    // blank, so this result starts with one and a report without sizes gives an empty string.
    kiv_size_report r{"a.o", "object", 120, -1, 8, -1, 300};
    EXPECT_EQ(kiv_size_fields(r), " code = 120 0-init = 8 debug = 300");
    kiv_size_report none{"a.o", "object", -1, -1, -1, -1, -1};
    EXPECT_EQ(kiv_size_fields(none), "");
}

}  // namespace
