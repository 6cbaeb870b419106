// Assembling generated data-directive sources from memory: lines per
// second, at two sizes so that the growth of the cost can be seen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "memory_assembly.h"

namespace {

std::string generated_source(int lines) {
    std::string s = "        AREA data, DATA\n";
    char buffer[96];
    for (int i = 0; i < lines - 2; ++i) {
        switch (i % 5) {
        case 0: std::snprintf(buffer, sizeof buffer, "l%d      DCB %d, \"text\", 0\n", i, i & 0xFF); break;
        case 1: std::snprintf(buffer, sizeof buffer, "        DCW %d, 0x%x\n", i & 0x7FFF, i & 0xFFFF); break;
        case 2: std::snprintf(buffer, sizeof buffer, "        DCD %d * 4 + l%d\n", i, i - 2); break;
        case 3: std::snprintf(buffer, sizeof buffer, "        %% %d\n", i % 7); break;
        default: std::snprintf(buffer, sizeof buffer, "        ALIGN 4\n"); break;
        }
        s += buffer;
    }
    s += "        END\n";
    return s;
}

void BM_AssembleDataDirectives(benchmark::State &state) {
    const int lines = int(state.range(0));
    bench_assemble_from_memory(state, generated_source(lines), lines);
}

}  // namespace

BENCHMARK(BM_AssembleDataDirectives)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
