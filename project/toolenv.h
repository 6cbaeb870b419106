// The option table through which a tool is configured: string keys whose
// values carry an operator character first ("=", "#", "?" or "^"), plus a
// baseline copy of each value so that only changes are written back.
// The same code is built into the engine and into every tool shared
// object; both sides allocate texts and entries with malloc, so a table
// made by one side may be changed and freed by the other.
#pragma once
#include <cstdint>
#include <cstddef>

struct toolenv_entry {
    toolenv_entry *next;  // next in the bucket
    char *key;
    char *value;     // operator first; none for a removed key
    char *baseline;  // may be the same text as value
};

struct toolenv {
    toolenv_entry **buckets;
    uint32_t bucket_count;  // a power of two, at least 8
    uint32_t key_count;     // keys with a value; sizes copies
};

// Flags of toolenv_update.
enum : unsigned {
    toolenv_lookup = 1,    // look up only
    toolenv_handover = 2,  // key and value were allocated with malloc; the table owns them
};

toolenv *toolenv_create(uint32_t minimum_buckets);
void toolenv_destroy(toolenv *table);
toolenv_entry *toolenv_update(toolenv *table, const char *key, const char *value, unsigned flags);
const char *toolenv_get(const toolenv *table, const char *key);
int toolenv_put(toolenv *table, const char *key, char op, const char *text);
int toolenv_set(toolenv *table, const char *key, const char *value);
int toolenv_put_lines(toolenv *table, const char *text);
void toolenv_set_baseline(toolenv *table);
toolenv *toolenv_copy(const toolenv *table);
int toolenv_write_changes(const toolenv *table, char *buffer, int size);
int toolenv_enumerate(const toolenv *table, int (*fn)(void *user, const char *key, const char *value), void *user);

// The bucket hash of a key.
uint32_t toolenv_hash(const char *key);
// A malloc'd copy of n bytes of text (zero-terminated), for handed-over texts.
char *toolenv_strndup(const char *text, size_t n);
