// Instrumenting a generated Zel and Quill code image with a call every
// eight instructions on the in-process fake target: the walk of the code
// by its size (it must stay linear), and a whole instrumented load's end
// (veneers written, records made, symbols added and sorted again).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbg/run/callgraph.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/module_double.h"
#include "dbg/toolbox_start.h"
#include "runtime/byteorder.h"

namespace {

// Generated lays out synthetic code, and Bench starts a toolbox over a fake target and gives it
// symbols that match that code. Its walk method feeds the code to Prof_InstrumentSection as an
// in-memory file. A round opens a build with Prof_BeginCallGraph, walks the code, then closes the
// build with Prof_FinishCallGraph or Prof_AbandonCallGraph. BM_InstrumentSection times the opening
// and the walk on one shared Bench; BM_InstrumentedLoadEnd times the finish on a new Bench per
// round.
constexpr uint32_t Base = 0x8000;
constexpr uint32_t FunctionBytes = 256;
constexpr uint32_t PieceSize = 0x8000;

// Functions of 256 bytes, Zel and Quill in turn, each calling the next
// eight functions.
struct Generated {
    std::vector<uint8_t> code;
    uint32_t functions;
    explicit Generated(uint32_t bytes) : code(bytes), functions(bytes / FunctionBytes) {
        for (uint32_t f = 0; f < functions; f++) {
            uint8_t *p = code.data() + f * FunctionBytes;
            const uint32_t at = Base + f * FunctionBytes;
            uint32_t call = 0;
            // The call counter restarts for each function, so function f calls f + 1, f + 2 and so
            // on, wrapping to function 0 past the last one.
            auto callee = [&] { return Base + ((f + 1 + call++) % functions) * FunctionBytes; };
            if (f % 2 == 0) {
                for (uint32_t k = 0; k < FunctionBytes / 4; k++) {
                    const uint32_t a = at + 4 * k;
                    uint32_t w = 0xE1A00000;  // MOV r0, r0
                    // The offset is in words from 8 bytes past the call. In function 0 at k = 3, a
                    // is 0x800C and the callee 0x8100, so 0xEC >> 2 gives 0x3B and the word is
                    // 0xEB00003B. A backward call wraps as unsigned, and the mask drops the upper
                    // bits.
                    if (k % 8 == 3) w = 0xEB000000 | ((callee() - a - 8) >> 2 & 0xFFFFFF);
                    // The last word, k = 63, is never a call slot because 63 % 8 is 7, so the
                    // return replaces a filler.
                    if (k == FunctionBytes / 4 - 1) w = 0xE1A0F00E;
                    zel::store_u32(p + 4 * k, w, false);
                }
            } else {
                for (uint32_t k = 0; k < FunctionBytes / 2; k++) {
                    const uint32_t a = at + 2 * k;
                    uint16_t h = 0x46C0;
                    if (k % 8 == 3) {
                        // The offset is in halfwords from 4 bytes past the first half. In function
                        // 1 at k = 3, a is 0x8106 and the callee 0x8200, so d is 0xF6 >> 1 = 0x7B
                        // and the halves are 0xF000 and 0xF87B.
                        const uint32_t d = (callee() - a - 4) >> 1;
                        zel::store_u16(p + 2 * k, uint16_t(0xF000 | (d >> 11 & 0x7FF)), false);
                        h = uint16_t(0xF800 | (d & 0x7FF));
                        // Moves on to the second half's slot, so that the store shared by all
                        // cases below writes h there and the loop does not overwrite it.
                        k++;
                    } else if (k == FunctionBytes / 2 - 1) {
                        h = 0x46F7;
                    }
                    zel::store_u16(p + 2 * k, h, false);
                }
            }
        }
    }
};

// A started toolbox on the fake target with the image's symbols.
struct Bench {
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    ProcessorState *state = nullptr;
    std::unique_ptr<zeltest::ModuleDouble> module;
    ImageRecord *image = nullptr;
    explicit Bench(const Generated &g) {
        fake.keep_writes = false;
        fake.sampling = true;
        fake.info[QEVInfo_Target] = {0, {QEVTarget_Profiling}, {0}};
        Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr);
        // The double takes the state pointer, which Dbg_Initialise has to fill in first.
        module = std::make_unique<zeltest::ModuleDouble>(state);
        image = Dbg_CreateImage(state, "generated");
        state->agent->current_image = image;
        // Kind f % 2 follows the generator's alternation: 0 for the even Zel functions, 1 for the
        // odd Quill ones.
        for (uint32_t f = 0; f < g.functions; f++)
            Dbg_AddLowSymbol(image, ("f" + std::to_string(f)).c_str(), f % 2, Base + f * FunctionBytes);
        const uint32_t end = Base + uint32_t(g.code.size());
        Dbg_AddLowSymbol(image, "_RW_Limit", LowKind_Data, end);
        Dbg_AddLowSymbol(image, "Image$$RW$$Limit", LowKind_Absolute, end + 16);
        // Sorting comes after the last symbol is added, since additions arrive in no promised
        // order.
        Dbg_SortLowSymbols(image);
        image->description.ro_limit = end;
        state->program_state = 0;  // as after a load
    }
    ~Bench() {
        // The module was built on the state, so it goes before the state is finalised; left to
        // member destruction it would go afterwards.
        module.reset();
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
    }
    int walk(const Generated &g, CallGraphBuild &build, std::vector<uint8_t> &buffer) {
        // The cast drops const only to suit fmemopen; mode "rb" leaves the shared code unwritten.
        // A new stream per walk starts reading at the first byte.
        FILE *file = fmemopen(const_cast<uint8_t *>(g.code.data()), g.code.size(), "rb");
        const int r = Prof_InstrumentSection(state, &build, Base, uint32_t(g.code.size()), file, buffer.data(),
                                             uint32_t(buffer.size()));
        std::fclose(file);
        // Emptied after each walk so that the fake's log does not pile up over the rounds.
        fake.log.clear();
        return r;
    }
};

void BM_InstrumentSection(benchmark::State &st) {
    // The argument is in MiB: 1 gives 1,048,576 bytes, or 4096 functions.
    const Generated g(uint32_t(st.range(0)) << 20);
    Bench b(g);
    std::vector<uint8_t> buffer(PieceSize);
    size_t sites = 0;
    for (auto _ : st) {
        CallGraphBuild build;
        Prof_BeginCallGraph(b.state, &build);
        if (b.walk(g, build, buffer)) {
            st.SkipWithError("instrumenting failed");
            break;
        }
        // Counted while the build is still open, before it is abandoned.
        sites = Prof_State(b.state, false)->sites.size();
        // Abandoning lets the next round begin again on the same Bench, and its cost stays out of
        // the measured time.
        st.PauseTiming();
        Prof_AbandonCallGraph(b.state, &build);
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g.code.size()));
    st.counters["sites"] = double(sites);
}
// Sizes double from step to step, so a linear walk shows doubling times and a steady byte rate.
BENCHMARK(BM_InstrumentSection)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_InstrumentedLoadEnd(benchmark::State &st) {
    const Generated g(uint32_t(st.range(0)) << 20);
    std::vector<uint8_t> buffer(PieceSize);
    for (auto _ : st) {
        st.PauseTiming();
        // Every round on a fresh image: the end adds symbols to it.
        auto b = std::make_unique<Bench>(g);
        CallGraphBuild build;
        Prof_BeginCallGraph(b->state, &build);
        b->walk(g, build, buffer);
        st.ResumeTiming();
        if (Prof_FinishCallGraph(b->state, &build)) {
            st.SkipWithError("the end failed");
            break;
        }
        st.PauseTiming();
        // Torn down by hand while the clock is stopped; at the end of the scope the destructor
        // would run after timing resumes.
        b.reset();
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g.code.size()));
}
BENCHMARK(BM_InstrumentedLoadEnd)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
