// Go, step and stop on the fake target with the module double.
#include "dbg/tests/run_fixture.h"

namespace zeltest {
namespace {

using Execution = RunFixture;

// The stop carries the handle of the planted point, and that is how the run finds the breakpoint
// and its number for the text. The handle is read back after the point is set because it is stored
// with the point then.
TEST_F(Execution, GoToAnAddressBreakpoint) {
    fake.poke_word(0x8004, 0xE1A00000);
    BreakPosition at = address(0x8004);
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &at, 1, nullptr, nullptr, 0), 0);
    QEVHandle handle = Dbg_FindPoint(state, 0x8004)->handle;
    fake.stops.push_back(stop_with(QEVError_BreakpointReached, {}, handle));
    int ps = -1;
    EXPECT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(ps, PS_Breakpoint);
    EXPECT_EQ(state->program_state, PS_Breakpoint);
    EXPECT_EQ(state_text(ps), "PSMess_BreakpointNumbered 1");
    EXPECT_EQ(error_text(4113), "PSMess_BreakpointNumbered 1");
    // The word there is the program's own, and the point is back afterwards.
    uint32_t word = 0;
    EXPECT_EQ(Dbg_ReadWord(state, &word, 0x8004), 0);
    EXPECT_EQ(word, 0xE1A00000u);
    EXPECT_EQ(fake.points.size(), 1u);
    EXPECT_EQ(fake.points.begin()->second.address, 0x8004u);
    // The order matters: the step is prepared before the target moves, the handler sees the raw
    // stop code 143, and the return is reported last.
    EXPECT_EQ(module->log, (std::vector<std::string>{"PrepareStep", "StopHandler 143", "CallReturned"}));
}

// The stop has the same code as a breakpoint, but its handle belongs to the step's own point, so
// the state becomes PS_StepDone and not PS_Breakpoint.
TEST_F(Execution, InstructionStepPlantsAndClearsItsStepPoint) {
    const uint32_t pc = 0x8000;
    ASSERT_EQ(state->ops.WriteCurrentRegister(state, 15, &pc), 0);
    // The stop is scripted before the step plants its point, so it takes next_point, the handle
    // that point will get. The function moves the pc to 0x8004, as running the instruction at
    // 0x8000 would.
    fake.stops.push_back(
        stop_with(QEVError_BreakpointReached, {}, fake.next_point, [](FakeTarget &f) { f.pc = 0x8004; }));
    int ps = -1;
    EXPECT_EQ(Dbg_Step(state, 1, Run_Instructions, &ps), 0);
    EXPECT_EQ(ps, PS_StepDone);
    EXPECT_EQ(module->step_points, std::vector<uint32_t>{0x8004});
    // The step point must be gone from the target afterwards, or a later run would stop on it.
    EXPECT_TRUE(fake.points.empty());
    EXPECT_EQ(state_text(ps), "PSMess_StepDone");
}

TEST_F(Execution, StopFromInsideARunSendsTheSignal) {
    // The function is called while the fake target is running, so Dbg_Stop finds a run in progress
    // and passes the request on to the target.
    fake.stops.push_back(stop_with(QEVError_UserInterrupt, {}, 0, [this](FakeTarget &) { Dbg_Stop(state); }));
    int ps = -1;
    EXPECT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(fake.stop_requested.load(), 1);
    EXPECT_EQ(ps, PS_Interrupted);
    EXPECT_EQ(state->stop_request.load(), 1);
    // Not running: only the flag.
    fake.log.clear();
    Dbg_Stop(state);
    EXPECT_FALSE(fake.logged("Info"));
}

// The state is checked before anything is sent, which the empty log shows. PS_StepDone at the end
// is the opposite case, from which a run may start.
TEST_F(Execution, RefusedStatesTouchNothing) {
    for (int ps : {PS_Stopped, PS_Error, PS_Broken}) {
        state->program_state = ps;
        fake.log.clear();
        int out = -1;
        EXPECT_EQ(Dbg_Go(state, &out), ErrMess_BadStatusForGo);
        EXPECT_EQ(Dbg_Step(state, 1, Run_Instructions, &out), ErrMess_BadStatusForGo);
        EXPECT_TRUE(fake.log.empty());
        EXPECT_EQ(Dbg_CanExecute(state), 0);
    }
    state->program_state = PS_StepDone;
    EXPECT_EQ(Dbg_CanExecute(state), 1);
}

TEST_F(Execution, ARunWithoutAStopHandlerNeverStarts) {
    state->ops.StopHandler = nullptr;
    int out = -1;
    EXPECT_EQ(Dbg_Go(state, &out), ErrMess_BadStatusForGo);
    EXPECT_FALSE(fake.logged("Execute"));
}

// The module's error is handed back to the caller unchanged, and no Execute follows it.
TEST_F(Execution, PrepareStepErrorEndsTheRunBeforeTheTargetMoves) {
    module->prepare_answers.push_back(ErrMess_TooManyBreakPoints);
    int out = -1;
    EXPECT_EQ(Dbg_Go(state, &out), ErrMess_TooManyBreakPoints);
    EXPECT_FALSE(fake.logged("Execute"));
}

TEST_F(Execution, CommandLineSentFromStateZero) {
    state->program_state = PS_Loaded;
    fake.info[QEV_Set_Cmdline] = {0, {}, {}};
    std::string seen;
    fake.stops.push_back(stop_with(0));
    Dbg_SetProgramArguments(state, "x y");
    // The fake keeps no texts; look at it inside the call instead.
    auto info = fake.vec.Info;
    // A function pointer takes only a lambda without captures, so the string and the real function
    // are reached through statics. They are assigned separately because a static's initialiser
    // would run only the first time.
    static std::string *sink;
    sink = &seen;
    static int32_t (*real)(QEVHandle, uint32_t, void *, void *);
    real = info;
    fake.vec.Info = [](QEVHandle h, uint32_t code, void *a1, void *a2) -> int32_t {
        if (code == QEV_Set_Cmdline) *sink = static_cast<const char *>(a1);
        return real(h, code, a1, a2);
    };
    int out = -1;
    EXPECT_EQ(Dbg_Go(state, &out), 0);
    // The real function goes back before the local string ends, since the replacement writes
    // through a pointer to it.
    fake.vec.Info = info;
    EXPECT_EQ(seen, " x y");
    // The scripted stop code 0, outside a step, means that the program ended: PS_Stopped.
    EXPECT_EQ(out, PS_Stopped);
}

// The handler asks twice to go on, so the target is started 1 + 2 = 3 times, and the third stop
// gives the final state. One stop is queued for each start.
TEST_F(Execution, GoOnRunsUntilTheHandlerEndsIt) {
    module->go_on = 2;
    for (int i = 0; i < 3; ++i) fake.stops.push_back(stop_with(QEVError_IRQ));
    int out = -1;
    EXPECT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(fake.count("Execute"), 3u);
    EXPECT_EQ(out, PS_CaughtIRQ);
}

// The handler would allow five more starts, but a code of the target's own ends the run at the
// first stop and becomes the result of Dbg_Go itself.
TEST_F(Execution, TargetOwnErrorEndsTheRunWithIt) {
    module->go_on = 5;
    fake.stops.push_back(stop_with(300));
    int out = -1;
    EXPECT_EQ(Dbg_Go(state, &out), 300);
    EXPECT_EQ(fake.count("Execute"), 1u);
}

TEST_F(Execution, ListenersHearTheEndOfARun) {
    static std::vector<int> heard;
    heard.clear();
    // The plus sign turns the lambda into a plain function pointer, which the cast needs. The
    // lambda's parameters must match what the run passes to a listener, as the cast hides any
    // difference from the compiler.
    Dbg_OnExecution(state, reinterpret_cast<void (*)()>(+[](ProcessorState *, void *, int ps) { heard.push_back(ps); }),
                    nullptr);
    fake.stops.push_back(stop_with(QEVError_DataAbort));
    int out = -1;
    EXPECT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(heard, std::vector<int>{PS_Abort});
}

// A count of zero succeeds without reaching the module: not even PrepareStep is logged.
TEST_F(Execution, StepIntoWithCountZeroDoesNothing) {
    int out = -1;
    EXPECT_EQ(Dbg_Step(state, 0, Run_IntoCalls, &out), 0);
    EXPECT_TRUE(module->log.empty());
}

TEST_F(Execution, StepOutAtTheStackBasePlantsNothing) {
    int out = -1;
    EXPECT_EQ(Dbg_StepOut(state, &out), ErrMess_AtStackBase);
    EXPECT_TRUE(fake.points.empty());
}

// Dbg_CallTarget returns a program state, not an error code. A failed set-up, here 4101, therefore
// comes back as PS_CallFailed, while ErrMess_CallSignal leaves the current program state as the
// answer.
TEST_F(Execution, TargetCallResults) {
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 32, 0x7000), PS_CallReturned);
    module->set_up_call_answer = 4101;
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 0, 0x7000), PS_CallFailed);
    module->set_up_call_answer = ErrMess_CallSignal;
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 32, 0x7000), state->program_state);
}

// Each row is a stop code, the second argument and the expected state. The second argument tells
// the two rows for code 0 apart: 3 with it set, 5 without. Codes with no state of their own, such
// as 1, 9, 300 and -1, all become 16.
TEST(StateFromQEV, Table) {
    const int table[][3] = {{0, 1, 3},   {0, 0, 5},  {2, 0, 9},  {3, 0, 10},   {4, 0, 11},  {5, 0, 12},  {6, 0, 13},
                            {7, 0, 14},  {8, 0, 15}, {10, 0, 8}, {143, 0, 1},  {144, 0, 2}, {147, 0, 4}, {162, 0, 19},
                            {163, 0, 5}, {1, 0, 16}, {9, 0, 16}, {300, 0, 16}, {-1, 0, 16}};
    for (const auto &row : table) EXPECT_EQ(Dbg_StateFromQEV(row[0], row[1]), row[2]) << row[0];
}

// State 1 has no number here because no stop at a point came before it. State 16 says "Unknown
// cause!" because the target supplies no error block.
TEST_F(Execution, ProgramStateTexts) {
    const std::pair<int, const char *> texts[] = {
        {0, "PSMess_Unknown 0"},         {1, "PSMess_Breakpoint"},
        {3, "PSMess_StepDone"},          {5, "PSMess_Stopped"},
        {7, "PSMess_LostWatch"},         {20, "PSMess_UnknownBreak"},
        {21, "PSMess_Unknown 21"},       {-3, "PSMess_Unknown -3"},
        {2, "PSMess_UnknownWatchPoint"}, {16, "PSMess_Error Unknown cause!"},
    };
    for (auto [ps, text] : texts) EXPECT_EQ(state_text(ps), text) << ps;
}

TEST_F(Execution, ErrorBlockGivesTheTargetsText) {
    // The target answers with the block's address. The block starts with a number in one word, and
    // its text begins 4 bytes later, at 0x2004. The text is cut at the first newline, so "rest" is
    // left out.
    fake.info[QEVInfo_ErrorBlock] = {0, {0x2000}, {}};
    fake.poke_word(0x2000, 17);
    const char text[] = "disk on fire\nrest";
    for (size_t i = 0; i < sizeof text; ++i) fake.memory[0x2004 + uint32_t(i)] = uint8_t(text[i]);
    EXPECT_EQ(state_text(16), "PSMess_Error disk on fire");
    // A block without an end keeps 255 characters.
    for (uint32_t i = 0; i < 300; ++i) fake.memory[0x2004 + i] = 'a';
    EXPECT_EQ(state_text(16), "PSMess_Error " + std::string(255, 'a'));
}

}  // namespace
}  // namespace zeltest
