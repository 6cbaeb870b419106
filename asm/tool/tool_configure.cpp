/*
 * Opens the property sheet for a set of options by loading the pages library on demand and calling
 * its one entry. The pages receive a table of functions through which they reach the option rules,
 * and each of these wraps its call so that a failure becomes a plain answer. The loaded entry is
 * shared by all callers under a lock.
 */
#include "tool_configure.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/dynlib.h"
#include "runtime/c_entry.h"
#include "tool_install.h"
#include "tool_options.h"

namespace {

using zel::c_entry;

// No exception may leave through the table the pages call.
int32_t set_checked_value(toolenv *env, const char *key, const char *value) {
    return c_entry([&] { return int32_t(toolenv_set_checked_value(env, key, value)); }, 0);
}

int32_t key_disabled(const toolenv *env, const char *key) {
    // A failed check counts as disabled, so the page does not offer a setting it could not judge.
    return c_entry([&] { return int32_t(toolenv_key_disabled(env, key)); }, 1);
}

const char *get(const toolenv *env, const char *key) {
    return c_entry([&] { return toolenv_get(env, key); }, nullptr);
}

int32_t set(toolenv *env, const char *key, const char *value) {
    return c_entry([&] { return int32_t(toolenv_set(env, key, value)); }, 1);
}

int32_t command_line(const toolenv *env, char *buffer, int32_t size) {
    // The normal answer is the size with its terminating null, so 1 on failure reads as an empty
    // line.
    return c_entry([&] { return int32_t(build_command_line(env, buffer, size)); }, 1);
}

int32_t count_values(const toolenv *env, const char *key) {
    // The same -1 that a key without a value list gives.
    return c_entry([&] { return int32_t(toolenv_count_values(env, key)); }, -1);
}

int32_t enum_values(const toolenv *env, const char *key, zelasm_value_fn fn, void *user) {
    return c_entry([&] { return int32_t(toolenv_enum_values(env, key, fn, user)); }, 1);
}

void enumerate_prefix(const toolenv *env, const char *prefix, zelasm_prefix_fn fn, void *user) {
    c_entry([&] { toolenv_enumerate_prefix(env, prefix, fn, user); });
}

// The entries are matched by position, so their order must follow the members of the structure.
const zelasm_page_services services = {
    set_checked_value, key_disabled, get, set, command_line, count_values, enum_values, enumerate_prefix,
};

// Loaded once and never unloaded: its window classes must outlive every
// sheet, and it keeps the page that was active last.
std::mutex pages_lock;
// Stays null after a failed attempt, so a later call tries again.
zelasm_pages_configure_fn pages_configure = nullptr;

zelasm_pages_configure_fn load_pages() {
    // Held over the whole load, so two threads cannot both load the library.
    std::lock_guard<std::mutex> hold(pages_lock);
    if (pages_configure) return pages_configure;
    // Only a process that already runs the window toolkit gets the pages.
    void *toolkit = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!toolkit) return nullptr;
    dlclose(toolkit);  // drops the reference NOLOAD took
    std::string dir = tool_module_directory();
    if (dir.empty()) return nullptr;
    // The directory already ends in '/'.
    void *pages = zel::dl_load((dir + zelasm_pages_library).c_str());
    if (!pages) return nullptr;
    pages_configure = reinterpret_cast<zelasm_pages_configure_fn>(zel::dl_symbol(pages, zelasm_pages_configure_name));
    if (!pages_configure) zel::dl_free(pages);
    return pages_configure;
}

}  // namespace

const zelasm_page_services &zelasm_page_services_table() { return services; }

int32_t tool_configure(toolenv *env, void *parent_window) {
    if (!env || !parent_window) return 0;
    zelasm_pages_configure_fn configure = load_pages();
    if (!configure) return 0;
    // Any answer other than 1 counts as a cancelled sheet.
    return configure(&services, env, reinterpret_cast<uintptr_t>(parent_window)) == 1 ? 1 : 0;
}
