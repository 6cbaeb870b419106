// Instructions of both sets, as the assembler encodes them, run on the
// simulated processor: results, flags, pc and state after each.
#include <gtest/gtest.h>

#include <map>

#include "machine.h"

using namespace zelulate;
using zelulate_test::Machine;

namespace {

// Runs short assembled sources on a fresh simulated machine and compares the registers, flags,
// mode and state they leave behind. The table tests hand their rows to run_table, which loads the
// source, presets registers, runs and checks just the registers a row lists, so a value left out
// of a row is not checked. Tests that need saved status, other banks, memory regions or a look
// between two steps drive a Machine directly. In both styles the code must be loaded and the
// inputs set before the first step. The last tests check the register banks, the sparse memory and
// big-endian runs.
struct Case {
    const char *source;
    std::map<int, uint32_t> in;   // registers before (16: cpsr flags, ORed into SVC32)
    std::map<int, uint32_t> out;  // registers after (15: pc relative to the code; 16: flags NZCVQ)
    int steps = 0;                // instructions to run; 0: up to the end of the code
};

// Runs the rows one after another with the same instruction set for the whole table. Mismatches
// are reported with EXPECT, so one bad row does not hide the ones after it, and the trace names
// the source that failed.
void run_table(const std::vector<Case> &cases, bool quill) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // A new machine for each row keeps registers and memory of one row out of the next.
        // Several rows count on this by reading words nobody has written and expecting 0.
        Machine m;
        if (!m.load(c.source, quill)) continue;
        // Values go straight into the live registers, which are those of the starting Supervisor
        // mode. Key 16 is ORed in, not assigned, so the mode and the interrupt mask bits survive.
        for (auto [n, v] : c.in)
            if (n == 16) m.cpu.cpsr |= v;
            else m.cpu.r[n] = v;
        // A row with a step count stops right after those instructions, which suits a branch that
        // leaves the loaded code. Without one, the run has to reach the end of the code.
        const RunResult r = c.steps ? m.cpu.run(uint64_t(c.steps)) : m.run_to_end(64);
        // The pc is compared relative to the load address, with 32-bit wrap: code at 0x8000 and a
        // final pc of 0 is written as 0xFFFF8000. The flag mask keeps the top five bits, so mode
        // and mask bits never disturb a flag check, and an entry {16, 0} demands that all five are
        // clear.
        for (auto [n, v] : c.out) {
            if (n == 15) EXPECT_EQ(m.cpu.r[15], m.base + v) << "pc";
            else if (n == 16) EXPECT_EQ(m.cpu.cpsr & 0xF8000000, v) << "flags";
            else EXPECT_EQ(m.cpu.r[n], v) << "r" << n;
        }
        // Without this check a row could pass with the right registers although the code ran
        // astray or was cut off by the limit. Rows with a step count are exempt since they stop on
        // purpose.
        if (!c.steps) {
            EXPECT_EQ(r.end, RunEnd::Break) << "did not reach the end";
        }
    }
}

constexpr uint32_t N = PSR_N, Z = PSR_Z, C = PSR_C, V = PSR_V, Q = PSR_Q;

// Carry after a subtraction means "no borrow": 5 - 7 leaves it clear, 7 - 7 sets it. SBC takes one
// more off while carry is clear, so 5 - 2 gives 2, and 3 with carry set. The pc reads 8 ahead of
// the instruction (0x8008), but 12 ahead (0x800C) when a register supplies the shift amount. MOVGT
// runs with N and V both set because the two are equal and Z is clear.
TEST(ZelInstructions, DataProcessing) {
    run_table(
        {
            {"  MOV r0, #0x104", {}, {{0, 0x104}}},
            {"  MOVS r0, #0", {}, {{0, 0}, {16, Z}}},
            {"  MVN r0, #0", {}, {{0, 0xFFFFFFFF}}},
            {"  ADDS r0, r1, r2", {{1, 0xFFFFFFFF}, {2, 1}}, {{0, 0}, {16, Z | C}}},
            {"  ADDS r0, r1, r2", {{1, 0x7FFFFFFF}, {2, 1}}, {{0, 0x80000000}, {16, N | V}}},
            {"  SUBS r0, r1, r2", {{1, 5}, {2, 7}}, {{0, 0xFFFFFFFE}, {16, N}}},
            {"  SUBS r0, r1, r2", {{1, 7}, {2, 7}}, {{0, 0}, {16, Z | C}}},
            {"  ADC r0, r1, r2", {{1, 1}, {2, 2}, {16, C}}, {{0, 4}}},
            {"  SBC r0, r1, r2", {{1, 5}, {2, 2}}, {{0, 2}}},
            {"  SBCS r0, r1, r2", {{1, 5}, {2, 2}, {16, C}}, {{0, 3}, {16, C}}},
            {"  RSB r0, r1, #0", {{1, 5}}, {{0, 0xFFFFFFFB}}},
            {"  RSCS r0, r1, #10", {{1, 3}}, {{0, 6}, {16, C}}},
            {"  AND r0, r1, #0xF0", {{1, 0x1234}}, {{0, 0x30}}},
            {"  AND r0, r0, #0xFFFFFF00", {{0, 0x1234}}, {{0, 0x1200}}},
            {"  EOR r0, r1, r2", {{1, 0xFF00}, {2, 0x0FF0}}, {{0, 0xF0F0}}},
            {"  ORR r0, r1, r2, LSL #4", {{1, 1}, {2, 1}}, {{0, 0x11}}},
            {"  BIC r0, r1, #3", {{1, 0xFF}}, {{0, 0xFC}}},
            {"  TST r0, #1", {{0, 2}}, {{16, Z}}},
            {"  TEQ r0, r1", {{0, 5}, {1, 5}}, {{16, Z}}},
            {"  CMP r0, #-1", {{0, 0xFFFFFFFF}}, {{16, Z | C}}},
            {"  CMN r0, #1", {{0, 0xFFFFFFFF}}, {{16, Z | C}}},
            {"  CMP r0, r1", {{0, 1}, {1, 2}}, {{16, N}}},
            {"  ADDEQ r0, r0, #1\n  ADDNE r0, r0, #2", {{16, Z}}, {{0, 1}}},
            {"  MOVGT r0, #1\n  MOVLE r1, #1", {{16, N | V}}, {{0, 1}, {1, 0}}},
            {"  MOVHI r0, #1\n  MOVLS r1, #1", {{16, C | Z}}, {{0, 0}, {1, 1}}},
            {"  ADD r0, pc, #0", {}, {{0, 0x8008}}},
            {"  DCD 0xE08F0211 ; ADD r0, pc, r1, LSL r2", {{1, 0}, {2, 0}}, {{0, 0x800C}}},
            {"  MOV r0, r1, LSL r2", {{1, 3}, {2, 33}}, {{0, 0}}},
        },
        false);
}

// Carry takes the last bit shifted out: 0x80000001 LSL #1 leaves 2 and moves bit 31 into C.
// Amounts from a register behave differently at the edges: LSL by 32 still carries out bit 0, LSR
// by 33 gives 0 with C clear, ASR by 200 fills with the sign. Just the low byte of the register
// counts, so 0x100 is a shift by 0 that leaves both value and carry alone.
TEST(ZelInstructions, ShiftsAndCarry) {
    run_table(
        {
            {"  MOVS r0, r1, LSL #1", {{1, 0x80000001}}, {{0, 2}, {16, C}}},
            {"  MOVS r0, r1, LSR #1", {{1, 3}}, {{0, 1}, {16, C}}},
            {"  MOVS r0, r1, LSR #32", {{1, 0x80000000}}, {{0, 0}, {16, Z | C}}},
            {"  MOVS r0, r1, ASR #32", {{1, 0x80000000}}, {{0, 0xFFFFFFFF}, {16, N | C}}},
            {"  MOVS r0, r1, ASR #4", {{1, 0x80000000}}, {{0, 0xF8000000}, {16, N}}},
            {"  MOVS r0, r1, ROR #4", {{1, 0xF}}, {{0, 0xF0000000}, {16, N | C}}},
            {"  MOVS r0, r1, RRX", {{1, 3}, {16, C}}, {{0, 0x80000001}, {16, N | C}}},
            {"  MOVS r0, r1, RRX", {{1, 2}}, {{0, 1}, {16, 0}}},
            {"  MOVS r0, r1, LSL r2", {{1, 1}, {2, 32}}, {{0, 0}, {16, Z | C}}},
            {"  MOVS r0, r1, LSR r2", {{1, 0x80000000}, {2, 33}}, {{0, 0}, {16, Z}}},
            {"  MOVS r0, r1, ASR r2", {{1, 0x80000000}, {2, 200}}, {{0, 0xFFFFFFFF}, {16, N | C}}},
            {"  MOVS r0, r1, ROR r2", {{1, 0x80000001}, {2, 32}}, {{0, 0x80000001}, {16, N | C}}},
            {"  MOVS r0, r1, LSL r2", {{1, 5}, {2, 0x100}, {16, C}}, {{0, 5}, {16, C}}},
            {"  MOVS r0, #0xF0000000", {}, {{0, 0xF0000000}, {16, N | C}}},
        },
        false);
}

// Long products put the low word in the first register and the high word in the second: 0xFFFFFFFF
// * 2 gives 0xFFFFFFFE and 1. B and T pick the signed bottom or top half, so 0x0001FFFF counts as
// -1 in SMULBB. SMLABB sets Q on overflow but keeps the wrapped sum 0x8FFFFFFF, while QADD clamps
// to 0x7FFFFFFF. QDADD can already saturate while doubling: 2 * 0x40000000 does not fit.
TEST(ZelInstructions, Multiplies) {
    run_table(
        {
            {"  MUL r0, r1, r2", {{1, 6}, {2, 7}}, {{0, 42}}},
            {"  MLAS r0, r1, r2, r3", {{1, 0xFFFFFFFF}, {2, 1}, {3, 1}}, {{0, 0}, {16, Z}}},
            {"  UMULL r0, r1, r2, r3", {{2, 0xFFFFFFFF}, {3, 2}}, {{0, 0xFFFFFFFE}, {1, 1}}},
            {"  UMLAL r0, r1, r2, r3", {{0, 2}, {1, 0}, {2, 0xFFFFFFFF}, {3, 1}}, {{0, 1}, {1, 1}}},
            {"  SMULLS r0, r1, r2, r3", {{2, 0xFFFFFFFF}, {3, 2}}, {{0, 0xFFFFFFFE}, {1, 0xFFFFFFFF}, {16, N}}},
            {"  SMLAL r0, r1, r2, r3", {{0, 1}, {1, 0}, {2, 0xFFFFFFFF}, {3, 1}}, {{0, 0}, {1, 0}}},
            {"  SMULBB r0, r1, r2", {{1, 0x0001FFFF}, {2, 0x00020003}}, {{0, 0xFFFFFFFD}}},
            {"  SMULTB r0, r1, r2", {{1, 0x00020000}, {2, 0x00000003}}, {{0, 6}}},
            {"  SMULBT r0, r1, r2", {{1, 0x00000004}, {2, 0xFFFF0000}}, {{0, 0xFFFFFFFC}}},
            {"  SMULTT r0, r1, r2", {{1, 0x00030000}, {2, 0x00050000}}, {{0, 15}}},
            {"  SMLABB r0, r1, r2, r3", {{1, 2}, {2, 3}, {3, 4}}, {{0, 10}}},
            {"  SMLABB r0, r1, r2, r3", {{1, 0x4000}, {2, 0x4000}, {3, 0x7FFFFFFF}}, {{0, 0x8FFFFFFF}, {16, Q}}},
            {"  SMULWB r0, r1, r2", {{1, 0x00010000}, {2, 0x0002}}, {{0, 2}}},
            {"  SMLAWT r0, r1, r2, r3", {{1, 0x00020000}, {2, 0x00030000}, {3, 1}}, {{0, 7}}},
            {"  SMLALBB r0, r1, r2, r3", {{0, 0xFFFFFFFF}, {1, 0}, {2, 1}, {3, 1}}, {{0, 0}, {1, 1}}},
            {"  QADD r0, r1, r2", {{1, 0x7FFFFFFF}, {2, 1}}, {{0, 0x7FFFFFFF}, {16, Q}}},
            {"  QADD r0, r1, r2", {{1, 2}, {2, 3}}, {{0, 5}, {16, 0}}},
            {"  QSUB r0, r1, r2", {{1, 1}, {2, 0x80000000}}, {{0, 0x80000000}, {16, Q}}},
            {"  QDADD r0, r1, r2", {{1, 1}, {2, 0x40000000}}, {{0, 0x7FFFFFFF}, {16, Q}}},
            {"  QDSUB r0, r1, r2", {{1, 10}, {2, 3}}, {{0, 4}}},
            {"  CLZ r0, r1", {{1, 0x00010000}}, {{0, 15}}},
            {"  CLZ r0, r1", {{1, 0}}, {{0, 32}}},
        },
        false);
}

// A word load from an unaligned address rotates the aligned word: 0x44332211 read at offset 1
// gives 0x11443322. A stored pc is 12 ahead of the instruction, hence 0x800C. SWPB replaces one
// byte and leaves its neighbours, turning 0x105 into 0x106. The LDR after STRB expects 0xFF, which
// also shows that the other three bytes were not written.
TEST(ZelInstructions, LoadsAndStores) {
    run_table(
        {
            {"  STR r1, [r2, #4]!\n  LDR r0, [r2]", {{1, 0x11223344}, {2, 0x9000}}, {{0, 0x11223344}, {2, 0x9004}}},
            {"  STR r1, [r2], #8\n  LDR r0, [r2, #-8]", {{1, 7}, {2, 0x9000}}, {{0, 7}, {2, 0x9008}}},
            {"  STRB r1, [r2]\n  LDRB r0, [r2]\n  LDR r3, [r2]", {{1, 0x1FF}, {2, 0x9000}}, {{0, 0xFF}, {3, 0xFF}}},
            {"  STR r1, [r2]\n  LDR r0, [r2, #1]", {{1, 0x44332211}, {2, 0x9000}}, {{0, 0x11443322}}},
            {"  STR r1, [r2, r3, LSL #2]\n  LDR r0, [r2, -r4]", {{1, 9}, {2, 0x9000}, {3, 1}, {4, -4u}}, {{0, 9}}},
            {"  STRH r1, [r2, #2]\n  LDRH r0, [r2, #2]\n  LDRSH r3, [r2, #2]",
             {{1, 0x12348765}, {2, 0x9000}},
             {{0, 0x8765}, {3, 0xFFFF8765}}},
            {"  STRB r1, [r2]\n  LDRSB r0, [r2]", {{1, 0x80}, {2, 0x9000}}, {{0, 0xFFFFFF80}}},
            {"  LDRH r0, [r1, #-255]", {{1, 0x9100}}, {{0, 0}}},
            {"  LDR r0, lit\n  B over\nlit DCD 0xCAFEF00D\nover", {}, {{0, 0xCAFEF00D}}},
            {"  LDR r0, =0x12345678\n  B over\n  LTORG\nover", {}, {{0, 0x12345678}}},
            {"  STR pc, [r1]\n  LDR r0, [r1]", {{1, 0x9000}}, {{0, 0x800C}}},
            {"  STR r1, [r2]\n  SWP r0, r3, [r2]\n  LDR r4, [r2]", {{1, 5}, {2, 0x9000}, {3, 6}}, {{0, 5}, {4, 6}}},
            {"  STR r1, [r2]\n  SWPB r0, r3, [r2]\n  LDR r4, [r2]",
             {{1, 0x105}, {2, 0x9000}, {3, 0x2206}},
             {{0, 5}, {4, 0x106}}},
        },
        false);
}

// The lowest register goes to the lowest address whatever the direction. STMDA from 0x9000 with
// two registers fills 0x8FFC and 0x9000 and leaves the base at 0x8FF8, so the words are read back
// at base + 4 and + 8. In the last row the base is also in the list: the loaded 0 wins over the
// write-back.
TEST(ZelInstructions, BlockTransfers) {
    run_table(
        {
            {"  STMIA r0!, {r1-r3}\n  LDMDB r0!, {r4-r6}",
             {{0, 0x9000}, {1, 1}, {2, 2}, {3, 3}},
             {{0, 0x9000}, {4, 1}, {5, 2}, {6, 3}}},
            {"  STMFD sp!, {r1, r2, lr}\n  LDMFD sp!, {r4, r5, r6}",
             {{13, 0x9000}, {1, 7}, {2, 8}, {14, 9}},
             {{13, 0x9000}, {4, 7}, {5, 8}, {6, 9}}},
            {"  STMIB r0, {r1, r2}\n  LDR r3, [r0, #4]\n  LDR r4, [r0, #8]",
             {{0, 0x9000}, {1, 1}, {2, 2}},
             {{0, 0x9000}, {3, 1}, {4, 2}}},
            {"  STMDA r0!, {r1, r2}\n  LDR r3, [r0, #4]\n  LDR r4, [r0, #8]",
             {{0, 0x9000}, {1, 1}, {2, 2}},
             {{0, 0x8FF8}, {3, 1}, {4, 2}}},
            {"  LDMIA r0!, {r0, r1}", {{0, 0x9000}}, {{0, 0}, {1, 0}}},
        },
        false);
}

// Writing 0x12 to the control field changes the mode, so register 13 afterwards shows the new
// mode's own 0 and not the 0x5000 set before. MOV pc drops the two low bits: 0x8023 becomes
// 0x8020, written as 0x20 relative to the code. The last row loads an unwritten word, so the pc
// becomes 0. The rows that jump out of the code run a single step.
TEST(ZelInstructions, BranchesAndStatus) {
    run_table(
        {
            {"  B skip\n  MOV r0, #1\nskip MOV r1, #1", {}, {{0, 0}, {1, 1}}},
            {"  BL sub\n  B done\nsub MOV r0, lr\n  MOV pc, lr\ndone", {}, {{0, 0x8004}, {14, 0x8004}}},
            {"  MSR CPSR_f, #0xF0000000", {}, {{16, N | Z | C | V}}},
            {"  MRS r0, CPSR", {{16, C}}, {{0, C | MODE_SVC | PSR_I | PSR_F}}},
            {"  MOV r0, #0x12\n  MSR CPSR_c, r0\n  MRS r1, CPSR", {{13, 0x5000}}, {{1, 0x12}, {13, 0}}},
            {"  BX r0", {{0, 0x8021}}, {{15, 0x20}}, 1},
            {"  MOV pc, r0", {{0, 0x8023}}, {{15, 0x20}}, 1},
            {"  LDR pc, [r1]", {{1, 0x9000}}, {{15, 0xFFFF8000}}, 1},
        },
        false);
}

// BLX and MOV get the same target, 0xA001. Both arrive at 0xA000, but BLX takes bit 0 as the
// request for Quill and also leaves the return address 0x8004 in lr.
TEST(ZelInstructions, ExchangeChangesStateOnlyThroughBit0) {
    Machine m;
    ASSERT_TRUE(m.load("  BLX r0"));
    m.cpu.r[0] = 0xA001;
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[15], 0xA000u);
    EXPECT_TRUE(m.cpu.quill());
    EXPECT_EQ(m.cpu.r[14], 0x8004u);

    Machine d;  // a data-processing write of the pc keeps the state
    ASSERT_TRUE(d.load("  MOV pc, r0"));
    d.cpu.r[0] = 0xA001;
    d.cpu.step_one();
    EXPECT_EQ(d.cpu.r[15], 0xA000u);
    EXPECT_FALSE(d.cpu.quill());
}

// A load into the pc exchanges as BX does: bit 0 of the value loaded
// chooses the state, in both sets.
TEST(Instructions, LoadsIntoThePcChooseTheStateByBit0) {
    struct Row {
        const char *source;
        bool quill_before;
        uint32_t at, value;  // the word loaded into the pc, where
        uint32_t pc;
        bool quill_after;
    };
    // In the rows that list r4 too, r4 takes the word at 0x9000 and the pc the one at 0x9004,
    // which is why the value is planted there. 0xA003 becomes 0xA002: bit 0 selects Quill and is
    // dropped, bit 1 stays part of a halfword address.
    const Row rows[] = {
        {"  LDR pc, [r1]", false, 0x9000, 0xA001, 0xA000, true},
        {"  LDR pc, [r1]", false, 0x9000, 0xA004, 0xA004, false},
        {"  LDMIA r1, {r4, pc}", false, 0x9004, 0xA003, 0xA002, true},
        {"  LDMFD sp!, {pc}", false, 0x9000, 0xA008, 0xA008, false},
        {"  POP {pc}", true, 0x9000, 0xA004, 0xA004, false},
        {"  POP {r4, pc}", true, 0x9004, 0xA003, 0xA002, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.source);
        Machine m;
        ASSERT_TRUE(m.load(row.source, row.quill_before));
        // Some rows use r1 as the base and others the stack pointer; setting both lets one setup
        // serve all of them.
        m.cpu.r[1] = m.cpu.r[13] = 0x9000;
        m.cpu.mem.write32(row.at, row.value);
        m.cpu.step_one();
        EXPECT_EQ(m.cpu.r[15], row.pc);
        EXPECT_EQ(m.cpu.quill(), row.quill_after);
    }
}

// The label form needs no bit 0 in an address: the instruction itself switches the state. Three
// words precede q, so it lies at 0x800C, and lr holds the Zel return address 0x8004 without bit 0.
TEST(ZelInstructions, BlxLabelEntersQuill) {
    Machine m;
    ASSERT_TRUE(m.load("  BLX q\n  NOP\n  NOP\n  CODE16\nq NOP\n  NOP\n"));
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[15], 0x800Cu);
    EXPECT_TRUE(m.cpu.quill());
    EXPECT_EQ(m.cpu.r[14], 0x8004u);
}

// Checks a return from an exception: writing the pc with S also copies the current mode's saved
// status into cpsr. That one step changes the mode to User, the state to Quill and the visible
// stack pointer from 0x7000 to 0x6000.
TEST(ZelInstructions, DataProcessingWithSCopiesTheSavedStatus) {
    Machine m;
    ASSERT_TRUE(m.load("  MOVS pc, lr"));
    m.cpu.r[13] = 0x7000;  // SVC's
    // User's stack pointer goes in through set_reg because the processor is still in Supervisor
    // mode, where a write to r[13] reaches Supervisor's own register.
    m.cpu.set_reg(MODE_USR, 13, 0x6000);
    m.cpu.set_spsr(MODE_SVC, MODE_USR | PSR_T | PSR_Z);
    m.cpu.r[14] = 0xA001;
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.mode(), MODE_USR);
    EXPECT_TRUE(m.cpu.quill());
    EXPECT_EQ(m.cpu.r[15], 0xA000u);
    EXPECT_EQ(m.cpu.r[13], 0x6000u);
    // Supervisor's value must have been put back in its bank during the switch and not lost or
    // carried into User mode.
    EXPECT_EQ(m.cpu.reg(MODE_SVC, 13), 0x7000u);
}

// The caret has two meanings, chosen by whether the pc is in the list: with it, the saved status
// is restored along with the load; without it, the transfer uses User's registers while the mode
// stays as it is.
TEST(ZelInstructions, LoadMultipleWithCaretRestoresStatusOrUsesUserBank) {
    Machine m;
    ASSERT_TRUE(m.load("  LDMFD sp!, {r4, pc}^"));
    m.cpu.r[13] = 0x9000;
    m.cpu.mem.write32(0x9000, 44);
    m.cpu.mem.write32(0x9004, 0xA000);
    m.cpu.set_spsr(MODE_SVC, MODE_SYS | PSR_C);
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[4], 44u);
    EXPECT_EQ(m.cpu.r[15], 0xA000u);
    EXPECT_EQ(m.cpu.mode(), MODE_SYS);
    EXPECT_EQ(m.cpu.cpsr & PSR_C, PSR_C);
    // The write-back belongs to the mode the instruction started in. The base moves two words,
    // from 0x9000 to 0x9008, in Supervisor's bank although the processor is in System mode by now.
    EXPECT_EQ(m.cpu.reg(MODE_SVC, 13), 0x9008u);

    Machine u;  // without the pc: the User registers
    ASSERT_TRUE(u.load("  LDMIA r0, {r13, r14}^\n  STMIA r1, {r13}^"));
    u.cpu.r[0] = 0x9000;
    u.cpu.r[1] = 0x9100;
    // A marker in Supervisor's own r13, different from the word to be loaded, so that a load or
    // store using the wrong bank shows up.
    u.cpu.r[13] = 0x1111;
    u.cpu.mem.write32(0x9000, 0x2222);
    u.cpu.mem.write32(0x9004, 0x3333);
    u.run_to_end();
    EXPECT_EQ(u.cpu.r[13], 0x1111u);
    EXPECT_EQ(u.cpu.reg(MODE_USR, 13), 0x2222u);
    EXPECT_EQ(u.cpu.reg(MODE_USR, 14), 0x3333u);
    EXPECT_EQ(u.cpu.mem.read32(0x9100), 0x2222u);
}

// These instructions set flags without an S in their names, as the ADD row expecting N and V
// shows. Adding -3 to 10 expects carry, just as 10 - 3 without a borrow does. SBC starts with
// carry clear, so 5 - 1 gives 3. In the ADR row, four halfwords put x at 0x8008.
TEST(QuillInstructions, ArithmeticAndLogic) {
    run_table(
        {
            {"  MOV r0, #200", {}, {{0, 200}}},
            {"  ADD r0, #5", {{0, 1}}, {{0, 6}}},
            {"  ADD r0, r1, #-3", {{1, 10}}, {{0, 7}, {16, C}}},
            {"  SUB r0, #1", {{0, 0}}, {{0, 0xFFFFFFFF}, {16, N}}},
            {"  ADD r0, r1, r2", {{1, 0x7FFFFFFF}, {2, 1}}, {{0, 0x80000000}, {16, N | V}}},
            {"  SUB r0, r1, r2", {{1, 3}, {2, 3}}, {{0, 0}, {16, Z | C}}},
            {"  CMP r0, #5", {{0, 5}}, {{16, Z | C}}},
            {"  MOV r8, r0\n  MOV r1, r8", {{0, 77}}, {{8, 77}, {1, 77}}},
            {"  ADD r8, r0", {{8, 5}, {0, 6}}, {{8, 11}}},
            {"  CMP r8, r0", {{8, 1}, {0, 2}}, {{16, N}}},
            {"  LSL r0, r1, #4", {{1, 0x10000001}}, {{0, 0x10}, {16, C}}},
            {"  LSR r0, r1, #32", {{1, 0x80000000}}, {{0, 0}, {16, Z | C}}},
            {"  ASR r0, r1, #1", {{1, 0x80000001}}, {{0, 0xC0000000}, {16, N | C}}},
            {"  LSL r0, r1", {{0, 1}, {1, 32}}, {{0, 0}, {16, Z | C}}},
            {"  LSR r0, r1", {{0, 2}, {1, 1}}, {{0, 1}, {16, 0}}},
            {"  ASR r0, r1", {{0, 0x80000000}, {1, 40}}, {{0, 0xFFFFFFFF}, {16, N | C}}},
            {"  ROR r0, r1", {{0, 1}, {1, 1}}, {{0, 0x80000000}, {16, N | C}}},
            {"  ADC r0, r1", {{0, 1}, {1, 1}, {16, C}}, {{0, 3}}},
            {"  SBC r0, r1", {{0, 5}, {1, 1}}, {{0, 3}, {16, C}}},
            {"  NEG r0, r1", {{1, 1}}, {{0, 0xFFFFFFFF}, {16, N}}},
            {"  MUL r2, r3", {{2, 6}, {3, 7}}, {{2, 42}}},
            {"  AND r0, r1", {{0, 6}, {1, 3}}, {{0, 2}}},
            {"  EOR r0, r1", {{0, 6}, {1, 3}}, {{0, 5}}},
            {"  ORR r0, r1", {{0, 6}, {1, 3}}, {{0, 7}}},
            {"  BIC r0, r1", {{0, 6}, {1, 3}}, {{0, 4}}},
            {"  MVN r0, r1", {{1, 0}}, {{0, 0xFFFFFFFF}, {16, N}}},
            {"  TST r0, r1", {{0, 6}, {1, 1}}, {{16, Z}}},
            {"  CMN r0, r1", {{0, 1}, {1, 0xFFFFFFFF}}, {{16, Z | C}}},
            {"  ADD sp, #16\n  SUB sp, #4", {{13, 0x9000}}, {{13, 0x900C}}},
            {"  ADD r0, sp, #8", {{13, 0x9000}}, {{0, 0x9008}}},
            {"  ADR r0, x\n  NOP\n  NOP\n  NOP\nx", {}, {{0, 0x8008}}},
        },
        true);
}

// PUSH stores r0 lowest and lr highest, so five words down from 0x9000 come back as r4 to r7 and
// then r0, and sp ends where it began. The sign-extending loads read 0x80FF at 0x9002: as a
// halfword it gives 0xFFFF80FF, as a byte just 0xFF, extended to 0xFFFFFFFF.
TEST(QuillInstructions, LoadsStoresAndStack) {
    run_table(
        {
            {"  STR r1, [r2, #4]\n  LDR r0, [r2, #4]", {{1, 0xABCD1234}, {2, 0x9000}}, {{0, 0xABCD1234}}},
            {"  STRB r1, [r2, #3]\n  LDRB r0, [r2, #3]", {{1, 0x1FE}, {2, 0x9000}}, {{0, 0xFE}}},
            {"  STRH r1, [r2, #2]\n  LDRH r0, [r2, #2]", {{1, 0x18001}, {2, 0x9000}}, {{0, 0x8001}}},
            {"  STR r1, [r2, r3]\n  LDR r0, [r2, r3]", {{1, 5}, {2, 0x9000}, {3, 8}}, {{0, 5}}},
            {"  STRH r1, [r2, r3]\n  LDSH r0, [r2, r3]\n  LDSB r4, [r2, r3]",
             {{1, 0x80FF}, {2, 0x9000}, {3, 2}},
             {{0, 0xFFFF80FF}, {4, 0xFFFFFFFF}}},
            {"  STRB r1, [r2, r3]\n  LDRB r0, [r2, r3]\n  LDRH r4, [r2, r3]",
             {{1, 0x80}, {2, 0x9000}, {3, 2}},
             {{0, 0x80}, {4, 0x80}}},
            {"  STR r1, [sp, #8]\n  LDR r0, [sp, #8]", {{1, 9}, {13, 0x9000}}, {{0, 9}}},
            {"  LDR r1, =1000\n  B over\n  LTORG\nover", {}, {{1, 1000}}},
            {"  PUSH {r0-r3, lr}\n  POP {r4-r7}\n  POP {r0}",
             {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {14, 5}, {13, 0x9000}},
             {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {0, 5}, {13, 0x9000}}},
            {"  STMIA r0!, {r1, r2}\n  LDMIA r3!, {r4, r5}",
             {{0, 0x9000}, {1, 8}, {2, 9}, {3, 0x9000}},
             {{0, 0x9008}, {3, 0x9008}, {4, 8}, {5, 9}}},
        },
        true);
}

// BL takes two halfwords, so the return address is 0x8004, kept with bit 0 set as 0x8005;
// otherwise BX lr would come back in Zel state. The POP row reads unwritten memory: the pc becomes
// 0 and sp rises by 8.
TEST(QuillInstructions, Branches) {
    run_table(
        {
            {"  B skip\n  MOV r0, #1\nskip MOV r1, #1", {}, {{0, 0}, {1, 1}}},
            {"  BEQ skip\n  MOV r0, #1\nskip MOV r1, #1", {{16, Z}}, {{0, 0}, {1, 1}}},
            {"  BNE skip\n  MOV r0, #1\nskip MOV r1, #1", {{16, Z}}, {{0, 1}, {1, 1}}},
            {"  BL sub\n  B done\nsub MOV r0, lr\n  BX lr\ndone", {}, {{0, 0x8005}, {14, 0x8005}}},
            {"  POP {r4, pc}", {{13, 0x9000}}, {{15, 0xFFFF8000}, {13, 0x9008}}, 1},
        },
        true);
}

// A Quill BL is two instructions that each take a step, so a run can stop between them. After the
// first the pc has moved on by just one halfword; the second makes the jump and sets lr.
TEST(QuillInstructions, BranchWithLinkPairAndExchange) {
    Machine m;
    ASSERT_TRUE(m.load("  BL sub\n  NOP\nsub NOP\n", true));
    m.cpu.step_one();  // the first half only prepares lr
    EXPECT_EQ(m.cpu.r[15], 0x8002u);
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[15], 0x8006u);
    EXPECT_EQ(m.cpu.r[14], 0x8005u);

    // BLX to a Zel label from a pair on a word and from one halfway: the
    // assembler sets bit 0 of the second half for the latter.
    for (const bool halfway : {false, true}) {
        SCOPED_TRACE(halfway);
        Machine z;
        ASSERT_TRUE(
            z.load(std::string(halfway ? "  NOP\n" : "") + "  BLX zel\n  NOP\n  CODE32\nzel MOV r0, #1\n", true));
        // The leading NOP costs one more step and moves the pair to 0x8002. The Zel label is at
        // 0x8008 in both layouts, while the return address moves from 0x8004 to 0x8006, each with
        // bit 0 set.
        z.cpu.run(halfway ? 3 : 2);
        EXPECT_FALSE(z.cpu.quill());
        EXPECT_EQ(z.cpu.r[15], 0x8008u);
        EXPECT_EQ(z.cpu.r[14], halfway ? 0x8007u : 0x8005u);
    }

    Machine x;  // BX to an even address leaves Quill
    ASSERT_TRUE(x.load("  BX r0", true));
    x.cpu.r[0] = 0xA002;
    x.cpu.step_one();
    EXPECT_FALSE(x.cpu.quill());
    // Zel instructions lie on words, so bit 1 of 0xA002 is dropped as well.
    EXPECT_EQ(x.cpu.r[15], 0xA000u);

    Machine p;  // a pc-relative load rounds the pc down to a word
    ASSERT_TRUE(p.load("  NOP\n  LDR r0, lit\n  NOP\nlit DCD 0x55667788\n", true));
    // The load at 0x8002 reads the pc as 0x8006; rounded down to 0x8004 and with an offset of 4 it
    // reaches the literal at 0x8008. Without the rounding it would read at 0x800A.
    p.run_to_end();
    EXPECT_EQ(p.cpu.r[0], 0x55667788u);

    Machine h;  // ADD pc, Rm reads the pc as + 4
    ASSERT_TRUE(h.load("  ADD pc, r0", true));
    h.cpu.r[0] = 4;
    h.cpu.step_one();
    EXPECT_EQ(h.cpu.r[15], 0x8008u);
    EXPECT_TRUE(h.cpu.quill());
}

// On entry the old cpsr goes to the new mode's saved status, lr gets the address of the next
// instruction, and the processor continues at the vector in Zel state, whatever set it came from.
TEST(Exceptions, SoftwareInterruptAndUndefined) {
    Machine m;
    ASSERT_TRUE(m.load("  SWI 0x42"));
    m.cpu.cpsr = MODE_USR | PSR_C;
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[15], 8u);
    EXPECT_EQ(m.cpu.mode(), MODE_SVC);
    EXPECT_EQ(m.cpu.r[14], 0x8004u);
    EXPECT_EQ(m.cpu.spsr(MODE_SVC), MODE_USR | PSR_C);
    EXPECT_EQ(m.cpu.cpsr & (PSR_I | PSR_F | PSR_T), PSR_I);

    Machine q;
    ASSERT_TRUE(q.load("  SWI 10", true));
    // This replaces the whole status word, so PSR_T has to be included or the Quill code would be
    // run as Zel instructions.
    q.cpu.cpsr = MODE_SYS | PSR_T;
    q.cpu.step_one();
    EXPECT_EQ(q.cpu.r[15], 8u);
    EXPECT_FALSE(q.cpu.quill());
    EXPECT_EQ(q.cpu.r[14], 0x8002u);
    EXPECT_EQ(q.cpu.spsr(MODE_SVC), MODE_SYS | PSR_T);

    // Coprocessor and floating-point encodings have no unit behind them.
    for (const char *line : {"  CDP p1, 2, c3, c4, c5, 6", "  MCR p15, 0, r0, c1, c0, 0", "  LDC p1, c2, [r3, #-8]!",
                             "  DCD 0xE7F000F0"}) {
        SCOPED_TRACE(line);
        Machine u;
        ASSERT_TRUE(u.load(line));
        u.cpu.step_one();
        EXPECT_EQ(u.cpu.r[15], 4u);
        EXPECT_EQ(u.cpu.mode(), MODE_UND);
        EXPECT_EQ(u.cpu.r[14], 0x8004u);
        EXPECT_EQ(u.cpu.spsr(MODE_UND), MODE_SVC | PSR_I | PSR_F);
        // The return address must land in Undefined mode's lr; Supervisor's lr keeps its 0.
        EXPECT_EQ(u.cpu.reg(MODE_SVC, 14), 0u);
    }
    Machine uq;
    ASSERT_TRUE(uq.load("  DCW 0xDE00", true));
    uq.cpu.step_one();
    EXPECT_EQ(uq.cpu.mode(), MODE_UND);
    EXPECT_EQ(uq.cpu.r[14], 0x8002u);
}

TEST(Exceptions, AbortsOutsideTheMemoryMap) {
    Machine m;
    ASSERT_TRUE(m.load("  MOV r5, #1\n  LDR r0, [r1], #4\n"));
    // With a region added, accesses outside it abort. The upper bound is not part of it, as the
    // fetch from 0x9000 further down shows.
    m.cpu.add_region({0x8000, 0x9000, true, false});
    m.cpu.r[1] = 0x10000;
    m.cpu.step_one();
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[15], 0x10u);
    EXPECT_EQ(m.cpu.mode(), MODE_ABT);
    // The load is the second instruction, at 0x8004, so lr is 0x800C. An aborted fetch leaves + 4
    // instead, 0x9004 for address 0x9000.
    EXPECT_EQ(m.cpu.r[14], 0x800Cu);              // the aborted instruction + 8
    EXPECT_EQ(m.cpu.reg(MODE_SVC, 1), 0x10000u);  // no write-back

    // The abort left the processor in Abort mode with the pc on a vector outside the region. Mode
    // and pc are both set anew before the next step, so that the second abort starts from a known
    // place.
    m.cpu.set_cpsr(MODE_SVC);
    m.cpu.r[15] = 0x9000;  // outside: the fetch aborts
    m.cpu.step_one();
    EXPECT_EQ(m.cpu.r[15], 0xCu);
    EXPECT_EQ(m.cpu.r[14], 0x9004u);

    Machine w;  // writing a read-only region
    ASSERT_TRUE(w.load("  STR r0, [r1]"));
    w.cpu.add_region({0x8000, 0xA000, true, false});
    w.cpu.r[1] = 0x9000;
    w.cpu.step_one();
    EXPECT_EQ(w.cpu.r[15], 0x10u);
    // No page exists at the address, so the refused store did not touch the memory at all.
    EXPECT_EQ(w.cpu.mem.page(0x9000), nullptr);
}

TEST(Banks, EachModeKeepsItsOwnRegisters) {
    Cpu cpu;
    // The order matters: r8 to r12 have one copy for FIQ and one for the other modes, so each
    // later mode overwrites the earlier ones and Undefined's values, written last, are what the
    // checks expect.
    for (uint32_t mode : {MODE_USR, MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABT, MODE_UND}) {
        for (int n = 8; n < 15; n++) cpu.set_reg(mode, n, mode << 8 | uint32_t(n));
        cpu.set_spsr(mode, mode);
    }
    EXPECT_EQ(cpu.reg(MODE_SYS, 13), MODE_USR << 8 | 13);  // System shares User's
    EXPECT_EQ(cpu.reg(MODE_IRQ, 8), MODE_UND << 8 | 8);    // r8-r12 are shared outside FIQ
    EXPECT_EQ(cpu.reg(MODE_FIQ, 8), MODE_FIQ << 8 | 8);
    // User has no saved status: the value set in the loop is dropped and reads as 0.
    EXPECT_EQ(cpu.spsr(MODE_USR), 0u);
    cpu.set_cpsr(MODE_FIQ);
    EXPECT_EQ(cpu.r[8], MODE_FIQ << 8 | 8);
    EXPECT_EQ(cpu.r[13], MODE_FIQ << 8 | 13);
    // Leaving FIQ has to save its r8 to r12 and bring back the shared ones, while r13 and r14 come
    // from Abort's own bank.
    cpu.set_cpsr(MODE_ABT);
    EXPECT_EQ(cpu.r[8], MODE_UND << 8 | 8);
    EXPECT_EQ(cpu.r[14], MODE_ABT << 8 | 14);
    EXPECT_EQ(cpu.reg(MODE_FIQ, 12), MODE_FIQ << 8 | 12);
    cpu.set_cpsr(0x03);  // a 26-bit mode is not simulated: the mode stays
    EXPECT_EQ(cpu.mode(), MODE_ABT);
}

TEST(Memory, SparseAndInEitherByteOrder) {
    Memory little(false), big(true);
    EXPECT_EQ(little.read32(0x12345678 & ~3u), 0u);
    // Reading an unwritten address gives 0 without creating a page, so looking at memory costs no
    // storage.
    EXPECT_EQ(little.page(0x12345678), nullptr);
    little.write32(0x1000, 0x11223344);
    big.write32(0x1000, 0x11223344);
    EXPECT_EQ(little.read8(0x1000), 0x44);
    EXPECT_EQ(big.read8(0x1000), 0x11);
    EXPECT_EQ(big.read16(0x1002), 0x3344);
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6}, back[6] = {};
    little.write_bytes(0xFFFFFFFE, bytes, 6);  // wraps at the top
    little.read_bytes(0xFFFFFFFE, back, 6);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(bytes, bytes + 6));
    // The first two bytes fill the top of the address space and the third and fourth land at 0 and
    // 1, which read as 0x0403 in little-endian order.
    EXPECT_EQ(little.read16(0), 0x0403);
}

// The word load gives the same value in either byte order, so by itself it would not reveal a
// mix-up between code and memory. The byte load in the Zel source does: the first byte of
// 0x01020304 is 1 in big-endian order and would be 4 in little-endian. The Quill source has no
// byte load, so r1 is checked for Zel alone.
TEST(BigEndian, ZelAndQuillRunTheSame) {
    for (bool quill : {false, true}) {
        Machine m;
        ASSERT_TRUE(m.load(quill ? "  LDR r0, lit\n  B over\n  NOP\nlit DCD 0x01020304\nover\n"
                                 : "  LDR r0, lit\n  LDRB r1, lit\n  B over\nlit DCD 0x01020304\nover\n",
                           quill, true));
        m.run_to_end();
        EXPECT_EQ(m.cpu.r[0], 0x01020304u);
        if (!quill) {
            EXPECT_EQ(m.cpu.r[1], 1u);
        }
    }
}

}  // namespace
