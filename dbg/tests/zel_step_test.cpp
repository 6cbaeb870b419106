// Next pc of the Zel module for the branch classes of both instruction
// sets, the instructions the debugger carries out itself, run-on, calls
// stepped over, and the step preparation's answers.
#include <gtest/gtest.h>

#include <functional>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/tests/zel_fixture.h"

using namespace zeltest;

namespace {

// The two values differ only in bit 0x20, the state bit, which is why a case can clear it with &
// ~0x20u to get from Quill back to Zel state.
constexpr uint32_t SVC32 = 0x13, SVC32_Quill = 0x33;

// The registers set here are the inputs for the addresses expected below: r1 is odd, so a BX
// through it lands at 0x9000 in Quill state, r2 is a small offset, r11 and r13 point at stack
// words, and r14 is an even return address.
class ZelStep : public ZelFixture {
  protected:
    void SetUp() override {
        ZelFixture::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
        // state that failed to start.
        ASSERT_EQ(start_result, 0);
        at(0x8000, SVC32);
        // Gives each low register its own value, so that a mix-up of two registers shows; r1, r2
        // and r11 are then overwritten with addresses and an offset.
        for (int i = 0; i < 13; ++i) set_reg(i, 0x100 * uint32_t(i));
        set_reg(1, 0x9001);
        set_reg(2, 0x20);
        set_reg(11, 0x7100);
        set_reg(13, 0x7000);
        set_reg(14, 0x8100);
        state->ops.RefreshRegisters(state, 0);
    }

    // Lends a throwaway record when the test passes none, so Zel_ComputeNextPC gets a valid one
    // either way. A test that needs the record's fields afterwards must pass its own.
    int compute(ZelNextPC *out, int over = 0, int run_on = 0, ZelStepRecord *record = nullptr) {
        ZelStepRecord local;
        return Zel_ComputeNextPC(state, over, run_on, record ? record : &local, out);
    }
};

// Same registers as ZelStep, but with a target that steps by itself. The two fixtures therefore
// expect different answers for a branch to itself: ErrMess_StepSignal here, ErrMess_InfiniteLoop
// in ZelStep.
class ZelSteppingTarget : public ZelStep {
  protected:
    void configure() override {
        // Has to be set before the base configure runs, which is the step that can make use of it.
        target_steps = true;
        ZelStep::configure();
    }
};

// One instruction at 0x8000 with the memory it reads. When answer is not 0, the fields next, quill
// and target_steps are placeholders that the loop does not compare.
struct Case {
    const char *what;
    uint32_t cpsr;
    std::vector<std::pair<uint32_t, uint32_t>> words;   // Zel words
    std::vector<std::pair<uint32_t, uint16_t>> halves;  // Quill halfwords
    int answer;
    uint32_t next;
    int quill;
    int target_steps;
};

TEST_F(ZelSteppingTarget, EveryBranchClass) {
    // Zel code reads pc as the instruction's address plus 8, Quill code as plus 4. So B with
    // offset 0x3E words gives 0x8000 + 8 + 0xF8 = 0x8100, and Quill B with 0xA halfwords gives
    // 0x8000 + 4 + 0x14 = 0x8018. The flags are clear, so EQ fails and NE passes. Both SWI rows
    // and the BL and BLX pairs expect target_steps 0 although this target can step.
    const Case cases[] = {
        {"B", SVC32, {{0x8000, 0xEA00003E}}, {}, 0, 0x8100, 0, 1},
        {"BL", SVC32, {{0x8000, 0xEB00003E}}, {}, 0, 0x8100, 0, 1},
        {"BEQ not taken", SVC32, {{0x8000, 0x0A00003E}}, {}, 0, 0x8004, 0, 1},
        {"BNE taken", SVC32, {{0x8000, 0x1A00003E}}, {}, 0, 0x8100, 0, 1},
        {"BX r1", SVC32, {{0x8000, 0xE12FFF11}}, {}, 0, 0x9000, 1, 1},
        {"BLX r1", SVC32, {{0x8000, 0xE12FFF31}}, {}, 0, 0x9000, 1, 1},
        {"BLX label", SVC32, {{0x8000, 0xFA00003E}}, {}, 0, 0x8100, 1, 1},
        {"BLX label+2", SVC32, {{0x8000, 0xFB00003E}}, {}, 0, 0x8102, 1, 1},
        {"MOV pc, lr", SVC32, {{0x8000, 0xE1A0F00E}}, {}, 0, 0x8100, 0, 1},
        {"ADD pc, pc, r2", SVC32, {{0x8000, 0xE08FF002}}, {}, 0, 0x8028, 0, 1},
        {"ADD pc, pc, #0x40", SVC32, {{0x8000, 0xE28FF040}}, {}, 0, 0x8048, 0, 1},
        {"SUB pc, lr, #4", SVC32, {{0x8000, 0xE24EF004}}, {}, 0, 0x80FC, 0, 1},
        {"LDR pc, [r1, #3]", SVC32, {{0x8000, 0xE591F003}, {0x9004, 0xA000}}, {}, 0, 0xA000, 0, 1},
        {"LDR pc, [pc, #-4]", SVC32, {{0x8000, 0xE51FF004}, {0x8004, 0xB000}}, {}, 0, 0xB000, 0, 1},
        {"LDMIA sp!, {r4, pc}", SVC32, {{0x8000, 0xE8BD8010}, {0x7004, 0xC000}}, {}, 0, 0xC000, 0, 1},
        {"LDMDB r11, {r11, sp, pc}", SVC32, {{0x8000, 0xE91BA800}, {0x70FC, 0xC004}}, {}, 0, 0xC004, 0, 1},
        {"LDMIA r0, {r1}", SVC32, {{0x8000, 0xE8900002}}, {}, 0, 0x8004, 0, 1},
        {"MSR CPSR_c, r3 (state bit)", SVC32, {{0x8000, 0xE121F003}}, {}, 0, 0x8004, 1, 1},
        {"MSR CPSR_c, #0x13", SVC32_Quill & ~0x20u, {{0x8000, 0xE321F013}}, {}, 0, 0x8004, 0, 1},
        {"SWI", SVC32, {{0x8000, 0xEF123456}}, {}, 0, 0x8004, 0, 0},
        {"LDRB pc", SVC32, {{0x8000, 0xE5D1F000}}, {}, ErrMess_BadPCWriteInstruction, 0, 0, 0},
        {"MUL pc", SVC32, {{0x8000, 0xE00F0291}}, {}, ErrMess_BadPCWriteInstruction, 0, 0, 0},
        {"LDRH pc", SVC32, {{0x8000, 0xE1D1F0B0}}, {}, ErrMess_BadPCWriteInstruction, 0, 0, 0},
        {"STR r0, [r1]", SVC32, {{0x8000, 0xE5810000}}, {}, 0, 0x8004, 0, 1},
        // Quill.
        {"Quill B", SVC32_Quill, {}, {{0x8000, 0xE00A}}, 0, 0x8018, 1, 1},
        {"Quill BEQ not taken", SVC32_Quill, {}, {{0x8000, 0xD00A}}, 0, 0x8002, 1, 1},
        {"Quill BNE taken", SVC32_Quill, {}, {{0x8000, 0xD1FA}}, 0, 0x7FF8, 1, 1},
        {"Quill SWI", SVC32_Quill, {}, {{0x8000, 0xDFAB}}, 0, 0x8002, 1, 0},
        {"Quill BX r1", SVC32_Quill, {}, {{0x8000, 0x4708}}, 0, 0x9000, 1, 1},
        {"Quill BX lr", SVC32_Quill, {}, {{0x8000, 0x4770}}, 0, 0x8100, 0, 1},
        {"Quill BLX r1", SVC32_Quill, {}, {{0x8000, 0x4788}}, 0, 0x9000, 1, 1},
        {"Quill MOV pc, r2", SVC32_Quill, {}, {{0x8000, 0x4697}}, 0, 0x20, 1, 1},
        {"Quill ADD pc, r2", SVC32_Quill, {}, {{0x8000, 0x4497}}, 0, 0x8024, 1, 1},
        {"Quill POP {r4, pc}", SVC32_Quill, {{0x7004, 0x8201}}, {{0x8000, 0xBD10}}, 0, 0x8201, 1, 1},
        {"Quill BL pair", SVC32_Quill, {}, {{0x8000, 0xF000}, {0x8002, 0xF810}}, 0, 0x8024, 1, 0},
        {"Quill BL pair to itself",
         SVC32_Quill,
         {},
         {{0x8000, 0xF7FF}, {0x8002, 0xFFFE}},
         ErrMess_InfiniteLoop,
         0,
         0,
         0},
        {"Quill BLX pair", SVC32_Quill, {}, {{0x8000, 0xF000}, {0x8002, 0xE811}}, 0, 0x8024, 0, 0},
        {"Quill lone BL half", SVC32_Quill, {}, {{0x8000, 0xF810}}, 0, 0x8120, 1, 1},
        {"Quill lone BLX half", SVC32_Quill, {}, {{0x8000, 0xE811}}, 0, 0x8120, 0, 1},
        {"Quill prefix alone", SVC32_Quill, {}, {{0x8000, 0xF000}, {0x8002, 0x2000}}, 0, 0x8002, 1, 1},
        {"Quill MOV r0, #1", SVC32_Quill, {}, {{0x8000, 0x2001}}, 0, 0x8002, 1, 1},
    };
    for (const Case &c : cases) {
        // Without this, words from an earlier row would stay in memory and could be read as the
        // second half of a pair or as a loaded pc.
        fake.memory.clear();
        for (auto [a, w] : c.words) fake.poke_word(a, w);
        for (auto [a, h] : c.halves) half(a, h);
        // Source of the MSR row: 0x33 has the state bit set, so the next instruction at 0x8004 is
        // expected in Quill state. SetUp left 0x300 here.
        set_reg(3, 0x33);
        fake.reg(QEVMode_Current, 15) = 0;
        at(0x8000, c.cpsr);
        ZelNextPC n;
        EXPECT_EQ(compute(&n), c.answer) << c.what;
        // On a refusal the contents of n are not part of the contract, so they are not looked at.
        if (c.answer) continue;
        EXPECT_EQ(n.next, c.next) << c.what;
        EXPECT_EQ(n.quill, c.quill) << c.what;
        EXPECT_EQ(n.target_steps, c.target_steps) << c.what;
    }
}

// The current state is Zel and lr is even, so quill 1 can only come from bit 0x20 of the saved
// status. A plain MOV pc, lr from the same registers stays in Zel state, as the table expects.
TEST_F(ZelStep, ExceptionReturnTakesTheSavedState) {
    fake.poke_word(0x8000, 0xE1B0F00E);    // MOVS pc, lr
    fake.reg(QEVMode_Current, 15) = 0x30;  // spsr: Quill state
    ZelNextPC n;
    ASSERT_EQ(compute(&n), 0);
    EXPECT_EQ(n.next, 0x8100u);
    EXPECT_EQ(n.quill, 1);
}

TEST_F(ZelStep, TwentySixBitModeMasksTargets) {
    fake.poke_word(0x8000, 0xE1A0F00E);  // MOV pc, lr
    // With bit 0x10 clear the mode is a 26-bit one, where r14 carries flags and mode bits around
    // the address. Only bits 2 to 25 count: 0xF4008103 & 0x03FFFFFC = 0x8100.
    at(0x8000, 0x03);
    set_reg(14, 0xF4008103);
    ZelNextPC n;
    ASSERT_EQ(compute(&n), 0);
    EXPECT_EQ(n.next, 0x00008100u);
}

TEST_F(ZelStep, RunOnTakesTheSameConditionUpToAStore) {
    fake.poke_word(0x8000, 0x01A00001);  // MOVEQ r0, r1 (fails: Z clear)
    fake.poke_word(0x8004, 0x01A02003);  // MOVEQ r2, r3
    fake.poke_word(0x8008, 0x05810000);  // STREQ r0, [r1]
    fake.poke_word(0x800C, 0x01A04005);  // MOVEQ r4, r5
    ZelNextPC n;
    // The run goes through 0x8000 and 0x8004 and takes in the store at 0x8008, but ends there:
    // 0x800C has the same condition and is still the stopping place.
    ASSERT_EQ(compute(&n, 0, 1), 0);
    EXPECT_EQ(n.next, 0x800Cu);
    EXPECT_EQ(n.target_steps, 0);
    // Without run-on the step ends after the one instruction.
    ASSERT_EQ(compute(&n, 0, 0), 0);
    EXPECT_EQ(n.next, 0x8004u);
    // A following pc write stays unstepped.
    fake.poke_word(0x8004, 0x01A0F00E);  // MOVEQ pc, lr
    ASSERT_EQ(compute(&n, 0, 1), 0);
    EXPECT_EQ(n.next, 0x8004u);
}

// A step over a call normally puts its point behind the call. With follow_calls set it goes into
// the callee instead and notes in the record where the call will return.
TEST_F(ZelStep, StepOverCallPlantsAfterItOrFollowsWithSoftWatches) {
    fake.poke_word(0x8000, 0xEB00003E);  // BL 0x8100
    ZelStepRecord record;
    ASSERT_EQ(Zel_NextPC(state, 1, 0, &record), 0);
    ASSERT_EQ(fake.points.size(), 1u);
    EXPECT_EQ(fake.points.begin()->second.address, 0x8004u);
    EXPECT_FALSE(record.active);
    // Takes the first step's point away, so that points.begin() below is the one planted by the
    // second call.
    Dbg_ClearStepPoint(state);
    record.follow_calls = 1;
    ASSERT_EQ(Zel_NextPC(state, 1, 0, &record), 0);
    EXPECT_EQ(fake.points.begin()->second.address, 0x8100u);
    EXPECT_TRUE(record.active);
    EXPECT_EQ(record.return_address, 0x8004u);
}

// The callee runs in Zel state, but the step ends back in the caller, so quill must stay 1. The
// pair takes two halfwords, which puts the next pc at 0x8004; without stepping over, the table
// expects Zel state for such a pair.
TEST_F(ZelStep, StepOverKeepsTheCallersState) {
    half(0x8000, 0xF000);
    half(0x8002, 0xE811);  // BLX pair into Zel code
    at(0x8000, SVC32_Quill);
    ZelNextPC n;
    ZelStepRecord record;
    ASSERT_EQ(compute(&n, 1, 0, &record), 0);
    EXPECT_EQ(n.next, 0x8004u);
    EXPECT_EQ(n.quill, 1);
}

// The called routine does not come back to the word after the BL, so a point at 0x8004 would be
// missed. The step has to look through the branch at 0x9000 to the code at 0xA000 to find the real
// return address.
TEST_F(ZelStep, CallCounterRoutineMovesTheReturnAddress) {
    fake.poke_word(0x8000, 0xEB0003FE);  // BL 0x9000
    fake.poke_word(0x9000, 0xEA0003FE);  // B 0xA000
    const uint32_t counter[] = {0xE3CEE3FF, 0xE59EC000, 0xE28CC001, 0xE58EC000, 0xE28EF004};
    for (int i = 0; i < 5; ++i) fake.poke_word(0xA000 + 4 * i, counter[i]);
    ZelNextPC n;
    ZelStepRecord record;
    ASSERT_EQ(compute(&n, 1, 0, &record), 0);
    EXPECT_EQ(n.next, 0x8008u);
    // Only the last word changes, from ending in 004 to 008, and the expected address moves with
    // it: 0x8004 + 4 = 0x8008 before, 0x8004 + 8 = 0x800C now.
    fake.poke_word(0xA010, 0xE28EF008);
    ASSERT_EQ(compute(&n, 1, 0, &record), 0);
    EXPECT_EQ(n.next, 0x800Cu);
}

TEST_F(ZelStep, BranchToItselfLoopsWithoutTargetSteps) {
    // Offset -2 words: 0x8000 + 8 - 8 = 0x8000. The only place for a step point would be the
    // instruction about to run, so the step is refused and nothing is planted.
    fake.poke_word(0x8000, 0xEAFFFFFE);
    ZelStepRecord record;
    EXPECT_EQ(Zel_NextPC(state, 0, 0, &record), ErrMess_InfiniteLoop);
    EXPECT_TRUE(fake.points.empty());
}

// The popped pc 0x8001 is 0x8000 in Quill state, the POP itself, so no point can catch the step.
// The instruction still changes r4 and sp, so the debugger does those writes: r4 from 0x7000, and
// sp to 0x7000 + 8.
TEST_F(ZelStep, PopOntoItselfIsCarriedOut) {
    half(0x8000, 0xBD10);  // POP {r4, pc}
    fake.poke_word(0x7000, 0x4444);
    fake.poke_word(0x7004, 0x8001);
    at(0x8000, SVC32_Quill);
    ZelStepRecord record;
    // Not a failure here: the answer says that the step is already done by register writes and the
    // target need not run.
    EXPECT_EQ(Zel_NextPC(state, 0, 0, &record), ErrMess_RegistersWritten);
    EXPECT_EQ(fake.reg(QEVMode_Current, 4), 0x4444u);
    EXPECT_EQ(fake.reg(QEVMode_Current, 13), 0x7008u);
    EXPECT_TRUE(fake.points.empty());
}

TEST_F(ZelStep, LoadsOntoItselfCarryOutTheirWriteBack) {
    // LDR pc, [r5], #4 loading its own address: post-indexed write-back done by the debugger.
    fake.poke_word(0x8000, 0xE495F004);
    set_reg(5, 0x6000);
    fake.poke_word(0x6000, 0x8000);
    ZelStepRecord record;
    EXPECT_EQ(Zel_NextPC(state, 0, 0, &record), ErrMess_RegistersWritten);
    EXPECT_EQ(fake.reg(QEVMode_Current, 5), 0x6004u);
    // Pre-indexed without write-back can never leave.
    fake.poke_word(0x8000, 0xE595F000);
    // The first load moved r5 to 0x6004, so it is put back to the word that holds 0x8000. This
    // load changes no register, so repeating it could not make progress.
    set_reg(5, 0x6000);
    EXPECT_EQ(Zel_NextPC(state, 0, 0, &record), ErrMess_InfiniteLoop);
    // LDMIA r5!, {r0, pc} onto itself loads r0 and moves r5.
    fake.poke_word(0x8000, 0xE8B58001);
    // r0 comes from 0x6100 and pc from 0x6104; two words are loaded, so the write-back leaves r5
    // at 0x6108.
    set_reg(5, 0x6100);
    fake.poke_word(0x6100, 0x1234);
    fake.poke_word(0x6104, 0x8000);
    EXPECT_EQ(Zel_NextPC(state, 0, 0, &record), ErrMess_RegistersWritten);
    EXPECT_EQ(fake.reg(QEVMode_Current, 0), 0x1234u);
    EXPECT_EQ(fake.reg(QEVMode_Current, 5), 0x6108u);
}

// The width is in bits and must be asked again after each change of state, since the same address
// answers 16 or 32.
TEST_F(ZelStep, InstructionWidthFollowsTheState) {
    at(0x8000, SVC32_Quill);
    EXPECT_EQ(state->ops.InstructionWidth(state), 16);
    at(0x8000, SVC32);
    EXPECT_EQ(state->ops.InstructionWidth(state), 32);
}

TEST_F(ZelSteppingTarget, BranchToItselfIsSteppedByTheTarget) {
    fake.poke_word(0x8000, 0xEAFFFFFE);
    ZelStepRecord record;
    // With target stepping the loop needs no point: the target can execute the branch once and
    // stop at the same address.
    EXPECT_EQ(Zel_NextPC(state, 0, 0, &record), ErrMess_StepSignal);
}

TEST_F(ZelStep, PrepareStepPutsALiftedPointBackOnError) {
    fake.poke_word(0x8000, 0xE5D1F000);  // LDRB pc: refused
    BreakPosition p{};
    p.kind = BreakPos_Address;
    p.address = 0x8000;
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &p, 1, nullptr, nullptr, 0), 0);
    // PrepareStep gets nothing but the state, so the kind of run and the step flags must be stored
    // there beforehand.
    state->run_kind = RunKind_Execute;
    state->step_flags = Run_Stepping | Run_Instructions;
    // Counted after the breakpoint was set, so the difference below is only what PrepareStep
    // itself sets.
    const size_t before = fake.count("SetBreak");
    EXPECT_EQ(state->ops.PrepareStep(state), ErrMess_BadPCWriteInstruction);
    // The lifted point was set again.
    EXPECT_EQ(fake.count("SetBreak"), before + 1);
    // A point still noted as lifted here would mean that the breakpoint at 0x8000 was not back in
    // place after the refused step.
    EXPECT_EQ(state->agent->lifted, nullptr);
}

}  // namespace
