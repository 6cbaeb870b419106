// RUK's main road offscreen on the simulator: the example program made by
// zelasm and zellink loaded with -debug, Go to the breakpoint at main, a
// step, Go to the end with the greeting in the console; the Load Image
// dialog with its arguments field; the Backtrace window on a C program's
// calling-standard frames; screenshots ruk-stopped, ruk-stepped,
// ruk-main-road and ruk-load-dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmake/test_files.h"
#include "dbg/tests/compiled_c.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/tests/linker.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/file_fields_dialog.h"
#include "ruk/ui/line_view_widget.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

struct RukRun : ::testing::Test {
    zeltest::Linker linker;
    fs::path dir;
    std::string image;
    std::unique_ptr<RukProgram> program;
    std::vector<std::string> boxes;
    QTimer sweep;

    void SetUp() override {
        linker.SetUp();
        dir = linker.dir;
        for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
            linker.write(f, zel_test::read_text(fs::path(ZEL_SOURCE_DIR) / "examples/hello" / f));
        std::vector<std::string> objects;
        for (const char *s : {"main", "quill", "table"}) {
            std::vector<std::string> w = {"-g", "-dwarf2", "-cpu", "JACANA", "-o", std::string(s) + ".o",
                                          std::string(s) + ".s"};
            // The example's project gives the Quill source its own symbol.
            if (std::string(s) == "quill") w.insert(w.begin(), {"-PD", "Checked SETL {TRUE}"});
            auto a = linker.run("zelasm", w);
            ASSERT_EQ(a.status, 0) << a.output;
            objects.push_back(std::string(s) + ".o");
        }
        std::vector<std::string> words = {"-elf", "-o", "hello.elf"};
        words.insert(words.end(), objects.begin(), objects.end());
        auto l = linker.link(words);
        ASSERT_EQ(l.status, 0) << l.output;
        image = (dir / "hello.elf").string();
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) viewtest::AnswerBox(w, boxes);
        });
        sweep.start(20);
    }
    void Start(const std::vector<std::string> &words) {
        QDir::setCurrent(QString::fromStdString(dir.string()));  // where the sources are
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        ASSERT_NE(program->Start(words), 0);
        program->window->resize(1100, 760);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        linker.TearDown();
    }
    RukMainWindow &window() { return *program->window; }
    LineView *Execution() { return window().standard_view(StandardWindow::Execution); }
    std::string Title() { return window().subwindow_of(Execution())->windowTitle().toStdString(); }
    std::string CurrentText() {
        LineView *v = Execution();
        // GetLine takes the list's line; the held lines may start further down.
        return v->HasCurrentLine() ? v->GetLine(v->current_line) : "";
    }
    std::string Console() {
        std::string all;
        for (const std::string &l : window().standard_view(StandardWindow::Console)->lines) all += l + "\n";
        return all;
    }
    void Command(int id) {
        window().RefreshCommands();
        ASSERT_TRUE(window().action(id)->isEnabled()) << id;
        window().action(id)->trigger();
        QApplication::processEvents();
    }
    // fib.elf: a C program with the calling standard's frames, its debug
    // data from the fixture writer.
    void MakeFib() {
        linker.write("fib.s", zeltest::kFibCode);
        linker.write("fib.c", zeltest::kFibSource);
        auto a = linker.run("zelasm", {"-cpu", "JACANA", "-o", "fib.o", "fib.s"});
        ASSERT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "linked.elf", "fib.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        zeltest::DebugWriter writer;
        writer.parse(zeltest::kFibDebug);
        const std::vector<uint8_t> bytes = writer.into_elf(linker.bytes("linked.elf"));
        linker.write("fib.elf", std::string(bytes.begin(), bytes.end()));
    }
    std::string Boxes() {
        std::string all;
        for (auto &b : boxes) all += b + "\n";
        return all;
    }
    // The lines the execution window draws.
    std::string Shown() {
        std::string all;
        for (const std::string &l : Execution()->lines) all += l + "\n";
        return all;
    }
    std::string StatusPane() { return window().status_pane(0)->text().toStdString(); }
    // Typed into the command window, each line ended with Return.
    void TypeCommand(const std::string &text) {
        LineViewWidget *widget = window().widget_of(window().standard_view(StandardWindow::Command));
        window().subwindow_of(window().standard_view(StandardWindow::Command))->showNormal();
        widget->setFocus();
        for (char c : text) {
            if (c == '\n') QTest::keyClick(widget, Qt::Key_Return);
            else QTest::keyClicks(widget, QString(QChar(c)));
        }
        QApplication::processEvents();
    }
};

TEST_F(RukRun, StopsAtMainStepsAndRunsToTheEnd) {
    Start({"-nologo", "-debug", image});
    EXPECT_EQ(program->frame->status[0], "File Loaded");
    EXPECT_EQ(program->app.current_image, image);
    EXPECT_EQ(program->app.settings.recent[0], image);
    // Stopped at main, the program's entry, with the breakpoint set there.
    int32_t breaks = 0;
    Vnt_BreakCount(&breaks);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(Title(), "ZEL - Executing main.s") << Boxes();
    EXPECT_NE(CurrentText().find("main    LDR     sp, =0x40000"), std::string::npos) << CurrentText();
    Shot(&window(), "stopped");
    // F10 steps one line.
    Command(32805);
    EXPECT_NE(program->frame->status[0].find("Step done"), std::string::npos) << program->frame->status[0];
    EXPECT_NE(CurrentText().find("MOV     r0, #Version"), std::string::npos) << CurrentText();
    Shot(&window(), "stepped");
    // Go runs to the end: the greeting in the console.
    Command(32804);
    EXPECT_NE(Console().find("Hello from Zel and Quill"), std::string::npos) << Console() << Boxes();
    Shot(&window(), "main-road");
    EXPECT_EQ(Boxes(), "");
}

// The status bar after each way of running: the command window's go to a
// breakpoint shows the stop as F5 does, a Step Out that fails shows why and
// the program stays stopped and runnable.
TEST_F(RukRun, TheStatusShowsTheStopOrTheFailureWhicheverWayTheProgramRan) {
    Start({"-nologo", "-debug", image});
    ASSERT_EQ(StatusPane(), "File Loaded");
    TypeCommand("break @leave\ngo\n");
    const std::string by_command = program->frame->status[0];
    EXPECT_NE(by_command.find("breakpoint"), std::string::npos) << by_command << Boxes();
    EXPECT_EQ(StatusPane(), by_command);

    // A stack pointer off its word boundary (the frame taken after a step):
    // Step Out cannot walk the stack.
    boxes.clear();
    TypeCommand("let sp = 0x3fff1\nistep\n");
    Command(32821);
    EXPECT_NE(Boxes().find("Stack is corrupt"), std::string::npos) << Boxes();
    EXPECT_EQ(program->frame->status[0], "Stack is corrupt");
    EXPECT_EQ(StatusPane(), "Stack is corrupt");
    EXPECT_FALSE(program->app.busy);
    window().RefreshCommands();
    EXPECT_TRUE(window().action(32804)->isEnabled());
    EXPECT_FALSE(window().action(32813)->isEnabled());
    Shot(&window(), "step-out-failed");
}

// A stop in another file: the execution window draws that file's text at
// once, though its line needs no scroll, and the start-up file's again
// when the program returns there.
TEST_F(RukRun, AStopInAnotherFileDrawsThatFilesText) {
    Start({"-nologo", "-debug", image});
    ASSERT_EQ(Title(), "ZEL - Executing main.s") << Boxes();
    ASSERT_NE(Shown().find("main    LDR     sp, =0x40000"), std::string::npos) << Shown();
    TypeCommand("break @twice\n");
    Command(32804);
    EXPECT_EQ(Title(), "ZEL - Executing quill.s") << Boxes();
    EXPECT_NE(CurrentText().find("twice   ADD     r0, r0, r0"), std::string::npos) << CurrentText();
    EXPECT_NE(Shown().find("CODE16"), std::string::npos) << Shown();
    EXPECT_EQ(Shown().find("main    LDR"), std::string::npos) << Shown();
    Shot(&window(), "stopped-in-quill");
    // Two steps return to main.s.
    Command(32805);
    Command(32805);
    EXPECT_EQ(Title(), "ZEL - Executing main.s") << Boxes();
    EXPECT_NE(CurrentText().find("MOV     r4, r0"), std::string::npos) << CurrentText();
    EXPECT_NE(Shown().find("main    LDR     sp, =0x40000"), std::string::npos) << Shown();
    EXPECT_EQ(Shown().find("CODE16"), std::string::npos) << Shown();
    EXPECT_EQ(Boxes(), "");
}

// A C program with the calling standard's frames (its debug data from the
// fixture writer), stopped at fib's entry on its second call: the
// Backtrace window lists both fibs, bench and main.
TEST_F(RukRun, TheBacktraceWindowWalksCallingStandardFrames) {
    MakeFib();
    Start({"-nologo", "-nomainbreak", (dir / "fib.elf").string()});
    ASSERT_EQ(Vnt_BreakAtProc("fib"), 0) << Boxes();
    Command(32804);  // Go: bench's call
    Command(32804);  // Go: fib's own call
    window().action(32786)->trigger();  // Backtrace
    QApplication::processEvents();
    CMDIHelpWnd *trace = program->frame->windows->FindChildWindow("Backtrace");
    ASSERT_NE(trace, nullptr);
    LineView &v = *trace->GetContentView();
    v.Refill();
    QApplication::processEvents();
    std::string all;
    for (const std::string &line : v.lines) all += line + "\n";
    size_t from = 0;
    for (const char *name : {"fib", "fib", "bench", "main"}) {
        const size_t at = all.find(name, from);
        EXPECT_NE(at, std::string::npos) << name << "\n" << all;
        if (at != std::string::npos) from = at + 1;
    }
    EXPECT_EQ(all.find("corrupt"), std::string::npos) << all;
    Shot(&window(), "backtrace-c-frames");
    EXPECT_EQ(Boxes(), "") << all;
}

TEST_F(RukRun, BadImagesLeaveTheDebuggerUsable) {
    Start({"-nologo"});
    CMainFrame &f = *program->frame;
    struct Case {
        std::string path;
        bool refused_at_once;
    };
    std::string junk = (dir / "junk.elf").string();
    std::ofstream(junk) << "not an image at all";
    std::string cut = (dir / "cut.elf").string();
    {
        std::string whole = zel_test::read_text(image);
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 3);
    }
    for (const std::string &p : {(dir / "missing.elf").string(), junk, cut, "/" + std::string(130, 'a')}) {
        boxes.clear();
        int r = f.LoadImageFile(p, "", kLoadRecent | kLoadBreakAtMain);
        if (p.size() > 127) {
            EXPECT_EQ(r, 0);
            EXPECT_NE(Boxes().find("paths of greater than 127"), std::string::npos) << Boxes();
        } else {
            EXPECT_NE(r, 0) << p;
        }
        EXPECT_EQ(program->app.loading, 0);
        EXPECT_EQ(program->app.busy, 0);
        EXPECT_NE(program->app.settings.recent[0], p);
    }
    // Still usable: the real image loads and Go stops at main.
    ASSERT_EQ(f.LoadImageFile(image, "", kLoadRecent | kLoadBreakAtMain), 0) << Boxes();
    EXPECT_EQ(Title(), "ZEL - Executing main.s") << Boxes();
    Command(32805);
    EXPECT_NE(f.status[0].find("Step done"), std::string::npos) << f.status[0];
}

// The breakpoint the load sets at main of a C program (whose line before
// main's holds only "}"), listed by "break" in the command window.
TEST_F(RukRun, TheBreakpointListNamesTheMainBreakpoint) {
    MakeFib();
    Start({"-nologo", (dir / "fib.elf").string()});
    LineView *command = window().standard_view(StandardWindow::Command);
    LineViewWidget *widget = window().widget_of(command);
    ASSERT_NE(widget, nullptr);
    window().subwindow_of(command)->showNormal();
    widget->setFocus();
    for (char c : std::string("break\n")) {
        if (c == '\n') QTest::keyClick(widget, Qt::Key_Return);
        else QTest::keyClicks(widget, QString(QChar(c)));
    }
    QApplication::processEvents();
    std::string said;
    for (const std::string &l : command->lines) said += l + "\n";
    EXPECT_NE(said.find("#1    ZEL_1 sw break main:8\n"), std::string::npos) << said;
    EXPECT_EQ(Boxes(), "");
}

// A stop in a C file that is not there: the execution window shows the
// instructions, and the console says once which file was looked for and
// in which folders.
TEST_F(RukRun, AMissingSourceNamesTheFileAndTheFoldersTried) {
    MakeFib();
    fs::remove(dir / "fib.c");
    const fs::path src = dir / "src";
    fs::create_directories(src);
    Start({"-nologo", (dir / "fib.elf").string()});
    ASSERT_EQ(Vnt_AddPath(src.string().c_str()), 0);
    Command(32804);  // Go: stops at main
    Command(32804);  // Go: runs on to the end
    // Said with the toolbox's other warnings, in the QEV log.
    const std::string told = "Source file fib.c not found; folders tried: the current folder, " + src.string() + "/";
    std::string log;
    for (const std::string &l : window().standard_view(StandardWindow::QevLog)->lines) log += l + "\n";
    const size_t at = log.find(told + "\n");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(told, at + 1), std::string::npos) << log;
    Shot(&window(), "missing-source");
    EXPECT_EQ(Boxes(), "");
    // A double click on main in the Function Names window: the box says the same.
    window().action(32785)->trigger();
    QApplication::processEvents();
    CMDIHelpWnd *names = program->frame->windows->FindChildWindow("Function Names");
    ASSERT_NE(names, nullptr);
    LineView &v = *names->GetContentView();
    v.Refill();
    int line = -1;
    for (int i = 0; i < int(v.lines.size()); ++i)
        if (v.lines[size_t(i)].find("main") != std::string::npos) line = i;
    ASSERT_GE(line, 0);
    LineViewWidget *w = window().widget_of(&v);
    ASSERT_NE(w, nullptr);
    const QPoint p(3 * v.char_width, line * v.line_height - v.scroll_y + v.line_height / 2);
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, p);
    QApplication::processEvents();
    EXPECT_EQ(Boxes(), told + "\n");
}

// -debug of a file that is not there: the box names the file, and the
// status bar does not stay at "Loading...".
TEST_F(RukRun, AMissingImageIsNamedAndTheStatusEnds) {
    Start({"-nologo", "-debug", "missing.elf"});
    EXPECT_NE(Boxes().find((dir / "missing.elf").string() + ": File not found"), std::string::npos) << Boxes();
    const std::string status = window().status_pane(0)->text().toStdString();
    EXPECT_EQ(status, "Ready");
    EXPECT_EQ(program->frame->status[0], "");
    Shot(&window(), "missing-image");
}

// An image named relative to the start folder, with a search path added
// through Add Search Path: the profile keeps the image's whole path and
// the path it was given.
TEST_F(RukRun, TheRecentListKeepsTheWholePathAndItsSearchPaths) {
    const fs::path src = dir / "src";
    fs::create_directories(src);
    Start({"-nologo", "-debug", "hello.elf"});
    EXPECT_EQ(program->app.current_image, image) << Boxes();
    EXPECT_EQ(program->app.settings.recent[0], image);
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<QFileDialog *>(w); f && f->isVisible() && !chosen) {
                chosen = true;
                poll.stop();
                f->setDirectory(QString::fromStdString(src.string()));
                if (auto *name = f->findChild<QLineEdit *>("fileNameEdit"))
                    name->setText(QString::fromStdString(src.string()));
                static_cast<QDialog *>(f)->accept();
                if (f->isVisible()) {
                    ADD_FAILURE() << "the folder dialog stayed open";
                    f->reject();
                }
            }
    });
    poll.start(50);
    window().action(32811)->trigger();  // Add Search Path
    QApplication::processEvents();
    ASSERT_TRUE(chosen);
    ASSERT_NE(Vnt_GetPath(1), nullptr) << Boxes();
    EXPECT_EQ(std::string(Vnt_GetPath(1)), src.string());
    program->window->close();
    QApplication::processEvents();
    EXPECT_EQ(program->Finish(), 0);
    program.reset();
    std::string profile;
    for (const auto &e : fs::recursive_directory_iterator(dir / "config"))
        if (e.path().extension() == ".ini") {
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            profile += text.str();
        }
    EXPECT_NE(profile.find("File1=" + image + "\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("Path1=" + src.string() + ";\n"), std::string::npos) << profile;
    EXPECT_EQ(Boxes(), "");
}

TEST_F(RukRun, TheLoadImageDialogTakesArguments) {
    Start({"-nologo"});
    program->app.current_args = "one two";
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = dynamic_cast<FileFieldsQtDialog *>(w); d && d->isVisible() && !seen) {
                seen = true;
                poll.stop();
                EXPECT_EQ(d->windowTitle(), "Load Image");
                EXPECT_EQ(d->first_label->text(), "&Arguments:");
                EXPECT_EQ(d->first_edit->text(), "one two");
                d->resize(700, 460);
                Shot(d, "load-dialog");
                d->first_edit->setText("three");
                d->selectNameFilter(d->nameFilters().last());  // All Files
                d->setDirectory(QString::fromStdString(dir.string()));
                // Typed as a user would: the list may not have read the folder yet.
                auto *name = d->findChild<QLineEdit *>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText("hello.elf");
                d->accept();
                if (d->isVisible()) {
                    ADD_FAILURE() << "the dialog stayed open: "
                                  << d->selectedFiles().join(",").toStdString() << " in "
                                  << d->directory().absolutePath().toStdString();
                    d->reject();
                }
            }
    });
    poll.start(50);
    window().action(32814)->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(seen);
    EXPECT_EQ(program->app.current_image, image) << Boxes();
    EXPECT_EQ(program->app.current_args, "three");
    EXPECT_EQ(program->frame->status[0], "File Loaded");
    // The load emptied the console, which keeps its open last line.
    EXPECT_EQ(window().standard_view(StandardWindow::Console)->lines, std::vector<std::string>{""});
}

}  // namespace
}  // namespace zel::ruk

// A name read through a frame that has returned is caught, not read as
// whatever the stack holds by then.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "detect_stack_use_after_return=1";
}

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
