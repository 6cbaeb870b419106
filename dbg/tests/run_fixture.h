// A started toolbox whose first processor has the module double, with
// helpers for the texts tests look at.
#pragma once
#include <memory>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/memory.h"
#include "dbg/tests/module_double.h"
#include "dbg/tests/toolbox_fixture.h"
#include "dbg/run/watchpoints.h"

namespace zeltest {

class RunFixture : public ToolboxFixture {
  protected:
    std::unique_ptr<ModuleDouble> module;

    void SetUp() override {
        ToolboxFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        module = std::make_unique<ModuleDouble>(state);
        state->program_state = PS_Interrupted;  // as after a load and a first stop
    }

    BreakPosition address(uint32_t a) {
        BreakPosition p{};
        p.kind = BreakPos_Address;
        p.address = a;
        return p;
    }

    std::string state_text(int program_state) {
        char text[1024] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        Dbg_ProgramStateToChars(state, program_state, &b);
        return text;
    }
};

}  // namespace zeltest
