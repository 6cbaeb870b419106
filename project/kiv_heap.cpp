#include "kiv_heap.h"

#include "runtime/fname.h"
#include "runtime/sink.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KIV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KIV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KIV_POISON(p, n) ((void)(p), (void)(n))
#define KIV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The sizes and rounding of the item classes are the engine's; the layout is
// laid out for 64-bit pointers: every item and header is 8-byte aligned, so a
// class's slot is its size rounded up to 8 plus an 8-byte header.
constexpr size_t kClassSize[15] = {4, 8, 12, 16, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
constexpr unsigned kLarge = 15;
static_assert(kiv_size_class(kClassSize[14] + 1) == kLarge);
constexpr size_t kItemHeader = 8;
constexpr size_t kBlockHeader = 16;
constexpr size_t kPoolBlockMin = 4080;
constexpr size_t kHeapBlockMin = 4088;

constexpr uint8_t kMarkUsed = 0xBA, kMarkFree = 0xBF, kMarkBlock = 0xBB;

size_t round_up(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

// --- heap -----------------------------------------------------------------

struct heap_block {
    heap_block *next_all;
    size_t size;  // usable bytes after this header
    unsigned char *area() { return reinterpret_cast<unsigned char *>(this + 1); }
};
static_assert(sizeof(heap_block) == 16);

// Blocks are cut from runs of 2 MiB pages that the kernel may back with huge
// pages: a big project is a great many small items, and a page fault or an
// address-translation miss for every 4 KiB costs more than reading them.
// The address checker sees each block on its own instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRuns = false;
#else
constexpr bool kRuns = true;
#endif
constexpr size_t kHugePage = size_t(2) << 20;

struct heap_run {
    void *base;
    size_t size;
};

struct heap_state {
    std::mutex lock;
    heap_block *all = nullptr;
    void *free_list = nullptr;  // linked through each area's first word
    size_t obtained = 0;
    size_t limit = 0;
    unsigned char *run_next = nullptr, *run_end = nullptr;  // the rest of the last run
    std::vector<heap_run> runs;
};

heap_state &heap() {
    static heap_state h;
    return h;
}

// A new run of at least bytes, aligned to its pages; none when the system has none.
unsigned char *new_run(heap_state &h, size_t bytes) {
    size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void *m = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto *at = static_cast<unsigned char *>(m);
    auto *base =
        reinterpret_cast<unsigned char *>((reinterpret_cast<uintptr_t>(at) + kHugePage - 1) & ~(kHugePage - 1));
    if (base > at) munmap(at, size_t(base - at));
    if (size_t tail = kHugePage - size_t(base - at)) munmap(base + size, tail);
    madvise(base, size, MADV_HUGEPAGE);
    h.runs.push_back({base, size});
    return base;
}

// Memory for a block of bytes (a multiple of 8), under the heap's lock. A
// large block has a run of its own; the others share the last run.
heap_block *obtain(heap_state &h, size_t bytes) {
    if (!kRuns) return static_cast<heap_block *>(std::malloc(bytes));
    if (bytes > kHugePage / 4) return reinterpret_cast<heap_block *>(new_run(h, bytes));
    if (size_t(h.run_end - h.run_next) < bytes) {
        unsigned char *run = new_run(h, kHugePage);
        if (!run) return nullptr;
        h.run_next = run;
        h.run_end = run + kHugePage;
    }
    auto *b = reinterpret_cast<heap_block *>(h.run_next);
    h.run_next += bytes;
    return b;
}

heap_block *block_of(const void *area) {
    return reinterpret_cast<heap_block *>(const_cast<unsigned char *>(static_cast<const unsigned char *>(area))) - 1;
}

void *&free_link(void *area) { return *static_cast<void **>(area); }

// --- pools ----------------------------------------------------------------

struct item_header {
    uint8_t mark;
    uint8_t tag;
    uint16_t spare;
    uint32_t size;  // usable size of the item's class (large: rounded request)
};
static_assert(sizeof(item_header) == kItemHeader);

struct pool_block {
    uint8_t mark;
    uint8_t tag;
    uint16_t spare;
    uint32_t size;  // bytes of the block including this header
    pool_block *next;
};
static_assert(sizeof(pool_block) == kBlockHeader);

item_header *header_of(const void *item) {
    return reinterpret_cast<item_header *>(const_cast<unsigned char *>(static_cast<const unsigned char *>(item))) - 1;
}

// Bytes an item of usable size s takes in a block, header included.
size_t slot_of(size_t usable) { return kItemHeader + round_up(usable, 8); }

}  // namespace

struct kiv_pool {
    pool_block *blocks;
    char name[64];
    unsigned char *classes[15];  // free lists, linked through the first word
    unsigned char *large;        // free large items, first fit
};

namespace {

unsigned char *read_link(unsigned char *item) {
    KIV_UNPOISON(item, sizeof(void *));
    unsigned char *next = *reinterpret_cast<unsigned char **>(item);
    KIV_POISON(item, sizeof(void *));
    return next;
}

void write_link(unsigned char *item, unsigned char *next) {
    KIV_UNPOISON(item, sizeof(void *));
    *reinterpret_cast<unsigned char **>(item) = next;
    KIV_POISON(item, sizeof(void *));
}

// Enters a free item of the given usable size into the pool's lists.
void push_free(kiv_pool *pool, unsigned char *item, size_t usable, bool large) {
    item_header *h = header_of(item);
    KIV_UNPOISON(h, kItemHeader);
    h->mark = kMarkFree;
    h->tag = 0;
    h->size = static_cast<uint32_t>(usable);
    unsigned char **list = large ? &pool->large : &pool->classes[kiv_size_class(usable)];
    KIV_POISON(item, round_up(usable, 8));
    write_link(item, *list);
    *list = item;
}

void make_filler(unsigned char *at) {
    auto *h = reinterpret_cast<item_header *>(at);
    KIV_UNPOISON(h, kItemHeader);
    *h = {kMarkUsed, 2, 0, 0};
}

// Cuts the bytes [at, at + bytes) into free items: large when the whole rest
// is still large, else the largest class that fits each time; a rest too
// small for an item becomes a filler.
void carve(kiv_pool *pool, unsigned char *at, size_t bytes) {
    if (bytes > kItemHeader && bytes - kItemHeader > kClassSize[14]) {
        push_free(pool, at + kItemHeader, bytes - kItemHeader, true);
        return;
    }
    while (bytes >= slot_of(kClassSize[0])) {
        int c = 14;
        while (slot_of(kClassSize[c]) > bytes) --c;
        push_free(pool, at + kItemHeader, kClassSize[c], false);
        at += slot_of(kClassSize[c]);
        bytes -= slot_of(kClassSize[c]);
    }
    if (bytes) make_filler(at);
}

unsigned char *mark_used(unsigned char *item, size_t usable, size_t requested, unsigned tag) {
    item_header *h = header_of(item);
    KIV_UNPOISON(h, kItemHeader + round_up(usable, 8));
    *h = {kMarkUsed, static_cast<uint8_t>(tag), 0, static_cast<uint32_t>(usable)};
    // Whole words from the one holding the first byte after the request: the
    // caller writes the bytes it asked for after this.
    for (size_t at = requested & ~size_t(7), end = round_up(usable, 8); at < end; at += 8) std::memset(item + at, 0, 8);
    return item;
}

[[noreturn]] void no_memory(const char *name, size_t size) {
    kiv_out_of_memory(name, size);
    // The host's routine must not return.
    std::abort();
}

// A new block for the pool with an item of slot bytes at its end; for a new
// pool (pool none) the item is the pool record.
unsigned char *pool_grow(kiv_pool *pool, size_t slot, const char *name) {
    size_t want = slot + kBlockHeader;
    if (want < kPoolBlockMin) want = kPoolBlockMin;
    auto *area = static_cast<unsigned char *>(kiv_heap_alloc(want, 0));
    if (!area) no_memory(name, want);
    size_t real = kiv_heap_block_size(area);
    auto *b = reinterpret_cast<pool_block *>(area);
    unsigned char *end = area + (real & ~size_t(7));
    unsigned char *item = end - slot + kItemHeader;
    if (!pool) {
        pool = reinterpret_cast<kiv_pool *>(item);
        header_of(item)->mark = kMarkBlock;
        header_of(item)->tag = 2;
        header_of(item)->size = sizeof(kiv_pool);
        *pool = kiv_pool{};
        b->next = nullptr;
    } else {
        b->next = pool->blocks;
    }
    b->mark = kMarkBlock;
    b->tag = 2;
    b->spare = 0;
    b->size = static_cast<uint32_t>(real);
    pool->blocks = b;
    size_t gap = static_cast<size_t>(item - kItemHeader - (area + kBlockHeader));
    carve(pool, area + kBlockHeader, gap);
    return item;
}

}  // namespace

// --- heap -----------------------------------------------------------------

void kiv_heap_init() {
    heap_state &h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    h.free_list = nullptr;
    for (heap_block *b = h.all; b; b = b->next_all) {
        KIV_UNPOISON(b->area(), b->size);
        free_link(b->area()) = h.free_list;
        h.free_list = b->area();
    }
}

void *kiv_heap_alloc(size_t size, size_t min_block) {
    heap_state &h = heap();
    size = round_up(size, 8);
    std::lock_guard<std::mutex> g(h.lock);
    for (void **link = &h.free_list; *link; link = &free_link(*link)) {
        heap_block *b = block_of(*link);
        if (b->size >= size) {
            void *area = *link;
            *link = free_link(area);
            KIV_UNPOISON(area, b->size);
            return area;
        }
    }
    size_t usable = size < kHeapBlockMin ? kHeapBlockMin : size;
    if (round_up(min_block, 8) > usable) usable = round_up(min_block, 8);
    if (h.limit && h.obtained + usable + sizeof(heap_block) > h.limit) return nullptr;
    heap_block *b = obtain(h, sizeof(heap_block) + usable);
    if (!b) return nullptr;
    h.obtained += usable + sizeof(heap_block);
    b->size = usable;
    b->next_all = h.all;
    h.all = b;
    return b->area();
}

size_t kiv_heap_block_size(const void *area) { return area ? block_of(area)->size : 0; }

void kiv_heap_release(void *area) {
    if (!area) return;
    heap_state &h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    free_link(area) = h.free_list;
    h.free_list = area;
    KIV_POISON(static_cast<unsigned char *>(area) + sizeof(void *), block_of(area)->size - sizeof(void *));
}

void kiv_heap_free_all() {
    heap_state &h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    for (heap_block *b = h.all; b;) {
        heap_block *next = b->next_all;
        KIV_UNPOISON(b->area(), b->size);
        if (!kRuns) std::free(b);
        b = next;
    }
    for (const heap_run &r : h.runs) munmap(r.base, r.size);
    h.runs.clear();
    h.run_next = h.run_end = nullptr;
    h.all = nullptr;
    h.free_list = nullptr;
    h.obtained = 0;
}

void kiv_heap_set_limit(size_t bytes) {
    heap_state &h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    h.limit = bytes;
}

// --- big passing buffers ----------------------------------------------------

void *kiv_buffer_alloc(size_t bytes) {
    void *area = ::operator new(bytes);
    // Memory used before (a program that opens projects again and again)
    // is present already; on fresh memory this spares a fault per page. A
    // system without the request only loses the saving.
    constexpr size_t kPopulated = size_t(256) << 10;
    if (bytes >= kPopulated) {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        uintptr_t from = (reinterpret_cast<uintptr_t>(area) + page - 1) & ~(page - 1);
        uintptr_t to = (reinterpret_cast<uintptr_t>(area) + bytes) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
    return area;
}

void kiv_buffer_free(void *area) { ::operator delete(area); }

// --- pools ----------------------------------------------------------------

size_t kiv_class_size(size_t n) {
    unsigned c = kiv_size_class(n);
    return c < kLarge ? kClassSize[c] : round_up(n, 4);
}

kiv_pool *kiv_pool_create(const char *name) {
    unsigned char *item = pool_grow(nullptr, slot_of(sizeof(kiv_pool)), name ? name : "<unknown>");
    auto *pool = reinterpret_cast<kiv_pool *>(item);
    std::snprintf(pool->name, sizeof pool->name, "%s", name ? name : "<unknown>");
    return pool;
}

const char *kiv_pool_name(const kiv_pool *pool) { return pool ? pool->name : "<unknown>"; }

namespace {

// An item of class size s from the large free items (first fit) or a new
// block: every request that no free list and no cut from the first large
// item serves.
__attribute__((noinline)) void *alloc_slow(kiv_pool *pool, size_t n, size_t s, unsigned tag) {
    size_t need = slot_of(s);
    unsigned char *prev = nullptr;
    unsigned char *item = pool->large;
    while (item && slot_of(header_of(item)->size) < need) {
        prev = item;
        item = read_link(item);
    }
    if (item) {
        unsigned char *next = read_link(item);
        if (prev) write_link(prev, next);
        else pool->large = next;
        unsigned char *start = item - kItemHeader;
        size_t d = slot_of(header_of(item)->size) - need;
        if (d == 0) return mark_used(item, s, n, tag);
        // The request is cut from the end; the front stays free (a front too
        // small for an item becomes a filler).
        if (d < slot_of(kClassSize[0])) make_filler(start);
        else carve(pool, start, d);
        return mark_used(start + d + kItemHeader, s, n, tag);
    }
    return mark_used(pool_grow(pool, need, pool->name), s, n, tag);
}

}  // namespace

void *kiv_alloc(kiv_pool *pool, size_t n, unsigned tag) {
    if (n == 0) return nullptr;
    unsigned c = kiv_size_class(n);
    size_t s = c < kLarge ? kClassSize[c] : round_up(n, 4);
    if (c < kLarge && pool->classes[c]) {
        unsigned char *item = pool->classes[c];
        pool->classes[c] = read_link(item);
        return mark_used(item, s, n, tag);
    }
    // The first large item keeps its place when what stays of it is still
    // large: the request is cut from its end, as the general way would.
    if (unsigned char *item = pool->large) {
        size_t have = slot_of(header_of(item)->size), need = slot_of(s);
        if (have >= need && have - need > kItemHeader + kClassSize[14]) {
            size_t d = have - need;
            header_of(item)->size = static_cast<uint32_t>(d - kItemHeader);
            return mark_used(item + d, s, n, tag);
        }
    }
    return alloc_slow(pool, n, s, tag);
}

void kiv_release(kiv_pool *pool, void *item, size_t size, unsigned tag) {
    if (!pool || !item || !size) return;
    item_header *h = header_of(item);
    if (h->mark != kMarkUsed || h->size != kiv_class_size(size)) {
        zel::sink_printf(zel::sink_stream::diagnostics, "kiv_release: bad item %p (size %zu) in pool %s\n", item, size,
                         pool->name);
        std::abort();
    }
    unsigned c = kiv_size_class(size);
    push_free(pool, static_cast<unsigned char *>(item), h->size, c == kLarge);
}

void kiv_pool_free(kiv_pool *pool) {
    if (!pool) return;
    pool_block *b = pool->blocks;
    while (b) {
        pool_block *next = b->next;  // the pool record lives in the last block
        KIV_UNPOISON(b, b->size);
        kiv_heap_release(b);
        b = next;
    }
}

size_t kiv_item_size(const void *item) { return item ? header_of(item)->size : 0; }

char *kiv_pool_text(kiv_pool *pool, const char *text) {
    return text ? kiv_pool_text_n(pool, text, std::strlen(text)) : nullptr;
}

char *kiv_pool_text_n(kiv_pool *pool, const char *text, size_t n) {
    auto *copy = static_cast<char *>(kiv_alloc(pool, n + 1, KIV_TAG_TEXT));
    if (n) std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

void kiv_pool_free_text(kiv_pool *pool, char *text, long length) {
    if (!text) return;
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    kiv_release(pool, text, n + 1, KIV_TAG_TEXT);
}

__attribute__((weak)) void kiv_out_of_memory(const char *name, size_t size) {
    zel::sink_printf(zel::sink_stream::diagnostics, "Out of memory in %s (%zu bytes)\n", name ? name : "<unknown>",
                     size);
    std::abort();
}

// --- packed file names -------------------------------------------------------

int kiv_pack_name(const char *name, const zel::fname_parts *parts, fname_packed *out) {
    *out = {};
    auto offset = [name](const char *part, uint8_t length, uint8_t *to) {
        if (!length || !part) return true;
        ptrdiff_t d = part - name;
        if (d < 0 || d > 255) return false;
        *to = static_cast<uint8_t>(d);
        return true;
    };
    if (!offset(parts->root, parts->root_length, &out->bytes[0]) ||
        !offset(parts->path, parts->path_length, &out->bytes[1]) ||
        !offset(parts->leaf, parts->leaf_length, &out->bytes[2]) ||
        !offset(parts->extension, parts->extension_length, &out->bytes[3])) {
        *out = {};
        return -1;
    }
    const uint8_t rest[8] = {parts->root_length, parts->path_length, parts->leaf_length, parts->extension_length,
                             parts->flags,       parts->style,       parts->separator,   parts->leaf_offset};
    std::memcpy(out->bytes + 4, rest, sizeof rest);
    return 0;
}

void kiv_unpack_name(const char *name, const fname_packed *in, zel::fname_parts *parts) {
    const uint8_t *b = in->bytes;
    parts->root_length = b[4];
    parts->path_length = b[5];
    parts->leaf_length = b[6];
    parts->extension_length = b[7];
    parts->root = b[4] ? name + b[0] : nullptr;
    parts->path = b[5] ? name + b[1] : nullptr;
    parts->leaf = name + b[2];
    parts->extension = b[7] ? name + b[3] : nullptr;
    parts->flags = b[8];
    parts->style = b[9];
    parts->separator = b[10];
    parts->leaf_offset = b[11];
}

bool kiv_packed_fits(const char *name, const fname_packed *packed) {
    const uint8_t *b = packed->bytes;
    size_t n = std::strlen(name);
    for (int i = 0; i < 4; ++i)
        if ((b[4 + i] || i == 2) && size_t(b[i]) + b[4 + i] > n) return false;
    return true;
}

unsigned kiv_packed_style(const fname_packed *packed) {
    return packed ? packed->bytes[9] & 7u : static_cast<unsigned>(zel::FNAME_STYLE_HOST);
}

// --- locks and time -------------------------------------------------------

kiv_lock *kiv_lock_create() { return new kiv_lock; }
void kiv_lock_enter(kiv_lock *lock) { lock->lock(); }
void kiv_lock_leave(kiv_lock *lock) { lock->unlock(); }
void kiv_lock_free(kiv_lock *lock) { delete lock; }

uint32_t kiv_time() { return static_cast<uint32_t>(std::time(nullptr)); }
