// RUK's application object: start-up in its order against scripted seams,
// the splash rule on the scripted clock, shut-down, help and About.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "gui/tests/scripted_ui.h"
#include "platform/help.h"
#include "ruk/core/app.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

// Runs the application object through start-up, idle passes, help and shut-down with its seams
// replaced by small lambdas, which mostly append a line to calls so that tests can compare the
// order of effects. The fixture makes a temporary directory with config and bin/vendor.inf, and
// Init splits a command line and hands it to InitInstance. NewApp replaces the application but
// keeps the directory, ui and calls, so a second start sees the profile left by the first, and
// tests clear calls when they want only the later entries. The last two tests need no fixture and
// check plain functions for window rectangles, titles and numbers.
struct AppTest : ::testing::Test {
    // The process id keeps two test processes apart, since both constructor and destructor remove
    // the whole tree. Tests within one process share the name, so the constructor wipes it first.
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_app_" + std::to_string(::getpid()));
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::vector<std::string> calls;
    std::string status_at_start;

    // vendor.inf must exist before a start, which reads the driver list from it in file order. The
    // help log is global and outlives a test, so it is emptied here for the tests that count its
    // entries.
    AppTest() {
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin/vendor.inf") << "zelulate.so\nfarlink.so\n";
        help_clear();
        NewApp();
    }
    ~AppTest() override {
        // The application goes while its directory still exists; removing the tree first could let
        // a late write bring files back.
        app.reset();
        fs::remove_all(dir);
    }
    void NewApp() {
        // The new object is built before the assignment destroys the old one, so both exist for a
        // moment. ExitInstance is not called here; a test that wants an orderly shut-down between
        // two starts calls it itself. The directory of the second path is where vendor.inf and the
        // driver help files are looked for.
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), (dir / "bin/RUK").string());
        app->custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        AppSeams &s = app->seams;
        // The lambda keeps only the pointer, so what has to be a string literal or something else
        // that outlives the application.
        auto note = [this](const char *what) { return [this, what] { calls.push_back(what); }; };
        s.create_main_frame = [this] {
            calls.push_back("create_main_frame");
            return true;
        };
        s.show_main_window = [this](const WindowSettings &) { calls.push_back("show_main_window"); };
        s.create_splash = [this] {
            calls.push_back("create_splash");
            return true;
        };
        s.show_splash = note("show_splash");
        s.destroy_splash = note("destroy_splash");
        s.update_main_window = note("update_main_window");
        s.load_ruk_cpp = note("load_ruk_cpp");
        s.load_extensions = note("load_extensions");
        s.extensions_target_ready = note("target_ready");
        s.free_extensions = note("free_extensions");
        s.free_driver_slots = note("free_driver_slots");
        s.driver_idle = note("driver_idle");
        s.execute = note("execute");
        s.activate_execution_window = note("activate_execution_window");
        s.select_processor_context = [this](int c) { calls.push_back("context " + std::to_string(c)); };
        s.validate_driver = [](const std::string &) { return true; };
        // The status line is closed again before InitInstance returns, so its text is copied at
        // this moment for the test to see. The result 0 means success here, unlike the bool seams
        // above, where true does.
        s.start_target = [this](const std::string &image) {
            calls.push_back("start_target " + image);
            status_at_start = app->status.shown ? app->status.text : "";
            return 0;
        };
        s.stop_target = [this](int keep) { calls.push_back("stop_target " + std::to_string(keep)); };
        s.load_image_file = [this](const std::string &image, const std::string &args, int flags) {
            calls.push_back("load " + image + "|" + args + "|" + std::to_string(flags));
            return 0;
        };
        s.set_qev_log_level = [this] {
            calls.push_back("qev_log 0");
            return 0;
        };
    }
    int Init(const std::string &line) { return app->InitInstance(SplitCommandLine(line)); }
    // Compares whole entries, so arguments and trailing blanks count: "start_target" alone would
    // not match "start_target prog.elf".
    bool Called(const std::string &what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
};

TEST_F(AppTest, MissingCustomLibraryEndsWithStatusOne) {
    app->custom_library = (dir / "none.so").string();
    // InitInstance answers 0 for a start that ended and 1 for one that may go on; the process
    // status travels separately in exit_status.
    EXPECT_EQ(Init(""), 0);
    EXPECT_EQ(app->exit_status, 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Shared Library Load Failure");
    EXPECT_NE(ui.boxes[0].text.find("LD_LIBRARY_PATH"), std::string::npos);
    // The custom library is the first step, so its failure has to leave before a single seam is
    // reached.
    EXPECT_TRUE(calls.empty());
}

TEST_F(AppTest, StartUpRunsItsStepsInOrder) {
    ASSERT_EQ(Init(""), 1);
    // With no image named, the start_target entry ends in a blank after an empty name. Steps that
    // reach no seam, such as the profile key, show only in app->steps, which is why both lists are
    // compared.
    EXPECT_EQ(calls, (std::vector<std::string>{"load_ruk_cpp", "create_main_frame", "load_extensions",
                                               "show_main_window", "create_splash", "show_splash", "start_target ",
                                               "target_ready", "activate_execution_window", "context 0"}));
    EXPECT_EQ(app->steps, (std::vector<std::string>{"custom library", "profile key", "catalogues and store", "ruk_cpp",
                                                    "main frame", "extensions", "options", "section names",
                                                    "persisting options", "settings", "start warning", "splash",
                                                    "status", "start target", "target ready", "ready"}));
    EXPECT_TRUE(ui.boxes.empty());
    // The start leaves the splash up; OnIdle takes it down later.
    EXPECT_TRUE(app->splash);
    EXPECT_EQ(app->settings.drivers, (std::vector<std::string>{"zelulate.so", "farlink.so"}));
    // The profile is named after the branding strings.
    EXPECT_EQ(app->profile.path(), (dir / "config/Zel-Toolkit-Zel-2.00.ini").string());
    EXPECT_NE(app->store, nullptr);
}

// A save killed half-way left its temporary file; the next start takes it away.
TEST_F(AppTest, StaleProfileTemporariesGoAtStart) {
    fs::create_directories(dir / "config");
    const fs::path stale = dir / "config/Zel-Toolkit-Zel-2.00.ini.Ab12Cd";
    const fs::path fresh = dir / "config/Zel-Toolkit-Zel-2.00.ini.Ef34Gh";
    std::ofstream(stale) << "[Default\\Settings]\n";
    std::ofstream(fresh) << "[Default\\Settings]\n";
    // Both files were just written, so only this one is aged, by two minutes. Age is all that
    // tells an abandoned temporary from one that a running save still needs; without such a limit
    // a start could delete the other process's file.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    ASSERT_EQ(Init(""), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // another run's save under way
}

TEST_F(AppTest, NamedImageShowsNoSplashAndLoadsForDebugging) {
    // The words after the image become its argument string with their case kept and a blank after
    // each, so a and B arrive as "a B ".
    ASSERT_EQ(Init("-debug prog.elf a B"), 1);
    EXPECT_FALSE(Called("create_splash"));
    EXPECT_FALSE(app->splash);
    EXPECT_TRUE(Called("start_target prog.elf"));
    // 19 is 16 + 2 + 1, while -exec below gives 17, which is 16 + 1: the two loads differ in the
    // bit of value 2, and -symbols passes no bits.
    EXPECT_TRUE(Called("load prog.elf|a B |19"));  // 0x13
    EXPECT_TRUE(Called("qev_log 0"));
    EXPECT_FALSE(Called("execute"));
}

TEST_F(AppTest, ExecuteAndSymbolsOnlyLoadFlags) {
    ASSERT_EQ(Init("-exec run.elf"), 1);
    EXPECT_TRUE(Called("load run.elf||17"));  // 0x11
    // Execution has to come after the load, so it is checked as the last entry and not merely as
    // present.
    EXPECT_EQ(calls.back(), "execute");
    NewApp();
    // Without this the entries of the -exec start would still be there and could satisfy a later
    // check.
    calls.clear();
    ASSERT_EQ(Init("-symbols sym.elf"), 1);
    EXPECT_TRUE(Called("load sym.elf||0"));
}

TEST_F(AppTest, NoLogoShowsTheStatusAndPersists) {
    ASSERT_EQ(Init("-NOLOGO"), 1);
    EXPECT_FALSE(Called("create_splash"));
    // Without a splash the status line tells the user that the start is under way; this is the
    // copy taken inside start_target.
    EXPECT_EQ(status_at_start, "Starting . . .");
    EXPECT_FALSE(app->status.shown);  // closed at the end of the start
    app->ExitInstance();
    NewApp();
    calls.clear();
    // No option is given this time, so a disable_splash of 1 can only come from what the earlier
    // run left in the config directory.
    ASSERT_EQ(Init(""), 1);
    EXPECT_FALSE(Called("create_splash"));
    EXPECT_EQ(app->settings.disable_splash, 1);
}

TEST_F(AppTest, RemoteStartIsAskedFor) {
    ASSERT_EQ(Init(""), 1);  // makes the profile file
    // A second Profile object edits the file on disk, which the next start reads; the first
    // application's copy in memory is not touched.
    Profile first(app->profile.path());
    first.write_int("Default\\Debugger Configuration", "QEV Connection", 1);
    ASSERT_TRUE(first.save());
    NewApp();
    // Box answers are queued before Init because the question comes up during the start, and No is
    // used to turn the stored 1 into 0.
    ui.box_answers = {gui::IDNO};
    ASSERT_EQ(Init(""), 1);
    EXPECT_EQ(ui.last_box(), "Are you sure that you want to start in remote debugging?");
    EXPECT_EQ(ui.boxes.back().caption, "Remote Debugger");
    EXPECT_EQ(app->settings.connection, 0);
    // The saved value is cleared too, so the refusal does not last for this run alone.
    EXPECT_EQ(app->settings.saved_connection, 0);
}

// A box closed by a request to end is no answer: the connection stays.
TEST_F(AppTest, RemoteStartBoxClosedWhileEndingKeepsTheConnection) {
    ASSERT_EQ(Init(""), 1);
    Profile first(app->profile.path());
    first.write_int("Default\\Debugger Configuration", "QEV Connection", 1);
    ASSERT_TRUE(first.save());
    NewApp();
    // Set before Init, so the box appears while the application is already ending. The same IDNO
    // that cleared the connection in the test above must now leave both values at 1.
    app->ending = true;
    ui.box_answers = {gui::IDNO};  // what closing the box answers
    Init("");
    EXPECT_EQ(ui.last_box(), "Are you sure that you want to start in remote debugging?");
    EXPECT_EQ(app->settings.connection, 1);
    EXPECT_EQ(app->settings.saved_connection, 1);
}

TEST_F(AppTest, FailingStartStopsTheTargetAndEnds) {
    // An empty seam counts as a failed start rather than being skipped.
    app->seams.start_target = nullptr;  // the connection is not built: not implemented
    EXPECT_EQ(Init(""), 0);
    // A failed start stops the target with 0, whereas the ordinary shut-down passes 1.
    EXPECT_EQ(calls.back(), "stop_target 0");
    EXPECT_FALSE(app->target_connected);
}

TEST_F(AppTest, MainFrameFailureEnds) {
    app->seams.create_main_frame = [] { return false; };
    // The refusal ends the start after the message box, with the same result 0 as the other
    // failures.
    EXPECT_EQ(Init(""), 0);
    EXPECT_EQ(ui.last_box(), "Failed to load Main Window Resources.");
    EXPECT_EQ(ui.boxes.back().caption, "ZEL Debugger Failure");
}

TEST_F(AppTest, MissingVendorInfEndsWithStatusOne) {
    // The application was already built by the fixture, so this also shows that the list is read
    // during InitInstance and not in the constructor.
    fs::remove(dir / "bin/vendor.inf");
    EXPECT_EQ(Init(""), 0);
    EXPECT_EQ(app->exit_status, 1);
    EXPECT_EQ(ui.boxes.back().caption, "Initialise Error");
}

TEST_F(AppTest, SessionNamesTheSections) {
    // Only one answer is queued, for the first start. The box count stays at 1 over both starts
    // because ui survives NewApp.
    ui.box_answers = {gui::IDYES};
    ASSERT_EQ(Init("-session Board7"), 1);
    EXPECT_EQ(ui.boxes.size(), 1u);  // a new session is asked for
    // The session name takes the place of Default in front of the section name, so sessions share
    // one profile file without mixing their values.
    EXPECT_EQ(app->sections.debugger, "Board7\\Debugger Configuration");
    // Saving is what makes the session known; the second start then finds it and asks nothing.
    ASSERT_TRUE(app->SaveSettings());
    NewApp();
    ASSERT_EQ(Init("-session Board7"), 1);
    EXPECT_EQ(ui.boxes.size(), 1u);  // it exists now
    EXPECT_TRUE(fs::exists(dir / "config/ruktoolconf-Board7.cnf"));
}

TEST_F(AppTest, SplashGoesAtTheFirstIdlePassAfter2000ms) {
    ASSERT_EQ(Init(""), 1);
    calls.clear();
    // The limit is exclusive: at exactly 2000 ms the splash stays, and at 2001 ms it goes.
    ui.now += 2000;
    // True asks for another idle pass, which the waiting splash needs, since nothing else here
    // would take it down.
    EXPECT_TRUE(app->OnIdle(0));
    EXPECT_TRUE(app->splash);
    ui.now += 1;
    EXPECT_FALSE(app->OnIdle(0));
    EXPECT_FALSE(app->splash);
    // The first pass adds one driver_idle. The second removes the splash, redraws the main window
    // and only then lets the driver idle, which gives the four entries.
    EXPECT_EQ(calls, (std::vector<std::string>{"driver_idle", "destroy_splash", "update_main_window", "driver_idle"}));
    // With the splash gone the result comes from the framework's own idle work, so its true is
    // passed on.
    app->seams.framework_idle = [](int) { return true; };
    EXPECT_TRUE(app->OnIdle(1));
}

TEST_F(AppTest, ShutDownInItsOrder) {
    ASSERT_EQ(Init(""), 1);
    calls.clear();
    // The start has filled the list too, and only the shut-down steps are compared.
    app->steps.clear();
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_EQ(app->steps, (std::vector<std::string>{"free store", "recent list", "free custom library", "stop target",
                                                    "driver slots", "extensions", "catalogues"}));
    // The target is stopped before the driver slots are freed and the slots before the extensions,
    // so nothing is released under a running target.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop_target 1", "free_driver_slots", "free_extensions"}));
    EXPECT_EQ(app->store, nullptr);
}

TEST_F(AppTest, HelpForTheDriverAndItsMissingFile) {
    ASSERT_EQ(Init(""), 1);
    // Context 150 belongs to the driver. With none named, the first in vendor.inf is used, so
    // zelulate.so leads to zelulate.hlp beside the program, which does not exist yet.
    app->ShowHelp(150, HELP_CONTEXT);
    EXPECT_EQ(ui.last_box(), "No help available for this QEV target.");
    EXPECT_EQ(ui.boxes.back().caption, "Help Selection Error");
    std::ofstream(dir / "bin/zelulate.hlp") << "x";
    app->ShowHelp(150, HELP_CONTEXT);
    std::ofstream(dir / "bin/ossia.hlp") << "x";
    // From here context 150 goes to ossia.hlp, although zelulate.hlp is still present.
    app->ossia_present = true;
    app->ShowHelp(150, HELP_CONTEXT);
    app->ShowHelp(250, HELP_CONTEXT, "farlink.so");  // no farlink.hlp
    // A low number such as 5 belongs to the debugger's own help. RUK.hlp is never made in this
    // test and the request still reaches the log, so its presence is not checked first, unlike a
    // driver's file.
    app->ShowHelp(5, HELP_CONTEXT);
    app->OnHelpContents();
    auto log = help_log();
    // Six requests were made; the two with a missing file opened a box and left no entry, so four
    // remain.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].file, (dir / "bin/zelulate.hlp").string());
    EXPECT_EQ(log[0].context, 150u);
    EXPECT_EQ(log[1].file, (dir / "bin/ossia.hlp").string());
    EXPECT_EQ(log[2].file, (dir / "bin/RUK.hlp").string());
    EXPECT_EQ(log[2].context, 5u);
    EXPECT_EQ(log[3].command, unsigned(HELP_FINDER));
    EXPECT_EQ(ui.boxes.size(), 2u);
}

TEST_F(AppTest, AboutTextsComeFromTheBranding) {
    ASSERT_EQ(Init(""), 1);
    AboutTexts a = app->About("Qt 6.4.2");
    EXPECT_EQ(a.title, "ZEL Debugger");
    EXPECT_EQ(a.version, "Version 2.00");
    EXPECT_EQ(a.credits, "Zel Toolkit 2.00");
    // The toolkit name is passed in by the caller and put after the build number; the other texts
    // do not depend on it.
    EXPECT_EQ(a.build, "Build number 128 Qt 6.4.2");
    EXPECT_FALSE(a.icon.empty());
}

TEST(StandardWindows, DefaultRectanglesAndTitles) {
    const int W = 800, H = 600;
    // A Rect holds left, top, right and bottom, not a width and height: the Ossia window starts at
    // 400, where the execution window ends, and reaches to 800, the full width.
    EXPECT_EQ(DefaultWindowRect(StandardWindow::QevLog, W, H), (Rect{0, 400, 800, 550}));
    EXPECT_EQ(DefaultWindowRect(StandardWindow::Console, W, H), (Rect{0, 400, 794, 545}));
    EXPECT_EQ(DefaultWindowRect(StandardWindow::Command, W, H), (Rect{403, 0, 794, 300}));
    EXPECT_EQ(DefaultWindowRect(StandardWindow::Execution, W, H), (Rect{0, 0, 400, 300}));
    EXPECT_EQ(DefaultWindowRect(StandardWindow::OssiaExecution, W, H), (Rect{400, 0, 800, 300}));
    EXPECT_STREQ(StandardWindowOf(StandardWindow::OssiaExecution).title, "Ossia - Execution Window");
    EXPECT_FALSE(StandardWindowOf(StandardWindow::Execution).closable);
    EXPECT_EQ(StandardWindowOf(StandardWindow::Command).creation_kind, 3);
    // The first WindowRectFor call stores its result here, so the second one ignores the 100 by
    // 100 area.
    WindowSettings kept;
    EXPECT_EQ(WindowRectFor(StandardWindow::Execution, kept, W, H), (Rect{0, 0, 400, 300}));
    EXPECT_EQ(WindowRectFor(StandardWindow::Execution, kept, 100, 100), (Rect{0, 0, 400, 300}));  // kept once made
}

TEST(SmallOperations, KindsTitlesAndNumbers) {
    EXPECT_EQ(WindowTitleForKind(7), "Memory Window: ");
    EXPECT_EQ(WindowTitleForKind(19), "Search Paths");
    // A kind without a title gives an empty string, not an error.
    EXPECT_EQ(WindowTitleForKind(1), "");
    EXPECT_EQ(WindowTitleForKind(8), "");
    for (int k : {3, 4, 5, 11, 12, 13, 19}) EXPECT_EQ(IsImageIndependentKind(k), 0) << k;
    for (int k : {0, 1, 2, 6, 14, 20}) EXPECT_EQ(IsImageIndependentKind(k), 1) << k;
    // Empty text counts as 0, and a 0x prefix switches to base 16: 1 * 16 + 15 = 31.
    EXPECT_EQ(ParseNumber(""), 0);
    EXPECT_EQ(ParseNumber("0x1F"), 31);
    EXPECT_EQ(ParseNumber("42"), 42);
    EXPECT_EQ(GetOsKind(), 2);
}

}  // namespace
}  // namespace zel::ruk
