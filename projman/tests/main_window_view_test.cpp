// The TAV2 window offscreen: menus, toolbar docking, the Find Text box,
// the small dialogs and MDI children, with screenshots for a person to see.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/core/find_dialog.h"
#include "gui/qt/dialog_view.h"
#include "projman/tests/window_fixture.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Pending events run before the grab so that the picture shows the finished layout. A missing
// ZEL_SCREENSHOTS fails the test but returns only from here, so the caller carries on.
void Shot(QWidget *w, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    QApplication::processEvents();
    QString path = QString("%1/tav2-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

class ViewTest : public WindowTest {
  protected:
    // Sets what the tests below rely on in the app, before they use it.
    void Prepare(CTAVApp &a) override {
        a.program_directory = "/opt/zel/bin/";
        // The About box shows this text after the build number, and the test there expects it to
        // begin with "Qt v6.".
        a.toolkit_text = std::string("Qt v") + qVersion();
        a.register_kinds = [](CTAVApp &x) { InstallKinds(x); };
    }
};

}  // namespace

TEST_F(ViewTest, MainWindowAndEachMenu) {
    window->RefreshCommands();  // as the idle refresh does
    Shot(window.get(), "main-empty");
    EXPECT_EQ(window->action(ID_FILE_NEW)->text(), "&New...");
    EXPECT_EQ(window->action(ID_FILE_NEW)->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(window->action(ID_STOP_BUILD)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Pause));
    EXPECT_EQ(window->action(ID_BUILD)->toolTip(), "Build");
    QStringList names;
    for (QAction *top : window->menuBar()->actions()) {
        QMenu *menu = top->menu();
        ASSERT_NE(menu, nullptr);
        // Texts and enabled states are refreshed before the popup, so both the picture and the
        // later checks see current values.
        window->RefreshMenu(menu);
        menu->popup(window->mapToGlobal(QPoint(20, 30)));
        QApplication::processEvents();
        // "&File" becomes "file", which serves as the picture's name and as the entry in the list
        // compared below, so the order of the menu bar is checked too.
        QString name = top->text().remove('&').toLower();
        names << name;
        Shot(menu, "menu-" + name.toStdString());
        menu->hide();
    }
    EXPECT_EQ(names, (QStringList{"file", "edit", "view", "project", "tools", "window", "help"}));
    EXPECT_TRUE(window->action(ID_FILE_OPEN)->isEnabled());
    EXPECT_FALSE(window->action(ID_BUILD)->isEnabled());  // nobody answers it yet
    EXPECT_FALSE(window->action(ID_EDIT_UNDO)->isEnabled());
    EXPECT_FALSE(window->action(ID_WINDOW_CASCADE)->isEnabled());  // no children
    // Nothing to save without a document.
    EXPECT_FALSE(window->action(ID_FILE_SAVE)->isEnabled());
    EXPECT_FALSE(window->action(ID_FILE_SAVE_ALL)->isEnabled());
    // Every toolbar button shows an image.
    for (int id : ToolbarButtons()) {
        // An entry of 0 names no command, so it has no action and no icon to check.
        if (id) {
            EXPECT_FALSE(window->action(id)->icon().isNull()) << id;
        }
    }
    // With no recent files the first entry stays as a placeholder text, and the one after it is
    // hidden.
    EXPECT_EQ(window->action(ID_FILE_MRU_FILE1)->text(), "Recent File");
    EXPECT_FALSE(window->action(ID_FILE_MRU_FILE1 + 1)->isVisible());
    EXPECT_TRUE(window->action(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(ViewTest, ToolbarDockedLeftShowsTheFindButton) {
    QToolBar *bar = window->toolbar();
    // The button is the widget the toolbar made for the action, so it has to be asked for through
    // the bar.
    QWidget *find_button = bar->widgetForAction(window->find_button_action());
    ASSERT_NE(find_button, nullptr);
    EXPECT_EQ(bar->actions().size(), 23);  // the 22 entries and the box over the Find button
    EXPECT_EQ(bar->actions().indexOf(window->find_button_action()), 8);
    // isVisibleTo tells whether the widget would show if the window did, so the result does not
    // hang on the window itself being visible. The box and the button take turns: one shows while
    // the other is hidden.
    EXPECT_TRUE(window->find_box()->isVisibleTo(window.get()));
    EXPECT_FALSE(find_button->isVisibleTo(window.get()));
    // Adding a toolbar the window already has moves it to the new area. Events are processed
    // before the checks so that the change has taken effect.
    window->addToolBar(Qt::LeftToolBarArea, bar);
    QApplication::processEvents();
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_FALSE(window->find_box()->isVisibleTo(window.get()));
    EXPECT_TRUE(find_button->isVisibleTo(window.get()));
    Shot(window.get(), "toolbar-left");
    // Moving the bar back shows that the swap works in both directions.
    window->addToolBar(Qt::TopToolBarArea, bar);
    QApplication::processEvents();
    EXPECT_TRUE(window->find_box()->isVisibleTo(window.get()));
    EXPECT_FALSE(find_button->isVisibleTo(window.get()));
}

TEST_F(ViewTest, SixteenSearchesTyped) {
    QLineEdit *edit = window->find_box()->lineEdit();
    for (int i = 1; i <= 16; ++i) {
        // Typed keys go into the text already there, so without clearing the second search would
        // be "text1text2".
        edit->clear();
        QTest::keyClicks(edit, QString("text%1").arg(i));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The list keeps 15 entries with the newest first. After 16 searches text16 is at index 0,
    // text2 at index 14, and text1 has dropped out.
    EXPECT_EQ(window->find_box()->count(), 15);
    EXPECT_EQ(window->find_box()->itemText(0), "text16");
    EXPECT_EQ(window->find_box()->itemText(14), "text2");
    EXPECT_EQ(app->main_frame.find_box.find_text, "text16");
    EXPECT_EQ(ui.beeps, 16);  // no view searches yet
}

TEST_F(ViewTest, PreferencesDialog) {
    CPreferencesDlg model(ui, app->option_word, "/opt/zel/Template/");
    // The model is filled before the dialog is built from it, so the controls start with its
    // values.
    model.OnInit();
    QDialog *d = gui::BuildDialog(model, window.get());
    EXPECT_EQ(d->objectName(), "dialog_126");
    d->show();
    auto *force = d->findChild<QCheckBox *>("1016");
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(force->text(), "&Force overwriting of existing project files");
    EXPECT_TRUE(d->findChild<QCheckBox *>("1172")->isChecked());
    // Two clicks leave this box as it began, so it must make no difference to the option word.
    force->click();
    force->click();
    d->findChild<QCheckBox *>("1184")->click();
    auto *dir = d->findChild<QLineEdit *>("1142");
    dir->clear();
    QTest::keyClicks(dir, "/srv/templates");
    Shot(d, "prefs-126");
    // Button "1" is OK; it ends the model with IDOK, and the new options can then be read from it.
    d->findChild<QPushButton *>("1")->click();
    EXPECT_TRUE(model.ended());
    EXPECT_EQ(model.result(), gui::IDOK);
    // The expected word is 32 + 256 = 288, which is what the starting options and the single click
    // on box 1184 come to.
    EXPECT_EQ(model.option_word, 32 | 0x100);
    // The path was typed without a final slash, and the model adds one.
    EXPECT_EQ(model.template_dir, "/srv/templates/");
    // The dialog has the window as its parent and would otherwise outlive the model on this stack
    // frame.
    delete d;
}

TEST_F(ViewTest, AboutSplashAndInputDialogs) {
    CTAVAboutDlg about(app->branding, app->toolkit_text);
    QDialog *a = gui::BuildDialog(about, window.get());
    a->show();
    EXPECT_EQ(a->findChild<QLabel *>("1010")->text(), "ZEL Project Manager");
    // The test stops at "v6." so that any Qt 6 release passes.
    EXPECT_TRUE(a->findChild<QLabel *>("1012")->text().startsWith("Build number 128 Qt v6."));
    EXPECT_FALSE(a->findChild<QLabel *>("1016")->pixmap().isNull());
    Shot(a, "about-100");
    delete a;

    bool clicked = false;
    // The callback is the splash's only link back to the test: the button press has to reach it
    // through the model.
    gui::CSplashDlg splash(app->branding.String(1), app->branding.String(3), app->branding.Icon(104),
                           [&] { clicked = true; });
    QDialog *s = gui::BuildDialog(splash, window.get());
    s->show();
    Shot(s, "splash-102");
    s->findChild<QPushButton *>("1007")->click();
    EXPECT_TRUE(clicked);
    delete s;

    gui::CLabelledInputDlg input;
    input.m_strCaption = "Go To Line";
    input.m_strPrompt = "Line number";
    input.m_strText = "12";
    // Caption, prompt and text are set before OnInit, and the dialog is built after it, so all
    // three are in place when it shows.
    input.OnInit();
    QDialog *i = gui::BuildDialog(input, window.get());
    i->show();
    EXPECT_EQ(i->windowTitle(), "Go To Line");
    auto *edit = i->findChild<QLineEdit *>("167");
    // The starting text is selected as a whole, so typing 345 replaces it; otherwise the result
    // would hold both numbers.
    EXPECT_EQ(edit->selectedText(), "12");
    QTest::keyClicks(edit, "345");
    Shot(i, "input-125");
    i->findChild<QPushButton *>("1")->click();
    EXPECT_EQ(input.text(gui::CLabelledInputDlg::IDC_EDIT), "345");
    EXPECT_EQ(input.result(), gui::IDOK);
    delete i;
}

TEST_F(ViewTest, FindAndReplaceForms) {
    std::vector<gui::FindReplaceDialog::Action> seen;
    for (bool find_only : {true, false}) {
        // The find box owns the model and hands out a reference. Each round deletes its dialog
        // before the next call to OpenDialog.
        auto &model = app->main_frame.find_box.OpenDialog(find_only);
        model.on_action = [&](gui::FindReplaceDialog::Action a) { seen.push_back(a); };
        QDialog *d = gui::BuildDialog(model, window.get());
        d->show();
        QTest::keyClicks(d->findChild<QLineEdit *>("1152"), "label");
        if (!find_only) QTest::keyClicks(d->findChild<QLineEdit *>("1153"), "name");
        Shot(d, find_only ? "find" : "replace");
        // Button "1" is Find Next in the find form, and 1025 is Replace All in the replace form.
        d->findChild<QPushButton *>(find_only ? "1" : "1025")->click();
        EXPECT_TRUE(d->isVisible());  // modeless: stays open
        // Button "2" closes the dialog and reports Terminate, so each round adds two actions to
        // seen.
        d->findChild<QPushButton *>("2")->click();
        EXPECT_FALSE(d->isVisible());
        // The text can still be read from the model after the dialog has closed.
        EXPECT_EQ(model.find_text(), "label");
        delete d;
    }
    using A = gui::FindReplaceDialog::Action;
    EXPECT_EQ(seen, (std::vector{A::FindNext, A::Terminate, A::ReplaceAll, A::Terminate}));
}

TEST_F(ViewTest, TwoChildrenCascadedTiledAndCycled) {
    CDocument *a = app->OpenDocumentFile(MakeFile("one.s"));
    CDocument *b = app->OpenDocumentFile(MakeFile("two.s"));
    ASSERT_TRUE(a && b);
    QApplication::processEvents();
    ASSERT_EQ(window->mdi()->subWindowList().size(), 2);
    // The newest child is at the front of children, so one.s, opened first, is at index 1.
    QMdiSubWindow *wa = window->window_of(*app->main_frame.children[1]);
    QMdiSubWindow *wb = window->window_of(*app->main_frame.children[0]);
    EXPECT_EQ(window->mdi()->activeSubWindow(), wb);
    EXPECT_EQ(wb->windowTitle(), "two.s");
    // A new frame takes a good share of the area.
    QSize area = window->mdi()->viewport()->size();
    EXPECT_GE(wb->width(), area.width() * 2 / 3);
    EXPECT_GE(wb->height(), area.height() * 2 / 3);
    // Cascade is disabled while there are no children, and triggering a disabled action does
    // nothing, so the commands are refreshed first.
    window->RefreshCommands();
    window->action(ID_WINDOW_CASCADE)->trigger();
    QApplication::processEvents();
    // Cascaded windows overlap, have the same size and different top left corners, and stay inside
    // the area.
    EXPECT_TRUE(wa->geometry().intersects(wb->geometry()));
    EXPECT_NE(wa->geometry().topLeft(), wb->geometry().topLeft());
    EXPECT_EQ(wa->size(), wb->size());
    EXPECT_GE(wa->width(), area.width() * 2 / 3);
    EXPECT_TRUE(window->mdi()->viewport()->rect().contains(wa->geometry()));
    EXPECT_TRUE(window->mdi()->viewport()->rect().contains(wb->geometry()));
    Shot(window.get(), "cascade");
    // The Window menu lists both, the active one checked.
    QMenu *menu = window->menuBar()->findChild<QMenu *>("menu_window");
    ASSERT_TRUE(menu);
    // The signal is sent by hand to fill the window list as opening the menu would, without
    // showing it yet.
    emit menu->aboutToShow();
    QStringList listed;
    QString checked;
    // Window entries are told apart from the menu's fixed commands by their object name.
    for (QAction *x : menu->actions())
        if (x->objectName() == "window_entry") {
            listed << x->text();
            if (x->isChecked()) checked = x->text();
        }
    // The entries are numbered in the order of opening, the reverse of the order in children.
    EXPECT_EQ(listed, (QStringList{"&1 one.s", "&2 two.s"}));
    EXPECT_EQ(checked, "&2 two.s");
    EXPECT_TRUE(window->action(ID_WINDOW_CASCADE)->isEnabled());
    menu->popup(window->menuBar()->mapToGlobal(window->menuBar()->actionGeometry(menu->menuAction()).bottomLeft()));
    QApplication::processEvents();
    // A popup is a top-level window of its own, so a grab of the main window leaves it out and it
    // has to be painted in.
    QPixmap shot = window->grab();
    {
        // The block ends the painter before the picture is saved.
        QPainter p(&shot);
        // The difference of the two global origins is the menu's place in the window. A menu at
        // (120, 50) over a window at (100, 20) is drawn at (20, 30).
        p.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), menu->grab());
    }
    // This picture bypasses Shot, so the variable is checked again; the directory exists because
    // the cascade picture was saved there before.
    ASSERT_NE(std::getenv("ZEL_SCREENSHOTS"), nullptr);
    EXPECT_TRUE(shot.save(QString("%1/tav2-window-menu.png").arg(std::getenv("ZEL_SCREENSHOTS"))));
    menu->hide();
    // Choosing an entry activates its window; the menu stays one list.
    for (QAction *x : menu->actions())
        if (x->text() == "&1 one.s") x->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window->mdi()->activeSubWindow(), wa);
    // A second opening must replace the old entries: the count has to stay 2 and not grow to 4.
    emit menu->aboutToShow();
    int entries = 0;
    for (QAction *x : menu->actions()) entries += x->objectName() == "window_entry";
    EXPECT_EQ(entries, 2);
    // With two windows Ctrl+F6 switches to the other one, so this press goes from one.s to two.s
    // and the later press goes back.
    QTest::keyClick(window->mdi(), Qt::Key_F6, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(window->mdi()->activeSubWindow(), wb);
    window->action(ID_WINDOW_TILE_HORZ)->trigger();
    QApplication::processEvents();
    // Tiled windows share no area, unlike the cascaded ones above.
    EXPECT_FALSE(wa->geometry().intersects(wb->geometry()));
    Shot(window.get(), "tiled");
    QTest::keyClick(window->mdi(), Qt::Key_F6, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(window->mdi()->activeSubWindow(), wa);
    // The core's active child has to follow the activation made in the widgets.
    EXPECT_EQ(app->main_frame.ActiveChild()->document, a);
    EXPECT_TRUE(window->windowTitle().endsWith("one.s"));
    // Closing a child goes through the core.
    wa->close();
    QApplication::processEvents();
    // Both sides must drop the child: the core's frame list and the area's subwindow list.
    EXPECT_EQ(app->main_frame.children.size(), 1u);
    EXPECT_EQ(window->mdi()->subWindowList().size(), 1);
}

// Taking the window down with two children, where the window system
// activates the remaining child as the first goes (as X does).
TEST_F(ViewTest, TheWindowGoesWhileTheWindowSystemActivatesAChild) {
    ASSERT_TRUE(app->OpenDocumentFile(MakeFile("one.s")));
    ASSERT_TRUE(app->OpenDocumentFile(MakeFile("two.s")));
    QApplication::processEvents();
    QMdiArea *mdi = window->mdi();
    ASSERT_EQ(mdi->subWindowList().size(), 2);
    int reactivated = 0;
    // Stands in for the window system: when the area reports that no window is active, it
    // activates the first one left in the list.
    QObject::connect(mdi, &QMdiArea::subWindowActivated, [mdi, &reactivated](QMdiSubWindow *w) {
        if (w || reactivated) return;
        for (QMdiSubWindow *other : mdi->subWindowList()) {
            // Counted before the activation because setActiveSubWindow can emit the signal again,
            // and the test at the top then returns at once.
            ++reactivated;
            mdi->setActiveSubWindow(other);
            return;
        }
    });
    // The window is destroyed here, while the counter that the lambda refers to is still in scope.
    window.reset();
    // A count of 1 proves that the activation really happened during the teardown; at 0 the test
    // would have passed without trying it.
    EXPECT_EQ(reactivated, 1);
    // The app then ends its run with the window already gone.
    app->ExitInstance();
}

// Qt's application object must outlive every widget and end before exit.
int main(int argc, char **argv) {
    // Qt takes its own options out of argv first, which leaves the rest for GoogleTest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
