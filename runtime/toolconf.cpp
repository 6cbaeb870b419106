// The configuration store: slots found by a case-insensitive name hash with
// a fixed probe step, grown fourfold when a probe chain is full.
#include "toolconf.h"
#include "strutil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zel {

namespace {

// Longer names are cut to this length. Definition and lookup must cut alike, or a long name could
// be stored and not found again.
constexpr size_t max_name = 256;
constexpr int default_slots = 16;
// Must be a power of two like every slot count; grow() gives up beyond it.
constexpr size_t max_slots = size_t(1) << 26;

// Changes ASCII letters only, independent of the locale, so that a name has the same hash in every
// environment.
char name_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Works on upper-cased bytes, so names that differ only in case start at the same slot. Overflow
// wraps round, as usual for unsigned numbers. The last multiplication spreads the final character
// over more bits.
uint32_t name_hash(const char *name, size_t len) {
    uint32_t h = 0;
    for (size_t i = 0; i < len; ++i) h = h * 29 + uint8_t(name_upper(name[i]));
    return h * 29;
}

// Comparing len characters alone would let "SPEED" match a stored "SPEEDUP", so the stored name
// must also end there. That byte is read only after the first len characters have matched.
bool name_equal(const char *stored, const char *name, size_t len) {
    return text_compare_nocase_n(stored, name, len) == 0 && stored[len] == 0;
}

std::unique_ptr<char[]> copy_text(const char *s, size_t len, bool to_upper) {
    std::unique_ptr<char[]> r(new char[len + 1]);
    for (size_t i = 0; i < len; ++i) r[i] = to_upper ? name_upper(s[i]) : s[i];
    r[len] = 0;
    return r;
}

// The slot that holds the name or the free slot where it goes; -1 when the
// probe chain comes back to its start without either.
long probe(const std::vector<toolconf_entry> &slots, const char *name, size_t len) {
    // A free slot ends the search, so an entry must not be taken out by clearing its name: names
    // further along the same chain would no longer be found.
    size_t size = slots.size();
    if (size == 0) return -1;
    size_t mask = size - 1;
    // The mask replaces a division and needs a power-of-two size. With 16 slots a start at 14
    // leads to 6 and back to 14, with 64 slots a chain has 8 places, and with 8 slots or fewer it
    // is the start slot alone.
    size_t start = name_hash(name, len) & mask, slot = start;
    do {
        const toolconf_entry &e = slots[slot];
        if (!e.name || name_equal(e.name.get(), name, len)) return long(slot);
        slot = (slot + 8) & mask;
    } while (slot != start);
    return -1;
}

// Makes the table four times larger and re-inserts every entry by the same
// rule; grows further in the unlikely case that a chain overflows again.
bool grow(toolconf_table *t) {
    // A table created with zero slots gets its first ones here.
    size_t size = t->entries.empty() ? default_slots : t->entries.size() * 4;
    for (; size <= max_slots; size *= 4) {
        std::vector<toolconf_entry> fresh(size);
        std::vector<std::pair<size_t, size_t>> moved;  // old slot, new slot
        bool fits = true;
        for (size_t i = 0; i < t->entries.size() && fits; ++i) {
            toolconf_entry &e = t->entries[i];
            if (!e.name) continue;
            // Slots depend on the table size, so each name is probed again in the new one. A free
            // slot is what comes back, since no name occurs twice in the old table.
            long slot = probe(fresh, e.name.get(), std::strlen(e.name.get()));
            if (slot < 0) {
                fits = false;
                break;
            }
            // Entries are moved, not copied: names, values and sub-tables keep their addresses,
            // while pointers to the entries themselves become invalid.
            fresh[slot] = std::move(e);
            moved.emplace_back(i, size_t(slot));
        }
        if (fits) {
            t->entries = std::move(fresh);
            return true;
        }
        // A chain of the new table was full, so everything moved so far goes back before a larger
        // size is tried. Without this the next round would start from a partly emptied table.
        for (auto [from, to] : moved) t->entries[from] = std::move(fresh[to]);
    }
    return false;
}

// The slot of a name in the table, growing it as needed; -1 when memory is short.
long find_slot(toolconf_table *t, const char *name, size_t len) {
    for (;;) {
        long slot = probe(t->entries, name, len);
        if (slot >= 0) return slot;
        // Growth makes room for the names already present, but the new name may still meet a full
        // chain, hence another probe.
        if (!grow(t)) return -1;
    }
}

// A negative count means the default, zero means no slots until the first definition, and other
// counts are rounded up to a power of two, for example 100 to 128. The parent is only referred to,
// not owned.
toolconf_table *make_table(int slots, toolconf_table *parent) {
    size_t n = 0;
    if (slots < 0) n = default_slots;
    else if (slots > 0) {
        n = 1;
        while (n < size_t(slots) && n < max_slots) n <<= 1;
    }
    auto *t = new toolconf_table;
    t->entries.resize(n);
    t->parent = parent;
    return t;
}

}  // namespace

// Frees nested sub-tables with a list instead of recursion. The children are moved out of each
// table before it is destroyed, so its own destructor finds none and the call depth stays constant
// however deep the nesting is.
toolconf_table::~toolconf_table() {
    std::vector<std::unique_ptr<toolconf_table>> pending;
    for (toolconf_entry &e : entries)
        if (e.child) pending.push_back(std::move(e.child));
    while (!pending.empty()) {
        std::unique_ptr<toolconf_table> t = std::move(pending.back());
        pending.pop_back();
        for (toolconf_entry &e : t->entries)
            if (e.child) pending.push_back(std::move(e.child));
    }
}

toolconf_table *toolconf_new(int slots) {
    // Running out of memory is reported as null, so the exception does not reach the caller.
    try {
        return make_table(slots, nullptr);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

toolconf_table *toolconf_create(int slots) { return toolconf_new(slots); }

void toolconf_free(toolconf_table *table) { delete table; }

namespace {
// Defines the text; *owner receives the table that holds the entry.
toolconf_entry *define_in(toolconf_table *table, const char *text, const char *value, int replace,
                          toolconf_table **owner) {
    if (!table || !text) return nullptr;
    try {
        // Each round handles one part of a path such as "a:b:c=1": A and B are entered as
        // sub-tables, and C gets the value in the last round.
        toolconf_table *t = table;
        const char *p = text;
        for (;;) {
            p = text_skip_blanks(p);
            const char *start = p;
            while (*p && *p != '=' && *p != ':') ++p;
            const char *end = p;
            while (end > start && text_is_blank(end[-1])) --end;
            size_t len = size_t(end - start);
            // The name is cut, but p already stands at the separator, so the rest of a long name
            // is not read as something else.
            if (len > max_name) len = max_name;

            long slot = find_slot(t, start, len);
            if (slot < 0) return nullptr;
            // This reference holds until the next find_slot() on the same table, which may grow it
            // and move the entries.
            toolconf_entry &e = t->entries[slot];
            if (!e.name) e.name = copy_text(start, len, true);

            if (*p == ':') {
                if (!e.child) e.child.reset(make_table(default_slots, t));
                while (*p == ':') ++p;
                // A path ending in a colon names the sub-table itself; no value is set, even if
                // one was passed.
                if (!*p) {
                    *owner = t;
                    return &e;
                }
                t = e.child.get();
                continue;
            }

            std::unique_ptr<char[]> v;
            // A value argument takes precedence over a value in the text. If neither gives one, v
            // stays null, which means a name without value.
            if (value) {
                v = copy_text(value, std::strlen(value), false);
            } else if (*p == '=') {
                p = text_skip_blanks(p + 1);
                if (*p) v = copy_text(p, std::strlen(p), false);
            }
            // The first value wins unless replacing, but a name without value can still be given
            // one. Replacing with a null v removes the value and keeps the name.
            if (replace || !e.value) e.value = std::move(v);
            *owner = t;
            return &e;
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
}  // namespace

// The returned entry belongs to the table and should not be kept across further definitions, as
// growth moves entries.
toolconf_entry *toolconf_define(toolconf_table *table, const char *text, const char *value, int replace) {
    toolconf_table *owner;
    return define_in(table, text, value, replace, &owner);
}

toolconf_table *toolconf_define_line(toolconf_table *table, const char *text) {
    return toolconf_define(table, text, nullptr, 0) ? table : nullptr;
}

// Finds the sub-table or creates it, together with any tables on the path. The text may carry a
// value, as in "proc=fast", which is stored if the name has none yet. Parents are not searched,
// unlike in a lookup.
toolconf_table *toolconf_subtable(toolconf_table *table, const char *text) {
    toolconf_table *owner;
    toolconf_entry *e = define_in(table, text, nullptr, 0, &owner);
    if (!e) return nullptr;
    if (!e->child) {
        try {
            // The owner is the table in which a nested path ended, not the one passed in; it has
            // to become the parent so that lookups climb through every level.
            e->child.reset(make_table(default_slots, owner));
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    return e->child.get();
}

const char *toolconf_lookup(const toolconf_table *table, const char *name) {
    if (!name) return nullptr;
    size_t len = std::strlen(name);
    if (len > max_name) len = max_name;
    // The nearest definition wins. A name without value also ends the climb and gives "", so it
    // hides a value in a parent; null means that no level has the name.
    for (const toolconf_table *t = table; t; t = t->parent) {
        long slot = probe(t->entries, name, len);
        if (slot >= 0 && t->entries[slot].name) {
            const char *v = t->entries[slot].value.get();
            return v ? v : "";
        }
    }
    return nullptr;
}

// Visits the entries in slot order and returns 0 once fn answers non-zero, otherwise 1. A callback
// that adds names may make the table grow, which moves entries to other slots during the walk.
int toolconf_enumerate(toolconf_table *table, toolconf_enum_fn fn, FILE *stream) {
    if (!table) return 1;
    for (size_t i = 0; i < table->entries.size(); ++i) {
        toolconf_entry &e = table->entries[i];
        if (e.name && fn(table, e.name.get(), e.value.get(), e.child.get(), stream)) return 0;
    }
    return 1;
}

toolconf_table *toolconf_set(toolconf_table *table, const char *name, int type, toolconf_value value) {
    char number[32];
    const char *text;
    // The low byte selects the form of the value, and the replace bit lies outside it. The text
    // made here may sit in the local buffer, which is enough because the definition copies it.
    switch (type & 0xFF) {
    case 0:
    case 5: text = value.text; break;
    case 1:
    case 6:
    case 7:
        std::snprintf(number, sizeof number, "%lu", value.number);
        text = number;
        break;
    case 2:
        // The number is held as unsigned long; the conversion brings back the sign, so -5 is
        // printed as "-5".
        std::snprintf(number, sizeof number, "%ld", long(value.number));
        text = number;
        break;
    case 3: text = value.number ? "TRUE" : "FALSE"; break;
    case 4:
        std::snprintf(number, sizeof number, "%lx", value.number);
        text = number;
        break;
    default: text = ""; break;
    }
    return toolconf_define(table, name, text, (type & toolconf_replace_bit) ? 1 : 0) ? table : nullptr;
}

toolconf_table *toolconf_replace(toolconf_table *table, const char *name, int type, toolconf_value value) {
    return toolconf_set(table, name, type | toolconf_replace_bit, value);
}

// The replace bit alone leaves the low byte 0, the type for text. A null text removes the value,
// provided that the name itself carries no '=' part.
toolconf_table *toolconf_replace_string(toolconf_table *table, const char *name, const char *text) {
    return toolconf_set(table, name, toolconf_replace_bit, text);
}

int toolconf_get_bool(const toolconf_table *table, const char *name, int dflt) {
    const char *v = toolconf_lookup(table, name);
    return v ? toolconf_parse_bool(v, dflt) : dflt;
}

long toolconf_get_int(const toolconf_table *table, const char *name, long dflt) {
    const char *v = toolconf_lookup(table, name);
    // Base 0 accepts decimal, 0x and leading-zero octal. Text that does not start with a number
    // gives 0 and not the default, which is used for absent names only.
    return v ? std::strtol(v, nullptr, 0) : dflt;
}

unsigned long toolconf_get_unsigned(const toolconf_table *table, const char *name, unsigned long dflt) {
    const char *v = toolconf_lookup(table, name);
    return v ? std::strtoul(v, nullptr, 0) : dflt;
}

long toolconf_get_hex(const toolconf_table *table, const char *name, long dflt) {
    const char *v = toolconf_lookup(table, name);
    return v ? std::strtol(v, nullptr, 16) : dflt;
}

namespace {
// The word, ignoring case, followed by the end of the text or a line end.
bool word_is(const char *text, const char *word) {
    // The character after the word is read only if all n characters matched, so the access stays
    // within the text. This check also makes the order of the word lists unimportant: "HIGH" is
    // not taken for "HI".
    size_t n = std::strlen(word);
    return text_compare_nocase_n(text, word, n) == 0 && (text[n] == 0 || text[n] == '\n' || text[n] == '\r');
}
}  // namespace

int toolconf_parse_bool(const char *text, int dflt) {
    if (!text) return dflt;
    static const char *const yes[] = {"TRUE", "YES", "ON", "HIGH", "HI", "1", "T"};
    static const char *const no[] = {"FALSE", "NO", "OFF", "LOW", "LO", "0", "F"};
    for (const char *w : yes)
        if (word_is(text, w)) return 1;
    for (const char *w : no)
        if (word_is(text, w)) return 0;
    return dflt;
}

// Reads a whole number with an optional K, M or G, which count in steps of 1024 when binary is set
// and of 1000 otherwise. Other characters after the number are ignored, so "7x" gives 7, and null
// gives 0.
unsigned long toolconf_parse_size(const char *text, int binary) {
    if (!text) return 0;
    char *end;
    unsigned long v = std::strtoul(text, &end, 0);
    if (!*end) return v;
    const char *p = end, *fraction = nullptr;
    // The dot counts as a fraction only when a digit follows. The digits are passed over here so
    // that p reaches the unit letter, which decides what they are worth.
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        fraction = ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    unsigned long mult = 1;
    switch (*p) {
    case 'K':
    case 'k': mult = binary ? 0x400ul : 1000ul; break;
    case 'M':
    case 'm': mult = binary ? 0x100000ul : 1000000ul; break;
    case 'G':
    case 'g': mult = binary ? 0x40000000ul : 1000000000ul; break;
    default: break;
    }
    v *= mult;
    if (!binary && fraction) {
        // Each digit is worth a tenth of the one before. "1.25m" gives 1000000 + 2 * 100000 + 5 *
        // 10000 = 1250000. Without a unit the step is 0 and "2.5" stays 2. Binary sizes drop the
        // fraction, so "1.5K" is 1024.
        unsigned long step = mult / 10;
        for (const char *q = fraction; *q >= '0' && *q <= '9' && step; ++q, step /= 10)
            v += static_cast<unsigned long>(*q - '0') * step;
    }
    return v;
}

// Sets the bit when the text agrees with sense and clears it when it does not; the other bits
// stay, and a null text changes nothing. With bit 2 and sense 0, "no" turns 1 into 3 and "yes"
// turns 3 into 1.
unsigned toolconf_flag_from_bool(const char *text, unsigned flags, unsigned bit, int sense) {
    if (!text) return flags;
    // With sense as the default, an unknown word counts as agreement and sets the bit for either
    // sense.
    int v = toolconf_parse_bool(text, sense);
    return ((v != 0) == (sense != 0)) ? (flags | bit) : (flags & ~bit);
}

}  // namespace zel
