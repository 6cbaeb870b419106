// The Target page: the driver check on real drivers and on files that are
// no driver, the driver file dialog's folder rule, Add and Remove on the
// page's copies (the main frame's lists change only by OK), the selection
// and its description, help, and the driver's own configuration dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/tests/scripted_ui.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/config_commands.h"
#include "ruk/core/config_sheet.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/target_page.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;
// The trailing slash is part of the value: the tests append file names straight to it, and the Add
// test expects the file dialog to start in exactly this string.
const std::string kBin = ZEL_BIN_DIR "/";
const std::string kGatewayText =
    "Connect the ZEL Debugger to the HP Razevoz Probe Application programs must be linked with the OVK2.1 C library.";

// Each row gets a fresh ScriptedUi, so the box count belongs to that row alone. Names are accepted
// with .so, with .dll or with no extension. A library that loads but lacks the export is told
// apart from one that cannot load by its caption, "Configure Error" against "Configuration request
// failed". The 300-character name must appear whole in the message.
TEST(DriverCheck, DriversPassAndOtherFilesAreRefused) {
    // The process id in the folder name keeps test runs going on at the same time out of each
    // other's files.
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_drivers_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "text.so") << "not a library\n";
    struct Case {
        std::string name;
        bool valid;
        std::string description, caption, message;
    } cases[] = {
        {"zelulate.so", true, kNoDescription, "", ""},
        {"farlink", true, kNoDescription, "", ""},
        {"gateway.so", true, kGatewayText, "", ""},
        {"ruk_test_driver.dll", true, kNoDescription, "", ""},
        // Everything a driver has but the one export that says it is one.
        {"ruk_bare_driver.so", false, "", "Configure Error", "ruk_bare_driver.so is not a correct QEV DLL"},
        {(dir / "text.so").string(), false, "", "Configuration request failed",
         "Cannot load QEV driver (" + (dir / "text.so").string() + ")."},
        {"no_such_driver", false, "", "Configuration request failed", "Cannot load QEV driver (no_such_driver)."},
        {std::string(300, 'd'), false, "", "Configuration request failed",
         "Cannot load QEV driver (" + std::string(300, 'd') + ")."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        gui::ScriptedUi ui;
        // The marker shows whether the check wrote to its output: a refused file must leave the
        // caller's description alone, while an accepted one replaces it, with kNoDescription if
        // the driver gives none.
        std::string description = "untouched";
        EXPECT_EQ(CheckQevDriver(ui, kBin, c.name, description), c.valid);
        if (c.valid) {
            EXPECT_TRUE(ui.boxes.empty());
            EXPECT_EQ(description, c.description);
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, c.caption);
            EXPECT_EQ(ui.boxes[0].text, c.message);
            EXPECT_EQ(description, "untouched");
        }
    }
    fs::remove_all(dir);
}

TEST(DriverCheck, FileDialogTakesTheProgramFolderAndPathFoldersAsWritten) {
    struct Case {
        const char *chosen;
        bool accepted;
    } cases[] = {
        {"/opt/ruk/drv.so", true},      // the program's folder
        {"/usr/lib/zel/drv.so", true},  // a PATH element
        {"/opt/tools/drv.so", false},   // written with a trailing slash in PATH: no match
        {"/opt/tools/sub/drv.so", false},
        {"/Opt/ruk/drv.so", false},  // names compare exactly
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        gui::ScriptedUi ui;
        // The program folder is passed with a trailing slash but matched and listed without it.
        // The PATH folder /opt/tools/ keeps its slash, so a file in /opt/tools does not match. The
        // empty element between the two colons gets no line in the message.
        EXPECT_EQ(CheckDriverFolder(ui, "/opt/ruk/", "/usr/lib/zel::/opt/tools/\n/bin", c.chosen), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(ui.boxes.empty());
            continue;
        }
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, "Configure Error");
        EXPECT_EQ(ui.boxes[0].text, "The DLL \"" + std::string(c.chosen) +
                                        "\"\nis not available on the environment path.\n\nPlease select a DLL from "
                                        "one of the following paths:\n/opt/ruk\n/usr/lib/zel\n/opt/tools/\n/bin");
    }
}

// CopyStore must give a table independent of its source, sub-tables included, and
// ReplaceStoreContents must refill the target in place. Code that holds the old pointer then sees
// the new values without being told.
TEST(DriverCheck, StoreCopiesKeepTheirSubTables) {
    toolconf_table *a = toolconf_new(-1);
    toolconf_define(a, "PROCESSOR=ZEL7", nullptr, 1);
    toolconf_define(a, "RAZEVOZ:HOST=10.0.0.2", nullptr, 1);
    toolconf_define(a, "FLAGONLY", nullptr, 1);
    toolconf_table *b = CopyStore(a);
    toolconf_define(b, "PROCESSOR=ZEL9", nullptr, 1);
    // The copy was changed to ZEL9 just before; the original still answering ZEL7 proves that the
    // two share no entry.
    EXPECT_STREQ(toolconf_lookup(a, "PROCESSOR"), "ZEL7");
    EXPECT_STREQ(toolconf_lookup(toolconf_subtable(b, "RAZEVOZ"), "HOST"), "10.0.0.2");
    // A name defined without "=" reads back as an empty string. EXPECT_STREQ tells that from a
    // null pointer, so losing the flag in the copy would fail here.
    EXPECT_STREQ(toolconf_lookup(b, "FLAGONLY"), "");
    toolconf_table *held = a;  // a driver keeps the pointer
    toolconf_define(b, "EXTRA=1", nullptr, 1);
    ReplaceStoreContents(a, b);
    EXPECT_EQ(held, a);
    EXPECT_STREQ(toolconf_lookup(a, "PROCESSOR"), "ZEL9");
    EXPECT_STREQ(toolconf_lookup(a, "EXTRA"), "1");
    EXPECT_STREQ(toolconf_lookup(toolconf_subtable(a, "RAZEVOZ"), "HOST"), "10.0.0.2");
    toolconf_free(a);
    // The replacement does not take over its source: b remains the caller's and is freed
    // separately from a.
    toolconf_free(b);
}

// The fixture builds a real app and main frame over a scripted UI, with three drivers of which the
// third, gateway.so, is current. Tests act on the configuration sheet through Run, then check the
// app's settings to see what OK or Cancel let through.
struct TargetPage : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_target_" + std::to_string(getpid()));
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;

    TargetPage() {
        // The folder name depends only on the process id, so tests run in one process share it.
        // Clearing it first keeps files left by an earlier test from being read as this one's
        // configuration.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The second path makes kBin the program folder, where the built drivers lie. Files from
        // there pass the folder rule without any help from the path variable.
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), kBin + "RUK");
        app->store = toolconf_new(-1);
        app->settings.drivers = {"zelulate.so", "farlink.so", "gateway.so"};
        // Descriptions pair with the names by position, so the gateway text has to stay third for
        // as long as gateway.so is third.
        app->driver_descriptions = {kNoDescription, kNoDescription, kGatewayText};
        app->settings.connection = app->settings.saved_connection = 2;
        frame = std::make_unique<CMainFrame>(*app);
        // The help log outlives the fixture; without clearing it, requests from an earlier test
        // would show up in the topic list of the help test.
        help_clear();
    }
    ~TargetPage() override {
        // The frame was built on a reference to the app, so it goes first. Both are gone before
        // their folder is deleted.
        frame.reset();
        app.reset();
        fs::remove_all(dir);
    }
    int Run(const std::function<void(CDebugConfig &, CQEVConnect &)> &script) {
        // Replaces the sheet's modal loop with the script, which therefore finishes before Run
        // returns. The hook holds the script by reference and must not be called after that. A
        // script that ends the sheet with neither OK nor Cancel counts as cancelled.
        frame->config->run_sheet = [&script](CDebugConfig &s) {
            s.Open();
            // The cast relies on the Target page being the first page of the sheet.
            script(s, *dynamic_cast<CQEVConnect *>(s.pages[0]));
            return s.ended ? s.result : int(gui::IDCANCEL);
        };
        return frame->config->RunConfigurationSheet(0);
    }
    static void Choose(CQEVConnect &t, int row) {
        // The list box takes one flag per row. The flags are sized from the page's names, so the
        // row must be below driver_names.size(), and a name pushed by a test must be there before
        // its row is chosen.
        std::vector<int> rows(t.driver_names.size(), 0);
        rows[size_t(row)] = 1;
        t.select(CQEVConnect::IDC_DRIVERS, rows);
    }
};

TEST_F(TargetPage, SetUpSelectionAndActivation) {
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        EXPECT_EQ(t.driver_names, app->settings.drivers);
        EXPECT_EQ(t.CurSel(CQEVConnect::IDC_DRIVERS), 2);
        EXPECT_EQ(t.text(CQEVConnect::IDC_DESCRIPTION), kGatewayText);
        EXPECT_EQ(t.selected_index, 2);
        Choose(t, 0);
        // Choosing a row moves only the page's own index. The current driver is still 2, which is
        // why leaving the page and coming back drops the choice of row 0.
        EXPECT_EQ(t.selected_index, 0);
        EXPECT_EQ(t.text(CQEVConnect::IDC_DESCRIPTION), kNoDescription);
        // Back on the page the box shows the current driver again, and OK
        // pressed there keeps it.
        ASSERT_TRUE(s.SetActivePage(1));
        ASSERT_TRUE(s.SetActivePage(0));
        EXPECT_EQ(t.CurSel(CQEVConnect::IDC_DRIVERS), 2);
        EXPECT_TRUE(s.OnOK());
    });
    EXPECT_EQ(app->settings.connection, 2);
    // A description list shorter than the names.
    app->driver_descriptions.resize(1);
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        // Only one description is left for three names, so rows 2 and 1 both fall past its end and
        // must show the default text instead of reading beyond the list.
        EXPECT_EQ(t.text(CQEVConnect::IDC_DESCRIPTION), kNoDescription);
        Choose(t, 1);
        EXPECT_EQ(t.text(CQEVConnect::IDC_DESCRIPTION), kNoDescription);
        EXPECT_TRUE(s.OnOK());
    });
    EXPECT_EQ(app->settings.connection, 1);
    EXPECT_EQ(app->settings.saved_connection, 1);
}

TEST_F(TargetPage, AStalePositionIsRefused) {
    // Position 7 is past the three drivers. The page shows no selection, and OK must store 0, a
    // position that exists, not the stale 7 or the page's -1.
    app->settings.connection = app->settings.saved_connection = 7;
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        EXPECT_EQ(t.CurSel(CQEVConnect::IDC_DRIVERS), -1);
        EXPECT_EQ(t.selected_index, -1);
        EXPECT_EQ(t.text(CQEVConnect::IDC_DESCRIPTION), kNoDescription);
        EXPECT_TRUE(s.OnOK());
    });
    EXPECT_EQ(app->settings.connection, 0);
    EXPECT_EQ(app->settings.saved_connection, 0);
}

TEST_F(TargetPage, AddThenCancelLeavesTheDescriptions) {
    const auto names = app->settings.drivers;
    const auto descriptions = app->driver_descriptions;
    // The first pass cancels and the second presses OK on the same app, so the second also shows
    // that Cancel left nothing behind for a new sheet to pick up.
    for (int ok : {0, 1}) {
        SCOPED_TRACE(ok);
        ui.file_answers.push_back(kBin + "ruk_test_driver.so");
        int result = Run([&](CDebugConfig &s, CQEVConnect &t) {
            t.press(CQEVConnect::IDC_ADD);
            // The request log is not cleared between the passes: one entry after the first, two
            // after the second.
            ASSERT_EQ(ui.file_requests.size(), size_t(1 + ok));
            const gui::FileChoice &c = ui.file_requests.back();
            EXPECT_EQ(c.directory, kBin);
            EXPECT_EQ(c.file_name, "*.so");
            // The new name is stored without its extension, although the dialog answered with the
            // full path of a .so file.
            EXPECT_EQ(t.driver_names.back(), "ruk_test_driver");
            EXPECT_EQ(t.driver_descriptions.size(), 4u);
            EXPECT_EQ(t.CurSel(CQEVConnect::IDC_DRIVERS), 3);
            // The main frame's lists wait for OK.
            EXPECT_EQ(app->driver_descriptions, descriptions);
            if (ok) EXPECT_TRUE(s.OnOK());
            else s.OnCancel();
        });
        EXPECT_EQ(result, ok ? gui::IDOK : gui::IDCANCEL);
        if (!ok) {
            EXPECT_EQ(app->settings.drivers, names);
            EXPECT_EQ(app->driver_descriptions, descriptions);
            EXPECT_EQ(app->settings.connection, 2);
        } else {
            EXPECT_EQ(app->settings.drivers.back(), "ruk_test_driver");
            EXPECT_EQ(app->driver_descriptions.size(), 4u);
            EXPECT_EQ(app->settings.connection, 3);  // the added driver was left selected
        }
    }
}

TEST_F(TargetPage, AddRefusesPresentDriversAndFoldersOffThePath) {
    setenv("RUK_TARGET_PATH", "/usr/lib/none", 1);
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        // The page reads its search path from the variable named here, so the test can change the
        // path without touching the process's real PATH.
        t.path_variable_name = "RUK_TARGET_PATH";
        // Listed already, in another case and spelling: refused before loading.
        ui.file_answers.push_back(kBin + "ZELULATE.so");
        t.press(CQEVConnect::IDC_ADD);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "This QEV DLL is already present");
        EXPECT_EQ(ui.boxes[0].caption, "Configure Error");
        // A folder outside: the dialog opens again until a good one or Cancel.
        ui.file_answers.push_back("/elsewhere/ruk_test_driver.so");
        ui.file_answers.push_back(std::nullopt);
        t.press(CQEVConnect::IDC_ADD);
        // One request came from the first press and two from the second: the refused folder opened
        // the dialog again, and the empty answer cancelled it.
        EXPECT_EQ(ui.file_requests.size(), 3u);
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_NE(ui.boxes[1].text.find("is not available on the environment path"), std::string::npos);
        // A library that is no driver.
        ui.file_answers.push_back(kBin + "ruk_bare_driver.so");
        t.press(CQEVConnect::IDC_ADD);
        EXPECT_EQ(ui.last_box(), "ruk_bare_driver is not a correct QEV DLL");
        EXPECT_EQ(t.driver_names.size(), 3u);
        EXPECT_EQ(t.driver_descriptions.size(), 3u);
        s.OnCancel();
    });
    // The environment belongs to the whole process and would otherwise carry over into later
    // tests.
    unsetenv("RUK_TARGET_PATH");
}

TEST_F(TargetPage, RemoveKeepsTheFirstAndAsks) {
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        Choose(t, 0);
        t.press(CQEVConnect::IDC_REMOVE);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "Cannot delete zelulate.so");
        EXPECT_EQ(ui.boxes[0].caption, "Remove QEV Driver");
        Choose(t, 1);
        // Queued only now, because the refusal for the first driver asks nothing; the answer is
        // meant for the question about farlink.so.
        ui.box_answers.push_back(gui::IDNO);
        t.press(CQEVConnect::IDC_REMOVE);
        EXPECT_EQ(ui.last_box(), "Are you sure you want to remove the farlink.so QEV Driver?");
        EXPECT_EQ(t.driver_names.size(), 3u);
        ui.box_answers.push_back(gui::IDYES);
        t.press(CQEVConnect::IDC_REMOVE);
        EXPECT_EQ(t.driver_names, (std::vector<std::string>{"zelulate.so", "gateway.so"}));
        EXPECT_EQ(t.driver_descriptions, (std::vector<std::string>{kNoDescription, kGatewayText}));
        // After a removal the selection goes to row 0, not to the neighbour that moved up into the
        // freed row. With OK this makes the first driver the connection, as the second half of the
        // test checks.
        EXPECT_EQ(t.CurSel(CQEVConnect::IDC_DRIVERS), 0);
        EXPECT_EQ(t.selected_index, 0);
        s.OnCancel();
    });
    // Cancelled: the list and the connection as they were.
    EXPECT_EQ(app->settings.drivers.size(), 3u);
    EXPECT_EQ(app->settings.connection, 2);
    ui.box_answers.push_back(gui::IDYES);
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        Choose(t, 2);
        t.press(CQEVConnect::IDC_REMOVE);
        EXPECT_TRUE(s.OnOK());
    });
    EXPECT_EQ(app->settings.drivers, (std::vector<std::string>{"zelulate.so", "farlink.so"}));
    EXPECT_EQ(app->driver_descriptions.size(), 2u);
    EXPECT_EQ(app->settings.connection, 0);
}

TEST_F(TargetPage, HelpOfThePageAndOfEachDriver) {
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        s.OnHelp();
        Choose(t, 0);
        t.press(CQEVConnect::IDC_DRIVER_HELP);
        Choose(t, 1);
        t.press(CQEVConnect::IDC_DRIVER_HELP);
        Choose(t, 2);
        t.press(CQEVConnect::IDC_DRIVER_HELP);  // gateway.hlp is not there
        s.OnCancel();
    });
    std::vector<uintptr_t> topics;
    for (const help_request &r : help_log()) topics.push_back(r.context);
    // Topic 34 comes from the sheet's own help, 39 from zelulate.so and 32 from farlink.so. The
    // gateway adds no topic; it gives the message box checked next.
    EXPECT_EQ(topics, (std::vector<uintptr_t>{34, 39, 32}));
    EXPECT_EQ(ui.last_box(), "No help available for this QEV target.");
}

TEST_F(TargetPage, ConfigureRunsTheDriversOwnDialogOnThePagesStore) {
    Run([&](CDebugConfig &s, CQEVConnect &t) {
        // The simulator has no dialog of its own.
        Choose(t, 0);
        t.press(CQEVConnect::IDC_CONFIGURE);
        EXPECT_EQ(ui.last_box(), "Cannot configure QEV driver.");
        // Even a driver without a dialog gets as far as having the configuration filled in, and
        // the progress flag must be back at 0 so that a later Configure is not taken for a nested
        // one.
        EXPECT_FALSE(app->drivers.configuration.empty());
        EXPECT_EQ(t.config_in_progress, 0);
        // A driver that does not bind.
        t.driver_names.push_back("no_such_driver");
        // The page's names and the list control's rows are separate copies. Both need the fourth
        // entry before row 3 can be chosen.
        t.control(CQEVConnect::IDC_DRIVERS)->items = t.driver_names;
        Choose(t, 3);
        t.press(CQEVConnect::IDC_CONFIGURE);
        EXPECT_EQ(ui.last_box(), "The QEV Driver \"no_such_driver\" could not be bound to the debugger, check that "
                                 "the file is on the path.");
        s.OnCancel();
    });
}

}  // namespace
}  // namespace zel::ruk
