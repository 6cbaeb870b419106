// Words from target memory through both Ossia disassemblers: each word as
// an Ossia instruction, and with a coprocessor number and class taken from
// the next byte as a Zel coprocessor instruction, directly and through the
// Zel disassembler. Every text must end inside its 128 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbg/module/disasm.h"
#include "dbg/fuzz/fuzz_input.h"

namespace {

constexpr int GUARD = 64;

void check(const char *buffer) {
    if (std::strlen(buffer) > DISASM_TEXT_MAX) std::abort();
    for (int i = DISASM_BUFFER_SIZE; i < DISASM_BUFFER_SIZE + GUARD; ++i)
        if (buffer[i] != '\x5a') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Disasm_AddCoprocessor(Disasm_OssiaCoprocessor);
    zelfuzz::Input in{data, size};
    for (uint32_t address = 0; in.n; address += 4) {
        const uint32_t word = in.word();
        const uint8_t choice = in.byte();
        char buffer[DISASM_BUFFER_SIZE + GUARD];
        const int row = Disasm_OssiaRow(word);
        if (row < -1 || row > 26) std::abort();
        std::memset(buffer, 0x5a, sizeof buffer);
        if (Disasm_Ossia(word, 0xFFFFFF00u + address, buffer) != 4) std::abort();
        check(buffer);

        // Coprocessors 7 to 10 around the Ossia's two, all three classes.
        const int coprocessor = 7 + (choice & 3);
        const int cls = (choice >> 2) % 3;
        char comment[DISASM_COMMENT_SIZE] = "";
        std::memset(buffer, 0x5a, sizeof buffer);
        Disasm_Begin(buffer, nullptr, nullptr);
        char *end = Disasm_OssiaCoprocessor(coprocessor, cls, word, address, buffer, comment);
        if (end && (end < buffer || end > buffer + DISASM_TEXT_MAX || *end)) std::abort();
        if (std::strlen(comment) >= DISASM_COMMENT_SIZE) std::abort();
        if ((coprocessor == 7 || coprocessor == 10) && (end || *comment)) std::abort();
        check(buffer);

        // The same bits as a Zel coprocessor instruction of that number.
        const uint32_t zel = (word & 0xF0FFF0FFu) | 0x0C000000u | uint32_t(coprocessor) << 8;
        std::memset(buffer, 0x5a, sizeof buffer);
        if (Disasm_Zel(zel, address, buffer, nullptr, nullptr, 1) != 4) std::abort();
        check(buffer);
    }
    Disasm_RemoveCoprocessor(Disasm_OssiaCoprocessor);
    return 0;
}
