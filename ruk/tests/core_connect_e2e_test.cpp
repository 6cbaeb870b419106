// RUK's connection end to end, with RUK's own host hooks: the tests'
// driver over the fake target (the start-up script, a time-out during Go
// and the restart in the simulator, the start-up box after a failure), and
// the real drivers: the simulator, the remote link through a FIFO and the
// gateway with the fake probe on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbg/target/toolbox.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "gui/tests/scripted_ui.h"
#include "platform/dynlib.h"
#include "razprobe.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/host.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/static_view.h"
#include "ruk/tests/fake_view.h"
#include "ruk/tests/test_driver.h"
#include "runtime/msgcat.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;
// The path ends in a slash, so file names are appended to it directly; ZEL_BIN_DIR must be a
// string literal for the two to join.
const std::string kBin = ZEL_BIN_DIR "/";

void LoadCatalogues() {
    // The static is initialised on the first call, so the catalogues are loaded once in the
    // process however many fixtures are built.
    static bool done = [] {
        msg_load_file(ZEL_DBG_ERR);
        msg_load_file(ZEL_VNT_ERR);
        return true;
    }();
    (void)done;
}

// Boxes with custom buttons answered from their own queue; Quit (3) when
// it is empty, so that a failing start never loops.
struct ConnectUi : gui::ScriptedUi {
    // Answers are taken from the front, one for each box. A test must queue them before the call
    // that opens the box, since the box is answered inside that call.
    std::deque<int> custom_answers;
    int CustomMessageBox(const gui::CustomBox &box) override {
        // The box is recorded before it is answered, so its texts can be checked even when the
        // empty queue quits the start.
        custom_boxes.push_back(box);
        if (custom_answers.empty()) return 3;
        int a = custom_answers.front();
        custom_answers.pop_front();
        return a;
    }
};

// The application is real, while its windows, image loading and closing are replaced through its
// seams. All windows write into one journal, which makes the order of events across windows
// testable. The driver is a real library whose state the tests set and read directly.
struct Connect : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_connect_" + std::to_string(getpid()));
    ConnectUi ui;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<FakeView>> views;
    std::unique_ptr<CVantorApp> app;
    void *driver_module = nullptr;
    RukTestDriver *driver = nullptr;
    std::vector<std::string> loads;
    int closes_posted = 0, sheets = 0;

    Connect() {
        LoadCatalogues();
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The test keeps a handle of its own on the library. The driver's state and log can then
        // still be read after the application has stopped and let go of the driver.
        driver_module = dl_load((kBin + "ruk_test_driver.so").c_str());
        driver = TestDriverState(driver_module);
        // The driver's state belongs to the library and not to the fixture, so answers set by an
        // earlier test are wiped here.
        ResetTestDriver(driver_module);
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), kBin + "RUK");
        app->store = toolconf_new(-1);
        // settings.connection is an index into this list: 0 is the test driver, 1 the simulator.
        // Tests that need it otherwise replace the list.
        app->settings.drivers = {kBin + "ruk_test_driver.so", kBin + "zelulate.so"};
        AppSeams &s = app->seams;
        s.create_window = [this](const WindowRequest &r) -> LineViewPort * {
            // The fixture owns the views and hands out plain pointers. A closed window stays in
            // the list, so its text and title can still be read after a stop.
            views.push_back(std::make_unique<FakeView>(r.title, &journal));
            FakeView *v = views.back().get();
            // The name stays as created while the title changes later, for example to "ZEL -
            // Execution Window". View and the journal go by the name.
            v->title = r.title;
            journal.push_back("create " + r.title);
            v->on_close = [this](FakeView &view) { app->front_end.CloseDebugWindow(view.holder); };
            return v;
        };
        // The cast holds because the windows passed in come from create_window above; a test that
        // replaces one hook has to replace this one too. The closing is written down before the
        // front end hears of it, so the journal keeps the order of requests.
        s.close_window = [this](LineViewPort *v) {
            auto *view = static_cast<FakeView *>(v);
            journal.push_back("close " + view->name);
            app->front_end.CloseDebugWindow(view->holder);
        };
        // Nothing is loaded: the request is written down as image, arguments and flags with bars
        // between them, and 0 reports success.
        s.load_image_file = [this](const std::string &image, const std::string &args, int flags) {
            loads.push_back(image + "|" + args + "|" + std::to_string(flags));
            return 0;
        };
        // Closing is merely counted, so a test can go on after a quit and look at the state it
        // left.
        s.post_close = [this] { ++closes_posted; };
        s.run_configuration_sheet = [this](int) { return ++sheets; };
    }
    // The target is stopped while the application and its hooks still exist. The driver is reset
    // before its library is let go, because its state lies inside it. The views are members and
    // outlast this body, so windows closed here are still valid.
    ~Connect() override {
        if (app->target_connected) app->StopTarget(1);
        Vnt_ResetSingleInstanceState();
        app.reset();
        Dbg_ResetSingleInstanceState();
        ResetTestDriver(driver_module);
        dl_free(driver_module);
        fs::remove_all(dir);
    }
    // The first match wins and old views are kept, so after a second start this finds the window
    // of the first one.
    FakeView *View(const std::string &title) {
        for (auto &v : views)
            if (v->name == title) return v.get();
        return nullptr;
    }
    std::string Boxes() const {
        std::string all;
        for (const auto &b : ui.boxes) all += b.caption + ": " + b.text + "\n";
        return all;
    }
    // Before the command window exists this is empty text, which lets failure messages use it at
    // any time.
    std::string Command() { return View("Command Window") ? View("Command Window")->text : ""; }
};

TEST_F(Connect, StartAndStopInTheirOrder) {
    // The result is 1 once the target is connected and 0 when the user quits the failure box.
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_TRUE(app->target_connected);
    EXPECT_TRUE(app->layer_started);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // The store holds the connection's keys before the driver starts.
    EXPECT_STREQ(toolconf_lookup(app->store, "SERIALPORT"), "1");
    EXPECT_STREQ(toolconf_lookup(app->store, "HEARTBEAT"), "TRUE");
    EXPECT_STREQ(toolconf_lookup(app->store, "LLSYMSNEEDPREFIX"), "TRUE");
    EXPECT_STREQ(toolconf_lookup(app->store, "QEVTYPE"), "0");
    // The whole log is compared, so an additional call or another order fails the test as well.
    // With no image the download is still made, as "(none)".
    EXPECT_EQ(driver->log, (std::vector<std::string>{"GetQEVProcVec", "SetStopping 0", "Initialise store",
                                                     "Download 1 (none)"}));
    EXPECT_EQ(Command(), "ZELsd Command Interface\nDebug: ");
    ASSERT_NE(WZsd_Interpreter(), nullptr);

    // The execution window: opened through the layer and refreshed.
    EXPECT_EQ(journal, (std::vector<std::string>{"create QEV Log Window", "create Console Window",
                                                 "create Command Window", "create Execution Window",
                                                 "Execution Window: title ZEL - Execution Window",
                                                 "Execution Window: repaint", "Execution Window: refill",
                                                 "Execution Window: go to 0", "Execution Window: refill"}));
    ASSERT_NE(View("Execution Window")->holder.record, nullptr);

    // The driver's commands reach it through the interpreter.
    EXPECT_EQ(WZsd_Execute("aci hello", nullptr), 0);
    // The interpreter takes "aci" off and passes the rest of the line to the driver.
    EXPECT_EQ(driver->log.back(), "ACI hello");

    // Both records are emptied so that what follows shows the stop alone.
    journal.clear();
    driver->log.clear();
    EXPECT_EQ(app->StopTarget(1), 1);
    EXPECT_FALSE(app->target_connected);
    EXPECT_FALSE(app->layer_started);
    EXPECT_EQ(WZsd_Interpreter(), nullptr);
    EXPECT_EQ(driver->log, std::vector<std::string>{"SetStopping 1"});
    // The layer closes the execution window itself; then the documents go.
    EXPECT_EQ(journal, (std::vector<std::string>{"Execution Window: close frame", "close QEV Log Window",
                                                 "close Console Window", "close Command Window"}));
}

TEST_F(Connect, TimeoutDuringGoRestartsInTheSimulator) {
    app->settings.connection = 0;
    app->current_image = "demo.elf";
    app->current_args = "one two ";
    ASSERT_EQ(app->StartTarget("demo.elf"), 1) << Boxes();
    EXPECT_EQ(driver->log.back(), "Download 3 demo.elf");
    // The link times out while the program runs; the user picks the simulator.
    driver->target->stops.push_back(zeltest::stop_with(163, {}, 0, [](zeltest::FakeTarget &t) {
        // This runs inside the fake's Go. The address is read then and not when the stop is
        // queued, so it is the callback the target holds at that moment.
        auto callback = reinterpret_cast<QEVErrorCallback>(*t.error_callback);
        callback(0, 274, 0);
    }));
    // The box opens inside the execute call below; without this answer the empty queue would
    // choose Quit.
    ui.custom_answers = {1};
    int32_t state = 0;
    int go = Vnt_Execute(0, VntExec_Go, &state);  // the main frame's Go
    std::string log;
    for (auto &l : driver->target->log) log += l + "\n";
    ASSERT_EQ(ui.custom_boxes.size(), 1u) << go << Command() << log;
    EXPECT_EQ(ui.custom_boxes[0].items[1].text, "A Timeout has occurred during\nHost <-> Target Communications!");
    // The choice is only noted here. The target stays as it is until RestartTarget acts on the
    // request and sets it back to 0.
    EXPECT_EQ(app->front_end.restart_request, 1);

    // The first driver of the list: connect to the simulator, reload the image.
    app->settings.connection = 1;
    // The order of the list is turned round and the index set to 1, so the test driver is still
    // the selected one. Request 1 then has to move the index to 0, the simulator.
    app->settings.drivers = {kBin + "zelulate.so", kBin + "ruk_test_driver.so"};
    ui.boxes.clear();
    EXPECT_EQ(app->RestartTarget(), 1);
    EXPECT_EQ(app->settings.connection, 0);
    EXPECT_EQ(app->front_end.restart_request, 0);
    EXPECT_TRUE(app->target_connected);
    // The arguments come back with their trailing space, so they are passed on exactly as kept.
    EXPECT_EQ(loads, std::vector<std::string>{"demo.elf|one two |10"});  // 0x0A
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();  // no "reset your hardware" box
    EXPECT_FALSE(app->status.shown);
    EXPECT_EQ(app->drivers.connection.file, kBin + "zelulate.so");
}

TEST_F(Connect, ReloadRequestAsksForAHardwareReset) {
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    // The request is set by hand, with no time-out needed. Unlike request 1 it keeps the driver,
    // so real hardware has to be reset by the user first.
    app->front_end.restart_request = 2;
    EXPECT_EQ(app->RestartTarget(), 1);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].text, "Please reset your hardware before \nattempting re-initialisation");
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Timeout");
    EXPECT_EQ(app->drivers.connection.file, kBin + "ruk_test_driver.so");  // the same driver again
    // The reload goes through the load hook once, although this start was given no image.
    EXPECT_EQ(loads.size(), 1u);
}

TEST_F(Connect, ScriptEndingInQuitRunsAndCloses) {
    const fs::path script = dir / "start.txt";
    // The temporary stream closes with this statement, so the interpreter finds the complete
    // script when the start runs it.
    std::ofstream(script) << "aci from-script\nquit\n";
    app->options.script_command = "obey " + script.string() + "\n";
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_EQ(closes_posted, 1) << Command();
    // The quit ends the script from within, and the busy count must still come back to 0.
    EXPECT_EQ(app->busy, 0);
    EXPECT_TRUE(app->options.script_command.empty());  // once per run
    // The driver got the line before the quit, so the closing did not cut off earlier commands.
    EXPECT_NE(std::find(driver->log.begin(), driver->log.end(), "ACI from-script"), driver->log.end());
}

// A line over the reader's limit is reported, and the script goes on to its quit.
TEST_F(Connect, ScriptLineTooLongIsReportedAndTheScriptGoesOn) {
    const fs::path script = dir / "start.txt";
    // The second command is 604 characters long, "aci " and 600 letters. The lines after it show
    // where reading goes on.
    std::ofstream(script) << "aci before\naci " << std::string(600, 'x') << "\naci after\nquit\n";
    app->options.script_command = "obey " + script.string() + "\n";
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_NE(Command().find("Input line too long"), std::string::npos) << Command();
    EXPECT_NE(std::find(driver->log.begin(), driver->log.end(), "ACI after"), driver->log.end());
    EXPECT_EQ(closes_posted, 1) << Command();
    EXPECT_EQ(app->busy, 0);
}

TEST_F(Connect, MissingScriptIsReportedAtConnect) {
    const std::string missing = (dir / "none.txt").string();
    app->options.script_command = "obey " + missing + "\n";
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    // The quit in a script is what closes the program. Here no script was read, so the start
    // succeeds and the window stays.
    EXPECT_EQ(closes_posted, 0);
    // The interpreter's own message, in the command window.
    EXPECT_NE(Command().find("File cannot be opened"), std::string::npos) << Command();
}

TEST_F(Connect, FailuresOfferRetryConfigureQuit) {
    // With 0 the driver refuses each try until the test ends, so the answers alone decide when the
    // start gives up.
    driver->initialise_answer = 0;
    ui.custom_answers = {1, 2, 0};  // Retry; Configure; closed without a button: Quit
    // Three tries follow: the first fails and is retried, the second fails and opens the sheet,
    // the third fails and ends the start with 0. That makes three plain boxes, three with buttons
    // and one sheet.
    EXPECT_EQ(app->StartTarget("prog.elf"), 0);
    EXPECT_EQ(sheets, 1);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].text, "The QEV Driver \"" + kBin +
                                    "ruk_test_driver.so\" refused to start up. Check hardware connections.");
    ASSERT_EQ(ui.custom_boxes.size(), 3u);
    EXPECT_EQ(ui.custom_boxes[0].caption, "Initialise Error");
    // In this box item 1 carries the text and item 4 the last button.
    EXPECT_EQ(ui.custom_boxes[0].items[1].text, "The Debugger failed to initialise QEV target \"" + kBin +
                                                    "ruk_test_driver.so\" with image: \n\"prog.elf\"\n\n");
    EXPECT_EQ(ui.custom_boxes[0].items[4].text, "Quit Debugger");
}

TEST_F(Connect, DownloadFailureSelectsTheFirstDriver) {
    app->settings.drivers = {kBin + "zelulate.so", kBin + "ruk_test_driver.so"};
    app->settings.connection = 1;
    // The driver starts but its download fails, which is handled differently from a refused start:
    // the index goes from 1 to 0 before the user is asked.
    driver->download_answer = 0;
    ui.custom_answers = {1};  // Retry: on the simulator
    // The retry must already use the new index, since the test driver would fail the download
    // again. The result 1 therefore comes from the simulator.
    EXPECT_EQ(app->StartTarget(""), 1);
    EXPECT_EQ(app->settings.connection, 0);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].caption, "Download Failure");
    EXPECT_NE(ui.boxes[0].text.find("zelulate.so will now be selected."), std::string::npos);
}

TEST_F(Connect, TargetFailingAtStartUpGivesTheStartUpBox) {
    // The different errors at opening must all end in the same box. No answer is queued, so each
    // round quits after a single one.
    for (int answer : {int(QEVError_Reset), 274, 275}) {
        SCOPED_TRACE(answer);
        ui.boxes.clear();
        ui.custom_boxes.clear();
        driver->target->open_agent_answer = answer;
        EXPECT_EQ(app->StartTarget(""), 0);
        // What a failed start left behind is cleared away before the next round starts on the same
        // application.
        app->StopTarget(0);
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
        EXPECT_EQ(ui.custom_boxes.size(), 1u);
        EXPECT_FALSE(app->layer_started);
    }
}

// After the load of an image named on the command line the QEV log level
// goes back to 0 through the toolbox, to every module.
TEST_F(Connect, QevLogOffReachesTheTarget) {
    EXPECT_EQ(app->QevLogOff(), 0);  // no layer yet: nothing to tell
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_NE(app->QevLogOff(), 0);  // a target without logging says so
    // An entry with 0 makes the fake accept this request; without one it answers with an error, as
    // checked just before.
    driver->target->info[QEVInfo_SetLog] = {0, {}, {}};
    driver->target->log.clear();
    EXPECT_EQ(app->QevLogOff(), 0);
    const auto &log = driver->target->log;
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string &l) {
                               // rfind from position 0 asks whether the line begins with "Info ".
                               return l.rfind("Info ", 0) == 0 && l.find(" 2049") != std::string::npos;
                           }),
              log.end())
        << ::testing::PrintToString(log);
}

TEST_F(Connect, CorvexConfigurationSelectedOnARemoteDriver) {
    EXPECT_FALSE(app->corvex_present);
    // The start asks the target whether it takes configurations, and 0 means yes. At the end of
    // the test the answer is changed to 1, and the configuration is then not present.
    driver->target->info[QEVInfo_ConfigSupport] = {0, {}, {}};
    app->settings.drivers = {kBin + "zelulate.so", kBin + "ruk_test_driver.so"};
    app->settings.connection = 1;
    app->settings.corvex_name = "IBIS";
    // A plain "2" is passed as version 2 with a 1 after it. For "3+" the plus is taken off and the
    // last number becomes 2, and the status line is worded differently too.
    struct Case {
        const char *version, *status, *logged;
    } cases[] = {{"2", "Config IBIS Selected", "SelectConfig 0 IBIS 2 1"},
                 {"3+", "IBIS: 3", "SelectConfig 0 IBIS 3 2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        app->settings.corvex_version = c.version;
        // A known text is put in the status line first, so the text read after the start can be
        // told from one left by the round before.
        app->ShowStatus("Starting . . .", "RUK", false);
        ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
        EXPECT_TRUE(app->corvex_present);
        EXPECT_EQ(app->status.text, c.status);
        // The fake's own log, read here (its helpers are linked into the driver only).
        const auto &log = driver->target->log;
        EXPECT_NE(std::find(log.begin(), log.end(), c.logged), log.end());
        app->StopTarget(1);
        EXPECT_FALSE(app->corvex_present);
    }
    // The first driver of the list selects nothing, though Configure Corvex
    // is offered on every driver that takes configurations.
    app->settings.connection = 0;
    app->ShowStatus("Starting . . .", "RUK", false);
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_EQ(app->status.text, "Starting . . .");
    EXPECT_FALSE(app->corvex_present);  // the simulator takes none
    app->StopTarget(1);
    // The same driver now stands first in the list, which shows the two conditions apart: support
    // depends on the driver, selection on its place.
    app->settings.drivers = {kBin + "ruk_test_driver.so"};
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_TRUE(app->corvex_present);
    app->StopTarget(1);
    driver->target->info[QEVInfo_ConfigSupport] = {1, {}, {}};
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_FALSE(app->corvex_present);
}

TEST_F(Connect, VersionOneDriverThroughTheConverter) {
    // The version is set before the start because the driver is asked for it while it is being
    // connected, and the converter is put in between then.
    driver->version = 1;
    ASSERT_EQ(app->StartTarget(""), 1) << ui.last_box();
    EXPECT_NE(app->drivers.connection.converter, nullptr);
    app->StopTarget(1);
    EXPECT_EQ(app->drivers.connection.converter, nullptr);
}

TEST_F(Connect, ReconnectTakesTheConfiguredDriver) {
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    // The simulator is bound in the configuration slot while the test driver is still connected in
    // its own. ReconnectTarget then stops the old one and starts the new choice.
    ASSERT_EQ(app->drivers.BindQevDriver(kBin + "zelulate.so", kConfigurationSlot, app->store), 1);
    app->settings.connection = 1;
    EXPECT_EQ(app->ReconnectTarget(1, ""), 1);
    // The flag must not stay set once the reconnection is over.
    EXPECT_FALSE(app->front_end.quiet);
    EXPECT_EQ(app->drivers.connection.file, kBin + "zelulate.so");
    EXPECT_TRUE(app->target_connected);
}

// The real drivers.
TEST_F(Connect, Simulator) {
    app->settings.drivers = {kBin + "zelulate.so"};
    ASSERT_EQ(app->StartTarget(""), 1) << ui.last_box();
    EXPECT_EQ(View("Execution Window")->title, "ZEL - Execution Window");
    EXPECT_EQ(WZsd_Execute("print 6*7", nullptr), 0);
    // 6*7 is 42, printed in hexadecimal as 2a with leading zeros.
    EXPECT_NE(Command().find("0x0000002a"), std::string::npos) << Command();
    // Through a restart and a reconnection.
    app->front_end.restart_request = 1;
    // The request puts the simulator in place of itself, and the reconnection after it must find a
    // state it can stop and start again.
    EXPECT_EQ(app->RestartTarget(), 1);
    EXPECT_EQ(app->ReconnectTarget(1, ""), 1);
    EXPECT_TRUE(app->target_connected);
}

// A program loaded and the target stopped: the hooks' calls in order.
TEST_F(Connect, LoadAndStopOnTheSimulatorInTheHooksOrder) {
    // The helper is used as a plain object here, so its set-up and tear-down are called by hand.
    zeltest::Linker linker;
    linker.SetUp();
    linker.write("demo.s", "        AREA code, CODE, READONLY\n        ENTRY\nstart   MOV r0, #1\n"
                           "        ADD r0, r0, #2\nloop    B loop\n        END\n");
    ASSERT_EQ(linker.run("zelasm", {"-g", "-li", "-nowarn", "demo.s", "demo.o"}).status, 0);
    ASSERT_EQ(linker.link({"-elf", "-o", "demo", "demo.o"}).status, 0);
    const std::string image = (linker.dir / "demo").string();

    app->settings.drivers = {kBin + "zelulate.so"};
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    FakeView *exec = View("Execution Window");
    journal.clear();
    // The program names demo.s without a folder, so the folder is made known before the load looks
    // for the source.
    ASSERT_EQ(Vnt_AddPath(linker.dir.c_str()), 0);
    // The value -1 stays if the guarded call ends before the load returns, so a load that broke
    // off is not taken for success.
    int code = -1;
    GuardedCall(ui, "Vnt_LoadFileExt", __FILE__, __LINE__, [&] { code = Vnt_LoadFileExt(image.c_str(), 0, 0); });
    ASSERT_EQ(code, 0) << Boxes();
    // The load: the execution window turns to the entry's source, marked
    // and refreshed, its current position made current.
    EXPECT_EQ(exec->title, "ZEL - Executing demo.s");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Execution Window: title ZEL - Executing demo.s"),
              journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Execution Window: go to 2"), journal.end());
    // A step stops on the next source line: the line, then the paint.
    journal.clear();
    int32_t state = 0;
    EXPECT_EQ(Vnt_Execute(0, VntExec_Step, &state), 0) << Boxes();
    ASSERT_GE(journal.size(), 2u);
    // A step may write more before it, so just the last two entries are compared; the size is
    // checked first because the range reaches back from the end.
    EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
              (std::vector<std::string>{"Execution Window: go to 3", "Execution Window: repaint"}));
    ASSERT_FALSE(exec->highlights.empty());
    EXPECT_EQ(exec->highlights.back().key, uint32_t(kCurrentPositionKey));
    EXPECT_EQ(exec->highlights.back().colour, uint32_t(kGreen));
    EXPECT_EQ(exec->highlights.back().line, 3);

    journal.clear();
    app->StopTarget(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"Execution Window: close frame", "close QEV Log Window",
                                                 "close Console Window", "close Command Window"}));
    linker.TearDown();
}

TEST_F(Connect, RemoteLinkThroughItsPort) {
    // A named pipe in the test's folder takes the place of the serial line, so no hardware is
    // needed.
    const fs::path fifo = dir / "line";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    app->settings.drivers = {kBin + "farlink.so"};
    // No port: the link refuses, and the user quits.
    toolconf_replace_string(app->store, "REMOTEPORT", (dir / "absent").c_str());
    EXPECT_EQ(app->StartTarget(""), 0);
    app->StopTarget(0);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].caption, "Initialise Failure");
    // The link's own reason is kept here, apart from the box's general caption, and the later
    // successful start has to empty it again.
    EXPECT_NE(app->drivers.remote_link_answer.find("Cannot open port"), std::string::npos);
    toolconf_replace_string(app->store, "REMOTEPORT", fifo.c_str());
    // Speed 2 is an index, not a rate: the link's log shows it as 38400. The heartbeat follows it
    // there as 0.
    app->settings.serial_speed = 2;
    app->settings.heartbeat = 0;
    const fs::path log = dir / "farlink.log";
    // The variable is set just around the start, where the link reads it, and taken away so that
    // other tests do not write into this log.
    setenv("FARLINK_LOG", log.c_str(), 1);
    ui.boxes.clear();
    ASSERT_EQ(app->StartTarget(""), 1) << ui.last_box();
    unsetenv("FARLINK_LOG");
    EXPECT_EQ(app->drivers.remote_link_answer, "");
    // The link was started with the port, the line speed and the heartbeat.
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, fifo.string() + " 38400 0");
}

// The cores' files lie beside the program, which is not the tests' folder.
void CoresOnPath() {
    // This is done once in the process, so PATH does not grow with each test. An absent PATH
    // counts as empty.
    static bool done = [] {
        const char *path = std::getenv("PATH");
        setenv("PATH", (kBin + ":" + (path ? path : "")).c_str(), 1);
        return true;
    }();
    (void)done;
}

TEST_F(Connect, GatewayWithTheProbeOnLoopback) {
    CoresOnPath();
    razprobe::Probe probe;
    ASSERT_TRUE(probe.start());
    app->settings.drivers = {kBin + "gateway.so"};
    // The probe listens on a port of its own choosing, so the port is read from it after the start
    // and joined to the address.
    app->settings.ethernet_target = "127.0.0.1:" + std::to_string(probe.port());
    // The probe's own settings come with the configuration file.
    toolconf_replace_string(app->store, "Razevoz_EmulatedCore", "Jacana");
    ASSERT_EQ(app->StartTarget(""), 1) << Boxes();
    EXPECT_TRUE(app->layer_started);
    EXPECT_EQ(View("Execution Window")->title, "ZEL - Execution Window");
    // The target is stopped while the probe still runs. The probe is a local and would be gone
    // before the fixture's destructor came to stop the target.
    app->StopTarget(1);
}

TEST_F(Connect, GatewayWithoutAProbe) {
    CoresOnPath();
    toolconf_replace_string(app->store, "Razevoz_EmulatedCore", "Jacana");
    razprobe::Probe probe;
    ASSERT_TRUE(probe.start());
    // The probe was started only to obtain a port number. Once it has stopped, nothing of this
    // test listens there and the connection has to fail.
    const uint16_t port = probe.port();
    probe.stop();
    app->settings.drivers = {kBin + "gateway.so"};
    app->settings.ethernet_target = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(app->StartTarget(""), 0);
    app->StopTarget(0);
    ASSERT_EQ(ui.custom_boxes.size(), 1u);
    EXPECT_EQ(ui.custom_boxes[0].caption, "Initialise Error");
    EXPECT_FALSE(app->layer_started && app->target_connected);
}


// The command window's own view on the simulator: commands typed after
// the prompt run through the interpreter and print into the window.
TEST_F(Connect, CommandsTypedInTheCommandWindowRunThroughTheInterpreter) {
    CMainFrame frame(*app);
    LineViewEnv env;
    env.app = app.get();
    env.frame = &frame;
    env.ui = &ui;
    CStaticDoc doc;
    std::unique_ptr<CStaticView> command;
    // The fixture's hook is copied before it is replaced, so the other windows still become fake
    // ones.
    auto fake = app->seams.create_window;
    app->seams.create_window = [&](const WindowRequest &r) -> LineViewPort * {
        if (r.which != StandardWindow::Command) return fake(r);
        command = std::make_unique<CStaticView>(env, doc);
        // The kind is set before OnInitialUpdate, which is called by hand because no window system
        // is there to do it.
        command->creation_kind = r.creation_kind;
        command->OnInitialUpdate();
        return command.get();
    };
    app->seams.close_window = [&](LineViewPort *v) {
        // The test owns the command view and ends it itself; the other windows take the usual way
        // through the front end.
        if (v != command.get()) app->front_end.CloseDebugWindow(v->Holder());
    };
    app->settings.drivers = {kBin + "zelulate.so"};
    ASSERT_EQ(app->StartTarget(""), 1) << ui.last_box();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->lines, (std::vector<std::string>{"ZELsd Command Interface", "Debug: "}));
    auto type = [&](const std::string &text) {
        // The cast keeps characters above 127 from reaching OnChar as negative codes.
        for (char c : text) command->OnChar(static_cast<unsigned char>(c));
    };
    type("print 6*7\r");
    // This is a reference to the view's own lines, so it also shows what later commands print.
    const std::vector<std::string> &l = command->lines;
    // Four lines are the least: the banner, the prompt with the typed command, the result and the
    // new prompt.
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[1], "Debug: print 6*7");
    EXPECT_NE(l[2].find("0x0000002a"), std::string::npos) << l[2];
    EXPECT_EQ(l.back(), "Debug: ");

    const size_t before = l.size();
    type("frobnicate\r");
    ASSERT_GT(l.size(), before + 1);
    EXPECT_EQ(l[before - 1], "Debug: frobnicate");
    std::string said;
    for (size_t i = before; i + 1 < l.size(); ++i) said += l[i] + "\n";
    EXPECT_NE(said.find("Error"), std::string::npos) << said;
    EXPECT_EQ(l.back(), "Debug: ");
    EXPECT_EQ(command->history, (std::vector<std::string>{"print 6*7", "frobnicate"}));

    // The simulator offers no channel: the file ccout names stays as it was.
    const fs::path kept = dir / "keep.out";
    // The file gets a content beforehand, since an empty one could not show whether the command
    // had cut it.
    std::ofstream(kept) << "kept\n";
    type("ccout " + kept.string() + "\r");
    EXPECT_NE(l[l.size() - 2].find("Not implemented by the target"), std::string::npos) << l[l.size() - 2];
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");

    type("quit\r");  // the interpreter's quit closes the main window
    EXPECT_EQ(closes_posted, 1);
    EXPECT_EQ(app->busy, 0);
    // The stop comes while the local view and the hooks that refer to locals still exist; left to
    // the fixture, it would come after them.
    app->StopTarget(1);
    // The view ends with this test while the application lives on into the fixture's destructor,
    // so the front end's pointer to it is cleared.
    app->front_end.command = nullptr;
}

}  // namespace
}  // namespace zel::ruk
