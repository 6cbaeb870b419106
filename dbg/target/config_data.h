// Configuration data files sent to the target, the target's
// configurations, and memory maps with the processor speed.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dbg/target/qev.h"
#include "dbg/target/toolbox.h"

int Dbg_LoadConfigData(ProcessorState *state, const char *path);
int Dbg_SendConfigData(DebuggerRoot *root, FILE *file);
int Dbg_SelectConfig(ProcessorState *state, uint32_t kind, const char *name, uint32_t version, uint32_t match,
                     uint32_t *out_version);
int Dbg_ListConfigs(ProcessorState *state,
                    int (*function)(ProcessorState *state, const QEVConfigEntry *entry, void *argument),
                    void *argument);
// "any" -> match 0; n -> match 1, exactly n; n+ -> match 2, n or later.
int Dbg_ParseConfigVersion(const char *text, uint32_t *out_match, uint32_t *out_version);
