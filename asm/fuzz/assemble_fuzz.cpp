// Arbitrary bytes as a whole source through both passes of the assembler,
// with a listing and the cross-reference dump: macros, local labels and the
// listing layout see every shape of line.
#include <cstdint>
#include <cstring>
#include <string>

#include "asm_run.h"

namespace {

int quiet(int, const asm_message *, void *) { return 0; }

// Inputs that name other files would read whatever the machine holds; a
// WHILE whose condition stays true is a source that never ends.
bool skipped(const std::string &text) {
    for (const char *word : {"GET", "INCLUDE", "INCBIN", "LNK", "WHILE"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    if (skipped(text)) return 0;
    char program[] = "zelasm", list[] = "-list", sink[] = "/dev/null", xref[] = "-xref", width[] = "-width",
         narrow[] = "40", source[] = "fuzz.s", object[] = "/dev/null";
    char *argv[] = {program, list, sink, xref, width, narrow, source, object, nullptr};
    asm_run_memory(8, argv, "fuzz.s", text.data(), text.size(), quiet, nullptr);
    return 0;
}
