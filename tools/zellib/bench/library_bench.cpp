// Creating a library of up to 1,000 objects and looking symbols up in it:
// both should grow linearly with the number of members.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../tests/tev_objects.h"
#include "librarian.h"
#include "mub_library.h"

namespace fs = std::filesystem;

namespace {

// A folder of n objects, each exporting two symbols; made once per size.
fs::path objects(int n) {
    // The process id keeps runs going on at the same time in separate folders. main spells the
    // same name again to remove them, so the two must change together.
    fs::path dir = fs::temp_directory_path() / ("zellib_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    if (fs::exists(dir / "done")) return dir;
    fs::create_directories(dir);
    for (int i = 0; i < n; i++) {
        std::string stem = "member" + std::to_string(i);
        tev_objects::make_object((dir / (stem + ".o")).string(), false, {stem + "_entry", stem + "_data"});
    }
    // Written last, so the folder counts as complete only once all n objects exist; later calls
    // for the same size then return early.
    std::ofstream(dir / "done") << "";
    return dir;
}

// Times a whole lib_run: scanning the folder, reading n objects, building the library and
// replacing lib.a. The objects are made before the loop, so their cost stays out.
void BM_CreateLibrary(benchmark::State &state) {
    const int n = int(state.range(0));
    fs::path dir = objects(n);
    lib_options options;
    options.library = (dir / "lib.a").string();
    options.operation = LIB_OP_CREATE;
    options.names = {(dir / "*.o").string()};
    for (auto _ : state) lib_run(options, mub_time_from_seconds(0));
    state.SetComplexityN(n);
}

// Times mub_read on bytes already in memory plus four lookups; the library is created and loaded
// before the loop starts.
void BM_LookUpSymbols(benchmark::State &state) {
    const int n = int(state.range(0));
    fs::path dir = objects(n);
    lib_options options;
    options.library = (dir / "lookup.a").string();
    options.operation = LIB_OP_CREATE;
    options.names = {(dir / "*.o").string()};
    lib_run(options, mub_time_from_seconds(0));
    std::ifstream in(options.library, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // First, middle, last and absent: for n = 125 these are member0, member62, member124 and a
    // miss. The search has no early exit, so each name walks the whole table.
    const std::string wanted[] = {"member0_entry", "member" + std::to_string(n / 2) + "_data",
                                  "member" + std::to_string(n - 1) + "_entry", "not_there"};
    for (auto _ : state) {
        mub_library library;
        mub_read(bytes.data(), bytes.size(), 0, &library, nullptr);
        for (const std::string &name : wanted) {
            const mub_dir_entry *found = nullptr;
            for (const mub_symbol &s : library.symbols)
                if (s.name == name) found = mub_symbol_member(library, s);
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetComplexityN(n);
}

BENCHMARK(BM_CreateLibrary)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpSymbols)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Has its own main so that the folders go once all benchmarks are done. Doubling from 125 gives
// 250, 500 and 1000, the sizes registered above.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int n = 125; n <= 1000; n *= 2)
        fs::remove_all(fs::temp_directory_path() /
                       ("zellib_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n)));
    return 0;
}
