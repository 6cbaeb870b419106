// Explicit byte-order loads and stores for file formats and target words.
// File formats are read and written field by field through these, never by
// copying structures.
#pragma once
#include <cstdint>

namespace zel {

inline uint16_t load_u16_le(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t load_u16_be(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t load_u32_le(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t load_u32_be(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void store_u16_le(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store_u16_be(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void store_u32_le(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void store_u32_be(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Either order, chosen at run time (big_endian != 0 for big-endian).
inline uint16_t load_u16(const uint8_t *p, bool big_endian) { return big_endian ? load_u16_be(p) : load_u16_le(p); }
inline uint32_t load_u32(const uint8_t *p, bool big_endian) { return big_endian ? load_u32_be(p) : load_u32_le(p); }
inline void store_u16(uint8_t *p, uint16_t v, bool big_endian) { big_endian ? store_u16_be(p, v) : store_u16_le(p, v); }
inline void store_u32(uint8_t *p, uint32_t v, bool big_endian) { big_endian ? store_u32_be(p, v) : store_u32_le(p, v); }

inline uint32_t byte_swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t byte_swap16(uint16_t v) { return __builtin_bswap16(v); }

// Appends to a growing byte buffer (any container with push_back of uint8_t).
template <class Buf>
void put_u16(Buf &b, uint16_t v, bool big_endian) {
    uint8_t t[2];
    store_u16(t, v, big_endian);
    b.push_back(t[0]);
    b.push_back(t[1]);
}
template <class Buf>
void put_u32(Buf &b, uint32_t v, bool big_endian) {
    uint8_t t[4];
    store_u32(t, v, big_endian);
    for (uint8_t c : t) b.push_back(c);
}

}  // namespace zel
