// The register and processor commands on the fake target with a Zel and
// an Ossia module: the processor list and choice, the Ossia's register
// views, its variables, and breakpoints and steps on its own pc.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbg/cmd/interpreter.h"
#include "dbg/cmd/tests/session_output.h"
#include "dbg/tests/ossia_fixture.h"

namespace zeltest {
namespace {

class OssiaCommands : public OssiaFixture {
  protected:
    InterpreterContext *cmd = nullptr;

    void SetUp() override {
        OssiaFixture::SetUp();
        if (!osa) return;
        cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
    }
    void TearDown() override {
        if (cmd) Cmd_DeleteInterpreter(cmd);
        OssiaFixture::TearDown();
    }

    std::string run(const std::string &line) { return session_line(cmd, host, line); }
};

const char *const kGeneralView =
    "  a0 = 0000000000   a1 = 0000000000   a2 = 0000000000   a3 = 0000000000\n"
    "  x0 =   00000000   x1 =   00000000   x2 =   00000000   x3 =   00000000\n"
    "  y0 =   00000000   y1 =   00000000   y2 =   00000000   y3 =   00000000\n"
    "  z0 =   00000000   z1 =   00000000   z2 =   00000000   z3 =   00000000\n"
    "  pc = 0x00000040  psr = %NzCv_SNszscSV_LV_BdauhsE\n";

TEST_F(OssiaCommands, ProcessorListChoiceAndACommandOnTheOther) {
    EXPECT_EQ(run("processor"), " *ZEL_1   \n  osa_1   \n");
    EXPECT_EQ(run("processor osa registers"), kGeneralView);
    EXPECT_EQ(cmd->processor, state);
    EXPECT_EQ(run("processor"), " *ZEL_1   \n  osa_1   \n");
    EXPECT_EQ(run("processor nosuch"), "[Misc_Error ErrMess_DeviceNotFound]");
    // Any letter case, the first whose name begins so.
    EXPECT_EQ(run("processor OSA"), "");
    EXPECT_EQ(cmd->processor, osa);
    EXPECT_EQ(run("processor"), "  ZEL_1   \n *osa_1   \n");
    EXPECT_EQ(run("processor zel_1 registers").find("  r0 = 0x"), 0u);
    EXPECT_EQ(cmd->processor, osa);
    // A quit leaves the line, and the processor is the one there was.
    EXPECT_EQ(Cmd_ExecuteLine(cmd, "processor zel quit", &host), Cmd_Quit);
    EXPECT_EQ(cmd->processor, osa);
}

TEST_F(OssiaCommands, TheOssiasViewsAndVariables) {
    run("processor osa");
    EXPECT_EQ(run("registers"), kGeneralView);
    EXPECT_EQ(run("registers Special"), "  id = 12/34/567/8  psr = %NzCv_SNszscSV_LV_BdauhsE  pc = 0x00000040\n");
    const std::string half = run("registers/half");
    EXPECT_EQ(half.substr(0, half.find('\n')), "  a0 = 00 0000 0000                   a1 = 00 0000 0000");
    EXPECT_EQ(run("registers/nosuch"), "[Misc_Error ErrMess_BadFormat]");
    // Its views are its modes; the Zel's are not.
    EXPECT_EQ(run("registers User"), "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax registers[/<format>] [mode]]");
    const std::string all = run("registers all");
    size_t at = 0;
    for (const char *heading : {"Registers\n", "Special\n", "ROB\n", "FIFO\n", "Loop\n", "Statistics\n"}) {
        const size_t found = all.find(heading, at);
        EXPECT_NE(found, std::string::npos) << heading;
        at = found;
    }
    run("processor zel");
    EXPECT_EQ(run("let osa_pc = 0x48"), "");
    EXPECT_EQ(fake.ossia_pc(), 0x48u);
    EXPECT_EQ(run("print osa_pc"), "0x00000048\n");
    EXPECT_EQ(run("print/x OSA_PC"), "48\n");
}

TEST_F(OssiaCommands, BreakpointAndStepOnTheOssia) {
    run("load " + image_path());
    fake.run_to_points = true;
    run("go");
    run("processor osa");
    EXPECT_EQ(run("break @0x10"), "");
    std::string out = run("go");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_BreakpointNumbered 1PC = 0x00000010\n"), 0u) << out;
    EXPECT_EQ(fake.ossia_pc(), 0x10u);
    out = run("step");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_StepDonePC = 0x00000014\n"), 0u) << out;
    EXPECT_EQ(fake.ossia_pc(), 0x14u);
    EXPECT_TRUE(fake.logged("Step 0x22"));
    EXPECT_NE(out.find(": >addadd   a0.l,a0.l,a0.l"), std::string::npos) << out;
    // Its memory reads as Ossia instructions; the Zel shows the same words as its own.
    out = run("list 0x20");
    EXPECT_EQ(out.substr(0, out.find('\n')), "      0x00000020: 0x00000000  .... :  addadd   a0.l,a0.l,a0.l");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
    out = run("processor zel list 0x20");
    EXPECT_EQ(out.substr(0, out.find('\n')), "      0x00000020: 0x00000000  .... :  andeq    r0,r0,r0");
}

}  // namespace
}  // namespace zeltest
