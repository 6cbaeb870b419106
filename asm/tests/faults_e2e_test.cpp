// End-to-end: zelasm on small sources in the style of real programs, each
// showing a fault that once crashed, produced wrong code or a wrong object,
// or failed silently.
#include "zelasm_e2e_fixture.h"

#include <algorithm>

namespace {

// Reads a little-endian halfword, the size of a Quill instruction. The at() calls throw when the
// area is shorter than expected, so a missing instruction fails the test instead of reading past
// the end.
uint32_t half(const std::vector<uint8_t> &b, size_t at) { return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8; }

// The search resumes one character after the last hit, not after its end, so overlapping
// occurrences count separately. The tests use it to show that a message appears exactly as often
// as wanted, which a plain find() cannot do.
size_t count(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The symbol table entries the OBJ_SYMT chunk really holds.
uint32_t symt_entries(const tev_test::TevObject &o) { return o.chunk("OBJ_SYMT").size / 16; }

// The first byte is the length of "xy", set inside a macro, and the other three are lengths of
// strings with no text. The first zero comes from an explicit SETS "". The second follows a GBLS
// that must discard the "abc" just joined to g, and the third belongs to top, which is declared
// but never set. The macro onlylocal declares a string and leaves without using it.
TEST_F(ZelasmE2E, StringVariablesDeclaredWithoutText) {
    auto o = assemble(
        "        GBLS top\n"  // alone: reset again in pass 2
        "        MACRO\n"
        "        onlylocal\n"
        "        LCLS s\n"
        "        MEND\n"
        "        MACRO\n"
        "        named\n"
        "        LCLS t\n"
        "t       SETS \"xy\"\n"
        "        DCB :LEN: t\n"
        "        MEND\n"
        "        AREA d, DATA\n"
        "        onlylocal\n"
        "        named\n"
        "        GBLS g\n"
        "g       SETS \"\"\n"
        "        DCB :LEN: g\n"
        "        GBLS g\n"
        "g       SETS g :CC: \"abc\"\n"
        "        GBLS g\n"  // redeclared: length 0 again
        "        DCB :LEN: g, :LEN: top\n"
        "        END\n");
    EXPECT_EQ(o.areas[0].contents, (std::vector<uint8_t>{2, 0, 0, 0}));
}

// The macro line "$|_N_| EQU 5" has to become "Node EQU 5" before it is assembled. DCB Node then
// finds the symbol and stores 5; without the substitution, Node would have no definition.
TEST_F(ZelasmE2E, BarNamesAreSubstitutedInsideMacros) {
    auto o = assemble(
        "        GBLS |_N_|\n"
        "|_N_|   SETS \"Node\"\n"
        "        MACRO\n"
        "        field\n"
        "$|_N_|  EQU 5\n"
        "        MEND\n"
        "        AREA d, DATA\n"
        "        field\n"
        "        DCB Node\n"
        "        END\n");
    EXPECT_EQ(o.areas[0].contents[0], 5u);
}

// X is defined through Y one line before Y exists, so its value 16 is not known when the first
// pass reads it. Instructions, literals and data that use X must still end up with the final
// value.
TEST_F(ZelasmE2E, ForwardEquatesAreSettledInPassTwo) {
    const std::string equates = "X       EQU Y\nY       EQU 0x10\n";
    auto o = assemble(equates +
                      "        AREA c, CODE\n"
                      "        MOV r0, #X\n"
                      "        LDR r1, =X\n"
                      "        DCB X\n"
                      "        END\n");
    const auto &c = o.areas[0].contents;
    EXPECT_EQ(tev_test::word(c, 0, false), 0xE3A00010u);  // MOV r0, #16
    EXPECT_EQ(tev_test::word(c, 4, false), 0xE3A01010u);  // the literal load as a move
    // The byte at 8 also fixes the size of the literal load: it took one word, so DCB starts
    // directly after the two instructions.
    EXPECT_EQ(c.at(8), 0x10u);
}

// A Quill code area carries the Quill bit that a data area uses for BASED:
// a label on a data line in it stays an ordinary label.
TEST_F(ZelasmE2E, QuillCodeReachesLabelsOnDataLines) {
    // CODE16 stands before AREA here, so the area has to take up the state that is already in
    // force. The run passes -keep because the test later looks up w, an ordinary label, in the
    // symbol table.
    auto o = assemble(
        "        CODE16\n"
        "        AREA q, CODE\n"
        "        ADR r1, w\n"       // 0
        "        LDR r0, w\n"       // 2
        "        LDR r2, =w\n"      // 4
        "        BX lr\n"           // 6
        "w       DCD 0x11223344\n"  // 8
        "after   DCD after\n"       // 12
        "        END\n",
        {"-keep"});
    const auto &area = o.areas[0];
    EXPECT_EQ(area.attributes & 0x100000u, 0x100000u);  // Quill code
    const auto &c = area.contents;
    // The base of these three instructions is their own address plus 4, rounded down to a word.
    // ADR at 0 and LDR at 2 therefore both count from 4 and need one word to reach w at 8. The
    // load at 4 counts from 8 and needs two words to reach the pool at 16.
    EXPECT_EQ(half(c, 0), 0xA101u);  // ADD r1, pc, #4: one halfword
    EXPECT_EQ(half(c, 2), 0x4801u);  // LDR r0, [pc, #4]
    EXPECT_EQ(half(c, 4), 0x4A02u);  // LDR r2, [pc, #8]: the pool at 16
    // Two data words hold addresses: "after" refers to itself at 12, and the pool word refers to w
    // at 8. Neither has bit 0 set, although the labels lie in a Quill area, because they stand on
    // data lines.
    EXPECT_EQ(tev_test::word(c, 12, false), 12u);
    EXPECT_EQ(tev_test::word(c, 16, false), 8u);  // a data label: no Quill bit
    const auto *w = o.symbol("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->value, 8u);
    EXPECT_EQ(w->area_name, "q");
}

// Quill branches store the distance in halfwords from the branch address plus 4. BNE at 4 goes to
// 2, which is 2 - 8 = -6 bytes or -3 halfwords, stored as 0xFD.
TEST_F(ZelasmE2E, QuillBranchesToLocalLabelsAndThePc) {
    auto o = assemble(
        "        AREA q, CODE\n"
        "        CODE16\n"
        "        MOV r1, #3\n"  // 0
        "01      SUB r1, #1\n"  // 2
        "        BNE %B01\n"    // 4
        "        B .\n"         // 6
        "        BNE {PC}-2\n"  // 8
        "        END\n");
    const auto &c = o.areas[0].contents;
    EXPECT_EQ(half(c, 4), 0xD1FDu);
    // "B ." goes to its own address, 6 - 10 = -4 bytes or -2 halfwords, which the 11-bit field
    // holds as 0x7FE.
    EXPECT_EQ(half(c, 6), 0xE7FEu);
    // {PC} is the address of the instruction itself, not the value read from the register: 8 - 2 =
    // 6, and 6 - 12 is again -6 bytes. If the pipeline offset were counted in {PC}, the target
    // would be 10.
    EXPECT_EQ(half(c, 8), 0xD1FDu);

    // The a.out style must reach the same encoding through "1b" and the -16 option. The branch is
    // at 2 and the label at 0, so the distance is 0 - 6 = -6 bytes.
    write("a.s",
          "        .text\n"
          "        .code 16\n"
          "1:      sub r1,#1\n"
          "        bne 1b\n");
    RunResult r = run({"-16", "a.s", "a.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto a = tev_test::read_aout(read_file((dir / "a.o").string()), false);
    EXPECT_EQ(half(a.text_bytes, 2), 0xD1FDu);
}

// The source writes quill+1 itself, and quill is a Quill code label whose address gets bit 0 in a
// literal. Adding the bit would give 16 + 1 + 1 = 0x12, an even address that BX would not take as
// Quill code; setting it leaves 0x11.
TEST_F(ZelasmE2E, QuillBitOfALiteralIsSetNotAdded) {
    auto o = assemble(
        "        AREA c, CODE\n"
        "        LDR r0, =quill+1\n"  // 0
        "        BX r0\n"             // 4
        "        DCD 0, 0\n"          // 8
        "        CODE16\n"
        "quill   LDR r2, =quill+1\n"  // 16
        "        BX lr\n"
        "        END\n");
    const auto &c = o.areas[0].contents;
    // Both loads take one pool word: the label's address with bit 0 set.
    EXPECT_EQ(tev_test::word(c, 0, false), 0xE59F000Cu);
    // The first load reads its base as 8 and reaches the pool word at 20 with an offset of 12. The
    // Quill load at 16 has 20 as its base, so its offset is 0. The two loads are of different
    // instruction sets and still share the word.
    EXPECT_EQ(half(c, 16), 0x4A00u);
    EXPECT_EQ(tev_test::word(c, 20, false), 0x11u);
}

// 0x80000000 is refused with -4 because it is negative as a signed 32-bit number. The valid "% 4"
// after them shows that assembly went on past the errors, and the count of two that it raised none
// and that no error was repeated. Both area kinds are tried, and neither run may leave an object.
TEST_F(ZelasmE2E, ReservationsMustNotBeNegative) {
    for (const char *attributes : {"DATA", "NOINIT"}) {
        SCOPED_TRACE(attributes);
        write("r.s", std::string("        AREA d, ") + attributes +
                         "\n"
                         "x       % -4\n"
                         "        % 0x80000000\n"
                         "        % 4\n"
                         "        END\n");
        RunResult r = run({"r.s", "r.o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.out, "Error: Value"), 2u) << r.out;
        EXPECT_NE(r.out.find("\"r.s\", line 2: Error: Value -4 out of range"), std::string::npos) << r.out;
        EXPECT_FALSE(exists("r.o"));
    }
}

// Writeback without an offset is encoded as post-indexed by 0, so 0xE0D100B0 differs from the
// plain load 0xE1D100B0 in bit 24 alone. For the halfword and signed forms bit 22 must be set too:
// it marks an immediate, and without it the low digit 0 would name r0 as the offset register. The
// last statement, without "!", is the one that keeps bit 24 set.
TEST_F(ZelasmE2E, BareBaseWithWritebackIsAZeroImmediateOffset) {
    auto o = assemble(
        "        AREA c, CODE\n"
        "        LDRH r0, [r1]!\n"
        "        LDRSH r0, [r1]!\n"
        "        LDRSB r2, [r3]!\n"
        "        STRH r4, [r5]!\n"
        "        LDR r0, [r1]!\n"
        "        LDRH r0, [r1]\n"
        "        END\n");
    const auto &c = o.areas[0].contents;
    const uint32_t expect[] = {0xE0D100B0u, 0xE0D100F0u, 0xE0D320D0u, 0xE0C540B0u, 0xE4910000u, 0xE1D100B0u};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(tev_test::word(c, 4 * i, false), expect[i]) << i;
}

// The literal is an external symbol minus a variable. Whatever else the failed statement could
// lead to, in the same pass or a later one, the output must hold a single error line.
TEST_F(ZelasmE2E, OneStatementReportsOneError) {
    write("e.s",
          "        AREA c, CODE\n"
          "        IMPORT ext\n"
          "        GBLA v\n"
          "v       SETA 4\n"
          "        LDR r0, =ext - v\n"
          "        END\n");
    RunResult r = run({"e.s", "e.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, "Error:"), 1u) << r.out;
    EXPECT_NE(r.out.find("Bad symbol type"), std::string::npos) << r.out;
}

// The file that cannot be opened never becomes the current source, so the message names e1.s and
// the line of the GET. An "included from" trail would wrongly suggest that reading had already
// moved into nosuch.inc.
TEST_F(ZelasmE2E, AMissingGetFileIsTheIncludingLinesError) {
    write("e1.s",
          "        AREA c, CODE\n"
          "        GET nosuch.inc\n"
          "        END\n");
    RunResult r = run({"e1.s", "e1.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"e1.s\", line 2: Error: Cannot open source file 'nosuch.inc'"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("included from"), std::string::npos) << r.out;
}

TEST_F(ZelasmE2E, ARegisterListIsListedWithItsMask) {
    assemble(
        "        AREA d, DATA\n"
        "regs    RLIST {r0-r3, r5}\n"
        "        END\n",
        {"-list", "t.lst"});
    auto listing = read_file((dir / "t.lst").string());
    std::string text(listing.begin(), listing.end());
    // The mask has one bit for each register: r0-r3 give 0x0F and r5 gives 0x20, together 0x2F.
    // The operand has also moved to a column of its own, since the source has one blank after
    // RLIST and the listing has three.
    EXPECT_NE(text.find("   2 00000000 0000002F regs    RLIST   {r0-r3, r5}"), std::string::npos) << text;
}

// These page lengths leave little or no room for lines under a header. Each form feed starts a
// page, so one of them means that the header was printed once and not again for each line.
TEST_F(ZelasmE2E, ShortPageLengthsGiveOneHeader) {
    for (const char *length : {"0", "3", "7"}) {
        assemble("        AREA d, DATA\n        DCB 1\n        END\n", {"-list", "t.lst", "-length", length});
        auto listing = read_file((dir / "t.lst").string());
        EXPECT_EQ(count(std::string(listing.begin(), listing.end()), "\f"), 1u) << length;
    }
}

TEST_F(ZelasmE2E, UsageOffersNoStandardInput) {
    RunResult r = run({});
    // Finding "-FPU" proves that the usage text was really printed. Without this check the next
    // one would also pass on empty output.
    EXPECT_NE(r.out.find("-FPU"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("standard input"), std::string::npos) << r.out;
}

// "table - anchor" in a literal: the pool word holds the difference, so it
// carries both relocations; the subtracted label has an entry, counted in
// the header, also when it is not kept.
TEST_F(ZelasmE2E, LiteralDifferencesRelocateThePoolWord) {
    const std::string source =
        "        AREA c, CODE\n"
        "anchor  LDR r5, =table - anchor\n"
        "        MOV pc, lr\n"
        "        AREA d, DATA\n"
        "table   DCD 1\n"
        "        END\n";
    // The source is assembled once without -keep, where -nowarn merely fills the option's place,
    // and once with it. The expected code and relocations are the same in both runs.
    for (const char *keep : {"-nowarn", "-keep"}) {
        SCOPED_TRACE(keep);
        auto o = assemble(source, {keep});
        // The header's count and the size of the chunk are written separately, so they are
        // compared directly: an entry added for the subtracted label must show in both.
        EXPECT_EQ(o.symbol_count, symt_entries(o));
        const auto *anchor = o.symbol("anchor");
        ASSERT_NE(anchor, nullptr);
        // The second relocation names anchor by its place in the symbol table. That place can
        // differ between the two runs, so it is computed from the entry's address instead of being
        // written as a fixed number.
        uint32_t anchor_index = uint32_t(anchor - o.symbols.data());
        const auto &code = o.areas[0];
        // The pool follows the two instructions at 8, which is also the base of the load at 0, so
        // the offset is 0. Both relocations below apply to that same word.
        EXPECT_EQ(tev_test::word(code.contents, 0, false), 0xE59F5000u);
        EXPECT_EQ(code.relocations,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{8, 0x82000001u}, {8, 0x86000000u + anchor_index}}));
    }
}

// ---- a.out style

TEST_F(ZelasmE2E, AoutLabelsLiteralsAlignAndGlobals) {
    write("a.s",
          "        .text\n"
          "lab:    mov r0,#1\n"  // 0
          "solo:\n"
          "        bl fn\n"        // 4
          "        ldr r1,#val\n"  // 8
          "        .byte 1\n"      // 12
          "fn:     .align\n"       // 16
          "        mov pc,lr\n"    // 16
          "        .global later\n"
          "        .pool\n"  // 20
          "        .data\n"
          "dlab:   mov r0,#2\n"
          "val:    .word 5\n"
          "        .bss\n"
          "later:  .space 4\n");
    RunResult r = run({"a.s", "a.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto o = tev_test::read_aout(read_file((dir / "a.o").string()), false);
    EXPECT_EQ(o.text, 24u);
    // The branch at 4 has 12 as its base, so fn at 16 is one word ahead. The load at 8 has 16 as
    // its base and finds the pool word 4 bytes further on.
    EXPECT_EQ(tev_test::word(o.text_bytes, 4, false), 0xEB000001u);  // bl fn: to 16, no relocation
    EXPECT_EQ(tev_test::word(o.text_bytes, 8, false), 0xE59F1004u);  // the pool word at 20
    EXPECT_EQ(tev_test::word(o.text_bytes, 20, false), 24u + 4u);    // val: data follows the text
    EXPECT_EQ(o.text_relocations, (std::vector<std::pair<uint32_t, uint32_t>>{{20, 0x04000006u}}));
    // Of the six labels, only the one named by .global gets an entry. The others are resolved or
    // relocated without a symbol.
    ASSERT_EQ(o.symbols.size(), 1u);
    EXPECT_EQ(o.symbols[0].name, "later");
    EXPECT_EQ(o.symbols[0].type, 9u);  // bss, global
}

// ---- files that are no source, via files, outputs that cannot be written

TEST_F(ZelasmE2E, FoldersAndDevicesAreNoSource) {
    fs::create_directories(dir / "folder.s");
    // A folder holds no text, and /dev/zero never reaches an end of file, so reading it would not
    // stop. Both must be refused when opened.
    for (const char *source : {"folder.s", "/dev/zero"}) {
        SCOPED_TRACE(source);
        RunResult r = run({source, "t.o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(std::string("Cannot open source file '") + source + "'"), std::string::npos) << r.out;
        EXPECT_FALSE(exists("t.o"));
        // GET opens files on its own account, so the same two names are tried again from inside a
        // good source. Here the message has to carry the position of the GET line.
        write("g.s", std::string("        AREA c, CODE\n        GET ") + source + "\n        DCD 1\n        END\n");
        r = run({"g.s", "t.o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(std::string("\"g.s\", line 2: Error: Cannot open source file '") + source + "'"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(exists("t.o"));
    }
}

// Files that name themselves or each other would be read for ever, so the depth limit is what ends
// such a loop. The files deep.via and deep1.via to deep15.via form a chain of exactly sixteen, the
// deepest that is still accepted, and the last one supplies the source and object names.
TEST_F(ZelasmE2E, ViaFilesAreRegularAndNestedAtMostSixteenDeep) {
    fs::create_directories(dir / "d");
    write("self.via", "-via self.via\n");
    write("a.via", "-via b.via\n");
    write("b.via", "-via a.via\n");
    write("deep.via", "-via deep1.via\n");
    for (int i = 1; i < 15; ++i)
        write("deep" + std::to_string(i) + ".via", "-via deep" + std::to_string(i + 1) + ".via\n");
    write("deep15.via", "ok.s ok.o\n");
    write("ok.s", "        AREA d, DATA\n        DCB 1\n        END\n");
    const struct {
        const char *via, *message;
    } cases[] = {
        {"self.via", "Via files nested too deeply at 'self.via'"},
        {"a.via", "Via files nested too deeply at"},
        {"d", "Cannot open via file 'd'"},
        {"/dev/zero", "Cannot open via file '/dev/zero'"},
    };
    for (const auto &c : cases) {
        RunResult r = run({"-via", c.via});
        EXPECT_EQ(r.status, 1) << c.via;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    RunResult r = run({"-via", "deep.via"});  // sixteen levels
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(exists("ok.o"));
}

// /dev/full can be opened, but data sent to it is refused as if the disk were full. The failure
// may therefore show only when buffered output is flushed or closed, later than a failed open such
// as the one in nofolder.
TEST_F(ZelasmE2E, OutputsThatCannotBeWrittenFailTheRun) {
    write("ok.s", "        AREA d, DATA\n        DCB 1\n        END\n");
    write("warns.s", "        AREA d, DATA\n        DCB 1\n");  // "END missing": a line for the errors file
    const struct {
        std::vector<std::string> options;
        const char *source, *message;
    } cases[] = {
        {{"-list", "/dev/full"}, "ok", "Error writing listing file '/dev/full'"},
        {{"-depend", "/dev/full"}, "ok", "Cannot write dependency file '/dev/full'"},
        {{"-depend", "nofolder/ok.d"}, "ok", "Cannot write dependency file 'nofolder/ok.d'"},
        {{"-errors", "/dev/full"}, "warns", "Error writing errors file '/dev/full'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.options;
        args.push_back(std::string(c.source) + ".s");
        args.push_back(std::string(c.source) + ".o");
        RunResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The object's own path can be written in each case. It must still be absent, so that a
        // build tool does not take the failed run for a finished one.
        EXPECT_FALSE(exists(std::string(c.source) + ".o"));
    }
    // The same runs with outputs that can be written.
    RunResult r = run({"-list", "ok.lst", "-depend", "ok.d", "ok.s", "ok.o"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The expected size is 12 bytes: the rule with a tab after the colon, its line end and an
    // empty line.
    EXPECT_EQ(read_file((dir / "ok.d").string()).size(), std::string("ok.o:\tok.s\n\n").size());
    r = run({"-errors", "e.txt", "warns.s", "warns.o"});
    // A warning goes to the errors file and leaves the status at 0, so the object is kept.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(exists("warns.o"));
}

TEST_F(ZelasmE2E, ANulByteNeverDropsALineSilently) {
    write("n.s", std::string("        AREA c, CODE\n") + '\0' + "       MOV r0, #1\n        MOV r1, #2\n        END\n");
    RunResult r = run({"n.s", "n.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"n.s\", line 2: Error: NUL character in the source line"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("n.o"));
}

}  // namespace
