// RUK's configuration sheets offscreen on the simulator: every page of the
// Debugger Configuration sheet shown and clicked, a page that refuses to be
// left keeps its tab, Add through the driver file dialog, Cancel leaving
// the settings, and the Corvex sheet.  Screenshots under
// screenshots/ruk-config-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ruk/core/config_commands.h"
#include "ruk/core/config_sheet.h"
#include "platform/dynlib.h"
#include "ruk/core/target_page.h"
#include "ruk/tests/test_driver.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/config_sheet_dialog.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;
using viewtest::Shot;

// The call that opens a sheet returns only after the sheet has closed, so a test cannot drive it
// from the next line. It first stores a script in on_sheet, on_file or on_other; the sweep timer
// finds the visible dialog and starts the script while the opening call is still waiting. A script
// therefore has to end by closing its dialog. Message boxes go to AnswerBox, and the tests read
// their texts from boxes.
struct RukConfig : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_config_view_" + std::to_string(::getpid()));
    std::unique_ptr<RukProgram> program;
    std::vector<std::string> boxes;
    QTimer sweep;
    // What to do with the sheet and with the next file dialog.
    std::function<void(ConfigSheetDialog &)> on_sheet;
    std::function<void(QFileDialog &)> on_file;
    std::function<void(QDialog &)> on_other;
    void *driver_module = nullptr;  // the tests' driver, when a test connects through it

    RukConfig() {
        QObject::connect(&sweep, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                // The hook is emptied before its script is scheduled, so a later sweep cannot
                // start it twice, and the script itself may store a new one for the next file
                // dialog. The explicit nullptr is needed because a moved-from std::function has no
                // specified content.
                if (auto *f = qobject_cast<QFileDialog *>(w); f && on_file) {
                    auto go = std::move(on_file);
                    on_file = nullptr;
                    // The dialog is the timer's context object: if it is destroyed first, the
                    // script is dropped instead of running on a dead reference. The lambda holds
                    // its own copy of the script.
                    QTimer::singleShot(0, f, [go, f] { go(*f); });
                } else if (auto *s = dynamic_cast<ConfigSheetDialog *>(w); s && on_sheet) {
                    // Run outside the sweep, which must go on answering the
                    // dialogs the script opens (a timer is not re-entered).
                    auto go = std::move(on_sheet);
                    on_sheet = nullptr;
                    QTimer::singleShot(0, s, [go, s] { go(*s); });
                } else if (viewtest::AnswerBox(w, boxes)) {
                } else if (auto *d = qobject_cast<QDialog *>(w); d && on_other && !dynamic_cast<ConfigSheetDialog *>(w) &&
                                                                 !qobject_cast<QFileDialog *>(w)) {
                    // Sheets and file dialogs are excluded by the condition because they also get
                    // this far when their own hook is empty, and would otherwise use up the script
                    // meant for another dialog.
                    auto go = std::move(on_other);
                    on_other = nullptr;
                    QTimer::singleShot(0, d, [go, d] { go(*d); });
                }
            }
        });
        sweep.start(20);
    }

    void SetUp() override {
        // The folder name depends only on the process id, so the tests of one run share it; a
        // configuration left by an earlier test would change the settings this one starts with.
        fs::remove_all(dir);
        program = std::make_unique<RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
        program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        // Start answers 0 on failure. A failed assertion in SetUp keeps the test body from
        // running, so the tests may use program->window and program->frame without checking them.
        ASSERT_NE(program->Start({"-nologo"}), 0);
        program->window->resize(1100, 760);
        QApplication::processEvents();
    }
    // The order matters: the window closes and its events are handled before Finish is asked for
    // its result, and the program is destroyed before the driver library is unloaded, so nothing
    // in it can still call into code that is gone.
    void TearDown() override {
        if (program && program->window) {
            program->window->close();
            QApplication::processEvents();
            EXPECT_EQ(program->Finish(), 0);
        }
        program.reset();
        fs::remove_all(dir);
        if (driver_module) {
            ResetTestDriver(driver_module);
            dl_free(driver_module);
        }
    }
    CVantorApp &app() { return program->app; }
    // This only asks for the tab. A page may refuse to be left, so a test that cares reads
    // currentIndex afterwards.
    static void Tab(ConfigSheetDialog &s, int i) {
        s.tabs()->setCurrentIndex(i);
        QApplication::processEvents();
    }
    // Controls carry their numeric id as object name, so id 1004 is looked up as "1004". The
    // answer is null when the page has no such child or when it is not a W.
    template <class W>
    static W *Control(ConfigSheetDialog &s, int page, int id) {
        return s.page(page)->findChild<W *>(QString::number(id));
    }
    // The file name typed into the dialog's name field.
    static void Type(QFileDialog &f, const QString &path) {
        auto *name = f.findChild<QLineEdit *>("fileNameEdit");
        // A failed assertion here leaves only this helper; the calling script goes on.
        ASSERT_NE(name, nullptr);
        name->setText(path);
    }
};

TEST_F(RukConfig, DebuggerConfigurationPagesShownClickedAndCancelled) {
    app().ossia_present = true;  // the Context and Ossia pages too
    // A copy, not a reference, so that it still holds the old values when they are compared after
    // the sheet has closed.
    const RukSettings before = app().settings;
    const auto descriptions = app().driver_descriptions;
    // The script selects entry 2 of the driver list, which takes at least three drivers.
    ASSERT_GE(app().settings.drivers.size(), 3u);
    bool ran = false;
    on_sheet = [&](ConfigSheetDialog &s) {
        // Shows that the script really ran: a call that answered IDCANCEL without opening a sheet
        // would otherwise pass unnoticed.
        ran = true;
        EXPECT_EQ(s.windowTitle().toStdString(), "Debugger Configuration");
        // Five pages because ossia_present was set above; the page numbers 3 and 4 used further
        // down rely on it.
        ASSERT_EQ(s.tabs()->count(), 5);
        EXPECT_EQ(s.tabs()->tabText(0).toStdString(), "Target");
        EXPECT_FALSE(s.apply_button()->isEnabled());

        // Target: the drivers with the current one's description.
        auto *box = Control<QComboBox>(s, 0, CQEVConnect::IDC_DRIVERS);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->count(), int(app().settings.drivers.size()));
        EXPECT_EQ(box->currentIndex(), app().settings.connection);
        box->setCurrentIndex(2);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand to let the page change the description.
        emit box->activated(2);
        QApplication::processEvents();
        auto *text = Control<QLabel>(s, 0, CQEVConnect::IDC_DESCRIPTION);
        EXPECT_TRUE(text->text().startsWith("Connect the ZEL Debugger")) << text->text().toStdString();
        // Add through the driver file dialog: a folder off the path keeps it
        // open, the program's folder is taken.
        int files = 0;
        // Kept in a named variable because the first file script installs it as the second one.
        // Capturing by reference works since both dialogs are answered before the click on Add
        // returns.
        std::function<void(QFileDialog &)> take = [&](QFileDialog &f) {
            ++files;
            Shot(&f, "config-driver-file");
            Type(f, ZEL_BIN_DIR "/ruk_test_driver.so");
            // done is protected in QFileDialog but public in QDialog, hence the cast; the call is
            // virtual and still reaches the file dialog's own version.
            static_cast<QDialog &>(f).done(QDialog::Accepted);  // the file chosen as typed, without the dialog's own checks
        };
        const std::string elsewhere = (dir / "elsewhere" / "ruk_test_driver.so").string();
        fs::create_directories(dir / "elsewhere");
        // The file is really written, so a missing file cannot be the reason the choice is turned
        // down.
        std::ofstream(elsewhere) << "not on the path\n";
        on_file = [&](QFileDialog &f) {
            ++files;
            Type(f, QString::fromStdString(elsewhere));
            // Stored before done, so the sweep finds it when the file dialog is next up. The sweep
            // emptied on_file before starting this script, so nothing overwrites the new value.
            on_file = take;
            static_cast<QDialog &>(f).done(QDialog::Accepted);  // the file chosen as typed, without the dialog's own checks
        };
        Control<QPushButton>(s, 0, CQEVConnect::IDC_ADD)->click();
        QApplication::processEvents();
        // One call for the folder that was refused and one for the folder that was taken.
        EXPECT_EQ(files, 2);
        EXPECT_EQ(box->count(), int(before.drivers.size()) + 1);
        EXPECT_EQ(box->currentText().toStdString(), "ruk_test_driver");
        Shot(&s, "config-target");

        // Debugger: a bad interval refuses the tab change with the range message.
        Tab(s, 1);
        auto *interval = Control<QLineEdit>(s, 1, CDebuggerConfig::IDC_PROFILE_INTERVAL);
        ASSERT_NE(interval, nullptr);
        EXPECT_EQ(interval->text().toStdString(), std::to_string(before.profile_interval));
        interval->setText("0");
        // setText does not send textEdited, which Qt keeps for typing, so the signal is emitted by
        // hand; the page would otherwise not learn of the edit and Apply would stay disabled.
        emit interval->textEdited("0");
        EXPECT_TRUE(s.apply_button()->isEnabled());
        // The base for counting messages: the bad interval makes it shown + 1, the missing map
        // shown + 2.
        const size_t shown = boxes.size();
        // 0 lies just below the allowed range of 1 to 1000000, so the page refuses and the index
        // stays at 1. The 250 entered afterwards lets the next change through.
        Tab(s, 2);
        EXPECT_EQ(s.tabs()->currentIndex(), 1);
        ASSERT_EQ(boxes.size(), shown + 1);
        EXPECT_EQ(boxes.back(), "Please enter an integer between 1 and 1000000.");
        interval->setText("250");
        emit interval->textEdited("250");
        Control<QRadioButton>(s, 1, CDebuggerConfig::IDC_BIG)->click();
        EXPECT_TRUE(Control<QRadioButton>(s, 1, CDebuggerConfig::IDC_BIG)->isChecked());
        EXPECT_FALSE(Control<QRadioButton>(s, 1, CDebuggerConfig::IDC_LITTLE)->isChecked());
        Shot(&s, "config-debugger");

        // Memory Maps: a global map that does not exist.
        Tab(s, 2);
        ASSERT_EQ(s.tabs()->currentIndex(), 2);
        Control<QRadioButton>(s, 2, CConfigMemMaps::IDC_GLOBAL)->click();
        auto *global = Control<QComboBox>(s, 2, CConfigMemMaps::IDC_GLOBAL_BOX);
        EXPECT_TRUE(global->isEnabled());
        EXPECT_FALSE(Control<QComboBox>(s, 2, CConfigMemMaps::IDC_LOCAL_BOX)->isEnabled());
        global->lineEdit()->setText("/no/such/board.map");
        emit global->lineEdit()->textEdited("/no/such/board.map");
        Shot(&s, "config-maps");
        Tab(s, 3);
        EXPECT_EQ(s.tabs()->currentIndex(), 2) << "the first leave shows the error and stays";
        EXPECT_EQ(boxes.size(), shown + 2);
        // The same move a second time is let through, although the map name has not been changed.
        Tab(s, 3);
        EXPECT_EQ(s.tabs()->currentIndex(), 3);

        // Context and Ossia.
        auto *auto_switch = Control<QCheckBox>(s, 3, CContextConfigure::IDC_AUTO_SWITCH);
        // The box shows the opposite of the setting: disable_auto_context 0 appears as checked.
        EXPECT_EQ(auto_switch->isChecked(), before.disable_auto_context == 0);
        auto_switch->click();
        Shot(&s, "config-context");
        Tab(s, 4);
        Control<QCheckBox>(s, 4, COssiaConfigure::IDC_BACKGROUND)->click();
        Shot(&s, "config-ossia");
        s.cancel_button()->click();
    };
    EXPECT_EQ(program->frame->config->RunConfigurationSheet(1), gui::IDCANCEL);
    EXPECT_TRUE(ran);
    // Nothing of it reached the settings.
    EXPECT_EQ(app().settings.drivers, before.drivers);
    // The added driver appeared in the sheet's list only; neither the driver list nor its
    // descriptions may have grown.
    EXPECT_EQ(app().driver_descriptions, descriptions);
    EXPECT_EQ(app().settings.profile_interval, before.profile_interval);
    EXPECT_EQ(app().settings.endian, before.endian);
    EXPECT_EQ(app().settings.default_map, before.default_map);
    EXPECT_EQ(app().settings.map_type, before.map_type);
    EXPECT_EQ(app().settings.disable_auto_context, before.disable_auto_context);
    EXPECT_EQ(app().settings.disable_shading, before.disable_shading);
    for (const std::string &b : boxes) std::printf("box: %s\n", b.c_str());
}

// Apply and OK are told apart by using one setting for each: the tab length is stored by Apply
// while the sheet is still open, the splash setting only by OK.
TEST_F(RukConfig, ApplyThenOkTakesTheValuesAndRestarts) {
    bool ran = false;
    on_sheet = [&](ConfigSheetDialog &s) {
        ran = true;
        Tab(s, 1);
        auto *tab = Control<QLineEdit>(s, 1, CDebuggerConfig::IDC_TAB_LENGTH);
        tab->setText("4");
        emit tab->textEdited("4");
        s.apply_button()->click();
        QApplication::processEvents();
        // Read before the sheet closes, so the value can only have come from Apply, which then
        // disables itself until the next edit.
        EXPECT_EQ(app().settings.tab_length, 4);
        EXPECT_FALSE(s.apply_button()->isEnabled());
        Control<QCheckBox>(s, 1, CDebuggerConfig::IDC_NO_SPLASH)->click();
        s.ok_button()->click();
    };
    // Read before the sheet runs, since the click inverts it: 0 has to become 1, and any other
    // value 0.
    const int splash = app().settings.disable_splash;
    EXPECT_EQ(program->frame->config->RunConfigurationSheet(1), gui::IDOK);
    EXPECT_TRUE(ran);
    EXPECT_EQ(app().settings.disable_splash, splash ? 0 : 1);
    // By the time the call returns, the target has to be connected and the status window gone.
    EXPECT_TRUE(app().target_connected);
    EXPECT_FALSE(app().status.shown);
}

TEST_F(RukConfig, CorvexSheet) {
    bool ran = false;
    on_sheet = [&](ConfigSheetDialog &s) {
        ran = true;
        EXPECT_EQ(s.windowTitle().toStdString(), "Corvex Configuration");
        ASSERT_EQ(s.tabs()->count(), 1);
        EXPECT_EQ(s.tabs()->tabText(0).toStdString(), "Corvex");
        auto *name = Control<QComboBox>(s, 0, 1004);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->count(), 2);
        EXPECT_EQ(name->currentText().toStdString(), "Ibis");
        EXPECT_EQ(Control<QLineEdit>(s, 0, 1006)->text().toStdString(), "any");
        Shot(&s, "config-corvex");
        s.cancel_button()->click();
    };
    program->frame->config->OnConfigureCorvex();
    // No result of the call is checked here, so this flag is the only proof that the sheet opened.
    EXPECT_TRUE(ran);
}

// Configure Corvex follows the connected target's answer to QEV
// information 4, and opens its sheet from the Options menu.
TEST_F(RukConfig, ConfigureCorvexFromTheMenuWhenTheTargetTakesConfigurations) {
    QMenu *options = program->window->menuBar()->findChild<QMenu *>("menu_options");
    ASSERT_NE(options, nullptr);
    QAction *corvex = program->window->action(32866);
    ASSERT_NE(corvex, nullptr);
    // popup returns at once, unlike exec, so the test can look at the menu while it is open. The
    // entry's state is checked after a fresh opening each time.
    auto open_options = [&] {
        options->popup(program->window->mapToGlobal(QPoint(200, 40)));
        QApplication::processEvents();
    };
    open_options();
    EXPECT_FALSE(corvex->isEnabled());  // the simulator takes none
    options->close();

    // Kept in the fixture, not in a local, so that TearDown can unload it after the program has
    // been destroyed.
    driver_module = dl_load(ZEL_BIN_DIR "/ruk_test_driver.so");
    ASSERT_NE(driver_module, nullptr);
    ResetTestDriver(driver_module);
    RukTestDriver *driver = TestDriverState(driver_module);
    // With a single driver in the list, connection 0 makes RestartTarget connect through the
    // tests' driver instead of the simulator.
    app().settings.drivers = {ZEL_BIN_DIR "/ruk_test_driver.so"};
    app().settings.connection = 0;
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        // Set before the restart, so the new connection already meets this answer.
        driver->target->info[QEVInfo_ConfigSupport] = zeltest::FakeInfo{answer, {}, {}};
        ASSERT_EQ(app().RestartTarget(), 1) << (boxes.empty() ? "" : boxes.back());
        QApplication::processEvents();
        open_options();
        // Answer 0 means the target takes configurations, so the entry is enabled for 0 and
        // disabled for 1.
        ASSERT_EQ(corvex->isEnabled(), answer == 0);
        if (answer != 0) {
            options->close();
            break;
        }
        bool ran = false;
        // Stored before the click below. The script captures the local ran by reference, which
        // holds because the sheet is closed again before this pass of the loop ends.
        on_sheet = [&](ConfigSheetDialog &s) {
            ran = true;
            EXPECT_EQ(s.windowTitle().toStdString(), "Corvex Configuration");
            EXPECT_EQ(s.tabs()->tabText(0).toStdString(), "Corvex");
            Shot(&s, "config-corvex-from-menu");
            s.cancel_button()->click();
        };
        // actionGeometry is in the menu's own coordinates, so the click lands on the entry only
        // while the menu is open and laid out.
        QTest::mouseClick(options, Qt::LeftButton, {}, options->actionGeometry(corvex).center());
        QApplication::processEvents();
        EXPECT_TRUE(ran);
    }
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
