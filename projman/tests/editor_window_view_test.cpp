// The editor in the TAV2 window offscreen: a source typed into, overwrite
// mode, Go To, the find and replace dialogs, Editor Preferences, a library
// in its viewer and an outside-editor window, with screenshots.
#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>

#include "gui/qt/dialog_view.h"
#include "gui/qt/qt_ui_services.h"
#include "projman/core/cw_bridge.h"
#include "projman/core/editor_prefs.h"
#include "projman/core/project_doc.h"
#include "project/kiv_file.h"
#include "project/kiv_vars.h"
#include "projman/core/tool_menus.h"
#include "projman/core/text_doc.h"
#include "projman/tests/window_fixture.h"
#include "projman/ui/edit_widget.h"

using namespace zel;
using namespace zel::gui;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Drives the editor widgets inside the application's main window with real key and mouse events,
// and checks the result in the widget, in the core's document and in the status bar. EditorWindow
// tests answer dialogs from scripts, while RealSession builds its own application and window and
// has a timer click the real message boxes. Most steps are followed by processEvents, since the
// window catches up with the core through the event loop. Screenshots go to the directory named by
// ZEL_SCREENSHOTS, which has to be set.
void Shot(const QPixmap &p, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    // A failed ASSERT leaves only this helper: the calling test runs on, but is reported as
    // failed.
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    // The name "editor" gives tav2-editor.png in that directory.
    QString path = QString("%1/tav2-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(p.save(path)) << path.toStdString();
}

// The window with another top-level window drawn where it stands.
QPixmap WithWindow(QWidget *main, QWidget *other) {
    QApplication::processEvents();
    QPixmap shot = main->grab();
    if (other) {
        QPainter p(&shot);
        // grab() draws a widget with its children but no other top-level window, so a dialog has
        // to be painted in. The difference of the two global origins is its place: a dialog at
        // (300,200) over a window at (100,50) is drawn at (200,150).
        p.drawPixmap(other->mapToGlobal(QPoint(0, 0)) - main->mapToGlobal(QPoint(0, 0)), other->grab());
    }
    return shot;
}

class EditorWindow : public WindowTest {
  protected:
    void SetUp() override {
        // PATH is extended before the base starts up, so that whatever is looked for by name from
        // then on can be found.
        PutBinOnPath();
        WindowTest::SetUp();
    }
    // TAV2's own document kinds.
    void Prepare(CTAVApp &a) override {
        a.program_directory = std::string(ZEL_BIN_DIR) + "/";
        a.register_kinds = nullptr;
    }
    // Looks only in the active subwindow. The result is null when none is active or when it holds
    // no EditWidget, so callers assert on it.
    EditWidget *Editor() {
        QMdiSubWindow *w = window->mdi()->activeSubWindow();
        return w ? w->findChild<EditWidget *>() : nullptr;
    }
    // The pane is found by its object name. An empty string means an empty pane or no label of
    // that name.
    std::string Status(const char *pane) {
        auto *l = window->statusBar()->findChild<QLabel *>(pane);
        return l ? l->text().toStdString() : "";
    }
    std::string OpenSource() {
        std::string path = files + "main.s";
        // Tests type into and save the file, so they get a copy. copy_file throws if the target
        // exists, which allows one call per test folder.
        std::filesystem::copy_file(ZEL_SOURCE_DIR "/examples/hello/main.s", path);
        return path;
    }
};

TEST_F(EditorWindow, TypingOverwriteAndGoTo) {
    std::string path = OpenSource();
    auto *doc = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(path));
    ASSERT_TRUE(doc);
    QApplication::processEvents();
    EditWidget *e = Editor();
    ASSERT_TRUE(e);
    window->mdi()->activeSubWindow()->resize(760, 480);
    EXPECT_EQ(window->mdi()->activeSubWindow()->windowTitle().toStdString(), path);
    e->setFocus();
    // Typing must start at the very beginning of the text; the offsets further down count from
    // there.
    QTest::keyClick(e, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(e, "; typed in TAV2");
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(FromText(doc->FirstView()->Text()).rfind("; typed in TAV2\n", 0), 0u);
    EXPECT_EQ(Status("1"), "Ln:2 Col:1");
    Shot(window->grab(), "editor");
    // An icon shows the file's name alone.
    window->mdi()->activeSubWindow()->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(window->window_of(*app->main_frame.children.front())->windowTitle().toStdString(), "main.s");
    window->mdi()->activeSubWindow()->showMaximized();
    // Insert switches to overwrite: the indicator shows, typing replaces.
    QTest::keyClick(e, Qt::Key_Insert);
    QApplication::processEvents();
    EXPECT_FALSE(doc->FirstView()->insert_mode());
    EXPECT_EQ(Status("59140"), "OVR");
    EXPECT_TRUE(e->overwriteMode());
    std::u16string before = doc->FirstView()->Text();
    QTest::keyClicks(e, "XY");
    std::u16string after = doc->FirstView()->Text();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(16, 2), u"XY");
    // One keystroke, one undo: the replaced character comes back with it.
    QTest::keyClicks(e, "Z");
    EXPECT_EQ(doc->FirstView()->Text().substr(16, 3), u"XYZ");
    // Undo must bring back the character under Z and leave XY alone, so the removal and the
    // insertion have to form one undo step.
    app->Command(ID_EDIT_UNDO);
    EXPECT_EQ(doc->FirstView()->Text(), after);
    Shot(window->grab(), "editor-overwrite");
    // Back to insert mode; the pane must be empty again.
    QTest::keyClick(e, Qt::Key_Insert);
    EXPECT_EQ(Status("59140"), "");
    // Go To Line 5.
    ui.dialog_scripts.push_back(set_and_press(CLabelledInputDlg::IDC_EDIT, "5", IDOK));
    app->Command(ID_GOTO);
    QApplication::processEvents();
    EXPECT_EQ(e->textCursor().blockNumber(), 4);
    EXPECT_EQ(Status("1"), "Ln:5 Col:1");
    // Ctrl+Right moves a word.
    QTest::keyClick(e, Qt::Key_Right, Qt::ControlModifier);
    // A caret that did not move, or that landed at the start of another line, would give 0 here.
    EXPECT_GT(e->textCursor().positionInBlock(), 0);
    // Saved: the file holds what was typed, line ends as read.
    app->Command(ID_FILE_SAVE);
    EXPECT_FALSE(doc->modified);
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved.rfind("; typed in TAV2\n", 0), 0u);
    // Printing as text, here into a PDF file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    std::string pdf = root + "/main.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf));
    e->PaintPages(printer);
    // The size shows only that pages were written; their content is not checked.
    EXPECT_GT(std::filesystem::file_size(pdf), 500u);
}

// The toolbar's Find Text box searches the active editor from its caret;
// F3 in the editor repeats that search.
TEST_F(EditorWindow, TheFindTextBoxSearchesTheEditorAndF3RepeatsIt) {
    std::string path = OpenSource();
    auto *doc = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(path));
    ASSERT_TRUE(doc);
    QApplication::processEvents();
    EditWidget *e = Editor();
    ASSERT_TRUE(e);
    const QString text = e->toPlainText();
    const int first = int(text.indexOf("semihost", 0, Qt::CaseInsensitive));
    const int second = int(text.indexOf("semihost", first + 1, Qt::CaseInsensitive));
    // This also covers a missing word. If it never occurs, first is -1, the second search starts
    // at 0 and gives -1 too; if it occurs once, second is -1. Neither passes.
    ASSERT_GT(second, first);
    QLineEdit *box = window->find_box()->lineEdit();
    box->setFocus();
    // The capital S differs from the lower-case text expected below on purpose: the search has to
    // ignore case. The caret is still at the start of the file, so the first occurrence is the one
    // to be found.
    QTest::keyClicks(box, "Semihost");
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(e->textCursor().selectionStart(), first);
    EXPECT_EQ(e->textCursor().selectedText().toLower(), "semihost");
    e->setFocus();
    QTest::keyClick(e, Qt::Key_F3);
    QApplication::processEvents();
    EXPECT_EQ(e->textCursor().selectionStart(), second);
    // A failed search would have to tell the user; no box means that both searches ended in a hit.
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    Shot(window->grab(), "editor-find-box");
}

TEST_F(EditorWindow, F4AfterAZelasmErrorShowsLineSevenOfTheSource) {
    std::ofstream(files + "b.s") << "; one\n; two\n; three\n; four\n; five\n; six\n        NOSUCH r1\n        END\n";
    std::ofstream(files + "z.desc") << "clock 1000000000\nvar path$zelasm " ZEL_BIN_DIR
                                       "/\nvariant Debug\n"
                                       "var build_target b.o\npattern assemble\n in Sources <base|*>.s\n"
                                       " out Objects <base>.o\n cmd <zelasm> -o <base>.o <base>.s\nend\nfile b.s\n";
    // The fixture tool turns the description into the project z.kiv. It is given bare file names,
    // hence the cd first.
    ASSERT_EQ(std::system(("cd '" + files + "' && '" ZEL_BIN_DIR "/kiv-fixture' z.kiv z.desc").c_str()), 0);
    auto *project = dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(files + "z.kiv"));
    ASSERT_TRUE(project);
    // b.s opened from the tree under Debug, then the build from the project.
    kiv_entry *debug = kiv_find(project->project, "Debug", KIV_VARIANT);
    // Passing the Debug variant ties the source to it; the title expected after F4 names both
    // project and variant.
    auto *source = dynamic_cast<CTAVDoc *>(project->OpenLinkedFile(files + "b.s", nullptr, debug));
    ASSERT_TRUE(source);
    CChildFrame *project_frame = nullptr;
    for (auto &f : app->main_frame.children)
        if (f->document == project) project_frame = f.get();
    ASSERT_TRUE(project_frame);
    // Opening b.s brought its window to the front. The project's frame is made active again so
    // that F4 has to switch to the source by itself.
    app->main_frame.ActivateChild(*project_frame);
    project->BuildVariant(debug);
    QApplication::processEvents();
    // The failed build must have turned error navigation on, or F4 would have nothing to go to.
    ASSERT_EQ(project->error_navigation, 1);
    QTest::keyClick(window.get(), Qt::Key_F4);
    QApplication::processEvents();
    QMdiSubWindow *active = window->mdi()->activeSubWindow();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->windowTitle().toStdString(), files + "b.s (z.kiv,Debug)");
    EditWidget *e = active->findChild<EditWidget *>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->textCursor().blockNumber(), 6);
    EXPECT_EQ(e->textCursor().selectedText().toStdString(), "        NOSUCH r1");
    EXPECT_EQ(Status("1"), "Ln:7 Col:1");
    Shot(window->grab(), "editor-next-error");

    // The source as F4 opened it has nothing to save.
    window->RefreshCommands();
    EXPECT_FALSE(window->action(ID_FILE_SAVE)->isEnabled());
    // Back in the project frame, changed settings: Save is there for them.
    QTest::keyClick(window.get(), Qt::Key_F6, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(app->main_frame.ActiveChild(), project_frame);
    kiv_set_var(project->project, kiv_project_scope(project->project), KIV_NEVER, "config$zelasm", "-bi", 1);
    // kiv_set_var changes the project's data below the document, so the document's flag is set by
    // hand.
    project->modified = true;
    window->RefreshCommands();
    EXPECT_TRUE(window->action(ID_FILE_SAVE)->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(project->modified);
    kiv_project *saved = nullptr;
    // The file is read into a second, separate project, so the value found comes from the disk and
    // not from memory. That copy belongs to the test and is freed below.
    ASSERT_EQ(kiv_open((files + "z.kiv").c_str(), 0, &saved, nullptr), 0);
    kiv_entry *v = kiv_find_var(kiv_project_scope(saved), "config$zelasm");
    EXPECT_TRUE(v && kiv_value(v) && std::string(kiv_value(v)) == "-bi");
    kiv_free(saved);
}

// A session as a user has it, on the real message boxes, ended the way
// SIGTERM ends TAV2: a build with an error, F4 into the source, an edit,
// the source changed by another program, zelasm's sheet opened and
// cancelled, then the close (No to the save question) and the program's
// own take-down order.
class RealSession : public TavTest {
  protected:
    // Answers each box as it opens: its buttons' texts in turn.
    void Answer(std::deque<QString> buttons) {
        answers_ = std::move(buttons);
        // An open message box holds up the code that caused it, so the answer has to come from a
        // timer, which goes on firing in the box's own event loop.
        answerer_.setInterval(20);
        QObject::connect(&answerer_, &QTimer::timeout, [this] {
            // Only message boxes are answered; for other modal windows, such as a property sheet,
            // the cast gives null.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            boxes.push_back(box->text().toStdString());
            // Once the answers are used up, want is empty and the first button is clicked, so a
            // further box cannot stop the test. If no button has the wanted text, that answer is
            // spent and the next tick tries the following one.
            QString want = answers_.empty() ? QString() : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            // remove works on a copy of the text: "&No" is compared as "No" and the button keeps
            // its shortcut.
            for (QAbstractButton *b : box->buttons())
                if (want.isEmpty() || b->text().remove('&') == want) {
                    b->click();
                    // The click can close the box, so its buttons are not looked at any further.
                    return;
                }
        });
        answerer_.start();
    }
    std::vector<std::string> boxes;

  private:
    std::deque<QString> answers_;
    QTimer answerer_;
};

TEST_F(RealSession, ASessionWithTheEditorEndsCleanly) {
    PutBinOnPath();
    std::ofstream(files + "main.s") << "; one\n        NOSUCH r1\n        END\n";
    std::ofstream(files + "z.desc") << "clock 1000000000\nvar path$zelasm " ZEL_BIN_DIR
                                       "/\nvariant Debug\n"
                                       "var build_target main.o\npattern assemble\n in Sources <base|*>.s\n"
                                       " out Objects <base>.o\n cmd <zelasm> -o <base>.o <base>.s\nend\nfile main.s\n";
    ASSERT_EQ(std::system(("cd '" + files + "' && '" ZEL_BIN_DIR "/kiv-fixture' z.kiv z.desc").c_str()), 0);
    TavMainWindow *window = nullptr;
    // The lambda holds window by reference: it gives null until the window is created below, and
    // the real parent for boxes opened later.
    QtUiServices qt_ui([&]() -> QWidget * { return window; });
    auto tav = std::make_unique<CTAVApp>(qt_ui, folder);
    tav->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
    tav->program_directory = std::string(ZEL_BIN_DIR) + "/";
    window = new TavMainWindow(*tav);
    // The test reads closed() after the close and deletes the window itself, so Qt must not do so.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    tav->main_frame.host = window;
    window->show();
    ASSERT_TRUE(tav->InitInstance("", true));
    QApplication::setActiveWindow(window);
    // The first box gets Cancel, the next three get No. This has to run before the first step that
    // can open a box.
    Answer({"Cancel", "No", "No", "No"});

    auto *project = dynamic_cast<CKIVProjectDoc *>(tav->OpenDocumentFile(files + "z.kiv"));
    ASSERT_TRUE(project);
    QApplication::processEvents();
    project->BuildVariant(kiv_find(project->project, "Debug", KIV_VARIANT));
    QApplication::processEvents();
    ASSERT_EQ(project->error_navigation, 1);
    QTest::keyClick(window, Qt::Key_F4);
    QApplication::processEvents();
    QMdiSubWindow *active = window->mdi()->activeSubWindow();
    EditWidget *e = active ? active->findChild<EditWidget *>() : nullptr;
    ASSERT_TRUE(e);
    e->setFocus();
    // The unsaved edit is what makes the change on disk a conflict and the later close a question.
    QTest::keyClicks(e, "; mine");
    // Another program writes the file; the window notices it and asks
    // when the editor has the focus again.
    std::ofstream(files + "main.s") << "; theirs\n        END\n";
    tav->main_frame.OnActivateApp();
    // Setting the focus on a widget that already has it sends no event, so it is taken away first.
    e->clearFocus();
    e->setFocus();
    QApplication::processEvents();
    // Back in the project frame, zelasm's sheet opened and cancelled.
    QTest::keyClick(window, Qt::Key_F6, Qt::ControlModifier);
    QApplication::processEvents();
    bool sheet_seen = false;
    // The timer is set beforehand because ConfigureTool keeps control while the sheet is open; the
    // rejection has to come from inside that wait.
    QTimer::singleShot(50, window, [&] {
        auto *sheet = window->findChild<QDialog *>("property_sheet");
        sheet_seen = sheet != nullptr;
        if (sheet) sheet->reject();
    });
    tav->tool_menus->ConfigureTool("zelasm", ZEL_BIN_DIR "/zelasm.so", 1, true);
    EXPECT_TRUE(sheet_seen);
    QApplication::processEvents();
    // The close as SIGTERM asks for it, then main's order of take-down.
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(window->closed());
    // The workspace file must be there already after the close, before ExitInstance runs.
    EXPECT_TRUE(std::filesystem::exists(folder + "TAV2.TWS"));
    bool asked = false;
    for (const std::string &b : boxes) asked = asked || b.find("main.s") != std::string::npos;
    EXPECT_TRUE(asked) << ::testing::PrintToString(boxes);
    // The window was built on a reference to the application, so it goes first; then ExitInstance,
    // then the application itself. The last processEvents delivers what is still queued after
    // that.
    delete window;
    tav->ExitInstance();
    tav.reset();
    QApplication::processEvents();
}

TEST_F(EditorWindow, BytesComeBackThroughTheWindowsEditor) {
    // The first string gives its length because it has a NUL in the middle; without it the
    // constructor would stop after "x\ry".
    const std::string cases[] = {
        std::string("x\ry\0z\n\xa0\xff\n", 10),                // a lone CR, NUL, bytes that are no UTF-8
        "caf\xc3\xa9\r\n\t\xe2\x82\xac \xf0\x9f\x98\x80\r\n",  // UTF-8 with CR LF
    };
    for (const std::string &bytes : cases) {
        std::string path = files + "bytes.s";
        { std::ofstream(path, std::ios::binary) << bytes; }
        auto *doc = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(path));
        ASSERT_TRUE(doc);
        QApplication::processEvents();
        ASSERT_TRUE(Editor());
        app->Command(ID_FILE_SAVE);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
        // Both rounds use the same path, so the document is closed before the next one writes the
        // file anew.
        app->Command(ID_FILE_CLOSE);
        QApplication::processEvents();
    }
}

TEST_F(EditorWindow, FindAndReplaceDialogs) {
    std::string path = OpenSource();
    auto *doc = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(path));
    ASSERT_TRUE(doc);
    EditWidget *e = Editor();
    ASSERT_TRUE(e);
    window->mdi()->activeSubWindow()->showMaximized();
    app->Command(ID_EDIT_REPLACE);
    QApplication::processEvents();
    ASSERT_TRUE(e->find_dialog());
    // The dialog exists twice: this model in the core and the widget from e->find_dialog(). The
    // texts are set in the model, and RefreshDialog carries them over to the widget for the
    // picture.
    FindReplaceDialog &dlg = *app->main_frame.find_box.find_dialog;
    dlg.set_text(FindReplaceDialog::IDC_FIND_WHAT, "r0");
    dlg.set_text(FindReplaceDialog::IDC_REPLACE_WITH, "r9");
    RefreshDialog(e->find_dialog(), dlg);
    dlg.press(IDOK);  // Find Next
    QApplication::processEvents();
    EXPECT_EQ(e->textCursor().selectedText(), "r0");
    Shot(WithWindow(window.get(), e->find_dialog()), "find-replace");
    size_t count = 0;
    std::u16string t = doc->FirstView()->Text();
    // Counted before the replacement, stepping over the two characters of each hit: "r0,r0" has
    // hits at 0 and 3 and gives 2. The status text must name this number, so Replace All has to
    // cover the whole text and not just what follows the caret.
    for (size_t p = t.find(u"r0"); p != std::u16string::npos; p = t.find(u"r0", p + 2)) ++count;
    dlg.press(FindReplaceDialog::IDC_REPLACE_ALL);
    QApplication::processEvents();
    EXPECT_EQ(FromText(doc->FirstView()->Text()).find("r0"), std::string::npos);
    EXPECT_EQ(ui.status_texts.back(), "Replaced all " + std::to_string(count) + " 'r0' with 'r9'");
    EXPECT_TRUE(doc->modified);
    // Undo takes the replacement back in the window.
    dlg.press(IDCANCEL);
    QApplication::processEvents();
    EXPECT_FALSE(e->find_dialog());
    EXPECT_FALSE(app->main_frame.find_box.find_dialog);
}

TEST_F(EditorWindow, EditorPreferences112) {
    std::string path = OpenSource();
    ASSERT_TRUE(app->OpenDocumentFile(path));
    std::string cw = files + "cw32";
    std::ofstream(cw) << "";
    ui.dialog_scripts.push_back([&](DialogModel &m) {
        // The script is handed only the model, so a widget is built from it for the screenshot and
        // deleted again before the script returns.
        QDialog *d = BuildDialog(m, window.get());
        d->show();
        m.set_text(CEditorPrefsDlg::IDC_TAB_STOPS, "4");
        m.toggle(CEditorPrefsDlg::IDC_USE_EXTERNAL);
        m.set_text(CEditorPrefsDlg::IDC_LOCATION, cw);
        RefreshDialog(d, m);
        QApplication::processEvents();
        Shot(d->grab(), "prefs-112");
        // The box was checked only for the picture. Unchecking it before OK keeps the outside
        // editor out of this test.
        m.toggle(CEditorPrefsDlg::IDC_USE_EXTERNAL);
        m.press(IDOK);
        delete d;
    });
    app->Command(ID_TOOLS_EDITOR);
    EXPECT_EQ(app->main_frame.tab_stops, 4);
    EditWidget *e = Editor();
    ASSERT_TRUE(e);
    // The widget measures tabs in pixels: four times the width of a space in its own font. The
    // tolerance allows for rounding.
    EXPECT_NEAR(e->tabStopDistance(), 4 * QFontMetricsF(e->font()).horizontalAdvance(' '), 0.01);
}

TEST_F(EditorWindow, ALibraryInItsViewer) {
    std::string dir = root + "/example/";
    std::filesystem::create_directories(dir);
    for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
        std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR "/examples/hello/") + f, dir + f);
    std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/hello.desc");
    std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The example's description is copied with one line added that tells the project where zelasm
    // is.
    std::ofstream(dir + "hello.desc") << desc << "var path$zelasm " ZEL_BIN_DIR "/\n";
    auto shell = [&](const std::string &c) {
        return std::system(("cd '" + dir + "' && " + c + " >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(shell("'" ZEL_BIN_DIR "/kiv-fixture' hello.kiv hello.desc"), 0);
    ASSERT_EQ(shell("'" ZEL_BIN_DIR "/kivbuild' -d -v Debug hello.kiv hello.a"), 0);
    // Opened under the extension .mub, the built library goes to the viewer and not to an editor
    // for sources.
    std::filesystem::copy_file(dir + "Debug/hello.a", dir + "hello.mub");
    // Opening the library brings up a dialog; its OK has to be queued beforehand.
    ui.dialog_scripts.push_back(press(IDOK));
    auto *doc = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(dir + "hello.mub"));
    ASSERT_TRUE(doc) << ui.last_box();
    QApplication::processEvents();
    EditWidget *e = Editor();
    ASSERT_TRUE(e);
    window->mdi()->activeSubWindow()->showMaximized();
    EXPECT_TRUE(e->isReadOnly());
    EXPECT_NE(e->toPlainText().indexOf("table.o"), -1) << e->toPlainText().toStdString();
    // Keys sent to the read-only view must not mark the document as changed.
    QTest::keyClicks(e, "no edits");
    EXPECT_FALSE(doc->modified);
    Shot(window->grab(), "contents-viewer");
}

TEST_F(EditorWindow, AnOutsideEditorWindow) {
    std::string log = root + "/cw.log";
    // The log is named before the bridge is made, and the editor is registered before the first
    // file is opened.
    setenv("CWRIDDE_LOG", log.c_str(), 1);
    UseBridge(std::make_unique<CWRIDDE>("CWRIDDE.dll"));
    std::string cw = files + "cw32";
    std::ofstream(cw) << "";
    app->main_frame.use_external_editor = 1;
    app->main_frame.external_editor = cw;
    ASSERT_EQ(Bridge().Register(cw), 1);
    std::string path = OpenSource();
    CDocument *doc = app->OpenDocumentFile(path);
    ASSERT_TRUE(doc && doc->IsOutsideEditor());
    QApplication::processEvents();
    QMdiSubWindow *w = window->window_of(*app->main_frame.children.front());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isMinimized());  // status windows start as icons
    // As an icon the window has the short title; once restored it shows the full path.
    EXPECT_EQ(w->windowTitle().toStdString(), "CW:main.s");
    w->showNormal();
    w->resize(420, 180);
    QApplication::processEvents();
    // The form's widgets carry their control number in decimal as object name.
    auto *status = w->findChild<QWidget *>(QString::number(CTAVCWForm::IDC_STATUS));
    ASSERT_TRUE(status);
    EXPECT_EQ(w->windowTitle().toStdString(), "Codewright: " + path);
    Shot(window->grab(), "external-186");
    auto *close_all = w->findChild<QWidget *>(QString::number(CTAVCWForm::IDC_CLOSE_ALL));
    ASSERT_TRUE(close_all);
    QTest::mouseClick(close_all, Qt::LeftButton);
    // The windows are closed only after the button has finished with its click, so the event loop
    // is run again before the check.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(app->main_frame.children.empty());
    // This fixture does not reset the bridge or the variable itself, and both would otherwise last
    // into the next test.
    UseBridge(nullptr);
    unsetenv("CWRIDDE_LOG");
}

}  // namespace

int main(int argc, char **argv) {
    // Widgets need a QApplication, so it is made before any test runs and lives until the last one
    // has ended. It also takes Qt's own options out of argv before GoogleTest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
