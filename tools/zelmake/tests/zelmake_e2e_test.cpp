// End-to-end tests: the real build/bin/zelmake on real files, and where
// the behaviour is common to make utilities, GNU make on the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "cmake/test_files.h"

// POSIX leaves the declaration of environ to the program. It is handed to the spawned program, so
// the commands see the PATH of the test run.
extern char **environ;

using zel_test::read_text;

namespace {

namespace fs = std::filesystem;

// The two literals are joined at compile time, so ZEL_BIN_DIR must be defined as a quoted string.
const std::string zelmake = ZEL_BIN_DIR "/zelmake";

// Explicit file times well in the past, so that files written by a run
// are told apart by their times alone.
const time_t base_time = time(nullptr) - 100000;

struct result {
    // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
    int status = -1;
    std::string out, err;
};

// A temporary folder holding one tree of files.
struct sandbox {
    // The captured stdout and stderr go into root, beside the tree and not in it, so that they are
    // not counted among the files a run left behind.
    fs::path root;
    fs::path dir;
    sandbox() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/zelmake_e2e_XXXXXX";
        root = mkdtemp(tmpl);
        dir = root / "tree";
        fs::create_directory(dir);
    }
    ~sandbox() { fs::remove_all(root); }

    // Missing parent folders are created and an existing file is replaced. The stream is a
    // temporary, closed at the end of its statement, so the text is on disk before a run starts.
    void write(const std::string &name, const std::string &text) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Times are set to whole seconds with no fraction, so two files given the same offset are
    // exactly equal in age. ASSERT_EQ needs a void function and on failure leaves only this
    // helper, not the test.
    void set_time(const std::string &name, time_t t) {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), ts, 0), 0) << name;
    }
    // -1 when missing.
    time_t time_of(const std::string &name) const {
        struct stat st;
        return stat((dir / name).c_str(), &st) == 0 ? st.st_mtime : -1;
    }
    std::string read(const std::string &name) const { return read_text(dir / name); }

    // Runs args[0] with the tree as its working folder and waits for it to end. posix_spawn does
    // not search PATH, so the program must be given with its full path. The arguments are taken by
    // value because argv needs writable strings that live until the spawn. The output files are
    // truncated on opening, so one sandbox can serve several runs.
    result run(std::vector<std::string> args) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        fs::path out = root / "stdout", err = root / "stderr";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child alone changes folder; the test process stays where it is. The output paths
        // opened next start at /tmp, so the change does not affect them.
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        result r;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return r;
        int ws = 0;
        // The output files are complete only once the program has ended, so the wait comes before
        // they are read.
        waitpid(pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        r.out = read_text(out);
        r.err = read_text(err);
        return r;
    }
};

// A case run by both programs: the makefile, the starting files with
// their times (offsets from base_time; -1 for a file not there) and the
// arguments.
struct common_case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    std::string makefile;
    std::map<std::string, int> files;
    std::vector<std::string> args;
    size_t commands_run;  // lines GNU make logs: keeps each case meaningful
};

// What a run left behind: the commands it ran (each appends a line to
// "log"), each file's time (its own if unchanged, "new" if written) and
// whether it succeeded.
struct outcome {
    std::vector<std::string> log;
    std::map<std::string, std::string> times;
    int status;
    // Compares the members in full, so a field added here takes part in the comparison of the two
    // programs at once.
    bool operator==(const outcome &) const = default;
};

// Used by googletest to print both outcomes when they differ; it is found because it lives in the
// same namespace as outcome.
std::ostream &operator<<(std::ostream &o, const outcome &c) {
    o << "status " << c.status << "; log:";
    for (const std::string &l : c.log) o << " [" << l << "]";
    o << "; times:";
    for (auto &[n, t] : c.times) o << " " << n << "=" << t;
    return o;
}

// Builds the tree in a sandbox of its own, runs one program on it and sums up what changed. With a
// sandbox per call, the two programs cannot see each other's results. When raw is given, it
// receives the exit status and the full output texts as well.
outcome run_case(const common_case &c, const std::string &program, bool gnu, result *raw = nullptr) {
    sandbox box;
    box.write("Makefile", c.makefile);
    for (auto &[name, offset] : c.files) {
        if (offset < 0) continue;
        box.write(name, name + " contents\n");
        // Writing a file sets its time to now, so the chosen time has to be set afterwards.
        box.set_time(name, base_time + offset);
    }
    std::vector<std::string> args{program};
    // Turns off GNU make's built-in rules, so that only the rules in the makefile count.
    if (gnu) args.push_back("-r");
    args.insert(args.end(), c.args.begin(), c.args.end());
    result r = box.run(args);
    if (raw) *raw = r;
    outcome o;
    std::istringstream log(box.read("log"));
    for (std::string line; std::getline(log, line);) o.log.push_back(line);
    // The two programs make prerequisites in different orders: for "prog: main.o util.o" zelmake
    // starts with util.o and GNU make with main.o. Sorting leaves the set of commands as what is
    // compared.
    std::sort(o.log.begin(), o.log.end());
    for (auto &e : fs::recursive_directory_iterator(box.dir)) {
        std::string name = fs::relative(e.path(), box.dir).string();
        if (!e.is_regular_file() || name == "log" || name == "Makefile") continue;
        time_t t = box.time_of(name);
        auto it = c.files.find(name);
        // A file still at its starting time is recorded by its offset, such as "30". A file
        // written by the run is about 100000 seconds later than base_time and passes the 50000
        // mark as "new", so runs a few seconds apart still compare equal. Any other time is shown
        // as "changed:" with its distance from base_time.
        if (it != c.files.end() && it->second >= 0 && t == base_time + it->second)
            o.times[name] = std::to_string(it->second);
        else o.times[name] = t >= base_time + 50000 ? "new" : "changed:" + std::to_string(t - base_time);
    }
    o.status = r.status;
    return o;
}

// Every rule logs one line and then touches its target, so the log counts the targets remade. The
// cases mostly put sources at 10, objects at 30 and prog at 40. Moving defs.h to 35 makes it newer
// than main.o alone: main.o and then prog are remade, util.o is not, and the log has 2 lines.
const std::string chain =
    "prog: main.o util.o\n"
    "\techo link $@ >> log\n\ttouch prog\n"
    "main.o: main.c defs.h\n"
    "\techo cc main.c >> log\n\ttouch main.o\n"
    "util.o: util.c\n"
    "\techo cc util.c >> log\n\ttouch util.o\n";

// The rule for main.o only adds a header and has no commands, so main.o still has to be made by
// .c.o, which logs "cc main.c main main.o". The .SUFFIXES line is needed for GNU make, whose -r
// also empties the list of known suffixes.
const std::string suffixes =
    ".SUFFIXES: .c .o\n"
    "prog: main.o util.o\n"
    "\techo link $@ >> log\n\ttouch $@\n"
    "main.o: defs.h\n"
    ".c.o:\n"
    "\techo cc $< $* $@ >> log\n\ttouch $@\n";

const std::vector<common_case> common_cases = {
    {"all_up_to_date",
     chain,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 10}, {"defs.h", 10}, {"util.c", 10}},
     {},
     0},
    {"equal_times_are_up_to_date",
     chain,
     {{"prog", 30}, {"main.o", 30}, {"util.o", 30}, {"main.c", 30}, {"defs.h", 30}, {"util.c", 30}},
     {},
     0},
    {"newer_source_remakes_its_chain",
     chain,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 10}, {"defs.h", 35}, {"util.c", 10}},
     {},
     2},
    {"missing_targets_are_made", chain, {{"main.c", 10}, {"defs.h", 10}, {"util.c", 10}}, {}, 3},
    {"missing_intermediate",
     chain,
     {{"prog", 40}, {"util.o", 30}, {"main.c", 10}, {"defs.h", 10}, {"util.c", 10}},
     {},
     2},
    {"named_target_only", chain, {{"main.c", 10}, {"defs.h", 10}, {"util.c", 10}}, {"util.o"}, 1},
    {"suffix_rule_with_automatic_macros",
     suffixes,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 35}, {"defs.h", 10}, {"util.c", 10}},
     {},
     2},
    {"suffix_rule_missing_objects", suffixes, {{"main.c", 10}, {"defs.h", 10}, {"util.c", 10}}, {}, 3},
    {"suffix_rule_header_newer",
     suffixes,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 10}, {"defs.h", 35}, {"util.c", 10}},
     {},
     2},
    {"no_execution",
     chain,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 35}, {"defs.h", 10}, {"util.c", 10}},
     {"-n"},
     0},
    {"touch",
     chain,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 35}, {"defs.h", 10}, {"util.c", 10}},
     {"-t"},
     0},
    {"question_out_of_date",
     chain,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 35}, {"defs.h", 10}, {"util.c", 10}},
     {"-q"},
     0},
    {"question_up_to_date",
     chain,
     {{"prog", 40}, {"main.o", 30}, {"util.o", 30}, {"main.c", 10}, {"defs.h", 10}, {"util.c", 10}},
     {"-q"},
     0},
    {"failing_command_stops",
     "all: first\n\techo all >> log\nfirst:\n\techo before >> log\n\tfalse\n\techo after >> log\n",
     {},
     {},
     1},
    {"ignore_return_codes",
     "all: first\n\techo all >> log\nfirst:\n\techo before >> log\n\tfalse\n\techo after >> log\n",
     {},
     {"-i"},
     3},
    {"keep_going",
     "all: bad good\n\techo all >> log\nbad:\n\tfalse\n\techo bad >> log\ngood:\n\techo good >> log\n\ttouch good\n",
     {},
     {"-k"},
     1},
    {"prefixes", "all:\n\t-false\n\t@echo quiet >> log\n\t-@false\n\t@-false\n\techo loud >> log\n", {}, {}, 2},
    {"command_line_macro_wins", "CC = cc\nall:\n\techo $(CC) >> log\n", {}, {"CC=mycc"}, 1},
    {"continuations_and_comments",
     "# a comment line\n"
     "all: one \\\n    two # a trailing comment\n"
     "\techo all \\\n\t  joined >> log\n"
     "one:\n\techo one >> log\n"
     "two:\n\techo two >> log # the shell sees no comment here\n",
     {},
     {},
     3},
};

class common : public ::testing::TestWithParam<common_case> {};

TEST_P(common, zelmake_and_gnu_make_agree) {
    const common_case &c = GetParam();
    result zr, gr;
    outcome z = run_case(c, zelmake, false, &zr);
    outcome g = run_case(c, "/usr/bin/make", true, &gr);
    // GNU make fails with 2, zelmake with 1; -q answers 1 in both.
    if (z.status != 0 && g.status != 0 && !(c.args.size() && c.args[0] == "-q")) z.status = g.status;
    // This checks GNU make's log alone; the comparison that follows carries the count over to
    // zelmake. Without it, a case in which neither program did anything would pass.
    EXPECT_EQ(g.log.size(), c.commands_run) << "make stdout:\n" << gr.out;
    EXPECT_EQ(z, g) << "zelmake stderr:\n" << zr.err << "make stdout:\n" << gr.out << "make stderr:\n" << gr.err;
}

INSTANTIATE_TEST_SUITE_P(make_utilities, common, ::testing::ValuesIn(common_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The command lines shown by -n are the ones GNU make shows.
TEST(zelmake_e2e, no_execution_shows_the_same_commands) {
    // None of the targets exist, so every command is due. The outcomes are ignored here and only
    // the raw texts are compared.
    common_case c{"n", suffixes, {{"main.c", 10}, {"defs.h", 10}, {"util.c", 10}}, {"-n"}, 0};
    result zr, gr;
    run_case(c, zelmake, false, &zr);
    run_case(c, "/usr/bin/make", true, &gr);
    auto command_lines = [](const std::string &text, bool zel) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            // zelmake also prints why a target is remade. GNU make has no such lines here, so they
            // are left out before the comparison, and the last check of the test confirms that
            // they were there.
            if (zel && (l.find(" does not yet exist") != std::string::npos ||
                        l.find(" is out of date w.r.t. ") != std::string::npos))
                continue;
            v.push_back(l);
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    // zelmake shows its commands on stderr, GNU make on stdout.
    EXPECT_EQ(command_lines(zr.err, true), command_lines(gr.out, false));
    EXPECT_NE(zr.err.find("main.o does not yet exist\n"), std::string::npos);
}

TEST(zelmake_e2e, help_text) {
    sandbox box;
    // The sandbox has no Makefile, so this also shows that the help is given without needing one.
    // The option is accepted in capitals.
    result r = box.run({zelmake, "-HELP"});
    EXPECT_EQ(r.status, 0);
    const std::string head =
        "ZEL make utility Version 4.10 (ZEL Ltd OVK2.51) [Build number 128]\n\n"
        "zelmake  [options] [target1 target2...]\n\nOptions:-\n-f makefile\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("\n\nExamples:-\n   zelmake ucc CC=cc31B     zelmake Link=Lnk650Exp     zelmake install\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(zelmake_e2e, messages_and_exit_statuses) {
    sandbox box;
    result r = box.run({zelmake});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zelmake: can't find Makefile\n");

    box.write("rules.mk", "all:\n\techo made > out.txt\n");
    // An unknown option is reported and skipped, and the file name may follow -f without a blank.
    r = box.run({zelmake, "-x", "-frules.mk", "nothing", "all"});
    EXPECT_EQ(r.status, 1);  // the unknown target fails the run; the others are made
    EXPECT_EQ(r.err,
              "zelmake: unrecognised option '-x'\nDon't know how to make target 'nothing'\necho made > out.txt\n");
    EXPECT_EQ(box.read("out.txt"), "made\n");

    // With its argument missing, -f is dropped and the default name is tried. Only rules.mk is
    // there, so a second message follows.
    r = box.run({zelmake, "-f"});
    EXPECT_EQ(r.err, "zelmake: missing argument to -f option\nzelmake: can't find Makefile\n");
}

TEST(zelmake_e2e, failing_commands_fail_through_the_shell_and_directly) {
    sandbox box;
    box.write("Makefile", "all:\n\tfalse\n\techo after > after.txt\n");
    // The empty mode adds no argument and runs the commands through the shell. Both modes can
    // share the sandbox because the run stops at "false" and after.txt is never written.
    for (const char *mode : {"", "-z"}) {
        std::vector<std::string> args{zelmake};
        if (*mode) args.push_back(mode);
        result r = box.run(args);
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_EQ(r.err, "false\n*** 'all' not re-made because of errors ***\n") << mode;
        EXPECT_EQ(box.time_of("after.txt"), -1) << mode;
    }
    // With -z a program runs with its words as arguments (no quoting);
    // "cd" is found only through the shell.
    box.write("Makefile", "all:\n\t-false\n\tcd .\n\ttest -n x\n\ttouch done.txt\n");
    result r = box.run({zelmake, "-z"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The touch is the last command, so the file shows that the ignored failure, the "cd" and the
    // "test" before it did not stop the run.
    EXPECT_NE(box.time_of("done.txt"), -1);
}

TEST(zelmake_e2e, set_gives_each_variable_its_own_value) {
    sandbox box;
    box.write("Makefile",
              "all:\n\tset FIRST=one\n\tset SECOND=two and more\n\tset FIRST=uno\n"
              "\techo \"$FIRST,$SECOND\" > env.txt\n");
    result r = box.run({zelmake});
    EXPECT_EQ(r.status, 0) << r.err;
    // A later set of the same name replaces the value, so FIRST ends as "uno", and a value keeps
    // its blanks. Having no brackets, $FIRST is not taken for a macro and reaches the shell as
    // written.
    EXPECT_EQ(box.read("env.txt"), "uno,two and more\n");
}

TEST(zelmake_e2e, zelmake_rules) {
    sandbox box;
    // The first definition wins, macros expand as the line is read, the
    // last mentioned prerequisite is made first, names ignore case, and
    // the first name of the makefile is the default target.
    box.write("Makefile",
              "WHO = first\nWHO = second\n"
              "Top: A b\n\techo top $(WHO) $(LATER) $< >> log\n"
              "LATER = later\n"
              "a:\n\techo a >> log\n"
              "B:\n\techo b >> log\n");
    result r = box.run({zelmake});
    EXPECT_EQ(r.status, 0) << r.err;
    // The log is not sorted here, as the order is the point: b is made before a. $(LATER) was
    // still undefined when the command was read and adds nothing, and $< comes out as b.
    EXPECT_EQ(box.read("log"), "b\na\ntop first b\n");
}

TEST(zelmake_e2e, touch_keeps_contents) {
    sandbox box;
    box.write("Makefile", "t.o: t.c\n\techo compiled > t.o\n");
    box.write("t.c", "source\n");
    box.write("t.o", "old object\n");
    box.set_time("t.c", base_time + 20);
    box.set_time("t.o", base_time + 10);
    // t.c is newer by 10 seconds, so t.o is out of date. Running its command would have replaced
    // the contents with "compiled"; -t only moves the time forward.
    result r = box.run({zelmake, "-t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.read("t.o"), "old object\n");
    EXPECT_GT(box.time_of("t.o"), base_time + 50000);
}

TEST(zelmake_e2e, cycles_are_broken_and_the_make_goes_on) {
    sandbox box;
    box.write("Makefile", "a: b\n\techo a >> log\nb: a\n\techo b >> log\n");
    result r = box.run({zelmake});
    EXPECT_EQ(r.status, 0);
    // While a is being made, b asks for a again. That link is dropped, so b is made first and a
    // after it, each once.
    EXPECT_EQ(box.read("log"), "b\na\n");
    EXPECT_NE(r.err.find("*** WARNING: cycle in dependency graph ***\n  to a\nfrom b\nfrom a\n*** end of cycle ***\n"),
              std::string::npos);
}

// A folder or an endless device as the makefile is refused before it is read.
TEST(zelmake_e2e, makefiles_that_are_no_regular_files) {
    sandbox box;
    // Written for the sake of its folder, which is created along with it.
    box.write("sub/x", "");
    for (const char *name : {"sub", "/dev/zero"}) {
        result r = box.run({zelmake, "-f", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, std::string("zelmake: ") + name + " is not a makefile (not a regular file)\n");
    }
}

// A chain far deeper than the program's stack would allow a recursive walk.
TEST(zelmake_e2e, very_long_dependency_chains) {
    sandbox box;
    // Gives the targets t0 to t200000, with the last one depending on t0 again.
    const int links = 200000;
    std::string makefile = "all: t0\n\techo done > done.txt\n";
    for (int i = 0; i < links; ++i)
        makefile += "t" + std::to_string(i) + ": t" + std::to_string(i + 1) + "\n\t-\n";  // an empty command
    makefile += "t" + std::to_string(links) + ": t0\n\ttouch end.txt\n";  // and a cycle back to the start
    box.write("Makefile", makefile);
    result r = box.run({zelmake});
    // The warning lists the whole cycle, so only the start of the text is shown on failure.
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(box.read("done.txt"), "done\n");
    // end.txt comes from the deepest target and done.txt from the top one, so together they show
    // that the walk went down the full chain and came back.
    EXPECT_NE(box.time_of("end.txt"), -1);
    EXPECT_NE(r.err.find("*** WARNING: cycle in dependency graph ***\n  to t0\nfrom t" + std::to_string(links) + "\n"),
              std::string::npos);
}

// The command file replaces the earlier one only when it is complete.
TEST(zelmake_e2e, command_file_written_whole_or_not_at_all) {
    sandbox box;
    std::string makefile = "all:";
    for (int i = 0; i < 100; ++i) makefile += " s" + std::to_string(i);
    makefile += "\n";
    for (int i = 0; i < 100; ++i)
        makefile += "s" + std::to_string(i) + ":\n\techo step number " + std::to_string(i) + " of the commands\n";
    box.write("Makefile", makefile);
    box.write("cmds", "earlier commands\n");
    // Silent, so that only the command file outgrows the file-size limit.
    std::string limited = "trap '' XFSZ; ulimit -f 2; exec " + zelmake + " -s -o cmds";
    // The commands come to 3590 bytes (10 lines of 35 and 90 of 36), more than two 512-byte
    // blocks. Ignoring XFSZ, which lasts across exec, makes the write fail with an error instead
    // of ending the program by a signal. Because of exec, the status is zelmake's own.
    result r = box.run({"/bin/sh", "-c", limited});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zelmake: error writing or closing command file 'cmds'\n"), std::string::npos) << r.err;
    EXPECT_EQ(box.read("cmds"), "earlier commands\n");
    // The temporary file must be gone after a failure as well as after a success.
    EXPECT_EQ(box.time_of("cmds.zelmake-tmp"), -1);

    // /dev/full can be opened, but writes to it fail as on a full disk.
    r = box.run({zelmake, "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zelmake: error writing or closing command file '/dev/full'\n"), std::string::npos) << r.err;

    r = box.run({zelmake, "-o", "cmds"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A result of 0 from rfind with position 0 means the file starts with this line. s99 is the
    // last mentioned prerequisite, so its command comes first.
    EXPECT_EQ(box.read("cmds").rfind("echo step number 99 of the commands\n", 0), 0u);
    EXPECT_EQ(box.time_of("cmds.zelmake-tmp"), -1);
}

}  // namespace
