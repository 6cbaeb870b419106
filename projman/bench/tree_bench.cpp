// The project tree on a partition of 10,000 files that exist on disk:
// opening the partition's branch, and refreshing it after one more file
// was added.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "project/kiv_project.h"
#include "project/kiv_pattern.h"
#include "projman/tests/tree_context.h"

using namespace zel::tav;

namespace {

// Scratch project shared by the benchmarks. The constructor defines one pattern, "asm", whose SRC
// input part matches "<base|*>.s", then fills SRC through Add; the destructor frees the project
// before deleting the directory its files live in.
struct BigProject {
    BigProject() {
        char dir[] = "/tmp/tav_benchXXXXXX";
        if (!mkdtemp(dir)) std::abort();
        root = std::string(dir) + "/";
        project = kiv_new_project((root + "big.kiv").c_str());
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(project, kiv_pattern(project, "asm"));
        kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), "SRC", "<base|*>.s");
        kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "OBJ", "<base>.o");
        kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", "<as> -o <base>.o <base>.s");
        kiv_pattern_end_edit(ed, nullptr, 1);
        // Add assigns to src, so this lookup has to come before the loop.
        src = kiv_find(project, "SRC", KIV_PARTITION);
        // 7919 shares no factor with 10000, so the product modulo 10000 hits each number from 0 to
        // 9999 exactly once, in scattered order: f0, f7919, f5838 and so on.
        for (int i = 0; i < 10000; ++i) Add("f" + std::to_string(i * 7919 % 10000) + ".s");
    }
    ~BigProject() {
        kiv_free(project);
        std::filesystem::remove_all(root);
    }
    kiv_entry *Add(const std::string &name) {
        std::ofstream(root + name) << " END\n";
        kiv_entry *f = kiv_add_file(project, 0xFFFFFFFFu, (root + name).c_str());
        kiv_assign_partition(project, f, src);
        return f;
    }
    std::string root;
    kiv_project *project;
    kiv_entry *src;
};

// Built on the first call and kept until the program exits. Both benchmarks call it before their
// timing loop, so the set-up is not measured.
BigProject &Big() {
    static BigProject big;
    return big;
}

// The root over partitions, with SRC's branch open.
CTreeItem &OpenPartition(test::MemoryTreeContext &ctx, CTreeItemProject &top) {
    top.InsertIntoTree(ctx, nullptr, nullptr);
    ctx.Expand(top);
    for (auto &c : top.children)
        if (c->Label(ctx) == "SRC") {
            ctx.Expand(*c);
            return *c;
        }
    std::abort();
}

void BM_OpenPartition(benchmark::State &state) {
    BigProject &big = Big();
    for (auto _ : state) {
        // A new context and root per iteration, so the branch is opened from nothing each time.
        test::MemoryTreeContext ctx;
        ctx.show_variants = false;
        CTreeItemProject top(big.project, 0, 0);
        CTreeItem &part = OpenPartition(ctx, top);
        benchmark::DoNotOptimize(part.children.size());
    }
}
BENCHMARK(BM_OpenPartition)->Unit(benchmark::kMillisecond);

void BM_RefreshAfterOneMoreFile(benchmark::State &state) {
    BigProject &big = Big();
    test::MemoryTreeContext ctx;
    ctx.show_variants = false;
    CTreeItemProject top(big.project, 0, 0);
    CTreeItem &part = OpenPartition(ctx, top);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter gives a new name per pass: more0.s, more1.s.
        kiv_entry *f = big.Add("more" + std::to_string(n++) + ".s");
        state.ResumeTiming();
        top.Refresh(ctx);
        state.PauseTiming();
        // Undoing the assignment and refreshing with the clock stopped lets the next timed refresh
        // again meet one added file.
        kiv_unassign_file(big.project, f, big.src);
        top.Refresh(ctx);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(part.children.size());
}
BENCHMARK(BM_RefreshAfterOneMoreFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
