// The assembler's run entry for an argument list: one complete run from
// the options to the totals, with every message sent to the host callback.
#ifndef ZEL_ASM_ASM_RUN_H
#define ZEL_ASM_ASM_RUN_H

#include <cstddef>

#include "diag.h"

// Runs the assembler with argv[0] as the program and argv[1..] as its
// words. 0 success (also after help or version), 1 when errors were
// reported or the options failed.
int asm_run_arguments(int argc, char **argv, asm_message_callback callback, void *user);

// The same with the top-level source served from memory (benchmarks):
// name is the source's name as diagnostics report it.
int asm_run_memory(int argc, char **argv, const char *name, const char *text, size_t length,
                   asm_message_callback callback, void *user);

// The start of every run: the sink, the store and every per-run setting.
void asm_run_reset(asm_message_callback callback, void *user);
// The end of every run, whatever happened: files closed (a half-written
// object removed), lists and store freed.
void asm_run_cleanup();

// Fills every slot of the dispatch table that the assembler has built.
void asm_install_dispatch();

#endif
