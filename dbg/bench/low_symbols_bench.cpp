// Reading and sorting an ELF image's symbols, address-to-symbol lookups on
// them, and a whole load of a 20 MB image.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dbg/bench/bare_processor.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/image_writer.h"

namespace {

// Writes a generated ELF file to /tmp, then times the image code on it from three sides: reading
// the symbols, looking addresses up among them, and loading the whole file. Each benchmark makes
// its own file before the timed loop and removes it after. Reading and loading start from a new
// processor record in every iteration, while the lookups share one image that is read beforehand.
constexpr int SymbolCount = 200000;

using Bare = zelbench::BareProcessor;

std::string image_file(uint32_t code_bytes) {
    zeltest::ImageWriter w;
    w.segments = {{0x8000, std::vector<uint8_t>(code_bytes)}};
    w.symbols.reserve(SymbolCount);
    // Symbols in a scrambled order, as a linker's table is not address-sorted.
    for (uint32_t i = 0; i < SymbolCount; i++) {
        // 7919 shares no factor with 200000, so k takes each value from 0 to 199999 once: i = 1
        // gives 7919 and i = 26 gives 205894 % 200000 = 5894. The largest product is below 2^32,
        // so nothing wraps and no address is repeated.
        const uint32_t k = (i * 7919u) % SymbolCount;
        w.symbols.push_back({"sym_" + std::to_string(k), 0x8000 + k * 16, int(k % 3)});
    }
    const std::vector<uint8_t> bytes = w.elf();
    const std::string path = "/tmp/low_symbols_bench_" + std::to_string(getpid()) + "_" + std::to_string(code_bytes);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    return path;
}

void ReadAndSortSymbols(benchmark::State &st) {
    const std::string path = image_file(0x100);
    for (auto _ : st) {
        Bare bare;
        ImageRecord *image = nullptr;
        if (Dbg_ReadSymbols(&bare.state, path.c_str(), &image) != 0 || image->low_count != SymbolCount)
            st.SkipWithError("read failed");
    }
    st.SetItemsProcessed(st.iterations() * SymbolCount);
    std::remove(path.c_str());
}
BENCHMARK(ReadAndSortSymbols)->Unit(benchmark::kMillisecond);

void AddressToSymbolOffset(benchmark::State &st) {
    const std::string path = image_file(0x100);
    Bare bare;
    ImageRecord *image = nullptr;
    Dbg_ReadSymbols(&bare.state, path.c_str(), &image);
    uint32_t a = 0x8000;
    SymbolOffset out{};
    int kind;
    for (auto _ : st) {
        Dbg_AddressToSymbolOffset(&bare.state, a, &out, &kind, 0);
        benchmark::DoNotOptimize(out);
        // Each address is derived from the last one and stays within the 3,200,000 bytes that the
        // symbols span, 16 bytes apart. It need not be a multiple of 16, so lookups fall between
        // symbols as well as on them.
        a = 0x8000 + ((a * 2654435761u) % (SymbolCount * 16));
    }
    st.SetItemsProcessed(st.iterations());
    std::remove(path.c_str());
}
BENCHMARK(AddressToSymbolOffset);

// A whole load needs a target: the section writer is replaced by one that
// only reads the bytes, so the figure is the loader's own cost.
int read_only_writer(ProcessorState *, void *, uint32_t, uint32_t count, FILE *file, uint8_t *buffer, uint32_t size) {
    // Reads in pieces of at most size bytes: a count of 150000 with a size of 65536 gives 65536,
    // 65536 and 18928. A count of 0 reads nothing and succeeds.
    while (count) {
        const uint32_t piece = count < size ? count : size;
        if (std::fread(buffer, 1, piece, file) != piece) return ErrMess_FileTooShort;
        count -= piece;
    }
    return 0;
}

void Load20MBImage(benchmark::State &st) {
    const std::string path = image_file(20u << 20);
    for (auto _ : st) {
        Bare bare;
        bare.state.ops.AbandonCalls = [](ProcessorState *) { return 0; };
        bare.agent.load_size = 65536;
        ImageRecord *image = nullptr;
        const int r = Dbg_LoadImageWith(&bare.state, path.c_str(), &image, read_only_writer, nullptr);
        if (r != 0) st.SkipWithError(("load failed " + std::to_string(r)).c_str());
    }
    // Counts the 20 MB of code only; the symbol table in the same file is left out of the rate.
    st.SetBytesProcessed(st.iterations() * (int64_t(20) << 20));
    std::remove(path.c_str());
}
BENCHMARK(Load20MBImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
