#include "dbg/image/low_symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/pool.h"
#include "runtime/strutil.h"

namespace {

// The sort packs an entry's index into 31 bits: far more symbols than any
// image file can hold.
constexpr unsigned IndexBits = 31;
constexpr uint32_t IndexMask = (1u << IndexBits) - 1;

bool starts(const char *s, const char *prefix) {
    while (*prefix)
        if (*s++ != *prefix++) return false;
    return true;
}
bool ends(const char *s, size_t n, const char *suffix) {
    const size_t k = std::strlen(suffix);
    return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}
bool plain(const char *s) { return !std::strpbrk(s, "$!"); }
bool pool_name(const char *s) { return starts(s, "x$lit") && !starts(s, "x$litpool_e"); }
bool mapping_t(const char *s) { return s[0] == '$' && s[1] == 'T'; }
bool unhashed(const char *s) { return s[0] == '$' || starts(s, "x$lit"); }

int preference(const LowSymbol *s) {
    if (mapping_t(s->name)) return 1;
    if (s->name[0] == '$') return 2;
    return s->plain ? 3 : 4;
}

uint8_t unit_size(const LowSymbol *s) { return pool_name(s->name) || s->kind != LowKind_Quill ? 4 : 2; }

// The preferred entry at the key or the last below it.
template <typename Key>
LowSymbol *preferred(ImageRecord *image, uint32_t key, Key key_of) {
    LowSymbol **a = image->low_symbols;
    uint32_t lo = 0, hi = image->low_count;  // first entry above the key
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (key_of(a[mid]) <= key) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return nullptr;
    const uint32_t found = lo - 1, k = key_of(a[found]);
    LowSymbol *best = a[found];
    int best_class = preference(best);
    if (best_class == 1) return best;
    for (uint32_t i = found; i-- > 0 && key_of(a[i]) == k;) {
        const int c = preference(a[i]);
        if (c == 1) return a[i];
        if (c < best_class) best = a[i], best_class = c;
    }
    for (uint32_t i = found + 1; i < image->low_count && key_of(a[i]) == k; i++) {
        const int c = preference(a[i]);
        if (c == 1) return a[i];
        if (c < best_class) best = a[i], best_class = c;
    }
    return best;
}

uint32_t by_address(const LowSymbol *s) { return s->address; }
uint32_t by_index(const LowSymbol *s) { return s->index; }

void classify(ImageRecord *image) {
    LowSymbol **a = image->low_symbols;
    const uint32_t n = image->low_count;
    LowSymbol **bases = nullptr;
    uint32_t base_count = 0, base_room = 0;
    for (uint32_t i = 0; i < n; i++) {
        LowSymbol *s = a[i];
        if (s->plain) continue;  // every name below holds a '$'
        const size_t len = std::strlen(s->name);
        if (starts(s->name, "x$litpool_e")) {
            s->kind = LowKind_Continuation;
            continue;
        }
        if (s->kind != LowKind_Zel && s->kind != LowKind_Quill) continue;
        if (len >= 7 && ends(s->name, len, "$$Base")) {
            if (base_count == base_room) {
                auto *grown = static_cast<LowSymbol **>(std::realloc(bases, (base_room + 32) * sizeof *bases));
                if (grown) bases = grown, base_room += 32;
            }
            if (base_count < base_room) bases[base_count++] = s;
            if (len > 11 && std::memcmp(s->name + len - 10, "data", 4) == 0) s->kind = LowKind_Data;
            else if (starts(s->name, "C$$__VTABLE")) s->kind = LowKind_VTable;
        } else if (len >= 8 && ends(s->name, len, "$$Limit")) {
            s->kind = LowKind_Limit;
        } else if (std::strcmp(s->name, "x$constdata") == 0 || starts(s->name, "x$litpool")) {
            s->kind = LowKind_Data;
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        LowSymbol *s = a[i];
        if (s->kind == LowKind_Limit) {
            for (uint32_t b = 0; b < base_count; b++)
                if (bases[b]->address == s->address) {
                    s->kind = bases[b]->kind;
                    break;
                }
        } else if (s->kind == LowKind_Quill) {
            for (uint32_t b = 0; b < base_count; b++)
                if (bases[b]->address == s->address && bases[b]->kind != LowKind_Quill) bases[b]->kind = LowKind_Quill;
            for (uint32_t j = i; j-- > 0 && a[j]->address == s->address;) a[j]->kind = LowKind_Quill;
        }
    }
    std::free(bases);
}

void number(ImageRecord *image) {
    LowSymbol **a = image->low_symbols;
    const uint32_t n = image->low_count;
    uint32_t index = 0, unit = 4, previous_end = 0;
    int8_t last_kind = 0, last_code = 0;
    bool group_t = false, have_group = false;
    uint32_t group_address = 0;
    for (uint32_t i = 0; i < n; i++) {
        LowSymbol *s = a[i];
        const uint32_t address = s->address;
        const uint32_t m = (address + 1) & ~1u;
        index += (m - previous_end) / unit;
        if (!have_group || address != group_address) {
            if (group_t) index -= 1;
            group_t = false;
            for (uint32_t j = i; j < n && a[j]->address == address; j++) group_t = group_t || mapping_t(a[j]->name);
            have_group = true;
            group_address = address;
        }
        s->index = index;
        previous_end = m;
        unit = 4;
        if (mapping_t(s->name)) {
            s->kind = LowKind_Quill;
        } else if (s->kind == LowKind_Limit) {
            s->kind = last_kind == LowKind_Quill ? 0 : last_kind;
        } else if (s->kind == LowKind_Continuation) {
            s->address = m;
            s->kind = last_code;
            last_kind = last_code;
        } else {
            last_kind = s->kind;
            if (s->kind != LowKind_Data) last_code = s->kind;
        }
        if (s->kind == LowKind_Quill) unit = 2;
    }
}

// The low-level symbols of an image are carved from large blocks, freed
// together with the table: one allocation per symbol would dominate
// reading an image's symbols.
struct SymbolBlock {
    SymbolBlock *next;
    size_t used, size;
    alignas(std::max_align_t) unsigned char data[1];
};
constexpr size_t SymbolBlockSize = 64 * 1024 - 64;  // below the heap's mmap threshold

// The blocks of a closed image wait here for the next image read (a
// reload reads the same symbols again), so that their pages stay mapped.
struct FreeBlocks {
    std::mutex mutex;
    SymbolBlock *first = nullptr;
    size_t count = 0;
};
constexpr size_t KeptBlocks = 512;  // 32 MB
FreeBlocks free_blocks;

SymbolBlock *new_block(size_t room) {
    if (room == SymbolBlockSize) {
        std::lock_guard<std::mutex> lock(free_blocks.mutex);
        if (SymbolBlock *b = free_blocks.first) {
            free_blocks.first = b->next;
            free_blocks.count--;
            return b;
        }
    }
    return static_cast<SymbolBlock *>(std::malloc(offsetof(SymbolBlock, data) + room));
}

void free_block(SymbolBlock *b) {
    if (b->size == SymbolBlockSize) {
        std::lock_guard<std::mutex> lock(free_blocks.mutex);
        if (free_blocks.count < KeptBlocks) {
            b->next = free_blocks.first;
            free_blocks.first = b;
            free_blocks.count++;
            return;
        }
    }
    std::free(b);
}

void *symbol_memory(ImageRecord *image, size_t size) {
    size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    auto *block = static_cast<SymbolBlock *>(image->low_blocks);
    if (!block || block->size - block->used < size) {
        const size_t room = size > SymbolBlockSize ? size : SymbolBlockSize;
        SymbolBlock *fresh = new_block(room);
        if (!fresh) return nullptr;
        fresh->next = block;
        fresh->used = 0;
        fresh->size = room;
        image->low_blocks = block = fresh;
    }
    void *p = block->data + block->used;
    block->used += size;
    return p;
}

// The number of entries whose address is at or below an address.
uint32_t entries_at_or_below(const ImageRecord *image, uint32_t address) {
    uint32_t lo = 0, hi = image->low_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (image->low_symbols[mid]->address <= address) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

ImageRecord *first_image(ProcessorState *state) {
    return state && state->agent && state->agent->images ? state->agent->images->image : nullptr;
}

LowSymbol *find_in(ImageRecord *image, const char *name) {
    if (!image || !image->low_names) return nullptr;
    for (LowSymbolNode *n = image->low_names[Dbg_NameHash(name)]; n; n = n->next)
        if (zel::text_compare_nocase(n->symbol.name, name) == 0) return &n->symbol;
    return nullptr;
}

}  // namespace

void Dbg_ReleaseSymbolBlocks() {
    std::lock_guard<std::mutex> lock(free_blocks.mutex);
    while (SymbolBlock *b = free_blocks.first) {
        free_blocks.first = b->next;
        std::free(b);
    }
    free_blocks.count = 0;
}

unsigned Dbg_NameHash(const char *name) {
    uint32_t h = 0;
    for (const char *p = name; *p; p++) h = h * 33 + uint32_t(int32_t(static_cast<signed char>(*p)));
    return h % LowNameBuckets;
}

int Dbg_CreateLowSymbolTable(ImageRecord *image) {
    image->low_names = static_cast<LowSymbolNode **>(std::calloc(LowNameBuckets, sizeof(LowSymbolNode *)));
    return image->low_names ? 0 : ErrMess_OutOfStore;
}

void Dbg_FreeLowSymbolTable(ImageRecord *image) {
    std::free(image->low_names);
    image->low_names = nullptr;
    while (auto *block = static_cast<SymbolBlock *>(image->low_blocks)) {
        image->low_blocks = block->next;
        free_block(block);
    }
    std::free(image->low_symbols);
    image->low_symbols = nullptr;
    image->low_count = image->low_capacity = 0;
}

int Dbg_ReserveLowSymbols(ImageRecord *image, uint32_t count) {
    if (count <= image->low_capacity) return 0;
    auto *grown = static_cast<LowSymbol **>(std::realloc(image->low_symbols, size_t(count) * sizeof(LowSymbol *)));
    if (!grown) return ErrMess_OutOfStore;
    image->low_symbols = grown;
    image->low_capacity = count;
    return 0;
}

int Dbg_AddLowSymbol(ImageRecord *image, const char *name, int kind, uint32_t address) {
    const size_t len = std::strlen(name);
    const bool is_plain = plain(name);
    if (image->low_count > IndexMask) return ErrMess_OutOfStore;
    if (image->low_count == image->low_capacity)
        if (int r = Dbg_ReserveLowSymbols(image, image->low_count * 6u / 5u + 100u)) return r;
    LowSymbol *s;
    if (unhashed(name)) {
        if (name[0] == '$' && name[1] == 'S') return 0;
        s = static_cast<LowSymbol *>(symbol_memory(image, sizeof(LowSymbol) + len));
        if (!s) return ErrMess_OutOfStore;
    } else {
        if (!image->low_names) return ErrMess_OutOfStore;
        auto *node = static_cast<LowSymbolNode *>(symbol_memory(image, sizeof(LowSymbolNode) + len));
        if (!node) return ErrMess_OutOfStore;
        LowSymbolNode **bucket = &image->low_names[Dbg_NameHash(name)];
        if (std::strchr(name, '$')) {
            while (*bucket) bucket = &(*bucket)->next;
        }
        node->next = *bucket;
        *bucket = node;
        s = &node->symbol;
        if (!is_plain) kind = LowKind_Continuation;
    }
    s->address = address;
    s->index = 0;
    s->kind = int8_t(kind);
    s->plain = is_plain;
    std::memcpy(s->name, name, len + 1);
    image->low_symbols[image->low_count++] = s;
    return 0;
}

void Dbg_SortLowSymbols(ImageRecord *image) {
    LowSymbol **a = image->low_symbols;
    const uint32_t n = image->low_count;
    // One word per entry keeps the passes in the cache: the sort key (the
    // address, then plain names first) above the entry's index.
    std::vector<uint64_t> keys(n);
    for (uint32_t i = 0; i < n; i++)
        keys[i] = (uint64_t(a[i]->address) << 1 | (a[i]->plain ? 0u : 1u)) << IndexBits | i;
    uint32_t gap = 1;
    while (gap <= n) gap = gap * 3 + 1;
    while (gap > 1) {
        gap /= 3;
        for (uint32_t i = gap; i < n; i++) {
            const uint64_t v = keys[i];
            uint32_t j = i;
            for (; j >= gap && (keys[j - gap] >> IndexBits) > (v >> IndexBits); j -= gap) keys[j] = keys[j - gap];
            keys[j] = v;
        }
    }
    std::vector<LowSymbol *> sorted(n);
    for (uint32_t i = 0; i < n; i++) sorted[i] = a[keys[i] & IndexMask];
    std::copy(sorted.begin(), sorted.end(), a);
    classify(image);
    number(image);
}

LowSymbol *Dbg_FindLowSymbol(ProcessorState *state, ImageRecord *image, const char *name, int *out_kind,
                             uint32_t *out_address) {
    LowSymbol *s = find_in(image, name);
    if (!s && state && state->agent)
        for (ImageNode *n = state->agent->images; n && !s; n = n->next)
            if (n->image != image) s = find_in(n->image, name);
    if (s) {
        if (out_kind) *out_kind = s->kind;
        if (out_address) *out_address = s->address;
    }
    return s;
}

const char *Dbg_NearestLowSymbol(ProcessorState *state, uint32_t address, uint32_t *out_address,
                                 ImageRecord **out_image, int *out_kind, int all_names) {
    ImageRecord *image = first_image(state);
    if (!image || !image->low_count) return nullptr;
    LowSymbol **a = image->low_symbols;
    const uint32_t lo = entries_at_or_below(image, address);
    if (lo == 0) return nullptr;
    uint32_t i = lo - 1;  // the last entry at or below the address
    if (!all_names) {
        while (!a[i]->plain) {
            if (i == 0) return nullptr;
            i--;
        }
    }
    if (out_address) *out_address = a[i]->address;
    if (out_image) *out_image = image;
    if (out_kind) *out_kind = a[i]->kind;
    return a[i]->name;
}

void Dbg_AddressToSymbolOffset(ProcessorState *state, uint32_t address, SymbolOffset *out, int *out_kind,
                               int all_names) {
    uint32_t at = 0;
    ImageRecord *image = nullptr;
    const char *name = Dbg_NearestLowSymbol(state, address, &at, &image, out_kind, all_names);
    if (name) *out = {image, name, address - at};
    else *out = {nullptr, nullptr, address};
}

LowSymbol *Dbg_LowSymbolAtAddress(ImageRecord *image, uint32_t address) {
    return image && image->low_count ? preferred(image, address, by_address) : nullptr;
}

AreaInfo Dbg_AreaAtAddress(ImageRecord *image, uint32_t address) {
    const LowSymbol *s = Dbg_LowSymbolAtAddress(image, address);
    return s ? AreaInfo{unit_size(s), s->address, s->name} : AreaInfo{4, 0, nullptr};
}

AreaInfo Dbg_LabelAtAddress(ImageRecord *image, uint32_t address) {
    AreaInfo label{4, 0, nullptr};
    if (!image || !image->low_count) return label;
    LowSymbol **a = image->low_symbols;
    const uint32_t lo = entries_at_or_below(image, address);
    if (lo == 0) return label;
    const uint32_t found = lo - 1, key = a[found]->address;
    const LowSymbol *hit = a[found]->plain ? a[found] : nullptr;
    for (uint32_t i = found; !hit && i-- > 0 && a[i]->address == key;)
        if (a[i]->plain) hit = a[i];
    for (uint32_t i = found + 1; !hit && i < image->low_count && a[i]->address == key; i++)
        if (a[i]->plain) hit = a[i];
    if (hit) label = {unit_size(hit), hit->address, hit->name};
    return label;
}

uint32_t Dbg_InstructionToAddress(ImageRecord *image, int32_t n) {
    if (!image || !image->low_count) return uint32_t(n) * 4;
    const LowSymbol *s = n < 0 ? nullptr : preferred(image, uint32_t(n), by_index);
    if (!s) return uint32_t(n) * 4;
    uint32_t k = uint32_t(n);
    if (mapping_t(s->name) && s->index < k) k += 1;
    return unit_size(s) * (k - s->index) + s->address;
}

int32_t Dbg_AddressToInstruction(ImageRecord *image, uint32_t address) {
    const LowSymbol *s = Dbg_LowSymbolAtAddress(image, address);
    if (!s) return int32_t(address / 4);
    uint32_t a = address;
    if (mapping_t(s->name) && s->address < a) a -= 2;
    return int32_t((a - s->address) / unit_size(s) + s->index);
}

int32_t Dbg_InstructionCount(ImageRecord *image, uint32_t from, uint32_t to) {
    return Dbg_AddressToInstruction(image, to) - Dbg_AddressToInstruction(image, from);
}

uint32_t Dbg_LowSymbolCount(ImageRecord *image) { return image ? image->low_count : 0; }

int Dbg_LowSymbolByIndex(ImageRecord *image, uint32_t i, uint32_t *out_address, const char **out_name) {
    if (!image || i >= image->low_count) return ErrMess_NotFound;
    const LowSymbol *s = image->low_symbols[i];
    const bool hidden = unhashed(s->name);
    *out_address = hidden ? 0xFFFFFFFFu : s->address;
    *out_name = hidden ? "" : s->name;
    return 0;
}

RegexAutomaton *Dbg_CompileLowSymbolPattern(const char *pattern) {
    RegexBuilder b;
    Regex_Begin(&b);
    for (int pass = 1; pass <= 2; pass++) {
        if (pass == 2) Regex_Allocate(&b);
        for (const char *p = pattern; *p; p++) {
            if (*p == '*' || *p == '?') Regex_Char(&b, RegexKind + RegexKind_Any);
            else Regex_Char(&b, static_cast<unsigned char>(*p));
            if (*p == '*') Regex_Repeat(&b, '*');
        }
    }
    return Regex_Finish(&b);
}

int Dbg_LowSymbolPatternMatches(const RegexAutomaton *automaton, const char *name) {
    const size_t n = std::strlen(name);
    return Regex_Match(name, n, automaton, 0) == int64_t(n) + 1;
}

namespace {

// Past this many matches the walk of every chain is cheaper than placing each match in its chain.
constexpr size_t PlacedMatches = 64;

// An lsym pattern matched as plain wildcards, which gives what its automaton
// gives at a fraction of the cost; the literals before the first wildcard
// turn most names away first.
struct CompiledPattern {
    const char *pattern;
    size_t prefix_length;
    bool valid;
    explicit CompiledPattern(const char *p)
        : pattern(p), prefix_length(std::strcspn(p, "*?")), valid(fits_automaton(p)) {}
    // Refused as the automaton refuses it: a state a character, two more
    // a '*', and the accepting one.
    static bool fits_automaton(const char *p) {
        size_t states = 1;
        for (; *p; p++) states += *p == '*' ? 3 : 1;
        return states <= RegexMaxStates;
    }
    bool matches(const char *name) const {
        return std::strncmp(name, pattern, prefix_length) == 0 &&
               wildcard_match(pattern + prefix_length, name + prefix_length);
    }
    // Greedy, going back to the last '*' only: for '*' and '?' that is enough.
    static bool wildcard_match(const char *p, const char *n) {
        const char *star = nullptr, *resume = nullptr;
        while (*n) {
            if (*p == '*') {
                star = p++;
                resume = n;
            } else if (*p && (*p == '?' || *p == *n)) {
                p++, n++;
            } else if (star) {
                p = star + 1;
                n = ++resume;
            } else {
                return false;
            }
        }
        while (*p == '*') p++;
        return !*p;
    }
};

int walk_buckets(ProcessorState *state, ImageRecord *image, const CompiledPattern *pattern, LowSymbolVisitor fn,
                 void *arg) {
    for (unsigned b = 0; b < LowNameBuckets; b++)
        for (LowSymbolNode *n = image->low_names[b]; n; n = n->next)
            if (!pattern || pattern->matches(n->symbol.name))
                if (int r = fn(state, n->symbol.name, n->symbol.kind, n->symbol.address, arg)) return r;
    return 0;
}

}  // namespace

int Dbg_ForEachLowSymbol(ProcessorState *state, const char *pattern, LowSymbolVisitor fn, void *arg) {
    if (!state || !state->agent) return 0;
    const bool all = !pattern || !*pattern;
    // A pattern too long for an automaton selects nothing.
    std::optional<CompiledPattern> compiled;
    if (!all && !compiled.emplace(pattern).valid) return 0;
    for (ImageNode *node = state->agent->images; node; node = node->next) {
        ImageRecord *image = node->image;
        if (!image->low_names) continue;
        if (all) {
            if (int r = walk_buckets(state, image, nullptr, fn, arg)) return r;
            continue;
        }
        // The matches are found through the entry array, whose loads do not
        // wait on each other as a chain's do, then visited in bucket and
        // chain order as a walk of the chains would visit them.
        struct Match {
            unsigned bucket;
            uint32_t position;
            const LowSymbol *symbol;
        };
        std::vector<Match> matches;
        for (uint32_t i = 0; i < image->low_count && matches.size() <= PlacedMatches; i++) {
            const LowSymbol *s = image->low_symbols[i];
            if (!unhashed(s->name) && compiled->matches(s->name)) matches.push_back({0, 0, s});
        }
        if (matches.size() > PlacedMatches) {
            if (int r = walk_buckets(state, image, &*compiled, fn, arg)) return r;
            continue;
        }
        for (Match &m : matches) {
            m.bucket = Dbg_NameHash(m.symbol->name);
            for (const LowSymbolNode *n = image->low_names[m.bucket]; n && &n->symbol != m.symbol; n = n->next)
                m.position++;
        }
        std::sort(matches.begin(), matches.end(), [](const Match &x, const Match &y) {
            return x.bucket != y.bucket ? x.bucket < y.bucket : x.position < y.position;
        });
        for (const Match &m : matches)
            if (int r = fn(state, m.symbol->name, m.symbol->kind, m.symbol->address, arg)) return r;
    }
    return 0;
}
