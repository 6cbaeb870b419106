// zelasm.so: the tool table every host binds through the export toolinit.
#include <cerrno>
#include <cstdio>

#include "project/tool_entry.h"
#include "runtime/c_entry.h"
#include "tool_configure.h"
#include "tool_install.h"
#include "tool_options.h"
#include "tool_run.h"

namespace {

using zel::c_entry_of;

int32_t tool_finalise(tool_entry_table *) {
    toolenv_free_defaults_copy();
    return 0;
}

// No exception leaves through the table: a failed run answers 2, as one
// out of memory does.
tool_entry_table zelasm_table = {
    c_entry_of<tool_finalise, 0>,
    c_entry_of<tool_run, 2>,
    c_entry_of<toolenv_new_with_defaults, nullptr>,
    c_entry_of<toolenv_destroy>,
    c_entry_of<toolenv_merge, 1>,
    c_entry_of<toolenv_set_baseline>,
    c_entry_of<toolenv_write_changes, 0>,
    c_entry_of<toolenv_save_installation, 1>,
    c_entry_of<tool_configure, 0>,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tool_entry_table *toolinit(void) {
    return zel::c_entry(
        [] {
            // The next new table or "$" merge makes a fresh copy of the defaults.
            toolenv_free_defaults_copy();
            return &zelasm_table;
        },
        nullptr);
}

// A greeting for checking that the library loads: on this host the message
// goes to standard error instead of a message box.
extern "C" __attribute__((visibility("default"))) void Test(void) {
    std::fprintf(stderr, "Hello from%s in TavQAsm\n", program_invocation_short_name);
    std::fflush(stderr);
}
