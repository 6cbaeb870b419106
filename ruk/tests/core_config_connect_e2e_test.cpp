// The configuration sheets on a connected debugger: a driver added and
// chosen on the Target page is the one the restart binds; the Corvex page
// selects the target's configuration through the toolbox and keeps the
// choice only when the target took it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "gui/tests/scripted_ui.h"
#include "platform/dynlib.h"
#include "ruk/core/app.h"
#include "ruk/core/config_commands.h"
#include "ruk/core/config_sheet.h"
#include "ruk/core/corvex_page.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/target_page.h"
#include "ruk/layer/vnt.h"
#include "ruk/tests/fake_view.h"
#include "ruk/tests/test_driver.h"
#include "runtime/msgcat.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;
// Drives the configuration sheets against a target started through ruk_test_driver.so, which the
// fixture also loads itself so that tests can set its replies and read its log. A test calls
// StartTarget, installs its page actions with Script and then runs a command of frame->config,
// which opens the sheet and lets the actions work its controls. Boxes and cursor changes collect
// in ui. The driver and the toolbox keep state outside the application, so the fixture resets it
// before or after a test.
const std::string kBin = ZEL_BIN_DIR "/";

// A start that fails is not retried: its box answers Quit.
struct QuitUi : gui::ScriptedUi {
    // The box is recorded in custom_boxes, apart from the boxes list that the tests count.
    int CustomMessageBox(const gui::CustomBox &box) override {
        custom_boxes.push_back(box);
        return 3;
    }
};

struct ConnectedSheet : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_config_" + std::to_string(getpid()));
    QuitUi ui;
    // Owns the views, while the application gets bare pointers to them. A closed view stays here
    // until the fixture goes, so its pointer does not dangle.
    std::vector<std::unique_ptr<FakeView>> views;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;
    void *driver_module = nullptr;
    RukTestDriver *driver = nullptr;

    ConnectedSheet() {
        // A static initialiser runs once per process, so the message catalogues are not loaded
        // again for later tests.
        static bool loaded = [] {
            msg_load_file(ZEL_DBG_ERR);
            msg_load_file(ZEL_VNT_ERR);
            return true;
        }();
        (void)loaded;
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The application later loads the same file by its name in drivers and shares this
        // module's state, which is how a test can reach the target it talks to.
        driver_module = dl_load((kBin + "ruk_test_driver.so").c_str());
        driver = TestDriverState(driver_module);
        ResetTestDriver(driver_module);
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), kBin + "RUK");
        // InitInstance is not run here, so the store, the driver list and the descriptions are set
        // by hand. The last two run in parallel, one description for one driver.
        app->store = toolconf_new(-1);
        app->settings.drivers = {"ruk_test_driver.so"};
        app->driver_descriptions = {kNoDescription};
        AppSeams &s = app->seams;
        s.create_window = [this](const WindowRequest &r) -> LineViewPort * {
            views.push_back(std::make_unique<FakeView>(r.title, nullptr));
            FakeView *v = views.back().get();
            v->on_close = [this](FakeView &view) { app->front_end.CloseDebugWindow(view.holder); };
            return v;
        };
        s.close_window = [this](LineViewPort *v) {
            app->front_end.CloseDebugWindow(static_cast<FakeView *>(v)->holder);
        };
        // The frame refers to the application, so it is made after it and must be destroyed before
        // it.
        frame = std::make_unique<CMainFrame>(*app);
    }
    ~ConnectedSheet() override {
        // The target is stopped first, while the windows, the application and the driver module it
        // may need still exist. The module is freed last, because ResetTestDriver works on state
        // inside it.
        if (app->target_connected) app->StopTarget(1);
        Vnt_ResetSingleInstanceState();
        frame.reset();
        app.reset();
        Dbg_ResetSingleInstanceState();
        ResetTestDriver(driver_module);
        dl_free(driver_module);
        fs::remove_all(dir);
    }
    std::string Boxes() const {
        std::string all;
        for (const auto &b : ui.boxes) all += b.caption + ": " + b.text + "\n";
        return all;
    }
    void Script(const std::function<void(CDebugConfig &)> &script) {
        // Stands in for the modal loop. The script is captured by copy, since the caller's lambda
        // is gone by the time the sheet runs. A script that leaves the sheet open counts as a
        // cancel.
        frame->config->run_sheet = [script](CDebugConfig &s) {
            s.Open();
            script(s);
            return s.ended ? s.result : int(gui::IDCANCEL);
        };
    }
};

TEST_F(ConnectedSheet, ADriverAddedAndChosenIsBoundAtTheRestart) {
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_NE(app->drivers.connection.file.find("ruk_test_driver"), std::string::npos);
    // Queued for the file dialog that the Add button opens.
    ui.file_answers.push_back(kBin + "zelulate.so");
    Script([](CDebugConfig &s) {
        auto &t = *dynamic_cast<CQEVConnect *>(s.pages[0]);
        t.press(CQEVConnect::IDC_ADD);
        ASSERT_EQ(t.driver_names.size(), 2u);
        // One flag per list row: {0, 1} picks the second driver, the one just added.
        t.select(CQEVConnect::IDC_DRIVERS, {0, 1});
        EXPECT_TRUE(s.OnOK());
    });
    ASSERT_EQ(frame->config->RunConfigurationSheet(1), gui::IDOK);
    // The added driver is stored without its directory and suffix, and connection is its index in
    // this list.
    EXPECT_EQ(app->settings.drivers, (std::vector<std::string>{"ruk_test_driver.so", "zelulate"}));
    EXPECT_EQ(app->settings.connection, 1);
    // The restart bound the new driver and is connected through it.
    EXPECT_TRUE(app->target_connected) << Boxes();
    EXPECT_EQ(app->drivers.connection.file.find("ruk_test_driver"), std::string::npos);
    EXPECT_NE(app->drivers.connection.file.find("zelulate"), std::string::npos);
    EXPECT_NE(Vnt_ToolboxState(), nullptr);
    EXPECT_FALSE(app->status.shown);
    // The cursor has to be switched on at the start of the restart and off at its end; a last
    // value of true would leave it waiting.
    ASSERT_FALSE(ui.wait_cursor.empty());
    EXPECT_TRUE(ui.wait_cursor.front());
    EXPECT_FALSE(ui.wait_cursor.back());
}

TEST_F(ConnectedSheet, CorvexSelectionThroughTheToolbox) {
    // Makes the target answer that it supports configurations; without this entry the selection is
    // refused, as the next test shows.
    driver->target->info[QEVInfo_ConfigSupport] = {0, {}, {}};
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    app->settings.corvex_name = "IBIS";
    app->settings.corvex_version = "any";
    // The log line ends with the version and how it must match: 0 for any, 1 for exactly, 2 for
    // that or later. So "3+" sends 3 and 2, and "0x10" sends 16 and 1, while "0X10" with a capital
    // X is read as 0. An exact request gets the plain message, the other two name the version
    // chosen.
    struct Case {
        const char *version;
        std::string log, message;
    } cases[] = {
        {"any", "SelectConfig 0 Ibis 0 0", "Selected version = 0"},
        {"", "SelectConfig 0 Ibis 0 0", "Selected version = 0"},
        {"3", "SelectConfig 0 Ibis 3 1", "Corvex configuration selected"},
        {"3+", "SelectConfig 0 Ibis 3 2", "Selected version = 3"},
        {"0x10", "SelectConfig 0 Ibis 16 1", "Corvex configuration selected"},
        {"0X10", "SelectConfig 0 Ibis 0 1", "Corvex configuration selected"},
    };
    // The settings carry over from one case to the next, so the last one leaves "0X10", which the
    // check after the loop relies on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        driver->target->log.clear();
        ui.boxes.clear();
        Script([&c](CDebugConfig &s) {
            auto &p = *dynamic_cast<CConfigSelect *>(s.pages[0]);
            EXPECT_EQ(p.CurSel(CConfigSelect::IDC_NAME), 1);  // "IBIS" finds "Ibis"
            p.edit(CConfigSelect::IDC_VERSION, c.version);
            EXPECT_TRUE(s.OnOK());
        });
        frame->config->OnConfigureCorvex();
        ASSERT_FALSE(driver->target->log.empty());
        EXPECT_EQ(driver->target->log.front(), c.log);
        ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
        EXPECT_EQ(ui.boxes[0].text, c.message);
        EXPECT_EQ(ui.boxes[0].caption, "Corvex Configuration Selected");
        // The version is kept as typed, not as the number sent, while the name takes the spelling
        // of the list.
        EXPECT_EQ(app->settings.corvex_version, c.version);
        EXPECT_EQ(app->settings.corvex_name, "Ibis");
    }
    // Another name after typing a version: the old version comes back.
    Script([](CDebugConfig &s) {
        auto &p = *dynamic_cast<CConfigSelect *>(s.pages[0]);
        p.edit(CConfigSelect::IDC_VERSION, "7");
        // The first row is Heron. Choosing it changes the page's name at once and drops the typed
        // 7 for the version in the settings; the cancel then leaves the settings untouched.
        p.select(CConfigSelect::IDC_NAME, {1, 0});
        EXPECT_EQ(p.text(CConfigSelect::IDC_VERSION), "0X10");
        EXPECT_EQ(p.name, "Heron");
        s.OnCancel();
    });
    frame->config->OnConfigureCorvex();
    EXPECT_EQ(app->settings.corvex_name, "Ibis");
}

TEST_F(ConnectedSheet, AFailedCorvexSelectionKeepsTheSettings) {
    // A target without configurations refuses the selection.
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    app->settings.corvex_name = "Heron";
    app->settings.corvex_version = "2";
    ui.boxes.clear();
    bool closed = false;
    // The result of OnOK is carried out of the script because the sheet closes even though the
    // target refused: only the settings show that the choice was not kept.
    Script([&closed](CDebugConfig &s) {
        auto &p = *dynamic_cast<CConfigSelect *>(s.pages[0]);
        p.select(CConfigSelect::IDC_NAME, {0, 1});
        p.edit(CConfigSelect::IDC_VERSION, "5");
        closed = s.OnOK();
    });
    frame->config->OnConfigureCorvex();
    EXPECT_TRUE(closed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
    EXPECT_EQ(app->settings.corvex_name, "Heron");
    EXPECT_EQ(app->settings.corvex_version, "2");
}

TEST_F(ConnectedSheet, LogLevelGoesToEveryModuleAndTheToolbox) {
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    // Queued before the command because the dialog runs inside it: the script types 3 into control
    // 167 and presses OK.
    ui.dialog_scripts.push_back(gui::set_and_press(167, "3", gui::IDOK));
    driver->target->log.clear();
    frame->config->OnSetQevLogLevel();
    // The new level is kept although the target refuses it both times.
    EXPECT_EQ(frame->config->qev_log_level, 3);
    // The target was told the new level.
    int told = 0;
    // Looks for lines that start with "Info " and contain the number of the log request, so other
    // traffic in the log is not counted.
    for (const std::string &line : driver->target->log)
        if (line.rfind("Info ", 0) == 0 && line.find(" " + std::to_string(QEVInfo_SetLog)) != std::string::npos) ++told;
    // The fake target refuses it: each refusal is reported and the next is
    // still asked (the processor, then the toolbox state).
    ASSERT_EQ(ui.boxes.size(), 2u) << Boxes();
    for (const auto &b : ui.boxes) EXPECT_EQ(b.caption, "Debugger Error");
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace zel::ruk
