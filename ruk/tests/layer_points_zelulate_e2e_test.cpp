// The point, memory and register windows on the simulator, loaded through
// the platform loader, with a program made by zelasm and zellink: one
// breakpoint shown in the source, disassembly and breakpoints windows and
// removed from any of them, a watchpoint that stops the program, memory in
// its three units edited and read back, and registers of the user mode and
// of a banked mode edited.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/memory.h"
#include "dbg/target/procmod.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

const char *const kProgram = R"(
        AREA    code, CODE, READONLY
        EXPORT  start
        ENTRY
start   MOV     r0, #1
        ADD     r0, r0, #2
        MOV     r1, #0x9000
        STR     r0, [r1]
loop    B       loop
        END
)";

// Marks for the current position are left out, so a program counter mark on a line does not count
// as a breakpoint.
std::vector<int32_t> break_marks(const VntWindow *record) {
    std::vector<int32_t> lines;
    for (const VntMark *m = record->marks; m; m = m->next)
        if (m->state != VntMark_Current) lines.push_back(m->line);
    return lines;
}

// Each test builds its own image and starts the layer afresh on the simulator. The window records
// are held by pointer, so references returned by open() stay good as the list grows, and the
// records outlive Vnt_Finalise in TearDown.
class PointsOnSimulator : public ::testing::Test {
  protected:
    Linker linker;
    CaptureHost host;
    RecordingFrontEnd front;
    zel::toolconf_table *config = nullptr;
    VntInitParams params;
    void *lib = nullptr;
    std::string path;
    std::vector<std::unique_ptr<TestWindow>> windows;

    // The steps depend on each other: the image must exist before it is loaded, and the
    // simulator's library must give its procedure vector before the layer starts. A failed
    // assertion ends SetUp early and TearDown still runs, which is why that tests config and lib
    // for null.
    void SetUp() override {
        load_layer_catalogues();
        linker.SetUp();
        linker.write("main.s", kProgram);
        link_test::RunResult a = linker.run("zelasm", {"-g", "-li", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        link_test::RunResult l = linker.link({"-elf", "-o", "image", "main.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        path = (linker.dir / "image").string();
        lib = zel::dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        config = zel::toolconf_new(-1);
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        params.config = config;
        params.vector = get();
        Vnt_SetFrontEnd(&front);
        ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
        // The source window is opened by the bare name main.s, so the directory holding the file
        // is made known first.
        ASSERT_EQ(Vnt_AddPath(linker.dir.string().c_str()), 0);
        ASSERT_EQ(Vnt_LoadFileExt(path.c_str(), 0, 0), 0) << last_error_text();
    }

    // The layer is shut down while the simulator's library is still loaded, because the vector it
    // was given points into that library; unloading first would leave it calling code that is
    // gone.
    void TearDown() override {
        Vnt_Finalise(1);
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        if (config) zel::toolconf_free(config);
        if (lib) zel::dl_free(lib);
        linker.TearDown();
    }

    // A name that is not found fails the test but still returns 0, so later errors in the same
    // test may follow from that one.
    uint32_t symbol(const char *name) {
        uint32_t address = 0;
        int kind = 0;
        EXPECT_NE(Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), name, &kind, &address),
                  nullptr)
            << name;
        return address;
    }

    // The title is set before the window is created because for a source window it is the input
    // that names the file.
    TestWindow &open(WindowType kind, int32_t argument = 0, const char *title = nullptr) {
        windows.push_back(std::make_unique<TestWindow>(kind, argument));
        TestWindow &w = *windows.back();
        if (title) w->title = title;
        EXPECT_EQ(Vnt_NewWindow(w.get()), 0) << kind << ": " << last_error_text();
        return w;
    }
    // Lines count from 0 here and from 1 in edit() and in the line references, so the word at
    // address A is filled as line A / 4 and edited as line A / 4 + 1. The number of lines really
    // filled is dropped.
    int fill(TestWindow &w, int32_t first, int32_t count) {
        int32_t n = count;
        return Vnt_FillBuffers(w.get(), first, &n);
    }
    int edit(TestWindow &w, int32_t line, const char *text) {
        return Vnt_UpdateObject(w.get(), line, text, std::strlen(text), 2);
    }
};

TEST_F(PointsOnSimulator, OneBreakpointInEveryWindowRemovedFromAny) {
    TestWindow &source = open(WT_Source, 0, "main.s");
    const uint32_t start = symbol("start");
    TestWindow &disass = open(WT_Disass, int32_t(start));
    TestWindow &list = open(WT_Breakpoints);
    ASSERT_EQ(fill(source, 0, 10), 0) << last_error_text();
    // The window picks its own first line on opening, numbered from 1, and the fill wants it
    // numbered from 0.
    ASSERT_EQ(fill(disass, disass->first_filled - 1, 8), 0) << last_error_text();

    // The ADD on line 6 of the source.
    const VntLineRef at_source{source.get(), 6, 0};
    ASSERT_EQ(Vnt_SetBreak(&at_source, nullptr, 1, nullptr, 0), 0) << last_error_text();
    EXPECT_EQ(break_marks(source.get()), (std::vector<int32_t>{6}));
    int32_t add_line = 0;
    // The ADD is the second instruction, 4 bytes after start. The layer translates the address to
    // a line, so the test does not depend on how the disassembly is numbered.
    ASSERT_EQ(Vnt_AsmAddrToLine(disass.get(), start + 4, &add_line), 0);
    EXPECT_EQ(break_marks(disass.get()), (std::vector<int32_t>{add_line}));
    int32_t count = 0;
    Vnt_BreakCount(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list->line_count, 1);
    ASSERT_EQ(fill(list, 0, 10), 0);
    const std::vector<std::string> shown = lines_of(list->values);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].substr(0, 14), "ZEL_1:        ") << shown[0];  // the simulator does not tell the kind
    EXPECT_NE(shown[0].find("main.s:6"), std::string::npos) << shown[0];

    VntBreakStatus status{};
    ASSERT_EQ(Vnt_BreakStatus(&at_source, nullptr, &status), 0);
    EXPECT_EQ(status.line, 6);
    ASSERT_NE(status.file, nullptr);
    EXPECT_NE(std::string(status.file).find("main.s"), std::string::npos);

    // A line without a breakpoint.
    const VntLineRef empty_line{source.get(), 5, 0};
    EXPECT_EQ(Vnt_ClearBreak(&empty_line, nullptr), WErrMess_NoSuchBreak);

    // Cleared from the disassembly window: gone everywhere.
    const VntLineRef at_disass{disass.get(), add_line, 0};
    ASSERT_EQ(Vnt_ClearBreak(&at_disass, nullptr), 0) << last_error_text();
    EXPECT_TRUE(break_marks(source.get()).empty());
    EXPECT_TRUE(break_marks(disass.get()).empty());
    EXPECT_EQ(list->line_count, 0);

    // Set from the disassembly window, cleared from the breakpoints window.
    ASSERT_EQ(Vnt_SetBreak(&at_disass, nullptr, 1, nullptr, 0), 0) << last_error_text();
    EXPECT_EQ(break_marks(source.get()), (std::vector<int32_t>{6}));
    EXPECT_EQ(list->line_count, 1);
    const VntLineRef at_list{list.get(), 1, 0};
    ASSERT_EQ(Vnt_ClearBreak(&at_list, nullptr), 0) << last_error_text();
    EXPECT_TRUE(break_marks(source.get()).empty());
    EXPECT_TRUE(break_marks(disass.get()).empty());
    Vnt_BreakCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(PointsOnSimulator, AWatchpointOnAWordStopsTheProgram) {
    TestWindow &memory = open(WT_Memory, 0x9000);
    TestWindow &watches = open(WT_Watchpoints);
    ASSERT_EQ(Vnt_SetWatch(memory.get(), 0x9000 / 4 + 1, nullptr, nullptr, 1, nullptr), 0) << last_error_text();
    EXPECT_EQ(watches->line_count, 1);
    ASSERT_EQ(fill(watches, 0, 4), 0);
    EXPECT_NE(lines_of(watches->values).at(0).find("0x009000"), std::string::npos) << lines_of(watches->values)[0];
    VntWatchStatus status{};
    ASSERT_EQ(Vnt_WatchStatus(memory.get(), 0x9000 / 4 + 1, nullptr, &status), 0);
    EXPECT_STREQ(status.expression, "0x009000");

    int32_t state = -1;
    // The call returns once the program has stopped. The word already reads 3 afterwards, so the
    // stop comes after the STR has taken effect.
    ASSERT_EQ(Vnt_Execute(0, VntExec_Go, &state), 0) << last_error_text();
    EXPECT_EQ(state, 2);  // a watchpoint
    uint32_t word = 0;
    ASSERT_EQ(Dbg_ReadWords(Vnt_ToolboxState(), &word, 0x9000, 1), 0);
    EXPECT_EQ(word, 3u);

    ASSERT_EQ(Vnt_ClearWatch(memory.get(), 0x9000 / 4 + 1, nullptr), 0);
    EXPECT_EQ(watches->line_count, 0);
}

TEST_F(PointsOnSimulator, MemoryInThreeUnitsEditedAndReadBack) {
    TestWindow &w = open(WT_Memory, 0x8000, "Memory Window: 0x8000");
    // The word is written before its window opens. Its bytes, lowest address first, are 0x61 to
    // 0x64, the letters a to d, so each unit shows its order plainly: the halves come out as
    // 0x6261 then 0x6463.
    ASSERT_EQ(Dbg_WriteWord(Vnt_ToolboxState(), 0xA000, 0x64636261), 0);
    TestWindow &data = open(WT_Memory, 0xA000);
    ASSERT_EQ(fill(w, 0x2000, 2), 0);
    EXPECT_EQ(lines_of(w->names), (std::vector<std::string>{"0x008000", "0x008004"}));
    // The expected text is made from a separate read of the target, so the test does not have to
    // know how the first instruction is encoded.
    uint32_t first = 0;
    ASSERT_EQ(Dbg_ReadWords(Vnt_ToolboxState(), &first, 0x8000, 1), 0);
    char expect[16];
    std::snprintf(expect, sizeof expect, "0x%.8x", first);
    EXPECT_EQ(lines_of(w->values).at(0), expect);

    ASSERT_EQ(fill(data, 0xA000 / 4, 1), 0);
    EXPECT_EQ(lines_of(data->values), (std::vector<std::string>{"0x64636261"}));
    // A new display mode takes effect at the next fill, so each change is followed by one. The
    // line numbers stay the same, since a line covers four bytes in each of the three units.
    data->display_mode = 1;
    ASSERT_EQ(fill(data, 0xA000 / 4, 1), 0);
    EXPECT_EQ(lines_of(data->values), (std::vector<std::string>{"0x6261 0x6463"}));
    data->display_mode = 2;
    ASSERT_EQ(fill(data, 0xA000 / 4, 1), 0);
    EXPECT_EQ(lines_of(data->values), (std::vector<std::string>{"0x61 0x62 0x63 0x64  abcd"}));

    // The text is evaluated as an expression, 0x1234 * 2 = 0x2468. The window is still showing
    // bytes, yet the edit replaces the whole word, so the upper two bytes become 0 and print as
    // dots.
    ASSERT_EQ(edit(data, 0xA000 / 4 + 1, "0x1234 * 2"), 0);
    uint32_t word = 0;
    ASSERT_EQ(Dbg_ReadWords(Vnt_ToolboxState(), &word, 0xA000, 1), 0);
    EXPECT_EQ(word, 0x2468u);
    ASSERT_EQ(fill(data, 0xA000 / 4, 1), 0);
    EXPECT_EQ(lines_of(data->values), (std::vector<std::string>{"0x68 0x24 0x00 0x00  h$.."}));
    EXPECT_EQ(edit(data, 0xA000 / 4 + 1, "twelve"), ErrMess_ExprNotFound);
    // An expression that fails must leave the memory as it was, so the earlier value is read
    // again.
    ASSERT_EQ(Dbg_ReadWords(Vnt_ToolboxState(), &word, 0xA000, 1), 0);
    EXPECT_EQ(word, 0x2468u);
}

TEST_F(PointsOnSimulator, RegistersOfTheUserAndABankedModeEdited) {
    TestWindow &user = open(WT_CPURegs, 0);
    TestWindow &fiq = open(WT_CPURegs, 1);
    EXPECT_EQ(user->title, "User Registers");
    EXPECT_EQ(fiq->title, "FIQ Registers");
    ASSERT_EQ(fill(user, 0, 17), 0);
    ASSERT_EQ(fill(fiq, 0, 8), 0);
    EXPECT_EQ(lines_of(fiq->names).at(0), "r8");

    ASSERT_EQ(edit(user, 3, "0x1234"), 0) << last_error_text();  // r2
    ASSERT_EQ(edit(fiq, 1, "0xF1F1"), 0) << last_error_text();   // r8 of FIQ mode
    ProcessorState *p = Vnt_ToolboxState();
    uint32_t regs[40] = {};
    ASSERT_EQ(Dbg_ReadModeRegisters(p, regs, 0x10, 0x10), 0);
    EXPECT_EQ(regs[2], 0x1234u);
    // The user r8 is saved here because the next read reuses the array. In that read of mode 0x11,
    // element 0 is the FIQ r8, whereas in user mode 0x10 r8 is element 8.
    const uint32_t user_r8 = regs[8];
    ASSERT_EQ(Dbg_ReadModeRegisters(p, regs, 0x11, 0x10), 0);
    EXPECT_EQ(regs[0], 0xF1F1u);
    // The two modes have separate r8 registers, so the edit in the FIQ window must not show up in
    // the user's.
    EXPECT_NE(user_r8, 0xF1F1u);
    ASSERT_EQ(fill(fiq, 0, 8), 0);
    EXPECT_EQ(lines_of(fiq->values).at(0), "0x0000f1f1");
    // A register the window does not have.
    EXPECT_EQ(edit(fiq, 9, "1"), WErrMess_NoSuchLine);
}

TEST_F(PointsOnSimulator, FloatingPointWindowsOnATargetWithoutTheUnit) {
    // Opening succeeds and gives the title and line count without the unit; the error appears when
    // the values are fetched.
    TestWindow &fp = open(WT_CoProRegs, 1);
    EXPECT_EQ(fp->title, "FP Registers");
    EXPECT_EQ(fp->line_count, 9);
    // The simulator has no floating-point unit: its registers cannot be read.
    EXPECT_EQ(fill(fp, 0, 9), ErrMess_NoFP);
    TestWindow &raw = open(WT_CoProRegs_Raw, 1);
    EXPECT_EQ(raw->title, "Raw FP Registers");
    EXPECT_EQ(edit(raw, 1, "2"), WErrMess_NotImplemented);
}

}  // namespace
}  // namespace zeltest
