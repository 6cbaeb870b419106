/*
 * Exercises the toolkit-free helpers: path splitting and shortening, string lists, key names,
 * temporary files, file filters, tooltips, font sizes and settings, the folder chooser and timed
 * waits. Pure functions are compared with fixed results. Those that need a user or a clock run
 * against ScriptedUi, which hands out prepared answers, records what it was asked and moves its
 * tick count on with each pump. Real files are made under temporary names and removed by the test
 * that made them.
 */
#include "gui/core/helpers.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/tests/scripted_ui.h"
#include "platform/profile.h"

using namespace zel::gui;

TEST(Paths, SplitAndJoin) {
    std::string drive, dir, name, ext;
    // The last dot of the name starts the extension; a dot in a folder name does not count. The
    // directory keeps its trailing slash, so the parts join back into the path.
    SplitPath("/a/b.c/name.tar.kiv", drive, dir, name, ext);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(dir, "/a/b.c/");
    EXPECT_EQ(name, "name.tar");
    EXPECT_EQ(ext, ".kiv");
    EXPECT_EQ(GetDriveAndDirectory("rel/x.s"), "rel/");
    // A leading dot belongs to the name, so a hidden file has no extension to remove.
    EXPECT_EQ(RemoveExtension("/p/.hidden"), "/p/.hidden");
    EXPECT_EQ(GetFileNameAndExt("/p/q/x.s"), "x.s");
    EXPECT_EQ(GetLongFileName("/p/LONGNA~1.S"), "/p/LONGNA~1.S");
}

// The root folder and the file name stay, "..." replaces the middle, and as many trailing folders
// as fit are kept. With max 24, "/first/.../five/file.s" has 22 characters and fits, while adding
// "four" would make 27, which needs the next case's 28. If even "/first/.../file.s" is too long
// the result is the bare name. When that exceeds max as well, keep decides between the name in
// full and an empty string. For "//server/share" both parts count as the root, and that result is
// exactly 32 long.
TEST(Paths, AbbreviatePath) {
    struct Case {
        const char *path;
        int max;
        bool keep;
        const char *want;
    } cases[] = {
        {"/home/user/file.s", 30, true, "/home/user/file.s"},  // fits
        {"/a/b/c/d/e/file.s", 17, true, "/a/b/c/d/e/file.s"},  // exactly fits
        {"/first/two/three/four/five/file.s", 24, true, "/first/.../five/file.s"},
        {"/first/two/three/four/five/file.s", 28, true, "/first/.../four/five/file.s"},
        {"/first/two/three/four/five/file.s", 12, true, "file.s"},  // no tail fits
        {"/first/two/averyveryverylongname.s", 10, true, "averyveryverylongname.s"},
        {"/first/two/averyveryverylongname.s", 10, false, ""},
        {"//server/share/dir/sub/deeper/file.s", 32, true, "//server/share/.../deeper/file.s"},
    };
    for (const Case &c : cases) EXPECT_EQ(AbbreviatePath(c.path, c.max, c.keep), c.want) << c.path << " " << c.max;
}

TEST(Paths, ComparePathsMeansTheSameFile) {
    char dir[] = "/tmp/cmp_testXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string d = dir;
    FILE *f = fopen((d + "/a.s").c_str(), "w");
    fclose(f);
    ASSERT_EQ(symlink((d + "/a.s").c_str(), (d + "/link.s").c_str()), 0);
    EXPECT_TRUE(ComparePaths(d + "/a.s", d + "/link.s"));
    // The folder x does not exist, so the ".." has to be resolved in the text of the path; asking
    // the file system about the path as written would fail.
    EXPECT_TRUE(ComparePaths(d + "/x/../a.s", d + "/a.s"));
    EXPECT_TRUE(ComparePaths(d + "/gone/../none.s", d + "/none.s"));  // neither exists
    EXPECT_FALSE(ComparePaths(d + "/A.s", d + "/a.s"));               // case counts
    std::filesystem::remove_all(d);
}

TEST(Strings, TrimReplaceSplit) {
    // Spaces are trimmed but tabs are not: the last space goes and the tab before it stays.
    EXPECT_EQ(TrimSpaces("  a b \t "), "a b \t");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // continues after each replacement
    EXPECT_EQ(ReplaceAll("x.s.s", ".s", ""), "x");
    std::vector<std::string> parts{"old"};
    // The pieces are appended to what the list already holds. A line feed separates as well as the
    // given character, and empty pieces, as between ">>", are dropped.
    SplitString(parts, ">a>>b\nc>", '>');
    EXPECT_EQ(parts, (std::vector<std::string>{"old", "a", "b", "c"}));
}

TEST(Strings, SortedListIgnoresCase) {
    std::vector<std::string> list;
    EXPECT_FALSE(HasStrings(list));
    for (const char *s : {"beta", "ALPHA", "Gamma", "alpha2"}) AddSorted(list, s);
    EXPECT_EQ(list, (std::vector<std::string>{"ALPHA", "alpha2", "beta", "Gamma"}));
    // Positions count from 1. GetNextString() moves pos on and sets it to 0 after the last string,
    // which ends the loop; asking again at 0 gives an empty string.
    int pos = 1;
    std::string seen;
    while (pos) seen += GetNextString(list, pos) + ",";
    EXPECT_EQ(seen, "ALPHA,alpha2,beta,Gamma,");
    EXPECT_EQ(GetNextString(list, pos), "");
}

TEST(Keys, NamesAndAccelerators) {
    EXPECT_EQ(GetKeyName(VK_CONTROL), "Ctrl");
    EXPECT_EQ(GetKeyName(VK_F1 + 11), "F12");
    EXPECT_EQ(GetKeyName(VK_PAUSE), "Break");
    EXPECT_EQ(GetKeyName('Q'), "Q");
    // An entry without FVIRTKEY holds a character, which is shown as it is. The others hold a key
    // code, shown by its name after the modifiers, with Alt before Shift.
    std::vector<Accelerator> table{{FVIRTKEY | FCONTROL, VK_PAUSE, 32802},
                                   {FVIRTKEY | FALT | FSHIFT, VK_BACK, 57643},
                                   {FVIRTKEY | FSHIFT, VK_F1 + 7, 32786},
                                   {0, 'x', 1}};
    EXPECT_EQ(GetAcceleratorText(32802, table), "Ctrl+Break");
    EXPECT_EQ(GetAcceleratorText(57643, table), "Alt+Shift+Backspace");
    EXPECT_EQ(GetAcceleratorText(32786, table), "Shift+F8");
    EXPECT_EQ(GetAcceleratorText(1, table), "x");
    EXPECT_EQ(GetAcceleratorText(2, table), "");
}

TEST(Other, TempFileIsCreatedAndLeftToTheCaller) {
    std::string a = MakeTempFileName("tav");
    std::string b = MakeTempFileName("tav");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // The prefix appears in upper case in the file's name.
    EXPECT_NE(a.find("/TAV"), std::string::npos);
    struct stat st;
    EXPECT_EQ(stat(a.c_str(), &st), 0);
    unlink(a.c_str());
    unlink(b.c_str());
}

TEST(Other, FilterEntries) {
    FileChoice c;
    AppendFilterEntry(c, "Objects(*.o)", ".o", nullptr);
    std::string def;
    // Passing a string marks this entry as the default: it receives the extension without its dot,
    // and filter_index becomes the entry's position counted from 1, here 2.
    AppendFilterEntry(c, "Assembler source(*.s)", ".s", &def);
    AppendFilterEntry(c, "All Files (*.*)", "*.*", nullptr);
    ASSERT_EQ(c.filters.size(), 3u);
    EXPECT_EQ(c.filters[0].second, "*.o");
    EXPECT_EQ(c.filters[2].second, "*.*");
    EXPECT_EQ(def, "s");
    EXPECT_EQ(c.filter_index, 2);
}

TEST(Other, ToolTips) {
    CToolTipCmdUI ui;
    ui.SetText("&Build\tShift+F8");
    EXPECT_EQ(ui.m_strText, "&Build(Shift+F8)");
    // A second tab makes the text keep just the part before the first one.
    ui.SetText("a\tb\t");
    EXPECT_EQ(ui.m_strText, "a");
    std::string tip;
    EXPECT_TRUE(GetToolTipText("Builds the project\nBuild", nullptr, tip));
    EXPECT_EQ(tip, "Build");
    // The update text, when given, takes the place of the tip after the line feed, with its key
    // put in brackets.
    std::string update = "Stop\tCtrl+Break";
    EXPECT_TRUE(GetToolTipText("Stops\nStop Build", &update, tip));
    EXPECT_EQ(tip, "Stop(Ctrl+Break)");
    EXPECT_FALSE(GetToolTipText("Moves\nFirst Record", nullptr, tip));
    // A long tip is cut, here from 200 characters to 79.
    EXPECT_TRUE(GetToolTipText("p\n" + std::string(200, 'x'), nullptr, tip));
    EXPECT_EQ(tip.size(), 79u);
}

TEST(Fonts, StepSizesAndRange) {
    CFontSizeRange r;
    EXPECT_EQ(r.StepSize(12, 1), 13);
    // Steps up and down are not inverse: 12 goes up to 13, but 13 goes down to 11.
    EXPECT_EQ(r.StepSize(13, -1), 11);
    EXPECT_EQ(r.StepSize(32, 1), 36);
    EXPECT_EQ(r.StepSize(48, 1), 56);
    ScriptedUi ui;
    FontChoice f;
    f.height = -16;  // 12 points at 96 pixels per inch
    EXPECT_TRUE(r.ChangeFont(f, 1, ui));
    // 13 points are 13 * 96 / 72 = 17.33 pixels, rounded to 17; the negative sign is kept.
    EXPECT_EQ(f.height, -17);
    f.height = -5;  // 4 points: one step down leaves the range
    EXPECT_FALSE(r.ChangeFont(f, -1, ui));
    EXPECT_EQ(f.height, -5);
    EXPECT_FALSE(r.ChangeFont(f, 0, ui));  // the chooser cancelled
}

TEST(Fonts, SettingsRoundTripUnlessTheFaceHasADigit) {
    zel::Profile p;
    FontChoice f;
    f.face = "Deja Vu Sans";
    f.height = -13;
    f.weight = 700;
    f.italic = 1;
    SaveFontSetting(p, "BuildLog Settings", "Font", f, 96);
    // The size is stored in points: 13 * 72 / 96 = 9.75, rounded to 10. Loading gives 10 * 96 / 72
    // = 13.33, so the height comes back as -13.
    EXPECT_EQ(p.get_string("BuildLog Settings", "Font", ""), "Deja Vu Sans,10,700,1");
    FontChoice back;
    ASSERT_TRUE(LoadFontSetting(p, "BuildLog Settings", "Font", back, 96));
    EXPECT_EQ(back.face, f.face);
    EXPECT_EQ(back.height, -13);
    EXPECT_EQ(back.weight, 700);
    f.face = "Mono2";
    SaveFontSetting(p, "BuildLog Settings", "Font", f, 96);
    FontChoice kept;
    kept.face = "Default";
    // A refused load leaves the caller's font as it was, so a default set beforehand survives.
    EXPECT_FALSE(LoadFontSetting(p, "BuildLog Settings", "Font", kept, 96));
    EXPECT_EQ(kept.face, "Default");
    EXPECT_FALSE(LoadFontSetting(p, "BuildLog Settings", "Missing", kept, 96));
}

TEST(Choosers, DirectoryIsChangedOnlyOnOk) {
    ScriptedUi ui;
    std::string dir = "/start/";
    // No answer has been queued, which ScriptedUi treats as a cancel.
    EXPECT_FALSE(ChooseDirectory(ui, dir, "test.kiv", "Project Files (*.kiv) |*.kiv||", 1536));
    EXPECT_EQ(dir, "/start/");
    ui.folder_answers.push_back("/chosen");
    EXPECT_TRUE(ChooseDirectory(ui, dir, "test.kiv", "", 1536));
    EXPECT_EQ(dir, "/chosen");
    // The chooser starts without the trailing slash. Both starts are the same because the cancel
    // left dir alone.
    EXPECT_EQ(ui.folder_starts, (std::vector<std::string>{"/start", "/start"}));
}

TEST(Waiting, TimedWaitPumpsUntilTheClockPasses) {
    ScriptedUi ui;
    ui.tick_per_pump = 10;
    int idles = 0;
    TimedWait(ui, 50, [&] { ++idles; });
    // Each pump adds 10 ticks, so 50 ticks take five pumps, with one idle call for each.
    EXPECT_EQ(idles, 5);
    EXPECT_EQ(ui.pumps, 5);
    SetStatusText(ui, "Building");
    EXPECT_EQ(ui.status_texts.back(), "Building");
    // SetStatusText() pumps as well: five more times, another 50 ticks on this clock.
    EXPECT_EQ(ui.pumps, 10);
}
