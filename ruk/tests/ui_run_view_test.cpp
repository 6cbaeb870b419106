// A program that never ends, run from RUK's window offscreen on each of
// the three drivers (the simulator, the remote link, the gateway with the
// fake probe on loopback): while it runs the window repaints and shows
// "Executing", the toolbar's Stop ends the run, and a request to end (as
// SIGTERM makes it) stops the run and closes RUK with its profile saved.
// Screenshot ruk-running-<driver>.
#include <gtest/gtest.h>

#include <QApplication>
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
