// The project tree in TAV2's window offscreen, on the bundled example made
// with kiv-fixture (main.s includes defs.inc): branches opened through the
// view, clicks with Ctrl and Shift, Delete through dialog 180, a tip, Find
// and the print preview, with screenshots; and end to end, kivbuild builds
// the project TAV2 shows and the reload prompt at the tree's next focus.
#include <QApplication>
#include <QIcon>
#include <fstream>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "gui/qt/dialog_view.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_view.h"
#include "projman/tests/window_fixture.h"
#include "projman/ui/main_window.h"
#include "projman/ui/project_tree_view.h"

using namespace zel;
using namespace zel::gui;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

using Zone = CMultiSelTreeView::Zone;

void Save(const QPixmap &p, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    // Screenshots need ZEL_SCREENSHOTS to name a folder. If it is unset the test fails, but ASSERT
    // leaves only this helper, so the calling test runs on.
    ASSERT_NE(dir, nullptr);
    // Creates missing parent folders as well, and succeeds if the folder is already there.
    QDir().mkpath(dir);
    QString path = QString("%1/tav2-tree-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(p.save(path)) << path.toStdString();
}

// The window with another top-level window (a dialog, a tip) drawn where
// it stands.
QPixmap WithWindow(QWidget *main, QWidget *other) {
    // grab() draws a widget with its children, so a dialog or tip with a window of its own is
    // absent and has to be painted on top. A null other gives the plain window.
    QPixmap shot = main->grab();
    if (other) {
        QPainter p(&shot);
        // The place is the difference of the two screen positions: a dialog at (140, 90) over a
        // window at (100, 50) is drawn at (40, 40).
        p.drawPixmap(other->mapToGlobal(QPoint(0, 0)) - main->mapToGlobal(QPoint(0, 0)), other->grab());
    }
    return shot;
}

// MakeExample must run first, because it sets dir, which Shell, Kivbuild and BreakTable work in.
// Open then sets doc and view for Item, State and the click helpers.
class ProjectTreeView : public WindowTest {
  protected:
    // The example project in a folder of its own.
    std::string MakeExample(const std::string &more = "") {
        dir = root + "/example/";
        std::filesystem::create_directories(dir);
        // The sources are copied so that builds and broken files never touch the source tree.
        // copy_file throws if the target exists, so call this once per test.
        for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
            std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR "/examples/hello/") + f, dir + f);
        std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/hello.desc");
        std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The assembler's path and any extra patterns are appended after the example's own
        // description. The unnamed stream closes at the end of the statement, so kiv-fixture reads
        // a complete file.
        std::ofstream(dir + "hello.desc") << desc << "var path$zelasm " ZEL_BIN_DIR "/\n" << more;
        EXPECT_EQ(Shell("'" ZEL_BIN_DIR "/kiv-fixture' hello.kiv hello.desc"), 0);
        return dir + "hello.kiv";
    }
    int Shell(const std::string &command) {
        // The command runs inside dir with the built programs first in PATH, so relative names
        // such as hello.kiv work. Its output and errors are appended to shell.log, which lies
        // outside the example folder.
        std::string cmd =
            "cd '" + dir + "' && PATH='" ZEL_BIN_DIR "':\"$PATH\" " + command + " >>'" + root + "/shell.log' 2>&1";
        int st = std::system(cmd.c_str());
        // Answers the command's exit code, or -1 if the shell did not end normally, so a crash is
        // never mistaken for success.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Builds the variant Debug, the same one whose branch the tests open to look at the state
    // images.
    int Kivbuild() { return Shell("'" ZEL_BIN_DIR "/kivbuild' -d -v Debug hello.kiv"); }
    // table.s with an unknown opcode in front, or as it was.
    void BreakTable(bool broken) {
        // Reads the untouched source each time and not the copy in dir, so breaking twice adds one
        // bad line, and false restores the file exactly.
        std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/table.s");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir + "table.s") << (broken ? "        NOSUCH r1\n" : "") << text;
    }
    ProjectTreeWidget *Open(const std::string &path) {
        doc = dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(path));
        EXPECT_NE(doc, nullptr) << ui.last_box();
        // Answers nullptr instead of going on without a document. Callers stop on it with
        // ASSERT_NE.
        if (!doc) return nullptr;
        CChildFrame *frame = app->main_frame.ActiveChild();
        window->window_of(*frame)->resize(560, 420);
        auto *tree = dynamic_cast<ProjectTreeWidget *>(window->panes_of(*frame)->tree);
        EXPECT_NE(tree, nullptr);
        view = tree ? tree->core() : nullptr;
        // Lets Qt carry out the resize and lay out the rows before a test works out click
        // positions from them.
        QApplication::processEvents();
        return tree;
    }
    HTREEITEM Item(HTREEITEM parent, const std::string &label) {
        for (CTreeCtrl::Item *c : CTreeCtrl::Of(parent)->children)
            if (view->ItemText(c) == label) return c;
        ADD_FAILURE() << "no item " << label;
        return nullptr;
    }
    // Opens through the view: a click on the item's button.
    void ClickButton(ProjectTreeWidget *tree, HTREEITEM item) {
        QRect r = tree->visualRect(tree->tree_model()->IndexOf(item));
        // visualRect begins where the item's content does, after the indentation, so the button
        // lies half an indentation to its left: with left 40 and indentation 20, x is 30.
        QPoint button(r.left() - tree->indentation() / 2, r.center().y());
        HTREEITEM hit = nullptr;
        // The zone and the item are checked before the click, so a change in layout fails here
        // with a clear cause and not later as a branch that did not open.
        ASSERT_EQ(tree->ZoneAt(button, &hit), Zone::Button);
        ASSERT_EQ(hit, item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, button);
        QApplication::processEvents();
    }
    void Click(ProjectTreeWidget *tree, HTREEITEM item, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, tree->LabelCentre(item));
        QApplication::processEvents();
    }
    std::string State(HTREEITEM item) {
        // Goes backwards from the image index to its key, so failures print BUILD_1 or BUILD_2 and
        // not a number. Index 0 gives "none", and an index without a key gives "?".
        int s = view->ItemStateImage(item);
        for (auto &[key, e] : view->state_image_map)
            if (e.image == s) return key;
        return s == 0 ? "none" : "?";
    }
    std::string dir;
    CKIVProjectDoc *doc = nullptr;
    CKIVProjectView *view = nullptr;
};

TEST_F(ProjectTreeView, BranchesSelectionDeleteTipFindAndPrintPreview) {
    std::string path = MakeExample();
    // The build runs before the project is opened, so the states checked below are those kivbuild
    // left behind.
    ASSERT_EQ(Kivbuild(), 0);
    ProjectTreeWidget *tree = Open(path);
    ASSERT_NE(tree, nullptr);
    HTREEITEM root = view->tree.Root();
    // Read through the Qt model, while most other checks ask the core view, so this shows that the
    // widget gets the same title.
    EXPECT_EQ(tree->model()->data(tree->tree_model()->IndexOf(root), Qt::DisplayRole).toString(), "Hello example");
    EXPECT_EQ(window->window_of(*app->main_frame.ActiveChild())->windowTitle().toStdString(), path);

    // Variant, partition, file and dependency open through the view.
    ClickButton(tree, root);
    ASSERT_EQ(CTreeCtrl::Of(root)->children.size(), 2u);
    HTREEITEM debug = Item(root, "Debug");
    ClickButton(tree, debug);
    Save(window->grab(), "variants");
    HTREEITEM sources = Item(debug, "Sources");
    ClickButton(tree, sources);
    HTREEITEM main = Item(sources, "main.s");
    ASSERT_TRUE(view->ItemHasChildren(main));
    ClickButton(tree, main);
    HTREEITEM defs = Item(main, "defs.inc");
    EXPECT_TRUE(tree->isExpanded(tree->tree_model()->IndexOf(main)));
    EXPECT_EQ(State(main), "BUILD_1") << "built by kivbuild: up to date";
    EXPECT_EQ(State(Item(sources, "table.s")), "BUILD_1");
    Save(window->grab(), "partitions");
    // A button click selects the caret item only.
    EXPECT_TRUE(view->selection.size() <= 1);

    // Ctrl and Shift clicks.
    HTREEITEM quill = Item(sources, "quill.s");
    HTREEITEM table = Item(sources, "table.s");
    Click(tree, main);
    Click(tree, table, Qt::ControlModifier);
    EXPECT_TRUE(view->IsSelected(main) && view->IsSelected(table));
    EXPECT_FALSE(view->IsSelected(quill));
    // A plain click on defs.inc drops the former selection and sets the start of the range. Shift
    // then takes the rows down to table.s: defs.inc, quill.s and table.s. main.s stands above the
    // start and stays out.
    Click(tree, defs);
    Click(tree, table, Qt::ShiftModifier);
    EXPECT_TRUE(view->IsSelected(defs) && view->IsSelected(quill) && view->IsSelected(table));
    EXPECT_FALSE(view->IsSelected(main));
    EXPECT_EQ(view->GetSelectionKindName(), "Files");
    Save(window->grab(), "selection");
    // Empty space below the last item changes nothing.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(30, tree->viewport()->height() - 3));
    EXPECT_EQ(view->selection.size(), 3u);

    // The tip of a file with its own assembler setting.
    QPoint at = tree->LabelCentre(quill);
    // The tip event is sent directly with its local and screen positions, so the test need not
    // wait for the mouse to hover.
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &help);
    QApplication::processEvents();
    EXPECT_EQ(QToolTip::text().toStdString(), "* " + dir + "quill.s");
    QWidget *tip = nullptr;
    // Qt shows tips in an internal class, so the window is found by class name among the top-level
    // widgets. If none is visible, tip stays null and the picture shows the main window alone.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    Save(WithWindow(window.get(), tip), "tip");
    QToolTip::hideText();

    // Delete on two files goes through dialog 180; one stays.
    Click(tree, main);
    Click(tree, table, Qt::ControlModifier);
    // The script builds a real Qt dialog from the model and works it with the mouse, so the link
    // between widgets and model is tested too. It is queued before the key, since the dialog runs
    // while the key is handled.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        QDialog *q = BuildDialog(d, window.get());
        q->show();
        // Widgets in the built dialog are found by object name, which is the control's number
        // written as text.
        auto *list = q->findChild<QListWidget *>("1077");
        ASSERT_EQ(list->count(), 2);
        list->item(1)->setCheckState(Qt::Unchecked);  // keep table.s
        QApplication::processEvents();
        Save(WithWindow(window.get(), q), "remove-180");
        QTest::mouseClick(q->findChild<QPushButton *>("1"), Qt::LeftButton);
        delete q;
    });
    // The focus was elsewhere or uncertain after the earlier steps. keyClick sends both press and
    // release, and the view removes files on the release.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(ui.dialogs_run, std::vector<int>{CMultiSelConfirmDlg::IDD});
    sources = Item(Item(root, "Debug"), "Sources");
    std::vector<std::string> left;
    for (CTreeCtrl::Item *c : CTreeCtrl::Of(sources)->children) left.push_back(view->ItemText(c));
    // main.s was left checked and goes, table.s was unchecked and stays, and quill.s was never
    // selected.
    EXPECT_EQ(left, (std::vector<std::string>{"quill.s", "table.s"}));
    // The Qt model must report the same number of rows as the core tree after the removal, or the
    // widget would show stale rows.
    EXPECT_EQ(tree->model()->rowCount(tree->tree_model()->IndexOf(sources)), 2);

    // Find through the dialog.
    app->Command(ID_EDIT_FIND);
    QDialog *find = tree->find_dialog();
    ASSERT_NE(find, nullptr);
    // The dialog may start with text taken from the selection, so the field is emptied before
    // typing.
    find->findChild<QLineEdit *>("1152")->clear();
    QTest::keyClicks(find->findChild<QLineEdit *>("1152"), "TABLE");
    // Button "1" starts the search and "2" below closes the dialog. "TABLE" finds table.s because
    // case is not matched here.
    QTest::mouseClick(find->findChild<QPushButton *>("1"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(view->tree.caret, nullptr);
    EXPECT_EQ(view->ItemText(view->tree.caret), "table.s");
    Save(WithWindow(window.get(), find), "find");
    QTest::mouseClick(find->findChild<QPushButton *>("2"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(app->main_frame.find_box.find_dialog);

    // Print preview: the rows as text, with the page header.
    app->Command(ID_FILE_PRINT_PREVIEW);
    QApplication::processEvents();
    ASSERT_NE(tree->preview(), nullptr);
    Save(tree->preview()->grab(), "print-preview");
    EXPECT_FALSE(view->print_time.empty());
    tree->preview()->close();
    QApplication::processEvents();
}

// Add Files shows each file in its partition's branch at once, an empty
// partition's too; the partition the build makes comes with its name; the
// images are the toolbar's theme's.
TEST_F(ProjectTreeView, AddedFilesShowAtOnceAndEveryItemHasItsNameAndThemeIcon) {
    // A partition that no file is in yet.
    std::string path = MakeExample("pattern notes\n  in Notes <n|*.txt>\n  out Run notes_target\n  cmd true\nend\n");
    ProjectTreeWidget *tree = Open(path);
    ASSERT_NE(tree, nullptr);
    ProjectTreeModel *model = tree->tree_model();
    HTREEITEM root = view->tree.Root();
    ClickButton(tree, root);
    HTREEITEM debug = Item(root, "Debug");
    ClickButton(tree, debug);
    // Lists what the user sees: a branch that is not expanded answers nothing even if it has rows,
    // so the cases below also prove that adding a file opened its branch.
    auto rows = [&](HTREEITEM item) {
        std::vector<std::string> out;
        QModelIndex at = model->IndexOf(item);
        if (!tree->isExpanded(at)) return out;
        for (int r = 0; r < model->rowCount(at); ++r)
            out.push_back(model->data(model->index(r, 0, at), Qt::DisplayRole).toString().toStdString());
        return out;
    };
    struct Case {
        std::string file, partition;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"extra.s", "Sources", {"extra.s", "main.s", "quill.s", "table.s"}},  // a closed branch
        {"more.txt", "Notes", {"more.txt"}},                                   // an empty one
    };
    for (const Case &c : cases) {
        std::ofstream(dir + c.file) << "\n";
        // Queued as the answer to the file question that Add Files asks. The file is already on
        // disk by then.
        ui.file_answers = {dir + c.file};
        app->Command(ID_PROJECT_ADD_FILES);
        QApplication::processEvents();
        kiv_entry *added = doc->FindFileEntry(dir + c.file);
        ASSERT_NE(added, nullptr) << ui.last_box();
        kiv_entry *in = kiv_file_partition(doc->project, added);
        // A file without a partition is shown as "-", so the failure reads clearly and kiv_name is
        // not called with null.
        EXPECT_EQ(std::string(in ? kiv_name(in) : "-"), c.partition);
        // No dialog may be needed to choose the partition. The message is evaluated only when the
        // check fails, that is when the list has a first element.
        EXPECT_TRUE(ui.dialogs_run.empty()) << ui.dialogs_run.front();
        HTREEITEM part = Item(Item(root, "Debug"), c.partition);
        EXPECT_EQ(rows(part), c.shown) << c.file;
        // Qt answers an invalid rectangle for a row hidden in a closed branch, so this also covers
        // the branches above the file.
        EXPECT_TRUE(tree->visualRect(model->IndexOf(Item(part, c.file))).isValid()) << c.file;
    }
    Save(window->grab(), "added-files");

    // The theme's images, not drawn tiles.
    const std::vector<std::pair<std::string, const char *>> images = {
        {"PARTITION", "folder"},         {".c", "text-x-csrc"},  {".o", "application-x-object"},
        {".mub", "application-x-archive"}, {".pyb", "application-x-executable"}, {"VARIANT", "run-build-configure"},
    };
    for (const auto &[key, name] : images) {
        int index = view->LookupImageIndex(key);
        ASSERT_GE(index, 0) << key;
        // The index is translated to its resource id first, then the drawn icon is compared pixel
        // by pixel with the theme's at the same 16 by 16 size.
        QImage drawn = ProjectTreeWidget::IconPixmap(view->tree_images[size_t(index)]).toImage();
        EXPECT_EQ(drawn, QIcon::fromTheme(name).pixmap(16, 16).toImage()) << key;
    }

    // A build inside TAV2 adds the partition of the included files.
    std::filesystem::remove(dir + "more.txt");
    std::filesystem::remove(dir + "extra.s");
    app->Command(ID_BUILD);  // returns when the build has ended
    EXPECT_FALSE(doc->build_running);
    // The labels drawn while a build runs, before any later paint.
    std::vector<std::string> labels;
    // The stored label is read directly and not through ItemText, and before events are processed,
    // so a name filled in by a later paint cannot hide an empty one.
    for (CTreeCtrl::Item *p : CTreeCtrl::Of(Item(root, "Debug"))->children) labels.push_back(p->node->label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "IncludedFiles"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), ""), labels.end());
    QApplication::processEvents();
    Save(window->grab(), "icons");
}

TEST_F(ProjectTreeView, KivbuildBuildsTheShownProjectAndTheFocusPromptsOnce) {
    // A build that fails on table.s leaves it out of date.
    std::string path = MakeExample();
    BreakTable(true);
    // The bad opcode has to make the build fail; otherwise the BUILD_2 check below would have
    // nothing to show.
    ASSERT_NE(Kivbuild(), 0);
    ProjectTreeWidget *tree = Open(path);
    ASSERT_NE(tree, nullptr);
    HTREEITEM root = view->tree.Root();
    ClickButton(tree, root);
    HTREEITEM debug = Item(root, "Debug");
    ClickButton(tree, debug);
    HTREEITEM sources = Item(debug, "Sources");
    ClickButton(tree, sources);
    HTREEITEM main = Item(sources, "main.s");
    ClickButton(tree, main);
    EXPECT_EQ(State(Item(sources, "table.s")), "BUILD_2") << "its build failed";
    EXPECT_EQ(State(main), "BUILD_1");
    kiv_project *loaded = doc->project;
    // The watcher is served first so that the change is known before the tree gets the focus. The
    // focus goes to the find box in between because Qt sends no focus event to a widget that
    // already has it.
    auto focus_tree = [&] {
        app->file_watcher.WaitAndDispatch();
        window->find_box()->setFocus();
        QApplication::processEvents();
        tree->setFocus();
        QApplication::processEvents();
        QApplication::processEvents();
    };

    // Another program rewrites the project: Cancel keeps the loaded one.
    {
        kiv_project *p = nullptr;
        ASSERT_EQ(kiv_open(path.c_str(), 0, &p, nullptr), 0);
        // Nothing in the project is altered before saving, so the rewrite of the file alone has to
        // bring the prompt.
        ASSERT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
        kiv_free(p);
    }
    ui.box_answers = {IDCANCEL};
    focus_tree();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.last_box().rfind("File : " + path + " has been modified on disk by another application.", 0), 0u);
    EXPECT_EQ(doc->project, loaded);
    EXPECT_EQ(State(Item(sources, "table.s")), "BUILD_2");

    // table.s mended, kivbuild builds the project TAV2 shows.
    BreakTable(false);
    ASSERT_EQ(Kivbuild(), 0);
    ui.box_answers = {IDOK};
    focus_tree();
    // One prompt was counted before, so two means that the build's write brought exactly one more.
    ASSERT_EQ(ui.boxes.size(), 2u) << "the prompt comes at the next focus";
    EXPECT_NE(doc->project, loaded);
    // The same handles after the reload mean that the items were kept and bound to the new
    // project, which is why the branches stay open.
    EXPECT_EQ(Item(root, "Debug"), debug);
    EXPECT_EQ(Item(debug, "Sources"), sources) << "rebound in place";
    EXPECT_TRUE(tree->isExpanded(tree->tree_model()->IndexOf(sources)));
    for (const char *f : {"main.s", "quill.s", "table.s"}) EXPECT_EQ(State(Item(sources, f)), "BUILD_1") << f;
    EXPECT_TRUE(view->ItemHasChildren(Item(sources, "main.s"))) << "the build recorded the include";
    focus_tree();
    EXPECT_EQ(ui.boxes.size(), 2u) << "once";
}

}  // namespace

// QApplication must exist before any widget is made, and it takes Qt's own options out of the
// arguments before GoogleTest reads the rest.
int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
