// The simulator and remote-link targets through the loader: a program made
// by the assembler, packed in an ELF image, runs to its exit with its
// console captured; points, stepping, limits, stops and the Info codes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "assemble.h"
#include "platform/process.h"
#include "sim_target.h"
#include "target_host.h"

using namespace zelulate_test;

namespace {

// Zel code calling Quill code in another object; console through reasons
// 3, 4, 5, 6; exit by 24.
const char *const kProgram = R"(
        AREA prog, CODE, READONLY
        IMPORT  quill_hello
        ENTRY
start   B       main                ; 0x8000
watched DCD     0                   ; 0x8004
main    MOV     r0, #4              ; 0x8008
        ADR     r1, hello
        SWI     0x123456            ; write string
        MOV     r0, #3              ; 0x8014
        ADR     r1, bang
        SWI     0x123456            ; write character
        ADR     r1, watched         ; 0x8020
        STR     r0, [r1]            ; 0x8024
        BLX     quill_hello         ; 0x8028
        ADR     r1, block
        ADR     r2, tt
        STR     r2, [r1]
        MOV     r2, #4
        STR     r2, [r1, #4]
        MOV     r2, #3
        STR     r2, [r1, #8]
        MOV     r0, #1
        SWI     0x123456            ; open ":tt" for output
        MOV     r5, r0
        ADR     r1, block
        STR     r5, [r1]
        ADR     r2, done_text
        STR     r2, [r1, #4]
        MOV     r2, #8
        STR     r2, [r1, #8]
        MOV     r0, #5
        SWI     0x123456            ; write "written\n"
        ADR     r1, block
        ADR     r2, tt
        STR     r2, [r1]
        MOV     r2, #0
        STR     r2, [r1, #4]
        MOV     r2, #3
        STR     r2, [r1, #8]
        MOV     r0, #1
        SWI     0x123456            ; open ":tt" for input
        ADR     r1, block
        STR     r0, [r1]
        ADR     r2, buffer
        STR     r2, [r1, #4]
        MOV     r2, #16
        STR     r2, [r1, #8]
        MOV     r0, #6
        SWI     0x123456            ; read a console line
        RSB     r4, r0, #16
        ADR     r1, block
        STR     r5, [r1]
        ADR     r2, buffer
        STR     r2, [r1, #4]
        STR     r4, [r1, #8]
        MOV     r0, #5
        SWI     0x123456            ; echo it
        MOV     r0, #24
        LDR     r1, =0x20026
        SWI     0x123456            ; application exit
        B       .
        LTORG
hello   DCB     "Hello from Zel", 10, 0
bang    DCB     "!", 0
tt      DCB     ":tt", 0
done_text DCB   "written", 10
        ALIGN
block   %       16
buffer  %       16
        END
)";

// The routine returns with BX lr because its caller is Zel code: the branch has to change the
// instruction set as well as the pc.
const char *const kQuillPart = R"(
        AREA qcode, CODE, READONLY
        EXPORT  quill_hello
        CODE16
quill_hello
        MOV     r0, #4
        ADR     r1, qtext
        SWI     0xAB
        BX      lr
        ALIGN
qtext   DCB     "Quill here", 10, 0
        END
)";

// Where the linked image is expected to start and where the hand-made loops are written. Offsets
// added to it match the addresses noted in kProgram.
constexpr uint32_t kBase = 0x8000;

// The two sources assembled and linked by the linker program into an ELF image.
std::vector<uint8_t> program_image(bool big, const char *zel = kProgram, const char *quill = kQuillPart) {
    namespace fs = std::filesystem;
    // The process number in the name keeps test processes that run at the same time out of each
    // other's files.
    const fs::path dir = fs::temp_directory_path() / ("zelulate_link_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string main_o = (dir / "main.o").string(), quill_o = (dir / "quill.o").string(),
                      image = (dir / "image").string();
    std::string messages;
    EXPECT_TRUE(assemble_to(zel, main_o, big, &messages)) << messages;
    EXPECT_TRUE(assemble_to(quill, quill_o, big, &messages)) << messages;
    const std::string linker = std::string(ZEL_BIN_DIR) + "/zellink";
    // The list ends in a null pointer, as for exec, and borrows its strings from the objects
    // above, which must outlive the spawn.
    const char *argv[] = {linker.c_str(), "-elf", "-o", image.c_str(), main_o.c_str(), quill_o.c_str(), nullptr};
    pid_t pid;
    EXPECT_EQ(zel::spawn_child(argv, zel::child_stdio{}, &pid), 0);
    EXPECT_EQ(zel::wait_child(pid), 0);
    // The image is read into memory before the directory with all the intermediate files is
    // removed.
    std::vector<uint8_t> bytes = tev_test::read_file(image);
    fs::remove_all(dir);
    return bytes;
}

// One shared object in one byte order; the tests of ProgramRun run once for each such pair.
struct TargetCase {
    const char *file;
    bool big;
};

class ProgramRun : public ::testing::TestWithParam<TargetCase> {
  protected:
    // Loads the shared object and sets its byte order, but leaves the opening to the test, so that
    // a test can add settings first.
    void SetUp() override {
        host = std::make_unique<TargetHost>(GetParam().file);
        ASSERT_NE(host->v, nullptr);
        // This target needs its line set up before it can be opened. The function answers null on
        // success and a message on failure; /dev/null is accepted as a port.
        if (std::string(GetParam().file) == "farlink.so") {
            auto init = reinterpret_cast<const char *(*)(const char *, const char *, int32_t)>(
                zel::dl_symbol(host->module, "WinQEV_ConsoleInitialise"));
            ASSERT_NE(init, nullptr);
            ASSERT_EQ(init("/dev/null", "9600", 1), nullptr);
        }
        host->set("BYTESEX", GetParam().big ? "B" : "L");
    }
    // Cold open, image written, pc at its entry in SVC32.
    void start() {
        // The configuration is passed on this call, so settings have to be made before it. A
        // failed ASSERT in here leaves only this helper, not the test that called it.
        ASSERT_EQ(host->open_cold(), GetParam().big ? QEV_BigEndian : QEV_LittleEndian);
        const uint32_t entry = host->load_elf(program_image(GetParam().big));
        ASSERT_EQ(entry, kBase);
        host->set_pc_and_status(entry, 0x13);
        // The list is replaced, not extended, so a second start in one test offers the line
        // afresh.
        host->input = {"typed\n"};
    }
    std::unique_ptr<TargetHost> host;
};

// The last line is the typed one echoed. The read call leaves in r0 the number of bytes it did not
// fill, so for "typed\n" r0 is 10 and the program writes 16 - 10 = 6 bytes.
const char *const kConsole = "Hello from Zel\n!Quill here\nwritten\ntyped\n";

// Covers the whole path in one run: assembler, linker, loader, both instruction sets and the
// console calls. The exit code is an expected answer of Execute here, not a failure.
TEST_P(ProgramRun, RunsToItsExitWithTheConsoleCaptured) {
    start();
    EXPECT_EQ(host->execute(), QEVError_ProgramExit);
    EXPECT_EQ(host->console, kConsole);
}

// The ELF reader on an image written here: one segment, zero-filled behind its file bytes.
TEST_P(ProgramRun, LoadsASelfWrittenImage) {
    ASSERT_EQ(host->open_cold(), GetParam().big ? QEV_BigEndian : QEV_LittleEndian);
    Assembly a = assemble_lines("  MOV r0, #24\n  LDR r1, =0x20026\n  SWI 0x123456\n  LTORG", false, GetParam().big);
    ASSERT_TRUE(a.ok) << a.messages;
    // All ones are put just behind the code before loading, so the zero read back later can only
    // come from the loader's fill and not from memory that was zero anyway.
    const uint32_t stale = 0xFFFFFFFF;
    uint32_t n = 4;
    host->v->Write(host->mod, &stale, 0x10000 + uint32_t(a.code.size()), &n, 0);
    // The memory size is 16 bytes more than the file bytes, so the stale word lies inside the part
    // that must be cleared.
    const uint32_t entry =
        host->load_elf(write_elf({{0x10000, a.code, uint32_t(a.code.size()) + 16}}, 0x10000, GetParam().big));
    ASSERT_EQ(entry, 0x10000u);
    uint32_t word = 1;
    host->v->Read(host->mod, 0x10000 + uint32_t(a.code.size()), &word, &n, 0);
    EXPECT_EQ(word, 0u);
    host->set_pc_and_status(entry);
    EXPECT_EQ(host->execute(), QEVError_ProgramExit);
}

TEST_P(ProgramRun, StopsAtABreakpointAndGoesOn) {
    start();
    // The two handles start with different values, so the comparison below fails if neither call
    // writes one.
    QEVHandle point = QEVHandle(-1), hit = 0;
    // Offset 0x28 holds the BLX to the Quill routine. Both Zel console calls lie before it, which
    // is why the console then ends at the exclamation mark.
    ASSERT_EQ(host->v->SetBreak(host->mod, kBase + 0x28, 0, 0, 0, &point), QEV_OK);
    EXPECT_EQ(host->execute(&hit), QEVError_BreakpointReached);
    EXPECT_EQ(hit, point);
    EXPECT_EQ(host->pc(), kBase + 0x28);
    EXPECT_EQ(host->console, "Hello from Zel\n!");
    EXPECT_EQ(host->execute(), QEVError_ProgramExit);  // the point under the pc does not stop it again
    EXPECT_EQ(host->console, kConsole);
}

TEST_P(ProgramRun, StopsAfterAWatchedWrite) {
    start();
    QEVHandle point = QEVHandle(-1), hit = 0;
    // The watched word is the one at label watched, which the STR at offset 0x24 writes. It lies
    // between code words but is jumped over by the branch at the start.
    ASSERT_EQ(host->v->SetWatch(host->mod, kBase + 4, 7, 56, uint32_t(-4), 0, &point), QEV_OK);
    EXPECT_EQ(host->execute(&hit), QEVError_WatchpointAccessed);
    EXPECT_EQ(hit, point);
    EXPECT_EQ(host->pc(), kBase + 0x28);  // the store completed
    uint32_t word = 0, n = 4;
    host->v->Read(host->mod, kBase + 4, &word, &n, QEVAccess_Word);
    // The debugger gets the bytes as they lie in memory. A big-endian store of 0x21 leaves 00 00
    // 00 21, which reads as 0x21000000 on a little-endian host.
    EXPECT_EQ(word, GetParam().big ? 0x21000000u : 0x21u);  // r0: the character written
    ASSERT_EQ(host->v->ClearWatch(host->mod, point), QEV_OK);
    EXPECT_EQ(host->execute(), QEVError_ProgramExit);
}

TEST_P(ProgramRun, StepsAndLimits) {
    start();
    EXPECT_EQ(host->info_word(QEVInfo_Step), 0x4u);
    // The branch goes from offset 0 to 8, so three steps end at 0x10, on the first console call,
    // before it is carried out.
    EXPECT_EQ(host->step(3), QEV_OK);
    EXPECT_EQ(host->pc(), kBase + 0x10);  // B main, MOV, ADR
    EXPECT_EQ(host->step(1), QEV_OK);
    EXPECT_EQ(host->console, "Hello from Zel\n");  // the call was served in place

    // The limit is set before start because the cold open there hands over the configuration. The
    // same open and load bring the program back to its beginning after the steps above.
    host->set("ZELULATE_LIMIT", "5");
    start();
    EXPECT_EQ(host->execute(), QEVError_UserInterrupt);
    // Five instructions ran, at offsets 0, 8, 0xC, 0x10 and 0x14, so the pc is at 0x18. Reaching
    // the limit is reported in the same way as a stop by the user.
    EXPECT_EQ(host->pc(), kBase + 0x18);
}

// With both abilities switched off, the Info codes still answer QEV_OK but with a word of 0, and
// the calls themselves are refused. A plain run to the exit must work all the same.
TEST_P(ProgramRun, StepOffLeavesStepsToTheDebugger) {
    host->set("ZELULATE_STEP", "0");
    host->set("ZELULATE_WATCH", "0");
    start();
    int32_t answer = -1;
    // The answer and the word are checked apart, since a word of 0 alone would not show that the
    // code was served.
    EXPECT_EQ(host->info_word(QEVInfo_Step, &answer), 0u);
    EXPECT_EQ(answer, QEV_OK);
    EXPECT_EQ(host->info_word(QEVInfo_Points), 0u);
    EXPECT_EQ(host->step(1), QEVError_UnimplementedMessage);
    QEVHandle point = QEVHandle(-1);
    EXPECT_EQ(host->v->SetWatch(host->mod, kBase + 4, 7, 56, uint32_t(-4), 0, &point), QEVError_UnimplementedMessage);
    EXPECT_EQ(host->execute(), QEVError_ProgramExit);
}

// Both shared objects are run in both byte orders, so a test of ProgramRun has to hold for the
// simulator and the remote link alike.
INSTANTIATE_TEST_SUITE_P(Targets, ProgramRun,
                         ::testing::Values(TargetCase{"zelulate.so", false}, TargetCase{"zelulate.so", true},
                                           TargetCase{"farlink.so", false}, TargetCase{"farlink.so", true}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // file name with its dot can't be used as it is.
                             return std::string(info.param.file[0] == 'z' ? "zelulate" : "farlink") +
                                    (info.param.big ? "_big" : "_little");
                         });

// Returns across the sets through loads into the pc: a Quill routine goes
// back to its Zel caller with POP {pc}, a Zel one to its Quill caller with
// LDM {pc}.
const char *const kZelReturns = R"(
        AREA zelpart, CODE, READONLY
        IMPORT  quill_pops
        EXPORT  zel_loads
        ENTRY
        LDR     sp, =0x40000
        BLX     quill_pops
        MOV     r0, #4
        ADR     r1, back
        SWI     0x123456
        MOV     r0, #24
        LDR     r1, =0x20026
        SWI     0x123456
        B       .
zel_loads
        STMFD   sp!, {r4, lr}
        MOV     r0, #4
        ADR     r1, inzel
        SWI     0x123456
        LDMFD   sp!, {r4, pc}
        LTORG
back    DCB     "back in Zel", 10, 0
inzel   DCB     "Zel routine", 10, 0
        END
)";

// The BL overwrites lr, so the return address into the Zel caller is kept on the stack and goes
// from there straight into the pc. That load has to switch the set back as well.
const char *const kQuillReturns = R"(
        AREA quillpart, CODE, READONLY
        EXPORT  quill_pops
        IMPORT  zel_loads
        CODE16
quill_pops
        PUSH    {r4, lr}
        BL      zel_loads
        MOV     r0, #4
        ADR     r1, qback
        SWI     0xAB
        POP     {r4, pc}
        ALIGN
qback   DCB     "back in Quill", 10, 0
        END
)";

// Each routine prints after the call it made has come back, so a return that lands in the wrong
// place or set loses the lines behind it.
TEST(SimulatorInterworking, LoadsIntoThePcReturnAcrossTheSets) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        // A new host in each pass gives a fresh configuration and console, so nothing of the
        // little-endian run reaches the big-endian one.
        TargetHost host("zelulate.so");
        ASSERT_NE(host.v, nullptr);
        host.set("BYTESEX", big ? "B" : "L");
        host.set("ZELULATE_LIMIT", "1000");  // astray code must not run forever
        ASSERT_EQ(host.open_cold(), big ? QEV_BigEndian : QEV_LittleEndian);
        const uint32_t entry = host.load_elf(program_image(big, kZelReturns, kQuillReturns));
        host.set_pc_and_status(entry, 0x13);
        EXPECT_EQ(host.execute(), QEVError_ProgramExit);
        // The innermost routine prints first: Zel code called from Quill code, then its Quill
        // caller, then the Zel code that began the chain.
        EXPECT_EQ(host.console, "Zel routine\nback in Quill\nback in Zel\n");
    }
}

// A program that never ends, for the stop tests.
void start_loop(TargetHost &host) {
    // The cold open also drops memory contents and points left by earlier use of the same host. A
    // failed check ends only this helper, not the calling test.
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    // Register r0 counts the passes, so a test can see from it that the program ran and went on.
    // No BYTESEX is set, and little-endian is the order expected then.
    Assembly a = assemble_lines("loop ADD r0, r0, #1\n  B loop");
    ASSERT_TRUE(a.ok);
    uint32_t n = uint32_t(a.code.size());
    host.v->Write(host.mod, a.code.data(), kBase, &n, 0);
    host.set_pc_and_status(kBase);
}

// A signal handler gets no argument for context, so the procedure table has to be reachable as a
// global. It is set before the handler is installed.
const QEVProcVec *signal_vector = nullptr;
// This runs on the thread that is inside Execute, so the stop request is made in the middle of the
// run it has to end. The 1 is the module handle TargetHost uses.
void on_sigint(int) { signal_vector->Info(1, QEVSignal_Stop, nullptr, nullptr); }

TEST(SimulatorStop, SigintFromAnotherThreadEndsTheRun) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    start_loop(host);
    signal_vector = host.v;
    // The empty initialisers zero both structures, so no flags are set.
    struct sigaction sa {
    }, old{};
    sa.sa_handler = on_sigint;
    sigaction(SIGINT, &sa, &old);
    // Taken before the second thread starts, so that the signal is sent to the thread that calls
    // Execute and not to whichever thread the system picks.
    const pthread_t runner = pthread_self();
    std::thread interrupter([runner] {
        // Gives the run time to begin before the signal comes; the check of r0 below shows that it
        // did.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(runner, SIGINT);
    });
    EXPECT_EQ(host.execute(), QEVError_UserInterrupt);
    interrupter.join();
    // The old handler comes back only after the join. A signal arriving under the default action
    // would end the whole test process.
    sigaction(SIGINT, &old, nullptr);
    EXPECT_GT(host.reg(0), 1000u);

    // The request was cleared when the run returned: the next run goes on.
    std::thread stopper([&] {
        // This time the request comes as a plain call from another thread, without a signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host.info(QEVSignal_Stop);
    });
    const uint32_t before = host.reg(0);
    EXPECT_EQ(host.execute(), QEVError_UserInterrupt);
    stopper.join();
    // The counter has to grow past its value before the second run. A request left over from the
    // first would have stopped that run at once.
    EXPECT_GT(host.reg(0), before);
}

// The host's yield function runs while a program runs, at most every
// 10 ms and never nested, and a stop it asks for ends the run; on both
// shared objects.
TEST(SimulatorStop, TheHostsYieldFunctionRunsDuringARunAndCanStopIt) {
    for (const char *file : {"zelulate.so", "farlink.so"}) {
        SCOPED_TRACE(file);
        TargetHost host(file);
        ASSERT_NE(host.v, nullptr);
        // The remote link can't be opened until its line has been set up, so this comes before
        // start_loop.
        if (file[0] == 'f') {
            auto init = reinterpret_cast<const char *(*)(const char *, const char *, int32_t)>(
                zel::dl_symbol(host.module, "WinQEV_ConsoleInitialise"));
            ASSERT_EQ(init("/dev/null", "9600", 1), nullptr);
        }
        using yield_fn = void (*)(uintptr_t);
        auto reg = reinterpret_cast<yield_fn (*)(yield_fn, uintptr_t)>(
            zel::dl_symbol(host.module, "WinQEV_Register_Yield_Callback"));
        ASSERT_NE(reg, nullptr);
        start_loop(host);
        // The yield function is passed as a plain function pointer and can't capture, so what it
        // shares with the test is static. Statics outlive a pass of the loop and are reset below
        // for the second file.
        static const QEVProcVec *vector;
        static int calls;
        static std::vector<std::chrono::steady_clock::time_point> times;
        vector = host.v;
        calls = 0;
        times.clear();
        // The plus sign turns the lambda into a function pointer. Its argument must be the 7 given
        // at registration, and the fifth call asks for the stop.
        auto yield = +[](uintptr_t context) {
            EXPECT_EQ(context, 7u);
            times.push_back(std::chrono::steady_clock::now());
            if (++calls == 5) vector->Info(1, QEVSignal_Stop, nullptr, nullptr);
        };
        // The call answers with the function now registered, not the one before: here that is
        // yield itself, and further down null, although yield was registered until then.
        EXPECT_EQ(reg(yield, 7), yield);
        EXPECT_EQ(host.execute(), QEVError_UserInterrupt);
        // Exactly five, so the stop asked for in the fifth call takes effect before a sixth is
        // made.
        EXPECT_EQ(calls, 5);
        // Five calls leave four gaps, each checked against the 10 ms minimum, so the run lasts at
        // least 40 ms.
        for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(10));
        // None registered: the run is not interrupted by it.
        EXPECT_EQ(reg(nullptr, 0), nullptr);
        calls = 0;
        // Without the yield function something else has to end the endless loop, so another thread
        // asks for the stop.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            host.info(QEVSignal_Stop);
        });
        EXPECT_EQ(host.execute(), QEVError_UserInterrupt);
        stopper.join();
        // A count above 0 would mean that the function removed before this run was still being
        // called.
        EXPECT_EQ(calls, 0);
    }
}

TEST(SimulatorInfo, CodesAndTheirAnswers) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    struct Row {
        uint32_t code;
        int32_t answer;
        uint32_t word;  // written through argument 1 (0xDEADBEEF: untouched)
    };
    // A code may answer 0 and still write nothing, as the two rows with the marker show. The rows
    // answered with 254 must leave the word untouched as well.
    const Row rows[] = {
        {QEVInfo_Target, 0, 0xD000},
        {QEVInfo_Points, 0, 0x1E2},
        {QEVInfo_Step, 0, 0x4},
        {QEVInfo_SemiHosting, 0, 0xDEADBEEF},
        {QEVInfo_MemoryMapSupport, 0, 0xDEADBEEF},
        {QEVInfo_GetLoadSize, 0, 0x8000},
        {QEVInfo_ErrorBlock, 0, 0},
        {QEVSemiHosting_GetState, 0, 1},
        {QEVInfo_Modules, 254, 0xDEADBEEF},
        {QEVInfo_CoPro, 254, 0xDEADBEEF},
        {QEVInfo_ConfigSupport, 254, 0xDEADBEEF},
        {12345, 254, 0xDEADBEEF},
    };
    for (const Row &r : rows) {
        // Starts at a value that no row expects, so an answer left unset would be noticed.
        int32_t answer = -1;
        const uint32_t w = host.info_word(r.code, &answer);
        EXPECT_EQ(answer, r.answer) << r.code;
        EXPECT_EQ(w, r.word) << r.code;
    }
    // These entries of the table are null, so a debugger has to test them before it calls through
    // them.
    EXPECT_EQ(host.v->CPRead, nullptr);
    EXPECT_EQ(host.v->CPWrite, nullptr);
    EXPECT_EQ(host.v->PointInquiry, nullptr);
    EXPECT_EQ(host.v->LoadAgent, nullptr);
    EXPECT_EQ(host.v->TargetIsDead, nullptr);
    EXPECT_EQ(std::string(host.v->name), "ZELULATE");

    char text[80];
    // The answer is above 0 for an error the target has a text for and 0 for a number it doesn't
    // know, such as 300.
    EXPECT_GT(host.v->ErrMess(host.agent, text, sizeof text, zelulate::SimError_Mode26), 0);
    EXPECT_NE(std::string(text).find("26-bit"), std::string::npos);
    EXPECT_EQ(host.v->ErrMess(host.agent, text, sizeof text, 300), 0);
}

TEST(SimulatorInfo, ResetByteOrderAndLog) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    // Both values differ from those after a reset, so the checks below can't pass on a reset that
    // did nothing.
    host.set_pc_and_status(0x1234, 0x10);
    EXPECT_EQ(host.info(QEVInfo_RequestReset), QEV_OK);
    uint32_t pc_status[2];
    host.v->CPURead(host.mod, QEVMode_Current, 0x30000, pc_status);
    EXPECT_EQ(pc_status[0], 0u);
    // The sum of 0x80 and 0x40, which turn both interrupts off, and 0x13 for SVC32.
    EXPECT_EQ(pc_status[1], 0xD3u);

    uint32_t word = 0x11223344, n = 4, back = 0;
    host.v->Write(host.mod, &word, 0x100, &n, 0);
    uint32_t big = 1;
    // The byte order is passed through a pointer to a word, whereas the log level below travels in
    // the pointer argument itself.
    EXPECT_EQ(host.info(QEVInfo_SetByteOrder, &big), QEV_OK);
    host.v->Read(host.mod, 0x100, &back, &n, 0);
    EXPECT_EQ(back, word);  // bytes stay as they are

    EXPECT_EQ(host.info(QEVInfo_SetLog, reinterpret_cast<void *>(uintptr_t(5))), QEV_OK);
    EXPECT_EQ(host.info_word(QEVInfo_Log), 5u);
}

TEST(SimulatorRegisters, ModesMasksAndTheirErrors) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    // Mask 0x6000 is bits 13 and 14, so these become SVC's r13 and r14.
    const uint32_t svc[2] = {0x5000, 0x5014};
    ASSERT_EQ(host.v->CPUWrite(host.mod, 0x13, 0x6000, svc), QEV_OK);
    // In rising bit order these are r8, r13 and the saved status, which is bit 18 of the mask.
    const uint32_t fiq[3] = {0x88, 0xFF00, 0xF1};
    ASSERT_EQ(host.v->CPUWrite(host.mod, 0x11, (1u << 8) | (1u << 13) | (1u << 18), fiq), QEV_OK);
    uint32_t r8 = 0;
    host.v->CPURead(host.mod, QEVMode_Current, 1u << 8, &r8);
    EXPECT_EQ(r8, 0u);  // FIQ's r8 is its own
    EXPECT_EQ(host.reg(8, 0x11), 0x88u);
    EXPECT_EQ(host.reg(13, 0x03), 0x5000u);  // SVC26 reads as SVC32
    EXPECT_EQ(host.reg(13, 0x11), 0xFF00u);
    EXPECT_EQ(host.reg(18, 0x11), 0xF1u);

    host.set_pc_and_status(0x8000, 0x600000D3);
    // The flags 0x60000000, the interrupt bits moved to 0x0C000000, the pc 0x8000 and the low mode
    // bits 3 add up to 0x6C008003.
    EXPECT_EQ(host.reg(15), 0x6C008003u);  // pc with the 26-bit status
    // Sets the flags to 9 and the pc to 4 and clears both interrupt bits. The low two bits are 0,
    // yet the mode stays 0x13: a write in this form doesn't change it.
    const uint32_t r15 = 0x90000004;
    host.v->CPUWrite(host.mod, QEVMode_Current, 1u << 15, &r15);
    EXPECT_EQ(host.pc(), 4u);
    EXPECT_EQ(host.reg(17), 0x90000013u);

    // Three status values for three outcomes: a 26-bit mode is refused with an error of its own, a
    // number that names no mode with another, and User mode is accepted.
    const uint32_t mode26 = 0x3, bad = 0x15, user = 0x10, value = 0;
    EXPECT_EQ(host.v->CPUWrite(host.mod, QEVMode_Current, 1u << 17, &mode26), zelulate::SimError_Mode26);
    EXPECT_EQ(host.v->CPUWrite(host.mod, QEVMode_Current, 1u << 17, &bad), zelulate::SimError_BadMode);
    // The mode argument is checked in the same way as a mode written into the status.
    EXPECT_EQ(host.v->CPUWrite(host.mod, 0x15, 1, &value), zelulate::SimError_BadMode);
    EXPECT_EQ(host.v->CPUWrite(host.mod, QEVMode_Current, 1u << 17, &user), QEV_OK);
    // The write just before put the processor in User mode, which has no saved status to write to.
    EXPECT_EQ(host.v->CPUWrite(host.mod, QEVMode_Current, 1u << 18, &value), zelulate::SimError_SpsrUserSystem);
    EXPECT_EQ(host.reg(13), 0u);  // User's r13
    // SVC's r13 is still the value written at the start; the change of mode only switched which
    // bank is current.
    EXPECT_EQ(host.reg(13, 0x13), 0x5000u);
}

TEST(SimulatorPoints, HandlesLimitsAndMatching) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    std::vector<QEVHandle> handles;
    // All 256 places are filled at different addresses, so the next request has to be refused.
    for (int i = 0; i < 256; i++) {
        QEVHandle h = QEVHandle(-1);
        ASSERT_EQ(host.v->SetBreak(host.mod, 0x100000 + 4 * uint32_t(i), 0, 0, 0, &h), QEV_OK);
        handles.push_back(h);
    }
    QEVHandle h = QEVHandle(-1);
    EXPECT_EQ(host.v->SetBreak(host.mod, 0x200000, 0, 0, 0, &h), QEVError_NoMorePoints);
    // Sorting brings equal handles together, and unique then returns the end only if there were
    // none. It also makes handles[0] the lowest, which the checks below rely on.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
    // Clearing frees one place, which the SetBreak further down needs. The second try with the
    // same handle shows that it is no longer known.
    EXPECT_EQ(host.v->ClearBreak(host.mod, handles[0]), QEV_OK);
    EXPECT_EQ(host.v->ClearBreak(host.mod, handles[0]), QEVError_NoSuchPoint);
    EXPECT_EQ(host.v->ClearWatch(host.mod, 99999), QEVError_NoSuchPoint);
    EXPECT_EQ(host.v->SetBreak(host.mod, 0x200000, 0, 0, 0, &h), QEV_OK);
    EXPECT_NE(h, handles[0]);  // handles are never given twice

    // A 32-bit point matches with bits 1-0 ignored, a 16-bit one with bit 0.
    start_loop(host);
    // The cold open in start_loop has dropped the points set above; otherwise there would be no
    // place for these.
    QEVHandle p32 = 0, p16 = 0, hit = 0;
    // Address 0x8006 without its low two bits is 0x8004, the branch that closes the loop, so the
    // run stops there.
    host.v->SetBreak(host.mod, kBase + 6, 0, 0, 0, &p32);
    EXPECT_EQ(host.execute(&hit), QEVError_BreakpointReached);
    EXPECT_EQ(hit, p32);
    EXPECT_EQ(host.pc(), kBase + 4);
    host.v->ClearBreak(host.mod, p32);
    // In Quill code the two instructions take two bytes each, so the branch is at 0x8002. A point
    // at 0x8003 matches it once bit 0 is ignored.
    Assembly q = assemble_lines("loop ADD r0, #1\n  B loop", true);
    uint32_t n = uint32_t(q.code.size());
    host.v->Write(host.mod, q.code.data(), kBase, &n, 0);
    // 0x33 is SVC32 with the bit 0x20 added, which selects the Quill state.
    host.set_pc_and_status(kBase, 0x33);
    host.v->SetBreak(host.mod, kBase + 3, 0x10, 0, 0, &p16);
    EXPECT_EQ(host.execute(&hit), QEVError_BreakpointReached);
    EXPECT_EQ(hit, p16);
    EXPECT_EQ(host.pc(), kBase + 2);
}

// A warm open has to keep what the debugger set up, while a cold one clears it; both are done on
// one host so that the difference shows.
TEST(SimulatorOpen, WarmOpensKeepMemoryRegistersAndPoints) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    start_loop(host);
    QEVHandle p = 0;
    host.v->SetBreak(host.mod, kBase + 4, 0, 0, 0, &p);
    QEVHandle agent = 0;
    // Neither a configuration nor a host record is passed, so a warm open has to go on with those
    // of the cold open.
    EXPECT_EQ(host.v->OpenAgent(&agent, QEVOpen_WarmReload, nullptr, nullptr, nullptr), QEV_LittleEndian);
    EXPECT_EQ(host.v->Open(host.mod, QEVOpen_WarmReload, nullptr, nullptr, nullptr), QEV_LittleEndian);
    EXPECT_EQ(host.pc(), kBase);
    // A hit needs both the point and the loop's code to have outlasted the warm open.
    EXPECT_EQ(host.execute(), QEVError_BreakpointReached);
    EXPECT_EQ(host.v->OpenAgent(&agent, QEVOpen_ColdReset, host.config, &host.host, nullptr), QEV_LittleEndian);
    // Starts at 1 so that the 0 expected below must come from the read.
    uint32_t word = 1, n = 4;
    host.v->Read(host.mod, kBase, &word, &n, 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(host.v->ClearBreak(host.mod, p), QEVError_NoSuchPoint);
}

TEST(SimulatorSemihosting, OffTakesTheInterruptAndVectorsAreCaught) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    Assembly a = assemble_lines("  MOV r0, #3\n  SWI 0x123456\n  MOV r0, #0\n  MOV pc, r0");
    uint32_t n = uint32_t(a.code.size());
    host.v->Write(host.mod, a.code.data(), kBase, &n, 0);
    host.set_pc_and_status(kBase);
    // The new state is carried in the pointer argument, so null means 0, off.
    EXPECT_EQ(host.info(QEVSemiHosting_SetState, nullptr), QEV_OK);
    EXPECT_EQ(host.info_word(QEVSemiHosting_GetState), 0u);
    EXPECT_EQ(host.info(QEVSemiHosting_SetVector, reinterpret_cast<void *>(uintptr_t(0x28))), QEV_OK);
    EXPECT_EQ(host.info_word(QEVSemiHosting_GetVector), 0x28u);
    // The argument is a mask with one bit per vector: 0x05 is bits 0 and 2, for a branch to
    // address 0 and for the software interrupt.
    EXPECT_EQ(host.info(QEVVector_Catch, reinterpret_cast<void *>(uintptr_t(0x05))), QEV_OK);
    EXPECT_EQ(host.execute(), QEVError_SoftwareInterrupt);  // stops after entering vector 2
    EXPECT_EQ(host.pc(), 8u);
    // The call is at offset 4, so the return address is the instruction behind it, at 8.
    EXPECT_EQ(host.reg(14), kBase + 8);
    EXPECT_EQ(host.reg(17) & 0x1F, 0x13u);

    // Goes on behind the call, where the program puts 0 in r0 and then moves it to the pc.
    host.set_pc_and_status(kBase + 8);
    EXPECT_EQ(host.execute(), QEVError_BranchThrough0);  // before the instruction at 0
    EXPECT_EQ(host.pc(), 0u);

    // Semihosting on: the call is served in place, unknown reasons stop.
    host.info(QEVSemiHosting_SetState, reinterpret_cast<void *>(uintptr_t(1)));
    // An empty mask stops catching, so the runs below end for their own reasons and not at a
    // vector.
    host.info(QEVVector_Catch, nullptr);
    host.console.clear();
    const uint32_t c = '#';
    n = 4;
    host.v->Write(host.mod, &c, 0x9000, &n, 0);
    // Reason 3 writes the character at the address in r1. Mask 3 below selects r0 and r1.
    const uint32_t regs[2] = {3, 0x9000};
    host.v->CPUWrite(host.mod, QEVMode_Current, 3, regs);
    // Starts right on the call at offset 4, past the MOV that would overwrite the reason.
    host.set_pc_and_status(kBase + 4);
    EXPECT_EQ(host.step(1), QEV_OK);
    EXPECT_EQ(host.console, "#");
    EXPECT_EQ(host.reg(0), uint32_t('#'));
    const uint32_t unknown[1] = {99};
    host.v->CPUWrite(host.mod, QEVMode_Current, 1, unknown);
    host.set_pc_and_status(kBase + 4);
    EXPECT_EQ(host.execute(), zelulate::SimError_UnknownSemihosting);
    // Reason 24 is also the one for the normal exit, but there r1 is 0x20026. With another value
    // the end is reported as a different error.
    const uint32_t exit_other[2] = {24, 0x20024};
    host.v->CPUWrite(host.mod, QEVMode_Current, 3, exit_other);
    host.set_pc_and_status(kBase + 4);
    EXPECT_EQ(host.execute(), zelulate::SimError_OtherExit);
}

TEST(SimulatorSemihosting, HeapTopComesFromInfo21ThenMemorySize) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    Assembly a = assemble_lines("  MOV r0, #22\n  MOV r1, #0x9000\n  SWI 0x123456\n  LDR r2, [r1, #0x100]");
    // Runs the program up to and including the call and returns the third word it filled in. It
    // can be used again after each change of settings, but only with the target open.
    auto top = [&] {
        uint32_t n = uint32_t(a.code.size()), block = 0x9100, area[4] = {};
        // The word at 0x9000, which r1 points to, holds the address 0x9100, and the call writes
        // its four words there.
        host.v->Write(host.mod, a.code.data(), kBase, &n, 0);
        n = 4;
        host.v->Write(host.mod, &block, 0x9000, &n, 0);
        host.set_pc_and_status(kBase);
        EXPECT_EQ(host.step(3), QEV_OK);
        n = 16;
        host.v->Read(host.mod, 0x9100, area, &n, 0);
        return area[2];
    };
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    EXPECT_EQ(top(), 0x80000u);
    // Changes the result only after the next cold open, which passes the configuration again.
    host.set("MEMORYSIZE", "0x200000");
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    EXPECT_EQ(top(), 0x200000u);
    // Set while the target is open, and it wins over MEMORYSIZE without another open.
    host.info(QEVInfo_SetTopMem, reinterpret_cast<void *>(uintptr_t(0x40000)));
    EXPECT_EQ(top(), 0x40000u);
}

TEST(SimulatorMemoryMap, ProgramAccessesOutsideAbortTheDebuggersNever) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    start_loop(host);
    // One load through r1, written over the start of the endless loop.
    Assembly a = assemble_lines("  LDR r0, [r1]");
    uint32_t n = uint32_t(a.code.size());
    host.v->Write(host.mod, a.code.data(), kBase, &n, 0);
    // A single region from 0x8000 up to 0x9000. The code lies inside it, so fetching works and
    // only the load can abort.
    QEVMemoryMapRegion code{1, 0x8000, 0x9000, 2, 1, 0, 0, 0, 0};
    uint32_t one = 1;
    ASSERT_EQ(host.info(QEVInfo_MemoryMapRegion, &code, &one), QEV_OK);
    uint32_t word = 0x77, back = 0;
    n = 4;
    // Address 0x20000 lies in no region, yet the debugger's write and read both succeed.
    EXPECT_EQ(host.v->Write(host.mod, &word, 0x20000, &n, 0), QEV_OK);
    EXPECT_EQ(host.v->Read(host.mod, 0x20000, &back, &n, 0), QEV_OK);
    EXPECT_EQ(back, 0x77u);
    const uint32_t r1 = 0x9000;  // the limit is exclusive
    host.v->CPUWrite(host.mod, QEVMode_Current, 2, &r1);
    host.set_pc_and_status(kBase);
    // Bit 4 is the data abort vector, at address 4 * 4 = 0x10, where the pc is expected after the
    // stop.
    host.info(QEVVector_Catch, reinterpret_cast<void *>(uintptr_t(0x10)));
    EXPECT_EQ(host.execute(), QEVError_DataAbort);
    EXPECT_EQ(host.pc(), 0x10u);
    // After a data abort r14 is the address of the failing instruction plus 8, and that load is at
    // kBase.
    EXPECT_EQ(host.reg(14), kBase + 8);
}

TEST(SimulatorProfile, SamplesCountInTheirMapRanges) {
    TargetHost host("zelulate.so");
    ASSERT_NE(host.v, nullptr);
    ASSERT_EQ(host.open_cold(), QEV_LittleEndian);
    Assembly a = assemble_lines("loop ADD r0, r0, #1\n  ADD r1, r1, #1\n  B loop");
    uint32_t n = uint32_t(a.code.size());
    host.v->Write(host.mod, a.code.data(), kBase, &n, 0);
    host.set_pc_and_status(kBase);
    // The first word is the number of entries, then come the range starts. The first range holds
    // both ADDs, the second the branch, and the last entry only closes the second.
    uint32_t map[4] = {3, kBase, kBase + 8, kBase + 12};
    ASSERT_EQ(host.info(QEVInfo_ProfileMap, map), QEV_OK);
    uint32_t interval = 1;
    ASSERT_EQ(host.info(QEVInfo_ProfileStart, &interval), QEV_OK);
    // 300 steps are 100 passes of three instructions. With one sample per step, two thirds fall in
    // the first range and one third in the second: 200 and 100.
    EXPECT_EQ(host.step(300), QEV_OK);
    host.info(QEVInfo_ProfileStop);
    // Says on the way in how many counters there is room for, and is checked afterwards.
    uint32_t count = 3, counts[3] = {};
    ASSERT_EQ(host.info(QEVInfo_ProfileData, &count, counts), QEV_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(counts[0], 200u);
    EXPECT_EQ(counts[1], 100u);
    EXPECT_EQ(counts[2], 0u);  // the closing entry
    host.info(QEVInfo_ProfileClear);
    host.info(QEVInfo_ProfileData, &count, counts);
    // Clearing sets the counters to 0 but keeps the map, so the same request still answers.
    EXPECT_EQ(counts[0], 0u);
}

TEST(Farlink, ConsoleInitialiseChecksPortAndSpeedAndLogsEachCall) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("farlink_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string log = (dir / "trace.txt").string(), plain = (dir / "plain").string();
    // A regular file that exists, to show that being able to open a path is not enough to be taken
    // as a port.
    std::ofstream(plain) << "x";
    // Set before any call to the console function, since refused calls are expected in the log
    // too.
    setenv("FARLINK_LOG", log.c_str(), 1);
    TargetHost host("farlink.so");
    ASSERT_NE(host.v, nullptr);
    EXPECT_EQ(std::string(host.v->name), "FARLINK");
    auto init = reinterpret_cast<const char *(*)(const char *, const char *, int32_t)>(
        zel::dl_symbol(host.module, "WinQEV_ConsoleInitialise"));
    ASSERT_NE(init, nullptr);
    struct Row {
        const char *port, *speed, *text;
    };
    // Each row has one thing wrong: a missing path, a file of the wrong kind, a bad speed and an
    // empty port. The texts are compared as parts of the answer, because one message also holds a
    // path.
    const Row refused[] = {
        {"/no/such/port", "9600", "Cannot open port /no/such/port: No such file or directory"},
        {plain.c_str(), "9600", "is not a character device or FIFO"},
        {"/dev/null", "96x", "Line speed \"96x\" is not a number with K or M"},
        {"", "9600", "No port named"},
    };
    for (const Row &r : refused) {
        const char *answer = init(r.port, r.speed, 1);
        ASSERT_NE(answer, nullptr) << r.port;
        EXPECT_NE(std::string(answer).find(r.text), std::string::npos) << answer;
    }
    // The last call above was refused for its empty port, and that is the state the next open
    // meets.
    QEVHandle agent = 0;
    // A refused link leaves the agent closed.
    EXPECT_EQ(host.v->OpenAgent(&agent, QEVOpen_ColdStartup, host.config, &host.host, nullptr),
              QEVError_UnableToInitialise);
    // The port text may carry more behind a comma, and a speed may end in K. The word none is also
    // accepted as a speed, unlike 96x.
    EXPECT_EQ(init("/dev/null,h=0 extra", "19K", 0), nullptr);
    EXPECT_EQ(init("/dev/null", "none", 1), nullptr);
    EXPECT_EQ(host.v->OpenAgent(&agent, QEVOpen_ColdStartup, host.config, &host.host, nullptr), QEV_LittleEndian);
    // Keeps later tests in this process from writing to the log.
    unsetenv("FARLINK_LOG");
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    // One line for each call, refused or not, with its three arguments as given. The empty port
    // leaves a line that starts with a blank, and opening the agent adds none.
    EXPECT_EQ(ss.str(), "/no/such/port 9600 1\n" + plain +
                            " 9600 1\n/dev/null 96x 1\n 9600 1\n"
                            "/dev/null,h=0 extra 19K 0\n/dev/null none 1\n");
    fs::remove_all(dir);
}

// Only the exports leave the shared objects.
TEST(Exports, OnlyTheTargetInterface) {
    for (const char *file : {"zelulate.so", "farlink.so"}) {
        const std::string path = std::string(ZEL_BIN_DIR) + "/" + file;
        int fds[2];
        ASSERT_EQ(zel::open_pipe(fds), 0);
        // Lists the dynamic symbols the shared object defines, which are the names other programs
        // can link to.
        const char *argv[] = {"nm", "-D", "--defined-only", path.c_str(), nullptr};
        zel::child_stdio io;
        io.out = fds[1];
        pid_t pid;
        ASSERT_EQ(zel::spawn_child(argv, io, &pid), 0);
        // The read loop sees the end only when no write end is open, so the copy in this process
        // has to be closed once the child has its own.
        close(fds[1]);
        std::string out;
        char b[4096];
        long got;
        while ((got = zel::read_retry(fds[0], b, sizeof b)) > 0) out.append(b, size_t(got));
        close(fds[0]);
        // Waiting comes after reading: a child that filled the pipe would block, and waiting for
        // it first would then never end.
        ASSERT_EQ(zel::wait_child(pid), 0);
        std::stringstream lines(out);
        std::vector<std::string> names;
        // The name is what follows the last blank of a line. Without a blank, rfind gives npos,
        // and npos + 1 is 0, so the whole line is kept.
        for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind(' ') + 1));
        std::vector<std::string> expected = {"WinQEV_GetQEVProcVec", "WinQEV_GetVersion",
                                             "WinQEV_Register_Yield_Callback", "WinQEV_Valid_QEV_DLL"};
        // The lists are compared in order, and nm sorts by name, so this one has to go in front of
        // the names that begin with WinQEV_G.
        if (file[0] == 'f') expected.insert(expected.begin(), "WinQEV_ConsoleInitialise");
        EXPECT_EQ(names, expected) << file;
    }
}

}  // namespace
