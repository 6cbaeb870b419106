// The parser of "cpdesc %d" answers: the lines after the first into a
// description whose capacity the first byte gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t capacity = data[0] % 8;
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 1; i < size; i++) {
        const char ch = char(data[i]);
        if (ch == '\n' || ch == '\r') {
            lines.push_back(line);
            line.clear();
        } else if (ch) {
            line += ch;
        }
    }
    lines.push_back(line);
    // The record exactly as large as its capacity: anything past it shows.
    std::vector<uint32_t> storage(1 + 4 * capacity);
    auto *d = reinterpret_cast<QEVCoProDesc *>(storage.data());
    razevoz_parse_coprocessor_lines(lines.data(), lines.size(), d, capacity);
    if (d->count > capacity) __builtin_trap();
    return 0;
}
