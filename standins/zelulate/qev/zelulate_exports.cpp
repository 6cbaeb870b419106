// zelulate.so: the simulator target's exports.
#include "runtime/c_entry.h"
#include "sim_target.h"

extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) {
    return zel::c_entry([] { return zelulate::sim_vector("ZELULATE"); }, nullptr);
}

extern "C" __attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }

// The window debugger's Target page lists only libraries that say they are drivers.
extern "C" __attribute__((visibility("default"))) int32_t WinQEV_Valid_QEV_DLL(void) { return 1; }

// The host's yield function, called while a program runs so that the host
// can serve its windows and ask for the stop.
extern "C" __attribute__((visibility("default"))) zelulate::SimYieldFn WinQEV_Register_Yield_Callback(
    zelulate::SimYieldFn fn, uintptr_t context) {
    return zelulate::sim_register_yield(fn, context);
}
