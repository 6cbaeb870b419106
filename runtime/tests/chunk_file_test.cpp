// The chunk file container: headers in both byte orders, bad headers refused.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/chunk_file.h"

namespace {

TEST(ChunkFile, ReadsEitherOrderAndRefusesBadHeaders) {
    for (int big : {0, 1}) {
        chunk_file f;
        f.big_endian = big;
        f.maximum = 3;
        f.used = 2;
        f.entries.resize(3);
        // The first chunk covers bytes 60 to 67, so a file of 67 bytes is one too short for it.
        chunk_entry_set(&f.entries[0], "LIB_TIME", 60, 8);
        chunk_entry_set(&f.entries[1], "LIB_DIRYEXTRA", 68, 0);
        std::vector<uint8_t> bytes(chunk_file_header_size(3) + 8);
        chunk_file_write_header(f, bytes.data());
        chunk_file r;
        ASSERT_EQ(chunk_file_read(bytes.data(), bytes.size(), &r), CHUNK_OK);
        EXPECT_EQ(r.big_endian, big);
        EXPECT_EQ(r.maximum, 3u);
        EXPECT_EQ(chunk_file_find(&r, "LIB_TIME"), 0);
        EXPECT_EQ(chunk_file_find(&r, "LIB_DIRY"), 1);  // ids are 8 characters
        EXPECT_EQ(chunk_file_find(&r, "LIB_VRSN"), -1);
        EXPECT_EQ(chunk_file_find(&r, ""), -1);  // unused entries have offset 0
        EXPECT_TRUE(chunk_entry_in_bounds(r.entries[0], bytes.size()));
        EXPECT_FALSE(chunk_entry_in_bounds(r.entries[0], 67));

        std::vector<uint8_t> bad = bytes;
        chunk_store_word(bad.data() + 8, 4, big);  // used > maximum
        EXPECT_EQ(chunk_file_read(bad.data(), bad.size(), &r), CHUNK_BAD_COUNT);
        bad = bytes;
        // With used at 0 the count check passes whatever the maximum, so the refusal has to come
        // from comparing the size of the header with the bytes given.
        chunk_store_word(bad.data() + 4, 0x10000000, big);
        chunk_store_word(bad.data() + 8, 0, big);
        EXPECT_EQ(chunk_file_read(bad.data(), bad.size(), &r), CHUNK_SHORT);
        // The oversized maximum is still in place, which shows that the identifying word is judged
        // before the sizes.
        bad[0] ^= 1;
        EXPECT_EQ(chunk_file_read(bad.data(), bad.size(), &r), CHUNK_NOT_CHUNK_FILE);
        EXPECT_EQ(chunk_file_read(bytes.data(), 2, &r), CHUNK_NOT_CHUNK_FILE);
        // Eleven bytes hold the identifying word but stop inside the used count, which occupies
        // bytes 8 to 11.
        EXPECT_EQ(chunk_file_read(bytes.data(), 11, &r), CHUNK_SHORT);
    }
    chunk_entry e{};
    // Added in 32 bits, 0xFFFFFFF0 + 0x20 would come out as 0x10, which looks well inside 100
    // bytes.
    e.offset = 0xFFFFFFF0;
    e.size = 0x20;
    EXPECT_FALSE(chunk_entry_in_bounds(e, 100));  // no wrap-around
}

}  // namespace
