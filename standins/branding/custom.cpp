// The branding library: the strings that name the product and its profile
// key, and the logo.
#include <cstdint>
#include <algorithm>
#include <cstring>

namespace {

const uint8_t icon_104[] = {
#include "icon_104.inc"
};

const char *string_of(uint32_t id) {
    switch (id) {
    case 1: return "ZEL Project Manager";
    case 2: return "ZEL Debugger";
    case 3: return "Version 2.00";
    case 4: return "Version 2.00";
    case 5: return "Zel Toolkit 2.00";
    case 6: return "Zel Toolkit 2.00";
    case 7: return "Zel";
    case 8: return "2.00";
    case 10: return "Zel Toolkit";
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Copies string id into buffer (cut to size - 1 characters, terminated);
// answers the characters copied, 0 for an unknown id.
__attribute__((visibility("default"))) int32_t custom_load_string(uint32_t id, char *buffer, int32_t size) {
    const char *s = string_of(id);
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!s) return 0;
    size_t n = std::min(std::strlen(s), size_t(size - 1));
    std::memcpy(buffer, s, n);
    buffer[n] = '\0';
    return int32_t(n);
}

__attribute__((visibility("default"))) const uint8_t *custom_icon_png(uint32_t id, uint32_t *size) {
    // 104 is the project manager's logo, 105 the debugger's: the same here.
    if (id != 104 && id != 105) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = sizeof icon_104;
    return icon_104;
}
}
