// A processor with assembled code loaded at 0x8000, for the instruction tests.
#pragma once
#include <gtest/gtest.h>

#include "assemble.h"
#include "cpu.h"

namespace zelulate_test {

struct Machine {
    zelulate::Cpu cpu;
    uint32_t base = 0x8000;
    uint32_t end = 0x8000;

    // Assembles and loads the lines; pc at the first, SVC32 with Zel or Quill state.
    bool load(const std::string &lines, bool quill = false, bool big_endian = false) {
        // A branch to itself marks the end (an area may be padded behind it).
        Assembly a = assemble_lines(lines + "\nzz_end B zz_end", quill, big_endian);
        EXPECT_TRUE(a.ok) << lines << "\n" << a.messages;
        if (!a.ok) return false;
        cpu.mem.set_big_endian(big_endian);
        cpu.mem.write_bytes(base, a.code.data(), a.code.size());
        const size_t width = quill ? 2 : 4;
        for (size_t at = a.code.size() - width;; at -= width) {
            const uint32_t v = quill ? cpu.mem.read16(base + uint32_t(at)) : cpu.mem.read32(base + uint32_t(at));
            if (v == (quill ? 0xE7FEu : 0xEAFFFFFEu) || at == 0) {
                end = base + uint32_t(at);
                break;
            }
        }
        cpu.r[15] = base;
        cpu.cpsr = zelulate::MODE_SVC | zelulate::PSR_I | zelulate::PSR_F | (quill ? zelulate::PSR_T : 0);
        return true;
    }
    // Runs until the pc leaves the code at its end (at most limit instructions).
    zelulate::RunResult run_to_end(uint64_t limit = 1000) {
        cpu.add_breakpoint(0xE7D, end, true);
        zelulate::RunResult r = cpu.run(limit);
        cpu.remove_breakpoint(0xE7D);
        return r;
    }
};

}  // namespace zelulate_test
