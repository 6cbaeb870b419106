// The project document in TAV2's window offscreen: File New through the
// old-format template and dialog 130 into a new folder, the project frame
// with its build-log row, and the project commands with their dialogs;
// screenshots for a person to see.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/qt/dialog_view.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/core/tool_dialogs.h"
#include "projman/tests/fake_tree.h"
#include "projman/tests/window_fixture.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::gui;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Saves w as a PNG: "main" becomes <ZEL_SCREENSHOTS>/tav2-main.png. The variable has to be set. If
// it isn't, the ASSERT fails the test but returns from this function only, so the caller carries
// on without a picture.
void Shot(QWidget *w, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    // The widget is shown and its pending events handled before the grab, so that layout and
    // queued updates are in the picture.
    w->show();
    QApplication::processEvents();
    QString path = QString("%1/tav2-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

// A dialog the scripted UI runs, drawn by the view for its screenshot.
void ShotDialog(DialogModel &d, QWidget *parent, const std::string &name,
                const std::function<void(QDialog *)> &drive = {}) {
    // The drive step runs before the shot, so the picture shows the state it leaves behind. A
    // failed ASSERT inside drive ends only that callback; the shot is still taken and the widget
    // still deleted. The model d outlives the widget, and callers go on to press its buttons.
    QDialog *q = BuildDialog(d, parent);
    if (drive) drive(q);
    Shot(q, name);
    delete q;
}

class ProjectFrameView : public WindowTest {
  protected:
    // The base SetUp has to come first, since app is used right after it.
    void SetUp() override {
        WindowTest::SetUp();
        app->main_frame.template_path = ZEL_BIN_DIR "/../Template/";
    }
    // A project made from the first template, open in its frame.
    CKIVProjectDoc *OpenDemo() {
        // The name is appended without a separator, so files has to end in one. copy_file throws
        // if the target exists, so call this once per folder. The result is null when the opened
        // document is not a project, which the caller has to check.
        std::string path = files + "demo.kiv";
        std::filesystem::copy_file(ZEL_BIN_DIR "/../Template/A01ZEI.kiv", path);
        return dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(path));
    }
};

// Both dialog scripts and the box answer are queued before the command, because File New runs the
// dialogs before it returns. The scripts are used in the order they were pushed, and each checks
// the dialog id first.
TEST_F(ProjectFrameView, FileNewMakesAProjectInANewFolderAndShowsItsFrame) {
    std::string work = root + "/work/new";
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        ASSERT_EQ(d.id(), 30721);
        EXPECT_EQ(d.text(1000), "TAV Project");  // the old-format template hands over
        d.press(IDOK);
    });
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        ASSERT_EQ(d.id(), CNewProjectDlg::IDD);
        d.OnInit();
        // The types are read after OnInit, which fills the list from the template folder set in
        // SetUp. Adding a template to that folder changes this count.
        EXPECT_EQ(d.control(CNewProjectDlg::IDC_TYPE)->items.size(), 6u);
        d.set_text(CNewProjectDlg::IDC_NAME, "demo");
        d.set_text(CNewProjectDlg::IDC_DIRECTORY, work);
        ShotDialog(d, window.get(), "new-project-130");
        d.press(IDOK);
    });
    ui.box_answers = {IDYES};  // create the folder
    app->Command(ID_FILE_NEW);
    // This has to be an ASSERT, because front() on an empty container is undefined.
    ASSERT_EQ(app->Template(15)->documents.size(), 1u);
    auto *doc = static_cast<CKIVProjectDoc *>(app->Template(15)->documents.front().get());
    EXPECT_EQ(doc->path, work + "/demo.kiv");
    EXPECT_TRUE(std::filesystem::exists(work + "/demo.kiv"));
    // The folder question has to be the first box shown; at(0) throws if there was none.
    EXPECT_NE(ui.boxes.at(0).text.find("Would you like it to be created ?"), std::string::npos);

    auto *frame = dynamic_cast<CProjectMDIChildWnd *>(app->main_frame.ActiveChild());
    ASSERT_NE(frame, nullptr);
    QMdiSubWindow *sub = window->window_of(*frame);
    ASSERT_NE(sub, nullptr);
    // The new frame takes two thirds of the area.
    QSize area = window->mdi()->viewport()->size();
    // The product is taken before the division, in integers: a width of 1000 gives 2000 / 3 = 666.
    // Writing 2 / 3 first would give 0 and the check would always pass.
    EXPECT_GE(sub->width(), area.width() * 2 / 3);
    EXPECT_GE(sub->height(), area.height() * 2 / 3);
    // With a project frame active File > Close is there, Save is not yet.
    QMenu *file = window->menuBar()->findChild<QMenu *>("menu_file");
    ASSERT_NE(file, nullptr);
    // Qt sends this signal just before a menu opens. Sending it by hand runs the menu's update
    // without popping it up, and the action states are read afterwards.
    emit file->aboutToShow();
    EXPECT_TRUE(window->action(ID_FILE_CLOSE)->isEnabled());
    EXPECT_FALSE(window->action(ID_FILE_SAVE)->isEnabled());
    EXPECT_TRUE(window->action(ID_FILE_SAVE_ALL)->isEnabled());
    window->RefreshCommands();
    Shot(window.get(), "main");
    sub->resize(520, 360);
    QApplication::processEvents();
    const TavMainWindow::ProjectPanes *panes = window->panes_of(*frame);
    ASSERT_NE(panes, nullptr);
    // The view names each child widget after its control number, so controls are looked up by that
    // number as text.
    auto *build = sub->findChild<QPushButton *>("1100");
    ASSERT_NE(build, nullptr);
    // The idle refresh names the variant; run it here rather than race its timer.
    window->RefreshProjectFrames();
    EXPECT_EQ(build->text(), "Build Debug");
    // isHidden looks at the bar's own state, whereas isVisible would also be false merely because
    // a parent is not showing.
    EXPECT_TRUE(sub->findChild<QProgressBar *>("1099")->isHidden());
    // value(1) also returns 0 when there is no second pane, so this alone does not prove that the
    // row exists. The check for a size above 0 once the log is open does that.
    EXPECT_EQ(panes->splitter->sizes().value(1), 0) << "the log row starts closed";
    EXPECT_FALSE(frame->IsBuildLogShown());

    // Build Log opens the log row under three quarters of tree.
    app->Command(ID_VIEW_BUILD_LOG);
    QApplication::processEvents();
    EXPECT_TRUE(frame->IsBuildLogShown());
    QList<int> sizes = panes->splitter->sizes();
    EXPECT_GT(sizes.value(1), 0);
    // Only the order of the sizes is checked, not the exact share: 300 and 100 pass, and so would
    // 220 and 180.
    EXPECT_GT(sizes.value(0), sizes.value(1));
    kiv_message line{nullptr, nullptr, "Build log", 0, 0xFFFF, -1, -1};
    // The log gets a pointer to a local, which stays in scope through the screenshot below.
    frame->log_view->AddMessage(&line);
    sub->showMaximized();
    QApplication::processEvents();
    Shot(window.get(), "project-frame");
    // The same command toggles the row, so sending it again closes it.
    app->Command(ID_VIEW_BUILD_LOG);
    QApplication::processEvents();
    EXPECT_FALSE(frame->IsBuildLogShown());
    EXPECT_EQ(panes->splitter->sizes().value(1), 0);
}

// One project goes through all the commands in turn, so later steps see what earlier ones added.
// Each script is queued just before the command that opens its dialog.
TEST_F(ProjectFrameView, ProjectCommandsRunTheirDialogs) {
    CKIVProjectDoc *doc = OpenDemo();
    ASSERT_NE(doc, nullptr);
    FakeTree tree;
    doc->tree = &tree;

    // Add Variant: Debug selected, the new name typed.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        ASSERT_EQ(d.id(), CAddVariantDlg::IDD);
        d.OnInit();
        ShotDialog(d, window.get(), "add-variant-121", [](QDialog *q) {
            q->findChild<QListWidget *>("1075")->item(0)->setSelected(true);
            QTest::keyClicks(q->findChild<QLineEdit *>("1076"), "Profile");
        });
        // The widget is already deleted here, so OK works on what the view passed to the model
        // while the keys were typed. Finding "Profile" below shows that the name arrived.
        d.press(IDOK);
    });
    app->Command(ID_PROJECT_ADD_VARIANT);
    EXPECT_NE(kiv_find(doc->project, "Profile", KIV_VARIANT), nullptr);

    ui.dialog_scripts.push_back([&](DialogModel &d) {
        ASSERT_EQ(d.id(), CBuildVariantsDlg::IDD);
        d.OnInit();
        // One flag per row: the list has three rows and all of them start selected.
        EXPECT_EQ(d.control(CBuildVariantsDlg::IDC_LIST)->selected, (std::vector<int>{1, 1, 1}));
        ShotDialog(d, window.get(), "build-variants-122");
        d.press(IDCANCEL);
    });
    app->Command(ID_BUILD_VARIANTS);
    // An empty queue proves that the dialog opened. A script that never ran would otherwise leave
    // its checks unmade without failing the test.
    EXPECT_TRUE(ui.dialog_scripts.empty());

    // Add Files through the scripted chooser; the filter comes from the partitions.
    std::string a = MakeFile("a.s", " END\n"), b = MakeFile("b.s", " END\n");
    // This is a single answer holding two paths joined by ">", as from one multiple selection. The
    // files are then found in the project by bare name, not by path.
    ui.file_answers = {a + ">" + b};
    app->Command(ID_PROJECT_ADD_FILES);
    ASSERT_FALSE(ui.file_requests.empty());
    EXPECT_EQ(ui.file_requests.back().caption, "Add Files to Project");
    EXPECT_NE(kiv_find(doc->project, "a.s", KIV_FILE), nullptr);
    EXPECT_NE(kiv_find(doc->project, "b.s", KIV_FILE), nullptr);

    // Edit Variables: typing in the view selects the row the model chose.
    kiv_set_var(doc->project, kiv_project_scope(doc->project), 0xFFFFFFFFu, "FOO", "1", 1);
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        ASSERT_EQ(d.id(), CProjectVariablesDlg::IDD);
        d.OnInit();
        EXPECT_EQ(d.caption(), "Edit Variables for demo.kiv");
        ShotDialog(d, window.get(), "variables-145", [&](QDialog *q) {
            // The partial name "FO" is enough to select FOO, which also brings its value "1" into
            // the value box.
            QTest::keyClicks(q->findChild<QLineEdit *>("1050"), "FO");
            auto *list = q->findChild<QListWidget *>("1077");
            ASSERT_EQ(list->selectedItems().size(), 1);
            EXPECT_EQ(list->selectedItems().front()->text(), "FOO");
            EXPECT_EQ(q->findChild<QLineEdit *>("1139")->text(), "1");
            EXPECT_TRUE(q->findChild<QPushButton *>("1145")->isEnabled());
            // A click on the row puts its whole name into the name box.
            list->clearSelection();
            // value(0) gives null when nothing matches, where indexing an empty list would be
            // invalid.
            QListWidgetItem *foo = list->findItems("FOO", Qt::MatchExactly).value(0);
            ASSERT_NE(foo, nullptr);
            // Item views take mouse events on their viewport, and visualItemRect is in viewport
            // coordinates, so the click goes there and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(foo).center());
            EXPECT_EQ(q->findChild<QLineEdit *>("1050")->text(), "FOO");
        });
        // The view is gone, so the new value is set on the model. OK stores it under the chosen
        // name, taking FOO from "1" to "2".
        d.set_text(CProjectVariablesDlg::IDC_VALUE, "2");
        d.press(IDOK);
    });
    app->Command(ID_EDIT_VARIABLES);
    EXPECT_STREQ(kiv_value(kiv_find_var(kiv_project_scope(doc->project), "FOO")), "2");

    // Edit Paths: a click on a tool's row fills the path box.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        ASSERT_EQ(d.id(), CEditPathsDlg::IDD);
        d.OnInit();
        ShotDialog(d, window.get(), "edit-paths-144", [&](QDialog *q) {
            auto *list = q->findChild<QListWidget *>("1077");
            ASSERT_GT(list->count(), 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
            EXPECT_TRUE(q->findChild<QLineEdit *>("1135")->isEnabled());
            // The click was made in the view but the row is read from the model, so this checks
            // that the selection is passed on.
            EXPECT_EQ(d.selected_row(CEditPathsDlg::IDC_LIST), 0);
        });
        d.press(IDCANCEL);
    });
    app->Command(ID_EDIT_PATHS);
    EXPECT_TRUE(ui.dialog_scripts.empty());
}

// These dialogs are built directly instead of through a command, so no script is queued. Their
// fields are filled in before OnInit, and the three names become three checked rows.
TEST_F(ProjectFrameView, ConfirmAndToolNotFoundDialogs) {
    CMultiSelConfirmDlg confirm(*app);
    confirm.names = {"main.s", "defs.inc", "util.s"};
    confirm.prompt = "Remove the selected files from the project";
    confirm.OnInit();
    ShotDialog(confirm, window.get(), "confirm-180", [&](QDialog *q) {
        auto *list = q->findChild<QListWidget *>("1077");
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        list->item(2)->setSelected(true);
        EXPECT_TRUE(q->findChild<QPushButton *>("1175")->isEnabled());
        // The button acts on the selected rows: only util.s is selected, so only its check mark
        // goes.
        QTest::mouseClick(q->findChild<QPushButton *>("1175"), Qt::LeftButton);
        EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    });
    confirm.press(IDOK);
    // The results hold one flag per name in the order of names, so the unchecked util.s is the 0
    // at the end.
    EXPECT_EQ(confirm.results, (std::vector<int>{1, 1, 0}));

    CToolNotFoundDlg missing(*app);
    missing.tool = "zelcc";
    missing.arguments = "-O2";
    missing.OnInit();
    // This dialog is only drawn; no button is pressed, and the checks are those made while saving
    // the picture.
    ShotDialog(missing, window.get(), "tool-not-found-153");
}

}  // namespace

int main(int argc, char **argv) {
    // The application object has to exist before any test creates a widget. It takes Qt's own
    // options out of argc and argv, and GoogleTest then takes out its own.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result has to be returned, as it is what makes the process exit with a failure when a
    // test fails.
    return RUN_ALL_TESTS();
}
