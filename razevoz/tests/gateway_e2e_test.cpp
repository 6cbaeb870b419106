// The debugger toolbox on the fake probe through gateway.so: a program
// made by zelasm and zellink is downloaded, stopped at a label's
// breakpoint, watched, stepped with planted breakpoints, run to its
// semihosting exit and stopped in a long loop. The toolbox's own calls
// drive it, with the capture host as the front end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "dbg/breakpoints.h"
#include "dbg/execution.h"
#include "dbg/images.h"
#include "dbg/low_symbols.h"
#include "dbg/memory.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/module_double.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/toolbox.h"
#include "dbg/watchpoints.h"
#include "platform/dynlib.h"
#include "razprobe.h"
#include "runtime/toolconf.h"

namespace {

// Counts to three, prints through semihosting, stores into a watched
// word, and exits; "forever" is a loop that only a stop request ends.
const char kProgram[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        EXPORT  start\n"
    "        EXPORT  counted\n"
    "        EXPORT  forever\n"
    "        EXPORT  counter\n"
    "        EXPORT  greeting\n"
    "        ENTRY\n"
    "start   LDR     sp, =0x40000\n"
    "        MOV     r1, #0\n"
    "loop    ADD     r1, r1, #1\n"
    "        CMP     r1, #3\n"
    "        BNE     loop\n"
    "counted MOV     r2, #7\n"
    "        MOV     r3, #9\n"
    "        ADR     r1, greeting\n"
    "        MOV     r0, #4\n"
    "        SWI     0x123456\n"
    "        LDR     r3, =counter\n"
    "        STR     r2, [r3]\n"
    "        MOV     r0, #0x18\n"
    "        LDR     r1, =0x20026\n"
    "        SWI     0x123456\n"
    "forever ADD     r4, r4, #1\n"
    "        B       forever\n"
    "greeting DCB    \"hello from the probe\", 10, 0\n"
    "        ALIGN\n"
    "        AREA    |data|, DATA\n"
    "counter DCD     0\n"
    "        END\n";

const QEVProcVec *gateway_vector() {
    static void *module = zel::dl_load((std::string(ZEL_BIN_DIR) + "/gateway.so").c_str());
    if (!module) return nullptr;
    auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(module, "WinQEV_GetQEVProcVec"));
    return get ? get() : nullptr;
}

class ToolboxOnProbe : public ::testing::Test {
  protected:
    razprobe::Probe probe;
    zeltest::Linker linker;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = nullptr;
    ProcessorState *state = nullptr;
    std::unique_ptr<zeltest::ModuleDouble> module;
    std::map<std::string, uint32_t> symbols;

    void SetUp() override {
        // The core's configuration file is found on the path.
        const char *path = std::getenv("PATH");
        setenv("PATH", (std::string(ZEL_BIN_DIR) + ":" + (path ? path : "")).c_str(), 1);
        linker.SetUp();
        zeltest::load_test_catalogue();
        ASSERT_TRUE(probe.start());
        const QEVProcVec *vector = gateway_vector();
        ASSERT_NE(vector, nullptr);
        config = zel::toolconf_new(-1);
        const std::string address = "127.0.0.1:" + std::to_string(probe.port());
        zel::toolconf_replace_string(config, "ETHERNETTARGET", address.c_str());
        zel::toolconf_replace_string(config, "Razevoz_EmulatedCore", "Jacana");
        zel::toolconf_replace_string(config, "Razevoz_Timeout", "5000");
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        ASSERT_EQ(Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, vector, &state,
                                 zeltest::CaptureHost::error_callback),
                  0);
        module = std::make_unique<zeltest::ModuleDouble>(state);
        load();
    }
    void TearDown() override {
        module.reset();
        if (state) Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        probe.stop();
        linker.TearDown();
    }

    // Assembles, links and downloads the program; the pc at its start.
    void load() {
        linker.assemble("prog", kProgram, {"-li", "-nowarn"});
        link_test::RunResult r = linker.link({"-elf", "-o", "image", "prog.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        ImageRecord *image = nullptr;
        probe.clear_log();
        ASSERT_EQ(Dbg_LoadImage(state, (linker.dir / "image").c_str(), &image), 0);
        ASSERT_NE(probe.command_log().find("load -n"), std::string::npos);  // the download
        for (uint32_t i = 0; i < Dbg_LowSymbolCount(image); i++) {
            uint32_t address;
            const char *name;
            if (Dbg_LowSymbolByIndex(image, i, &address, &name) == 0) symbols[name] = address;
        }
        for (const char *name : {"start", "counted", "forever", "counter", "greeting"})
            ASSERT_TRUE(symbols.count(name)) << name;
        const uint32_t pc = symbols["start"];
        ASSERT_EQ(Dbg_QEVCPUWrite(state, QEVMode_Current, 0x10000, &pc), 0);
        state->ops.InvalidateRegisters(state);
    }

    int break_at(const char *label) {
        BreakPosition p{};
        p.kind = BreakPos_Address;
        p.address = symbols.at(label);
        return Dbg_SetBreakPoint32(state, &p, 1, nullptr, nullptr, 0);
    }
    uint32_t reg(int n) {
        uint32_t v = 0;
        EXPECT_EQ(Dbg_QEVCPURead(state, QEVMode_Current, n == 15 ? 0x10000 : 1u << n, &v), 0);
        return v;
    }
};

TEST_F(ToolboxOnProbe, ABreakpointOnALabelStopsTheGo) {
    ASSERT_EQ(break_at("counted"), 0);
    int ps = -1;
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(ps, PS_Breakpoint);
    BreakPosition p{};
    p.kind = BreakPos_Address;
    p.address = symbols["counted"];
    BreakPointPublic pub{};
    ASSERT_EQ(Dbg_BreakPointStatus(state, &p, &pub), 0);
    EXPECT_EQ(pub.number, 1);
    ASSERT_NE(state->agent->stopped_at, nullptr);
    EXPECT_EQ(state->agent->stopped_at->address, symbols["counted"]);
    state->ops.RefreshRegisters(state, 1);  // as a front end shows the stop
    EXPECT_EQ(state->ops.CurrentPC(state), symbols["counted"]);
    EXPECT_EQ(reg(1), 3u);
    EXPECT_EQ(reg(13), 0x40000u);
    char text[21] = {};
    ASSERT_EQ(Dbg_ReadBytes(state, text, symbols["greeting"], 20, QEVAccess_Byte), 0);
    EXPECT_STREQ(text, "hello from the probe");
    // The next go prints through semihosting and ends with the exit.
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(ps, PS_Stopped);
    EXPECT_EQ(host.console, "hello from the probe\n");
}

TEST_F(ToolboxOnProbe, AWatchpointStopsWithItsAccess) {
    ValueDescriptor counter{};
    counter.storage = Storage_Constant;
    counter.location[0] = symbols["counter"];
    ASSERT_EQ(Dbg_SetWatchPoint(state, "counter", &counter, nullptr, nullptr, 1, nullptr, nullptr, 0), 0);
    int ps = -1;
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(ps, PS_Watchpoint);
    EXPECT_EQ(host.console, "hello from the probe\n");
    uint32_t value = 0;
    ASSERT_EQ(Dbg_ReadBytes(state, &value, symbols["counter"], 4, QEVAccess_Byte), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_NE(probe.command_log().find("bp -hp -aw124a=fffffffc "), std::string::npos);
}

TEST_F(ToolboxOnProbe, AStatementStepGoesThroughAPlantedBreakpoint) {
    ASSERT_EQ(break_at("counted"), 0);
    int ps = -1;
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    ASSERT_EQ(ps, PS_Breakpoint);
    state->ops.RefreshRegisters(state, 1);  // the step point goes after the pc
    ASSERT_EQ(Dbg_Step(state, 1, Run_Stepping, &ps), 0);
    EXPECT_EQ(ps, PS_StepDone);
    EXPECT_EQ(module->step_points, std::vector<uint32_t>{symbols["counted"] + 4});
    EXPECT_EQ(reg(15), symbols["counted"] + 4);
    EXPECT_EQ(reg(2), 7u);
    EXPECT_NE(reg(3), 9u);  // the next instruction has not run
    // The planted point is gone again; the label's stays.
    EXPECT_EQ(probe.hardware_points().size() + probe.software_points().size(), 2u);  // with the trap
}

TEST_F(ToolboxOnProbe, AStopRequestDuringALongLoopBreaksIt) {
    const uint32_t pc = symbols["forever"];
    ASSERT_EQ(Dbg_QEVCPUWrite(state, QEVMode_Current, 0x10000, &pc), 0);
    static ProcessorState *running;
    static int yields;
    running = state;
    yields = 0;
    void *gateway = zel::dl_load((std::string(ZEL_BIN_DIR) + "/gateway.so").c_str());
    using register_fn = void *(*)(void (*)(uintptr_t), uintptr_t);
    auto reg_yield = reinterpret_cast<register_fn>(zel::dl_symbol(gateway, "WinQEV_Register_Yield_Callback"));
    reg_yield(
        [](uintptr_t) {
            if (++yields == 200) Dbg_Stop(running);
        },
        0);
    probe.clear_log();
    int ps = -1;
    EXPECT_EQ(Dbg_Go(state, &ps), 0);
    reg_yield(nullptr, 0);
    zel::dl_free(gateway);
    EXPECT_EQ(ps, PS_Interrupted);
    EXPECT_NE(probe.command_log().find("\nb\n"), std::string::npos);
    EXPECT_GT(reg(4), 100u);  // it did loop
}

}  // namespace
