// The code windows' page fill: a source window of a 100,000-line file and
// a disassembly window of 100,000 instructions, one page of 60 lines at a
// time, and a scroll through each from top to bottom. The target is the
// test bed's fake with a flat, quick memory, so the figures are the
// layer's and the toolbox's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/target/toolbox.h"
#include "ruk/layer/vnt.h"
#include "runtime/toolconf.h"

namespace {

constexpr uint32_t kLines = 100000;
constexpr int32_t kPage = 60;

std::vector<uint8_t> memory(4 * kLines + 256);

int32_t flat_read(QEVHandle, uint32_t address, void *buffer, uint32_t *count, uint32_t) {
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t at = uint64_t(address) + i;
        static_cast<uint8_t *>(buffer)[i] = at < memory.size() ? memory[at] : 0;
    }
    return 0;
}

struct Window {
    std::vector<char> names = std::vector<char>(4096), values = std::vector<char>(16384);
    VntWindow record;
    Window(WindowType kind, const std::string &title, int32_t argument) {
        record.kind = kind;
        record.title = title;
        record.argument = argument;
        record.names = {names.data(), names.data() + names.size(), nullptr, 0};
        record.values = {values.data(), values.data() + values.size(), nullptr, 0};
    }
};

struct Bed {
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    VntInitParams params;
    std::filesystem::path file;
    std::unique_ptr<Window> source, disass;

    Bed() {
        // Data operations, loads, stores and branches over the whole range.
        const uint32_t mix[] = {0xE1A00001, 0xE2811004, 0x0A00003E, 0xE5912008, 0xE0833184, 0xE3540000};
        for (uint32_t i = 0; i < kLines; ++i) std::memcpy(&memory[4 * i], &mix[i % 6], 4);
        fake.log_memory = false;
        fake.vec.Read = flat_read;
        file = std::filesystem::temp_directory_path() / ("vnt_bench_" + std::to_string(::getpid()) + ".s");
        {
            std::ofstream out(file);
            for (uint32_t i = 1; i <= kLines; ++i)
                out << "label" << i << "  ADD     r0, r0, #" << (i % 256) << "   ; line " << i << "\n";
        }
        params.config = config;
        params.vector = &fake.vec;
        if (Vnt_Initialise(&params, &host.record) != 0) std::fprintf(stderr, "layer start failed\n");
        source = std::make_unique<Window>(WT_Source, file.string(), 0);
        disass = std::make_unique<Window>(WT_Disass, "", 0);
        if (Vnt_NewWindow(&source->record) != 0) std::fprintf(stderr, "source window failed\n");
        if (Vnt_NewWindow(&disass->record) != 0) std::fprintf(stderr, "disassembly window failed\n");
    }
    ~Bed() {
        Vnt_Finalise(1);
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        std::filesystem::remove(file);
    }
};

Bed &bed() {
    static Bed b;
    return b;
}

// Source lines are 1-based, disassembly lines count from 0.
int fill(Window &w, int32_t first) {
    int32_t count = kPage;
    const int r = Vnt_FillBuffers(&w.record, first, &count);
    return r == 0 && count == kPage ? 0 : 1;
}

void BM_SourcePage(benchmark::State &state) {
    Bed &b = bed();
    int32_t first = 1;
    int failures = 0;
    for (auto _ : state) {
        failures += fill(*b.source, first);
        first = first + 7919 > int32_t(kLines) - kPage ? 1 : first + 7919;
    }
    if (failures) state.SkipWithError("a page was not filled");
}
BENCHMARK(BM_SourcePage)->Unit(benchmark::kMicrosecond);

void BM_DisassemblyPage(benchmark::State &state) {
    Bed &b = bed();
    int32_t first = 0;
    int failures = 0;
    for (auto _ : state) {
        failures += fill(*b.disass, first);
        first = first + 7919 > int32_t(kLines) - kPage ? 0 : first + 7919;
    }
    if (failures) state.SkipWithError("a page was not filled");
}
BENCHMARK(BM_DisassemblyPage)->Unit(benchmark::kMicrosecond);

// A scroll through everything, one page after the other: the figure is per
// whole scroll; the counter gives the time per page.
void scroll(benchmark::State &state, Window &w, int32_t start) {
    int failures = 0;
    for (auto _ : state) {
        for (int32_t first = start; first + kPage <= int32_t(kLines) + start; first += kPage) {
            Vnt_ScrollBuffers(&w.record, 1, w.record.filled);
            failures += fill(w, first);
        }
    }
    state.counters["page"] = benchmark::Counter(double(state.iterations()) * (kLines / kPage),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (failures) state.SkipWithError("a page was not filled");
}

void BM_SourceScroll(benchmark::State &state) { scroll(state, *bed().source, 1); }
BENCHMARK(BM_SourceScroll)->Unit(benchmark::kMillisecond);

void BM_DisassemblyScroll(benchmark::State &state) { scroll(state, *bed().disass, 0); }
BENCHMARK(BM_DisassemblyScroll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
