// The probe's answer to "cores" as the configuration dialog reads it: the
// first byte picks the chunk size, the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config_dialogs.h"
#include "gateway.h"
#include "gateway_text_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = data[0] % 64 + 1;
    razevoz_text_source src;
    src.feed(false, data + 1, size - 1, chunk);
    razevoz_connection c;
    src.attach(c);
    razevoz_clear_messages();
    zel::gui::DialogControl list;
    list.items = {"left over"};
    int rc = razevoz_probe_cores(nullptr, &c, "Jacana", list);
    if (list.items.size() > 10 || list.items.size() != list.selected.size()) __builtin_trap();
    if (rc && !list.items.empty()) __builtin_trap();
    razevoz_clear_messages();
    return 0;
}
