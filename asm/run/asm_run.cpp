// The run entry: options, output files, the assembly and the clean-up that
// follows it whatever happened.
#include "asm_run.h"

#include <string>

#include "asm_state.h"
#include "cli.h"
#include "condasm.h"
#include "debug_tables.h"
#include "depend.h"
#include "driver.h"
#include "expr.h"
#include "getdir.h"
#include "instructions.h"
#include "dispatch.h"
#include "listing.h"
#include "listing_pager.h"
#include "literals.h"
#include "local_label.h"
#include "macro.h"
#include "object_dispatch.h"
#include "object_output.h"
#include "p1dir.h"
#include "p2dir.h"
#include "selftest.h"
#include "store.h"
#include "symbols.h"

namespace {
// The slot in expr_dispatch takes a function of the area number alone, so this adapter supplies
// the second argument of code_area_base as null.
uint32_t area_base(uint32_t area_number) { return code_area_base(area_number, nullptr); }
}  // namespace

// Must follow the clearing of asm_dispatch in asm_run_reset, which would otherwise wipe the slots
// set here.
void asm_install_dispatch() {
    // Relocations and area bases of expressions go to the object output.
    expr_dispatch.code_add_relocation = code_add_relocation;
    expr_dispatch.code_area_base = area_base;
    asm_dispatch.run_pass = asm_run_pass;
    asm_dispatch.p1dir = p1dir_p1dir;
    asm_dispatch.p2dir = p2dir_process;
    code_install_dispatch();
    instructions_install_dispatch();
    macro_install_dispatch();
    listing_install_dispatch();
    asm_dispatch.selftest_check = selftest_check;
    asm_dispatch.predeclare_registers = sym_predeclare_registers;
}

// The order matters at both ends: asm_state is replaced first, so that what the modules set in it
// afterwards stays, and the dispatch table is emptied and refilled last, so that no handler put in
// by an earlier run survives.
void asm_run_reset(asm_message_callback callback, void *user) {
    asm_state = AsmState();
    diag_reset_run(callback, user);
    store_set_limit(0);
    store_init();
    driver_reset_run();
    cli_reset_run_options();
    sym_clear_all();
    condasm_reset();
    macro_free_all();
    local_label_free();
    local_label_reset();
    literal_pool_reset();
    code_reset_areas();
    debug_free();
    depend_reset_run();
    selftest_reset();
    directives_reset_based();
    getdir_reset_incbin(1);
    listing_clear();
    listing_pager_reset();
    expr_reset_run();
    asm_dispatch = AsmDispatch();
    asm_install_dispatch();
}

// Runs after success, failed options and AsmAbort alike, so it has to cope with a run that opened
// nothing. The store goes last because the symbol table still refers to its blocks until it is
// cleared.
void asm_run_cleanup() {
    asm_close_output(1);
    depend_close();
    // The symbols are store blocks, released with the store below: the
    // table is only forgotten, not freed block by block.
    sym_clear_all();
    condasm_reset();
    cli_close_output_files();
    asm_settings.memory_files = nullptr;
    asm_free_run_lists();
    store_release();
}

// The caller owns the returned lock and keeps the run state for as long as that object lives. The
// mutex is not recursive, so a thread that holds it must not ask again, for instance by starting a
// run from its message callback.
std::unique_lock<std::mutex> asm_run_exclusive() {
    static std::mutex run_mutex;
    return std::unique_lock<std::mutex>(run_mutex);
}

namespace {

int run_from(int argc, char **argv, const std::vector<asm_memory_file> &files, int memory_only, long line_limit,
             asm_message_callback callback, void *user) {
    // Declared before everything else so that it is released last, after asm_run_cleanup has
    // finished with the shared state.
    std::unique_lock<std::mutex> exclusive = asm_run_exclusive();
    asm_run_reset(callback, user);
    int failed = 0;
    try {
        cli_option_list options;
        int r = cli_parse_command_line(argc, argv, &options);
        if (r == 0) {
            failed = 1;
        } else if (r == 1) {
            // The first memory file replaces a source named on the command line. Only a pointer to
            // the caller's vector is kept, and asm_run_cleanup sets it back to null.
            if (!files.empty()) {
                asm_settings.source = files.front().name;
                asm_settings.memory_files = &files;
                asm_settings.memory_only = memory_only;
                asm_settings.line_limit = line_limit;
            }
            std::string object;
            if (!cli_open_output_files(&object)) {
                failed = 1;
            } else {
                asm_asm(object.c_str());
                failed = asm_diag.error_count > 0;
                // Asked while the files are still open. A failed write fails the run even without
                // assembly errors, and the object is then removed.
                if (!cli_output_files_written()) {
                    failed = 1;
                    code_remove_object_file(object.c_str());
                }
            }
        }
    } catch (const AsmAbort &) {
        // The diagnostics have been given; whatever was half written goes.
        failed = 1;
    }
    asm_run_cleanup();
    return failed;
}

}  // namespace

int asm_run_memory(int argc, char **argv, const char *name, const char *text, size_t length,
                   asm_message_callback callback, void *user) {
    std::vector<asm_memory_file> files;
    // The text is copied by length, so it needs no terminating null. A null name leaves the list
    // empty, and the run then behaves like asm_run_arguments.
    if (name) files.push_back({name, std::string(text, length)});
    return run_from(argc, argv, files, 0, 0, callback, user);
}

int asm_run_memory_files(int argc, char **argv, const std::vector<asm_memory_file> &files, long line_limit,
                         asm_message_callback callback, void *user) {
    return run_from(argc, argv, files, 1, line_limit, callback, user);
}

int asm_run_arguments(int argc, char **argv, asm_message_callback callback, void *user) {
    return run_from(argc, argv, {}, 0, 0, callback, user);
}
