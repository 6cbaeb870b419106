// The configuration store: a hierarchical, case-insensitive table of
// name=value texts with sub-tables and a parent chain, shared by the
// debuggers, their window layer and the debug targets.
#pragma once
#include <cstdio>
#include <memory>
#include <vector>

namespace zel {

struct toolconf_table;

// One slot of a table. A free slot has no name; names are kept upper-cased.
struct toolconf_entry {
    std::unique_ptr<char[]> name;
    std::unique_ptr<char[]> value;  // none for a name without value
    std::unique_ptr<toolconf_table> child;
};

// A table of slots (a power of two) found by hashing the name; the parent
// is where look-ups go on when a name is not here.
struct toolconf_table {
    std::vector<toolconf_entry> entries;
    toolconf_table *parent = nullptr;

    int size() const { return int(entries.size()); }
    ~toolconf_table();  // frees deep sub-table chains without recursion
};

// The value argument of toolconf_set: a text for types 0 and 5, a number
// for the others.
struct toolconf_value {
    const char *text = nullptr;
    unsigned long number = 0;
    toolconf_value(const char *t) : text(t) {}
    toolconf_value(long n) : number((unsigned long)n) {}
    toolconf_value(unsigned long n) : number(n) {}
    toolconf_value(int n) : number((unsigned long)(long)n) {}
    toolconf_value(unsigned n) : number(n) {}
};

enum : int { toolconf_replace_bit = 0x100 };

using toolconf_enum_fn = int (*)(toolconf_table *table, const char *name, const char *value, toolconf_table *child,
                                 FILE *stream);

// A table with the given slot count (-1: 16); none when memory is short.
toolconf_table *toolconf_new(int slots);
toolconf_table *toolconf_create(int slots);
void toolconf_free(toolconf_table *table);

// Defines "name", "name=value" or "a:b:c=value" (':' descends into
// sub-tables made on demand). An explicit value overrides the text's.
// Without replace only a missing value is filled: the first definition wins.
toolconf_entry *toolconf_define(toolconf_table *table, const char *text, const char *value, int replace);
toolconf_table *toolconf_define_line(toolconf_table *table, const char *text);
// Defines the text and answers the entry's sub-table, made when missing.
toolconf_table *toolconf_subtable(toolconf_table *table, const char *text);

// The value of a name here or in the nearest parent that has it; "" for a
// name without value; none when absent everywhere.
const char *toolconf_lookup(const toolconf_table *table, const char *name);

// Calls fn for every entry in slot order; 0 when fn stopped the walk.
int toolconf_enumerate(toolconf_table *table, toolconf_enum_fn fn, FILE *stream);

// Stores a value as text by the low byte of type: 0, 5 the text; 1, 6, 7
// "%lu"; 2 "%ld"; 3 TRUE/FALSE; 4 "%lx"; others "". Bit 0x100 replaces.
toolconf_table *toolconf_set(toolconf_table *table, const char *name, int type, toolconf_value value);
toolconf_table *toolconf_replace(toolconf_table *table, const char *name, int type, toolconf_value value);
toolconf_table *toolconf_replace_string(toolconf_table *table, const char *name, const char *text);

int toolconf_get_bool(const toolconf_table *table, const char *name, int dflt);
long toolconf_get_int(const toolconf_table *table, const char *name, long dflt);
unsigned long toolconf_get_unsigned(const toolconf_table *table, const char *name, unsigned long dflt);
long toolconf_get_hex(const toolconf_table *table, const char *name, long dflt);

int toolconf_parse_bool(const char *text, int dflt);
// A number with an optional fraction and K, M or G suffix; binary != 0
// multiplies by powers of 1024, else of 1000.
unsigned long toolconf_parse_size(const char *text, int binary);
// Sets bit when the text reads as the sense, clears it when it reads as
// the other value; no text leaves the flags alone.
unsigned toolconf_flag_from_bool(const char *text, unsigned flags, unsigned bit, int sense);

// The text file form: see toolconf_file.cpp.
toolconf_table *toolconf_read_file(toolconf_table *table, const char *path);
int toolconf_write_file(toolconf_table *table, const char *path);
const char *config_read_line(FILE *file);

}  // namespace zel
