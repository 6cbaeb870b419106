// The measured loop shared by the assembler benchmarks: one source held in
// memory, assembled whole per iteration into a scratch object, reported as
// lines per second.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asm_run.h"

inline int bench_quiet(int, const asm_message *, void *) { return 0; }

inline void bench_assemble_from_memory(benchmark::State &state, const std::string &source, int lines) {
    char object[] = "/tmp/zelasm_bench_XXXXXX";
    int fd = mkstemp(object);
    if (fd >= 0) close(fd);
    char program[] = "zelasm";
    char dash_o[] = "-o";
    char *argv[] = {program, dash_o, object, nullptr};
    for (auto _ : state) {
        if (asm_run_memory(3, argv, "bench.s", source.data(), source.size(), bench_quiet, nullptr))
            state.SkipWithError("the generated source did not assemble");
    }
    std::remove(object);
    state.counters["lines_per_second"] =
        benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}
