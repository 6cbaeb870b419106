// The event reader over bytes of the asynchronous stream, in chunks whose
// size the first byte picks; the queued lines are then checked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway.h"
#include "gateway_text_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = data[0] % 200 + 1;
    razevoz_text_source src;
    src.feed(true, data + 1, size - 1, chunk);
    razevoz_connection c;
    src.attach(c);
    razevoz_clear_messages();
    while (!src.async.empty() && razevoz_read_async(&c) == 0) {}
    razevoz_check_messages(razevoz_run_table, nullptr);
    razevoz_clear_messages();
    return 0;
}
