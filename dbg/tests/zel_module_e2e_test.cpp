// The Zel module on the simulator loaded through the platform loader, with
// a program made by zelasm and zellink, in both byte orders: instruction
// steps through every branch class give the same pc and state sequence
// with the target's own step and with planted points; stepping over calls
// lands on their return addresses, also for calls made by MOV pc and BX
// after "MOV lr, pc"; target calls of a Zel and a Quill function; a stack
// of calling-standard frames unwinds to its outermost caller, also through
// Quill frames that pushed the link register and through a frame-base
// table from debug data; banked
// registers written per mode reach the simulator's banks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/run/memory.h"
#include "dbg/run/values.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"
#include "dbg/module/zel_module.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "runtime/toolconf.h"

namespace zeltest {
namespace {

// Every branch class in one straight run that ends with the program's exit.
const char *const kProgram = R"(
; Quill procedures that build a frame-pointer frame: the word at the frame
; pointer is 12 past the push of the link register.
        MACRO
$l      QENTER
$l      MOV     r3, pc
        ADD     r3, #20
        PUSH    {r3}
        MOV     r1, sp
        ADD     r1, #4
        MOV     r0, r11
        PUSH    {r0, r1, lr}
        ADD     r2, sp, #12
        MOV     r11, r2
        MEND
        MACRO
        QLEAVE
        POP     {r0, r1, r2}
        MOV     r11, r0
        MOV     sp, r1
        BX      r2
        MEND
        AREA    prog, CODE, READONLY
        IMPORT  qsum6
        EXPORT  zsum6
        ENTRY
start   MOV     sp, #0x40000
        MOV     r11, #0
        B       one
one     BL      zleaf
        ADR     r1, two
        BX      r1
two     ADR     r1, qpart+1
        BLX     r1
        BLX     qleaf
        ADD     pc, pc, #0
        MOV     r0, r0
        LDR     pc, =three
three   ADR     r4, four
        STMFD   sp!, {r4}
        LDMFD   sp!, {pc}
four    BL      fa
        BL      zq
        MRS     r2, CPSR
        ORR     r2, r2, #0x20
        MSR     CPSR_c, r2
        CODE16
        MOV     r0, #1
        CMP     r0, #1
        BEQ     q1
        MOV     r0, #2
q1      BNE     q1
        BL      qleaf
        ADR     r3, q2
        ADD     r3, #1
        MOV     pc, r3
        ALIGN
q2      PUSH    {r3}
        ADR     r3, q3
        ADD     r3, #1
        STR     r3, [sp]
        POP     {pc}
        ALIGN
q3      ADR     r3, say
        BX      r3
        ALIGN
        CODE32
say     ADR     r1, chr
        MOV     r0, #3
        SWI     0x123456
back    MOV     r0, #24
        LDR     r1, =0x20026
        SWI     0x123456
        B       .
zleaf   MOV     pc, lr
fa      MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        BL      fb
        LDMDB   fp, {fp, sp, pc}
fb      MOV     ip, sp
        STMFD   sp!, {r4, r5, fp, ip, lr, pc}
        SUB     fp, ip, #4
        BL      fc
        LDMDB   fp, {r4, r5, fp, sp, pc}
fc      MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        BL      tb
        LDMDB   fp, {fp, sp, pc}
tb      STMFD   sp!, {r4, fp, lr}
        MOV     r0, r0
        LDMFD   sp!, {r4, fp, pc}
zsum6   ADD     r0, r0, r1
        ADD     r0, r0, r2
        ADD     r0, r0, r3
        LDR     r12, [sp]
        ADD     r0, r0, r12
        LDR     r12, [sp, #4]
        ADD     r0, r0, r12
        MOV     pc, lr
        LTORG
chr     DCB     "!"
        ALIGN
        CODE16
qpart   BX      lr
        ALIGN
qleaf   BX      lr
qpush   QENTER
        BL      qdeep
        QLEAVE
qdeep   QENTER
        BL      qleaf
        QLEAVE
        ALIGN
        CODE32
zq      MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        LDR     r4, =qpush+1
        MOV     lr, pc
        BX      r4
zbx     ADR     r4, zmov
        MOV     lr, pc
        MOV     pc, r4
zmv     LDMDB   fp, {fp, sp, pc}
zmov    MOV     pc, lr
        LTORG
        END
)";

// The Quill function lives in its own object, so the image joins two separately assembled files.
// It adds r0 to r3 and then the two words at the stack pointer, so arguments 1 to 6 give 21. r2
// serves as scratch only after its own argument has been added; loading it earlier would lose the
// third one.
const char *const kQuill = R"(
        AREA    qcode, CODE, READONLY
        EXPORT  qsum6
        CODE16
qsum6   ADD     r0, r0, r1
        ADD     r0, r0, r2
        ADD     r0, r0, r3
        LDR     r2, [sp]
        ADD     r0, r0, r2
        LDR     r2, [sp, #4]
        ADD     r0, r0, r2
        BX      lr
        END
)";

using Trace = std::vector<std::pair<uint32_t, int>>;

// The parameter is the byte order, true for big-endian. Each test assembles and links a fresh
// image in that order and opens its sessions itself through start(), as often as it likes, because
// start() first closes the session before it.
class ZelModuleE2E : public ::testing::TestWithParam<bool> {
  protected:
    Linker linker;
    CaptureHost host;
    zel::toolconf_table *config = nullptr;
    // The handle must outlive each session: vector comes from this library, and sessions run
    // through it. TearDown therefore frees it only after stop().
    void *lib = nullptr;
    const QEVProcVec *vector = nullptr;
    // Null means that no session is open; stop() tests this and sets it back to null.
    ProcessorState *state = nullptr;
    // Filled by Dbg_LoadImage in start() and not cleared by stop(), so it is meaningful only while
    // a session is open. symbol() looks names up in it.
    ImageRecord *image = nullptr;
    std::string path;

    void SetUp() override {
        load_test_catalogue();
        linker.SetUp();
        linker.write("prog.s", kProgram);
        linker.write("q.s", kQuill);
        // The same parameter picks the assembler's order here and BYTESEX in start(). The two have
        // to agree, or the simulator would read the instruction words with their bytes reversed.
        const char *order = GetParam() ? "-bi" : "-li";
        for (const char *name : {"prog", "q"}) {
            const std::string source = std::string(name) + ".s", object = std::string(name) + ".o";
            link_test::RunResult a = linker.run("zelasm", {"-g", order, "-nowarn", source, object});
            ASSERT_EQ(a.status, 0) << a.output;
        }
        link_test::RunResult l = linker.link({"-elf", "-o", "image", "prog.o", "q.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        path = (linker.dir / "image").string();
        lib = zel::dl_load(ZEL_BIN_DIR "/zelulate.so");
        // These are fatal checks because the next steps use the result: a null handle must not
        // reach dl_symbol, nor a null entry be called.
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        vector = get();
    }

    void TearDown() override {
        // The session closes before the library goes, since finalising still works through the
        // simulator. A test that never opened a session, or that failed in the middle of one, ends
        // here equally well.
        stop();
        if (lib) zel::dl_free(lib);
        linker.TearDown();
    }

    // Opens a session and loads the image, which puts the program back at its beginning.
    // target_steps picks who carries out an instruction step: the simulator with its own step, or
    // the debugger with planted points. The check on Zel_TargetSteps makes sure that the setting
    // arrived, as otherwise both halves of a comparison could run the same way.
    void start(bool target_steps) {
        stop();
        config = zel::toolconf_new(-1);
        zel::toolconf_replace_string(config, "BYTESEX", GetParam() ? "B" : "L");
        zel::toolconf_replace_string(config, "ZELULATE_STEP", target_steps ? "1" : "0");
        zel::toolconf_replace_string(config, "ZPCSFPENABLED", "1");
        ASSERT_EQ(
            Dbg_Initialise(config, &host.record, CaptureHost::result_hook, vector, &state, CaptureHost::error_callback),
            0);
        EXPECT_EQ(Zel_TargetSteps(state), target_steps);
        ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
    }

    void stop() {
        // Makes a second call harmless, so start() and TearDown can both call this without knowing
        // whether a session is open.
        if (!state) return;
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        // The table was handed to Dbg_Initialise, so it is freed only once the session has been
        // finalised.
        zel::toolconf_free(config);
        state = nullptr;
        config = nullptr;
    }

    uint32_t symbol(const char *name) {
        uint32_t address = 0;
        int kind = 0;
        // A fatal gtest assertion can't be used in a function that returns a value, so an unknown
        // name is recorded as a failure, with the name, and the test runs on with whatever address
        // was left, 0 at first.
        EXPECT_NE(Dbg_FindLowSymbol(state, image, name, &kind, &address), nullptr) << name;
        return address;
    }
    uint32_t pc() { return state->ops.CurrentPC(state); }
    // Gives 1 for 16-bit instructions and 0 otherwise, which is the second half of each Trace
    // entry.
    int quill() { return state->ops.InstructionWidth(state) == 16; }

    // Instruction steps until the program reaches back.
    Trace steps(uint32_t flags) {
        // The run ends at back, just after the write SWI and before the exit SWI, so the program
        // is still alive when the trace is complete.
        const uint32_t end = symbol("back");
        // The place before the first step is recorded too, so a trace is never empty and its last
        // element can be read without a check.
        Trace trace{{pc(), quill()}};
        // The limit turns a run that never gets to back into a failed comparison and not a hang.
        // One such case is q1, which branches to itself for as long as its condition holds: a step
        // that damaged the flags set by the CMP would stay there.
        for (int i = 0; i < 400 && pc() != end; ++i) {
            // Starting from -1 keeps an answer that was never written from passing for a finished
            // step.
            int out = -1;
            EXPECT_EQ(Dbg_Step(state, 1, flags, &out), 0);
            EXPECT_EQ(out, PS_StepDone) << std::hex << pc();
            if (out != PS_StepDone) break;
            trace.emplace_back(pc(), quill());
        }
        return trace;
    }

    std::pair<uint32_t, int> step(uint32_t flags) {
        int out = -1;
        EXPECT_EQ(Dbg_Step(state, 1, flags, &out), 0);
        EXPECT_EQ(out, PS_StepDone) << std::hex << pc();
        return {pc(), quill()};
    }

    // Runs to an address with a point that exists only for this run, and returns the reason for
    // the stop. Callers compare it with PS_Breakpoint, because a program that ends before the
    // address also comes back from Dbg_Go. The point is deleted at once so that later steps and
    // runs don't meet it.
    int go_to(uint32_t address) {
        BreakPosition p{};
        p.kind = BreakPos_Address;
        p.address = address;
        // The point's size follows the code there.
        EXPECT_EQ(Dbg_SetBreakPointAuto(state, &p, 1, nullptr, nullptr, 0), 0);
        int out = -1;
        EXPECT_EQ(Dbg_Go(state, &out), 0);
        EXPECT_EQ(Dbg_DeleteBreakPoint(state, &p), 0);
        return out;
    }

    // Reads the full set as supervisor mode sees it: r0 to r15 at their own numbers, the status at
    // 16 and the saved status at 17. Tests therefore use [13] for the stack pointer and [16] for
    // the status.
    std::vector<uint32_t> registers() {
        std::vector<uint32_t> r(18);
        EXPECT_EQ(Dbg_ReadModeRegisters(state, r.data(), 19, 19), 0);
        return r;
    }
};

// Each start() loads the program anew, so both traces begin at the same place. Run_IntoCalls makes
// the run enter every callee, which lets the two ways of stepping be compared inside the functions
// and at their returns as well.
TEST_P(ZelModuleE2E, InstructionStepsAgreeWithTheTargetsOwnStep) {
    start(true);
    const Trace own = steps(Run_Instructions | Run_IntoCalls);
    start(false);
    const Trace planted = steps(Run_Instructions | Run_IntoCalls);
    EXPECT_EQ(own, planted);
    // The run went through both sets and every call.
    std::map<uint32_t, int> seen(planted.begin(), planted.end());
    for (const char *zel :
         {"one", "two", "three", "four", "zleaf", "fa", "fb", "fc", "zq", "zbx", "zmov", "zmv", "say", "back"}) {
        // The count comes before the lookup because operator[] adds a missing address with the
        // value 0. That is also the value expected of Zel code, so a label the run never reached
        // would pass unnoticed.
        ASSERT_TRUE(seen.count(symbol(zel))) << zel;
        EXPECT_EQ(seen[symbol(zel)], 0) << zel;
    }
    for (const char *q : {"qpart", "qleaf", "q1", "q2", "q3", "qpush", "qdeep"}) {
        ASSERT_TRUE(seen.count(symbol(q))) << q;
        EXPECT_EQ(seen[symbol(q)], 1) << q;
    }
    // Shows that the loop ended by reaching back and not at its limit, where two equally long,
    // equally wrong traces could still agree.
    EXPECT_EQ(planted.back().first, symbol("back"));
}

TEST_P(ZelModuleE2E, SteppingOverCallsLandsOnTheReturnAddresses) {
    for (bool own : {true, false}) {
        start(own);
        // Without Run_IntoCalls a call counts as one step. The callees listed below must then be
        // missing from the trace, including fb and fc, which are only reached from inside fa.
        const Trace over = steps(Run_Instructions);
        std::map<uint32_t, int> seen(over.begin(), over.end());
        for (const char *callee : {"zleaf", "qpart", "qleaf", "fa", "fb", "fc", "zq"})
            EXPECT_FALSE(seen.count(symbol(callee))) << callee << (own ? " own step" : " planted");
        // Each call's next step is its return address.
        for (size_t i = 0; i + 1 < over.size(); ++i) {
            // Both labels stand on a BL of four bytes, to zleaf and to fa, so the next entry has
            // to be label + 4. A step over that stopped late, for instance one instruction further
            // on, would fail here.
            const uint32_t at = over[i].first;
            if (at == symbol("one") || at == symbol("four")) {
                EXPECT_EQ(over[i + 1].first, at + 4);
            }
        }
        EXPECT_EQ(over.back().first, symbol("back"));
    }
}

// Calls made by "MOV lr, pc" and then MOV pc or BX, and the returns by
// MOV pc, lr and BX.
TEST_P(ZelModuleE2E, CallsAndReturnsByMovPcAndBx) {
    using Step = std::pair<uint32_t, int>;
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "own step" : "planted");
        start(own);
        // zq has five instructions before its BX r4, so the call is at zq + 20; zbx has two before
        // its MOV pc, r4, at zbx + 8. Reading pc gives the instruction's own address plus 8, so
        // the "MOV lr, pc" at zq + 16 leaves zq + 24 in lr. That is zbx, the instruction after the
        // BX.
        const uint32_t bx_call = symbol("zq") + 20, mov_call = symbol("zbx") + 8;
        ASSERT_EQ(go_to(bx_call), PS_Breakpoint);
        // BX and MOV pc don't set lr themselves. Landing on zbx and not in qpush shows that the
        // step took the pair of instructions for a call.
        EXPECT_EQ(step(Run_Instructions), (Step{symbol("zbx"), 0}));
        // Two plain steps, over the ADR and the "MOV lr, pc", lead to the call by MOV pc.
        step(Run_Instructions);
        step(Run_Instructions);
        ASSERT_EQ(pc(), mov_call);
        EXPECT_EQ(step(Run_Instructions), (Step{symbol("zmv"), 0}));

        // The first half has run past zq, so the stepping-into half needs the program from its
        // beginning again.
        start(own);
        ASSERT_EQ(go_to(bx_call), PS_Breakpoint);
        EXPECT_EQ(step(Run_Instructions | Run_IntoCalls), (Step{symbol("qpush"), 1}));
        // Stepping over a return goes back to the caller.
        ASSERT_EQ(go_to(symbol("qdeep") + 28), PS_Breakpoint);
        // QENTER takes 18 bytes and the BL 4, so QLEAVE begins at +22 and its BX r2 is at +28.
        // Stepping over that BX from qdeep returns to qpush + 22, just after the BL there. It is
        // the same instruction that makes the call in zq, so here it must be taken as a return.
        EXPECT_EQ(step(Run_Instructions), (Step{symbol("qpush") + 22, 1}));
        ASSERT_EQ(go_to(symbol("qpush") + 28), PS_Breakpoint);
        // The return from qpush also changes the instruction set, from Quill back to Zel, which
        // the 0 in the expected pair checks.
        EXPECT_EQ(step(Run_Instructions | Run_IntoCalls), (Step{symbol("zbx"), 0}));
        step(Run_Instructions | Run_IntoCalls);
        step(Run_Instructions | Run_IntoCalls);
        ASSERT_EQ(pc(), mov_call);
        EXPECT_EQ(step(Run_Instructions | Run_IntoCalls), (Step{symbol("zmov"), 0}));
        // "MOV pc, lr" has the form of the earlier call by MOV pc, but stepping over it has to end
        // at the caller, zmv.
        EXPECT_EQ(step(Run_Instructions), (Step{symbol("zmv"), 0}));
    }
}

TEST_P(ZelModuleE2E, CallsOfZelAndQuillFunctionsPutEverythingBack) {
    start(false);
    ASSERT_EQ(go_to(symbol("back")), PS_Breakpoint);
    const std::vector<uint32_t> before = registers();
    const int state_before = state->program_state;
    uint32_t stack_before[8], stack_after[8];
    // The words at and above the stack pointer belong to the interrupted program. A call places
    // its own stack arguments and so must leave these eight as they were; they are read again
    // after both calls.
    ASSERT_EQ(Dbg_ReadWords(state, stack_before, before[13], 8), 0);
    // Six arguments use both ways of passing: the first four in r0 to r3, 5 and 6 on the stack.
    // Distinct values that add up to 21 make a lost or doubled argument show in the sum.
    const uint32_t args[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Dbg_CallTarget(state, symbol("zsum6"), 1, args, 6, 32, 0), PS_CallReturned);
    EXPECT_EQ(state->agent->call_result[4], 21u);
    EXPECT_EQ(registers(), before);
    EXPECT_EQ(Dbg_CallTarget(state, symbol("qsum6"), 1, args, 6, 0, 0), PS_CallReturned);
    EXPECT_EQ(state->agent->call_result[4], 21u);
    EXPECT_EQ(registers(), before);
    ASSERT_EQ(Dbg_ReadWords(state, stack_after, before[13], 8), 0);
    EXPECT_EQ(std::vector<uint32_t>(stack_after, stack_after + 8),
              std::vector<uint32_t>(stack_before, stack_before + 8));
    EXPECT_EQ(state->program_state, state_before);
    // Registers alone are not enough: the debugger's idea of where the program stands must also be
    // back at the place from which the call was made.
    EXPECT_EQ(state->current_frame->address, symbol("back"));

    // A call stopped at a breakpoint inside, finished by a later go.
    BreakPosition p{};
    p.kind = BreakPos_Address;
    // Two instructions have run at this point, so r0 holds 1 + 2 + 3 = 6 and the remaining three
    // arguments are still to be added. The final 21 shows that the interrupted call went on from
    // its own registers.
    p.address = symbol("zsum6") + 8;
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &p, 1, nullptr, nullptr, 0), 0);
    // The call reports the breakpoint as its result and stays open. The registers of the program
    // come back only when the later Dbg_Go ends it with PS_CallReturned, after which active_calls
    // is 0 again.
    EXPECT_EQ(Dbg_CallTarget(state, symbol("zsum6"), 1, args, 6, 32, 0), PS_Breakpoint);
    EXPECT_EQ(pc(), symbol("zsum6") + 8);
    ASSERT_EQ(Dbg_DeleteBreakPoint(state, &p), 0);
    int out = -1;
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_CallReturned);
    EXPECT_EQ(state->agent->call_result[4], 21u);
    EXPECT_EQ(registers(), before);
    EXPECT_EQ(state->agent->active_calls, 0);
    // The program itself goes on to its exit.
    ASSERT_EQ(Dbg_Go(state, &out), 0);
    EXPECT_EQ(out, PS_Stopped);
}

TEST_P(ZelModuleE2E, ExpressionsReadTheTargetAndCallItsFunctions) {
    start(false);
    ASSERT_EQ(go_to(symbol("back")), PS_Breakpoint);
    const std::vector<uint32_t> before = registers();
    // Evaluating gives a descriptor and fetching turns it into a value, so each expression passes
    // through both steps. Only the first word is returned, which is enough for the integers and
    // addresses used here.
    auto value = [&](const char *text) {
        ValueDescriptor d{};
        ValueRecord v{};
        EXPECT_EQ(Dbg_EvaluateString(state, state->current_frame, text, 0, &d), 0) << text;
        EXPECT_EQ(Dbg_FetchValue(state, &d, &v), 0) << text;
        return v.value[0];
    };
    // Registers, low-level names and memory.
    EXPECT_EQ(value("pc"), symbol("back"));
    EXPECT_EQ(value("sp"), before[13]);
    // Only the five mode bits are compared.
    EXPECT_EQ(value("psr") & 0x1F, before[16] & 0x1F);
    EXPECT_EQ(value("@zsum6"), symbol("zsum6"));
    EXPECT_EQ(value("*(char *)@chr"), uint32_t('!'));
    // Calls of the Quill and the Zel function through "@", with arguments;
    // the stack pointer and the registers are as before.
    EXPECT_EQ(value("@qsum6(1, 2, 3, 4, 5, 6)"), 21u);
    // The six arguments add up to 210 and the expression adds 1, so the result of a call is usable
    // inside a larger expression.
    EXPECT_EQ(value("/16 @qsum6(10, 20, 30, 40, 50, 60) + 1"), 211u);
    // The inner call gives 6, which becomes the sixth argument of the outer one: 1 + 2 + 3 + 4 + 5
    // + 6 = 21. Arguments already worked out for the outer call must survive the inner call's use
    // of the same registers and stack.
    EXPECT_EQ(value("@zsum6(1, 2, 3, 4, 5, @qsum6(1, 1, 1, 1, 1, 1))"), 21u);
    EXPECT_EQ(state->ops.StackPointer(state), before[13]);
    EXPECT_EQ(registers(), before);
    // A string argument is written below the stack and passed by its address.
    EXPECT_NE(value("@zsum6(\"abc\", 0, 0, 0, 0, 0)"), 0u);
    EXPECT_EQ(state->ops.StackPointer(state), before[13]);
}

TEST_P(ZelModuleE2E, DeepFramesUnwindToTheOutermostCaller) {
    start(false);
    // fc + 12 is its BL tb, after the three instructions that build the frame. The frame pointer
    // is then fc's own, and no deeper call has begun.
    const uint32_t deep = symbol("fc") + 12;
    ASSERT_EQ(go_to(deep), PS_Breakpoint);
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    FrameRecord f = *state->current_frame;
    chain.emplace_back(f.address, f.words[1]);
    int last = 0;
    for (int i = 0; i < 8; ++i) {
        FrameRecord next{};
        // CallerFrame returns 0 while there is a caller and otherwise the reason for ending. The
        // last answer is kept, so the test can tell a proper end at the stack base from another
        // error. The bound of 8 ends a chain that runs in a circle.
        if ((last = state->ops.CallerFrame(state, &f, &next))) break;
        chain.emplace_back(next.address, next.words[1]);
        f = next;
    }
    EXPECT_EQ(last, ErrMess_AtStackBase);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0].first, deep);
    EXPECT_EQ(chain[1].first, symbol("fb") + 16);  // after BL fc
    EXPECT_EQ(chain[2].first, symbol("fa") + 16);
    EXPECT_EQ(chain[3].first, symbol("four") + 4);
    // start clears r11 before its first call, so the outermost frame has base 0, and that is where
    // the unwinding ends.
    EXPECT_EQ(chain[3].second, 0u);
    // Each base is the frame pointer its procedure set: 4 below the stack at its entry.
    EXPECT_EQ(chain[2].second, 0x40000u - 4);
    EXPECT_EQ(chain[1].second, chain[2].second - 16);
    EXPECT_EQ(chain[0].second, chain[1].second - 24);
    // fb saved r4 and r5 below its frame words.
    FrameRecord fb{};
    fb.words[0] = 0;
    fb.words[1] = chain[1].second;
    uint32_t slot = 0;
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &fb, 4, &slot), 0);
    // The store multiple puts the lowest register at the lowest address. Down from the base lie
    // pc, lr, ip, fp, r5 and r4, so r4 is five words below it, at -20.
    EXPECT_EQ(slot, chain[1].second - 20);
}

// Quill procedures that pushed the link register, called by a calling-
// standard procedure, unwind to the outermost caller.
TEST_P(ZelModuleE2E, QuillPushFramesUnwindToTheOutermostCaller) {
    start(false);
    // qdeep has called a leaf since its push: the link register no longer
    // holds its return.
    ASSERT_EQ(go_to(symbol("qdeep") + 22), PS_Breakpoint);
    FrameRecord f = *state->current_frame;
    // The frame found here is of another kind than the calling-standard ones: 4 marks frames that
    // are unwound through the pushed link register, while the frame-base tests below expect 2.
    EXPECT_EQ(f.words[0], 4u);
    std::vector<std::pair<uint32_t, uint32_t>> chain{{f.address, f.words[1]}};
    int last = 0;
    for (int i = 0; i < 8; ++i) {
        FrameRecord next{};
        if ((last = state->ops.CallerFrame(state, &f, &next))) break;
        // A return address into Quill code has bit 0 set to carry the instruction set. It is
        // cleared here because the expected addresses are built from even symbol values.
        chain.emplace_back(next.address & ~1u, next.words[1]);
        f = next;
    }
    EXPECT_EQ(last, ErrMess_AtStackBase);
    // zq's base is 0x3FFFC and its four pushed words leave the stack at 0x3FFF0. QENTER pushes one
    // word, to 0x3FFEC, then three more, and sets r11 to the stack pointer plus 12, which is
    // 0x3FFEC again. Each Quill base thus lies 16 below its caller's: qpush 0x3FFEC, qdeep
    // 0x3FFDC.
    const uint32_t zq = 0x40000 - 4, qpush = zq - 16, qdeep = qpush - 16;
    EXPECT_EQ(chain, (std::vector<std::pair<uint32_t, uint32_t>>{{symbol("qdeep") + 22, qdeep},
                                                                 {symbol("qpush") + 22, qpush},
                                                                 {symbol("zbx"), zq},
                                                                 {symbol("four") + 8, 0}}));
}

TEST_P(ZelModuleE2E, BankedRegistersAgreeWithTheSimulator) {
    start(false);
    const uint32_t v = 0x1234567;
    ASSERT_EQ(Dbg_WriteRegister(state, 9, &v, 17), 0);
    uint32_t fiq[8] = {}, svc9 = 0;
    // The simulator is asked directly through its own vector, past the debugger's cache, so the
    // test sees what really reached the bank. Bit n of the mask selects register n: 0x200 is r9.
    ASSERT_EQ(vector->CPURead(state->module_handle, 17, 0x200, fiq), 0);
    EXPECT_EQ(fiq[0], v);
    ASSERT_EQ(vector->CPURead(state->module_handle, 19, 0x200, &svc9), 0);
    // FIQ has its own r9, so the supervisor's must not have changed.
    EXPECT_NE(svc9, v);
    const uint32_t sp_irq = 0x3000;
    ASSERT_EQ(Dbg_WriteRegister(state, 13, &sp_irq, 18), 0);
    uint32_t irq[3] = {};
    // The mask has bits 13, 14 and 18 set and so returns three words. They are compared with the
    // three registers in which IRQ differs from supervisor mode, in the same order.
    ASSERT_EQ(vector->CPURead(state->module_handle, 18, 0x46000, irq), 0);
    uint32_t mine[3] = {};
    ASSERT_EQ(Dbg_ReadModeRegisters(state, mine, 18, 19), 0);
    EXPECT_EQ(std::vector<uint32_t>(mine, mine + 3), std::vector<uint32_t>(irq, irq + 3));
    EXPECT_EQ(mine[0], sp_irq);
    ASSERT_EQ(Dbg_ReadModeRegisters(state, fiq, 17, 19), 0);
    // Read relative to mode 19, the FIQ set begins at r8, so r9 is element 1. In the full set read
    // further down it is element 9.
    EXPECT_EQ(fiq[1], v);
    // Abort's short number reaches the simulator as 23.
    const uint32_t lr_abt = 0x5550;
    ASSERT_EQ(Dbg_WriteRegister(state, 14, &lr_abt, 7), 0);
    uint32_t abt = 0;
    ASSERT_EQ(vector->CPURead(state->module_handle, 23, 0x4000, &abt), 0);
    EXPECT_EQ(abt, lr_abt);
    // Into FIQ by the status: the cache takes FIQ's r8 to r14.
    const uint32_t status = (registers()[16] & ~0x1Fu) | 17;
    ASSERT_EQ(Dbg_WriteRegister(state, 16, &status, 19), 0);
    EXPECT_EQ(Dbg_CurrentMode(state), 17u);
    EXPECT_EQ(registers().size(), 18u);
    uint32_t now[18] = {};
    ASSERT_EQ(Dbg_ReadModeRegisters(state, now, 17, 17), 0);
    EXPECT_EQ(now[9], v);
}

TEST_P(ZelModuleE2E, FrameBaseTableFramesFromTheDebugData) {
    start(false);
    // tb is three instructions long, 12 bytes, and leaves r11 as it found it. Following the frame
    // pointer from here would find fc's frame and miss tb's own.
    const uint32_t tb = symbol("tb");
    // tb keeps no frame pointer: its debug data says where the frame is.
    char text[512];
    // Both entries name the same address. Before the push the link register's slot is at sp - 4;
    // the push of r4, fp and lr then lowers sp by 12, so the slot is at sp + 8. The second entry
    // starts at tb + 4, the first address at which the push has been done.
    std::snprintf(text, sizeof text,
                  "loc @fb base=%#x\n"
                  "  entry %#x %#x -4\n"
                  "  entry %#x %#x 8\n"
                  "end\n"
                  "unit name=t.c lang=1 low=%#x high=%#x {\n"
                  "  subprogram name=tb low=%#x high=%#x frame=@fb fixed=0x0\n"
                  "}\n",
                  tb, tb, tb + 4, tb + 4, tb + 12, tb, tb + 12, tb, tb + 12);
    DebugWriter w;
    w.big = GetParam();
    w.parse(text);
    // Symbols only: an image of tb alone, named where its table starts.
    ImageWriter image_writer;
    image_writer.big = GetParam();
    image_writer.entry = tb;
    // The twelve zero bytes only give the image its extent. Dbg_ReadSymbols takes the symbols and
    // debug data, while the program's real code was put in the target by start().
    image_writer.segments.push_back({tb, std::vector<uint8_t>(12, 0), 0, false});
    image_writer.symbols.push_back({"tb", tb, 0});
    for (const auto &[name, section] : w.build()) image_writer.sections.push_back({name, 0, section});
    const std::vector<uint8_t> bytes = image_writer.elf();
    linker.write("tb.dbg", std::string(bytes.begin(), bytes.end()));
    ImageRecord *debug = nullptr;
    ASSERT_EQ(Dbg_ReadSymbols(state, (linker.dir / "tb.dbg").c_str(), &debug), 0);
    ASSERT_EQ(go_to(tb + 4), PS_Breakpoint);
    const std::vector<uint32_t> r = registers();
    FrameRecord f = *state->current_frame;
    EXPECT_EQ(f.words[0], 2u);
    EXPECT_EQ(f.words[1], r[13] + 8);  // the saved link register
    uint32_t slot = 0;
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &f, 4, &slot), 0);
    // r4 is the lowest register of the push and so lies exactly at the stack pointer.
    EXPECT_EQ(slot, r[13]);
    std::vector<uint32_t> returns;
    int last = 0;
    for (int i = 0; i < 8; ++i) {
        FrameRecord next{};
        if ((last = state->ops.CallerFrame(state, &f, &next))) break;
        returns.push_back(next.address);
        f = next;
    }
    EXPECT_EQ(last, ErrMess_AtStackBase);
    // The first caller comes from the table and the rest from frame pointers. fc + 16 in front
    // shows that the change from one kind of frame to the other neither skips nor repeats a
    // procedure.
    EXPECT_EQ(returns,
              (std::vector<uint32_t>{symbol("fc") + 16, symbol("fb") + 16, symbol("fa") + 16, symbol("four") + 4}));
}

// The frame base counts from the register its location names: sp as
// before, or fp and ip, in a location list or as one expression.
TEST_P(ZelModuleE2E, FrameBaseFromTheRegisterTheDebugDataNames) {
    // This first session only serves to look up tb, whose address is the same each time the image
    // is loaded.
    start(false);
    const uint32_t tb = symbol("tb");
    const struct {
        const char *list_register;  // "" for DW_OP_fbreg, else " breg=N"
        const char *frame;          // the subprogram's frame attribute
        int base;                   // register number
    } cases[] = {
        {"", "@fb", 13},         {" breg=13", "@fb", 13}, {" breg=11", "@fb", 11},
        {" breg=12", "@fb", 12}, {"", "breg11:8", 11},    {"", "breg13:8", 13},
    };
    for (const auto &c : cases) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "loc @fb base=%#x\n"
                      "  entry %#x %#x -4%s\n"
                      "  entry %#x %#x 8%s\n"
                      "end\n"
                      "unit name=t.c lang=1 low=%#x high=%#x {\n"
                      "  subprogram name=tb low=%#x high=%#x frame=%s fixed=0x0\n"
                      "}\n",
                      tb, tb, tb + 4, c.list_register, tb + 4, tb + 12, c.list_register, tb, tb + 12, tb, tb + 12,
                      c.frame);
        DebugWriter w;
        w.big = GetParam();
        w.parse(text);
        ImageWriter image_writer;
        image_writer.big = GetParam();
        image_writer.entry = tb;
        image_writer.segments.push_back({tb, std::vector<uint8_t>(12, 0), 0, false});
        image_writer.symbols.push_back({"tb", tb, 0});
        for (const auto &[name, section] : w.build()) image_writer.sections.push_back({name, 0, section});
        const std::vector<uint8_t> bytes = image_writer.elf();
        linker.write("tb.dbg", std::string(bytes.begin(), bytes.end()));
        // A new session for each case, because symbols read for the case before would still
        // describe tb, and because the program has to run up to tb once more.
        start(false);
        ImageRecord *debug = nullptr;
        ASSERT_EQ(Dbg_ReadSymbols(state, (linker.dir / "tb.dbg").c_str(), &debug), 0) << c.frame;
        ASSERT_EQ(go_to(tb + 4), PS_Breakpoint);
        const std::vector<uint32_t> r = registers();
        const FrameRecord f = *state->current_frame;
        EXPECT_EQ(f.words[0], 2u) << c.frame << c.list_register;
        // At tb + 4 the three registers differ: sp is 0x3FFBC, fp is fc's 0x3FFD4 and ip is
        // 0x3FFD8, the stack at fc's entry. A base counted from the wrong register therefore can't
        // give the expected sum.
        EXPECT_EQ(f.words[1], r[size_t(c.base)] + 8) << c.frame << c.list_register;
        // A variable's offset counts from the frame base, not from the register: 8 - 4 leaves the
        // register plus 4.
        EXPECT_EQ(state->ops.FrameOffsetAddress(state, &f, -4), r[size_t(c.base)] + 4) << c.frame << c.list_register;
    }
}

TEST_P(ZelModuleE2E, RegisterVariablesReadTheSimulator) {
    start(false);
    ASSERT_EQ(go_to(symbol("one")), PS_Breakpoint);
    // Register variables are looked up in the root's hash image, not in the loaded program, so
    // they are found whatever names the program has.
    ImageRecord *hash = state->root->hash_image;
    auto value = [&](const char *name) {
        SymbolRecord *s = nullptr;
        EXPECT_EQ(Dbg_FindBlockSymbol(hash, name, &Dbg_SymbolTableOf(hash)->root->block, &s), 0) << name;
        ValueDescriptor d{};
        ValueRecord v{};
        // A failed lookup is already recorded; the guard keeps the null symbol from being used and
        // lets the other names be tried.
        if (s) {
            EXPECT_EQ(Dbg_SymbolDescriptor(state, nullptr, s, &d), 0);
            EXPECT_EQ(Dbg_FetchValue(state, &d, &v), 0) << name;
        }
        return v.value[0];
    };
    const std::vector<uint32_t> r = registers();
    EXPECT_EQ(value("pc"), symbol("one"));
    EXPECT_EQ(value("PC"), pc());
    EXPECT_EQ(value("sp"), 0x40000u);  // as the program set it
    EXPECT_EQ(value("r13"), r[13]);
    EXPECT_EQ(value("fp"), 0u);
    EXPECT_EQ(value("psr"), r[16]);
    EXPECT_EQ(value("psr") & 0x1F, state->ops.CurrentMode(state));
    // Memory through a descriptor: the program's first instruction word.
    ValueDescriptor word{};
    word.type = Dbg_BaseTypeWord(BaseType_UnsignedInt);
    word.storage = Storage_Memory;
    word.location[0] = symbol("start");
    ValueRecord v{};
    ASSERT_EQ(Dbg_FetchValue(state, &word, &v), 0);
    uint32_t direct = 0;
    ASSERT_EQ(Dbg_ReadWord(state, &direct, symbol("start")), 0);
    EXPECT_EQ(v.value[0], direct);
    // The mask leaves out the condition and the 12-bit immediate, since 0x40000 can be encoded
    // with more than one rotation. What remains is MOV with destination r13. Reading it correctly
    // in both byte orders shows that memory words are swapped when needed.
    EXPECT_EQ(v.value[0] & 0x0FFFF000u, 0x03A0D000u);  // MOV sp, #imm
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ZelModuleE2E, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Big" : "Little"; });

}  // namespace
}  // namespace zeltest
