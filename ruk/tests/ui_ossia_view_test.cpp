// RUK's window offscreen on a target with an Ossia coprocessor (the tests'
// QEV driver over the fake target): the Ossia execution window and the
// register windows, each register dialog opened from a register line and
// driven by its widgets, the Q notation dialog from the format command.
// Screenshots under screenshots/ruk-ossia-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "platform/dynlib.h"
#include "ruk/core/ossia_dialogs.h"
#include "ruk/core/window_opening.h"
#include "ruk/tests/test_driver.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/line_view_widget.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

// The fixture loads this module itself and also names it in the program's driver settings, so that
// the tests can look into the fake target the program is working on.
const std::string kDriver = ZEL_BIN_DIR "/ruk_test_driver.so";

// Runs the whole program against the fake target and answers its modal dialogs from a timer. A
// test sets on_dialog first, then triggers the dialog; the triggering call returns only when the
// dialog has closed, so the checks after it see the final state.
struct RukOssia : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_ossia_" + std::to_string(::getpid()));
    void *driver_module = nullptr;
    // Comes out of driver_module, so it is good only until TearDown frees that module.
    RukTestDriver *driver = nullptr;
    std::unique_ptr<RukProgram> program;
    // Message box texts gathered by the sweep. The tests take an empty list to mean that no
    // message has come up yet.
    std::vector<std::string> boxes;
    // Keeps firing inside the nested event loop of a modal dialog, which is how a test gets at a
    // dialog while the call that opened it is still blocked.
    QTimer sweep;
    // What to do with the next modal dialog shown; it may set the next.
    std::function<void(QDialog &)> on_dialog;
    // Counts handler runs, not distinct dialogs: a handler that sets itself again for the same
    // dialog is counted each time.
    int dialogs_seen = 0;

    RukOssia() {
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                // Message boxes are dealt with first and skipped, so on_dialog is never spent on
                // one.
                if (viewtest::AnswerBox(w, boxes)) continue;
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && on_dialog &&
                                                          d->objectName().startsWith("dialog_")) {
                    // The handler is taken out before it runs, because it may store its successor
                    // in on_dialog. The explicit null is needed too: a moved-from std::function is
                    // left in an unspecified state, and clearing it after the call would wipe the
                    // successor.
                    auto f = std::move(on_dialog);
                    on_dialog = nullptr;
                    ++dialogs_seen;
                    f(*d);
                }
            }
        });
        sweep.start(20);
    }

    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks its pointers.
        driver_module = dl_load(kDriver.c_str());
        ASSERT_NE(driver_module, nullptr);
        // The module's state is reset before seeding, so that values from an earlier test do not
        // show up here.
        ResetTestDriver(driver_module);
        driver = TestDriverState(driver_module);
        AddTestDriverOssia(driver_module, 0x22);
        zeltest::FakeTarget &t = *driver->target;
        // Checked before the element writes below, which index into banks that must already have
        // their size.
        ASSERT_EQ(t.ossia_banks[1].size(), 16u);
        t.info[29] = zeltest::FakeInfo{0, {}, {1}};  // registers may change
        auto &b = t.ossia_banks;
        // The second word feeds the flags and status tests. Its top digit 0xA is 1010, giving N
        // and C set, Z and V clear; its low byte 0xC1 is 1100 0001, giving P, B and E set.
        b[0] = {0x01020034, 0xA08000C1, 0x40};
        b[1][0] = 0x4000FFFF;  // a0, guard bits 0x7f
        b[1][1] = 0x00010002;  // a1: low half empty
        b[1][4] = 0x12345678;
        // Bits 8 and 9 of this word describe a1's halves. 0x0200 sets bit 9, which marks the low
        // half empty; zero in both bits means both halves are present.
        b[2][0] = 0x0200;
        b[3][0] = 5u << 8 | 0x8 | 0x3;
        b[4][0] = 0x7F00ABCD;
        b[5][0] = 0x3 | 1u << 16;
        b[5][1] = 0xBEEF;

        // Clears what an earlier run may have left, so the program starts without a saved
        // configuration.
        fs::remove_all(dir);
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        ASSERT_NE(program->Start({"-nologo"}), 0);
        window().resize(1200, 820);
        QApplication::processEvents();
        // From the simulator to the driver with the coprocessor.
        program->app.settings.drivers = {kDriver};
        program->app.settings.connection = 0;
        // The settings must be in place before this call, which takes no driver of its own. On
        // failure the last message box text is printed as the likely reason.
        ASSERT_EQ(program->app.RestartTarget(), 1) << (boxes.empty() ? "" : boxes.back());
        QApplication::processEvents();
        ASSERT_TRUE(program->app.ossia_present);
    }
    // The order matters: the window closes and its events are handled, then the program finishes
    // and is destroyed, and only then is the driver module reset and freed, since the program has
    // been working through that module.
    void TearDown() override {
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        fs::remove_all(dir);
        if (driver_module) {
            ResetTestDriver(driver_module);
            dl_free(driver_module);
        }
    }
    RukMainWindow &window() { return *program->window; }
    zeltest::FakeTarget &target() { return *driver->target; }

    // An Ossia register window of the View menu's group, its line c current.
    LineView &Group(const std::string &name, int group, int c) {
        program->frame->windows->OpenOssiaRegsWindow(name, group);
        QApplication::processEvents();
        // Windows are found by title, so name must be exactly the text that follows "Ossia - ".
        // The right pane holds the values and is what callers get; the left pane holds the
        // register names.
        CMDIHelpWnd *f = program->frame->windows->FindChildWindow("Ossia - " + name);
        EXPECT_NE(f, nullptr) << name;
        LineView &v = *f->right();
        window().mdi()->setActiveSubWindow(window().subwindow_of(f->GetContentView()));
        v.GoToLine(c);
        QApplication::processEvents();
        return v;
    }
    // Edit item by a double click; the dialog is handled by on_dialog.
    void Edit(LineView &v) {
        // on_dialog has to be set before this is called, or nothing would close the dialog and the
        // double click would not return. The current line picks the register: with a1 current, the
        // zero arguments still open a1.
        dialogs_seen = 0;
        v.OnLButtonDblClk(0, 0);
        QApplication::processEvents();
    }
    template <class W>
    static W *Child(QDialog &d, int id) {
        // Dialog widgets carry their control id in decimal as object name, so id 1115 is looked up
        // as "1115".
        W *w = d.findChild<W *>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void Type(QDialog &d, int id, const QString &text) {
        QLineEdit *e = Child<QLineEdit>(d, id);
        e->setFocus();
        // With everything selected, insert replaces the old text instead of adding to it.
        e->selectAll();
        e->insert(text);  // as typed: the model hears of it
    }
};

TEST_F(RukOssia, ExecutionAndRegisterWindows) {
    CMainFrame &frame = *program->frame;
    LineViewPort *port = program->app.ossia_execution_view;
    ASSERT_NE(port, nullptr);
    QMdiSubWindow *execution = window().subwindow_of(static_cast<LineView *>(port));
    ASSERT_NE(execution, nullptr);
    EXPECT_TRUE(execution->isVisible());
    EXPECT_EQ(execution->windowTitle().toStdString(), "Ossia - Execution Window");
    EXPECT_TRUE(window().mini_toolbar(1)->isVisible());
    EXPECT_EQ(window().context_box()->count(), 2);

    LineView &general = Group("Registers", 1, 0);
    ASSERT_EQ(general.lines.size(), 16u);
    // a0 is 0x4000FFFF with guard bits 0x7f, shown as guard, high half and low half.
    EXPECT_EQ(general.lines[0], "0x7f  0x4000 0xffff");
    LineView &special = Group("Special Registers", 4, 0);
    // One letter for each bit of the low byte 0xC1, from bit 7 down to bit 0, in upper case where
    // the bit is set.
    EXPECT_EQ(special.lines[1], "PBdauhsE");
    CMDIHelpWnd *g = frame.windows->FindChildWindow("Ossia - Registers");
    CMDIHelpWnd *s = frame.windows->FindChildWindow("Ossia - Special Registers");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g->left()->lines[4], "x0");
    window().subwindow_of(g->GetContentView())->setGeometry(0, 330, 420, 360);
    window().subwindow_of(s->GetContentView())->setGeometry(430, 330, 380, 360);
    QApplication::processEvents();
    Shot(&window(), "ossia-window");
}

TEST_F(RukOssia, HalvesDialogFromAHalfWordLine) {
    LineView &general = Group("Registers", 1, 0);
    // The format decides which dialog a double click brings up: dialog_146 with separate halves
    // here, dialog_147 for a register shown as a word.
    general.OnOssiaFormat(32899);  // Half Word on a0
    QApplication::processEvents();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    bool refused = false;
    // After OK with a bad value: once its message is answered, a good one.
    std::function<void(QDialog &)> after = [&](QDialog &d) {
        // The sweep may reach the dialog before the message has been answered, so the handler sets
        // itself again and waits for a later tick.
        if (boxes.empty()) {
            on_dialog = after;  // the message is still to come
            return;
        }
        // Still visible after the message means that OK was refused; the register must also be
        // untouched at this point.
        refused = d.isVisible();
        EXPECT_EQ(target().ossia_banks[1][0], 0x4000FFFFu);
        // Once the message's own loop has ended.
        QTimer::singleShot(0, &d, [this, &d] {
            Type(d, CModPRhw::IDC_LOW, "0x00aa");
            Child<QPushButton>(d, gui::IDOK)->click();
        });
    };
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_146");
        EXPECT_EQ(d.windowTitle(), "Ossia - Modify Contents");
        EXPECT_EQ(Child<QLabel>(d, CModPRhw::IDC_TITLE)->text(), "Modify Register a0");
        EXPECT_EQ(Child<QLineEdit>(d, CModPRhw::IDC_GUARD)->text(), "0x007f");
        EXPECT_EQ(Child<QLineEdit>(d, CModPRhw::IDC_HIGH)->text(), "0x4000");
        EXPECT_EQ(Child<QLineEdit>(d, CModPRhw::IDC_LOW)->text(), "0xffff");
        EXPECT_FALSE(Child<QComboBox>(d, CModPRhw::IDC_DESTINATION)->isVisible());
        EXPECT_TRUE(Child<QLineEdit>(d, CModPRhw::IDC_GUARD)->isVisible());
        Shot(&d, "ossia-dialog-1");
        // "(empty)" disables the high half and the guard bits.
        Child<QCheckBox>(d, CModPRhw::IDC_HIGH_EMPTY)->click();
        EXPECT_FALSE(Child<QLineEdit>(d, CModPRhw::IDC_HIGH)->isEnabled());
        EXPECT_FALSE(Child<QLineEdit>(d, CModPRhw::IDC_GUARD)->isEnabled());
        // The second click takes "(empty)" back, so the later OK writes a high half and not an
        // empty one.
        Child<QCheckBox>(d, CModPRhw::IDC_HIGH_EMPTY)->click();
        // Past a halfword: the message, the dialog stays open.
        Type(d, CModPRhw::IDC_LOW, "65536");
        // The click is posted, not made here. Its message box runs a loop of its own, and Qt does
        // not fire a timer again while that timer's timeout is still being handled, so a direct
        // click would leave the box unanswered.
        QTimer::singleShot(0, Child<QPushButton>(d, gui::IDOK), &QPushButton::click);
        on_dialog = after;
    };
    Edit(general);  // the chain runs inside the dialog's own loop
    // Empty again only if the last handler went through to its final OK without setting itself
    // anew.
    EXPECT_FALSE(on_dialog);
    // The number of waiting ticks depends on timing, so only a lower bound can be checked.
    EXPECT_GE(dialogs_seen, 1);
    EXPECT_TRUE(refused);
    ASSERT_EQ(boxes.size(), 1u) << boxes.back();
    EXPECT_EQ(boxes[0], "Value should be within a half word range");
    // Only the low half changed: 0x4000 stays above and the typed 0x00aa lands below.
    EXPECT_EQ(target().ossia_banks[1][0], 0x400000AAu);
    EXPECT_EQ(general.lines[0].substr(0, 4), "0x7f");
}

TEST_F(RukOssia, ContentsDialogWithTheThreeStateBox) {
    LineView &general = Group("Registers", 1, 1);  // a1, shown as a word
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_147");
        QCheckBox *empty = Child<QCheckBox>(d, CModOssiaEntryDlg::IDC_EMPTY);
        QLineEdit *contents = Child<QLineEdit>(d, CModOssiaEntryDlg::IDC_CONTENTS);
        // One empty half out of two gives the middle state, and the contents cannot be edited
        // while it lasts.
        EXPECT_EQ(empty->checkState(), Qt::PartiallyChecked);
        EXPECT_FALSE(contents->isEnabled());
        EXPECT_EQ(contents->text(), "0x10002");
        EXPECT_EQ(contents->maxLength(), 18);
        Shot(&d, "ossia-dialog-2");
        // Qt's own three-state order would go from partially checked to checked; here the first
        // click must lead to unchecked, which enables the field.
        empty->click();
        EXPECT_EQ(empty->checkState(), Qt::Unchecked);
        EXPECT_TRUE(contents->isEnabled());
        empty->click();
        EXPECT_EQ(empty->checkState(), Qt::Checked);
        empty->click();  // never indeterminate again
        EXPECT_EQ(empty->checkState(), Qt::Unchecked);
        Type(d, CModOssiaEntryDlg::IDC_CONTENTS, "0x00abcdef01");
        Child<QPushButton>(d, gui::IDOK)->click();
    };
    Edit(general);
    EXPECT_EQ(dialogs_seen, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(target().ossia_banks[1][1], 0xABCDEF01u);
    // The word was seeded with 0x0200, so these two bits read 2 before; writing a full word has to
    // clear them.
    EXPECT_EQ(target().ossia_banks[2][0] >> 8 & 3, 0u);  // both halves present
}

TEST_F(RukOssia, FlagsAndStatusDialogs) {
    LineView &special = Group("Special Registers", 4, 1);
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_162");
        EXPECT_EQ(d.windowTitle(), "Ossia - Modify Flags");
        EXPECT_EQ(Child<QLabel>(d, 1114)->text(), "N");
        EXPECT_EQ(Child<QLabel>(d, 1115)->text(), "z");
        EXPECT_TRUE(Child<QCheckBox>(d, 1102)->isChecked());
        // The label follows the box at once, before OK is pressed.
        Child<QCheckBox>(d, 1059)->click();
        EXPECT_EQ(Child<QLabel>(d, 1115)->text(), "Z");
        Shot(&d, "ossia-dialog-3");
        Child<QPushButton>(d, gui::IDOK)->click();
    };
    Edit(special);
    EXPECT_EQ(dialogs_seen, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Z is bit 30, so the top digit goes from 0xA (1010) to 0xE (1110).
    EXPECT_EQ(target().ossia_banks[0][1], 0xE08000C1u);  // Z set, nothing else
    EXPECT_EQ(special.lines[2].substr(0, 4), "NZCv");

    special.GoToLine(2);
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_163");
        EXPECT_EQ(d.windowTitle(), "Ossia - Modify Status");
        std::string letters;
        // The ids are listed in the order of the letters on screen, which is not their numeric
        // order.
        for (int id : {1150, 1109, 1112, 1111, 1108, 1110, 1113, 1107})
            letters += Child<QLabel>(d, id)->text().toStdString();
        EXPECT_EQ(letters, "PBdauhsE");
        Child<QCheckBox>(d, 1148)->click();
        EXPECT_EQ(Child<QLabel>(d, 1150)->text(), "p");
        Shot(&d, "ossia-dialog-4");
        Child<QPushButton>(d, gui::IDOK)->click();
    };
    Edit(special);
    EXPECT_EQ(dialogs_seen, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // P is bit 7, so the low byte goes from 0xC1 to 0x41.
    EXPECT_EQ(target().ossia_banks[0][1], 0xE0800041u);  // P cleared
    QApplication::processEvents();
    EXPECT_EQ(special.lines[1], "pBdauhsE");
    Shot(&window(), "ossia-status-after-ok");

    // Cancel writes nothing.
    const uint32_t before = target().ossia_banks[0][1];
    on_dialog = [&](QDialog &d) {
        // The box is toggled before Cancel, so that a wrongly made write would change the word and
        // be noticed.
        Child<QCheckBox>(d, 1148)->click();
        Child<QPushButton>(d, gui::IDCANCEL)->click();
    };
    Edit(special);
    EXPECT_EQ(target().ossia_banks[0][1], before);
}

// A register window small enough to scroll, its bar dragged to the end:
// double clicks on lines below the top, the second after the first write
// has refilled the window, edit the register of the line clicked.
TEST_F(RukOssia, AScrolledRegisterWindowEditsTheLineClicked) {
    // Seeded before the window is opened, so its first fill already shows these values.
    target().ossia_banks[1][11] = 0x00030004;
    target().ossia_banks[1][13] = 0x00050006;
    LineView &general = Group("Registers", 1, 0);
    CMDIHelpWnd *g = program->frame->windows->FindChildWindow("Ossia - Registers");
    ASSERT_NE(g, nullptr);
    window().subwindow_of(g->GetContentView())->setGeometry(0, 0, 420, 180);
    QApplication::processEvents();
    LineViewWidget *w = window().widget_of(&general);
    ASSERT_NE(w, nullptr);
    QScrollBar *bar = w->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const int top = general.scroll_y / general.line_height;
    // The top line must be well below 0 and still above 11. Otherwise a mix-up between a row in
    // the window and a register number could go unnoticed, or a target line could be scrolled out
    // of sight.
    ASSERT_GT(top, 3);
    ASSERT_GT(11, top);
    // A double click on the line; its contents dialog shows the register's
    // word and takes another.
    auto edit = [&](int line, const char *shown, const char *typed) {
        const std::string name = g->left()->GetLine(line);
        ASSERT_FALSE(name.empty());
        on_dialog = [&, name](QDialog &d) {
            // Another register's dialog may have other fields.
            if (d.objectName() != "dialog_147") {
                ADD_FAILURE() << d.objectName().toStdString() << " for " << name;
                // Closes the unexpected dialog, since the double click that opened it would
                // otherwise stay blocked.
                d.reject();
                return;
            }
            EXPECT_EQ(Child<QLabel>(d, CModOssiaEntryDlg::IDC_TITLE)->text().toStdString(),
                      "Modify Register " + name);
            EXPECT_EQ(Child<QLineEdit>(d, CModOssiaEntryDlg::IDC_CONTENTS)->text().toStdString(), shown);
            Shot(&d, "ossia-scrolled-dialog");
            Type(d, CModOssiaEntryDlg::IDC_CONTENTS, typed);
            Child<QPushButton>(d, gui::IDOK)->click();
        };
        dialogs_seen = 0;
        const QPoint at(3 * general.char_width,
                        line * general.line_height - general.scroll_y + general.line_height / 2);
        ASSERT_LT(at.y(), w->viewport()->height());
        // A user's double click starts with a plain click on the same spot, so one is sent first.
        QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        EXPECT_EQ(dialogs_seen, 1);
    };
    const std::vector<uint32_t> before = target().ossia_banks[1];
    edit(13, "0x50006", "0xabcd0001");
    // The write refilled the window from its top visible line.
    ASSERT_EQ(general.Holder().FirstFilledIndex(), top);
    // The filled lines now start at top and not at 0, so this edit goes to the wrong register if
    // the clicked line is not matched against that offset.
    edit(11, "0x30004", "0x12340002");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const std::vector<uint32_t> after = target().ossia_banks[1];
    EXPECT_EQ(after[13], 0xABCD0001u);
    EXPECT_EQ(after[11], 0x12340002u);
    // Compares the whole bank, so a write that strayed to a neighbouring register is caught as
    // well.
    for (size_t i = 0; i < after.size(); ++i)
        if (i != 11 && i != 13) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    Shot(&window(), "ossia-scrolled");
}

TEST_F(RukOssia, QNotationDialogFromTheFormatCommand) {
    LineView &general = Group("Registers", 1, 4);
    bool refused = false;
    std::function<void(QDialog &)> after = [&](QDialog &d) {
        if (boxes.empty()) {
            on_dialog = after;
            return;
        }
        refused = d.isVisible();
        Type(d, CQNotationDlg::IDC_BITS, "8");
        Child<QPushButton>(d, gui::IDOK)->click();
    };
    on_dialog = [&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "dialog_174");
        EXPECT_EQ(d.windowTitle(), "Format as Q Notation");
        EXPECT_EQ(Child<QLineEdit>(d, CQNotationDlg::IDC_BITS)->text(), "15");
        Shot(&d, "ossia-qnotation");
        // One past the upper limit of 32, to bring up the range message.
        Type(d, CQNotationDlg::IDC_BITS, "33");
        QTimer::singleShot(0, Child<QPushButton>(d, gui::IDOK), &QPushButton::click);
        on_dialog = after;
    };
    // This command opens its dialog directly, without Edit, and blocks until the chain of handlers
    // has closed it.
    general.OnOssiaFormat(32904);
    EXPECT_FALSE(on_dialog);
    EXPECT_TRUE(refused);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Please enter an integer between 0 and 32.");
    VntOssiaSettings read{0, 0, 0, 0, 0, 0, 1, 0};
    // Reads the format back through the line's record instead of trusting the dialog, which shows
    // that the accepted 8 was stored, not the initial 15 or the refused 33.
    ASSERT_EQ(Vnt_DisplayFormat(general.Record(), 5, reinterpret_cast<const char *>(&read)), 0);
    EXPECT_EQ(read.style, VntOssiaStyle_Fraction);
    EXPECT_EQ(read.point, 8);
}

}  // namespace
}  // namespace zel::ruk

// The fixture's timer and widgets need a running QApplication, so the tests start through the
// shared view runner.
int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
