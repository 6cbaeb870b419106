/*
 * Implements the option table as a chained hash table in which each entry holds a current value
 * and a baseline. Changes to values funnel through toolenv_update, where a null value means
 * deletion; the put and set functions only prepare its arguments. toolenv_set_baseline makes the
 * current state the reference, toolenv_write_changes writes the lines that differ from it, and
 * toolenv_put_lines reads such lines back. Buckets are walked from last to first and chains grow
 * at their end, which fixes the order of output.
 */
#include "toolenv.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_operator(char c) { return c == '#' || c == '=' || c == '?' || c == '^'; }

// A lone "=", "#" or "^" stands for no value.
bool means_delete(const char *value) { return value[0] && value[1] == 0 && value[0] != '?' && is_operator(value[0]); }

// Returns the address of the slot so that callers can relink its chain. The mask replaces a modulo
// only because bucket_count is a power of two: 292 & 7 is 4.
toolenv_entry **bucket_of(const toolenv *t, const char *key) {
    return &t->buckets[toolenv_hash(key) & (t->bucket_count - 1)];
}

// Null equals only null. The pointer test settles at once the common case after a baseline, when
// both sides share one text.
bool same_text(const char *a, const char *b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return strcmp(a, b) == 0;
}

}  // namespace

// Because t carries the sum so far, the order of bytes counts: "ab" gives 292, "ba" gives 293.
// Bucket order, and with it the order of written lines, depends on this formula.
uint32_t toolenv_hash(const char *key) {
    uint32_t t = 0, h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p) {
        h = h + *p + t;
        t = t + *p;
    }
    return h;
}

// Copies exactly n bytes without looking for a zero, so text must have that many.
char *toolenv_strndup(const char *text, size_t n) {
    char *s = static_cast<char *>(malloc(n + 1));
    memcpy(s, text, n);
    s[n] = 0;
    return s;
}

toolenv *toolenv_create(uint32_t minimum_buckets) {
    // The upper bound stops the doubling at the top bit; one more shift would give 0 and the loop
    // would not end.
    uint32_t n = 8;
    while (n < minimum_buckets && n < 0x80000000u) n <<= 1;
    toolenv *t = static_cast<toolenv *>(malloc(sizeof(toolenv)));
    t->buckets = static_cast<toolenv_entry **>(calloc(n, sizeof(toolenv_entry *)));
    t->bucket_count = n;
    t->key_count = 0;
    return t;
}

static void free_entry(toolenv_entry *e) {
    // Value and baseline may be the same allocation, which must be freed only once.
    if (e->baseline != e->value) free(e->baseline);
    free(e->value);
    free(e->key);
    free(e);
}

void toolenv_destroy(toolenv *table) {
    if (!table) return;
    for (uint32_t i = 0; i < table->bucket_count; ++i) {
        for (toolenv_entry *e = table->buckets[i]; e;) {
            toolenv_entry *next = e->next;
            free_entry(e);
            e = next;
        }
    }
    free(table->buckets);
    free(table);
}

// Finds the key's entry, then looks up, stores or deletes. The result is null when no entry
// remains; after a recorded removal it is an entry whose value is null. With toolenv_handover the
// table takes both texts on every path, freeing those it does not keep, so the caller must not use
// them afterwards.
toolenv_entry *toolenv_update(toolenv *table, const char *key, const char *value, unsigned flags) {
    bool handed = flags & toolenv_handover;
    // Points at the pointer that leads to the entry, so appending and unlinking need no special
    // case for the head of the chain.
    toolenv_entry **link = bucket_of(table, key);
    while (*link && strcmp((*link)->key, key) != 0) link = &(*link)->next;
    toolenv_entry *e = *link;

    // Deleting an absent key ends here as well, so it creates nothing.
    if ((flags & toolenv_lookup) || (!e && !value)) {
        if (handed) {
            free(const_cast<char *>(key));
            free(const_cast<char *>(value));
        }
        return e;
    }

    if (value) {
        if (!e) {
            e = static_cast<toolenv_entry *>(malloc(sizeof(toolenv_entry)));
            e->next = nullptr;
            e->key = handed ? const_cast<char *>(key) : strdup(key);
            e->value = e->baseline = nullptr;
            *link = e;  // at the end of the chain
        } else if (handed) {
            free(const_cast<char *>(key));
        }
        // Only the text after the operator is compared. For copied texts "=x" over "#x" therefore
        // changes nothing, while a handed-over value still replaces the operator. The test of
        // value[0] keeps value + 1 inside an empty text.
        if (e->value && value[0] && strcmp(e->value + 1, value + 1) == 0) {
            if (handed) {
                if (e->value[0] != value[0]) {
                    // The baseline keeps its own operator, so the change still shows.
                    if (e->value == e->baseline) e->value = strdup(e->value);
                    e->value[0] = value[0];
                }
                free(const_cast<char *>(value));
            }
            return e;
        }
        // Counts new entries and also removed keys that get a value again, and so must run before
        // the value is assigned.
        if (!e->value) ++table->key_count;
        if (e->value != e->baseline) free(e->value);
        e->value = handed ? const_cast<char *>(value) : strdup(value);
        return e;
    }

    // Delete: an entry with a baseline stays to record the removal.
    if (handed) free(const_cast<char *>(key));
    // An entry already recorded as removed has no value and must not be subtracted twice.
    if (e->value) --table->key_count;
    if (!e->baseline) {
        *link = e->next;
        free_entry(e);
        return nullptr;
    }
    if (e->value != e->baseline) free(e->value);
    e->value = nullptr;
    return e;
}

// Also null for a removed key whose entry remains for its baseline. The text belongs to the table
// and may be freed by the next change to that key.
const char *toolenv_get(const toolenv *table, const char *key) {
    for (toolenv_entry *e = *bucket_of(table, key); e; e = e->next)
        if (strcmp(e->key, key) == 0) return e->value;
    return nullptr;
}

int toolenv_put(toolenv *table, const char *key, char op, const char *text) {
    if (!*text && op != '?') {
        toolenv_update(table, key, nullptr, 0);
        return 0;
    }
    size_t n = strlen(text);
    // Two extra bytes hold the operator and the terminator; the copy of n + 1 bytes brings the
    // terminator along.
    char *value = static_cast<char *>(malloc(n + 2));
    value[0] = op;
    memcpy(value + 1, text, n + 1);
    toolenv_update(table, strdup(key), value, toolenv_handover);
    return 0;
}

int toolenv_set(toolenv *table, const char *key, const char *value) {
    toolenv_update(table, key, means_delete(value) ? nullptr : value, 0);
    return 0;
}

int toolenv_put_lines(toolenv *table, const char *text) {
    const char *p = text;
    while (*p) {
        const char *k = p;
        while (*p && *p != '\n' && !is_operator(*p)) ++p;
        // A line without an operator, an empty one included, ends the reading with 1; the lines
        // before it stay applied.
        if (!is_operator(*p)) return 1;
        char *key = toolenv_strndup(k, size_t(p - k));
        const char *v = p;
        while (*p && *p != '\n') ++p;
        // An operator with nothing after it removes the key, so that a
        // written "key=" merges back as a removal wherever it stands.
        bool remove = p - v == 1 && *v != '?';
        // Both texts are fresh allocations handed over to the table, so nothing is freed here.
        toolenv_update(table, key, remove ? nullptr : toolenv_strndup(v, size_t(p - v)), toolenv_handover);
        if (*p == '\n') ++p;
    }
    return 0;
}

void toolenv_set_baseline(toolenv *table) {
    for (uint32_t i = table->bucket_count; i-- > 0;) {
        toolenv_entry **link = &table->buckets[i];
        while (toolenv_entry *e = *link) {
            // The old baseline goes unless it is already the current value; afterwards both
            // pointers share one text. Entries without a value are unlinked, and link then stays
            // put because it already leads to the next entry.
            if (e->baseline != e->value) free(e->baseline);
            e->baseline = e->value;
            if (!e->value) {
                *link = e->next;
                free(e->key);
                free(e);
            } else {
                link = &e->next;
            }
        }
    }
}

// The callback must not remove the entry it is given, since its next pointer is read after the
// call.
int toolenv_enumerate(const toolenv *table, int (*fn)(void *user, const char *key, const char *value), void *user) {
    for (uint32_t i = table->bucket_count; i-- > 0;)
        for (toolenv_entry *e = table->buckets[i]; e; e = e->next)
            if (e->value)
                if (int r = fn(user, e->key, e->value)) return r;
    return 0;
}

toolenv *toolenv_copy(const toolenv *table) {
    // Baselines are not copied, so every key of the copy counts as changed.
    toolenv *copy = toolenv_create(table->key_count);
    toolenv_enumerate(
        table,
        [](void *user, const char *key, const char *value) {
            toolenv_update(static_cast<toolenv *>(user), key, value, 0);
            return 0;
        },
        copy);
    return copy;
}

int toolenv_write_changes(const toolenv *table, char *buffer, int size) {
    size_t total = 0;
    // One byte is set aside for the terminator: a size of 9 leaves room for one 8-byte line.
    size_t room = buffer && size > 0 ? size_t(size) - 1 : 0;  // keeps the terminator
    size_t used = 0;
    bool full = false;
    if (buffer && size > 0) buffer[0] = 0;
    for (uint32_t i = table->bucket_count; i-- > 0;) {
        for (toolenv_entry *e = table->buckets[i]; e; e = e->next) {
            if (same_text(e->value, e->baseline)) continue;
            // A removed key is written as "key=", which toolenv_put_lines turns back into a
            // removal.
            const char *value = e->value ? e->value : "=";
            size_t klen = strlen(e->key), vlen = strlen(value);
            size_t line = klen + vlen + 1;
            // Added before the test for room, so the result is the full size needed even with a
            // short or null buffer.
            total += line;
            // Only whole lines are written, so a short buffer holds no half setting.
            if (full || !buffer || used + line > room) {
                // Once one line does not fit, later ones are skipped even if shorter, so the
                // buffer holds an unbroken beginning of the full text.
                full = true;
                continue;
            }
            memcpy(buffer + used, e->key, klen);
            memcpy(buffer + used + klen, value, vlen);
            buffer[used + klen + vlen] = '\n';
            used += line;
            buffer[used] = 0;
        }
    }
    return int(total + 1);
}
