// gateway.so: the ten WinQEV_ exports of the probe gateway.
#include "razevoz/gateway.h"
#include "razevoz/gateway_exports.h"

#define GATEWAY_EXPORT extern "C" __attribute__((visibility("default")))

GATEWAY_EXPORT int32_t WinQEV_Initialise(void *host_arg, uintptr_t) {
    // Channel viewers start here once they exist.
    (void)host_arg;
    return 1;
}

GATEWAY_EXPORT int32_t WinQEV_ConfigurationMethod(void) { return 2; }

GATEWAY_EXPORT int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }

GATEWAY_EXPORT const QEVProcVec *WinQEV_GetQEVProcVec(void) { return razevoz_vector(); }

// The configuration dialog is not built yet: the store is kept and the
// answer is Cancel.
GATEWAY_EXPORT int32_t WinQEV_Config(zel::toolconf_table *config, void *parent) {
    if (config) razevoz_config = config;
    (void)parent;
    return 0;
}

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

GATEWAY_EXPORT void WinQEV_ZeroProgressValues(void) {
    razevoz_the_progress.read = 0;
    razevoz_the_progress.written = 0;
}

GATEWAY_EXPORT razevoz_yield_fn WinQEV_Register_Yield_Callback(razevoz_yield_fn fn, uintptr_t context) {
    razevoz_yield_function = fn;
    razevoz_yield_context = context;
    return fn;
}
