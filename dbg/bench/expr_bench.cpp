// A typical breakpoint condition (a subscript, a member, a comparison and
// "&&") parsed into the pool and evaluated on the expression symbols in the
// fake target's memory; the parse alone for comparison.
#include <benchmark/benchmark.h>

#include "dbg/run/expressions.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/expr_symbols.h"
#include "dbg/tests/started_toolbox.h"
#include "dbg/run/values.h"

namespace {

// Times one condition text by two routes on the toolbox set up below: parse, evaluate and fetch in
// the first benchmark, parse alone in the second. The difference between the two figures is the
// cost of evaluation and fetching. Setup happens once per run, outside the timed loop, and both
// benchmarks test its flag before they use the state or frame.
constexpr const char *Condition = "arr[i] == 105 && ps->z";

struct Started : zeltest::StartedToolbox {
    zeltest::SymbolBuilder b;
    zeltest::ExprSymbols symbols;
    FrameRecord frame{};
    bool ok = false;
    Started() {
        if (!started) return;
        b.image = Dbg_CreateImage(state, "prog");
        symbols.build(b, fake, &frame);
        // Turned off once the symbols are built, so that timed reads do not lengthen the fake's
        // log with every iteration.
        fake.log_memory = false;
        ok = true;
    }
};

void BM_ParseAndEvaluateCondition(benchmark::State &bench) {
    Started s;
    if (!s.ok) return bench.SkipWithError("the toolbox did not start");
    for (auto _ : bench) {
        ValueDescriptor d{};
        ValueRecord v{};
        // The chain stops at the first non-zero status, so v is looked at only after a successful
        // fetch. The expected result is 33, not the 0 or 1 that "&&" gives in C.
        if (Dbg_EvaluateString(s.state, &s.frame, Condition, 0, &d) || Dbg_FetchValue(s.state, &d, &v) ||
            v.value[0] != 33)
            return bench.SkipWithError("the condition did not give 33");
        benchmark::DoNotOptimize(v);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()));
}
BENCHMARK(BM_ParseAndEvaluateCondition);

void BM_ParseCondition(benchmark::State &bench) {
    Started s;
    if (!s.ok) return bench.SkipWithError("the toolbox did not start");
    for (auto _ : bench) {
        ExprNode *tree = nullptr;
        if (Dbg_ParseExpression(s.state, &s.frame, Condition, nullptr, &tree, 0))
            return bench.SkipWithError("the condition did not parse");
        benchmark::DoNotOptimize(tree);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()));
}
BENCHMARK(BM_ParseCondition);

}  // namespace

BENCHMARK_MAIN();
