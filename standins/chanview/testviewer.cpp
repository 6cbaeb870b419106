// A channel viewer that does nothing but record how it was started.
#include "chanview.h"

#define CHANVIEW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
chanview_record g_record;
}  // namespace

CHANVIEW_EXPORT chanview_record *chanview_calls(void) { return &g_record; }

CHANVIEW_EXPORT const char *HOV_Description(void) { return "Test channel viewer"; }

CHANVIEW_EXPORT int32_t HOV_Init(void *host_arg, void *gateway_module) {
    g_record.init_calls++;
    g_record.host_arg = host_arg;
    g_record.module = gateway_module;
    return 1;
}

#ifndef CHANVIEW_NO_CLOSE
CHANVIEW_EXPORT int32_t HOV_Close(void) {
    g_record.close_calls++;
    return 1;
}
#endif
