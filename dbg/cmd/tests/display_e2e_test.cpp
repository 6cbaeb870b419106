// The display commands on the simulator, with a zelasm and zellink image:
// memory shown and searched after a store, and where, list, type, examine
// and backtrace after a breakpoint stop at a source line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dbg/cmd/tests/sim_session.h"
#include "dbg/run/memory.h"
#include "dbg/tests/image_writer.h"
#include "runtime/byteorder.h"

namespace zeltest {
namespace {

const char *const kProgram = R"(        AREA    prog, CODE, READONLY
        EXPORT  main
        EXPORT  sub
        ENTRY
main    MOV     sp, #0x40000
        MOV     r11, #0
        BL      sub
        MOV     r0, #24
        LDR     r1, =0x20026
        SWI     0x123456
        B       .
sub     MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        MOV     r8, #9
        LDMDB   fp, {fp, sp, pc}
        LTORG
        END
)";

// The instruction lines of the program, by address from 0x8000.
const char *const kLines[] = {
    "+0000 0x00008000: 0xe3a0d701  .... : %cmov      r13,#0x40000\n",
    "+0004 0x00008004: 0xe3a0b000  .... : %cmov      r11,#0\n",
    "+0008 0x00008008: 0xeb000003  .... : %cbl       sub\n",
    "+000c 0x0000800c: 0xe3a00018  .... : %cmov      r0,#0x18\n",
    "+0010 0x00008010: 0xe59f1018  .... : %cldr      r1,0x00008030 ; = #0x00020026\n",
    "+0014 0x00008014: 0xef123456  V4.. : %cswi      0x123456\n",
    "+0018 0x00008018: 0xeafffffe  .... : %cb        0x8018  ; (main + 0x18)\n",
    "+0000 0x0000801c: 0xe1a0c00d  .... : %cmov      r12,r13\n",
    "+0004 0x00008020: 0xe92dd800  ..-. : %cstmdb    r13!,{r11,r12,r14,pc}\n",
    "+0008 0x00008024: 0xe24cb004  ..L. : %csub      r11,r12,#4\n",
    "+000c 0x00008028: 0xe3a08009  .... : %cmov      r8,#9\n",
    "+0010 0x0000802c: 0xe91ba800  .... : %cldmdb    r11,{r11,r13,pc}\n",
    "+0014 0x00008030: 0x00020026  &... : %cdcd      0x00020026  &...\n",
};

std::string line_at(uint32_t address, uint32_t pc) {
    char text[128];
    std::snprintf(text, sizeof text, kLines[(address - 0x8000) / 4], address == pc ? '>' : ' ');
    return text;
}

std::string source_line(int n) {
    std::string text = kProgram;
    size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
    char head[16];
    std::snprintf(head, sizeof head, "%5d ", n);
    return head + text.substr(at, text.find('\n', at) - at) + "\n";
}

std::string source_lines(int first, int last) {
    std::string out;
    for (int n = first; n <= last; ++n) out += source_line(n);
    return out;
}

class DisplayE2E : public SimSession {
  protected:
    std::string image;
    void SetUp() override {
        SimSession::SetUp();
        image = build("prog", kProgram, {"-g", "-dwarf2"});
        ASSERT_EQ(run("load " + image), "");
        // The sources are not in the working folder.
        ASSERT_EQ(run("let $sourcedir = \"" + linker.dir.string() + "\""), "");
    }
};

TEST_F(DisplayE2E, MemoryShownAndSearchedAfterAStore) {
    const uint32_t A = 0x20000;
    char line[128];
    std::snprintf(line, sizeof line, "let *(int *)0x%x = 0x44434241", A);
    ASSERT_EQ(run(line), "");
    EXPECT_EQ(run("examine 0x20000,+6"),
              "0x00020000: 0x44434241 0x00000000 " + std::string(22, ' ') + "  \"ABCD....\"\n");
    EXPECT_EQ(run("find \"BC\",0x20000,0x20000+0x10"), "Misc_FoundAt   0x00020001\n");
    // Ranges: an end address, a length backwards, an end below the start
    // read as a length; starts round down and ends up to words.
    EXPECT_EQ(run("examine 0x8000,0x8010"),
              "0x00008000: 0xe3a0d701 0xe3a0b000 0xeb000003 0xe3a00018   \"................\"\n");
    EXPECT_EQ(run("examine 0x20010,-0x10"), run("examine 0x20000,+0x10"));
    EXPECT_EQ(run("examine 0x20003,2"),
              "0x00020000: 0x44434241 0x00000000 " + std::string(22, ' ') + "  \"ABCD....\"\n");
    EXPECT_EQ(run("examine 0x9000,0x10"),
              "0x00009000: 0x00000000 0x00000000 0x00000000 0x00000000   \"................\"\n");
    // Without arguments it goes on after the last word shown.
    run("examine 0x20000,+4");
    std::string out = run("examine");
    EXPECT_EQ(out.substr(0, 12), "0x00020004: ");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8);
    EXPECT_EQ(run("examine").substr(0, 12), "0x00020084: ");
    EXPECT_EQ(run("examine 0x1000,+0x80000001"), "[Misc_Error ErrMess_SillyRange]");
    EXPECT_EQ(run("examine 0x1000 junk"), "[Misc_Error ErrMess_BadEnd]");
    EXPECT_EQ(run("examine 1.5"), "[Misc_Error ErrMess_Type]");

    // Strings compare in seven bits at every byte; words at every word.
    ASSERT_EQ(run("let *(int *)0x20008 = 0xc3c2c1"), "");
    EXPECT_EQ(run("find \"BC\",0x20000,0x20010"), "Misc_FoundAt   0x00020001,   0x00020009\n");
    // Up to the high bound itself.
    EXPECT_EQ(run("find \"AB\",0x20000,0x20008"), "Misc_FoundAt   0x00020000,   0x00020008\n");
    EXPECT_EQ(run("find \"BC\",0x20002,0x20007"), "Misc_FoundAt   0x00020001\n");
    EXPECT_EQ(run("find \"ABCDE\",0x20000,0x20010"), "Misc_NotFound\n");
    for (uint32_t i = 0; i < 6; ++i) {
        std::snprintf(line, sizeof line, "let *(int *)0x%x = 0x1234", 0x30000 + 8 * i);
        ASSERT_EQ(run(line), "");
    }
    EXPECT_EQ(run("find 0x1234,0x30000,0x30028"),
              "Misc_FoundAt   0x00030000,   0x00030008,   0x00030010,   0x00030018,\n"
              "Misc_FoundAtBlank   0x00030020\n");
    EXPECT_EQ(run("find 0x1234,0x30000,0x3002c"),
              "Misc_FoundAt   0x00030000,   0x00030008,   0x00030010,   0x00030018,\n"
              "Misc_FoundAtBlank   0x00030020,   0x00030028\n");
    // The image's own range by default: the program's literal.
    EXPECT_EQ(run("find 0x20026"), "Misc_FoundAt   0x00008030\n");
    EXPECT_EQ(run("find \"\""),
              "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax find <string>|<expr>[,[<low-expr>][,<high-expr>]]]");
    EXPECT_EQ(run("find 1,0x1000,0x1000 x"), "[Misc_Error ErrMess_BadEnd]");
    EXPECT_EQ(run("find 1,0x1000,0x90001000"), "[Misc_Error ErrMess_SillyRange]");
}

TEST_F(DisplayE2E, ASourceNewerThanTheImageIsShownWithAWarning) {
    namespace fs = std::filesystem;
    fs::last_write_time(linker.dir / "prog.s", fs::last_write_time(image) + std::chrono::hours(1));
    EXPECT_EQ(run("type 5,5,prog.s"), "[Misc_Warning ErrMess_FileNewerThanImage]" + source_line(5));
    // The context is at the entry's source line after the load, so its file is used.
    EXPECT_EQ(run("type 5,5"), source_line(5));
}

TEST_F(DisplayE2E, ListingsAndSourceAfterABreakpointStop) {
    // The assembler records no language: the source display is asked for.
    ASSERT_EQ(run("language asm"), "");
    ASSERT_EQ(run("break 15(prog.s)"), "");
    const std::string context = "#progMisc_Line1 15Misc_Ofprog.s\n";
    EXPECT_EQ(run("go"), "Misc_ErrorAt PSMess_BreakpointNumbered 1" + context + source_line(15));
    const uint32_t pc = 0x8028;
    ASSERT_EQ(this->pc(), pc);
    EXPECT_EQ(run("where"), context + source_line(15));

    // Centred on the pc: 16 instructions from 8 before it, the first
    // naming its symbol, every symbol start heading its lines.
    std::string out, listing = "main + 0x8\n";
    for (uint32_t a = 0x8008; a < 0x8034; a += 4) listing += (a == 0x801c ? "sub\n" : "") + line_at(a, pc);
    out = run("where; list");
    ASSERT_EQ(out.substr(0, context.size() + source_line(15).size()), context + source_line(15));
    EXPECT_EQ(out.substr(context.size() + source_line(15).size(), listing.size()), listing);
    // Without arguments the listing goes on.
    EXPECT_EQ(run("list @main,+8"), "main\n" + line_at(0x8000, pc) + line_at(0x8004, pc));
    EXPECT_EQ(run("list ,+4"), "main + 0x8\n" + line_at(0x8008, pc));
    EXPECT_EQ(run("list/32 @sub+8,+8"), "sub + 0x8\n" + line_at(0x8024, pc) + line_at(0x8028, pc));
    // A size option centres the span of list_lines instructions.
    ASSERT_EQ(run("let $list_lines = 4"), "");
    EXPECT_EQ(run("where; list/32").substr(context.size() + source_line(15).size()),
              "sub + 0x4\n" + line_at(0x8020, pc) + line_at(0x8024, pc) + line_at(0x8028, pc) + line_at(0x802c, pc));
    out = run("list/16 @main,+4");
    EXPECT_EQ(out.rfind("main\n+0000 0x00008000: 0xd701      ..   :  ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_EQ(run("list/8"),
              "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax list[/<size>] [<expr1>[,[+]<expr2>]]]");

    // Source lines by number, centred after a stop, on to the file's end.
    EXPECT_EQ(run("type 10,+5"), source_lines(10, 15));
    EXPECT_EQ(run("type"), source_lines(16, 18));
    EXPECT_EQ(run("type 3,2"), source_lines(3, 5));
    EXPECT_EQ(run("type 2,,prog.s"), source_lines(2, 11));
    EXPECT_EQ(run("where; type").substr(context.size() + source_line(15).size()), source_lines(10, 18));
    EXPECT_EQ(run("type 1 x"),
              "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax type [<expr1>][,[[+]<expr2>][,<file>]]]]");
    EXPECT_EQ(run("type 1,,nosuch.s"), "Source file nosuch.s not found; folders tried: the current folder, " +
                                           linker.dir.string() + "/\n[Misc_Error ErrMess_FileNotFound]");

    // One frame: the assembler's units have no procedures to walk.
    EXPECT_EQ(run("backtrace"), context);
    EXPECT_EQ(run("backtrace 0"), "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax backtrace [<count>]]");
    EXPECT_EQ(run("language none; backtrace"), "PC = 0x00008028 (sub + 0xc)\n");

    // After a context display examine centres on the pc.
    out = run("where; examine");
    EXPECT_NE(out.find("\n0x00007fe8: "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '"'), 16) << out;
}

TEST_F(DisplayE2E, HelpNamesTheCommandsByTheirAbbreviations) {
    const std::string help = run("help");
    for (const char *name : {"CREGDef", "PROFOFf", "LOG "}) EXPECT_NE(help.find(name), std::string::npos) << name;
    EXPECT_EQ(run("help st").rfind("step [out", 0), 0u);
    EXPECT_EQ(run("?go").rfind("go [while <expr>]\n\n", 0), 0u);
}

// Zel code at 0x8000, then a "$T" area of Quill code with a two-halfword
// call, as a compiler's image marks it.
TEST_F(DisplayE2E, QuillAreasListInHalfwords) {
    ImageWriter w;
    std::vector<uint8_t> code(0x20);
    zel::store_u32(&code[0], 0xE1A00000, false);  // MOV r0, r0
    zel::store_u32(&code[4], 0xE1A00000, false);
    const uint16_t quill[] = {0x1C08, 0x3001, 0xF7FF, 0xFFFC, 0x46F7};
    for (size_t i = 0; i < 5; ++i) zel::store_u16(&code[8 + 2 * i], quill[i], false);
    w.segments.push_back({0x8000, code});
    w.segments.push_back({0x9000, {'d', 'a', 't', 'a'}, 0, true});
    w.symbols = {{"main", 0x8000, 0},
                 {"$T", 0x8008, 1},
                 {"quill", 0x8008, 1},
                 {"Image$$RO$$Limit", 0x8020, 3},
                 {"Image$$RW$$Base", 0x9000, 3},
                 {"Image$$RW$$Limit", 0x9004, 3}};
    const std::string path = (linker.dir / "quill.elf").string();
    const std::vector<uint8_t> bytes = w.elf();
    linker.write("quill.elf", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(run("load " + path), "");
    std::string out = run("list @main,+0x12");
    EXPECT_EQ(out,
              "main\n"
              "+0000 0x00008000: 0xe1a00000  .... : >nop      \n"
              "+0004 0x00008004: 0xe1a00000  .... :  nop      \n"
              "quill\n"
              "+0000 0x00008008: 0x1c08      ..   :  mov      r0,r1\n"
              "+0002 0x0000800a: 0x3001      .0   :  add      r0,#1\n"
              "+0004 0x0000800c: 0xfffcf7ff  .... :  bl       quill\n"
              "+0008 0x00008010: 0x46f7      .F   :  mov      pc,r14\n")
        << out;
    // find looks through the data as well as the code by default.
    EXPECT_EQ(run("find \"ata\""), "Misc_FoundAt   0x00009001\n");
    // Counted in instructions through the areas: four from the second.
    EXPECT_EQ(run("list @main+4").substr(0, 12), "main + 0x4\n+");
    // A 16-bit listing without an end runs on over a 4-byte instruction.
    ASSERT_EQ(run("let $list_lines = 3"), "");
    out = run("list/16 @quill+2");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_NE(out.find("0x00008010: 0x46f7"), std::string::npos) << out;
}

}  // namespace
}  // namespace zeltest
