// The comms channel's answers read from probe bytes: the first byte picks
// the command ("comm -d", "comm -w" or "cf comms") and the chunk size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway.h"
#include "gateway_text_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = data[0] / 4 % 64 + 1;
    razevoz_text_source src;
    src.feed(false, data + 1, size - 1, chunk);
    razevoz_connection c;
    src.attach(c);
    razevoz_the_connection = &c;
    razevoz_clear_messages();
    razevoz_stop stop;
    switch (data[0] % 4) {
    case 0: {
        uint32_t words[RAZEVOZ_COMMS_WORDS];
        int count = 0;
        razevoz_comms_read(words, &count, &stop);
        if (count < 0 || count > RAZEVOZ_COMMS_WORDS) __builtin_trap();
        break;
    }
    case 1: {
        int free_count = 0;
        razevoz_comms_free(&free_count, &stop);
        if (free_count < 0 || free_count > RAZEVOZ_COMMS_WORDS) __builtin_trap();
        break;
    }
    default: {
        uint32_t on = 0;
        razevoz_comms_state(&on);
        break;
    }
    }
    razevoz_clear_messages();
    razevoz_the_connection = nullptr;
    return 0;
}
