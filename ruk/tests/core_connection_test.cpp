// The connection's parts that need no target: the standard windows as the
// view is asked for them, the windows opened again, the progress text,
// the memory map checked before the driver is bound, and the framework's
// own commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/app.h"
#include "ruk/tests/fake_view.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

struct ConnectionParts : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_parts_" + std::to_string(getpid()));
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::vector<WindowRequest> requests;
    std::vector<std::unique_ptr<FakeView>> views;
    std::vector<std::string> opened;

    ConnectionParts() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), (dir / "RUK").string());
        app->store = toolconf_new(-1);
        app->seams.main_client_size = [] { return std::pair<int, int>{900, 600}; };
        app->seams.create_window = [this](const WindowRequest &r) -> LineViewPort * {
            requests.push_back(r);
            views.push_back(std::make_unique<FakeView>(r.title, nullptr));
            return views.back().get();
        };
        app->seams.open_debug_window = [this](int kind, const std::string &title, bool two, uint32_t address) {
            opened.push_back(std::to_string(kind) + " " + title + (two ? " two " : " one ") + std::to_string(address));
        };
        app->seams.open_registers_window = [this](const std::string &name, int i) {
            opened.push_back("regs " + name + " " + std::to_string(i));
        };
        app->seams.open_ossia_regs_window = [this](const std::string &name, int i) {
            opened.push_back("ossia " + name + " " + std::to_string(i));
        };
    }
    ~ConnectionParts() override {
        app.reset();
        fs::remove_all(dir);
    }
};

TEST_F(ConnectionParts, StandardWindowsAtTheirDefaultRectangles) {
    app->settings.console.placement.normal = {5, 6, 300, 200};  // a kept placement wins
    ASSERT_NE(app->CreateStandardWindows(), 0);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].title, "QEV Log Window");
    EXPECT_TRUE(requests[0].hidden);
    EXPECT_EQ(requests[0].creation_kind, 2);
    EXPECT_EQ(requests[0].rect, (Rect{0, 400, 900, 550}));
    EXPECT_EQ(requests[1].rect, (Rect{5, 6, 300, 200}));
    EXPECT_EQ(requests[2].title, "Command Window");
    EXPECT_EQ(requests[2].rect, (Rect{453, 0, 894, 300}));
    EXPECT_EQ(requests[3].title, "Execution Window");
    EXPECT_TRUE(requests[3].two_pane);
    EXPECT_FALSE(requests[3].closable);
    EXPECT_EQ(requests[3].processor, 0);
    EXPECT_EQ(views[2]->text, "ZELsd Command Interface\nDebug: ");
    // The default was kept in the settings, once.
    EXPECT_EQ(app->settings.qev_log.placement.normal, (Rect{0, 400, 900, 550}));

    // The Ossia window shows only with an Ossia processor.
    app->settings.ossia_execute.placement.show = 3;
    ASSERT_NE(app->OpenOssiaExecutionWindow(), 0);
    EXPECT_EQ(requests.back().show_state, 0);
    EXPECT_EQ(requests.back().title, "Ossia - Execution Window");
    EXPECT_EQ(requests.back().processor, 1);

    // A window that cannot be made fails the whole.
    app->seams.create_window = [](const WindowRequest &) { return nullptr; };
    EXPECT_EQ(app->CreateStandardWindows(), 0);
}

TEST_F(ConnectionParts, WindowsOpenAgainAtStartAndAfterALoad) {
    for (int kind : {3, 6, 7, 11, 14, 16, 8}) app->settings.kinds[kind].open_at_exit = 1;
    app->settings.banks[3].open_at_exit = 1;
    app->settings.banks[7].open_at_exit = 1;
    app->settings.ossia_groups[2].open_at_exit = 1;
    app->ReopenWindows(1);
    EXPECT_EQ(opened, (std::vector<std::string>{"6 Backtrace one 0", "7 Memory Window: 0x8000 two 32768",
                                                "14 Breakpoints two 0", "16 Disassembly: 0x8000 two 32768",
                                                "regs Svc 3", "regs  7"}));
    // The image's windows wait for an image; the Ossia ones for the processor.
    EXPECT_EQ(app->settings.kinds[3].open_at_exit, 1);
    EXPECT_EQ(app->settings.ossia_groups[2].open_at_exit, 1);
    opened.clear();
    app->current_image = "demo.elf";
    app->ossia_present = true;
    app->ReopenWindows(0);
    EXPECT_EQ(opened, (std::vector<std::string>{"3 Locals two 0", "11 Source Files one 0", "ossia Reorder Buffer 2"}));
    EXPECT_EQ(app->settings.kinds[8].open_at_exit, 1);  // the register window has no title of its own
}

TEST_F(ConnectionParts, ProgressTextShowsOnlyChanges) {
    app->ShowStatus("Loading", "RUK", true);
    DriverProgress p{reinterpret_cast<uintptr_t>(app.get()), 0, 0};
    CVantorApp::DriverProgressHook(&p);
    EXPECT_EQ(app->status.text, "Reading 0, Writing 0");
    app->SetStatusMessage("other");
    CVantorApp::DriverProgressHook(&p);
    EXPECT_EQ(app->status.text, "other");  // the same totals are not shown again
    p.written = 4096;
    CVantorApp::DriverProgressHook(&p);
    EXPECT_EQ(app->status.text, "Reading 0, Writing 4096");
}

TEST_F(ConnectionParts, MemoryMapCheckedBeforeTheDriver) {
    std::ofstream(dir / "good.map") << "0 7FFF ROM 4 R 100/50 100\n8000 FFFF RAM 4 RW 10 10\n";
    std::ofstream(dir / "bad.map") << "0 7FFF ROM 4 R 100 100\n0 1 X 3 R 1 1\n";
    app->map_folder = dir.string() + "/";
    app->settings.drivers = {"none-such-driver"};
    struct Case {
        int type;
        const char *file, *image;
        const char *key;  // MEMCONFIGTOLOAD after, "" when removed
        const char *box;  // the first box's start
        int type_after;
    } cases[] = {
        {1, "good.map", "", "good.map", "The QEV Driver", 1},
        {1, "bad.map", "img", "", "Invalid Memory Map File\n", 0},
        {2, "bad.map", "", "bad.map", "The QEV Driver", 2},  // not checked without an image
        {1, "missing.map", "", "", "Could not open Memory Map File\n\"missing.map\"", 0},
        {2, "missing.map", "", "", "The QEV Driver", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ui.boxes.clear();
        app->settings.map_type = c.type;
        app->settings.default_map = c.file;
        EXPECT_EQ(app->ConnectTarget(c.image), 0);  // no driver to bind
        const char *key = toolconf_lookup(app->store, "MEMCONFIGTOLOAD");
        std::string value = key ? key : "";
        if (*c.key) {
            EXPECT_EQ(value, app->map_folder + c.key);
        } else {
            EXPECT_EQ(value, "");
        }
        // The map's box first; then the binder's and the connection's.
        ASSERT_GE(ui.boxes.size(), 2u);
        const std::string first = std::string(c.box).rfind("The QEV", 0) == 0 ? ui.boxes[1].text : ui.boxes[0].text;
        EXPECT_EQ(first.rfind(c.box, 0), 0u) << first;
        EXPECT_EQ(app->settings.map_type, c.type_after);
    }
    // Type 0 leaves the key as the configuration file set it.
    toolconf_replace_string(app->store, "MEMCONFIGTOLOAD", "kept.map");
    app->settings.map_type = 0;
    app->ConnectTarget("");
    EXPECT_STREQ(toolconf_lookup(app->store, "MEMCONFIGTOLOAD"), "kept.map");
}

TEST_F(ConnectionParts, StatusPaneNamesTheSessionOrTheTandemServer) {
    std::string pane;
    app->seams.set_status_pane = [&](const std::string &t) { pane = t; };
    app->settings.drivers = {"Tandem"};
    toolconf_replace_string(app->store, "Tandem_Server_Location", "rack");
    toolconf_replace_string(app->store, "Tandem_Tap0_Position", "3");
    toolconf_replace_string(app->store, "Tandem_Driver0_Name", "jtag");
    app->ConnectTarget("");
    EXPECT_EQ(pane, "rack : Tap3, jtag");
    app->settings.drivers = {"other"};
    app->options.session = "Board";
    app->ConnectTarget("");
    EXPECT_EQ(pane, "Board");
    EXPECT_EQ(ui.last_box(),
              "The QEV Driver \"other\" could not be bound to the debugger, check that the file is on the path.");
}

TEST_F(ConnectionParts, FrameworkCommandsGoToTheView) {
    for (int id : {gui::ID_FILE_NEW, gui::ID_FILE_OPEN, gui::ID_FILE_PRINT_SETUP}) EXPECT_TRUE(app->commands.OnCommand(id));
    EXPECT_EQ(ui.boxes.size(), 3u);  // not implemented without the view
    std::vector<int> ids;
    app->seams.framework_command = [&](int id) { ids.push_back(id); };
    for (int id : {gui::ID_FILE_NEW, gui::ID_FILE_OPEN, gui::ID_FILE_PRINT_SETUP}) app->commands.OnCommand(id);
    EXPECT_EQ(ids, (std::vector<int>{57600, 57601, 57606}));
}

}  // namespace
}  // namespace zel::ruk

namespace zel::ruk {
namespace {

TEST_F(ConnectionParts, RestartAskedForInsideAHandlerRunsAfterIt) {
    app->ShowStatus("Loading", "RUK", false);
    app->handler_depth = 1;  // a fill or a load under way
    EXPECT_EQ(app->RequestRestart(), 1);
    EXPECT_TRUE(app->restart_posted);
    EXPECT_TRUE(app->status.shown);  // nothing ran yet
    EXPECT_EQ(app->RunPostedRestart(), 1);
    EXPECT_TRUE(app->restart_posted);  // still inside
    app->handler_depth = 0;
    EXPECT_EQ(app->RunPostedRestart(), 1);  // not connected: the status window goes, nothing else
    EXPECT_FALSE(app->restart_posted);
    EXPECT_FALSE(app->status.shown);
}

}  // namespace
}  // namespace zel::ruk
