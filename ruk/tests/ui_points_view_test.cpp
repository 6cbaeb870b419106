// RUK's window offscreen on the simulator with a program made by zelasm
// and zellink: F9 in a source window marks the line and lists the
// breakpoint; a disassembly window at its address marks it too; F9 again
// removes it; the breakpoint and watchpoint dialogs; every kind of window
// open and tiled.  Screenshots under screenshots/ruk-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/target/procmod.h"
#include "dbg/tests/linker.h"
#include "ruk/core/point_commands.h"
#include "ruk/core/point_dialogs.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/tests/points_program.h"
#include "ruk/tests/ui_loaded_fixture.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/line_view_widget.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

struct RukPoints : viewtest::LoadedRuk {
    RukPoints() : LoadedRuk("points") {}
    QMdiSubWindow *Sub(const std::string &title) {
        CMDIHelpWnd *f = Frame(title);
        return f ? window().subwindow_of(f->GetContentView()) : nullptr;
    }
    void Activate(const std::string &title) {
        QMdiSubWindow *s = Sub(title);
        ASSERT_NE(s, nullptr) << title;
        window().mdi()->setActiveSubWindow(s);
        QApplication::processEvents();
    }
    bool Marked(LineView &v, int line) {
        for (const Highlight &h : v.highlights)
            if (h.line == line && h.colour == kRed) return true;
        return false;
    }
    int32_t BreakCount() {
        int32_t n = -1;
        Vnt_BreakCount(&n);
        return n;
    }
    // A click into a line's text at a column, as a user's.
    void ClickInto(LineView &v, int line, int column) {
        LineViewWidget *w = window().widget_of(&v);
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w->viewport(), Qt::LeftButton, {},
                          QPoint(column * v.char_width + v.char_width / 2,
                                 line * v.line_height - v.RecordView().scroll_y + v.line_height / 2));
        QApplication::processEvents();
        ASSERT_EQ(v.current_line, line);
        ASSERT_EQ(v.caret_column, column);
    }
    // A key pressed where the keys go.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QTest::keyClick(to, key, modifiers);
        QApplication::processEvents();
    }
};

// Main.s line 13 or 18, clicked anywhere in its text: F9, the toolbar's
// button and Run to cursor act on that line.
TEST_F(RukPoints, F9TheButtonAndRunToCursorTakeTheLineClickedInto) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    Activate("main.s");
    Sub("main.s")->setGeometry(0, 0, 560, 420);
    QApplication::processEvents();
    LineView &source = *Frame("main.s")->GetContentView();
    ClickInto(source, 12, 14);
    Press(Qt::Key_F9);
    EXPECT_EQ(window().status_pane(0)->text().toStdString(), "Breakpoint set.");
    EXPECT_TRUE(Marked(source, 12));
    ClickInto(source, 17, 20);
    auto *bar = window().findChild<QToolBar *>("main_toolbar");
    ASSERT_NE(bar, nullptr);
    window().RefreshCommands();
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(window().action(32815)));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(Marked(source, 17));
    EXPECT_EQ(BreakCount(), 2);
    // Clicked elsewhere in line 13, F9 removes its breakpoint.
    ClickInto(source, 12, 8);
    Press(Qt::Key_F9);
    EXPECT_EQ(window().status_pane(0)->text().toStdString(), "Breakpoint removed.");
    EXPECT_FALSE(Marked(source, 12));
    EXPECT_EQ(BreakCount(), 1);

    // Run to cursor from a click into the execution window's line 11.
    LineView *exec = window().standard_view(StandardWindow::Execution);
    ASSERT_NE(exec, nullptr);
    window().mdi()->setActiveSubWindow(window().subwindow_of(exec));
    window().subwindow_of(exec)->setGeometry(0, 0, 560, 420);
    QApplication::processEvents();
    ClickInto(*exec, 10, 16);
    Press(Qt::Key_F7);
    bool there = false;
    for (const Highlight &h : exec->highlights) there |= h.key == kCurrentPositionKey && h.line == 10;
    EXPECT_TRUE(there) << window().status_pane(0)->text().toStdString();
    uint32_t start = 0;
    int kind = 0;
    Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), "start", &kind, &start);
    EXPECT_EQ(Dbg_CurrentPC(Vnt_ToolboxState()), start + 6 * 4);
    // Go stops at the breakpoint of line 18 set by the button.
    Press(Qt::Key_F5);
    EXPECT_EQ(Dbg_CurrentPC(Vnt_ToolboxState()), start + 13 * 4);
    Shot(&window(), "f9-clicked");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukPoints, F9MarksTheSourceAndTheDisassemblyAndListsTheBreakpoint) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    Activate("main.s");
    LineView &source = *Frame("main.s")->GetContentView();
    source.GoToLine(17);
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32815)->isEnabled());
    window().action(32815)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window().status_pane(0)->text().toStdString(), "Breakpoint set.");
    EXPECT_TRUE(Marked(source, 17));

    // The Breakpoints window from the View menu: processor, ": ", the kind
    // padded to 7 characters, the position.
    window().action(32790)->trigger();
    QApplication::processEvents();
    CMDIHelpWnd *list = Frame("Breakpoints");
    ASSERT_NE(list, nullptr) << (boxes.empty() ? "" : boxes.back());
    ASSERT_FALSE(list->right()->lines.empty());
    const char *processor = Dbg_ProcessorName(Vnt_ToolboxState());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(list->right()->lines[0], std::string(processor) + ":        main.s:18");
    EXPECT_EQ(list->left()->lines[0], "main.s");

    // A disassembly window at that address marks the instruction as well.
    uint32_t start = 0;
    int kind = 0;
    Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), "start", &kind, &start);
    const uint32_t at = start + 13 * 4;  // the 14th instruction: source line 18
    char title[64];
    std::snprintf(title, sizeof title, "ZEL - Disassembly: 0x%x", at);
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Disass, title, true, int32_t(at), nullptr), 1);
    CMDIHelpWnd *disass = Frame(title);
    ASSERT_NE(disass, nullptr);
    LineView &code = *disass->GetContentView();
    std::string marks;
    for (const Highlight &h : code.highlights) marks += " " + std::to_string(h.line);
    // Marks count the window's lines, the page's base included.
    const int shown_line = code.Holder().page_base + code.current_line;
    EXPECT_TRUE(Marked(code, shown_line)) << code.GetLine() << " at " << code.current_line << " base "
                                                 << code.Holder().page_base << " marks" << marks;
    QMdiSubWindow *s = Sub("main.s");
    s->setGeometry(0, 0, 560, 420);
    Sub(title)->setGeometry(570, 0, 560, 300);
    Sub("Breakpoints")->setGeometry(570, 310, 560, 140);
    Shot(&window(), "breakpoints");

    // F9 again in the source removes it everywhere.
    Activate("main.s");
    source.GoToLine(17);
    window().RefreshCommands();
    window().action(32815)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window().status_pane(0)->text().toStdString(), "Breakpoint removed.");
    EXPECT_EQ(BreakCount(), 0);
    EXPECT_FALSE(Marked(source, 17));
    EXPECT_FALSE(Marked(code, shown_line));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukPoints, TheDialogsOfBothPoints) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    Activate("main.s");
    Frame("main.s")->GetContentView()->GoToLine(5);
    // Set or Edit Breakpoint on a new point: Delete disabled, the count
    // field takes four characters; 16Bit and OK.
    bool stayed = false;  // the dialog was shown and answered
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_120");
        auto *del = d.findChild<QPushButton *>("1008");
        ASSERT_NE(del, nullptr);
        EXPECT_FALSE(del->isEnabled());
        auto *count = d.findChild<QLineEdit *>("1029");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->maxLength(), 4);
        d.findChild<QRadioButton *>("1155")->click();
        d.adjustSize();
        Shot(&d, "bp-dialog");
        d.findChild<QPushButton *>("1")->click();
        stayed = true;
    };
    window().action(32802)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(BreakCount(), 1);
    EXPECT_EQ(frame.default_breakpoint_size, 16);

    // A watchpoint on a memory line through its dialog.
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Memory, "Memory Window: 0x9000", true, 0x9000, nullptr), 1);
    Activate("Memory Window: 0x9000");
    LineView &memory = *Frame("Memory Window: 0x9000")->GetContentView();
    memory.GoToLine(memory.current_line);
    bool shown = false;
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_126");
        auto *item = d.findChild<QLineEdit *>("1026");
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->text().isEmpty());
        EXPECT_TRUE(item->isReadOnly());
        for (auto [id, text] : {std::pair{"1029", "0"}, {"1025", "0x2a"}}) {
            QLineEdit *e = d.findChild<QLineEdit *>(id);
            ASSERT_NE(e, nullptr) << id;
            e->selectAll();
            QTest::keyClicks(e, text);
        }
        d.adjustSize();
        Shot(&d, "wp-dialog");
        d.findChild<QPushButton *>("1")->click();
        shown = true;
    };
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32808)->isEnabled());
    window().action(32808)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_EQ(window().status_pane(0)->text().toStdString(), "Watchpoint set.") << (boxes.empty() ? "" : boxes.back());
}

TEST_F(RukPoints, EveryKindOfWindowOpenAndTiled) {
    CMainFrame &frame = *program->frame;
    // Function Names and the FP registers need what the program and the
    // simulator lack; their refusals are boxes.
    for (int id : {32774, 32775, 32786, 32790, 32791, 32784, 32789, 32795, 32783, 32870, 32794})
        frame.OnCommand(id);
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Memory, "Memory Window: 0x8000", true, 0x8000, nullptr), 1);
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Disass, "ZEL - Disassembly: 0x8000", true, 0x8000, nullptr), 1);
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Expression, "Expression", true, 0, nullptr), 1);
    for (const char *t : {"Locals", "Globals", "Backtrace", "Breakpoints", "Watchpoints", "Source Files",
                          "Low Level Symbols", "Debugger Internals", "Search Paths", "Registers",
                          "User Registers", "main.s", "Memory Window: 0x8000", "ZEL - Disassembly: 0x8000",
                          "Expression"}) {
        QMdiSubWindow *s = Sub(t);
        ASSERT_NE(s, nullptr) << t;
        EXPECT_TRUE(s->isVisible()) << t;
        EXPECT_GT(s->width(), 40) << t;
        EXPECT_GT(s->height(), 40) << t;
    }
    // The default rectangle of a kind without a kept placement starts at
    // the client area's corner.
    EXPECT_EQ(Sub("Locals")->pos(), QPoint(0, 0));
    window().action(57651)->trigger();  // Window > Tile
    QApplication::processEvents();
    Shot(&window(), "windows-tiled");
    for (const std::string &b : boxes) std::printf("box: %s\n", b.c_str());
}


// The View menu's keys: Ctrl+W opens the Watchpoints window (the child
// windows' Close key does not take it), and brings it to the front when
// it is open under another; Execute > Step shows its F10; File > Exit
// ends RUK with its layout saved.
TEST_F(RukPoints, TheViewKeysOpenAndRaiseTheirWindowsAndExitSavesTheLayout) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    Activate("main.s");
    Press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_NE(Frame("Watchpoints"), nullptr);
    EXPECT_EQ(window().mdi()->activeSubWindow(), Sub("Watchpoints"));
    Press(Qt::Key_B, Qt::ControlModifier);
    ASSERT_NE(Frame("Breakpoints"), nullptr);
    EXPECT_EQ(window().mdi()->activeSubWindow(), Sub("Breakpoints"));
    // Open but under the Breakpoints window: the key brings it back.
    Sub("Watchpoints")->setGeometry(0, 0, 300, 200);
    Sub("Breakpoints")->setGeometry(0, 0, 400, 300);
    Press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(window().mdi()->activeSubWindow(), Sub("Watchpoints"));
    const QList<QMdiSubWindow *> order = window().mdi()->subWindowList(QMdiArea::StackingOrder);
    EXPECT_EQ(order.last(), Sub("Watchpoints"));
    Press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(window().mdi()->activeSubWindow(), Sub("Breakpoints"));

    // Execute > Step as the menu shows it.
    QMenu *execute = window().menuBar()->findChild<QMenu *>("menu_execute");
    ASSERT_NE(execute, nullptr);
    QString step;
    for (QAction *a : execute->actions())
        if (a->objectName() == "command_32805") step = a->text();
    EXPECT_EQ(step.toStdString(), "&Step\tF10");
    Shot(&window(), "view-keys");

    // File > Exit, as the menu runs it.
    QMenu *file = window().menuBar()->findChild<QMenu *>("menu_file");
    ASSERT_NE(file, nullptr);
    QAction *exit = nullptr;
    for (QAction *a : file->actions())
        if (a->objectName() == "command_57665") exit = a;
    ASSERT_NE(exit, nullptr);
    window().RefreshCommands();
    exit->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(window().isVisible());
    std::string profile;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".ini") {
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            profile += text.str();
        }
    EXPECT_NE(profile.find("WT_Watchpoints="), std::string::npos) << profile;
    EXPECT_NE(profile.find("WT_Breakpoints="), std::string::npos);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
