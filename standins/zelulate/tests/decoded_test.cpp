// Runs go through instructions decoded once and kept; single steps decode
// every time. Both must leave the processor and memory in the same state,
// also when the program or the debugger rewrites code that already ran.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine.h"

using namespace zelulate;
using zelulate_test::Machine;

namespace {

constexpr uint32_t kCode = 0x8000, kWindow = 0x20000;

// Registers that point into the code or the data next to it, or hold the
// numbers where flags change, so that random transfers hit memory the test
// compares and random arithmetic reaches its edge cases.
uint32_t random_register(std::mt19937 &rng) {
    static const uint32_t edges[] = {0, 1, 2, 31, 32, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const uint32_t small = rng() % 0x200;
    switch (rng() % 4) {
    case 0: return kCode + small;
    case 1: return kCode + 0x1000 + small;
    case 2: return edges[rng() % std::size(edges)];
    default: return rng();
    }
}

// A Zel word of the commoner forms: condition mostly always, data
// processing and transfers, branches that stay inside the program.
uint32_t random_zel(std::mt19937 &rng, uint32_t index, uint32_t count) {
    uint32_t w = rng();
    if (rng() % 4) w = (w & 0x0FFFFFFF) | 0xE0000000u;
    const uint32_t pick = rng() % 10;
    if (pick < 5) w &= ~0x0C000000u;  // data processing
    else if (pick < 8) w = (w & ~0x0E000000u) | ((rng() % 2) << 25) | 0x04000000u;  // transfers
    else if (pick == 8) {
        const int32_t to = int32_t(rng() % count) - int32_t(index) - 2;
        w = (w & 0xFF000000u & ~0x0E000000u) | 0x0A000000u | (uint32_t(to) & 0xFFFFFF);
    }
    if (((w >> 12) & 15) == 15 && rng() % 4) w &= ~0x8000u;  // rd mostly not the pc
    return w;
}

// A Quill halfword: the forms of the first five classes, conditional
// branches inside the program, now and then anything.
uint16_t random_quill(std::mt19937 &rng, uint32_t index, uint32_t count) {
    uint16_t h = uint16_t(rng());
    const uint32_t pick = rng() % 10;
    if (pick < 8) h = uint16_t((h & 0x1FFF) | ((rng() % 5) << 13));
    else if (pick == 8) {
        const int32_t to = int32_t(rng() % count) - int32_t(index) - 2;
        h = uint16_t(0xD000 | ((rng() % 14) << 8) | (uint32_t(to) & 0xFF));
    }
    return h;
}

void prepare(Cpu &cpu, uint32_t seed, bool quill, bool big) {
    std::mt19937 rng(seed);
    cpu.mem.set_big_endian(big);
    constexpr uint32_t kBytes = 256;
    const uint32_t count = kBytes / (quill ? 2 : 4);
    for (uint32_t i = 0; i < count - 1; i++) {
        if (quill) cpu.mem.write16(kCode + 2 * i, random_quill(rng, i, count));
        else cpu.mem.write32(kCode + 4 * i, random_zel(rng, i, count));
    }
    // Back to the start at the end.
    if (quill) cpu.mem.write16(kCode + 2 * (count - 1), uint16_t(0xE000 | ((0u - count - 1) & 0x7FF)));
    else cpu.mem.write32(kCode + 4 * (count - 1), 0xEA000000u | ((0u - count - 1) & 0xFFFFFF));
    for (uint32_t a = kCode + 0x1000; a < kCode + 0x1400; a += 4) cpu.mem.write32(a, rng());
    // Every exception goes back into the program: LDR pc, [pc, #0x18] to
    // the program's start in its own set.
    for (uint32_t v = 0; v < 8; v++) {
        cpu.mem.write32(4 * v, 0xE59FF018);
        cpu.mem.write32(0x20 + 4 * v, kCode | (quill ? 1 : 0));
    }
    cpu.set_cpsr(MODE_SVC | (quill ? PSR_T : 0) | (rng() & 0xF0000000u));
    for (int n = 0; n < 15; n++) cpu.r[n] = random_register(rng);
    cpu.r[15] = kCode;
}

void expect_same(const Cpu &run, const Cpu &stepped, const char *what) {
    SCOPED_TRACE(what);
    for (int n = 0; n < 16; n++) EXPECT_EQ(run.r[n], stepped.r[n]) << "r" << n;
    EXPECT_EQ(run.cpsr, stepped.cpsr);
    EXPECT_EQ(run.between_halves(), stepped.between_halves());
    for (uint32_t m : {MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABT, MODE_UND}) {
        for (int n = 8; n < 15; n++) EXPECT_EQ(run.reg(m, n), stepped.reg(m, n)) << "mode " << m << " r" << n;
        EXPECT_EQ(run.spsr(m), stepped.spsr(m)) << "spsr of mode " << m;
    }
    std::vector<uint8_t> a(kWindow), b(kWindow);
    run.mem.read_bytes(0, a.data(), a.size());
    stepped.mem.read_bytes(0, b.data(), b.size());
    EXPECT_TRUE(a == b) << "memory differs";
}

TEST(DecodedCode, RunsMatchSingleStepsOnRandomPrograms) {
    for (uint32_t seed = 1; seed <= 600; seed++) {
        const bool quill = seed % 2, big = seed % 3 == 0;
        SCOPED_TRACE(testing::Message() << "seed " << seed << (quill ? " Quill" : " Zel") << (big ? " big" : ""));
        Cpu run, stepped;
        prepare(run, seed, quill, big);
        prepare(stepped, seed, quill, big);
        // In pieces, so that decoded code is run again after the program changed it.
        for (int piece = 0; piece < 4; piece++) {
            const RunResult r = run.run(50);
            EXPECT_EQ(r.end, RunEnd::Count);
            for (int i = 0; i < 50; i++) stepped.step_one();
        }
        expect_same(run, stepped, "after 200 instructions");
        if (testing::Test::HasFailure()) break;
    }
}

TEST(DecodedCode, AStoreIntoCodeAheadRunsTheNewInstruction) {
    for (bool quill : {false, true}) {
        SCOPED_TRACE(quill ? "Quill" : "Zel");
        Machine m;
        // The loop runs twice: the first pass decodes the MOV, then replaces it.
        const char *zel =
            "  MOV r2, #2\n"
            "again\n"
            "patched MOV r0, #1\n"
            "  LDR r3, new\n"
            "  STR r3, patched\n"
            "  SUBS r2, r2, #1\n"
            "  BNE again\n"
            "  B done\n"
            "new MOV r0, #5\n"
            "done";
        const char *quill_source =
            "start MOV r2, #2\n"
            "  MOV r3, #0x80\n"
            "  LSL r3, r3, #8\n"  // the code's start
            "again\n"
            "patched MOV r0, #1\n"
            "  LDRH r4, [r3, #(new - start)]\n"
            "  STRH r4, [r3, #(patched - start)]\n"
            "  SUB r2, #1\n"
            "  BNE again\n"
            "  B done\n"
            "new MOV r0, #5\n"
            "done";
        ASSERT_TRUE(m.load(quill ? quill_source : zel, quill));
        m.run_to_end(100);
        EXPECT_EQ(m.cpu.r[0], 5u);
        EXPECT_EQ(m.cpu.r[2], 0u);
    }
}

TEST(DecodedCode, TheDebuggersWritesAndBreakpointsReachCodeThatRan) {
    Machine m;
    ASSERT_TRUE(m.load("loop ADD r0, r0, #1\n  ADD r1, r1, #2\n  B loop"));
    EXPECT_EQ(m.cpu.run(30).end, RunEnd::Count);
    EXPECT_EQ(m.cpu.r[0], 10u);
    // A breakpoint on the second instruction of the loop that already ran.
    m.cpu.add_breakpoint(7, m.base + 4, false);
    RunResult r = m.cpu.run(100);
    EXPECT_EQ(r.end, RunEnd::Break);
    EXPECT_EQ(r.handle, 7u);
    EXPECT_EQ(m.cpu.r[15], m.base + 4);
    m.cpu.remove_breakpoint(7);
    // The debugger replaces ADD r0, r0, #1 by ADD r0, r0, #3.
    m.cpu.mem.write32(m.base, 0xE2800003);
    const uint32_t before = m.cpu.r[0];
    m.cpu.r[15] = m.base;
    EXPECT_EQ(m.cpu.run(3 * 4).end, RunEnd::Count);
    EXPECT_EQ(m.cpu.r[0], before + 3 * 4);
    // A byte-order change decodes everything again.
    m.cpu.mem.set_big_endian(true);
    m.cpu.mem.write32(m.base, 0xE2800003);
    m.cpu.mem.write32(m.base + 4, 0xE2811002);
    m.cpu.mem.write32(m.base + 8, 0xEAFFFFFC);
    m.cpu.r[15] = m.base;
    m.cpu.r[0] = 0;
    EXPECT_EQ(m.cpu.run(3 * 5).end, RunEnd::Count);
    EXPECT_EQ(m.cpu.r[0], 15u);
}

}  // namespace
