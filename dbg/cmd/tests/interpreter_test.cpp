// The interpreter on the fake target with the capture host and the test
// catalogue: dispatch by table order, the line reader, splitting, aliases,
// command files with pause, the log, the error texts and the commands that
// need no program.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbg/cmd/interpreter.h"
#include "dbg/cmd/tests/lsym_patterns.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/toolbox_fixture.h"
#include "dbg/toolbox_start.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;

// Tests compare the calls the interpreter makes on its host, in order, and not only the text. run
// returns just the calls of its own line, so earlier lines in a test don't disturb the comparison.
class Interpreter : public ToolboxFixture {
  protected:
    InterpreterContext *cmd = nullptr;
    fs::path dir;

    void SetUp() override {
        ToolboxFixture::SetUp();
        // A failed start returns here with cmd still null, which is why TearDown checks it.
        ASSERT_EQ(start_result, 0);
        cmd = Cmd_CreateInterpreter(state);
        // The process number keeps test programs that run at the same time out of each other's
        // files.
        dir = fs::temp_directory_path() / ("cmd_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (cmd) Cmd_DeleteInterpreter(cmd);
        fs::remove_all(dir);
        ToolboxFixture::TearDown();
    }

    // Runs a line; the host calls it made.
    std::vector<std::string> run(const std::string &line, int expect = 0) {
        size_t mark = host.log.size();
        // A command that fails with a message still gives 0, so the default also fits lines with
        // errors. The tests pass another value for quit, which gives -29, and for an interrupt,
        // which gives 4097.
        EXPECT_EQ(Cmd_ExecuteLine(cmd, line.c_str(), &host), expect) << line;
        return {host.log.begin() + long(mark), host.log.end()};
    }
    std::string file(const std::string &name, const std::string &text) {
        fs::path p = dir / name;
        // Binary mode keeps line ends as written, which the "\r\n" line of the command file test
        // needs.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

using Calls = std::vector<std::string>;

// The row a word selects shows in the syntax text of its -3, or in the
// state a row refuses.
TEST_F(Interpreter, WordsSelectRowsByTableOrder) {
    struct Case {
        const char *line;
        Calls calls;
    };
    // The first row that the word abbreviates wins: s is step and not symbols, i is istep and not
    // in, o is obey and not out, a is arguments and not alias. It takes "con" to get past coproc
    // to context.
    const Case cases[] = {
        {"s out 2",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax step [out | [in] [<count>|while <expr>]]"}},
        {"STEP out 2",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax step [out | [in] [<count>|while <expr>]]"}},
        {"i out x",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax istep [out | [in] [<count>|while <expr>]]"}},
        {"o", {"PrintMessage Misc_Error ErrMess_CommandSyntax", "PrintMessage Complain_Syntax obey <filename>"}},
        {"a", {"PrintMessage Misc_Error ErrMess_BeforeStart"}},
        {"c 1 2",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax", "PrintMessage Complain_Syntax coproc <cpnum> <regdesc>"}},
        {"co",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax", "PrintMessage Complain_Syntax coproc <cpnum> <regdesc>"}},
        {"/x", {"PrintMessage Misc_Error ErrMess_BadFormat"}},
        {"con", {}},
        {"registersx",
         {"PrintMessage Complain_Unrecognised registersx", "PrintMessage Misc_Error ErrMess_CommandSyntax"}},
        {"language COBOL",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax language [NONE|C|F77|PASCAL|ASM]"}},
        {"go until x",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax", "PrintMessage Complain_Syntax go [while <expr>]"}},
        {"step 0",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax step [out | [in] [<count>|while <expr>]]"}},
        {"step -1",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax step [out | [in] [<count>|while <expr>]]"}},
        {"sys reboot", {"PrintMessage Misc_Error ErrMess_NotHandled"}},
        {"alias nosuch", {"PrintMessage Misc_Error ErrMess_NoSuchAlias"}},
        {"alias 9x y",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax alias [<name>[ <expansion>]]"}},
        {"unbreak", {"PrintMessage Misc_Error ErrMess_NoBreakPoints"}},
        {"unbreak #7", {"PrintMessage Misc_Error ErrMess_NoSuchBreakPoint"}},
        {"unwatch", {"PrintMessage Misc_Error ErrMess_NoWatchPoints"}},
        {"reload", {"PrintMessage Misc_Error ErrMess_NoFile"}},
        {"log", {"PrintMessage Misc_Error ErrMess_NoLogFile"}},
        {"break/8 main",
         {"PrintMessage Misc_Error ErrMess_CommandSyntax",
          "PrintMessage Complain_Syntax break[/<size>] [<context> [<count>] [DO '{'{<command>;}'}'] [IF <expr>]]"}},
        {"call f", {"PrintMessage Misc_Error ErrMess_BeforeStart"}},
        {"!ls -l", {"SystemCommand ls -l"}},
        {"? go", {"PrintText go [while <expr>]\n\n", "PrintText help_go1", "PrintText help_go2"}},
        {"comment x; !after", {"PrintText x\n", "SystemCommand after"}},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.line), c.calls) << c.line;
    // Finished programs refuse what needs a running one.
    cmd->programState = 5;
    EXPECT_EQ(run("watch x"), Calls{"PrintMessage Misc_Error ErrMess_CantDoNow"});
    // The same line gave BeforeStart in the table above, so a program not yet started and a
    // finished one are told apart.
    EXPECT_EQ(run("call f"), Calls{"PrintMessage Misc_Error ErrMess_CantDoNow"});
}

TEST_F(Interpreter, LinesSplitAtSemicolonsOutsideQuotesAndBraces) {
    EXPECT_EQ(run("!a; !b"), (Calls{"SystemCommand a", "SystemCommand b"}));
    // Either kind of quote hides a semicolon, and the blanks around each command are dropped.
    EXPECT_EQ(run("!echo \"x;y\" 'p;q' ; !c  "), (Calls{"SystemCommand echo \"x;y\" 'p;q'", "SystemCommand c"}));
    EXPECT_EQ(run("!x {a;b}; !y"), (Calls{"SystemCommand x {a;b}", "SystemCommand y"}));
    // Braces count inside quotes too.
    EXPECT_EQ(run("!x \"{\"; !y"), (Calls{"SystemCommand x \"{\"; !y"}));
    // An apostrophe inside a double-quoted text takes over the quote.
    EXPECT_EQ(run("!\"it's; !n"), (Calls{"SystemCommand \"it's; !n"}));
    // An error drops the rest of the line.
    EXPECT_EQ(run("o; !never"),
              (Calls{"PrintMessage Misc_Error ErrMess_CommandSyntax", "PrintMessage Complain_Syntax obey <filename>"}));
    // Empty commands are passed over without a message.
    EXPECT_EQ(run(";;  ;"), Calls{});
}

// Two interpreters on one toolbox: neither resets the other, each keeps
// its aliases and settings, and one outlives the other's deletion.
TEST_F(Interpreter, TwoAtOnceKeepTheirOwnState) {
    InterpreterContext *second = Cmd_CreateInterpreter(state);
    ASSERT_NE(second, cmd);
    run("alias sc \"!one\"");
    ASSERT_EQ(Cmd_ExecuteLine(second, "alias other \"!two\"", &host), 0);
    ASSERT_EQ(Cmd_ExecuteLine(second, "let $list_lines = 5", &host), 0);
    EXPECT_EQ(second->listLines, 5u);
    // The change to $list_lines went to the second interpreter only; 16 is the value a new one
    // starts with.
    EXPECT_EQ(cmd->listLines, 16u);
    EXPECT_EQ(run("alias"), Calls{"PrintText   alias sc !one\n"});
    EXPECT_EQ(run("sc"), Calls{"SystemCommand one"});
    // The interpreter created first stays the current one while both exist.
    EXPECT_EQ(Cmd_Context(), cmd);

    // The first goes; the second still hears the toolbox's news and runs.
    Cmd_DeleteInterpreter(cmd);
    // Null keeps TearDown from deleting it again.
    cmd = nullptr;
    size_t mark = host.log.size();
    ASSERT_EQ(Cmd_ExecuteLine(second, "let $sourcedir = \"a;b\"", &host), 0);
    ASSERT_EQ(Cmd_ExecuteLine(second, "other", &host), 0);
    // The let prints nothing, so the one call comes from the alias, which the second interpreter
    // still has.
    EXPECT_EQ(Calls(host.log.begin() + long(mark), host.log.end()), Calls{"SystemCommand two"});
    Cmd_DeleteInterpreter(second);
    EXPECT_EQ(Cmd_Context(), nullptr);
}

TEST_F(Interpreter, AliasesExpandAtCommandStartsAndAfterBackquotes) {
    EXPECT_EQ(run("alias"), Calls{});
    run("alias sc \"!one\"");
    run("alias two \"!two ; !three\"");
    // The closing quote is missing; the expansion then runs to the end of the line.
    run("alias again \"!again");
    // The newest alias is listed first.
    EXPECT_EQ(run("alias"), (Calls{"PrintText   alias again !again\n", "PrintText   alias two !two ; !three\n",
                                   "PrintText   alias sc !one\n"}));
    // Alias names match without regard to letter case.
    EXPECT_EQ(run("SC"), Calls{"SystemCommand one"});
    // The line is expanded before it is split, so a semicolon in an expansion separates commands.
    EXPECT_EQ(run("two"), (Calls{"SystemCommand two", "SystemCommand three"}));
    EXPECT_EQ(run("again"), Calls{"SystemCommand again"});
    // A name in backquotes is replaced in the middle of a command and the closing backquote goes
    // with it; two backquotes stand for one and start no alias.
    EXPECT_EQ(run("!x `sc` y ``sc"), Calls{"SystemCommand x !one y `sc"});
    // A bare name is replaced only where a command starts, and quotes keep even backquotes as they
    // are.
    EXPECT_EQ(run("!x sc \"`sc\""), Calls{"SystemCommand x sc \"`sc\""});
    // Expansions are not scanned again.
    run("alias nest sc");
    EXPECT_EQ(run("nest"),
              (Calls{"PrintMessage Complain_Unrecognised sc", "PrintMessage Misc_Error ErrMess_CommandSyntax"}));
    run("alias SC \"!replaced\"");
    // SC names the alias already there as sc, so the definition replaces it and adds no second
    // one.
    EXPECT_EQ(run("sc"), Calls{"SystemCommand replaced"});
    // A name without an expansion removes the alias, and asking for it again is an error.
    run("alias Sc");
    EXPECT_EQ(run("alias sc"), Calls{"PrintMessage Misc_Error ErrMess_NoSuchAlias"});
    // An expansion past the buffer refuses the whole line.
    run("alias big !" + std::string(300, 'b'));
    // One use gives 301 characters, two with "; " between them 604. The line is refused before it
    // is split, so not even the first command runs.
    EXPECT_EQ(run("big; big"), Calls{"PrintMessage Complain_OverlongInput"});
    EXPECT_EQ(run("big").size(), 1u);
}

TEST_F(Interpreter, CommandFilesReadLinesWithTheirLimits) {
    // With the "!" before it, ok makes a line of 499 characters, the longest used here that is
    // read, and over one of 500, which is refused.
    const std::string ok(498, 'k'), over(499, 'v');
    // The file also has a comment line, an empty line, a "\r\n" end and a last line with no end at
    // all; none of these may show up in the calls.
    std::string name = file("cmds", "| comment\n\n!" + ok + "\r\n!" + over + "\n!next\n!last");
    // Without echo the prompts and the lines read stay out of the recorded calls.
    cmd->echo = 0;
    // The 500-character line stops this read; the file goes on at the next.
    Calls calls = run("obey " + name);
    EXPECT_EQ(calls, (Calls{"SystemCommand " + ok, "PrintMessage Complain_OverlongInput"}));
    // The file is still open after the refused line, and Cmd_RunInput reads on from there with no
    // new command.
    EXPECT_EQ(Cmd_RunInput(cmd, nullptr, &host), 0);
    EXPECT_EQ(host.log.end()[-2], "SystemCommand next");
    EXPECT_EQ(host.log.end()[-1], "SystemCommand last");
    // With echo, each line read is prompted for and shown.
    cmd->echo = 1;
    name = file("echo", "!e\n");
    // The quotes around the file name are taken off before it is opened.
    EXPECT_EQ(run("obey \"" + name + "\""), (Calls{"PrintPrompt", "PrintText !e\n", "SystemCommand e"}));
    EXPECT_EQ(run("obey " + (dir / "missing").string()), Calls{"PrintMessage Misc_Error ErrMess_FOpen"});
}

TEST_F(Interpreter, PauseInterruptClosesOnlyTheInnermostFile) {
    cmd->echo = 0;
    std::string inner = file("inner", "pause wait\n!inner-after\n");
    std::string outer = file("outer", "obey " + inner + "\n!outer-after\n");
    // 4097 is the answer of an interrupted pause. It ends inner before its second line, while
    // outer goes on with the line after its obey.
    host.pause_answers = {4097};
    Calls calls = run("obey " + outer);
    EXPECT_EQ(calls, (Calls{"Pause wait", "PrintMessage Misc_Error ErrMess_Interrupted", "SystemCommand outer-after"}));
    // An interrupt between lines closes every file.
    std::string two = file("two", "!first\n!second\n");
    // The polls fall on the obey line, on "!first" and before "!second", so the third one stops
    // the file between its lines.
    host.interrupts = {0, 0, 1};
    EXPECT_EQ(run("obey " + two, 4097), Calls{"SystemCommand first"});
    // There is no file left to read, so this returns 0 and "!second" never runs.
    EXPECT_EQ(Cmd_RunInput(cmd, nullptr, &host), 0);
    EXPECT_EQ(host.log.back(), "SystemCommand first");
}

TEST_F(Interpreter, TheLogIsACommandFileOfTheSession) {
    std::string log = (dir / "session.log").string();
    run("log " + log);
    // The log that is open stays open, and the refusal is written to it.
    EXPECT_EQ(run("log " + log), Calls{"PrintMessage Misc_Error ErrMess_LogOpen"});
    run("language");
    run("alias q quit");
    run("log");
    // Commands are written as given and output after "| ", which a command file takes as a
    // comment; that is what lets the log be obeyed. The command that opens the log is not in it,
    // the one that closes it is.
    EXPECT_EQ(read(log),
              "| Log_Banner\n"
              "log " +
                  log +
                  "\n| Misc_Error ErrMess_LogOpen\n"
                  "language\n| NONE\n"
                  "alias q quit\n"
                  "log\n");
    EXPECT_EQ(run("log"), Calls{"PrintMessage Misc_Error ErrMess_NoLogFile"});
    EXPECT_EQ(run("log " + (dir / "no" / "such").string()), Calls{"PrintMessage Misc_Error ErrMess_FOpen"});
}

TEST_F(Interpreter, QuitLeavesThroughTheTrap) {
    // The -29 goes through to the caller of Cmd_ExecuteLine, and what follows quit on the line is
    // dropped.
    EXPECT_EQ(run("!before; quit; !after", -29), Calls{"SystemCommand before"});
    run("alias q \"quit\"");
    // The way out is the same when quit comes from an alias.
    run("q", -29);
}

TEST_F(Interpreter, ErrorTextsForEveryCode) {
    EXPECT_EQ(Cmd_ErrorText(state, -3), "ErrMess_CommandSyntax");
    EXPECT_EQ(Cmd_ErrorText(state, -16), "ErrMess_UnexpectedErr");
    EXPECT_EQ(Cmd_ErrorText(state, -30), "ErrMess_NotHandled");
    // A code without a text of its own is shown by its number, whether it lies inside the range,
    // as -20 does, or past its end, as -31.
    EXPECT_EQ(Cmd_ErrorText(state, -20), "ErrMess_Unknown -20");
    EXPECT_EQ(Cmd_ErrorText(state, -31), "ErrMess_Unknown -31");
    EXPECT_EQ(Cmd_ErrorText(state, 4108), "ErrMess_NoSuchBreakPoint");
    for (int code = -30; code <= -1; ++code) EXPECT_NE(Cmd_ErrorText(state, code), "") << code;
}

// Text after a whole expression is refused, and the tree parsed so far goes
// with the error (the sanitizer's leak check sees it otherwise).
TEST_F(Interpreter, TextAfterAnExpressionIsRefused) {
    // After a complete expression comes one more token of each kind: a number, a name, a
    // character, a string and a fraction. while and variable refuse it as print does.
    for (const char *line :
         {"print 1 2", "print 1 x", "print 1 'c'", "print 1 \"s\"", "print 1 2.5", "while 1 2", "variable 1 2"}) {
        const Calls calls = run(line);
        // calls[0] may be read only when there is a call, so an empty list ends the test here.
        ASSERT_FALSE(calls.empty()) << line;
        EXPECT_EQ(calls[0], "PrintMessage Misc_Error ErrMess_BadlyTerminatedExpr") << line;
    }
}

TEST_F(Interpreter, LanguageAndSys) {
    run("language pascal");
    EXPECT_EQ(cmd->language, 2);
    EXPECT_EQ(run("language"), Calls{"PrintText Pascal\n"});
    run("lang c++");
    EXPECT_EQ(run("language"), Calls{"PrintText C++\n"});
    const Calls help{"PrintText sys help [<cmd>]\n\n", "PrintText help_sys_help1", "PrintText Help\n",
                     "PrintText help_sys_help2"};
    // sys without a word does the same as sys help, and h is enough to select it.
    EXPECT_EQ(run("sys"), help);
    EXPECT_EQ(run("sys help"), help);
    EXPECT_EQ(run("sys h"), help);
}

TEST_F(Interpreter, TheTableHasItsRowsInOrder) {
    std::vector<std::string> names;
    // The table has no count; the row with a null handler ends it.
    for (const CommandRow *r = CommandTable; r->handler; ++r) names.push_back(r->name);
    // The order is part of the command language, because an abbreviation selects the first row it
    // fits: with out before obey, "o" would mean another command.
    const std::vector<std::string> expected{
        "registers", "fpregisters", "coproc",   "cregisters", "cregdef",   "cwrite",     "step",         "istep",
        "examine",   "list",        "quit",     "obey",       "go",        "return",     "break",        "unbreak",
        "watch",     "unwatch",     "print",    "context",    "out",       "in",         "where",        "backtrace",
        "variable",  "symbols",     "lsym",     "let",        "arguments", "language",   "help",         "type",
        "call",      "while",       "alias",    "load",       "log",       "reload",     "readsyms",     "find",
        "putfile",   "getfile",     "localvar", "comment",    "pause",     "loadconfig", "selectconfig", "listconfig",
        "loadagent", "profon",      "profoff",  "profclear",  "profwrite", "ccin",       "ccout",        "processor",
        "sys",       "aci"};
    EXPECT_EQ(names, expected);
}

// lsym selects the names fnmatch(3) selects for '*' and '?' patterns, with
// letter case kept, over generated names and patterns.
TEST_F(Interpreter, LsymPatternsAgreeWithFnmatch) {
    // The image record is made directly and filled with symbols, so no file has to be loaded.
    ImageRecord *image = Dbg_CreateImage(state, "prog");
    ASSERT_NE(image, nullptr);
    std::mt19937 random(179);
    const std::string letters = "abAB_1$";
    auto pick = [&](const std::string &from) { return from[random() % from.size()]; };
    std::set<std::string> names;
    while (names.size() < 300) {
        // A name has 1 to 24 characters and never starts with a digit or "$". The set drops
        // duplicates until 300 differ.
        std::string name(1, pick("abAB_"));
        for (size_t n = random() % 24; n; n--) name += pick(letters);
        names.insert(name);
    }
    uint32_t address = 0x8000;
    // The address is raised before it is used, so the first name is at 0x8004 and no two names
    // share an address.
    for (const std::string &n : names) ASSERT_EQ(Dbg_AddLowSymbol(image, n.c_str(), 0, address += 4), 0);
    // The sort comes after the last symbol is added and before lsym lists them.
    Dbg_SortLowSymbols(image);

    // The listing may arrive in several PrintText calls. Their texts are joined without the 10
    // characters of "PrintText " before the names are taken out.
    auto listed = [&](const std::string &pattern) {
        std::string out;
        for (const std::string &call : run("lsym " + pattern))
            if (call.rfind("PrintText ", 0) == 0) out += call.substr(10);
        return lsym_listed(out);
    };
    size_t selected = 0;
    for (const std::string &p : lsym_patterns(names, letters, 150, random)) {
        // fnmatch decides what is right, so the test needs no pattern rules of its own.
        const std::set<std::string> expected = fnmatch_selects(p, names);
        EXPECT_EQ(listed(p), expected) << p;
        selected += expected.size();
    }
    // Patterns that match nothing would pass as well, so the total must show real selections.
    EXPECT_GT(selected, 1000u) << "the patterns select names";
    // Without a pattern lsym lists every name.
    EXPECT_EQ(listed("").size(), names.size());
}

TEST_F(Interpreter, PrefixMatchAndPositiveNumbers) {
    EXPECT_EQ(Cmd_PrefixMatch("CON", 3, "context"), 1);
    EXPECT_EQ(Cmd_PrefixMatch("contexts", 8, "context"), 0);
    // An empty word is a prefix of anything but selects nothing.
    EXPECT_EQ(Cmd_PrefixMatch("x", 0, "x"), 0);
    uint32_t v = 99;
    // The last argument is the number base. With 0 the prefix decides: 0x10 is 16 and 010 is octal
    // 8.
    EXPECT_EQ(Cmd_ParsePositive("0x10", &v, 0), 1);
    EXPECT_EQ(v, 16u);
    EXPECT_EQ(Cmd_ParsePositive("010", &v, 0), 1);
    EXPECT_EQ(v, 8u);
    // Refused are zero, a negative number, text after the digits, an empty text, 2147483648, which
    // is one past the largest signed 32-bit value, and a number too long for 64 bits.
    for (const char *bad : {"0", "-1", "3x", "", "2147483648", "99999999999999999999"}) {
        v = 7;
        EXPECT_EQ(Cmd_ParsePositive(bad, &v, 0), 0) << bad;
        // A refused text leaves the caller's value as it was, so a default set beforehand holds.
        EXPECT_EQ(v, 7u);
    }
    EXPECT_EQ(Cmd_ParsePositive("2147483647", &v, 10), 1);
}

// Two toolbox instances one after the other, each with its own choice for
// module types beginning with '_' and its own placeholder state.
TEST(ToolboxInstances, OneAfterTheOther) {
    // This test has no fixture, so it loads the message catalogue itself.
    load_test_catalogue();
    struct Case {
        int generic;
        int result;
    } cases[] = {{0, ErrMess_DeviceNotFound}, {1, 0}, {0, ErrMess_DeviceNotFound}};
    // The failing choice comes again after the working one, so a setting kept from the round
    // before would show.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.generic);
        FakeTarget fake;
        // The only module's type begins with "_", so whether a device is found depends on the
        // choice alone.
        fake.add_module("_BASIC", "basic", 3);
        CaptureHost host;
        ProcessorState *state = nullptr;
        ASSERT_EQ(
            Dbg_Initialise(nullptr, &host.record, CaptureHost::result_hook, &fake.vec, &state, nullptr, c.generic),
            c.result);
        // Even a failed start hands back a state, and it needs Dbg_Finalise like a good one.
        ASSERT_NE(state, nullptr);
        ASSERT_NE(state->root, nullptr);
        EXPECT_EQ(state->root->generic_underscore_modules, c.generic);
        if (c.result == 0) {
            EXPECT_STREQ(Dbg_ProcessorName(state), "basic");
            InterpreterContext *cmd = Cmd_CreateInterpreter(state);
            EXPECT_EQ(Cmd_ExecuteLine(cmd, "alias x \"!x\"", &host), 0);
            Cmd_DeleteInterpreter(cmd);
        } else {
            // With no device found, the state is the placeholder that the root owns, not a
            // processor.
            EXPECT_EQ(state, state->root->placeholder.get());
        }
        Dbg_Finalise(state, 0);
        // The reset follows the finalise in each round, so the next Dbg_Initialise doesn't start
        // from this one's single-instance state.
        Dbg_ResetSingleInstanceState();
    }
}

}  // namespace
}  // namespace zeltest
