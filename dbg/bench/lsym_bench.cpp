// An lsym pattern with '*' and '?' over an image of 100,000 generated
// symbol names, through the low-level symbol walk.
#include <benchmark/benchmark.h>

#include <string>

#include "dbg/bench/bare_processor.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"

namespace {

constexpr uint32_t Names = 100000;

// Names as a linker writes them: procedures, data, region bases and
// limits, mixed letter case.
std::string name_of(uint32_t i) {
    static const char *const stems[] = {"read_", "Write", "init_", "sym_", "Load$$ER", "x_buf", "Main"};
    const char *stem = stems[i % 7];
    std::string n = stem + std::to_string((i * 2654435761u) % 1000003);
    if (i % 7 == 4) n += i % 2 ? "$$Base" : "$$Limit";
    return n;
}

void MatchPattern(benchmark::State &st, const char *pattern) {
    zelbench::BareProcessor bare;
    ImageRecord *image = Dbg_CreateImage(&bare.state, "bench");
    for (uint32_t i = 0; i < Names; i++)
        if (!image || Dbg_AddLowSymbol(image, name_of(i).c_str(), 0, 0x8000 + 4 * i) != 0) {
            st.SkipWithError("symbols not added");
            return;
        }
    Dbg_SortLowSymbols(image);
    uint32_t found = 0;
    for (auto _ : st) {
        found = 0;
        Dbg_ForEachLowSymbol(
            &bare.state, pattern,
            [](ProcessorState *, const char *, int, uint32_t, void *arg) {
                ++*static_cast<uint32_t *>(arg);
                return 0;
            },
            &found);
        benchmark::DoNotOptimize(found);
    }
    st.counters["matches"] = found;
    st.SetItemsProcessed(int64_t(st.iterations()) * Names);
}

// A leading '*' leaves no literal prefix: the automaton sees every name.
BENCHMARK_CAPTURE(MatchPattern, LeadingStar, "*_?2*");
BENCHMARK_CAPTURE(MatchPattern, Region, "Load$$ER*?$$Base");
BENCHMARK_CAPTURE(MatchPattern, Everything, "*");

}  // namespace

BENCHMARK_MAIN();
