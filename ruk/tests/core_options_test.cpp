// RUK's command line: the option words and the settings that persist.
#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"
#include "platform/profile.h"
#include "ruk/core/options.h"
#include "ruk/core/settings.h"

namespace zel::ruk {
namespace {

// Parses a command line into RukOptions with the outside world replaced by hooks, a scripted user
// and a profile in the test's hands. Parse fills o and shows its questions and warnings through
// ui; WritePersistingOptions then carries the lasting part of o into the profile, where the tests
// read it back under the same section names. Since o lives as long as the test, a second Parse
// starts from what the first one left.
struct OptionsTest : ::testing::Test {
    gui::ScriptedUi ui;
    OptionHooks hooks;
    RukOptions o;
    Profile profile;
    SectionNames s;
    OptionsTest() {
        // An absolute path is kept and any other is put under /start/, so an expected text shows
        // whether the hook was asked.
        hooks.full_path = [](const std::string &p) { return p[0] == '/' ? p : "/start/" + p; };
        // Sessions exist unless a test replaces this hook, which keeps the question about a new
        // session out of the way.
        hooks.session_exists = [](const std::string &) { return true; };
        s.Prefix("Default");
    }
    bool Parse(const std::string &line) { return ParseOptions(SplitCommandLine(line), ui, hooks, o); }
};

// The quotes hold a word together but stay part of it; taking them off is left to the parser.
// Blanks at either end make no empty words.
TEST(SplitCommandLine, BlanksAndLineFeedsCutOutsideQuotes) {
    EXPECT_EQ(SplitCommandLine("  a \"b c\"\nd  "), (std::vector<std::string>{"a", "\"b c\"", "d"}));
    EXPECT_TRUE(SplitCommandLine("   ").empty());
}

// Once the image is known even "-nologo" is only an argument. Each argument is followed by one
// blank, so the joined text ends in a blank too.
TEST_F(OptionsTest, WordsAfterTheDebugImageAreArguments) {
    ASSERT_TRUE(Parse("-debug Prog.elf other.elf -nologo x"));
    EXPECT_EQ(o.image, "Prog.elf");
    EXPECT_TRUE(o.image_named);
    EXPECT_FALSE(o.no_logo);
    EXPECT_EQ(o.arguments, "other.elf -nologo x ");
}

// Option words match in any case, while the image and its arguments are copied as typed. A plain
// image name leaves execute false; "-exec" is what sets it.
TEST_F(OptionsTest, FirstPlainWordIsTheImageAndKeepsItsCase) {
    ASSERT_TRUE(Parse("-NoLogo My.ELF A b"));
    EXPECT_TRUE(o.no_logo);
    EXPECT_EQ(o.image, "My.ELF");
    EXPECT_EQ(o.arguments, "A b ");
    EXPECT_FALSE(o.execute);
}

TEST_F(OptionsTest, QuotedImageNameLosesItsQuotes) {
    ASSERT_TRUE(Parse("-exec \"/a b/p.elf\" 1"));
    EXPECT_EQ(o.image, "/a b/p.elf");
    EXPECT_TRUE(o.execute);
    EXPECT_EQ(o.arguments, "1 ");
}

TEST_F(OptionsTest, ArgsEndsTheOptions) {
    ASSERT_TRUE(Parse("-symbols s.elf -args -nowarn"));
    EXPECT_TRUE(o.symbols_only);
    EXPECT_FALSE(o.no_warn);
    EXPECT_EQ(o.arguments, "-nowarn ");
    ASSERT_TRUE(Parse("-args p q"));
    EXPECT_EQ(o.arguments, "-nowarn p q ");  // appended to what the first run left
}

// The quotes have to go before the path is made absolute, or they would end up inside
// "/start/...". The line feed ends the command.
TEST_F(OptionsTest, ScriptIsMadeAbsoluteIntoAnObeyCommand) {
    ASSERT_TRUE(Parse("-script \"Start.cmd\""));
    EXPECT_EQ(o.script_command, "obey /start/Start.cmd\n");
}

TEST_F(OptionsTest, SessionKeepsItsCase) {
    ASSERT_TRUE(Parse("-SESSION MyBoard"));
    EXPECT_EQ(o.session, "MyBoard");
    EXPECT_TRUE(ui.boxes.empty());
}

// A missing name is only a warning: Parse still succeeds and the session stays "Default".
TEST_F(OptionsTest, SessionWithoutANameWarns) {
    ASSERT_TRUE(Parse("-session"));
    EXPECT_EQ(o.session, "Default");
    EXPECT_EQ(ui.last_box(), "No session specified.\nUsing default settings.");
}

// The two answers are used up in order, one for each Parse. No keeps the default session and lets
// the run go on; Yes takes the new name.
TEST_F(OptionsTest, UnknownSessionIsAskedFor) {
    hooks.session_exists = [](const std::string &) { return false; };
    ui.box_answers = {gui::IDNO, gui::IDYES};
    ASSERT_TRUE(Parse("-session New"));
    EXPECT_EQ(o.session, "Default");
    EXPECT_EQ(ui.last_box(), "Session specified does not exist.\nStart a new session called 'New'?");
    ASSERT_TRUE(Parse("-session New"));
    EXPECT_EQ(o.session, "New");
}

// A false answer from Parse means that the program should not start, unlike the warnings above,
// after which it goes on.
TEST_F(OptionsTest, FailedResetEndsTheRun) {
    hooks.reset = [] { return false; };
    EXPECT_FALSE(Parse("-reset"));
    EXPECT_EQ(ui.last_box(), "Could not reset the registry!\n\nCheck that none of \"RUK\" subkeys are protected.");
}

TEST_F(OptionsTest, PortSerialAndParallelAfterAdp) {
    // The wanted driver is put second, so that the stored connection number 1 shows a search by
    // name and not the first entry taken. What is stored is the number from the key "Connection1".
    profile.write_string(s.connections, "Connection0", "zelulate.so");
    profile.write_string(s.connections, "Connection1", "farlink.so");
    ASSERT_TRUE(Parse("-adp -port s=2,p=1 -linespeed 38400"));
    EXPECT_EQ(o.serial_port, 2);
    EXPECT_EQ(o.parallel_port, 1);
    EXPECT_EQ(o.connection_kind, "1");
    WritePersistingOptions(o, profile, s, ui);
    EXPECT_EQ(profile.get_int(s.debugger, "QEV Connection", -1), 1);
    EXPECT_EQ(profile.get_int(s.communications, "Serial Port ID", -1), 2);
    EXPECT_EQ(profile.get_int(s.communications, "Parallel Port ID", -1), 1);
    EXPECT_EQ(profile.get_string(s.communications, "Driver Name", ""), "1");
    // The baud rate is stored as its index in the speed list, 2 for 38400, not as the speed
    // itself.
    EXPECT_EQ(profile.get_int(s.communications, "Serial Baud Rate", -1), 2);
}

TEST_F(OptionsTest, PortEthernetAfterAdp) {
    // The name matches in capitals and without an extension as well. An Ethernet port gives driver
    // "2" where the serial and parallel pair gave "1", and it leaves the serial setting unwritten.
    profile.write_string(s.connections, "Connection0", "FARLINK");
    ASSERT_TRUE(Parse("-adp -port e=Board7"));
    WritePersistingOptions(o, profile, s, ui);
    EXPECT_EQ(profile.get_string(s.communications, "Ethernet Target", ""), "Board7");
    EXPECT_EQ(profile.get_string(s.communications, "Driver Name", ""), "2");
    EXPECT_FALSE(profile.find(s.communications, "Serial Port ID"));
}

// "-adp" has to come before "-port". Without it the word after "-port" is not consumed and becomes
// the first plain word, hence the image.
TEST_F(OptionsTest, PortWithoutAdpIsIgnoredAndItsSpecIsTheImage) {
    ASSERT_TRUE(Parse("-port s=2,p=1 more"));
    EXPECT_EQ(o.serial_port, 0);
    EXPECT_EQ(o.image, "s=2,p=1");
    EXPECT_EQ(o.arguments, "more ");
}

// An unknown speed drops only the baud rate; the connection is still written, here as 0.
TEST_F(OptionsTest, UnknownLineSpeedWritesNoBaudRate) {
    profile.write_string(s.connections, "Connection0", "farlink.dll");
    ASSERT_TRUE(Parse("-adp -linespeed 14400"));
    EXPECT_EQ(o.speed_index, -1);
    WritePersistingOptions(o, profile, s, ui);
    EXPECT_FALSE(profile.find(s.communications, "Serial Baud Rate"));
    EXPECT_EQ(profile.get_int(s.debugger, "QEV Connection", -1), 0);
}

// Parsing succeeds, for the driver is looked up only when the options are written. If it is not
// found, neither the connection nor the port is stored, so the profile is not left half changed.
TEST_F(OptionsTest, DriverMissingFromTheListWarnsAndDropsAdpSettings) {
    profile.write_string(s.connections, "Connection0", "zelulate.so");
    ASSERT_TRUE(Parse("-adp -port s=3"));
    WritePersistingOptions(o, profile, s, ui);
    EXPECT_EQ(ui.last_box(), "Command-Line configuration failed!\nCould not find QEV DLL farlink");
    EXPECT_FALSE(profile.find(s.debugger, "QEV Connection"));
    EXPECT_FALSE(profile.find(s.communications, "Serial Port ID"));
}

TEST_F(OptionsTest, FlagsThatPersistAreWritten) {
    ASSERT_TRUE(Parse("-NOLOGO -nowarn -noshading -noautocontext -nootherminis -bi -nomainbreak -zpcsfp"));
    WritePersistingOptions(o, profile, s, ui);
    EXPECT_EQ(profile.get_int(s.debugger, "Disable Splash Screen", 0), 1);
    EXPECT_EQ(profile.get_int(s.debugger, "Disable Start Warning", 0), 1);
    EXPECT_EQ(profile.get_int(s.debugger, "Endian", 0), 1);
    EXPECT_EQ(profile.get_int(s.ossia, "Disable Shading", 0), 1);
    EXPECT_EQ(profile.get_int(s.ossia, "Disable Auto Context Switching", 0), 1);
    EXPECT_EQ(profile.get_int(s.ossia, "Disable Other Mini Toolbars", 0), 1);
    EXPECT_TRUE(o.no_main_break);
    EXPECT_EQ(o.zpcsfp, 1);
    // The three are the splash screen, the start warning and the endian setting; "-nomainbreak"
    // and "-zpcsfp" stay in o alone.
    EXPECT_EQ(profile.value_names(s.debugger).size(), 3u);  // nothing of this run only
}

// 0 is a valid index, so an unknown speed has to be told by -1 and not by a test for zero.
TEST(SpeedIndex, KnownSpeedsOnly) {
    EXPECT_EQ(SpeedIndex("9600"), 0);
    EXPECT_EQ(SpeedIndex("115200"), 4);
    EXPECT_EQ(SpeedIndex("14400"), -1);
}

}  // namespace
}  // namespace zel::ruk
