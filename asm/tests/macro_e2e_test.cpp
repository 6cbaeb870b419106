// End-to-end: macros, local labels, listings and the symbol dump through
// build/bin/zelasm.
#include <algorithm>

#include "zelasm_e2e_fixture.h"

namespace {

// Blank lines stay in as empty strings, so code that looks at the first character must test for
// empty first. A newline at the very end adds no extra entry. A form feed is not a separator and
// stays at the front of its line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) out.push_back(line);
    return out;
}

// The whole line has to match, so a wrong column or a trailing blank fails the check as surely as
// wrong text.
bool has_line(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Several tests share this source, and their expectations contain its line numbers, addresses and
// bytes. Adding, removing or moving a line means updating the listing, the cross-reference and the
// contents together.
const char *const kMacroSource =
    "        AREA data1, DATA\n"     // 1
    "        MACRO\n"                // 2
    "$lab    bytes   $a, $b=7\n"     // 3
    "$lab    DCB     $a, $b\n"       // 4
    "        LCLA    cnt\n"          // 5
    "cnt     SETA    $a\n"           // 6
    "        WHILE   cnt < 3\n"      // 7
    "        DCB     cnt\n"          // 8
    "cnt     SETA    cnt + 1\n"      // 9
    "        WEND\n"                 // 10
    "        MEND\n"                 // 11
    "first   bytes   1, |\n"         // 12
    "        bytes   2, 9\n"         // 13
    "10\n"                           // 14
    "        DCD     %b10, %f20\n"   // 15
    "20\n"                           // 16
    "        DCD     %10\n"          // 17
    "        ROUT\n"                 // 18
    "        DCD     0 ; comment\n"  // 19
    "        END\n";                 // 20

// The first call emits 1, 7 and then counts 1, 2; the second emits 2, 9 and then 2. That makes 7
// bytes, so label 10 is at 7, while the DCD words start at 8 after one byte of padding. Label 20
// follows two words, at 0x10.
TEST_F(ZelasmE2E, MacroExpansionWithLocalsLoopsAndLocalLabels) {
    auto o = assemble(kMacroSource, {"-list", "t.lst"});
    ASSERT_EQ(o.areas.size(), 1u);
    const std::vector<uint8_t> expect = {1, 7, 1, 2, 2, 9, 2, 0, 7, 0, 0, 0, 0x10, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(o.areas[0].contents, expect);
    // The three local-label words are addresses in the area.
    ASSERT_EQ(o.areas[0].relocations.size(), 3u);
    // The words at 8, 12 and 16 hold addresses and need relocating. The plain 0 at 20 does not,
    // which is why the count stops at three.
    EXPECT_EQ(o.areas[0].relocations[0].first, 8u);
    EXPECT_EQ(o.areas[0].relocations[2].first, 16u);
    EXPECT_EQ(o.areas[0].relocations[2].second, 0x82000000u);

    auto read = read_file((dir / "t.lst").string());
    auto listing = lines_of(std::string(read.begin(), read.end()));
    // The call, then the expansion with the body's line numbers and the
    // values SETA gives; the MEND lines of expansions are left out; address
    // at 5, code at 14, text from 23.
    for (const char *line : {
             "   2 00000000                  MACRO",
             "   3 00000000          $lab    bytes   $a, $b=7",
             "  12 00000000          first   bytes   1, |",
             "   4 00000000 01 07    first   DCB     1, 7",
             "   6 00000002 00000001 cnt     SETA    1",
             "   8 00000003 02               DCB     cnt",
             "  10 00000003                  WEND",
             "  13 00000004                  bytes   2, 9",
             "  17 00000010 00000007         DCD     %10",
             "  19 00000014 00000000         DCD     0           ; comment",
         })
        EXPECT_TRUE(has_line(listing, line)) << line;
    // The one MEND left is the line of the definition itself. A count of 3 would mean that both
    // expansions had listed theirs too.
    EXPECT_EQ(std::count_if(listing.begin(), listing.end(),
                            [](const std::string &l) { return l.find("MEND") != std::string::npos; }),
              1);
    // The form feed and the page header share a line, so the header is entry 0 and no blank entry
    // comes before it.
    EXPECT_EQ(listing[0], "\fZEL Macro Assembler                                      Page 1");
}

TEST_F(ZelasmE2E, LoopsInsideMacrosOfAFileReadWithoutTheCache) {
    // The loop goes back within the macro body, not within the file.
    auto cached = assemble(kMacroSource);
    // The two runs differ only in this option, so any difference in the bytes comes from how the
    // source is read back for the loop.
    auto streamed = assemble(kMacroSource, {"-nocache"});
    EXPECT_EQ(streamed.areas[0].contents, cached.areas[0].contents);
    // The fixed size keeps the comparison from passing when both runs go wrong in the same way,
    // for example by leaving the loop out.
    EXPECT_EQ(streamed.areas[0].contents.size(), 24u);
}

TEST_F(ZelasmE2E, CrossReferenceSymbolDump) {
    assemble(kMacroSource, {"-list", "t.lst", "-xref"});
    auto read = read_file((dir / "t.lst").string());
    auto listing = lines_of(std::string(read.begin(), read.end()));
    auto at = std::find(listing.begin(), listing.end(), "Relocatable symbols in area data1");
    ASSERT_NE(at, listing.end());
    const std::vector<std::string> expect = {
        "Relocatable symbols in area data1",
        "",
        "data1 00000000",
        "Symbol: data1",
        "   Definitions",
        "      At line 1 in file t.s",
        "   Usages",
        "      None",
        "Comment: data1 is never used",
        "",
        "first 00000000",
        "Symbol: first",
        "   Definitions",
        "      At line 4 in macro bytes",
        "      at line 12 in file t.s",
        "   Usages",
        "      None",
        "Comment: first is never used",
        "",
        "2 symbols",
    };
    // Without this check a short listing would make the range below run past the end of the
    // vector.
    ASSERT_GE(listing.end() - at, static_cast<long>(expect.size()));
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(expect.size())), expect);
    // A fresh page starts the table; the total counts the register names too.
    EXPECT_EQ(*(at - 2), "\fZEL Macro Assembler                                      Page 1");
    EXPECT_EQ(*(at - 1), "Symbol table (alphabetic order)");
    EXPECT_TRUE(listing.back().find("symbols in the table") != std::string::npos) << listing.back();
}

// The source has 22 lines: AREA, 20 DCB lines and END. At 5 lines a page, four pages take 20 and
// the last 2 open a fifth.
TEST_F(ZelasmE2E, PagesBreakAtThePageLength) {
    std::string text = "        AREA d, DATA\n";
    for (int i = 0; i < 20; ++i) text += "        DCB " + std::to_string(i) + "\n";
    text += "        END\n";
    assemble(text, {"-list", "t.lst", "-length", "12"});
    auto read = read_file((dir / "t.lst").string());
    auto listing = lines_of(std::string(read.begin(), read.end()));
    // The header counts as 7 of a page's 12 lines, leaving 5 for the listing.
    int pages = 0;
    // Counting form feeds counts pages, as a page header is the line that starts with one.
    for (auto &l : listing)
        if (!l.empty() && l[0] == '\f') ++pages;
    EXPECT_EQ(pages, 5);  // 22 lines
    EXPECT_EQ(listing[5], "   2 00000000 00               DCB     0");
    EXPECT_NE(
        std::find(listing.begin(), listing.end(), "\fZEL Macro Assembler                                      Page 2"),
        listing.end());
}

TEST_F(ZelasmE2E, MacroAndLocalLabelDiagnostics) {
    write("bad.s",
          "        AREA d, DATA\n"     // 1
          "        MACRO\n"            // 2
          "        two     $x, $y\n"   // 3
          "        DCB     $x, $y\n"   // 4
          "        MEXIT\n"            // 5
          "        MEND\n"             // 6
          "        two     1, 2, 3\n"  // 7
          "        two     5\n"        // 8
          "r1      ROUT\n"             // 9
          "3r2\n"                      // 10
          "        MEXIT\n"            // 11
          "        END\n");
    RunResult r = run({"bad.s", "bad.o"});
    // Errors give status 1, and no object file may be left behind, which the last check confirms.
    EXPECT_EQ(r.status, 1);
    auto out = lines_of(r.out);
    EXPECT_TRUE(has_line(out, "\"bad.s\", line 7: Error: Too many macro arguments")) << r.out;
    // An empty argument leaves "DCB 5," inside the expansion: reported at the
    // call with the macro's line.
    EXPECT_TRUE(has_line(out, "  in macro two, line 4")) << r.out;
    EXPECT_TRUE(has_line(out, "\"bad.s\", line 10: Error: Local label belongs to another routine")) << r.out;
    EXPECT_TRUE(has_line(out, "\"bad.s\", line 11: Error: MEXIT or MEND outside a macro")) << r.out;
    EXPECT_FALSE(exists("bad.o"));
}

}  // namespace
