// Assembling generated data-directive sources from memory: lines per
// second, at two sizes so that the growth of the cost can be seen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "asm_run.h"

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

int quiet(int, const asm_message *, void *) { return 0; }

void BM_AssembleDataDirectives(benchmark::State &state) {
    const int lines = int(state.range(0));
    const std::string source = generated_source(lines);
    char object[] = "/tmp/zelasm_bench_XXXXXX";
    int fd = mkstemp(object);
    if (fd >= 0) close(fd);
    char program[] = "zelasm";
    char dash_o[] = "-o";
    char *argv[] = {program, dash_o, object, nullptr};
    for (auto _ : state) {
        int failed = asm_run_memory(3, argv, "bench.s", source.data(), source.size(), quiet, nullptr);
        if (failed) state.SkipWithError("the generated source did not assemble");
    }
    std::remove(object);
    state.counters["lines_per_second"] =
        benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_AssembleDataDirectives)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
