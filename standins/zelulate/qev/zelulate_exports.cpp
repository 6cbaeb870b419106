// zelulate.so: the simulator target's exports.
#include "sim_target.h"

extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) {
    return zelulate::sim_vector("ZELULATE");
}

extern "C" __attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }
