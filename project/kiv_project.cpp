/*
 * Keeps a project's entries in one hash table of names and, for most kinds, in a list per kind,
 * and ties files, variants, partitions and dependencies to them. Lookup or creation through
 * kiv_entry_find yields an unlisted entry; the caller gives it a record and then calls
 * kiv_entry_list, which makes it visible to the walks. Removal clears list cells in place and
 * leaves the entry in the table for reuse. For files, listed is a use count, so kiv_release_file
 * tears a file down at the last use. Variant membership is a 32-bit set stored in files and
 * variables, and partition membership is an id plus a cell.
 */
#include "kiv_project.h"

#include "kiv_runner.h"
#include "runtime/fname.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMinBuckets = 256;

// The count is a power of two, as bucket_of masks with bucket_count - 1. A request of 600 gives
// 1024, and one of 10 gives the minimum of 256.
uint32_t buckets_for(uint32_t requested) {
    uint32_t n = kMinBuckets;
    while (n < requested) n <<= 1;
    return n;
}

// The kind shifts the bucket by up to 15 places, so a file and a variable of the same name usually
// land in different chains. A changed name or bucket count moves an entry, which is why renaming
// and growing both relink.
uint32_t bucket_of(const kiv_project *p, const char *name, size_t len, unsigned kind) {
    return (kiv_name_hash(name, len) + (kind & 0x0F)) & (p->bucket_count - 1);
}

// len must already exclude trailing blanks, as kiv_name_length gives it, because just the stored
// side is trimmed here. The comparison goes through kiv_fold, in line with the hash.
bool name_is(const char *stored, const char *name, size_t len) {
    size_t sl = kiv_name_length(stored);
    if (sl != len) return false;
    for (size_t i = 0; i < len; ++i)
        if (kiv_fold(stored[i]) != kiv_fold(name[i])) return false;
    return true;
}

// The entry needs its name and kind set and must not be in a chain already. It goes to the front
// of its chain, and entry_count is left to the caller.
void insert_entry(kiv_project *p, kiv_entry *e) {
    uint32_t b = bucket_of(p, e->name, kiv_name_length(e->name), e->kind);
    e->next = p->buckets[b];
    p->buckets[b] = e;
}

// The name table keeps chains short by growing with the project.
void grow_table(kiv_project *p) {
    // With 256 buckets the 513th entry brings the table to 512.
    if (p->entry_count <= p->bucket_count * 2) return;
    kiv_rebuild_names(p, p->bucket_count * 2);
}

// Relinks the cells that still hold an item and recomputes the tail. Bypassed cells are not
// deleted and keep their next pointers, so an iterator standing on one can still walk on.
void unlink_dead_cells(kiv_list *list) {
    kiv_cell *prev = nullptr;
    for (kiv_cell *c = list->head; c; c = c->next) {
        if (c->item) {
            if (prev) prev->next = c;
            else list->head = c;
            prev = c;
        }
    }
    if (prev) prev->next = nullptr;
    else list->head = nullptr;
    list->tail = prev;
    list->dead = 0;
}

// Takes the bit number, which is kept in id, not the mask kept in variants: number 3 belongs to
// mask 8.
kiv_entry *variant_of_bit(kiv_project *p, unsigned bit) {
    for (kiv_cell *c = p->lists[KIV_VARIANT].head; c; c = c->next) {
        auto *v = static_cast<kiv_entry *>(c->item);
        if (v && v->listed && v->id == bit) return v;
    }
    return nullptr;
}

// Every variable of a non-project scope, for membership changes.
template <class F>
void for_scope_vars(kiv_var_scope *s, F f) {
    for (kiv_entry *v = s->vars; v; v = v->next) f(v);
}

// The next cell is read after f returns, so f may unlist the entry, which only clears its cell,
// but must not delete the cell itself.
template <class F>
void for_each_listed(kiv_project *p, unsigned kind, F f) {
    for (kiv_cell *c = p->lists[kind].head; c; c = c->next) {
        auto *e = static_cast<kiv_entry *>(c->item);
        if (e && e->listed) f(e);
    }
}

// Applies f to every variant bit set of files, project variables and
// partition and file scope variables.
template <class F>
void for_memberships(kiv_project *p, F f) {
    // Scopes of variants are left out, since their variables belong to the one variant that owns
    // the scope.
    for_each_listed(p, KIV_FILE, [&](kiv_entry *file) {
        f(file->variants);
        if (file->value.file) for_scope_vars(&file->value.file->scope, [&](kiv_entry *v) { f(v->variants); });
    });
    for_each_listed(p, KIV_VARIABLE, [&](kiv_entry *v) { f(v->variants); });
    for_each_listed(p, KIV_PARTITION, [&](kiv_entry *part) {
        if (part->value.partition) for_scope_vars(&part->value.partition->scope, [&](kiv_entry *v) { f(v->variants); });
    });
}

// Gives an empty string when the directory can't be read, which project_root takes as not known.
std::string current_directory() {
    std::vector<char> buf(PATH_MAX);
    if (!getcwd(buf.data(), buf.size())) return {};
    return buf.data();
}

// The project root: the directory of the project file, as an absolute
// directory ending in the separator when the current directory is known.
std::string project_root(const char *path) {
    // For "/w/app.kiv" the result is "/w/". A relative "sub/app.kiv" is joined to the current
    // directory, or stays "sub/" when that is unknown.
    std::string_view p(path);
    size_t slash = p.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
    if (!p.empty() && p[0] == '/') return std::string(dir);
    std::string cwd = current_directory();
    if (cwd.empty()) return std::string(dir);
    if (cwd.back() != '/') cwd += '/';
    std::string root = kiv_combine_path(cwd, "", dir);
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// The scope lies inside the record, so its variables have to go before the record does.
void free_variant_info(kiv_project *p, kiv_entry *v) {
    if (!v->value.variant) return;
    kiv_free_scope(p, &v->value.variant->scope);
    kiv_delete_record(p, v->value.variant, KIV_TAG_VARIANT);
    v->value.variant = nullptr;
}

void delete_partition(kiv_project *p, kiv_entry *part) {
    // The pointer to the partition of included files is dropped with it, so kiv_record_dependency
    // makes a new one when it next needs it.
    if (p->included_files == part) p->included_files = nullptr;
    if (kiv_partition_info *info = part->value.partition) {
        kiv_free_scope(p, &info->scope);
        kiv_delete_record(p, info, KIV_TAG_PARTITION);
        part->value.partition = nullptr;
    }
    kiv_entry_unlist(p, part);
}

// Deletes a partition that has no files and that no pattern names.
void drop_partition_if_unused(kiv_project *p, kiv_entry *part) {
    if (!part || !part->listed || !part->value.partition) return;
    if (part->value.partition->files.count) return;
    if (kiv_partition_named(p, part)) return;
    delete_partition(p, part);
}

// The partition has to be looked up before id is cleared, because kiv_file_partition finds it by
// that id. Its cell is cleared before the partition is tested for use, so that the last file
// leaving can take the partition with it.
void take_out_of_partition(kiv_project *p, kiv_entry *file) {
    kiv_file_info *info = file->value.file;
    kiv_entry *part = kiv_file_partition(p, file);
    file->id = 0;
    if (!part || !info || !info->part_cell) return;
    kiv_list_clear_cell(&part->value.partition->files, info->part_cell);
    info->part_cell = nullptr;
    drop_partition_if_unused(p, part);
}

// The last variant is refused. The bit is first removed from the membership sets and from
// variant_set, which frees it for a later variant; a file that belonged to this variant alone
// stays listed with an empty set.
int delete_variant(kiv_project *p, kiv_entry *v) {
    if (!v->listed || p->lists[KIV_VARIANT].count <= 1) return KIV_ERR_REFUSED;
    uint32_t bit = v->variants;
    for_memberships(p, [bit](uint32_t &bits) { bits &= ~bit; });
    p->variant_set &= ~bit;
    if (kiv_variant_info *info = v->value.variant) {
        // The directory variable is reached through the record, so both the current-directory
        // pointer and the variable are dealt with before the record is freed.
        if (p->current_variant_dir == info->dir_var) p->current_variant_dir = nullptr;
        if (info->dir_var) kiv_delete_var(p, kiv_project_scope(p), info->dir_var);
    }
    free_variant_info(p, v);
    kiv_entry_unlist(p, v);
    kiv_mark_modified(p);
    return KIV_OK;
}

}  // namespace

// --- texts and cells ---------------------------------------------------------

char *kiv_text(kiv_project *p, const char *text) { return kiv_pool_text(p->pool, text); }
char *kiv_text_n(kiv_project *p, const char *text, size_t n) { return kiv_pool_text_n(p->pool, text, n); }
void kiv_free_text(kiv_project *p, char *text) { kiv_pool_free_text(p->pool, text); }

// Puts the item at the front of a bare cell chain, which has no tail or count, unlike a kiv_list.
kiv_cell *kiv_cell_push(kiv_project *p, kiv_cell **list, void *item) {
    auto *c = kiv_new<kiv_cell>(p, KIV_TAG_CELL);
    c->item = item;
    c->next = *list;
    *list = c;
    return c;
}

// Keeps head, tail and count in step. The first item becomes both head and tail whichever end is
// chosen. The returned cell can be stored by the caller, to take the item out later without a
// search.
kiv_cell *kiv_list_add(kiv_project *p, kiv_list *list, void *item, bool append) {
    auto *c = kiv_new<kiv_cell>(p, KIV_TAG_CELL);
    c->item = item;
    if (append) {
        if (list->tail) list->tail->next = c;
        else list->head = c;
        list->tail = c;
    } else {
        c->next = list->head;
        list->head = c;
        if (!list->tail) list->tail = c;
    }
    ++list->count;
    return c;
}

// Empties the cell but leaves it in the chain, so walks in progress go on undisturbed. Clearing
// the same cell twice changes nothing the second time, since its item is already null.
void kiv_list_clear_cell(kiv_list *list, kiv_cell *cell) {
    if (!cell || !cell->item) return;
    cell->item = nullptr;
    --list->count;
    // Empty cells are bypassed once there are more than 32 and they outnumber the live ones. With
    // 20 live cells that happens at the 33rd empty one, with 40 live cells at the 41st.
    if (++list->dead > 32 && list->dead > list->count) unlink_dead_cells(list);
}

// Unlike kiv_list_clear_cell, this deletes the cell itself, so no entry or iterator may still
// point at it. The item must not be null, because cleared cells hold null and are no longer
// counted. Only the first match goes.
bool kiv_list_remove(kiv_project *p, kiv_list *list, const void *item) {
    kiv_cell *prev = nullptr;
    for (kiv_cell *c = list->head; c; prev = c, c = c->next) {
        if (c->item != item) continue;
        if (prev) prev->next = c->next;
        else list->head = c->next;
        if (list->tail == c) list->tail = prev;
        --list->count;
        kiv_delete_record(p, c, KIV_TAG_CELL);
        return true;
    }
    return false;
}

bool kiv_list_holds(const kiv_list *list, const void *item) { return kiv_cell_holds(list->head, item); }

bool kiv_cell_holds(const kiv_cell *list, const void *item) {
    for (; list; list = list->next)
        if (list->item == item) return true;
    return false;
}

// Walks the links rather than the cells, so removing the head needs no separate case. The first
// match is deleted; the item itself is left alone.
bool kiv_cell_remove(kiv_project *p, kiv_cell **list, const void *item) {
    for (kiv_cell **link = list; *link; link = &(*link)->next) {
        if ((*link)->item == item) {
            kiv_cell *c = *link;
            *link = c->next;
            kiv_delete_record(p, c, KIV_TAG_CELL);
            return true;
        }
    }
    return false;
}

// Leaves the list null. The items belong to others and are not freed.
void kiv_cell_free_all(kiv_project *p, kiv_cell **list) {
    while (kiv_cell *c = *list) {
        *list = c->next;
        kiv_delete_record(p, c, KIV_TAG_CELL);
    }
}

// --- names -------------------------------------------------------------------

size_t kiv_name_length(const char *name) {
    size_t n = std::strlen(name);
    while (n && kiv_is_blank(name[n - 1])) --n;
    return n;
}

// Two null names count as equal, a null and a real name do not.
bool kiv_name_equal(const char *a, const char *b) {
    if (!a || !b) return a == b;
    return name_is(a, b, kiv_name_length(b));
}

// Folded characters (blanks for white space) up to the last one that is not
// a blank, at most 128 of them, mixed so that names that differ only in a
// few places still spread over the table.
uint32_t kiv_name_hash(const char *name, size_t length) {
    // These are the constants of the 32-bit FNV-1a hash. Names that differ only past the 128th
    // character share a bucket and are told apart by name_is.
    uint32_t h = 2166136261u, at_last = h;
    for (size_t i = 0; i < length && i < 128 && name[i]; ++i) {
        char c = kiv_is_blank(name[i]) ? ' ' : kiv_fold(name[i]);
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        // The value is taken at the last character that is not blank, so "a b" and "a b  " hash
        // alike even when the length includes the trailing blanks.
        if (c != ' ') at_last = h;
    }
    return at_last;
}

// With KIV_LOOKUP_ONLY this returns a match even if it is unlisted, or null, and changes nothing.
// Without the flag it gives back the listed entry, a reused unlisted one or a new one, and the
// caller has to list the last two after filling them in.
kiv_entry *kiv_entry_find(kiv_project *p, const char *name, unsigned kind) {
    if (!name) return nullptr;
    bool lookup = kind & KIV_LOOKUP_ONLY;
    kind &= 0x7F;
    size_t len = kiv_name_length(name);
    uint32_t b = bucket_of(p, name, len, kind);
    for (kiv_entry *e = p->buckets[b]; e; e = e->next) {
        if (e->kind != kind || !name_is(e->name, name, len)) continue;
        if (e->listed || lookup) return e;
        // A free slot of the same name is reused.  A pattern entry keeps the
        // record of an edit that has not been applied yet.
        if (kind == KIV_PATTERN && e->value.record) return e;
        // The new spelling replaces the old one when they differ only in letter case, so a slot
        // left by "Main.c" becomes "main.c". The bucket stays right because the hash is folded.
        if (std::strncmp(e->name, name, len) != 0) {
            kiv_free_text(p, e->name);
            e->name = kiv_text_n(p, name, len);
        }
        // Chain link, name and cell survive the reset. Losing next would cut the rest of the chain
        // off, and losing a cell would let kiv_entry_list add a second one.
        kiv_entry *next = e->next;
        kiv_cell *cell = e->cell;
        char *n = e->name;
        *e = kiv_entry{};
        e->next = next;
        e->name = n;
        e->cell = cell;
        e->kind = static_cast<uint8_t>(kind);
        e->flags = KIV_F_OWNED_NAME;
        return e;
    }
    if (lookup) return nullptr;
    auto *e = kiv_new<kiv_entry>(p, KIV_TAG_ENTRY);
    e->name = kiv_text_n(p, name, len);
    e->kind = static_cast<uint8_t>(kind);
    e->flags = KIV_F_OWNED_NAME;
    e->next = p->buckets[b];
    p->buckets[b] = e;
    ++p->entry_count;
    // Growing relinks entries without moving them in memory, so e remains valid.
    grow_table(p);
    return e;
}

// An entry already listed keeps its count, since a file's listed may stand above 1. Variants and
// partitions are appended and so walked in the order they were listed; other kinds come newest
// first. Kinds above KIV_TOOL_DATA have no project list and just get the mark.
void kiv_entry_list(kiv_project *p, kiv_entry *e) {
    bool was = e->listed != 0;
    if (!e->listed) e->listed = 1;
    if (!e->cell && e->kind <= KIV_TOOL_DATA) {
        bool append = e->kind == KIV_VARIANT || e->kind == KIV_PARTITION;
        e->cell = kiv_list_add(p, &p->lists[e->kind], e, append);
    }
    if (!was) kiv_mark_modified(p);
}

// Drops listed to 0 whatever its count was. The record in value is not freed here: callers such as
// delete_partition do that themselves.
void kiv_entry_unlist(kiv_project *p, kiv_entry *e) {
    if (e->cell && e->kind <= KIV_TOOL_DATA) kiv_list_clear_cell(&p->lists[e->kind], e->cell);
    e->cell = nullptr;
    bool was = e->listed != 0;
    e->listed = 0;
    if (was) kiv_mark_modified(p);
}

// Also serves to make the first table: the bucket count is then 0 and there is nothing to collect
// or release.
void kiv_rebuild_names(kiv_project *p, uint32_t requested) {
    std::vector<kiv_entry *> all;
    all.reserve(p->entry_count);
    for (uint32_t b = 0; b < p->bucket_count; ++b)
        for (kiv_entry *e = p->buckets[b]; e; e = e->next) all.push_back(e);
    // The release needs the old array size, so it comes before bucket_count changes.
    if (p->buckets) kiv_release(p->pool, p->buckets, sizeof(kiv_entry *) * p->bucket_count, KIV_TAG_PROJECT);
    p->bucket_count = buckets_for(requested);
    p->buckets = static_cast<kiv_entry **>(kiv_alloc(p->pool, sizeof(kiv_entry *) * p->bucket_count, KIV_TAG_PROJECT));
    std::memset(p->buckets, 0, sizeof(kiv_entry *) * p->bucket_count);
    // Inserting puts entries at the front of a chain, so going backwards keeps entries that share
    // a bucket in their former order.
    for (auto it = all.rbegin(); it != all.rend(); ++it) insert_entry(p, *it);
    p->entry_count = static_cast<uint32_t>(all.size());
}

// The old name gives the bucket to unlink from, so that happens before the name is freed. The new
// name must not point into the entry's own text, which is freed before the copy is made. The entry
// keeps its address, list cell and record.
void kiv_entry_rename(kiv_project *p, kiv_entry *e, const char *name) {
    uint32_t b = bucket_of(p, e->name, kiv_name_length(e->name), e->kind);
    for (kiv_entry **link = &p->buckets[b]; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            break;
        }
    }
    kiv_free_text(p, e->name);
    e->name = kiv_text_n(p, name, kiv_name_length(name));
    insert_entry(p, e);
}

// --- the project -------------------------------------------------------------

kiv_project *kiv_new_project(const char *path) {
    if (!path) return nullptr;
    kiv_pool *pool = kiv_pool_create(path);
    auto *p = static_cast<kiv_project *>(kiv_alloc(pool, sizeof(kiv_project), KIV_TAG_PROJECT));
    new (p) kiv_project{};
    // The record starts zeroed in memory from its own pool, so pool must be set before a text or
    // table is allocated through p.
    p->self = p;
    p->pool = pool;
    p->depth = 2;
    p->path = kiv_text(p, path);
    p->root = kiv_text(p, project_root(path).c_str());
    p->build_clock = kiv_time();
    // The table has to exist before the kiv_set_var calls below add names to it.
    kiv_rebuild_names(p, kMinBuckets);

    std::string_view leaf(path);
    if (size_t slash = leaf.rfind('/'); slash != std::string_view::npos) leaf.remove_prefix(slash + 1);
    // Only the last extension goes, and a leading dot is kept: "/w/app.v2.kiv" gives "app.v2",
    // while ".kiv" stays as it is.
    if (size_t dot = leaf.rfind('.'); dot != std::string_view::npos && dot > 0) leaf = leaf.substr(0, dot);
    kiv_var_scope *ps = kiv_project_scope(p);
    kiv_set_var(p, ps, KIV_NEVER, "$ProjectName", std::string(leaf).c_str(), 0);
    kiv_set_var(p, ps, KIV_NEVER, "$$ProjectName", "", 1);
    kiv_set_var(p, ps, KIV_NEVER, "$$DepthOfDotKIVBelowProjectRoot", "2", 1);
    // Whatever the set-up did to the flags is wiped, so a new project starts unmodified.
    p->flags = 0;
    return p;
}

void kiv_free(kiv_project *p) {
    if (!p) {
        // The program's final clean-up, after every project was freed.
        kiv_unload_tools(1);
        kiv_heap_free_all();
        return;
    }
    // The project record was allocated from this pool, so p is gone as well afterwards.
    kiv_pool_free(p->pool);
}

const char *kiv_title(kiv_project *p) { return p->title; }
const char *kiv_description(kiv_project *p) { return p->description; }

// The old title is freed before text is copied, so text must not be the pointer that kiv_title
// returned. kiv_set_description has the same rule.
void kiv_set_title(kiv_project *p, const char *text) {
    kiv_free_text(p, p->title);
    p->title = kiv_text(p, text);
    kiv_mark_modified(p);
}

void kiv_set_description(kiv_project *p, const char *text) {
    kiv_free_text(p, p->description);
    p->description = kiv_text(p, text);
    kiv_mark_modified(p);
}

// One hook is held at a time; a later call replaces it, and null switches it off. The user pointer
// is passed back unchanged.
kiv_project *kiv_set_modified_hook(kiv_project *p, kiv_modified_hook hook, void *user) {
    p->modified_hook = hook;
    p->modified_user = user;
    return p;
}

kiv_project *kiv_set_file_removed_hook(kiv_project *p, kiv_file_removed_hook hook, void *user) {
    p->removed_hook = hook;
    p->removed_user = user;
    return p;
}

// The hook runs on each call, even if the project was marked already, so it can fire several times
// during one operation.
void kiv_mark_modified(kiv_project *p) {
    p->flags |= KIV_P_MODIFIED;
    if (p->modified_hook) p->modified_hook(p->modified_user, p);
}

// --- entries -------------------------------------------------------------------

const char *kiv_name(const kiv_entry *e) { return e ? e->name : nullptr; }

// A variant's value is the text of its directory variable, such as "debug/" for a variant named
// "debug". Files, patterns and partitions have no text and give null.
const char *kiv_value(const kiv_entry *e) {
    if (!e) return nullptr;
    if (e->kind == KIV_VARIANT)
        return e->value.variant && e->value.variant->dir_var ? e->value.variant->dir_var->value.text : nullptr;
    if (e->kind == KIV_VARIABLE || e->kind >= KIV_INPUT_PART) return e->value.text;
    return nullptr;
}

uint32_t kiv_entry_variants(const kiv_entry *e) { return e ? e->variants : 0; }

// A kind without a list returns null and leaves the iterator untouched.
kiv_entry *kiv_first(kiv_project *p, unsigned kind, kiv_iter *it) {
    if (kind > KIV_TOOL_DATA) return nullptr;
    it->current = nullptr;
    it->mode = 1;
    // A pseudo cell in front of the list lets kiv_next do all the skipping.
    static thread_local kiv_cell front;
    // The front cell is shared by the walks of a thread, which works because kiv_next replaces
    // it=>current before returning, with a real cell or with null. Nested walks therefore don't
    // disturb each other.
    front.next = p->lists[kind].head;
    front.item = nullptr;
    it->current = &front;
    return kiv_next(it);
}

// Bit 0 of mode says what current points to: a list cell when set, an entry chained through next
// when clear. Entries that are unlisted or have no record are skipped. In a cell walk the caller
// may unlist the entry it was just given, as its cell keeps its link.
kiv_entry *kiv_next(kiv_iter *it) {
    if (!it || !it->current) return nullptr;
    if (it->mode & 1) {
        auto *c = static_cast<kiv_cell *>(it->current);
        for (c = c->next; c; c = c->next) {
            auto *e = static_cast<kiv_entry *>(c->item);
            if (e && e->listed && e->value.record) {
                it->current = c;
                return e;
            }
        }
    } else {
        auto *e = static_cast<kiv_entry *>(it->current);
        for (e = e->next; e; e = e->next) {
            if (e->listed && e->value.record) {
                it->current = e;
                return e;
            }
        }
    }
    it->current = nullptr;
    return nullptr;
}

kiv_entry *kiv_find(kiv_project *p, const char *name, unsigned kind) {
    if (!name) return nullptr;
    // "$V" in either case stands for the directory variable of the current variant, whatever kind
    // is asked for, and is null when there is none.
    if ((name[0] == '$') && (name[1] == 'V' || name[1] == 'v') && kiv_name_length(name) == 2)
        return p->current_variant_dir;
    kiv_entry *e = kiv_entry_find(p, name, (kind & 0x7F) | KIV_LOOKUP_ONLY);
    return e && e->listed ? e : nullptr;
}

// A file wins over a variable of the same name.
kiv_entry *kiv_find_target(kiv_project *p, const char *name) {
    if (kiv_entry *f = kiv_find(p, name, KIV_FILE)) return f;
    return kiv_find(p, name, KIV_VARIABLE);
}

int kiv_delete(kiv_project *p, kiv_entry *e) {
    if (!e || !e->listed) return KIV_ERR_REFUSED;
    switch (e->kind) {
    case KIV_VARIANT: return delete_variant(p, e);
    case KIV_VARIABLE: return kiv_delete_var(p, kiv_project_scope(p), e);
    // This gives back one use, so a file that others still use stays listed although KIV_OK is
    // returned.
    case KIV_FILE: kiv_release_file(p, e); return KIV_OK;
    case KIV_PATTERN: kiv_delete_pattern(p, e); return KIV_OK;
    // Partitions can't be deleted directly; they go when their last file leaves and no pattern
    // names them.
    default: return KIV_ERR_REFUSED;
    }
}

// --- variants ------------------------------------------------------------------

kiv_variant_info *kiv_new_variant_info(kiv_project *p) { return kiv_new<kiv_variant_info>(p, KIV_TAG_VARIANT); }

kiv_entry *kiv_variant(kiv_project *p, uint32_t bits, const char *name) {
    // Without a name this is a search for the variant whose mask equals bits exactly, and nothing
    // is created.
    if (!name) {
        for (kiv_cell *c = p->lists[KIV_VARIANT].head; c; c = c->next) {
            auto *v = static_cast<kiv_entry *>(c->item);
            if (v && v->listed && v->variants == bits) return v;
        }
        return nullptr;
    }
    kiv_entry *v = kiv_entry_find(p, name, KIV_VARIANT);
    // For an existing variant bits is ignored and no membership changes.
    if (v->listed) return v;
    // The variant set holds 32 variants at most.
    if (p->variant_set == KIV_NEVER) return nullptr;
    std::string plain(name, kiv_name_length(name));
    while (!plain.empty() && plain.back() == '/') plain.pop_back();
    // The second limit is the tighter one: 54 characters pass, as 54 + 5 is 59, and 55 are
    // refused. The entry then stays unlisted in the table.
    if (plain.empty() || plain.size() + 1 > 64 || plain.size() + 5 > 59) return nullptr;
    // Takes the lowest free bit: with bits 0, 1 and 3 in use the new variant gets bit 2 and mask
    // 4. The loop ends because a full set was turned away above.
    unsigned bit = 0;
    while (p->variant_set & (1u << bit)) ++bit;
    uint32_t mask = 1u << bit;
    p->variant_set |= mask;
    v->id = static_cast<uint16_t>(bit);
    v->variants = mask;
    kiv_entry_list(p, v);
    auto *info = kiv_new_variant_info(p);
    v->value.variant = info;
    // A new variant made from exactly one other takes a copy of its scope.
    if (bits && (bits & (bits - 1)) == 0 && (bits & p->variant_set & ~mask)) {
        // The test above lets a single bit through: 4 & 3 is 0, but 6 & 5 is 4. It must also
        // belong to a variant other than the new one.
        if (kiv_entry *from = variant_of_bit(p, static_cast<unsigned>(__builtin_ctz(bits)))) {
            std::vector<kiv_entry *> vars;
            for (kiv_entry *var = from->value.variant->scope.vars; var; var = var->next) vars.push_back(var);
            for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
                kiv_entry *var = *it;
                const char *value = var->value.text ? var->value.text : "";
                kiv_entry *copy = kiv_scope_add(p, &info->scope, var->name, value, std::strlen(value));
                copy->change_time = var->change_time;
                // The copy belongs to the new variant, not to the one it came from.
                copy->variants = mask;
            }
        }
    }
    // A variant "debug" gets the project variable "path$debug" with the text "debug/".
    std::string dir = plain + "/";
    std::string var = "path$" + plain;
    info->dir_var = kiv_set_var(p, kiv_project_scope(p), mask, var.c_str(), dir.c_str(), 1);
    v->change_time = p->build_clock;
    if (bits) {
        // Sets that share a variant with bits get the new variant and the rest of bits too; others
        // stay without it. With bits 3 and mask 4, a set of 1 becomes 7, and a set of 8 stays 8.
        uint32_t arg = bits | mask;
        for_memberships(p, [mask, arg](uint32_t &vb) {
            uint32_t without = vb & ~mask;
            vb = (without & arg) ? (without | arg) : without;
        });
        // The pass above also meets the new directory variable. Its set held mask alone, which
        // leaves 0 there, so it is put back.
        info->dir_var->variants = mask;
        kiv_mark_modified(p);
    }
    return v;
}

// --- partitions ------------------------------------------------------------------

kiv_partition_info *kiv_new_partition_info(kiv_project *p) { return kiv_new<kiv_partition_info>(p, KIV_TAG_PARTITION); }

kiv_entry *kiv_partition(kiv_project *p, const char *name) {
    kiv_entry *part = kiv_entry_find(p, name, KIV_PARTITION);
    if (!part) return nullptr;
    if (part->listed && part->value.partition) return part;
    // The counter is raised before use, so the first id is 1 and an id of 0 in a file can mean
    // that it has no partition.
    part->id = ++p->partition_counter;
    part->value.partition = kiv_new_partition_info(p);
    kiv_entry_list(p, part);
    return part;
}

// Files store only the id, so the partition is found by walking the list. The result is null for
// id 0 and for a partition no longer listed.
kiv_entry *kiv_file_partition(kiv_project *p, const kiv_entry *file) {
    if (!file || file->kind != KIV_FILE || !file->id) return nullptr;
    for (kiv_cell *c = p->lists[KIV_PARTITION].head; c; c = c->next) {
        auto *part = static_cast<kiv_entry *>(c->item);
        if (part && part->listed && part->id == file->id) return part;
    }
    return nullptr;
}

// Puts a file without partition into a partition.
static void join_partition(kiv_project *p, kiv_entry *file, kiv_entry *part) {
    // The id and the cell belong together: the id names the partition, and the cell lets the file
    // leave without a search. The file must have its record, and the id must have been 0.
    file->id = part->id;
    file->value.file->part_cell = kiv_list_add(p, &part->value.partition->files, file, true);
}

// The chosen input spec decides the partition, so the file may end up in one other than part,
// which may also be null. A file already in a different partition is refused, not moved, and steps
// are made just for a file that has none yet.
int kiv_assign_partition(kiv_project *p, kiv_entry *file, kiv_entry *part) {
    if (!file || file->kind != KIV_FILE || !file->listed || !file->value.file) return KIV_ERR_REFUSED;
    if (part && (part->kind != KIV_PARTITION || !part->listed || !part->value.partition)) return KIV_ERR_REFUSED;
    kiv_input_spec *best = nullptr;
    int r = kiv_best_input_spec(p, file, part, &best);
    if (r) return r;
    kiv_entry *target = best->partition;
    if (!file->id) join_partition(p, file, target);
    else if (file->id != target->id) return KIV_ERR_OTHER_PARTITION;
    if (!(file->flags & KIV_F_HAS_STEPS)) kiv_make_steps(p, file);
    kiv_mark_modified(p);
    return KIV_OK;
}

// The partition join that step making uses for inputs and outputs.
void kiv_put_in_partition(kiv_project *p, kiv_entry *file, kiv_entry *part) {
    if (!file->id && part && part->value.partition) join_partition(p, file, part);
}

// A file that a step produces can't be taken out this way, nor can one that is in another
// partition.
int kiv_unassign_file(kiv_project *p, kiv_entry *file, kiv_entry *part) {
    if (!file || !part || file->kind != KIV_FILE || !file->value.file || part->kind != KIV_PARTITION ||
        !part->value.partition || file->id != part->id || file->value.file->producer)
        return KIV_ERR_REFUSED;
    kiv_file_info *info = file->value.file;
    // Cell and id are cleared before the release, so that kiv_release_file finds the file in no
    // partition and doesn't take it out twice. The partition is therefore tested for use further
    // down.
    kiv_list_clear_cell(&part->value.partition->files, info->part_cell);
    info->part_cell = nullptr;
    file->id = 0;
    // Gives back one use; if others remain, the file stays listed without a partition.
    kiv_release_file(p, file);
    if (file->listed && file->value.file) file->id = 0;
    drop_partition_if_unused(p, part);
    kiv_mark_modified(p);
    return KIV_OK;
}

// Starts a walk that kiv_next continues, with the same front cell method as kiv_first.
kiv_entry *kiv_first_partition_file(kiv_entry *part, kiv_iter *it) {
    if (!part || part->kind != KIV_PARTITION || !part->value.partition) return nullptr;
    static thread_local kiv_cell front;
    front.next = part->value.partition->files.head;
    front.item = nullptr;
    it->current = &front;
    it->mode = 1;
    return kiv_next(it);
}

// --- files ---------------------------------------------------------------------

kiv_file_info *kiv_new_file_info(kiv_project *p, kiv_entry *file) {
    auto *info = kiv_new<kiv_file_info>(p, KIV_TAG_FILE);
    // The record points back to its entry, but the caller has to store it in the entry's value.
    info->entry = file;
    return info;
}

kiv_entry *kiv_add_file(kiv_project *p, uint32_t bits, const char *path) {
    if (!path || !*path) return nullptr;
    std::string name(path);
    uint8_t flags = 0;
    // With the variant directory "debug/", the path "src/debug/main.o" selects that variant and
    // becomes "src/main.o". The directory needs another one before it: "debug/main.o" has a single
    // slash and is left as it is. The first variant that matches wins.
    if (bits == KIV_NEVER) {
        // A variant directory as the last directory selects that variant.
        size_t last = name.rfind('/');
        if (last != std::string::npos && last > 0) {
            size_t before = name.rfind('/', last - 1);
            if (before != std::string::npos) {
                std::string_view comp(name.data() + before + 1, last - before);
                for_each_listed(p, KIV_VARIANT, [&](kiv_entry *v) {
                    const char *dir = kiv_value(v);
                    if (flags || !dir || comp.size() != std::strlen(dir)) return;
                    for (size_t i = 0; i < comp.size(); ++i)
                        if (kiv_fold(comp[i]) != kiv_fold(dir[i])) return;
                    bits = v->variants;
                    flags = KIV_F_VARIANT_REL;
                });
                if (flags) name.erase(before + 1, last - before);
            }
        }
    }
    kiv_entry *file = kiv_file_named(p, bits, name.c_str());
    if (file) file->flags |= flags;
    return file;
}

// Finds or creates the file and gives it the variant set. Zero bits leave the set as it is. A file
// already listed doesn't gain a use here; callers that need one raise listed themselves.
kiv_entry *kiv_file_named(kiv_project *p, uint32_t bits, const char *path) {
    if (!path || !*path) return nullptr;
    std::string name(path);
    if (name[0] == '/') name = kiv_relative_path(p, name);
    if (name.size() >= KIV_PATH_MAX) return nullptr;
    kiv_entry *found = kiv_entry_find(p, name.c_str(), KIV_FILE | KIV_LOOKUP_ONLY);
    if (!found || !found->listed || !found->value.file) {
        // Names whose parts cannot be packed are refused.
        zel::fname_parts parts{};
        // Parsing and packing come before the lookup that can create an entry, so a refused name
        // leaves nothing in the table.
        fname_packed packed;
        if (zel::fname_parse(name.c_str(), "c h o s kiv", &parts) != 0 ||
            kiv_pack_name(name.c_str(), &parts, &packed) != 0)
            return nullptr;
        found = kiv_entry_find(p, name.c_str(), KIV_FILE);
        if (!found->value.file) found->value.file = kiv_new_file_info(p, found);
        // The entry's name keeps the offsets: it is the parsed text's copy.
        found->value.file->packed = packed;
        kiv_entry_list(p, found);
    }
    kiv_entry *file = found;
    if (file->name[0] != '/') file->flags |= KIV_F_ROOT_REL;
    else file->flags &= static_cast<uint8_t>(~KIV_F_ROOT_REL);
    if (bits && bits != file->variants) {
        file->variants = bits;
        kiv_mark_modified(p);
    }
    return file;
}

// Each dependency is unlinked and deleted before its file is released, because the release can run
// back into this function for that file's own dependencies. The loop reads the head afresh each
// time.
void kiv_drop_dependencies(kiv_project *p, kiv_file_info *info) {
    while (kiv_dependency *d = info->deps) {
        info->deps = d->next;
        kiv_entry *dep = d->file;
        kiv_delete_record(p, d, KIV_TAG_DEPENDENCY);
        kiv_release_file(p, dep);
    }
}

void kiv_release_file(kiv_project *p, kiv_entry *file) {
    if (!file || file->kind != KIV_FILE || !file->listed || !file->value.file) return;
    // A file listed with 3 needs three releases; the first two only lower the count. At 0, files
    // that depend on each other in a circle end the recursion at the guard above.
    if (--file->listed > 0) return;
    // From here on further releases of this file are ignored (listed is 0).
    if (p->removed_hook) p->removed_hook(p->removed_user, file);
    kiv_file_info *info = file->value.file;
    kiv_drop_dependencies(p, info);
    kiv_free_scope(p, &info->scope);
    take_out_of_partition(p, file);
    kiv_file_leaves_steps(p, file);
    if (kiv_step *producer = info->producer) {
        // The link is cleared first, so the file no longer names the step while that is being
        // deleted.
        info->producer = nullptr;
        kiv_delete_step(p, producer);
    }
    file->listed = 1;  // unlisting below marks the project modified once
    kiv_entry_unlist(p, file);
    file->value.file = nullptr;
    kiv_delete_record(p, info, KIV_TAG_FILE);
}

// The answer is the pattern of the first consuming step that has one, so a file used by several
// steps reports just one tool.
kiv_entry *kiv_file_tool(const kiv_entry *file) {
    if (!file || file->kind != KIV_FILE || !file->value.file) return nullptr;
    for (kiv_cell *c = file->value.file->consumers; c; c = c->next) {
        auto *s = static_cast<kiv_step *>(c->item);
        if (s && s->pattern) return s->pattern->entry;
    }
    return nullptr;
}

// Looks at the first consuming step alone, and there at the first output.
kiv_entry *kiv_file_output(const kiv_entry *file) {
    if (!file || file->kind != KIV_FILE || !file->value.file) return nullptr;
    kiv_cell *c = file->value.file->consumers;
    if (!c) return nullptr;
    auto *s = static_cast<kiv_step *>(c->item);
    return s && s->outputs.head ? static_cast<kiv_entry *>(s->outputs.head->item) : nullptr;
}

// A dependency counts if it shares at least one variant with the iterator's set. It stays current,
// so it must not be deleted before the next call.
static kiv_entry *next_dependency(kiv_dependency *d, kiv_iter *it) {
    for (; d; d = d->next) {
        if (d->variants & it->variants) {
            it->current = d;
            return d->file;
        }
    }
    it->current = nullptr;
    return nullptr;
}

// The iterator holds a dependency, not an entry, so it has to be continued with
// kiv_next_dependency and not with kiv_next.
kiv_entry *kiv_first_dependency(kiv_project *p, kiv_entry *file, uint32_t bits, kiv_iter *it) {
    it->current = nullptr;
    it->mode = 0;
    it->variants = bits;
    if (!file || file->kind != KIV_FILE || !file->value.file) return nullptr;
    return next_dependency(file->value.file->deps, it);
}

kiv_entry *kiv_next_dependency(kiv_iter *it) {
    if (!it || !it->current) return nullptr;
    return next_dependency(static_cast<kiv_dependency *>(it->current)->next, it);
}

// Returns 1 when the asked variants are all known and up to date, 2 when a known one is out of
// date, and 0 when none is known to be but some are unknown. Asked 3 with known 1 and up to date 1
// gives 0; with up to date 0 it gives 2. An empty request gives 1.
int kiv_file_state(kiv_project *p, const kiv_entry *e, uint32_t bits) {
    if (!e || e->kind != KIV_FILE || !e->value.file) return 0;
    uint32_t asked = bits & p->variant_set;
    uint32_t k = asked & e->value.file->known;
    uint32_t u = e->value.file->up_to_date;
    if ((k & u) == k) return k == asked ? 1 : 0;
    return 2;
}

// Notes that object needs source in the given variant. The variant must be a single bit for its
// directory to be found; the directory is then cut from both paths, so the entries are shared by
// the variants.
void kiv_record_dependency(kiv_project *p, const char *object, uint32_t variant, const char *source) {
    if (!object || !source || !variant) return;
    kiv_entry *vdir_entry = nullptr;
    for_each_listed(p, KIV_VARIANT, [&](kiv_entry *v) {
        if (v->variants == variant) vdir_entry = v;
    });
    auto strip_variant = [&](std::string path) {
        if (!path.empty() && path[0] == '/') path = kiv_relative_path(p, path);
        const char *vdir = vdir_entry ? kiv_value(vdir_entry) : nullptr;
        if (vdir) {
            size_t n = std::strlen(vdir);
            // A path made of the directory alone is not cut, which would leave an empty name. Both
            // slashes match each other, and "debug/main.o" becomes "main.o".
            bool same = path.size() > n;
            for (size_t i = 0; same && i < n; ++i) {
                char a = path[i] == '\\' ? '/' : kiv_fold(path[i]);
                char b = vdir[i] == '\\' ? '/' : kiv_fold(vdir[i]);
                same = a == b;
            }
            if (same) path.erase(0, n);
        }
        return path;
    };
    kiv_entry *obj = kiv_add_file(p, 0, strip_variant(object).c_str());
    if (!obj) return;
    kiv_file_info *oi = obj->value.file;
    // An object file that a step produces stands for the file it is made from, so the dependency
    // is recorded there. This needs a variant-relative name ending in ".o", in either case.
    if ((obj->flags & KIV_F_VARIANT_REL) && oi->producer && oi->producer->file) {
        size_t n = std::strlen(obj->name);
        if (n > 2 && obj->name[n - 2] == '.' && kiv_fold(obj->name[n - 1]) == 'o') {
            obj = oi->producer->file;
            oi = obj->value.file;
        }
    }
    kiv_entry *src = kiv_add_file(p, 0, strip_variant(source).c_str());
    if (!src || src == obj || !oi) return;
    bool found = false;
    // Adds the variant to a dependency that exists already and clears away those whose set has
    // become empty. The match is made first, so an empty one for this very source is revived, not
    // deleted.
    for (kiv_dependency **link = &oi->deps; *link;) {
        kiv_dependency *d = *link;
        if (d->file == src) {
            d->variants |= variant;
            found = true;
        }
        if (!d->variants) {
            *link = d->next;
            kiv_entry *dep = d->file;
            kiv_delete_record(p, d, KIV_TAG_DEPENDENCY);
            kiv_release_file(p, dep);
            // The link already points to the next dependency, so it must not be advanced.
            continue;
        }
        link = &d->next;
    }
    if (!found) {
        auto *d = kiv_new<kiv_dependency>(p, KIV_TAG_DEPENDENCY);
        d->file = src;
        d->variants = variant;
        d->next = oi->deps;
        oi->deps = d;
        if (!p->included_files) p->included_files = kiv_partition(p, "IncludedFiles");
        // A source without a partition joins the included files with the use it got when listed.
        // One already there gains a use for this dependency, so a header needed by two files has
        // listed 2 and survives the first release.
        if (!src->id) join_partition(p, src, p->included_files);
        else if (src->id == p->included_files->id) ++src->listed;
    }
    // Sets the flag directly, so this line doesn't call the modified hook.
    p->flags |= KIV_P_MODIFIED;
}

// --- names of other conventions ---------------------------------------------------

int kiv_reroot_files(kiv_project *p, kiv_reroot_callback callback, void *user) {
    // Gathers the files first, with each root once, so the callback is asked a single time for all
    // of them. Without such files it isn't called and the result is 0.
    std::vector<kiv_entry *> foreign;
    std::vector<std::string> roots;
    for_each_listed(p, KIV_FILE, [&](kiv_entry *f) {
        if (!f->value.file) return;
        unsigned style = kiv_packed_style(&f->value.file->packed);
        // A cleared or damaged packed name was written in no convention.
        if (style == zel::FNAME_STYLE_HOST || style < zel::FNAME_STYLE_DOT || style > zel::FNAME_STYLE_COLON ||
            !kiv_packed_fits(f->name, &f->value.file->packed))
            return;
        foreign.push_back(f);
        zel::fname_parts parts{};
        kiv_unpack_name(f->name, &f->value.file->packed, &parts);
        std::string root(parts.root ? parts.root : "", parts.root ? parts.root_length : 0);
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    });
    if (foreign.empty()) return 0;
    std::vector<const char *> given;
    for (const std::string &r : roots) given.push_back(r.c_str());
    given.push_back(nullptr);
    // The callback may replace pointers in this array, whose order matches roots; an unchanged one
    // keeps its root. A nonzero answer renames nothing and is returned.
    std::vector<const char *> array = given;
    int answer = callback ? callback(user, array.data(), 1) : 0;
    bool renamed = false;
    if (answer == 0) {
        for (kiv_entry *f : foreign) {
            zel::fname_parts parts{};
            kiv_unpack_name(f->name, &f->value.file->packed, &parts);
            std::string old_root(parts.root ? parts.root : "", parts.root ? parts.root_length : 0);
            size_t i = static_cast<size_t>(std::find(roots.begin(), roots.end(), old_root) - roots.begin());
            std::string root = array[i] ? array[i] : "";
            parts.root = root.c_str();
            // The length field has 8 bits, so longer roots are cut at 255.
            parts.root_length = static_cast<uint8_t>(root.size() > 255 ? 255 : root.size());
            char host[KIV_PATH_MAX];
            if (zel::fname_unparse(&parts, zel::FNAME_STYLE_HOST, host, sizeof host) < 0) continue;
            zel::fname_parts again{};
            fname_packed packed;
            // The offsets in the old packed name don't fit the new text, so the host name is
            // parsed and packed again. A name that fails keeps the file as it was.
            if (zel::fname_parse(host, "c h o s kiv", &again) != 0 || kiv_pack_name(host, &again, &packed) != 0)
                continue;
            // A host name that is taken already keeps the file's old name.
            kiv_entry *other = kiv_entry_find(p, host, KIV_FILE | KIV_LOOKUP_ONLY);
            if (other && other != f && other->listed) continue;
            kiv_entry_rename(p, f, host);
            f->value.file->packed = packed;
            if (host[0] != '/') f->flags |= KIV_F_ROOT_REL;
            else f->flags &= static_cast<uint8_t>(~KIV_F_ROOT_REL);
            renamed = true;
        }
        if (renamed) kiv_mark_modified(p);
    }
    // The second call, with 0, comes after the last use of the array, so replaced strings have to
    // stay valid until then.
    if (callback) callback(user, array.data(), 0);
    return answer;
}

// --- tool list -------------------------------------------------------------------

static void expand_tools(kiv_project *p, kiv_pattern_info *pat, kiv_chain chain) {
    for (kiv_command *cmd = pat->commands; cmd; cmd = cmd->next) {
        kiv_group *g = cmd->groups;
        if (g && g->tokens && !g->name && g->tokens->name && !std::strncmp(g->tokens->name, "path$", 5)) {
            // The first word is the tool's directory followed by its program.
            std::string path = kiv_expand_string(p, g->tokens, chain);
            kiv_entry *found = nullptr;
            for (kiv_entry *t = p->tools.vars; t; t = t->next)
                if (t->value.text && !strcasecmp(t->value.text, path.c_str())) found = t;
            if (found) {
                found->listed = 1;
                continue;
            }
            kiv_entry *t = kiv_scope_add(p, &p->tools, g->tokens->name + 5, path.c_str(), path.size());
            t->variants = KIV_NEVER;
        }
    }
}

// Lists the tools used by the whole project, a variant, a partition or a file. Old results stay in
// the scope with listed at 0 until found again, so callers should heed listed. The scope belongs
// to the project and is reused by the next call.
kiv_var_scope *kiv_tool_paths(kiv_project *p, kiv_entry *e) {
    for (kiv_entry *t = p->tools.vars; t; t = t->next) t->listed = 0;
    for_each_listed(p, KIV_PATTERN, [](kiv_entry *pe) {
        if (pe->value.pattern) pe->value.pattern->flags &= ~KIV_PAT_VISITED;
    });
    kiv_var_scope *ps = kiv_project_scope(p);
    for (kiv_cell *c = p->steps.head; c; c = c->next) {
        auto *s = static_cast<kiv_step *>(c->item);
        if (!s || !s->pattern || (s->pattern->flags & KIV_PAT_VISITED)) continue;
        if (e && (e->kind == KIV_PARTITION || e->kind == KIV_FILE)) {
            if (!s->file) continue;
            bool mine = e->kind == KIV_FILE ? s->file == e : s->file->id == e->id;
            if (!mine) continue;
            kiv_entry *part = kiv_file_partition(p, s->file);
            // Variables are sought in the file, then its partition, then the project. The project
            // scope fills in for a missing partition, since a null there would end the chain
            // early.
            kiv_var_scope *chain[] = {kiv_scope(s->file), part ? kiv_scope(part) : ps, ps, nullptr};
            expand_tools(p, s->pattern, chain);
        } else if (e && e->kind == KIV_VARIANT) {
            kiv_var_scope *chain[] = {kiv_scope(e), ps, nullptr};
            expand_tools(p, s->pattern, chain);
            // One expansion per pattern is enough here, because the chain doesn't depend on the
            // step's file. The branch for files and partitions sets no mark, as another file's
            // scope may give another path.
            s->pattern->flags |= KIV_PAT_VISITED;
        } else if (!e) {
            kiv_var_scope *chain[] = {ps, nullptr};
            expand_tools(p, s->pattern, chain);
            s->pattern->flags |= KIV_PAT_VISITED;
        }
    }
    // For the whole project, patterns that no step uses are expanded too.
    if (!e) {
        for_each_listed(p, KIV_PATTERN, [&](kiv_entry *pe) {
            kiv_pattern_info *pat = pe->value.pattern;
            if (!pat || (pat->flags & KIV_PAT_VISITED)) return;
            kiv_var_scope *chain[] = {ps, nullptr};
            expand_tools(p, pat, chain);
        });
    }
    return &p->tools;
}
