// gateway.so: the ten WinQEV_ exports of the probe gateway.
#include <cstdio>
#include <exception>

#include "razevoz/channel_viewers.h"
#include "razevoz/config_dialogs.h"
#include "razevoz/gateway.h"
#include "razevoz/gateway_exports.h"
#include "razevoz/gateway_view.h"

#define GATEWAY_EXPORT extern "C" __attribute__((visibility("default")))

// Starts the enabled channel viewers. Only a host with a window gets
// message boxes, and only then is the view loaded.
GATEWAY_EXPORT int32_t WinQEV_Initialise(void *host_arg, uintptr_t) {
    // Exceptions end here because the caller is a C interface. The answer is 1 even if a viewer
    // could not be started.
    try {
        // Without a host window the opener is null, so this object has no means of loading the
        // view.
        razevoz_ui_on_demand boxes(host_arg ? razevoz_view_open : nullptr, razevoz_view_close, host_arg);
        razevoz_viewers_ensure_loaded();
        razevoz_start_viewers(host_arg);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "gateway: %s\n", e.what());
    } catch (...) {}
    return 1;
}

GATEWAY_EXPORT int32_t WinQEV_ConfigurationMethod(void) { return 2; }

GATEWAY_EXPORT int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }

GATEWAY_EXPORT const QEVProcVec *WinQEV_GetQEVProcVec(void) { return razevoz_vector(); }

// Dialog 101 on the store; parent is the host's QWidget or none.
GATEWAY_EXPORT int32_t WinQEV_Config(zel::toolconf_table *config, void *parent) {
    // The table is kept by pointer for later calls, so it must outlive them. A null argument falls
    // back on the one given before.
    if (config) razevoz_config = config;
    if (!razevoz_config) return 0;
    zel::gui::UiServices *ui = razevoz_view_open(parent);
    if (!ui) return 0;
    int32_t result = 0;
    // The catch blocks let control reach the close below even after an exception, with the result
    // still 0.
    try {
        result = razevoz_run_config(*ui, razevoz_config);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "gateway: %s\n", e.what());
    } catch (...) {}
    razevoz_view_close(ui);
    return result;
}

// Returns the function just set, not the one it replaces. The context is stored with the progress
// counts.
GATEWAY_EXPORT razevoz_progress_fn WinQEV_SetProgressFunc(razevoz_progress_fn fn, uintptr_t context) {
    razevoz_progress_function = fn;
    razevoz_the_progress.context = context;
    return fn;
}

GATEWAY_EXPORT const char *WinQEV_Get_DLL_Description(void) {
    return "Connect the ZEL Debugger to the HP Razevoz Probe Application programs must be linked with the OVK2.1 "
           "C library.";
}

GATEWAY_EXPORT int32_t WinQEV_Valid_QEV_DLL(void) { return 1; }

// Clears the two counts but leaves the callback and its context in place.
GATEWAY_EXPORT void WinQEV_ZeroProgressValues(void) {
    razevoz_the_progress.read = 0;
    razevoz_the_progress.written = 0;
}

// The context is handed back to fn on each yield, so it must stay valid while fn is registered.
GATEWAY_EXPORT razevoz_yield_fn WinQEV_Register_Yield_Callback(razevoz_yield_fn fn, uintptr_t context) {
    razevoz_yield_function = fn;
    razevoz_yield_context = context;
    return fn;
}
