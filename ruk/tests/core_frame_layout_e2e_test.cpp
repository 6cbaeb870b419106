// The main frame's remaining handlers on the simulator: the ten clock
// windows (the eleventh refused, a closed one making room), the clocks
// shown after a run, the extensions' command ranges by slot, Reset never
// enabled, and the window layout kept in the profile: the open windows'
// placements with open-at-exit by kind, and the windows opened again.
#include <set>

#include "platform/profile.h"
#include "ruk/core/frame_layout.h"
#include "ruk/tests/window_points_fixture.h"

namespace zel::ruk::test {
namespace {

using Layout = CoreOnSimulator;

TEST_F(Layout, TenClockWindowsAtMostAndAClosedOneMakesRoom) {
    gui::CmdUI clock(32955);
    frame->OnUpdate(clock);
    EXPECT_FALSE(clock.enabled);  // the divisor is 1
    app->clock_state = 25;
    frame->UpdateSystemClock(1);
    EXPECT_EQ(frame->cycle_divisor, 25);
    frame->OnUpdate(clock);
    EXPECT_TRUE(clock.enabled);

    FrameLayout &layout = *frame->layout;
    for (int i = 0; i < 10; ++i) frame->OnCommand(i % 2 ? 32954 : 32955);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(layout.Clock(i), nullptr);
        EXPECT_EQ(layout.ClockOpen(i), 1);
        EXPECT_EQ(layout.Clock(i)->delta, i % 2);
        EXPECT_EQ(layout.Clock(i)->cycle_divisor, 25);
    }
    EXPECT_EQ(std::set<gui::DialogModel *>(ui.dialogs_shown.begin(), ui.dialogs_shown.end()).size(), 10u);
    frame->OnCommand(32955);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "The maximum allowed number of system timers has been reached");
    EXPECT_EQ(ui.boxes[0].caption, "");

    // The user closes the fourth: the next window takes its slot.
    CSystemClockDlg *fourth = layout.Clock(3);
    fourth->press(gui::IDCANCEL);
    EXPECT_EQ(layout.ClockOpen(3), 0);
    frame->OnCommand(32955);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(layout.ClockOpen(3), 1);
    EXPECT_EQ(layout.Clock(3)->delta, 0);
    EXPECT_EQ(ui.dialogs_closed.size(), 1u);

    // A run disables their Reset while it goes, and shows the clock after.
    frame->clock_count = 5000;
    frame->run.show_clock(5000, 0);
    EXPECT_EQ(layout.Clock(0)->Nanoseconds(), "5000");
    EXPECT_EQ(layout.Clock(0)->Cycles(), "(200");
    frame->run.enable_clock_dialogs(false);
    EXPECT_FALSE(layout.Clock(0)->control(CSystemClockDlg::IDC_RESET)->enabled);
    frame->run.enable_clock_dialogs(true);
    EXPECT_TRUE(layout.Clock(0)->control(CSystemClockDlg::IDC_RESET)->enabled);

    // At exit every clock window goes.
    frame->window.destroy_clock_dialogs();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(layout.Clock(i), nullptr);
        EXPECT_EQ(layout.ClockOpen(i), 0);
    }
}

TEST_F(Layout, ResetIsNeverEnabled) {
    for (int busy : {0, 1}) {
        app->busy = busy;
        gui::CmdUI reset(32889);
        frame->OnUpdate(reset);
        EXPECT_FALSE(reset.enabled);
    }
    app->busy = 0;
    EXPECT_TRUE(frame->OnCommand(32889));  // refused: nothing happens
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(Layout, OpenWindowsAreKeptWithTheirOpenAtExitWordAndOpenAgain) {
    app->sections.Prefix("T");
    inputs = {"0x8000"};
    frame->OnCommand(32787);  // memory
    frame->OnCommand(32790);  // breakpoints
    frame->OnCommand(32774);  // locals
    frame->OnCommand(32794);  // user registers
    OpenedWindow *memory = Find("Memory Window: 0x8000");
    OpenedWindow *points = Find("Breakpoints");
    OpenedWindow *locals = Find("Locals");
    OpenedWindow *registers = Find("User Registers");
    ASSERT_TRUE(memory && points && locals && registers) << ui.last_box();
    int n = 0;
    for (OpenedWindow *w : {memory, points, locals, registers}) {
        const Rect r{10 + n, 20 + n, 300 + n, 200 + n};
        const int width = 90 + n;
        w->frame->window.placement = [r] {
            gui::WindowPlacement p;
            p.normal = r;
            p.show = 1;
            return p;
        };
        w->frame->window.splitter_width = [width] { return width; };
        n += 5;
    }

    EXPECT_TRUE(app->seams.save_window_settings);
    app->SaveSettings();
    const std::string section = "T\\Window Settings";
    auto kept = [&](const char *name) { return app->profile.get_string(section, name, ""); };
    EXPECT_EQ(kept("WT_Memory"), "(20,200,10,300),NORM 1 [90]");
    EXPECT_EQ(kept("WT_Breakpoints"), "(25,205,15,305),NORM 1 [95]");
    EXPECT_EQ(kept("WT_Locals"), "(30,210,20,310),NORM 0 [100]");
    EXPECT_EQ(kept("RT_User"), "(35,215,25,315),NORM 1 [105]");
    // The execution window and the register kind itself have no entry.
    EXPECT_FALSE(app->profile.find(section, "WT_Execution"));
    EXPECT_FALSE(app->profile.find(section, ""));
    EXPECT_TRUE(app->profile.find(section, "WT_None"));
    EXPECT_TRUE(app->profile.find(section, "WT_Paths"));

    // Remembered before a reconnection, every open window opens again.
    app->seams.remember_open_windows();
    EXPECT_EQ(app->settings.kinds[WT_Locals].open_at_exit, 1);

    // The next session reads the profile and opens them again: at start
    // the ones that need no image.
    for (auto &w : windows) w->open = false;
    active = nullptr;
    for (int k = 0; k < 21; ++k)
        if (*kKindValueNames[size_t(k)])
            app->settings.kinds[size_t(k)] = PlacementFromText(kept(kKindValueNames[size_t(k)]));
    for (size_t b = 0; b < 12; ++b) app->settings.banks[b] = PlacementFromText(kept(kBankValueNames[b]));
    app->seams.open_debug_window = [this](int kind, const std::string &title, bool two_pane, uint32_t address) {
        frame->windows->OpenDebugWindow(kind, title, two_pane, int32_t(address), nullptr);
    };
    app->seams.open_registers_window = [this](const std::string &name, int mode) {
        frame->windows->OpenRegistersWindow(name, mode);
    };
    app->ReopenWindows(1);
    OpenedWindow *again = Find("Memory Window: 0x8000");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rect, (Rect{10, 20, 300, 200}));
    EXPECT_NE(Find("Breakpoints"), nullptr);
    EXPECT_NE(Find("User Registers"), nullptr);
    EXPECT_EQ(Find("Locals"), nullptr);
    // After an image load, the locals window stays shut: it was kept with 0.
    app->ReopenWindows(0);
    EXPECT_EQ(Find("Locals"), nullptr);
}

TEST_F(Layout, TheDebuggerWindowsTakeTheImagesTitle) {
    CDebugHost host;
    frame->host_document = &host;
    frame->OnCommand(32790);
    OpenedWindow *w = Find("Breakpoints");
    ASSERT_NE(w, nullptr);
    host.title = "/images/demo.elf";
    frame->layout->RetitleWindowDocuments();
    EXPECT_EQ(w->doc->title, "/images/demo.elf");
}

}  // namespace
}  // namespace zel::ruk::test
