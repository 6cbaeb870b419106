// A program that never ends, run from RUK's window offscreen on each of
// the three drivers (the simulator, the remote link, the gateway with the
// fake probe on loopback): while it runs the window repaints and shows
// "Executing", the toolbar's Stop ends the run, and a request to end (as
// SIGTERM makes it) stops the run and closes RUK with its profile saved.
// On the gateway, the probe gone during a run ends it in the time-out box.
// Screenshots ruk-running-<driver>, ruk-probe-gone-<how>.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <fstream>

#include "razprobe.h"
#include "ruk/tests/ui_loaded_fixture.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

using viewtest::Shot;

struct Driver {
    const char *name;
    int connection;  // its place in vendor.inf
};

struct RukRunning : viewtest::LoadedRuk, ::testing::WithParamInterface<Driver> {
    razprobe::Probe probe;
    std::string probe_timeout_ms;  // the gateway's wait for an answer, when not its own
    RukRunning() : LoadedRuk(std::string("running_") + GetParam().name) {}

    void SetUp() override {
        LoadedRuk::SetUp();
        if (HasFatalFailure() || GetParam().connection == 0) return;
        // The driver as Options > Configure Debugger chooses it.
        CVantorApp &app = program->app;
        ASSERT_TRUE(probe.start());
        app.settings.connection = GetParam().connection;
        app.settings.ethernet_target = "127.0.0.1:" + std::to_string(probe.port());
        toolconf_replace_string(app.store, "REMOTEPORT", "/dev/null");
        toolconf_replace_string(app.store, "Razevoz_EmulatedCore", "Jacana");
        if (!probe_timeout_ms.empty()) toolconf_replace_string(app.store, "Razevoz_Timeout", probe_timeout_ms.c_str());
        ASSERT_TRUE(app.ReconnectTarget(0, app.current_image));
        ASSERT_EQ(Vnt_LoadFileExt(app.current_image.c_str(), 0, 0), 0) << Vnt_ErrorText();
        QApplication::processEvents();
        ASSERT_EQ(app.drivers.connection.file.substr(app.drivers.connection.file.rfind('/') + 1),
                  GetParam().name);
    }
    std::string Status() { return window().status_pane(0)->text().toStdString(); }
    // Go as F5 gives it; during the run, after a while, the test's step.
    void GoWhile(const std::function<void()> &during) {
        bool ran = false;
        QTimer::singleShot(300, [&] {
            ran = true;
            during();
        });
        window().RefreshCommands();
        ASSERT_TRUE(window().action(32804)->isEnabled());
        window().action(32804)->trigger();
        EXPECT_TRUE(ran) << "the run did not serve the window's timers";
    }
};

TEST_P(RukRunning, StopEndsARunThatNeverEndsAndAnEndRequestClosesRuk) {
    std::string during_status, shot_name = std::string("running-") + GetParam().name;
    bool stop_enabled = false;
    GoWhile([&] {
        during_status = Status();
        window().RefreshCommands();
        stop_enabled = window().action(32813)->isEnabled();
        Shot(&window(), shot_name.substr(0, shot_name.rfind('.')));
        // A user's click on the toolbar's Stop button.
        QWidget *button = window().toolbar()->widgetForAction(window().action(32813));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    });
    EXPECT_EQ(during_status, "Executing");
    EXPECT_TRUE(stop_enabled);
    EXPECT_EQ(program->frame->status[0], "Interrupted");
    EXPECT_EQ(Status(), "Interrupted");
    EXPECT_FALSE(program->app.busy);
    EXPECT_TRUE(boxes.empty()) << boxes[0];

    // A request to end while it runs again: the run stops, then RUK closes
    // as from its close box, with its profile saved.
    GoWhile([&] { program->RequestEnd(); });
    for (int i = 0; i < 50 && window().isVisible(); ++i) QTest::qWait(20);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(program->Finish(), 0);
    std::string ini;
    for (const auto &e : std::filesystem::directory_iterator(dir / "config"))
        if (e.path().extension() == ".ini") {
            std::ifstream in(e.path());
            ini.assign(std::istreambuf_iterator<char>(in), {});
        }
    EXPECT_NE(ini.find("QEV Connection=" + std::to_string(GetParam().connection)), std::string::npos) << ini;
    program.reset();
}

// The probe gone while the program runs: the run ends in the time-out box
// with its three ways; Retry asks the probe again (it fails again), Restart
// in Dozuvoriz ends the run and RUK goes on, on the simulator, with the
// image loaded and a program that runs and stops. Screenshot
// ruk-probe-gone-<how>.
struct RukProbeGone : RukRunning {
    RukProbeGone() { probe_timeout_ms = "1000"; }

    void GoneDuringARun(const std::function<void()> &gone, const std::string &how) {
        std::vector<std::string> asked;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<QDialog *>(w);
                if (!d || !d->isVisible() || d->objectName() != "custom_box") continue;
                std::string text;
                for (QLabel *l : d->findChildren<QLabel *>("text")) text += l->text().toStdString() + "|";
                asked.push_back(text);
                if (asked.size() == 1) Shot(d, "probe-gone-" + how);
                // A user's click: Retry first, then Restart in Dozuvoriz.
                auto *button = d->findChild<QPushButton *>(asked.size() == 1 ? "button_3" : "button_1");
                ASSERT_NE(button, nullptr);
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        });
        answer.start(20);
        GoWhile(gone);
        answer.stop();
        ASSERT_EQ(asked.size(), 2u) << "the time-out box was not offered twice";
        EXPECT_NE(asked[0].find("A Timeout has occurred during"), std::string::npos) << asked[0];
        EXPECT_NE(asked[0].find("Host <-> Target Communications!"), std::string::npos) << asked[0];

        CVantorApp &app = program->app;
        EXPECT_FALSE(app.busy);
        EXPECT_EQ(app.settings.connection, 0);
        const std::string file = app.drivers.connection.file;
        EXPECT_EQ(file.substr(file.rfind('/') + 1), "zelulate.so");
        EXPECT_EQ(Status(), "File Loaded");
        window().RefreshCommands();
        EXPECT_TRUE(window().action(32804)->isEnabled());
        EXPECT_FALSE(window().action(32813)->isEnabled());
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        // The image runs again, on the simulator, and Stop ends it.
        GoWhile([&] { window().action(32813)->trigger(); });
        EXPECT_EQ(Status(), "Interrupted");
    }
};

TEST_P(RukProbeGone, AClosedProbeConnectionDuringARunEndsItInTheTimeoutBox) {
    GoneDuringARun([&] { probe.stop(); }, "closed");
}

TEST_P(RukProbeGone, ASilentProbeDuringARunEndsItInTheTimeoutBox) {
    GoneDuringARun(
        [&] {
            probe.with_script([](razprobe::Script &s) {
                s.delay_on = "es";
                s.delay_ms = 4000;
            });
        },
        "silent");
}

INSTANTIATE_TEST_SUITE_P(Gateway, RukProbeGone, ::testing::Values(Driver{"gateway.so", 2}),
                         [](const auto &) { return std::string("gateway"); });

INSTANTIATE_TEST_SUITE_P(Drivers, RukRunning,
                         ::testing::Values(Driver{"zelulate.so", 0}, Driver{"farlink.so", 1},
                                           Driver{"gateway.so", 2}),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
