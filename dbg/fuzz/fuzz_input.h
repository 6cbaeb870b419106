// Reads fuzz input as bytes, halfwords and little-endian words, zero past
// its end; shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zelfuzz {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint16_t half() { return uint16_t(byte() | byte() << 8); }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(byte()) << (8 * i);
        return w;
    }
};

}  // namespace zelfuzz
