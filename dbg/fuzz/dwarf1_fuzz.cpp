// The DWARF 1 reader on ".debug" and ".line".
#include "dbg/fuzz/debug_fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return debug_fuzz::run(data, size, {".debug", ".line"}, 0);
}
