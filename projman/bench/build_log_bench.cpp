// The build log's work per message on a 100-column pane with a
// fixed-width measurer: the display line made (the build's thread) and
// wrapped into rows (the window's thread), for messages of 60 to 300
// characters.  Items per second are messages per second.
#include <benchmark/benchmark.h>
#include <random>

#include "projman/core/build_log.h"

using namespace zel::tav;

namespace {

std::vector<CBuildLogItem> Messages() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(60, 300), word(1, 12), sev(0, 5);
    std::vector<CBuildLogItem> out;
    for (int i = 0; i < 1024; ++i) {
        CBuildLogItem m;
        m.tool = "zelasm";
        m.file = "src/module" + std::to_string(i) + ".s";
        m.line = i;
        m.severity = uint16_t(sev(rng));
        // The whole line, prefix included, is 60 to 300 characters.
        size_t want = size_t(len(rng));
        std::string prefix = FormatMessageLine(m);
        while (prefix.size() + m.text.size() < want) {
            if (!m.text.empty()) m.text += ' ';
            m.text += std::string(size_t(word(rng)), char('a' + m.text.size() % 26));
        }
        out.push_back(std::move(m));
    }
    return out;
}

void FormatAndWrap(benchmark::State &state) {
    std::vector<CBuildLogItem> messages = Messages();
    FixedWidthMeasurer measurer(100);
    const int S = LogColumnWidth(measurer);
    size_t i = 0, rows = 0;
    for (auto _ : state) {
        const CBuildLogItem &m = messages[i++ % messages.size()];
        std::string line = FormatMessageLine(m);
        std::vector<WrappedRow> made = WrapMessageLine(line, m.severity, measurer, S);
        rows += made.size();
        benchmark::DoNotOptimize(made.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["rows_per_message"] = double(rows) / double(state.iterations());
}
BENCHMARK(FormatAndWrap);

}  // namespace

BENCHMARK_MAIN();
