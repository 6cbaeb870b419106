// Address to source position on an image of 100 units and 2,000
// procedures, each unit's lines in a sorted row table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbg/image/contexts.h"
#include "dbg/image/images.h"
#include "dbg/image/symbols.h"
#include "dbg/run/image_load.h"

namespace {

// Builds an image in memory, with no file behind it, and times the lookup from an address to a
// source position. Every unit has a scope, a file entry and a row table, and its procedures divide
// its address range evenly without gaps. The toolbox reaches the rows through the replaced
// AddressToLine operation, which finds its table in the file entry's line_data.
constexpr uint32_t Units = 100, ProceduresPerUnit = 20, RowsPerProcedure = 8, RowBytes = 8;
constexpr uint32_t Base = 0x8000;
// 8 rows of 8 bytes make 64 bytes a procedure, 1280 a unit and 128000 for the image.
constexpr uint32_t ProcedureBytes = RowsPerProcedure * RowBytes;
constexpr uint32_t UnitBytes = ProceduresPerUnit * ProcedureBytes;

struct Row {
    uint32_t address, line;
};
using Rows = std::vector<Row>;

int address_to_line(ProcessorState *, FileEntry *f, uint32_t address, int, LinePosition *out, uint32_t *range) {
    const Rows &rows = *static_cast<const Rows *>(f->line_data);
    // Finds the first row above the address, then steps back to the one that covers it. With rows
    // at 0x8000, 0x8008 and 0x8010, address 0x800C stops at 0x8010 and steps back to 0x8008,
    // giving the range 0x8008 to 0x8010. The rows must be in ascending order.
    auto it =
        std::upper_bound(rows.begin(), rows.end(), address, [](uint32_t a, const Row &r) { return a < r.address; });
    // The address is below the first row, or the table is empty, so there is no row to step back
    // to.
    if (it == rows.begin()) return ErrMess_Lost;
    --it;
    out->line = it->line;
    out->statement = 1;
    range[0] = it->address;
    range[1] = it->address + RowBytes;
    return 0;
}

struct Bare {
    DebuggerRoot root;
    TargetAgent agent;
    ProcessorState state;
    LineTableOps ops = Dbg_NoLineDataOps;
    // Sized once and never resized, because the file entries hold pointers to its elements.
    std::vector<Rows> tables{Units};
    std::vector<std::string> names;
    ImageRecord *image = nullptr;

    Bare() {
        root.agents = &agent;
        agent.root = &root;
        state.agent = &agent;
        state.root = &root;
        ops.AddressToLine = address_to_line;
        image = Dbg_CreateImage(&state, "big");
        image->description.ro_base = Base;
        image->description.ro_limit = Base + Units * UnitBytes;
        // Room for all 2100 names, so push_back never moves the strings and the c_str() pointers
        // passed on stay good.
        names.reserve(Units * (ProceduresPerUnit + 1));
        SymbolTable *t = Dbg_SymbolTableOf(image);
        for (uint32_t u = 0; u < Units; u++) {
            const uint32_t low = Base + u * UnitBytes;
            names.push_back("unit" + std::to_string(u) + ".c");
            FileEntry *file = Dbg_NewFileEntry(image, names.back().c_str());
            file->ops = &ops;
            file->line_data = &tables[u];
            ScopeSymbol *unit = Dbg_NewScope(image, file->name, &t->root->block, 0, nullptr);
            unit->block.low = unit->entry = low;
            unit->block.high = low + UnitBytes;
            unit->unit = file;
            file->compile_scope = unit;
            for (uint32_t p = 0; p < ProceduresPerUnit; p++) {
                names.push_back("proc" + std::to_string(u) + "_" + std::to_string(p));
                ScopeSymbol *proc = Dbg_NewScope(image, names.back().c_str(), &unit->block, 1, nullptr);
                proc->block.low = proc->entry = low + p * ProcedureBytes;
                proc->block.high = proc->block.low + ProcedureBytes;
                proc->unit = file;
                for (uint32_t r = 0; r < RowsPerProcedure; r++)
                    tables[u].push_back({proc->block.low + r * RowBytes, 10 + p * RowsPerProcedure + r});
            }
        }
    }
    ~Bare() {
        // Closes the head image until the list is empty, which relies on each close unlinking its
        // image. This runs before the members are destroyed, so names and tables still exist.
        while (agent.images) {
            ImageRecord *i = agent.images->image;
            Dbg_CloseImage(&state, &i);
        }
    }
};

void AddressToPosition(benchmark::State &s) {
    Bare bare;
    const uint32_t span = Units * UnitBytes;
    // Advances by 31676 modulo 128000, which visits all 32000 word addresses of the image before
    // any repeats.
    uint32_t step = 0;
    for (auto _ : s) {
        SourcePosition p{};
        // Addresses spread over every unit, not one hot procedure.
        step = (step + 7919 * 4) % span;
        benchmark::DoNotOptimize(Dbg_AddressToPosition(&bare.state, Base + step, &p));
        benchmark::DoNotOptimize(p.line);
    }
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(AddressToPosition);

}  // namespace

BENCHMARK_MAIN();
