// The extensions through the application's start-up and exit: ruk_cpp and
// the components of the profile loaded, initialised and told in their
// order, their menus, buttons and keys on a recording window, the
// commands of their ranges routed to them, and every way a component can
// fail, after which the run goes on without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/tests/scripted_ui.h"
#include "platform/profile.h"
#include "ruk/core/app.h"
#include "ruk/core/extensions.h"
#include "ruk/core/main_frame.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

// Without a slash at the end, unlike a directory prefix, so the names added to it begin with one.
const std::string kExt = RUK_EXTENSION_DIR;

// A window that keeps what the extensions add: the menu bar as the main
// frame's menu, popups, buttons of the two mini toolbars, text windows.
struct RecordingWindow : ExtensionWindowPort {
    // One entry of a menu. A popup has id -1 and its menu's number in sub; the owner says whose
    // additions RemoveAdditions takes away.
    struct Item {
        int id = 0;  // 0 separator
        std::string text;
        int sub = -1;  // a popup
        int owner = -2;  // -2: the window's own
    };
    // The position in this list is the menu's handle, and 0 is the bar. Menus are added but not
    // erased, so a handle stays good after the item that led to it is gone.
    std::vector<std::vector<Item>> menus;
    std::array<std::vector<int>, 2> buttons;
    // Runs parallel to buttons: the same index is the same button, so both lists have to be
    // changed together.
    std::array<std::vector<int>, 2> button_owners;
    struct Window {
        std::string title, text;
        // A closed window stays in the list with this cleared, so that the indices given out as
        // handles do not move.
        bool open = true;
    };
    std::vector<Window> windows;
    int draws = 0;

    RecordingWindow() {
        // The bar must exist as menu 0 before Fill writes into it.
        menus.emplace_back();
        Fill(0, CMainFrame::Menu());
    }
    // Copies a menu and, by recursion, its popups. Handles go out in the order met: if the first
    // popup of the bar is 1 and holds another, that one is 2 and the next on the bar 3.
    void Fill(int menu, const std::vector<gui::MenuItem> &items) {
        for (const gui::MenuItem &m : items) {
            Item it{m.id, m.text, -1};
            if (!m.popup.empty()) {
                it.id = -1;
                // The size before the new menu is added is that menu's index.
                it.sub = int(menus.size());
                menus.emplace_back();
                Fill(it.sub, m.popup);
            }
            // Looked up again by index, because the recursion may have moved the lists in memory.
            menus[size_t(menu)].push_back(it);
        }
    }
    bool Has(int menu) const { return menu >= 0 && size_t(menu) < menus.size(); }
    int MenuItemCount(int menu) override { return Has(menu) ? int(menus[size_t(menu)].size()) : -1; }
    // Null for an unknown menu or a position outside it. The port's functions below turn that into
    // -1 or false.
    const Item *At(int menu, int position) const {
        if (!Has(menu) || position < 0 || size_t(position) >= menus[size_t(menu)].size()) return nullptr;
        return &menus[size_t(menu)][size_t(position)];
    }
    int MenuItemId(int menu, int position) override { return At(menu, position) ? At(menu, position)->id : -1; }
    bool MenuItemText(int menu, int position, std::string &text) override {
        if (!At(menu, position)) return false;
        text = At(menu, position)->text;
        return true;
    }
    int SubMenu(int menu, int position) override { return At(menu, position) ? At(menu, position)->sub : -1; }
    // A negative position or one past the end appends. The menu must exist, which the callers
    // check with Has.
    void Insert(int menu, int position, Item it) {
        auto &items = menus[size_t(menu)];
        if (position < 0 || size_t(position) > items.size()) items.push_back(it);
        else items.insert(items.begin() + position, it);
    }
    int InsertPopup(int owner, int menu, int position, const std::string &text) override {
        if (!Has(menu)) return -1;
        int sub = int(menus.size());
        // Added before Insert takes its reference into menus, which a growing list would make
        // invalid.
        menus.emplace_back();
        Insert(menu, position, {-1, text, sub, owner});
        return sub;
    }
    bool InsertItem(int owner, int menu, int position, int id, const std::string &text) override {
        if (!Has(menu)) return false;
        Insert(menu, position, {id, text, -1, owner});
        return true;
    }
    bool InsertSeparator(int owner, int menu, int position) override {
        if (!Has(menu)) return false;
        Insert(menu, position, {0, "", -1, owner});
        return true;
    }
    void DrawMenuBar() override { ++draws; }
    // The toolbar has to be 0 or 1, as it indexes the two lists directly.
    bool AddButton(int owner, int toolbar, int id, const std::string &, const std::string &) override {
        buttons[size_t(toolbar)].push_back(id);
        button_owners[size_t(toolbar)].push_back(owner);
        return true;
    }
    bool AddToolbarSeparator(int owner, int toolbar) override {
        buttons[size_t(toolbar)].push_back(0);
        button_owners[size_t(toolbar)].push_back(owner);
        return true;
    }
    void RemoveAdditions(int owner) override {
        // Taking a popup's entry off the bar is enough to hide it. Its own menu stays behind, out
        // of reach from the bar.
        for (auto &items : menus) std::erase_if(items, [owner](const Item &it) { return it.owner == owner; });
        // Goes from the back, so that an erase does not shift the buttons still to be looked at.
        // The test before the decrement ends the loop at 0 without the unsigned index wrapping.
        for (size_t bar = 0; bar < 2; ++bar)
            for (size_t i = buttons[bar].size(); i-- > 0;)
                if (button_owners[bar][i] == owner) {
                    buttons[bar].erase(buttons[bar].begin() + long(i));
                    button_owners[bar].erase(button_owners[bar].begin() + long(i));
                }
    }
    int OpenWindow(const std::string &title, const std::string &text) override {
        windows.push_back({title, text});
        return int(windows.size() - 1);
    }
    bool SetWindowText(int window, const std::string &text) override {
        // False tells an extension that its window is gone, upon which it can open a new one.
        if (!windows[size_t(window)].open) return false;
        windows[size_t(window)].text = text;
        return true;
    }
    bool CloseWindow(int window) override {
        windows[size_t(window)].open = false;
        return true;
    }

    // The popup of the bar with the text, as "id text" lines; "" when none.
    std::vector<std::string> Popup(const std::string &text, int nth = 0) const {
        // Popups with the same text are told apart by nth. It is counted down on matches alone, so
        // 1 passes over the first match and takes the second.
        for (const Item &it : menus[0])
            if (it.text == text && it.sub >= 0 && nth-- == 0) {
                std::vector<std::string> out;
                for (const Item &i : menus[size_t(it.sub)]) out.push_back(std::to_string(i.id) + " " + i.text);
                return out;
            }
        return {};
    }
};

// A whole application in a directory of its own, with the driver and target seams replaced so that
// no debugger is started. The test libraries note their calls in a log file and the application
// shows its boxes on ui. A test names components, calls Start, and then reads both with Calls and
// Boxes, which also empty them.
struct Extensions : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_ext_" + std::to_string(::getpid()));
    fs::path log = dir / "calls.log";
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;
    RecordingWindow window;
    Profile profile;

    Extensions() {
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin/vendor.inf") << "zelulate.so\n";
        // Set before a library is loaded, since it tells the test libraries where to write.
        setenv("RUK_EXT_LOG", log.c_str(), 1);
        profile = Profile((dir / "config/Zel-Toolkit-Zel-2.00.ini").string());
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), (dir / "bin/RUK").string());
        app->custom_library = ZEL_BIN_DIR "/CUSTOM.so";
        // The default for the tests; those that want another ruk_cpp, or none, change it before
        // Start.
        app->extensions->ruk_cpp_name = kExt + "/ruk_cpp.so";
        AppSeams &s = app->seams;
        // The application calls this during InitInstance. The recording window is attached here,
        // so that it is in place when the extensions come to add their menus.
        s.create_main_frame = [this] {
            frame = std::make_unique<CMainFrame>(*app);
            app->extensions->AttachMainFrame(frame.get(), &window);
            return true;
        };
        s.validate_driver = [](const std::string &) { return true; };
        // Reports success without a target, so that start-up goes through to the TargetReady
        // calls.
        s.start_target = [](const std::string &) { return 0; };
        s.stop_target = [](int) {};
    }
    // The extensions are shut down while the frame and window they were given still exist; then
    // the pointers to both are cleared before the frame goes.
    ~Extensions() override {
        Exit();
        app->extensions->AttachMainFrame(nullptr, nullptr);
        frame.reset();  // before the application it belongs to
        app.reset();
        unsetenv("RUK_EXT_LOG");
        fs::remove_all(dir);
    }
    // Lets a test exit by itself without the destructor doing it a second time.
    bool exited = false;
    void Exit() {
        if (!exited) app->ExitInstance();
        exited = true;
    }
    // Writes one slot into the profile in memory. Slot 3 of the default session becomes Extension3
    // under "Default\Extension Components". It has to come before Start, which saves the file.
    void Component(int slot, const std::string &name, const std::string &session = "Default") {
        profile.write_string(session + "\\Extension Components", "Extension" + std::to_string(slot), name);
    }
    int Start(const std::string &line = "") {
        // The application reads the profile from disk, so the entries must be there before it
        // starts.
        EXPECT_TRUE(profile.save());
        return app->InitInstance(SplitCommandLine(line));
    }
    // The calls noted since the last look.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(" Update ") == std::string::npos) out.push_back(line);
        in.close();
        // Removed so that the next look begins empty. A log that does not exist gives an empty
        // list.
        fs::remove(log);
        return out;
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto &b : ui.boxes) out.push_back(b.caption + ": " + b.text);
        ui.boxes.clear();
        return out;
    }
};

TEST_F(Extensions, StartUpLoadsInitialisesAndNotifiesInOrder) {
    Component(0, kExt + "/klp_test.so");
    Component(3, kExt + "/klp_second.so");
    ASSERT_EQ(Start(), 1);
    // Counted from the real menu, so that a change to the bar does not break the expected line.
    const std::string items = std::to_string(CMainFrame::Menu().size());
    // First the components are set up in slot order, then ruk_cpp and the components are
    // initialised and checked one after the other, and at last they are told of the target. A
    // slot's ids start at 42000 plus 1000 for each slot before it, so slot 3 gets 45000.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "ruk_cpp InitialiseExternally",
                           "ruk_cpp AttachFrame 2",  // when the frame is made
                           "klp_test InitExtension 42000 frame",
                           "klp_test AttachFrame 2",
                           "klp_second InitExtension 45000 frame",
                           "klp_second AttachFrame 2",
                           "ruk_cpp Initialise version=1 items=" + items,
                           "ruk_cpp foreign id 0",  // an id outside its range is refused
                           "ruk_cpp CheckInitialisation own",
                           "klp_test Initialise",
                           "klp_test CheckExtension own",
                           "klp_second Initialise",
                           "klp_second CheckExtension own",
                           "ruk_cpp TargetReady",
                           "klp_test TargetReady",
                           "klp_second TargetReady",
                       }));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(app->extensions->RukCppLoaded());
    for (int slot = 0; slot < kKlpSlots; ++slot) EXPECT_EQ(app->extensions->SlotLoaded(slot), slot == 0 || slot == 3);

    // Their menus, buttons and the menu bar redrawn after each Initialise.
    EXPECT_EQ(window.Popup("&Extension"), (std::vector<std::string>{"40001 Show &Extension Window\tCtrl+Shift+E",
                                                                    "0 ", "40002 Extension &Checked"}));
    EXPECT_EQ(window.Popup("Co&mponent", 0), (std::vector<std::string>{"42001 Show Component &Window\tF12"}));
    EXPECT_EQ(window.Popup("Co&mponent", 1), (std::vector<std::string>{"45001 Show Component &Window\tF12"}));
    EXPECT_EQ(window.buttons[0], (std::vector<int>{40001, 42001, 45001}));
    // One redraw each for ruk_cpp and the two components.
    EXPECT_EQ(window.draws, 3);

    // The stops and the image load reach them from the frame.
    frame->run.ruk_cpp_stopped();
    frame->run.notify_extensions_stopped();
    // The extension notes just prog.elf of this path.
    frame->run.ruk_cpp_loaded("/work/images/prog.elf");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ruk_cpp ExecutionStopped", "klp_test StopNotice",
                                                 "klp_second StopNotice", "ruk_cpp ImageLoaded prog.elf"}));

    Exit();
    EXPECT_FALSE(app->extensions->RukCppLoaded());
    EXPECT_FALSE(app->extensions->SlotLoaded(0));
    // The libraries are let go without a further call that the log would show.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Extensions, CommandsOfTheRangesReachTheirExtension) {
    Component(0, kExt + "/klp_test.so");
    Component(3, kExt + "/klp_second.so");
    ASSERT_EQ(Start(), 1);
    // Drops the calls of the start-up, so that what follows shows the commands alone.
    Calls();
    struct Case {
        int id;
        std::vector<std::string> calls;
    };
    // The first and last ids of a range and some without an owner. 45001 is 3001 above 42000 and
    // so belongs to slot 3; 49999 falls to slot 7, which is empty here.
    const Case cases[] = {
        {40001, {"ruk_cpp Command 40001"}},
        {41999, {"ruk_cpp Command 41999"}},
        {42000, {"klp_test Command 42000"}},
        {42999, {"klp_test Command 42999"}},
        {43000, {}},  // slot 1 holds no component: nothing
        {45001, {"klp_second Command 45001"}},
        {49999, {}},
    };
    for (const Case &c : cases) {
        // True even where no component took the id, since the ranges belong to the extensions.
        EXPECT_TRUE(frame->OnCommand(c.id));
        EXPECT_EQ(Calls(), c.calls) << c.id;
    }
    // The windows they opened (40001, 45001), through the window's handles
    // and the services.
    ASSERT_EQ(window.windows.size(), 2u);
    EXPECT_EQ(window.windows[0].title, "Extension Window");
    EXPECT_NE(window.windows[0].text.find("services version 1"), std::string::npos);
    EXPECT_EQ(window.windows[1].title, "Component Window");
    EXPECT_NE(window.windows[1].text.find("toolbox not running"), std::string::npos) << window.windows[1].text;
    EXPECT_NE(window.windows[1].text.find("show source 0"), std::string::npos);  // the front end's service
    // A second command shows in the same window; once it is closed, in a new one.
    EXPECT_TRUE(frame->OnCommand(40001));
    EXPECT_NE(window.windows[0].text.find("commands 2"), std::string::npos);
    // Closed behind the extension's back: it finds out when setting the text fails.
    window.windows[0].open = false;
    EXPECT_TRUE(frame->OnCommand(40001));
    EXPECT_EQ(window.windows.size(), 3u);
    Calls();

    // Updates: the extension decides; RUK's own commands stay RUK's.
    gui::CmdUI checked(40002);
    frame->OnUpdate(checked);
    EXPECT_TRUE(checked.checked);
    gui::CmdUI empty_slot(43001);
    // Set to false beforehand, so that an update which enabled the command would be noticed.
    empty_slot.enabled = false;
    frame->OnUpdate(empty_slot);
    EXPECT_FALSE(empty_slot.enabled);  // nobody to decide: left as it was
    // Outside the ranges the answer is false, which leaves the command to RUK.
    EXPECT_FALSE(app->extensions->OnCommand(32804));

    // Keys: ruk_cpp's table first, then the slots in order; the first
    // table with the key takes it (both components have F12).
    EXPECT_TRUE(app->extensions->TranslateAccelerator(gui::FCONTROL | gui::FSHIFT, 'E', 5));
    EXPECT_TRUE(app->extensions->TranslateAccelerator(0, gui::VK_F1 + 11, 0));
    EXPECT_FALSE(app->extensions->TranslateAccelerator(gui::FCONTROL, 'E', 5));  // modifiers must match
    EXPECT_FALSE(app->extensions->TranslateAccelerator(gui::FSHIFT, gui::VK_F1 + 11, 0));
    // F12 gave 42001 of slot 0 and not 45001 of slot 3; the two keys with the wrong modifiers left
    // no call.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ruk_cpp Command 40001", "klp_test Command 42001"}));
}

TEST_F(Extensions, ComponentsComeFromTheSessionOfTheCommandLine) {
    // Belongs to the default session, so it must stay out when Board is chosen.
    Component(0, kExt + "/klp_test.so");
    Component(2, kExt + "/klp_second.so", "Board");
    app->extensions->ruk_cpp_name = dir / "none.so";
    ASSERT_EQ(Start("-session Board"), 1);
    EXPECT_FALSE(app->extensions->RukCppLoaded());  // a missing ruk_cpp is silent
    EXPECT_FALSE(app->extensions->SlotLoaded(0));
    EXPECT_TRUE(app->extensions->SlotLoaded(2));
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    // Slot 2 of Board: 42000 plus 2000.
    EXPECT_EQ(calls.front(), "klp_second InitExtension 44000 frame");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(app->options.session, "Board");
}

TEST_F(Extensions, EveryFailingComponentIsReportedAndTheRunGoesOn) {
    fs::path text = dir / "not_a_library.so";
    {
        std::ofstream out(text);
        for (int i = 0; i < 8; ++i) out << "This file only holds some lines of text, no code.\n";
    }
    // One way to fail for each slot from 0 to 6: no file, no library, no entry point, no table, a
    // refused Initialise, a throw and a fault. Slot 7 works, to show that the failures before it
    // do no harm.
    Component(0, "no_such_component.dll");
    Component(1, text.string());
    Component(2, kExt + "/klp_noentry.so");
    Component(3, kExt + "/klp_nulltable.so");
    Component(4, kExt + "/klp_initfails.so");
    Component(5, kExt + "/klp_throws.so");
    Component(6, kExt + "/klp_crashes.so");
    Component(7, kExt + "/klp_test.so");
    ASSERT_EQ(Start(), 1);

    std::vector<std::string> boxes = Boxes();
    // Slot 2, without the entry point, is passed over silently. Slots 0, 1, 3 and 4 give one box,
    // slots 5 and 6 two, for the report and the failure: 4 + 4 = 8. The loading errors come first,
    // because loading is over before the first Initialise.
    ASSERT_EQ(boxes.size(), 8u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0], "KLP Loading Error: no_such_component.dll: cannot open shared object file: No such file or "
                        "directory");
    // Compared up to the file name only, as the rest is the system loader's own wording.
    EXPECT_EQ(boxes[1].rfind("KLP Loading Error: " + text.string() + ": ", 0), 0u) << boxes[1];
    EXPECT_EQ(boxes[2], "Debugger Error: Failed to initialise KLP component.\n\n" + kExt + "/klp_nulltable.so");
    EXPECT_EQ(boxes[3], "Debugger Error: Failed to initialise KLP component.\n\n" + kExt + "/klp_initfails.so");
    // A throw and a fault inside Initialise: the report, then the failure.
    EXPECT_EQ(boxes[4].rfind("Exception Caught: " + kExt +
                                 "/klp_throws.so: Initialise threw std::runtime_error: \"the component could not "
                                 "start\", in file extensions.cpp at line ",
                             0),
              0u)
        << boxes[4];
    EXPECT_EQ(boxes[5], "Debugger Error: Failed to initialise KLP component.\n\n" + kExt + "/klp_throws.so");
    EXPECT_EQ(boxes[6].rfind("Win32 Exception Caught: " + kExt +
                                 "/klp_crashes.so: Initialise caused Memory Access Violation (0xC0000005), in "
                                 "file extensions.cpp at line ",
                             0),
              0u)
        << boxes[6];
    EXPECT_NE(boxes[6].find("Memory at 0x0 could not be written."), std::string::npos);
    EXPECT_EQ(boxes[7], "Debugger Error: Failed to initialise KLP component.\n\n" + kExt + "/klp_crashes.so");

    for (int slot = 0; slot < kKlpSlots; ++slot) EXPECT_EQ(app->extensions->SlotLoaded(slot), slot == 7) << slot;
    // Nothing stays of the components that failed: the one that works
    // has the only popup and button beside ruk_cpp's; their ids now do nothing.
    EXPECT_EQ(window.Popup("Co&mponent", 0), (std::vector<std::string>{"49001 Show Component &Window\tF12"}));
    EXPECT_TRUE(window.Popup("Co&mponent", 1).empty());
    EXPECT_EQ(window.buttons[0], (std::vector<int>{40001, 49001}));
    Calls();
    // An id of slot 4, whose component failed: handled, but with no call.
    EXPECT_TRUE(frame->OnCommand(46001));
    EXPECT_TRUE(frame->OnCommand(49001));
    frame->run.notify_extensions_stopped();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"klp_test Command 49001", "klp_test StopNotice"}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Extensions, AFaultInACommandRetiresTheExtension) {
    Component(0, kExt + "/klp_crashcmd.so");
    // ruk_cpp's name naming a library that is no ruk_cpp: silent.
    app->extensions->ruk_cpp_name = kExt + "/klp_test.so";
    ASSERT_EQ(Start(), 1);
    // The library loads but is not taken as ruk_cpp, and no box says so.
    EXPECT_FALSE(app->extensions->RukCppLoaded());
    ASSERT_TRUE(app->extensions->SlotLoaded(0));
    EXPECT_TRUE(Boxes().empty());
    Calls();
    // The command counts as handled although the component faulted in it.
    EXPECT_TRUE(frame->OnCommand(42001));
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Win32 Exception Caught: " + kExt + "/klp_crashcmd.so: Command caused Memory Access "
                                                                 "Violation (0xC0000005)",
                             0),
              0u)
        << boxes[0];
    EXPECT_FALSE(app->extensions->SlotLoaded(0));
    // The component noted the command before it faulted, so the call did reach it.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"klp_crashcmd Command 42001"}));
    // Called no more: its command, its keys and the stop notice pass it by.
    EXPECT_TRUE(frame->OnCommand(42001));
    EXPECT_FALSE(app->extensions->TranslateAccelerator(0, gui::VK_F1 + 11, 0));
    frame->run.notify_extensions_stopped();
    // The empty log shows that neither the second command nor the key nor the notice went to the
    // retired component.
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Extensions, NoComponentsNoMessages) {
    app->extensions->ruk_cpp_name = dir / "none.so";
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Boxes().empty());
    // The bar is redrawn after an extension's Initialise, and here there was none.
    EXPECT_EQ(window.draws, 0);
    EXPECT_TRUE(frame->OnCommand(40001));  // the ranges are the extensions' even when empty
}

TEST(ExtensionSession, TakenFromTheOptionWords) {
    struct Case {
        const char *line, *session;
    };
    // Case does not matter in the option words. The value of -debug is passed over, but a first
    // word that is no option, or -args, ends the search, and a -session with no word after it
    // leaves the default.
    const Case cases[] = {
        {"", "Default"},
        {"-session Board", "Board"},
        {"-NOLOGO -SESSION Lab2", "Lab2"},
        {"-debug prog.elf -session Board", "Board"},
        {"prog.elf -session Board", "Default"},  // image arguments
        {"-args -session Board", "Default"},
        {"-session", "Default"},
    };
    for (const Case &c : cases) EXPECT_EQ(SessionOfWords(SplitCommandLine(c.line)), c.session) << c.line;
}

}  // namespace
}  // namespace zel::ruk
