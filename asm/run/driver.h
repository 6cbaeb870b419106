// The assembler driver: one complete assembly of a source file (and every
// file it pulls in with GET or INCLUDE) in two passes into an object file,
// with the include-directory list, the source cache and the predefinitions.
#ifndef ZEL_ASM_DRIVER_H
#define ZEL_ASM_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run_settings.h"

// The settings and driver state of a fresh run.
void driver_reset_run();
void asm_add_include_dirs(const char *text);
void asm_add_predefinition(const char *text);
void asm_free_run_lists();

// One assembly into the object path; the error count tells the outcome.
void asm_asm(const char *object_name);
// Assembles one file in the current pass; always 1.
int asm_run_pass(const char *name, int nested, int pass);
// Closes the object (removing it when asked) and releases the run's lists.
void asm_close_output(int remove);

#endif
