// The main frame's command table and processor context: the ids the menus
// carry in each context, the rules, the keys, the title suffix and the
// shut-down.
#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk::test {
namespace {

using MainFrameTest = LineViewTest;

// Uses a fresh CmdUI for each question, so no earlier answer carries over.
bool Enabled(CMainFrame &f, int id) {
    gui::CmdUI cmd(id);
    f.OnUpdate(cmd);
    return cmd.enabled;
}

// Every command of the menus, the register menu and the toolbars.
void Collect(const std::vector<gui::MenuItem> &items, std::vector<int> &ids) {
    // Walks the popups depth first. An item with a popup adds its children but not its own id, and
    // items with id 0 are skipped.
    for (const gui::MenuItem &i : items) {
        if (!i.popup.empty()) Collect(i.popup, ids);
        else if (i.id) ids.push_back(i.id);
    }
}

TEST_F(MainFrameTest, EveryEntryHasARule) {
    std::vector<int> ids;
    Collect(CMainFrame::Menu(), ids);
    Collect(CMainFrame::RegisterMenu(), ids);
    // Zero entries in the toolbar carry no command, so they are left out.
    for (int id : CMainFrame::MainToolbar())
        if (id) ids.push_back(id);
    for (int p : {0, 1})
        for (int id : CMainFrame::MiniToolbar(p))
            if (id != 32928) ids.push_back(id);
    for (int id : ids) {
        gui::CmdUI cmd(id);
        // Asks whether some table knows the id, not whether the command is enabled. The app's
        // table is tried only when the frame's doesn't take it.
        EXPECT_TRUE(frame.commands.OnUpdate(cmd) || app.commands.OnUpdate(cmd)) << id;
    }
    // Without a floor, an empty list would pass the loop above. Ids found both in a menu and on a
    // toolbar count twice.
    EXPECT_GE(ids.size(), 120u);
}

TEST_F(MainFrameTest, TheContextSwapsTheMenuIds) {
    std::vector<std::pair<int, int>> swaps;
    // Hooked up before the first context is chosen, so that the swaps from the resource's ids are
    // recorded too.
    frame.window.swap_menu_id = [&](int from, int to) { swaps.push_back({from, to}); };
    // Before any connection: the resource's ids, all disabled.
    for (const ProcessorCommand &p : kProcessorCommands) {
        EXPECT_EQ(frame.MenuIdOf(p.menu), p.menu);
        EXPECT_FALSE(Enabled(frame, p.menu));
    }
    EXPECT_FALSE(Enabled(frame, 32804));  // context 2 allows nothing
    frame.SelectProcessorContext(0);
    EXPECT_EQ(frame.MenuIdOf(32919), 32788);
    EXPECT_EQ(frame.MenuIdOf(32936), 32786);
    EXPECT_EQ(swaps.size(), 5u);
    EXPECT_TRUE(Enabled(frame, 32806));
    EXPECT_FALSE(Enabled(frame, 32918));
    frame.SelectProcessorContext(1);
    EXPECT_EQ(frame.MenuIdOf(32930), 32931);
    for (int id : {32806, 32821, 32785, 32773, 32931, 32932, 32935, 32918}) EXPECT_FALSE(Enabled(frame, id)) << id;
    EXPECT_TRUE(Enabled(frame, 32923));
    EXPECT_TRUE(Enabled(frame, 32913));
    // A swap starts from the id now on the menu, not from the resource's: 32936 became 32786 in
    // context 0, so context 1 asks for 32786 to 32935.
    EXPECT_EQ(swaps.back(), (std::pair<int, int>{32786, 32935}));
    // The same context again changes no id.
    size_t n = swaps.size();
    frame.SelectProcessorContext(1);
    EXPECT_EQ(swaps.size(), n);
    // Busy: only Stop and the rule-less commands stay.
    app.busy = 1;
    // Stop runs opposite to the others: enabled while busy, disabled once busy is back at 0.
    EXPECT_TRUE(Enabled(frame, 32813));
    EXPECT_FALSE(Enabled(frame, 32923));
    EXPECT_TRUE(Enabled(frame, 32792));
    app.busy = 0;
    EXPECT_FALSE(Enabled(frame, 32813));
}

TEST_F(MainFrameTest, KeysAndTexts) {
    auto command_of = [](uint8_t flags, int key) {
        // Flags must match exactly, so Ctrl+Shift with a key isn't found when only Ctrl is asked
        // for. No match gives 0, which none of the expected ids equals.
        for (const gui::Accelerator &a : CMainFrame::Accelerators())
            if (a.flags == flags && a.key == key) return a.command;
        return 0;
    };
    // Function keys count up from F1, so F1 + 4 is F5, the key that the text of command 32804
    // names below.
    EXPECT_EQ(command_of(gui::FVIRTKEY, gui::VK_F1 + 4), 32804);
    EXPECT_EQ(command_of(gui::FVIRTKEY | gui::FCONTROL, 'L'), 32774);
    EXPECT_EQ(command_of(gui::FVIRTKEY | gui::FSHIFT, gui::VK_F1 + 6), 32821);
    EXPECT_EQ(command_of(gui::FVIRTKEY | gui::FCONTROL | gui::FSHIFT, gui::VK_F1 + 8), 32957);
    EXPECT_EQ(CMainFrame::CommandText(32804), "&Go\tF5");
    EXPECT_EQ(CMainFrame::Menu().size(), 8u);
    EXPECT_EQ(CMainFrame::Menu()[3].text, "&View");
    EXPECT_EQ(CMainFrame::Menu()[6].text, "&Window");
    // -6 stands for entry 6 of the main menu, the Window popup.
    EXPECT_EQ(CMainFrame::ContextMenu(-6).size(), CMainFrame::Menu()[6].popup.size());
}

TEST_F(MainFrameTest, TitleSuffixKeepsTheBlankBeforeTheDash) {
    std::string title = "demo - old";
    frame.window.title = [&] { return title; };
    frame.window.set_title = [&](const std::string &t) { title = t; };
    frame.SetTitleSuffix("new");
    // The text before the dash is kept with its blank, "demo ", and " - new" is added to it, hence
    // two blanks. An empty suffix adds nothing and leaves "demo ".
    EXPECT_EQ(title, "demo  - new");
    title = "demo - old";
    frame.SetTitleSuffix("");
    EXPECT_EQ(title, "demo ");
    title = "nodash";
    frame.SetTitleSuffix("x");
    // With no dash in the title there is no place for a suffix, so the title stays as it is.
    EXPECT_EQ(title, "nodash");
}

TEST_F(MainFrameTest, ShutDownAsksWhileAProgramRuns) {
    int closes = 0;
    frame.window.close = [&] { ++closes; };
    app.busy = 1;
    ui.box_answers.push_back(gui::IDNO);
    // A No must leave no trace: the program still counts as running, messages aren't silenced and
    // the window isn't closed.
    EXPECT_FALSE(frame.ShutDownFrame());
    EXPECT_EQ(app.busy, 1);
    EXPECT_EQ(frame.quiet, 0);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(ui.last_box(), "The Debugger is currently executing a program, do you really want to quit?");
    ui.box_answers.push_back(gui::IDYES);
    EXPECT_TRUE(frame.ShutDownFrame());
    // Yes clears busy as well as closing the window, and close is called just once over both
    // attempts.
    EXPECT_EQ(app.busy, 0);
    EXPECT_EQ(frame.quiet, 1);
    EXPECT_TRUE(frame.end_program);
    EXPECT_EQ(closes, 1);
}

TEST_F(MainFrameTest, ExitDoesNothingAndUnbuiltCommandsSaySo) {
    // Exit counts as handled but shows no box, unlike the command without a handler below.
    EXPECT_TRUE(frame.OnCommand(gui::ID_APP_EXIT));
    EXPECT_TRUE(ui.boxes.empty());
    frame.SelectProcessorContext(0);
    frame.handlers.erase(32810);  // a command without its handler
    EXPECT_TRUE(frame.OnCommand(32810));
    ASSERT_FALSE(ui.boxes.empty());
    // The box names the command by its own text, and OnCommand still reports it as handled.
    EXPECT_EQ(ui.last_box(), "Set QEV Log Level is not implemented.");
    // A handler another part gives is called instead.
    int called = 0;
    // Handlers are looked up at the time of the command, so one added later takes effect at once.
    frame.handlers[32810] = [&](int) { ++called; };
    frame.OnCommand(32810);
    EXPECT_EQ(called, 1);
}

TEST_F(MainFrameTest, OssiaToolsFollowThePresence) {
    app.ossia_present = true;
    frame.ShowOssiaTools();
    EXPECT_TRUE(frame.mini_visible[1]);
    EXPECT_EQ(frame.context_entries, (std::vector<std::string>{"ZEL", "Ossia"}));
    // The second call has to undo the first: the toolbar is hidden and the Ossia entry removed,
    // leaving one.
    app.ossia_present = false;
    frame.ShowOssiaTools();
    EXPECT_FALSE(frame.mini_visible[1]);
    EXPECT_EQ(frame.context_entries.size(), 1u);
}

TEST_F(MainFrameTest, ViewCommandsActOnTheActiveWindow) {
    CMDIHelpWnd &f = Open(WT_Locals, 2, "Locals");
    // The frame reaches the view through this hook, so the copy and the rules below act on the
    // window opened here.
    frame.active_window = [&f] { return &f; };
    right().Refill();
    EXPECT_TRUE(Enabled(frame, 57634));
    frame.OnCommand(57634);
    // Copy takes the lines already held, which is why Refill comes first. The second tab in each
    // line belongs to the value itself.
    EXPECT_EQ(ui.clipboard, "0x1\tline\t1\r\n0x2\tline\t2\r\n");
    // The item commands depend on the current line, so it is set to one that the view holds.
    right().current_line = 0;
    EXPECT_TRUE(Enabled(frame, 32832));   // Indirect on a variable
    EXPECT_FALSE(Enabled(frame, 32823));  // no Delete for locals
    EXPECT_TRUE(Enabled(frame, 32816));   // Toggle Watchpoint
    EXPECT_FALSE(Enabled(frame, 32815));  // no breakpoint here
}

}  // namespace
}  // namespace zel::ruk::test
