// The WIK reader on one WIK section of an ELF image, or a KEX debug area.
#include "dbg/fuzz/debug_fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return debug_fuzz::run(data, size, {"DEBUG_AREA"}, 0x40000000u);
}
