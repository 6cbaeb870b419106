/*
 * Stores integers in a stated byte order, then looks at single bytes or loads them back in the
 * same or the opposite order, so the results do not depend on the host.
 */
#include "byteorder.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zel;

TEST(ByteOrder, LoadsAndStoresBothOrders) {
    uint8_t b[4];
    store_u32_be(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3], 0x44);
    EXPECT_EQ(load_u32_be(b), 0x11223344u);
    EXPECT_EQ(load_u32_le(b), 0x44332211u);
    store_u16_le(b, 0xA1B2);
    EXPECT_EQ(b[0], 0xB2);
    EXPECT_EQ(b[1], 0xA1);
    // The flag asks for big-endian: bytes B2 A1 load as 0xA1B2 without it and as 0xB2A1 with it.
    EXPECT_EQ(load_u16(b, false), 0xA1B2);
    EXPECT_EQ(load_u16(b, true), 0xB2A1);
    std::vector<uint8_t> v;
    put_u32(v, 0xDEADBEEFu, false);
    put_u16(v, 0x0102, true);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(load_u32_le(v.data()), 0xDEADBEEFu);
    EXPECT_EQ(v[4], 1);
    EXPECT_EQ(v[5], 2);
    EXPECT_EQ(byte_swap32(0x01020304u), 0x04030201u);
}
