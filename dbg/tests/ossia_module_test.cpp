// The Ossia module on the fake target with one Zel and one Ossia module:
// its opening, the bank cache, the register views and their texts,
// bank-marked reads and writes, the start state after a load, the live
// frame only, disassembly, and breakpoint stops and steps on its own pc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbg/module/modules.h"
#include "dbg/run/breakpoints.h"
#include "dbg/module/disasm.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"
#include "dbg/run/regfmt.h"
#include "dbg/tests/ossia_fixture.h"
#include "dbg/toolbox_start.h"

namespace zeltest {
namespace {

class OssiaModule : public OssiaFixture {
  protected:
    // Every shown row of a view as "name=text", through the row's formatter.
    std::vector<std::string> view(uint32_t mode, const char *option = nullptr) {
        const RegisterDesc *rows = nullptr;
        int count = 0;
        EXPECT_EQ(Dbg_RegisterNames(osa, &rows, &count, option, mode, mode), 0);
        uint32_t values[64] = {};
        EXPECT_EQ(Dbg_ReadModeRegisters(osa, values, mode, mode), 0);
        std::vector<std::string> out;
        const uint32_t *v = values;
        for (int i = 0; i < count; ++i) {
            char text[RegFmt_TextMax] = {};
            uint32_t words[4] = {};
            std::copy(v, v + (rows[i].size + 3) / 4, words);
            EXPECT_EQ(rows[i].formatter(osa, 1, text, words, rows[i].argument), 0) << rows[i].name;
            out.push_back(std::string(rows[i].name) + "=" + text);
            v += (rows[i].size + 3) / 4;
        }
        return out;
    }

    // A register variable of the Ossia, through the values layer.
    ValueDescriptor variable(const char *name) {
        ImageRecord *hash = state->root->hash_image;
        SymbolRecord *s = nullptr;
        ValueDescriptor d{};
        EXPECT_EQ(Dbg_FindBlockSymbol(hash, name, &Dbg_SymbolTableOf(hash)->root->block, &s), 0) << name;
        if (s) {
            EXPECT_EQ(Dbg_SymbolDescriptor(osa, nullptr, s, &d), 0) << name;
        }
        return d;
    }
    uint32_t read(const char *name) {
        const ValueDescriptor d = variable(name);
        ValueRecord v{};
        EXPECT_EQ(Dbg_FetchValue(osa, &d, &v), 0) << name;
        return v.value[0];
    }
    int write(const char *name, uint32_t value) {
        const ValueDescriptor d = variable(name);
        ValueDescriptor source{};
        const ValueRecord v{Dbg_BaseTypeWord(BaseType_UnsignedInt), {value, 0, 0, 0}};
        Dbg_ValueToConstant(&source, &v);
        return Dbg_StoreValue(osa, &d, &source);
    }
    std::string shown(const char *name) {
        ValueDescriptor d = variable(name);
        char text[256] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        EXPECT_EQ(Dbg_FormatValue(osa, &d, nullptr, nullptr, nullptr, &b), 0);
        return text;
    }

    // After a load and a first run of the Zel, as a session starts.
    void load_and_run_once() {
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(state, image_path().c_str(), &image), 0);
        fake.run_to_points = true;
        int out = 0;
        ASSERT_EQ(Dbg_Go(state, &out), 0);
        EXPECT_EQ(osa->program_state, PS_Waiting);
    }

    int break_at(uint32_t address) {
        BreakPosition at{};
        at.kind = BreakPos_Address;
        at.address = address;
        return Dbg_SetBreakPoint32(osa, &at, 1, nullptr, nullptr, 0);
    }
};

TEST_F(OssiaModule, OpensAsItsOwnProcessor) {
    EXPECT_EQ(osa->kind_tag, 0x4F7361u);
    EXPECT_STREQ(osa->name, "osa_1");
    EXPECT_STREQ(state->name, "ZEL_1");
    EXPECT_EQ(osa->module_capabilities, ModuleCap_Registers | ModuleCap_Execution);
    EXPECT_TRUE(fake.logged("CPURead 0 0x7"));  // bank 0 raw at the opening
    EXPECT_EQ(osa->ops.CurrentPC(osa), 0x40u);
    EXPECT_EQ(osa->ops.InstructionWidth(osa), 32);
    EXPECT_EQ(osa->ops.StackPointer(osa), 0u);
    // No floating point, no coprocessor descriptions, no target calls.
    uint32_t block[40];
    const RegisterDesc *rows;
    int count;
    EXPECT_EQ(Dbg_ReadFPRegisters(osa, block), ErrMess_NoFP);
    EXPECT_EQ(Dbg_FPRegisterNames(osa, &rows, &count, nullptr), ErrMess_NoFP);
    EXPECT_EQ(Dbg_CoprocessorDescription(osa, &rows, &count, nullptr, 8), ErrMess_CoProUnknown);
    EXPECT_EQ(Dbg_ReadCoprocessor(osa, block, 8), ErrMess_CoProUnknown);
    EXPECT_EQ(Dbg_CallTarget(osa, 0x8000, 0, nullptr, 0, 32, 0), ErrMess_BadStatusForGo);
}

TEST_F(OssiaModule, RegisterVariables) {
    auto &b = fake.ossia_banks;
    for (uint32_t n = 0; n < 16; ++n) b[1][n] = 0x100 + n;
    osa->ops.InvalidateRegisters(osa);
    const std::pair<const char *, uint32_t> rows[] = {
        {"a0", 0x100}, {"x0", 0x104}, {"y2", 0x10A},    {"z3", 0x10F},    {"d0", 0x100},          {"d15", 0x10F},
        {"X1", 0x105}, {"D7", 0x107}, {"osa_pc", 0x40}, {"OSA_PC", 0x40}, {"osa_psr", 0xA9800041}};
    for (const auto &[name, value] : rows) EXPECT_EQ(read(name), value) << name;
    EXPECT_EQ(shown("osa_psr"), "%NzCv_SNszscSV_LV_BdauhsE");
    // Writing "osa_pc" changes bank 0 register 2 of the target; the general registers are bank 1's.
    ASSERT_EQ(write("osa_pc", 0x48), 0);
    EXPECT_EQ(fake.ossia_pc(), 0x48u);
    EXPECT_EQ(read("OSA_PC"), 0x48u);
    ASSERT_EQ(write("OSA_PSR", 1), 0);
    EXPECT_EQ(fake.ossia_banks[0][1], 1u);
    ASSERT_EQ(write("y1", 0x99), 0);
    EXPECT_EQ(fake.ossia_banks[1][9], 0x99u);
    // The accessors keep to their own processor whichever state reads them.
    ValueDescriptor d = variable("osa_pc");
    ValueRecord v{};
    ASSERT_EQ(Dbg_FetchValue(state, &d, &v), 0);
    EXPECT_EQ(v.value[0], 0x48u);
}

TEST(OssiaModules, NumberedByTheirKind) {
    load_test_catalogue();
    FakeTarget fake;
    fake.add_ossia("", 0x21);
    fake.add_module("ZEL", "", 0x11);
    fake.add_module("Ossia", "", 0x23);  // answered from the Zel registers: only its name counts
    CaptureHost host;
    ProcessorState *state = nullptr;
    ASSERT_EQ(Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr), 0);
    EXPECT_STREQ(state->name, "osa_1");
    EXPECT_STREQ(Dbg_ProcessorForHandle(state, 0x11)->name, "ZEL_1");
    EXPECT_STREQ(Dbg_ProcessorForHandle(state, 0x23)->name, "osa_2");
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
}

TEST_F(OssiaModule, BankCacheReadsWhatIsStale) {
    fake.log.clear();
    ASSERT_EQ(osa->ops.RefreshRegisters(osa, 0), 0);
    // Bank 0 is valid from the opening; the others are read once.
    EXPECT_EQ(fake.log,
              (std::vector<std::string>{"CPURead 1 0xffff", "CPURead 2 0xf", "CPURead 4 0xff", "CPURead 6 0xfff"}));
    fake.log.clear();
    ASSERT_EQ(osa->ops.RefreshRegisters(osa, 0), 0);
    EXPECT_TRUE(fake.log.empty());
    ASSERT_EQ(osa->ops.InvalidateRegisters(osa), 0);
    ASSERT_EQ(osa->ops.RefreshRegisters(osa, 0), 0);
    EXPECT_EQ(fake.log.front(), "CPURead 0 0x6");  // the id is not read again
    EXPECT_EQ(fake.log.size(), 5u);
    fake.log.clear();
    fake.ossia_banks[1][3] = 0x3333;
    ASSERT_EQ(osa->ops.RefreshRegisters(osa, 1), 0);  // all: read again
    EXPECT_EQ(fake.log.size(), 5u);
    uint32_t word = 0;
    osa->ops.FrameRegisterWord(osa, &word, 3, 0);
    EXPECT_EQ(word, 0x3333u);
    EXPECT_EQ(osa->ops.FlushRegisters(osa), 0);
}

TEST_F(OssiaModule, QEVErrorsStopTheRefresh) {
    osa->ops.InvalidateRegisters(osa);
    fake.vec.CPURead = [](QEVHandle, uint32_t mode, uint32_t, uint32_t *) -> int32_t {
        return mode == 2 ? QEVError_BadCPUStateSetting : 0;
    };
    EXPECT_EQ(osa->ops.RefreshRegisters(osa, 0), QEVError_BadCPUStateSetting);
}

TEST_F(OssiaModule, SpecialView) {
    EXPECT_EQ(view(0), (std::vector<std::string>{"id=12/34/567/8", "psr=%NzCv_SNszscSV_LV_BdauhsE", "pc=0x00000040"}));
    EXPECT_EQ(view(0, "/raw"), (std::vector<std::string>{"id=0x12345678", "psr=0xa9800041", "pc=0x00000040"}));
}

TEST_F(OssiaModule, GeneralRegisterView) {
    auto &b = fake.ossia_banks;
    b[1][0] = 0x12345678;  // a0: renamed to a3, top bits 0x7f
    b[2][0] = 0x34 | 0x01 << 8 | 0x02 << 16;
    b[4][0] = 0x7F000000;
    b[1][1] = 0x00001111;  // a1: high half empty
    b[1][2] = 0xABCD0000;  // a2: low half empty
    b[1][4] = 0xCAFEBABE;  // x0: high half empty, renamed to z3
    b[2][1] = 0xF5;
    b[1][5] = 0x0000FFFF;  // x1: both halves
    b[0][1] = 5;
    osa->ops.InvalidateRegisters(osa);
    const std::vector<std::string> rows = view(1);
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0], "a0=7f12345678 a3");
    EXPECT_EQ(rows[1], "a1=------1111");
    EXPECT_EQ(rows[2], "a2=00abcd----");
    EXPECT_EQ(rows[4], "x0=  ----babe z3");
    EXPECT_EQ(rows[5], "x1=  0000ffff");
    EXPECT_EQ(rows[16], "pc=0x00000040");
    EXPECT_EQ(rows[17], "psr=%nzcv_snszscsv_lv_bdauHsE");
    const std::vector<std::string> half = view(1, "/half");
    ASSERT_EQ(half.size(), 18u);
    EXPECT_EQ(half[0], "a0=7f 1234 5678 a3");
    EXPECT_EQ(half[1], "a1=-- ---- 1111");
    EXPECT_EQ(half[4], "x0=   ---- babe z3");
    EXPECT_EQ(half[5], "x1=   0000 ffff");
    // The current mode is this view.
    EXPECT_EQ(Dbg_CurrentMode(osa), 1u);
    EXPECT_EQ(view(QEVMode_Current), rows);
}

TEST_F(OssiaModule, ReorderBufferOutputLoopAndStatisticsViews) {
    auto &b = fake.ossia_banks;
    b[3][0] = 0x050B;  // x1, the low word, both halves present
    b[3][2] = 0x000D;  // a0 whole, high half only
    b[4][0] = 0xAAAA5555;
    b[4][2] = 0x12340000;
    b[5][0] = 0x1 | 0x4 | 0x10000;  // o0, o2 and ux hold values
    b[5][1] = 0x10042;              // the hold latch
    b[5][2] = 0xBEEF;
    b[5][3] = 0x1234;
    b[6] = {0x100, 0x200, 0x10, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xEEEEEEEE, 0xABCD};
    b[7] = {3, 4294967295u, 100, 0};
    osa->ops.InvalidateRegisters(osa);
    const std::vector<std::string> rob = view(3);
    ASSERT_EQ(rob.size(), 11u);
    EXPECT_EQ(rob[0], "m0=x1.l aaaa 5555");
    EXPECT_EQ(rob[1], "m1=--    --------");
    EXPECT_EQ(rob[2], "m2=a0   1234----");
    EXPECT_EQ(rob[8], "ux=beef");
    EXPECT_EQ(rob[9], "uy=----");
    const std::vector<std::string> fifo = view(5);
    ASSERT_EQ(fifo.size(), 9u);
    EXPECT_EQ(fifo[0], "o0=aaaa5555");
    EXPECT_EQ(fifo[1], "o1=--------");
    EXPECT_EQ(fifo[2], "o2=12340000");
    EXPECT_EQ(fifo[8], "holdlatch=----0042");
    EXPECT_EQ(view(6), (std::vector<std::string>{"l0=0010 00000100 00000200", "l1=0000 00000000 00000000",
                                                 "l2=0000 00000000 00000000", "l3=abcd ffffffff eeeeeeee"}));
    fake.log.clear();
    EXPECT_EQ(view(7), (std::vector<std::string>{"ZELstall=3", "stallCount=4294967295", "cycle=100", "skipCount=0"}));
    EXPECT_TRUE(fake.logged("CPURead 7 0xf"));  // never cached
}

TEST_F(OssiaModule, ViewNamesOptionsAndUnknownViews) {
    const ModeTableRow *modes = nullptr;
    int count = 0;
    ASSERT_EQ(Dbg_ModeTable(osa, &modes, &count), 0);
    ASSERT_EQ(count, 6);
    const std::pair<const char *, uint32_t> expected[] = {{"Registers", 1}, {"Special", 0}, {"ROB", 3},
                                                          {"FIFO", 5},      {"Loop", 6},    {"Statistics", 7}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(modes[i].name, expected[i].first);
        EXPECT_EQ(modes[i].number, expected[i].second);
        EXPECT_EQ(Dbg_RegisterIndex(osa, expected[i].first), int32_t(expected[i].second));
    }
    EXPECT_EQ(Dbg_RegisterIndex(osa, "special"), 0);
    EXPECT_EQ(Dbg_RegisterIndex(osa, "User"), -1);
    const RegisterDesc *rows;
    uint32_t values[40];
    for (uint32_t mode : {2u, 4u, 8u, 200u}) {
        EXPECT_EQ(Dbg_RegisterNames(osa, &rows, &count, nullptr, mode, mode), ErrMess_BadMode) << mode;
        EXPECT_EQ(Dbg_ReadModeRegisters(osa, values, mode, mode), ErrMess_BadMode) << mode;
    }
    EXPECT_EQ(Dbg_RegisterNames(osa, &rows, &count, "/zpcs", 1, 1), ErrMess_BadFormat);
}

TEST_F(OssiaModule, BankMarkedModesReadAndWriteOneBank) {
    fake.ossia_banks[6][11] = 0x66;
    uint32_t out[16];
    std::fill(std::begin(out), std::end(out), 0xEEEEEEEE);
    ASSERT_EQ(Dbg_ReadModeRegisters(osa, out, 0xF06, 0xF06), 0);
    EXPECT_TRUE(fake.logged("CPURead 6 0xffff"));
    EXPECT_EQ(out[11], 0x66u);
    EXPECT_EQ(out[15], 0u);  // past the bank: room for 16 words all the same
    ASSERT_EQ(Dbg_ReadModeRegisters(osa, out, 0xF00, 0xF00), 0);
    EXPECT_EQ(out[0], 0x12345678u);

    // Writing bank 0 register 2 moves the pc, in the target and the cache.
    const uint32_t pc = 0x80;
    ASSERT_EQ(Dbg_WriteRegister(osa, 2, &pc, 0xF00), 0);
    EXPECT_EQ(fake.ossia_pc(), 0x80u);
    EXPECT_EQ(osa->ops.CurrentPC(osa), 0x80u);
    EXPECT_EQ(osa->current_frame->address, 0x80u);
    const uint32_t v = 0x1234;
    ASSERT_EQ(osa->ops.WriteCurrentRegister(osa, 15, &v), 0);
    EXPECT_EQ(fake.ossia_banks[1][15], 0x1234u);
    ASSERT_EQ(osa->ops.FrameRegisterValue(osa, 14, 0, 8, &v), 0);
    EXPECT_EQ(fake.ossia_banks[1][14], 0x1234u);
    // Views are read only; registers outside a bank do not exist.
    EXPECT_EQ(Dbg_WriteRegister(osa, 2, &pc, 1), ErrMess_BadMode);
    EXPECT_EQ(Dbg_WriteRegister(osa, 2, &pc, 0), ErrMess_BadMode);
    EXPECT_EQ(Dbg_WriteRegister(osa, 3, &pc, 0xF00), ErrMess_BadReg);
    EXPECT_EQ(Dbg_WriteRegister(osa, 0, &pc, 0xF08), ErrMess_BadMode);
    EXPECT_EQ(osa->ops.WriteCurrentRegister(osa, 16, &v), ErrMess_BadReg);
}

TEST_F(OssiaModule, ImageLoadSetsTheStartState) {
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, image_path().c_str(), &image), 0);
    EXPECT_EQ(fake.ossia_pc(), 0u);
    EXPECT_EQ(fake.ossia_banks[0][1], 5u);
    EXPECT_EQ(fake.ossia_banks[0][0], 0x12345678u);  // the id stays
    EXPECT_EQ(osa->ops.CurrentPC(osa), 0u);
    EXPECT_EQ(osa->current_frame->address, 0u);
    // A symbols-only read leaves it.
    fake.ossia_pc() = 0x44;
    Dbg_ReadSymbols(state, image_path().c_str(), &image);
    EXPECT_EQ(fake.ossia_pc(), 0x44u);
    // Images are loaded through the Zel only.
    EXPECT_EQ(Dbg_LoadImage(osa, image_path().c_str(), &image), ErrMess_BadStatusForGo);
}

TEST_F(OssiaModule, OneFrameOnly) {
    ASSERT_EQ(Dbg_SetContextFromPC(osa, osa->ops.CurrentPC(osa)), 0);
    FrameRecord frame{};
    ASSERT_EQ(Dbg_CurrentFrame(osa, &frame), 0);
    EXPECT_EQ(frame.address, 0x40u);
    EXPECT_EQ(frame.resolved, 1u);
    EXPECT_EQ(Dbg_FrameUp(osa, &frame), ErrMess_AtStackBase);
    FrameRecord copy{};
    osa->ops.CopyFrame(osa, &copy, &frame);
    EXPECT_EQ(osa->ops.SameFrame(osa, &copy, &frame), 1);
    EXPECT_EQ(osa->ops.FrameOffsetAddress(osa, &frame, 12), 12u);
    // A return point at the frame's word address, once.
    frame.address = 0x47;
    void *point = nullptr;
    ASSERT_EQ(osa->ops.SetReturnPoint(osa, &frame, &point), 0);
    EXPECT_EQ(point, &osa->return_point);
    EXPECT_TRUE(fake.logged("SetBreak 0x44 0 0"));
    fake.point_capacity = fake.points.size();
    EXPECT_EQ(osa->ops.SetReturnPoint(osa, &frame, &point), ErrMess_TooManyBreakPoints);
}

TEST_F(OssiaModule, DisassemblesOssiaInstructions) {
    char text[128] = {};
    TextBuffer buffer{text, sizeof text, 0, nullptr, 0};
    const uint32_t rsb = 0x38000000;  // little-endian target
    int size = 0;
    ASSERT_EQ(Dbg_DisassembleLine(osa, 0x40, 4, &rsb, nullptr, nullptr, &buffer, &size), 0);
    EXPECT_STREQ(text, "  rsb      a0.l,a0.l,a0.l");
    EXPECT_EQ(size, 4);
    // A full line buffer cuts the text.
    char small[16 + 8];
    std::memset(small, 'Z', sizeof small);
    TextBuffer cut{small, 16, 0, nullptr, 0};
    ASSERT_EQ(Dbg_DisassembleLine(osa, 0x40, 4, &rsb, nullptr, nullptr, &cut, &size), 0);
    EXPECT_EQ(std::string(small), "  rsb      a0.l");
    for (size_t i = 16; i < sizeof small; ++i) EXPECT_EQ(small[i], 'Z');
    // Zel code that drives the Ossia reads in its mnemonics while the toolbox runs.
    char zel[DISASM_BUFFER_SIZE];
    Disasm_Zel(0xEE023810, 0, zel, nullptr, nullptr, 1);
    EXPECT_STREQ(zel, "PRUN     r3");
}

TEST(OssiaModules, CoprocessorFormsEndWithTheToolbox) {
    load_test_catalogue();
    char zel[DISASM_BUFFER_SIZE];
    for (int round = 0; round < 2; ++round) {
        FakeTarget fake;
        fake.add_module("ZEL", "", 0x11);
        fake.add_ossia("", 0x22);
        CaptureHost host;
        ProcessorState *state = nullptr;
        ASSERT_EQ(Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr), 0);
        Disasm_Zel(0xEE023810, 0, zel, nullptr, nullptr, 1);
        EXPECT_STREQ(zel, "PRUN     r3");
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        Disasm_Zel(0xEE023810, 0, zel, nullptr, nullptr, 1);
        EXPECT_STREQ(zel, "MCR      p8,0x0,r3,c2,c0,0");
    }
}

TEST_F(OssiaModule, BreakpointStopOnItsOwnPc) {
    load_and_run_once();
    ASSERT_EQ(break_at(0x10), 0);
    int out = 0;
    ASSERT_EQ(Dbg_Go(osa, &out), 0);
    EXPECT_EQ(out, PS_Breakpoint);
    EXPECT_EQ(fake.ossia_pc(), 0x10u);
    EXPECT_EQ(osa->ops.CurrentPC(osa), 0x10u);
    EXPECT_EQ(osa->current_frame->address, 0x10u);
    EXPECT_TRUE(fake.logged("Execute 0x22"));
    EXPECT_EQ(state->program_state, PS_Waiting);  // the Zel was carried along
    // Without a point ahead the target's run ends the program.
    fake.ossia_run_limit = 8;
    ASSERT_EQ(Dbg_Go(osa, &out), 0);
    EXPECT_EQ(out, PS_Stopped);
}

TEST_F(OssiaModule, StepsAreTheTargets) {
    load_and_run_once();
    fake.log.clear();
    int out = 0;
    ASSERT_EQ(Dbg_Step(osa, 3, Run_Instructions, &out), 0);
    EXPECT_EQ(out, PS_StepDone);
    EXPECT_EQ(fake.ossia_pc(), 12u);
    EXPECT_EQ(fake.count("Step 0x22"), 3u);
    EXPECT_EQ(osa->current_frame->address, 12u);
    EXPECT_EQ(osa->step_flags & Run_Instructions, Run_Instructions);  // kept after the stop
}

TEST_F(OssiaModule, APointUnderThePcIsLiftedWhenTheStatusSaysSo) {
    load_and_run_once();
    ASSERT_EQ(break_at(0x0), 0);
    ASSERT_EQ(break_at(0x8), 0);
    // Status 5 after a load: no point is looked for, the run starts at once.
    int out = 0;
    fake.log.clear();
    ASSERT_EQ(Dbg_Go(osa, &out), 0);
    EXPECT_EQ(out, PS_Breakpoint);
    EXPECT_EQ(fake.ossia_pc(), 8u);
    EXPECT_FALSE(fake.logged("ClearBreak"));
    // Status 1: the point under the pc is lifted for one step, then the run goes on.
    const uint32_t status = 1, pc = 0;
    ASSERT_EQ(Dbg_WriteRegister(osa, 1, &status, 0xF00), 0);
    ASSERT_EQ(Dbg_WriteRegister(osa, 2, &pc, 0xF00), 0);
    fake.log.clear();
    ASSERT_EQ(Dbg_Go(osa, &out), 0);
    EXPECT_EQ(out, PS_Breakpoint);
    EXPECT_EQ(fake.ossia_pc(), 8u);
    EXPECT_TRUE(fake.logged("ClearBreak"));
    EXPECT_TRUE(fake.logged("Step 0x22"));
    EXPECT_TRUE(fake.logged("Execute 0x22"));
}

}  // namespace
}  // namespace zeltest
