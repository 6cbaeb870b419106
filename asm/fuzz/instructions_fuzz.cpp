// Arbitrary bytes as instruction lines of a code area through both passes,
// with self-test comparisons: the first byte picks a processor with either
// floating-point unit, so every vocabulary's readers and encoders are hit.
#include <cstdint>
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
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (skipped(text)) return 0;
    char program[] = "zelasm", selftest[] = "-selftest", cpu[] = "-cpu", kuj[] = "XENOPS", gwy[] = "SHRIKE",
         source[] = "fuzz.s", object[] = "/dev/null";
    char *argv[] = {program, selftest, cpu, (data[0] & 1) ? gwy : kuj, source, object, nullptr};
    asm_run_memory(6, argv, "fuzz.s", text.data(), text.size(), quiet, nullptr);
    return 0;
}
