// The target libraries zelsd knows: loading them, their QEV type names and
// name lists for the option parser, and the remote link's console start.
#include <cstring>

#include "platform/dynlib.h"
#include "runtime/strutil.h"
#include "zelsd/zelsd.h"

namespace {

typedef const char *(*ConsoleInitialiseFn)(const char *port, const char *speed, int32_t heartbeat);

void load_target_dll(ZelsdTarget &entry) {
    entry.module = zel::dl_load(entry.file);
    if (!entry.module) {
        zelsd_message("Fail_LoadDLL", entry.file);
        entry.vector = nullptr;
        return;
    }
    auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(entry.module, kWinQEV_GetQEVProcVec));
    if (!get) zelsd_fatal({"Fail_BadQEVDLL", {entry.file}});
    entry.vector = get();
    if (!entry.vector) zelsd_fatal({"Fail_BadQEVDLL", {entry.file}});
    auto version = reinterpret_cast<WinQEV_GetVersionFn>(zel::dl_symbol(entry.module, kWinQEV_GetVersion));
    if (version) entry.version = version() == kQEVInterfaceVersion ? kQEVInterfaceVersion : 100;
}

}  // namespace

void zelsd_load_targets(ZelsdTargetTable *table) {
    for (ZelsdTarget &entry : table->entries) load_target_dll(entry);
}

std::string zelsd_target_name(const ZelsdTargetTable *table, int index) {
    const QEVProcVec *v = table->entries[index].vector;
    if (!v) return "";
    // Both generations begin with the same 12-byte name.
    return std::string(v->name, strnlen(v->name, sizeof v->name));
}

int zelsd_find_target(const ZelsdTargetTable *table, const char *word, size_t length) {
    for (int i = 0; i < kZelsdTargetCount; ++i) {
        std::string name = zelsd_target_name(table, i);
        if (!table->entries[i].vector || name.size() < length) continue;
        if (zel::text_compare_nocase_n(word, name.c_str(), length) == 0) return i;
    }
    return -1;
}

// A vector the toolbox uses as it is (version 150, or no version export)
// has its lists in the current slots; only a wrapped one in the older.
const QEVNameList *zelsd_target_drivers(const ZelsdTargetTable *table, int index) {
    const ZelsdTarget &e = table->entries[index];
    if (!e.vector) return nullptr;
    if (e.version == 100) {
        auto older = reinterpret_cast<const QEV10ProcVec *>(e.vector);
        return older->driver_names ? older->driver_names() : nullptr;
    }
    return e.vector->DriverNames ? e.vector->DriverNames(0) : nullptr;
}

const QEVNameList *zelsd_target_processors(const ZelsdTargetTable *table, int index) {
    const ZelsdTarget &e = table->entries[index];
    if (!e.vector) return nullptr;
    if (e.version == 100) {
        auto older = reinterpret_cast<const QEV10ProcVec *>(e.vector);
        return older->processor_names ? older->processor_names() : nullptr;
    }
    return e.vector->CPUNames ? e.vector->CPUNames(0) : nullptr;
}

const char *zelsd_console_initialise(const ZelsdTargetTable *table, const char *port, const char *speed,
                                     int heartbeat) {
    void *module = table->entries[1].module;
    auto start =
        module ? reinterpret_cast<ConsoleInitialiseFn>(zel::dl_symbol(module, "WinQEV_ConsoleInitialise")) : nullptr;
    if (!start) return "Fail_LoadDLL";
    return start(port, speed, heartbeat);
}

int zelsd_heartbeat_enabled(const char *port) {
    if (!port) return 1;
    const char *at = std::strstr(port, "H=");
    if (!at) at = std::strstr(port, "h=");
    return at && at[2] == '0' ? 0 : 1;
}
