/*
 * Runs small makefiles against a fixture with a table of file times for a disk and a runner that
 * records command lines. A test sets the times, calls run with the makefile text and options, then
 * compares the status, the recorded lines and the messages. Expected lines are in order of
 * execution, which also fixes the order in which prerequisites are visited.
 */
#include "make_fixture.h"

#include <gtest/gtest.h>

namespace zelmake {
namespace {

using lines = std::vector<std::string>;

TEST(make_build, strict_newer_than_missing_targets_and_chains) {
    const char *mf = "prog: a.o\n\tlink prog\na.o: a.c\n\tcc a.c\n";
    struct row {
        file_time prog, ao, ac;
        lines ran;
    } rows[] = {
        {300, 200, 100, {}},                       // all in order
        {300, 200, 200, {}},                       // equal times are up to date
        {300, 200, 250, {"cc a.c", "link prog"}},  // newer source remakes the chain
        {-1, 200, 100, {"link prog"}},             // missing target
        {300, -1, 100, {"cc a.c", "link prog"}},   // missing intermediate
        {100, 200, 50, {"link prog"}},             // prerequisite newer than target
    };
    // A time of -1 means that the file is left off the disk. In the third row a.c at 250 is newer
    // than a.o at 200, and prog is linked again although its own 300 is newer than both, because
    // a.o was just remade.
    for (const row &r : rows) {
        make_run m;
        if (r.prog >= 0) m.disk.files["prog"] = r.prog;
        if (r.ao >= 0) m.disk.files["a.o"] = r.ao;
        m.disk.files["a.c"] = r.ac;
        EXPECT_EQ(m.run(mf), 0) << m.err;
        EXPECT_EQ(m.runner.lines, r.ran) << m.err;
        if (r.ran.empty()) {
            EXPECT_EQ(m.err, "'prog' is up to date\n");
        }
    }
}

TEST(make_build, prerequisites_are_made_the_last_mentioned_first) {
    make_run m;
    // No file exists, so everything is made. "$<" gives the prerequisite made first, and "$?"
    // lists them in the order they were made.
    EXPECT_EQ(m.run("all: one two three\n\techo $< / $?\none:\n\tmk one\ntwo:\n\tmk two\nthree:\n\tmk three\n"), 0);
    EXPECT_EQ(m.runner.lines, (lines{"mk three", "mk two", "mk one", "echo three / three two one"}));
}

TEST(make_build, suffix_rules_and_automatic_macros) {
    make_run m;
    m.disk.files["x.c"] = 100;
    m.disk.files["x.h"] = 100;
    m.disk.files["x.o"] = 50;
    // The x.o line has no commands, so they come from the .c.o rule, which also brings in x.c as a
    // source. At 50, x.o is older than both files at 100, and "$?" names the inferred source
    // first.
    EXPECT_EQ(m.run("x.o: x.h\n.c.o:\n\tcc -c $< -o $@ base $* as $*.obj newer $?\n"), 0);
    EXPECT_EQ(m.runner.lines, lines{"cc -c x.c -o x.o base x as x.obj newer x.c x.h"});

    // Without the source file nothing is inferred.
    make_run n;
    n.disk.files["x.o"] = 50;
    // x.o exists and x.c does not, so the suffix rule does not apply and x.o is accepted as it
    // stands.
    EXPECT_EQ(n.run(".c.o:\n\tcc $<\nall: x.o\n\techo all\n", {"all"}), 0);
    EXPECT_EQ(n.runner.lines, lines{"echo all"});
}

TEST(make_build, suffix_order_follows_the_suffix_list) {
    make_run m;
    m.disk.files["x.c"] = 100;
    m.disk.files["x.s"] = 100;
    // The makefile gives the .s.o rule first, so picking x.c shows that the order of the rules
    // does not decide.
    EXPECT_EQ(m.run("all: x.o\n.s.o:\n\tas $<\n.c.o:\n\tcc $<\n"), 0);
    EXPECT_EQ(m.runner.lines, lines{"cc x.c"});  // c comes before s in "o c s f p l h"
}

TEST(make_build, default_rule_serves_names_without_a_known_suffix) {
    make_run m;
    // Neither name has a suffix from the list, so both are made by the .DEFAULT commands, with
    // "$@" standing for the name being made.
    EXPECT_EQ(m.run("all: README part.x\n\techo done\n.DEFAULT:\n\tfetch $@\n"), 0);
    EXPECT_EQ(m.runner.lines, (lines{"fetch part.x", "fetch README", "echo done"}));
}

TEST(make_build, unknown_targets_fail) {
    make_run m;
    // The failure is reported twice, once for the missing prerequisite and once for the target
    // that needed it, and no command runs.
    EXPECT_EQ(m.run("all: missing.h\n\techo all\n"), 1);
    EXPECT_EQ(m.err, "zelmake: Don't know how to make 'missing.h'\n*** 'all' not re-made because of errors ***\n");
    EXPECT_TRUE(m.runner.lines.empty());

    make_run n;
    // A name asked for on the command line gets a different message, without the program name in
    // front.
    EXPECT_EQ(n.run("all:\n\techo all\n", {"nothing"}), 1);
    EXPECT_EQ(n.err, "Don't know how to make target 'nothing'\n");

    // A name the makefile only mentions as a prerequisite must exist.
    make_run p;
    EXPECT_EQ(p.run("all: src.h\n\techo all\n", {"src.h"}), 1);
    EXPECT_NE(p.err.find("Don't know how to make 'src.h'"), std::string::npos);

    // A target without commands and prerequisites is simply made.
    make_run q;
    EXPECT_EQ(q.run("all:\n"), 0);
}

TEST(make_build, failing_commands_fail_their_targets) {
    // Any command line containing "bad" ends with status 3, the others with 0.
    auto fails = [](const std::string &line) { return line.find("bad") != std::string::npos ? 3 : 0; };
    {
        make_run m;
        m.runner.status_of = fails;
        // b is mentioned last and so is made first. The failure of "bad a" skips "echo after" and
        // the commands of all.
        EXPECT_EQ(m.run("all: a b\n\techo all\na:\n\tbad a\n\techo after\nb:\n\tgood b\n"), 1);
        EXPECT_EQ(m.runner.lines, (lines{"good b", "bad a"}));
        EXPECT_EQ(m.err, "good b\nbad a\n*** 'all' not re-made because of errors ***\n");
    }
    {  // -k keeps going with what does not depend on the failure
        make_run m;
        m.runner.status_of = fails;
        // all still fails because it needs a, but other does not depend on a and is made. The run
        // as a whole ends with 1.
        EXPECT_EQ(
            m.run("all: a b\n\techo all\na:\n\tbad a\nb:\n\tgood b\nother:\n\tgood other\n", {"-k", "all", "other"}),
            1);
        EXPECT_EQ(m.runner.lines, (lines{"good b", "bad a", "good other"}));
        EXPECT_NE(m.err.find("*** 'all' not re-made because of errors ***"), std::string::npos);
    }
    // Both ways of ignoring failures must act alike: the option -i, and for the empty entry a
    // .IGNORE line in front of the rule.
    for (const char *args : {"-i", ""}) {
        make_run m;
        m.runner.status_of = fails;
        std::string mf = std::string(*args ? "" : ".IGNORE:\n") + "all:\n\tbad one\n\tgood two\n";
        EXPECT_EQ(m.run(mf, *args ? std::vector<std::string>{args} : std::vector<std::string>{}), 0);
        EXPECT_EQ(m.runner.lines, (lines{"bad one", "good two"}));
    }
    {  // the "-" prefix ignores one line's failure, "@" silences it
        make_run m;
        m.runner.status_of = fails;
        // The two prefixes can be combined. They are removed before the line reaches the runner,
        // and the lines with "@" are absent from the messages.
        EXPECT_EQ(m.run("all:\n\t-bad one\n\t@good two\n\t@-bad three\n\tgood four\n"), 0);
        EXPECT_EQ(m.runner.lines, (lines{"bad one", "good two", "bad three", "good four"}));
        EXPECT_EQ(m.err, "bad one\ngood four\n");
    }
}

TEST(make_build, direct_execution_checks_status_and_falls_back_for_builtins) {
    make_run m;
    // These two cannot be started as programs. echo is then passed to the shell, so it is recorded
    // without "direct: ", while nosuch ends the target and "true" is not reached.
    m.runner.unstartable = {"echo", "nosuch"};
    m.runner.status_of = [](const std::string &l) { return l.rfind("false", 0) == 0 ? 1 : 0; };
    EXPECT_EQ(m.run("all:\n\tcc -c a.c\n\techo hi\n\t-false one\n\tnosuch x\n\ttrue\n", {"-z"}), 1);
    EXPECT_EQ(m.runner.lines, (lines{"direct: cc -c a.c", "echo hi", "direct: false one"}));
    EXPECT_NE(m.err.find("nosuch: No such file or directory"), std::string::npos);
}

TEST(make_build, set_changes_the_environment) {
    make_run m;
    // The word set is recognised in either case and handled without the runner's command calls.
    // The value keeps its inner blank, and "$A" without brackets reaches the command unchanged.
    EXPECT_EQ(m.run("all:\n\tset A=first value\n\tSET B=second\n\tuse $A\n"), 0);
    EXPECT_EQ(m.runner.env, (std::map<std::string, std::string>{{"A", "first value"}, {"B", "second"}}));
    EXPECT_EQ(m.runner.lines, lines{"use $A"});
    make_run n;
    // Without "=" the assignment fails and takes the target with it, so "next" is not even shown.
    EXPECT_EQ(n.run("all:\n\tset nothing\n\tnext\n"), 1);
    EXPECT_EQ(n.err, "set nothing\n- failed putenv()\n*** 'all' not re-made because of errors ***\n");
}

TEST(make_build, no_execution_shows_commands_and_reasons) {
    make_run m;
    m.disk.files["a.c"] = 200;
    m.disk.files["a.o"] = 100;
    // b.o is missing and a.o at 100 is older than a.c at 200, so each has its reason printed
    // before its command. Nothing reaches the runner.
    EXPECT_EQ(m.run("prog: a.o b.o\n\tlink\na.o: a.c\n\tcc a.c\nb.o:\n\tcc b.c\n", {"-n"}), 0);
    EXPECT_TRUE(m.runner.lines.empty());
    EXPECT_EQ(m.err, "b.o does not yet exist\ncc b.c\na.o is out of date w.r.t. a.c\ncc a.c\nlink\n");
}

TEST(make_build, question_reports_by_status_only) {
    make_run up;
    up.disk.files["t"] = 200;
    up.disk.files["s"] = 100;
    // t at 200 is newer than s at 100, which gives status 0. The second run swaps the times and
    // gives 1, again without output or commands.
    EXPECT_EQ(up.run("t: s\n\tmk\n", {"-q"}), 0);
    EXPECT_EQ(up.err, "");
    make_run old;
    old.disk.files["t"] = 100;
    old.disk.files["s"] = 200;
    EXPECT_EQ(old.run("t: s\n\tmk\n", {"-q"}), 1);
    EXPECT_EQ(old.err, "");
    EXPECT_TRUE(old.runner.lines.empty());
}

TEST(make_build, touch_and_touch_command) {
    make_run m;
    m.disk.files["a.c"] = 200;
    m.disk.files["a.o"] = 100;
    m.disk.touch_time = 999;
    // Both targets receive the touch time of 999 in place of their commands, and prog, which did
    // not exist, is created by it.
    EXPECT_EQ(m.run("prog: a.o\n\tlink\na.o: a.c\n\tcc\n", {"-t"}), 0);
    EXPECT_TRUE(m.runner.lines.empty());
    EXPECT_EQ(m.disk.files["a.o"], 999);
    EXPECT_EQ(m.disk.files["prog"], 999);

    make_run c;
    c.disk.files["a.c"] = 200;
    // With TOUCH_CMD defined, that command is run with the target name appended.
    EXPECT_EQ(c.run("TOUCH_CMD = stamp -f\na.o: a.c\n\tcc\n", {"-t"}), 0);
    EXPECT_EQ(c.runner.lines, lines{"stamp -f a.o"});
}

TEST(make_build, force_all_remakes_up_to_date_targets) {
    make_run m;
    m.disk.files["a.c"] = 100;
    m.disk.files["a.o"] = 200;
    // a.o at 200 is newer than a.c at 100, so the option -a alone causes the command to run.
    EXPECT_EQ(m.run("a.o: a.c\n\tcc\n", {"-a"}), 0);
    EXPECT_EQ(m.runner.lines, lines{"cc"});
}

TEST(make_build, cycles_are_reported_and_broken) {
    make_run m;
    // The chain a, b, c leads back to a. The cycle is cut there, so c is made first without
    // waiting for a, and the run still succeeds.
    EXPECT_EQ(m.run("a: b\n\tmk a\nb: c\n\tmk b\nc: a\n\tmk c\n"), 0);
    EXPECT_EQ(m.err,
              "zelmake: *** WARNING: cycle in dependency graph ***\n  to a\n"
              "from c\nfrom b\nfrom a\n*** end of cycle ***\n"
              "mk c\nmk b\nmk a\n"
              "zelmake: *** There are cyclic dependencies in 'makefile' ***\n"
              "***    which have been broken arbitrarily.      ***\n");
    EXPECT_EQ(m.runner.lines, (lines{"mk c", "mk b", "mk a"}));
}

TEST(make_build, double_colon_rules_run_separately) {
    make_run m;
    m.disk.files["t"] = 150;
    m.disk.files["x"] = 100;
    m.disk.files["y"] = 200;
    // t at 150 is newer than x at 100, so the first rule is skipped, but older than y at 200, so
    // the second runs. Its "$?" names y alone, without the prerequisite of the other rule.
    EXPECT_EQ(m.run("top: t\n\tuse t\nt:: x\n\tfrom x\nt:: y\n\tfrom y $@ $?\n", {"top"}), 0);
    EXPECT_EQ(m.runner.lines, (lines{"from y t y", "use t"}));
}

TEST(make_build, shared_commands_run_once) {
    make_run m;
    // x and y share one command list. y is visited first and uses it, so for x a note replaces the
    // command.
    EXPECT_EQ(m.run("all: x y\nx y:\n\tgen $@\n", {"-n"}), 0);
    EXPECT_EQ(m.err, "y does not yet exist\ngen y\nx does not yet exist\n(target updated by an earlier command)\n");
}

TEST(make_build, vpath_finds_sources) {
    make_run m;
    m.disk.files["src/a.c"] = 200;
    m.disk.files["a.o"] = 100;
    // a.c is not found in lib but is in src, and both macros give the path where it was found.
    EXPECT_EQ(m.run("VPATH = lib src\na.o: a.c\n\tcc $< dep $?\n"), 0);
    EXPECT_EQ(m.runner.lines, lines{"cc src/a.c dep src/a.c"});
}

TEST(make_build, default_target_found_on_vpath) {
    make_run m;
    m.disk.files["src/first"] = 100;
    // The target exists only as src/first. It is remade there because dep has to be made, so "$@"
    // carries the directory.
    EXPECT_EQ(m.run("VPATH = src\nfirst: dep\n\tmk $@\ndep:\n\tmk dep\n"), 0);
    EXPECT_EQ(m.runner.lines, (lines{"mk dep", "mk src/first"}));
}

TEST(make_build, command_words_naming_known_files_are_converted) {
    make_run m;
    m.disk.files["src/a.c"] = 100;
    // src\a.c is a prerequisite and is rewritten in the command too. other\b.c is named nowhere
    // else in the makefile and keeps its backslash.
    EXPECT_EQ(m.run("out: src\\a.c\n\tcc src\\a.c other\\b.c\n"), 0);
    EXPECT_EQ(m.runner.lines, lines{"cc src/a.c other\\b.c"});
}

TEST(make_build, command_file_collects_commands) {
    make_run m;
    char path[] = "/tmp/zelmake_cmdfile_XXXXXX";
    // mkstemp reserves a unique name. The descriptor is closed at once, since the run is given the
    // path and opens the file itself.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(m.run("all:\n\tone\n\t@two\n", {"-o", path}), 0);
    EXPECT_TRUE(m.runner.lines.empty());
    std::FILE *f = std::fopen(path, "r");
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    unlink(path);
    // Commands go to the file without their "@", which still keeps the second one out of the
    // messages.
    EXPECT_EQ(std::string(buf, n), "one\ntwo\n");
    EXPECT_EQ(m.err, "one\nzelmake: Don't forget to execute command file '" + std::string(path) + "'\n");
}

TEST(make_build, unreadable_time_stamps_stop_before_making) {
    make_run m;
    // A time of 0 stands for a stamp that could not be read. The run stops with status 2, unlike
    // the 1 of a failed target.
    m.disk.files["a.c"] = 0;
    EXPECT_EQ(m.run("a.o: a.c\n\tcc\n"), 2);
    EXPECT_EQ(m.err, "zelmake: failed to read time stamp for 'a.c'\n");
    EXPECT_TRUE(m.runner.lines.empty());
}

TEST(make_build, long_commands_are_refused) {
    make_run m;
    // With "echo " the line has 2105 characters, past the limit of 2048, so the target fails
    // before anything is run.
    EXPECT_EQ(m.run("all:\n\techo " + std::string(2100, 'x') + "\n"), 1);
    EXPECT_NE(m.err.find("command too long (must be shorter than 2048 chars)"), std::string::npos);
    EXPECT_TRUE(m.runner.lines.empty());
}

}  // namespace
}  // namespace zelmake
