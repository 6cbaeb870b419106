// The debugger toolbox on the fake probe through gateway.so: a program
// made by zelasm and zellink is downloaded, stopped at a label's
// breakpoint, watched, stepped with planted breakpoints, run to its
// semihosting exit and stopped in a long loop. The toolbox's own calls
// drive it, and command lines through the interpreter, with the capture
// host as the front end; the probe also as a program of its own, killed
// while the program runs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "dbg/run/breakpoints.h"
#include "dbg/cmd/interpreter.h"
#include "dbg/cmd/tests/session_output.h"
#include "dbg/run/execution.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/run/memory.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/compiled_c.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/module_double.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/target/toolbox.h"
#include "dbg/run/watchpoints.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "razprobe.h"
#include "runtime/toolconf.h"

extern char **environ;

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

void *gateway_module() {
    static void *module = zel::dl_load((std::string(ZEL_BIN_DIR) + "/gateway.so").c_str());
    return module;
}

const QEVProcVec *gateway_vector() {
    if (!gateway_module()) return nullptr;
    auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(gateway_module(), "WinQEV_GetQEVProcVec"));
    return get ? get() : nullptr;
}

using register_fn = void *(*)(void (*)(uintptr_t), uintptr_t);
register_fn yield_callback() {
    return reinterpret_cast<register_fn>(zel::dl_symbol(gateway_module(), "WinQEV_Register_Yield_Callback"));
}

// The toolbox started on gateway.so over the fake probe. Runs and steps
// go through a copy of gateway's vector that records their QEV results.
class OnProbe : public ::testing::Test {
  protected:
    razprobe::Probe probe;
    zeltest::Linker linker;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = nullptr;
    ProcessorState *state = nullptr;
    std::map<std::string, uint32_t> symbols;
    QEVProcVec recording{};
    static const QEVProcVec *gateway;
    static std::vector<int32_t> results;  // of every Execute and Step

    // The probe as the razprobe program instead (its standard input a pipe
    // that keeps it running), and its process.
    bool probe_program = false;
    pid_t probe_pid = -1;
    int probe_input = -1;
    uint16_t probe_port = 0;

    // Starts razprobe on a free port, read from its first line.
    void start_probe_program() {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = ZEL_BIN_DIR "/razprobe";
        char *argv[] = {program.data(), nullptr};
        const int spawned = posix_spawn(&probe_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        probe_input = in[1];
        ASSERT_EQ(spawned, 0);
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(out[0]);
        const size_t at = line.find("127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << line;
        probe_port = uint16_t(std::atoi(line.c_str() + at + 10));
        ASSERT_NE(probe_port, 0) << line;
    }
    void end_probe_program() {
        if (probe_input >= 0) close(probe_input);  // its end of input ends it
        probe_input = -1;
        if (probe_pid > 0) waitpid(probe_pid, nullptr, 0);
        probe_pid = -1;
    }

    void SetUp() override {
        // The core's configuration file is found on the path.
        const char *path = std::getenv("PATH");
        setenv("PATH", (std::string(ZEL_BIN_DIR) + ":" + (path ? path : "")).c_str(), 1);
        linker.SetUp();
        zeltest::load_test_catalogue();
        if (probe_program) {
            start_probe_program();
            if (HasFatalFailure()) return;
        } else {
            ASSERT_TRUE(probe.start());
            probe_port = probe.port();
        }
        gateway = gateway_vector();
        ASSERT_NE(gateway, nullptr);
        results.clear();
        recording = *gateway;
        recording.Execute = [](QEVHandle agent, QEVHandle *module, uint8_t others, QEVHandle *point) {
            results.push_back(gateway->Execute(agent, module, others, point));
            return results.back();
        };
        recording.Step = [](QEVHandle agent, QEVHandle *module, uint8_t others, uint32_t count, QEVHandle *point) {
            results.push_back(gateway->Step(agent, module, others, count, point));
            return results.back();
        };
        config = zel::toolconf_new(-1);
        const std::string address = "127.0.0.1:" + std::to_string(probe_port);
        zel::toolconf_replace_string(config, "ETHERNETTARGET", address.c_str());
        zel::toolconf_replace_string(config, "Razevoz_EmulatedCore", "Jacana");
        zel::toolconf_replace_string(config, "Razevoz_Timeout", "5000");
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        ASSERT_EQ(Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &recording, &state,
                                 zeltest::CaptureHost::error_callback),
                  0);
    }
    // The program's image, with line tables when asked.
    void build(bool debug_data) {
        std::vector<std::string> options{"-li", "-nowarn"};
        if (debug_data) options.insert(options.end(), {"-g", "-dwarf2"});
        linker.assemble("prog", kProgram, options);
        link_test::RunResult r = linker.link({"-elf", "-o", "image", "prog.o"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override {
        if (state) Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        probe.stop();
        end_probe_program();
        linker.TearDown();
    }

    std::string image_path() const { return (linker.dir / "image").string(); }
    // The program's labels, from the image just loaded.
    void read_symbols() {
        ImageRecord *image = Dbg_CurrentImage(state);
        ASSERT_NE(image, nullptr);
        for (uint32_t i = 0; i < Dbg_LowSymbolCount(image); i++) {
            uint32_t address;
            const char *name;
            if (Dbg_LowSymbolByIndex(image, i, &address, &name) == 0) symbols[name] = address;
        }
        for (const char *name : {"start", "counted", "forever", "counter", "greeting"})
            ASSERT_TRUE(symbols.count(name)) << name;
    }
    uint32_t reg(int n) {
        uint32_t v = 0;
        EXPECT_EQ(Dbg_QEVCPURead(state, QEVMode_Current, n == 15 ? 0x10000 : 1u << n, &v), 0);
        return v;
    }
    // Breaks into the run once the yield callback has seen n rounds.
    void stop_after_yields(int n) {
        static ProcessorState *running;
        static int yields, limit;
        running = state;
        yields = 0;
        limit = n;
        yield_callback()(
            [](uintptr_t) {
                if (++yields == limit) Dbg_Stop(running);
            },
            0);
    }
    void no_yield() { yield_callback()(nullptr, 0); }
};
const QEVProcVec *OnProbe::gateway;
std::vector<int32_t> OnProbe::results;

// Driven by the toolbox's own calls, with a double for the processor
// module's execution group.
class ToolboxOnProbe : public OnProbe {
  protected:
    std::unique_ptr<zeltest::ModuleDouble> module;

    void SetUp() override {
        OnProbe::SetUp();
        if (HasFatalFailure()) return;
        module = std::make_unique<zeltest::ModuleDouble>(state);
        build(false);
        load();
    }
    void TearDown() override {
        module.reset();
        OnProbe::TearDown();
    }

    // Downloads the program; the pc at its start.
    void load() {
        ImageRecord *image = nullptr;
        probe.clear_log();
        ASSERT_EQ(Dbg_LoadImage(state, image_path().c_str(), &image), 0);
        ASSERT_NE(probe.command_log().find("load -n"), std::string::npos);  // the download
        read_symbols();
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
    stop_after_yields(200);
    probe.clear_log();
    int ps = -1;
    EXPECT_EQ(Dbg_Go(state, &ps), 0);
    no_yield();
    EXPECT_EQ(ps, PS_Interrupted);
    EXPECT_EQ(results, std::vector<int32_t>{QEVError_UserInterrupt});
    EXPECT_NE(probe.command_log().find("\nb\n"), std::string::npos);
    EXPECT_GT(reg(4), 100u);  // it did loop
}

// Driven by command lines, as a console front end drives it, with the
// toolbox's own processor module.
class CommandsOnProbe : public OnProbe {
  protected:
    InterpreterContext *cmd = nullptr;

    void SetUp() override {
        OnProbe::SetUp();
        if (HasFatalFailure()) return;
        cmd = Cmd_CreateInterpreter(state);
        ASSERT_NE(cmd, nullptr);
        cmd->echo = 0;
        build(true);
        probe.clear_log();
        EXPECT_EQ(run("load " + image_path()), "");
        if (!probe_program) EXPECT_NE(probe.command_log().find("load -n"), std::string::npos);  // the download
        read_symbols();
    }
    void TearDown() override {
        if (cmd) Cmd_DeleteInterpreter(cmd);
        OnProbe::TearDown();
    }

    // The output of a line: printed text as it is, messages in brackets.
    std::string run(const std::string &line, int expect = 0) { return zeltest::session_line(cmd, host, line, expect); }
    static std::string hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%.8x", value);
        return text;
    }
};

TEST_F(CommandsOnProbe, ABreakpointOnALabelStopsTheGoAndTheNextGoRunsToTheExit) {
    EXPECT_EQ(run("print pc"), hex(symbols["start"]) + "\n");
    EXPECT_EQ(run("break @counted"), "");
    std::string out = run("go");
    // The program's unit has line data: the stop names its source line.
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_BreakpointNumbered 1#progMisc_Line1 13Misc_Ofprog.s\n"), 0u)
        << out;
    EXPECT_EQ(results, std::vector<int32_t>{QEVError_BreakpointReached});
    EXPECT_EQ(reg(15), symbols["counted"]);
    // Registers and memory as the core holds them.
    EXPECT_EQ(run("print pc"), hex(symbols["counted"]) + "\n");
    EXPECT_EQ(run("print r1"), "0x00000003\n");
    EXPECT_EQ(run("print sp"), "0x00040000\n");
    const std::string shown = run("registers");
    EXPECT_NE(shown.find("  r0 = 0x00000000   r1 = 0x00000003   r2 = 0x00000000"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  r12 = 0x00000000  r13 = 0x00040000  r14 = 0x00000000\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  pc = " + hex(symbols["counted"]) + "  psr = %nZCvIFt_SVC32"), std::string::npos) << shown;
    EXPECT_EQ(run("print *(int *)" + hex(symbols["greeting"])), "0x6c6c6568\n");  // "hell"
    EXPECT_EQ(host.console, "");
    // The next go prints through semihosting and ends with the exit.
    results.clear();
    out = run("go");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_Stopped"), 0u) << out;
    EXPECT_EQ(host.console, "hello from the probe\n");
    // Off the label's point by a planted one first, as gateway offers no step.
    EXPECT_EQ(results, (std::vector<int32_t>{QEVError_BreakpointReached, QEVError_ProgramExit}));
    EXPECT_EQ(run("go"), "[Misc_Error ErrMess_BadStatusForGo]");
}

TEST_F(CommandsOnProbe, AWatchpointStopsWithItsAccess) {
    // Watched once the program has its stack, the word is no stack slot:
    // the probe watches it.
    EXPECT_EQ(run("break @counted"), "");
    run("go");
    ASSERT_EQ(reg(15), symbols["counted"]);
    probe.clear_log();
    results.clear();
    EXPECT_EQ(run("watch *(int*)" + hex(symbols["counter"])), "");
    EXPECT_NE(probe.command_log().find("bp -hp -aw124a=fffffffc "), std::string::npos) << probe.command_log();
    const std::string out = run("go");
    EXPECT_NE(out.find("PSMess_WatchPoint 1"), std::string::npos) << out;
    // Off the label's point by a planted one, then to the store.
    EXPECT_EQ(results, (std::vector<int32_t>{QEVError_BreakpointReached, QEVError_WatchpointAccessed}));
    EXPECT_EQ(host.console, "hello from the probe\n");
    EXPECT_EQ(run("print *(int *)" + hex(symbols["counter"])), "0x00000007\n");
}

// Set before the program has set its stack pointer, every address counts as
// a stack slot: the toolbox watches the word by stepping, which takes it
// over the semihosting call by a planted point after the call.
TEST_F(CommandsOnProbe, AWatchpointTheToolboxChecksByStepping) {
    EXPECT_EQ(run("watch *(int*)" + hex(symbols["counter"])), "");
    EXPECT_EQ(probe.command_log().find("bp -hp -a"), std::string::npos);
    const std::string out = run("go");
    EXPECT_NE(out.find("PSMess_WatchPoint 1"), std::string::npos) << out;
    EXPECT_EQ(host.console, "hello from the probe\n");
    EXPECT_EQ(run("print *(int *)" + hex(symbols["counter"])), "0x00000007\n");
    EXPECT_EQ(results.back(), QEVError_BreakpointReached);
}

TEST_F(CommandsOnProbe, StepsGoThroughPlantedBreakpoints) {
    EXPECT_EQ(run("break @counted"), "");
    run("go");
    ASSERT_EQ(reg(15), symbols["counted"]);
    // Gateway offers no step: each step plants a breakpoint where it is to
    // end, runs the program to it and takes the point away again.
    auto planted_run = [this](uint32_t address) {
        const std::string log = probe.command_log();
        char point[32];
        std::snprintf(point, sizeof point, " %x\n", address);
        EXPECT_NE(log.find(point), std::string::npos) << log;
        EXPECT_NE(log.find("\nr\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("\ns\n"), std::string::npos) << log;
        EXPECT_EQ(results, std::vector<int32_t>{QEVError_BreakpointReached});
        EXPECT_EQ(probe.hardware_points().size() + probe.software_points().size(), 2u);  // the label's and the trap
        probe.clear_log();
        results.clear();
    };
    probe.clear_log();
    results.clear();
    std::string out = run("istep");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_StepDone#progMisc_Line1 14Misc_Ofprog.s\n"), 0u)
        << out;
    EXPECT_EQ(reg(15), symbols["counted"] + 4);
    planted_run(symbols["counted"] + 4);
    EXPECT_EQ(run("print r2"), "0x00000007\n");
    EXPECT_NE(run("print r3"), "0x00000009\n");  // the next instruction has not run
    // By statements of the line table: steps take the source language's
    // statements, not the assembler's instructions.
    EXPECT_EQ(run("language c"), "");
    out = run("step");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_StepDone#progMisc_Line1 15Misc_Ofprog.s\n"), 0u) << out;
    EXPECT_EQ(reg(15), symbols["counted"] + 8);
    planted_run(symbols["counted"] + 8);
    EXPECT_EQ(run("print r3"), "0x00000009\n");
}

// A Quill loop whose first instruction lies at an address 2 mod 4, its code
// marked as a compiler marks it: the probe's point covers that halfword only.
TEST_F(CommandsOnProbe, AQuillBreakpointStopsAtItsOwnHalfwordOnly) {
    linker.assemble("loop",
                    "        AREA    prog, CODE, READONLY\n"
                    "        ENTRY\n"
                    "start   MOV     sp, #0x40000\n"
                    "        ADR     r0, body + 1\n"
                    "        BX      r0\n"
                    "body\n"
                    "        CODE16\n"
                    "        MOV     r1, #0\n"
                    "        ADD     r1, #1\n"  // body + 2
                    "        CMP     r1, #3\n"
                    "        BNE     . - 4\n"
                    "        MOV     r0, #0x18\n"
                    "        LDR     r1, exit\n"
                    "        SWI     0xAB\n"
                    "        ALIGN\n"
                    "exit    DCD     0x20026\n"
                    "        END\n",
                    {"-li", "-nowarn"});
    ASSERT_EQ(linker.link({"-elf", "-o", "loop", "loop.o"}).status, 0);
    std::vector<uint8_t> image = linker.bytes("loop");
    zeltest::as_compiler_symbols(image);
    linker.write("loop", std::string(image.begin(), image.end()));
    EXPECT_EQ(run("load " + (linker.dir / "loop").string()), "");
    probe.clear_log();
    EXPECT_EQ(run("break @0x800e"), "");
    EXPECT_NE(probe.command_log().find("bp -h -p -ae2 800e\n"), std::string::npos) << probe.command_log();
    for (uint32_t pass = 0; pass < 3; ++pass) {
        const std::string out = run("go");
        EXPECT_EQ(out.find("Misc_ErrorAt PSMess_BreakpointNumbered 1"), 0u) << pass << " " << out;
        EXPECT_EQ(reg(15), 0x800eu) << pass;
        EXPECT_EQ(reg(1), pass);
    }
    EXPECT_EQ(run("go").find("Misc_ErrorAt PSMess_Stopped"), 0u);
}

TEST_F(CommandsOnProbe, AStopRequestDuringALongLoopBreaksIt) {
    EXPECT_EQ(run("let pc = " + hex(symbols["forever"])), "");
    stop_after_yields(200);
    probe.clear_log();
    const std::string out = run("go");
    no_yield();
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_Interrupted"), 0u) << out;
    EXPECT_EQ(results, std::vector<int32_t>{QEVError_UserInterrupt});
    EXPECT_NE(probe.command_log().find("\nb\n"), std::string::npos);
    EXPECT_GT(reg(4), 100u);  // it did loop
}

// A signal to the host (as RUK's SIGTERM handler takes one) while the
// gateway waits for the probe's answers: the waits go on and the go stops
// at its breakpoint, as without the signals.
TEST_F(CommandsOnProbe, SignalsWhileTheGatewayWaitsForAnswersLoseNothing) {
    static std::atomic<int> caught{0};
    struct sigaction handler {}, kept{};
    handler.sa_handler = [](int) { caught++; };
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no restart: an interrupted wait returns at once
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &kept), 0);
    caught = 0;
    const pthread_t waiting = pthread_self();
    std::atomic<int> sent{0};
    std::atomic<bool> running{false};
    // The answers to the run command and to the next two commands (status
    // queries, or the reads after a quick stop) come once the gateway waits
    // for them, after a signal.
    probe.hook = [&](const std::string &command, std::string &) {
        if (command == "r") running = true;
        if (running && sent < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sent++;
            pthread_kill(waiting, SIGUSR1);
        }
        return false;
    };
    EXPECT_EQ(run("break @counted"), "");
    const std::string out = run("go");
    probe.hook = nullptr;
    sigaction(SIGUSR1, &kept, nullptr);
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(caught, 3);
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_BreakpointNumbered 1"), 0u) << out;
    EXPECT_EQ(reg(15), symbols["counted"]);
}

// The probe as the razprobe program: a go runs to a breakpoint; killed
// while the program runs, the gateway tells the host's target-error
// callback of the failed link as a time-out (274); without a retry the go
// ends with the communications error and the program can be run again.
class CommandsOnProbeProgram : public CommandsOnProbe {
  protected:
    CommandsOnProbeProgram() { probe_program = true; }
};

TEST_F(CommandsOnProbeProgram, AGoStopsAtABreakpointAndAKilledProbeEndsTheRunThroughTheErrorCallback) {
    EXPECT_EQ(run("break @counted"), "");
    std::string out = run("go");
    EXPECT_EQ(out.find("Misc_ErrorAt PSMess_BreakpointNumbered 1"), 0u) << out;
    EXPECT_EQ(run("let pc = " + hex(symbols["forever"])), "");
    static pid_t victim;
    static int yields;
    victim = probe_pid;
    yields = 0;
    yield_callback()(
        [](uintptr_t) {
            if (++yields == 50) kill(victim, SIGKILL);
        },
        0);
    host.error_callback_answer = 274;  // no retry
    out = run("go");
    no_yield();
    EXPECT_GE(yields, 50);
    EXPECT_TRUE(host.logged("TargetError 274"));
    EXPECT_NE(out.find("Operation failed due to a communications error."), std::string::npos) << out;
    EXPECT_EQ(state->executing.load(), 0);
}

}  // namespace
