// RUK's window offscreen on the simulator with the breakpoint test program
// (made by zelasm and zellink) loaded: message boxes answered by their
// default and noted, the next modal dialog or box handed to the test, and
// the debugger windows found by their titles.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "dbg/tests/linker.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "ruk/tests/points_program.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk::viewtest {

struct LoadedRuk : ::testing::Test {
    std::filesystem::path dir;
    int width, height;
    zeltest::Linker linker;
    std::unique_ptr<RukProgram> program;
    std::vector<std::string> boxes;
    QTimer sweep;
    // What to do with the next modal dialog ("dialog_<id>") or message box
    // shown; a box without a handler is answered by its default.
    std::function<void(QDialog &)> on_dialog;
    std::function<void(QMessageBox &)> on_box;
    int dialogs = 0;  // dialogs handed to on_dialog

    explicit LoadedRuk(const std::string &name, int w = 1200, int h = 800)
        : dir(std::filesystem::path(::testing::TempDir()) / ("ruk_" + name + "_" + std::to_string(::getpid()))),
          width(w), height(h) {
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && on_box) {
                    auto f = std::move(on_box);
                    on_box = nullptr;
                    f(*b);
                    continue;
                }
                if (AnswerBox(w, boxes)) continue;
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && on_dialog &&
                                                          d->objectName().startsWith("dialog_")) {
                    ++dialogs;
                    auto f = std::move(on_dialog);
                    on_dialog = nullptr;
                    f(*d);
                }
            }
        });
        sweep.start(20);
    }

    void SetUp() override {
        linker.SetUp();
        linker.write("main.s", test::kPointsProgram);
        auto a = linker.run("zelasm", {"-g", "-li", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "image", "main.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        std::filesystem::remove_all(dir);
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        ASSERT_NE(program->Start({"-nologo"}), 0);
        window().resize(width, height);
        QApplication::processEvents();
        ASSERT_EQ(Vnt_AddPath(linker.dir.string().c_str()), 0);
        ASSERT_EQ(Vnt_LoadFileExt((linker.dir / "image").string().c_str(), 0, 0), 0) << Vnt_ErrorText();
        program->app.current_image = (linker.dir / "image").string();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        std::filesystem::remove_all(dir);
        linker.TearDown();
    }
    RukMainWindow &window() { return *program->window; }
    // By title; a source window by its file's name at the end of its path.
    CMDIHelpWnd *Frame(const std::string &title) {
        if (CMDIHelpWnd *f = program->frame->windows->FindChildWindow(title)) return f;
        for (QMdiSubWindow *s : window().mdi()->subWindowList())
            if (s->windowTitle().endsWith(QString::fromStdString("/" + title)))
                return program->frame->windows->FindChildWindow(s->windowTitle().toStdString());
        return nullptr;
    }
};

}  // namespace zel::ruk::viewtest
