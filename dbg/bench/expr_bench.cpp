// A typical breakpoint condition (a subscript, a member, a comparison and
// "&&") parsed into the pool and evaluated on the expression symbols in the
// fake target's memory; the parse alone for comparison.
#include <benchmark/benchmark.h>

#include "dbg/expressions.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/expr_symbols.h"
#include "dbg/values.h"
#include "runtime/toolconf.h"

namespace {

constexpr const char *Condition = "arr[i] == 105 && ps->z";

struct Started {
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    ProcessorState *state = nullptr;
    zeltest::SymbolBuilder b;
    zeltest::ExprSymbols symbols;
    FrameRecord frame{};
    bool ok = false;
    Started() {
        if (Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                           zeltest::CaptureHost::error_callback) != 0)
            return;
        b.image = Dbg_CreateImage(state, "prog");
        symbols.build(b, fake, &frame);
        ok = true;
    }
    ~Started() {
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
    }
};

void BM_ParseAndEvaluateCondition(benchmark::State &bench) {
    Started s;
    if (!s.ok) return bench.SkipWithError("the toolbox did not start");
    for (auto _ : bench) {
        ValueDescriptor d{};
        ValueRecord v{};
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
