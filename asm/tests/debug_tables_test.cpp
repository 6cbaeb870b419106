// Debug areas: a two-pass script drives object output and the debug
// tables as the driver does; the areas are read back by independent
// decoders (WIK, DWARF 1) and by the standard tools (DWARF 2).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "asm_fixture.h"
#include "debug_readers.h"
#include "debug_tables.h"
#include "object_output.h"
#include "tev_reader.h"

namespace fs = std::filesystem;
using namespace debug_test;

namespace {

// The code bit is the same 0x200 that write_elf() looks for when it picks the .text sections.
constexpr uint32_t kCode = 0x200, kData = 0;

// Drives the assembler's global state directly, without a source file. A test describes its source
// as a function of file(), area(), line() and back() calls, and assemble() runs that function once
// for each pass.
class DebugTest : public AsmTest {
  protected:
    // A deque, because name() hands out pointers to its elements: adding at the end of a deque
    // leaves the existing elements where they are, while a vector could move them.
    std::deque<asm_symbol> symbols;
    std::string path;

    // The areas and the debug tables are global, so both are reset here before a test adds to
    // them. Tests that assemble several times repeat the two resets themselves.
    void SetUp() override {
        AsmTest::SetUp();
        path = (fs::temp_directory_path() / ("debug_test_" + std::to_string(::getpid()))).string();
        code_reset_areas();
        debug_reset(1);
    }
    void TearDown() override {
        code_close_output(1);
        code_reset_areas();
        debug_free();
        debug_set_format(DEBUG_TABLE_DWARF2);
        // Removing a file that does not exist is no error, so tests that write no .elf file need
        // no special case.
        for (const char *ext : {".o", ".elf"}) fs::remove(path + ext);
        AsmTest::TearDown();
    }

    // Makes a symbol to name an area. It keeps the caller's pointer to the text, which must
    // therefore outlive the symbol; the tests pass string literals.
    asm_symbol *name(const char *text) {
        asm_symbol s{};
        s.name_length = uint32_t(std::strlen(text));
        s.name = text;
        s.object_index = SYM_NO_INDEX;
        symbols.push_back(s);
        return &symbols.back();
    }
    void area(asm_symbol *s, uint32_t attributes) {
        code_begin_area(s, 2, attributes);
        // Starting at 0 is right because the scripts open an area once in a pass. A script that
        // returned to an earlier area would need its old location back.
        asm_state.location = 0;
    }
    // The source function runs in both passes, but files are recorded in the first alone;
    // otherwise each of them would be there twice.
    void file(const char *written, const char *full) {
        if (asm_state.pass == 1) debug_set_file(written, full);
    }
    // Back in the including file after a GET.
    void back(const char *full) {
        // Only the full name is given. The WIK test still expects the name as written, main.s, for
        // the part after the GET.
        if (asm_state.pass == 1) debug_return_to_file(full);
    }
    // A source line that produced bytes of code (or data).
    void line(int number, uint32_t bytes) {
        // The line number has to be set before the bytes are emitted and debug_after_line() called
        // after them, so that the line covers exactly these bytes. With 0 bytes the call is still
        // made, as for a line without code.
        asm_state.line_number = number;
        // The values just differ from line to line and wrap at 8 bits; the tests look at how many
        // bytes there are.
        for (uint32_t i = 0; i < bytes; i++) code_emit_byte(uint8_t(number + i));
        debug_after_line();
    }

    // Runs the source function twice, as the two passes of the assembler, and reads the object
    // back. The function must do the same in both runs, so it may not change anything it depends
    // on.
    TevObject assemble(int format, bool big, const std::function<void()> &source, bool aout = false) {
        debug_set_format(format);
        debug_set_compilation_name("prog", 4);
        asm_state.big_endian = big;
        asm_state.aout_format = aout;
        asm_state.pass = 1;
        asm_state.location = 0;
        source();
        code_end_pass1();
        // The debug areas are declared between the passes, when the first has shown which files
        // and code areas there are. In the object they come after the areas of the source.
        debug_declare_areas();
        asm_state.pass = 2;
        asm_state.location = 0;
        // The second pass must start as the first did, with no current area and location 0, or its
        // offsets would not match those of the first.
        asm_state.area = nullptr;
        EXPECT_EQ(code_open_object((path + ".o").c_str()), 1);
        source();
        // The debug areas are part of the object, so they are written before it is finished. The
        // file is closed before it is read back.
        debug_write_areas();
        code_finish_object();
        code_close_output(0);
        // Any message during either pass fails the test, even if the object looks right.
        EXPECT_THAT(diagnostics(), ::testing::IsEmpty());
        // The a.out file is not in the format that read_tev() reads, so an empty object is
        // returned and the caller checks the result another way.
        if (aout) return TevObject{};
        return tev_test::read_tev(tev_test::read_file(path + ".o"));
    }

    static std::vector<std::string> area_names(const TevObject &o) {
        std::vector<std::string> names;
        for (auto &a : o.areas) names.push_back(a.name);
        return names;
    }
};

// The name becomes the suffix of the test name, so it has to be made of letters, digits or
// underscores.
struct Order {
    const char *name;
    bool big;
};
class DebugOrderTest : public DebugTest, public ::testing::WithParamInterface<Order> {};
INSTANTIATE_TEST_SUITE_P(Orders, DebugOrderTest, ::testing::Values(Order{"little", false}, Order{"big", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DebugTest, NoCodeAreaGivesNoDebugAreas) {
    for (int format : {DEBUG_TABLE_WIK, DEBUG_TABLE_DWARF1, DEBUG_TABLE_DWARF2}) {
        SCOPED_TRACE(format);
        // SetUp runs once for the test, not for each format, so the loop clears the areas and
        // tables of the round before.
        code_reset_areas();
        debug_reset(1);
        asm_symbol *data = name("data");
        TevObject o = assemble(format, false, [&] {
            file("a.s", "a.s");
            area(data, kData);
            line(2, 8);
        });
        EXPECT_THAT(area_names(o), ::testing::ElementsAre("data"));
    }
}

TEST_F(DebugTest, AoutOutputCarriesNoDebugAreas) {
    asm_symbol *code = name("code");
    // The returned object is empty here, so the check goes through code_object_info(). That still
    // works after assemble(), as the areas are not reset until TearDown.
    assemble(
        DEBUG_TABLE_DWARF2, false,
        [&] {
            file("a.s", "a.s");
            area(code, kCode);
            line(2, 4);
        },
        true);
    EXPECT_EQ(code_object_info().area_count, 1u);
}

// ---- WIK.

TEST_P(DebugOrderTest, WikSectionsFilesAndFragments) {
    // The same script runs in both byte orders. Its line and step sizes are picked so that both
    // entry forms and both reasons for a new fragment occur.
    const bool big = GetParam().big;
    asm_symbol *code = name("code"), *data = name("data"), *more = name("more");
    TevObject o = assemble(DEBUG_TABLE_WIK, big, [&] {
        file("main.s", "src/main.s");
        area(code, kCode);
        line(3, 4);
        line(4, 4);
        line(5, 0);    // no code: no entry
        line(6, 300);  // offset step of 300 after it: long form
        line(90, 4);   // line step of 84: long form
        file("defs.s", "inc/defs.s");
        line(1, 4);
        line(2, 4);
        back("src/main.s");
        line(50, 4);
        line(10, 4);      // line goes back: a new fragment
        line(11, 65536);  // offset step of 65536 after it: too wide, a new fragment
        line(12, 2);
        // Although nothing is recorded for it, the data area takes number 2, so the second code
        // area is number 3.
        area(data, kData);
        line(200, 16);  // data area: not recorded
        area(more, kCode);
        line(300, 8);
    });
    ASSERT_THAT(area_names(o), ::testing::ElementsAre("code", "data", "more", "DEBUG_AREA"));
    const tev_test::Area &a = o.areas[3];
    EXPECT_EQ(a.attributes, 0xA002u);
    // The size in the area's header must agree with the bytes really read.
    EXPECT_EQ(a.size, a.contents.size());
    std::vector<WikSection> sections = decode_wik(a, big);
    ASSERT_EQ(sections.size(), 2u);

    const WikSection &s = sections[0];
    EXPECT_EQ(s.name, "prog");
    EXPECT_EQ(s.language, 4u);
    EXPECT_EQ(s.flags, 1u);
    EXPECT_EQ(s.version, 3u);
    EXPECT_EQ(s.code_start_area, 1u);
    // The sum of the bytes of all lines in the first code area, 65866.
    EXPECT_EQ(s.code_size, 4 + 4 + 300 + 4 + 4 + 4 + 4 + 4 + 65536 + 2u);
    // The return to main.s is a file entry of its own, so there are three entries for two names.
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].name, "main.s");
    EXPECT_EQ(s.files[1].name, "defs.s");
    EXPECT_EQ(s.files[2].name, "main.s");

    ASSERT_EQ(s.files[0].fragments.size(), 1u);
    const WikFragment &f0 = s.files[0].fragments[0];
    EXPECT_EQ(f0.first_line, 3u);
    EXPECT_EQ(f0.last_line, 90u);
    EXPECT_EQ(f0.code_start, 0u);
    EXPECT_EQ(f0.code_size, 312u);
    EXPECT_EQ(f0.start_area, 1u);
    EXPECT_THAT(f0.lines, ::testing::ElementsAre(LineAt{3, 0}, LineAt{4, 4}, LineAt{6, 8}, LineAt{90, 308}));

    ASSERT_EQ(s.files[1].fragments.size(), 1u);
    // Offsets go on counting through the code area when the file changes: defs.s starts at 312,
    // where the first fragment ended.
    EXPECT_THAT(s.files[1].fragments[0].lines, ::testing::ElementsAre(LineAt{1, 312}, LineAt{2, 316}));
    EXPECT_EQ(s.files[1].fragments[0].code_size, 8u);

    const std::vector<WikFragment> &f2 = s.files[2].fragments;
    ASSERT_EQ(f2.size(), 3u);
    EXPECT_THAT(f2[0].lines, ::testing::ElementsAre(LineAt{50, 320}));
    EXPECT_EQ(f2[0].code_size, 4u);
    EXPECT_THAT(f2[1].lines, ::testing::ElementsAre(LineAt{10, 324}, LineAt{11, 328}));
    EXPECT_EQ(f2[1].code_start + f2[1].code_size, f2[2].code_start);
    EXPECT_THAT(f2[2].lines, ::testing::ElementsAre(LineAt{12, 65864}));
    EXPECT_EQ(f2[2].last_line, 12u);
    EXPECT_EQ(f2[2].code_size, 2u);

    EXPECT_EQ(sections[1].code_start_area, 3u);
    EXPECT_EQ(sections[1].code_size, 8u);
    ASSERT_EQ(sections[1].files.size(), 1u);
    // Offsets are relative to the code area, so they start again at 0 in the second one.
    EXPECT_THAT(sections[1].files[0].fragments.at(0).lines, ::testing::ElementsAre(LineAt{300, 0}));
}

// ---- DWARF 1.

TEST_P(DebugOrderTest, Dwarf1UnitsAndLineTablesForEveryFileRecord) {
    const bool big = GetParam().big;
    asm_symbol *code = name("code");
    TevObject o = assemble(DEBUG_TABLE_DWARF1, big, [&] {
        file("main.s", "src/main.s");
        area(code, kCode);
        line(3, 4);
        line(4, 4);
        line(4, 0);
        line(7, 1);  // data in the code area
        file("defs.s", "inc/defs.s");
        file("main.s", "src/main.s");  // a GET without code
        line(9, 4);
    });
    ASSERT_THAT(area_names(o), ::testing::ElementsAre("code", ".debug", ".line", ".debug", ".line", ".debug", ".line"));
    // DWARF 1 uses the full names, and main.s has two units because it was set twice.
    const std::vector<std::string> names = {"src/main.s", "inc/defs.s", "src/main.s"};
    const std::vector<std::vector<LineAt>> lines = {{{3, 0}, {4, 4}, {7, 8}, {7, 9}}, {}, {{9, 9}, {9, 13}}};
    for (size_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        // The pairs of areas follow the code area, so the .debug areas have the numbers 2, 4 and
        // 6. Indexes count from 0, which makes number - 1 the .debug area and number its .line
        // area.
        const uint32_t debug_number = uint32_t(2 + 2 * k);
        const tev_test::Area &d = o.areas[debug_number - 1];
        const tev_test::Area &l = o.areas[debug_number];
        EXPECT_EQ(d.attributes, 0xA002u);
        Dwarf1Unit u = decode_dwarf1_debug(d, big, debug_number);
        EXPECT_EQ(u.name, names[k]);
        EXPECT_EQ(u.producer, o.ident);
        // The sibling reference leads to the end of the area, behind the null entry and any
        // padding.
        EXPECT_EQ(u.sibling, d.size);
        EXPECT_EQ(u.stmt_area, debug_number + 1);
        // A unit without code must leave out the address range instead of giving an empty one.
        EXPECT_EQ(u.has_range, !lines[k].empty());
        Dwarf1Lines t = decode_dwarf1_line(l, big);
        EXPECT_EQ(t.entries, lines[k]);
        if (!lines[k].empty()) {
            EXPECT_EQ(u.low, lines[k].front().offset);
            EXPECT_EQ(u.high, lines[k].back().offset);
            EXPECT_EQ(u.low_area, 1u);
            EXPECT_EQ(u.high_area, 1u);
            EXPECT_EQ(t.base, lines[k].front().offset);
            EXPECT_EQ(t.base_area, 1u);
        }
    }
}

// The padding entry is sized and written by one rule: for every length of
// name the unit ends on a multiple of 4 and the area after it is intact.
TEST_F(DebugTest, Dwarf1PaddingNeverRunsIntoTheNextArea) {
    const std::string base = "src/";
    // The names are 7 to 10 characters long. Four lengths in a row give every remainder modulo 4
    // once, whatever the size of the rest of the unit.
    for (size_t extra = 0; extra < 4; extra++) {
        SCOPED_TRACE(extra);
        code_reset_areas();
        debug_reset(1);
        // The symbols are dropped after the two resets, not before, because areas set up in the
        // last round were given pointers to them.
        symbols.clear();
        std::string full = base + std::string(extra + 1, 'x') + ".s";
        asm_symbol *code = name("code");
        TevObject o = assemble(DEBUG_TABLE_DWARF1, false, [&] {
            file("x.s", full.c_str());
            area(code, kCode);
            line(1, 4);
            line(2, 4);
        });
        ASSERT_EQ(o.areas.size(), 3u);
        const tev_test::Area &d = o.areas[1];
        EXPECT_EQ(d.size % 4, 0u);
        Dwarf1Unit u = decode_dwarf1_debug(d, false, 2);
        EXPECT_EQ(u.name, full);
        // The null entry of 4 bytes is not part of the compile unit's length.
        const uint32_t unpadded = u.entry_length + 4;
        // A padding entry needs 4 bytes for its own length, so the gap to the next multiple of 4
        // is too small and another 4 are added. Remainder 1 gives 7 bytes, 2 gives 6 and 3 gives
        // 5.
        EXPECT_EQ(u.padding, unpadded % 4 ? 8 - unpadded % 4 : 0u);
        EXPECT_EQ(decode_dwarf1_line(o.areas[2], false).entries, (std::vector<LineAt>{{1, 0}, {2, 4}, {2, 8}}));
    }
}

// ---- DWARF 2.

struct Dwarf2Check {
    // What the tools said about one object: the text for searching and the line rows for exact
    // comparison.
    ToolRun readelf, verify, info, raw;
    std::vector<LineRow> rows;
};

// Adds the tool runs to the fixture that has the byte order as its parameter.
class Dwarf2Test : public DebugOrderTest {
  protected:
    // Writes the object as an ELF file next to it and runs the tools on that. The file stays until
    // TearDown, so a test may run further tools on it afterwards.
    Dwarf2Check check(const TevObject &o) {
        const std::string elf = path + ".elf";
        write_elf(o, elf);
        Dwarf2Check c;
        c.readelf = run_tool("readelf --debug-dump=info,line " + elf);
        c.verify = run_tool("llvm-dwarfdump --verify " + elf);
        c.info = run_tool("llvm-dwarfdump --debug-info " + elf);
        c.raw = run_tool("readelf --debug-dump=rawline " + elf);
        c.rows = dump_line_rows(elf);
        EXPECT_EQ(c.readelf.status, 0) << c.readelf.output;
        EXPECT_THAT(c.readelf.output, ::testing::Not(::testing::HasSubstr("arning")));
        EXPECT_EQ(c.verify.status, 0) << c.verify.output;
        // Asks for the success message as well as the status, so that a run which checked nothing
        // does not pass.
        EXPECT_THAT(c.verify.output, ::testing::HasSubstr("No errors."));
        return c;
    }
    // Leaves out the end rows, whose line number does not stand for code. Tests that care about
    // the end look at the full rows.
    static std::vector<std::pair<uint32_t, uint32_t>> address_lines(const std::vector<LineRow> &rows) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (auto &r : rows)
            if (!r.end_sequence) out.push_back({r.address, r.line});
        return out;
    }
};
// Parameters are bound to a fixture by name, so the instantiation for DebugOrderTest does not
// reach the tests of this derived fixture.
INSTANTIATE_TEST_SUITE_P(Orders, Dwarf2Test, ::testing::Values(Order{"little", false}, Order{"big", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Dwarf2Test, OneCodeAreaMapsAddressesToLines) {
    asm_symbol *code = name("code");
    TevObject o = assemble(DEBUG_TABLE_DWARF2, GetParam().big, [&] {
        file("main.s", "src/main.s");
        area(code, kCode);
        line(3, 4);
        line(4, 4);
        line(6, 4);
        line(20, 4);  // beyond a special opcode's line step
        line(12, 4);  // backwards
        line(13, 82);
        line(14, 80);
        line(14, 400);  // the same line again, as a macro's lines would give
        line(16, 4);
    });
    ASSERT_THAT(area_names(o), ::testing::ElementsAre("code", ".debug_info", ".debug_line", ".debug_abbrev"));
    for (size_t i = 1; i < 4; i++) {
        // The debug areas must have sizes that are a multiple of 4, whatever the length of their
        // contents.
        EXPECT_EQ(o.areas[i].attributes, 0xA002u);
        EXPECT_EQ(o.areas[i].size % 4, 0u);
    }
    Dwarf2Check c = check(o);
    const uint32_t b = 0x10000;
    EXPECT_THAT(address_lines(c.rows),
                ::testing::ElementsAre(std::pair{b, 3u}, std::pair{b + 4, 4u}, std::pair{b + 8, 6u},
                                       std::pair{b + 12, 20u}, std::pair{b + 16, 12u}, std::pair{b + 20, 13u},
                                       std::pair{b + 102, 14u}, std::pair{b + 182, 14u}, std::pair{b + 582, 16u}));
    ASSERT_FALSE(c.rows.empty());
    EXPECT_TRUE(c.rows.back().end_sequence);
    EXPECT_EQ(c.rows.back().address, b + 586);
    // 82 bytes: the constant advance, then a special opcode; 80 bytes: one
    // special opcode 250 (line step 0, 40 units).
    EXPECT_THAT(c.raw.output, ::testing::HasSubstr("Advance PC by constant 80"));
    // readelf prints the opcode less the opcode base, so opcode 250 shows as 240. One unit is 2
    // bytes, which makes 40 units the 80 bytes in the text.
    EXPECT_THAT(c.raw.output, ::testing::HasSubstr("Special opcode 240: advance Address by 80"));
    EXPECT_THAT(c.info.output, ::testing::HasSubstr("DW_AT_name\t(\"src/main.s\")"));
    EXPECT_THAT(c.info.output, ::testing::HasSubstr("DW_AT_low_pc\t(0x00010000)"));
    // 586 is 0x24A, so the end of the range agrees with the end row of the line table.
    EXPECT_THAT(c.info.output, ::testing::HasSubstr("DW_AT_high_pc\t(0x0001024a)"));
    EXPECT_THAT(c.info.output, ::testing::HasSubstr("DW_AT_producer\t(\"" + o.ident + "\")"));
}

TEST_P(Dwarf2Test, TwoCodeAreasDropTheAddressRange) {
    asm_symbol *first = name("first"), *data = name("data"), *second = name("second");
    TevObject o = assemble(DEBUG_TABLE_DWARF2, GetParam().big, [&] {
        file("main.s", "main.s");
        area(first, kCode);
        line(2, 4);
        line(3, 8);
        area(data, kData);
        line(5, 4);
        area(second, kCode);
        line(8, 4);
        line(9, 4);
    });
    Dwarf2Check c = check(o);
    // One low and high address cannot describe two separate areas, so neither is given. The line
    // table must still be referred to.
    EXPECT_THAT(c.info.output, ::testing::Not(::testing::HasSubstr("DW_AT_low_pc")));
    EXPECT_THAT(c.info.output, ::testing::HasSubstr("DW_AT_stmt_list"));
    EXPECT_THAT(address_lines(c.rows), ::testing::ElementsAre(std::pair{0x10000u, 2u}, std::pair{0x10004u, 3u},
                                                              std::pair{0x30000u, 8u}, std::pair{0x30004u, 9u}));
    int ends = 0;
    // Each code area has a sequence of its own with its own end, as the addresses within a
    // sequence may not jump between areas.
    for (auto &r : c.rows) ends += r.end_sequence;
    EXPECT_EQ(ends, 2);
}

// Data in a code area leaves the address odd: an advance in instruction
// units cannot reach it, so the address is set instead.
TEST_P(Dwarf2Test, OddAdvancesFromDataInACodeArea) {
    asm_symbol *code = name("code");
    TevObject o = assemble(DEBUG_TABLE_DWARF2, GetParam().big, [&] {
        file("main.s", "main.s");
        area(code, kCode);
        line(2, 1);
        line(3, 3);
        line(4, 5);
        line(5, 100);
        line(6, 3);
    });
    Dwarf2Check c = check(o);
    // Byte counts of 1, 3, 5 and 100 put the lines at 0, 1, 4, 9 and 109 (0x6D), so steps from and
    // to odd addresses both occur. The last 3 bytes end at 0x70.
    EXPECT_THAT(address_lines(c.rows),
                ::testing::ElementsAre(std::pair{0x10000u, 2u}, std::pair{0x10001u, 3u}, std::pair{0x10004u, 4u},
                                       std::pair{0x10009u, 5u}, std::pair{0x1006Du, 6u}));
    EXPECT_EQ(c.rows.back().address, 0x10070u);
}

// Directories are numbered among the ones written: the empty current
// directory is left out and takes no number.
TEST_P(Dwarf2Test, DirectoryNumbersCountOnlyWrittenDirectories) {
    // Registered before assemble(), as the driver would do for its include directories, and after
    // the reset in SetUp, which a later reset would undo.
    debug_register_directory("");
    debug_register_directory("inc/");
    asm_symbol *code = name("code");
    TevObject o = assemble(DEBUG_TABLE_DWARF2, GetParam().big, [&] {
        file("main.s", "src/main.s");
        area(code, kCode);
        line(2, 4);
        file("defs.s", "inc/defs.s");
        line(7, 4);
        file("main.s", "src/main.s");
        line(4, 4);
        file("top.s", "top.s");
        line(1, 4);
    });
    Dwarf2Check c = check(o);
    // The file was written by check(), so this run has to come after it.
    ToolRun dump = run_tool("llvm-dwarfdump --debug-line " + path + ".elf");
    EXPECT_THAT(dump.output, ::testing::HasSubstr("include_directories[  1] = \"inc/\""));
    EXPECT_THAT(dump.output, ::testing::HasSubstr("include_directories[  2] = \"src/\""));
    EXPECT_THAT(dump.output, ::testing::Not(::testing::HasSubstr("include_directories[  3]")));
    // src/ was not registered but came in with the file name, and it takes the next number after
    // inc/.
    EXPECT_THAT(dump.output, ::testing::ContainsRegex("name: \"main.s\"\n +dir_index: 2"));
    EXPECT_THAT(dump.output, ::testing::ContainsRegex("name: \"defs.s\"\n +dir_index: 1"));
    // A name without a directory refers to the current directory, which has index 0 and is not in
    // the list.
    EXPECT_THAT(dump.output, ::testing::ContainsRegex("name: \"top.s\"\n +dir_index: 0"));
    std::vector<std::pair<uint32_t, uint32_t>> file_of_line;
    for (auto &r : c.rows)
        if (!r.end_sequence) file_of_line.push_back({r.line, r.file});
    // The second visit to main.s uses file number 1 again, where DWARF 1 would write another unit.
    // top.s is therefore number 3.
    EXPECT_THAT(file_of_line,
                ::testing::ElementsAre(std::pair{2u, 1u}, std::pair{7u, 2u}, std::pair{4u, 1u}, std::pair{1u, 3u}));
}

}  // namespace
