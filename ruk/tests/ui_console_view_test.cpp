// RUK's console, command and status windows offscreen on the simulator:
// commands typed into the command window (load, break, go, print), a
// program that writes and reads a line through semihosting with its
// output in the console and the typed line reaching it, and the status
// window with its Abort button; screenshots ruk-console, ruk-command and
// ruk-status.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ruk/core/static_view.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/line_view_widget.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

// Asks for a name on the console, reads a line and greets it.
const char kAskSource[] =
    "        AREA    prog, CODE, READONLY\n"
    "        ENTRY\n"
    "main    LDR     sp, =0x40000\n"
    "        MOV     r0, #4\n"
    "        ADR     r1, ask\n"
    "        SWI     0x123456\n"
    "        MOV     r0, #1\n"
    "        ADR     r1, openblk\n"
    "        SWI     0x123456\n"
    "        LDR     r1, =buf\n"
    "        MOV     r2, #60\n"
    "        STMFD   sp!, {r0-r2}\n"
    "        MOV     r1, sp\n"
    "        MOV     r0, #6\n"
    "        SWI     0x123456\n"
    "        ADD     sp, sp, #12\n"
    "reply   MOV     r0, #4\n"
    "        ADR     r1, said\n"
    "        SWI     0x123456\n"
    "        MOV     r0, #4\n"
    "        LDR     r1, =buf\n"
    "        SWI     0x123456\n"
    "        MOV     r0, #0x18\n"
    "        LDR     r1, =0x20026\n"
    "        SWI     0x123456\n"
    "openblk DCD     tty, 0, 3\n"
    "tty     DCB     \":tt\", 0\n"
    "ask     DCB     \"Your name?\", 10, 0\n"
    "said    DCB     \"Hello, \", 0\n"
    "        ALIGN\n"
    "        LTORG\n"
    "        AREA    |data|, DATA\n"
    "buf     %       64\n"
    "        END\n";

// Typed commands run inside the key event: Type returns once the command is done, so a test can
// check the windows on the next line. What has to happen during a command must come from a timer,
// as the sweep does for message boxes. There is no SetUp, so a test calls Start before anything
// else.
struct ConsoleView : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_console_view_" + std::to_string(::getpid()));
    std::unique_ptr<RukProgram> program;
    std::vector<std::string> boxes;
    QTimer sweep;

    ConsoleView() {
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            // A message box left open would hold up the command that raised it; AnswerBox closes
            // it and keeps its text in boxes.
            for (QWidget *w : QApplication::topLevelWidgets()) viewtest::AnswerBox(w, boxes);
        });
        sweep.start(20);
    }
    void Start() {
        fs::remove_all(dir);
        // Build writes its source here without creating the folder, so Start has to come first.
        fs::create_directories(dir);
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        ASSERT_NE(program->Start({"-nologo"}), 0);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (program && program->window) {
            program->window->close();
            // Handles what closing the window has queued before Finish is asked for its result.
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        fs::remove_all(dir);
    }
    // Writes, assembles and links the program in the test's folder and answers the image's full
    // path. Failures are only recorded, so the path comes back even when there is no image; the
    // tools' output is in build.log until TearDown removes the folder.
    std::string Build() {
        std::ofstream(dir / "ask.s") << kAskSource;
        const std::string bin = ZEL_BIN_DIR "/";
        const std::string cd = "cd '" + dir.string() + "' && ";
        int a = std::system((cd + "'" + bin + "zelasm' -g -dwarf2 ask.s ask.o >build.log 2>&1").c_str());
        // Appends, so the assembler's messages stay in the log.
        int l = std::system((cd + "'" + bin + "zellink' -elf -o ask.elf ask.o >>build.log 2>&1").c_str());
        EXPECT_EQ(a, 0);
        EXPECT_EQ(l, 0);
        return (dir / "ask.elf").string();
    }
    RukMainWindow &window() { return *program->window; }
    // The result of StaticViewOf is dereferenced unchecked, so this is for windows that have a
    // static view, such as Command and Console.
    CStaticView &View(StandardWindow w) { return *StaticViewOf(window().standard_view(w)); }
    LineViewWidget *Widget(StandardWindow w) { return window().widget_of(window().standard_view(w)); }
    QMdiSubWindow *Sub(StandardWindow w) { return window().subwindow_of(window().standard_view(w)); }
    // A newline is sent as the Return key, which enters the line; text without one stays on the
    // input line.
    void Type(StandardWindow w, const std::string &text) {
        LineViewWidget *widget = Widget(w);
        for (char c : text) {
            if (c == '\n') QTest::keyClick(widget, Qt::Key_Return);
            else QTest::keyClicks(widget, QString(QChar(c)));
        }
    }
    // Every line gets a newline, including the unfinished last one, so a search such as "Your
    // name?\nZel\n" can span lines.
    static std::string Text(const CStaticView &v) {
        std::string all;
        for (const std::string &l : v.lines) all += l + "\n";
        return all;
    }
};

TEST_F(ConsoleView, CommandsRunAProgramThatReadsItsLineFromTheConsole) {
    Start();
    ASSERT_TRUE(program->app.target_connected);
    const std::string image = Build();
    CStaticView &command = View(StandardWindow::Command);
    CStaticView &console = View(StandardWindow::Console);
    // The prompt as last line means the window is ready for a command; it is checked again after
    // the commands below.
    ASSERT_EQ(command.lines.back(), "Debug: ");

    Sub(StandardWindow::Command)->showNormal();
    Widget(StandardWindow::Command)->setFocus();
    Type(StandardWindow::Command, "load " + image + "\n");
    Type(StandardWindow::Command, "break @reply\n");
    EXPECT_EQ(command.lines.back(), "Debug: ");

    // The program asks while it runs: the name is typed into the console
    // once the read waits for it.
    bool typed = false;
    QTimer poll;
    // The go command does not return while the program runs, so the answer can only be typed from
    // a timer fired in the meantime. It waits for waiting_for_char, because keys sent earlier
    // would not meet the program's read. The flag is set before typing so that the name goes in
    // once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (typed || !console.waiting_for_char) return;
        typed = true;
        Type(StandardWindow::Console, "Zel\n");
    });
    poll.start(20);
    // Returns at the breakpoint on reply, which lies after the read, so by then the name must have
    // been typed.
    Type(StandardWindow::Command, "go\n");
    poll.stop();
    EXPECT_TRUE(typed);
    EXPECT_NE(Text(console).find("Your name?\nZel\n"), std::string::npos) << Text(console);
    // Stopped at the breakpoint after the read; the rest of the run greets.
    Type(StandardWindow::Command, "go\n");
    EXPECT_NE(Text(console).find("Hello, Zel\n"), std::string::npos) << Text(console);
    // 6*7 is 42, hexadecimal 2a, which the window prints as 0x0000002a.
    Type(StandardWindow::Command, "print 6*7\n");
    Type(StandardWindow::Command, "nosuchcommand\n");
    const std::string said = Text(command);
    for (const char *c : {"Debug: load ", "Debug: break @reply", "Debug: go", "Debug: print 6*7", "0x0000002a",
                          "Debug: nosuchcommand", "Error"})
        EXPECT_NE(said.find(c), std::string::npos) << c << " in\n" << said;
    EXPECT_EQ(command.lines.back(), "Debug: ");
    // Six lines were entered: load, break, go twice, print and nosuchcommand. The repeated go and
    // the failing command count too; the name typed into the console does not.
    EXPECT_EQ(command.history.size(), 6u);
    for (const std::string &b : boxes) std::printf("box: %s\n", b.c_str());

    Sub(StandardWindow::Console)->setGeometry(0, 0, 420, 160);
    Shot(Sub(StandardWindow::Console), "console");
    QMdiSubWindow *cmd = Sub(StandardWindow::Command);
    cmd->setGeometry(0, 160, 560, 300);
    window().mdi()->setActiveSubWindow(cmd);
    Widget(StandardWindow::Command)->setFocus();
    // No newline, so the text stays at the prompt for the picture and is not run.
    Type(StandardWindow::Command, "print 1");
    Shot(cmd, "command");
}

TEST_F(ConsoleView, TheStatusWindowShowsItsTextAndTakesAbort) {
    Start();
    CVantorApp &app = program->app;
    // Returns with the window still up, so the test can look at it; the second argument is the
    // title searched for below.
    app.ShowStatus("Loading File . . .", "Loading", true);
    QApplication::processEvents();
    QDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle() == "Loading") dialog = d;
    ASSERT_NE(dialog, nullptr);
    app.SetStatusMessage("Reading 4096, Writing 0");
    bool found = false;
    // The text may be in any one of the labels, so the results are combined with or.
    for (QLabel *l : dialog->findChildren<QLabel *>()) found |= l->text() == "Reading 4096, Writing 0";
    EXPECT_TRUE(found);
    QPushButton *abort = nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == "&Abort") abort = b;
    ASSERT_NE(abort, nullptr);
    Shot(dialog, "status");
    // Checked before the click as well, so the request seen afterwards must come from the button.
    EXPECT_FALSE(app.StatusAbortRequested());
    QTest::mouseClick(abort, Qt::LeftButton);
    EXPECT_TRUE(app.StatusAbortRequested());
    EXPECT_TRUE(dialog->isVisible());  // it stays until the work closes it
    // A QPointer turns null when its object is deleted. It shows that CloseStatus destroys the
    // dialog at once, not merely hides it; the plain pointer must not be used after that call.
    QPointer<QDialog> gone = dialog;
    app.CloseStatus();
    EXPECT_TRUE(gone.isNull());
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
