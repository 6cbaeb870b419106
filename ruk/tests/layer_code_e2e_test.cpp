// The layer's code and list windows on the simulator, with Zel code (with
// DWARF 2 line data) and Quill code (without) made by zelasm and zellink:
// loads, runs to lines, steps, the execution window's source, interleaved
// and disassembly forms with their marks, the call stack, the image's
// lists, search paths and damaged source files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/source_files.h"
#include "dbg/run/execution.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "ruk/layer/vnt_code.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;

// Line numbers below are those of this text.
const char *const kMain = R"(        AREA    code, CODE, READONLY
        EXPORT  main
        IMPORT  twice
        ENTRY
main    LDR     sp, =0x40000
        MOV     fp, #0
        MOV     r0, #1
        BL      one
        ADD     r0, r0, #2
        LDR     r2, =twice
        MOV     lr, pc
        BX      r2
        LDR     r5, =600
        BL      deep
done    B       finish
one     MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        BL      two
        LDMEA   fp, {fp, sp, pc}
two     MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        BL      three
        LDMEA   fp, {fp, sp, pc}
three   MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        MOV     r1, #3
        LDMEA   fp, {fp, sp, pc}
deep    MOV     ip, sp
        STMFD   sp!, {fp, ip, lr, pc}
        SUB     fp, ip, #4
        SUBS    r5, r5, #1
        BLNE    deep
bottom  MOV     r6, #6
        LDMEA   fp, {fp, sp, pc}
finish  MOV     r0, #0x18
        LDR     r1, =0x20026
        SWI     0x123456
        LTORG
        END
)";
constexpr int32_t kMainLines = 42;

const char *const kQuill = R"(        AREA    |quill|, CODE, READONLY
        EXPORT  twice
        CODE16
twice   ADD     r0, r0, r0
        BX      lr
        END
)";

class LayerCode : public ::testing::Test {
  protected:
    Linker linker;
    CaptureHost host;
    RecordingFrontEnd front;
    zel::toolconf_table *config = nullptr;
    VntInitParams params;
    void *lib = nullptr;
    std::string image;
    std::vector<std::unique_ptr<TestWindow>> windows;

    void SetUp() override {
        load_layer_catalogues();
        linker.SetUp();
        linker.write("main.s", kMain);
        linker.write("quill.s", kQuill);
        link_test::RunResult a = linker.run("zelasm", {"-g", "-dwarf2", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        a = linker.run("zelasm", {"-nowarn", "quill.s", "quill.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        link_test::RunResult l = linker.link({"-elf", "-o", "image", "main.o", "quill.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        image = (linker.dir / "image").string();
        lib = zel::dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        config = zel::toolconf_new(-1);
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        zel::toolconf_replace_string(config, "ZPCSFPENABLED", "TRUE");
        params.config = config;
        params.vector = get();
        Vnt_SetFrontEnd(&front);
        ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
        // As the view does: the image's own folder first.
        ASSERT_EQ(Vnt_AddPath(linker.dir.c_str()), 0);
    }

    void TearDown() override {
        Vnt_Finalise(1);
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        if (config) zel::toolconf_free(config);
        if (lib) zel::dl_free(lib);
        linker.TearDown();
    }

    TestWindow &open(WindowType kind, int32_t argument = 0, const std::string &title = "") {
        windows.push_back(std::make_unique<TestWindow>(kind, argument, 4096, 16384));
        TestWindow &w = *windows.back();
        w->title = title;
        EXPECT_EQ(Vnt_NewWindow(w.get()), 0) << last_error_text();
        return w;
    }

    uint32_t symbol(const char *name) {
        uint32_t address = 0;
        int kind = 0;
        EXPECT_NE(Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), name, &kind, &address),
                  nullptr)
            << name;
        return address;
    }

    // The lines of a window from a first line, as (name, value) pairs.
    static std::vector<std::pair<std::string, std::string>> lines(TestWindow &w, int32_t first, int32_t n,
                                                                  int *answer = nullptr) {
        int32_t count = n;
        const int r = Vnt_FillBuffers(w.get(), first, &count);
        if (answer) *answer = r;
        else EXPECT_EQ(r, 0) << last_error_text();
        std::vector<std::pair<std::string, std::string>> out;
        const char *name = w->names.start, *value = w->values.start;
        for (int32_t i = 0; i < count; ++i) {
            const char *ne = name ? std::strchr(name, '\n') : nullptr;
            const char *ve = std::strchr(value, '\n');
            out.push_back({ne ? std::string(name, ne) : "", std::string(value, ve)});
            if (ne) name = ne + 1;
            value = ve + 1;
        }
        return out;
    }

    // The marks of a window as (state, line, sub-line).
    static std::vector<std::vector<int32_t>> marks(TestWindow &w) {
        std::vector<std::vector<int32_t>> out;
        for (VntMark *m = w->marks; m; m = m->next) out.push_back({m->state, m->line, m->sub_line});
        return out;
    }

    static const VntWindowKind *kind(WindowType t) { return Vnt_WindowKind(t); }

    void load() { ASSERT_EQ(Vnt_LoadFileExt(image.c_str(), 0, 0), 0) << last_error_text(); }

    // Runs to a source line of a window.
    int run_to(TestWindow &w, int32_t line, int32_t *state) {
        VntLineRef ref{w.get(), line, 0};
        return Vnt_ExecuteToLine(0, &ref, state);
    }
};

TEST_F(LayerCode, RunsToALineAndTheMarksFollowEveryForm) {
    load();
    TestWindow &exec = open(WT_Execution);
    // The program stands at its entry: the source of main.s, marked.
    EXPECT_EQ(exec->content->kind, kind(WT_Source));
    EXPECT_EQ(exec->line_count, kMainLines);
    EXPECT_EQ(fs::path(exec->title).filename(), "main.s");
    auto shown = lines(exec, 1, 6);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[4], (std::pair<std::string, std::string>{"5", "main    LDR     sp, =0x40000"}));
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 5, 0}}));
    EXPECT_EQ(Vnt_SourceObjectLine(exec->content), 5);

    int32_t state = -1;
    front.log.clear();
    ASSERT_EQ(run_to(exec, 9, &state), 0) << last_error_text();
    EXPECT_EQ(state, PS_StepDone);
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 9, 0}}));
    EXPECT_FALSE(front.calls("SelectProcessor 0").empty());
    EXPECT_FALSE(front.calls("UpdateWindow kind1").empty());
    // The temporary breakpoint went with the stop.
    BreakPosition at{};
    VntLineRef nine{exec.get(), 9, 0};
    ASSERT_EQ(exec->view->ops->LinePosition(exec->view, &nine, &at, nullptr), 0);
    BreakPointPublic status{};
    EXPECT_NE(Dbg_BreakPointStatus(Vnt_ToolboxState(), &at, &status), 0);

    // Line 9 with its instruction below it: the lines after it move down
    // by one, and the position mark is on the instruction.
    ASSERT_EQ(Vnt_FormatDisplay(exec.get(), 9, 9, 1), 0);
    EXPECT_EQ(exec->line_count, kMainLines + 1);
    shown = lines(exec, 8, 4);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].first, "8");
    EXPECT_EQ(shown[1].first, "9");
    char address[16];
    std::snprintf(address, sizeof address, "0x%.8x", symbol("main") + 16);
    EXPECT_EQ(shown[2].first, address);
    EXPECT_EQ(shown[2].second.substr(0, 3), "  a") << shown[2].second;
    EXPECT_NE(shown[2].second.find("add"), std::string::npos) << shown[2].second;
    EXPECT_EQ(shown[3], (std::pair<std::string, std::string>{"10", "        LDR     r2, =twice"}));
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 10, 1}}));
    int32_t object = 0;
    ASSERT_EQ(Vnt_SourceLineToObjectLine(exec.get(), 10, &object), 0);
    EXPECT_EQ(object, 11);
    EXPECT_EQ(Vnt_SourceLineToObjectLine(exec.get(), kMainLines + 1, &object), WErrMess_NoSuchLine);

    // A step with the line interleaved goes by one instruction; the
    // refresh moves the mark to line 10, one further down.
    ASSERT_EQ(Vnt_Execute(0, VntExec_Step, &state), 0) << last_error_text();
    EXPECT_EQ(state, PS_StepDone);
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 11, 0}}));
    // Closed again: the plain numbering.
    ASSERT_EQ(Vnt_FormatDisplay(exec.get(), 9, 10, 0), 0);
    EXPECT_EQ(exec->line_count, kMainLines);
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 10, 0}}));

    // A second window on the execution content; then into the Quill code,
    // which has no line data: the content turns to disassembly and the
    // extra window is closed.
    TestWindow &second = open(WT_Execution);
    EXPECT_EQ(second->content, exec->content);
    ASSERT_EQ(run_to(exec, 12, &state), 0) << last_error_text();
    ASSERT_EQ(Vnt_FormatDisplay(exec.get(), 12, 12, 1), 0);
    front.log.clear();
    ASSERT_EQ(Vnt_Execute(0, VntExec_StepIn, &state), 0) << last_error_text();
    EXPECT_EQ(exec->content->kind, kind(WT_Disass));
    EXPECT_EQ(front.closed.back(), second.get());
    EXPECT_EQ(second->view, nullptr);
    const uint32_t twice = symbol("twice") & ~1u;
    int32_t line = 0;
    ASSERT_EQ(Vnt_AsmAddrToLine(exec.get(), twice, &line), 0);
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, line, 0}}));
    shown = lines(exec, line - 1, 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "quill");  // the area's name comes first
    EXPECT_NE(shown[0].second.find("add"), std::string::npos) << shown[0].second;
    uint32_t back = 0;
    ASSERT_EQ(Vnt_AsmLineToAddr(exec.get(), line + 1, &back), 0);
    EXPECT_EQ(back, twice + 2);

    // Two instructions on, the program is back in main.s at line 13.
    ASSERT_EQ(Vnt_Execute(0, VntExec_Step, &state), 0);
    ASSERT_EQ(Vnt_Execute(0, VntExec_Step, &state), 0);
    EXPECT_EQ(exec->content->kind, kind(WT_Source));
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 13, 0}}));
}

TEST_F(LayerCode, RunToALineWithABreakpointOrWithoutCode) {
    load();
    TestWindow &exec = open(WT_Execution);
    // The directive on line 1 has no code.
    int32_t state = -1;
    EXPECT_NE(run_to(exec, 1, &state), 0);
    EXPECT_EQ(last_error_text(), "ErrMess_LineNotFound");
    // A breakpoint on the line stays, and the stop is the breakpoint's.
    BreakPosition position{};
    VntLineRef ref{exec.get(), 9, 0};
    ASSERT_EQ(exec->view->ops->LinePosition(exec->view, &ref, &position, nullptr), 0);
    ASSERT_EQ(Dbg_SetBreakPointAuto(Vnt_ToolboxState(), &position, 1, nullptr, nullptr, 0), 0);
    // The breakpoint listener marks it at once.
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 5, 0}, {VntMark_Break, 9, 0}}));
    ASSERT_EQ(run_to(exec, 9, &state), 0) << last_error_text();
    EXPECT_EQ(state, PS_Breakpoint);
    BreakPointPublic status{};
    EXPECT_EQ(Dbg_BreakPointStatus(Vnt_ToolboxState(), &position, &status), 0);
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Break, 9, 0}, {VntMark_Current, 9, 0}}));
}

TEST_F(LayerCode, BacktraceOfNestedCallsAndOfADeepRecursion) {
    load();
    TestWindow &source = open(WT_Source, 0, "main.s");
    EXPECT_EQ(source->content->kind, kind(WT_Source));
    int32_t state = -1;
    ASSERT_EQ(run_to(source, 29, &state), 0) << last_error_text();
    TestWindow &trace = open(WT_Backtrace);
    EXPECT_EQ(trace->title, "Backtrace");
    EXPECT_EQ(trace->line_count, 4);
    auto shown = lines(trace, 0, 10);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].second, "#main line 29");
    EXPECT_EQ(shown[1].second, "#main line 25");
    EXPECT_EQ(shown[2].second, "#main line 20");
    EXPECT_EQ(shown[3].second, "#main line 9");
    // Out of order, the walk starts again from the current frame.
    shown = lines(trace, 2, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "#main line 20");
    // The locals of a frame replace those opened before.
    front.log.clear();
    ASSERT_EQ(Vnt_DisplayLocals(trace.get(), 2), 0);
    EXPECT_EQ(front.calls("OpenWindow"),
              (std::vector<std::string>{"OpenWindow 3 0x1 Misc_LocalsFor#main line 25 -"}));
    EXPECT_EQ(Vnt_DisplaySource(trace.get(), 5), WErrMess_NoSuchLine);

    // 600 frames deep: one frame and the error line.
    ASSERT_EQ(run_to(source, 36, &state), 0) << last_error_text();
    shown = lines(trace, 0, 10);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].second, "#main line 36");
    EXPECT_EQ(shown[1].second, " *** ErrMess_BadStack *** ");
    EXPECT_EQ(trace->line_count, 2);
}

TEST_F(LayerCode, ListsOfTheImage) {
    // Before any image there is nothing to list.
    TestWindow &none = *windows.emplace_back(std::make_unique<TestWindow>(WT_FileNames));
    EXPECT_EQ(Vnt_NewWindow(none.get()), WErrMess_NoDebugData);
    EXPECT_EQ(Vnt_CloseWindow(none.get()), 0);
    load();
    TestWindow &files = open(WT_FileNames);
    EXPECT_EQ(files->title, "Files");
    auto shown = lines(files, 0, 10);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(fs::path(shown[0].second).filename(), "main.s");
    front.log.clear();
    ASSERT_EQ(Vnt_DisplaySource(files.get(), 1), 0);
    EXPECT_EQ(front.calls("OpenWindow"), (std::vector<std::string>{"OpenWindow 2 0 " + shown[0].second + " -"}));
    EXPECT_EQ(Vnt_DisplaySource(files.get(), 2), WErrMess_NoSuchLine);

    TestWindow &symbols = open(WT_LLSyms);
    const auto by_address = lines(symbols, 0, 100);
    std::vector<std::string> names;
    for (const auto &[address, name] : by_address) names.push_back(name);
    for (const char *name : {"main", "one", "two", "three", "deep", "bottom", "done", "twice"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%.6x", symbol("one"));
    const auto one = std::find(names.begin(), names.end(), "one");
    EXPECT_EQ(by_address[size_t(one - names.begin())].first, text);
    EXPECT_TRUE(std::is_sorted(by_address.begin(), by_address.end(),
                               [](const auto &a, const auto &b) { return a.first < b.first; }));
    // Sorted by name without case, and back.
    ASSERT_EQ(Vnt_DisplayFormat(symbols.get(), 0, "1"), 0);
    auto sorted = lines(symbols, 0, 100);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return strcasecmp(a.second.c_str(), b.second.c_str()) < 0;
    }));
    ASSERT_EQ(Vnt_DisplayFormat(symbols.get(), 0, "0"), 0);
    EXPECT_EQ(lines(symbols, 0, 100), by_address);
    // A symbol followed: memory by default, its source or disassembly.
    front.log.clear();
    const int32_t line = int32_t(one - names.begin()) + 1;
    ASSERT_EQ(Vnt_Indirect(symbols.get(), line, 0, nullptr), 0);
    ASSERT_EQ(Vnt_DisplaySource(symbols.get(), line), 0);
    const auto twice = std::find(names.begin(), names.end(), "twice");
    ASSERT_EQ(Vnt_DisplaySource(symbols.get(), int32_t(twice - names.begin()) + 1), 0);
    std::snprintf(text, sizeof text, "%#x", symbol("one"));
    EXPECT_EQ(front.calls("OpenWindow"),
              (std::vector<std::string>{"OpenWindow 7 " + std::string(text) + " null -",
                                        "OpenWindow 2 0 main.s content", "OpenWindow 16 0 \"\" content"}));

    // The assembler's line data names no procedures.
    TestWindow functions(WT_Functions);
    EXPECT_EQ(Vnt_NewWindow(functions.get()), WErrMess_NoDebugData);
    EXPECT_EQ(Vnt_CloseWindow(functions.get()), 0);

    // A window fill that runs out of room answers 8193 after what fitted.
    TestWindow small(WT_LLSyms, 0, 0, 30);
    ASSERT_EQ(Vnt_NewWindow(small.get()), 0);
    int answer = 0;
    shown = lines(small, 0, 50, &answer);
    EXPECT_EQ(answer, WErrMess_Truncated);
    EXPECT_GE(shown.size(), 2u);
    EXPECT_LT(shown.size(), 10u);
    EXPECT_EQ(small->filled, int32_t(shown.size()));
    EXPECT_EQ(Vnt_CloseWindow(small.get()), 0);
}

TEST_F(LayerCode, SearchPathsSurviveLoadsAndFindSources) {
    ASSERT_EQ(Vnt_ClearPaths(), 0);
    // The source moves away: only a search directory finds it again.
    const fs::path elsewhere = linker.dir / "src";
    fs::create_directory(elsewhere);
    fs::rename(linker.dir / "main.s", elsewhere / "main.s");
    ASSERT_EQ(Vnt_AddPath(elsewhere.c_str()), 0);
    ASSERT_EQ(Vnt_AddPath("/no/such/place"), 0);
    TestWindow &paths = open(WT_Paths);
    EXPECT_EQ(paths->line_count, 2);
    load();
    TestWindow &exec = open(WT_Execution);
    EXPECT_EQ(exec->content->kind, kind(WT_Source));
    EXPECT_EQ(fs::path(exec->title), elsewhere / "main.s");
    // The image got the layer's list; the same again after a reload.
    for (int round = 0; round < 2; ++round) {
        SearchPathList &list = Dbg_CurrentImage(Vnt_ToolboxState())->directories;
        std::vector<std::string> texts;
        for (SearchPathEntry *e = list.first; e; e = e->next) texts.push_back(e->text);
        ASSERT_EQ(texts.size(), 2u) << round;
        EXPECT_EQ(texts[0], elsewhere.string() + "/");
        EXPECT_STREQ(Vnt_GetPath(1), elsewhere.c_str());
        EXPECT_STREQ(Vnt_GetPath(2), "/no/such/place");
        EXPECT_EQ(Vnt_GetPath(3), nullptr);
        ASSERT_EQ(Vnt_LoadFileExt(image.c_str(), 0, 0), 0) << last_error_text();
    }
    EXPECT_EQ(paths->view != nullptr, true);
    auto shown = lines(paths, 0, 10);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].second, "/no/such/place");
    // Edited and deleted lines; a line past the end.
    const char replacement[] = "/other";
    ASSERT_EQ(Vnt_UpdateObject(paths.get(), 2, replacement, 6, 2), 0);
    EXPECT_STREQ(Vnt_GetPath(2), "/other");
    // A text the toolbox refuses leaves the list and the window as they were.
    const std::string refused = "/" + std::string(4000, 'x');
    EXPECT_NE(Vnt_UpdateObject(paths.get(), 2, refused.c_str(), refused.size(), 2), 0);
    EXPECT_EQ(paths->line_count, 2);
    EXPECT_STREQ(Vnt_GetPath(2), "/other");
    EXPECT_EQ(Vnt_GetPath(3), nullptr);
    EXPECT_EQ(Vnt_DeleteLine(paths.get(), 3), WErrMess_NoSuchLine);
    ASSERT_EQ(Vnt_DeleteLine(paths.get(), 2), 0);
    EXPECT_EQ(paths->line_count, 1);
    // A directory the toolbox hears of elsewhere joins the list once.
    SearchPathList &list = Dbg_CurrentImage(Vnt_ToolboxState())->directories;
    ASSERT_EQ(Dbg_AddSearchPath(Vnt_ToolboxState(), &list, "/from/commands"), 0);
    ASSERT_EQ(Dbg_AddSearchPath(Vnt_ToolboxState(), &list, elsewhere.c_str()), 0);
    EXPECT_EQ(paths->line_count, 2);
    EXPECT_STREQ(Vnt_GetPath(2), "/from/commands/");
    ASSERT_EQ(Vnt_ClearPaths(), 0);
    EXPECT_EQ(Vnt_GetPath(1), nullptr);
    EXPECT_EQ(paths->line_count, 0);
}

TEST_F(LayerCode, EveryLineOpenedThenOneCutOut) {
    load();
    TestWindow &source = open(WT_Source, 0, "main.s");
    ASSERT_EQ(source->line_count, kMainLines);
    front.log.clear();
    ASSERT_EQ(Vnt_FormatDisplay(source.get(), 0, 9, 1), 0);
    auto *il = vnt::interleave(source->view);
    ASSERT_NE(il, nullptr);
    EXPECT_EQ(il->ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kMainLines}}));
    const int32_t added = il->added;
    EXPECT_GE(added, 30);
    EXPECT_EQ(source->line_count, kMainLines + added);
    int32_t nine = 0, ten = 0;
    ASSERT_EQ(Vnt_SourceLineToObjectLine(source.get(), 9, &nine), 0);
    ASSERT_EQ(Vnt_SourceLineToObjectLine(source.get(), 10, &ten), 0);
    EXPECT_EQ(ten - nine, 2);  // line 9 and its one instruction
    // The update asks for line 9 in the new numbering.
    EXPECT_EQ(front.calls("UpdateWindow"), (std::vector<std::string>{"UpdateWindow kind2[" + source->title + "] 0 " +
                                                                     std::to_string(nine)}));
    ASSERT_EQ(Vnt_FormatDisplay(source.get(), 9, 9, 0), 0);
    EXPECT_EQ(il->ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 8}, {10, kMainLines}}));
    EXPECT_EQ(source->line_count, kMainLines + added - 1);
    ASSERT_EQ(Vnt_SourceLineToObjectLine(source.get(), 10, &ten), 0);
    EXPECT_EQ(ten - nine, 1);
    // Opening it again joins the ranges.
    ASSERT_EQ(Vnt_FormatDisplay(source.get(), 9, 9, 1), 0);
    EXPECT_EQ(il->ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kMainLines}}));
}

TEST_F(LayerCode, ReloadsKeepOrDropTheBreakpoints) {
    load();
    BreakPosition position{BreakPos_Address, symbol("main") + 8, {}};
    BreakPointPublic status{};
    ASSERT_EQ(Dbg_SetBreakPointAuto(Vnt_ToolboxState(), &position, 1, nullptr, nullptr, 0), 0);
    // The same image, unchanged, and its symbols alone keep them.
    ASSERT_EQ(Vnt_LoadFileExt(image.c_str(), 0, 0), 0);
    EXPECT_EQ(Dbg_BreakPointStatus(Vnt_ToolboxState(), &position, &status), 0);
    ASSERT_EQ(Vnt_LoadFileExt(image.c_str(), 0, 1), 0) << last_error_text();
    EXPECT_EQ(Dbg_BreakPointStatus(Vnt_ToolboxState(), &position, &status), 0);
    // Made again since: every breakpoint goes, and the load says so.
    fs::last_write_time(image, fs::last_write_time(image) + std::chrono::seconds(30));
    EXPECT_EQ(Vnt_LoadFileExt(image.c_str(), 0, 0), WErrMess_FileNewerThanImage);
    EXPECT_NE(Dbg_BreakPointStatus(Vnt_ToolboxState(), &position, &status), 0);
    // A file that is no image leaves none, and the windows show that.
    TestWindow &exec = open(WT_Execution);
    EXPECT_NE(Vnt_LoadFileExt((linker.dir / "main.s").c_str(), 0, 0), 0);
    EXPECT_EQ(Dbg_CurrentImage(Vnt_ToolboxState()), nullptr);
    EXPECT_EQ(exec->content->kind, kind(WT_Disass));
}

// Source files that are not what the line table says.
class LayerBadSource : public LayerCode {
  protected:
    // Rewrites main.s with a time after the image's.
    void rewrite(const std::string &text, int later = 10) {
        const fs::path path = linker.dir / "main.s";
        const auto when = fs::last_write_time(linker.dir / "image");
        linker.write("main.s", text);
        fs::last_write_time(path, when + std::chrono::seconds(later));
    }
};

TEST_F(LayerBadSource, CrLfLinesAndNoFinalNewline) {
    std::string text = kMain;
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf.resize(crlf.size() - 2);  // no line end after END
    rewrite(crlf);
    load();
    TestWindow &exec = open(WT_Execution);
    EXPECT_EQ(exec->line_count, kMainLines);
    int answer = 0;
    // The file is newer than the image: said once, with the lines.
    auto shown = lines(exec, kMainLines - 1, 5, &answer);
    EXPECT_EQ(answer, WErrMess_FileNewerThanImage);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].second, "        LTORG");
    EXPECT_EQ(shown[1].second, "        END");
    shown = lines(exec, 5, 1);
    EXPECT_EQ(shown[0].second, "main    LDR     sp, =0x40000");
}

TEST_F(LayerBadSource, ShorterAndEmptyFiles) {
    rewrite("        AREA    code, CODE, READONLY\n        EXPORT  main\n        IMPORT  twice\n");
    load();
    TestWindow &exec = open(WT_Execution);
    EXPECT_EQ(exec->content->kind, kind(WT_Source));
    EXPECT_EQ(exec->line_count, 3);
    int answer = 0;
    auto shown = lines(exec, 1, 10, &answer);
    EXPECT_EQ(answer, WErrMess_FileNewerThanImage);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].second, "        IMPORT  twice");
    // The position is past the end of what is there.
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, 5, 0}}));
    shown = lines(exec, 4, 10);
    EXPECT_TRUE(shown.empty());

    // Emptied while shown: the next fill learns the new length.
    rewrite("", 20);
    shown = lines(exec, 1, 10, &answer);
    EXPECT_EQ(answer, WErrMess_FileNewerThanImage);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(exec->line_count, 0);
}

TEST_F(LayerBadSource, AMissingFileShowsTheInstructions) {
    fs::remove(linker.dir / "main.s");
    load();
    TestWindow &exec = open(WT_Execution);
    EXPECT_EQ(exec->content->kind, kind(WT_Disass));
    const auto shown = lines(exec, 0, 3);
    ASSERT_EQ(shown.size(), 3u);
    TestWindow source(WT_Source, 0, 128, 512);
    source->title = "main.s";
    EXPECT_EQ(Vnt_NewWindow(source.get()), ErrMess_FileNotFound);
    EXPECT_EQ(Vnt_CloseWindow(source.get()), 0);
}

TEST_F(LayerCode, AnImageWithoutDebugData) {
    link_test::RunResult a = linker.run("zelasm", {"-nowarn", "main.s", "plain.o"});
    ASSERT_EQ(a.status, 0) << a.output;
    link_test::RunResult l = linker.link({"-elf", "-o", "plain", "plain.o", "quill.o"});
    ASSERT_EQ(l.status, 0) << l.output;
    const std::string plain = (linker.dir / "plain").string();
    ASSERT_EQ(Vnt_LoadFileExt(plain.c_str(), 0, 0), 0) << last_error_text();
    TestWindow &exec = open(WT_Execution);
    EXPECT_EQ(exec->content->kind, kind(WT_Disass));
    int32_t line = 0;
    ASSERT_EQ(Vnt_AsmAddrToLine(exec.get(), symbol("main"), &line), 0);
    EXPECT_EQ(marks(exec), (std::vector<std::vector<int32_t>>{{VntMark_Current, line, 0}}));
    auto shown = lines(exec, line - 1, 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "main");
    EXPECT_NE(shown[0].second.find("r13"), std::string::npos) << shown[0].second;
    // A source window at an address without source is refused; so is a
    // files window.
    TestWindow at(WT_Source, int32_t(symbol("main")));
    EXPECT_EQ(Vnt_NewWindow(at.get()), WErrMess_NoSource);
    EXPECT_EQ(Vnt_CloseWindow(at.get()), 0);
    TestWindow files(WT_FileNames);
    EXPECT_EQ(Vnt_NewWindow(files.get()), WErrMess_NoDebugData);
    EXPECT_EQ(Vnt_CloseWindow(files.get()), 0);
    // A different image drops every breakpoint; the same one keeps them.
    BreakPosition position{BreakPos_Address, symbol("main") + 8, {}};
    ASSERT_EQ(Dbg_SetBreakPointAuto(Vnt_ToolboxState(), &position, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(Vnt_LoadFileExt(plain.c_str(), 0, 0), 0);
    BreakPointPublic status{};
    EXPECT_EQ(Dbg_BreakPointStatus(Vnt_ToolboxState(), &position, &status), 0);
    ASSERT_EQ(Vnt_LoadFileExt(image.c_str(), 0, 0), 0);
    EXPECT_NE(Dbg_BreakPointStatus(Vnt_ToolboxState(), &position, &status), 0);
}

}  // namespace
}  // namespace zeltest
