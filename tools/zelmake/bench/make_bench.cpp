// Reading a generated makefile and checking that its targets are up to
// date, on an in-memory disk; the time should grow linearly with the
// number of targets.
#include "make_build.h"
#include "make_reader.h"
#include "make_state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// all: t0.o ... tN-1.o, each object from its source and a header.
std::string generated_makefile(int targets, zelmake::memory_disk &disk) {
    std::string mf = "CC = cc\nCFLAGS = -O2 -Wall\nall:";
    for (int i = 0; i < targets; ++i) {
        mf += " t" + std::to_string(i) + ".o";
        if (i % 8 == 7) mf += " \\\n ";
    }
    mf += "\n\t$(CC) -o all $?\n";
    disk.files["all"] = 300;
    for (int i = 0; i < targets; ++i) {
        std::string t = "t" + std::to_string(i);
        mf += t + ".o: " + t + ".c " + t + ".h\n\t$(CC) $(CFLAGS) -c " + t + ".c -o $@\n";
        disk.files[t + ".o"] = 200;
        disk.files[t + ".c"] = 100;
        disk.files[t + ".h"] = 100;
    }
    return mf;
}

void read_and_check(benchmark::State &state) {
    zelmake::memory_disk disk;
    const std::string makefile = generated_makefile(static_cast<int>(state.range(0)), disk);
    std::FILE *sink = std::fopen("/dev/null", "w");
    zelmake::null_runner runner;
    for (auto _ : state) {
        zelmake::make_state st(disk, runner);
        st.err = sink;
        st.flags = zelmake::MF_NO_EXECUTE | zelmake::MF_SILENT;
        st.question = true;
        st.set_default_suffixes();
        zelmake::make_reader(st, makefile).read_makefile();
        zelmake::make_read_times(st);
        int outdated = zelmake::make_targets(st, {});
        if (outdated != 0) state.SkipWithError("the generated makefile is not up to date");
        benchmark::DoNotOptimize(st.names.size());
    }
    std::fclose(sink);
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(read_and_check)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Arg(5000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
