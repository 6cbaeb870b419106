// The symbol table and $-variable substitution.
#include "symbols.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "dispatch.h"
#include "lines.h"
#include "name_word.h"
#include "condasm.h"
#include "store.h"

namespace {

// The buckets keep the order in which symbols are visited (and so the
// order of the object's symbol entries); the index beside them finds a
// name in constant time however many symbols share a bucket.
asm_symbol *buckets[SYM_BUCKETS];
// Must be set and cleared together with the bucket's head: a null end means an empty chain, and
// sym_lookup then writes the head instead of linking behind the last symbol.
asm_symbol *bucket_last[SYM_BUCKETS];  // the end of each chain, where a symbol joins

// A slot keeps the name's hash and length, so that other names are told
// apart without reaching their symbols; sixteen bytes, four to a cache line.
struct IndexSlot {
    asm_symbol *symbol;
    uint32_t hash;
    uint32_t length;
};

// The slots live in the store, as the symbols do, and go with them.
struct SymbolIndex {
    IndexSlot *slots = nullptr;  // open addressing, a power of two long
    size_t size = 0;
    size_t count = 0;
};

SymbolIndex name_index;

// The name's hash, from its first eight bytes (zero-filled) and the rest.
uint32_t name_hash(size_t length, const char *name, uint64_t head) {
    // The length is mixed in because zero filling alone would not tell a short name from one that
    // ends in zero bytes. The loop starts at 8 since the head already covers the bytes before
    // that.
    uint64_t h = (head ^ length) * 0x9E3779B97F4A7C15ull;
    for (size_t i = 8; i < length; ++i) h = (h ^ uint64_t(static_cast<unsigned char>(name[i]))) * 0x100000001B3ull;
    // Folds the upper half into the lower one, because the index picks its slot from the low bits
    // of the hash.
    return uint32_t(h >> 32) ^ uint32_t(h);
}

// Linear probing from the hash's home slot. It checks neither for a free slot nor for a duplicate:
// index_add keeps the table at most half full, and sym_lookup adds a name only after a search has
// missed.
void index_put(const IndexSlot &entry) {
    const size_t mask = name_index.size - 1;
    size_t i = entry.hash & mask;
    while (name_index.slots[i].symbol) i = (i + 1) & mask;
    name_index.slots[i] = entry;
}

void index_add(asm_symbol *s, uint32_t hash, size_t length) {
    // Grows before the table would be more than half full. The first symbol allocates 1024 slots;
    // 512 symbols fit in them, and the 513th (2 * 513 = 1026) doubles the table to 2048. The size
    // stays a power of two, which the masks rely on.
    if (2 * (name_index.count + 1) > name_index.size) {
        IndexSlot *old = name_index.slots;
        const size_t old_size = name_index.size;
        name_index.size = std::max<size_t>(1024, 2 * old_size);
        name_index.slots = static_cast<IndexSlot *>(store_mymalloc(name_index.size * sizeof(IndexSlot)));
        std::fill_n(name_index.slots, name_index.size, IndexSlot{nullptr, 0, 0});
        // The home slots change with the mask, so every entry is placed anew; the stored hash
        // saves reading the names again.
        for (size_t i = 0; i < old_size; ++i)
            if (old[i].symbol) index_put(old[i]);
        store_free(old);
    }
    index_put(IndexSlot{s, hash, uint32_t(length)});
    ++name_index.count;
}

asm_symbol *index_search(size_t length, const char *name, uint32_t hash) {
    // Before the first insertion there are no slots, and a mask of size - 1 would wrap around.
    if (!name_index.size) return nullptr;
    const size_t mask = name_index.size - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const IndexSlot &slot = name_index.slots[i];
        // An empty slot ends the search. That holds because entries are never removed singly, and
        // the half-empty table makes sure that such a slot is reached.
        if (!slot.symbol) return nullptr;
        if (slot.hash == hash && slot.length == length && std::memcmp(slot.symbol->name, name, length) == 0)
            return slot.symbol;
    }
}

// The symbols of the last short names asked for, one per slot of their
// hash: the registers of every instruction are found here without
// reaching the large table.
struct RecentName {
    asm_symbol *symbol;
    uint64_t head;
    uint32_t length;
};
// Each slot holds one name, and a later name with the same slot simply replaces it. Only found or
// new symbols are entered, never misses, so an insertion cannot be hidden by an old answer.
std::array<RecentName, 64> recent_names;

RecentName &recent_slot(size_t length, uint64_t head) {
    // The shift leaves the top six bits, 0 to 63, which matches the array's 64 entries.
    return recent_names[((head + length) * 0x9E3779B97F4A7C15ull) >> 58];
}

asm_symbol *new_symbol(size_t length, const char *name, uint32_t flags) {
    auto *s = static_cast<asm_symbol *>(store_mymalloc(sizeof(asm_symbol)));
    // Zeroing gives empty occurrence lists, no string value and no successor. The object index
    // needs its own mark for unset, as 0 would read as an index already given.
    std::memset(s, 0, sizeof *s);
    s->name_length = static_cast<uint32_t>(length);
    s->name = store_strndup(name, length);
    s->flags = flags;
    s->object_index = SYM_NO_INDEX;
    return s;
}

}  // namespace

// Picks the bucket from up to five characters at the front and five from the end, read backwards.
// For "r1" the sum runs 114, 277, 603, 1320; adding the length 2 gives bucket 1322. Changing this
// changes the order in which sym_for_each visits the symbols. The cast to signed char keeps the
// result the same whether plain char is signed or not.
int sym_hash(size_t length, const char *name) {
    uint32_t h = 0;
    size_t n = length < 5 ? length : 5;
    for (size_t i = 0; i < n; ++i)
        h = 2 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i])));
    for (size_t i = 0; i < n; ++i)
        h = 2 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[length - 1 - i])));
    return static_cast<int>((h + static_cast<uint32_t>(length)) & 0x7FF);
}

// Tries the recent names, then the index, and creates the symbol only when insert is set. The
// flags count for a new symbol only: an existing one comes back unchanged, whatever its kind, so
// callers must check the kind themselves.
asm_symbol *sym_lookup(size_t length, const char *name, int insert, uint32_t flags) {
    const uint64_t head = name_word(length, name);
    RecentName *recent = length <= 8 ? &recent_slot(length, head) : nullptr;
    // Up to eight characters fit in the head, so head and length together identify the name and no
    // byte comparison is needed.
    if (recent && recent->symbol && recent->head == head && recent->length == length) return recent->symbol;
    const uint32_t hash = name_hash(length, name, head);
    if (asm_symbol *s = index_search(length, name, hash)) {
        if (recent) *recent = RecentName{s, head, uint32_t(length)};
        return s;
    }
    if (!insert) return nullptr;
    const int bucket = sym_hash(length, name);
    asm_symbol *s = new_symbol(length, name, flags);
    // Joining at the end keeps each chain in order of creation, which sym_for_each then follows.
    if (bucket_last[bucket]) bucket_last[bucket]->next = s;
    else buckets[bucket] = s;
    bucket_last[bucket] = s;
    index_add(s, hash, length);
    if (recent) *recent = RecentName{s, head, uint32_t(length)};  // a label is used soon after
    return s;
}

asm_symbol *sym_find(size_t length, const char *name, int mark_referenced) {
    asm_symbol *s = sym_lookup(length, name, 0, 0);
    if (s && mark_referenced) s->flags |= SYM_REFERENCED;
    return s;
}

// Creates a missing name as a label that is not yet defined. Null means that the name already
// belongs to an import, a variable or a register.
asm_symbol *sym_find_or_add_label(size_t length, const char *name, int mark_referenced) {
    asm_symbol *s = sym_lookup(length, name, 1, SYM_KIND_LABEL);
    if (sym_kind(s) != SYM_KIND_LABEL) return nullptr;
    if (mark_referenced) s->flags |= SYM_REFERENCED;
    return s;
}

// The kind is not checked, and an existing symbol keeps its flags; only value and size are
// cleared.
asm_symbol *sym_create(size_t length, const char *name) {
    asm_symbol *s = sym_lookup(length, name, 1, SYM_KIND_LABEL);
    s->value = 0;
    s->size = 0;
    return s;
}

// A name that exists in any kind is returned as it is, so the result is not necessarily an import.
asm_symbol *sym_add_import(size_t length, const char *name) {
    asm_symbol *s = sym_lookup(length, name, 0, 0);
    if (s) return s;
    return sym_lookup(length, name, 1, SYM_KIND_IMPORT);
}

namespace {

// Declaring a variable again with the same type resets it to 0, false or the empty string; a name
// in use for another kind or type gives null and stays untouched.
asm_symbol *declare_global(size_t length, const char *name, uint32_t type) {
    uint32_t flags = SYM_KIND_VARIABLE | (type << SYM_VTYPE_SHIFT) | SYM_DEFINED | SYM_SETTLED;
    asm_symbol *s = sym_lookup(length, name, 0, 0);
    bool fresh = false;
    if (!s) {
        s = sym_lookup(length, name, 1, flags);
        fresh = true;
    } else if (sym_kind(s) != SYM_KIND_VARIABLE || sym_vtype(s) != type) {
        return nullptr;
    }
    // Declared in this pass; pass 1 declarations are checked again in pass 2.
    if (asm_state.pass == 2) s->flags |= SYM_DECLARED;
    s->value = 0;
    if (type == SYM_VTYPE_STRING) {
        if (fresh || !s->string_value) {
            s->string_value = static_cast<asm_string_value *>(store_mymalloc(sizeof(asm_string_value)));
            *s->string_value = asm_string_value{0, 0, nullptr};
        }
        // Only the length is reset: buffer and capacity stay for the next sym_set_string.
        s->string_value->length = 0;
    }
    return s;
}

asm_symbol *find_global(size_t length, const char *name, uint32_t type) {
    asm_symbol *s = sym_lookup(length, name, 0, 0);
    if (!s || sym_kind(s) != SYM_KIND_VARIABLE || sym_vtype(s) != type) return nullptr;
    return s;
}

}  // namespace

asm_symbol *sym_declare_global_arithmetic(size_t l, const char *n) { return declare_global(l, n, SYM_VTYPE_ARITH); }
asm_symbol *sym_declare_global_logical(size_t l, const char *n) { return declare_global(l, n, SYM_VTYPE_LOGICAL); }
asm_symbol *sym_declare_global_string(size_t l, const char *n) { return declare_global(l, n, SYM_VTYPE_STRING); }
asm_symbol *sym_find_global_arithmetic(size_t l, const char *n) { return find_global(l, n, SYM_VTYPE_ARITH); }
asm_symbol *sym_find_global_logical(size_t l, const char *n) { return find_global(l, n, SYM_VTYPE_LOGICAL); }
asm_symbol *sym_find_global_string(size_t l, const char *n) { return find_global(l, n, SYM_VTYPE_STRING); }

void sym_set_string(asm_symbol *s, size_t length, const char *text) {
    if (!s->string_value) {
        s->string_value = static_cast<asm_string_value *>(store_mymalloc(sizeof(asm_string_value)));
        *s->string_value = asm_string_value{0, 0, nullptr};
    }
    asm_string_value *v = s->string_value;
    // The capacity leaves out the closing zero, hence the extra byte. The old text is not carried
    // over because the new one replaces it whole; a shorter text reuses the buffer.
    if (length > v->capacity) {
        char *grown = static_cast<char *>(store_mymalloc(length + 1));
        store_free(v->text);
        v->text = grown;
        v->capacity = static_cast<uint32_t>(length);
    }
    // A fresh variable has capacity 0 and no buffer until it holds text.
    if (length) std::memcpy(v->text, text, length);
    // Without a buffer the text can only be empty, so there is nothing to terminate.
    if (v->text) v->text[length] = 0;
    v->length = static_cast<uint32_t>(length);
}

sym_register_slot sym_register_names[SYM_REGISTER_SLOTS];

namespace {

size_t register_names_used = 0;

// Enters a register symbol under its name; a full table leaves it to the
// symbol table.
void note_register_name(asm_symbol *s) {
    // The subtraction is unsigned, so length 0 wraps and is turned away along with lengths above
    // 8. At most 512 of the 1024 slots are filled, which guarantees the empty slot that ends the
    // probe in sym_find_register_name.
    if (s->name_length - 1 >= 8 || 2 * (register_names_used + 1) > SYM_REGISTER_SLOTS) return;
    const uint64_t word = name_word(s->name_length, s->name);
    size_t i = sym_register_slot_of(word, s->name_length);
    // A register defined again already has its slot. Class and number are read through the symbol,
    // so the entry needs no update.
    for (; sym_register_names[i].symbol; i = (i + 1) & (SYM_REGISTER_SLOTS - 1))
        if (sym_register_names[i].symbol == s) return;
    sym_register_names[i] = sym_register_slot{word, s->name_length, s};
    ++register_names_used;
}

}  // namespace

void sym_define_register(const char *name, int reg_class, int number) {
    size_t length = std::strlen(name);
    uint32_t flags =
        SYM_KIND_REGISTER | (static_cast<uint32_t>(reg_class) << SYM_RCLASS_SHIFT) | SYM_DEFINED | SYM_SETTLED;
    asm_symbol *s = sym_lookup(length, name, 0, 0);
    if (!s) {
        s = sym_lookup(length, name, 1, flags);
        s->value = 0xFFFFFFFFu;  // unset until given a number
    } else if (sym_kind(s) != SYM_KIND_REGISTER) {
        // The clashing symbol keeps its kind and value, and no register is entered.
        report_error(DIAG_ERROR, "errors_RegSymExists", static_cast<int>(length), name);
        return;
    }
    // The old class bits are cleared first, as a plain OR would mix two classes when a register is
    // defined again: 1 and 2 would give 3.
    s->flags = (s->flags & ~SYM_RCLASS_MASK) | (static_cast<uint32_t>(reg_class) << SYM_RCLASS_SHIFT);
    s->value = static_cast<uint32_t>(number);
    note_register_name(s);
}

void sym_predeclare_registers() {
    if (asm_state.regnames == 0) return;
    char name[16];
    struct Family {
        const char *lower, *upper;
        int count, reg_class;
    };
    // A family without an upper-case prefix is declared in lower case only. Each spelling becomes
    // a symbol of its own, so r0 and R0 are two symbols with the value 0.
    const Family families[] = {
        {"r", "R", 16, SYM_RCLASS_INT}, {"f", "F", 32, SYM_RCLASS_FP},        {"s", "S", 32, SYM_RCLASS_FP},
        {"d", "D", 16, SYM_RCLASS_FP},  {"p", nullptr, 16, SYM_RCLASS_CPNUM}, {"c", nullptr, 16, SYM_RCLASS_CPREG},
    };
    for (const auto &f : families)
        for (int i = 0; i < f.count; ++i) {
            std::snprintf(name, sizeof name, "%s%d", f.lower, i);
            sym_define_register(name, f.reg_class, i);
            if (f.upper) {
                std::snprintf(name, sizeof name, "%s%d", f.upper, i);
                sym_define_register(name, f.reg_class, i);
            }
        }
    // Several names may share a number: v6, sb and SB are three symbols that all stand for 9. The
    // second table is used only when the procedure-call names are selected or regnames is 2.
    const struct {
        const char *name;
        int number;
    } named[] = {{"sp", 13}, {"SP", 13}, {"lr", 14}, {"LR", 14}, {"pc", 15}, {"PC", 15}},
      pcs[] = {{"a1", 0},  {"a2", 1},  {"a3", 2},  {"a4", 3},  {"v1", 4},  {"v2", 5},  {"v3", 6},
               {"v4", 7},  {"v5", 8},  {"v6", 9},  {"sb", 9},  {"SB", 9},  {"v7", 10}, {"sl", 10},
               {"SL", 10}, {"v8", 11}, {"fp", 11}, {"FP", 11}, {"ip", 12}, {"IP", 12}};
    for (const auto &r : named) sym_define_register(r.name, SYM_RCLASS_INT, r.number);
    if (asm_state.pcs_selected || asm_state.regnames == 2)
        for (const auto &r : pcs) sym_define_register(r.name, SYM_RCLASS_INT, r.number);
}

void sym_for_each(void (*fn)(asm_symbol *, void *), void *arg) {
    for (asm_symbol *head : buckets)
        for (asm_symbol *s = head; s;) {
            // The successor is read before the call, so a symbol that fn appends behind the last
            // one of the current chain is not visited.
            asm_symbol *next = s->next;
            fn(s, arg);
            s = next;
        }
}

// Turns every label still undefined into an import, so it belongs after the last definition. Only
// the kind bits are replaced; the other flags stay.
void sym_import_undefined() {
    sym_for_each(
        [](asm_symbol *s, void *) {
            if (sym_kind(s) != SYM_KIND_LABEL || (s->flags & SYM_DEFINED)) return;
            s->flags = (s->flags & ~SYM_KIND_MASK) | SYM_KIND_IMPORT;
            s->value = 0;
            // An index given earlier is kept, since entries may already refer to it.
            if (s->object_index == SYM_NO_INDEX) asm_dispatch.sym_assign_object_index(s);
        },
        nullptr);
}

void sym_write_imports() {
    sym_for_each(
        [](asm_symbol *s, void *) {
            // Also a label that has an entry no directive wrote (one that a
            // relocation names): the header counts every entry.
            const bool label = sym_kind(s) == SYM_KIND_LABEL && s->object_index != SYM_NO_INDEX;
            // The written mark keeps a symbol from being output twice, even if this runs again.
            if ((sym_kind(s) != SYM_KIND_IMPORT && !label) || (s->flags & SYM_WRITTEN)) return;
            asm_dispatch.write_import(s);
            s->flags |= SYM_WRITTEN;
        },
        nullptr);
}

// The tables hold pointers into the store, so all of them have to be emptied together; one left
// behind would hand out symbols whose memory is gone. Nothing is freed here.
void sym_clear_all() {
    for (auto &b : buckets) b = nullptr;
    for (auto &b : bucket_last) b = nullptr;
    // Back to size 0 without slots, so the next insertion allocates a new table.
    name_index = SymbolIndex();
    recent_names = {};
    for (auto &slot : sym_register_names) slot = sym_register_slot{0, 0, nullptr};
    register_names_used = 0;
}

namespace {
asm_occur_location *new_location(int kind, size_t length, const char *name, int line) {
    auto *l = static_cast<asm_occur_location *>(store_mymalloc(sizeof(asm_occur_location)));
    l->next = nullptr;
    l->kind = kind;
    l->name_length = static_cast<uint32_t>(length);
    l->name = store_strndup(name, length);
    l->line = line;
    return l;
}

// The location chain of the current line (store records).
asm_occur_location *occur_locations() {
    asm_occur_location *head = nullptr, **tail = &head;
    int line = asm_state.line_number;
    for (const condasm_record *r = condasm_first_macro(); r; r = condasm_next_macro(r)) {
        *tail = new_location(OCCUR_MACRO, r->macro.name_length, r->macro.name, line);
        tail = &(*tail)->next;
        line = r->macro.call_line;
    }
    // The file name ends at the first blank or control character; what follows it is left out.
    size_t n = 0;
    const char *file = asm_state.file_name;
    while (file[n] && static_cast<unsigned char>(file[n]) > ' ') ++n;
    *tail = new_location(OCCUR_FILE, n, file, line);
    return head;
}

void note(asm_occurrence **list, asm_occurrence **last) {
    // Pass 2 reads the same lines again and would enter each occurrence twice.
    if (asm_state.pass != 1 || !asm_state.xref) return;
    auto *o = static_cast<asm_occurrence *>(store_mymalloc(sizeof(asm_occurrence)));
    o->next = nullptr;
    o->line = asm_state.line_number;
    o->where = occur_locations();
    // With no end remembered, the list is walked once to find it; for an empty list the end stays
    // null and the new occurrence becomes the head.
    if (!*last)
        for (*last = *list; *last && (*last)->next;) *last = (*last)->next;
    if (*last) (*last)->next = o;
    else *list = o;
    *last = o;
}
}  // namespace

void occur_note_use(asm_symbol *s) { note(&s->uses, &s->last_use); }
void occur_note_definition(asm_symbol *s) { note(&s->definitions, &s->last_definition); }

// ---------------------------------------------------------------------------
// $-substitution

char *sym_substitute_variables(char *line) {
    // The next call overwrites this buffer, so a caller that needs the line longer must copy it.
    // CR and the closing zero go behind the text, so LINE_MAX_CHARS may be at most 255 for the 257
    // bytes.
    static char out[SUBST_LINE_MAX + 1];
    // Only these lines come back as the caller's own pointer; any other is copied, even without a
    // variable in it.
    if (line[0] == '*' || line[0] == CR) return line;
    size_t n = 0;
    bool too_long = false;
    auto put = [&](char c) {
        if (n < LINE_MAX_CHARS) out[n++] = c;
        else too_long = true;
    };
    auto put_text = [&](const char *t, size_t length) {
        for (size_t i = 0; i < length; ++i) put(t[i]);
    };
    int quote = 0;
    int p = 0;
    while (line[p] && line[p] != CR) {
        char c = line[p];
        // Inside quotes a semicolon or a bar is plain text, but a $ is still substituted, because
        // control goes on to the test below.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            while (line[p] && line[p] != CR) put(line[p++]);
            break;
        } else if (c == '|') {
            // A name between bars is copied as it stands, $ included; a missing second bar lets it
            // run to the end of the line.
            put(line[p++]);
            while (line[p] && line[p] != CR && line[p] != '|') put(line[p++]);
            if (line[p] == '|') put(line[p++]);
            continue;
        }
        if (c != '$') {
            put(c);
            ++p;
            continue;
        }
        // A doubled $ yields one, and skipping both keeps the second from starting a variable
        // name.
        if (line[p + 1] == '$') {
            put('$');
            p += 2;
            continue;
        }
        int q = p + 1;
        asm_counted name;
        if (!scan_symbol(line, &q, &name)) {
            put('$');
            ++p;
            continue;
        }
        asm_symbol *s = nullptr;
        // Inside a macro its local variables come first and hide global ones of the same name.
        if (asm_state.macro_depth > 0) s = asm_dispatch.macro_local_lookup(name.length, name.text);
        if (!s) s = sym_find(name.length, name.text, 1);
        if (!s || sym_kind(s) != SYM_KIND_VARIABLE) {
            // A name that is no variable stays in the line together with its $, without a message.
            put_text(line + p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        // The value is still put in after the error. Pass 1 needs no such test, as a variable not
        // yet declared there is not found at all.
        if (asm_state.pass == 2 && !(s->flags & SYM_DECLARED))
            report_error(DIAG_ERROR, "errors_SubstNoPreDec", static_cast<int>(name.length), name.text);
        char number[9];
        switch (sym_vtype(s)) {
        case SYM_VTYPE_ARITH:
            // Always eight hexadecimal digits: 10 becomes 0000000A, which with the closing zero
            // fills the nine bytes.
            std::snprintf(number, sizeof number, "%08X", s->value);
            put_text(number, 8);
            break;
        case SYM_VTYPE_LOGICAL: put(s->value ? 'T' : 'F'); break;
        default:
            if (s->string_value && s->string_value->text) put_text(s->string_value->text, s->string_value->length);
            break;
        }
        // One dot right behind the name is dropped, so that text can follow the value directly:
        // with L true, $L.B gives TB.
        if (line[q] == '.') ++q;
        // Scanning goes on behind the name in the source line, so a $ or a quote within an
        // inserted value has no effect.
        p = q;
    }
    out[n] = CR;
    out[n + 1] = 0;
    // The surplus characters have been dropped by now; the error is reported once per line, and
    // the stop state is set as well.
    if (too_long) {
        report_error(DIAG_ERROR, "errors_SubstLong");
        asm_state.stop_state = STOP_END_OF_FILE;
    }
    return out;
}
