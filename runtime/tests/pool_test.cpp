/*
 * Exercises a block-based item pool through the list head the caller holds. pool_take receives the
 * head's address, because a take from a full front block puts a new block ahead of it and moves
 * the head there. Callers must therefore keep using the updated pointer and pass that one to
 * pool_free, since older blocks are reachable only through next.
 */
#include "pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

using namespace zel;

namespace {

TEST(ItemPool, FifthItemComesFromANewBlockInFront) {
    item_pool *pool = pool_create(4, 12);
    ASSERT_NE(pool, nullptr);
    // Saved because the fifth take changes pool; the old head is needed to check the link.
    item_pool *first_block = pool;
    unsigned char *items[5];
    for (int i = 0; i < 4; ++i) {
        items[i] = static_cast<unsigned char *>(pool_take(&pool));
        ASSERT_NE(items[i], nullptr);
        EXPECT_EQ(pool, first_block);
    }
    // Handed out in order, item_size apart, inside the first block.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(items[i] - items[i - 1], 12);
    EXPECT_EQ(first_block->used, 4);

    items[4] = static_cast<unsigned char *>(pool_take(&pool));
    ASSERT_NE(items[4], nullptr);
    ASSERT_NE(pool, first_block);
    EXPECT_EQ(pool->next, first_block);
    EXPECT_EQ(pool->capacity, 4);
    EXPECT_EQ(pool->item_size, 12);
    EXPECT_EQ(pool->used, 1);
    EXPECT_EQ(items[4], pool->first);
    pool_free(pool);
}

TEST(ItemPool, ItemsAreZeroedAlignedAndDistinct) {
    item_pool *pool = pool_create(3, 16);
    ASSERT_NE(pool, nullptr);
    std::set<void *> seen;
    for (int i = 0; i < 10; ++i) {
        auto *item = static_cast<unsigned char *>(pool_take(&pool));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(seen.insert(item).second);
        // Holds for every item only because 16 is a multiple of the pointer alignment; items are
        // packed item_size apart, so a size of 12 would break it on 64-bit hosts.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % alignof(void *), 0u);
        for (int b = 0; b < 16; ++b) EXPECT_EQ(item[b], 0) << i << ":" << b;
        std::memset(item, 0xAB, 16);  // must not leak into the next item
    }
    int blocks = 0;
    for (item_pool *b = pool; b; b = b->next) ++blocks;
    EXPECT_EQ(blocks, 4);  // 3 + 3 + 3 + 1
    pool_free(pool);       // every block; ASan reports a leak otherwise
}

TEST(ItemPool, GeometryMustFitSixteenBits) {
    EXPECT_EQ(pool_create(0, 8), nullptr);
    EXPECT_EQ(pool_create(8, 0), nullptr);
    EXPECT_EQ(pool_create(0x10000, 8), nullptr);  // would wrap to 0
    EXPECT_EQ(pool_create(8, 0x10004), nullptr);  // would wrap to 4
    // Capacity 2 keeps both items in one block, which the subtraction below needs.
    item_pool *big = pool_create(2, 0xFFFF);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->item_size, 0xFFFF);
    auto *a = static_cast<unsigned char *>(pool_take(&big));
    auto *b = static_cast<unsigned char *>(pool_take(&big));
    EXPECT_EQ(b - a, 0xFFFF);
    pool_free(big);
}

TEST(ItemPool, NoPoolGivesNoItem) {
    item_pool *none = nullptr;
    EXPECT_EQ(pool_take(&none), nullptr);
    // Unlike the null head above, here the head's address itself is null.
    EXPECT_EQ(pool_take(nullptr), nullptr);
    pool_free(nullptr);
}

}  // namespace
