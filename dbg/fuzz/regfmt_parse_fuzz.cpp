// Any text read into a status register and a floating-point status
// register by their layouts, as `let psr = %...` does; what is read is
// shown again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/module/zel_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const RegFieldDesc *layout : {Zel_StatusLayout, Zel_FpsrLayout}) {
        uint32_t value[4] = {0x12345678u, 0, 0, 0};
        const char *t = text.c_str();
        const RegFieldDesc *list = layout;
        const int r = RegFmt_Parse(nullptr, &t, value, &list);
        if (t < text.c_str() || t > text.c_str() + text.size()) std::abort();
        if (r == 0 && *t) std::abort();
        char shown[RegFmt_TextMax];
        if (RegFmt_Convert(nullptr, 1, shown, value, reinterpret_cast<uintptr_t>(layout)) != 0) std::abort();
        if (std::strlen(shown) >= RegFmt_TextMax) std::abort();
        // What was shown reads back to the same value.
        uint32_t again[4] = {};
        if (RegFmt_Convert(nullptr, 0, shown, again, reinterpret_cast<uintptr_t>(layout)) != 0) std::abort();
        char twice[RegFmt_TextMax];
        RegFmt_Convert(nullptr, 1, twice, again, reinterpret_cast<uintptr_t>(layout));
        if (std::strcmp(shown, twice) != 0) std::abort();
    }
    return 0;
}
