// RUK's window offscreen on the simulator with a program made by zelasm
// and zellink: Put file through its dialog with the two address fields,
// the file compared with the target's memory; the System Clock and Delta
// System Clock windows; profiling the program to its end and writing the
// profile through the file dialog; the window layout of a session kept at
// exit and opened again by the next start.  Screenshots ruk-put-file,
// ruk-clocks and ruk-profile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <functional>

#include "dbg/run/memory.h"
#include "dbg/tests/linker.h"
#include "platform/profile.h"
#include "ruk/core/frame_layout.h"
#include "ruk/core/window_opening.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/file_fields_dialog.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

// Calls from a loop, its count stored, then the exit.
const char *const kLoopProgram = R"(
        AREA    |code|, CODE, READONLY
        EXPORT  start
        EXPORT  work
        EXPORT  spin
        ENTRY
start   LDR     sp, =0x40000
        MOV     r7, #0
        MOV     r6, #200
again   BL      work
        MOV     r0, #0x40
        BL      spin
        SUBS    r6, r6, #1
        BNE     again
        LDR     r1, =0x9100
        STR     r7, [r1]
        MOV     r0, #0x18
        LDR     r1, =0x20026
        SWI     0x123456
        LTORG
work    ADD     r7, r7, #1
        MOV     pc, lr
spin    SUBS    r0, r0, #1
        BNE     spin
        MOV     pc, lr
        AREA    |data|, DATA
        EXPORT  _RW_Limit
message DCB     "the data area", 0
        ALIGN
_RW_Limit DCD   0
        END
)";

// Reads in binary so that the bytes compare exactly with target memory. A file that cannot be
// opened gives an empty vector, so the comparison that follows fails instead of throwing.
std::vector<uint8_t> ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Builds the loop program, starts RUK on it and answers the dialogs its commands raise. The test
// body sits inside Command while a modal dialog is up, so the answers come from the sweep timer,
// which the dialog's own event loop keeps serving. A test therefore sets on_file_dialog before the
// command that needs it. Start and Finish may alternate within one test, while the linker's
// directory stays the same.
struct RukTransfer : ::testing::Test {
    zeltest::Linker linker;
    fs::path dir;
    std::string image;
    std::unique_ptr<RukProgram> program;
    std::vector<std::string> boxes;
    QTimer sweep;
    // What to do with the next file dialog shown.
    std::function<void(QFileDialog &)> on_file_dialog;

    // The linker is a member and not a base, so its SetUp and TearDown are called by hand. A
    // failed assembly or link returns before the timer starts and before any program exists.
    void SetUp() override {
        linker.SetUp();
        dir = linker.dir;
        linker.write("loop.s", kLoopProgram);
        auto a = linker.run("zelasm", {"-g", "-li", "-nowarn", "loop.s", "loop.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "loop.elf", "loop.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        image = (dir / "loop.elf").string();
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                // A new session is started when asked.
                if (box && box->isVisible() && box->text().startsWith("Session specified does not exist")) {
                    // Answered ahead of AnswerBox, so this question gets a Yes and is not passed
                    // on with boxes.
                    box->button(QMessageBox::Yes)->click();
                    continue;
                }
                if (viewtest::AnswerBox(w, boxes)) continue;
                if (auto *f = qobject_cast<QFileDialog *>(w); f && f->isVisible() && on_file_dialog) {
                    // The handler is taken out and cleared before it runs, so each one serves a
                    // single dialog. Events processed under the handler can fire this timer again,
                    // and it must not find the same handler still set. A moved-from std::function
                    // has no specified state, hence the explicit nullptr.
                    auto act = std::move(on_file_dialog);
                    on_file_dialog = nullptr;
                    act(*f);
                }
            }
        });
        sweep.start(20);
    }
    // The words are the command line without the program's name. The config directory lies under
    // the test's own directory and is the same for each Start, so a second one reads what the
    // first left at exit.
    void Start(const std::vector<std::string> &words) {
        QDir::setCurrent(QString::fromStdString(dir.string()));
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        ASSERT_NE(program->Start(words), 0);
        program->window->resize(1100, 760);
        QApplication::processEvents();
    }
    // Ends RUK through its window's close, then takes the exit code. With no program it does
    // nothing more, so TearDown can call it after a test that has already finished, or after a
    // SetUp that failed.
    void Finish() {
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
    }
    void TearDown() override {
        // RUK ends before the linker's clean-up, because its image and its config directory lie
        // under the linker's directory.
        Finish();
        linker.TearDown();
    }
    RukMainWindow &window() { return *program->window; }
    void Command(int id) {
        // The enabled and checked states are read only after a refresh, since they depend on what
        // the debugger is doing at that moment. The assertion then proves that a user could have
        // chosen the command.
        window().RefreshCommands();
        ASSERT_TRUE(window().action(id)->isEnabled()) << id;
        window().action(id)->trigger();
        QApplication::processEvents();
    }
    // The file name typed into a file dialog, and OK.
    static void Type(QFileDialog &d, const fs::path &path) {
        // The directory is set first, and the edit then gets the bare file name. The edit is found
        // by the name it has in Qt's own dialog, so this does not work with a native one.
        d.setDirectory(QString::fromStdString(path.parent_path().string()));
        auto *name = d.findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path.filename().string()));
        // Accept is protected in QFileDialog, so it is invoked by name. The direct connection runs
        // it before the next line, which lets the visibility check see the result.
        QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
        // A dialog that refused the name would keep the command waiting for good. Rejecting it
        // records a failure and lets the test go on.
        if (d.isVisible()) {
            ADD_FAILURE() << "the file dialog stayed open";
            d.reject();
        }
    }
    // Each text ends in a newline, so comparing with one message and its newline also proves that
    // no second box came up.
    std::string Boxes() {
        std::string all;
        for (auto &b : boxes) all += b + "\n";
        return all;
    }
};

TEST_F(RukTransfer, PutFileWritesTheRangeThroughItsDialog) {
    Start({"-nologo", image});
    const fs::path out = dir / "dump.bin";
    bool seen = false;
    on_file_dialog = [&](QFileDialog &f) {
        auto *d = dynamic_cast<FileFieldsQtDialog *>(&f);
        ASSERT_NE(d, nullptr);
        seen = true;
        EXPECT_EQ(d->windowTitle(), "Put file");
        EXPECT_EQ(d->first_label->text(), "&From address:");
        EXPECT_EQ(d->second_label->text(), "&To:");
        EXPECT_EQ(d->first_edit->text(), "0x8000");
        // The end address is not part of the range: 0x8201 - 0x8000 = 0x201, which is 513 bytes,
        // the last one at 0x8200. The odd length also covers a transfer that is not a whole number
        // of words.
        d->second_edit->setText("0x8201");
        d->resize(720, 480);
        Shot(d, "put-file");
        Type(*d, out);
    };
    Command(32843);
    ASSERT_TRUE(seen);
    EXPECT_EQ(Boxes(), "File " + out.string() + ": Written Successfully.\n");
    std::vector<uint8_t> memory(513);
    // The expected bytes come straight from the target through the toolbox, not through the
    // command under test.
    ASSERT_EQ(Dbg_ReadBytes(Vnt_ToolboxState(), memory.data(), 0x8000, 513, 0), 0);
    EXPECT_EQ(ReadAll(out), memory);
    EXPECT_EQ(program->app.busy, 0);

    // Get file reads it back elsewhere through its own dialog.
    boxes.clear();
    seen = false;
    // A new handler is needed because the sweep dropped the first one when it used it.
    on_file_dialog = [&](QFileDialog &f) {
        auto *d = dynamic_cast<FileFieldsQtDialog *>(&f);
        ASSERT_NE(d, nullptr);
        seen = true;
        EXPECT_EQ(d->windowTitle(), "Get file");
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(d->first_label->text(), "&Address:");
        EXPECT_EQ(d->first_edit->text(), "0x8000");
        // Only a start address is given here, and the file supplies the length. The copy ends at
        // 0x30200, away from the range it was read from, so a match cannot come from the original
        // bytes.
        d->first_edit->setText("0x30000");
        Type(*d, out);
    };
    Command(32772);
    ASSERT_TRUE(seen);
    // Unlike Put file, a successful Get file shows no box.
    EXPECT_TRUE(boxes.empty()) << Boxes();
    std::vector<uint8_t> copy(513);
    ASSERT_EQ(Dbg_ReadBytes(Vnt_ToolboxState(), copy.data(), 0x30000, 513, 0), 0);
    EXPECT_EQ(copy, memory);
}

TEST_F(RukTransfer, TheClockWindowsShowTheClockAndItsChange) {
    Start({"-nologo", image});
    // The simulator gives no cycle divisor: the connection's answer set by hand.
    program->app.clock_state = 20;
    program->frame->UpdateSystemClock(1);
    Command(32955);
    Command(32954);
    FrameLayout &layout = *program->frame->layout;
    // Slot 0 of the layout holds the system clock and slot 1 the delta clock, as the captions
    // below confirm.
    ClockWindow *clock = program->clocks->Of(*layout.Clock(0));
    ClockWindow *delta = program->clocks->Of(*layout.Clock(1));
    ASSERT_TRUE(clock && delta);
    EXPECT_EQ(clock->windowTitle(), "System Clock");
    EXPECT_EQ(delta->windowTitle(), "Delta System Clock");
    // The program is not run here, so the counts are fed in by hand. Two updates are needed for a
    // known change: 123459780 - 123456780 = 3000. The second figure is the count divided by the 20
    // set above: 123459780 / 20 = 6172989, and 3000 / 20 = 150.
    program->frame->clock_count = 123456780;
    program->frame->run.show_clock(program->frame->clock_count, 0);
    program->frame->clock_count = 123459780;
    program->frame->run.show_clock(program->frame->clock_count, 0);
    QApplication::processEvents();
    auto value = [](QWidget *w, int id) { return w->findChild<QLabel *>(QString::number(id))->text().toStdString(); };
    EXPECT_EQ(value(clock, 1151), "123459780");
    // The opening bracket belongs to this label's text, so it is part of the expected value.
    EXPECT_EQ(value(clock, 1152), "(6172989");
    EXPECT_EQ(value(delta, 1151), "3000");
    EXPECT_EQ(value(delta, 1152), "(150");
    EXPECT_TRUE(clock->findChild<QAbstractButton *>("1153")->isVisible());
    // The delta window has the Reset button too, but hidden, so the check is on visibility and not
    // on presence.
    EXPECT_FALSE(delta->findChild<QAbstractButton *>("1153")->isVisible());

    // Both windows in one picture, side by side, each under its caption
    // (an offscreen grab has no window frame).
    const QPixmap a = clock->grab(), b = delta->grab();
    const int bar = QFontMetrics(window().font()).height() + 8;
    // The 24 is three gaps of 8, left, between and right of the windows; the 16 is a gap of 8
    // above and one below.
    QPixmap both(a.width() + b.width() + 24, std::max(a.height(), b.height()) + bar + 16);
    both.fill(QColor(160, 160, 160));
    {
        // The inner scope ends the painter before the pixmap is saved.
        QPainter p(&both);
        int x = 8;
        for (const auto &[w, pix] : {std::pair<QWidget *, QPixmap>{clock, a}, {delta, b}}) {
            p.fillRect(x, 8, pix.width(), bar, QColor(48, 96, 160));
            p.setPen(Qt::white);
            p.drawText(QRect(x + 6, 8, pix.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
            p.drawPixmap(x, 8 + bar, pix);
            x += pix.width() + 8;
        }
    }
    const char *shots = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(shots, nullptr);
    QDir().mkpath(shots);
    EXPECT_TRUE(both.save(QString("%1/ruk-clocks.png").arg(shots)));

    // Reset on the system clock starts it afresh; closing frees the slot.
    clock->findChild<QAbstractButton *>("1153")->click();
    EXPECT_EQ(value(clock, 1151), "0");
    EXPECT_EQ(value(clock, 1152), "(0");
    clock->close();
    QApplication::processEvents();
    // Closing one clock window frees its own slot alone; the delta clock stays open.
    EXPECT_EQ(layout.ClockOpen(0), 0);
    EXPECT_EQ(layout.ClockOpen(1), 1);
    EXPECT_TRUE(boxes.empty()) << Boxes();
}

TEST_F(RukTransfer, ProfilingTheProgramToItsEndWritesTheProfile) {
    Start({"-nologo", image});
    // The command is a toggle: this use switches profiling on, and the same command further down
    // switches it off.
    Command(32859);
    EXPECT_TRUE(window().action(32859)->isChecked());
    Command(32804);  // to the end
    EXPECT_EQ(program->frame->profiling_enabled, 1);
    uint32_t count = 0;
    ASSERT_EQ(Dbg_ReadWord(Vnt_ToolboxState(), &count, 0x9100), 0);
    // The loop starts r6 at 200 and calls work once a round, which adds 1 to r7. The store to
    // 0x9100 comes after the loop, so 200 there shows that the program ran all its rounds with
    // profiling on.
    EXPECT_EQ(count, 200u);

    // The Profiling pop-up as the user opens it.
    QMenu *profiling = nullptr;
    for (QMenu *m : window().findChildren<QMenu *>())
        if (m->title() == "&Profiling") profiling = m;
    ASSERT_NE(profiling, nullptr);
    QMenu *options = qobject_cast<QMenu *>(profiling->parentWidget());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->title(), "&Options");
    window().RefreshCommands();
    // Unlike exec, popup returns at once, so both menus can be open while the test goes on.
    options->popup(window().mapToGlobal(QPoint(260, 60)));
    QApplication::processEvents();
    profiling->popup(options->mapToGlobal(QPoint(options->width() - 4, options->actionGeometry(profiling->menuAction()).top())));
    QApplication::processEvents();
    QPixmap shot = window().grab();
    {
        // Menus are top-level windows of their own and are missing from the main window's grab.
        // They are drawn over it at their mapped positions, Options first because Profiling
        // overlaps its edge.
        QPainter p(&shot);
        p.drawPixmap(window().mapFromGlobal(options->pos()), options->grab());
        p.drawPixmap(window().mapFromGlobal(profiling->pos()), profiling->grab());
    }
    const char *shots = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(shots, nullptr);
    EXPECT_TRUE(shot.save(QString("%1/ruk-profile.png").arg(shots)));
    profiling->hide();
    options->hide();

    Command(32859);
    EXPECT_FALSE(window().action(32859)->isChecked());
    const fs::path prf = dir / "loop.prf";
    bool asked = false;
    on_file_dialog = [&](QFileDialog &d) {
        asked = true;
        EXPECT_EQ(d.defaultSuffix(), "prf");
        Type(d, prf);
    };
    // The profile is written after profiling was switched off, so the samples must outlast the
    // toggle.
    Command(32864);
    ASSERT_TRUE(asked);
    const auto bytes = ReadAll(prf);
    // Built from the whole byte range, so zero bytes in the file do not cut the text short before
    // the searches.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("PR_SMPL"), std::string::npos);
    EXPECT_NE(text.find("ZEL Debugger for Windows"), std::string::npos);
    EXPECT_TRUE(boxes.empty()) << Boxes();
}

TEST_F(RukTransfer, ASessionsWindowsOpenAgainAtTheNextStart) {
    Start({"-nologo", "-session", "T", image});
    ASSERT_EQ(program->app.options.session, "T");
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Memory, "Memory Window: 0x8000", true, 0x8000, nullptr), 1);
    frame.OnCommand(32790);  // breakpoints
    frame.OnCommand(32774);  // locals, which need an image
    for (const char *t : {"Memory Window: 0x8000", "Breakpoints", "Locals"})
        ASSERT_NE(frame.windows->FindChildWindow(t), nullptr) << t << "\n" << Boxes();
    QMdiSubWindow *memory = window().subwindow_of(frame.windows->FindChildWindow("Memory Window: 0x8000")->GetContentView());
    memory->setGeometry(40, 30, 420, 260);
    QApplication::processEvents();
    // The layout is written at exit, so RUK has to end here before the profile is read. The frame
    // reference and the memory pointer above are dead from this point on.
    Finish();

    // The profile: memory and breakpoints open at exit, locals not.
    std::string ini;
    for (const auto &e : fs::directory_iterator(dir / "config"))
        if (e.path().extension() == ".ini") {
            const auto bytes = ReadAll(e.path());
            ini.assign(bytes.begin(), bytes.end());
        }
    Profile kept;
    kept.parse(ini);
    // The session's name is the first part of the section, so each session keeps its own window
    // settings.
    const std::string section = "T\\Window Settings";
    EXPECT_EQ(PlacementFromText(kept.get_string(section, "WT_Memory", "")).open_at_exit, 1) << ini;
    EXPECT_EQ(PlacementFromText(kept.get_string(section, "WT_Breakpoints", "")).open_at_exit, 1);
    EXPECT_EQ(PlacementFromText(kept.get_string(section, "WT_Locals", "")).open_at_exit, 0);
    // The profile keeps edges where Qt takes a size: left 40 and top 30, right 40 + 420 = 460,
    // bottom 30 + 260 = 290.
    EXPECT_EQ(PlacementFromText(kept.get_string(section, "WT_Memory", "")).placement.normal, (Rect{40, 30, 460, 290}));

    // With the image loaded again, the locals window stays shut all the same.
    Start({"-nologo", "-session", "T", image});
    CMDIHelpWnd *again = program->frame->windows->FindChildWindow("Memory Window: 0x8000");
    ASSERT_NE(again, nullptr) << Boxes();
    EXPECT_EQ(window().subwindow_of(again->GetContentView())->geometry(), QRect(40, 30, 420, 260));
    EXPECT_NE(program->frame->windows->FindChildWindow("Breakpoints"), nullptr);
    EXPECT_EQ(program->frame->windows->FindChildWindow("Locals"), nullptr);
    // Both came back over the execution window, the later one on top.
    QApplication::processEvents();
    QStringList order;
    // Stacking order runs from the bottom window to the top one, so the last two entries are the
    // frontmost. Hidden windows are left out, as they would shift the positions compared below.
    for (QMdiSubWindow *w : window().mdi()->subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible()) order << w->windowTitle();
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{"Memory Window: 0x8000", "Breakpoints"}))
        << order.join(" | ").toStdString();
    EXPECT_TRUE(order.join("|").startsWith("Console Window|Command Window|ZEL - Executing"))
        << order.join("|").toStdString();
    QPixmap shot = window().grab();
    EXPECT_TRUE(shot.save(QString("%1/ruk-reopened-windows.png").arg(std::getenv("ZEL_SCREENSHOTS"))));
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
