// Reading a profile file with many sections, or many values in one
// section, and finding each of its values: a program's start waits on
// both. The items processed per second stay level as the profile grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace {

// Holds a temporary file for the life of one benchmark run. mkstemp writes the final name over the
// X's, so the name must be a writable array. The stream is a temporary that closes at the end of
// its statement, so the whole text is in the file before a Profile reads it.
struct ProfileFile {
    std::string path;
    explicit ProfileFile(const std::string &text) {
        char name[] = "/tmp/profile-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~ProfileFile() { std::filesystem::remove(path); }
};

// For n = 2 this gives "[Window 0]", "Place=0", a blank line, "[Window 1]", "Place=1" and a blank
// line: many sections of one value each.
std::string SectionsText(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "[Window " + std::to_string(i) + "]\nPlace=" + std::to_string(i) + "\n\n";
    return text;
}

// The opposite shape: one section that holds all n values.
std::string ValuesText(int n) {
    std::string text = "[Recent Files]\n";
    for (int i = 0; i < n; ++i) text += "File" + std::to_string(i) + "=/home/user/p" + std::to_string(i) + ".s\n";
    return text;
}

// The file is written before the loop, so the timing covers opening and parsing it plus one
// look-up.
void ReadSections(benchmark::State &state) {
    const int n = int(state.range(0));
    ProfileFile file(SectionsText(n));
    for (auto _ : state) {
        zel::Profile p(file.path);
        // Section 0 holds the value 0, so the default of -1 tells a lost section from a found one.
        // The names are asked in another case, so the check also fails if look-up becomes
        // case-sensitive.
        if (p.get_int("window 0", "PLACE", -1) != 0) state.SkipWithError("sections lost");
    }
    // One iteration handles n items. The cast comes first so that the product is formed in 64
    // bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}
// The linear fit uses the n given to SetComplexityN at both sizes.
BENCHMARK(ReadSections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void ReadValues(benchmark::State &state) {
    const int n = int(state.range(0));
    ProfileFile file(ValuesText(n));
    for (auto _ : state) {
        zel::Profile p(file.path);
        // An empty default can never equal the expected path, so a missing value ends the run with
        // an error.
        if (p.get_string("recent files", "FILE0", "") != "/home/user/p0.s") state.SkipWithError("values lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(ReadValues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Every value of the profile read found once, under another case.
void FindEachSection(benchmark::State &state) {
    // Parsing and building the names stay outside the loop, so only the n look-ups are timed.
    const int n = int(state.range(0));
    zel::Profile p;
    p.parse(SectionsText(n));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("WINDOW " + std::to_string(i));
    for (auto _ : state) {
        int sum = 0;
        for (const std::string &name : names) sum += p.get_int(name, "place", 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(FindEachSection)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Looks up n names in a single section, where FindEachSection looks up one name in each of n
// sections.
void FindEachValue(benchmark::State &state) {
    const int n = int(state.range(0));
    zel::Profile p;
    p.parse(ValuesText(n));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("FILE" + std::to_string(i));
    for (auto _ : state) {
        size_t length = 0;
        for (const std::string &name : names) length += p.get_string("recent files", name, "").size();
        // Without this the compiler could drop the sum, and with it the work being measured.
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(FindEachValue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
