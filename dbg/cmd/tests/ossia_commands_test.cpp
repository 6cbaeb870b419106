// The register and processor commands on the fake target with a Zel and
// an Ossia module: the processor list and choice, the Ossia's register
// views, its variables, and breakpoints and steps on its own pc.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "dbg/cmd/interpreter.h"
#include "dbg/tests/image_writer.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {
namespace {

constexpr QEVHandle kZel = 0x11, kOssia = 0x22;

class OssiaCommands : public ToolboxFixture {
  protected:
    InterpreterContext *cmd = nullptr;
    ProcessorState *osa = nullptr;

    void configure() override {
        fake.add_module("ZEL", "", kZel);
        fake.add_ossia("", kOssia);
        fake.ossia_banks[0] = {0x12345678, 0xA9800041, 0x40};
    }
    void SetUp() override {
        ToolboxFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        osa = Dbg_ProcessorForHandle(state, kOssia);
        ASSERT_NE(osa, state);
        cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
    }
    void TearDown() override {
        if (cmd) Cmd_DeleteInterpreter(cmd);
        ToolboxFixture::TearDown();
    }

    std::string run(const std::string &line) {
        size_t mark = host.log.size();
        EXPECT_EQ(Cmd_ExecuteLine(cmd, line.c_str(), &host), 0) << line;
        std::string out;
        for (size_t i = mark; i < host.log.size(); ++i) {
            const std::string &e = host.log[i];
            if (e.rfind("PrintText ", 0) == 0) out += e.substr(10);
            else if (e.rfind("PrintMessage ", 0) == 0) out += "[" + e.substr(13) + "]";
        }
        return out;
    }

    std::string image_path() {
        ImageWriter w;
        w.segments.push_back({0x8000, std::vector<uint8_t>(16, 0)});
        const std::vector<uint8_t> bytes = w.elf();
        const std::string path = ::testing::TempDir() + "ossia_commands_image.elf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        return path;
    }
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
