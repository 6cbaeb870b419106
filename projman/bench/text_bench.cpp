// The editor's text work on one core: a 20 MB assembler source decoded and
// encoded, both searches through it (a pattern found only at its end), and
// Replace All of 100,000 matches in a 10 MB text.  Bytes per second are
// the source's bytes.
#include <benchmark/benchmark.h>
#include <string>

#include "projman/core/edit_view.h"
#include "projman/core/text_doc.h"

using namespace zel::tav;

namespace {

// Lines of a source until the size is reached; CR LF line ends.
std::string Source(size_t size) {
    static const char *const lines[] = {
        "start   STMFD   sp!, {r4-r6, lr}      ; save the registers\r\n",
        "        MOV     r0, #Version\r\n",
        "        LDR     r2, =twice            ; Quill code\r\n",
        "loop    SUBS    r1, r1, #1\r\n",
        "        BNE     loop\r\n",
    };
    std::string s;
    s.reserve(size + 64);
    for (size_t i = 0; s.size() < size; ++i) s += lines[i % 5];
    return s;
}

std::span<const uint8_t> Bytes(const std::string &s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }

void Decode(benchmark::State &state) {
    std::string src = Source(20u << 20);
    for (auto _ : state) {
        TextFormat f;
        benchmark::DoNotOptimize(DecodeText(Bytes(src), f));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State &state) {
    std::string src = Source(20u << 20);
    TextFormat f;
    std::u16string text = DecodeText(Bytes(src), f);
    for (auto _ : state) benchmark::DoNotOptimize(EncodeText(text, f));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

void Search(benchmark::State &state) {
    const bool down = state.range(0) != 0, match_case = state.range(1) != 0;
    // Found only at the far end: the end going down, the start going up.
    std::string src = down ? Source(20u << 20) + "; NEEDLE here\r\n" : "; NEEDLE here\r\n" + Source(20u << 20);
    TextFormat f;
    std::u16string text = DecodeText(Bytes(src), f);
    const std::u16string pat = match_case ? u"NEEDLE" : u"needle";
    for (auto _ : state) {
        bool wrapped;
        int64_t p = down ? FindForward(text, pat, 0, match_case)
                         : FindBackward(text, pat, int64_t(text.size()), match_case, wrapped);
        if (p < 0) state.SkipWithError("not found");
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(Search)
    ->ArgNames({"down", "case"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

void ReplaceAll(benchmark::State &state) {
    // 100,000 lines of 100 bytes, each with one "r0".
    std::u16string text;
    std::u16string line = u"        MOV     r0, #1                ; a comment that fills the line to its end...";
    line.resize(99, u'.');
    line += u'\n';
    for (int i = 0; i < 100000; ++i) text += line;
    for (auto _ : state) {
        std::u16string copy = text;
        if (ReplaceAllIn(copy, u"r0", u"r9", true) != 100000) state.SkipWithError("count");
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ReplaceAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
