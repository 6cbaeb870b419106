// End-to-end tests: build/bin/zelasm on small sources, objects checked with
// the test readers.
#include "zelasm_e2e_fixture.h"

#include <sys/sysmacros.h>

namespace {

// The bytes below are worked out by offset, so a change to any directive moves everything after
// it. The first DCB fills 0 to 4, DCW needs an even offset and so leaves a zero at 5, and DCD
// starts at 8. DCDU fills 12 to 15 and "% 3" clears 16 to 18.
TEST_F(ZelasmE2E, DataDirectivesAndExpressions) {
    auto o = assemble(
        "        AREA data1, DATA\n"
        "start   DCB 255, -128, \"AB\", 0\n"
        "        DCW 0x1234\n"
        "        DCD 3 * 4 + 1\n"
        "        DCDU 0x01020304\n"
        "        % 3\n"
        "        ALIGN 8, 4\n"
        "tail    DCB :LEN: \"four\"\n"
        "        END\n");
    ASSERT_EQ(o.areas.size(), 1u);
    // "ALIGN 8, 4" moves to the next offset that is 4 more than a multiple of 8, from 19 to 20.
    // The length byte lands there, and three zeros round the area up from 21 to 24 bytes, a whole
    // number of words.
    const std::vector<uint8_t> expect = {0xFF, 0x80, 'A', 'B', 0, 0, 0x34, 0x12, 13, 0, 0, 0,
                                         4,    3,    2,   1,   0, 0, 0,    0,    4,  0, 0, 0};
    EXPECT_EQ(o.areas[0].contents, expect);
    EXPECT_EQ(o.areas[0].size, 24u);
    EXPECT_EQ(o.areas[0].name, "data1");
}

TEST_F(ZelasmE2E, BigEndianWordsAndHalfwords) {
    // The last argument passes extra options to the run. With -bi the most significant byte comes
    // first, so 0x0102 is stored as 01 02, while -1 gives FF FF in either order and only shows
    // that a negative halfword is accepted.
    auto o = assemble(
        "        AREA d, DATA\n"
        "        DCD 0x11223344\n"
        "        DCW -1, 0x0102\n"
        "        END\n",
        {"-bi"});
    EXPECT_TRUE(o.big);
    const std::vector<uint8_t> expect = {0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x01, 0x02};
    EXPECT_EQ(o.areas[0].contents, expect);
}

TEST_F(ZelasmE2E, AreasAndTheirAttributes) {
    auto o = assemble(
        "        AREA code1, CODE, READONLY\n"
        "        DCD 1\n"
        "        AREA wcode, CODE, READWRITE\n"
        "        DCD 2\n"
        "        AREA zero, NOINIT, ALIGN=4\n"
        "        % 16\n"
        "        END\n");
    ASSERT_EQ(o.areas.size(), 3u);
    // Both bits of the mask must be set for a read-only code area. The next area differs only in
    // READWRITE and keeps 0x200 alone, which ties 0x2000 to READONLY.
    EXPECT_EQ(o.areas[0].attributes & 0x2200u, 0x2200u);
    EXPECT_EQ(o.areas[1].attributes & 0x2200u, 0x200u);  // a writable code area
    EXPECT_EQ(o.areas[2].attributes & 0x1000u, 0x1000u);
    // The low byte of the attributes holds the ALIGN= operand as written, here 4, not a byte
    // count.
    EXPECT_EQ(o.areas[2].attributes & 0xFFu, 4u);
    EXPECT_EQ(o.areas[2].size, 16u);
}

TEST_F(ZelasmE2E, ImportsAndExportsWithTheirRelocations) {
    auto o = assemble(
        "        AREA d, DATA\n"
        "        IMPORT ext\n"
        "        IMPORT soft, WEAK\n"
        "        EXPORT here\n"
        "here    DCD 7\n"
        "        DCD ext + 4\n"
        "        DCD here\n"
        "        DCD soft\n"
        "        END\n");
    // The symbols are looked up by name because their order in the object is not part of what is
    // tested. The pointers must be checked before the lines below read through them.
    const auto *here = o.symbol("here");
    const auto *ext = o.symbol("ext");
    const auto *soft = o.symbol("soft");
    ASSERT_TRUE(here && ext && soft);
    EXPECT_EQ(here->attributes & 0x3u, 0x3u);  // defined, global
    EXPECT_EQ(here->value, 0u);
    EXPECT_EQ(here->area_name, "d");
    // The mask takes in the defined, global and weak bits together, so a result of exactly 2 also
    // proves that the other two are clear.
    EXPECT_EQ(ext->attributes & 0x13u, 0x2u);  // global reference, not weak
    EXPECT_EQ(soft->attributes & 0x10u, 0x10u);
    auto &area = o.areas[0];
    // DCD 7 is a plain constant and needs no relocation. The three words after it, at offsets 4, 8
    // and 12, need one each.
    ASSERT_EQ(area.relocations.size(), 3u);
    EXPECT_EQ(area.relocations[0].first, 4u);
    // The low 24 bits are masked off because they depend on the symbol's place in the table.
    // Against the area-relative entry at offset 8, the extra 0x08000000 marks a relocation by
    // symbol.
    EXPECT_EQ(area.relocations[0].second & 0xFF000000u, 0x8A000000u);
    EXPECT_EQ(area.relocations[1].first, 8u);
    EXPECT_EQ(area.relocations[1].second, 0x82000000u);  // area 1
    // The addend of "ext + 4" stays in the word itself, to be added to the symbol's value when the
    // object is linked.
    EXPECT_EQ(tev_test::word(area.contents, 4, false), 4u);
}

TEST_F(ZelasmE2E, AoutStyleSource) {
    write("a.s",
          "        .data\n"
          "val:    .word 5, 6\n"
          "        .text\n"
          "        .byte 1, 2\n"
          "        .word val\n"
          "        .global val\n");
    // The command gives only the two file names. No option asks for an a.out object, so the source
    // itself has to bring that about.
    RunResult r = run({"a.s", "a.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto o = tev_test::read_aout(read_file((dir / "a.o").string()), false);
    EXPECT_EQ(o.magic, 0x107u);
    // Two bytes, two bytes of padding and one word make 8. The word is aligned, so its relocation
    // below is at offset 4 and not at 2.
    EXPECT_EQ(o.text, 8u);
    EXPECT_EQ(o.data, 8u);
    // A data label from the text: relocated by the data segment, which
    // follows the text.
    ASSERT_EQ(o.text_relocations.size(), 1u);
    EXPECT_EQ(o.text_relocations[0].first, 4u);
    EXPECT_EQ(o.text_relocations[0].second, 0x04000006u);
    // The stored word is the address of val before linking: 8 bytes of text plus offset 0 in the
    // data segment.
    EXPECT_EQ(tev_test::word(o.text_bytes, 4, false), 8u);
    ASSERT_GE(o.data_bytes.size(), 8u);
    EXPECT_EQ(tev_test::word(o.data_bytes, 4, false), 6u);
    bool found = false;
    // Bit 0 of the type marks an external symbol. The .global line comes after both the definition
    // and the use of val, so this also shows that a late export still takes effect.
    for (auto &s : o.symbols)
        if (s.name == "val") found = (s.type & 1) != 0;
    EXPECT_TRUE(found);
}

TEST_F(ZelasmE2E, ConditionalAndLoopStructures) {
    auto o = assemble(
        "        AREA d, DATA\n"
        "        GBLA n\n"
        "        IF {TRUE}\n"
        "        DCB 1\n"
        "        ELSE\n"
        "        DCB 2\n"
        "        ENDIF\n"
        "        [ 1 = 2\n"
        "        DCB 3\n"
        "        |\n"
        "        DCB 4\n"
        "        ]\n"
        "n       SETA 0\n"
        "        WHILE n < 3\n"
        "        DCB 10 + n\n"
        "n       SETA n + 1\n"
        "        WEND\n"
        "        WHILE {FALSE}\n"
        "        DCB 99\n"
        "        WEND\n"
        "        ASSERT n = 3\n"
        "        END\n");
    // IF {TRUE} gives 1, and the short forms [ | ] stand for IF, ELSE and ENDIF, so the false test
    // gives 4. The loop runs for n = 0, 1 and 2 and gives 10, 11 and 12. WHILE {FALSE} is skipped
    // without a single pass, and three zeros fill the last word.
    const std::vector<uint8_t> expect = {1, 4, 10, 11, 12, 0, 0, 0};
    EXPECT_EQ(o.areas[0].contents, expect);
}

TEST_F(ZelasmE2E, StructureErrors) {
    // An ELSE with no IF open is an error at that line, and the failed run must not leave an
    // object.
    write("e.s",
          "        AREA d, DATA\n"
          "        ELSE\n"
          "        DCB 1\n"
          "        END\n");
    RunResult r = run({"e.s", "e.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Structure mismatch"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("e.o"));
    // Here the IF is still open when END is reached, so the error can only be found at the end of
    // the source.
    write("f.s",
          "        AREA d, DATA\n"
          "        IF 1 = 1\n"
          "        END\n");
    r = run({"f.s", "f.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unmatched IF or WHILE"), std::string::npos) << r.out;
    write("g.s",
          "        AREA d, DATA\n"
          "        ASSERT 1 = 2\n"
          "        END\n");
    r = run({"g.s", "g.o"});
    EXPECT_EQ(r.status, 1);
    // The message must carry the file name and the line of the ASSERT itself, which is the second
    // line of g.s.
    EXPECT_NE(r.out.find("\"g.s\", line 2: Error: Assertion failed"), std::string::npos) << r.out;
}

TEST_F(ZelasmE2E, IncludedFilesAndIncbin) {
    // Both files are in inc, and the main source names them without a directory, so they are found
    // through -I. The 4 after the inner GET shows that part.s is resumed where it was left.
    write("inc/part.s", "        DCB 2\n        GET deeper.s\n        DCB 4\n");
    write("inc/deeper.s", "        DCB 3\n");
    std::string blob(5000, '\x5A');
    write("blob.bin", blob);
    write("m.s",
          "        AREA d, DATA\n"
          "        DCB 1\n"
          "        GET part.s\n"
          "        INCLUDE missing.s\n"
          "        DCB 5\n"
          "        INCBIN blob.bin\n"
          "        END\n");
    RunResult r = run({"-I", "inc", "m.s", "m.o"});
    // The missing file is reported and assembly goes on after it.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot open source file 'missing.s'"), std::string::npos) << r.out;
    // The same source without the missing file, so that the nested includes and the binary data
    // can be checked in a finished object.
    write("m.s",
          "        AREA d, DATA\n"
          "        DCB 1\n"
          "        GET part.s\n"
          "        DCB 5\n"
          "        INCBIN blob.bin\n"
          "        END\n");
    r = run({"-I", "inc", "m.s", "m.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto o = tev("m.o");
    auto &c = o.areas[0].contents;
    // Five bytes from DCB and 5000 from the blob make 5005, rounded up to 5008. The checks below
    // look at the first and last blob bytes, at 5 and 5004, and at the first padding byte, at
    // 5005.
    ASSERT_EQ(c.size(), 5008u);
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c[5], 0x5A);
    EXPECT_EQ(c[5004], 0x5A);
    EXPECT_EQ(c[5005], 0);
}

TEST_F(ZelasmE2E, StreamSourcesLoopsAndLinkedFiles) {
    // Without the cache every file is read as a stream: loops seek back,
    // an including file is reopened after its GET.
    write("inc.s", "        DCB 2\n");
    write("next.s", "        DCB 9\n        END\n");
    write("t.s",
          "        AREA d, DATA\n"
          "        GBLA n\n"
          "        WHILE n < 2\n"
          "        DCB 1\n"
          "        GET inc.s\n"
          "n       SETA n + 1\n"
          "        WEND\n"
          "        LNK next.s\n"
          "        DCB 99\n");
    // Both ways of reading the files must give the same object. GBLA starts n at 0, so the loop
    // runs twice and gives 1, 2, 1, 2. LNK then goes over to next.s for good, which gives 9, and
    // the DCB 99 after it is never assembled.
    for (const char *cache : {"-nocache", "-keep"}) {
        RunResult r = run({cache, "t.s", "t.o"});
        ASSERT_EQ(r.status, 0) << r.out;
        auto o = tev("t.o");
        EXPECT_EQ(o.areas[0].contents, (std::vector<uint8_t>{1, 2, 1, 2, 9, 0, 0, 0})) << cache;
    }
}

TEST_F(ZelasmE2E, EntryKeepAndStrong) {
    auto o = assemble(
        "        AREA c, CODE\n"
        "        DCD 0\n"
        "        ENTRY\n"
        "kept    DCD 1\n"
        "        KEEP kept\n"
        "        STRONG strongly\n"
        "        DCD 2\n"
        "        END\n");
    // Areas are numbered from 1 here, so the first area in the object is 1. The entry offset is
    // the place of the ENTRY line, after one word.
    EXPECT_EQ(o.entry_area, 1u);
    EXPECT_EQ(o.entry_offset, 4u);
    const auto *kept = o.symbol("kept");
    ASSERT_NE(kept, nullptr);
    // KEEP puts a local label in the symbol table without making it global, so the defined bit
    // stands alone.
    EXPECT_EQ(kept->attributes & 0x3u, 0x1u);  // local, defined
    EXPECT_EQ(kept->value, 4u);
    const auto *strong = o.symbol("strongly");
    ASSERT_NE(strong, nullptr);
    // No label defines this name: STRONG itself defines it at the current place, offset 8, after
    // two words. The mask adds 0x20 to the defined and global bits.
    EXPECT_EQ(strong->attributes & 0x23u, 0x23u);
    EXPECT_EQ(strong->value, 8u);
    EXPECT_EQ(strong->area_name, "c");
}

TEST_F(ZelasmE2E, MacroWithLoopLocalsAndListing) {
    write("m.s",
          "        AREA d, DATA\n"
          "        MACRO\n"
          "$lab    BYTES $a, $b=7\n"
          "        LCLA x\n"
          "x       SETA $a\n"
          "$lab    DCB $b\n"
          "        WHILE x < 4\n"
          "        DCB x\n"
          "x       SETA x + 2\n"
          "        WEND\n"
          "        MEND\n"
          "one     BYTES 1, |\n"
          "        BYTES 2, 3\n"
          "        END\n");
    RunResult r = run({"-xref", "-list", "m.lst", "m.s", "m.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto o = tev("m.o");
    // In the first call "|" asks for the default, so $b is 7, and x runs 1, 3 and stops at 5: 7,
    // 1, 3. The second call gives $b = 3 and x = 2, then 4 ends the loop: 3, 2. LCLA gives each
    // call its own x.
    EXPECT_EQ(o.areas[0].contents, (std::vector<uint8_t>{7, 1, 3, 3, 2, 0, 0, 0}));
    std::ifstream in(dir / "m.lst");
    std::stringstream listing;
    listing << in.rdbuf();
    // The listing shows the macro line as expanded, with $lab and $b already replaced by "one" and
    // 7.
    EXPECT_NE(listing.str().find("one     DCB     7"), std::string::npos) << listing.str();
    EXPECT_NE(listing.str().find("Relocatable symbols in area d"), std::string::npos);
}

TEST_F(ZelasmE2E, OptionErrors) {
    // The source is valid, so a failure below can only come from the command line.
    write("t.s", "        AREA d, DATA\n        DCB 1\n        END\n");
    struct Case {
        std::vector<std::string> args;
        const char *text;
    } cases[] = {
        {{"-bogus", "t.s"}, "Unrecognised parameter '-bogus'"},
        {{"-cpu", "NOSUCH", "t.s"}, "Unrecognised processor 'NOSUCH'"},
        {{"t.s", "t.o", "extra"}, "Unexpected extra parameter 'extra'"},
        {{"t.s", "out.s"}, "Object file 'out.s' looks like a source file"},
        {{"-o"}, "Object file name missing after -o"},
        {{"-via", "nofile.via"}, "Cannot open via file 'nofile.via'"},
        {{"-splitldms", "x", "t.s"}, "-splitldms needs q or v"},
    };
    // A bad command line gives status 1 and a message that repeats the word at fault, where there
    // is one.
    for (auto &c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    }
    // An unknown qualifier is different from an unknown option: it is named in a message and
    // ignored, and the assembly still succeeds.
    RunResult r = run({"-zpcs", "3/reent/bogus", "t.s", "t.o"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("qualifier 'bogus' ignored"), std::string::npos) << r.out;
    r = run({"-help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
    EXPECT_NE(r.out.find("CRAKE, DUNLIN"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SHRIKE"), std::string::npos);  // hidden rows are not offered
    // The version request must print the banner alone, without falling through to the help text.
    r = run({"-vsn"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Macro Assembler"), std::string::npos);
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
}

TEST_F(ZelasmE2E, ViaFileAndPredefinitions) {
    write("t.s",
          "        AREA d, DATA\n"
          "        DCB width\n"
          "        IF big\n"
          "        DCB 1\n"
          "        ENDIF\n"
          "        END\n");
    // Both kinds of quotes must hold a definition with spaces together as one argument. The source
    // has no GBLA or GBLL for these names, so DCB width and IF big depend on the definitions from
    // this file.
    write("opts.via", "-pd \"width SETA 42\" -pd 'big SETL {TRUE}' t.s\n");
    RunResult r = run({"-via", "opts.via", "-o", "t.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto o = tev("t.o");
    EXPECT_EQ(o.areas[0].contents[0], 42);
    EXPECT_EQ(o.areas[0].contents[1], 1);
}

TEST_F(ZelasmE2E, SelfTestReport) {
    write("s.s",
          "        AREA d, DATA\n"
          "        DCD 0x12345678 ;= 0x12345678\n"
          "        DCD 0x000000F0 ;= 0x000000O.\n"
          "        DCD 0x0000000F ;= 2_11Z1\n"
          "        END\n");
    // The text after ";=" is the expected value of the line's word. The first two match; the third
    // is 1111 in binary against 11Z1, and Z wants a zero where bit 1 is set. A failed comparison
    // gives status 1 though every line assembles.
    RunResult r = run({"-selftest", "s.s", "s.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Self-test: 3 tests run, 1 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("should be zero"), std::string::npos) << r.out;
}

TEST_F(ZelasmE2E, ErrorsInPassOneLeaveNoObject) {
    // The name is never defined, and this is found before pass 2 begins to emit.
    write("t.s", "        AREA d, DATA\n        DCB undefined_name\n        END\n");
    RunResult r = run({"t.s", "t.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("t.o"));
    EXPECT_NE(r.out.find("Assembly terminated"), std::string::npos) << r.out;
}

TEST_F(ZelasmE2E, ErrorsInPassTwoAndAbortsRemoveTheObject) {
    // An object from an earlier run is put in place first, so its absence afterwards shows that
    // the failed run removed it and did not just fail to write one.
    write("t.o", "old object");
    // DCB 256 is only refused when pass 2 emits it.
    write("t.s", "        AREA d, DATA\n        DCB 256\n        END\n");
    RunResult r = run({"t.s", "t.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Value 256 out of range"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("t.o"));
    // The 51st error abandons the run in the middle of pass 2.
    std::string many = "        AREA d, DATA\n";
    // Sixty bad lines are more than the limit allows, so a count of 51 in the summary shows that
    // the last nine were never reached.
    for (int i = 0; i < 60; ++i) many += "        DCB 300\n";
    write("m.s", many + "        END\n");
    r = run({"m.s", "m.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("m.o"));
    EXPECT_NE(r.out.find("51 Errors"), std::string::npos) << r.out;
}

TEST_F(ZelasmE2E, FailedRunNeverDeletesADeviceGivenAsObject) {
    // A private null-device node stands in for /dev/null; making one needs
    // root, so the check only runs where that is allowed.
    std::string node = (dir / "null").string();
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    write("t.s", "        AREA d, DATA\n        DCB 256\n        END\n");
    // DCB 256 fails in pass 2, the case in which the test above expects the object to be removed.
    // A device named as the object must survive the same failure.
    RunResult r = run({"t.s", node});
    EXPECT_EQ(r.status, 1);
    struct stat st;
    // The check has to stop the test on failure, because st is not filled in unless stat succeeds.
    ASSERT_EQ(::stat(node.c_str(), &st), 0) << "the device node was deleted";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ZelasmE2E, AoutObjectInBothByteOrders) {
    const std::string text =
        "        AOUT\n"
        "        AREA c, CODE\n"
        "        DCD 0x01020304\n"
        "        AREA d, DATA\n"
        "        IMPORT ext\n"
        "        DCD ext\n"
        "        END\n";
    // One source is assembled in both byte orders, and the reader is told which to expect. The
    // decoded numbers must then be equal, whatever the order in the file.
    for (bool big : {false, true}) {
        write("t.s", text);
        RunResult r = run({big ? "-bi" : "-li", "t.s", "t.o"});
        ASSERT_EQ(r.status, 0) << r.out;
        auto o = tev_test::read_aout(read_file((dir / "t.o").string()), big);
        EXPECT_EQ(o.magic, 0x107u);
        EXPECT_EQ(o.text, 4u);
        EXPECT_EQ(o.data, 4u);
        EXPECT_EQ(tev_test::word(o.text_bytes, 0, big), 0x01020304u) << big;
        ASSERT_EQ(o.data_relocations.size(), 1u);
        // The import is relocated by symbol, so the low 24 bits depend on the symbol table and are
        // masked off.
        EXPECT_EQ(o.data_relocations[0].second & 0xFF000000u, 0x0C000000u);
    }
}

TEST_F(ZelasmE2E, DependencyOutput) {
    write("inc.s", "        DCB 1\n");
    write("t.s", "        AREA d, DATA\n        GET inc.s\n        END\n");
    RunResult r = run({"-depend", "t.d", "t.s", "t.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(dir / "t.d");
    std::stringstream ss;
    ss << in.rdbuf();
    // Each dependency has a line of its own: the object, a colon, a tab and the file. The main
    // source is listed in the same way as the file it includes.
    EXPECT_NE(ss.str().find("t.o:\tt.s"), std::string::npos) << ss.str();
    EXPECT_NE(ss.str().find("t.o:\tinc.s"), std::string::npos) << ss.str();
}

}  // namespace
