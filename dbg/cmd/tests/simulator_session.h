// An interpreter on the simulator loaded through the platform loader, with
// a program assembled by zelasm and linked by zellink into an ELF image.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbg/cmd/interpreter.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/test_catalogue.h"
#include "platform/dynlib.h"
#include "runtime/toolconf.h"

namespace zeltest {

// Assembles and links one program per test class, then opens an interpreter session on the
// simulator for it. A derived class supplies the source through program(), and SetUp leaves the
// path of the linked image in image, for the test to name in a command line. The build comes
// first, so a source that does not assemble ends SetUp before the library is loaded. Tests then
// drive the session with run(), which returns just the output of its own line.
class SimulatorSession : public ::testing::Test {
  protected:
    Linker linker;
    CaptureHost host;
    zel::toolconf_table *config = nullptr;
    void *lib = nullptr;
    const QEVProcVec *vector = nullptr;
    ProcessorState *state = nullptr;
    InterpreterContext *cmd = nullptr;
    std::string image;

    // The program's source; its entry is at 0x8000.
    virtual const char *program() const = 0;

    void SetUp() override {
        load_test_catalogue();
        linker.SetUp();
        linker.write("prog.s", program());
        link_test::RunResult a = linker.run("zelasm", {"-li", "-nowarn", "prog.s", "prog.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        link_test::RunResult l = linker.link({"-elf", "-o", "image", "prog.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        image = (linker.dir / "image").string();
        lib = zel::dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        vector = get();
        config = zel::toolconf_new(-1);
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        ASSERT_EQ(
            Dbg_Initialise(config, &host.record, CaptureHost::result_hook, vector, &state, CaptureHost::error_callback),
            0);
        cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
    }

    // GoogleTest calls this even when an assertion ended SetUp early, so state and lib are tested
    // to see how far it got. The interpreter goes before the processor state it was created on,
    // and the library after both.
    void TearDown() override {
        if (state) {
            Cmd_DeleteInterpreter(cmd);
            Dbg_Finalise(state, 0);
            Dbg_ResetSingleInstanceState();
        }
        zel::toolconf_free(config);
        if (lib) zel::dl_free(lib);
        linker.TearDown();
    }

    // The output of a line: printed text as it is, messages in brackets.
    std::string run(const std::string &line, int expect = 0) {
        // Taken before the line runs, so entries from earlier lines stay out of the result.
        size_t mark = host.log.size();
        EXPECT_EQ(Cmd_ExecuteLine(cmd, line.c_str(), &host), expect) << line;
        std::string out;
        for (size_t i = mark; i < host.log.size(); ++i) {
            // An rfind at position 0 is a prefix test. The tags are 10 and 13 characters long with
            // their blank, so "PrintMessage done" becomes "[done]"; other kinds of entry are
            // skipped.
            const std::string &e = host.log[i];
            if (e.rfind("PrintText ", 0) == 0) out += e.substr(10);
            else if (e.rfind("PrintMessage ", 0) == 0) out += "[" + e.substr(13) + "]";
        }
        return out;
    }
};

}  // namespace zeltest
