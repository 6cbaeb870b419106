// Command lines on the simulator loaded through the platform loader, with
// a zelasm and zellink image whose main is at 0x8000: load, breakpoints
// with their listing, DO lists and tails, stop reports, steps into and out
// of a call, and a session's log replayed through obey.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbg/cmd/tests/lsym_patterns.h"
#include "dbg/cmd/tests/sim_session.h"
#include "dbg/run/execution.h"
#include "dbg/run/memory.h"

namespace zeltest {
namespace {

// The tests rely on the layout of four bytes an instruction: BL is at 0x8008, the MOV to r4 at
// 0x8014 and sub at 0x8034. sub saves four registers below 0x40000, pc in the highest word at
// 0x3FFFC and lr at 0x3FFF8, and its LDMDB reloads fp, sp and the return address from there. An
// instruction added or moved changes the addresses and offsets expected below.
const char *const kProgram = R"(
        AREA    prog, CODE, READONLY
        EXPORT  main
        EXPORT  sub
        ENTRY
main    MOV     sp, #0x40000
        MOV     r11, #0
        BL      sub
        MOV     r2, #3
        MOV     r3, #4
        MOV     r4, #5
        MOV     r5, #6
        MOV     r6, #7
        MOV     r7, #8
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

// The image is built for each test but not loaded, so a test begins with its own load command and
// sees the state that leaves.
class InterpreterE2E : public SimSession {
  protected:
    std::string image;

    void SetUp() override {
        SimSession::SetUp();
        image = build("prog", kProgram);
    }

    // The one-instruction line of the pc, as the report ends with it.
    static bool has_pc_line(const std::string &out, uint32_t address) {
        char text[32];
        // For 0x8004 the text is " 0x00008004: 0x", the address and the start of the instruction
        // word after it.
        std::snprintf(text, sizeof text, " 0x%.8x: 0x", address);
        return out.find(text) != std::string::npos && out.find(" : >") != std::string::npos;
    }
};

TEST_F(InterpreterE2E, BreakpointsStopsAndSteps) {
    EXPECT_EQ(run("load " + image), "");
    EXPECT_EQ(pc(), 0x8000u);
    // Steps by instruction: the image has no line data.
    std::string out = run("step");
    EXPECT_EQ(pc(), 0x8004u);
    // Position 0 means that nothing is printed before the report. The catalogue's texts carry no
    // line end, so "PC =" follows the message name directly.
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_StepDonePC = 0x00008004 (main + 0x4)\n"), 0u) << out;
    EXPECT_TRUE(has_pc_line(out, 0x8004)) << out;
    run("istep");
    EXPECT_EQ(pc(), 0x8008u);
    out = run("istep in");
    const uint32_t sub = pc();
    // 0x800C would mean that the call was stepped over.
    EXPECT_NE(sub, 0x800Cu);
    EXPECT_NE(out.find("(sub + 0)"), std::string::npos) << out;
    // Back to the caller by instructions (step out needs the frame walk of
    // debug data, which this image has none of).
    out = run("istep 3");
    // sub begins at 0x8034, and three instructions of 4 bytes lead to its MOV r8 at 0x8040.
    EXPECT_EQ(pc(), 0x8040u) << out;
    out = run("istep 0x2");
    // The count may be hexadecimal. The second of the two instructions is the LDMDB that loads pc,
    // so the step ends behind the BL in main.
    EXPECT_EQ(pc(), 0x800Cu) << out;
    // A count of zero is a syntax error, not a step that does nothing.
    EXPECT_EQ(run("step 0"),
              "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax step [out | [in] "
              "[<count>|while <expr>]]]");

    EXPECT_EQ(run("break @0x8010"), "");
    const std::string name = Dbg_ProcessorName(state);
    // The processor's name is set right in 8 columns. The same head serves the later listing,
    // because the breakpoint set after unbreak is number 1 again.
    char head[32];
    std::snprintf(head, sizeof head, "#1 %8s ", name.c_str());
    EXPECT_EQ(run("break"), std::string(head) + "sw break @main+0x10\n");
    // Text after the context is told apart: DO without its brace, a word that is no clause, and a
    // count of zero each have their own error.
    EXPECT_EQ(run("break @0x8020 do print 2"), "[Misc_Error ErrMess_Brace]");
    EXPECT_EQ(run("break @0x8020 junk"), "[Misc_Error ErrMess_BadEnd]");
    EXPECT_EQ(run("break @0x8020 0"),
              "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax break[/<size>] "
              "[<context> [<count>] [DO '{'{<command>;}'}'] [IF <expr>]]]");

    // The stop is reported, and the rest of the line runs after a breakpoint.
    out = run("go; !after; print 1");
    EXPECT_EQ(pc(), 0x8010u);
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_BreakpointNumbered 1PC = 0x00008010 (main + 0x10)\n"), 0u) << out;
    EXPECT_TRUE(has_pc_line(out, 0x8010)) << out;
    // The last host call is the text of print, so the system command is the one before it.
    EXPECT_EQ(host.log.end()[-2], "SystemCommand after");
    // "0x00000001" and its line end are 11 characters.
    EXPECT_EQ(out.substr(out.size() - 11), "0x00000001\n");
    // Without a number unbreak takes the single breakpoint; the next call finds none left.
    EXPECT_EQ(run("unbreak"), "");
    EXPECT_EQ(run("unbreak"), "[Misc_Error ErrMess_NoBreakPoints]");

    // A DO list replaces the report and runs after the line.
    EXPECT_EQ(run("break @0x8020 do {!listed; print 2}"), "");
    EXPECT_EQ(run("break"), std::string(head) + "sw break @main+0x20 do {!listed; print 2}\n");
    EXPECT_EQ(run("go; !same-line"), "0x00000002\n");
    EXPECT_EQ(pc(), 0x8020u);
    // The last entry is the text of print 2 and is left out. The other two show the order: the
    // rest of the typed line first, then the DO list.
    EXPECT_EQ(std::vector<std::string>(host.log.end() - 3, host.log.end() - 1),
              (std::vector<std::string>{"SystemCommand same-line", "SystemCommand listed"}));
    EXPECT_EQ(run("unbreak #1"), "");

    // After the program finishes the rest of the line is dropped.
    out = run("go; !never");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_Stopped"), 0u) << out;
    EXPECT_NE(host.log.back(), "SystemCommand never");
    // The program has finished, so there is nothing left to watch.
    EXPECT_EQ(run("watch x"), "[Misc_Error ErrMess_CantDoNow]");
}

TEST_F(InterpreterE2E, AliasesVariablesLoopsAndFiles) {
    run("load " + image);
    run("alias pp \"print 6 ^ 3\"");
    // 6 ^ 3 is 110 ^ 011 in binary, which is 101 or 5.
    EXPECT_EQ(run("pp"), "0x00000005\n");
    EXPECT_EQ(run("alias"), "  alias pp print 6 ^ 3\n");
    EXPECT_EQ(run("localvar int n"), "");
    run("let $n = 0");
    size_t mark = host.log.size();
    // while repeats the commands before it on its line: $n becomes 1, 2 and 3 with a pass each
    // time, then 3 < 3 fails and the rest of the line runs once.
    EXPECT_EQ(run("let $n = $n + 1; !pass; while $n < 3; !done"), "");
    EXPECT_EQ(std::vector<std::string>(host.log.begin() + long(mark), host.log.end()),
              (std::vector<std::string>{"SystemCommand pass", "SystemCommand pass", "SystemCommand pass",
                                        "SystemCommand done"}));
    EXPECT_EQ(run("print $n"), "0x00000003\n");
    EXPECT_EQ(run("$n = 5 6"), "[Misc_Error ErrMess_BadEnd]");

    const std::string d = (linker.dir / "d.bin").string(), e = (linker.dir / "e.bin").string();
    const uint32_t A = 0x20000;
    char line[128];
    // Stored with the low byte first, the word is the bytes 41 42 43 44, which read as ABCD.
    std::snprintf(line, sizeof line, "let *(int *)0x%x = 0x44434241", A);
    EXPECT_EQ(run(line), "");
    // The plus makes the second expression a length, here 8 bytes from A.
    std::snprintf(line, sizeof line, " 0x%x,+8", A);
    EXPECT_EQ(run("putfile " + d + line), "");
    link_test::RunResult od = linker.run("od", {"-An", "-tx1", d});
    EXPECT_EQ(od.output, " 41 42 43 44 00 00 00 00\n");
    std::snprintf(line, sizeof line, " 0x%x+0x100", A);
    EXPECT_EQ(run("getfile " + d + line), "");
    uint8_t copied[8] = {};
    ASSERT_EQ(Dbg_ReadBytes(state, copied, A + 0x100, 8, QEVAccess_Byte), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(copied), 8), std::string("ABCD\0\0\0\0", 8));
    std::snprintf(line, sizeof line, " 0x%x,+0", A);
    EXPECT_EQ(run("putfile " + e + line), "");
    // The end of an empty file is at 0; a file that was not created would give -1.
    EXPECT_EQ(std::ifstream(e, std::ios::binary | std::ios::ate).tellg(), 0);
    std::snprintf(line, sizeof line, " 0x%x 0x9000", A);
    EXPECT_EQ(run("putfile " + e + line),
              "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax putfile <filename> "
              "<expr1>,[+]<expr2>]");
    EXPECT_EQ(run("getfile " + (linker.dir / "none").string() + " 0x20000"), "[Misc_Error ErrMess_FOpen]");
}

// Without debug data: step out has no caller to go to, return no
// procedure; watchpoints on memory texts, with and without a condition;
// contexts at an address.
TEST_F(InterpreterE2E, StepOutReturnWatchesAndAddressContexts) {
    run("load " + image);
    EXPECT_EQ(run("step out"), "[Misc_Error ErrMess_AtStackBase]");
    EXPECT_EQ(pc(), 0x8000u) << "nothing ran";
    EXPECT_EQ(run("return"), "[Misc_Error ErrMess_Lost]");
    EXPECT_EQ(run("return 3"), "[Misc_Error ErrMess_Lost]");

    EXPECT_EQ(run("context @main+8"), "");
    // The label resolves without debug data, 0x8000 + 8, but there is no procedure to attach to
    // the context.
    EXPECT_EQ(cmd->contextFrame->address, 0x8008u);
    EXPECT_EQ(cmd->contextFrame->procedure, nullptr);
    EXPECT_EQ(run("context @nosuch"), "[Misc_Error ErrMess_ExprNotFound: nosuch]");
    EXPECT_EQ(run("context"), "");

    // sub's STMFD writes the saved pc at the top of the stack.
    EXPECT_EQ(run("watch *(int*)0x3FFFC"), "");
    EXPECT_EQ(run("watch"), "#1 sw Misc_BreakptAt *(int*)0x3FFFC\n");
    std::string out = run("go");
    // The STMFD at 0x8038 makes the change, and the stop is reported with the pc on the
    // instruction after it, 0x803c.
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_WatchPoint 1 *(int*)0x3FFFCPC = 0x0000803c (sub + 0x8)\n"), 0u) << out;
    EXPECT_EQ(run("unwatch *(int*)0x3FFFC"), "");
    EXPECT_EQ(run("watch"), "");
    EXPECT_EQ(run("unwatch *(int*)0x3FFFC"), "[Misc_Error ErrMess_NoSuchWatchPoint]");
    EXPECT_EQ(run("watch *(int*)0x3FFF8 if ("), "[Misc_Error ErrMess_ExprIncomplete]");
    // The condition is parsed before the watchpoint counts as set, so a bad one leaves nothing in
    // the list.
    EXPECT_EQ(run("watch"), "");
}

TEST_F(InterpreterE2E, AWatchWhoseConditionStaysZeroLetsTheProgramRun) {
    run("load " + image);
    EXPECT_EQ(run("watch *(int*)0x3FFF8 if 0"), "");
    EXPECT_EQ(run("watch"), "#1 sw Misc_BreakptAt *(int*)0x3FFF8 if 0\n");
    // The STMFD in sub writes lr to 0x3FFF8, so the watched word does change; the condition of 0
    // keeps that from stopping the program.
    const std::string out = run("go");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_Stopped"), 0u) << out;
}

// Registers are watched as the frame sees them; a condition decides which
// change stops the program.
TEST_F(InterpreterE2E, RegisterWatchesWithConditions) {
    run("load " + image);
    EXPECT_EQ(run("watch r8"), "");
    std::string out = run("go");
    // MOV r8, #9 is at 0x8040, so the change is seen at 0x8044.
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_WatchPoint 1 r8PC = 0x00008044 (sub + 0x10)\n"), 0u) << out;
    EXPECT_EQ(run("print r8"), "0x00000009\n");
    EXPECT_EQ(run("unwatch r8"), "");
    // r3 is given 4, so this condition is never met. r4 gets 5 at 0x8014, and the stop comes as
    // number 2 at 0x8018.
    EXPECT_EQ(run("watch r3 if r3 == 5"), "");
    EXPECT_EQ(run("watch r4 if r4 == 5"), "");
    EXPECT_EQ(run("watch"), "#1 sw Misc_BreakptAt r3 if r3 == 5\n#2 sw Misc_BreakptAt r4 if r4 == 5\n");
    out = run("go");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_WatchPoint 2 r4PC = 0x00008018 (main + 0x18)\n"), 0u) << out;
    // Without a number unwatch needs exactly one watchpoint. Once #1 is gone, the same command
    // works.
    EXPECT_EQ(run("unwatch"), "[Misc_Error ErrMess_MultipleWatchPoints]");
    EXPECT_EQ(run("unwatch #1"), "");
    EXPECT_EQ(run("unwatch"), "");
    EXPECT_EQ(run("unwatch"), "[Misc_Error ErrMess_NoWatchPoints]");
}

TEST_F(InterpreterE2E, LoadingAgainAfterAStepStartsAfresh) {
    run("load " + image);
    run("istep");
    EXPECT_EQ(run("load " + image), "");
    // The second load puts the pc back at the entry, so the next step ends at 0x8004 and not at
    // 0x8008.
    EXPECT_EQ(pc(), 0x8000u);
    const std::string out = run("istep");
    EXPECT_EQ(pc(), 0x8004u);
    EXPECT_NE(out.find("PC = 0x00008004 (main + 0x4)"), std::string::npos) << out;
}

// The labels of a linked image: lsym selects what fnmatch(3) selects, with
// letter case kept, among every name lsym lists.
TEST_F(InterpreterE2E, LsymPatternsOnALinkedImageAgreeWithFnmatch) {
    // The fixed seed gives the same labels and patterns in each run, so a failure can be repeated.
    std::mt19937 random(5179);
    const std::string letters = "abAB_1";
    std::set<std::string> labels;
    while (labels.size() < 120) {
        // A name starts with a letter or an underscore, never the digit, and has 3 to 22
        // characters. The set drops duplicates, so the loop runs until 120 differ.
        std::string name(1, "abAB_"[random() % 5]);
        for (size_t n = 2 + random() % 20; n; n--) name += letters[random() % letters.size()];
        labels.insert(name);
    }
    std::string source = "        AREA    labels, CODE, READONLY\n";
    for (const std::string &l : labels) source += "        EXPORT  " + l + "\n";
    source += "        ENTRY\n";
    for (const std::string &l : labels) source += l + "  MOV     r0, r0\n";
    source += "        END\n";
    run("load " + build("labels", source.c_str()));

    // The expected names come from the full listing and not from labels alone, because a pattern
    // may also select names that the link added.
    const std::set<std::string> names = lsym_listed(run("lsym"));
    for (const std::string &label : labels) EXPECT_EQ(names.count(label), 1u) << label;
    size_t selected = 0;
    for (const std::string &p : lsym_patterns(labels, letters, 90, random)) {
        const std::set<std::string> expected = fnmatch_selects(p, names);
        EXPECT_EQ(lsym_listed(run("lsym " + p)), expected) << p;
        selected += expected.size();
    }
    // Patterns that select nothing would agree trivially; this keeps the comparison meaningful.
    EXPECT_GT(selected, 300u) << "the patterns select names";
}

TEST_F(InterpreterE2E, ALogReplayedThroughObeyGivesTheSameOutput) {
    const std::string log = (linker.dir / "session.log").string();
    const std::vector<std::string> lines{"load " + image,
                                         "istep",
                                         "break @0x8010",
                                         "break",
                                         "go; print 1",
                                         "alias pp \"print 6 ^ 3\"",
                                         "pp",
                                         "alias",
                                         "language pascal",
                                         "language",
                                         "language COBOL",
                                         "sys reboot",
                                         "unbreak",
                                         "unbreak",
                                         "registersx"};
    // The log is opened before the mark and closed after first is taken, so neither command's own
    // output is compared.
    run("log " + log);
    size_t mark = host.log.size();
    for (const std::string &line : lines) run(line);
    const std::string first = output(mark);
    run("log");
    // A new session drops the breakpoint and the alias of the first, which would change the
    // replay's listings and numbers.
    stop();
    start();
    mark = host.log.size();
    run("obey " + log);
    // The replay ends with the closing "log", which has no log to close.
    EXPECT_EQ(output(mark), first + "[Misc_Error ErrMess_NoLogFile]");
    // Two equal outputs prove little if the program never got to its breakpoint.
    EXPECT_NE(first.find("PSMess_BreakpointNumbered"), std::string::npos);
}

}  // namespace
}  // namespace zeltest
