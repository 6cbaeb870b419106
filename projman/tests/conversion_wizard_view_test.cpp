// The conversion wizard in the TAV2 window offscreen: a first-format file
// opened, each page photographed and clicked through to Finish; and the
// first-format dialogs that no command opens, each built, used and
// photographed.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <fstream>
#include <gtest/gtest.h>

#include "gui/qt/dialog_view.h"
#include "gui/qt/qt_ui_services.h"
#include "projman/core/conversion_wizard.h"
#include "projman/core/first_format_dialogs.h"
#include "projman/core/first_format_doc.h"
#include "projman/core/first_format_edit_dialogs.h"
#include "projman/tests/first_format_fixture.h"
#include "projman/tests/tav_fixture.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Runs the wizard and the dialogs as real Qt widgets over an application bound to QtUiServices.
// The tests find a control by its numeric id, which the view sets as the object name, and drive it
// with clicks and keys; Shot saves a picture of each stage.
class ConversionWizardView : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        // Replaces the application with one that shows its dialogs through Qt. The window is built
        // on this application and made its host before InitInstance runs.
        app = std::make_unique<CTAVApp>(qt_ui, folder);
        app->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        window = std::make_unique<TavMainWindow>(*app);
        app->main_frame.host = window.get();
        window->show();
        app->InitInstance("", true);
        // Set after InitInstance, so that these folders are the ones in force when a test opens a
        // file.
        app->main_frame.default_template_path = ZEL_BIN_DIR "/../Template/";
        app->main_frame.template_path = ZEL_BIN_DIR "/../Template/";
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window holds a reference to the application, so it has to go before the base class
        // tears down.
        window.reset();
        TavTest::TearDown();
    }
    // Needs ZEL_SCREENSHOTS to name a folder, which is created if missing. A failed ASSERT returns
    // from this function alone: the test is marked as failed but goes on.
    static void Shot(QWidget *w, const std::string &name) {
        const char *dir = std::getenv("ZEL_SCREENSHOTS");
        ASSERT_NE(dir, nullptr);
        QDir().mkpath(dir);
        // Lets pending layout and paint events run, so the picture shows the widget in its present
        // state.
        QApplication::processEvents();
        QString path = QString("%1/tav2-ff-%2.png").arg(dir, QString::fromStdString(name));
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    }
    // The parent is asked for when a dialog needs it and not now, as the window does not exist yet
    // at this point.
    gui::QtUiServices qt_ui{[this]() -> QWidget * { return window.get(); }};
    std::unique_ptr<TavMainWindow> window;
};

TEST_F(ConversionWizardView, EachPageShownAndFinished) {
    OldProject p = DemoOldProject("0004");
    p.files = {"a.c", "util.s"};
    p.options = {"-DA", ""};
    std::ofstream(files + "a.c") << "int main(void) { return 0; }\n";
    std::ofstream(files + "util.s") << "        END\n";
    std::vector<uint8_t> b = WriteOldProject(p);
    std::ofstream(files + "Old.kiv", std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());

    std::vector<std::string> seen;
    // OpenDocumentFile blocks in the wizard's own event loop. The timer is started before it and
    // fires inside that loop, when the wizard is the active modal widget. What the lambda reads is
    // kept in seen and checked after the open returns.
    QTimer::singleShot(0, window.get(), [&] {
        auto *w = qobject_cast<QWizard *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->resize(760, 500);
        QApplication::setActiveWindow(w);  // its buttons' mnemonics are the active window's
        Shot(w, "wizard-intro");
        seen.push_back(w->findChild<QLabel *>("1200")->text().toStdString());
        // The first state follows "Force overwriting", clear here: the
        // user chooses to keep the old file.
        auto *keep = w->findChild<QCheckBox *>(QString::number(CFConvPage1::IDC_NO_OVERWRITE));
        ASSERT_NE(keep, nullptr);
        EXPECT_FALSE(keep->isChecked());
        keep->click();
        QApplication::processEvents();
        // Return presses Next, the default button.
        QTest::keyClick(keep, Qt::Key_Return);
        QApplication::processEvents();
        // Page ids count from 0, so this is the second page.
        EXPECT_EQ(w->currentId(), 1);
        EXPECT_FALSE(w->button(QWizard::NextButton)->isEnabled()) << "the old file is kept";
        auto *name = w->findChild<QLineEdit *>("1195");
        ASSERT_NE(name, nullptr);
        // Next disabled: neither Return nor Alt+N moves on or types.
        name->setFocus();
        const QString kept = name->text();
        QTest::keyClick(name, Qt::Key_N, Qt::AltModifier);
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(w->currentId(), 1);
        EXPECT_EQ(name->text(), kept);
        // Selecting the text first makes the typed "conv" replace Old. The name then differs from
        // the kept file's and Next becomes enabled.
        name->selectAll();
        QTest::keyClicks(name, "conv");
        QApplication::processEvents();
        EXPECT_TRUE(w->button(QWizard::NextButton)->isEnabled());
        seen.push_back(w->findChild<QLabel *>("1190")->text().toStdString());
        Shot(w, "wizard-output");
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(w->currentId(), 2);
        auto *list = w->findChild<QListWidget *>("1077");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 2);
        Shot(w, "wizard-files");
        w->next();
        QApplication::processEvents();
        EXPECT_EQ(w->currentId(), 3);
        seen.push_back(w->findChild<QLabel *>("1203")->text().toStdString());
        Shot(w, "wizard-create");
        // A label does nothing with Return, so the key passes up to the wizard, where it presses
        // the default button, now Finish.
        QTest::keyClick(w->findChild<QLabel *>("1203"), Qt::Key_Return);
    });
    CDocument *doc = app->OpenDocumentFile(files + "Old.kiv");
    // Three entries mean that the lambda got as far as the last page. This has to be an ASSERT, as
    // the lines below index into seen.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], files + "Old.kiv");
    EXPECT_EQ(seen[1], "a little endian ZEL KEX executable");
    EXPECT_NE(seen[2].find(files + "conv.kiv and add 2 source files"), std::string::npos) << seen[2];
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->path, files + "conv.kiv");
    EXPECT_FALSE(std::filesystem::exists(files + "conv.kit"));
}

// The demo project's sources are not written to disk. That does no harm here, since the wizard is
// cancelled on its second page, before the listed files are checked.
TEST_F(ConversionWizardView, CancelLeavesNothing) {
    std::vector<uint8_t> b = WriteOldProject(DemoOldProject("0004"));
    std::ofstream(files + "Old.kiv", std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
    QTimer::singleShot(0, window.get(), [&] {
        auto *w = qobject_cast<QWizard *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->next();
        QApplication::processEvents();
        // Escape in the page's fields cancels the whole wizard.
        QTest::keyClick(w->findChild<QLineEdit *>("1195"), Qt::Key_Escape);
    });
    EXPECT_EQ(app->OpenDocumentFile(files + "Old.kiv"), nullptr);
    // Old.kiv is the single entry in the folder, so the cancelled run left no project, temporary
    // file or folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files), {}), 1);
}

// Each dialog that no command opens, built as a user would see it.
TEST_F(ConversionWizardView, TheDialogsNoCommandOpens) {
    // A document filled by hand for the page that edits the file list; no file is read. m_FileList
    // and m_FileOptions run in parallel, so "-DX" belongs to main.c.
    CProjectDoc doc;
    doc.tmpl = app->Template(6);
    doc.path = files + "old.kiv";
    doc.m_FileList = {"main.c", "util.s"};
    doc.m_FileOptions = {"-DX", ""};

    // The model is reset and initialised before the view is built from it. act runs while the
    // dialog is alive, and the events it queued are handled before the dialog is deleted. The
    // model belongs to the caller and outlives the view, so its results can be read afterwards.
    auto show = [&](gui::DialogModel &m, const std::string &name, const std::function<void(QDialog *)> &act) {
        m.reset();
        m.OnInit();
        QDialog *d = gui::BuildDialog(m, window.get());
        d->show();
        QApplication::processEvents();
        Shot(d, "dialog-" + name);
        act(d);
        QApplication::processEvents();
        delete d;
    };

    CLibraryNameDlg lib;
    lib.m_strOldName = files + "ansi.32l";
    lib.m_strNewName = files + "ansi32l.mub";
    show(lib, "1541", [&](QDialog *d) {
        EXPECT_EQ(d->findChild<QLineEdit *>("1204")->text().toStdString(), files + "ansi32l.mub");
        // The button named 1 is OK; the click goes through the view into the model, whose result
        // becomes IDOK.
        d->findChild<QPushButton *>("1")->click();
        EXPECT_EQ(lib.result(), gui::IDOK);
    });

    CCommandEditDlg cmd;
    cmd.m_strCommand = "zelmake";
    cmd.m_strArguments = "-f build.mak";
    show(cmd, "110", [&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Command Edit");
        EXPECT_TRUE(d->findChild<QCheckBox *>("1043")->isChecked());
        d->findChild<QPushButton *>("1")->click();
        EXPECT_EQ(cmd.m_strCommand, "zelmake");
    });

    CDependenciesDlg deps;
    deps.m_listDeps.items.Add({0x40000000u, 0, 0, "demo.pyb"});
    deps.m_listDeps.items.Add({0x80000000u, 1, 0, "main.c"});
    // Entry 0 is opened before the dialog is built, and the list then shows two rows, with main.c
    // as row 1. Selecting that row and pressing 1058 hands its name to m_strEditFile.
    deps.m_listDeps.MarkOpen(0);
    show(deps, "104", [&](QDialog *d) {
        auto *list = d->findChild<QListWidget *>("101");
        ASSERT_EQ(list->count(), 2);
        list->item(1)->setSelected(true);
        d->findChild<QPushButton *>("1058")->click();
        EXPECT_EQ(deps.m_strEditFile, "main.c");
    });

    CEditProjPage files_page(*app, doc);
    show(files_page, "128", [&](QDialog *d) {
        auto *list = d->findChild<QListWidget *>("1017");
        ASSERT_EQ(list->count(), 2);
        // With no row selected the button is disabled. Selecting util.s enables it, and the click
        // takes that row out and leaves one.
        EXPECT_FALSE(d->findChild<QPushButton *>("1016")->isEnabled());
        list->item(1)->setSelected(true);
        QApplication::processEvents();
        EXPECT_TRUE(d->findChild<QPushButton *>("1016")->isEnabled());
        d->findChild<QPushButton *>("1016")->click();
        EXPECT_EQ(list->count(), 1);
    });

    CProjCmdEdit commands;
    // Add takes over the unique_ptr, so the entry is reached through GetAt to fill in its command.
    commands.m_arrPreBuild.Add(std::make_unique<gui::CToolEntryItem>());
    commands.m_arrPreBuild.GetAt(0)->Command = "prep";
    commands.m_arrPostLink.Add(std::make_unique<gui::CToolEntryItem>());
    commands.m_arrPostLink.GetAt(0)->Command = "post $TARGET";
    show(commands, "129", [&](QDialog *d) {
        EXPECT_EQ(d->findChild<QListWidget *>("1051")->item(0)->text(), "prep");
        EXPECT_EQ(d->findChild<QListWidget *>("1021")->item(0)->text(), "post $TARGET");
    });

    CMultiLineInputDlg input;
    input.m_strTitle = "Tool Parameters";
    input.m_strPrompt = "Tool parameters for file MAIN.C :";
    input.m_strText = "-DX -o main.o";
    show(input, "124", [&](QDialog *d) { EXPECT_EQ(d->windowTitle(), "Tool Parameters"); });

    CMemoryMapEntryDlg map(qt_ui);
    map.m_strName = "ROM";
    map.m_nStart = 0x8000;
    map.m_nSize = 0x10000;
    // Read access alone is set, so the field for reading, 1027, is enabled and the one for
    // writing, 1028, is not. The start 0x8000 is shown padded to eight hex digits, as 0x00008000.
    map.m_bRead = 1;
    show(map, "103", [&](QDialog *d) {
        EXPECT_EQ(d->findChild<QLineEdit *>("1025")->text(), "0x00008000");
        EXPECT_FALSE(d->findChild<QLineEdit *>("1028")->isEnabled()) << "no write access";
        EXPECT_TRUE(d->findChild<QLineEdit *>("1027")->isEnabled());
    });

    CDirectoryOptionsDlg dirs;
    dirs.m_strProjman = "/opt/zel/";
    // The spaces at both ends are there on purpose: OK trims them and adds the closing slash, so "
    // /opt/zel/lib " becomes "/opt/zel/lib/".
    dirs.m_strLibraries = " /opt/zel/lib ";
    show(dirs, "123", [&](QDialog *d) {
        d->findChild<QPushButton *>("1")->click();
        EXPECT_EQ(dirs.m_strLibraries, "/opt/zel/lib/");
    });
}

}  // namespace

// The tests need a main of their own, because a QApplication must exist before any widget is made
// and has to last until the last test has run.
int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
