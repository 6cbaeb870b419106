// The Jacana core's configuration file: coprocessor 15 alone, with its
// register descriptions and the three banked registers.
#include <cstdint>

#include "dbg/target/qev.h"

#define GCF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Row {
    uint16_t first, last;
    uint8_t access, read0, read1, write0, write1;
};

// Identity, control words, the cache operations (register 7, an
// instruction/data pair) and the cache-selected register 9.
const Row kCp15[] = {
    {0, 0, 1, 0x10, 0x00, 0, 0},       {1, 3, 3, 0x11, 0x12, 0x21, 0x22}, {5, 6, 3, 0x50, 0x51, 0x52, 0x53},
    {7, 7, 3, 0x70, 0x71, 0x72, 0x73}, {9, 9, 3, 0x90, 0x91, 0x92, 0x93},
};

}  // namespace

GCF_EXPORT uint32_t WhatVersionOfRazevozConfigDLL(void) { return 0x100; }

GCF_EXPORT uint32_t IsValidCoprocessor(uint32_t number) { return number == 15 ? 1 : 0; }

// The record's count is its capacity on entry.
GCF_EXPORT uint32_t ReturnCoproRegisters(uint32_t number, QEVCoProDesc *description) {
    if (number != 15 || !description) return 0;
    QEVCoProDescEntry *entries = description->entries;
    uint32_t n = 0;
    for (const Row &r : kCp15) {
        if (n >= description->count) break;
        QEVCoProDescEntry &e = entries[n++];
        e = QEVCoProDescEntry{};
        e.first_register = r.first;
        e.last_register = r.last;
        e.size = 32;
        e.access = r.access;
        e.read0 = r.read0;
        e.read1 = r.read1;
        e.write0 = r.write0;
        e.write1 = r.write1;
    }
    description->count = n;
    return 1;
}

// Register A (instruction/data pair), B (cache selected), C (memory area).
GCF_EXPORT int32_t ReturnBankedCP15Registers(uint32_t which) {
    static const int32_t registers[3] = {7, 9, -1};
    return which < 3 ? registers[which] : -1;
}
