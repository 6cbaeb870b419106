// RUK's window offscreen on the simulator with a program made by zelasm
// and zellink: the default formats dialog with a format edited in place and
// put back by Cancel, a register edited in place, the Variable Properties
// window on a C variable, and Immediate Evaluation of a
// selection in a source window.  Screenshots under screenshots/ruk-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "dbg/run/memory.h"
#include "dbg/run/value_print.h"
#include "dbg/target/procmod.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/tests/linker.h"
#include "ruk/core/display_formats.h"
#include "ruk/core/item_commands.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/tests/points_program.h"
#include "ruk/tests/ui_loaded_fixture.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/line_view_widget.h"
#include "ruk/ui/properties_window.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

// The helpers here act as a user would, through the window's actions, mouse clicks and keys, and
// the tests then compare what the window shows with what the target holds. LoadedRuk brings the
// started program, the linker's directory and the handlers for dialogs and boxes. An empty boxes
// list at the end of a test means that no unexpected message came up.
struct RukItems : viewtest::LoadedRuk {
    RukItems() : LoadedRuk("items") {}
    void Activate(CMDIHelpWnd *f) {
        ASSERT_NE(f, nullptr);
        // The menu commands work on the active window, so the tests activate a frame before they
        // trigger one. The events are processed to let the activation arrive first.
        window().mdi()->setActiveSubWindow(window().subwindow_of(f->GetContentView()));
        QApplication::processEvents();
    }
    std::string Variable(const char *name) {
        // The buffer starts as zeros, so a failed read gives an empty string. A string variable
        // comes back with its quotes, as in "\"0x%.8lx\"".
        char text[256] = {};
        EXPECT_EQ(Vnt_GetVariable(name, text), 0);
        return text;
    }
    // The in-place editor named, when it shows, takes the text and Enter.
    void TypeIntoEditor(const QString &name, const QString &text, const std::function<void()> &before = {}) {
        // Call this before the step that opens the editor: that step may not return until the edit
        // is over, so the typing has to come from a timer that is already running. The timer
        // belongs to the window, which deletes it if the editor never shows.
        auto *poll = new QTimer(&window());
        // Everything is captured by value because this function returns before the editor exists.
        // What the caller's before function refers to must still live when the editor shows.
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, name, text, before] {
            auto *edit = window().findChild<QLineEdit *>(name);
            if (!edit || !edit->isVisible()) {
                // An editor inside a dialog, such as format_edit, is not a descendant of the main
                // window, so the other top-level widgets are searched too. The loop can end with
                // edit null or hidden, hence the second test, and then the next timeout tries
                // again.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if ((edit = w->findChild<QLineEdit *>(name)) && edit->isVisible()) break;
                if (!edit || !edit->isVisible()) return;
            }
            // Stopped before anything else, since before and the Enter key may process events, and
            // a second timeout would type into the editor again.
            poll->stop();
            edit->setText(text);
            if (before) before();
            QTest::keyClick(edit, Qt::Key_Return);
            // The timer is still emitting the signal that runs this lambda, so it must not be
            // deleted on the spot.
            poll->deleteLater();
        });
        poll->start(20);
    }
    void Trigger(int id) {
        // The enabled state is brought up to date with the active window and its current line
        // first. A command that is greyed then fails here with its number, not later with a
        // puzzling result.
        window().RefreshCommands();
        ASSERT_TRUE(window().action(id)->isEnabled()) << id;
        window().action(id)->trigger();
        QApplication::processEvents();
    }
    // A double click into the text of a line (not its first column) of a
    // view, as a user's; line counts within the view's page.
    void DoubleClickLine(LineView &v, int line, int column = 3) {
        LineViewWidget *w = window().widget_of(&v);
        ASSERT_NE(w, nullptr);
        const QPoint at(column * v.char_width + v.char_width / 2,
                        line * v.line_height - v.RecordView().scroll_y + v.line_height / 2);
        // A point below the viewport would hit no line, so the caller has to scroll or size the
        // window first.
        ASSERT_LT(at.y(), w->viewport()->height()) << line;
        // A user's double click: a click, then the second press.
        QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // Loads an image of C-typed debug data made by the fixture writer.
    void LoadDebugData(const std::string &name, const char *description) {
        // The description is turned into ELF bytes, written to the linker's directory and loaded
        // from there like any other image. It holds debug data for the variables; the tests write
        // the values to the target themselves afterwards.
        zeltest::DebugWriter writer;
        writer.parse(description);
        const std::vector<uint8_t> bytes = writer.elf();
        const std::string path = (linker.dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        ASSERT_EQ(Vnt_LoadFileExt(path.c_str(), 0, 0), 0) << Vnt_ErrorText();
    }
};

TEST_F(RukItems, DefaultFormatsEditInPlaceAndCancelPutsThemBack) {
    // The starting format is asserted because the last check compares with the same text after
    // Cancel.
    ASSERT_EQ(Variable("$int_format"), "\"0x%.8lx\"");
    bool ran = false;
    // The handler runs while the trigger below is still waiting for the dialog. Without ran, a
    // dialog that never opened would leave the checks in here unnoticed.
    on_dialog = [&](QDialog &d) {
        ran = true;
        auto *list = d.findChild<QTreeWidget *>("list_1157");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 7);
        EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Signed Integer");
        EXPECT_EQ(list->topLevelItem(6)->text(1).toStdString(), "(%g,%g)");
        list->setCurrentItem(list->topLevelItem(0));
        TypeIntoEditor("format_edit", "%d is a very long format text that does not fit", [&] { Shot(&d, "formats"); });
        // The signal is emitted for column 1, the one with the format text. The typing was set up
        // on the line before, and the checks that follow count on the edit being finished when
        // emit returns.
        emit list->itemDoubleClicked(list->topLevelItem(0), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "%d is a very long format text that does not fit");
        // The edit reaches the toolbox variable while the dialog is still open, so Cancel has to
        // put the old value back and not merely drop the new one.
        EXPECT_EQ(Variable("$int_format"), "\"%d is a very long format text that does not fit\"");
        Shot(&d, "formats-edited");
        d.reject();
    };
    window().action(32968)->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(ran);
    EXPECT_EQ(Variable("$int_format"), "\"0x%.8lx\"");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukItems, ARegisterEditedInPlace) {
    CMainFrame &frame = *program->frame;
    frame.windows->OpenRegistersWindow("", 6);
    QApplication::processEvents();
    CMDIHelpWnd *regs = nullptr;
    // The frame is found by the kind in its record. Frames with no content view or no record are
    // passed over.
    for (CMDIHelpWnd *f : frame.windows->port.children())
        if (f->GetContentView() && f->GetContentView()->Record() &&
            f->GetContentView()->Record()->kind == WT_CPURegs)
            regs = f;
    ASSERT_NE(regs, nullptr);
    Activate(regs);
    LineView &v = *regs->GetContentView();
    v.GoToLine(1);  // r1
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32854)->isEnabled());
    // The editor takes an expression, not just a number: 0x1234 + 1 is evaluated and r1 becomes
    // 0x00001235.
    TypeIntoEditor("in_place_edit", "0x1234 + 1", [&] { Shot(&window(), "edit-item"); });
    window().action(32854)->trigger();
    QApplication::processEvents();
    // The line is filled again before it is read, so the check sees the register's value after the
    // write.
    v.Refill();
    EXPECT_EQ(v.GetLine(1), "0x00001235");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A register window small enough to scroll, its bar dragged to the end:
// in-place edits on lines below the top, the second after the first write
// has refilled the window, and Indirect, each on the register clicked.
TEST_F(RukItems, AScrolledRegisterWindowEditsAndOpensTheLineClicked) {
    CMainFrame &frame = *program->frame;
    frame.windows->OpenRegistersWindow("", 6);
    QApplication::processEvents();
    CMDIHelpWnd *regs = nullptr;
    for (CMDIHelpWnd *f : frame.windows->port.children())
        if (f->GetContentView() && f->GetContentView()->Record() &&
            f->GetContentView()->Record()->kind == WT_CPURegs)
            regs = f;
    ASSERT_NE(regs, nullptr);
    Activate(regs);
    // The size is small on purpose: the list has to be longer than the window, or the bar would
    // have nowhere to go.
    window().subwindow_of(regs->GetContentView())->setGeometry(0, 0, 360, 200);
    QApplication::processEvents();
    LineView &v = *regs->GetContentView();
    LineViewWidget *w = window().widget_of(&v);
    ASSERT_NE(w, nullptr);
    QScrollBar *bar = w->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The index of the first visible line. It must be well above 0, because at the top a line's
    // place in the window and its place in the list are the same, and a mix-up of the two would
    // not show.
    const int top = v.scroll_y / v.line_height;
    ASSERT_GT(top, 3);
    // Finds a register by its name in the left column. The -1 for a name not found fails the
    // ASSERT_GT checks below, as they ask for a line after top.
    auto line_of = [&](const std::string &name) {
        for (int i = 0; i < v.Holder().TotalLines(); ++i)
            if (regs->left()->GetLine(i) == name) return i;
        return -1;
    };
    const int r10 = line_of("r10"), r12 = line_of("r12");
    ASSERT_GT(r10, top);
    ASSERT_GT(r12, r10);
    // Reads the registers from the target and not from the window, so a value that is merely
    // displayed cannot pass for one that was written. The index into the result is the register's
    // number.
    auto registers = [&] {
        std::vector<uint32_t> r(40, 0);
        EXPECT_EQ(Dbg_ReadModeRegisters(Vnt_ToolboxState(), r.data(), 0x10, 0x10), 0);
        return r;
    };
    // Taken before the edits, to show later that r11, r13 and r14 kept their values.
    const std::vector<uint32_t> before = registers();
    TypeIntoEditor("in_place_edit", "0x9100");
    DoubleClickLine(v, r12);
    // The write refilled the window from its top visible line.
    ASSERT_EQ(v.Holder().FirstFilledIndex(), top);
    // After the first write the filled lines begin at top, so r10 now sits at r10 - top in the
    // buffer while its index in the list is unchanged. This edit reaches the right register only
    // if the two are kept apart.
    TypeIntoEditor("in_place_edit", "0x9000");
    DoubleClickLine(v, r10);
    const std::vector<uint32_t> after = registers();
    EXPECT_EQ(after[12], 0x9100u);
    EXPECT_EQ(after[10], 0x9000u);
    for (int i : {11, 13, 14})
        EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << i;
    EXPECT_EQ(v.GetLine(r12), "0x00009100");
    EXPECT_EQ(v.GetLine(r10), "0x00009000");
    Shot(&window(), "registers-scrolled");
    // Indirect on r12 opens memory at r12's value.
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {},
                      QPoint(3 * v.char_width, r12 * v.line_height - v.scroll_y + v.line_height / 2));
    QApplication::processEvents();
    // Indirect works on the current line, which the single click has just set to r12.
    Trigger(32832);
    CMDIHelpWnd *memory = nullptr;
    for (CMDIHelpWnd *f : frame.windows->port.children())
        if (f->GetContentView() && f->GetContentView()->Record() &&
            f->GetContentView()->Record()->kind == WT_Memory)
            memory = f;
    ASSERT_NE(memory, nullptr);
    // Its current line is the word at r12's value.
    EXPECT_EQ(uint32_t(memory->GetContentView()->RecordView().LayerLine() - 1) * 4, 0x9100u);
    Shot(&window(), "registers-scrolled-indirect");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// An Expression window small enough to scroll, its bar dragged to the end:
// Edit Expression on a line below the top opens its editor over that line
// and replaces that expression, and no other.
TEST_F(RukItems, AScrolledExpressionWindowEditsTheLineClicked) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Expression, "Expression", true, 0, nullptr), 1);
    CMDIHelpWnd *expressions = Frame("Expression");
    ASSERT_NE(expressions, nullptr);
    LineView &v = *expressions->GetContentView();
    const int count = 30;
    // Every expression has its own text, from "100+0" to "100+29", so a line can be told by its
    // text wherever it stands in the list.
    for (int i = 0; i < count; ++i) {
        const std::string text = "100+" + std::to_string(i);
        ASSERT_EQ(Vnt_AddToDisplayList(v.Record(), text.c_str(), text.size()), 0);
    }
    Activate(expressions);
    window().subwindow_of(&v)->setGeometry(0, 0, 360, 220);
    QApplication::processEvents();
    LineViewWidget *w = window().widget_of(&v);
    ASSERT_NE(w, nullptr);
    QScrollBar *bar = w->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_GT(v.Holder().FirstFilledIndex(), 5);
    int target = -1;
    // Should the text not be found, target stays -1 and the next ASSERT_GT stops the test before a
    // click is made.
    for (int i = 0; i < v.Holder().TotalLines(); ++i)
        if (expressions->left()->GetLine(i) == "100+27") target = i;
    ASSERT_GT(target, v.Holder().FirstFilledIndex());
    // The top edge of the line in the viewport. It serves twice: half a line is added for the
    // click, and the editor is expected to open exactly here.
    const int y = target * v.line_height - v.scroll_y;
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, QPoint(3 * v.char_width, y + v.line_height / 2));
    QApplication::processEvents();
    int editor_y = -1;
    // The position is read while the editor is open, just before Enter, because after the edit
    // there may be no editor to ask. If it is never read, editor_y stays -1 and the comparison
    // below fails.
    TypeIntoEditor("in_place_edit", "7*6", [&] {
        if (auto *edit = window().findChild<QLineEdit *>("in_place_edit")) editor_y = edit->y();
        Shot(&window(), "expression-scrolled-edit");
    });
    Trigger(32944);
    EXPECT_EQ(editor_y, y);
    // The whole list, in a window tall enough for it.
    window().subwindow_of(&v)->setGeometry(0, 0, 360, 760);
    QApplication::processEvents();
    // With the bar at 0 and room for all 30 lines the buffer holds the whole list, which the two
    // assertions confirm before every line is read.
    bar->setValue(0);
    QApplication::processEvents();
    ASSERT_EQ(v.Holder().TotalLines(), count);
    ASSERT_EQ(v.Holder().FirstFilledIndex(), 0);
    std::vector<std::string> shown;
    for (int i = 0; i < count; ++i) shown.push_back(expressions->left()->GetLine(i));
    // Looks for the text on any line, so the checks do not depend on the order of the list.
    auto has = [&](const std::string &t) { return std::find(shown.begin(), shown.end(), t) != shown.end(); };
    EXPECT_FALSE(has("100+27"));
    EXPECT_TRUE(has("7*6"));
    // The 29 other expressions must all still be there. An edit that landed on another line would
    // leave "100+27" in place and take one of these away.
    for (int i = 0; i < count; ++i)
        if (i != 27) {
            EXPECT_TRUE(has("100+" + std::to_string(i))) << i;
        }
    Shot(&window(), "expression-scrolled-edited");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukItems, ADoubleClickOnAnExpressionEditsIt) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Expression, "Expression", true, 0, nullptr), 1);
    CMDIHelpWnd *expressions = Frame("Expression");
    ASSERT_NE(expressions, nullptr);
    LineView &v = *expressions->GetContentView();
    for (const std::string text : {"1+1", "2+2", "3+3"})
        ASSERT_EQ(Vnt_AddToDisplayList(v.Record(), text.c_str(), text.size()), 0);
    Activate(expressions);
    QApplication::processEvents();
    int target = -1;
    for (int i = 0; i < v.Holder().TotalLines(); ++i)
        if (expressions->left()->GetLine(i) == "2+2") target = i;
    ASSERT_GE(target, 0);
    bool edited = false;
    // Nothing is typed unless the double click opens the editor, so edited also tells whether it
    // opened at all.
    TypeIntoEditor("in_place_edit", "7*6", [&] { edited = true; });
    DoubleClickLine(v, target);
    // Gives the editor up to 50 waits of 20 ms, about a second, and stops as soon as it has been
    // used.
    for (int i = 0; i < 50 && !edited; ++i) QTest::qWait(20);
    QApplication::processEvents();
    EXPECT_TRUE(edited);
    std::vector<std::string> shown;
    for (int i = 0; i < v.Holder().TotalLines(); ++i) shown.push_back(expressions->left()->GetLine(i));
    // Counting shows that the expression was replaced: an added one would leave "2+2" in the list,
    // and a repeated edit would give "7*6" twice.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "7*6"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "2+2"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "1+1"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "3+3"), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// An image of C-typed debug data (the debug-data fixture writer) loaded
// on the simulator: the Globals window and the properties of a variable.
TEST_F(RukItems, ThePropertiesWindowShowsTheCurrentVariable) {
    CMainFrame &frame = *program->frame;
    zeltest::DebugWriter writer;
    writer.parse(R"(
unit name=/src/shapes.c lang=4 low=0x8000 high=0x8040 {
  @int base_type name=int size=4 enc=5
  @point structure_type name=point size=8 {
    member name=x type=@int member_loc=plus:0
    member name=y type=@int member_loc=plus:4
  }
  variable name=count type=@int loc=addr:0x9000 ext
  variable name=corner type=@point loc=addr:0x9004 ext
}
)");
    const std::vector<uint8_t> bytes = writer.elf();
    const std::string path = (linker.dir / "shapes").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    ASSERT_EQ(Vnt_LoadFileExt(path.c_str(), 0, 0), 0) << Vnt_ErrorText();
    // One word for count and two for corner, which lies right behind it at 0x9004. The 1234 is
    // what the properties show below as 0x000004d2.
    const uint32_t words[] = {1234, 10, 20};
    ASSERT_EQ(Dbg_WriteWords(Vnt_ToolboxState(), 0x9000, words, 3), 0);
    window().action(32775)->trigger();  // Globals
    QApplication::processEvents();
    CMDIHelpWnd *globals = Frame("Globals");
    ASSERT_NE(globals, nullptr);
    Activate(globals);
    LineView &v = *globals->GetContentView();
    v.Refill();
    // The names are collected for the failure message, so that a missing "count" is reported with
    // the lines that were there.
    std::string names;
    int line = -1;
    for (size_t i = 0; i < globals->left()->lines.size(); ++i) {
        names += globals->left()->lines[i] + "|";
        if (globals->left()->lines[i] == "count") line = int(i);
    }
    ASSERT_GE(line, 0) << names << (boxes.empty() ? "" : boxes[0]);
    v.GoToLine(line);
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32894)->isEnabled());
    window().action(32894)->trigger();
    QApplication::processEvents();
    ASSERT_NE(frame.items->properties, nullptr);
    // The handle does not carry the widget's type, so it is cast back. The pointer is used again
    // after close() below, which works because closing hides the window and does not delete it.
    auto *w = static_cast<PropertiesWindow *>(frame.items->properties->handle);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle().toStdString(), "Variable Properties");
    EXPECT_EQ(w->field(1032)->text().toStdString(), "count");
    EXPECT_EQ(w->field(1033)->text().toStdString(), "Signed integer");
    EXPECT_EQ(w->field(1034)->text().toStdString(), "0x000004d2");
    Shot(w, "properties");
    // The window follows the current line.
    ASSERT_EQ(globals->left()->lines.at(size_t(line) + 1), "corner");
    // The down key moves the current line from count to corner. No command is triggered in
    // between, so the new name must come from the window following the line.
    v.OnKeyDown(kKeyDown, 0);
    QApplication::processEvents();
    EXPECT_EQ(w->field(1032)->text().toStdString(), "corner");
    // Closing hides it; Properties shows the same window again.
    w->close();
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    window().action(32894)->trigger();
    QApplication::processEvents();
    // The same pointer as before means that the window was shown again and not made a second time.
    EXPECT_EQ(frame.items->properties->handle, w);
    EXPECT_TRUE(w->isVisible());
    Shot(&window(), "properties-main");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukItems, ImmediateEvaluationOfTheSelection) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    CMDIHelpWnd *source = Frame("main.s");
    Activate(source);
    LineView &v = *source->GetContentView();
    v.GoToLine(4);
    // "0x9000" of "MOV r1, #0x9000" selected, as a drag over it selects it.
    v.selected_text = "0x9000 ";
    // The range 0 to 7 matches the seven characters of the selected text, its trailing space
    // included. The result further down shows the expression without that space.
    v.selection_anchor = 0;
    v.selection_end = 7;
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32858)->isEnabled());
    std::string shown;
    // This box is the expected one, so it gets a handler of its own, which notes the text and
    // accepts it. It is not added to boxes, which can still be checked for emptiness at the end.
    on_box = [&](QMessageBox &b) {
        shown = b.text().toStdString();
        EXPECT_EQ(b.windowTitle().toStdString(), "Expression Value");
        Shot(&b, "evaluate");
        b.accept();
    };
    // trigger() comes back once the handler has accepted the box, so shown is filled in by then.
    window().action(32858)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(shown, "0x9000 = 0x00009000\n");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}


// Reads the word from the target itself, past the window and its buffer. A failed read is reported
// and gives 0.
uint32_t TargetWord(uint32_t address) {
    uint32_t word = 0;
    EXPECT_EQ(Dbg_ReadWords(Vnt_ToolboxState(), &word, address, 1), 0);
    return word;
}

// The text is ten characters and a terminator, which fits the buffer. The same form is typed into
// the editors and compared with their starting text.
std::string Hex8(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8x", word);
    return text;
}

// A memory line edited in place in each unit, on the window's first page
// and on a later one reached by Goto: the editor starts from the line's
// word and the new word lands at the line's address.
TEST_F(RukItems, AMemoryLineEditedInPlaceOnTheFirstAndALaterPageInEachUnit) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Memory, "Memory Window: 0x8000", true, 0x8000, nullptr), 1);
    CMDIHelpWnd *memory = Frame("Memory Window: 0x8000");
    ASSERT_NE(memory, nullptr);
    Activate(memory);
    window().subwindow_of(memory->GetContentView())->setGeometry(0, 0, 560, 360);
    QApplication::processEvents();
    LineView &v = *memory->GetContentView();
    // Each word carries the end of its own address, such as 0xCAFE0014 at 0x9014. An editor that
    // started from a neighbouring line would show the wrong number.
    const uint32_t words[] = {0xCAFE0010, 0xCAFE0014, 0xCAFE0018};
    ASSERT_EQ(Dbg_WriteWords(Vnt_ToolboxState(), 0x9010, words, 3), 0);
    // Sets the dialog's handler first and then triggers Goto, since the dialog is answered while
    // the command is still running. The old address is selected so that the typed one replaces it.
    auto go_to = [&](uint32_t address) {
        on_dialog = [address](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>("167");
            ASSERT_NE(edit, nullptr);
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromStdString(Hex8(address)));
            auto *ok = d.findChild<QPushButton *>("1");
            ASSERT_NE(ok, nullptr);
            ok->click();
        };
        Trigger(32776);
    };
    struct Case {
        int unit;  // Long Hex, Short Hex or Byte Format
        uint32_t address, word;
        const char *shown;
    };
    // The target is little-endian, so smaller units show the low end first: 0x11223344 reads
    // 0x3344 0x1122 as halves, and 0x64636261 reads 0x61 0x62 0x63 0x64 as bytes, with "abcd"
    // behind them. A zero byte appears as a dot.
    const Case cases[] = {
        {32969, 0x8004, 0x12345678, "0x12345678"},
        {32969, 0x9010, 0x0BADF00D, "0x0badf00d"},
        {32970, 0x8008, 0x11223344, "0x3344 0x1122"},
        {32970, 0x9014, 0x55667788, "0x7788 0x5566"},
        {32971, 0x800C, 0x64636261, "0x61 0x62 0x63 0x64  abcd"},
        {32971, 0x9018, 0x00414243, "0x43 0x42 0x41 0x00  CBA."},
    };
    bool shot = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(Hex8(c.address));
        Trigger(c.unit);
        // Clearing the low ten bits gives the start of a 1 KB block: 0x9010 becomes 0x9000, so the
        // line edited is four words further on.
        go_to(c.address & ~0x3FFu);  // the page's first word, so the line is a later one of its page

        ASSERT_TRUE(boxes.empty()) << boxes.front();
        // The word's index rounded down to the start of its page. The mask works because
        // kPageLines is a power of two. The view counts its lines from that page, so the index
        // within the page is what the click and GetLine take.
        const int page = int(c.address / 4) & ~(kPageLines - 1);
        ASSERT_EQ(v.Holder().page_base, page);
        const int line = int(c.address / 4) - page;
        const uint32_t before = TargetWord(c.address);
        std::string started;
        // TypeIntoEditor would overwrite the text unseen, so this poll does the same job but first
        // keeps what the editor started with.
        auto *poll = new QTimer(&window());
        // The locals are captured by reference, which holds as long as the edit ends within this
        // round of the loop. The timer's pointer is copied, because the lambda stops and deletes
        // the timer through it.
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto *edit = window().findChild<QLineEdit *>("in_place_edit");
            if (!edit || !edit->isVisible()) return;
            poll->stop();
            started = edit->text().toStdString();
            edit->setText(QString::fromStdString(Hex8(c.word)));
            if (!shot) Shot(&window(), "memory-edit");
            shot = true;
            QTest::keyClick(edit, Qt::Key_Return);
            poll->deleteLater();
        });
        poll->start(20);
        DoubleClickLine(v, line);
        EXPECT_EQ(started, Hex8(before));
        EXPECT_EQ(TargetWord(c.address), c.word);
        EXPECT_EQ(v.GetLine(line), c.shown);
        // The address column has six digits, so two of Hex8's leading zeros are cut out:
        // 0x00008004 becomes 0x008004.
        EXPECT_EQ(memory->left()->GetLine(line), Hex8(c.address).replace(2, 2, ""));
    }
    // Nothing was written beside the lines edited.
    EXPECT_EQ(TargetWord(0x10004), 0u);
    EXPECT_EQ(TargetWord(0x12010), 0u);
    Shot(&window(), "memory-bytes");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Globals of a C program on the simulator: a structure with a structure
// and an array inside, and a union whose member is a structure, each
// shown as "..." and opened by a double click, then closed again.
TEST_F(RukItems, StructuresArraysAndUnionsOpenMemberByMember) {
    LoadDebugData("shapes", R"(
unit name=/src/shapes.c lang=4 low=0x8000 high=0x8040 {
  @int base_type name=int size=4 enc=5
  @point structure_type name=point size=8 {
    member name=x type=@int member_loc=plus:0
    member name=y type=@int member_loc=plus:4
  }
  @ints array_type type=@int {
    subrange_type lower=0 upper=2
  }
  @shape structure_type name=shape size=24 {
    member name=id type=@int member_loc=plus:0
    member name=at type=@point member_loc=plus:4
    member name=sides type=@ints member_loc=plus:12
  }
  @either union_type name=either size=8 {
    member name=pt type=@point member_loc=plus:0
    member name=whole type=@int member_loc=plus:0
  }
  variable name=square type=@shape loc=addr:0x9000 ext
  variable name=choice type=@either loc=addr:0x9100 ext
}
)");
    // The six words fill the 24 bytes of square in order: id is 7, at is 10 and 20, sides are 3, 4
    // and 5. In choice the members overlap, so whole and pt.x share the word 30.
    const uint32_t square[] = {7, 10, 20, 3, 4, 5};
    ASSERT_EQ(Dbg_WriteWords(Vnt_ToolboxState(), 0x9000, square, 6), 0);
    const uint32_t choice[] = {30, 40};
    ASSERT_EQ(Dbg_WriteWords(Vnt_ToolboxState(), 0x9100, choice, 2), 0);
    // The values are then shown in decimal, and the checks below can compare with the plain
    // numbers written here.
    ASSERT_EQ(Dbg_SetFormat(Vnt_ToolboxState(), BaseType_Int, "%d"), 0);
    Trigger(32775);  // Globals
    CMDIHelpWnd *globals = Frame("Globals");
    ASSERT_NE(globals, nullptr);
    Activate(globals);
    window().subwindow_of(globals->GetContentView())->setGeometry(0, 0, 480, 420);
    QApplication::processEvents();
    LineView &v = *globals->GetContentView();
    auto names = [&] {
        std::string out;
        for (const std::string &n : globals->left()->lines) out += n + "|";
        return out;
    };
    // Opens or closes the line with exactly this name, its indentation included, so "  .at" means
    // the member one level down. The value must be "...", which a structure or array shows whether
    // it is open or closed. The line number is worked out before the click, since the click
    // changes the list.
    auto open = [&](const std::string &name) {
        const std::vector<std::string> &left = globals->left()->lines;
        const auto at = std::find(left.begin(), left.end(), name);
        ASSERT_NE(at, left.end()) << name << " in " << names();
        const int line = int(at - left.begin());
        ASSERT_EQ(v.GetLine(line), "...") << name;
        DoubleClickLine(v, line);
    };
    // Of the union only the member that is a structure has a line, named "choice.pt"; whole is not
    // listed.
    ASSERT_EQ(names(), "square|choice.pt|");
    open("square");
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(names(), "square|  .id|  .at|  .sides|choice.pt|");
    open("  .at");
    open("  .sides");
    EXPECT_EQ(names(), "square|  .id|  .at|    .x|    .y|  .sides|    [0]|    [1]|    [2]|choice.pt|");
    EXPECT_EQ(v.GetLine(4), "20");
    EXPECT_EQ(v.GetLine(8), "5");
    open("choice.pt");
    EXPECT_EQ(names(), "square|  .id|  .at|    .x|    .y|  .sides|    [0]|    [1]|    [2]|choice.pt|  .x|  .y|");
    EXPECT_EQ(v.GetLine(11), "40");
    Shot(&window(), "opened-structure");
    // Open ones close again, with what they held.
    open("square");
    EXPECT_EQ(names(), "square|choice.pt|  .x|  .y|");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A long Globals list, scrolled down so that its buffer starts further
// down: a later line edited in place, and a structure on a later line
// opened by a double click, act on the line clicked.
TEST_F(RukItems, AScrolledListEditsAndOpensTheLineClicked) {
    std::string data =
        "unit name=/src/many.c lang=4 low=0x8000 high=0x8040 {\n"
        "  @int base_type name=int size=4 enc=5\n"
        "  @pair structure_type name=pair size=8 {\n"
        "    member name=a type=@int member_loc=plus:0\n"
        "    member name=b type=@int member_loc=plus:4\n"
        "  }\n";
    char line[96];
    // The variables g00 to g59 take one word each from 0x9000 to 0x90EC. The names have two digits
    // throughout, and the structure is placed clear of them at 0x9200.
    for (int i = 0; i < 60; ++i) {
        std::snprintf(line, sizeof line, "  variable name=g%02d type=@int loc=addr:0x%x ext\n", i, 0x9000 + 4 * i);
        data += line;
    }
    data += "  variable name=last type=@pair loc=addr:0x9200 ext\n}\n";
    LoadDebugData("many", data.c_str());
    const uint32_t pair[] = {11, 22};
    ASSERT_EQ(Dbg_WriteWords(Vnt_ToolboxState(), 0x9200, pair, 2), 0);
    ASSERT_EQ(Dbg_SetFormat(Vnt_ToolboxState(), BaseType_Int, "%d"), 0);
    Trigger(32775);  // Globals
    CMDIHelpWnd *globals = Frame("Globals");
    ASSERT_NE(globals, nullptr);
    Activate(globals);
    window().subwindow_of(globals->GetContentView())->setGeometry(0, 0, 420, 300);
    QApplication::processEvents();
    LineView &v = *globals->GetContentView();
    LineViewWidget *w = window().widget_of(&v);
    ASSERT_NE(w, nullptr);
    QScrollBar *bar = w->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The buffer must begin well down the list, or a line's index in the buffer and in the list
    // would agree and the test would prove nothing.
    ASSERT_GT(v.Holder().FirstFilledIndex(), 10);
    auto line_of = [&](const std::string &name) {
        for (int i = 0; i < v.Holder().TotalLines(); ++i)
            if (globals->left()->GetLine(i) == name) return i;
        return -1;
    };
    const int g55 = line_of("g55");
    ASSERT_GT(g55, v.Holder().FirstFilledIndex());
    TypeIntoEditor("in_place_edit", "4321");
    DoubleClickLine(v, g55);
    // The word of g55 is at 0x9000 + 220 = 0x90DC. The zeros checked next, on both neighbours and
    // near the top, would catch an edit that is one line off or is counted from the start of the
    // buffer.
    EXPECT_EQ(TargetWord(0x9000 + 4 * 55), 4321u);
    for (int i : {0, 10, 54, 56})
        EXPECT_EQ(TargetWord(0x9000 + 4 * uint32_t(i)), 0u) << i;
    EXPECT_EQ(v.GetLine(g55), "4321");
    // Looked up after the edit, because the list may have been filled again. Opening it adds .a
    // and .b on the next two lines, and .b holds the second word, 22.
    const int last = line_of("last");
    ASSERT_GT(last, g55);
    ASSERT_EQ(v.GetLine(last), "...");
    DoubleClickLine(v, last);
    EXPECT_EQ(globals->left()->GetLine(last + 1), "  .a");
    EXPECT_EQ(v.GetLine(last + 2), "22");
    Shot(&window(), "globals-scrolled");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
