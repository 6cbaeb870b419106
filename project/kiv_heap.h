// Engine memory: one process-wide block heap under the engine's only lock,
// and per-project pools of small items with per-size-class free lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Type tags kept in item headers, for inspection only.
enum kiv_tag : unsigned {
    KIV_TAG_TEXT = 1,
    KIV_TAG_PROJECT = 2,
    KIV_TAG_ENTRY = 3,
    KIV_TAG_VARIANT = 4,
    KIV_TAG_PARTITION = 5,
    KIV_TAG_TOKEN = 6,
    KIV_TAG_MATCH_ELEMENT = 7,
    KIV_TAG_MATCH_PIECE = 8,
    KIV_TAG_BINDING_LIST = 9,
    KIV_TAG_STEP_FILE = 10,
    KIV_TAG_DEPENDENCY = 11,
    KIV_TAG_CELL = 12,
    KIV_TAG_FILE = 13,
    KIV_TAG_OUTPUT_SPEC = 14,
    KIV_TAG_INPUT_SPEC = 15,
    KIV_TAG_GROUP = 16,
    KIV_TAG_COMMAND = 17,
    KIV_TAG_PATTERN = 18,
    KIV_TAG_STEP = 19,
    KIV_TAG_TOOL_DATA = 20,
    KIV_TAG_PATTERN_EDIT = 21,
};

// --- block heap -----------------------------------------------------------

// Makes every block ever obtained free again; once at start-up.
void kiv_heap_init();
// A usable area of at least size bytes (rounded up to 4), or none.
void *kiv_heap_alloc(size_t size, size_t min_block);
size_t kiv_heap_block_size(const void *area);
void kiv_heap_release(void *area);
// Final clean-up: every block goes back to the system.
void kiv_heap_free_all();
// Caps the bytes the heap may obtain from the system (0: no cap), so that
// exhausted memory can be provoked on purpose.
void kiv_heap_set_limit(size_t bytes);

// --- big passing buffers ----------------------------------------------------

// Memory that is written all through soon after it is obtained (a file read
// whole, the arrays of its decoded view): a big area gets its pages present
// at once, which costs less than faulting them in one at a time. Throws
// std::bad_alloc as new does.
void *kiv_buffer_alloc(size_t bytes);
void kiv_buffer_free(void *area);

template <class T>
struct kiv_buffer_allocator {
    using value_type = T;
    kiv_buffer_allocator() = default;
    template <class U>
    kiv_buffer_allocator(const kiv_buffer_allocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(kiv_buffer_alloc(n * sizeof(T))); }
    void deallocate(T *p, size_t) { kiv_buffer_free(p); }
    template <class U>
    bool operator==(const kiv_buffer_allocator<U> &) const {
        return true;
    }
};

// --- pools ----------------------------------------------------------------

struct kiv_pool;

kiv_pool *kiv_pool_create(const char *name);
const char *kiv_pool_name(const kiv_pool *pool);
// An item of at least size bytes; none only for size 0.  The bytes between
// the requested size and the item's class size are zeroed.
void *kiv_alloc(kiv_pool *pool, size_t size, unsigned tag);
// The caller gives the size it allocated.
void kiv_release(kiv_pool *pool, void *item, size_t size, unsigned tag);
void kiv_pool_free(kiv_pool *pool);
// Usable size of an item as its size class gives it (4, 8, 12 ... 224, or
// the request rounded up to 4 for large items).
size_t kiv_item_size(const void *item);
// Size class of a request (15 for large items) and that class's size.
inline constexpr unsigned kiv_size_class(size_t n) {
    if (n <= 4) return 0;
    if (n <= 16) return static_cast<unsigned>(((n + 3) >> 2) - 1);
    if (n <= 48) return static_cast<unsigned>(((n + 7) >> 3) + 1);
    if (n <= 96) return static_cast<unsigned>(((n + 15) >> 4) + 4);
    if (n <= 224) return static_cast<unsigned>(((n + 31) >> 5) + 7);
    return 15;
}
size_t kiv_class_size(size_t size);

// Pool texts: copies (none for none), counted copies, release.
char *kiv_pool_text(kiv_pool *pool, const char *text);
char *kiv_pool_text_n(kiv_pool *pool, const char *text, size_t n);
void kiv_pool_free_text(kiv_pool *pool, char *text, long length = -1);

// Provided by the host program: the pool could not get a block of size bytes.
// It must not return (it ends the program or leaves by an exception).
void kiv_out_of_memory(const char *name, size_t size);

// --- packed file names -----------------------------------------------------

namespace zel {
struct fname_parts;
}  // namespace zel

// A parsed file name packed into 12 bytes: offsets of root, path, leaf and
// extension in the entry's name (0 when the part is empty), then the
// parse's lengths, flags, style, separator and output length.
struct fname_packed {
    uint8_t bytes[12];
};

// Packs a parse of name; -1 (packed cleared) when an offset does not fit
// its byte.
int kiv_pack_name(const char *name, const zel::fname_parts *parts, fname_packed *packed);
void kiv_unpack_name(const char *name, const fname_packed *packed, zel::fname_parts *parts);
// Whether every part of a packed name lies inside name (a packed name read
// from a file may not).
bool kiv_packed_fits(const char *name, const fname_packed *packed);
// The style bits of a packed name; the host's style for none.
unsigned kiv_packed_style(const fname_packed *packed);

// --- locks and time -------------------------------------------------------

using kiv_lock = std::mutex;
kiv_lock *kiv_lock_create();
void kiv_lock_enter(kiv_lock *lock);
void kiv_lock_leave(kiv_lock *lock);
void kiv_lock_free(kiv_lock *lock);

// Current calendar time in seconds.
uint32_t kiv_time();
