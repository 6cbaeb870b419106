// RUK's window with the tests' ruk_cpp extension and one component,
// started on the simulator: their menus in the menu bar, their buttons on
// the Zel mini toolbar, their commands by menu, button and key opening
// their windows; screenshot screenshots/ruk-extension.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "ruk/core/extensions.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

// Each test runs a whole RukProgram in a directory of its own, named after the process id. Start
// writes the settings and starts the program, the test drives the window, and TearDown closes and
// removes it all. Members are built in the order declared: log is made from dir, and sweep, which
// fills boxes, comes after it and is destroyed before it.
struct ExtensionView : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_ext_view_" + std::to_string(::getpid()));
    fs::path log = dir / "calls.log";
    std::unique_ptr<RukProgram> program;
    std::vector<std::string> boxes;
    QTimer sweep;

    ExtensionView() {
        // The timeout arrives wherever events are processed, including the nested loop of a modal
        // box. A box raised while Start or a command is still on the stack can therefore be
        // answered, and its caller goes on.
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) viewtest::AnswerBox(w, boxes);
        });
        sweep.start(20);
    }
    // Component i is written as key "Extension" plus i, and the tests find it again as slot i. The
    // function returns void because the ASSERT macros in it need that.
    void Start(const std::vector<std::string> &components = {"klp_test.so"}) {
        fs::remove_all(dir);
        // Noted reads this file, so the variable has to be set before the program starts and its
        // extensions write their calls.
        setenv("RUK_EXT_LOG", log.c_str(), 1);
        Profile profile((dir / "config/Zel-Toolkit-Zel-2.00.ini").string());
        for (size_t i = 0; i < components.size(); ++i)
            profile.write_string("Default\\Extension Components", "Extension" + std::to_string(i),
                                 RUK_EXTENSION_DIR "/" + components[i]);
        // The settings must be on disk before RukProgram is built on the same config directory.
        ASSERT_TRUE(profile.save());
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        // Both library paths are set after construction, which makes app, and before Start, which
        // uses them. Start reports success with a nonzero value, while Finish does so with 0.
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        program->app.extensions->ruk_cpp_name = RUK_EXTENSION_DIR "/ruk_cpp.so";
        ASSERT_NE(program->Start({"-nologo"}), 0);
        QApplication::processEvents();
    }
    void TearDown() override {
        // A failed assertion in Start can leave no program or no window, so both are tested first.
        // The program is destroyed before its log variable and its directory go away.
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        unsetenv("RUK_EXT_LOG");
        fs::remove_all(dir);
    }
    RukMainWindow &window() { return *program->window; }
    // The file is opened anew at each call, so lines added since the last call are seen. The whole
    // line must match, and a file that does not exist gives false.
    bool Noted(const std::string &line) {
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);)
            if (l == line) return true;
        return false;
    }
    // The title is compared with its mnemonic mark, so callers pass "&Extension" and not
    // "Extension". The result is null when no popup has that title.
    QMenu *TopMenu(const QString &title) {
        for (QAction *top : window().menuBar()->actions())
            if (top->menu() && top->text() == title) return top->menu();
        return nullptr;
    }
};

TEST_F(ExtensionView, ComponentsThatFailToStartLeaveNothingBehind) {
    Start({"klp_test.so", "klp_initfails.so", "klp_throws.so"});
    EXPECT_TRUE(program->app.extensions->SlotLoaded(0));
    EXPECT_FALSE(program->app.extensions->SlotLoaded(1));
    EXPECT_FALSE(program->app.extensions->SlotLoaded(2));
    // The count is an ASSERT because boxes[1] is read next.
    ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(boxes);
    EXPECT_NE(boxes[1].find("threw std::runtime_error: \"the component could not start\""), std::string::npos)
        << boxes[1];
    // One popup, the working component's, and no button of the others.
    int popups = 0;
    for (QAction *top : window().menuBar()->actions())
        if (top->menu() && top->text() == "Co&mponent") {
            ++popups;
            EXPECT_EQ(top->menu()->actions().value(0)->objectName(), "command_42001");
        }
    EXPECT_EQ(popups, 1);
    QStringList names;
    // Toolbar buttons are known by the object name "command_" plus the command's number, the same
    // name the menu items carry.
    for (QAction *a : window().mini_toolbar(0)->actions()) names << a->objectName();
    EXPECT_TRUE(names.contains("command_42001")) << names.join(",").toStdString();
    EXPECT_FALSE(names.contains("command_43001"));
    EXPECT_FALSE(names.contains("command_44001"));
}

TEST_F(ExtensionView, MenusButtonsKeysAndWindowsOfTheExtensions) {
    Start();
    ASSERT_TRUE(program->app.target_connected);
    EXPECT_TRUE(program->app.extensions->RukCppLoaded());
    EXPECT_TRUE(program->app.extensions->SlotLoaded(0));
    EXPECT_TRUE(Noted("ruk_cpp TargetReady"));
    EXPECT_TRUE(Noted("klp_test TargetReady"));
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
    window().resize(1100, 760);
    QApplication::processEvents();

    // Their popups follow RUK's own in the menu bar, with the keys shown.
    QMenu *extension = TopMenu("&Extension");
    QMenu *component = TopMenu("Co&mponent");
    ASSERT_NE(extension, nullptr);
    ASSERT_NE(component, nullptr);
    // An ASSERT, since items 0 to 2 are indexed below: the command, a separator and the checked
    // item.
    ASSERT_EQ(extension->actions().size(), 3);
    EXPECT_EQ(extension->actions()[0]->objectName(), "command_40001");
    EXPECT_EQ(extension->actions()[0]->text(), "Show &Extension Window\tCtrl+Shift+E");
    EXPECT_TRUE(extension->actions()[1]->isSeparator());
    EXPECT_EQ(component->actions().value(0)->objectName(), "command_42001");
    // The extension decides its item's state when the menu opens.
    extension->popup(window().menuBar()->mapToGlobal(
        window().menuBar()->actionGeometry(extension->menuAction()).bottomLeft()));
    // popup() returns at once, unlike exec(), so the test itself lets the menu open and then looks
    // at its items.
    QApplication::processEvents();
    ASSERT_TRUE(extension->isVisible());
    EXPECT_TRUE(extension->actions()[2]->isChecked());
    EXPECT_TRUE(extension->actions()[0]->isEnabled());
    extension->close();

    // The buttons on the Zel mini toolbar.
    QToolBar *zel = window().mini_toolbar(0);
    QStringList names;
    for (QAction *a : zel->actions()) names << a->objectName();
    EXPECT_TRUE(names.contains("command_40001")) << names.join(",").toStdString();
    EXPECT_TRUE(names.contains("command_42001"));

    // The component's item: its window shows memory read through its services.
    component->actions().value(0)->trigger();
    QApplication::processEvents();
    // Windows are numbered in the order they are made: 0 is the component's, 1 will be ruk_cpp's,
    // and 2 the one made after number 1 is closed.
    QMdiSubWindow *memory = program->extension_port->extension_window(0);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->windowTitle(), "Component Window");
    auto *memory_text = qobject_cast<QPlainTextEdit *>(memory->widget());
    ASSERT_NE(memory_text, nullptr);
    EXPECT_TRUE(memory_text->toPlainText().contains("(answer 0)")) << memory_text->toPlainText().toStdString();
    EXPECT_TRUE(memory_text->toPlainText().contains("toolbox running"));
    EXPECT_TRUE(memory_text->toPlainText().contains("show source 0"));
    EXPECT_TRUE(Noted("klp_test Command 42001"));

    // ruk_cpp's key, sent to the window with the focus.
    window().activateWindow();
    // There may be no focus widget, and then the key goes to the main window itself.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
    QTest::keyClick(focus, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(Noted("ruk_cpp Command 40001"));
    QMdiSubWindow *own = program->extension_port->extension_window(1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->windowTitle(), "Extension Window");
    EXPECT_TRUE(own->isVisible());
    // The two windows are moved apart so that the picture shows both.
    own->move(460, 40);
    memory->move(40, 300);
    QApplication::processEvents();

    // The shot: the window with both extension windows and the Extension
    // menu open under its title.
    extension->popup(window().menuBar()->mapToGlobal(
        window().menuBar()->actionGeometry(extension->menuAction()).bottomLeft()));
    QApplication::processEvents();
    QPixmap shot(window().width(), window().height());
    shot.fill(Qt::white);
    // render() paints the main window and its children. The open menu is a top-level window of its
    // own, so it is grabbed and painted on top, at its screen position less the window's.
    window().render(&shot);
    QPainter p(&shot);
    p.drawPixmap(extension->mapToGlobal(QPoint(0, 0)) - window().mapToGlobal(QPoint(0, 0)), extension->grab());
    // The painter has to let go of the pixmap before it is saved.
    p.end();
    const char *shots = std::getenv("ZEL_SCREENSHOTS");
    // The test needs ZEL_SCREENSHOTS to name a directory. Without it the test fails here and the
    // steps below do not run.
    ASSERT_NE(shots, nullptr);
    QDir().mkpath(shots);
    EXPECT_TRUE(shot.save(QString("%1/ruk-extension.png").arg(shots)));
    extension->close();

    // A window the user closed is made again by the next command.
    own->close();
    QApplication::processEvents();
    // The number of a closed window gives null and is not handed out again, which is why the next
    // window is looked up as 2.
    EXPECT_EQ(program->extension_port->extension_window(1), nullptr);
    window().action(40001)->trigger();
    QApplication::processEvents();
    ASSERT_NE(program->extension_port->extension_window(2), nullptr);
    EXPECT_TRUE(program->extension_port->extension_window(2)->isVisible());
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
