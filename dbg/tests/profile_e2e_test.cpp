// A zelasm and zellink program profiled on the simulator target, loaded
// through the platform loader: an instrumented load, sampling while it
// runs to its exit, the profile file written and read back by a python3
// reader written from the file's layout.
#include <gmock/gmock.h>

#include <spawn.h>
#include <sys/wait.h>

#include "dbg/run/execution.h"
#include "dbg/run/image_load.h"
#include "dbg/run/memory.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/module_double.h"
#include "dbg/tests/profile_fixture.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "runtime/toolconf.h"

// Builds a small program with the assembler and linker, runs it on the simulator through the
// toolbox, and checks that profiling it keeps its output and counts its calls. SetUp goes from
// source to linked image to an initialised toolbox, leaving the image path, entry address and
// toolbox state for the test body. The test runs a plain load first, to have output to compare
// with, then an instrumented load with sampling on. The profile is written after sampling stops,
// and a separate python3 process judges it by its exit status.
extern char **environ;

namespace zeltest {
namespace {

// Zel functions calling each other with BL (work three times from start
// and once from helper), a loop, a call through a register, and a Quill
// function called twice with BL pairs; the program prints how many
// calls it made.
const char kProgram[] =
    "        AREA    |code|, CODE, READONLY\n"
    "        EXPORT  start\n"
    "        EXPORT  work\n"
    "        EXPORT  helper\n"
    "        EXPORT  spin\n"
    "        EXPORT  indirect\n"
    "        EXPORT  qcaller\n"
    "        EXPORT  qfn\n"
    "unused  MOV     pc, lr\n"  // shares its address with the area's name
    "        ENTRY\n"
    "start   LDR     sp, =0x40000\n"
    "        MOV     r7, #0\n"
    "        BL      work\n"
    "        BL      work\n"
    "        BL      work\n"
    "        BL      helper\n"
    "        MOV     r0, #0x4000\n"
    "        BL      spin\n"
    "        LDR     r4, =indirect\n"
    "        MOV     lr, pc\n"
    "        MOV     pc, r4\n"
    "        LDR     r2, =qcaller\n"
    "        MOV     lr, pc\n"
    "        BX      r2\n"
    "        ADD     r0, r7, #48\n"
    "        LDR     r1, =digit\n"
    "        STRB    r0, [r1]\n"
    "        MOV     r0, #4\n"
    "        LDR     r1, =message\n"
    "        SWI     0x123456\n"
    "        MOV     r0, #0x18\n"
    "        LDR     r1, =0x20026\n"
    "        SWI     0x123456\n"
    "        LTORG\n"
    "work    ADD     r7, r7, #1\n"
    "        MOV     pc, lr\n"
    "helper  STMFD   sp!, {lr}\n"
    "        BL      work\n"
    "        LDMFD   sp!, {pc}\n"
    "spin    SUBS    r0, r0, #1\n"
    "        BNE     spin\n"
    "        MOV     pc, lr\n"
    "indirect ADD    r7, r7, #1\n"
    "        MOV     pc, lr\n"
    "        CODE16\n"
    "qcaller PUSH    {lr}\n"
    "        BL      qfn\n"
    "        BL      qfn\n"
    "        POP     {r0}\n"
    "        BX      r0\n"
    "qfn     ADD     r7, #1\n"
    "        MOV     pc, lr\n"
    "        AREA    |data|, DATA\n"
    "        EXPORT  _RW_Limit\n"
    "message DCB     \"calls=\"\n"
    "digit   DCB     \"?\", 10, 0\n"
    "        ALIGN\n"
    "_RW_Limit DCD   0\n"
    "        END\n";

class ProfileE2E : public ::testing::Test {
  protected:
    Linker linker;
    CaptureHost host;
    // Null until the load succeeds, which is how TearDown knows whether there is a library to
    // free.
    void *library = nullptr;
    zel::toolconf_table *config = nullptr;
    ProcessorState *state = nullptr;
    // Built from `state`, so it is made after Dbg_Initialise and dropped before Dbg_Finalise.
    std::unique_ptr<ModuleDouble> module;
    std::string image_path;
    uint32_t entry = 0;

    void SetUp() override {
        load_test_catalogue();
        linker.SetUp();
        linker.assemble("prog", kProgram, {"-li", "-nowarn"});
        link_test::RunResult r = linker.link({"-elf", "-o", "image", "prog.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        image_path = (linker.dir / "image").string();
        const std::vector<uint8_t> bytes = linker.bytes("image");
        // Offset 24 of a 32-bit ELF header holds the entry address, stored here little-endian.
        entry = zel::load_u32(bytes.data() + 24, false);

        library = zel::dl_load((std::string(ZEL_BIN_DIR) + "/zelulate.so").c_str());
        ASSERT_NE(library, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(library, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        config = zel::toolconf_new(-1);
        ASSERT_EQ(
            Dbg_Initialise(config, &host.record, CaptureHost::result_hook, get(), &state, CaptureHost::error_callback),
            0);
        module = std::make_unique<ModuleDouble>(state);
    }
    // Takes things down in reverse: the module double and the toolbox go before the library,
    // because the toolbox was initialised with the procedure vector that library supplied.
    void TearDown() override {
        module.reset();
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        if (library) zel::dl_free(library);
        linker.TearDown();
    }

    // From the entry in supervisor mode to the program's exit.
    int run_to_exit() {
        // Both registers are set before each run, since the test runs the program twice on one
        // toolbox state. The mask 0x10000 goes with the pc and 0x20000 with the cpsr.
        const uint32_t pc = entry, cpsr = 0xD3;
        EXPECT_EQ(Dbg_QEVCPUWrite(state, QEVMode_Current, 0x10000, &pc), 0);
        EXPECT_EQ(Dbg_QEVCPUWrite(state, QEVMode_Current, 0x20000, &cpsr), 0);
        int program_state = -1;
        EXPECT_EQ(Dbg_Go(state, &program_state), 0);
        return program_state;
    }

    // Gives the reader's exit status, or -1 when it could not be started or did not exit normally,
    // so a crash matches neither the 0 nor the 1 the test expects.
    int python(std::vector<std::string> args) {
        // Two inserts at the front leave python3 first, the script second and the caller's
        // arguments after them.
        args.insert(args.begin(), std::string(ZEL_SOURCE_DIR) + "/dbg/tests/profile_reader.py");
        args.insert(args.begin(), "python3");
        std::vector<char *> argv;
        // The pointers refer to the strings inside `args`, so that vector must stay unchanged
        // until the spawn. The list ends in a null pointer, as posix_spawnp requires.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ProfileE2E, CallsAndSamplesOfARunAreWrittenAndReadBack) {
    // The program's own output first, from a plain load.
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, image_path.c_str(), &image), 0);
    EXPECT_EQ(run_to_exit(), PS_Stopped);
    const std::string plain = host.console;
    // Seven is four passes through work (three from start, one from helper), one through indirect
    // and two through qfn. The program adds 48 to the count to make one digit, so it can show no
    // more than nine calls.
    ASSERT_EQ(plain, "calls=7\n");

    // Without this the second run's text would follow the first and the comparison with `plain`
    // would fail.
    host.console.clear();
    ASSERT_EQ(Dbg_LoadImageCallGraph(state, image_path.c_str(), &image), 0);
    ASSERT_EQ(Dbg_ProfileStart(state, 100), 0);
    EXPECT_EQ(run_to_exit(), PS_Stopped);
    EXPECT_EQ(host.console, plain) << "the instrumented program does what it did";
    ASSERT_EQ(Dbg_ProfileStop(state), 0);
    const std::string file = (linker.dir / "run.prf").string();
    ASSERT_EQ(Dbg_WriteProfile(state, file.c_str(), "Zel toolkit", nullptr), 0);

    const ProfileFile f = read_profile(file);
    ASSERT_THAT(f.names(), ::testing::ElementsAre("PR_HEAD", "PR_STRT", "PR_SYMT", "PR_SMPL", "PR_CNT", "PR_IDFN"));
    // The first chunk follows a 12-byte header and six table entries of 16 bytes: 12 + 96 = 108.
    EXPECT_EQ(f.chunks[0].offset, 108u);
    // Four functions are reached by BL: work, helper, spin and qfn. The call to indirect goes
    // through a register, so no arc is expected for it although it adds to the printed count. Most
    // samples should fall in spin, which loops 0x4000 times while the other functions run a few
    // instructions.
    EXPECT_EQ(
        python({file, "chunks=PR_HEAD,PR_STRT,PR_SYMT,PR_SMPL,PR_CNT,PR_IDFN", "interval=100", "records=4",
                "arc=work:start:3", "arc=work:helper:1", "arcs=work:2", "arc=helper:start:1", "arc=spin:start:1",
                "arcs=spin:1", "arc=qfn:qcaller:2", "arcs=qfn:1", "arcs=indirect:0", "most=spin", "ident=Zel toolkit"}),
        0);
    // The reader finds what is wrong as well.
    EXPECT_EQ(python({file, "arc=work:start:4"}), 1);
}

}  // namespace
}  // namespace zeltest
