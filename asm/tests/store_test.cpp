/*
 * Exercises the assembler's memory store through its C-style calls: allocation, freeing and reuse,
 * string copies, running out, and release. The tests look at returned addresses and contents, and
 * at the messages the fixture collects. Running out of memory arrives as a thrown AsmAbort, not as
 * a null result. After store_release, store_init comes before the next allocation.
 */
#include <cstring>
#include <set>

#include "asm_fixture.h"

using StoreTest = AsmTest;

TEST_F(StoreTest, ZeroBytesGiveNoneWithoutError) {
    EXPECT_EQ(store_mymalloc(0), nullptr);
    EXPECT_TRUE(messages.empty());
    store_free(nullptr);  // ignored
}

TEST_F(StoreTest, BlocksAreDistinctAlignedAndKeepTheirContents) {
    std::vector<std::pair<unsigned char *, size_t>> blocks;
    for (size_t size : {1, 3, 4, 7, 8, 28, 31, 32, 100, 8176, 9000, 20000}) {
        auto *p = static_cast<unsigned char *>(store_mymalloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        std::memset(p, static_cast<int>(size & 0xFF), size);
        blocks.push_back({p, size});
    }
    // Read back only after the last block is filled, so that damage done by a later block can
    // show.
    for (auto &[p, size] : blocks)
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(size & 0xFF));
}

TEST_F(StoreTest, FreedBlocksAreReused) {
    void *a = store_mymalloc(20);
    void *b = store_mymalloc(20);  // a is no longer on top
    store_free(a);
    EXPECT_EQ(store_mymalloc(17), a);  // same size class
    store_free(b);                     // b was on top: back to its chunk
    EXPECT_EQ(store_mymalloc(20), b);
    void *big = store_mymalloc(500);
    void *guard = store_mymalloc(8);
    store_free(big);
    void *part = store_mymalloc(100);  // cut from the freed large block
    // Only the range is checked, so the piece may be cut from either end of the freed 500 bytes.
    EXPECT_GE(static_cast<char *>(part), static_cast<char *>(big));
    EXPECT_LT(static_cast<char *>(part), static_cast<char *>(big) + 500);
    (void)guard;
}

TEST_F(StoreTest, StringCopies) {
    char *s = store_strdup("abc");
    EXPECT_STREQ(s, "abc");
    char *n = store_strndup("abcdef", 4);
    EXPECT_STREQ(n, "abcd");
    asm_counted c;
    store_counted_copy(&c, "hello");
    EXPECT_EQ(c.length, 5u);
    // Built from text and length, so the check doesn't rely on a terminating zero.
    EXPECT_EQ(std::string(c.text, c.length), "hello");
    store_counted_copy_n(&c, 2, "xyz");
    EXPECT_EQ(std::string(c.text, c.length), "xy");
}

TEST_F(StoreTest, ExhaustionReportsAndAbortsWithCodeTwo) {
    store_set_limit(3 * 8192);
    int code = 0;
    // The loop has no exit but the exception; without a working limit the test would not end.
    try {
        for (;;) store_mymalloc(4000);
    } catch (const AsmAbort &a) {
        code = a.code;
    }
    EXPECT_EQ(code, 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "store_mymalloc_failed");
    EXPECT_EQ(messages[0].severity, 1);
    EXPECT_EQ(asm_diag.error_count, 0);  // information level, not counted
}

TEST_F(StoreTest, ReleaseAllowsAFreshRun) {
    store_set_limit(2 * 8192);
    for (int i = 0; i < 3; ++i) store_mymalloc(4000);
    store_release();
    store_init();
    EXPECT_NE(store_mymalloc(4000), nullptr);
    EXPECT_TRUE(messages.empty());
}
