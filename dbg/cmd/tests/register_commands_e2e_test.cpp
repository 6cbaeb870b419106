// The register commands, the processor choice and the toolbox's variables
// on the simulator, with a program stopped after it set a few registers.
#include <string>

#include "dbg/cmd/tests/simulator_session.h"

namespace zeltest {
namespace {

// Runs register, processor and probe commands in a simulator session and compares their replies
// with expected text. SetUp loads a small program and steps it to a fixed stop, so the register
// tables have known contents. The tests send their lines through run and start from that stop;
// kSvcTable is the table expected there, shared wherever the current mode is shown.
class RegisterCommandsE2E : public SimulatorSession {
  protected:
    const char *program() const override {
        return R"(
        AREA    prog, CODE, READONLY
        EXPORT  main
        ENTRY
main    MOV     r0, #1
        MOV     r1, #0x12
        MOV     r12, #0xC
        MOV     sp, #0x40000
        MOV     r0, #24
        LDR     r1, =0x20026
        SWI     0x123456
        B       .
        LTORG
        END
)";
    }
    void SetUp() override {
        SimulatorSession::SetUp();
        run("load " + image);
        // Runs the four MOVs at 0x8000 to 0x800c, so pc stops at 0x8010 with r0 still 1. A fifth
        // step would load 24 into r0 and break the tables below.
        run("istep 4");
    }
};

const char *const kSvcTable =
    "  r0 = 0x00000001   r1 = 0x00000012   r2 = 0x00000000   r3 = 0x00000000\n"
    "  r4 = 0x00000000   r5 = 0x00000000   r6 = 0x00000000   r7 = 0x00000000\n"
    "  r8 = 0x00000000   r9 = 0x00000000   r10 = 0x00000000  r11 = 0x00000000\n"
    "  r12 = 0x0000000c  r13 = 0x00040000  r14 = 0x00000000\n"
    "  pc = 0x00008010  psr = %nzcvIFt_SVC32  spsr = %nzcvift_User26\n";

TEST_F(RegisterCommandsE2E, TablesOfTheCurrentModeOfAModeAndOfAll) {
    EXPECT_EQ(run("registers"), kSvcTable);
    EXPECT_EQ(run("registers svc"), kSvcTable);
    EXPECT_EQ(run("registers/zpcs"),
              "  a1 = 0x00000001   a2 = 0x00000012   a3 = 0x00000000   a4 = 0x00000000\n"
              "  v1 = 0x00000000   v2 = 0x00000000   v3 = 0x00000000   v4 = 0x00000000\n"
              // Aligned at 54 after a 20-column entry: 16 blanks.
              "  v5 = 0x00000000   v6/sb = 0x00000000                  v7/sl = 0x00000000\n"
              "  fp = 0x00000000   ip = 0x0000000c   sp = 0x00040000   lr = 0x00000000\n"
              "  pc = 0x00008010  psr = %nzcvIFt_SVC32  spsr = %nzcvift_User26\n");
    // Another mode shows the registers it has apart.
    EXPECT_EQ(run("registers IRQ"), "  r13 = 0x00000000  r14 = 0x00000000  spsr = %nzcvift_User26\n");
    // The mode word is matched in any letter case, so both spellings must print the same text.
    const std::string all = run("registers all");
    EXPECT_EQ(run("registers ALL"), all);
    // Begins with a line break because it is joined straight onto the headings IRQ, Abort and
    // Undef. SVC takes the whole table instead, being the mode the program stopped in.
    const std::string banked = "\n  r13 = 0x00000000  r14 = 0x00000000  spsr = %nzcvift_User26\n";
    EXPECT_EQ(all,
              "User\n  r13 = 0x00000000  r14 = 0x00000000\n"
              "FIQ\n  r8 = 0x00000000   r9 = 0x00000000   r10 = 0x00000000  r11 = 0x00000000\n"
              "  r12 = 0x00000000  r13 = 0x00000000  r14 = 0x00000000  spsr = %nzcvift_User26\n"
              "IRQ" +
                  banked + "SVC\n" + kSvcTable + "Abort" + banked + "Undef" + banked +
                  "System\n  r13 = 0x00000000  r14 = 0x00000000\n");
    // An unknown mode and a second mode both give the syntax message, while an unknown format
    // after the slash has its own error.
    const char *const syntax = "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax registers[/<format>] [mode]]";
    EXPECT_EQ(run("registers nosuch"), syntax);
    EXPECT_EQ(run("registers svc irq"), syntax);
    EXPECT_EQ(run("registers/raw"), "[Misc_Error ErrMess_BadFormat]");
    // The simulator has no floating-point unit.
    EXPECT_EQ(run("fpregisters"), "[Misc_Error ErrMess_NoFP]");
}

TEST_F(RegisterCommandsE2E, TheStatusWrittenAsTextAndShownByItsLayout) {
    EXPECT_EQ(run("let psr = %NZcvIFt_SVC32"), "");
    // Upper case letters are set bits: N and Z give 0xc0000000, and I, F and the mode SVC32 give
    // 0xd3.
    EXPECT_EQ(run("print/x psr"), "c00000d3\n");
    EXPECT_EQ(run("print psr"), "%NZcvIFt_SVC32\n");
    EXPECT_EQ(run("let psr = %nzcvIFt_Bogus"), "[Misc_Error ErrMess_Syntax]");
    // The refused text with the unknown mode has changed nothing: N and Z are still set from the
    // first write.
    EXPECT_NE(run("registers").find("psr = %NZcvIFt_SVC32"), std::string::npos);
}

TEST_F(RegisterCommandsE2E, ProcessorAndProbeCommands) {
    EXPECT_EQ(run("processor"), " *ZEL_1   \n");
    EXPECT_EQ(run("processor zel"), "");
    EXPECT_EQ(run("processor zel_1 registers svc"), kSvcTable);
    EXPECT_EQ(run("processor osa"), "[Misc_Error ErrMess_DeviceNotFound]");
    EXPECT_EQ(run("aci"), "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax aci <command>]");
    // The host's answer decides the outcome: 0 means the command was taken and prints nothing, 1
    // brings the same syntax message as a missing command.
    host.aci_answer = 0;
    EXPECT_EQ(run("aci reset"), "");
    EXPECT_EQ(host.log.back(), "ACICommand reset");
    host.aci_answer = 1;
    EXPECT_EQ(run("aci reset"), "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax aci <command>]");
}

}  // namespace
}  // namespace zeltest
