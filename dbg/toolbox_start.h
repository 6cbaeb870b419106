// dbg/, the toolbox's start-up floor: making and taking down a toolbox
// instance (Dbg_Initialise, Dbg_Finalise), which binds every floor below
// it together: the target modules opened with the processor modules that
// support them, the "#" image, the memory map and the configuration data.
// Includes every floor below; only the command language (dbg/cmd) sits
// above it.
#pragma once
#include "dbg/target/toolbox.h"

// Start and take-down. generic_underscore_modules is the front end's
// choice for module types beginning with '_': the generic Zel support (the
// window debugger) or none, which ends the opening with 4123 (the console
// debugger).
int Dbg_Initialise(zel::toolconf_table *config, const QEVHostOSInterface *host, Dbg_ResultHook hook,
                   const QEVProcVec *vector, ProcessorState **out_state, QEVErrorCallback error_callback,
                   int generic_underscore_modules = 1);
// The third argument is accepted for the front ends and not used.
void Dbg_Finalise(ProcessorState *state, int target_dead, QEVErrorCallback unused = nullptr);

typedef int (*Dbg_Opener)(DebuggerRoot *root, ProcessorInit init, zel::toolconf_table *config,
                          const QEVHostOSInterface *host, const QEVProcVec *vector, const char *name,
                          const QEVHandle *handle);
int Dbg_OpenTargetModules(DebuggerRoot *root, Dbg_Opener opener);
// Takes a processor off its agent, and an agent off its root, freeing them.
int Dbg_FreeAgent(TargetAgent *agent);
int Dbg_FreeProcessor(ProcessorState *state);

// The process-wide state left (the last debug-data error position and the
// symbol blocks) back to its start (test isolation).
void Dbg_ResetSingleInstanceState();
