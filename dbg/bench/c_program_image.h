// A C program's image as a cross compiler writes it: one unit of many small
// procedures, each with its frame base and a local, over one line program
// of 2.5 rows a procedure (one sequence), and an ELF symbol per procedure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dbg/tests/image_writer.h"
#include "runtime/byteorder.h"

namespace zelbench {

struct CProgramOut {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    void u16(uint32_t v) { zel::put_u16(b, uint16_t(v), false); }
    void u32(uint32_t v) { zel::put_u32(b, v, false); }
    void uleb(uint32_t v) {
        do {
            uint8_t c = v & 0x7F;
            v >>= 7;
            u8(v ? c | 0x80 : c);
        } while (v);
    }
    void text(const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        u8(0);
    }
};

// A line program's header naming one file, then one sequence from `low`
// with a row for each of `rows` instructions, a line each (the unit's
// length word is the caller's).
inline void line_sequence(CProgramOut &line, const std::string &file, uint32_t low, uint32_t rows) {
    line.u32(0), line.u16(2);
    const size_t header = line.b.size();
    line.u32(0);
    line.u8(4), line.u8(1), line.u8(uint8_t(-3)), line.u8(12), line.u8(10);
    for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1}) line.u8(n);
    line.u8(0);
    line.text(file), line.uleb(0), line.uleb(0), line.uleb(0);
    line.u8(0);
    zel::store_u32_le(line.b.data() + header, uint32_t(line.b.size() - header - 4));
    line.u8(0), line.uleb(5), line.u8(2), line.u32(low);
    line.u8(1);
    for (uint32_t r = 1; r < rows; r++) line.u8(10 + (1 + 3) + 12 * 1);  // one instruction, one line
    line.u8(2), line.uleb(1);
    line.u8(0), line.uleb(1), line.u8(1);
}

inline std::vector<uint8_t> c_program_image(uint32_t procedures) {
    constexpr uint32_t Base = 0x8000;
    CProgramOut info, abbrev, line;
    // 1 unit {name, language, low, high, stmt_list}, 2 base type,
    // 3 subprogram {name, ext, low, high, frame base block, type} with children,
    // 4 local variable {name, type, location block}
    for (uint32_t v : {1u,    0x11u, 1u, 3u,    8u, 0x13u, 11u, 0x11u, 1u,    0x12u, 1u,  0x10u, 6u,    0u,
                       0u,    2u,    0x24u, 0u, 3u, 8u,    0x0bu, 11u, 0x3eu, 11u,   0u,  0u,    3u,    0x2eu,
                       1u,    3u,    8u, 0x3fu, 12u, 0x11u, 1u,  0x12u, 1u,    0x40u, 10u, 0x49u, 19u,   0u,
                       0u,    4u,    0x34u, 0u, 3u, 8u,    0x49u, 19u, 0x02u, 10u,   0u,  0u,    0u})
        abbrev.uleb(v);
    std::vector<uint32_t> starts;
    uint32_t address = Base;
    for (uint32_t p = 0; p < procedures; p++) starts.push_back(address), address += (p % 2 ? 2 : 3) * 4;
    const uint32_t high = address;
    info.u32(0), info.u16(2), info.u32(0), info.u8(4);
    info.uleb(1), info.text("program.c"), info.u8(0x0c), info.u32(Base), info.u32(high), info.u32(0);
    const uint32_t int_at = uint32_t(info.b.size());
    info.uleb(2), info.text("int"), info.u8(4), info.u8(5);
    for (uint32_t p = 0; p < procedures; p++) {
        const uint32_t end = p + 1 < procedures ? starts[p + 1] : high;
        info.uleb(3), info.text("f" + std::to_string(p)), info.u8(1), info.u32(starts[p]), info.u32(end);
        info.u8(2), info.u8(0x7b), info.u8(4);  // DW_OP_breg11 4
        info.u32(int_at);
        info.uleb(4), info.text("local"), info.u32(int_at), info.u8(2), info.u8(0x91), info.u8(0x78);
        info.u8(0);
    }
    info.u8(0);
    zel::store_u32_le(info.b.data(), uint32_t(info.b.size() - 4));
    // The line program: one sequence, a special opcode per row.
    line_sequence(line, "program.c", Base, (high - Base) / 4);
    zel::store_u32_le(line.b.data(), uint32_t(line.b.size() - 4));
    zeltest::ImageWriter w;
    w.entry = Base;
    // Every procedure returns at once.
    std::vector<uint8_t> code;
    for (uint32_t at = Base; at < high; at += 4) zel::put_u32(code, 0xE1A0F00E, false);  // MOV pc, lr
    w.segments = {{Base, code}};
    for (uint32_t p = 0; p < procedures; p++) w.symbols.push_back({"f" + std::to_string(p), starts[p], 0});
    w.sections = {{".debug_info", 0, info.b}, {".debug_abbrev", 0, abbrev.b}, {".debug_line", 0, line.b}};
    return w.elf();
}

}  // namespace zelbench
