/*
 * Tests the memory layers under the engine: pools that hand out items by size class, the heap that
 * supplies their blocks, the host's out-of-memory routine, and the lock. Many checks compare
 * addresses, because reuse of released memory is part of the expected behaviour. The order of
 * allocations and releases in those tests therefore matters.
 */
#include "kiv_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct out_of_memory : std::runtime_error {
    std::string pool;
    size_t size;
    // A pool name may be null, and building a std::string from a null pointer is undefined, so it
    // becomes an empty text.
    out_of_memory(const char *n, size_t s) : std::runtime_error("out of memory"), pool(n ? n : ""), size(s) {}
};

}  // namespace

// The host's routine: leaves the engine's call by an exception.
void kiv_out_of_memory(const char *name, size_t size) { throw out_of_memory(name, size); }

namespace {

struct Pool : ::testing::Test {
    kiv_pool *pool = kiv_pool_create("test pool");
    ~Pool() override { kiv_pool_free(pool); }
};

TEST_F(Pool, RequestsTakeTheSizeOfTheirClass) {
    const std::pair<size_t, size_t> cases[] = {
        {1, 4},    {4, 4},     {5, 8},     {12, 12},   {16, 16},   {17, 24},   {48, 48},     {49, 64},     {96, 96},
        {97, 128}, {160, 160}, {193, 224}, {224, 224}, {225, 228}, {230, 232}, {4000, 4000}, {5000, 5000},
    };
    // Requests up to 224 go up to the next class, such as 17 to 24 or 97 to 128. Larger ones are
    // rounded to a multiple of 4: 225 gives 228 and 230 gives 232.
    for (auto [request, size] : cases) {
        void *item = kiv_alloc(pool, request, 1);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(kiv_item_size(item), size) << request;
        EXPECT_EQ(kiv_class_size(request), size) << request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 8, 0u);
        std::memset(item, 0xA5, request);
    }
    EXPECT_EQ(kiv_alloc(pool, 0, 1), nullptr);
    EXPECT_EQ(kiv_size_class(225), 15u);
}

TEST_F(Pool, ReleasedItemIsReusedWithItsSlackZeroed) {
    for (size_t n : {3, 17, 100, 300, 6000}) {
        auto *a = static_cast<unsigned char *>(kiv_alloc(pool, n, 1));
        // Fills the whole item, including the bytes beyond the request. A request of 17 has an
        // item of 24, so bytes 17 to 23 must be zero again after reuse.
        std::memset(a, 0xFF, kiv_item_size(a));
        kiv_release(pool, a, n, 1);
        auto *b = static_cast<unsigned char *>(kiv_alloc(pool, n, 1));
        EXPECT_EQ(a, b) << n;
        for (size_t i = n; i < kiv_item_size(b); ++i) EXPECT_EQ(b[i], 0) << n << " at " << i;
    }
}

TEST_F(Pool, LargeFreeItemsAreCutForSmallerRequests) {
    void *big = kiv_alloc(pool, 1000, 1);
    kiv_release(pool, big, 1000, 1);
    // Small requests are cut from the large item's end while it stays large;
    // the rest becomes class items, and the next request needs a new block.
    std::vector<void *> items;
    for (int i = 0; i < 7; ++i) items.push_back(kiv_alloc(pool, 100, 1));
    auto lo = reinterpret_cast<uintptr_t>(big), hi = lo + 1000;
    int inside = 0;
    for (void *it : items) inside += reinterpret_cast<uintptr_t>(it) >= lo && reinterpret_cast<uintptr_t>(it) < hi;
    // Each request of 100 takes 128 bytes, so six use 768 of the 1000. What is left is no longer
    // large enough to be cut, and the seventh goes elsewhere.
    EXPECT_EQ(inside, 6);
    // The items were cut from the end, so the rest begins where the large item did; the expected
    // address is big itself.
    EXPECT_EQ(kiv_alloc(pool, 160, 1), static_cast<char *>(big) - 8 + 8) << "rest of the cut item";
}

TEST_F(Pool, ItemsNeverOverlap) {
    std::mt19937 rng(7);
    struct live {
        unsigned char *p;
        size_t n;
        unsigned char fill;
    };
    std::vector<live> items;
    for (int round = 0; round < 4000; ++round) {
        if (!items.empty() && rng() % 3 == 0) {
            size_t i = rng() % items.size();
            // The fill value comes from the round number. A byte that differs means another item,
            // or the pool's own bookkeeping, has written into this one.
            for (size_t k = 0; k < items[i].n; ++k) ASSERT_EQ(items[i].p[k], items[i].fill);
            kiv_release(pool, items[i].p, items[i].n, 1);
            items.erase(items.begin() + static_cast<long>(i));
            continue;
        }
        size_t n = 1 + rng() % (rng() % 4 == 0 ? 1500 : 200);
        auto fill = static_cast<unsigned char>(round);
        auto *p = static_cast<unsigned char *>(kiv_alloc(pool, n, 1));
        std::memset(p, fill, n);
        items.push_back({p, n, fill});
    }
    for (auto &it : items)
        for (size_t k = 0; k < it.n; ++k) ASSERT_EQ(it.p[k], it.fill);
}

TEST_F(Pool, TextsAreCopiedIntoThePool) {
    char *t = kiv_pool_text(pool, "hello");
    EXPECT_STREQ(t, "hello");
    char *n = kiv_pool_text_n(pool, "hello world", 5);
    EXPECT_STREQ(n, "hello");
    EXPECT_EQ(kiv_pool_text(pool, nullptr), nullptr);
    kiv_pool_free_text(pool, t);
    kiv_pool_free_text(pool, n, 5);
    // With the terminating zero these texts need 6 and 5 bytes, both in the 8-byte class. The item
    // released last is handed out first, so n comes back before t.
    EXPECT_EQ(kiv_pool_text(pool, "12345"), n);
    EXPECT_EQ(kiv_pool_text(pool, "1234"), t);
}

TEST(Heap, ReleasedBlocksAreReusedAndLargeRequestsGetTheirOwnSize) {
    void *a = kiv_heap_alloc(100, 0);
    EXPECT_GE(kiv_heap_block_size(a), 4088u);
    kiv_heap_release(a);
    EXPECT_EQ(kiv_heap_alloc(100, 0), a);
    kiv_heap_release(a);
    void *big = kiv_heap_alloc(10000, 0);
    EXPECT_GE(kiv_heap_block_size(big), 10000u);
    // A large request gets a block of about its own size, with fewer than 16 bytes extra, while
    // the small one above is raised to at least 4088.
    EXPECT_LT(kiv_heap_block_size(big), 10016u);
    void *min = kiv_heap_alloc(20000, 30000);
    EXPECT_GE(kiv_heap_block_size(min), 30000u);
    kiv_heap_release(big);
    kiv_heap_release(min);
    EXPECT_EQ(kiv_heap_block_size(nullptr), 0u);
}

TEST(Heap, ExhaustedMemoryCallsTheHostWithThePoolName) {
    kiv_pool *pool = kiv_pool_create("tiny");
    kiv_heap_set_limit(1);
    try {
        kiv_alloc(pool, 1u << 20, 1);
        ADD_FAILURE() << "no out-of-memory call";
    } catch (const out_of_memory &e) {
        EXPECT_EQ(e.pool, "tiny");
        // At least the requested size, as the block asked for may include overhead.
        EXPECT_GE(e.size, 1u << 20);
    }
    // Lifts the limit again, which is not tied to this pool and would hit later tests. The same
    // pool must then still work despite the exception.
    kiv_heap_set_limit(0);
    EXPECT_NE(kiv_alloc(pool, 1u << 20, 1), nullptr);
    kiv_pool_free(pool);
}

TEST(Lock, GuardsSharedCounter) {
    kiv_lock *lock = kiv_lock_create();
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            kiv_lock_enter(lock);
            // A plain long, so the sum 2 * 20000 = 40000 is only certain if the lock keeps the two
            // threads apart.
            ++counter;
            kiv_lock_leave(lock);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    kiv_lock_free(lock);
    EXPECT_EQ(counter, 40000);
    EXPECT_GT(kiv_time(), 1600000000u);
}

}  // namespace
