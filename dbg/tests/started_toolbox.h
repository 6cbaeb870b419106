// A toolbox started on the fake target and taken down at the end of the
// scope, for fuzz targets and benchmarks that run outside a test fixture.
#pragma once
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

namespace zeltest {

struct StartedToolbox {
    FakeTarget fake;
    CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    ProcessorState *state = nullptr;
    bool started = false;

    StartedToolbox() {
        started = Dbg_Initialise(config, &host.record, CaptureHost::result_hook, &fake.vec, &state,
                                 CaptureHost::error_callback) == 0;
    }
    ~StartedToolbox() {
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
    }
    StartedToolbox(const StartedToolbox &) = delete;
    StartedToolbox &operator=(const StartedToolbox &) = delete;
};

}  // namespace zeltest
