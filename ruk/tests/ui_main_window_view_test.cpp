// RUK's window offscreen, started on the simulator: every menu opened,
// the toolbars with their images, the standard windows at their default
// rectangles, a source window scrolled, the splash window clicked away,
// the box with custom buttons; screenshots under screenshots/ruk-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/help.h"
#include "gui/tests/scripted_ui.h"
#include "ruk/core/message_box.h"
#include "ruk/core/splash.h"
#include "ruk/ui/splash_window.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

struct RukView : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_view_" + std::to_string(::getpid()));
    std::unique_ptr<RukProgram> program;
    // Boxes are answered by their default and noted: the window layer's
    // fills of the execution window may report that they are not there yet.
    std::vector<std::string> boxes;
    QTimer sweep;

    RukView() {
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) viewtest::AnswerBox(w, boxes);
        });
        sweep.start(20);
    }

    void Start(const std::vector<std::string> &words) {
        fs::remove_all(dir);
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        ASSERT_NE(program->Start(words), 0);
        QApplication::processEvents();
        for (const std::string &b : boxes) std::printf("box: %s\n", b.c_str());
    }
    void TearDown() override {
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        fs::remove_all(dir);
    }
    RukMainWindow &window() { return *program->window; }
    QMdiSubWindow *Sub(StandardWindow w) { return window().subwindow_of(window().standard_view(w)); }
};

TEST_F(RukView, StartsOnTheSimulatorWithTheStandardWindows) {
    Start({"-nologo"});
    EXPECT_TRUE(program->app.target_connected);
    EXPECT_EQ(window().status_pane(1)->text().toStdString().find("zelulate") != std::string::npos, true);
    // The windows at their default rectangles in the client area.
    QSize area = window().mdi()->viewport()->size();
    for (StandardWindow w : {StandardWindow::Execution, StandardWindow::Console, StandardWindow::Command}) {
        QMdiSubWindow *s = Sub(w);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->isVisible());
        Rect r = DefaultWindowRect(w, area.width(), area.height());
        EXPECT_EQ(s->geometry(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top))
            << StandardWindowOf(w).title;
    }
    ASSERT_NE(Sub(StandardWindow::QevLog), nullptr);
    EXPECT_FALSE(Sub(StandardWindow::QevLog)->isVisible());
    EXPECT_EQ(window().standard_view(StandardWindow::Command)->lines.at(0), "ZELsd Command Interface");
    // The execution window cannot be closed; the console hides.
    EXPECT_FALSE(Sub(StandardWindow::Execution)->windowFlags() & Qt::WindowCloseButtonHint);
    Sub(StandardWindow::Console)->close();
    QApplication::processEvents();
    EXPECT_FALSE(Sub(StandardWindow::Console)->isVisible());
    window().action(32792)->trigger();  // View > Console shows it again
    QApplication::processEvents();
    EXPECT_TRUE(Sub(StandardWindow::Console)->isVisible());
    // Toolbars: every button with a real image; the Ossia tools hidden.
    for (QToolBar *bar : {window().toolbar(), window().mini_toolbar(0)})
        for (QAction *a : bar->actions()) {
            if (a->objectName().startsWith("command_")) {
                EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
            }
        }
    EXPECT_TRUE(window().mini_toolbar(0)->isVisible());
    EXPECT_FALSE(window().mini_toolbar(1)->isVisible());
    EXPECT_EQ(window().context_box()->count(), 1);
    EXPECT_EQ(window().context_box()->currentText(), "ZEL");
    // In context 0 with no image: Load Image is enabled; Go is not (the
    // program state refuses it) and neither is Stop.
    EXPECT_EQ(program->frame->processor_context, 0);
    window().RefreshCommands();
    EXPECT_TRUE(window().action(32814)->isEnabled());
    EXPECT_FALSE(window().action(32804)->isEnabled());
    EXPECT_FALSE(window().action(32813)->isEnabled());
    Shot(&window(), "main");
}

TEST_F(RukView, EveryMenuOpens) {
    Start({"-nologo"});
    window().resize(1100, 760);
    int n = 0;
    for (QAction *top : window().menuBar()->actions()) {
        QMenu *menu = top->menu();
        ASSERT_NE(menu, nullptr);
        QString name = menu->objectName().mid(5);
        // Opened under its title, as a click on the title opens it.
        menu->popup(window().menuBar()->mapToGlobal(window().menuBar()->actionGeometry(top).bottomLeft()));
        QApplication::processEvents();
        ASSERT_TRUE(menu->isVisible()) << name.toStdString();
        EXPECT_GT(menu->actions().size(), 2);
        for (QAction *a : menu->actions())
            EXPECT_TRUE(a->isSeparator() || a->menu() || a->objectName().startsWith("command_") ||
                        a->objectName().startsWith("window_"))
                << a->text().toStdString();
        // A shot of the menu under its title.
        QPixmap shot(window().width(), window().height());
        shot.fill(Qt::white);
        window().render(&shot);
        QPainter p(&shot);
        QPoint at = menu->mapToGlobal(QPoint(0, 0)) - window().mapToGlobal(QPoint(0, 0));
        menu->render(&p, at);
        p.end();
        const char *dir = std::getenv("ZEL_SCREENSHOTS");
        ASSERT_NE(dir, nullptr);
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QString("%1/ruk-menu-%2.png").arg(dir, name)));
        menu->close();
        QApplication::processEvents();
        ++n;
    }
    EXPECT_EQ(n, 8);
    // The Go item of the Execute menu follows the rule after the refresh.
    QMenu *execute = window().menuBar()->findChild<QMenu *>("menu_execute");
    ASSERT_NE(execute, nullptr);
    program->app.busy = 1;
    window().RefreshMenu(execute);
    EXPECT_FALSE(window().action(32804)->isEnabled());
    program->app.busy = 0;
}

// A source file of 120 lines from a scripted fill: the view asks, shows
// marks and highlights, and scrolls.
TEST_F(RukView, ASourceWindowScrolls) {
    Start({"-nologo"});
    CStaticDoc doc;
    QSize area = window().mdi()->viewport()->size();
    LineView *right = window().CreateTwoPaneWindow("Source: demo.s", {40, 40, area.width() - 40, area.height() - 40},
                                                   doc, 1, 3, 1);
    ASSERT_NE(right, nullptr);
    VntWindow *record = program->app.front_end.AllocWindowRecord(WT_Source, 0, 2250, 38400);
    record->title = "demo.s";
    record->line_count = 120;
    right->holder.record = record;
    record->owner = &right->holder;
    right->holder.shows_source = true;
    std::vector<int32_t> asked;
    LineLayerCalls saved = program->env.calls;
    program->env.calls.fill = [&, record](VntWindow *r, int32_t first, int32_t *count) {
        if (r != record) return saved.fill(r, first, count);
        asked.push_back(first);
        Vnt_EmptyBuffer(&r->names);
        Vnt_EmptyBuffer(&r->values);
        int n = 0;
        for (int line = first; line < first + *count && line <= 120; ++line, ++n) {
            std::string name = (line % 10 == 3 ? "%1" : "") + std::to_string(line);
            std::string value = line % 4 == 0 ? "; step " + std::to_string(line / 4)
                                              : "\tadd\tr" + std::to_string(line % 8) + ", r1, #" + std::to_string(line);
            Vnt_AppendLine(&r->names, name);
            Vnt_AppendLine(&r->values, value);
        }
        r->filled = n;
        r->first_filled = first;
        *count = n;
        return 0;
    };
    program->env.calls.scroll = [](VntWindow *, int32_t, int32_t) { return 0; };
    right->Refill();
    ASSERT_EQ(asked.at(0), 1);
    EXPECT_EQ(right->GoToLine(80), 1);
    right->AddHighlight(kCurrentPositionKey, 80, 0, MakeRGB(0, 255, 0));
    QApplication::processEvents();
    EXPECT_EQ(asked.back(), right->scroll_y / right->line_height + 1);
    EXPECT_GT(window().widget_of(right)->verticalScrollBar()->value(), 0);
    EXPECT_EQ(right->GetLine(80), "\tadd\tr1, r1, #81");
    window().widget_of(right)->setFocus();
    QApplication::processEvents();
    Shot(window().subwindow_of(right), "source");
    window().CloseWindowOf(right);
    program->env.calls = saved;
}

// A tab length of 0 read from the profile paints at stops of 8, as the
// view's columns count, instead of dividing by it.
TEST_F(RukView, ATabLengthOfZeroPaintsAtStopsOfEight) {
    Start({"-nologo"});
    program->app.settings.tab_length = 0;
    CStaticDoc doc;
    LineView *v = window().CreateSingleViewWindow("Tabs", {10, 10, 500, 200}, doc, 1, 0, 1, -1);
    ASSERT_NE(v, nullptr);
    v->SetLines({"\tMOV\tr0, #1"});
    QImage shot = window().widget_of(v)->viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const int y0 = v->line_height / 4, y1 = v->line_height * 3 / 4;
    int first_ink = -1;
    for (int x = 0; x < shot.width() && first_ink < 0; ++x)
        for (int y = y0; y < y1; ++y)
            if (shot.pixel(x, y) != shot.pixel(0, y)) {
                first_ink = x;
                break;
            }
    EXPECT_GT(first_ink, 7 * v->char_width);  // antialiased glyphs may start a pixel early
    EXPECT_LT(first_ink, 9 * v->char_width);
    window().CloseWindowOf(v);
}

TEST_F(RukView, TheSplashGoesAfterAClick) {
    Start({});
    ASSERT_TRUE(program->splash);
    EXPECT_TRUE(program->splash->isVisible());
    EXPECT_EQ(program->splash->findChild<QLabel *>("title_line")->text().isEmpty(), false);
    Shot(program->splash, "splash");
    QTest::mouseClick(program->splash->image(), Qt::LeftButton);
    program->app.OnIdle(0);
    QApplication::processEvents();
    EXPECT_FALSE(program->splash);
    EXPECT_FALSE(program->app.splash);
}

// Showing a window may run the event loop: an idle pass that falls into
// the splash's show, even one after a click, leaves the window whole and
// removes it once the show has returned.
TEST_F(RukView, AnIdlePassDuringTheSplashShowWaitsForIt) {
    struct IdleOnShow : QObject {
        RukView *test = nullptr;
        int passes = 0;
        bool eventFilter(QObject *o, QEvent *e) override {
            if (e->type() == QEvent::Show && o->objectName() == "splash" && test->program) {
                ++passes;
                test->program->app.OnIdle(0);  // within the 2000 ms: it stays
                EXPECT_TRUE(test->program->app.splash);
                CSplashDlg::OnImageClicked(test->program->app);
                test->program->app.OnIdle(0);  // expired: removal asked for
            }
            return false;
        }
    } filter;
    filter.test = this;
    qApp->installEventFilter(&filter);
    Start({});
    qApp->removeEventFilter(&filter);
    EXPECT_EQ(filter.passes, 1);
    EXPECT_FALSE(program->splash);
    EXPECT_FALSE(program->app.splash);
}

TEST_F(RukView, ACustomBoxIsLaidOutFromItsDialogUnits) {
    Start({"-nologo"});
    CMessageDlg box(program->ui.Metrics(), "Initialise Error",
                    "The Debugger failed to initialise QEV target \"zelulate.so\"\n\n", gui::MB_ICONEXCLAMATION, 3,
                    {"Retry", "Configure", "Quit Debugger"});
    QDialog *d = program->ui.BuildCustomBox(box.layout(), &window());
    d->show();
    QApplication::processEvents();
    auto buttons = d->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 3);
    for (QPushButton *b : buttons) EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()));
    Shot(d, "custom-box");
    QTest::mouseClick(d->findChild<QPushButton *>("button_2"), Qt::LeftButton);
    EXPECT_EQ(d->result(), 2);
    delete d;
}

// The window, with a pop-up of its own drawn where it stands.
void ShotWith(QWidget *window, QWidget *popup, const std::string &name) {
    QPixmap shot(window->width(), window->height());
    shot.fill(Qt::white);
    window->render(&shot);
    QPainter p(&shot);
    popup->render(&p, popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)));
    p.end();
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(QString("%1/ruk-%2.png").arg(dir, QString::fromStdString(name))));
}

TEST_F(RukView, ButtonsHaveToolTipsAndTheStatusBarShowsThem) {
    Start({"-nologo"});
    window().resize(1100, 760);
    QApplication::processEvents();
    // Every button of the three bars: the command's text without its marks
    // and key.
    for (QToolBar *bar : {window().toolbar(), window().mini_toolbar(0), window().mini_toolbar(1)})
        for (QAction *a : bar->actions()) {
            if (!a->objectName().startsWith("command_")) continue;
            const int id = a->objectName().mid(8).toInt();
            std::string text = CMainFrame::CommandText(id);
            text = text.substr(0, text.find('\t'));
            text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
            EXPECT_FALSE(text.empty()) << id;
            EXPECT_EQ(a->toolTip().toStdString(), text) << id;
            EXPECT_EQ(a->statusTip().toStdString(), text) << id;
        }
    // The pointer over Go: the tip, and the same text in the status bar.
    QWidget *go = window().toolbar()->widgetForAction(window().action(32804));
    ASSERT_NE(go, nullptr);
    const QPoint centre = go->rect().center();
    QEnterEvent enter(centre, go->mapTo(&window(), centre), go->mapToGlobal(centre));
    QApplication::sendEvent(go, &enter);
    EXPECT_EQ(window().statusBar()->currentMessage().toStdString(), "Go");
    QHelpEvent tip(QEvent::ToolTip, centre, go->mapToGlobal(centre));
    QApplication::sendEvent(go, &tip);
    QApplication::processEvents();
    EXPECT_EQ(QToolTip::text().toStdString(), "Go");
    QWidget *label = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) label = w;
    ASSERT_NE(label, nullptr);
    ShotWith(&window(), label, "toolbar-tooltip");
    QToolTip::hideText();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(go, &leave);

    // A highlighted menu item: its text in the status bar.
    QMenu *execute = window().menuBar()->findChild<QMenu *>("menu_execute");
    ASSERT_NE(execute, nullptr);
    execute->popup(window().mapToGlobal(QPoint(300, 30)));
    QApplication::processEvents();
    QTest::keyClick(execute, Qt::Key_Down);  // as the keys walk the items
    QApplication::processEvents();
    ASSERT_NE(execute->activeAction(), nullptr);
    EXPECT_FALSE(execute->activeAction()->statusTip().isEmpty());
    EXPECT_EQ(window().statusBar()->currentMessage(), execute->activeAction()->statusTip());
    execute->close();
}

TEST_F(RukView, APopupMenuShowsItsOwnTexts) {
    Start({"-nologo"});
    window().resize(1100, 760);
    QApplication::processEvents();
    LineViewWidget *w = window().widget_of(window().standard_view(StandardWindow::Execution));
    ASSERT_NE(w, nullptr);
    std::vector<std::string> texts;
    bool shown = false;
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) return;
        shown = true;
        for (QAction *a : menu->actions())
            if (!a->isSeparator()) texts.push_back(a->text().toStdString());
        ShotWith(&window(), menu, "context-menu");
        menu->close();
    });
    QTest::mouseClick(w->viewport(), Qt::RightButton, {}, QPoint(60, 8));
    QApplication::processEvents();
    ASSERT_TRUE(shown);
    auto has = [&](const char *t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("Edit &Breakpoint...")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("&Open file")) << ::testing::PrintToString(texts);
    EXPECT_FALSE(has("Set or Edit Brea&kpoint..."));
    // The menu bar keeps its own.
    EXPECT_EQ(window().action(32802)->text().toStdString(), "Set or Edit Brea&kpoint...");
}

// The toolkit takes "-session name" as its own; RUK reads it all the same,
// and the toolkit's other options stay the toolkit's.
TEST(ProgramWords, TheSessionComesBackTheToolkitsOptionsDoNot) {
    using W = std::vector<std::string>;
    struct Case {
        W given, left, words;
    } cases[] = {
        {{"-session", "T"}, {}, {"-session", "T"}},
        {{"-nologo", "-session", "T", "img.elf", "a"},
         {"-nologo", "img.elf", "a"},
         {"-nologo", "-session", "T", "img.elf", "a"}},
        {{"-style", "fusion", "-session=T", "-nologo"}, {"-nologo"}, {"-session", "T", "-nologo"}},
        {{"-debug", "x.elf"}, {"-debug", "x.elf"}, {"-debug", "x.elf"}},
        {{"-session"}, {}, {"-session"}},  // RUK's own warning names it
    };
    for (const Case &c : cases) EXPECT_EQ(ProgramWords(c.given, c.left), c.words) << ::testing::PrintToString(c.given);
}

// Each step of the splash bitmap that fails is told once, with its own
// text, and no splash window is made; the shipped one loads.
TEST(SplashBitmap, EachFailingStepIsToldOnceAndNoSplashIsMade) {
    const fs::path d = fs::path(::testing::TempDir()) / ("ruk_splash_" + std::to_string(::getpid()));
    struct Case {
        const char *file, *content, *text, *caption;
    } cases[] = {
        {nullptr, "", "Could not find Bitmap Resource", "Resource Missing"},
        {"SplashBitmap.png", "", "Could not load Bitmap Resource", "Resource Error"},
        {"SplashBitmap.png", "no image at all", "Could not lock Bitmap Resource", "Resource Error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        fs::remove_all(d);
        fs::create_directories(d);
        if (c.file) std::ofstream(d / c.file) << c.content;
        gui::ScriptedUi ui;
        QtSplashResources resources(d.string() + "/");
        CSplashDlg splash(ui, resources);
        EXPECT_FALSE(splash.bitmap_loaded);
        EXPECT_FALSE(splash.CreateSplash());
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.text);
        EXPECT_EQ(ui.boxes[0].caption, c.caption);
        EXPECT_EQ(ui.boxes[0].style & 0xF0u, unsigned(gui::MB_ICONEXCLAMATION));
    }
    fs::remove_all(d);
    gui::ScriptedUi ui;
    QtSplashResources shipped(ZEL_BIN_DIR "/");
    CSplashDlg splash(ui, shipped);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(splash.bitmap_loaded);
    EXPECT_GT(splash.src_width, 0);
    EXPECT_GT(splash.src_height, 0);
}

// F1 in an input dialog asks the help of its caption's topic.
TEST_F(RukView, F1InTheInputDialogsAsksTheirHelp) {
    Start({"-nologo"});
    window().resize(1100, 760);
    QApplication::processEvents();
    struct Case {
        int command;
        const char *dialog;
        uintptr_t topic;
    } cases[] = {{32810, "dialog_125", 24}, {32820, "dialog_106", 18}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        help_clear();
        bool seen = false;
        QTimer::singleShot(50, [&] {
            for (QWidget *t : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<QDialog *>(t);
                if (!d || !d->isVisible() || d->objectName() != c.dialog) continue;
                seen = true;
                QLineEdit *edit = d->findChild<QLineEdit *>();
                ASSERT_NE(edit, nullptr);
                QTest::keyClick(edit, Qt::Key_F1);
                QApplication::processEvents();
                d->reject();
            }
        });
        window().action(c.command)->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(seen);
        const auto log = help_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].context, c.topic);
        EXPECT_NE(log[0].file.find("RUK.hlp"), std::string::npos) << log[0].file;
    }
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
