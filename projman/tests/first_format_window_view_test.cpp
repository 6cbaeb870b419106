// A first-format project window in the TAV2 window offscreen: the output
// lines of a dependency update, a thousand lines kept in sight, clicks,
// keys, the context menu, Go To Error into an editor and Force Build;
// screenshots for a person to look at.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

#include "gui/qt/qt_ui_services.h"
#include "projman/core/first_format_view.h"
#include "projman/tests/tav_fixture.h"
#include "projman/ui/main_window.h"
#include "projman/ui/output_view.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Each test gets its own app, a shown window and a project of four names open in one child frame.
// MakeFile creates three of the files, while gone.c is listed without being made, which gives a
// dependency update a missing file to report.
class FirstFormatWindowView : public TavTest {
  protected:
    // The window takes the app by reference, so the app is built first. The host is set before
    // CreateChild, and ff_output is looked up last, once the child exists and its events have run.
    void SetUp() override {
        TavTest::SetUp();
        app = std::make_unique<CTAVApp>(qt_ui, folder);
        app->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        window = std::make_unique<TavMainWindow>(*app);
        app->main_frame.host = window.get();
        window->resize(900, 600);
        window->show();
        app->InitInstance("", true);
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        MakeFile("a.c", "int main(void)\n{\n    return missing;\n}\n");
        MakeFile("util.s", "\tEND\n");
        MakeFile("three.o");
        auto d = std::make_unique<CProjectDoc>();
        // The template's document list takes ownership below, so this plain pointer is good only
        // while that entry lives.
        doc = d.get();
        doc->tmpl = app->Template(6);
        doc->path = files + "demo.kiv";
        doc->title = doc->path;
        doc->m_FileList = {"a.c", "util.s", "three.o", "gone.c"};
        doc->m_bFullDependencyScan = 0;
        app->Template(6)->documents.push_back(std::move(d));
        frame = &app->main_frame.CreateChild(*doc);
        // The cast is unchecked and holds only while a frame for a Template(6) document carries a
        // CProjectView.
        view = static_cast<CProjectView *>(frame->view.get());
        QApplication::processEvents();
        output = window->findChild<OutputTextView *>("ff_output");
    }
    // Children go while app and window both still stand. The loop ends only because DestroyChild
    // takes the frame out of children. The window goes before the base TearDown because it refers
    // to the app.
    void TearDown() override {
        while (!app->main_frame.children.empty()) app->main_frame.DestroyChild(*app->main_frame.children.front());
        window.reset();
        TavTest::TearDown();
    }
    // ASSERT_NE needs a void function and leaves only Shot, so the calling test runs on but is
    // marked failed. ZEL_SCREENSHOTS must therefore be set for a test that takes pictures to pass.
    static void Shot(QWidget *w, const std::string &name) {
        const char *dir = std::getenv("ZEL_SCREENSHOTS");
        ASSERT_NE(dir, nullptr);
        QDir().mkpath(dir);
        QApplication::processEvents();
        QString path = QString("%1/tav2-ff-%2.png").arg(dir, QString::fromStdString(name));
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    }
    QPoint LineAt(int line) const {
        int lh = view->m_nLineHeight;
        return QPoint(20, line * lh - view->scroll_y + lh / 2);
    }

    // The app receives qt_ui before the window is made, so the lambda reads the member at each
    // call instead of keeping a pointer.
    gui::QtUiServices qt_ui{[this]() -> QWidget * { return window.get(); }};
    std::unique_ptr<TavMainWindow> window;
    CProjectDoc *doc = nullptr;
    CChildFrame *frame = nullptr;
    CProjectView *view = nullptr;
    OutputTextView *output = nullptr;
};

}  // namespace

TEST_F(FirstFormatWindowView, DependencyUpdateLinesAndTheMenus) {
    ASSERT_NE(output, nullptr);
    app->Command(CProjectView::ID_UPDATE_DEPENDENCIES);
    view->AppendLine("\"a.c\", line 3: Error: 'missing' undeclared");
    view->AppendLine("util.s\tassembled");
    ASSERT_EQ(doc->m_nLines, 5);
    EXPECT_EQ(doc->m_Lines[1], "File doesn't exist: " + files + "gone.c");
    // A click selects the message line.
    QTest::mouseClick(output->viewport(), Qt::LeftButton, {}, LineAt(3));
    EXPECT_EQ(view->m_nSelectedLine, 3);
    QTest::keyClick(output, Qt::Key_Up);
    QTest::keyClick(output, Qt::Key_Down);
    EXPECT_EQ(view->m_nSelectedLine, 3);
    Shot(window.get(), "window");
    // The main menu names the project in its build commands.
    QMenu *project = nullptr;
    for (QAction *a : window->menuBar()->actions())
        if (a->menu() && a->text() == "&Project") project = a->menu();
    ASSERT_NE(project, nullptr);
    // The menu is brought up to date by hand before its texts and enabled states are read.
    window->RefreshMenu(project);
    ASSERT_NE(window->action(32788), nullptr);
    // rfind with position 0 is a prefix test, so whatever follows the project name, such as a
    // shortcut, does not matter.
    EXPECT_EQ(window->action(32788)->text().toStdString().rfind("&Force Build demo.kiv", 0), 0u)
        << window->action(32788)->text().toStdString();
    EXPECT_EQ(window->action(32786)->text().toStdString().rfind("&Build demo.kiv", 0), 0u);
    EXPECT_FALSE(window->action(32802)->isEnabled());
    project->popup(window->mapToGlobal(QPoint(200, 30)));
    Shot(project, "project-menu");
    project->close();

    // The context menu on the selected message line.
    bool seen = false;
    // The checks are queued before the right click because a menu with its own event loop would
    // hold up the click until it closes. An ASSERT in the lambda leaves only the lambda, and seen
    // then stays false.
    QTimer::singleShot(50, window.get(), [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction *go = menu->findChild<QAction *>("40002"), *stop = menu->findChild<QAction *>("32802");
        ASSERT_TRUE(go && stop);
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_EQ(go->isEnabled(), view->m_nSelectedLine == 3);
        Shot(menu, "context-menu");
        menu->close();
        seen = true;
    });
    QTest::mouseClick(output->viewport(), Qt::RightButton, {}, LineAt(1));
    QApplication::processEvents();
    EXPECT_TRUE(seen);

    // A double-click on the message opens a.c in an editor.
    view->m_nSelectedLine = -1;
    // The selection was reset to -1, so the message line has to come from these clicks and not
    // from the earlier one.
    QTest::mouseClick(output->viewport(), Qt::LeftButton, {}, LineAt(3));
    QTest::mouseDClick(output->viewport(), Qt::LeftButton, {}, LineAt(3));
    QApplication::processEvents();
    ASSERT_EQ(app->main_frame.children.size(), 2u);
    // The message says only "a.c", so the full path shows that the name was resolved against the
    // project's directory.
    EXPECT_EQ(app->main_frame.ActiveChild()->document->path, files + "a.c");
}

TEST_F(FirstFormatWindowView, AThousandLinesAndOddOnes) {
    for (int i = 0; i < 1000; ++i) view->AppendLine("Checking: " + files + "src/file" + std::to_string(i) + ".c");
    // The explicit length of 17 counts 5 characters, the NUL and 11 more. Without it the string
    // would end at the NUL.
    view->AppendLine(std::string("a NUL\0in the line", 17));
    view->AppendLine(std::string(200000, 'w') + " no line end");
    QApplication::processEvents();
    QScrollBar *bar = output->verticalScrollBar();
    const int lh = view->m_nLineHeight;
    // At the end, on a whole line.
    EXPECT_GT(bar->maximum(), 0);
    // The value may fall short of the maximum by less than one line, since it is kept to whole
    // lines. With a height of 16 and a maximum of 15990, the value is 15984.
    EXPECT_LT(bar->maximum() - bar->value(), lh);
    EXPECT_EQ(bar->value() % lh, 0);
    EXPECT_GE(view->TopLine() + view->VisibleLineCount(), doc->m_nLines);
    EXPECT_GT(lh, 8);
    QTest::keyClick(output, Qt::Key_Up);  // selects the last line
    EXPECT_EQ(view->m_nSelectedLine, doc->m_nLines - 1);
    QTest::keyClick(output, Qt::Key_Up);
    Shot(output, "output");
    QTest::keyClick(output, Qt::Key_PageUp);
    EXPECT_LT(bar->value(), bar->maximum());

    // A wait for a character ends when one is typed.
    doc->m_strPending = " (more)";
    // WaitForChar blocks, so the key press is queued first and arrives once the wait processes
    // events.
    QTimer::singleShot(0, window.get(), [this] { QTest::keyClick(output, 'y'); });
    // The return value is a line end whatever was typed; here the 'y' itself is found in
    // typed_char.
    EXPECT_EQ(view->WaitForChar(), '\n');
    EXPECT_EQ(view->typed_char, 'y');
    // The pending text is 7 characters long and must now be the tail of the last line.
    EXPECT_EQ(doc->m_Lines.back().substr(doc->m_Lines.back().size() - 7), " (more)");

    // Force Build from the main menu's route deletes the project's output.
    MakeFile("DEMO");
    app->Command(CProjectView::ID_FORCE_BUILD);
    EXPECT_FALSE(std::filesystem::exists(files + "DEMO"));
    EXPECT_TRUE(std::filesystem::exists(files + "a.c"));
}

int main(int argc, char **argv) {
    // Widgets need a QApplication, and as a local of main it outlasts the windows that the
    // fixtures create and destroy.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
