// Assembling generated instruction sources from memory (data processing,
// transfers, branches and literal loads): lines per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "memory_assembly.h"

namespace {

// Repeats a block of ten statements. The AREA and END lines make up the two that the loop leaves
// out, so the text has exactly the number of lines the rate is worked out from.
std::string generated_source(int lines) {
    std::string s = "        AREA code, CODE\n";
    char buffer[96];
    int block = 0;
    for (int i = 0; i < lines - 2; ++i) {
        const unsigned n = unsigned(i);
        switch (i % 10) {
        case 0:
            // Kept for the two branches later in the block, so they go backwards to a label
            // already defined: at i = 16 and 17 the target is l10.
            block = i;
            std::snprintf(buffer, sizeof buffer, "l%d      ADD r1, r2, r3, LSL #2\n", i);
            break;
        case 1: std::snprintf(buffer, sizeof buffer, "        MOV r0, #0x%x\n", (n & 0xFF) << 8); break;
        // Offsets are multiples of four from 0 to 1020; i = 12 gives 48.
        case 2: std::snprintf(buffer, sizeof buffer, "        LDR r4, [r5, #%u]\n", (n % 256) * 4); break;
        case 3: std::snprintf(buffer, sizeof buffer, "        STRB r4, [r5, -r6]\n"); break;
        // The unsigned product wraps at 32 bits. As the multiplier is odd, different values of i
        // give different literals, so none repeats.
        case 4: std::snprintf(buffer, sizeof buffer, "        LDR r0, =0x%08x\n", n * 2654435761u); break;
        case 5: std::snprintf(buffer, sizeof buffer, "        CMP r1, #%u\n", n & 0xFF); break;
        case 6: std::snprintf(buffer, sizeof buffer, "        BNE l%d\n", block); break;
        case 7: std::snprintf(buffer, sizeof buffer, "        BL l%d\n", block); break;
        case 8: std::snprintf(buffer, sizeof buffer, "        LDMFD sp!, {r4-r6, pc}\n"); break;
        default:
            // One LTORG per thousand lines, at i = 999, 1999 and so on, so about a hundred
            // literals gather before each.
            std::snprintf(buffer, sizeof buffer, i % 1000 == 999 ? "        LTORG\n" : "        SUBS r2, r2, #1\n");
            break;
        }
        s += buffer;
    }
    s += "        END\n";
    return s;
}

void BM_AssembleInstructions(benchmark::State &state) {
    const int lines = int(state.range(0));
    bench_assemble_from_memory(state, generated_source(lines), lines);
}

}  // namespace

BENCHMARK(BM_AssembleInstructions)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
