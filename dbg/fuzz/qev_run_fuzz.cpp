// Runs, steps, sets and deletes breakpoints and watchpoints and moves
// memory against a fake target whose answers, handles and memory come
// from the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dbg/fuzz/fuzz_input.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/memory.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/module_double.h"
#include "dbg/run/watchpoints.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

namespace {

using zelfuzz::Input;

int answer(uint8_t b) {
    static const int answers[] = {0, 143, 144, 147, 2, 5, 10, 162, 163, 200, 240, 241, 254, 300, 1};
    // The remainder keeps any byte inside the table of 15: 16 gives index 1, which is 143.
    return answers[b % std::size(answers)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    // Bit 0 adds the modules, bit 1 makes the target big-endian, bits 2 to 4 are the point
    // capacity and bit 7 is the argument of Dbg_Finalise. 0x97 gives modules, big-endian, a
    // capacity of 5 and a final 1.
    uint8_t setup = in.byte();
    if (setup & 1) {
        fake.add_module("ZEL", "a", 1);
        fake.add_module("ZEL", "b", 2);
    }
    fake.big_endian = setup & 2;
    fake.point_capacity = (setup >> 2) & 7;
    fake.info[QEVInfo_Points] = {0, {in.word()}, {}};
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr) != 0) {
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        return 0;
    }
    {
        // Built on state, so the enclosing braces end its life before Dbg_Finalise takes that
        // state down.
        zeltest::ModuleDouble module(state);
        // Starts in any state from 0 to 20, the range that is restored after each run.
        state->program_state = in.byte() % 21;
        // At most 64 operations, none begun once the input is used up; one already begun reads
        // zeros for what is missing.
        for (int op = 0; op < 64 && in.n; ++op) {
            uint8_t kind = in.byte();
            // Keeping 16 bits crowds the operations into 64K, so breakpoints, watchpoints and
            // memory moves are likelier to meet.
            uint32_t address = in.word() & 0xFFFF;
            BreakPosition at{};
            at.kind = BreakPos_Address;
            at.address = address;
            int ps = 0;
            switch (kind % 10) {
            case 0:
                // The signed cast lets the count go negative: 0xFF becomes -1. Bit 4 of kind picks
                // the size, so kind 20 (0x14) gives 16 and kind 10 (0x0A) gives 32.
                Dbg_SetBreakPointSized(state, &at, int8_t(in.byte()), nullptr, nullptr, 0, (kind & 0x10) ? 16 : 32);
                break;
            case 1: Dbg_DeleteBreakPoint(state, &at); break;
            case 2:
            case 3: {
                // Go and Step share this setup: up to three stops are queued before the run, some
                // with a memory change at this operation's address.
                int stops = in.byte() % 4;
                for (int i = 0; i < stops; ++i) {
                    zeltest::FakeStop s = zeltest::stop_with(answer(in.byte()), in.byte() % 3, in.byte() % 4 + 0xFF);
                    if (in.byte() & 1) s.changes.push_back({address, in.word()});
                    fake.stops.push_back(s);
                }
                module.go_on = in.byte() % 3;
                if (kind % 10 == 2) Dbg_Go(state, &ps);
                else Dbg_Step(state, in.byte() % 3, in.byte() & 7, &ps);
                // Stops the run did not use are dropped, so the next run sees only its own.
                fake.stops.clear();
                // Brings a state outside 0 to 20 back to 4, so later operations start within the
                // range set at the top.
                if (state->program_state > 20 || state->program_state < 0) state->program_state = 4;
                break;
            }
            case 4: {
                uint32_t w = in.word();
                Dbg_WriteWord(state, address, w);
                Dbg_ReadWord(state, &w, address);
                break;
            }
            case 5: {
                uint8_t buf[64];
                // At most 63, which stays within buf's 64 bytes.
                uint32_t n = in.byte() % 64;
                Dbg_ReadBytes(state, buf, address, n, in.byte() % 4);
                Dbg_WriteBytes(state, address, buf, n, 1);
                break;
            }
            case 6: {
                ValueDescriptor d{};
                d.storage = in.byte() % 4;
                d.location[0] = address;
                Dbg_SetWatchPoint(state, "w", &d, nullptr, nullptr, 1, nullptr, nullptr, 0);
                break;
            }
            case 7: Dbg_CheckWatchPoints(state, &ps); break;
            case 8: {
                char text[300];
                TextBuffer b{text, sizeof text, 0, nullptr, 0};
                // The remainder reaches 21, one past the states used elsewhere here, so a number
                // outside that range gets converted too.
                Dbg_ProgramStateToChars(state, in.byte() % 22, &b);
                break;
            }
            case 9: fake.byte_order_answer = (in.byte() & 1) ? QEV_BigEndian : 0; break;
            }
        }
    }
    Dbg_Finalise(state, setup & 0x80 ? 1 : 0);
    Dbg_ResetSingleInstanceState();
    return 0;
}
