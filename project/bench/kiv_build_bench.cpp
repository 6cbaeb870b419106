// The build engine's speed: the up-to-date check of a project whose files
// are all up to date (a no-op build), and a full build of trivial steps.
// The disk is in memory, so the numbers are the engine's own; the counter
// "stats/file" shows that every file is read once per build.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "kiv_build.h"
#include "kiv_disk.h"

namespace {

struct memory_disk final : kiv_disk {
    std::unordered_map<std::string, uint32_t> times;
    size_t stats = 0;
    uint32_t file_time(const char *path) override {
        ++stats;
        auto it = times.find(path);
        return it == times.end() ? 0xFFFFFFFFu : it->second;
    }
    bool touch(const char *) override { return true; }
    int make_dirs(const char *) override { return 0; }
    int change_dir(const char *) override { return 0; }
};

void apply(kiv_project *p, const char *name, const char *in_part, const char *in, const char *out_part, const char *out,
           const char *cmd) {
    kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
    kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), in_part, in);
    kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), out_part, out);
    kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", cmd);
    kiv_pattern_end_edit(ed, nullptr, 1);
}

// n sources, each assembled into an object, all objects linked.
struct bench_project {
    memory_disk disk;
    kiv_project *p = kiv_new_project("/mem/bench/b.kiv");
    kiv_entry *target;
    explicit bench_project(int n) {
        kiv_variant(p, 0, "Debug");
        apply(p, "assemble", "Sources", "<base|*>.s", "Objects", "<base>.o", "echo <base>.s <base>.o");
        apply(p, "link", "Objects", "<obj|*.o>", "Images", "app.img", "echo link {obj|<obj> }");
        for (int i = 0; i < n; ++i) {
            std::string name = "src/f" + std::to_string(i);
            kiv_assign_partition(p, kiv_add_file(p, 0xFFFFFFFFu, (name + ".s").c_str()), nullptr);
            disk.times["/mem/bench/" + name + ".s"] = 100;
            disk.times["/mem/bench/src/Debug/f" + std::to_string(i) + ".o"] = 200;
        }
        disk.times["/mem/bench/Debug/app.img"] = 300;
        target = kiv_find(p, "app.img", KIV_FILE);
        for (kiv_cell *c = p->steps.head; c; c = c->next)
            if (c->item) static_cast<kiv_step *>(c->item)->time = 1;
    }
    ~bench_project() { kiv_free(p); }
};

void NoOpBuild(benchmark::State &state) {
    int n = int(state.range(0));
    bench_project b(n);
    b.disk.stats = 0;
    int result = 0;
    for (auto _ : state) result |= kiv_build(b.p, b.target, 1, 0, nullptr, nullptr, &b.disk);
    if (result) state.SkipWithError("the build failed");
    state.SetComplexityN(n);
    state.counters["stats/file"] = double(b.disk.stats) / double(state.iterations()) / double(2 * n + 1);
}
BENCHMARK(NoOpBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void FullBuildOfTrivialSteps(benchmark::State &state) {
    int n = int(state.range(0));
    bench_project b(n);
    int result = 0;
    for (auto _ : state) result |= kiv_build(b.p, b.target, 1, kiv_build_force, nullptr, nullptr, &b.disk);
    if (result) state.SkipWithError("the build failed");
    state.counters["steps/s"] =
        benchmark::Counter(double(n + 1) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FullBuildOfTrivialSteps)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
