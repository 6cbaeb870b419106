// The project dialogs offscreen: New Project with the six built templates,
// Add Variant, Build Variants, the two Add Files dialogs; screenshots for a
// person to see.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "gui/qt/dialog_view.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_doc.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Renders a dialog to a PNG in the folder named by ZEL_SCREENSHOTS; "add-variant-121" becomes
// tav2-add-variant-121.png. The variable must be set. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void Shot(QWidget *w, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    w->show();
    // Lets Qt handle the pending show and layout events before the widget is grabbed.
    QApplication::processEvents();
    QString path = QString("%1/tav2-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

class ProjectDialogsView : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        app = std::make_unique<CTAVApp>(ui, folder);
        app->InitInstance("", true);
    }
};

TEST_F(ProjectDialogsView, NewProjectOffersTheSixTemplates) {
    // Reads the templates beside the built binaries, so the six of them must have been built
    // before this test runs.
    std::vector<CTemplateInfo> templates = CollectTemplates(ZEL_BIN_DIR "/../Template/");
    ASSERT_EQ(templates.size(), 6u);
    CNewProjectDlg model(*app, templates, "demo");
    model.OnInit();
    QDialog *d = gui::BuildDialog(model, nullptr);
    // The view gives each widget the decimal control id as its object name, and that is how the
    // tests find it.
    auto *type = d->findChild<QComboBox *>("1087");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->count(), 6);
    EXPECT_EQ(type->itemText(0).toStdString(), templates[0].title);
    Shot(d, "new-project-130");
    // The dialog has no parent, so the test deletes it, and does so while the model it shows is
    // still alive.
    delete d;
    FreeTemplates(templates);
}

TEST_F(ProjectDialogsView, VariantAndAddFilesDialogs) {
    CAddVariantDlg add(*app, {"Release", "Debug"});
    add.OnInit();
    // The variants were passed as Release, Debug but the list is sorted, so row 0 is "Debug".
    add.control(CAddVariantDlg::IDC_LIST)->selected = {1, 0};
    add.set_text(CAddVariantDlg::IDC_NAME, "Profile");
    QDialog *d = gui::BuildDialog(add, nullptr);
    auto *list = d->findChild<QListWidget *>("1075");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Debug");
    EXPECT_TRUE(list->item(0)->isSelected());
    list->item(1)->setSelected(true);  // the view hands the selection back
    EXPECT_EQ(add.control(CAddVariantDlg::IDC_LIST)->selected, (std::vector<int>{1, 1}));
    Shot(d, "add-variant-121");
    delete d;

    CBuildVariantsDlg build(*app, {"Debug", "Release"});
    build.OnInit();
    d = gui::BuildDialog(build, nullptr);
    Shot(d, "build-variants-122");
    delete d;

    CMultiMatchDlg multi(*app);
    multi.AddPaths({"/work/demo/b.s", "/work/demo/a.s"});
    d = gui::BuildDialog(multi, nullptr);
    EXPECT_EQ(d->findChild<QListWidget *>("1097")->count(), 2);
    Shot(d, "multi-match-133");
    delete d;

    CUnableToAddDlg unable(*app);
    // Paths are separated by ">", with one after the last path as well; two paths give two rows.
    unable.SetFileList("/work/demo/notes.txt>/work/demo/readme.md>");
    unable.OnInit();
    d = gui::BuildDialog(unable, nullptr);
    EXPECT_EQ(d->findChild<QListWidget *>("1174")->count(), 2);
    Shot(d, "unable-to-add-181");
    delete d;
}

}  // namespace

int main(int argc, char **argv) {
    // Qt needs its application object before any widget is created, hence a main of our own here.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
