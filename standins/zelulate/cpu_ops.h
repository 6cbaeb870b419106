// Helpers both instruction sets share.
#pragma once
#include <cstdint>

namespace zelulate {

// Bit f of entry c: condition c holds for the flags NZCV = f.
constexpr uint16_t condition_row(uint32_t c) {
    uint16_t bits = 0;
    for (uint32_t f = 0; f < 16; f++) {
        const bool n = f & 8, z = f & 4, cf = f & 2, v = f & 1;
        bool ok = false;
        switch (c) {
        case 0: ok = z; break;
        case 1: ok = !z; break;
        case 2: ok = cf; break;
        case 3: ok = !cf; break;
        case 4: ok = n; break;
        case 5: ok = !n; break;
        case 6: ok = v; break;
        case 7: ok = !v; break;
        case 8: ok = cf && !z; break;
        case 9: ok = !cf || z; break;
        case 10: ok = n == v; break;
        case 11: ok = n != v; break;
        case 12: ok = !z && n == v; break;
        case 13: ok = z || n != v; break;
        case 14: ok = true; break;
        default: ok = false; break;
        }
        if (ok) bits |= uint16_t(1u << f);
    }
    return bits;
}

inline constexpr uint16_t condition_table[16] = {
    condition_row(0),  condition_row(1),  condition_row(2),  condition_row(3), condition_row(4),  condition_row(5),
    condition_row(6),  condition_row(7),  condition_row(8),  condition_row(9), condition_row(10), condition_row(11),
    condition_row(12), condition_row(13), condition_row(14), condition_row(15)};

inline bool condition_passed(uint32_t cond, uint32_t psr) { return condition_table[cond] >> (psr >> 28) & 1; }

}  // namespace zelulate

namespace zelulate {

class Cpu;
struct Op;

// Decodes the instruction of op (its word already fetched) into a handler
// of its form; forms without one of their own run through the general
// execution, from the kept word.
void decode_zel(Cpu &cpu, Op &op, uint32_t pc);
void decode_quill(Cpu &cpu, Op &op, uint32_t pc);

}  // namespace zelulate
