// zelasm.so: the tool table every host binds through the export toolinit.
#include <cerrno>
#include <cstdio>
#include <new>

#include "project/tool_entry.h"
#include "tool_configure.h"
#include "tool_install.h"
#include "tool_options.h"
#include "tool_run.h"

namespace {

int32_t tool_finalise(tool_entry_table *) {
    toolenv_free_defaults_copy();
    return 0;
}

// No exception may leave through the table.
toolenv *new_toolenv() {
    try {
        return toolenv_new_with_defaults();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int32_t merge(toolenv *env, const char *text) {
    try {
        return toolenv_merge(env, text);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int32_t serialise(toolenv *env, char *buffer, int32_t size) { return toolenv_write_changes(env, buffer, size); }

int32_t save_installation(toolenv *env) {
    try {
        return toolenv_save_installation(env);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

tool_entry_table zelasm_table = {
    tool_finalise,        tool_run,  new_toolenv,       toolenv_destroy, merge,
    toolenv_set_baseline, serialise, save_installation, tool_configure,  nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tool_entry_table *toolinit(void) {
    // The next new table or "$" merge makes a fresh copy of the defaults.
    toolenv_free_defaults_copy();
    return &zelasm_table;
}

// A greeting for checking that the library loads: on this host the message
// goes to standard error instead of a message box.
extern "C" __attribute__((visibility("default"))) void Test(void) {
    std::fprintf(stderr, "Hello from%s in TavQAsm\n", program_invocation_short_name);
    std::fflush(stderr);
}
