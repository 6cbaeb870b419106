// Find over a source window of 1,000,000 lines for patterns that match no
// line, from the first line to the end: a literal the lines lack, a
// literal every line holds followed by a part no line holds, a pattern
// without a literal start, and one whose parts every line holds.  The window shows 40 lines, so the search asks
// for 25,000 pages; the layer's fill is a copy out of memory, so the
// figures are the search's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/window_search.h"

namespace zel::ruk {
namespace {

constexpr int kLines = 1000000;

struct Text {
    std::string bytes;
    std::vector<size_t> starts;  // of each line, and one past the last
    void Add(const std::string &line) {
        starts.push_back(bytes.size());
        bytes += line;
        bytes += '\n';
    }
    void Copy(VntLineBuffer &b, int from, int to) const {
        const size_t n = starts[size_t(to)] - starts[size_t(from)];
        if (n == 0 || size_t(b.end - b.start) < n) {
            Vnt_EmptyBuffer(&b);
            return;
        }
        std::memcpy(b.start, bytes.data() + starts[size_t(from)], n);
        b.last = b.start + n - 1;
    }
};

struct Host : LineViewHost {
    int ClientWidth() override { return 640; }
    int ClientHeight() override { return 640; }  // 40 lines of 16 pixels
    void Repaint(int) override {}
    void ScrollChanged() override {}
    void PlaceCaret(bool, int, int, int) override {}
    void ShowContextMenu(int, int, int) override {}
    bool EditInPlace(int, int, int, int, std::string &) override { return false; }
};

struct Window {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "ruk_search_bench";
    gui::ScriptedUi ui;
    CVantorApp app{ui, dir.string(), (dir / "RUK").string()};
    CMainFrame frame{app};
    LineViewEnv env;
    CStaticDoc doc;
    Text names, values;
    Host left_host, right_host;
    std::unique_ptr<CMDIHelpWnd> wnd;
    VntWindow *record = nullptr;

    Window() {
        char line[64];
        for (int k = 1; k <= kLines; ++k) {
            names.Add(std::to_string(k));
            std::snprintf(line, sizeof line, "        ADD     r%d, r%d, #%d", k % 13, (k + 5) % 13, k);
            values.Add(line);
        }
        names.starts.push_back(names.bytes.size());
        values.starts.push_back(values.bytes.size());
        env.app = &app;
        env.frame = &frame;
        env.ui = &ui;
        env.calls = LineLayerCalls();
        env.calls.scroll = [](VntWindow *, int32_t, int32_t) { return 0; };
        env.calls.fill = [this](VntWindow *r, int32_t first, int32_t *count) {
            const int from = std::clamp(first - 1, 0, kLines);
            const int to = std::clamp(from + *count, from, kLines);
            names.Copy(r->names, from, to);
            values.Copy(r->values, from, to);
            r->filled = to - from;
            r->first_filled = from + 1;
            *count = to - from;
            return 0;
        };
        record = app.front_end.AllocWindowRecord(WT_Source, 0, 2250, 38400);
        record->title = "big.s";
        record->line_count = kLines;
        wnd = std::make_unique<CMDIHelpWnd>(env, doc, true);
        wnd->left()->host = &left_host;
        wnd->right()->host = &right_host;
        for (LineView *v : {wnd->left(), wnd->right()}) {
            v->SetFontMetrics(8, 16);
            v->OnInitialUpdate();
        }
        wnd->right()->holder.record = record;
        wnd->right()->holder.shows_source = true;
        record->owner = &wnd->right()->holder;
    }
    ~Window() {
        wnd.reset();
        std::filesystem::remove_all(dir);
    }
    LineView &View() { return *wnd->right(); }
};

void SearchNoMatch(benchmark::State &state, const char *pattern) {
    Window w;
    SearchAutomaton a;
    CompilePattern(pattern, a);
    if (!a) {
        state.SkipWithError("the pattern does not compile");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.View().GoToLine(0);
        w.View().Refill();
        w.ui.boxes.clear();
        w.ui.dialogs_shown.clear();
        state.ResumeTiming();
        const int found = FindText(w.View(), kSearchNames | kSearchValues, a.get());
        benchmark::DoNotOptimize(found);
        if (found || w.ui.last_box() != "Expression Not Found.") state.SkipWithError("a line matched");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

BENCHMARK_CAPTURE(SearchNoMatch, absent_literal, "MOV +r9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchNoMatch, literal_in_every_line, "ADD +r1[0-9]*, r.*#x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchNoMatch, no_literal_start, "[A-Z]+ r")->Unit(benchmark::kMillisecond);
// Every part a match must hold stands on every line: each line is read.
BENCHMARK_CAPTURE(SearchNoMatch, every_part_in_every_line, "ADD +r[0-9]*, #")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zel::ruk

BENCHMARK_MAIN();
