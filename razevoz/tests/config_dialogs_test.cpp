// The configuration dialogs and the channel viewers with the scripted UI:
// the fake probe on loopback answers the core list, the cores' files and
// the test viewers are real shared objects found on PATH, the viewer list
// goes through a real INI file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standins/chanview/chanview.h"
#include "cmake/test_files.h"
#include "gui/tests/scripted_ui.h"
#include "platform/dynlib.h"
#include "platform/profile.h"
#include "razevoz/channel_viewers.h"
#include "razevoz/config_dialogs.h"
#include "razevoz/gateway.h"
#include "razevoz/gateway_exports.h"
#include "razprobe.h"
#include "runtime/toolconf.h"

using namespace zel::gui;
using Dlg = RazevozConfigDlg;
using SetDlg = RazevozConnectionDlg;

namespace {

// Style expected of the refusal and viewer warnings below.
constexpr unsigned kWarning = MB_OK | MB_ICONEXCLAMATION;

// Run by hand, outside CTest, the folder's tests find the build's gateway.so,
// cores' files and viewers as CTest gives them (the build's programs first
// on PATH) and read no user settings.
const bool kBuildFirstOnPath = [] {
    const std::string bin = ZEL_BIN_DIR;
    const char *path = getenv("PATH");
    const std::string now = path ? path : "";
    // PATH counts as right when it equals the folder or begins with it and a colon; otherwise the
    // folder goes in front. A longer folder name that merely starts the same does not match,
    // thanks to the colon.
    if (now != bin && now.rfind(bin + ":", 0) != 0) setenv("PATH", (bin + ":" + now).c_str(), 1);
    // The last argument is 0, so a configuration folder that is already set stays as it is.
    setenv("XDG_CONFIG_HOME", (bin + "/../tests/no-config").c_str(), 0);
    return true;
}();

// Gives the call record kept inside the test viewer's module, by reference, so tests can both read
// and reset it. If the module or its entry is missing, the test is marked failed and a dummy
// record keeps the caller running.
chanview_record &viewer_calls() {
    static void *module = zel::dl_load("testviewer.so");
    auto fn = module ? reinterpret_cast<chanview_calls_fn>(zel::dl_symbol(module, "chanview_calls")) : nullptr;
    static chanview_record none{};
    if (!fn) {
        ADD_FAILURE() << "testviewer.so was not found on PATH";
        return none;
    }
    return *fn();
}

// Gives each test a scripted UI, a fake probe, a settings table and a temporary configuration
// folder of its own. The viewer list, the clock index and the installed UI are process-wide, so
// SetUp and TearDown reset them.
struct Dialogs : ::testing::Test {
    ScriptedUi ui;
    razprobe::Probe probe;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    std::filesystem::path home;
    std::string address;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/gwcfg.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        // From here the viewer list file resolves inside the temporary folder, where write_ini
        // puts it.
        setenv("XDG_CONFIG_HOME", dir, 1);
        razevoz_viewers_clear();
        razevoz_set_ui(&ui);
        // Index 2 is the clock that the dialogs show as "2.5 MHz".
        razevoz_jtag_index = 2;
        ASSERT_TRUE(probe.start());
        address = "127.0.0.1:" + std::to_string(probe.port());
        set("ETHERNETTARGET", address);
        set("Razevoz_EmulatedCore", "Jacana");
        set("Razevoz_Timeout", "3000");
        // The record lives in a module that stays loaded, so counts from an earlier test would
        // otherwise carry over.
        viewer_calls() = {};
    }
    void TearDown() override {
        // Viewers go first, while the scripted UI is still installed; then the global pointer to
        // it is dropped before the fixture is destroyed.
        razevoz_viewers_clear();
        razevoz_set_ui(nullptr);
        zel::toolconf_free(config);
        std::filesystem::remove_all(home);
    }
    void set(const char *key, const std::string &value) { zel::toolconf_replace_string(config, key, value.c_str()); }
    // A missing key reads as "<unset>", which keeps it apart from a stored empty string.
    std::string get(const char *key) {
        const char *v = zel::toolconf_lookup(config, key);
        return v ? v : "<unset>";
    }
    // Runs 101 with one script for it and the ones of the dialogs it opens.
    int run(std::function<void(DialogModel &)> script, std::vector<std::function<void(DialogModel &)>> more = {}) {
        // Scripts are used in the order the dialogs open, so the one for 101 must be queued before
        // those of the dialogs it opens.
        ui.dialog_scripts.push_back(std::move(script));
        for (auto &m : more) ui.dialog_scripts.push_back(std::move(m));
        return razevoz_run_config(ui, config);
    }
    // The position is advanced by razevoz_viewer_next, and a null entry ends the walk.
    std::vector<std::string> viewer_names() {
        std::vector<std::string> names;
        size_t pos = 0;
        while (razevoz_viewer *e = razevoz_viewer_next(&pos, nullptr)) names.push_back(e->name);
        return names;
    }
    void write_ini(const std::string &text) { zel_test::write_text(home / "gateway" / "gateway.ini", text); }
};

// Builds a script for the connection dialog: picks the core by exact name, types a clock if one is
// given and presses OK. A name not in the list leaves nothing selected. The strings are captured
// by value because the script runs after this function has returned.
std::function<void(DialogModel &)> select_core(const std::string &core, const std::string &clock = "") {
    return [=](DialogModel &d) {
        DialogControl &list = *d.control(SetDlg::IDC_CORES);
        for (size_t i = 0; i < list.items.size(); i++) list.selected[i] = list.items[i] == core;
        if (!clock.empty()) d.set_text(SetDlg::IDC_FREQUENCY, clock);
        d.press(IDOK);
    };
}

// Each refused entry must raise exactly one warning, keep the dialog open and leave both stored
// values alone.
TEST_F(Dialogs, RefusalsOfTheSettingsKeepTheDialogAndTheStore) {
    struct Case {
        const char *address, *core, *text, *caption;
    };
    // The file name in the messages is made from the core's name in lower case, which the
    // "../Jacana" row shows as well.
    const Case cases[] = {
        {"", "Jacana", "You must enter a valid ethernet hostname or IP address!", "Razevoz Ethernet"},
        {"probe1", "", "You must select a valid core!", "Select Core"},
        {"probe1", "Nowhere", "Failed to find configuration file (gate_nowhere.gcf)", "Error"},
        {"probe1", "Heron", "Configuration file (gate_heron.gcf) was invalid", "Error"},
        {"probe1", "../Jacana", "Failed to find configuration file (gate_../jacana.gcf)", "Error"},
    };
    for (const Case &c : cases) {
        ui.boxes.clear();
        bool open_after_ok = false;
        int r = run([&](DialogModel &d) {
            // The members are set directly rather than through the controls, so names that no list
            // offers can be tried.
            auto &m = static_cast<Dlg &>(d);
            m.address = c.address;
            m.core = c.core;
            d.press(IDOK);
            // Noted before Cancel, since afterwards the dialog has ended in either case.
            open_after_ok = !d.ended();
            d.press(IDCANCEL);
        });
        EXPECT_EQ(r, 0) << c.text;
        EXPECT_TRUE(open_after_ok) << c.text;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.text;
        EXPECT_EQ(ui.boxes[0].text, c.text);
        EXPECT_EQ(ui.boxes[0].caption, c.caption);
        EXPECT_EQ(ui.boxes[0].style, kWarning);
        EXPECT_EQ(get("ETHERNETTARGET"), address);
        EXPECT_EQ(get("Razevoz_EmulatedCore"), "Jacana");
    }
}

// Follows a change from the connection dialog into the main one and then into the store, checking
// what each dialog shows on the way.
TEST_F(Dialogs, SetThenOkStoresAddressCoreAndClock) {
    probe.with_script([](razprobe::Script &s) { s.cores = {"Jacana", "Heron", "Lapwing"}; });
    std::vector<std::string> shown_cores;
    std::vector<int> shown_selection;
    std::string shown_clock, shown_address;
    int r = run(
        [&](DialogModel &d) {
            EXPECT_EQ(d.text(Dlg::IDC_ADDRESS), address);
            EXPECT_EQ(d.text(Dlg::IDC_CORE), "Jacana");
            EXPECT_EQ(d.text(Dlg::IDC_FREQUENCY), "2.5 MHz");
            // The press runs the second script to its end before it returns, so the next two
            // checks already see the new core and clock.
            d.press(Dlg::IDC_SET);
            EXPECT_EQ(d.text(Dlg::IDC_CORE), "JACANA");
            EXPECT_EQ(d.text(Dlg::IDC_FREQUENCY), "625 KHz");
            d.press(IDOK);
        },
        {[&](DialogModel &d) {
            shown_address = d.text(SetDlg::IDC_ADDRESS);
            shown_cores = d.control(SetDlg::IDC_CORES)->items;
            shown_selection = d.control(SetDlg::IDC_CORES)->selected;
            shown_clock = d.text(SetDlg::IDC_FREQUENCY);
            // The probe's own spelling; the file name is lower-cased.
            d.control(SetDlg::IDC_CORES)->items[0] = "JACANA";
            select_core("JACANA", "625 KHz")(d);
        }});
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    EXPECT_EQ(shown_address, address);
    EXPECT_EQ(shown_cores, (std::vector<std::string>{"Jacana", "Heron", "Lapwing"}));
    // The stored core, Jacana, is the one selected when the list opens.
    EXPECT_EQ(shown_selection, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(shown_clock, "2.5 MHz");
    EXPECT_EQ(get("Razevoz_EmulatedCore"), "JACANA");
    EXPECT_EQ(get("ETHERNETTARGET"), address);
    // The clock is kept as an index: it was 2 for 2.5 MHz and is 4 for 625 KHz.
    EXPECT_EQ(razevoz_jtag_index, 4);
    EXPECT_EQ(ui.dialogs_run, (std::vector<int>{101, 102}));
    // Asked and closed without ending the probe's session.
    EXPECT_EQ(probe.command_log(), "slist\ncores\n");
    // The wait cursor goes on once and off once around the exchange with the probe.
    EXPECT_EQ(ui.wait_cursor, (std::vector<bool>{true, false}));
}

TEST_F(Dialogs, CancelLeavesTheStoreAsItWas) {
    // Round 0 accepts the inner dialog and cancels the outer one; round 1 cancels both. Neither
    // may reach the store or the clock index.
    for (int how : {0, 1}) {
        int r = run(
            [&](DialogModel &d) {
                d.press(Dlg::IDC_SET);
                d.press(IDCANCEL);
            },
            {[&](DialogModel &d) {
                d.set_text(SetDlg::IDC_ADDRESS, "elsewhere");
                if (how == 0) select_core("Heron", "10 MHz")(d);
                else d.press(IDCANCEL);
            }});
        EXPECT_EQ(r, 0);
        EXPECT_EQ(get("ETHERNETTARGET"), address);
        EXPECT_EQ(get("Razevoz_EmulatedCore"), "Jacana");
        EXPECT_EQ(razevoz_jtag_index, 2);
    }
}

TEST_F(Dialogs, SetRefusesAMissingAddressOrCore) {
    std::vector<ScriptedUi::Box> seen;
    run([](DialogModel &d) { d.press(Dlg::IDC_SET); }, {[&](DialogModel &d) {
            d.set_text(SetDlg::IDC_ADDRESS, "");
            d.press(IDOK);
            EXPECT_FALSE(d.ended());
            d.set_text(SetDlg::IDC_ADDRESS, "probe1");
            // One flag for each of the two cores in the fake probe's default list, so nothing is
            // selected.
            d.control(SetDlg::IDC_CORES)->selected.assign(2, 0);
            d.press(IDOK);
            EXPECT_FALSE(d.ended());
            // Copied inside the script, so that only the boxes raised by the two refusals are
            // compared.
            seen = ui.boxes;
            d.press(IDCANCEL);
        }});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "You must enter a valid ethernet hostname or IP address!");
    EXPECT_EQ(seen[0].caption, "Razevoz Ethernet");
    EXPECT_EQ(seen[1].text, "You must select a valid core!");
    EXPECT_EQ(seen[1].caption, "Select Core");
}

// Runs the core list against different probe answers and compares the list shown and the boxes
// raised. Each case changes the probe's script, which is put back to its defaults at the end of
// the round.
TEST_F(Dialogs, AnswersOfTheProbeToTheCoreList) {
    struct Case {
        const char *name;
        std::function<void(razprobe::Script &)> script;
        bool open_session;
        std::vector<std::string> cores;
        std::vector<std::pair<std::string, std::string>> boxes;
    };
    // Eleven names serve two cases: the first ten are accepted, while the full set gives an empty
    // list without a box.
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; i++) eleven.push_back("Core" + std::to_string(i));
    const Case cases[] = {
        {"fixed core",
         [](razprobe::Script &s) { s.cores_error = 800; },
         false,
         {"Jacana"},
         {{"Fixed Core Configuration detected - assuming support for Jacana", "Warning"}}},
        {"ten names",
         [&](razprobe::Script &s) { s.cores.assign(eleven.begin(), eleven.end() - 1); },
         false,
         std::vector<std::string>(eleven.begin(), eleven.end() - 1),
         {}},
        {"eleven names", [&](razprobe::Script &s) { s.cores = eleven; }, false, {}, {}},
        {"another session",
         [](razprobe::Script &s) { s.session_exists = true; },
         false,
         {"Jacana", "Heron"},
         {{"A session already exists on this Probe.", "Warning"}}},
        {"the gateway's own session",
         [](razprobe::Script &s) { s.session_exists = true; },
         true,
         {"Jacana", "Heron"},
         {}},
        {"comments and carriage returns",
         [](razprobe::Script &s) {
             s.comments = true;
             s.line_end = "\r\n";
         },
         false,
         {"Jacana", "Heron"},
         {}},
    };
    QEVHostOSInterface host{};
    for (const Case &c : cases) {
        probe.with_script(c.script);
        // Here the session on the probe belongs to the gateway, so the dialog must not warn about
        // it, unlike in the case before.
        if (c.open_session) {
            QEVHandle agent;
            razevoz_vector()->OpenAgent(&agent, 0, config, &host, nullptr);
            ASSERT_EQ(razevoz_vector()->Open(0xAAAAAAAA, 0, config, &host, nullptr), 0) << c.name;
        }
        ui.boxes.clear();
        std::vector<std::string> cores;
        run([](DialogModel &d) { d.press(Dlg::IDC_SET); }, {[&](DialogModel &d) {
                cores = d.control(SetDlg::IDC_CORES)->items;
                d.press(IDCANCEL);
            }});
        if (c.open_session) razevoz_vector()->Close(0xAAAAAAAA);
        EXPECT_EQ(cores, c.cores) << c.name;
        // Reduced to text and caption, so that they compare directly with the table.
        std::vector<std::pair<std::string, std::string>> boxes;
        for (const auto &b : ui.boxes) boxes.push_back({b.text, b.caption});
        EXPECT_EQ(boxes, c.boxes) << c.name;
        probe.with_script([](razprobe::Script &s) { s = razprobe::Script{}; });
    }
}

TEST_F(Dialogs, NoProbeAtTheAddress) {
    // Nothing answers on port 1, which gives an error box. With an empty address there is no box
    // at all.
    for (const char *where : {"127.0.0.1:1", ""}) {
        set("ETHERNETTARGET", where);
        ui.boxes.clear();
        // Starts with a dummy entry, so an empty list at the end shows that the script ran and
        // replaced it.
        std::vector<std::string> cores{"x"};
        run([](DialogModel &d) { d.press(Dlg::IDC_SET); }, {[&](DialogModel &d) {
                cores = d.control(SetDlg::IDC_CORES)->items;
                d.press(IDCANCEL);
            }});
        EXPECT_TRUE(cores.empty());
        if (*where) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, "Failed to establish connection");
            EXPECT_EQ(ui.boxes[0].caption, "Error");
        } else {
            EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
        }
    }
}

// Leaving the address field must reconnect only when the address has really changed. A second
// probe with a different core shows which one answered, and its command log shows whether it was
// asked again.
TEST_F(Dialogs, LeavingTheAddressEditReconnectsOnlyForAnotherAddress) {
    razprobe::Probe other;
    ASSERT_TRUE(other.start());
    other.with_script([](razprobe::Script &s) { s.cores = {"Merlin"}; });
    const std::string moved = "localhost:" + std::to_string(other.port());
    struct Step {
        std::string typed;
        std::vector<std::string> cores;
        const char *box;  // text, or none
        bool reconnects;
    };
    // The steps build on each other: each is compared with the address left by the one before. The
    // last returns to the second probe after a failure and so must connect anew.
    const std::vector<Step> steps = {
        {address, {"Jacana", "Heron"}, nullptr, false},
        {"LOCALHOST:" + std::to_string(other.port()), {"Merlin"}, nullptr, true},
        {moved, {"Merlin"}, nullptr, false},  // the same address in another case
        {"   ", {}, nullptr, false},
        {"127.0.0.1:1", {}, "Failed to establish connection", true},
        {moved, {"Merlin"}, nullptr, true},
    };
    run([](DialogModel &d) { d.press(Dlg::IDC_SET); }, {[&](DialogModel &d) {
            for (const Step &s : steps) {
                ui.boxes.clear();
                // Emptied before each step, so the log holds the commands of that step alone.
                other.clear_log();
                // The field is entered, changed and left in that order, as a user would do it; the
                // check happens on leaving.
                d.focus_changed(SetDlg::IDC_ADDRESS, true);
                d.set_text(SetDlg::IDC_ADDRESS, s.typed);
                d.focus_changed(SetDlg::IDC_ADDRESS, false);
                EXPECT_EQ(d.control(SetDlg::IDC_CORES)->items, s.cores) << s.typed;
                EXPECT_EQ(ui.last_box(), s.box ? s.box : "") << s.typed;
                // Applies only to steps that name the second probe; an empty log then means the
                // list was kept without asking.
                if (s.typed.find(std::to_string(other.port())) != std::string::npos) {
                    EXPECT_EQ(other.command_log(), s.reconnects ? "slist\ncores\n" : "") << s.typed;
                }
            }
            // A probe that answers the connection but not the list.
            other.with_script([](razprobe::Script &s) { s.drop_on = "cores"; });
            // Puts the first probe's address in place before the field is entered, so the next
            // text is a change and forces a connection.
            d.set_text(SetDlg::IDC_ADDRESS, address);
            d.focus_changed(SetDlg::IDC_ADDRESS, true);
            d.set_text(SetDlg::IDC_ADDRESS, "127.0.0.1:" + std::to_string(other.port()));
            d.focus_changed(SetDlg::IDC_ADDRESS, false);
            EXPECT_EQ(ui.last_box(), "Could not open connection to specified address");
            EXPECT_EQ(ui.boxes.back().caption, "Error!");
            d.press(IDCANCEL);
        }});
}

// The list and its two buttons follow the switch in both directions. With no viewer file present,
// the list holds the default entry.
TEST_F(Dialogs, TheViewerSwitchEnablesTheGroup) {
    run([](DialogModel &d) {
        const int ids[] = {Dlg::IDC_VIEWERS, Dlg::IDC_ADD, Dlg::IDC_REMOVE};
        for (int id : ids) EXPECT_FALSE(d.control(id)->enabled);
        EXPECT_EQ(d.control(Dlg::IDC_VIEWERS)->items, (std::vector<std::string>{"MQuillCV.dll"}));
        d.toggle(Dlg::IDC_VIEWERS_ON);
        for (int id : ids) EXPECT_TRUE(d.control(id)->enabled);
        d.toggle(Dlg::IDC_VIEWERS_ON);
        for (int id : ids) EXPECT_FALSE(d.control(id)->enabled);
        d.press(IDCANCEL);
    });
}

TEST_F(Dialogs, AddingViewers) {
    // Five answers for six presses: the last press finds none left and acts as a cancelled
    // chooser.
    ui.file_answers = {"/elsewhere/testviewer.so", "/other/place/testviewer.so", "/x/noclose_viewer.so",
                       "/x/missing_viewer.so", std::string(300, 'v') + ".so"};
    std::vector<std::string> rows;
    run([&](DialogModel &d) {
        d.toggle(Dlg::IDC_VIEWERS_ON);
        for (int i = 0; i < 5; i++) d.press(Dlg::IDC_ADD);
        d.press(Dlg::IDC_ADD);  // the chooser cancelled
        rows = d.control(Dlg::IDC_VIEWERS)->items;
        d.press(IDCANCEL);
    });
    ASSERT_FALSE(ui.file_requests.empty());
    const FileChoice &choice = ui.file_requests[0];
    EXPECT_TRUE(choice.open);
    EXPECT_EQ(choice.filter_index, 1);
    ASSERT_EQ(choice.filters.size(), 2u);
    EXPECT_EQ(choice.filters[0].first, "Channel Viewers (*.dll) ");
    EXPECT_EQ(choice.filters[0].second, "*.dll;*.so");
    EXPECT_EQ(choice.filters[1].first, "All Files (*.*) ");
    // Of the five files only the first is added, and it is listed without its folder.
    EXPECT_EQ(rows, (std::vector<std::string>{"MQuillCV.dll", "testviewer.so"}));
    EXPECT_EQ(viewer_names(), rows);
    std::vector<std::string> texts;
    for (const auto &b : ui.boxes) {
        texts.push_back(b.text);
        EXPECT_EQ(b.caption, "Channel Viewers") << b.text;
        EXPECT_EQ(b.style, kWarning);
    }
    // The first file raises no box. The second has the same name in another folder, the third is
    // refused as a viewer, the fourth gives two boxes, for the failed load and for the refusal,
    // and the fifth has an overlong name.
    EXPECT_EQ(texts, (std::vector<std::string>{"Channel Viewer already present!", "Not a valid Channel Viewer!",
                                               "Failed to load Channel Viewer library!", "Not a valid Channel Viewer!",
                                               "Could not add Channel Viewer!"}));
    EXPECT_EQ(viewer_calls().init_calls, 0);  // checked, never started
}

// Removes nothing when nothing is selected, then several rows at once. The list in memory keeps
// the change although the dialog is cancelled afterwards.
TEST_F(Dialogs, RemovingSelectedViewers) {
    write_ini("[Channel Viewers]\nViewers Enabled=1\na.dll=0\nb.dll=0\nc.dll=1\nd.dll=0\ne.dll=0\n");
    std::vector<std::string> rows;
    run([&](DialogModel &d) {
        DialogControl &list = *d.control(Dlg::IDC_VIEWERS);
        list.selected.assign(list.items.size(), 0);
        d.press(Dlg::IDC_REMOVE);
        EXPECT_EQ(ui.last_box(), "Nothing selected.");
        // Rows a, c and e are marked with gaps between them, so a removal that lost its place as
        // rows moved up would leave the wrong names.
        list.selected = {1, 0, 1, 0, 1};
        d.press(Dlg::IDC_REMOVE);
        rows = list.items;
        d.press(IDCANCEL);
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"b.dll", "d.dll"}));
    EXPECT_EQ(viewer_names(), rows);
}

// In this list a selected row means an enabled viewer. OK must write that to the file, and a
// reload must give the same list back.
TEST_F(Dialogs, OkTakesTheViewerSettingsAndTheListSurvivesAReload) {
    ui.file_answers = {"/somewhere/testviewer.so"};
    int r = run([](DialogModel &d) {
        d.toggle(Dlg::IDC_VIEWERS_ON);
        d.press(Dlg::IDC_ADD);
        // Leaves the default entry off and turns the added viewer on, which the file then shows as
        // 0 and 1.
        d.control(Dlg::IDC_VIEWERS)->selected = {0, 1};
        d.press(IDOK);
    });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(razevoz_viewers_enabled, 1);
    zel::Profile saved(razevoz_viewers_file());
    EXPECT_EQ(saved.get_int("Channel Viewers", "Viewers Enabled", -1), 1);
    EXPECT_EQ(saved.get_int("Channel Viewers", "MQuillCV.dll", -1), 0);
    EXPECT_EQ(saved.get_int("Channel Viewers", "testviewer.so", -1), 1);
    // Empties the list in memory, so that what follows comes from the file.
    razevoz_viewers_clear();
    razevoz_viewers_ensure_loaded();
    EXPECT_EQ(razevoz_viewers_enabled, 1);
    EXPECT_EQ(viewer_names(), (std::vector<std::string>{"MQuillCV.dll", "testviewer.so"}));
    // Starting at position 1 fetches the second entry directly; more then drops to 0, and the next
    // call returns null.
    size_t pos = 1;
    int more = 1;
    EXPECT_EQ(razevoz_viewer_next(&pos, &more)->enabled, 1);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(razevoz_viewer_next(&pos, &more), nullptr);
}

// Puts the length limit between its two sides: a name of 259 characters is kept and one of 260 is
// skipped. A line without an equals sign, an empty name and another section's entry are skipped
// too, without disturbing the lines that follow.
TEST_F(Dialogs, TheIniFileSkipsWhatItCannotRead) {
    const std::string long_name(260, 'n');
    write_ini("[Channel Viewers]\n" + long_name + "=1\ngarbage line\nViewers Enabled=1\n" + std::string(259, 'k') +
              "=1\n=7\nok.dll=1\n[Other]\nx.dll=1\n");
    razevoz_viewers_ensure_loaded();
    EXPECT_EQ(razevoz_viewers_enabled, 1);
    EXPECT_EQ(viewer_names(), (std::vector<std::string>{std::string(259, 'k'), "ok.dll"}));
    // No file: the one default entry, not enabled.
    std::filesystem::remove(home / "gateway" / "gateway.ini");
    // The list read from the file is dropped first, so the default entry can be seen to replace
    // it.
    razevoz_viewers_clear();
    razevoz_viewers_ensure_loaded();
    EXPECT_EQ(viewer_names(), (std::vector<std::string>{"MQuillCV.dll"}));
    EXPECT_EQ(razevoz_viewers_enabled, 0);
}

// Checks first that the main switch overrides an enabled entry, then that one bad viewer does not
// keep the next from starting.
TEST_F(Dialogs, StartingViewers) {
    // Its address serves as a recognisable host argument, which the viewer must receive unchanged.
    int host = 0;
    write_ini("[Channel Viewers]\nViewers Enabled=0\ntestviewer.so=1\n");
    razevoz_viewers_ensure_loaded();
    razevoz_start_viewers(&host);
    EXPECT_EQ(viewer_calls().init_calls, 0);
    size_t pos = 0;
    // With the switch off the library is not even loaded, so the entry has no module.
    EXPECT_EQ(razevoz_viewer_next(&pos, nullptr)->module, nullptr);

    razevoz_viewers_clear();
    write_ini(
        "[Channel Viewers]\nViewers Enabled=1\nmissing.dll=1\nnoclose_viewer.so=1\ntestviewer.dll=1\n"
        "idle.dll=0\n");
    razevoz_viewers_ensure_loaded();
    razevoz_start_viewers(&host);
    // Still the message for missing.dll, although noclose_viewer.so was refused after it.
    EXPECT_EQ(ui.last_box(), "Failed to load Channel Viewer library!");
    EXPECT_EQ(viewer_calls().init_calls, 1);
    EXPECT_EQ(viewer_calls().host_arg, &host);
    // The viewer is handed the gateway's own module handle, which is checked for null on its own
    // below.
    EXPECT_EQ(viewer_calls().module, razevoz_module_handle());
    EXPECT_NE(razevoz_module_handle(), nullptr);
    pos = 0;
    std::vector<int> active;
    while (razevoz_viewer *e = razevoz_viewer_next(&pos, nullptr)) active.push_back(e->active);
    // Only the third entry runs: the first is missing, the second is refused and the last is not
    // enabled. The name testviewer.dll was resolved to the shared object testviewer.so.
    EXPECT_EQ(active, (std::vector<int>{0, 0, 1, 0}));
    // Started once only; unloading closes it.
    razevoz_start_viewers(&host);
    EXPECT_EQ(viewer_calls().init_calls, 1);
    razevoz_viewers_unload_all();
    EXPECT_EQ(viewer_calls().close_calls, 1);
}

}  // namespace
