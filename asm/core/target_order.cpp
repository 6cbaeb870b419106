/*
 * Keeps the target's byte order as one flag, little-endian until set, and reorders values only
 * when it differs from the host's.
 */
#include "target_order.h"

#include <bit>

#include "runtime/byteorder.h"

namespace {
int target_big_endian;
constexpr bool host_big_endian = std::endian::native == std::endian::big;
}  // namespace

void set_target_byte_order(int big_endian) { target_big_endian = big_endian != 0; }

int target_is_big_endian() { return target_big_endian; }

uint32_t target_word(uint32_t value) {
    // With differing orders 0x11223344 becomes 0x44332211.
    return (target_big_endian != 0) == host_big_endian ? value : zel::byte_swap32(value);
}

uint16_t target_halfword(uint16_t value) {
    return (target_big_endian != 0) == host_big_endian ? value : zel::byte_swap16(value);
}
