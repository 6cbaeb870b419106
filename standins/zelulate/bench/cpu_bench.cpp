// Instructions per second of the simulated processor on a loop of data
// processing, a load, a store and a branch, and on the bundled example's
// calls between the instruction sets, with breakpoints set elsewhere.
#include <benchmark/benchmark.h>

#include "cpu.h"

namespace {

using namespace zelulate;

// loop: ADD r0, r0, #1 / LDR r2, [r1] / ADD r2, r2, r0 / STR r2, [r1, #4] / SUBS r3, r3, #1 / B loop
const uint32_t kZelLoop[] = {0xE2800001, 0xE5912000, 0xE0822000, 0xE5812004, 0xE2533001, 0xEAFFFFF9};
// loop: ADD r0, #1 / LDR r2, [r1] / ADD r2, r2, r0 / STR r2, [r1, #4] / SUB r3, #1 / B loop
const uint16_t kQuillLoop[] = {0x3001, 0x680A, 0x1812, 0x604A, 0x3B01, 0xE7F9};

void prepare(Cpu &cpu, bool quill) {
    if (quill)
        for (size_t i = 0; i < std::size(kQuillLoop); i++) cpu.mem.write16(0x8000 + 2 * uint32_t(i), kQuillLoop[i]);
    else
        for (size_t i = 0; i < std::size(kZelLoop); i++) cpu.mem.write32(0x8000 + 4 * uint32_t(i), kZelLoop[i]);
    cpu.r[1] = 0x9000;
    cpu.r[15] = 0x8000;
    cpu.set_cpsr(MODE_SVC | (quill ? PSR_T : 0));
    cpu.add_breakpoint(1, 0x20000, quill);
    cpu.add_breakpoint(2, 0x30000, quill);
}

void run_loop(benchmark::State &state, bool quill) {
    Cpu cpu;
    prepare(cpu, quill);
    constexpr uint64_t kBatch = 10'000'000;
    for (auto _ : state) {
        const RunResult r = cpu.run(kBatch);
        benchmark::DoNotOptimize(r.executed);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
}

void BM_ZelLoop(benchmark::State &state) { run_loop(state, false); }
void BM_QuillLoop(benchmark::State &state) { run_loop(state, true); }

// The bundled example's main in a loop: a literal load, a call into Quill
// code and back through BX, a push and the stack dropped again.
void BM_ExampleCallsIntoQuill(benchmark::State &state) {
    // loop: MOV r0, #3 / ADD r1, r0, r0 / LDR r2, =twice+1 / MOV lr, pc / BX r2 /
    //       MOV r4, r0 / STMFD sp!, {r0-r2} / ADD sp, sp, #12 / SUBS r3, r3, #1 / B loop
    const uint32_t zel[] = {0xE3A00003, 0xE0801000, 0xE59F2020, 0xE1A0E00F, 0xE12FFF12,
                            0xE1A04000, 0xE92D0007, 0xE28DD00C, 0xE2533001, 0xEAFFFFF5};
    Cpu cpu;
    for (size_t i = 0; i < std::size(zel); i++) cpu.mem.write32(0x8000 + 4 * uint32_t(i), zel[i]);
    cpu.mem.write32(0x8030, 0x8041);
    cpu.mem.write16(0x8040, 0x1800);  // twice: ADD r0, r0, r0
    cpu.mem.write16(0x8042, 0x4770);  // BX lr
    cpu.r[13] = 0x40000;
    cpu.r[15] = 0x8000;
    cpu.set_cpsr(MODE_SVC);
    cpu.add_breakpoint(1, 0x20000, false);
    constexpr uint64_t kBatch = 10'000'000;
    for (auto _ : state) {
        const RunResult r = cpu.run(kBatch);
        benchmark::DoNotOptimize(r.executed);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
}

BENCHMARK(BM_ZelLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuillLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExampleCallsIntoQuill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
