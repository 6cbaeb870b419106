// The command table: rules, busy, dispatch; the application's own commands.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gui/tests/scripted_ui.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/command_table.h"

namespace zel::ruk {
namespace {

// Checks the table that maps command ids to handlers and rules, then the table the application
// fills for itself. RefreshCommandStates evaluates the rules into states that State hands out,
// while OnCommand asks the rules again before it runs a handler, so a state shown earlier cannot
// let a command through. OnCommand's result tells whether the id is known, not whether its handler
// ran.
TEST(CommandTable, RulesSetTheStates) {
    CommandTable t;
    bool on = false, check = true;
    int ran = 0;
    // The fields are id, handler, enabled rule, checked rule and text rule. A rule left out means
    // enabled, unchecked and no text of its own.
    t.Add({100, [&](int) { ++ran; }, [&] { return on; }, [&] { return check; },
           [] { return std::optional<std::string>("&Go"); }});
    // The entry's own id of 0 is only a placeholder: the three ids share the handler, which
    // receives the one chosen. With command 100 that makes four states.
    t.AddRange(200, 202, {0, [&](int id) { ran += id; }});
    const auto &states = t.RefreshCommandStates();
    ASSERT_EQ(states.size(), 4u);
    EXPECT_FALSE(t.State(100)->enabled);
    EXPECT_TRUE(t.State(100)->checked);
    EXPECT_EQ(t.State(100)->text, "&Go");
    EXPECT_TRUE(t.State(201)->enabled);
    EXPECT_FALSE(t.State(201)->checked);
    EXPECT_FALSE(t.State(201)->text);
    EXPECT_EQ(t.State(300), nullptr);
    // A disabled command is handled but does not run.
    EXPECT_TRUE(t.OnCommand(100));
    EXPECT_EQ(ran, 0);
    // No refresh follows, yet the command runs now. Command 100 adds 1 and command 202 adds its
    // id, which gives 203.
    on = true;
    EXPECT_TRUE(t.OnCommand(100));
    EXPECT_TRUE(t.OnCommand(202));
    EXPECT_EQ(ran, 203);
    EXPECT_FALSE(t.OnCommand(300));
    gui::CmdUI other(300);
    EXPECT_FALSE(t.OnUpdate(other));
}

TEST(CommandTable, BusyDisablesAllButTheMarkedOnes) {
    CommandTable t;
    bool busy = true;
    int ran = 0;
    t.busy = [&] { return busy; };
    t.Add({1, [&](int) { ++ran; }});
    // The last field marks a command that stays usable while busy. Its handler adds 10 instead of
    // 1, so the total shows which one ran.
    t.Add({2, [&](int) { ran += 10; }, {}, {}, {}, true});
    t.RefreshCommandStates();
    EXPECT_FALSE(t.State(1)->enabled);
    EXPECT_TRUE(t.State(2)->enabled);
    t.OnCommand(1);
    t.OnCommand(2);
    EXPECT_EQ(ran, 10);
    busy = false;
    t.OnCommand(1);
    EXPECT_EQ(ran, 11);
}

TEST(CommandTable, AFailingHandlerIsReportedAtTheDispatch) {
    gui::ScriptedUi ui;
    CommandTable t;
    // The table reports through this pointer. The exception stops at OnCommand, which still
    // answers true because the command was found.
    t.ui = &ui;
    t.Add({5, [](int) { throw std::runtime_error("no memory for the window"); }});
    EXPECT_TRUE(t.OnCommand(5));
    EXPECT_EQ(ui.last_box(), "no memory for the window");
}

TEST(AppCommands, AboutRecentImagesAndHelp) {
    gui::ScriptedUi ui;
    // InitInstance is not run: the constructor alone fills the command table.
    CVantorApp app(ui, "/nonexistent", "/opt/zel/bin/RUK");
    app.toolkit_name = "Qt 6.4.2";
    AboutTexts shown;
    app.seams.show_about = [&](const AboutTexts &a) { shown = a; };
    EXPECT_TRUE(app.commands.OnCommand(gui::ID_APP_ABOUT));
    EXPECT_EQ(shown.build, "Build number 128 Qt 6.4.2");

    app.commands.RefreshCommandStates();
    EXPECT_FALSE(app.commands.State(gui::ID_FILE_MRU_FILE1)->enabled);
    EXPECT_EQ(app.commands.State(gui::ID_FILE_MRU_FILE1)->text, "Recent File");
    // The newest image comes first, so after a.elf is added b.elf moves to place 2 and shows as
    // "&2 /img/b.elf".
    app.settings.recent.Add("/img/b.elf");
    app.settings.recent.Add("/img/a.elf");
    app.commands.RefreshCommandStates();
    EXPECT_TRUE(app.commands.State(gui::ID_FILE_MRU_FILE1 + 1)->enabled);
    EXPECT_EQ(app.commands.State(gui::ID_FILE_MRU_FILE1 + 1)->text, "&2 /img/b.elf");
    EXPECT_FALSE(app.commands.State(gui::ID_FILE_MRU_FILE4)->enabled);

    // Until image loading exists, a recent image says so.
    EXPECT_TRUE(app.commands.OnCommand(gui::ID_FILE_MRU_FILE1));
    EXPECT_EQ(ui.last_box(), "Opening a recent image is not implemented.");
    int opened = 0;
    app.seams.open_recent_image = [&](int id) {
        // The seam receives the command id and not a path or a list index.
        opened = id;
        return 0;
    };
    app.commands.OnCommand(gui::ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(opened, gui::ID_FILE_MRU_FILE1 + 1);

    help_clear();
    app.busy = 1;  // help stays while the debugger is busy
    app.commands.OnCommand(gui::ID_HELP_FINDER);
    // The index request is told from the contents one by its key, a single blank.
    app.commands.OnCommand(gui::ID_HELP_INDEX);
    auto log = help_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command, unsigned(HELP_FINDER));
    EXPECT_EQ(log[0].file, "/opt/zel/bin/RUK.hlp");
    EXPECT_EQ(log[1].key, " ");
    app.commands.RefreshCommandStates();
    EXPECT_FALSE(app.commands.State(gui::ID_APP_ABOUT)->enabled);
}

}  // namespace
}  // namespace zel::ruk
