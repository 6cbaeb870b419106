// Coprocessor descriptions and field formats typed through the
// interpreter, and the toolbox's variables, on the fake target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbg/cmd/interpreter.h"
#include "dbg/cmd/tests/session_output.h"
#include "dbg/run/debugger_variables.h"
#include "dbg/tests/toolbox_fixture.h"
#include "dbg/run/values.h"
#include "dbg/module/zel_module.h"

namespace zeltest {
namespace {

// Types coprocessor, floating-point and variable commands into an interpreter on a fake target,
// then checks the printed text, the target's state and its log. Answers are scripted by request
// code in fake.info, as a status and two lists of words; configure sets the starting ones and
// tests replace them on the way. Coprocessor contents live in fake.coprocessors, while
// floating-point values go straight into the module's record. A derived fixture adds the requests
// behind the optional variables. Lines within a test depend on their order, since descriptions,
// formats and counter readings carry over.
class RegisterCommands : public ToolboxFixture {
  protected:
    InterpreterContext *cmd = nullptr;

    void configure() override {
        fake.info[QEVInfo_CoPro] = {};
        // The target knows no description of its own, so a coprocessor stays unknown to the
        // commands until a coproc line describes it.
        fake.info[QEVInfo_RequestCoProDesc] = {QEVError_UnknownCoPro, {}, {}};
        fake.info[QEVInfo_DescribeCoPro] = {};
        fake.coprocessors[15] = {0x11, 0x22, 0x33, 0x44};
        fake.coprocessors[14] = {0x5};
    }
    void SetUp() override {
        ToolboxFixture::SetUp();
        // A failed start leaves SetUp here with cmd still null, and TearDown runs all the same,
        // which is why it tests the pointer.
        ASSERT_EQ(start_result, 0);
        cmd = Cmd_CreateInterpreter(state);
    }
    void TearDown() override {
        // The interpreter was created on the fixture's state, so it goes before the base class
        // takes the session down.
        if (cmd) Cmd_DeleteInterpreter(cmd);
        ToolboxFixture::TearDown();
    }

    // Whether the target was asked the info code, with its line's tail.
    bool asked(uint32_t code, const std::string &tail = "") const {
        // The wanted text must end the line with exactly one word between "Info " and the code.
        // For code 12 and tail " null2", "Info 0x1 12 null2" matches: the first blank from
        // position 5 is at 8, which is 17 - 9. With an empty tail the code itself must be the last
        // word. The size test comes first because the subtraction would wrap on a shorter line.
        const std::string wanted = " " + std::to_string(code) + tail;
        for (const std::string &l : fake.log)
            if (l.rfind("Info ", 0) == 0 && l.size() > wanted.size() && l.find(' ', 5) == l.size() - wanted.size() &&
                l.compare(l.size() - wanted.size(), wanted.size(), wanted) == 0)
                return true;
        return false;
    }

    std::string run(const std::string &line) { return session_line(cmd, host, line); }
};

const char *const kCoprocSyntax = "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax coproc <cpnum> <regdesc>]";
const char *const kCregdefSyntax =
    "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax cregdef <cpnum> <rno> <regformat>]";
const char *const kFourRegisters = "  c0 = 0x00000011\n  c1 = 0x00000022\n  c2 = 0x00000033\n  c3 = 0x00000044\n";

// Builds {"v0" "v1", "v2" "v3", ...}, with a blank before odd names and a comma before even ones,
// so both separators are parsed. Sixteen names are what a four-bit field needs.
std::string sixteen_names() {
    std::string names = "{";
    for (int i = 0; i < 16; ++i) names += (i ? i % 2 ? " " : ", " : "") + std::string("\"v") + std::to_string(i) + "\"";
    return names + "}";
}

TEST_F(RegisterCommands, DescriptionsFormatsAndWrites) {
    EXPECT_EQ(run("cregisters 15"), "[Misc_Error ErrMess_CoProUnknown]");
    EXPECT_EQ(run("coproc 15 0:3 4 rw 0 0 0 0"), "");
    EXPECT_TRUE(asked(QEVInfo_DescribeCoPro));
    EXPECT_EQ(run("cregisters 15"), kFourRegisters);
    // The mask 0xf has one bit for each of c0 to c3.
    EXPECT_TRUE(fake.logged("CPRead 15 0xf"));

    // Letters from the high bit down, a label, a field's own format, names.
    EXPECT_EQ(run("cregdef 15 1 \"ctl \" w0[2:0] 'abc'"), "");
    // Bounds written low to high turn the letters round: in 0x33 bits 0 and 1 are set and bit 2 is
    // clear, so [0:2] gives ABc, where [2:0] would give aBC. Bits 7 to 4 then print as 3.
    EXPECT_EQ(run("cregdef 15 2 w0[0:2] 'abc' \" \" w0[7:4]\"%x\""), "");
    EXPECT_EQ(run("cregdef 15 3 W0[3:0] " + sixteen_names() + " w0 \" %#x\""), "");
    // c1 is 0x22, whose low three bits 010 give aBc; c3 is 0x44, whose low four bits pick v4. c0
    // has no format and keeps the plain hex form.
    EXPECT_EQ(run("cregisters 15"), "  c0 = 0x00000011\n  c1 = ctl aBc\n  c2 = ABc 3\n  c3 = v4 0x44\n");

    // One item's formats go to each of its registers.
    EXPECT_EQ(run("coproc 15 0:1 4 rw 0 0 0 0 w0[3:0] " + sixteen_names() + " 2:3 4 r 1 2 3 4 \"=\" w0 \"%u\""), "");
    // The new description replaces the cregdef formats. 0x11 and 0x22 pick names 1 and 2 by their
    // low four bits; 0x33 and 0x44 print in decimal as 51 and 68.
    EXPECT_EQ(run("cregisters 15"), "  c0 = v1\n  c1 = v2\n  c2 = =51\n  c3 = =68\n");

    EXPECT_EQ(run("cwrite 15 1 0x1234"), "");
    EXPECT_EQ(fake.coprocessors[15][1], 0x1234u);
    // A register may be written as a bare number or with a lower case c; the upper case form is
    // refused below.
    EXPECT_EQ(run("cwrite 15 c0 7"), "");
    EXPECT_EQ(fake.coprocessors[15][0], 7u);
    EXPECT_EQ(run("cwrite 15 c2"), "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax cwrite <cpnum> <rno> <value>]");
    EXPECT_EQ(run("cwrite 15 9 1"), "[Misc_Error ErrMess_BadCoProReg]");
    EXPECT_EQ(run("cwrite 15 C0 1"), "[Misc_Error ErrMess_BadCoProReg]");
    // Registers 2 and 3 were described with r and not rw, so the write is refused although the
    // register is known.
    EXPECT_EQ(run("cwrite 15 2 5"), "[Misc_Error ErrMess_CoProRegNotWritable]");
    EXPECT_EQ(run("cwrite 13 0 5"), "[Misc_Error ErrMess_CoProUnknown]");

    // A 'd' item has two transfer bytes; a wider register has more words to
    // format (the fake holds one word per register: the second reads 0).
    EXPECT_EQ(run("coproc 14 0 8 rd 1 2"), "");
    EXPECT_EQ(run("cregisters 14"), "  c0 = 0x00000005 00000000\n");
    // Fields print in the order they are written, so the second word, 0, comes before the first,
    // 5.
    EXPECT_EQ(run("cregdef 14 0 w1 \"hi %x \" w0 \"lo %x\""), "");
    EXPECT_EQ(run("cregisters 14"), "  c0 = hi 0 lo 5\n");
}

// Registers of four words each: every value is found past the one before.
TEST_F(RegisterCommands, FloatingPointTable) {
    ZelModule &m = Zel_Record(state);
    // The first word tells the form, here 1 for a double, and the high word of the value comes
    // before the low one. 0x40040000 has exponent 0x400 and fraction 0x40000, which is 1.25 * 2 =
    // 2.5.
    const uint32_t two_and_a_half[4] = {1, 0x40040000u, 0, 0};
    std::memcpy(m.fp[1], two_and_a_half, sizeof two_and_a_half);
    const uint32_t minus_one[4] = {1, 0xBFF00000u, 0, 0};
    std::memcpy(m.fp[7], minus_one, sizeof minus_one);
    m.fpsr = 0x00010001u;
    // With this set, the table shows the values placed in the record above.
    m.fp_read = 1;
    EXPECT_EQ(run("fpregisters"),
              "  f0 = 0                              f1 = 2.5         \n"
              "  f2 = 0                              f3 = 0           \n"
              "  f4 = 0                              f5 = 0           \n"
              "  f6 = 0                              f7 = -1          \n"
              "  fpsr = 0x00010001\n");
    const std::string raw = run("fpregisters/raw");
    EXPECT_EQ(raw.substr(0, raw.find('\n')),
              "  f0 = S +   0x00 1 0x00000000        f1 = D +  0x400 1 0x4000000000000000");
    EXPECT_NE(raw.find("f7 = D -  0x3ff 1 0x0000000000000000\n  fpsr = %Izoux_Izoux\n"), std::string::npos) << raw;
    // The other forms of the raw layout: extended, packed, internal, none, bad.
    const uint32_t forms[][4] = {{2, 0x80003FFFu, 0x80000000u, 1},
                                 {3, 0xC0012345u, 0x678u, 0x9u},
                                 {4, 0x40004000u, 0x80000000u, 0},
                                 {5, 0, 0, 0},
                                 {6, 0, 0, 0}};
    // Overwrites f0 to f4, one form each, so f7 keeps its -1. In the packed one, the top two bits
    // of 0xC0012345 are the two minus signs and its digits split into 12 and 345; the internal one
    // shows u for bit 30.
    for (int i = 0; i < 5; ++i) std::memcpy(m.fp[i], forms[i], sizeof forms[i]);
    const std::string more = run("fpregisters/full");
    for (const char *text : {"f0 = E - 0x3fff 1 0x0000000000000001", "f1 = P -  -  12  345     678       9",
                             "f2 = I +u0x4000 1 0x0000000000000000", "f3 = no format", "f4 = bad format"})
        EXPECT_NE(more.find(text), std::string::npos) << text << "\n" << more;
    // The formats are not shared: zpcs belongs to the integer registers and raw to these.
    EXPECT_EQ(run("fpregisters/zpcs"), "[Misc_Error ErrMess_BadFormat]");
}

TEST_F(RegisterCommands, BadDescriptionsAndFormatsLeaveWhatThereWas) {
    ASSERT_EQ(run("coproc 15 0:3 4 rw 0 0 0 0"), "");
    ASSERT_EQ(run("cregdef 15 1 \"kept\""), "");
    // Taken before the bad lines and compared after them, so a line that fails halfway but has
    // already changed a description or format shows up.
    const std::string kept = run("cregisters 15");
    // Each line breaks one rule. Access is r, w or d letters with four transfer bytes, or two with
    // d; a range rises. A name list has one name per field value, so [3:0] needs 16 and [1:0]
    // takes four, not five. Letters match the field's width. w1 does not exist in a four-byte
    // register. A field's format has exactly one conversion, without %s or a starred width. The
    // eight names for [20:18] are right in number, but a stray x follows them.
    const std::vector<std::string> coproc_syntax = {
        "coproc 15",
        "coproc 15 1 4 rx 1 2 3 4",
        "coproc 15 1 4 rw 1 2 3",
        "coproc 15 1 4 rd 1",
        "coproc 15 3:1 4 rw 0 0 0 0",
        "coproc 15 0:70000 4 rw 0 0 0 0",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[3:0] {\"a\", \"b\"}",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[1:0] {\"a\" \"b\" \"c\" \"d\" \"e\"}",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[1:0] {\"a\" \"b\" \"c\" \"d\"",
        "coproc 15 0:3 4 rw 0 0 0 0 \"open",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 'ab'",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 {\"a\"}",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[1:0] 'abc'",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[1:0] 'ab",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[32:0] \"%x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[3;0] \"%x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[3:0 \"%x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w1 \"%x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 wx \"%x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 x",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 \"%x %x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 \"plain\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 \"%s\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0 \"%*x\"",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[20:18] {\"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\"} x",
        "coproc 15 0:3 4 rw 0 0 0 0 w0[16:0] {}",
    };
    for (const std::string &line : coproc_syntax) EXPECT_EQ(run(line), kCoprocSyntax) << line;
    // Well formed, but the coprocessor number is refused, with an error different from the one for
    // 13 below, which is merely not described.
    EXPECT_EQ(run("coproc 16 0 4 r 0 0 0 0"), "[Misc_Error ErrMess_UnknownCoPro]");
    const std::vector<std::string> cregdef_syntax = {
        "cregdef 15 1",
        "cregdef 15 1 w0 \"%x\" junk",
        "cregdef 15 1 w0[2:0] 'ab'",
        "cregdef 15 1 w0 \"%d%%\" w1 \"%x\"",
        "cregdef 15 x w0 \"%x\"",
    };
    for (const std::string &line : cregdef_syntax) EXPECT_EQ(run(line), kCregdefSyntax) << line;
    // Register 9 lies outside the described 0 to 3; cregdef reports this with another error than
    // cwrite does.
    EXPECT_EQ(run("cregdef 15 9 w0 \"%x\""), "[Misc_Error ErrMess_BadReg]");
    EXPECT_EQ(run("cregdef 13 0 w0 \"%x\""), "[Misc_Error ErrMess_CoProUnknown]");
    EXPECT_EQ(run("cregisters 15"), kept);
    EXPECT_NE(kept.find("c1 = kept"), std::string::npos);
    // A target that refuses the description keeps nothing of it.
    fake.info[QEVInfo_DescribeCoPro] = {QEVError_Error, {}, {}};
    EXPECT_EQ(run("coproc 15 0 4 rw 0 0 0 0 \"new\""), "[Misc_Error ErrMess_CoProInit]");
}

TEST_F(RegisterCommands, FormatVariables) {
    EXPECT_EQ(run("print $int_format"), "\"0x%.8lx\"\n");
    EXPECT_EQ(run("print $complex_format"), "\"(%g,%g)\"\n");
    // An empty format and a starred width, which would take an extra argument, are both refused.
    // The next print still uses the default: -7/2 truncates to -3, shown as 0xfffffffd.
    EXPECT_EQ(run("let $int_format = \"\""), "[Misc_Error ErrMess_BadFormatString]");
    EXPECT_EQ(run("let $int_format = \"%*d\""), "[Misc_Error ErrMess_BadFormatString]");
    EXPECT_EQ(run("print -7/2"), "0xfffffffd\n");
    EXPECT_EQ(run("let $int_format = \"%d\""), "");
    EXPECT_EQ(run("print -7/2"), "-3\n");
    EXPECT_EQ(run("print $int_format"), "\"%d\"\n");
    // Unsigned values have their own format variable, apart from the one set above.
    EXPECT_EQ(run("let $uint_format = \"%u\""), "");
    EXPECT_EQ(run("print (unsigned)7"), "7\n");
}

TEST_F(RegisterCommands, TargetSettings) {
    EXPECT_EQ(run("let $clock = 0"), "[Misc_Error ErrMess_VarReadOnly]");
    // The variable exists on this target but cannot be read, unlike the names below, which are not
    // found at all.
    EXPECT_NE(run("print $clock").find("[Misc_Error ErrMess_NotAvailable]"), std::string::npos);
    // Variable names here are matched with their letter case: the lower case spelling is found
    // further down.
    EXPECT_EQ(run("print $Vector_Catch"), "[Misc_Error ErrMess_ExprNotFound: $Vector_Catch]");
    // Offered by the target only.
    EXPECT_EQ(run("print $semihosting_enabled"), "[Misc_Error ErrMess_ExprNotFound: $semihosting_enabled]");
    EXPECT_EQ(run("print $top_of_memory"), "[Misc_Error ErrMess_ExprNotFound: $top_of_memory]");

    EXPECT_EQ(run("print $vector_catch"), "%ruspdaife\n");
    // Gives the target an answer for this request before the write sends it.
    fake.info[QEVVector_Catch] = {};
    EXPECT_EQ(run("let $vector_catch = %RuSpdaife"), "");
    // The first letter is the lowest bit here, the reverse of the psr text: R is 1 and S is 4,
    // together 5.
    EXPECT_EQ(run("print/x $vector_catch"), "5\n");
    EXPECT_EQ(run("print $vector_catch"), "%RuSpdaife\n");
    EXPECT_EQ(state->agent->vector_catch, 5u);
    EXPECT_TRUE(asked(QEVVector_Catch, " null2"));

    EXPECT_EQ(run("let $cmdline = \"-v in.txt\""), "");
    EXPECT_EQ(state->agent->arguments, "-v in.txt");
    EXPECT_EQ(run("print $cmdline"), "\"-v in.txt\"\n");

    fake.info[QEVInfo_Log] = {0, {0x30}, {}};
    // Reading and writing the log level are separate requests, so the write needs an answer of its
    // own.
    fake.info[QEVInfo_SetLog] = {};
    EXPECT_EQ(run("print $qev_log"), "0x00000030\n");
    EXPECT_EQ(run("let $qev_log = 7"), "");
    EXPECT_TRUE(asked(QEVInfo_SetLog, " null2"));
}

// A target with the clock, semihosting, top of memory, user bits and the
// statistics counters under its own names.
class OfferingTarget : public RegisterCommands {
  protected:
    std::filesystem::path map;
    void configure() override {
        // The base answers come first; the entries below add to them, and their presence makes the
        // target offer the extra variables.
        RegisterCommands::configure();
        fake.info[QEVInfo_CapabilityBit20] = {};
        fake.info[QEVInfo_SemiHosting] = {};
        fake.info[QEVInfo_SetTopMem] = {};
        fake.info[QEVInfo_UserIOSupport] = {};
        fake.info[QEVInfo_GetUserIO] = {0, {}, {1}};
        fake.info[QEVInfo_Clock] = {0, {5000, 3}, {}};
        fake.info[QEVInfo_Target] = {0, {0}, {0}};
        fake.info[QEVInfo_StatisticsSupport] = {};
        // Three names, one longer than a slot holds.
        std::vector<uint32_t> names(8 * 33, 0);
        // A slot is 32 bytes: a length byte, then up to 31 characters. The length byte holds the
        // full length, so the third slot says 40 with 31 characters behind it, and a reader that
        // trusted it would run into the next slot.
        auto put = [&](int i, const std::string &text) {
            auto *slot = reinterpret_cast<char *>(names.data()) + 32 * i;
            slot[0] = char(text.size());
            std::memcpy(slot + 1, text.data(), std::min<size_t>(text.size(), 31));
        };
        put(0, "Cycles");
        put(1, "Stalls");
        put(2, std::string(40, 'x'));
        fake.info[QEVInfo_StatisticsNames] = {0, {3}, names};
        // Two words for each counter: Cycles 10, Stalls 2^32 + 2 and the long name 7. The
        // increases tested later are counted from these.
        fake.info[QEVInfo_StatisticsCounters] = {0, {0, 10, 1, 2, 0, 7}, {}};
        fake.info[QEVInfo_MemoryMapSupport] = {};
        fake.info[QEVInfo_MemoryMapRegion] = {};
        fake.info[QEVInfo_MemStats] = {};
        // The process number keeps test runs going on at the same time from sharing one map file.
        map = std::filesystem::temp_directory_path() / ("regs_" + std::to_string(::getpid()) + ".map");
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before its path goes into the configuration.
        std::ofstream(map) << "0 7FFF ROM 4 R 1 1\n8000 FFFF RAM_WITH_A_LONG_NAME 4 RW 2 2\n";
        zel::toolconf_replace_string(config, "MEMCONFIGTOLOAD", map.c_str());
    }
    void TearDown() override {
        RegisterCommands::TearDown();
        std::filesystem::remove(map);
    }
};

TEST_F(OfferingTarget, ClockTopOfMemoryAndUserBits) {
    // 3 s and 5000 ns in microseconds.
    EXPECT_EQ(run("print/d $clock"), "3000005\n");
    // The seconds are the second word. 5000 * 1000000 wraps to 705032704 in 32 bits, and the
    // unsigned product in the expected text wraps alike.
    fake.info[QEVInfo_Clock] = {0, {0, 5000}, {}};
    // 5e9 us does not fit the variable's 32 bits.
    EXPECT_EQ(run("print/u $clock"), std::to_string(uint32_t(5000u * 1000000u)) + "\n");
    // The variable is now found, though reading it reports an error, whereas the plain target did
    // not have it.
    EXPECT_NE(run("print $semihosting_enabled").find("[Misc_Error QEVErrMess_UnimplementedMessage]"),
              std::string::npos);
    EXPECT_EQ(run("let $top_of_memory = 0x40000"), "");
    EXPECT_EQ(state->agent->top_of_memory, 0x40000u);
    EXPECT_EQ(run("print $top_of_memory"), "0x00040000\n");
    EXPECT_EQ(run("let $user_input_bit1 = 1"), "[Misc_Error ErrMess_VarReadOnly]");
    EXPECT_EQ(run("print $user_input_bit2"), "0x00000001\n");
    // The write is sent to the target, so its answer has to be in place first.
    fake.info[QEVInfo_SetUserOutput] = {};
    EXPECT_EQ(run("let $user_output_bit2 = 1"), "");
    EXPECT_TRUE(asked(QEVInfo_SetUserOutput));
}

TEST_F(OfferingTarget, StatisticsAndTheirIncreases) {
    EXPECT_EQ(state->counter_count, 3);
    // Three counters of eight bytes each.
    EXPECT_EQ(Dbg_StatisticsSize(state), 24u);
    const std::string first = run("print $statistics");
    // The high word first: 1, 2 is 2^32 + 2; a name is cut to 31 characters.
    EXPECT_NE(first.find("Cycles"), std::string::npos) << first;
    EXPECT_NE(first.find("4294967298"), std::string::npos) << first;
    EXPECT_NE(first.find(std::string(31, 'x')), std::string::npos) << first;
    EXPECT_EQ(first.find(std::string(32, 'x')), std::string::npos) << first;
    fake.info[QEVInfo_StatisticsCounters] = {0, {0, 15, 1, 2, 0, 10}, {}};
    const std::string names = "Cycles = %d, Stalls = %d, " + std::string(31, 'x') + " = %d}\n";
    // Puts the three numbers into the printed form of the structure; the names text doubles as the
    // format.
    auto shown = [&](int a, int b, int c) {
        char text[128];
        std::snprintf(text, sizeof text, ("struct {" + names).c_str(), a, b, c);
        return std::string(text);
    };
    // 15 - 10 is 5, Stalls has not moved, and 10 - 7 is 3. The read also makes these counts the
    // new base, so the repeat shows zeros and the later 16 gives 1.
    EXPECT_EQ(run("print $statistics_inc"), shown(5, 0, 3));
    EXPECT_EQ(run("print $statistics_inc"), shown(0, 0, 0));
    fake.info[QEVInfo_StatisticsCounters] = {0, {0, 16, 1, 2, 0, 10}, {}};
    EXPECT_EQ(run("print $statistics_inc"), shown(1, 0, 0));
    EXPECT_EQ(run("let $statistics = 0").find("[Misc_Error"), 0u);
}

TEST_F(OfferingTarget, MemoryStatisticsKeepTheirLayout) {
    ValueDescriptor d{};
    ASSERT_EQ(Cmd_LookupVariable(cmd, "$memstats", &d), 0);
    ValueRecord unused{};
    // Read through its accessor: the entries as the target filled them.
    auto accessor = reinterpret_cast<ValueAccessor>(d.location[0]);
    // The accessor below rewrites d to point at the data, so the descriptor as looked up is copied
    // now for the comparison at the end.
    const ValueDescriptor described = d;
    // A target that writes over the whole entry changes only its counts.
    std::vector<uint32_t> answer(Dbg_MemStatsEntrySize / 4, 0xABABABABu);
    fake.info[QEVInfo_MemStats] = {0, answer, {}};
    ASSERT_EQ(accessor(state, 0, &d, &unused), 0);
    ASSERT_EQ(d.storage, Storage_DebuggerVariable);
    // After the call location[0] holds the address of the entries and no longer that of the
    // accessor.
    const auto *entries = reinterpret_cast<const uint8_t *>(d.location[0]);
    // The map's regions, newest first, names cut to 16 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(entries), 16), "RAM_WITH_A_LONG_");
    // Offset 20 holds the region's start and offset 48 a count. The target's answer covered both,
    // yet the start is still 0x8000 while the count took the fill pattern.
    uint32_t word = 0;
    std::memcpy(&word, entries + 20, 4);
    EXPECT_EQ(word, 0x8000u);
    std::memcpy(&word, entries + 48, 4);
    EXPECT_EQ(word, 0xABABABABu);
    std::memcpy(&word, entries + Dbg_MemStatsEntrySize + 20, 4);
    EXPECT_EQ(word, 0u);
    // The short name ends in a zero byte and can be read as a C string; the first entry's name
    // fills its 16 characters and is read by length.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(entries + Dbg_MemStatsEntrySize)), "ROM");
    EXPECT_EQ(run("let $memstats = 0").find("[Misc_Error"), 0u);
    // The interpreter's name for the same variable.
    ValueDescriptor same{};
    // Looked up afresh, so it still holds the accessor and compares with the copy, not with the
    // rewritten d.
    ASSERT_EQ(Cmd_LookupVariable(cmd, "$memory_statistics", &same), 0);
    EXPECT_EQ(same.location[0], described.location[0]);
    EXPECT_EQ(same.location[1], described.location[1]);
    EXPECT_EQ(same.type.base_or_record, described.type.base_or_record);
}

}  // namespace
}  // namespace zeltest
