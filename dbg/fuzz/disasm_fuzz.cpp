// Instruction words from target memory: every word through the Zel entry
// and every pair of halfwords through the Quill entry, with and without a
// symbol callback. The text must end inside its 128 bytes and the answer
// must be the instruction's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbg/module/disasm.h"
#include "runtime/byteorder.h"

namespace {

constexpr int GUARD = 64;

// Names some values and leaves the others, as a symbol table would; it
// writes only up to the end it is given.
char *some_names(int kind, int32_t value, uint32_t second, uint32_t, void *argument, char *position) {
    if ((value ^ second) & 4) return position;
    static const char name[] = "a_rather_long_symbol_name_from_the_image";
    char *end = static_cast<char *>(argument);
    size_t n = sizeof name - 1 - static_cast<size_t>(kind);
    if (n > static_cast<size_t>(end - position)) n = static_cast<size_t>(end - position);
    std::memcpy(position, name, n);
    position[n] = 0;
    return position + n;
}

void check(const char *buffer) {
    if (std::strlen(buffer) > DISASM_TEXT_MAX) std::abort();
    for (int i = DISASM_BUFFER_SIZE; i < DISASM_BUFFER_SIZE + GUARD; ++i)
        if (buffer[i] != '\x5a') std::abort();
}

void one(uint32_t word, uint16_t half, uint16_t next, uint32_t address, int mode32) {
    char buffer[DISASM_BUFFER_SIZE + GUARD];
    char *end = buffer + DISASM_TEXT_MAX;
    const bool pair = (half >> 11) == 30 && (next & 0xE800) == 0xE800;
    for (int with_callback = 0; with_callback < 2; ++with_callback) {
        DisasmSymbolCallback callback = with_callback ? some_names : nullptr;
        std::memset(buffer, 0x5a, sizeof buffer);
        if (Disasm_Zel(word, address, buffer, end, callback, mode32) != 4) std::abort();
        check(buffer);
        std::memset(buffer, 0x5a, sizeof buffer);
        if (Disasm_Quill(half, next, address, buffer, end, callback) != (pair ? 4 : 2)) std::abort();
        check(buffer);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t word = zel::load_u32_le(data + i);
        const uint16_t low = static_cast<uint16_t>(word), high = static_cast<uint16_t>(word >> 16);
        const uint16_t after = i + 6 <= size ? zel::load_u16_le(data + i + 4) : 0;
        const uint32_t address = static_cast<uint32_t>(i);
        one(word, low, high, address, 1);
        one(word, high, after, 0xFFFFFFF0u + address, 0);  // targets wrap and lose their top bits
    }
    return 0;
}
