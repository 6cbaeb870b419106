// The project model: a project handle owning a pool, a name table of typed
// entries, one list per kind, build-step patterns and the steps made from
// them, and variables in nested scopes.  Hosts use only the kiv_ operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "kiv_heap.h"

struct kiv_project;
struct kiv_entry;
struct kiv_step;
struct kiv_pattern_info;

// Result codes of the engine's operations.
enum : int {
    KIV_OK = 0,
    KIV_ERR_REFUSED = -1,
    KIV_ERR_NO_PATH = -2,
    KIV_ERR_OPEN = -3,
    KIV_ERR_IO = -4,
    KIV_ERR_FORMAT = -5,
    KIV_ERR_OTHER_PARTITION = -6,
    KIV_ERR_NO_MATCH = -7,
    KIV_ERR_AMBIGUOUS = -8,
};

// Entry kinds; 6 to 8 exist only inside a pattern edit.
enum : uint8_t {
    KIV_VARIANT = 0,
    KIV_PARTITION = 1,
    KIV_VARIABLE = 2,
    KIV_FILE = 3,
    KIV_PATTERN = 4,
    KIV_TOOL_DATA = 5,
    KIV_INPUT_PART = 6,
    KIV_OUTPUT_PART = 7,
    KIV_COMMAND_PART = 8,
};
// Asks find-or-create for a look-up only.
constexpr unsigned KIV_LOOKUP_ONLY = 0x80;

// Entry flags.
enum : uint8_t {
    KIV_F_OWNED_NAME = 0x02,
    KIV_F_PRIVATE = 0x04,  // scope or tool-list entry, not in the name table
    KIV_F_BINDING = 0x08,  // pattern binding; id holds the value's length
    KIV_F_VARIANT_REL = 0x10,
    KIV_F_HAS_STEPS = 0x20,  // file: steps were made for it; part: changed
    KIV_F_CHANGED = 0x20,
    KIV_F_ROOT_REL = 0x40,
    KIV_F_REBUILD = 0x80,
};

// Project flags.
constexpr uint8_t KIV_P_MODIFIED = 0x01;

// Pattern flags.
enum : uint32_t {
    KIV_PAT_VISITED = 0x1,
    KIV_PAT_FINAL = 0x2,
    KIV_PAT_COLLECTING = 0x8,
    KIV_PAT_DEPTH_SHIFT = 4,
    KIV_PAT_DEPTH_MASK = 0xFF0,
};

constexpr uint32_t KIV_NEVER = 0xFFFFFFFFu;  // time: missing or never run
constexpr size_t KIV_PATH_MAX = 260;

// A list cell: {next; entry or record}.
struct kiv_cell {
    kiv_cell *next;
    void *item;
};

// A cell list kept in order with O(1) appends.  Removing an item only
// clears its cell (item none), so that an iteration standing on it goes on
// safely; cleared cells are unlinked later but never freed before the
// project.  Walkers skip cells whose item is none.
struct kiv_list {
    kiv_cell *head;
    kiv_cell *tail;
    uint32_t count;  // live cells
    uint32_t dead;   // cleared cells still linked
};

// A variable scope: the head of a chain of private variables.  The project
// handle itself is the project scope (its first word points at itself).
struct kiv_var_scope {
    kiv_entry *vars;
};

// Every named thing of a project.
struct kiv_entry {
    kiv_entry *next;  // hash chain, scope chain or tool list
    char *name;
    union {
        char *text;  // variable, tool-list entry, part
        void *record;
        struct kiv_variant_info *variant;
        struct kiv_partition_info *partition;
        struct kiv_file_info *file;
        kiv_pattern_info *pattern;
        struct kiv_tool_data *tool;
    } value;
    uint8_t kind;
    uint8_t flags;
    uint16_t id;  // variant bit, partition id, file's partition id, binding length
    uint32_t variants;
    uint32_t listed;  // 0: free slot; files: count of references held
    uint32_t change_time;
    kiv_cell *cell;  // the entry's cell in its kind's list, while listed
};

struct kiv_variant_info {
    kiv_entry *dir_var;  // "path$" + name in the project scope
    kiv_var_scope scope;
};

struct kiv_partition_info {
    kiv_list files;
    kiv_var_scope scope;
};

// An included-file dependency.
struct kiv_dependency {
    kiv_dependency *next;
    kiv_entry *file;
    uint32_t variants;
};

struct kiv_file_info {
    kiv_step *producer;
    kiv_cell *consumers;  // steps taking the file as input
    kiv_dependency *deps;
    kiv_entry *entry;
    kiv_cell *part_cell;  // the file's cell in its partition's list
    fname_packed packed;
    uint32_t up_to_date;  // variants in which the file is up to date
    uint32_t known;       // variants for which that state is known
    kiv_var_scope scope;
};

// Tool data record (kept from reading to writing; see the file format).
struct kiv_tool_data {
    kiv_entry *entry;
    kiv_project *project;
    char *text;
    uint32_t start;
    uint32_t end;
    int (*writer)(void *user, void *value, void *stream);
    void *(*reader)(void *user, void *stream);
    void *value;
    void *user;
};

// --- patterns -------------------------------------------------------------

// A token of a part: a reference (name, with its "|" text) or a literal.
struct kiv_token {
    kiv_token *next;
    char *name;
    char *text;
    uint8_t flags;  // KIV_F_ROOT_REL, KIV_F_VARIANT_REL
};

struct kiv_output_spec {
    kiv_output_spec *next;
    kiv_entry *partition;
    kiv_token *tokens;
    kiv_pattern_info *pattern;
    uint32_t number;  // file format only
};

// Match program: elements last first; the pieces of all elements form one
// chain from the last piece of the last element to the first piece of the
// first element.
struct kiv_match_piece {
    kiv_match_piece *next;
    char *text;  // none: "*"
};

struct kiv_match_element {
    kiv_match_element *next;
    char *name;  // binding name or none
    kiv_match_piece *pieces;
};

struct kiv_input_spec {
    kiv_input_spec *next;
    kiv_entry *partition;
    kiv_token *tokens;  // one per element: binding name, text of its last piece
    kiv_cell *links;    // pattern outputs of other patterns this input accepts
    kiv_match_element *program;
};

struct kiv_group {
    kiv_group *next;
    kiv_token *tokens;
    char *name;  // named group: {name|words}
};

struct kiv_command {
    kiv_command *next;
    uint32_t ignore;  // a failing line does not fail its step
    kiv_group *groups;
};

struct kiv_binding_element {
    kiv_binding_element *next;
    kiv_token *tokens;
    kiv_entry *file;  // none when files share it
    uint32_t hash;
    kiv_binding_element *hash_next;
    kiv_binding_element *prev;
    kiv_binding_element *file_next;
};

struct kiv_binding_list {
    kiv_binding_list *next;
    char *name;
    kiv_binding_element *elements;
    kiv_binding_element *last;
    // Indexes over the elements (by their tokens and by their file) so that
    // adding or dropping one stays constant time.
    kiv_binding_element **buckets;
    uint32_t bucket_count;
    uint32_t count;
    kiv_binding_element **file_buckets;
    uint32_t file_bucket_count;
    uint32_t file_count;
};

struct kiv_pattern_info {
    kiv_entry *entry;
    kiv_output_spec *outputs;
    kiv_input_spec *inputs;
    uint32_t flags;
    kiv_var_scope bindings;
    kiv_binding_list *lists;
    kiv_command *commands;
    kiv_step *last_step;
};

struct kiv_step {
    kiv_list inputs;   // file entries
    kiv_list outputs;  // file entries
    uint16_t depth;
    uint16_t number;         // file format only
    kiv_entry *file;         // the file the step was made for; none when collecting
    uint32_t time;           // last successful run; KIV_NEVER never, 0 failed
    kiv_var_scope bindings;  // empty for a collecting step (see kiv_step_scope)
    kiv_pattern_info *pattern;
    kiv_cell *cell;  // the step's cell in the project's step list
    // Input cells by file, made for steps with many inputs so that a file
    // leaves them in constant time.
    kiv_cell **input_index;
    uint32_t input_index_size;
    uint32_t input_index_used;
};

struct kiv_pattern_edit;

// --- the project handle ---------------------------------------------------

using kiv_modified_hook = void (*)(void *user, kiv_project *project);
using kiv_file_removed_hook = void (*)(void *user, kiv_entry *file);

struct kiv_project {
    kiv_project *self;
    char *title;
    char *description;
    char *path;
    char *root;
    kiv_entry *current_variant_dir;
    uint16_t partition_counter;
    uint8_t depth;
    uint8_t flags;
    uint8_t format_version[2];
    uint32_t file_level;
    uint32_t variant_set;
    kiv_pool *pool;
    kiv_var_scope tools;  // result list of kiv_tool_paths
    uint32_t build_clock;
    uint32_t last_build_time;
    uint32_t changed_marker;
    kiv_entry **buckets;
    uint32_t bucket_count;
    uint32_t entry_count;
    kiv_list lists[6];
    kiv_list steps;
    kiv_entry *included_files;
    kiv_modified_hook modified_hook;
    void *modified_user;
    kiv_file_removed_hook removed_hook;
    void *removed_user;
    void *read_outputs;  // used only while a file is read
    void *read_steps;
};

// Iteration state.  Mode bit 0: cells hold entries; clear: a chain of entries.
struct kiv_iter {
    void *current;
    uint32_t mode;
    uint32_t variants;  // dependency iteration
};

// --- operations -----------------------------------------------------------

// A new, empty project in memory for the project file at path (pool, handle,
// root, name table, the "$ProjectName" variables); what kiv_open does in
// create mode short of touching the file.
kiv_project *kiv_new_project(const char *path);
void kiv_free(kiv_project *project);

const char *kiv_title(kiv_project *project);
const char *kiv_description(kiv_project *project);
void kiv_set_title(kiv_project *project, const char *text);
void kiv_set_description(kiv_project *project, const char *text);
kiv_project *kiv_set_modified_hook(kiv_project *project, kiv_modified_hook hook, void *user);
kiv_project *kiv_set_file_removed_hook(kiv_project *project, kiv_file_removed_hook hook, void *user);
void kiv_mark_modified(kiv_project *project);

const char *kiv_name(const kiv_entry *entry);
const char *kiv_value(const kiv_entry *entry);
kiv_entry *kiv_first(kiv_project *project, unsigned kind, kiv_iter *iter);
kiv_entry *kiv_next(kiv_iter *iter);
int kiv_delete(kiv_project *project, kiv_entry *entry);
kiv_entry *kiv_variant(kiv_project *project, uint32_t variants, const char *name);
uint32_t kiv_entry_variants(const kiv_entry *entry);
kiv_entry *kiv_add_file(kiv_project *project, uint32_t variants, const char *path);
// Finds or creates a file entry by name without looking for a variant
// directory in it (rooted names are made relative to the project root).
kiv_entry *kiv_file_named(kiv_project *project, uint32_t variants, const char *path);
kiv_entry *kiv_file_tool(const kiv_entry *file);
kiv_entry *kiv_file_output(const kiv_entry *file);
kiv_entry *kiv_file_partition(kiv_project *project, const kiv_entry *file);
int kiv_assign_partition(kiv_project *project, kiv_entry *file, kiv_entry *partition);
int kiv_unassign_file(kiv_project *project, kiv_entry *file, kiv_entry *partition);
kiv_entry *kiv_first_partition_file(kiv_entry *partition, kiv_iter *iter);
kiv_entry *kiv_find(kiv_project *project, const char *name, unsigned kind);
kiv_entry *kiv_find_target(kiv_project *project, const char *name);
kiv_entry *kiv_first_dependency(kiv_project *project, kiv_entry *file, uint32_t variants, kiv_iter *iter);
kiv_entry *kiv_next_dependency(kiv_iter *iter);
int kiv_file_state(kiv_project *project, const kiv_entry *entry, uint32_t variants);
kiv_var_scope *kiv_tool_paths(kiv_project *project, kiv_entry *entry);

// --- model services for the other parts of the engine ----------------------

// Find or create a named entry of the name table (kind | KIV_LOOKUP_ONLY for
// a look-up only); new entries are not listed.
kiv_entry *kiv_entry_find(kiv_project *project, const char *name, unsigned kind);
// Lists an entry (first time only) or takes it out of its kind's list.
void kiv_entry_list(kiv_project *project, kiv_entry *entry);
void kiv_entry_unlist(kiv_project *project, kiv_entry *entry);
// Gives a name-table entry a new name, keeping its place in the table.
void kiv_entry_rename(kiv_project *project, kiv_entry *entry, const char *name);
// Rebuilds the name table in hash order with at least the given bucket count.
void kiv_rebuild_names(kiv_project *project, uint32_t buckets);
// The hash of a name as the name table uses it.
uint32_t kiv_name_hash(const char *name, size_t length);
// Names compare without regard to ASCII case, and end before trailing
// white space (blank, tab, line ends, vertical tab, form feed).
inline bool kiv_is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char kiv_fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
// Length of a name without trailing white space; case-insensitive equality.
size_t kiv_name_length(const char *name);
bool kiv_name_equal(const char *a, const char *b);

// Records of the kinds, made empty in the project pool.
kiv_partition_info *kiv_new_partition_info(kiv_project *project);
kiv_file_info *kiv_new_file_info(kiv_project *project, kiv_entry *file);
kiv_variant_info *kiv_new_variant_info(kiv_project *project);
// Finds or creates the partition of that name (listed, with a new id).
kiv_entry *kiv_partition(kiv_project *project, const char *name);
// Puts a file that has no partition into one.
void kiv_put_in_partition(kiv_project *project, kiv_entry *file, kiv_entry *partition);
// Releases one reference of a file; the last one removes it from the project.
void kiv_release_file(kiv_project *project, kiv_entry *file);
// Drops one dependency cell's file reference and frees the cell.
void kiv_drop_dependencies(kiv_project *project, kiv_file_info *info);
// Gives file entries whose names were written in another naming convention
// host names.  The callback, when there is one, is called with the distinct
// roots of those names (ending with none) and phase 1, may replace elements,
// and answers 0 to go on; it is called again with phase 0 to release them.
// Without a callback the roots are kept.  Answers the callback's answer.
using kiv_reroot_callback = int (*)(void *user, const char **roots, int phase);
int kiv_reroot_files(kiv_project *project, kiv_reroot_callback callback, void *user);
// Records an included-file dependency of object on source for a variant.
void kiv_record_dependency(kiv_project *project, const char *object, uint32_t variant, const char *source);

// Cell lists.
kiv_cell *kiv_list_add(kiv_project *project, kiv_list *list, void *item, bool append);
// Unlinks and frees the cell of item (for lists nobody iterates from outside).
bool kiv_list_remove(kiv_project *project, kiv_list *list, const void *item);
bool kiv_list_holds(const kiv_list *list, const void *item);
void kiv_list_clear_cell(kiv_list *list, kiv_cell *cell);
kiv_cell *kiv_cell_push(kiv_project *project, kiv_cell **list, void *item);
bool kiv_cell_holds(const kiv_cell *list, const void *item);
// Removes and frees the first cell of item; false when there is none.
bool kiv_cell_remove(kiv_project *project, kiv_cell **list, const void *item);
void kiv_cell_free_all(kiv_project *project, kiv_cell **list);

// Project pool helpers.
template <class T>
T *kiv_new(kiv_project *project, unsigned tag) {
    void *p = kiv_alloc(project->pool, sizeof(T), tag);
    return new (p) T{};
}
template <class T>
void kiv_delete_record(kiv_project *project, T *record, unsigned tag) {
    if (record) kiv_release(project->pool, record, sizeof(T), tag);
}
char *kiv_text(kiv_project *project, const char *text);
char *kiv_text_n(kiv_project *project, const char *text, size_t n);
void kiv_free_text(kiv_project *project, char *text);

#include "kiv_vars.h"
#include "kiv_pattern.h"
