// Pools of fixed-size items, allocated a block at a time and freed all
// together: for the many small records of one kind that a reader makes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel {

// One block of a pool; a pool is referred to by its newest block. The
// block's zeroed items follow the header directly.
struct item_pool {
    item_pool *next;       // the block behind this one
    uint16_t used;         // items handed out
    uint16_t capacity;     // items in the block
    uint16_t item_size;    // bytes per item
    unsigned char *first;  // the first item
};

// One zeroed block of capacity items of item_size bytes; none when memory
// is short or when either value is 0 or does not fit in 16 bits.
item_pool *pool_create(unsigned capacity, unsigned item_size);

// The next free item of the newest block. A full block gets a new block of
// the same geometry in front of it. None when no block can be had (the pool
// is then unchanged).
void *pool_take(item_pool **pool);

// Frees every block of the chain; none is allowed.
void pool_free(item_pool *pool);

// Blocks of memory filled soon after they are had (a whole source, the
// chunks of a large run) go on large pages where the system allows them: a
// page fault per 2 MB, not per 4 KB.
constexpr size_t large_page_size = size_t(2) << 20;
// At least bytes, aligned to and rounded up to large_page_size; freed with
// std::free. None when memory is short.
void *large_page_alloc(size_t bytes);

}  // namespace zel
