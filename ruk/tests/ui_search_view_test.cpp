// RUK's window offscreen on the simulator with a program made by zelasm
// and zellink: Find in a source window through the Regular Expression
// Search dialog marks the line found, Find Repeat goes on from it, and a
// bad expression is refused.  Screenshots under screenshots/ruk-find*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "dbg/tests/linker.h"
#include "ruk/core/search_commands.h"
#include "ruk/core/window_opening.h"
#include "ruk/core/window_search.h"
#include "ruk/layer/vnt.h"
#include "ruk/tests/points_program.h"
#include "ruk/tests/ui_loaded_fixture.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/line_view_widget.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

struct RukFind : viewtest::LoadedRuk {
    RukFind() : LoadedRuk("find", 1000, 700) {}
    CMDIHelpWnd *Source() {
        for (QMdiSubWindow *s : window().mdi()->subWindowList())
            if (s->windowTitle().endsWith("/main.s"))
                return program->frame->windows->FindChildWindow(s->windowTitle().toStdString());
        return nullptr;
    }
    // Types the expression into the dialog and presses OK.
    void Answer(const QString &text, bool shot = false) {
        on_dialog = [text, shot](QDialog &d) {
            EXPECT_EQ(d.objectName(), "dialog_109");
            EXPECT_EQ(d.windowTitle(), "Regular Expression Search");
            auto *edit = d.findChild<QLineEdit *>("1030");
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->maxLength(), 79);
            edit->setText(text);
            if (shot) viewtest::Shot(&d, "find-dialog");
            d.findChild<QPushButton *>("1")->click();
        };
    }
    void Trigger(int id) {
        window().RefreshCommands();
        ASSERT_TRUE(window().action(id)->isEnabled()) << id;
        window().action(id)->trigger();
        QApplication::processEvents();
    }
};

TEST_F(RukFind, FindInASourceWindowHighlightsTheMatch) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    CMDIHelpWnd *source = Source();
    ASSERT_NE(source, nullptr);
    QMdiSubWindow *sub = window().subwindow_of(source->GetContentView());
    ASSERT_NE(sub, nullptr);
    window().mdi()->setActiveSubWindow(sub);
    sub->setGeometry(0, 0, 620, 420);
    QApplication::processEvents();
    LineView &view = *source->GetContentView();
    view.GoToLine(2);
    // The menu's Find, answered with a class and a repeat.
    Answer("#1[0-9]+", true);
    Trigger(32803);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(view.current_line, 13);
    EXPECT_NE(view.GetLine().find("#10"), std::string::npos) << view.GetLine();
    bool marked = false;
    for (const Highlight &h : view.highlights) marked |= h.key == kFoundLineKey && h.line == 13 && h.colour == 0;
    EXPECT_TRUE(marked);
    EXPECT_EQ(window().status_pane(0)->text().toStdString(), "Found.");
    // The found line is painted white on black.
    bool painted = false;
    for (const PaintRun &r : view.Paint(0, 420))
        painted |= r.whole && r.bg == kWindowText && r.fg == kWindowColour && r.text.find("#10") != std::string::npos;
    EXPECT_TRUE(painted);
    viewtest::Shot(&window(), "find");

    // Find Repeat (F3) goes on without the dialog.
    Trigger(32807);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(view.current_line, 14);
    EXPECT_NE(view.GetLine().find("#11"), std::string::npos) << view.GetLine();

    // A bad expression is refused with its message.
    Answer("[ab");
    Trigger(32803);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Bad Regular Expression");
    EXPECT_EQ(view.current_line, 14);
}


// A source longer than its window: "total" on lines 22 and 38, F3 after
// the dialog closed goes on to the second, and Goto offers the line found.
TEST_F(RukFind, FindRepeatGoesOnFromTheLineFoundAndGotoOffersIt) {
    std::string text = "        AREA    code, CODE, READONLY\n        EXPORT  start\n        ENTRY\nstart   MOV     r0, #0\n";
    for (int line = 5; line <= 45; ++line)
        text += line == 22 || line == 38 ? "        ADD     r0, r0, #1      ; total\n" : "        ADD     r0, r0, #2\n";
    text += "loop    B       loop\n        END\n";
    linker.write("demo.s", text.c_str());
    auto a = linker.run("zelasm", {"-g", "-li", "-nowarn", "demo.s", "demo.o"});
    ASSERT_EQ(a.status, 0) << a.output;
    auto l = linker.link({"-elf", "-o", "demo", "demo.o"});
    ASSERT_EQ(l.status, 0) << l.output;
    ASSERT_EQ(Vnt_LoadFileExt((linker.dir / "demo").string().c_str(), 0, 0), 0) << Vnt_ErrorText();
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "demo.s", true, 0, nullptr), 1);
    CMDIHelpWnd *source = nullptr;
    for (QMdiSubWindow *s : window().mdi()->subWindowList())
        if (s->windowTitle().endsWith("/demo.s"))
            source = program->frame->windows->FindChildWindow(s->windowTitle().toStdString());
    ASSERT_NE(source, nullptr);
    QMdiSubWindow *sub = window().subwindow_of(source->GetContentView());
    window().mdi()->setActiveSubWindow(sub);
    sub->setGeometry(0, 0, 620, 300);  // about fifteen lines in sight
    QApplication::processEvents();
    LineView &view = *source->GetContentView();
    auto press = [](Qt::Key key) {
        QWidget *to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr) << "no window takes the keys";
        QTest::keyClick(to, key);
        QApplication::processEvents();
    };
    Answer("total");
    Trigger(32803);
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(view.current_line, 21);
    EXPECT_NE(view.GetLine().find("total"), std::string::npos) << view.GetLine();
    // The dialog closed, F3 goes on at once.
    press(Qt::Key_F3);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(view.current_line, 37);
    EXPECT_NE(view.GetLine().find("total"), std::string::npos) << view.GetLine();
    viewtest::Shot(&window(), "find-repeat");
    // Goto offers the line found; F4 opens it from the keys.
    std::string offered;
    on_dialog = [&offered](QDialog &d) {
        auto *edit = d.findChild<QLineEdit *>("167");
        ASSERT_NE(edit, nullptr);
        offered = edit->text().toStdString();
        d.reject();
    };
    press(Qt::Key_F4);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(offered, "38");

    // The same in the execution window, which shows the program's source.
    LineView *exec = window().standard_view(StandardWindow::Execution);
    ASSERT_NE(exec, nullptr);
    window().mdi()->setActiveSubWindow(window().subwindow_of(exec));
    window().subwindow_of(exec)->setGeometry(0, 0, 620, 300);
    QApplication::processEvents();
    ASSERT_TRUE(exec->Holder().shows_source);
    exec->GoToLine(0);
    Answer("total");
    Trigger(32803);
    EXPECT_EQ(exec->current_line, 21);
    press(Qt::Key_F3);
    EXPECT_EQ(exec->current_line, 37);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}


// Ctrl+I in a source window: the instruction lines' addresses show whole
// in the left pane, which is as wide as its longest name.
TEST_F(RukFind, InterleavedSourceShowsItsAddressesWhole) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    CMDIHelpWnd *source = Source();
    ASSERT_NE(source, nullptr);
    QMdiSubWindow *sub = window().subwindow_of(source->GetContentView());
    window().mdi()->setActiveSubWindow(sub);
    sub->setGeometry(0, 0, 620, 520);
    QApplication::processEvents();
    LineView &view = *source->GetContentView();
    view.GoToLine(4);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_TRUE(view.Holder().interleave);
    size_t longest = 0;
    for (const std::string &n : source->left()->lines) longest = std::max(longest, n.size());
    EXPECT_GE(longest, 10u);  // "0x" and eight digits
    auto *split = sub->findChild<QSplitter *>("splitter");
    ASSERT_NE(split, nullptr);
    EXPECT_GE(split->sizes().value(0), int(longest) * view.char_width);
    viewtest::Shot(&window(), "interleaved");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
