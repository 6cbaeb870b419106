// Assembling a generated source of mixed instructions (data processing
// with every operand form, transfers, block transfers, multiplies, branches
// to labels) as the console program does: the source a file on the disk,
// read by the assembler itself. Beside it the same source from memory, so
// that the cost of reading the file shows. Lines per second, at two sizes
// so that the growth of the cost can be seen. scripts/compare-speed.sh
// writes the same source for the whole program.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "memory_assembly.h"

namespace {

std::string mixed_source(int lines) {
    std::string s = "        AREA code, CODE\n";
    char buffer[96];
    int block = 0;
    for (int i = 0; i < lines - 2; ++i) {
        switch (i % 16) {
        case 0:
            block = i;
            std::snprintf(buffer, sizeof buffer, "l%d      ADD r1, r2, r3, LSL #2\n", i);
            break;
        case 1: std::snprintf(buffer, sizeof buffer, "        ADD r1, r2, r3, LSL r4\n"); break;
        case 2: std::snprintf(buffer, sizeof buffer, "        ORR r0, r0, #0x%x\n", (i % 256) * 256); break;
        case 3: std::snprintf(buffer, sizeof buffer, "        MOV r5, r6, RRX\n"); break;
        case 4: std::snprintf(buffer, sizeof buffer, "        BIC r2, r3, r4, ASR #%d\n", i % 31 + 1); break;
        case 5: std::snprintf(buffer, sizeof buffer, "        MUL r0, r1, r2\n"); break;
        case 6: std::snprintf(buffer, sizeof buffer, "        MLA r3, r4, r5, r6\n"); break;
        case 7: std::snprintf(buffer, sizeof buffer, "        UMULL r0, r1, r2, r3\n"); break;
        case 8: std::snprintf(buffer, sizeof buffer, "        LDR r4, [r5, #%d]\n", (i % 256) * 4); break;
        case 9: std::snprintf(buffer, sizeof buffer, "        STRB r4, [r5, -r6]\n"); break;
        case 10: std::snprintf(buffer, sizeof buffer, "        LDR r0, [r1, r2, LSL #2]!\n"); break;
        case 11: std::snprintf(buffer, sizeof buffer, "        STMFD sp!, {r4-r6, lr}\n"); break;
        case 12: std::snprintf(buffer, sizeof buffer, "        LDMFD sp!, {r4-r6, pc}\n"); break;
        case 13: std::snprintf(buffer, sizeof buffer, "        CMP r1, #%d\n", i % 256); break;
        case 14: std::snprintf(buffer, sizeof buffer, "        BNE l%d\n", block); break;
        default: std::snprintf(buffer, sizeof buffer, "        BL l%d\n", block); break;
        }
        s += buffer;
    }
    s += "        END\n";
    return s;
}

void BM_AssembleMixedFromMemory(benchmark::State &state) {
    const int lines = int(state.range(0));
    bench_assemble_from_memory(state, mixed_source(lines), lines);
}

void BM_AssembleMixedFile(benchmark::State &state) {
    const int lines = int(state.range(0));
    char source[] = "/tmp/zelasm_bench_XXXXXX.s";
    char object[] = "/tmp/zelasm_bench_XXXXXX.o";
    int sfd = mkstemps(source, 2);
    int ofd = mkstemps(object, 2);
    if (ofd >= 0) close(ofd);
    std::string text = mixed_source(lines);
    bool written = sfd >= 0 && write(sfd, text.data(), text.size()) == ssize_t(text.size());
    if (sfd >= 0) close(sfd);
    if (!written || ofd < 0) {
        state.SkipWithError("the source cannot be written");
    } else {
        char program[] = "zelasm";
        char dash_o[] = "-o";
        char *argv[] = {program, dash_o, object, source, nullptr};
        for (auto _ : state) {
            if (asm_run_arguments(4, argv, bench_quiet, nullptr))
                state.SkipWithError("the generated source did not assemble");
        }
        state.counters["lines_per_second"] =
            benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
    }
    std::remove(source);
    std::remove(object);
}

}  // namespace

BENCHMARK(BM_AssembleMixedFromMemory)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleMixedFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
