// RUK's core on the simulator: every window kind opened from its command
// twice (the second time activated), memory windows never shared, the
// sizes of a window fitted to its content from the frame measures, the
// register windows per bank, breakpoints toggled from a source window and
// removed from the Breakpoints window, watchpoints toggled on memory, and
// the dialog flows of both points.
#include "ruk/tests/window_points_fixture.h"

#include "ruk/core/point_dialogs.h"

namespace zel::ruk::test {
namespace {

TEST_F(CoreOnSimulator, EveryKindOpensOnceAndIsActivatedTheSecondTime) {
    struct Case {
        int id;
        const char *title;
        WindowType kind;
        bool two_pane;
    };
    const Case cases[] = {
        {32774, "Locals", WT_Locals, true},
        {32775, "Globals", WT_Globals, true},
        {32786, "Backtrace", WT_Backtrace, false},
        {32790, "Breakpoints", WT_Breakpoints, true},
        {32791, "Watchpoints", WT_Watchpoints, false},
        {32784, "Source Files", WT_FileNames, false},
        // Function Names needs functions in the debug data; the program has none.
        {32789, "Low Level Symbols", WT_LLSyms, true},
        {32795, "Debugger Internals", WT_DebuggerInternals, true},
        {32783, "Search Paths", WT_Paths, false},
        {32794, "User Registers", WT_CPURegs, true},
        {32797, "Irq Registers", WT_CPURegs, true},
        {32870, "Registers", WT_CPURegs, true},
    };
    for (const Case &c : cases) {
        const int before = OpenCount();
        frame->OnCommand(c.id);
        OpenedWindow *w = Find(c.title);
        ASSERT_NE(w, nullptr) << c.title << ": " << ui.last_box();
        EXPECT_EQ(OpenCount(), before + 1) << c.title;
        LineView *v = w->frame->GetContentView();
        ASSERT_NE(v->Record(), nullptr) << c.title;
        EXPECT_EQ(v->Record()->kind, c.kind) << c.title;
        EXPECT_EQ(w->frame->two_panes(), c.two_pane) << c.title;
        EXPECT_EQ(app->busy, 0) << c.title;
        frame->OnCommand(c.id);
        EXPECT_EQ(OpenCount(), before + 1) << c.title;
        EXPECT_EQ(w->activations, 1) << c.title;
    }
    // The register windows' argument is the bank's mode (6: the current one).
    EXPECT_EQ(Find("User Registers")->frame->GetContentView()->Record()->argument, 0);
    EXPECT_EQ(Find("Irq Registers")->frame->GetContentView()->Record()->argument, 2);
    EXPECT_EQ(Find("Registers")->frame->GetContentView()->Record()->argument, 6);
    EXPECT_FALSE(Find("User Registers")->frame->GetContentView()->lines.empty());
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

TEST_F(CoreOnSimulator, MemoryAndDisassemblyOpenAnewAtTheirAddresses) {
    inputs = {"0x8000", "0x8000", "0x8001", "0x80000000", "0x8004"};
    for (int i = 0; i < 4; ++i) frame->OnCommand(32787);
    int memory = 0;
    std::vector<int> tops;
    for (auto &w : windows)
        if (w->frame->window_text.rfind("Memory Window: ", 0) == 0) {
            ++memory;
            LineView *v = w->frame->GetContentView();
            tops.push_back(v->Holder().page_base + v->current_line);
        }
    EXPECT_EQ(memory, 4);
    EXPECT_EQ(tops, (std::vector<int>{8192, 8192, 8192, 536870912}));
    // The current line shows the address asked for.
    OpenedWindow *m = Find("Memory Window: 0x8001");
    ASSERT_NE(m, nullptr);
    LineView &names = *m->frame->left();
    const int index = m->frame->right()->CurrentLineIndex();
    ASSERT_TRUE(index >= 0 && size_t(index) < names.lines.size());
    EXPECT_NE(names.lines[size_t(index)].find("8000"), std::string::npos) << names.lines[size_t(index)];
    ASSERT_NE(Find("Memory Window: 0x80000000"), nullptr);
    // Disassembly at an address: the window's current line holds it.
    frame->OnCommand(32788);
    OpenedWindow *d = Find("ZEL - Disassembly: 0x8004");
    ASSERT_NE(d, nullptr) << ui.last_box();
    LineView *v = d->frame->GetContentView();
    uint32_t at = 0;
    ASSERT_EQ(Vnt_AsmLineToAddr(v->Record(), v->LayerLine(), &at), 0);
    EXPECT_EQ(at, 0x8004u);
    // An address that does not evaluate opens nothing and says why.
    const int before = OpenCount();
    inputs = {"no_such_symbol"};
    frame->OnCommand(32787);
    EXPECT_EQ(OpenCount(), before);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().caption, "Debugger Error");
    // Cancel opens nothing.
    frame->OnCommand(32787);
    EXPECT_EQ(OpenCount(), before);
}

TEST_F(CoreOnSimulator, WindowsWithoutAPlacementFitTheirContent) {
    // Overhead from the odd measures: caption 21 + scroll bar 15 + 3 x 3.
    const int overhead = 21 + 15 + 3 * 3;
    frame->OnCommand(32784);  // Source Files, one column
    OpenedWindow *f = Find("Source Files");
    ASSERT_NE(f, nullptr);
    LineView &single = *f->frame->single();
    ASSERT_FALSE(single.lines.empty());
    int longest = 5;
    for (const std::string &l : single.lines) longest = std::max(longest, int(l.size()));
    int width = std::max(longest * 8, int(std::string("Source Files").size()) * 8 + 1);
    int height = 16 * int(single.lines.size()) + 2 * overhead;
    EXPECT_EQ(f->rect.left, 0);
    EXPECT_EQ(f->rect.top, 0);
    EXPECT_EQ(f->rect.right, width + 2 * overhead);
    EXPECT_EQ(f->rect.bottom, height);

    // Two panes: the columns take the names and the values; the frame both
    // plus twice the overhead.
    frame->OnCommand(32789);  // Low Level Symbols
    OpenedWindow *s = Find("Low Level Symbols");
    ASSERT_NE(s, nullptr);
    int names = 5, values = 5;
    for (const std::string &l : s->frame->left()->lines) names = std::max(names, int(l.size()));
    for (const std::string &l : s->frame->right()->lines) values = std::max(values, int(l.size()));
    names *= 8;
    values *= 8;
    const int title = int(std::string("Low Level Symbols").size()) * 8;
    if (names + values < title) values = title - names + 1;
    // The next window without a placement cascades: one caption and sizing
    // frame below and right of the first.
    EXPECT_EQ(s->rect.left, 21 + 3);
    EXPECT_EQ(s->rect.top, 21 + 3);
    EXPECT_EQ(s->rect.right - s->rect.left, names + values + 2 * overhead);
    EXPECT_EQ(s->rect.bottom - s->rect.top, overhead + 16 * int(s->frame->right()->lines.size()));
    EXPECT_EQ(s->frame->left_chars, names + 3);  // the name column: names and a sizing frame

    // In a small client area the height is the client's and the width the
    // default rectangle's (a third of the client).
    client = {120, 50};
    frame->OnCommand(32783);  // Search Paths
    OpenedWindow *sf = Find("Search Paths");
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(sf->rect.bottom - sf->rect.top, 50);
    EXPECT_EQ(sf->rect.right - sf->rect.left, 40);

    // A kept placement is used as it is, and nothing is fitted.
    Placement &p = app->settings.kinds[WT_Backtrace].placement;
    p.length = 44;
    p.normal = {30, 40, 330, 240};
    p.show = 1;
    frame->OnCommand(32786);
    OpenedWindow *sp = Find("Backtrace");
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->rect, (Rect{30, 40, 330, 240}));
}

TEST_F(CoreOnSimulator, RegisterWindowsOpenAtTheRightOfTheClientArea) {
    client = {900, 600};
    frame->OnCommand(32794);
    OpenedWindow *u = Find("User Registers");
    ASSERT_NE(u, nullptr);
    // The unit line height is the execution window's; without one 16.
    const int right = 900 - 3 - 17;
    EXPECT_EQ(u->rect, (Rect{right - right / 3, 0, right, 16 * 23 + 2 * (3 + 21)}));
    EXPECT_FALSE(u->frame->GetContentView()->lines.empty());
    EXPECT_FALSE(u->frame->left()->lines.empty());
}

TEST_F(CoreOnSimulator, F9InASourceWindowThenDeleteInTheBreakpointsWindow) {
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1) << ui.last_box();
    // A source window takes the file's path as its title.
    OpenedWindow *source = windows.back().get();
    ASSERT_TRUE(source->frame->window_text.ends_with("/main.s")) << source->frame->window_text;
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Breakpoints, "Breakpoints", true, 0, nullptr), 1);
    OpenedWindow *list = Find("Breakpoints");
    ASSERT_NE(list, nullptr);

    LineView &line18 = Select(*source, 17);
    ASSERT_TRUE(line18.HasCurrentLine());
    EXPECT_NE(line18.GetLine().find("STR"), std::string::npos) << line18.GetLine();
    frame->OnCommand(32815);
    EXPECT_EQ(frame->status[0], "Breakpoint set.");
    EXPECT_EQ(BreakCount(), 1);
    // The mark in the source window, the line in the Breakpoints window.
    bool marked = false;
    for (const Highlight &h : line18.highlights) marked |= h.line == 17 && h.colour == kRed;
    EXPECT_TRUE(marked);
    list->frame->GetContentView()->Refill();
    ASSERT_FALSE(list->frame->right()->lines.empty());
    const std::string shown = list->frame->left()->lines.at(0) + list->frame->right()->lines.at(0);
    EXPECT_NE(shown.find("main.s:18"), std::string::npos) << shown;
    // F9 again removes it; once more sets it.
    frame->OnCommand(32815);
    EXPECT_EQ(frame->status[0], "Breakpoint removed.");
    EXPECT_EQ(BreakCount(), 0);
    frame->OnCommand(32815);
    EXPECT_EQ(BreakCount(), 1);
    // Delete on the Breakpoints window's line removes it there.
    list->frame->GetContentView()->Refill();
    Select(*list, 0);
    frame->OnCommand(32823);
    EXPECT_EQ(BreakCount(), 0);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // Delete All.
    Select(*source, 17);
    frame->OnCommand(32815);
    EXPECT_EQ(BreakCount(), 1);
    frame->OnCommand(32957);
    EXPECT_EQ(BreakCount(), 0);
    EXPECT_EQ(frame->status[0], "Breakpoint removed.");
    // Nothing happens while busy.
    app->busy = 1;
    frame->points->ToggleBreakpoint();
    app->busy = 0;
    EXPECT_EQ(BreakCount(), 0);
}

TEST_F(CoreOnSimulator, TheBreakpointDialogSetsEditsAndDeletes) {
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    OpenedWindow *source = windows.back().get();
    Select(*source, 5);
    // A new point: Delete disabled, count 1, the file and no location yet;
    // 16Bit with Set as Default left checked.
    CBreakpointDlg *seen = nullptr;
    ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
        seen = dynamic_cast<CBreakpointDlg *>(&d);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(d.text(CBreakpointDlg::IDC_COUNT), "1");
        EXPECT_EQ(d.text(CBreakpointDlg::IDC_REACHED), "1");
        EXPECT_FALSE(d.control(CBreakpointDlg::IDC_DELETE)->enabled);
        EXPECT_EQ(d.check(CBreakpointDlg::IDC_AUTOMATIC), 1);
        EXPECT_EQ(d.check(CBreakpointDlg::IDC_SET_DEFAULT), 1);
        d.press(CBreakpointDlg::IDC_DELETE);  // disabled: nothing
        EXPECT_FALSE(d.ended());
        d.toggle(CBreakpointDlg::IDC_SIZE16);
        d.set_text(CBreakpointDlg::IDC_COUNT, "0x3");
        d.press(gui::IDOK);
    });
    frame->OnCommand(32802);
    EXPECT_EQ(frame->status[0], "Breakpoint set.");
    EXPECT_EQ(frame->default_breakpoint_size, 16);
    EXPECT_EQ(BreakCount(), 1);
    // Edited: the point's count and the file shown; a condition that does
    // not parse is refused by the layer, and the point stays as it was.
    ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
        EXPECT_TRUE(d.control(CBreakpointDlg::IDC_DELETE)->enabled);
        EXPECT_EQ(d.text(CBreakpointDlg::IDC_COUNT), "3");
        EXPECT_NE(d.text(CBreakpointDlg::IDC_FILE).find("main.s"), std::string::npos);
        EXPECT_NE(d.text(CBreakpointDlg::IDC_LOCATION), "");
        d.set_text(CBreakpointDlg::IDC_EXPRESSION, "r0 ==");
        d.press(gui::IDOK);
    });
    frame->OnCommand(32802);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().caption, "Debugger Error");
    VntBreakStatus st{};
    VntLineRef at{source->frame->GetContentView()->Record(), 6, 1};
    ASSERT_EQ(Vnt_BreakStatus(&at, nullptr, &st), 0);
    EXPECT_EQ(st.count, 3);
    EXPECT_EQ(st.condition, nullptr);
    // A later F9 on another line takes the default size.
    Select(*source, 6);
    frame->OnCommand(32815);
    VntLineRef at7{source->frame->GetContentView()->Record(), 7, 1};
    ASSERT_EQ(Vnt_BreakStatus(&at7, nullptr, &st), 0);
    EXPECT_EQ(st.size, 16);
    // Delete in the dialog.
    Select(*source, 5);
    ui.dialog_scripts.push_back([](gui::DialogModel &d) { d.press(CBreakpointDlg::IDC_DELETE); });
    frame->OnCommand(32802);
    EXPECT_EQ(frame->status[0], "Breakpoint removed.");
    EXPECT_EQ(BreakCount(), 1);
    // Cancel changes nothing.
    ui.dialog_scripts.push_back([](gui::DialogModel &d) { d.press(gui::IDCANCEL); });
    frame->OnCommand(32802);
    EXPECT_EQ(BreakCount(), 1);
}

TEST_F(CoreOnSimulator, WatchpointsToggleOnMemoryAndOpenTheirWindowOnce) {
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Memory, "Memory Window: 0x9000", true, 0x9000, nullptr), 1);
    OpenedWindow *memory = Find("Memory Window: 0x9000");
    ASSERT_NE(memory, nullptr);
    Select(*memory, 0);
    frame->OnCommand(32816);
    EXPECT_EQ(frame->status[0], "Watchpoint set.") << ui.last_box();
    OpenedWindow *list = Find("Watchpoints");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(active, list->frame.get());  // opened, it is the active window
    Select(*memory, 0);
    frame->OnCommand(32816);
    EXPECT_EQ(frame->status[0], "Watchpoint removed.");
    Select(*memory, 1);
    frame->OnCommand(32816);
    EXPECT_EQ(frame->status[0], "Watchpoint set.");
    int lists = 0;
    for (auto &w : windows) lists += w->open && w->frame->window_text == "Watchpoints";
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(list->activations, 0);

    // The dialog on that line: the item named, a count of "0" sets 1.
    const int32_t second = Select(*memory, 1).LayerLine();
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        EXPECT_TRUE(d.control(CWatchpointDlg::IDC_DELETE)->enabled);
        EXPECT_NE(d.text(CWatchpointDlg::IDC_ITEM), "");
        d.set_text(CWatchpointDlg::IDC_COUNT, "0");
        d.press(gui::IDOK);
    });
    frame->OnCommand(32808);
    EXPECT_EQ(frame->status[0], "Watchpoint set.");
    VntWatchStatus st{};
    ASSERT_EQ(Vnt_WatchStatus(memory->frame->GetContentView()->Record(), second, nullptr, &st), 0);
    EXPECT_EQ(st.count, 1);
    // A new one on line 3 through the dialog with a count of 0x10, then
    // deleted from it.
    const int32_t third = Select(*memory, 2).LayerLine();
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        EXPECT_FALSE(d.control(CWatchpointDlg::IDC_DELETE)->enabled);
        d.set_text(CWatchpointDlg::IDC_COUNT, "0x10");
        d.press(gui::IDOK);
    });
    frame->OnCommand(32808);
    ASSERT_EQ(Vnt_WatchStatus(memory->frame->GetContentView()->Record(), third, nullptr, &st), 0);
    EXPECT_EQ(st.count, 16);
    ui.dialog_scripts.push_back([](gui::DialogModel &d) { d.press(CWatchpointDlg::IDC_DELETE); });
    frame->OnCommand(32808);
    EXPECT_EQ(frame->status[0], "Watchpoint removed.");
    EXPECT_NE(Vnt_WatchStatus(memory->frame->GetContentView()->Record(), third, nullptr, &st), 0);
}

TEST_F(CoreOnSimulator, TheCoprocessorDialogOpensItsWindow) {
    std::vector<std::string> asked;
    ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
        EXPECT_EQ(d.text(CCoProRegsDlg::IDC_NUMBER), "0");
        EXPECT_EQ(d.check(CCoProRegsDlg::IDC_RAW), 1);
        d.set_text(CCoProRegsDlg::IDC_NUMBER, "16");
        d.press(gui::IDOK);
        EXPECT_FALSE(d.ended());
        d.press(gui::IDCANCEL);
    });
    frame->OnCommand(32773);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Please enter an integer between 0 and 15.");
    EXPECT_EQ(OpenCount(), 0);
    // Number 15, raw: the window is asked for with its title; the simulator
    // may have no such coprocessor, and then the frame goes after the report.
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        d.set_text(CCoProRegsDlg::IDC_NUMBER, "15");
        d.press(gui::IDOK);
    });
    frame->OnCommand(32773);
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.back()->frame->window_text, "Raw Co-processor 15");
    EXPECT_EQ(windows.back()->open, ui.boxes.size() == 1u);
    EXPECT_EQ(app->busy, 0);
}

}  // namespace
}  // namespace zel::ruk::test
