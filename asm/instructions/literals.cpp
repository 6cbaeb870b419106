// Literal pools. Pass 1 collects entries and decides where each pool lies;
// pass 2 walks the same pools in the same order, gives every entry its value
// (sharing equal entries in reach), and emits the pools with their
// relocations and their two mapping symbols.
#include "literals.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "asm_state.h"
#include "diag.h"
#include "object_output.h"
#include "symbols.h"

namespace {

// LIT_RESERVED is a word whose value pass 1 did not know; a pass-2 request that claims the slot
// replaces the kind with its own.
enum LiteralKind { LIT_RESERVED = 0, LIT_AREA = 1, LIT_WORD = 2, LIT_DOUBLE = 3, LIT_SYMBOL = 4 };
// The first flag changes meaning between passes: shareable in pass 1, already claimed in pass 2.
// literal_pool_open clears it in between.
enum : uint32_t { LIT_SHAREABLE_OR_USED = 1, LIT_PLACED = 2 };

struct literal_entry {
    int kind;
    uint32_t value;
    uint32_t second;  // the second word of a double, or the symbol's object index
    asm_symbol *symbol;
    asm_symbol *minus;  // kind 4: a symbol subtracted ("=table - anchor")
    uint32_t offset;    // in the pool
    // Stays 0 until literal_pool_dump places the pool in pass 1; LIT_PLACED tells whether it can
    // be used.
    uint32_t address;
    uint32_t flags;
    // The area that asked for the literal. Equal values asked for by different areas are kept
    // apart.
    uint32_t area;
};

struct literal_pool {
    uint32_t number = 0;
    uint32_t start = 0;
    uint32_t size = 0;
    // String offsets reserved in pass 1, where pass 2 writes the names.
    uint32_t start_name = 0, end_name = 0;
    std::vector<literal_entry> entries;
};

// Indexes instead of a pointer, because an entries vector may move its elements when it grows.
struct entry_ref {
    size_t pool, entry;
};

struct LiteralState {
    std::deque<literal_pool> pools;
    uint32_t count = 0;
    long current = -1;  // index into pools
    // Entries that a new request may share, oldest first. In pass 2 these are the slots already
    // claimed.
    std::deque<entry_ref> pending;
    bool pass2_started = false;
};
LiteralState lits;

literal_entry &at(const entry_ref &r) { return lits.pools[r.pool].entries[r.entry]; }

// The program-counter value the instruction's offsets count from.
uint32_t reference_point() { return asm_state.quill ? (asm_state.location + 4) & ~2u : asm_state.location + 8; }

bool in_reach(uint32_t address, int32_t lowest, int32_t highest) {
    // Signed 64-bit arithmetic keeps a literal behind the instruction negative. In Zel state at
    // 0x8000 the reference is 0x8008, so a literal at 0x8010 has distance 8 and one at 0x8000 has
    // distance -8.
    const int64_t distance = int64_t(address) - int64_t(reference_point());
    return distance >= lowest && distance <= highest;
}

bool same_literal(const literal_entry &e, int kind, uint32_t value, uint32_t second, const asm_symbol *minus) {
    return e.kind == kind && e.value == value && e.area == asm_state.area_number &&
           (kind != LIT_DOUBLE && kind != LIT_SYMBOL ? true : e.second == second) && e.minus == minus;
}

// Pools are numbered from 1, and the number goes into their symbol names.
void append_pool() {
    literal_pool pool;
    pool.number = ++lits.count;
    lits.pools.push_back(std::move(pool));
    lits.current = long(lits.pools.size()) - 1;
}

void pool_name(char *buffer, size_t size, const char *format, uint32_t number) {
    std::snprintf(buffer, size, format, number);
}

const char kStartFormat[] = "x$litpool$%u";
const char kEndFormat[] = "x$litpool_e$%u";

uint32_t too_far() {
    report_error(DIAG_ERROR, asm_state.quill ? "literals_quill_literalpool_too_far" : "literals_literalpool_too_far");
    return (asm_state.location + 8) & ~3u;
}

// Entries far behind the location can never be in reach again: the widest
// reach backwards is 4095 bytes.
void drop_behind(uint32_t distance) {
    while (!lits.pending.empty()) {
        const literal_entry &e = at(lits.pending.front());
        // An entry not yet placed has address 0 and would look far behind, so pass 1 stops at it.
        if (asm_state.pass == 1 && !(e.flags & LIT_PLACED)) break;
        // Testing for an address ahead of the location first keeps the unsigned subtraction from
        // wrapping.
        if (e.address > asm_state.location || asm_state.location - e.address < distance) break;
        lits.pending.pop_front();
    }
}

uint32_t entry_pass1(int shareable, uint32_t value, uint32_t second, asm_symbol *symbol, asm_symbol *minus, int kind,
                     int32_t lowest, int32_t highest) {
    if (lits.current < 0) append_pool();
    drop_behind(4096 + 8);
    if (shareable)
        for (const entry_ref &r : lits.pending) {
            const literal_entry &e = at(r);
            // An entry not yet placed matches without a reach test, since its distance is unknown;
            // pass 2 tests the real address.
            if ((e.flags & LIT_SHAREABLE_OR_USED) && same_literal(e, kind, value, second, minus) &&
                (!(e.flags & LIT_PLACED) || in_reach(e.address, lowest, highest)))
                return e.address;
        }
    literal_pool &pool = lits.pools[size_t(lits.current)];
    // The offset is the pool size before this entry is added: a word, a double and a word get
    // offsets 0, 4 and 12, and the size becomes 16.
    pool.entries.push_back(literal_entry{kind, value, second, symbol, minus, pool.size, 0,
                                         shareable ? uint32_t(LIT_SHAREABLE_OR_USED) : 0u, asm_state.area_number});
    pool.size += kind == LIT_DOUBLE ? 8 : 4;
    lits.pending.push_back({size_t(lits.current), pool.entries.size() - 1});
    // No address exists before the pool is dumped.
    return 0;
}

uint32_t entry_pass2(uint32_t value, uint32_t second, asm_symbol *symbol, asm_symbol *minus, int kind, int32_t lowest,
                     int32_t highest) {
    // In Zel state an entry 4088 bytes behind the location is 4096 bytes behind the reference
    // point, just past the widest reach.
    drop_behind(4088);
    for (const entry_ref &r : lits.pending) {
        literal_entry &e = at(r);
        if (same_literal(e, kind, value, second, minus) && in_reach(e.address, lowest, highest)) return e.address;
    }
    // With nothing to share, the request claims the first free slot that pass 1 left in the
    // current pool. No slot is added here, because the pool's size is already part of the
    // addresses after it.
    if (lits.current >= 0 && size_t(lits.current) < lits.pools.size()) {
        literal_pool &pool = lits.pools[size_t(lits.current)];
        for (size_t i = 0; i < pool.entries.size(); ++i) {
            literal_entry &e = pool.entries[i];
            if ((e.flags & LIT_SHAREABLE_OR_USED) || (e.kind != kind && e.kind != LIT_RESERVED) ||
                e.area != asm_state.area_number || !in_reach(e.address, lowest, highest))
                continue;
            e.kind = kind;
            e.value = value;
            e.second = second;
            e.symbol = symbol;
            e.minus = minus;
            e.flags |= LIT_SHAREABLE_OR_USED;
            // Once claimed, the slot is offered to later requests for the same literal.
            lits.pending.push_back({size_t(lits.current), i});
            return e.address;
        }
    }
    return too_far();
}

uint32_t literal_pool_entry(int shareable, uint32_t value, uint32_t second, asm_symbol *symbol, int kind,
                            int32_t lowest, int32_t highest, asm_symbol *minus = nullptr) {
    if (asm_state.pass == 1) return entry_pass1(shareable, value, second, symbol, minus, kind, lowest, highest);
    return entry_pass2(value, second, symbol, minus, kind, lowest, highest);
}

// A mapping symbol for the pool's last byte.
void mapping_symbol_at(uint32_t name_offset, uint32_t location) {
    // The location is moved only for this call and then restored, so output continues where it
    // was.
    const uint32_t saved = asm_state.location;
    asm_state.location = location;
    code_add_mapping_symbol(name_offset);
    asm_state.location = saved;
}

void emit_entry(const literal_entry &e) {
    const bool tev = !asm_state.aout_format;
    uint32_t value = e.value;
    switch (e.kind) {
    case LIT_AREA:
        // The relocation is added before the word is emitted, while the location is still the
        // word's address. Area numbers start at 1, the relocation's area index at 0.
        code_add_relocation(asm_state.location, tev ? RELOC_AREA_WORD + (e.area - 1) : RELOC_AOUT_WORD_TEXT, 0);
        break;
    case LIT_SYMBOL: {
        const asm_symbol *s = e.symbol;
        const bool import = sym_kind(s) == SYM_KIND_IMPORT;
        uint32_t word;
        if (tev) {
            word = import ? RELOC_SYMBOL_WORD + s->object_index : RELOC_AREA_WORD + (s->area_number - 1);
            const bool absolute = ((s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT) == SYM_VKIND_ABSOLUTE;
            // A Quill label that is neither absolute nor data gets bit 0 set in its value: 0x100
            // goes out as 0x101.
            if (!import && (s->flags & SYM_QUILL) && !absolute && !(s->flags & SYM_DATA)) value |= 1;
        } else if (import) {
            word = RELOC_AOUT_WORD_SYMBOL + s->object_index;
        } else {
            // Segment relocations, the value raised by the segments before it.
            const uint32_t segment = code_aout_segment(s->area_number);
            word = segment == 0 ? RELOC_AOUT_WORD_TEXT : segment == 2 ? RELOC_AOUT_WORD_BSS : RELOC_AOUT_WORD_DATA;
            // With 0x400 bytes of text and 0x100 of data, the value 0x10 goes out as 0x410 for
            // segment 1 and 0x510 for segment 2.
            if (segment >= 1) value += asm_state.text_size;
            if (segment == 2) value += asm_state.data_size;
        }
        code_add_relocation(asm_state.location, word, 0);
        // The word the difference is in carries both relocations.
        if (e.minus)
            code_add_relocation(asm_state.location, RELOC_SYMBOL_SUBTRACT + (e.minus->object_index & 0xFFFFFF), 0);
        break;
    }
    default: break;
    }
    code_emit_data_word(value);
    if (e.kind == LIT_DOUBLE) code_emit_data_word(e.second);
}

}  // namespace

void literal_pool_reset() { lits = LiteralState(); }

// The pools themselves are kept, because pass 2 fills the ones pass 1 laid out.
void literal_pool_begin_pass() {
    lits.current = -1;
    lits.pending.clear();
    lits.pass2_started = false;
}

void literal_pool_open() {
    lits.pending.clear();
    if (asm_state.pass == 1) {
        append_pool();
    } else if (!lits.pass2_started) {
        // The bit that marked an entry shareable in pass 1 marks it used now.
        for (literal_pool &pool : lits.pools)
            for (literal_entry &e : pool.entries) e.flags &= ~LIT_SHAREABLE_OR_USED;
        lits.pass2_started = true;
        lits.current = 0;
    } else {
        // A later open moves on by one pool, in step with the pool that pass 1 appended at the
        // same point.
        ++lits.current;
    }
}

void literal_pool_dump() {
    if (lits.current < 0 || size_t(lits.current) >= lits.pools.size()) {
        if (asm_state.pass == 1) append_pool();
        return;
    }
    literal_pool &pool = lits.pools[size_t(lits.current)];
    char name[32];
    if (!pool.entries.empty()) {
        if (asm_state.pass == 1) {
            // Rounds up to a word boundary, 0x8006 to 0x8008; pass 2 reaches the same address by
            // emitting zero bytes.
            asm_state.location = (asm_state.location + 3) & ~3u;
            pool_name(name, sizeof name, kStartFormat, pool.number);
            // Pass 1 reserves only the length. Pass 2 forms the name again from the same pool
            // number, so it fits the reserved space.
            pool.start_name = code_reserve_string(uint32_t(std::strlen(name)));
            code_add_mapping_symbol(pool.start_name);
            pool.start = asm_state.location;
            // The location steps over the pool so that whatever follows gets its final address.
            asm_state.location += pool.size;
            for (literal_entry &e : pool.entries) {
                e.address = pool.start + e.offset;
                e.flags |= LIT_PLACED;
            }
            pool_name(name, sizeof name, kEndFormat, pool.number);
            pool.end_name = code_reserve_string(uint32_t(std::strlen(name)));
            code_add_mapping_symbol(pool.end_name);
        } else {
            while (asm_state.location & 3) code_emit_byte(0);
            pool_name(name, sizeof name, kStartFormat, pool.number);
            code_write_string(pool.start_name, uint32_t(std::strlen(name)), name);
            code_add_mapping_symbol(pool.start_name);
            const uint32_t end = asm_state.location + pool.size;
            for (const literal_entry &e : pool.entries)
                if (asm_state.location < end) emit_entry(e);
            pool_name(name, sizeof name, kEndFormat, pool.number);
            code_write_string(pool.end_name, uint32_t(std::strlen(name)), name);
            // For a pool of 8 bytes at 0x8008 the location is now 0x8010 and the symbol goes to
            // 0x800F.
            mapping_symbol_at(pool.end_name, asm_state.location - 1);
        }
    }
    // The step is taken for an empty pool too; otherwise the pool indexes of the two passes would
    // drift apart.
    if (asm_state.pass == 1) append_pool();
    else ++lits.current;
}

uint32_t literal_pool_constant(int known, int skip, uint32_t value, int32_t lowest, int32_t highest) {
    if (skip) return 0;
    // An unknown value is also passed on as not shareable, since equality cannot be judged before
    // pass 2.
    const int kind = asm_state.pass == 1 && !known ? LIT_RESERVED : LIT_WORD;
    return literal_pool_entry(known, value, 0, nullptr, kind, lowest, highest);
}

uint32_t literal_pool_address(uint32_t value, int known, int32_t lowest, int32_t highest) {
    return literal_pool_entry(known, value, 0, nullptr, LIT_AREA, lowest, highest);
}

uint32_t literal_pool_symbol(asm_symbol *symbol, uint32_t offset, int32_t lowest, int32_t highest, asm_symbol *minus) {
    // The object index is stored as the second word because same_literal compares that and not the
    // symbol pointer.
    return literal_pool_entry(1, offset, symbol->object_index, symbol, LIT_SYMBOL, lowest, highest, minus);
}

uint32_t literal_pool_single(uint32_t word, int32_t lowest, int32_t highest) {
    // The kind is the same as for an integer constant, so a float 1.0 and the constant 0x3F800000
    // can share one slot.
    return literal_pool_entry(1, word, 0, nullptr, LIT_WORD, lowest, highest);
}

uint32_t literal_pool_double(uint32_t first, uint32_t second, int32_t lowest, int32_t highest) {
    return literal_pool_entry(1, first, second, nullptr, LIT_DOUBLE, lowest, highest);
}
