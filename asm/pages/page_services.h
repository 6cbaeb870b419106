// What zelasm.so hands its configuration pages: the option table's rules
// and lookups, so that the pages library carries no assembler code and the
// rules and cached defaults stay the tool's own. Crosses the boundary
// between the two shared objects.
#pragma once
#include <cstdint>

struct toolenv;

extern "C" {

typedef int32_t (*zelasm_value_fn)(void *user, const char *key, const char *value);
typedef int32_t (*zelasm_prefix_fn)(void *user, const char *key, const char *value, int32_t greyed);

struct zelasm_page_services {
    // 0 refused, 1 stored, 2 stored and other keys changed.
    int32_t (*toolenv_set_checked_value)(toolenv *env, const char *key, const char *value);
    int32_t (*toolenv_key_disabled)(const toolenv *env, const char *key);
    // The value, operator first, or none.
    const char *(*toolenv_get)(const toolenv *env, const char *key);
    int32_t (*toolenv_set)(toolenv *env, const char *key, const char *value);
    // The length of the equivalent command line plus one; written only when it fits.
    int32_t (*build_command_line)(const toolenv *env, char *buffer, int32_t size);
    // -1 for a key without a list of offered values.
    int32_t (*toolenv_count_values)(const toolenv *env, const char *key);
    int32_t (*toolenv_enum_values)(const toolenv *env, const char *key, zelasm_value_fn fn, void *user);
    void (*toolenv_enumerate_prefix)(const toolenv *env, const char *prefix, zelasm_prefix_fn fn, void *user);
};

// The export of zelasm_pages.so: runs the property sheet on the table;
// 1 after OK, else 0. parent is the host's main window (a QWidget).
typedef int32_t (*zelasm_pages_configure_fn)(const zelasm_page_services *services, toolenv *env, uintptr_t parent);

}  // extern "C"

constexpr const char zelasm_pages_library[] = "zelasm_pages.so";
constexpr const char zelasm_pages_configure_name[] = "zelasm_pages_configure";
