// zelasm's option table: its keys and their 25 defaults, the merge texts a
// host passes, the rules under which keys may be stored, greyed keys and
// offered values, the equivalent command line, and the free-text key .etc.
#ifndef ZEL_ASM_TOOL_OPTIONS_H
#define ZEL_ASM_TOOL_OPTIONS_H

#include <string>

#include "project/toolenv.h"

struct toolenv_default_row {
    const char *key;
    const char *value;  // operator first
};

enum { TOOLENV_DEFAULT_ROWS = 25 };
// The defaults in the order they are stored, then an empty row.
extern const toolenv_default_row toolenv_defaults_table[TOOLENV_DEFAULT_ROWS + 1];

// Stores the defaults, normalises .etc and keeps a copy as the cached
// defaults; 0.
int toolenv_load_defaults(toolenv *env);
// A table of 64 buckets holding the defaults; none when it cannot be made.
toolenv *toolenv_new_with_defaults();
// Drops the cached defaults copy (toolinit and finalise).
void toolenv_free_defaults_copy();
// The key differs from the cached defaults (absent there, or another value).
bool toolenv_differs_from_default(const char *key, const char *value);

// "$" reloads the defaults; "*" merges the installation settings file, "*"
// and a path merges that file; other texts are lines key<op>value. 0, or 1
// at the first line without an operator (or when memory runs out).
int toolenv_read_text(toolenv *env, const char *text);
// toolenv_read_text, then .etc is normalised when it succeeded.
int toolenv_merge(toolenv *env, const char *text);
// Options typed into .etc that have keys of their own become those keys;
// every changed key the pages do not show is folded back into .etc.
void toolenv_normalise_etc(toolenv *env);
// 1 for the keys the configuration pages show.
int toolenv_key_on_pages(const char *key);

// 0 refused, 1 stored, 2 stored and other keys changed.
int toolenv_set_checked(toolenv *env, const char *key, char op, const char *text);
int toolenv_set_checked_value(toolenv *env, const char *key, const char *value);
int toolenv_key_disabled(const toolenv *env, const char *key);
// The value (operator first) or none; *greyed is set only when the key exists.
const char *toolenv_get_state(const toolenv *env, const char *key, int *greyed);

// Values a page may offer for -regnames, -cpu, -arch and -fpu.
int toolenv_count_values(const toolenv *env, const char *key);
int toolenv_enum_values(const toolenv *env, const char *key, int (*fn)(void *user, const char *key, const char *value),
                        void *user);
// Every key with the prefix; "-I." keys in ascending index order.
void toolenv_enumerate_prefix(const toolenv *env, const char *prefix,
                              int (*fn)(void *user, const char *key, const char *value, int greyed), void *user);

// The equivalent command line; answers its length plus one and writes it
// (terminated) only when it fits.
int build_command_line(const toolenv *env, char *buffer, int size);
std::string toolenv_command_line(const toolenv *env);

// The option word a key stands for: the key up to its first '.' that is
// followed by one of the given characters' classes (letters and digits, and
// '-' when dash is set); "-PD." and "-I." keys always give "-PD" and "-I".
std::string toolenv_key_stem(const char *key, bool dash);
// The include index of a "-I." key (its hexadecimal number).
unsigned long toolenv_include_index(const char *key);

#endif
