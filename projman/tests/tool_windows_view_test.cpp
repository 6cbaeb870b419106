// The generated tool menus and the template editor's dialogs offscreen:
// both submenus from the core, configuring through testtool.so, the
// modal template editor with a modeless pattern editor inside it, and
// zelasm's own pages reached through the tool configuration submenu.
#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sys/wait.h>

#include "gui/qt/dialog_view.h"
#include "project/kiv_project.h"
#include "projman/core/pattern_editors.h"
#include "projman/core/project_doc.h"
#include "projman/core/tool_menus.h"
#include "projman/tests/fake_tree.h"
#include "projman/tests/window_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

QString ShotPath(const char *name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    EXPECT_NE(dir, nullptr);
    QDir().mkpath(dir ? dir : "/tmp");
    return QString("%1/tav2-%2.png").arg(dir ? dir : "/tmp", name);
}

void Shot(QWidget *w, const char *name) {
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(ShotPath(name))) << name;
}

// Open popups side by side, as the user sees a menu and its submenus.
void ShotMenus(const std::vector<QMenu *> &menus, const char *name) {
    std::vector<QPixmap> shots;
    int w = 0, h = 0;
    for (QMenu *m : menus) {
        m->popup(QPoint(40 + w, 40));
        QApplication::processEvents();
        shots.push_back(m->grab());
        w += shots.back().width() + 4;
        h = std::max(h, shots.back().height());
    }
    QPixmap all(w, h);
    all.fill(QColor(90, 110, 140));
    QPainter p(&all);
    int x = 0;
    for (const QPixmap &s : shots) {
        p.drawPixmap(x, 0, s);
        x += s.width() + 4;
    }
    p.end();
    for (QMenu *m : menus) m->hide();
    EXPECT_TRUE(all.save(ShotPath(name))) << name;
}

QAction *ActionOf(QMenu *menu, const QString &text) {
    for (QAction *a : menu->actions())
        if (a->text() == text) return a;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

class ToolWindows : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        unsetenv("TESTTOOL_CONFIGURE");
        PutBinOnPath();
    }
    void TearDown() override {
        unsetenv("TESTTOOL_CONFIGURE");
        WindowTest::TearDown();
    }
    int Shell(const std::string &command) {
        std::string cmd = "cd '" + files + "' && " + command + " >>'" + root + "/shell.log' 2>&1";
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string ShellLog() {
        std::ifstream in(root + "/shell.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CKIVProjectDoc *OpenDesc(const std::string &name, const std::string &desc) {
        std::ofstream(files + name + ".desc")
            << "var path$testtool " ZEL_BIN_DIR "/\nvar path$zelasm " ZEL_BIN_DIR "/\n"
            << desc;
        EXPECT_EQ(Shell("'" ZEL_BIN_DIR "/kiv-fixture' " + name + ".kiv " + name + ".desc"), 0) << ShellLog();
        auto *doc = dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(files + name + ".kiv"));
        EXPECT_NE(doc, nullptr) << ui.last_box();
        return doc;
    }
    QMenu *TopMenu(const char *name) { return window->menuBar()->findChild<QMenu *>(name); }
    // The top-level menu as it drops down.
    QMenu *Drop(const char *name) {
        QMenu *m = TopMenu(name);
        emit m->aboutToShow();
        return m;
    }
    std::string Config(kiv_var_scope *scope, const char *tool) {
        kiv_entry *v = kiv_find_var(scope, (std::string("config$") + tool).c_str());
        return v && kiv_value(v) ? kiv_value(v) : "<none>";
    }
};

const char *const kTools =
    "variant Debug\n"
    "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
    " cmd <testtool> -out <base>.out done\nend\nfile t.in\n";

TEST_F(ToolWindows, BothSubmenusComeFromTheCoreAndConfigureThroughTesttool) {
    std::ofstream(files + "t.in") << "in\n";
    CKIVProjectDoc *doc = OpenDesc("p", kTools);
    ASSERT_TRUE(doc);
    QMenu *project = Drop("menu_project");
    QAction *tools = project->actions()[2];
    ASSERT_TRUE(tools->menu());
    EXPECT_EQ(tools->text(), "T&ool Configuration for p.kiv");
    EXPECT_TRUE(tools->isEnabled());
    QMenu *tool = tools->menu()->actions().value(0) ? tools->menu()->actions()[0]->menu() : nullptr;
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "<testtool> = " ZEL_BIN_DIR "/testtool");
    emit tool->aboutToShow();
    QAction *set = ActionOf(tool, "Set"), *unset = ActionOf(tool, "Unset");
    ASSERT_TRUE(set && unset);
    EXPECT_TRUE(set->isEnabled());
    EXPECT_FALSE(unset->isEnabled());
    ShotMenus({project, tools->menu(), tool}, "project-tool-menu");

    setenv("TESTTOOL_CONFIGURE", "-cpu=ZEL5\n", 1);
    set->trigger();
    EXPECT_EQ(Config(kiv_project_scope(doc->project), "testtool"), "-cpu=ZEL5\n");
    project = Drop("menu_project");
    tool = project->actions()[2]->menu()->actions()[0]->menu();
    emit tool->aboutToShow();
    EXPECT_TRUE(ActionOf(tool, "Unset")->isEnabled());

    QMenu *toolsMenu = Drop("menu_tools");
    QAction *configure = toolsMenu->actions()[0];
    ASSERT_TRUE(configure->menu());
    EXPECT_EQ(configure->text(), "Configure");
    emit configure->menu()->aboutToShow();
    ASSERT_EQ(configure->menu()->actions().size(), 2);
    EXPECT_EQ(configure->menu()->actions()[1]->text(), "Other Tool");
    ShotMenus({toolsMenu, configure->menu()}, "configure-menu");
}

// While a build runs on its worker, both submenus are disabled.
TEST_F(ToolWindows, ARunningBuildDisablesBothSubmenus) {
    std::ofstream(files + "t.in") << "in\n";
    app->profile.write_string("Build options", "MultiThread", "ON");
    CKIVProjectDoc *doc = OpenDesc("s",
                                   "variant Debug\nvar build_target t.out\n"
                                   "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
                                   " cmd <testtool> -spin -out <base>.out done\nend\nfile t.in\n");
    ASSERT_TRUE(doc);
    Drop("menu_tools");
    bool checked = false;
    std::function<void()> poll = [&] {
        if (!doc->build_running) return;
        QMenu *tools = Drop("menu_tools");
        QMenu *configure = tools->actions()[0]->menu();
        ASSERT_TRUE(configure);
        emit configure->aboutToShow();
        for (QAction *a : configure->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        QMenu *project = Drop("menu_project");
        EXPECT_FALSE(project->actions()[2]->isEnabled());
        checked = true;
        doc->StopBuild();
    };
    QTimer::singleShot(50, poll);
    doc->BuildVariant(kiv_find(doc->project, "Debug", KIV_VARIANT));
    EXPECT_TRUE(checked);
    EXPECT_EQ(doc->build_running, 0);
    // Afterwards they follow the project again.
    QMenu *project = Drop("menu_project");
    EXPECT_TRUE(project->actions()[2]->isEnabled());
}

TEST_F(ToolWindows, TheTemplateEditorWithAModelessPatternEditorInside) {
    std::ofstream(files + "t.in") << "in\n";
    CKIVProjectDoc *doc = OpenDesc("p", std::string(kTools) + "var build_target t.out\n");
    ASSERT_TRUE(doc);
    CTemplateEditorDlg dlg(*app, *doc, window->PatternEditors());
    bool ran = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->objectName(), "dialog_1016");
        auto *list = editor->findChild<QListWidget *>("1077");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), 1);
        list->item(0)->setSelected(true);
        Shot(editor, "template-1016");
        editor->findChild<QPushButton *>("1101")->click();  // Edit...
        QApplication::processEvents();
        QDialog *pattern = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "dialog_139" && w->isVisible()) pattern = qobject_cast<QDialog *>(w);
        ASSERT_TRUE(pattern);
        EXPECT_FALSE(pattern->isModal());
        auto *commands = pattern->findChild<QPlainTextEdit *>("1105");
        ASSERT_TRUE(commands);
        EXPECT_EQ(commands->toPlainText(), "<testtool> -out <base>.out done");
        commands->setPlainText("<testtool> -out <base>.out done\necho APPLIED <base>");
        auto *partition = pattern->findChild<QLineEdit *>("1161");
        QTest::keyClicks(partition, "Extra");
        QTest::keyClicks(pattern->findChild<QLineEdit *>("1108"), "<base>.x");
        pattern->findChild<QPushButton *>("1165")->click();  // output Add
        Shot(pattern, "pattern-139");
        pattern->findChild<QPushButton *>("1124")->click();  // Apply
        pattern->findChild<QPushButton *>("1")->click();     // OK hides it
        QApplication::processEvents();
        EXPECT_FALSE(pattern->isVisible());
        editor->findChild<QPushButton *>("1")->click();  // Close
        ran = true;
    });
    dlg.OnInit();
    RunDialogModal(dlg, window.get());
    EXPECT_TRUE(ran);
    ASSERT_TRUE(doc->DoFileSave());
    ASSERT_EQ(Shell("'" ZEL_BIN_DIR "/kivbuild' -n -d -v Debug p.kiv"), 0) << ShellLog();
    EXPECT_NE(ShellLog().find("APPLIED " + files + "t"), std::string::npos) << ShellLog();
}

// The template editor's window closed by the window system while an
// editor is open: the editor's window goes with it, and so does its model.
TEST_F(ToolWindows, TheTemplateEditorClosedUnderAnOpenEditor) {
    CKIVProjectDoc *doc = OpenDesc("p", kTools);
    ASSERT_TRUE(doc);
    auto dlg = std::make_unique<CTemplateEditorDlg>(*app, *doc, window->PatternEditors());
    QTimer::singleShot(0, window.get(), [&] {
        auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        // A double-click on the row opens its editor.
        auto *list = editor->findChild<QListWidget *>("1077");
        QRect row = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QApplication::processEvents();
        // Typing leaves the editor pending: Cancel cannot close it.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "dialog_139") QTest::keyClicks(w->findChild<QLineEdit *>("1108"), "<x>");
        editor->reject();
    });
    dlg->OnInit();
    RunDialogModal(*dlg, window.get());
    ASSERT_EQ(dlg->editors.size(), 1u);
    ASSERT_TRUE(dlg->editors[0]);
    EXPECT_TRUE(dlg->editors[0]->pending);
    EXPECT_EQ(ui.last_box(), "You must cancel or apply changes before exiting from this dialog.");
    dlg.reset();
    QApplication::processEvents();
    for (QWidget *w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "dialog_139");
}

TEST_F(ToolWindows, DetailsConfirmAndNewPatternDialogs) {
    CKIVProjectDoc *doc = OpenDesc("p", kTools);
    ASSERT_TRUE(doc);
    CTemplateEditorDlg owner(*app, *doc, nullptr);
    owner.OnInit();
    CTemplateDetailsDlg details(*app);
    details.title = "Demo project";
    details.description = "Assembles the sources\r\nand links them.";
    details.OnInit();
    QDialog *d = BuildDialog(details, window.get());
    EXPECT_EQ(d->findChild<QPlainTextEdit *>("1050")->toPlainText(), "Assembles the sources\nand links them.");
    Shot(d, "details-174");
    delete d;
    CConfirmDeleteDlg confirm(*app, "tool");
    confirm.OnInit();
    d = BuildDialog(confirm, window.get());
    EXPECT_EQ(d->findChild<QLineEdit *>("1129")->text(), "tool");
    Shot(d, "confirm-140");
    delete d;
    CNewPatternDlg named(*app, owner);
    named.OnInit();
    d = BuildDialog(named, window.get());
    QTest::keyClicks(d->findChild<QLineEdit *>("1169"), "link");
    Shot(d, "new-pattern-176");
    delete d;
}

// zelasm's pages through "T&ool Configuration for " main.s: Big Endian
// reaches the file's settings, and kivbuild assembles main.s big-endian
// and the other source little-endian.
TEST_F(ToolWindows, ZelasmPagesThroughTheToolConfigurationSubmenu) {
    for (const char *f : {"main.s", "other.s"})
        std::ofstream(files + f) << "        AREA |data|, DATA\n        DCD 1\n        END\n";
    CKIVProjectDoc *doc = OpenDesc("z",
                                   "variant Debug\nvar build_target all\n"
                                   "pattern assemble\n in Sources <base|*>.s\n out Objects <base>.o\n"
                                   " cmd <zelasm> -o <base>.o <base>.s\nend\n"
                                   "pattern all\n in Objects <x|*.o>\n out Done all\n cmd echo done\nend\n"
                                   "file main.s\nfile other.s\n");
    ASSERT_TRUE(doc);
    FakeTree tree;
    doc->tree = &tree;
    tree.variant = kiv_find(doc->project, "Debug", KIV_VARIANT);
    tree.file = kiv_find(doc->project, "main.s", KIV_FILE);
    ASSERT_TRUE(tree.file);
    QMenu *project = Drop("menu_project");
    QAction *tools = project->actions()[2];
    EXPECT_EQ(tools->text(), "T&ool Configuration for main.s");
    ASSERT_TRUE(tools->menu() && !tools->menu()->actions().isEmpty());
    QMenu *zelasm = tools->menu()->actions()[0]->menu();
    ASSERT_TRUE(zelasm);
    EXPECT_TRUE(zelasm->title().startsWith("<zelasm>"));
    emit zelasm->aboutToShow();
    bool ran = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto *sheet = window->findChild<QDialog *>("property_sheet");
        ASSERT_TRUE(sheet);
        sheet->findChild<QAbstractButton *>("3006")->click();  // &Big Endian
        sheet->findChild<QAbstractButton *>("1")->click();     // OK
        ran = true;
    });
    ActionOf(zelasm, "Set")->trigger();
    EXPECT_TRUE(ran);
    EXPECT_NE(Config(kiv_scope(tree.file), "zelasm").find("-bi"), std::string::npos)
        << Config(kiv_scope(tree.file), "zelasm");
    ASSERT_TRUE(doc->DoFileSave());
    ASSERT_EQ(Shell("'" ZEL_BIN_DIR "/kivbuild' -v Debug z.kiv"), 0) << ShellLog();
    // The first four bytes of an object as od shows them (the log's last line).
    auto magic = [&](const char *object) {
        std::string path = std::filesystem::exists(files + "Debug/" + object) ? "Debug/" + std::string(object) : object;
        EXPECT_EQ(Shell("od -An -tx1 -N4 " + path), 0);
        std::string log = ShellLog();
        log.pop_back();
        return log.substr(log.rfind('\n') + 1);
    };
    EXPECT_EQ(magic("other.o"), " c5 c6 cb c3") << ShellLog();
    EXPECT_EQ(magic("main.o"), " c3 cb c6 c5") << ShellLog();
}

}  // namespace
}  // namespace zel::tav::test

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
