// zelasm -g end to end: real sources (with a GET from an include
// directory) assembled by the program, the debug areas of the object read
// back by the independent decoders and, for DWARF 2, by the standard tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "debug_readers.h"
#include "tev_reader.h"

namespace fs = std::filesystem;
using namespace debug_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Lines that produce code: main.s 2 (4 bytes at 0), 3 (8 at 4), 4 (1 at
// 12), defs.s 1 (4 after 3 bytes of alignment, so 7 at 13), 2 (2 at 20),
// main.s 6 (82 at 22), 7 (4 at 104).
const char kMain[] =
    "        AREA    |code|, CODE, READONLY\n"
    "        DCD     1\n"
    "        DCD     2, 3\n"
    "        DCB     1\n"
    "        GET     defs.s\n"
    "        %       82\n"
    "        DCD     4\n"
    "        AREA    |data|, DATA\n"
    "        DCD     9\n"
    "        END\n";
const char kDefs[] =
    "        DCD     5\n"
    "        DCW     6\n"
    "        END\n";

// Gives each test a fresh tree with src/main.s and inc/defs.s, in which the real program runs. A
// test that needs another source overwrites src/main.s before it calls assemble().
class DebugEndToEnd : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. A tree left behind
        // under the same id is removed first, so an old out.o cannot be read by mistake.
        dir = fs::temp_directory_path() / ("debug_e2e_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "inc");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the assembler opens it.
        std::ofstream(dir / "src/main.s") << kMain;
        std::ofstream(dir / "inc/defs.s") << kDefs;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs zelasm with -g in the test's directory and decodes the object it wrote. The exit status
    // is checked with EXPECT because an ASSERT cannot be used in a function that returns a value.
    TevObject assemble(const std::string &options) {
        // The cd makes the source and include paths relative, so the names in the debug areas come
        // out as src/main.s and inc/defs.s whatever the temporary directory is called.
        const std::string command =
            "cd " + dir.string() + " && " + ZEL_BIN_DIR "/zelasm -g " + options + " -I inc src/main.s -o out.o";
        ToolRun r = run_tool(command);
        EXPECT_EQ(r.status, 0) << r.output;
        return tev_test::read_tev(tev_test::read_file((dir / "out.o").string()));
    }
    // Lists the areas in object order. The tests check this list with ASSERT first, since they
    // then pick areas by index.
    static std::vector<std::string> names(const TevObject &o) {
        std::vector<std::string> out;
        for (auto &a : o.areas) out.push_back(a.name);
        return out;
    }
};

TEST_F(DebugEndToEnd, Dwarf2ReadByTheStandardTools) {
    // One source in both byte orders: the rows must be the same, because write_elf() carries the
    // order of the object over into the ELF file.
    for (const char *order : {"-li", "-bi"}) {
        SCOPED_TRACE(order);
        TevObject o = assemble(std::string("-dwarf2 ") + order);
        ASSERT_THAT(names(o), ElementsAre("code", "data", ".debug_info", ".debug_line", ".debug_abbrev"));
        const std::string elf = (dir / "out.elf").string();
        write_elf(o, elf);
        ToolRun readelf = run_tool("readelf --debug-dump=info,line " + elf);
        EXPECT_EQ(readelf.status, 0);
        // Leaving out the first letter matches both "Warning" and "warning". readelf can complain
        // about bad debug data and still exit with 0, so the status alone is not enough.
        EXPECT_THAT(readelf.output, ::testing::Not(HasSubstr("arning")));
        ToolRun verify = run_tool("llvm-dwarfdump --verify " + elf);
        EXPECT_EQ(verify.status, 0) << verify.output;
        ToolRun lines = run_tool("llvm-dwarfdump --debug-line " + elf);
        // The directory given with -I is expected as number 1, and the one of the main source
        // follows as number 2.
        EXPECT_THAT(lines.output, HasSubstr("include_directories[  1] = \"inc/\""));
        EXPECT_THAT(lines.output, HasSubstr("include_directories[  2] = \"src/\""));
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> rows;
        // The file of an end row says nothing about a source line, so it is folded to 0. That also
        // makes the end row easy to tell from the others in the expected list.
        for (const LineRow &r : dump_line_rows(elf)) rows.push_back({r.address, r.line, r.end_sequence ? 0 : r.file});
        // The code area is area number 1, and write_elf() puts code at the area number times
        // 0x10000.
        const uint32_t b = 0x10000;
        EXPECT_THAT(rows,
                    ElementsAre(std::tuple{b, 2u, 1u}, std::tuple{b + 4, 3u, 1u}, std::tuple{b + 12, 4u, 1u},
                                std::tuple{b + 13, 1u, 2u}, std::tuple{b + 20, 2u, 2u}, std::tuple{b + 22, 6u, 1u},
                                std::tuple{b + 104, 7u, 1u}, std::tuple{b + 108, 7u, 0u}));
    }
}

// Instructions with data between them: the word after the byte is aligned,
// and its row starts where the line started (an odd address).
TEST_F(DebugEndToEnd, Dwarf2InstructionsAndDataInOneArea) {
    // Opening the stream truncates the main.s from SetUp. This source has no GET, so defs.s plays
    // no part, and there is no data area in the expected list.
    std::ofstream(dir / "src/main.s") << "        AREA    |code|, CODE, READONLY\n"
                                         "        MOV     r0, r1\n"
                                         "        ADD     r0, r0, #1\n"
                                         "        DCB     7\n"
                                         "        MOV     pc, lr\n"
                                         "        END\n";
    TevObject o = assemble("-dwarf2");
    ASSERT_THAT(names(o), ElementsAre("code", ".debug_info", ".debug_line", ".debug_abbrev"));
    const std::string elf = (dir / "out.elf").string();
    write_elf(o, elf);
    ToolRun verify = run_tool("llvm-dwarfdump --verify " + elf);
    EXPECT_EQ(verify.status, 0) << verify.output;
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (const LineRow &r : dump_line_rows(elf)) rows.push_back({r.address, r.end_sequence ? 0 : r.line});
    EXPECT_THAT(rows, ElementsAre(std::pair{0x10000u, 2u}, std::pair{0x10004u, 3u}, std::pair{0x10008u, 4u},
                                  std::pair{0x10009u, 5u}, std::pair{0x10010u, 0u}));
}

// A macro's expansion counts for the line that called it.
TEST_F(DebugEndToEnd, MacroExpansionBelongsToTheCall) {
    std::ofstream(dir / "src/main.s") << "        MACRO\n"
                                         "        TWO\n"
                                         "        DCD     1\n"
                                         "        DCD     2\n"
                                         "        MEND\n"
                                         "        AREA    |code|, CODE, READONLY\n"
                                         "        DCD     0\n"
                                         "        TWO\n"
                                         "        DCD     3\n"
                                         "        END\n";
    TevObject o = assemble("-dwarf1");
    ASSERT_THAT(names(o), ElementsAre("code", ".debug", ".line"));
    EXPECT_EQ(decode_dwarf1_line(o.areas[2], o.big).entries, (std::vector<LineAt>{{7, 0}, {8, 4}, {9, 12}, {9, 16}}));
}

TEST_F(DebugEndToEnd, WikNamesFilesAsWritten) {
    TevObject o = assemble("-wik");
    ASSERT_THAT(names(o), ElementsAre("code", "data", "DEBUG_AREA"));
    std::vector<WikSection> sections = decode_wik(o.areas[2], o.big);
    ASSERT_EQ(sections.size(), 1u);
    // The name follows the object given with -o, not the source main.s.
    EXPECT_EQ(sections[0].name, "out");
    EXPECT_EQ(sections[0].code_size, 108u);
    // Three entries for two files: the return from the GET opens a new entry for main.s.
    ASSERT_EQ(sections[0].files.size(), 3u);
    EXPECT_EQ(sections[0].files[0].name, "src/main.s");
    EXPECT_EQ(sections[0].files[1].name, "defs.s");
    EXPECT_EQ(sections[0].files[2].name, "src/main.s");
    EXPECT_THAT(sections[0].files[1].fragments.at(0).lines, ElementsAre(LineAt{1, 13}, LineAt{2, 20}));
}

TEST_F(DebugEndToEnd, Dwarf1UnitPerFileRecord) {
    TevObject o = assemble("-dwarf1");
    ASSERT_THAT(names(o), ElementsAre("code", "data", ".debug", ".line", ".debug", ".line", ".debug", ".line"));
    // The second file record is defs.s, whose .debug area has index 4 and so number 5. The number
    // is passed in because the decoder checks that the sibling reference points into this same
    // area.
    Dwarf1Unit u = decode_dwarf1_debug(o.areas[4], o.big, 5);
    EXPECT_EQ(u.name, "inc/defs.s");
    EXPECT_EQ(u.low, 13u);
    EXPECT_EQ(u.high, 22u);
    // The closing entry lies at 22, the end of the unit's range, which is also where main.s goes
    // on.
    EXPECT_EQ(decode_dwarf1_line(o.areas[5], o.big).entries, (std::vector<LineAt>{{1, 13}, {2, 20}, {2, 22}}));
}

TEST_F(DebugEndToEnd, WithoutGNoDebugAreas) {
    // The command is spelled out because assemble() always passes -g. With -dwarf2 alone the
    // format is chosen, but no debug area may appear.
    ToolRun r = run_tool("cd " + dir.string() + " && " + ZEL_BIN_DIR "/zelasm -dwarf2 -I inc src/main.s -o out.o");
    ASSERT_EQ(r.status, 0) << r.output;
    TevObject o = tev_test::read_tev(tev_test::read_file((dir / "out.o").string()));
    EXPECT_THAT(names(o), ElementsAre("code", "data"));
}

}  // namespace
