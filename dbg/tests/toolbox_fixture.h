// A started toolbox on the fake target and the capture host. Tests that
// need another target set-up override configure(), which runs before the
// start; TearDown takes the toolbox down and resets single-instance state.
#pragma once
#include <gtest/gtest.h>

#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

namespace zeltest {

class ToolboxFixture : public ::testing::Test {
  protected:
    FakeTarget fake;
    CaptureHost host;
    zel::toolconf_table *config = nullptr;
    ProcessorState *state = nullptr;
    int start_result = -1;

    virtual void configure() {}

    void SetUp() override {
        load_test_catalogue();
        fake.on_fault = [](const std::string &what) { ADD_FAILURE() << "fake target: " << what; };
        config = zel::toolconf_new(-1);
        configure();
        start_result = Dbg_Initialise(config, &host.record, CaptureHost::result_hook, &fake.vec, &state,
                                      CaptureHost::error_callback);
    }

    void TearDown() override {
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        EXPECT_EQ(fake.unscripted_runs, 0);
    }

    // The text Dbg_ErrorText gives for a code.
    std::string error_text(int code, ProcessorState *s = nullptr) {
        char text[256] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        Dbg_ErrorText(s ? s : state, code, &b);
        return text;
    }
};

}  // namespace zeltest
