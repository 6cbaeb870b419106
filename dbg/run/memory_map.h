// Memory-map files: one region per line, sent to a simulating target
// with the processor speed at start.
#pragma once
#include <string>

#include "dbg/target/qev.h"
#include "dbg/target/toolbox.h"

namespace zel {
struct toolconf_table;
}  // namespace zel

struct MemoryRegion {
    MemoryRegion *next = nullptr;
    QEVMemoryMapRegion block{};  // identity: the region's own address
    std::string name;
};

// Reads a map file; with `out` the regions come back in reverse file order.
int Dbg_ReadMemoryMap(const char *path, MemoryRegion **out);
int Dbg_CheckMemoryMap(const char *path);
void Dbg_FreeMemoryMap(MemoryRegion *list);
// One line of a map file; 0, or 4225 when it is malformed.
int Dbg_ParseMemoryMapLine(const char *line, MemoryRegion *region);
// MEMCONFIGTOLOAD and CPUSPEED to a target with capability bit 0x10.
int Dbg_SendMemoryMap(ProcessorState *state, zel::toolconf_table *config);

// Info requests of the front ends; the variable-backed codes go through
// their debugger variables.
int Dbg_QEVInfo(ProcessorState *state, uint32_t code, void *arg1, void *arg2);
int Dbg_SetVariableByName(ProcessorState *state, const char *name, uint32_t value);
