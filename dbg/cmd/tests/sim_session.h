// A debugging session through the interpreter: the simulator loaded
// through the platform loader, images made by zelasm and zellink, the
// capture host and the test catalogue.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbg/cmd/interpreter.h"
#include "dbg/cmd/tests/session_output.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "runtime/toolconf.h"

namespace zeltest {

// Brings up the simulator and an interpreter on it, so that a test can feed command lines and
// compare what they print. SetUp loads the catalogue and the library, takes the procedure vector
// from it and calls start(), which sets up the debugger core before the interpreter that needs its
// state. A test makes an image with build(), names its path in a command and reads the output
// through run(). The library and vector outlive a session, so stop() followed by start() gives a
// second one within the same test. TearDown ends the session before it frees the library that
// supplied the vector.
class SimSession : public ::testing::Test {
  protected:
    Linker linker;
    CaptureHost host;
    zel::toolconf_table *config = nullptr;
    void *lib = nullptr;
    const QEVProcVec *vector = nullptr;
    ProcessorState *state = nullptr;
    InterpreterContext *cmd = nullptr;

    void SetUp() override {
        load_test_catalogue();
        linker.SetUp();
        lib = zel::dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        vector = get();
        start();
    }

    void TearDown() override {
        stop();
        if (lib) zel::dl_free(lib);
        linker.TearDown();
    }

    // Assembles source (as name.s) with the options and links it into an
    // ELF image; its path.
    std::string build(const std::string &name, const char *source, std::vector<std::string> options = {}) {
        linker.write(name + ".s", source);
        // The caller's options stay in front and the file names come last, source before object.
        options.insert(options.end(), {"-li", "-nowarn", name + ".s", name + ".o"});
        link_test::RunResult a = linker.run("zelasm", options);
        // A function that returns a value cannot use ASSERT_EQ, so a failed step is recorded and
        // the path is returned all the same.
        EXPECT_EQ(a.status, 0) << a.output;
        link_test::RunResult l = linker.link({"-elf", "-o", name, name + ".o"});
        EXPECT_EQ(l.status, 0) << l.output;
        return (linker.dir / name).string();
    }

    void start() {
        config = zel::toolconf_new(-1);
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        ASSERT_EQ(
            Dbg_Initialise(config, &host.record, CaptureHost::result_hook, vector, &state, CaptureHost::error_callback),
            0);
        cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
    }

    void stop() {
        // A null state means no session is open, so TearDown after a test's own stop() finalises
        // nothing twice.
        if (!state) return;
        Cmd_DeleteInterpreter(cmd);
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        state = nullptr;
        config = nullptr;
    }

    std::string run(const std::string &line, int expect = 0) { return session_line(cmd, host, line, expect); }
    // Covers several lines at once: the mark is a log size the test took earlier.
    std::string output(size_t mark) const { return session_output(host, mark); }
    uint32_t pc() { return state->ops.CurrentPC(state); }
};

}  // namespace zeltest
