// Target calls and stop handling of the Zel module on the fake target:
// the fake frame and stacked arguments, calls that stop and finish later,
// abandoned calls, forced returns, and how stops are classified: counts,
// actions, statement and instruction steps, watchpoints, interrupts.
#include <gtest/gtest.h>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/symbol_builder.h"
#include "dbg/tests/zel_fixture.h"
#include "dbg/run/watchpoints.h"

using namespace zeltest;

namespace {

// Runs calls into the target, program runs and steps against a scripted fake processor and checks
// the state each one leaves behind. A test queues stops in the order the target should report
// them, then starts a call, run or step; each resume uses up one stop, whose hook can inspect or
// change registers before the program counter moves. An empty queue afterwards therefore shows
// that the debugger resumed as often as expected. The tests start from known register values with
// the program interrupted at 0x8000, so a restored register can be told from a changed one.
class ZelCalls : public ZelFixture {
  protected:
    // Registers 0 to 14 first get 0x1000 plus their number, then 11 and 13 are replaced by stack
    // addresses. set_reg only invalidates the cache, so the refresh has to come after the last
    // write.
    void SetUp() override {
        ZelFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        at(0x8000, 0x13);
        for (int i = 0; i < 15; ++i) set_reg(i, 0x1000 + uint32_t(i));
        set_reg(11, 0x7100);
        set_reg(13, 0x7000);
        state->ops.RefreshRegisters(state, 0);
        state->program_state = PS_Interrupted;
    }

    int set_break(uint32_t a, int count = 1, BreakAction action = nullptr) {
        BreakPosition p = address(a);
        return Dbg_SetBreakPoint32(state, &p, count, nullptr, action, 0);
    }
    // Watchpoints are passed over even at the same address. The tests read 0 as "no breakpoint
    // here".
    QEVHandle handle_at(uint32_t address) {
        for (auto &[h, p] : fake.points)
            if (!p.watch && p.address == address) return h;
        return 0;
    }
    // A stop at address: a breakpoint there answers 143 with its handle.
    FakeStop stop_at(uint32_t address, std::function<void(FakeTarget &)> hook = {}) {
        FakeStop s;
        s.answer = QEVError_BreakpointReached;
        // The caller's hook runs before the program counter moves, so it sees the address where
        // the target was started. It is captured by value because the stop is used after this
        // function has returned.
        s.hook = [address, hook](FakeTarget &f) {
            if (hook) hook(f);
            f.pc = address;
        };
        return s;
    }
    BreakPosition address(uint32_t a) {
        BreakPosition p{};
        p.kind = BreakPos_Address;
        p.address = a;
        return p;
    }
};

TEST_F(ZelCalls, SixArgumentsAFakeFrameAndEverythingPutBack) {
    const uint32_t args[6] = {1, 2, 3, 4, 5, 6};
    bool checked = false;
    // The four words of the fake frame take 16 bytes below the old stack pointer 0x7000, at 0x6FF0
    // to 0x6FFC, and register 11 points at the highest of them. Arguments one to four go in
    // registers; five and six take 8 bytes more, which leaves the stack pointer at 0x6FE8 with
    // argument five there and six at 0x6FEC.
    fake.stops.push_back(stop_at(0xFFFFFFF0, [&](FakeTarget &f) {
        EXPECT_EQ(f.pc, 0x9000u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.reg(QEVMode_Current, i), args[i]);
        EXPECT_EQ(f.reg(QEVMode_Current, 14), 0xFFFFFFF0u);
        EXPECT_EQ(f.reg(QEVMode_Current, 11), 0x7000u - 4);
        EXPECT_EQ(f.reg(QEVMode_Current, 13), 0x7000u - 16 - 8);
        EXPECT_EQ(f.peek_word(0x6FFC), 0x9010u);  // called function + 16
        EXPECT_EQ(f.peek_word(0x6FF8), 0x8000u);  // interrupted pc
        EXPECT_EQ(f.peek_word(0x6FF4), 0x7000u);
        EXPECT_EQ(f.peek_word(0x6FF0), 0x7100u);
        EXPECT_EQ(f.peek_word(0x6FE8), 5u);
        EXPECT_EQ(f.peek_word(0x6FEC), 6u);
        // The return address is recognised with its low bit set as well, the form that Quill calls
        // use.
        EXPECT_TRUE(Dbg_IsCallReturnAddress(state, 0xFFFFFFF1));
        // Register 0 carries the result. It must be collected before the old registers are put
        // back, or 0x1000 would be returned in place of 42.
        f.reg(QEVMode_Current, 0) = 42;
        checked = true;
    }));
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, args, 6, 32, 0), PS_CallReturned);
    // Without this flag the test could pass although the expectations inside the hook never ran.
    EXPECT_TRUE(checked);
    EXPECT_EQ(state->agent->call_result[4], 42u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fake.reg(QEVMode_Current, i), 0x1000u + uint32_t(i));
    EXPECT_EQ(fake.reg(QEVMode_Current, 13), 0x7000u);
    // 0x1000 + 14, the value from SetUp, and no longer the planted return address.
    EXPECT_EQ(fake.reg(QEVMode_Current, 14), 0x100Eu);
    EXPECT_EQ(fake.pc, 0x8000u);
    EXPECT_EQ(state->program_state, PS_Interrupted);
    EXPECT_EQ(state->agent->active_calls, 0);
    EXPECT_EQ(handle_at(0xFFFFFFF0), 0u);  // the planted breakpoint is gone
}

TEST_F(ZelCalls, QuillCallsComeBackInQuillState) {
    fake.stops.push_back(stop_at(0xFFFFFFF0, [&](FakeTarget &f) {
        // The low bit of the link register marks a return in Quill state, while the breakpoint
        // itself still lies at the even address.
        EXPECT_EQ(f.reg(QEVMode_Current, 14), 0xFFFFFFF1u);
        EXPECT_TRUE(f.cpsr & 0x20);
        EXPECT_EQ(f.points.begin()->second.type, 16u);  // a halfword breakpoint
    }));
    EXPECT_EQ(Dbg_CallTarget(state, 0x9100, 1, nullptr, 0, 16, 0), PS_CallReturned);
    // The status is restored along with the registers, so the caller's instruction set is back.
    EXPECT_FALSE(fake.cpsr & 0x20);
}

TEST_F(ZelCalls, NestedCallsThatStopFinishLater) {
    ASSERT_EQ(set_break(0x9010), 0);
    fake.stops.push_back(stop_at(0x9010));
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 32, 0), PS_Breakpoint);
    // The second call starts while the first is still stopped at 0x9010, so its saved context is
    // the inside of the first call.
    fake.stops.push_back(stop_at(0x9010));
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 32, 0), PS_Breakpoint);
    EXPECT_EQ(state->agent->active_calls, 2);
    int out = 0;
    // Calls finish from the innermost outwards: this return ends the second call, and 7 is its
    // result.
    fake.stops.push_back(stop_at(0xFFFFFFF0, [](FakeTarget &f) { f.reg(QEVMode_Current, 0) = 7; }));
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_CallReturned);
    EXPECT_EQ(state->agent->call_result[4], 7u);
    EXPECT_EQ(state->agent->active_calls, 1);
    // Both calls return to the same address, so the planted breakpoint has to stay until the outer
    // one is done too.
    EXPECT_NE(handle_at(0xFFFFFFF0), 0u);
    fake.stops.push_back(stop_at(0xFFFFFFF0));
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_CallReturned);
    EXPECT_EQ(state->agent->active_calls, 0);
    EXPECT_EQ(handle_at(0xFFFFFFF0), 0u);
    // The state from before the first call returns only once both calls have finished.
    EXPECT_EQ(fake.pc, 0x8000u);
    EXPECT_EQ(fake.reg(QEVMode_Current, 13), 0x7000u);
}

// Abandoning runs nothing: no further stop is queued. The saved contexts and the return breakpoint
// both have to go, since a leftover point would belong to no call.
TEST_F(ZelCalls, AbandonedCallsDropTheirContextsAndPoint) {
    ASSERT_EQ(set_break(0x9010), 0);
    fake.stops.push_back(stop_at(0x9010));
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 32, 0), PS_Breakpoint);
    ASSERT_NE(handle_at(0xFFFFFFF0), 0u);
    EXPECT_EQ(state->ops.AbandonCalls(state), 0);
    EXPECT_EQ(state->agent->active_calls, 0);
    EXPECT_EQ(m().calls, nullptr);
    EXPECT_EQ(handle_at(0xFFFFFFF0), 0u);
}

TEST_F(ZelCalls, AFailedPlantedPointTakesBackTheCount) {
    // With no room for a breakpoint the return could not be caught, so the call fails without
    // needing a queued stop, and the active count and program counter are as before.
    fake.point_capacity = 0;
    EXPECT_EQ(Dbg_CallTarget(state, 0x9000, 1, nullptr, 0, 32, 0), PS_CallFailed);
    EXPECT_EQ(state->agent->active_calls, 0);
    EXPECT_EQ(fake.pc, 0x8000u);
}

TEST_F(ZelCalls, BreakpointCountsActionsAndUnknownPoints) {
    ASSERT_EQ(set_break(0x8100, 3, nullptr), 0);
    // The first two hits are counted and resumed without being reported, so one Dbg_Go uses up all
    // three stops.
    for (int i = 0; i < 3; ++i) fake.stops.push_back(stop_at(0x8100));
    int out = 0;
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_Breakpoint);
    EXPECT_TRUE(fake.stops.empty());  // the third hit stopped
    // An action that answers 0 lets the program go on.
    static int calls;
    // The action is a plain function pointer, so its lambda cannot capture; a static counter is
    // reachable without that, but must be reset for repeated runs.
    calls = 0;
    BreakAction go_on = [](ProcessorState *, uintptr_t, uintptr_t) {
        ++calls;
        return 0;
    };
    ASSERT_EQ(set_break(0x8200, 1, go_on), 0);
    fake.stops.push_back(stop_at(0x8200));
    fake.stops.push_back(stop_at(0x8300));  // no point there: an unknown break
    // The previous run ended on the breakpoint at 0x8100; this starts the next one away from it.
    at(0x8000, 0x13);
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out, PS_UnknownBreak);
}

TEST_F(ZelCalls, InstructionStepsCountStopsAndInterruptsStop) {
    fake.memory.clear();  // every word 0: andeq, one instruction on
    int out = 0;
    fake.stops.push_back(stop_at(0x8004));
    fake.stops.push_back(stop_at(0x8008));
    // One stop is used for each instruction: 0x8000 to 0x8004, then to 0x8008.
    ASSERT_EQ(Dbg_Step(state, 2, Run_Instructions, &out), 0);
    EXPECT_EQ(out, PS_StepDone);
    EXPECT_TRUE(fake.stops.empty());
    EXPECT_EQ(state->current_frame->address, 0x8008u);
    fake.stops.push_back(stop_with(QEVError_UserInterrupt));
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_Interrupted);
    fake.stops.push_back(stop_with(QEVError_ProgramExit));
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_Stopped);
}

TEST_F(ZelCalls, StatementStepsKeepGoingInsideTheLine) {
    ImageRecord *image = Dbg_CreateImage(state, "prog");
    image->description.ro_base = 0x8000;
    image->description.ro_limit = 0x9000;
    state->agent->current_image = image;
    SymbolBuilder b(image);
    ScopeSymbol *unit = b.unit("a.c", 0x8000, 0x8100, {{0x8000, 0x8008, 1}, {0x8008, 0x8010, 2}});
    b.procedure(unit, "f", 0x8000, 0x8100, {0x80F0});
    // The step needs a current context to know which line it is leaving.
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x8000), 0);
    int out = 0;
    fake.stops.push_back(stop_at(0x8004));
    fake.stops.push_back(stop_at(0x8008));
    ASSERT_EQ(Dbg_Step(state, 1, 0, &out), 0);
    EXPECT_EQ(out, PS_StepDone);
    EXPECT_TRUE(fake.stops.empty());
    EXPECT_EQ(state->current_frame->position.line, 2u);
}

TEST_F(ZelCalls, ForcedReturnGoesToTheReturnSequence) {
    ImageRecord *image = Dbg_CreateImage(state, "prog");
    image->description.ro_base = 0x8000;
    image->description.ro_limit = 0x9000;
    SymbolBuilder b(image);
    ScopeSymbol *unit = b.unit("a.c", 0x8000, 0x8100, {{0x8000, 0x8100, 1}});
    // f lists a return sequence at 0x8070 and g lists none, which separates the first two outcomes
    // below.
    b.procedure(unit, "f", 0x8000, 0x8080, {0x8070});
    b.procedure(unit, "g", 0x8080, 0x8100, {});
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x8010), 0);
    // A copy is passed, so the argument stays fixed even if the current frame is updated during
    // the call.
    FrameRecord frame = *state->current_frame;
    ASSERT_EQ(state->ops.ReturnFromProcedure(state, &frame), 0);
    // The processor is only moved to the return sequence; no stop is queued, so the program does
    // not run on from there.
    EXPECT_EQ(fake.pc, 0x8070u);
    EXPECT_EQ(state->program_state, PS_Interrupted);
    at(0x8090, 0x13);
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x8090), 0);
    frame = *state->current_frame;
    EXPECT_EQ(state->ops.ReturnFromProcedure(state, &frame), ErrMess_NoReturn);
    // 0xA000 lies beyond the image's limit of 0x9000, so no procedure is found, a different error
    // from a procedure without a return sequence.
    at(0xA000, 0x13);
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0xA000), 0);
    frame = *state->current_frame;
    EXPECT_EQ(state->ops.ReturnFromProcedure(state, &frame), ErrMess_Lost);
}

}  // namespace
