// A started toolbox whose processor is the Zel module on the fake target,
// which offers the Quill instruction set and, when asked, single steps.
#pragma once
#include <cstring>

#include "dbg/tests/toolbox_fixture.h"
#include "dbg/module/zel_module.h"

namespace zeltest {

class ZelFixture : public ToolboxFixture {
  protected:
    bool target_steps = false;

    void configure() override {
        fake.info[QEVInfo_Target] = {0, {QEVTarget_Flag8000, 0}, {}};
        fake.info[QEVInfo_Step] = {0, {target_steps ? 4u : 0u}, {}};
    }

    ZelModule &m() { return Zel_Record(state); }

    // Puts the processor at pc with a status, the cache refreshed.
    void at(uint32_t pc, uint32_t cpsr) {
        fake.pc = pc;
        fake.cpsr = cpsr;
        m().pc = pc;
        state->ops.InvalidateRegisters(state);
        state->ops.RefreshRegisters(state, 0);
    }
    void set_reg(int n, uint32_t v) {
        fake.reg(QEVMode_Current, n) = v;
        state->ops.InvalidateRegisters(state);
    }
    void half(uint32_t address, uint16_t h) {
        fake.memory[address] = uint8_t(fake.big_endian ? h >> 8 : h);
        fake.memory[address + 1] = uint8_t(fake.big_endian ? h : h >> 8);
    }
};

}  // namespace zeltest
