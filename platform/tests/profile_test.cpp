/*
 * Checks the profile store in memory, through its text form and on disk, then the naming of keys
 * and folders and the log of help requests. Round trips go through text() and parse, or through
 * save and a second Profile on the same path. The disk tests work in a fresh mkdtemp folder and
 * remove it at the end.
 */
#include "platform/profile.h"
#include "platform/help.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using zel::Profile;

TEST(Profile, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    Profile p;
    p.write_string("Editor Settings", "Font Name", "Courier");
    p.write_string("editor settings", "FONT NAME", "Mono");
    EXPECT_EQ(p.get_string("EDITOR SETTINGS", "font name", "x"), "Mono");
    // The second write finds the first section and value, so only the value changes and no second
    // line appears.
    EXPECT_EQ(p.text(), "[Editor Settings]\nFont Name=Mono\n\n");
}

// A value removed from the middle leaves the others found under any case,
// in the order they were written; written again, it goes to the end.
TEST(Profile, RemovalKeepsTheOtherValuesAndTheirOrder) {
    Profile p;
    // Four values stay below the eight at which put builds an index, so these calls take the
    // scanning path.
    for (const char *name : {"One", "Two", "Three", "Four"}) p.write_string("S", name, name);
    // The same value name in another section must survive the removal below.
    p.write_string("Other", "Two", "x");
    p.remove("s", "TWO");
    // Removing what is not there does nothing, and the unknown section is not created:
    // section_names below lists just two.
    p.remove("S", "absent");
    p.remove("absent", "One");
    EXPECT_EQ(p.value_names("S"), (std::vector<std::string>{"One", "Three", "Four"}));
    EXPECT_EQ(p.get_string("S", "one", ""), "One");
    EXPECT_EQ(p.get_string("S", "four", ""), "Four");
    EXPECT_EQ(p.get_string("S", "three", ""), "Three");
    EXPECT_FALSE(p.find("S", "Two"));
    EXPECT_EQ(p.get_string("OTHER", "two", ""), "x");
    p.write_string("S", "TWO", "2");
    p.write_string("S", "three", "3");
    EXPECT_EQ(p.text(), "[S]\nOne=One\nThree=3\nFour=Four\nTWO=2\n\n[Other]\nTwo=x\n\n");
    EXPECT_EQ(p.section_names(), (std::vector<std::string>{"S", "Other"}));
}

TEST(Profile, DamagedTextGivesDefaults) {
    Profile p;
    static const char text[] =
        "garbage line\n[S]\nno equals\nA=12x\nB= -7 \nC=99999999999\nD=4294967295\n"
        "E=\nbad\0=1\nF=5\r\n=3\n[]\nG=1\n[T";
    // The text holds a zero byte, so its length is passed explicitly, less the terminating zero.
    p.parse(std::string(text, sizeof text - 1));
    EXPECT_EQ(p.get_int("S", "A", 32), 32);
    EXPECT_EQ(p.get_int("S", "B", 0), -7);
    EXPECT_EQ(p.get_int("S", "C", 1), 1);
    EXPECT_EQ(p.get_int("S", "D", 0), -1);  // a DWORD's bit pattern
    // An empty value is present but is no number, so the default comes back.
    EXPECT_EQ(p.get_int("S", "E", 8), 8);
    EXPECT_EQ(p.get_int("S", "F", 0), 5);
    EXPECT_FALSE(p.find("S", "bad").has_value());
    // A to F remain. "=3" has no name, "[]" leaves G without a section, and "[T" is never closed.
    EXPECT_EQ(p.value_names("S").size(), 6u);
}

// What is written reads back as it was: a line break inside a name is a
// blank on both sides, and a name the reader cannot give back is refused.
TEST(Profile, NamesRoundTripOrAreRefused) {
    const struct {
        const char *name, *found_as;
    } cases[] = {
        {"a\rb", "a b"},  {"a\nb", "a b"},    {" padded\r", "padded"}, {"plain", "plain"},
        {"a=b", nullptr}, {";note", nullptr}, {"[x", nullptr},         {" \r ", nullptr},
    };
    for (const auto &c : cases) {
        Profile p;
        p.write_string("S", "first", "1");
        p.write_string("S", c.name, "v");
        Profile again;
        again.parse(p.text());
        // Writing what was read must give the same text again, for accepted and refused names
        // alike.
        EXPECT_EQ(again.text(), p.text()) << c.name;
        if (c.found_as) {
            EXPECT_EQ(again.get_string("S", c.found_as, "none"), "v") << c.name;
            EXPECT_EQ(p.get_string("S", c.name, "none"), "v") << c.name;
        } else {
            // A refused name must leave the value already there untouched.
            EXPECT_EQ(p.value_names("S"), std::vector<std::string>{"first"}) << c.name;
        }
    }
    // Read from a file, a carriage return inside a name matches the blank it is stored as.
    Profile p;
    // Both lines store the name "a b", so the second replaces the first value.
    p.parse(std::string("[S]\na b=1\na\rb=2\n"));
    EXPECT_EQ(p.text(), "[S]\na b=2\n\n");
}

TEST(Profile, SavedThroughARenameAndReadBack) {
    char dir[] = "/tmp/profile_testXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // The "sub" folder does not exist yet; save has to create it.
    std::string path = std::string(dir) + "/sub/key.ini";
    Profile p(path);
    p.write_int("Config Settings", "Confirmations", 32);
    p.write_string("Directories", "Project Path", "/home/a b/");
    p.write_string("Directories", "Lib Path", "x");
    p.remove("Directories", "lib path");
    ASSERT_TRUE(p.save());
    Profile q(path);
    EXPECT_EQ(q.get_int("config settings", "confirmations", 0), 32);
    EXPECT_EQ(q.get_string("Directories", "Project Path", ""), "/home/a b/");
    EXPECT_FALSE(q.find("Directories", "Lib Path"));
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(std::string(dir) + "/sub")) entries += !e.is_directory();
    EXPECT_EQ(entries, 1);  // no temporary file left behind
    std::filesystem::remove_all(dir);
}

// A save killed half-way leaves its temporary file: the next start removes
// those older than a minute, and nothing else.
TEST(Profile, StaleTemporariesOfItsOwnSavesAreRemoved) {
    namespace fs = std::filesystem;
    char dir[] = "/tmp/profile_staleXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const fs::path d(dir);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    struct Case {
        const char *name;
        // `old` sets the file's time back five minutes, past the default limit of 60 seconds;
        // `removed` is the expected outcome. Just one case meets every condition, and the others
        // each break one: too young, no suffix, five or seven characters, another file's name, or
        // a '-' in the suffix.
        bool old, removed;
    } cases[] = {{"key.ini.a1B2c3", true, true}, {"key.ini.Zz9xQ0", false, false}, {"key.ini", true, false},
                 {"key.ini.a1B2c", true, false}, {"key.ini.a1B2c3d", true, false}, {"other.ini.a1B2c3", true, false},
                 {"key.ini.a1-2c3", true, false}};
    for (const Case &c : cases) {
        std::ofstream(d / c.name) << "x";
        if (c.old) fs::last_write_time(d / c.name, old);
    }
    Profile(dir + std::string("/key.ini")).remove_stale_temporaries();
    for (const Case &c : cases) EXPECT_EQ(fs::exists(d / c.name), !c.removed) << c.name;
    fs::remove_all(d);
}

TEST(Profile, KeyAndFolder) {
    EXPECT_EQ(zel::profile_key("Zel Tools", "Zel", "2.00"), "Zel-Tools-Zel-2.00");
    // With s7 empty, s8 is left out too.
    EXPECT_EQ(zel::profile_key("Zel", "", "2.00"), "Zel");
    // The byte 0xe9 is not ASCII and becomes one '-'; the '_' after it stays.
    EXPECT_EQ(zel::profile_key("a/b\xe9_c", "", ""), "a-b-_c");
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(zel::profile_folder("TAV2"), "/tmp/cfg/TAV2/");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(zel::profile_folder("TAV2"), "/home/u/.config/TAV2/");
}

TEST(Help, RequestsAreRecorded) {
    // The log outlives a single test, so it is emptied first for the count of two to hold.
    zel::help_clear();
    EXPECT_FALSE(zel::help_call("TAV2.HLP", zel::HELP_CONTEXT, 11));
    EXPECT_FALSE(zel::help_call("TAV2.HLP", zel::HELP_KEY, 0, " "));
    auto log = zel::help_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].context, 11u);
    EXPECT_EQ(log[1].key, " ");
    EXPECT_EQ(zel::help_missing_text(log[0]), "No help file is installed: TAV2.HLP (context 11)");
}
