// The DWARF 2 reader on ".debug_info", ".debug_abbrev", ".debug_line" and ".debug_loc".
#include "dbg/fuzz/debug_fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return debug_fuzz::run(data, size, {".debug_info", ".debug_abbrev", ".debug_line", ".debug_loc"}, 0);
}
