// The build engine's speed: the up-to-date check of a project whose files
// are all up to date (a no-op build), and a full build of trivial steps.
// The disk is in memory, so the numbers are the engine's own; the counter
// "stats/file" shows that every file is read once per build. The no-op
// build from disk is the command-line builder's whole work instead: the
// saved project opened, every file's time read from the disk.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "kiv_build.h"
#include "kiv_disk.h"
#include "kiv_file.h"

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
    kiv_project *p;
    kiv_entry *target;
    explicit bench_project(int n, const std::string &root = "/mem/bench")
        : p(kiv_new_project((root + "/b.kiv").c_str())) {
        kiv_variant(p, 0, "Debug");
        apply(p, "assemble", "Sources", "<base|*>.s", "Objects", "<base>.o", "echo <base>.s <base>.o");
        apply(p, "link", "Objects", "<obj|*.o>", "Images", "app.img", "echo link {obj|<obj> }");
        for (int i = 0; i < n; ++i) {
            std::string name = "src/f" + std::to_string(i);
            kiv_assign_partition(p, kiv_add_file(p, 0xFFFFFFFFu, (name + ".s").c_str()), nullptr);
            disk.times[root + "/" + name + ".s"] = 100;
            disk.times[root + "/src/Debug/f" + std::to_string(i) + ".o"] = 200;
        }
        disk.times[root + "/Debug/app.img"] = 300;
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

// The same project saved in a temporary folder, with every file on the disk
// at the times the memory disk gives.
struct disk_project {
    std::string dir, path;
    bool ok = false;
    explicit disk_project(int n) {
        char name[] = "/tmp/kiv-bench-XXXXXX";
        if (!mkdtemp(name)) return;
        dir = name;
        path = dir + "/b.kiv";
        bench_project b(n, dir);
        std::filesystem::create_directories(dir + "/src/Debug");
        std::filesystem::create_directories(dir + "/Debug");
        ok = true;
        for (const auto &[file, time] : b.disk.times) {
            FILE *f = std::fopen(file.c_str(), "wb");
            ok = ok && f && std::fclose(f) == 0;
            struct timeval tv[2] = {{time_t(time), 0}, {time_t(time), 0}};
            ok = ok && utimes(file.c_str(), tv) == 0;
        }
        ok = ok && kiv_save(b.p, nullptr, KIV_SAVE_FULL, nullptr) == 0;
    }
    ~disk_project() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// The format holds at most 65535 entries, so 30000 sources (60001 files) is
// about the largest project of this shape.
void OpenAndNoOpBuildFromDisk(benchmark::State &state) {
    int n = int(state.range(0));
    disk_project d(n);
    if (!d.ok) {
        state.SkipWithError("the project cannot be made");
        return;
    }
    int result = 0;
    for (auto _ : state) {
        kiv_project *p = nullptr;
        if (kiv_open(d.path.c_str(), 0, &p, nullptr) != 0) {
            state.SkipWithError("the saved project does not open");
            break;
        }
        result |= kiv_build(p, kiv_find(p, "app.img", KIV_FILE), 1, 0, nullptr, nullptr, nullptr);
        kiv_free(p);
    }
    if (result) state.SkipWithError("the build failed");
    state.SetComplexityN(n);
    state.counters["files/s"] =
        benchmark::Counter(double(2 * n + 1) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OpenAndNoOpBuildFromDisk)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
