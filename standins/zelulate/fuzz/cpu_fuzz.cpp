// Random instruction streams from random states in both sets: every word
// decodes or is undefined, for a bounded number of instructions.
//
// Input: a flags byte (bit 0 Quill state, bit 1 big-endian, bits 2-4 the
// mode, bit 5 a memory map around the code, bit 6 a watchpoint, bit 7
// vector catches), sixteen register words, then the code loaded at 0x8000.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zelulate;
    if (size < 1) return 0;
    static const uint32_t modes[8] = {MODE_USR, MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABT, MODE_UND, MODE_SYS, MODE_SVC};
    const uint8_t flags = data[0];
    Cpu cpu;
    cpu.mem.set_big_endian(flags & 2);
    cpu.set_cpsr(modes[(flags >> 2) & 7] | ((flags & 1) ? PSR_T : 0) | (uint32_t(size) << 28));
    size_t at = 1;
    for (int n = 0; n < 16 && at + 4 <= size; n++, at += 4) {
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        cpu.r[n] = v;
    }
    cpu.r[15] = 0x8000;
    if (at < size) cpu.mem.write_bytes(0x8000, data + at, size - at);
    if (flags & 0x20) cpu.add_region({0x0, 0x10000, true, (flags & 2) != 0});
    if (flags & 0x40) cpu.add_watchpoint(1, cpu.r[13] - 16, 32, 0x3F);
    if (flags & 0x80) cpu.vector_catch = 0x5E;
    for (int round = 0; round < 8; round++) cpu.run(500);
    return 0;
}
