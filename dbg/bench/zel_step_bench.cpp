// The Zel module's stepping speed: the next-pc computation alone over a
// mix of instructions, and the whole step cycle (step preparation, the
// target's own step, stop handling with the frame rebuilt). The target is
// the test bed's fake with its register and memory calls made quick, so
// the figures are the toolbox's.
#include <benchmark/benchmark.h>

#include <cstring>

#include "dbg/run/execution.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/module/zel_module.h"
#include "dbg/toolbox_start.h"

namespace {

// A flat memory of 64 KB at 0 and one register bank.
struct Machine {
    uint8_t memory[0x10000] = {};
    uint32_t regs[16] = {};
    uint32_t pc = 0x8000, cpsr = 0x13;
} machine;

int32_t fast_read(QEVHandle, uint32_t address, void *buffer, uint32_t *count, uint32_t) {
    for (uint32_t i = 0; i < *count; ++i) static_cast<uint8_t *>(buffer)[i] = machine.memory[(address + i) & 0xFFFF];
    return 0;
}
int32_t fast_cpu_read(QEVHandle, uint32_t, uint32_t mask, uint32_t *values) {
    for (int bit = 0; bit < 19; ++bit)
        if (mask & (1u << bit))
            *values++ = bit < 15 ? machine.regs[bit] : bit == 16 ? machine.pc : bit == 17 ? machine.cpsr : 0;
    return 0;
}
int32_t fast_step(QEVHandle, QEVHandle *, uint8_t, uint32_t, QEVHandle *) {
    machine.pc = machine.pc + 4 >= 0x8000 + 4 * 64 ? 0x8000 : machine.pc + 4;
    return 0;
}

void put(uint32_t address, uint32_t word) { std::memcpy(&machine.memory[address], &word, 4); }

struct Bed {
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    ProcessorState *state = nullptr;
    Bed() {
        // A loop of 64 data operations, branches and loads the step goes round.
        const uint32_t mix[] = {0xE1A00001, 0xE2811004, 0x0A00003E, 0xE5912008, 0xE0833184, 0xE3540000};
        for (uint32_t i = 0; i < 64; ++i) put(0x8000 + 4 * i, mix[i % 6]);
        machine.regs[1] = 0x9000;
        machine.regs[13] = 0x7000;
        fake.info[QEVInfo_Target] = {0, {QEVTarget_Flag8000, 0}, {}};
        fake.info[QEVInfo_Step] = {0, {4}, {}};
        fake.vec.Read = fast_read;
        fake.vec.CPURead = fast_cpu_read;
        fake.vec.Step = fast_step;
        Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr);
    }
    ~Bed() {
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
    }
};

void BM_NextPC(benchmark::State &st) {
    Bed bed;
    ZelModule &m = Zel_Record(bed.state);
    ZelStepRecord record;
    ZelNextPC next;
    uint32_t pc = 0x8000;
    for (auto _ : st) {
        m.pc = pc;
        benchmark::DoNotOptimize(Zel_ComputeNextPC(bed.state, 1, 0, &record, &next));
        pc = pc + 4 >= 0x8000 + 4 * 64 ? 0x8000 : pc + 4;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_NextPC);

void BM_StepCycle(benchmark::State &st) {
    Bed bed;
    ProcessorState *s = bed.state;
    s->program_state = PS_Interrupted;
    for (auto _ : st) {
        s->run_kind = RunKind_Execute;
        s->step_flags = Run_Stepping | Run_Instructions;
        s->step_count = 1;
        s->ops.PrepareStep(s);
        int answer = Dbg_QEVStep(s, 1, 1);
        benchmark::DoNotOptimize(s->ops.StopHandler(s, answer, 0));
        bed.fake.log.clear();
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StepCycle);

}  // namespace

BENCHMARK_MAIN();
