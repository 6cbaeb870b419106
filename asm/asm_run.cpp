// The run entry: options, output files, the assembly and the clean-up that
// follows it whatever happened.
#include "asm_run.h"

#include <string>

#include "asm_state.h"
#include "cli.h"
#include "condasm.h"
#include "directives.h"
#include "driver.h"
#include "expr.h"
#include "instructions.h"
#include "line_process.h"
#include "listing.h"
#include "macro.h"
#include "object_output.h"
#include "selftest.h"
#include "store.h"
#include "symbols.h"

namespace {
// Fits code_area_base to the one-argument slot of the expression dispatch by passing null as its
// second argument.
uint32_t area_base(uint32_t area_number) { return code_area_base(area_number, nullptr); }
}  // namespace

// Runs at the start of each run. The two expression slots are written only while empty, so a
// function put there earlier stays in place.
void asm_install_dispatch() {
    // Relocations and area bases of expressions go to the object output.
    if (!expr_dispatch.code_add_relocation) expr_dispatch.code_add_relocation = code_add_relocation;
    if (!expr_dispatch.code_area_base) expr_dispatch.code_area_base = area_base;
    directives_install_dispatch();
    code_install_dispatch();
    instructions_install_dispatch();
    macro_install_dispatch();
    listing_install_dispatch();
    asm_dispatch.selftest_check = selftest_check;
}

void asm_run_reset(asm_message_callback callback, void *user) {
    diag_set_sink(callback, user);
    store_init();
    asm_init_run();
    asm_reset_option_flags();
    cli_reset_run_options();
    asm_install_dispatch();
    // Zeroed last, so nothing counted by the steps above can make the coming run fail.
    asm_diag.warning_count = asm_diag.error_count = 0;
}

void asm_run_cleanup() {
    asm_close_output(1);
    depend_close();
    sym_free_all();
    condasm_reset();
    cli_close_output_files();
    asm_settings.memory_text = nullptr;
    asm_settings.memory_length = 0;
    asm_free_run_lists();
    // The store goes last: GET records on the structure stack point to file names kept in it, so
    // the stack is emptied first.
    store_release();
}

int asm_run_memory(int argc, char **argv, const char *name, const char *text, size_t length,
                   asm_message_callback callback, void *user) {
    asm_run_reset(callback, user);
    int failed = 0;
    try {
        cli_option_list options;
        int r = cli_parse_command_line(argc, argv, &options);
        // 0 means the options failed and 1 that there is a source to assemble. Another result, as
        // after help or version, assembles nothing and leaves the status at 0.
        if (r == 0) {
            failed = 1;
        } else if (r == 1) {
            // With a null name the source named by the options stands. The text is not copied
            // here, so it must outlive the call.
            if (name) {
                asm_settings.source = name;
                asm_settings.memory_text = text;
                asm_settings.memory_length = length;
            }
            std::string object;
            if (!cli_open_output_files(&object)) {
                failed = 1;
            } else {
                asm_asm(object.c_str());
                // Warnings alone do not fail the run.
                failed = asm_diag.error_count > 0;
            }
        }
    } catch (const AsmAbort &) {
        // The diagnostics have been given; whatever was half written goes.
        failed = 1;
    }
    // Reached after a normal end and after an AsmAbort alike.
    asm_run_cleanup();
    return failed;
}

int asm_run_arguments(int argc, char **argv, asm_message_callback callback, void *user) {
    return asm_run_memory(argc, argv, nullptr, nullptr, 0, callback, user);
}
