// Next pc of the Zel module over an instruction, the registers, the status
// and the memory around the pc and the stack, all from the input; then the
// step preparation, which may carry loads and pops out itself.
#include <cstddef>
#include <cstdint>

#include "dbg/run/execution.h"
#include "dbg/fuzz/fuzz_input.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/module/zel_module.h"
#include "dbg/toolbox_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zelfuzz::Input in{data, size};
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    const uint8_t setup = in.byte();
    fake.info[QEVInfo_Target] = {0, {(setup & 1) ? uint32_t(QEVTarget_Flag8000) : 0u, 0}, {}};
    fake.info[QEVInfo_Step] = {0, {(setup & 2) ? 4u : 0u}, {}};
    fake.big_endian = setup & 4;
    fake.cpsr = in.word();
    fake.pc = in.word() & ~1u;
    for (int i = 0; i < 15; ++i) fake.reg(QEVMode_Current, i) = in.word();
    fake.reg(QEVMode_Current, 15) = in.word();
    const uint32_t pc = fake.pc, sp = fake.reg(QEVMode_Current, 13);
    for (uint32_t a = 0; a < 16; a += 4) fake.poke_word(pc + a, in.word());
    for (uint32_t a = 0; a < 64; a += 4) fake.poke_word(sp + a, in.word());
    // The rest goes wherever the registers point.
    for (int i = 0; in.n >= 5; ++i) {
        const uint32_t base = fake.reg(QEVMode_Current, in.byte() % 15);
        fake.poke_word(base + 4 * (i % 8), in.word());
    }
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr) == 0) {
        ZelStepRecord record;
        record.follow_calls = setup >> 3 & 1;
        ZelNextPC next;
        Zel_ComputeNextPC(state, setup >> 4 & 1, setup >> 5 & 1, &record, &next);
        state->run_kind = RunKind_Execute;
        state->step_flags = Run_Stepping | (setup & 0x40 ? uint32_t(Run_IntoCalls) : 0u) |
                            (setup & 0x80 ? uint32_t(Run_SoftWatch) : 0u);
        state->ops.PrepareStep(state);
        Dbg_ClearStepPoint(state);
    }
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    return 0;
}
