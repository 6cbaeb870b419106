// The configuration sheet without its window: the page order, Apply and
// the page-leave veto, the Debugger page's ranges, the Memory Maps page's
// commit (a global map that fails is kept on the second try), the Context
// and Ossia pages' inverse settings, the command that fills the sheet and
// takes it back, and the QEV log level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/core/small_dialogs.h"
#include "gui/tests/scripted_ui.h"
#include "ruk/core/app.h"
#include "ruk/core/config_commands.h"
#include "ruk/core/config_sheet.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/target_page.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

// Every test gets a folder named after the process id, so test programs running side by side do
// not share a configuration. The frame refers to the application and the application to ui, so
// they are built in that order and taken down in the reverse one.
struct Sheet : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_sheet_" + std::to_string(getpid()));
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;

    // A folder left by an earlier run that broke off is removed first; otherwise its configuration
    // could be read as this test's own.
    Sheet() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        app = std::make_unique<CVantorApp>(ui, (dir / "config").string(), std::string(ZEL_BIN_DIR) + "/RUK");
        // The store must exist before a sheet opens, because the Target page works on store
        // entries and OK hands them back to the application.
        app->store = toolconf_new(-1);
        app->settings.drivers = {"zelulate.so", "gateway.so"};
        app->driver_descriptions = {"No description available.", "Probe"};
        frame = std::make_unique<CMainFrame>(*app);
    }
    // The frame goes before the application it refers to, and the folder goes last, when nobody
    // can write a configuration into it any more.
    ~Sheet() override {
        frame.reset();
        app.reset();
        fs::remove_all(dir);
    }
    // The configuration command with a script for the open sheet.
    int RunSheet(const std::function<void(CDebugConfig &)> &script, int restart = 0) {
        // This hook takes the place of the sheet's modal loop. A script that ends the sheet gives
        // the sheet's own result, and one that leaves it open counts as Cancel. The hook keeps a
        // reference to script, so it holds only while RunSheet runs; a test that opens the sheet
        // another way sets its own hook.
        frame->config->run_sheet = [&script](CDebugConfig &s) {
            s.Open();
            script(s);
            return s.ended ? s.result : int(gui::IDCANCEL);
        };
        return frame->config->RunConfigurationSheet(restart);
    }
    template <class Page>
    static Page &PageOf(CDebugConfig &s, int i) {
        // Page must be the real class of page i, since the result of the cast is not tested.
        return *dynamic_cast<Page *>(s.pages[size_t(i)]);
    }
};

// The command builds its sheet anew on each run, so a change of ossia_present between two runs
// shows in the second list of pages.
TEST_F(Sheet, PagesInOrderAndOssiaPagesOnlyWithOssia) {
    std::vector<std::string> titles;
    RunSheet([&](CDebugConfig &s) {
        EXPECT_EQ(s.caption, "Debugger Configuration");
        for (CPropertyPage *p : s.pages) titles.push_back(p->caption());
        // Opening creates the first page alone. A page has no controls until it is first made
        // active, which is why Apply and OK have to pass over pages nobody visited.
        EXPECT_TRUE(s.pages[0]->created);
        EXPECT_FALSE(s.pages[1]->created);
        s.OnCancel();
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"Target", "Debugger", "Memory Maps"}));
    titles.clear();
    app->ossia_present = true;
    RunSheet([&](CDebugConfig &s) {
        for (CPropertyPage *p : s.pages) titles.push_back(p->caption());
        s.OnCancel();
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"Target", "Debugger", "Memory Maps", "Context", "Ossia"}));
}

TEST_F(Sheet, DebuggerPageRangesOnLeaveAndOk) {
    // The passing rows take both ends of each range, 1 and 1000000 for the interval, 0 and 200 for
    // the tab. The failing rows step just outside, leave a field empty, or give a number too large
    // for 32 bits. Each has one wrong field, so the message and the focus point to a single
    // culprit.
    struct Case {
        const char *interval, *tab;
        bool passes;
        const char *message;
    } cases[] = {
        {"1", "0", true, ""},
        {"1000000", "200", true, ""},
        {"0", "8", false, "Please enter an integer between 1 and 1000000."},
        {"1000001", "8", false, "Please enter an integer between 1 and 1000000."},
        {"", "8", false, "Please enter an integer between 1 and 1000000."},
        {"99999999999", "8", false, "Please enter an integer between 1 and 1000000."},
        {"100", "201", false, "Please enter an integer between 0 and 200."},
        {"100", "", false, "Please enter an integer between 0 and 200."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval + std::string("/") + c.tab);
        // A user interface and a sheet for each row keep the count of boxes at this row's own. The
        // plain Target page is there so that the Debugger page, at index 1, has somewhere to be
        // left for.
        gui::ScriptedUi pui;
        CDebugConfig sheet(*app, "Debugger Configuration");
        CPropertyPage target(pui, 1, "Target");
        CDebuggerConfig page(pui);
        sheet.AddPage(target);
        sheet.AddPage(page);
        // The values are set before the page is shown, because showing it copies them into the
        // controls; 100 is then read back as text.
        page.profile_interval = 100;
        page.tab_length = 8;
        sheet.Open();
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(page.text(CDebuggerConfig::IDC_PROFILE_INTERVAL), "100");
        EXPECT_EQ(page.check(CDebuggerConfig::IDC_LITTLE), 1);  // exactly one radio button
        EXPECT_EQ(page.check(CDebuggerConfig::IDC_BIG), 0);
        page.edit(CDebuggerConfig::IDC_PROFILE_INTERVAL, c.interval);
        page.edit(CDebuggerConfig::IDC_TAB_LENGTH, c.tab);
        EXPECT_TRUE(page.modified);
        // Leaving the page and OK run the same check.
        EXPECT_EQ(sheet.SetActivePage(0), c.passes);
        // A refused leave keeps the page active with its text, so OK afterwards meets the same bad
        // value and must leave the sheet open too.
        if (!c.passes) {
            EXPECT_EQ(sheet.active, 1);
            ASSERT_EQ(pui.boxes.size(), 1u);
            EXPECT_EQ(pui.boxes[0].text, c.message);
            EXPECT_EQ(sheet.OnOK(), false);
            EXPECT_FALSE(sheet.ended);
            // The expected field is read off the message: the tab's text contains "200" and the
            // interval's, with 1 and 1000000, does not. So 100/201 expects the focus in the tab
            // field and 0/8 in the interval field.
            EXPECT_EQ(page.focus(), std::string(c.message).find("200") != std::string::npos
                                        ? int(CDebuggerConfig::IDC_TAB_LENGTH)
                                        : int(CDebuggerConfig::IDC_PROFILE_INTERVAL));
        } else {
            EXPECT_TRUE(pui.boxes.empty());
            // Leaving the page has moved the text into the member. The conversion stands in this
            // branch because std::stoul throws on the empty text of a failing row.
            EXPECT_EQ(page.profile_interval, uint32_t(std::stoul(c.interval)));
        }
    }
}

TEST_F(Sheet, ApplyStoresShownPagesOnlyAndCancelKeepsIt) {
    // The starting values differ from what the script enters, 100 against 0 and endianness 0
    // against 1, so a store that did not happen cannot pass for one that did.
    app->settings.profile_interval = 100;
    app->settings.endian = 0;
    app->settings.default_map = "old.map";
    app->settings.map_type = 0;
    RunSheet([&](CDebugConfig &s) {
        // Apply before a page was shown changes nothing of it.
        s.OnApplyNow();
        // The Debugger page has no controls yet. Had Apply read it all the same, the interval
        // would have become 0 instead of staying 100.
        EXPECT_EQ(app->settings.profile_interval, 100);
        EXPECT_EQ(app->settings.default_map, "old.map");
        ASSERT_TRUE(s.SetActivePage(1));
        auto &d = PageOf<CDebuggerConfig>(s, 1);
        // The endianness alone, without leaving the page.
        d.toggle(CDebuggerConfig::IDC_BIG);
        d.toggle(CDebuggerConfig::IDC_NO_SPLASH);
        EXPECT_TRUE(s.ApplyEnabled());
        // Apply reads the field as it stands: empty is 0, no range message.
        d.edit(CDebuggerConfig::IDC_PROFILE_INTERVAL, "");
        // Apply does not go through the check that leaving the page and OK make, so the empty
        // field is stored at once and no box appears.
        s.OnApplyNow();
        EXPECT_EQ(app->settings.endian, 1);
        EXPECT_EQ(app->settings.disable_splash, 1);
        EXPECT_EQ(app->settings.profile_interval, 0);
        // Apply takes back the page's modified mark, so a later edit can be told from what is
        // already stored.
        EXPECT_FALSE(d.modified);
        EXPECT_TRUE(ui.boxes.empty());
        s.OnCancel();
    });
    // Cancel after Apply keeps what Apply stored, and starts no restart.
    EXPECT_EQ(app->settings.endian, 1);
    EXPECT_EQ(app->settings.profile_interval, 0);
    EXPECT_EQ(app->settings.default_map, "old.map");
}

// One script runs twice, ended first by Cancel and then by OK. Its opening checks must hold both
// times, which also proves that the cancelled run left nothing behind.
TEST_F(Sheet, OkCopiesEveryPageBackAndCancelNothing) {
    app->ossia_present = true;
    // The settings say what is disabled while the boxes say what is on. So disable_auto_context 1
    // shows an empty box, and disable_other_minis 0 shows a ticked one.
    app->settings.disable_shading = 0;
    app->settings.disable_auto_context = 1;
    app->settings.disable_other_minis = 0;
    app->settings.tab_length = 8;
    // The outer function makes the script for one ending. It hands ok on by value, since its own
    // parameter is gone by the time the sheet runs the inner function.
    auto script = [&](bool ok) {
        return [this, ok](CDebugConfig &s) {
            // A failed ASSERT leaves this inner function alone, which therefore has to return
            // void. The sheet is then still open, so RunSheet reports Cancel and the caller's
            // check for OK fails as well.
            ASSERT_TRUE(s.SetActivePage(3));
            auto &c = PageOf<CContextConfigure>(s, 3);
            EXPECT_EQ(c.check(CContextConfigure::IDC_AUTO_SWITCH), 0);  // the inverse of the setting
            EXPECT_EQ(c.check(CContextConfigure::IDC_MINI_TOOLBARS), 1);
            c.toggle(CContextConfigure::IDC_AUTO_SWITCH);
            c.toggle(CContextConfigure::IDC_MINI_TOOLBARS);
            ASSERT_TRUE(s.SetActivePage(4));
            auto &o = PageOf<COssiaConfigure>(s, 4);
            EXPECT_EQ(o.check(COssiaConfigure::IDC_BACKGROUND), 1);
            o.toggle(COssiaConfigure::IDC_BACKGROUND);
            // The Debugger page comes last and is never left, so its tab length of 4 can reach the
            // settings only if OK takes in the page still showing.
            ASSERT_TRUE(s.SetActivePage(1));
            PageOf<CDebuggerConfig>(s, 1).edit(CDebuggerConfig::IDC_TAB_LENGTH, "4");
            if (ok) EXPECT_TRUE(s.OnOK());
            else s.OnCancel();
        };
    };
    EXPECT_EQ(RunSheet(script(false)), gui::IDCANCEL);
    EXPECT_EQ(app->settings.disable_auto_context, 1);
    EXPECT_EQ(app->settings.disable_shading, 0);
    EXPECT_EQ(app->settings.tab_length, 8);
    EXPECT_EQ(RunSheet(script(true)), gui::IDOK);
    // Ticking the automatic context turns 1 into 0; clearing the mini toolbars and the background
    // turns 0 into 1 for each.
    EXPECT_EQ(app->settings.disable_auto_context, 0);
    EXPECT_EQ(app->settings.disable_other_minis, 1);
    EXPECT_EQ(app->settings.disable_shading, 1);
    EXPECT_EQ(app->settings.tab_length, 4);

    // Without Ossia the two settings are left as they are.
    app->ossia_present = false;
    // A check box could write back 0 or 1, so 7 shows that nothing was written at all.
    app->settings.disable_shading = 7;
    RunSheet([](CDebugConfig &s) { EXPECT_TRUE(s.OnOK()); });
    EXPECT_EQ(app->settings.disable_shading, 7);
}

TEST_F(Sheet, OkTakesTheStoreAndReadsTheConnectionKeys) {
    // This key is put into the application's store before the sheet opens. It must come through
    // the page's store and OK to be read as processor_name at the end.
    toolconf_replace_string(app->store, "PROCESSOR", "ZEL7");
    app->settings.flags = 0;
    RunSheet([](CDebugConfig &s) {
        auto &t = PageOf<CQEVConnect>(s, 0);
        // What a driver's own dialog writes into the page's store.
        toolconf_replace(t.store, "SERIALPORT", 1, 3ul);
        // These writes go to the page's store, not the application's, which is what lets Cancel
        // drop them. With toolconf_replace the last argument is the value, so 3ul comes back as
        // serial_port 3 after OK.
        toolconf_replace_string(t.store, "ETHERNETTARGET", "10.0.0.7");
        toolconf_replace_string(t.store, "MEMCONFIGTOLOAD", "from_store.map");
        toolconf_replace(t.store, "RESET", 3, 1ul);
        toolconf_replace(t.store, "FPE", 3, 0ul);
        toolconf_replace(t.store, "CPUSPEED", 1, 0x20ul);
        s.OnCancel();
    });
    EXPECT_EQ(toolconf_lookup(app->store, "SERIALPORT"), nullptr) << "Cancel leaves the store";
    RunSheet([](CDebugConfig &s) {
        auto &t = PageOf<CQEVConnect>(s, 0);
        toolconf_replace(t.store, "SERIALPORT", 1, 3ul);
        toolconf_replace_string(t.store, "ETHERNETTARGET", "10.0.0.7");
        toolconf_replace(t.store, "RESET", 3, 1ul);
        toolconf_replace(t.store, "FPE", 3, 0ul);
        toolconf_replace(t.store, "CPUSPEED", 1, 0x20ul);
        EXPECT_TRUE(s.OnOK());
    });
    EXPECT_EQ(std::string(toolconf_lookup(app->store, "ETHERNETTARGET")), "10.0.0.7");
    EXPECT_EQ(app->settings.serial_port, 3);
    EXPECT_EQ(app->settings.ethernet_target, "10.0.0.7");
    EXPECT_EQ(app->settings.processor_name, "ZEL7");
    EXPECT_EQ(app->settings.processor_clock, 0x20);
    EXPECT_EQ(app->settings.flags, 1);  // RESET set; LLSYMSNEEDPREFIX absent: unchanged
    EXPECT_EQ(app->settings.fpe, 0);
    EXPECT_EQ(app->settings.heartbeat, 0);
    // Nobody touched the choice of driver, so both indexes still stand for the first entry of the
    // list.
    EXPECT_EQ(app->settings.connection, 0);
    EXPECT_EQ(app->settings.saved_connection, 0);
}

// --- Memory Maps ----------------------------------------------------------------

struct Maps : Sheet {
    std::string good, bad;
    // The base fixture is built first, so its folder is there to take the two files.
    Maps() {
        good = (dir / "good.map").string();
        bad = (dir / "bad.map").string();
        // The good map has two areas that meet at 8000. The bad one has a 3 where the good one has
        // a 4, and its commit has to fail on the content, not on a missing file. Each stream is a
        // temporary that closes at the end of its statement, so the text is on disk before a page
        // reads it.
        std::ofstream(good) << "0 7FFF ROM 4 R 100/50 100\n8000 FFFF RAM 4 RW 10 10\n";
        std::ofstream(bad) << "0 7FFF ROM 3 R 100 100\n";
        // The messages of a failed map come from these catalogues, and a later test requires the
        // box to have a text.
        msg_load_file(ZEL_DBG_ERR);
        msg_load_file(ZEL_VNT_ERR);
    }
    // The page alone on a sheet, shown.
    struct Shown {
        // Members are destroyed in reverse order, so both pages go before the sheet that points to
        // them.
        CDebugConfig sheet;
        CPropertyPage first;
        CConfigMemMaps page;
        Shown(CVantorApp &app, gui::UiServices &ui, const int &type)
            : sheet(app, "Debugger Configuration"), first(ui, 1, "Target"), page(ui, type) {}
    };
    // Lists and indexes are set before the page is shown, because showing it fills the boxes from
    // them. The sheet keeps pointers to its pages, so the whole set lives on the heap and can be
    // returned without moving.
    std::unique_ptr<Shown> Show(std::vector<std::string> globals, std::vector<std::string> locals, int32_t gi,
                                int32_t li, int type) {
        app->settings.map_type = type;
        // The type is passed on by reference, so the setting itself is given, which outlives the
        // page, and not the parameter, which ends with this function.
        auto s = std::make_unique<Shown>(*app, ui, app->settings.map_type);
        s->sheet.AddPage(s->first);
        s->sheet.AddPage(s->page);
        s->page.global_list = std::move(globals);
        s->page.local_list = std::move(locals);
        s->page.global_index = gi;
        s->page.local_index = li;
        s->sheet.Open();
        // This is EXPECT because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(s->sheet.SetActivePage(1));
        return s;
    }
};

TEST_F(Maps, SetUpFollowsTheMapTypeAndRefusesStaleIndexes) {
    auto s = Show({"/maps/a.map", "/maps/board_with_a_long_name.map"}, {"l.map"}, 1, 5, 1);
    CConfigMemMaps &p = s->page;
    EXPECT_EQ(p.check(CConfigMemMaps::IDC_GLOBAL), 1);
    EXPECT_TRUE(p.control(CConfigMemMaps::IDC_GLOBAL_BOX)->enabled);
    EXPECT_TRUE(p.control(CConfigMemMaps::IDC_GLOBAL_REMOVE)->enabled);
    EXPECT_FALSE(p.control(CConfigMemMaps::IDC_LOCAL_BOX)->enabled);
    EXPECT_FALSE(p.control(CConfigMemMaps::IDC_LOCAL_BROWSE)->enabled);
    EXPECT_EQ(p.CurSel(CConfigMemMaps::IDC_GLOBAL_BOX), 1);
    EXPECT_EQ(p.text(CConfigMemMaps::IDC_GLOBAL_BOX), "/maps/board_with_a_long_name.map");
    EXPECT_EQ(p.CurSel(CConfigMemMaps::IDC_LOCAL_BOX), -1);  // index 5 of one entry: nothing
    // The list drops down as wide as its longest entry: 6 characters of "/maps/", 22 of the name
    // and 4 of ".map" make 32, times the width of one base unit.
    EXPECT_EQ(p.dropped_width[0], 32 * ui.Metrics().BaseUnitX());
    // Filling the boxes already leaves the page marked as changed and modified, before anybody
    // edits it.
    EXPECT_TRUE(p.changed);
    EXPECT_TRUE(p.modified);
    // Any other map type is none.
    auto n = Show({}, {}, 0, 0, 9);
    EXPECT_EQ(n->page.check(CConfigMemMaps::IDC_NONE), 1);
    for (int id : {1053, 1054, 1152, 1153, 1156, 1027}) EXPECT_FALSE(n->page.control(id)->enabled) << id;
}

// The first name cannot be opened and the second opens but is no valid map. Both ways of failing
// must lead to the same single box and the same second try.
TEST_F(Maps, AGlobalMapThatFailsIsKeptOnTheSecondOk) {
    for (const std::string &file : {std::string("/no/such/file.map"), bad}) {
        SCOPED_TRACE(file);
        // The fixture's user interface serves both rounds, so the boxes of the first are cleared
        // before the second counts its own.
        ui.boxes.clear();
        auto s = Show({good}, {}, 0, 0, 1);
        CConfigMemMaps &p = s->page;
        p.edit(CConfigMemMaps::IDC_GLOBAL_BOX, file);
        EXPECT_FALSE(s->sheet.OnOK());
        EXPECT_FALSE(s->sheet.ended);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
        EXPECT_EQ(ui.boxes[0].style, gui::MB_OK | gui::MB_ICONSTOP);
        EXPECT_FALSE(ui.boxes[0].text.empty());
        EXPECT_EQ(p.global_list, (std::vector<std::string>{good}));  // lists and indexes stay
        EXPECT_EQ(p.global_index, 0);
        // The second OK passes with the name that failed.
        EXPECT_TRUE(s->sheet.OnOK());
        // The refused name is taken over as it was typed, and the count of boxes below stays at 1:
        // the second OK does not report the file again.
        EXPECT_EQ(p.map_text, file);
        EXPECT_EQ(p.map_type, 1);
        EXPECT_EQ(ui.boxes.size(), 1u);
    }
}

TEST_F(Maps, CommitRecordsPrefixesLocalNamesAndNone) {
    auto s = Show({good}, {"board.map"}, 0, 0, 1);
    CConfigMemMaps &p = s->page;
    // The beginning of an existing entry (a map of its own) selects it and adds nothing.
    fs::copy_file(good, good.substr(0, good.size() - 4));
    // Cutting four characters drops ".map", so ".../good" is typed where the list holds
    // ".../good.map". A global map is loaded on commit, which is why a file of that shorter name
    // had to be made first.
    p.edit(CConfigMemMaps::IDC_GLOBAL_BOX, good.substr(0, good.size() - 4));
    ASSERT_TRUE(p.Commit());
    // The entry found by its beginning gives the index, 0, while map_text keeps the shorter name
    // as typed and not the full entry.
    EXPECT_EQ(p.global_list.size(), 1u);
    EXPECT_EQ(p.global_index, 0);
    EXPECT_EQ(p.map_text, good.substr(0, good.size() - 4));
    // Unchanged since: the commit passes at once.
    EXPECT_TRUE(p.Commit());

    // A local map chosen by browsing is its bare name, appended.
    p.toggle(CConfigMemMaps::IDC_LOCAL);
    EXPECT_TRUE(p.control(CConfigMemMaps::IDC_LOCAL_BROWSE)->enabled);
    EXPECT_FALSE(p.control(CConfigMemMaps::IDC_GLOBAL_BOX)->enabled);
    // The answer is queued before the button is pressed, since the file dialog asks for it during
    // the press.
    ui.file_answers.push_back("/somewhere/else/target.map");
    p.press(CConfigMemMaps::IDC_LOCAL_BROWSE);
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_EQ(ui.file_requests[0].file_name, "*.map");
    EXPECT_EQ(p.text(CConfigMemMaps::IDC_LOCAL_BOX), "target.map");
    // The test makes no target.map, and the commit still passes: a local name is recorded without
    // the file being opened.
    ASSERT_TRUE(p.Commit());
    EXPECT_EQ(p.local_list, (std::vector<std::string>{"board.map", "target.map"}));
    EXPECT_EQ(p.local_index, 1);
    EXPECT_EQ(p.map_type, 2);

    // "No Map File" empties the text even while the boxes hold text.
    p.toggle(CConfigMemMaps::IDC_NONE);
    ASSERT_TRUE(p.Commit());
    EXPECT_EQ(p.map_text, "");
    EXPECT_EQ(p.map_type, 0);
    EXPECT_EQ(p.text(CConfigMemMaps::IDC_LOCAL_BOX), "target.map");
    // A commit does not reach the application: Apply and OK take it.
    EXPECT_EQ(app->settings.map_type, 1);
}

TEST_F(Maps, RemoveTakesTheSelectedEntryOnly) {
    auto s = Show({good, bad}, {}, 1, 0, 1);
    CConfigMemMaps &p = s->page;
    // Typing clears the selection in the box though global_index still says 1. Remove goes by the
    // box, so both entries stay.
    p.edit(CConfigMemMaps::IDC_GLOBAL_BOX, "typed");  // no entry selected now
    p.press(CConfigMemMaps::IDC_GLOBAL_REMOVE);
    EXPECT_EQ(p.global_list.size(), 2u);
    // The vector holds one flag for each entry, not indexes: {1, 0} selects the first of two,
    // which is why the text becomes the good map.
    p.select(CConfigMemMaps::IDC_GLOBAL_BOX, {1, 0});
    EXPECT_EQ(p.text(CConfigMemMaps::IDC_GLOBAL_BOX), good);
    p.press(CConfigMemMaps::IDC_GLOBAL_REMOVE);
    EXPECT_EQ(p.global_list, (std::vector<std::string>{bad}));
    EXPECT_EQ(p.control(CConfigMemMaps::IDC_GLOBAL_BOX)->items, (std::vector<std::string>{bad}));
    EXPECT_EQ(p.CurSel(CConfigMemMaps::IDC_GLOBAL_BOX), -1);
    // One entry is left, so index 1 now lies past the end; a page set up with such an index
    // selects nothing.
    EXPECT_EQ(p.global_index, 1);  // not adjusted
}

TEST_F(Maps, ApplyAndOkStoreTheMapAndItsFolder) {
    app->settings.global_maps = {good};
    app->settings.map_type = 0;
    // The old folder is there to be seen disappearing when Apply stores a map.
    app->map_folder = "/stale/";
    RunSheet([&](CDebugConfig &s) {
        ASSERT_TRUE(s.SetActivePage(2));
        auto &p = PageOf<CConfigMemMaps>(s, 2);
        p.toggle(CConfigMemMaps::IDC_LOCAL);
        p.edit(CConfigMemMaps::IDC_LOCAL_BOX, "here.map");
        // Apply first commits the page being shown, which adds "here.map" to the empty local list,
        // and then copies lists, type and name to the settings.
        s.OnApplyNow();
        EXPECT_EQ(app->settings.map_type, 2);
        EXPECT_EQ(app->settings.default_map, "here.map");
        EXPECT_EQ(app->settings.local_maps, (std::vector<std::string>{"here.map"}));
        EXPECT_EQ(app->map_folder, "");  // no image loaded
        p.toggle(CConfigMemMaps::IDC_GLOBAL);
        // This choice comes after Apply and is meant to be lost with Cancel.
        p.select(CConfigMemMaps::IDC_GLOBAL_BOX, {1});
        s.OnCancel();
    });
    EXPECT_EQ(app->settings.map_type, 2) << "Cancel keeps what Apply stored and nothing after it";
    EXPECT_EQ(app->settings.default_map, "here.map");
    RunSheet([&](CDebugConfig &s) {
        ASSERT_TRUE(s.SetActivePage(2));
        auto &p = PageOf<CConfigMemMaps>(s, 2);
        // The new sheet starts from what Apply stored in the last one, a local map.
        EXPECT_EQ(p.check(CConfigMemMaps::IDC_LOCAL), 1);
        p.toggle(CConfigMemMaps::IDC_GLOBAL);
        p.select(CConfigMemMaps::IDC_GLOBAL_BOX, {1});
        // Leaving the page commits it; Cancel then leaves the settings.
        ASSERT_TRUE(s.SetActivePage(1));
        // The page has taken type 1 while the setting is still 2. The commit on leaving and the
        // copy to the settings are two steps, and Cancel falls between them.
        EXPECT_EQ(p.map_type, 1);
        s.OnCancel();
    });
    EXPECT_EQ(app->settings.map_type, 2);
    RunSheet([&](CDebugConfig &s) {
        ASSERT_TRUE(s.SetActivePage(2));
        auto &p = PageOf<CConfigMemMaps>(s, 2);
        p.toggle(CConfigMemMaps::IDC_GLOBAL);
        p.select(CConfigMemMaps::IDC_GLOBAL_BOX, {1});
        EXPECT_TRUE(s.OnOK());
    });
    EXPECT_EQ(app->settings.map_type, 1);
    EXPECT_EQ(app->settings.default_map, good);
    EXPECT_EQ(app->settings.global_index, 0);
}

// --- the commands ------------------------------------------------------------------

TEST_F(Sheet, CommandsOfTheOptionsMenuAreBuilt) {
    frame->processor_context = 0;  // the log level is a command of a processor context
    ui.dialog_scripts.push_back(gui::press(gui::IDCANCEL));  // the log level's input
    ASSERT_TRUE(frame->OnCommand(32810));
    // One dialog, cancelled by the script above, shows that the command number reached its
    // handler.
    ASSERT_EQ(ui.dialogs_run.size(), 1u);
    bool corvex = false;
    // The sheet is looked at without being opened, so its caption and list of pages must be
    // complete before the hook is called.
    frame->config->run_sheet = [&](CDebugConfig &s) {
        corvex = s.caption == "Corvex Configuration" && s.pages.size() == 1 && s.pages[0]->caption() == "Corvex";
        return int(gui::IDCANCEL);
    };
    frame->config->OnConfigureCorvex();
    EXPECT_TRUE(corvex);
    for (const auto &b : ui.boxes) EXPECT_EQ(b.text.find("not implemented"), std::string::npos) << b.text;
}

TEST_F(Sheet, LogLevelIsAskedAndKept) {
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        // The cast to a reference throws if another dialog comes up, so a wrong dialog cannot slip
        // through as the input.
        auto &input = dynamic_cast<gui::CLabelledInputDlg &>(d);
        EXPECT_EQ(input.m_strCaption, "QEV Log Level");
        EXPECT_EQ(input.m_strPrompt, "Specify QEV Log Level:");
        EXPECT_EQ(input.text(gui::CLabelledInputDlg::IDC_EDIT), "0");
        d.set_text(gui::CLabelledInputDlg::IDC_EDIT, "5");
        d.press(gui::IDOK);
    });
    frame->config->OnSetQevLogLevel();
    EXPECT_EQ(frame->config->qev_log_level, 5);
    // The 9 is typed but cancelled, so the level stays at the 5 that OK stored before.
    ui.dialog_scripts.push_back(gui::set_and_press(gui::CLabelledInputDlg::IDC_EDIT, "9", gui::IDCANCEL));
    frame->config->OnSetQevLogLevel();
    EXPECT_EQ(frame->config->qev_log_level, 5);
}

}  // namespace
}  // namespace zel::ruk
