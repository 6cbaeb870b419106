// Disassembly speed on a mixed stream of Zel and Quill code, as a listing
// or a disassembly window reads it: every instruction through its entry,
// branch and load targets offered to a callback that names none of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dbg/module/disasm.h"

namespace {

// A function's worth of typical Zel code.
const uint32_t zel_code[] = {
    0xE92D4070, 0xE1A04000, 0xE59F5020, 0xE3540000, 0x0A000004, 0xE4953004, 0xE0833184, 0xE2544001,
    0x1AFFFFFB, 0xE1A00003, 0xEB000010, 0xE5912008, 0xE0020291, 0xE1D230B2, 0xE12FFF1E, 0xE8BD8070,
    0xE28F0010, 0xEF123456, 0xE3A00F41, 0xE1A00000, 0xED918102, 0xEE01010E, 0xEE91F112, 0xEE000720,
};

// And of Quill code.
const uint16_t quill_code[] = {
    0xB570, 0x1C04, 0x4D05, 0x2C00, 0xD004, 0xCD08, 0x18C0, 0x3C01, 0xD1FA, 0x4680,
    0xF000, 0xF810, 0x6888, 0x4350, 0x8848, 0x4770, 0xBD70, 0xA002, 0xDF0A, 0xE7FD,
};

char *names_nothing(int, int32_t, uint32_t, uint32_t, void *, char *position) { return position; }

void BM_DisassembleMixedCode(benchmark::State &state) {
    char text[DISASM_BUFFER_SIZE];
    const size_t zel_count = sizeof zel_code / sizeof zel_code[0];
    const size_t quill_count = sizeof quill_code / sizeof quill_code[0];
    int64_t instructions = 0;
    for (auto _ : state) {
        uint32_t address = 0x8000;
        for (uint32_t w : zel_code) {
            Disasm_Zel(w, address, text, nullptr, names_nothing, 1);
            benchmark::DoNotOptimize(text);
            address += 4;
        }
        for (size_t i = 0; i < quill_count;) {
            const uint16_t next = i + 1 < quill_count ? quill_code[i + 1] : 0;
            const int size = Disasm_Quill(quill_code[i], next, address, text, nullptr, names_nothing);
            benchmark::DoNotOptimize(text);
            address += uint32_t(size);
            i += size_t(size / 2);
            ++instructions;
        }
        instructions += int64_t(zel_count);
    }
    state.counters["instructions_per_second"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DisassembleMixedCode);

}  // namespace

BENCHMARK_MAIN();
