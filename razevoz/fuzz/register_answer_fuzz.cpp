// The register-answer parser over one line; the first byte picks "reg" or
// "treg" parsing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const std::string line(reinterpret_cast<const char *>(data + 1), size - 1);
    uint32_t value;
    razevoz_parse_register_line(line.c_str(), data[0] & 1, &value);
    return 0;
}
