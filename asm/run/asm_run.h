// The assembler's run entry for an argument list: one complete run from
// the options to the totals, with every message sent to the host callback.
#ifndef ZEL_ASM_ASM_RUN_H
#define ZEL_ASM_ASM_RUN_H

#include <cstddef>
#include <mutex>
#include <vector>

#include "diag.h"

// The run state belongs to the process: every run entry holds this lock for
// the whole run, so that a caller on a second thread waits its turn.
std::unique_lock<std::mutex> asm_run_exclusive();

struct asm_memory_file;

// Runs the assembler with argv[0] as the program and argv[1..] as its
// words. 0 success (also after help or version), 1 when errors were
// reported or the options failed.
int asm_run_arguments(int argc, char **argv, asm_message_callback callback, void *user);

// The same with the top-level source served from memory (benchmarks):
// name is the source's name as diagnostics report it.
int asm_run_memory(int argc, char **argv, const char *name, const char *text, size_t length,
                   asm_message_callback callback, void *user);

// A run whose sources all come from memory (fuzzing): files[0] is the
// top-level source, GET and LNK find the others by name, nothing is read
// from the disk, and a pass is abandoned after line_limit lines.
int asm_run_memory_files(int argc, char **argv, const std::vector<asm_memory_file> &files, long line_limit,
                         asm_message_callback callback, void *user);

// The start of every run, and of every test of the core: the run state,
// diagnostics, settings and each module's own state as a fresh process
// has them, the store empty, every dispatch slot filled.
void asm_run_reset(asm_message_callback callback, void *user);
// Fills every dispatch slot with the assembler's own handler.
void asm_install_dispatch();

// The end of every run, whatever happened: files closed (a half-written
// object removed), lists and store freed.
void asm_run_cleanup();

#endif
