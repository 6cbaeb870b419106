// A library that says it is a target but has no procedure vector.
#include "dbg/target/qev.h"

extern "C" __attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }
