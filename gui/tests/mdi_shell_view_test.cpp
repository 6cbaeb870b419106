// The MDI shell offscreen with a small program of its own: menus, keys and
// toolbar from a command set, the update rules applied when a menu opens
// and while idle, children with their titles, placements and close
// requests, and a screenshot.
#include "gui/qt/mdi_shell.h"

#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

using namespace zel::gui;

namespace {

// ID_SECRET has a key but no menu item, string or toolbar button, to show that a key alone is
// enough to get an action.
enum { ID_RUN = 32001, ID_SECRET = 32002 };

const std::vector<CommandInfo> kStrings = {
    {ID_FILE_OPEN, "Open an existing document", "Open"},
    {ID_RUN, "Run the program", "Run"},
    {ID_FILE_MRU_FILE1, "Open this document", "Recent File"},
};
const std::vector<MenuItem> kMenu = {
    {0, "&File", {{ID_FILE_OPEN, "&Open...\tCtrl+O"}, {}, {ID_FILE_MRU_FILE1, "Recent File"}, {}, {ID_APP_EXIT, "E&xit"}}},
    {0, "&View", {{ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_RUN, "&Run\tF5"}}},
};
const std::vector<Accelerator> kKeys = {
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY, VK_F1 + 4, ID_RUN},
    {FVIRTKEY | FSHIFT, VK_F1 + 1, ID_SECRET},
};
// A 0 stands for a separator.
const std::vector<int> kToolbar = {ID_FILE_OPEN, 0, ID_RUN};

class Frame : public CMDIChildWnd {
  public:
    explicit Frame(std::string text) { window_text = std::move(text); }
};

// A minimal program over MdiShell. The shell calls the protected hooks; they note what was asked
// or answer from plain members that a test sets, so a test drives the shell and then compares
// those members. The using lines make the shell's own methods callable from the tests.
class Shell : public MdiShell {
  public:
    // The last two values describe the recent list: its first id and its length, so it takes the
    // ids ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE1 + 2. The Build calls stand in this body because
    // virtual calls made during the base constructor would not yet reach the overrides of this
    // class.
    Shell() : MdiShell(CommandSet{kStrings, kMenu, kKeys, kToolbar, {ID_FILE_MRU_FILE1}, 3}, "Little Program") {
        BuildMenus();
        BuildToolbar("tools");
        StartIdle();
    }
    using MdiShell::AddChild;
    using MdiShell::PlaceWindow;
    using MdiShell::RemoveChild;
    using MdiShell::ShowActive;
    using MdiShell::StorePlacements;

    bool running = false;
    std::vector<int> commands;
    std::vector<Frame *> close_asked;
    Frame *active = nullptr;

  protected:
    // Describes the state of one command at the moment of asking. The second and third recent
    // entries get an empty text, which makes the shell hide them.
    void UpdateCommand(CmdUI &cmd) override {
        if (cmd.id == ID_RUN) cmd.Enable(!running);
        else if (cmd.id == ID_VIEW_TOOLBAR) cmd.SetCheck(toolbar_->isVisible());
        else if (cmd.id == ID_FILE_MRU_FILE1) cmd.SetText("&1 /tmp/one.txt");
        else if (cmd.id > ID_FILE_MRU_FILE1 && cmd.id < ID_FILE_MRU_FILE1 + 3) cmd.SetText("");
    }
    void Command(int id) override {
        commands.push_back(id);
        // Running changes what UpdateCommand() answers next, so the command disables itself until
        // a test clears the flag.
        if (id == ID_RUN) running = true;
    }
    CMDIChildWnd *ActiveFrame() const override { return active; }
    // The cast holds because the tests add no other kind of child than Frame.
    void FrameActivated(CMDIChildWnd &frame) override { active = static_cast<Frame *>(&frame); }
    // Noting the request without removing the child is what leaves the window open after a close.
    void FrameCloseRequested(CMDIChildWnd &frame) override { close_asked.push_back(static_cast<Frame *>(&frame)); }
    // A filled pixmap gives a button a real icon without an icon theme or image file.
    QIcon ButtonIcon(int) override {
        QPixmap p(16, 16);
        p.fill(Qt::darkCyan);
        return QIcon(p);
    }
};

void Shot(QWidget *w, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    // A failed assertion returns from this function alone; the calling test goes on. The variable
    // must be set for the tests that take a picture.
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    // Lets pending layout and paint events run, so the picture shows the final state.
    QApplication::processEvents();
    QString path = QString("%1/gui-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

}  // namespace

TEST(MdiShell, MenusKeysAndToolbarComeFromTheCommandSet) {
    Shell shell;
    shell.resize(520, 360);
    shell.show();
    QStringList tops;
    for (QAction *top : shell.menuBar()->actions()) tops << top->menu()->objectName();
    // The object names come from the menu titles without the ampersand, in lower case.
    EXPECT_EQ(tops, (QStringList{"menu_file", "menu_view"}));
    QAction *open = shell.action(ID_FILE_OPEN);
    ASSERT_NE(open, nullptr);
    // The part after the tab is left out of the action's text; the key is found in its shortcut
    // instead.
    EXPECT_EQ(open->text(), "&Open...");
    EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(open->statusTip(), "Open an existing document");
    EXPECT_EQ(open->toolTip(), "Open");
    // A key without a menu entry still reaches the program.
    ASSERT_NE(shell.action(ID_SECRET), nullptr);
    EXPECT_EQ(shell.action(ID_SECRET)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F2));
    // The recent list stands for its three entries.
    for (int i = 0; i < 3; ++i) EXPECT_NE(shell.action(ID_FILE_MRU_FILE1 + i), nullptr) << i;
    EXPECT_EQ(shell.action(ID_FILE_MRU_FILE1 + 3), nullptr);
    EXPECT_TRUE(shell.action(ID_VIEW_TOOLBAR)->isCheckable());
    QStringList bar;
    for (QAction *a : shell.toolbar()->actions()) bar << (a->isSeparator() ? "|" : a->objectName());
    // Buttons are named "command_" and the id: 57601 is ID_FILE_OPEN and 32001 is ID_RUN.
    EXPECT_EQ(bar, (QStringList{"command_57601", "|", "command_32001"}));
    EXPECT_EQ(shell.toolbar()->objectName(), "tools");
    Shot(&shell, "shell");
}

TEST(MdiShell, TheRulesApplyWhenAMenuOpensAndWhileIdle) {
    Shell shell;
    shell.show();
    QMenu *file = shell.menuBar()->actions()[0]->menu();
    QMenu *view = shell.menuBar()->actions()[1]->menu();
    // Applies the rules as opening the menu would, without a popup that would wait for input.
    shell.RefreshMenu(file);
    EXPECT_EQ(shell.action(ID_FILE_MRU_FILE1)->text(), "&1 /tmp/one.txt");
    EXPECT_FALSE(shell.action(ID_FILE_MRU_FILE1 + 1)->isVisible()) << "an empty text hides the entry";
    shell.RefreshMenu(view);
    EXPECT_TRUE(shell.action(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_TRUE(shell.action(ID_RUN)->isEnabled());
    shell.action(ID_RUN)->trigger();
    EXPECT_EQ(shell.commands, std::vector<int>{ID_RUN});
    // Triggering refreshes the toolbar at once; the menu waits for its opening.
    EXPECT_FALSE(shell.action(ID_RUN)->isEnabled());
    // The flag is changed behind the shell's back, with no command to trigger a refresh. The idle
    // update has to notice it, hence the wait with a time limit.
    shell.running = false;
    QTRY_VERIFY_WITH_TIMEOUT(shell.action(ID_RUN)->isEnabled(), 5000);
}

TEST(MdiShell, ChildrenWithTitlesPlacementsAndCloseRequests) {
    Shell shell;
    shell.resize(640, 480);
    shell.show();
    // Declared after the shell, the frames are destroyed before it, so the test takes both out
    // with RemoveChild() while they still exist.
    Frame one("one.txt"), two("two.txt");
    QMdiSubWindow *w1 = shell.AddChild(one, new QWidget);
    QMdiSubWindow *w2 = shell.AddChild(two, new QWidget);
    EXPECT_EQ(shell.window_of(one), w1);
    EXPECT_EQ(w2->objectName(), "frame_2");
    EXPECT_EQ(w1->windowTitle(), "one.txt");
    EXPECT_EQ(shell.active, &two) << "a shown window is active";
    // Cleared so that a call of FrameActivated() during ShowActive() would show.
    shell.active = nullptr;
    shell.ShowActive(one);
    EXPECT_EQ(shell.mdi()->activeSubWindow(), w1);
    EXPECT_EQ(shell.active, nullptr) << "the program's own activation is not echoed";
    // Activation through the MDI area, as by a user's click, does reach the program, and the main
    // title then names the active child.
    shell.mdi()->setActiveSubWindow(w2);
    EXPECT_EQ(shell.active, &two);
    EXPECT_EQ(shell.windowTitle(), "Little Program - two.txt");

    one.placement.normal = Rect{10, 20, 310, 220};
    one.placement.show = WindowPlacement::SW_SHOWNORMAL;
    shell.PlaceWindow(w1, one.placement);
    two.placement.show = WindowPlacement::SW_SHOWMINIMIZED;
    shell.PlaceWindow(w2, two.placement);
    QApplication::processEvents();
    WindowPlacement main, before = one.placement;
    // Emptied after a copy is taken, so the values compared below must have been read back from
    // the window by StorePlacements().
    one.placement = {};
    shell.StorePlacements(main);
    EXPECT_EQ(one.placement.normal, before.normal);
    EXPECT_EQ(one.placement.show, WindowPlacement::SW_SHOWNORMAL);
    EXPECT_EQ(two.placement.show, WindowPlacement::SW_SHOWMINIMIZED);
    EXPECT_EQ(main.show, WindowPlacement::SW_SHOWNORMAL);
    Shot(&shell, "shell-children");

    // Closing a window only asks; the program removes it when it agrees.
    w1->close();
    EXPECT_EQ(shell.close_asked, std::vector<Frame *>{&one});
    // The shell still knows the window after the request; window_of() gives null once
    // RemoveChild() has run.
    EXPECT_EQ(shell.window_of(one), w1);
    shell.RemoveChild(one);
    EXPECT_EQ(shell.window_of(one), nullptr);
    shell.RemoveChild(two);
}

// A main window opens at a share of any screen, and Ctrl+F4 asks to close
// the active window as its close button does.
TEST(MdiShell, OpensAtAShareOfTheScreenAndCtrlF4ClosesTheActiveWindow) {
    Shell shell;
    const QRect free = shell.screen()->availableGeometry();
    // The size is set during construction, before show(). The division is whole-numbered: a free
    // width of 1366 gives 1024.
    EXPECT_EQ(shell.size(), QSize(free.width() * 3 / 4, free.height() * 3 / 4));
    EXPECT_TRUE(free.contains(shell.geometry()));
    shell.show();
    // Shortcuts are matched in the active window, so the shell must be active before the key is
    // sent.
    QApplication::setActiveWindow(&shell);
    Frame one("one.txt"), two("two.txt");
    shell.AddChild(one, new QWidget);
    QMdiSubWindow *w2 = shell.AddChild(two, new QWidget);
    // With two children open, the single request checked below shows that Ctrl+F4 reaches the
    // active one and leaves the other alone.
    shell.mdi()->setActiveSubWindow(w2);
    QTest::keyClick(&shell, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(shell.close_asked, std::vector<Frame *>{&two});
    shell.RemoveChild(one);
    shell.RemoveChild(two);
}

int main(int argc, char **argv) {
    // Widgets cannot be made without a QApplication, so it is built before any test runs. It also
    // takes Qt's own options out of the arguments before the test library reads them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
