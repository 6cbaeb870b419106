/*
 * Loads driver libraries into a connection slot and a configuration slot, binds each to a toolbox
 * vector and forwards calls to the drivers' optional exports. BindQevDriver fills a slot,
 * TakeOverConfiguration can move the configuration driver into the connection, and
 * QevDriverInitialise starts the link. Five entries are kept from the module looked up last,
 * whichever slot it is in; the others are looked up in the connection's driver on each call. A
 * missing entry gives a default result or failure instead of a call.
 */
#include "ruk/core/driver_slots.h"

#include <strings.h>

#include "dbg/target/qev_converter.h"
#include "platform/dynlib.h"
#include "ruk/core/options.h"
#include "runtime/toolconf.h"

namespace zel::ruk {

namespace {

// Nothing checks these types against the library: As only casts the address, so each signature
// must match the driver's export exactly.
typedef int32_t (*InitialiseFn)(void *window, uintptr_t store);
typedef int32_t (*IdleFn)();
typedef uintptr_t (*SetProgressFn)(DriverProgressFn fn, uintptr_t context);
typedef void (*ZeroProgressFn)();
typedef DriverYieldFn (*RegisterYieldFn)(DriverYieldFn fn, uintptr_t context);
typedef int32_t (*AciFn)(const char *text);
typedef int32_t (*IsProcessingSwiFn)();
typedef void (*SetStoppingFn)(int32_t flag);
typedef int32_t (*DownloadFn)(uint32_t *flags, const char *image);
typedef const char *(*ConsoleInitialiseFn)(const char *port, const char *speed, int32_t heartbeat);

template <class F>
F As(void *p) {
    return reinterpret_cast<F>(p);
}

// A name with its library extension (".dll", or the ".so" it stands for) takes none.
bool EndsWithDll(const std::string &name) {
    return (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0) ||
           (name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, ".so") == 0);
}

}  // namespace

// Version 1 binds as QEV10 and 2 to 150 as QEV15; 0, 151 or a missing export is refused.
int RukVersionRule(int exported, int32_t version) {
    if (!exported || version < 1 || version > 150) return QevDriver_Refused;
    return version == 1 ? QevDriver_QEV10 : QevDriver_QEV15;
}

void DriverSlots::ClearKept() {
    kept_module_ = aci_ = initialise_ = idle_ = set_progress_ = zero_progress_ = nullptr;
}

void DriverSlots::LookUpKept(void *module) {
    kept_module_ = module;
    aci_ = dl_symbol(module, "WinQEV_ACICommand");
    initialise_ = dl_symbol(module, "WinQEV_Initialise");
    idle_ = dl_symbol(module, "WinQEV_Idle");
    set_progress_ = dl_symbol(module, "WinQEV_SetProgressFunc");
    zero_progress_ = dl_symbol(module, "WinQEV_ZeroProgressValues");
}

// Returns 1 when bound, 0 when no library could be loaded and -1 when the driver was loaded but
// cannot be used. The slot's previous driver is released first, so a failure does not bring it
// back.
int DriverSlots::BindQevDriver(const std::string &file, int slot_number, toolconf_table *store) {
    DriverSlot &slot = Slot(slot_number);
    // Noted before Release gives the module up, so that it can still be compared with the kept
    // module below.
    void *freed = slot.driver.module;
    Release(slot);
    // The kept entries stay usable only while another slot holds their module.
    const bool kept_gone = freed && freed == kept_module_ && connection.driver.module != freed &&
                           configuration.driver.module != freed;

    int bound = Dbg_BindDriver(file.c_str(), RukVersionRule, &slot.driver);
    std::string loaded = file;
    if (bound == QevBind_NotLoaded) {
        // The name is tried as given first, then in the program directory. There "abc" becomes
        // "abc.dll", while "abc.so" stays as it is.
        loaded = program_directory_ + file + (EndsWithDll(file) ? "" : ".dll");
        bound = Dbg_BindDriver(loaded.c_str(), RukVersionRule, &slot.driver);
    }
    if (bound == QevBind_NotLoaded) {
        ui_.MessageBox("Cannot load QEV driver.", "QEV Driver load failed", gui::MB_OK | gui::MB_ICONEXCLAMATION);
        if (kept_gone) ClearKept();
        return 0;
    }
    slot.file = loaded;
    LookUpKept(slot.driver.module);
    if (bound == QevBind_Bound) {
        slot.vector = Dbg_DriverToolboxVector(&slot.driver, store, &slot.converter);
        if (slot.vector) return 1;
    }
    ui_.MessageBox("This version of the ZEL Debugger for Windows cannot use this driver (" + file +
                       "), please contact your supplier for a newer version.",
                   "Driver version mismatch", gui::MB_OK | gui::MB_ICONSTOP);
    slot.vector = nullptr;
    return -1;
}

void DriverSlots::FreeConverter(DriverSlot &slot) {
    if (slot.converter) QEVConv_Delete(slot.converter);
    slot.converter = nullptr;
}

// The slots may hold the same converter, so it is deleted only when the other slot does not point
// to it. The pointer is cleared either way.
void DriverSlots::Release(DriverSlot &slot) {
    // A converter shared with the other slot after a take-over is freed once.
    DriverSlot &other = &slot == &connection ? configuration : connection;
    if (slot.converter && slot.converter != other.converter) FreeConverter(slot);
    slot.converter = nullptr;
    Dbg_ReleaseDriver(&slot.driver);
    slot.vector = nullptr;
    slot.file.clear();
}

void DriverSlots::TakeOverConfiguration() {
    if (configuration.empty()) return;
    // A shared converter is about to be handed over, so the connection lets go of it before its
    // old driver is released.
    if (connection.converter == configuration.converter) connection.converter = nullptr;
    Release(connection);
    connection.driver = configuration.driver;
    // Loading the library again raises its reference count, so releasing one slot does not unload
    // the module under the other.
    connection.driver.module = dl_load(configuration.file.c_str());  // the connection's own reference
    connection.file = configuration.file;
    connection.vector = configuration.vector;
    connection.converter = configuration.converter;
    configuration.converter = nullptr;  // the connection owns it now
}

void DriverSlots::FreeAll() {
    Release(connection);
    Release(configuration);
    ClearKept();
}

// Returns 0 for success on the console path and 1 when that export is missing or gives no answer.
// A kept initialise entry comes first, and its own result is passed on.
int DriverSlots::QevDriverInitialise(void *window, toolconf_table *store) {
    uintptr_t argument = reinterpret_cast<uintptr_t>(store);
    // A connection with a converter gets the converter's configuration in place of the caller's
    // store.
    if (connection.converter) argument = reinterpret_cast<uintptr_t>(QEVConv_ConfigOf(connection.converter));
    if (initialise_) return As<InitialiseFn>(initialise_)(window, argument);
    // A remote link that is started from its port, line speed and
    // heartbeat instead: the port is the store's REMOTEPORT, else the
    // serial port's device.
    auto start = As<ConsoleInitialiseFn>(Dbg_DriverExport(&connection.driver, "WinQEV_ConsoleInitialise"));
    if (!start) return 1;
    std::string port;
    // Serial ports count from 1 and devices from 0: SERIALPORT 2 gives /dev/ttyS1, and both 1 and
    // 0 give /dev/ttyS0.
    if (const char *named = store ? toolconf_lookup(store, "REMOTEPORT") : nullptr) port = named;
    else port = "/dev/ttyS" + std::to_string(std::max(0L, toolconf_get_int(store, "SERIALPORT", 1) - 1));
    long speed = toolconf_get_int(store, "SERIALLINESPEED", 0);
    // Only 0 to 4 index the speed table; any other value is passed as "none".
    const char *speed_text = speed >= 0 && speed < 5 ? kLineSpeeds[speed] : "none";
    const char *answer = start(port.c_str(), speed_text, toolconf_get_bool(store, "HEARTBEAT", 1));
    remote_link_answer = answer ? answer : "";
    return answer ? 0 : 1;
}

int DriverSlots::QevDriverIdle() { return idle_ ? As<IdleFn>(idle_)() : 0; }

uintptr_t DriverSlots::QevDriverSetProgressFunc(DriverProgressFn fn, uintptr_t context) {
    return set_progress_ ? As<SetProgressFn>(set_progress_)(fn, context) : 0;
}

void DriverSlots::QevDriverZeroProgressValues() {
    if (zero_progress_) As<ZeroProgressFn>(zero_progress_)();
}

// True means only that the driver has the entry; what the entry returns is dropped.
bool DriverSlots::QevDriverRegisterYield(DriverYieldFn fn, uintptr_t context) {
    auto f = As<RegisterYieldFn>(Dbg_DriverExport(&connection.driver, "WinQEV_Register_Yield_Callback"));
    if (f) f(fn, context);
    return f != nullptr;
}

int DriverSlots::QevDriverIsProcessingSWI() {
    auto f = As<IsProcessingSwiFn>(Dbg_DriverExport(&connection.driver, "WinQEV_IsProcessingSWI"));
    return f ? f() : 0;
}

void DriverSlots::QevDriverSetStopping(int flag) {
    if (auto f = As<SetStoppingFn>(Dbg_DriverExport(&connection.driver, "WinQEV_SetStopping"))) f(flag);
}

// The driver reports back through flags, which start at 3 with an image and at 1 without. After a
// failure, flags left at 3 give symbols_only 0, and flags changed to 1 give 1. When the export is
// missing, symbols_only is not touched.
int DriverSlots::QevDriverDownload(const std::string &image, int &symbols_only) {
    auto f = As<DownloadFn>(Dbg_DriverExport(&connection.driver, "WinQEV_Download"));
    if (!f) return 1;
    uint32_t flags = image.empty() ? 1 : 3;
    symbols_only = 0;
    if (f(&flags, image.empty() ? nullptr : image.c_str()) == 0) return 0;
    symbols_only = (flags & 2) == 0 ? 1 : 0;
    return 1;
}

int DriverSlots::AciCommand(const char *text) { return aci_ ? As<AciFn>(aci_)(text) : 0; }

}  // namespace zel::ruk
