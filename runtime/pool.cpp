#include "pool.h"

#include <cstddef>
#include <cstdlib>

#include <sys/mman.h>

namespace zel {

namespace {

// Items start on a boundary fit for any type, so a caller that passes
// sizeof its record gets every item aligned.
constexpr size_t header_size =
    (sizeof(item_pool) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

}  // namespace

item_pool *pool_create(unsigned capacity, unsigned item_size) {
    // A wider value would silently shrink to its low 16 bits; a zero would
    // give a block that never has a free item.
    if (capacity == 0 || item_size == 0 || capacity > 0xFFFF || item_size > 0xFFFF) return nullptr;
    size_t bytes = header_size + size_t(capacity) * item_size;
    auto *raw = static_cast<unsigned char *>(std::calloc(1, bytes));
    if (!raw) return nullptr;
    auto *block = reinterpret_cast<item_pool *>(raw);
    block->next = nullptr;
    block->used = 0;
    block->capacity = uint16_t(capacity);
    block->item_size = uint16_t(item_size);
    block->first = raw + header_size;
    return block;
}

void *pool_take(item_pool **pool) {
    if (!pool || !*pool) return nullptr;
    item_pool *head = *pool;
    if (head->used >= head->capacity) {
        item_pool *fresh = pool_create(head->capacity, head->item_size);
        if (!fresh) return nullptr;
        fresh->next = head;
        *pool = head = fresh;
    }
    return head->first + size_t(head->used++) * head->item_size;
}

void pool_free(item_pool *pool) {
    while (pool) {
        item_pool *next = pool->next;
        std::free(pool);
        pool = next;
    }
}

void *large_page_alloc(size_t bytes) {
    const size_t room = (bytes + large_page_size - 1) / large_page_size * large_page_size;
    void *p = std::aligned_alloc(large_page_size, room);
    if (p) madvise(p, room, MADV_HUGEPAGE);
    return p;
}

}  // namespace zel
