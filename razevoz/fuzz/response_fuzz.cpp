// The response reader and the dump reply over probe bytes: the first byte
// picks the chunk size, the second whether a dump of 8 bytes is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway.h"
#include "gateway_text_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t chunk = data[0] % 64 + 1;
    const bool dump = data[1] & 1;
    razevoz_text_source src;
    src.feed(false, data + 2, size - 2, chunk);
    razevoz_connection c;
    src.attach(c);
    razevoz_clear_messages();
    if (dump) {
        uint8_t buffer[8];
        razevoz_read_memory(&c, 0x1000, sizeof buffer, buffer, 1);
    } else {
        while (!src.command.empty() && razevoz_read_response(&c) == 0) {}
    }
    razevoz_check_messages(razevoz_memory_read_table, nullptr);
    razevoz_clear_messages();
    return 0;
}
