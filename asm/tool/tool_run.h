// The run entry of the tool table: one assembly from an option table and
// an argument list, every message, dependency and size report going to the
// host's callback.
#ifndef ZEL_ASM_TOOL_RUN_H
#define ZEL_ASM_TOOL_RUN_H

#include <cstdint>

#include "project/kiv_message.h"
#include "project/toolenv.h"

// 0 success (also -config, -help, -vsn), 1 errors or failed options, 2 out
// of store, 8 too many errors or a fatal one, -1 stopped by the host.
// Callers on other threads wait for the run before them.
int32_t tool_run(int32_t argc, char **argv, toolenv *env, kiv_message_callback callback, void *user);

#endif
