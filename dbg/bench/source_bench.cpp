// Every line of a 100,000-line source file read by number from the page
// cache, and the same file indexed into the cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dbg/bench/bare_processor.h"
#include "dbg/image/images.h"
#include "dbg/image/source_files.h"

namespace {

// Generates a numbered C-like source file in /tmp and times two uses of it. One opens the file
// once and then reads all its lines by number, over and over; the other opens it afresh in every
// iteration. Both go through a processor record whose source cache is set up before the open.
constexpr uint32_t LineCount = 100000;

struct Bare : zelbench::BareProcessor {
    // The generated lines are under 60 bytes each, so the file is below 6 MB and fits well within
    // the 64 MB given here.
    Bare() { Dbg_SetSourceCache(&state, 64u << 20, 1); }
};

std::string source_file() {
    const std::string path = "/tmp/source_bench_" + std::to_string(getpid()) + ".c";
    std::ofstream out(path, std::ios::binary);
    for (uint32_t i = 0; i < LineCount; i++)
        out << "    total = total + table[" << i << "] * " << (i % 97) << ";  /* line " << i << " */\n";
    return path;
}

void ReadCachedLines(benchmark::State &st) {
    const std::string path = source_file();
    Bare bare;
    SourceFileRequest request{nullptr, path.c_str()};
    SourceFileInfo info{};
    // Besides the status and line count, the pages must be present; without them the figure would
    // not be for cached reads.
    if (Dbg_OpenSourceFile(&bare.state, &request, &info) != 0 || info.line_count != LineCount ||
        info.handle->pages.empty())
        st.SkipWithError("open failed");
    char buffer[SourceLineMax + 1];
    for (auto _ : st) {
        // Line numbers start at 1, so the last one is LineCount itself.
        for (uint32_t n = 1; n <= LineCount; n++) {
            SourceLineRecord line{buffer, sizeof buffer, 0};
            Dbg_ReadSourceLine(&bare.state, info.handle, n, &line);
            benchmark::DoNotOptimize(line.length);
        }
    }
    st.SetItemsProcessed(st.iterations() * LineCount);
    std::remove(path.c_str());
}
BENCHMARK(ReadCachedLines)->Unit(benchmark::kMillisecond);

void IndexIntoCache(benchmark::State &st) {
    const std::string path = source_file();
    for (auto _ : st) {
        // A new record for each iteration, so that the open has to index the file again.
        Bare bare;
        SourceFileRequest request{nullptr, path.c_str()};
        SourceFileInfo info{};
        if (Dbg_OpenSourceFile(&bare.state, &request, &info) != 0) st.SkipWithError("open failed");
    }
    st.SetItemsProcessed(st.iterations() * LineCount);
    std::remove(path.c_str());
}
BENCHMARK(IndexIntoCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
