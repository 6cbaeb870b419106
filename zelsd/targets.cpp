// The target libraries zelsd knows: loading them, their QEV type names and
// name lists for the option parser, and the remote link's console start.
#include <cstring>

#include "runtime/strutil.h"
#include "zelsd/zelsd.h"

namespace {

// Fills each table entry's driver from its library and then answers questions about it by table
// index: its type name, its drivers, its processors. zelsd_load_targets must run before the
// others, which read the driver it bound. The version rule goes to the binder, which calls on it
// to rate a library's generation.
typedef const char *(*ConsoleInitialiseFn)(const char *port, const char *speed, int32_t heartbeat);

void load_target_dll(ZelsdTarget &entry) {
    int bound = Dbg_BindDriver(entry.file, zelsd_version_rule, &entry.driver);
    // A library that cannot be loaded is only reported, so the other targets stay usable; one that
    // loads but does not bind is fatal.
    if (bound == QevBind_NotLoaded) zelsd_message("Fail_LoadDLL", entry.file);
    else if (bound != QevBind_Bound) zelsd_fatal({"Fail_BadQEVDLL", {entry.file}});
}

}  // namespace

int zelsd_version_rule(int exported, int32_t version) {
    if (!exported) return QevDriver_Unversioned;
    return version == kQEVInterfaceVersion ? QevDriver_QEV15 : QevDriver_QEV10;
}

void zelsd_load_targets(ZelsdTargetTable *table) {
    for (ZelsdTarget &entry : table->entries) load_target_dll(entry);
}

std::string zelsd_target_name(const ZelsdTargetTable *table, int index) {
    return Dbg_DriverTypeName(&table->entries[index].driver);
}

int zelsd_find_target(const ZelsdTargetTable *table, const char *word, size_t length) {
    for (int i = 0; i < kZelsdTargetCount; ++i) {
        std::string name = zelsd_target_name(table, i);
        // An entry without a vector is skipped. The word matches as a prefix in either case, "zel"
        // for ZELULATE, and the first match in table order wins.
        if (!table->entries[i].driver.vector || name.size() < length) continue;
        if (zel::text_compare_nocase_n(word, name.c_str(), length) == 0) return i;
    }
    return -1;
}

const QEVNameList *zelsd_target_drivers(const ZelsdTargetTable *table, int index) {
    return Dbg_DriverNames(&table->entries[index].driver);
}

const QEVNameList *zelsd_target_processors(const ZelsdTargetTable *table, int index) {
    return Dbg_DriverProcessorNames(&table->entries[index].driver);
}

const char *zelsd_console_initialise(const ZelsdTargetTable *table, const char *port, const char *speed,
                                     int heartbeat) {
    auto start =
        reinterpret_cast<ConsoleInitialiseFn>(Dbg_DriverExport(&table->entries[1].driver, "WinQEV_ConsoleInitialise"));
    if (!start) return "Fail_LoadDLL";
    return start(port, speed, heartbeat);
}

int zelsd_heartbeat_enabled(const char *port) {
    if (!port) return 1;
    const char *at = std::strstr(port, "H=");
    if (!at) at = std::strstr(port, "h=");
    // "/dev/null,h=0" gives 0; no port, no H= or another digit gives 1.
    return at && at[2] == '0' ? 0 : 1;
}
