/*
 * Feeds small configuration texts to the file reader and writer and checks the tables, messages
 * and files that result. Most tests pass text to the fixture's read(), which stores it as a file,
 * loads it into the fixture's table and hands back what was printed on standard error. Lookups on
 * the table and its sub-tables then show which lines took effect. Since a first definition wins
 * and the table outlives a single read(), repeated reads in one test build on each other.
 */
#include "toolconf.h"
#include "sink.h"
#include "cmake/test_files.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

using namespace zel;
using zel_test::read_text;
using zel_test::write_text;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory and an empty table of default size, and removes both
// afterwards. A test may put another table in t, as long as it frees the old one, because TearDown
// frees whatever t holds at the end.
class ConfigFile : public ::testing::Test {
  protected:
    fs::path dir;
    toolconf_table *t = nullptr;

    void SetUp() override {
        // Process id and test name together keep parallel runs and different tests out of each
        // other's files.
        dir = fs::temp_directory_path() / ("toolconf_file_test." + std::to_string(getpid()) + "." +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed earlier run with the same process id could have left files here, which would
        // upset tests that count or look for files.
        fs::remove_all(dir);
        fs::create_directories(dir);
        t = toolconf_new(-1);
    }
    void TearDown() override {
        toolconf_free(t);
        fs::remove_all(dir);
    }
    std::string write(const std::string &name, const std::string &text) {
        write_text(dir / name, text);
        return (dir / name).string();
    }
    // Reads text as a file; answers whether the read succeeded and what it
    // printed on standard error.
    bool read(const std::string &text, std::string *errors = nullptr) {
        // The same file name is used each time, so a second read() overwrites the file, while t
        // keeps what the first one defined.
        std::string path = write("in.cfg", text);
        ::testing::internal::CaptureStderr();
        bool ok = toolconf_read_file(t, path.c_str()) != nullptr;
        std::string err = ::testing::internal::GetCapturedStderr();
        if (errors) *errors = err;
        return ok;
    }
};

}  // namespace

TEST_F(ConfigFile, LinesCommentsAndContinuations) {
    // Covers the line rules in one text. A repeated name keeps its first value, a backslash at the
    // line end joins the next line, and carriage returns and trailing blanks are dropped. The
    // trailing blanks must go in the file reader, because toolconf_define keeps them in a value.
    ASSERT_TRUE(
        read("; a comment\n"
             "speed = 10\n"
             " indented=1\n"
             "\n"
             "speed=20\n"
             "path=one\\\n"
             "two\r\n"
             "crlf=yes\r\n"
             "joined=a\\\n"
             "\n"
             "after=b\n"
             "trail=x   \t\n"
             "sub:inner=3\n"
             "last=no line end"));
    EXPECT_STREQ(toolconf_lookup(t, "SPEED"), "10");
    // A line that starts with a blank defines nothing, not even under the trimmed name.
    EXPECT_EQ(toolconf_lookup(t, "INDENTED"), nullptr);
    EXPECT_STREQ(toolconf_lookup(t, "path"), "onetwo");
    EXPECT_STREQ(toolconf_lookup(t, "crlf"), "yes");
    // The joined line is empty, so the value stays "a" and the line after it is read as a
    // definition of its own.
    EXPECT_STREQ(toolconf_lookup(t, "joined"), "a");
    EXPECT_STREQ(toolconf_lookup(t, "after"), "b");
    EXPECT_STREQ(toolconf_lookup(t, "trail"), "x");
    EXPECT_STREQ(toolconf_lookup(toolconf_subtable(t, "sub"), "inner"), "3");
    EXPECT_STREQ(toolconf_lookup(t, "last"), "no line end");
}

TEST_F(ConfigFile, ReadLineJoinsAndSkipsEmptyLines) {
    // Empty and blank-only lines come first and must not be returned. The line of 5000 characters
    // checks that long lines arrive uncut.
    std::string path = write("lines", "\n\n  \nfirst\\\nsecond\n" + std::string(5000, 'x') + "\n");
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_STREQ(config_read_line(f), "firstsecond");
    EXPECT_EQ(std::string(config_read_line(f)), std::string(5000, 'x'));
    // The end of the file is told by null, which cannot be confused with an empty line since those
    // are skipped.
    EXPECT_EQ(config_read_line(f), nullptr);
    fclose(f);
}

TEST_F(ConfigFile, SubBlocks) {
    std::string err;
    // PROC holds a nested CACHE block that also has a value of its own. The third block has no
    // name: it is refused, and its lines are passed over up to the matching brace, so that this
    // brace does not end the reading before TOP.
    ASSERT_TRUE(
        read("{ PROC\n"
             "SPEED=10\n"
             "{ CACHE=on\n"
             "SIZE=8K\n"
             "}\n"
             "}\n"
             "{   \n"
             "LOST=1\n"
             "}\n"
             "TOP=1\n",
             &err));
    toolconf_table *proc = toolconf_subtable(t, "proc");
    EXPECT_STREQ(toolconf_lookup(proc, "speed"), "10");
    // Lookups climb from a sub-table to its parents but do not descend, so SPEED is visible from
    // PROC and not from the top.
    EXPECT_EQ(toolconf_lookup(t, "speed"), nullptr);
    toolconf_table *cache = toolconf_subtable(proc, "cache");
    EXPECT_STREQ(toolconf_lookup(proc, "cache"), "on");
    EXPECT_STREQ(toolconf_lookup(cache, "size"), "8K");
    EXPECT_EQ(err, "badly formed sub-block entry - '{'\n");
    EXPECT_EQ(toolconf_lookup(t, "LOST"), nullptr);  // the refused block is skipped
    EXPECT_STREQ(toolconf_lookup(t, "TOP"), "1");
}

TEST_F(ConfigFile, Conditionals) {
    std::string err;
    // Three groups set A, C and D by different branches. For C, !DEBUG and MODE==slow fail and
    // MODE==FAST matches "Fast" without regard to case, so C=3 is read and the true #elif DEBUG
    // after it comes too late. For D, the skipped part holds a complete inner #if and nested
    // braces; these must be counted, or the inner #else or #endif would be taken for the outer
    // one.
    ASSERT_TRUE(
        read("DEBUG=1\n"
             "MODE=Fast\n"
             "#if DEBUG\n"
             "A=1\n"
             "#else\n"
             "A=2\n"
             "#else\n"
             "B=1\n"
             "#endif\n"
             "#if !DEBUG\n"
             "C=1\n"
             "#elif MODE==slow\n"
             "C=2\n"
             "#elif MODE==FAST\n"
             "C=3\n"
             "#elif DEBUG\n"
             "C=4\n"
             "#else\n"
             "C=5\n"
             "#endif\n"
             "#if NOTSET\n"
             "#if DEBUG\n"
             "D=1\n"
             "#else\n"
             "D=2\n"
             "#endif\n"
             "{ SKIPPED\n"
             "{ INNER\n"
             "}\n"
             "E=1\n"
             "}\n"
             "#include nowhere.cfg\n"
             "#else\n"
             "D=3\n"
             "#endif\n"
             "#debug shown\n"
             "#elif DEBUG\n"
             "#pragma\n",
             &err));
    EXPECT_STREQ(toolconf_lookup(t, "A"), "1");
    EXPECT_EQ(toolconf_lookup(t, "B"), nullptr);  // the second #else is outside the #if, but still in the skipped part
    EXPECT_STREQ(toolconf_lookup(t, "C"), "3");
    // As the first definition wins, "3" shows that neither D=1 nor D=2 in the skipped part was
    // read.
    EXPECT_STREQ(toolconf_lookup(t, "D"), "3");
    EXPECT_EQ(toolconf_lookup(t, "SKIPPED"), nullptr);
    EXPECT_EQ(toolconf_lookup(t, "E"), nullptr);
    // The exact match also shows that the skipped #include was not tried, since a missing file
    // would have printed a message, and that the #debug text does not go to standard error.
    EXPECT_EQ(err,
              "#else not inside #if (ignored)\n"
              "#elif not inside #if (ignored)\n"
              "unrecognised control '#pragma' - ignored\n");
}

TEST_F(ConfigFile, DebugLinesGoToStandardOutput) {
    ::testing::internal::CaptureStdout();
    // The number before the colon tells whether the line stands in an active part: X is not
    // defined, so the second text is printed with 0, though definitions at that place would be
    // skipped.
    ASSERT_TRUE(read("#debug one\n#if X\n#debug two\n#endif\n"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1:one\n0:two\n");
}

// A window program puts its own sink in place and receives the same texts,
// each with the stream it would have gone to; the standard streams stay quiet.
TEST_F(ConfigFile, TextsGoToTheProgramsSink) {
    std::vector<std::pair<sink_stream, std::string>> got;
    // The function has no captures so that it can be passed as a plain pointer; it reaches got
    // through the user pointer. The text is copied into a string at once, so the test does not
    // depend on how long the sink's argument lives.
    sink old = set_sink({[](void *user, sink_stream stream, const char *text) {
                             static_cast<decltype(got) *>(user)->push_back({stream, text});
                         },
                         &got});
    ::testing::internal::CaptureStdout();
    std::string err;
    ASSERT_TRUE(read("#debug one\n#else\n#include missing.cfg\n", &err));
    std::string out = ::testing::internal::GetCapturedStdout();
    // The sink holds the address of got, so the old one has to be back in place before got goes
    // out of scope.
    set_sink(old);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // The order counts too: the texts must arrive in the order of the lines that caused them.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(sink_stream::output, std::string("1:one\n")));
    EXPECT_EQ(got[1], std::make_pair(sink_stream::diagnostics, std::string("#else not inside #if (ignored)\n")));
    EXPECT_EQ(got[2],
              std::make_pair(sink_stream::diagnostics, std::string("#include config file missing.cfg not found\n")));
}

TEST_F(ConfigFile, ConditionExpressions) {
    // Each condition is tried against ON without value, NAME=Value and EMPTY without value. A bare
    // name is true when it is defined, whatever its value. && and || have equal rank and group to
    // the right, unlike in C: UNDEF && ON || ON is UNDEF && (ON || ON), which is false. Comparing
    // an undefined name is false for both == and !=, with a message.
    struct {
        const char *condition;
        bool expected;
        const char *error;
    } cases[] = {
        {"ON", true, ""},
        {"!ON", false, ""},
        {"!!ON", true, ""},
        {"NAME==value", true, ""},
        {"name==VALUE", true, ""},
        {"NAME!=value", false, ""},
        {"NAME==other", false, ""},
        {"EMPTY==", true, ""},
        {"ON && OFF_UNDEFINED", false, ""},
        {"ON || NOPE==x", true, ""},  // right side not evaluated: no message
        {"UNDEF && NOPE==x", false, ""},
        {"UNDEF || ON", true, ""},
        {"ON && UNDEF || ON", true, ""},   // ON && (UNDEF || ON)
        {"UNDEF && ON || ON", false, ""},  // UNDEF && (...)
        {"(UNDEF || ON) && ON", true, ""},
        {"!(UNDEF || ON)", false, ""},
        {"( ON )", true, ""},
        {"NOPE==x", false, "unknown option 'NOPE' - treating as false\n"},
        {"NOPE!=x", false, "unknown option 'NOPE' - treating as false\n"},
        {"NAME=value", false, "bad expression 'NAME=value' - treating as false\n"},
        {"ON || NAME!x", true, ""},
        {"ON junk", false, "bad conjunction in 'junk' - treating as false\n"},
        {"ON & ON", false, "bad conjunction in '& ON' - treating as false\n"},
        {"ON)", false, "bad conjunction in ')' - treating as false\n"},
        {"(ON", true, ""},
    };
    for (auto &c : cases) {
        // A fresh table for each case, because a HIT left by an earlier condition would make the
        // later ones look true.
        toolconf_free(t);
        t = toolconf_new(-1);
        std::string err;
        ASSERT_TRUE(read(std::string("ON\nNAME=Value\nEMPTY\n#if ") + c.condition + "\nHIT\n#endif\n", &err));
        EXPECT_EQ(toolconf_lookup(t, "HIT") != nullptr, c.expected) << c.condition;
        EXPECT_EQ(err, c.error) << c.condition;
    }
    // Parentheses nested too deeply make a bad expression, not a deep recursion.
    std::string err;
    // The message quotes the text from the innermost parenthesis on: 64 of the 65 are accepted and
    // the last one is refused with the ON behind it.
    ASSERT_TRUE(read("ON\n#if " + std::string(65, '(') + "ON\nHIT\n#endif\n", &err));
    EXPECT_EQ(err, "bad expression '(ON' - treating as false\n");
}

TEST_F(ConfigFile, PrematureEnd) {
    std::string err;
    // An #endif without #if ends the reading at that line and makes it fail, so B=2 is not
    // reached.
    EXPECT_FALSE(read("A=1\n#endif\nB=2\n", &err));
    EXPECT_EQ(err, "error - premature end (extra #endif?) in file " + (dir / "in.cfg").string() + "\n");
    EXPECT_STREQ(toolconf_lookup(t, "A"), "1");  // what was read stays
    EXPECT_EQ(toolconf_lookup(t, "B"), nullptr);
    // A closing brace without an open block is treated in the same way as the extra #endif.
    EXPECT_FALSE(read("}\n", &err));
    // A file that ends inside an #if or a sub-block closes them silently.
    EXPECT_TRUE(read("#if A\n{ S\nC=1\n", &err));
    // A is still defined from the first read, so the #if is true and the sub-block really is open
    // when the text ends.
    EXPECT_EQ(err, "");
    // A null path and a file that does not exist both give null.
    EXPECT_EQ(toolconf_read_file(t, nullptr), nullptr);
    EXPECT_EQ(toolconf_read_file(t, (dir / "absent.cfg").c_str()), nullptr);
}

TEST_F(ConfigFile, Includes) {
    fs::create_directories(dir / "shared");
    write("shared/common.cfg", "SHARED=yes\nA=from-include\n");
    write("shared/quoted name.cfg", "QUOTED=1\n");
    write("shared/extra.cfg", "X=1\n#endif\nY=1\n");
    // ZELCONF is a list of directories separated by colons. The first one does not exist, which
    // checks that the search goes on to the next.
    std::string zelconf = "/nonexistent:" + (dir / "shared").string();
    setenv("ZELCONF", zelconf.c_str(), 1);
    std::string err;
    // Included lines go to the table that is open at the #include, here SUB for common.cfg. Inside
    // quotes a backslash keeps the blank as part of the name. The stray #endif in extra.cfg ends
    // that file alone, and the including file goes on with its next line.
    ASSERT_TRUE(
        read("{ SUB\n"
             "#include common.cfg\n"
             "}\n"
             "#include \"quoted\\ name.cfg\"\n"
             "#include extra.cfg\n"
             "#include missing.cfg\n"
             "#include \"unterminated\n"
             "#include \"\"\n"
             "#if NOTSET\n"
             "#include missing.cfg\n"
             "#endif\n",
             &err));
    // The environment belongs to the whole process, so the variable is removed before other tests
    // can see it.
    unsetenv("ZELCONF");
    toolconf_table *sub = toolconf_subtable(t, "SUB");
    EXPECT_STREQ(toolconf_lookup(sub, "SHARED"), "yes");
    EXPECT_EQ(toolconf_lookup(t, "SHARED"), nullptr);
    EXPECT_STREQ(toolconf_lookup(t, "QUOTED"), "1");
    EXPECT_STREQ(toolconf_lookup(t, "X"), "1");
    EXPECT_EQ(toolconf_lookup(t, "Y"), nullptr);
    // missing.cfg is named once although it is included twice, because the second #include stands
    // in a skipped part. The unterminated name and the empty name give the same message.
    EXPECT_EQ(err, "#include error - premature end (extra #endif?) in " + (dir / "shared/extra.cfg").string() +
                       "\n"
                       "#include config file missing.cfg not found\n"
                       "bad #include directive (ignored)\n"
                       "bad #include directive (ignored)\n");
}

TEST_F(ConfigFile, SelfIncludeIsReported) {
    std::string self = (dir / "self.cfg").string();
    // The file includes itself by its full path, so no search path is needed. The reader goes down
    // until its depth limit refuses one more level, then each level continues with N=1.
    write("self.cfg", "#include " + self + "\nN=1\n");
    std::string err;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(toolconf_read_file(t, self.c_str()));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(toolconf_lookup(t, "N"), "1");
    // There is one message in all: only the innermost #include is refused.
    EXPECT_EQ(err, "#include config file " + self + " nested too deeply (ignored)\n");
}

TEST_F(ConfigFile, WriteAndReadBack) {
    // The entries cover a plain value, a name without value, nested sub-tables, and a sub-table
    // that has a value as well. The value of dir ends in a backslash, which the reader would take
    // as a line continuation if it were written unprotected.
    toolconf_define_line(t, "PLAIN=1");
    toolconf_define_line(t, "bare");
    toolconf_define_line(t, "proc:speed=10");
    toolconf_define_line(t, "proc:cache:size=8K");
    toolconf_define_line(t, "dir=C:\\tools\\");
    toolconf_replace_string(t, "proc", "fast");
    std::string path = (dir / "out.cfg").string();
    ASSERT_EQ(toolconf_write_file(t, path.c_str()), 1);
    std::string text = read_text(path);
    // Single pieces are looked for instead of the whole text, since entries lie in hash order and
    // not in the order of definition.
    EXPECT_NE(text.find("PLAIN=1\n"), std::string::npos);
    EXPECT_NE(text.find("BARE\n"), std::string::npos);
    EXPECT_NE(text.find("{ PROC=fast\n"), std::string::npos);
    EXPECT_NE(text.find("{ CACHE\nSIZE=8K\n}\n"), std::string::npos);

    toolconf_table *back = toolconf_new(-1);
    ASSERT_TRUE(toolconf_read_file(back, path.c_str()));
    EXPECT_STREQ(toolconf_lookup(back, "plain"), "1");
    EXPECT_STREQ(toolconf_lookup(back, "bare"), "");
    EXPECT_STREQ(toolconf_lookup(back, "dir"), "C:\\tools\\");
    EXPECT_STREQ(toolconf_lookup(back, "proc"), "fast");
    toolconf_table *proc = toolconf_subtable(back, "proc");
    EXPECT_STREQ(toolconf_lookup(proc, "speed"), "10");
    EXPECT_STREQ(toolconf_lookup(toolconf_subtable(proc, "cache"), "size"), "8K");
    // SPEED has to come back inside PROC, not at the top level.
    EXPECT_EQ(toolconf_lookup(back, "speed"), nullptr);
    toolconf_free(back);
}

TEST_F(ConfigFile, WriteReplacesTheFileWhole) {
    std::string path = write("kept.cfg", "OLD=1\n");
    // An unusual mode, so that a newly created file with default permissions would be noticed.
    chmod(path.c_str(), 0640);
    toolconf_define_line(t, "NEW=2");
    ASSERT_EQ(toolconf_write_file(t, path.c_str()), 1);
    EXPECT_EQ(read_text(path), "NEW=2\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int files = 0;
    for (auto &e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary file left behind
    // A target whose directory does not exist gives 0, and the file written before is left as it
    // was.
    EXPECT_EQ(toolconf_write_file(t, (dir / "no/such/dir.cfg").c_str()), 0);
    EXPECT_EQ(read_text(path), "NEW=2\n");

    // Through a symbolic link the linked file is replaced and the link kept.
    fs::create_symlink(path, dir / "link.cfg");
    toolconf_replace_string(t, "NEW", "3");
    ASSERT_EQ(toolconf_write_file(t, (dir / "link.cfg").c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
    EXPECT_EQ(read_text(path), "NEW=3\n");
}

TEST_F(ConfigFile, DeepNestingDoesNotExhaustTheStack) {
    std::string text;
    // Every #if S is true: the new block does not define S itself, but the lookup finds it in the
    // parent. So all 100000 levels are really opened, and the end of the text closes them.
    for (int i = 0; i < 100000; ++i) text += "{ S\n#if S\n";
    text += "LEAF=1\n";
    ASSERT_TRUE(read(text));
    std::string path = (dir / "deep.cfg").string();
    // Writing, and the freeing in TearDown, have to cope with the same depth as reading.
    EXPECT_EQ(toolconf_write_file(t, path.c_str()), 1);
}
