// The table of nine operations that a tool shared object's exported
// `toolinit` hands to its host. Hosts address the entries by position;
// the table ends with an empty entry.
#pragma once
#include <cstdint>

#include "kiv_message.h"
#include "toolenv.h"

extern "C" {

struct tool_entry_table {
    int32_t (*finalise)(tool_entry_table *self);
    int32_t (*run)(int32_t argc, char **argv, toolenv *options, kiv_message_callback callback, void *user);
    toolenv *(*toolenv_new)(void);
    void (*toolenv_delete)(toolenv *options);
    int32_t (*merge)(toolenv *options, const char *text);
    void (*set_baseline)(toolenv *options);
    int32_t (*serialise)(toolenv *options, char *buffer, int32_t size);
    int32_t (*save_installation)(toolenv *options);
    int32_t (*configure)(toolenv *options, void *parent_window);
    void *end;  // always none
};

typedef tool_entry_table *(*toolinit_function)(void);

}  // extern "C"

// Name of the export every tool shared object provides.
constexpr const char kiv_toolinit_name[] = "toolinit";
