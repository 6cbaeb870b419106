// Reading DWARF 2 debug data: an image of 2,000 units, 200,000 entries and
// 1,000,000 line rows; address-to-position lookups on sequences of 5,000
// rows; a C program of 20,000 and of 40,000 procedures in one unit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "dbg/bench/bare_processor.h"
#include "dbg/bench/c_program_image.h"
#include "dbg/image/images.h"
#include "dbg/image/symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/image_writer.h"
#include "runtime/byteorder.h"

namespace {

// Three benchmarks write a generated ELF image to a temporary file, read it through
// Dbg_ReadSymbols on a bare processor and remove the file at the end. ReadDebugData and
// ReadCProgram time the read itself, with a new processor per round so that no round finds the
// image already loaded. AddressToPosition loads once before its loop and times the lookups alone.
// The many-unit images come from image_file here, the one-unit C program from c_program_image.
constexpr uint32_t Units = 2000, EntriesPerUnit = 100, RowsPerUnit = 500, Base = 0x10000;

using Bare = zelbench::BareProcessor;

using Out = zelbench::CProgramOut;

// units of (entries - 2) variables of one base type and a procedure, each
// with a line program of rows_per_unit rows of 4 bytes.
std::string image_file(uint32_t units, uint32_t entries, uint32_t rows, const char *tag) {
    Out info, abbrev, line;
    // 1 unit, 2 base type, 3 variable, 4 subprogram
    for (uint32_t v : {1u,  0x11u, 1u,    3u,  8u,    0x11u, 1u, 0x12u, 1u,    0x10u, 6u,    0u, 0u, 2u,    0x24u, 0u,
                       3u,  8u,    0x0bu, 11u, 0x3eu, 11u,   0u, 0u,    3u,    0x34u, 0u,    3u, 8u, 0x49u, 19u,   2u,
                       10u, 0u,    0u,    4u,  0x2eu, 0u,    3u, 8u,    0x11u, 1u,    0x12u, 1u, 0u, 0u,    0u})
        abbrev.uleb(v);
    // Runs on from unit to unit, so the code ranges join without gaps and an address anywhere
    // between Base and the last unit's end has a line row.
    uint32_t address = Base;
    for (uint32_t u = 0; u < units; u++) {
        const uint32_t low = address, high = address + rows * 4;
        // The unit's offset in the section, needed for its length word and for references counted
        // from the unit's start.
        const size_t start = info.b.size();
        // The length is a placeholder filled in below; the abbreviation offset is 0 for all units,
        // which share one table.
        info.u32(0), info.u16(2), info.u32(0), info.u8(4);
        info.uleb(1), info.text("unit" + std::to_string(u) + ".c"), info.u32(low), info.u32(high);
        // The line data's size at this moment is where this unit's program will start, so it must
        // be taken before line_sequence appends to it.
        info.u32(uint32_t(line.b.size()));
        // The reference form used counts from the unit's header, not the section. For unit 0 that
        // is 11 header bytes, 1 code byte, 8 for "unit0.c" with its zero and 12 for three words:
        // 32.
        const uint32_t int_at = uint32_t(info.b.size() - start);
        info.uleb(2), info.text("int"), info.u8(4), info.u8(5);
        // The unit, the base type and the procedure make up the other three entries, so 100
        // entries give 97 variables. Adding 3 to e, rather than subtracting it from entries,
        // avoids unsigned wrap for small counts.
        for (uint32_t e = 0; e + 3 < entries; e++) {
            info.uleb(3), info.text("v" + std::to_string(e)), info.u32(int_at);
            // A location block of 5 bytes: the address operator and a 4-byte address.
            info.u8(5), info.u8(0x03), info.u32(0x90000 + e * 4);
        }
        info.uleb(4), info.text("f" + std::to_string(u)), info.u32(low), info.u32(high);
        // Ends the unit's list of children; the padding zeros that follow read as further null
        // entries.
        info.u8(0);
        while (info.b.size() & 3) info.u8(0);
        // Set after the padding, because a reader finds the next unit from this length, which
        // leaves out its own 4 bytes.
        zel::store_u32_le(info.b.data() + start, uint32_t(info.b.size() - start - 4));
        // The line program: one sequence, a special opcode per row.
        const size_t program = line.b.size();
        zelbench::line_sequence(line, "unit" + std::to_string(u) + ".c", low, rows);
        while (line.b.size() & 3) line.u8(7);  // set_basic_block: zero bytes would read as opcodes cut short
        // The padding counts as part of the program, so the next one starts right behind it, at
        // the offset its unit recorded.
        zel::store_u32_le(line.b.data() + program, uint32_t(line.b.size() - program - 4));
        address = high;
    }
    zeltest::ImageWriter w;
    w.entry = Base;
    // Sixteen bytes stand for all the code, since these benchmarks read debug data and not
    // instructions.
    w.segments = {{Base, std::vector<uint8_t>(16)}};
    w.sections = {{".debug_info", 0, info.b}, {".debug_abbrev", 0, abbrev.b}, {".debug_line", 0, line.b}};
    const std::vector<uint8_t> bytes = w.elf();
    // Tag and process id keep the benchmarks, and runs side by side, from writing over each
    // other's file.
    const std::string path = std::string("/tmp/dwarf2_bench_") + tag + "_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    return path;
}

void ReadDebugData(benchmark::State &st) {
    const std::string path = image_file(Units, EntriesPerUnit, RowsPerUnit, "read");
    for (auto _ : st) {
        // Built and destroyed inside the timed loop, so closing the image counts in the result
        // too.
        Bare bare;
        ImageRecord *image = nullptr;
        if (int r = Dbg_ReadSymbols(&bare.state, path.c_str(), &image))
            st.SkipWithError(("read failed " + std::to_string(r)).c_str());
        benchmark::DoNotOptimize(image);
    }
    st.counters["entries/s"] =
        benchmark::Counter(double(Units) * EntriesPerUnit, benchmark::Counter::kIsIterationInvariantRate);
    st.counters["rows/s"] =
        benchmark::Counter(double(Units) * RowsPerUnit, benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}
BENCHMARK(ReadDebugData)->Unit(benchmark::kMillisecond);

void AddressToPosition(benchmark::State &st) {
    constexpr uint32_t Rows = 5000, Count = 20;
    const std::string path = image_file(Count, 4, Rows, "lookup");
    Bare bare;
    ImageRecord *image = nullptr;
    if (int r = Dbg_ReadSymbols(&bare.state, path.c_str(), &image))
        st.SkipWithError(("read failed " + std::to_string(r)).c_str());
    uint32_t i = 0;
    for (auto _ : st) {
        SourcePosition position{};
        // 7919 shares no factor with the 100,000 rows, so the first 100,000 lookups hit each row
        // once, in scattered order. Lookup 1 takes row 7919, at 0x10000 + 31676 = 0x17BBC, in the
        // second unit.
        const uint32_t address = Base + ((i++ * 7919u) % (Rows * Count)) * 4;
        if (Dbg_AddressToPosition(&bare.state, address, &position) != 0) st.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(position);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    std::remove(path.c_str());
}
BENCHMARK(AddressToPosition);

// Reading a C program's debug data: the time should grow with the
// procedures, not with their square.
void ReadCProgram(benchmark::State &st) {
    const uint32_t procedures = uint32_t(st.range(0));
    // Image and file are made once, before the loop, so generating them is not timed.
    const std::vector<uint8_t> bytes = zelbench::c_program_image(procedures);
    const std::string path = "/tmp/dwarf2_bench_c_" + std::to_string(procedures) + "_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    for (auto _ : st) {
        Bare bare;
        ImageRecord *image = nullptr;
        if (int r = Dbg_ReadSymbols(&bare.state, path.c_str(), &image))
            st.SkipWithError(("read failed " + std::to_string(r)).c_str());
        benchmark::DoNotOptimize(image);
    }
    st.counters["procedures/s"] = benchmark::Counter(double(procedures), benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}
// With twice the procedures, linear reading keeps procedures/s about level, while quadratic
// reading would halve it.
BENCHMARK(ReadCProgram)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
