// The context display and backtrace over a scripted frame chain in an
// image with procedures and lines, where with a context, and what the
// display commands do when memory cannot be read, on the fake target.
#include <gtest/gtest.h>

#include <memory>

#include "dbg/cmd/tests/session_output.h"
#include "dbg/tests/frame_chain_double.h"
#include "dbg/tests/symbol_fixture.h"

namespace zeltest {
namespace {

class Display : public SymbolFixture {
  protected:
    InterpreterContext *cmd = nullptr;
    std::unique_ptr<FrameChainDouble> chain;

    // fact three deep, called from main.
    void SetUp() override {
        SymbolFixture::SetUp();
        chain = std::make_unique<FrameChainDouble>(
            state,
            std::vector<FrameChainDouble::Frame>{{0x9010, 0x100}, {0x9050, 0x110}, {0x9060, 0x120}, {0x8004, 0x130}});
        ASSERT_EQ(Dbg_SetContextFromPC(state, 0x9010), 0);
        cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
        Cmd_ImageLoaded(state, cmd, image);
        cmd->programState = PS_Breakpoint;
    }
    void TearDown() override {
        Cmd_DeleteInterpreter(cmd);
        chain.reset();
        SymbolFixture::TearDown();
    }
    std::string run(const std::string &line, int expect = 0) { return session_line(cmd, host, line, expect); }
};

TEST_F(Display, BacktraceWalksToTheStackBase) {
    ASSERT_EQ(run("language c"), "");
    const std::string fact3 = "#factMisc_Line1 3Misc_Offset 16Misc_Ofutil.c\n",
                      fact4 = "#factMisc_Line1 4Misc_Offset 16Misc_Ofutil.c\n",
                      fact4b = "#factMisc_Line1 4Misc_Offset 32Misc_Ofutil.c\n",
                      main10 = "#mainMisc_Line1 10Misc_Offset 4Misc_Ofmain.c\n";
    EXPECT_EQ(run("backtrace"), fact3 + fact4 + fact4b + main10);
    EXPECT_EQ(run("backtrace 2"), fact3 + fact4);
    EXPECT_EQ(run("backtrace 0x1"), fact3);
    for (const char *bad : {"backtrace 0", "backtrace -1", "backtrace x"})
        EXPECT_EQ(run(bad), "[Misc_Error ErrMess_CommandSyntax][Complain_Syntax backtrace [<count>]]") << bad;
    // The line's own poll, then one after each frame.
    host.interrupts = {0, 0, 1};
    EXPECT_EQ(run("backtrace"), fact3 + fact4 + "[Misc_Error ErrMess_Interrupted]");
    // A stack that never ends goes on as far as the count.
    chain->loop_to = 1;
    EXPECT_EQ(run("backtrace 6"), fact3 + fact4 + fact4b + main10 + fact4 + fact4b);
}

TEST_F(Display, ADebuggerMadeCallShowsADashedLine) {
    // Without a language every frame shows its pc.
    ASSERT_EQ(run("language none"), "");
    state->agent->active_calls = 1;
    state->agent->call_return_address = 0x9050;
    // The image has procedures but no low-level symbols to name.
    EXPECT_EQ(run("backtrace 3"), "PC = 0x00009010\n------------------------------------\nPC = 0x00009060\n");
    state->agent->active_calls = 0;
}

TEST_F(Display, WhereShowsTheCurrentFrameOrAContext) {
    ASSERT_EQ(run("language c"), "");
    // The source of util.c is not on disk: the instruction follows.
    std::string out = run("where");
    EXPECT_EQ(out.rfind("#factMisc_Line1 3Misc_Offset 16Misc_Ofutil.c\n", 0), 0u) << out;
    EXPECT_NE(out.find(" 0x00009010: 0x"), std::string::npos) << out;
    EXPECT_NE(out.find(" : >"), std::string::npos) << out;
    out = run("where main");
    EXPECT_EQ(out.rfind("#mainMisc_Line1 10Misc_Ofmain.c\n", 0), 0u) << out;
    EXPECT_EQ(run("where nosuch"), "[Misc_Error ErrMess_NotFound]");
    // A context without a source file has no default file for type.
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x40), 0);
    ASSERT_EQ(run("context"), "");
    EXPECT_EQ(run("type"), "[Misc_Error ErrMess_NoFile]");
}

TEST_F(Display, UnreadableMemoryEndsTheDisplay) {
    fake.vec.Read = nullptr;
    // find reports where it stopped and succeeds.
    EXPECT_EQ(run("find 5,0x8000,0x8010"), "Misc_StrAtLoc ErrMess_TargetReadFail 00008000");
    std::string out = run("examine 0x8000");
    EXPECT_EQ(out.rfind("[Misc_Error ", 0), 0u) << out;
}

}  // namespace
}  // namespace zeltest
