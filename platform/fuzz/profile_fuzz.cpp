// Profile text of any shape: parsed, read back and written out again.
#include "platform/profile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zel::Profile p;
    p.parse(std::string(reinterpret_cast<const char *>(data), size));
    for (const std::string &s : p.section_names())
        for (const std::string &n : p.value_names(s)) {
            (void)p.get_int(s, n, 0);
            (void)p.get_string(s, n, "");
        }
    zel::Profile again;
    again.parse(p.text());
    if (again.text() != p.text()) __builtin_trap();
    return 0;
}
