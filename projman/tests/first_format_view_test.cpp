// A first-format project opened in the TAV2 window offscreen, with the
// real message boxes: the conversion wizard runs, and after Cancel nothing
// stays open.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QWizard>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "gui/qt/qt_ui_services.h"
#include "projman/tests/first_format_fixture.h"
#include "projman/tests/tav_fixture.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Opens old-format projects in a real TavMainWindow and checks that a cancelled or refused open
// returns null and leaves no child window. The fixture links both sides: the app gets qt_ui, and
// main_frame.host gets the window. An open blocks in a modal dialog, so each test queues a
// zero-delay timer first; it fires in the dialog's own event loop, reads the dialog and presses a
// button. The results are checked once the open has returned.
class FirstFormatWindow : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        app = std::make_unique<CTAVApp>(qt_ui, folder);
        app->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        window = std::make_unique<TavMainWindow>(*app);
        app->main_frame.host = window.get();
        window->show();
        app->InitInstance("", true);
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        TavTest::TearDown();
    }
    // The text of the next message box, after its screenshot; OK closes it.
    void AnswerNextBox(const std::string &shot, std::string &text, std::string &caption) {
        // Must be queued before the call that opens the box. The caller's text and caption are
        // filled by reference and have to outlive the timer, while shot is copied. The ASSERT
        // leaves only the lambda, so the test itself runs on.
        QTimer::singleShot(0, window.get(), [shot, &text, &caption] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            text = box->text().toStdString();
            caption = box->windowTitle().toStdString();
            if (!shot.empty()) Shot(box, shot);
            box->button(QMessageBox::Ok)->click();
        });
    }
    static void Shot(QWidget *w, const std::string &name) {
        const char *dir = std::getenv("ZEL_SCREENSHOTS");
        ASSERT_NE(dir, nullptr);
        QDir().mkpath(dir);
        QApplication::processEvents();
        QString path = QString("%1/tav2-%2.png").arg(dir, QString::fromStdString(name));
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    }
    std::string Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned.
        std::ofstream(files + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return files + name;
    }

    // The lambda looks the parent up at each call, because window is still null when qt_ui is
    // constructed.
    gui::QtUiServices qt_ui{[this]() -> QWidget * { return window.get(); }};
    std::unique_ptr<TavMainWindow> window;
};

}  // namespace

TEST_F(FirstFormatWindow, OpeningAFirstFormatProjectRunsTheWizard) {
    std::string path = Put("Demo.kiv", WriteOldProject(DemoOldProject("0004")));
    std::string old_path, title;
    QTimer::singleShot(0, window.get(), [&] {
        auto *w = qobject_cast<QWizard *>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        title = w->windowTitle().toStdString();
        // The label is found by its object name; without it old_path stays empty and the
        // comparison with path fails.
        if (auto *l = w->findChild<QLabel *>("1200")) old_path = l->text().toStdString();
        w->button(QWizard::CancelButton)->click();
    });
    EXPECT_EQ(app->OpenDocumentFile(path), nullptr);
    EXPECT_EQ(title, "welcome");
    EXPECT_EQ(old_path, path);
    QApplication::processEvents();
    EXPECT_TRUE(app->main_frame.children.empty());
    EXPECT_TRUE(window->mdi()->subWindowList().isEmpty());
}

TEST_F(FirstFormatWindow, ANewerVersionIsRefusedWithItsOwnBox) {
    OldProject newer = DemoOldProject("0004");
    newer.version = "0005";
    std::string text, caption;
    // An empty shot name skips the screenshot, so ZEL_SCREENSHOTS need not be set here.
    AnswerNextBox("", text, caption);
    EXPECT_EQ(app->OpenDocumentFile(Put("newer.kiv", WriteOldProject(newer))), nullptr);
    EXPECT_EQ(caption, "Project Version");
    EXPECT_EQ(text, "This version of the ZEL Project Manager is not capable of loading the requested project.");
    EXPECT_TRUE(app->main_frame.children.empty());
}

// Qt's application object must outlive every widget and end before exit.
int main(int argc, char **argv) {
    // Qt takes its own options out of argc and argv first, which leaves the rest for GoogleTest.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
