// Target drivers bound through the platform loader.
#include "dbg/target/target_binding.h"

#include <cstring>

#include "dbg/target/qev_converter.h"
#include "platform/dynlib.h"

namespace {

// Right only for generation QevDriver_QEV10, whose vector has the older layout; callers test the
// generation first.
const QEV10ProcVec *older(const QevDriver *driver) { return reinterpret_cast<const QEV10ProcVec *>(driver->vector); }

}  // namespace

// The record must be initialised before the first call, since whatever module it names is freed.
// Vector and generation are filled in only once the rule has accepted the driver.
int Dbg_BindDriver(const char *file, QevVersionRule rule, QevDriver *driver) {
    Dbg_ReleaseDriver(driver);
    driver->module = file ? zel::dl_load(file) : nullptr;
    if (!driver->module) return QevBind_NotLoaded;
    auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(driver->module, kWinQEV_GetQEVProcVec));
    auto version = reinterpret_cast<WinQEV_GetVersionFn>(zel::dl_symbol(driver->module, kWinQEV_GetVersion));
    if (!get) return QevBind_NoVector;
    // A missing version export reaches the rule as (0, 0), so the rule alone decides whether such
    // a driver is used.
    const int generation = rule(version != nullptr, version ? version() : 0);
    if (generation == QevDriver_Refused) return QevBind_Refused;
    driver->vector = get();
    if (!driver->vector) return QevBind_NoVector;
    driver->generation = generation;
    return QevBind_Bound;
}

// A converter state keeps the raw vector pointer of its driver, so it must be finished with before
// the module goes.
void Dbg_ReleaseDriver(QevDriver *driver) {
    if (driver->module) zel::dl_free(driver->module);
    *driver = QevDriver{};
}

void *Dbg_DriverExport(const QevDriver *driver, const char *name) {
    return driver->module ? zel::dl_symbol(driver->module, name) : nullptr;
}

std::string Dbg_DriverTypeName(const QevDriver *driver) {
    const QEVProcVec *v = driver->vector;
    if (!v) return "";
    // Both generations begin with the same 12-byte name.
    return std::string(v->name, strnlen(v->name, sizeof v->name));
}

// A vector used as it is has its lists in the current slots; only one put
// behind the converter in the older ones.
const QEVNameList *Dbg_DriverNames(const QevDriver *driver) {
    if (!driver->vector) return nullptr;
    if (driver->generation == QevDriver_QEV10)
        return older(driver)->driver_names ? older(driver)->driver_names() : nullptr;
    // No agent is open yet, hence handle 0. The converter's own slot would answer null for it, so
    // the driver's vector is asked directly.
    return driver->vector->DriverNames ? driver->vector->DriverNames(0) : nullptr;
}

const QEVNameList *Dbg_DriverProcessorNames(const QevDriver *driver) {
    if (!driver->vector) return nullptr;
    if (driver->generation == QevDriver_QEV10)
        return older(driver)->processor_names ? older(driver)->processor_names() : nullptr;
    return driver->vector->CPUNames ? driver->vector->CPUNames(0) : nullptr;
}

// The converter leaves its state's address in config, so the later cold agent open must be given
// the same store. *converter may go to QEVConv_Delete in each case, as null is ignored there.
const QEVProcVec *Dbg_DriverToolboxVector(const QevDriver *driver, zel::toolconf_table *config,
                                          QEVConverterState **converter) {
    *converter = nullptr;
    if (!driver->vector || driver->generation != QevDriver_QEV10) return driver->vector;
    const QEVProcVec *vector = nullptr;
    *converter = QEVConv_Create(older(driver), &vector, config);
    return *converter ? vector : nullptr;
}
