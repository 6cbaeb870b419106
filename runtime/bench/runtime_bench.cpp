// Configuration-store look-ups and positional printing.
#include "msgcat.h"
#include "toolconf.h"

#include <benchmark/benchmark.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zel;

namespace {

// A store the size of a debugger's: a few hundred names, one sub-table.
struct store {
    toolconf_table *top = toolconf_new(-1);
    toolconf_table *sub;
    std::vector<std::string> names;
    // Name i carries the value i, so SETTING_17 holds 17. The names also stay in a vector, so a
    // benchmark can walk them without building strings in its timed loop.
    store() {
        for (int i = 0; i < 400; ++i) {
            names.push_back("SETTING_" + std::to_string(i));
            toolconf_set(top, names.back().c_str(), 2, i);
        }
        sub = toolconf_subtable(top, "GATEWAY");
        toolconf_replace_string(sub, "ETHERNETTARGET", "probe");
    }
    ~store() { toolconf_free(top); }
};

void BM_LookupHit(benchmark::State &state) {
    store s;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(toolconf_lookup(s.top, s.names[i].c_str()));
        // Wraps from index 399 to 0, so successive passes look up different names.
        i = (i + 1) % s.names.size();
    }
}
BENCHMARK(BM_LookupHit);

void BM_LookupThroughParent(benchmark::State &state) {
    store s;
    // The constructor put this name in top and in upper case, while the look-up starts at sub in
    // lower case. A hit therefore needs both the step to the parent and a comparison that ignores
    // case.
    for (auto _ : state) benchmark::DoNotOptimize(toolconf_lookup(s.sub, "setting_399"));
}
BENCHMARK(BM_LookupThroughParent);

void BM_LookupMiss(benchmark::State &state) {
    store s;
    for (auto _ : state) benchmark::DoNotOptimize(toolconf_lookup(s.sub, "NOT_THERE"));
}
BENCHMARK(BM_LookupMiss);

void BM_GetInt(benchmark::State &state) {
    store s;
    for (auto _ : state) benchmark::DoNotOptimize(toolconf_get_int(s.top, "SETTING_17", 0));
}
BENCHMARK(BM_GetInt);

void BM_Replace(benchmark::State &state) {
    store s;
    long n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(toolconf_replace(s.top, "SETTING_5", 2, n++));
}
BENCHMARK(BM_Replace);

std::string format(const char *f, ...) {
    va_list ap;
    va_start(ap, f);
    // The types of variadic arguments can be learnt only from the conversions, so collecting them
    // takes the format as well as ap. va_end has to wait until that is done.
    std::string s = nls_format(f, nls_collect_args(f, ap));
    va_end(ap);
    return s;
}

void BM_PositionalFormat(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            format("\"%2$s\", line %1$d: %3$s (%4$08lx)\n", 120, "source.s", "bad operand", 0xbeefL));
}
BENCHMARK(BM_PositionalFormat);

void BM_PlainPrintfForComparison(benchmark::State &state) {
    char buf[256];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "\"%s\", line %d: %s (%08lx)\n", "source.s", 120, "bad operand", 0xbeefL);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_PlainPrintfForComparison);

void BM_CatalogueSprintf(benchmark::State &state) {
    std::string path = "/tmp/runtime_bench." + std::to_string(getpid()) + ".err";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    // The doubled %% leaves a single one in the file, so entry 250 reads "asm_tag_250:text 250 of
    // %2$s at %1$d".
    for (int i = 0; i < 500; ++i) std::fprintf(f, "asm_tag_%d:text %d of %%2$s at %%1$d\n", i, i);
    std::fclose(f);
    msg_catalogue cat = msg_load_file(path.c_str());
    std::remove(path.c_str());
    char buf[512];
    // msg_sprintf is given a tag but not cat, so the catalogue stays loaded until the loop is
    // over.
    for (auto _ : state) benchmark::DoNotOptimize(msg_sprintf(buf, "asm_tag_250", 7, "file.s"));
    msg_free(cat);
}
BENCHMARK(BM_CatalogueSprintf);

}  // namespace

BENCHMARK_MAIN();
