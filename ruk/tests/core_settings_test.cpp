// RUK's profile: placement texts, every section's round trip, defaults,
// recent lists, the driver list and vendor.inf, the configuration file.
#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/tests/scripted_ui.h"
#include "platform/profile.h"
#include "ruk/core/settings.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

// Checks how RUK's settings travel between RukSettings and the text of a profile. Window
// placements have their own small text form, tested first because most window values use it.
// SaveSettings writes the sections under the names held by SectionNames, whose Prefix has to be
// set beforehand; LoadSettings reads them back and puts defaults in place of missing or damaged
// values. Loading also needs a usable driver, taken from the profile's list or else from
// vendor.inf, and returns 1 when neither gives one. The remaining tests cover the recent lists,
// type formats, the configuration file and resetting.
TEST(Placement, AllZeroNormalIsNoPlacement) {
    WindowSettings w = PlacementFromText("(0,0,0,0),NORM 0");
    EXPECT_EQ(w.placement.length, 0u);
    EXPECT_EQ(w.placement.show, 1);
    EXPECT_EQ(w.extra, -1);
}

// The text does not list the rectangle in Rect's order: its numbers a, b, c, d become {c, a, d,
// b}, so (10,300,20,400) gives {20, 10, 400, 300}. After the show word come open_at_exit, the
// optional bracketed extra number and free text.
TEST(Placement, FullTextReadsEveryField) {
    WindowSettings w = PlacementFromText("(10,300,20,400),MAX 1 [2] hex, signed");
    EXPECT_NE(w.placement.length, 0u);
    EXPECT_EQ(w.placement.show, 3);
    EXPECT_EQ(w.placement.normal, (Rect{20, 10, 400, 300}));
    EXPECT_EQ(w.open_at_exit, 1);
    EXPECT_EQ(w.extra, 2);
    EXPECT_EQ(w.text, "hex, signed");
    EXPECT_EQ(PlacementToText(w), "(10,300,20,400),MAX 1 [2] hex, signed");
}

TEST(Placement, TextWithoutExtraWord) {
    WindowSettings w = PlacementFromText("(1,2,3,4),NORM 1 %x");
    EXPECT_EQ(w.text, "%x");
    // -1 stands for no bracketed number, and the writer then leaves the brackets out.
    EXPECT_EQ(w.extra, -1);
    EXPECT_EQ(PlacementToText(w), "(1,2,3,4),NORM 1 %x");
}

// HIDE, NORM, MIN and MAX stand for 0, 1, 2 and 3. An unknown word reads as 1, and an unknown
// number such as 7 is written as NORM.
TEST(Placement, ShowWords) {
    EXPECT_EQ(PlacementFromText("(1,2,3,4),HIDE 0").placement.show, 0);
    EXPECT_EQ(PlacementFromText("(1,2,3,4),MIN 0").placement.show, 2);
    EXPECT_EQ(PlacementFromText("(1,2,3,4),max 0").placement.show, 1);  // compared exactly
    WindowSettings w;
    w.placement.show = 7;
    EXPECT_EQ(PlacementToText(w), "(0,0,0,0),NORM 0");
}

// Parsing is all or nothing: "(1,2,3,4),NORM x" has a good rectangle and show word, yet the result
// is the same as for an empty text. The list covers a missing number, comma or flag, a number too
// large for 32 bits, and a lone minus sign.
TEST(Placement, DamagedTextsGiveNoPlacement) {
    for (const char *bad : {"Default", "", "(1,2,3),NORM 0", "(1,2,3,4)NORM 0", "(1,2,3,4),NORM",
                            "(99999999999,2,3,4),NORM 0", "(1,2,3,4),NORM x", "(-,2,3,4),MAX 1"}) {
        WindowSettings w = PlacementFromText(bad);
        EXPECT_EQ(w.placement.length, 0u) << bad;
        EXPECT_EQ(w.placement.show, 1) << bad;
        EXPECT_EQ(w.open_at_exit, 0) << bad;
        EXPECT_EQ(w.extra, -1) << bad;
        EXPECT_EQ(w.text, "") << bad;
    }
    // A bracket that does not close is part of the text.
    EXPECT_EQ(PlacementFromText("(1,2,3,4),NORM 1 [5 x").text, "[5 x");
}

struct SettingsTest : ::testing::Test {
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_settings_" + std::to_string(::getpid()));
    gui::ScriptedUi ui;
    SectionNames s;
    SettingsHooks hooks;
    SettingsTest() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Gives the section names their leading part, as in "Default\Debugger Configuration". The
        // damaged profile further down spells these names out, so the two must agree.
        s.Prefix("Default");
        // The final '/' is needed, as file names such as vendor.inf are appended directly to this
        // text.
        hooks.program_directory = dir.string() + "/";
        // Stands in for loading a driver: a name containing "bad" fails and any other succeeds.
        hooks.validate_driver = [](const std::string &n) { return n.find("bad") == std::string::npos; };
    }
    ~SettingsTest() override { fs::remove_all(dir); }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a test loads it.
    void WriteFile(const std::string &name, const std::string &text) { std::ofstream(dir / name) << text; }
};

TEST_F(SettingsTest, FreshProfileGetsTheDefaults) {
    // An empty profile lists no drivers, so without this file the load would return 1.
    WriteFile("vendor.inf", "zelulate.so\n");
    Profile p;
    RukSettings st;
    ASSERT_EQ(LoadSettings(p, s, st, hooks, ui), 0);
    EXPECT_EQ(st.flags, 2);
    EXPECT_EQ(st.fpe, 1);
    EXPECT_EQ(st.profile_interval, 100);
    EXPECT_EQ(st.tab_length, 8);
    EXPECT_EQ(st.serial_port, 1);
    EXPECT_EQ(st.serial_speed, 0);
    EXPECT_EQ(st.parallel_port, 1);
    EXPECT_EQ(st.parallel_speed, 1);
    EXPECT_EQ(st.heartbeat, 1);
    EXPECT_EQ(st.corvex_name, "IBIS");
    EXPECT_EQ(st.corvex_version, "any");
    EXPECT_EQ(st.font.face, "Courier");
    EXPECT_EQ(st.font.height, 0);
    EXPECT_EQ(st.default_map, "zelsd.map");
    EXPECT_EQ(st.map_type, 0);
    EXPECT_TRUE(st.recent.Empty());
    EXPECT_FALSE(st.main_window_read);
    EXPECT_EQ(st.kinds[2].placement.length, 0u);
    EXPECT_EQ(st.drivers, (std::vector<std::string>{"zelulate.so"}));
}

// The values differ from the defaults where possible, so a setting that is not saved or not read
// shows up as its default. A new setting should be added to both halves of this test.
TEST_F(SettingsTest, EverySectionRoundTrips) {
    RukSettings a;
    a.endian = 1, a.memory_size = 4096, a.processor_name = "ZEL7", a.processor_clock = 33, a.flags = 3, a.fpe = 0;
    a.profile_interval = 50, a.tab_length = 4, a.disable_start_warning = 1, a.disable_splash = 1, a.connection = 1;
    a.disable_shading = 1, a.disable_auto_context = 1, a.disable_other_minis = 1;
    a.driver_name = "2", a.serial_port = 3, a.serial_speed = 4, a.parallel_port = 2, a.parallel_speed = 0;
    a.ethernet_target = "Board7", a.heartbeat = 0, a.corvex_name = "KITE", a.corvex_version = "v2";
    a.font = {"Fixed Sans", -13, 7, 1, 2, 700, 1, 1, 1, 255, 3, 2, 1, 49};
    a.main_window = PlacementFromText("(1,2,3,4),MAX 0");
    a.command = PlacementFromText("(5,6,7,8),NORM 1");
    a.console = PlacementFromText("(9,10,11,12),HIDE 1");
    a.qev_log = PlacementFromText("(13,14,15,16),MIN 0");
    a.execute = PlacementFromText("(0,300,0,400),NORM 1 [80]");
    // The OSSIA windows are saved only with this set; without it the values below would be
    // dropped.
    a.ossia_present = true;
    a.ossia_execute = PlacementFromText("(0,300,400,800),NORM 1 [60]");
    // Uses a negative extra number, which must stay distinct from the -1 that means none.
    a.kinds[7] = PlacementFromText("(1,2,3,4),NORM 1 [-5] %08x");
    a.banks[11] = PlacementFromText("(4,3,2,1),NORM 1");
    a.ossia_groups[4] = PlacementFromText("(7,7,7,7),NORM 0 t");
    // Each Add puts its image at the front, so "/new/b b.elf" ends up at index 0 and "/old/a.elf"
    // at 1.
    a.recent.Add("/old/a.elf");
    a.recent.Add("/new/b b.elf");
    a.recent_args = {"x y ", "", "", ""};
    a.recent_paths = {"/src;/inc;", "/a;", "", ""};
    a.flash_arguments = "-f 1";
    a.drivers = {"zelulate.so", "farlink.so"};
    a.global_maps = {"g1.map", "g2.map"};
    a.local_maps = {"l.map"};
    a.map_type = 2, a.global_index = 1, a.local_index = 0, a.default_map = "board.map";
    a.extensions[3] = "ext3.so";

    Profile p;
    SaveSettings(p, s, a);
    Profile q;
    // The second profile is built from the first one's text, so the values must survive formatting
    // and parsing and not just storage in memory.
    q.parse(p.text());
    RukSettings b;
    ASSERT_EQ(LoadSettings(q, s, b, hooks, ui), 0);
    EXPECT_EQ(b.endian, 1);
    EXPECT_EQ(b.memory_size, 4096);
    EXPECT_EQ(b.processor_name, "ZEL7");
    EXPECT_EQ(b.processor_clock, 33);
    EXPECT_EQ(b.flags, 3);
    EXPECT_EQ(b.fpe, 0);
    EXPECT_EQ(b.profile_interval, 50);
    EXPECT_EQ(b.tab_length, 4);
    EXPECT_EQ(b.disable_start_warning, 1);
    EXPECT_EQ(b.disable_splash, 1);
    EXPECT_EQ(b.connection, 1);
    // Loading sets both connection and saved_connection from the one stored index.
    EXPECT_EQ(b.saved_connection, 1);
    // Each of the three flags was saved as 1, so the sum is 3 only if none was lost.
    EXPECT_EQ(b.disable_shading + b.disable_auto_context + b.disable_other_minis, 3);
    EXPECT_EQ(b.driver_name, "2");
    EXPECT_EQ(b.serial_port, 3);
    EXPECT_EQ(b.serial_speed, 4);
    EXPECT_EQ(b.parallel_port, 2);
    EXPECT_EQ(b.parallel_speed, 0);
    EXPECT_EQ(b.ethernet_target, "Board7");
    EXPECT_EQ(b.heartbeat, 0);
    EXPECT_EQ(b.corvex_name, "KITE");
    EXPECT_EQ(b.corvex_version, "v2");
    EXPECT_EQ(b.font, a.font);
    EXPECT_EQ(PlacementToText(b.main_window), "(1,2,3,4),MAX 0");
    EXPECT_EQ(PlacementToText(b.command), "(5,6,7,8),NORM 1");
    EXPECT_EQ(PlacementToText(b.console), "(9,10,11,12),HIDE 1");
    EXPECT_EQ(PlacementToText(b.qev_log), "(13,14,15,16),MIN 0");
    EXPECT_EQ(PlacementToText(b.execute), "(0,300,0,400),NORM 1 [80]");
    EXPECT_EQ(PlacementToText(b.ossia_execute), "(0,300,400,800),NORM 1 [60]");
    EXPECT_EQ(PlacementToText(b.kinds[7]), "(1,2,3,4),NORM 1 [-5] %08x");
    EXPECT_EQ(PlacementToText(b.banks[11]), "(4,3,2,1),NORM 1");
    EXPECT_EQ(b.ossia_groups[4].text, "t");
    EXPECT_EQ(b.recent[0], "/new/b b.elf");
    EXPECT_EQ(b.recent[1], "/old/a.elf");
    EXPECT_EQ(b.recent_args, a.recent_args);
    EXPECT_EQ(b.recent_paths, a.recent_paths);
    EXPECT_EQ(b.flash_arguments, "-f 1");
    EXPECT_EQ(b.drivers, a.drivers);
    EXPECT_EQ(b.global_maps, a.global_maps);
    EXPECT_EQ(b.local_maps, a.local_maps);
    EXPECT_EQ(b.map_type, 2);
    EXPECT_EQ(b.global_index, 1);
    EXPECT_EQ(b.default_map, "board.map");
    EXPECT_EQ(b.extensions[3], "ext3.so");
    // Lists end with "DEFAULT"; the main execution window has no kind value.
    EXPECT_EQ(q.get_string(s.connections, "Connection2", ""), "DEFAULT");
    EXPECT_EQ(q.get_string(s.local_maps, "LocalMap1", ""), "DEFAULT");
    EXPECT_FALSE(q.find(s.windows, "WT_Execution"));
    // Kind 7 is stored under the name WT_Memory.
    EXPECT_EQ(q.get_string(s.windows, "WT_Memory", ""), "(1,2,3,4),NORM 1 [-5] %08x");
    EXPECT_EQ(q.section_names()[0].rfind("Default\\", 0), 0u);
}

// ossia_present keeps its initial value here, so the OSSIA names must be absent while the plain
// register bank is still written.
TEST_F(SettingsTest, OssiaValuesOnlyWhenTheProcessorIsThere) {
    RukSettings a;
    a.drivers = {"zelulate.so"};
    Profile p;
    SaveSettings(p, s, a);
    EXPECT_FALSE(p.find(s.windows, "OREG_ROB"));
    EXPECT_FALSE(p.find(s.windows, "OsaExecute"));
    EXPECT_TRUE(p.find(s.windows, "RT_Current_Undef"));
}

// Ten points at 96 pixels an inch is 10 * 96 / 72 = 13.3, stored as -13. Only the height is
// replaced; the weight of 700 is kept.
TEST(DisplayFont, HeightZeroIsTenPoints) {
    gui::FontChoice kept;
    kept.weight = 700;
    gui::FontChoice f = DisplayFont(kept, 96);
    EXPECT_EQ(f.height, -13);
    EXPECT_EQ(f.weight, 700);
    kept.height = -20;
    EXPECT_EQ(DisplayFont(kept, 96).height, -20);
    // Heights no font has (outside 1 to 200 points at 96 pixels an inch)
    // are the default's; either sign is a height.
    for (int h : {-999999, 999999, 268, -268, 1, -1, INT32_MIN, INT32_MAX}) {
        // 200 points make 266.7 pixels, so 266 is the last height kept and 268 is refused; 1 point
        // is 1.3 pixels, so 1 is refused and 2 kept. INT32_MIN is listed because its positive
        // value does not fit in 32 bits.
        kept.height = h;
        EXPECT_EQ(DisplayFont(kept, 96).height, -13) << h;
    }
    for (int h : {2, -2, 266, -266}) {
        kept.height = h;
        EXPECT_EQ(DisplayFont(kept, 96).height, h) << h;
    }
}

// The first write leaves three names and the end mark. The second must remove what lies beyond its
// own end mark, leaving GlobalMap0 and GlobalMap1, hence the 2.
TEST_F(SettingsTest, ShorterListDropsTheStaleTail) {
    Profile p;
    WriteNameList(p, s.global_maps, "GlobalMap", {"a", "b", "c"});
    WriteNameList(p, s.global_maps, "GlobalMap", {"z"});
    EXPECT_EQ(ReadNameList(p, s.global_maps, "GlobalMap"), (std::vector<std::string>{"z"}));
    EXPECT_EQ(p.value_names(s.global_maps).size(), 2u);
}

// Stored index 1 meant bad.so. Once that is left out, index 1 would pick farlink.so, a driver the
// user never chose, so both indexes go back to 0.
TEST_F(SettingsTest, FailingListedDriverIsLeftOutAndItsIndexReset) {
    Profile p;
    WriteNameList(p, s.connections, "Connection", {"zelulate.so", "bad.so", "farlink.so"});
    p.write_int(s.debugger, "QEV Connection", 1);
    RukSettings st;
    ASSERT_EQ(LoadSettings(p, s, st, hooks, ui), 0);
    EXPECT_EQ(st.drivers, (std::vector<std::string>{"zelulate.so", "farlink.so"}));
    EXPECT_EQ(st.connection, 0);
    EXPECT_EQ(st.saved_connection, 0);
}

// Covers "\r\n" line ends and an empty line, neither of which may reach a driver name. A driver
// that fails is skipped without a message as long as another one loads.
TEST_F(SettingsTest, VendorInfGivesTheDriversThatLoad) {
    WriteFile("vendor.inf", "bad.so\r\n\nzelulate.so\r\n");
    Profile p;
    RukSettings st;
    ASSERT_EQ(LoadSettings(p, s, st, hooks, ui), 0);
    EXPECT_EQ(st.drivers, (std::vector<std::string>{"zelulate.so"}));
    EXPECT_TRUE(ui.boxes.empty());
}

// The two causes have separate messages: first the file is missing, then it is there but none of
// its drivers load. Both return 1, which callers must tell from the 0 of a good load.
TEST_F(SettingsTest, MissingOrUselessVendorInfEndsWithStatusOne) {
    Profile p;
    RukSettings st;
    EXPECT_EQ(LoadSettings(p, s, st, hooks, ui), 1);
    std::string path = dir.string() + "/vendor.inf";
    EXPECT_EQ(ui.last_box(),
              "The file \"" + path +
                  "\" could not be found or could not be opened.\n\nPlease contact your supplier for help.");
    EXPECT_EQ(ui.boxes.back().caption, "Initialise Error");
    WriteFile("vendor.inf", "bad1.so\nbad2.so\n");
    EXPECT_EQ(LoadSettings(p, s, st, hooks, ui), 1);
    EXPECT_EQ(ui.last_box(), "The file \"" + path +
                                 "\" contains at least one QEV DLL that could not be loaded.\n\nPlease contact your "
                                 "supplier for help.");
}

TEST_F(SettingsTest, DamagedValuesTakeTheirDefaults) {
    Profile p;
    // Mixes a number with a letter in front, one too large for 32 bits, a line without '=' and two
    // broken placements. The connection is valid so that the load does not turn to vendor.inf,
    // which this test does not write.
    p.parse(
        "[Default\\Debugger Configuration]\nFlags=x2\nTab Length=99999999999\nno equals sign\n"
        "[Default\\Window Settings]\nMain=(1,2\nWT_Source=(1,2,3,4),NORM\n"
        "[Default\\QEV 1.50 Connections]\nConnection0=zelulate.so\n");
    RukSettings st;
    ASSERT_EQ(LoadSettings(p, s, st, hooks, ui), 0);
    EXPECT_EQ(st.flags, 2);
    EXPECT_EQ(st.tab_length, 8);
    EXPECT_EQ(st.main_window.placement.length, 0u);
    EXPECT_EQ(st.kinds[2].placement.length, 0u);
    // Lengths past the sheet's range of 0 to 200 are the default; 0 keeps
    // its meaning.
    for (auto [text, length] : {std::pair{"2147483647", 8}, {"201", 8}, {"-1", 8}, {"200", 200}, {"0", 0}, {"3", 3}}) {
        // A new profile and settings object for each text, so a default cannot be a value left
        // over from the previous round.
        Profile q;
        q.parse(std::string("[Default\\Debugger Configuration]\nTab Length=") + text +
                "\n[Default\\QEV 1.50 Connections]\nConnection0=zelulate.so\n");
        RukSettings t;
        ASSERT_EQ(LoadSettings(q, s, t, hooks, ui), 0);
        EXPECT_EQ(t.tab_length, length) << text;
    }
}

TEST_F(SettingsTest, RecentListsWithArgumentsAndPaths) {
    RukSettings st;
    st.recent.Add("/p/one.elf");
    st.recent.Add("/p/two.elf");
    // The paths run parallel to the recent images, and two.elf was added last, so its paths come
    // first.
    st.recent_paths = {"/two;", "/one;", "", ""};
    // The image load records the arguments before adding the image.
    SetRecentArgs(st, "/p/one.elf", "a b ");
    EXPECT_EQ(st.recent_args[0], "a b ");
    // Has to run before the image is added again: it finds the image's old position, here 1, and
    // moves the paths at that position to the front. After Add the image would already be at 0 and
    // the two lists would no longer match.
    PromoteRecentPaths(st, "/p/one.elf");
    EXPECT_EQ(st.recent_paths[0], "/one;");
    EXPECT_EQ(st.recent_paths[1], "/two;");
    st.recent.Add("/p/one.elf");
    EXPECT_EQ(st.recent[0], "/p/one.elf");
    EXPECT_EQ(st.recent[1], "/p/two.elf");
    EXPECT_EQ(st.recent[2], "");
    // The getter counts from 1 and an empty text ends the list. Each path is followed by ';', so
    // "/src" and "/inc" become "/src;/inc;".
    CollectRecentPaths(st, "/p/one.elf", [](int i) { return i == 1 ? "/src" : i == 2 ? "/inc" : ""; });
    EXPECT_EQ(st.recent_paths[0], "/src;/inc;");
    // The return value tells whether the image was in the list: 0 for an unknown one, 1 when it
    // was removed.
    EXPECT_EQ(RemoveRecentImage(st, "/p/none.elf"), 0);
    EXPECT_EQ(RemoveRecentImage(st, "/p/one.elf"), 1);
    EXPECT_EQ(st.recent[0], "/p/two.elf");
    // The list keeps four images, so after six additions /f5 to /f2 remain and the older ones have
    // dropped off the end.
    for (int i = 0; i < 6; ++i) st.recent.Add("/f" + std::to_string(i));
    EXPECT_EQ(st.recent[0], "/f5");
    EXPECT_EQ(st.recent[3], "/f2");
    st.recent.Add("/a/very/long/folder/name/with/more/levels/image.elf");
    // The menu text is shortened to at most 30 characters, but the file name must still be in it.
    EXPECT_LE(st.recent.MenuText(0).size(), 30u);
    EXPECT_NE(st.recent.MenuText(0).find("image.elf"), std::string::npos);
}

TEST_F(SettingsTest, TypeFormatsLoadAndSave) {
    Profile p;
    p.write_string(s.type_formats, "Float", "%g");
    p.write_string(s.type_formats, "String", "default");
    std::vector<std::pair<std::string, std::string>> set;
    TypeFormatAccess vars;
    vars.set = [&](const char *n, const char *v) {
        set.emplace_back(n, v);
        return 0;
    };
    // A result other than 0 means the variable has no value. The one value given comes in quotes,
    // which must not reach the profile.
    vars.get = [](const char *n, std::string &v) {
        if (std::string(n) != "$int_format") return 1;
        v = "\"%d\"";
        return 0;
    };
    TransferTypeFormats(p, s, true, vars);
    // "default" for String means no format of its own, so nothing is set for it.
    EXPECT_EQ(set, (std::vector<std::pair<std::string, std::string>>{{"$float_format", "%g"}}));
    TransferTypeFormats(p, s, false, vars);
    EXPECT_EQ(p.get_string(s.type_formats, "Signed Integer", ""), "%d");
    // The getter refuses $float_format, and the saved "%g" must stay rather than be emptied.
    EXPECT_EQ(p.get_string(s.type_formats, "Float", ""), "%g");
}

TEST_F(SettingsTest, ToolConfFileRoundTrip) {
    std::string path = ToolConfPath(dir.string(), "Board");
    EXPECT_EQ(path, dir.string() + "/ruktoolconf-Board.cnf");
    // A path that would be too long gives an empty text instead of a shortened one, so callers
    // have to check for it.
    EXPECT_EQ(ToolConfPath(std::string(250, 'a'), "Default"), "");
    toolconf_table *a = toolconf_new(-1);
    toolconf_define(a, "PROCESSOR", "ZEL7", 1);
    ASSERT_TRUE(SaveToolConf(a, path));
    // Loading into a second, new table shows that the value came from the file.
    toolconf_table *b = toolconf_new(-1);
    ASSERT_TRUE(LoadToolConf(b, path));
    EXPECT_STREQ(toolconf_lookup(b, "PROCESSOR"), "ZEL7");
    // A missing file is reported as false and leaves the table usable for the lookup below.
    EXPECT_FALSE(LoadToolConf(b, dir.string() + "/none.cnf"));
    // A damaged file leaves the store as it was, and the run goes on.
    WriteFile("damaged.cnf", std::string("#endif\n\0\xff=\n#if\n", 14));
    // The result is not checked here; what counts is that PROCESSOR still has its value
    // afterwards.
    LoadToolConf(b, dir.string() + "/damaged.cnf");
    EXPECT_STREQ(toolconf_lookup(b, "PROCESSOR"), "ZEL7");
    toolconf_free(a);
    toolconf_free(b);
}

TEST_F(SettingsTest, ResetEmptiesTheProfile) {
    Profile p((dir / "RUK.ini").string());
    p.write_int(s.debugger, "Flags", 7);
    ASSERT_TRUE(p.save());
    ASSERT_TRUE(ResetProfile(p));
    // Opened anew from the same path, so the check sees what is on disk and not the object that
    // was reset.
    Profile again((dir / "RUK.ini").string());
    EXPECT_TRUE(again.section_names().empty());
}

}  // namespace
}  // namespace zel::ruk

namespace zel::ruk {
namespace {

// The profile that tests/read_profile.py reads back: written by the core,
// through the profile's temporary file and rename.
TEST(ProfileForOtherReaders, CoreWritesAProfileFile) {
    // A fixed place under the tests directory instead of a temporary one, since the reader script
    // opens the file after this process has ended. For the same reason the test does not delete
    // it.
    std::string path = std::string(ZEL_BIN_DIR) + "/../tests/ruk_reader/RUK.ini";
    // Clears the result of an earlier run, so a failed save cannot pass unnoticed because of an
    // old file.
    std::filesystem::remove(path);
    SectionNames s;
    // Uses a prefix other than "Default", so a reader has to take the configuration's name into
    // account.
    s.Prefix("Board");
    RukSettings a;
    a.flags = 3;
    a.processor_name = "ZEL7";
    a.font = {"Fixed Sans", -13, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 49};
    // One placement with the bracketed number and one without, so the file holds both forms of the
    // text.
    a.command = PlacementFromText("(10,300,20,400),MAX 1 [2] %x");
    a.console = PlacementFromText("(1,2,3,4),NORM 1 text only");
    a.recent.Add("/img/one.elf");
    a.recent.Add("/img/two.elf");
    a.recent_args = {"a b ", "", "", ""};
    a.recent_paths = {"/src;/inc;", "", "", ""};
    a.drivers = {"zelulate.so", "farlink.so"};
    a.global_maps = {"g.map"};
    Profile p(path);
    SaveSettings(p, s, a);
    ASSERT_TRUE(p.save());
    // Reads the file through a second object, which confirms that save has put it in its final
    // place.
    Profile back(path);
    EXPECT_EQ(back.get_int(s.debugger, "Flags", 0), 3);
}

}  // namespace
}  // namespace zel::ruk
