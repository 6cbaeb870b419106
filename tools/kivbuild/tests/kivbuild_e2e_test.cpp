// kivbuild end to end: the real program on projects that kiv-fixture
// writes, with real child processes and explicitly set file times.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "cmake/test_files.h"

namespace fs = std::filesystem;

using zel_test::read_text;
using zel_test::write_text;

namespace {

// Directory of the built programs. kivbuild() puts it first in PATH, so the program and the tools
// its projects name are found there before any installed ones.
const std::string bin = ZEL_BIN_DIR;

// Sets access and modification time to the same whole second. A failed ASSERT returns from this
// helper only; the calling test is marked as failed but goes on.
void set_time(const fs::path &name, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
}

struct Result {
    int status;
    std::string out, err;
};

// Each test gets its own temporary directory, removed at the end with all it holds. The clock is
// read once per test, so ages such as now - 600 and now - 10 keep their distance however long the
// builds take.
struct Kivbuild : ::testing::Test {
    fs::path dir;
    time_t now = time(nullptr);
    Kivbuild() {
        char tmpl[] = "/tmp/kivbuild_e2e_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Kivbuild() override { fs::remove_all(dir); }

    // Runs kivbuild in the project directory (argument 0 is "kivbuild").
    Result kivbuild(const std::string &args, const fs::path &where = {}) {
        // The output files always lie in dir, even when the program runs elsewhere, and each run
        // overwrites them. The arguments reach the shell unquoted, so a test must quote whatever
        // the shell would expand.
        fs::path cwd = where.empty() ? dir : where;
        std::string cmd = "cd '" + cwd.string() + "' && PATH='" + bin + "':\"$PATH\" kivbuild " + args + " >'" +
                          (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() + "'";
        int st = std::system(cmd.c_str());
        // Status -1 stands for a command that did not exit normally, which no exit status from 0
        // to 255 can be mistaken for.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(dir / "stdout"), read_text(dir / "stderr")};
    }

    // Runs a shell command line in the project directory.
    Result shell(const std::string &line) {
        // The parentheses make the redirections cover the whole line, however many commands it
        // has, and keep its ulimit and trap settings in a subshell.
        std::string cmd = "cd '" + dir.string() + "' && (" + line + ") >'" + (dir / "stdout").string() + "' 2>'" +
                          (dir / "stderr").string() + "'";
        int st = std::system(cmd.c_str());
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(dir / "stdout"), read_text(dir / "stderr")};
    }
    Result fixture(const std::string &args) { return shell("'" + bin + "/kiv-fixture' " + args); }

    // Writes a project from a description; the settings date from long ago.
    void project(const fs::path &kiv, const std::string &desc, bool update = false) {
        // The description file is reused by each call. With update the fixture gets -u and adds to
        // the project already there, so a later call can change one setting and keep the patterns;
        // without it the project is written anew. Paths are absolute because this command does not
        // change directory first.
        fs::path d = dir / "desc.txt";
        write_text(d, desc);
        std::string cmd =
            "'" + bin + "/kiv-fixture' " + (update ? "-u '" : "'") + kiv.string() + "' '" + d.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << desc;
    }

    // The description line that dates the settings following it. Tests pass now - 100000, older
    // than any file that age() dates, so that settings alone never make an output stale.
    std::string clock(time_t t) { return "clock " + std::to_string(t) + "\n"; }

    // Two sources copied into objects, the objects joined.
    void two_step() {
        // The copy pattern runs once for each source, giving Debug/a.obj and Debug/b.obj, while
        // join takes all objects in one run and makes Debug/all.txt with the content "A\nB\n".
        // Only the join line uses opts, so changing that setting must rerun join and nothing else.
        write_text(dir / "a.src", "A\n");
        write_text(dir / "b.src", "B\n");
        project(dir / "p.kiv", clock(now - 100000) +
                                   "variant Debug\n"
                                   "var build_target all.txt\n"
                                   "var opts -u\n"
                                   "pattern copy\n in Sources <base|*>.src\n out Objects <base>.obj\n"
                                   " cmd cp <base>.src <base>.obj\nend\n"
                                   "pattern join\n in Objects <obj|*.obj>\n out Texts all.txt\n"
                                   " cmd cat <opts> {obj|<obj> } > all.txt\nend\n"
                                   "file a.src\nfile b.src\n");
    }
    // Dates everything back: sources first, outputs later.
    void age() {
        // Sources end up 600 seconds older than everything else, the project file included.
        // Objects and all.txt get the same time, so a rebuild after this call comes from what the
        // test changes next, not from the order in which the first build wrote its files.
        for (auto &e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            set_time(e.path(), e.path().extension() == ".src" ? now - 1200 : now - 600);
        }
    }
};

bool has(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

TEST_F(Kivbuild, HelpComesBeforeAnythingElse) {
    // The help word wins before or after a project name, and neither project here exists. '/?' is
    // quoted because the shell would otherwise expand it to the one-letter names in the root
    // directory.
    for (const char *args : {"proj.kiv -H", "/h", "/H", "'/?'", "-help missing.kiv"}) {
        Result r = kivbuild(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, "") << args;
        // rfind with position 0 compares only at the start of the text, so the usage line must be
        // the very first output.
        EXPECT_EQ(r.err.rfind("kivbuild [flags] [-f] project [-v variant] [target...]\n\n"
                              "    -a  Force ALL intermediate files to be re-built, even if up to date.\n",
                              0),
                  0u)
            << r.err;
        EXPECT_TRUE(has(r.err,
                        "target... Is a list of targets (intermediate or output files) to build.\n"
                        "        If omitted, the standard target 'build_target' is built.\n\n"));
    }
}

// A word that begins with "/h" is a path, such as any project under /home.
TEST_F(Kivbuild, SlashWordsThatArePathsAreNoHelpSwitch) {
    if (!fs::is_directory("/home")) GTEST_SKIP() << "no /home on this host";
    two_step();
    // "/home/.." is the root directory again, so this path leads back to the temporary project
    // while beginning with "/h". It needs a real /home to resolve, hence the skip above.
    const std::string under_home = "/home/.." + dir.string();
    Result r = kivbuild("-v Debug " + under_home + "/p.kiv");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(dir / "Debug/all.txt"), "A\nB\n");
    // "/hx" has a third character and is therefore no switch, even though no such file exists; it
    // reaches the driver as a target name.
    r = kivbuild("-v Debug p.kiv /hx");
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out, "\"p.kiv\", Error: kivbuild: no target '/hx' in project 'p.kiv'\n");
}

TEST_F(Kivbuild, DriverErrorsEndWithAFailureStatus) {
    two_step();
    // Errors found in the words themselves, or while opening the project, name kivbuild as the
    // tool; once the project is loaded, its file name leads the line. "a.kiv B.KIV" reports the
    // second name although neither file exists, so the words are checked before a file is opened.
    // In "-f -d" the second word is taken as an option, never as the file name.
    struct {
        const char *args, *line;
    } cases[] = {
        {"", "kivbuild: Error: kivbuild: no project to build!\n"},
        {"-f", "kivbuild: Error: kivbuild: missing file name in '-f' option\n"},
        {"-f -d", "kivbuild: Error: kivbuild: missing file name in '-f' option\n"},
        {"-q p.kiv", "kivbuild: Error: kivbuild: unrecognised option '-q'\n"},
        {"a.kiv B.KIV", "kivbuild: Error: kivbuild: project file already given as 'a.kiv'\n"},
        {"-v A -vB p.kiv", "kivbuild: Error: kivbuild: variant already given as 'A'\n"},
        {"-variant", "kivbuild: Error: kivbuild: missing variant name in '-v' option\n"},
        {"missing.kiv", "kivbuild: Error: kivbuild: can't open 'missing.kiv'\n"},
        {"-v Nope p.kiv", "\"p.kiv\", Error: kivbuild: Project has no 'Nope' Variant\n"},
        {"-v Debug p.kiv nothing", "\"p.kiv\", Error: kivbuild: no target 'nothing' in project 'p.kiv'\n"},
    };
    for (auto &c : cases) {
        Result r = kivbuild(c.args);
        // The driver's -1 leaves the process as its low byte, 255.
        EXPECT_EQ(r.status, 255) << c.args;
        EXPECT_EQ(r.out, c.line) << c.args;
    }
    // An unknown option stops the run before the echo that -e asks for, so the error is the only
    // line.
    Result r = kivbuild("-e -k -x2 -v Debug -f p.kiv all.txt");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "kivbuild: Error: kivbuild: unrecognised option '-x2'\n");
    // "-echo" and "-eh" both count as -e, and the echoed line shows it once. "-eh" does not ask
    // for help, because asks_for_help looks only at the character right after the minus.
    r = kivbuild("-echo -k -eh -v Debug -f p.kiv all.txt");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "kivbuild: Info: [kivbuild -e -k -v Debug -f p.kiv all.txt]");
}

TEST_F(Kivbuild, FirstBuildThenUpToDateThenChangedInputAndSetting) {
    two_step();
    Result r = kivbuild("-d -v Debug p.kiv");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_text(dir / "Debug/all.txt"), "A\nB\n");
    EXPECT_TRUE(has(r.out, "kivbuild: cp " + (dir / "a.src").string() + " " + (dir / "Debug/a.obj").string() + "\n"));

    // Nothing changed since the first run, so even with -d the only line is the final one; an
    // extra line here would mean that a step was wrongly found stale.
    r = kivbuild("-d -v Debug p.kiv");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"p.kiv\", Info: Project is up to date\n");
    auto saved = fs::last_write_time(dir / "p.kiv");

    age();
    // a.src becomes 590 seconds newer than a.obj, which makes copy run for it. The new a.obj is
    // then newer than all.txt, which makes join run, while b.src stays older than b.obj.
    write_text(dir / "a.src", "A2\n");
    set_time(dir / "a.src", now - 10);
    r = kivbuild("-d -v Debug p.kiv");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Info: Executing 'copy' because 'a.obj' is older than 'a.src'\n")) << r.out;
    // A cp line ends with its object's name, as in the first run, so this text is missing only if
    // b.src was not copied. The name may still occur inside the join command.
    EXPECT_FALSE(has(r.out, "b.obj\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Info: Executing 'join' because 'all.txt' is older than 'a.obj'\n")) << r.out;
    EXPECT_EQ(read_text(dir / "Debug/all.txt"), "A2\nB\n");
    EXPECT_NE(fs::last_write_time(dir / "p.kiv"), saved) << "the build changed the project, so it was saved";

    // A setting the join line uses, changed after its output was made.
    age();
    // Dates the new value of opts at now, while age() has put all.txt at now - 600. The setting
    // therefore counts as the newer input of join, under the name 'Project Variables'. The cp line
    // does not use opts, so no object is remade.
    project(dir / "p.kiv", clock(now) + "var opts -s\n", true);
    r = kivbuild("-d -v Debug p.kiv");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Info: Executing 'join' because 'all.txt' is older than 'Project Variables'\n")) << r.out;
    EXPECT_TRUE(has(r.out, "kivbuild: cat -s ")) << r.out;
    EXPECT_FALSE(has(r.out, "'copy'")) << r.out;
}

TEST_F(Kivbuild, ReportOnlyRunsNothing) {
    two_step();
    Result r = kivbuild("-n -v Debug p.kiv");
    EXPECT_EQ(r.status, 0);
    // The command is printed as in a real build, yet no object appears afterwards.
    EXPECT_TRUE(has(r.out, "kivbuild: cp ")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "Debug/a.obj"));
    r = kivbuild("-v Debug p.kiv");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(dir / "Debug/all.txt"));

    // After a source changed, the dry run names the step that remakes its
    // object and the step that uses that object, as the build runs them.
    age();
    write_text(dir / "a.src", "A2\n");
    set_time(dir / "a.src", now - 10);
    // On disk a.obj keeps its old time during a dry run, so comparing file times alone would leave
    // all.txt up to date. The report must treat a.obj as remade to name join as well.
    r = kivbuild("-n -d -v Debug p.kiv");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Info: Executing 'copy' because 'a.obj' is older than 'a.src'\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Info: Executing 'join' because 'all.txt' is older than 'a.obj'\n")) << r.out;
    EXPECT_TRUE(has(r.out, "kivbuild: cat -u ")) << r.out;
    EXPECT_FALSE(has(r.out, "b.obj\n")) << r.out;
    EXPECT_EQ(read_text(dir / "Debug/all.txt"), "A\nB\n") << "nothing ran";
    // The real build then gives the same reason for join as the dry run did.
    r = kivbuild("-d -v Debug p.kiv");
    EXPECT_TRUE(has(r.out, "Info: Executing 'join' because 'all.txt' is older than 'a.obj'\n")) << r.out;
    EXPECT_EQ(read_text(dir / "Debug/all.txt"), "A2\nB\n");
}

TEST_F(Kivbuild, FailingKilledAndStoppedSteps) {
    write_text(dir / "x.in", "");
    write_text(dir / "y.in", "");
    // The args variable is set per file, so x.in and y.in run different shell lines through one
    // pattern. The y step leaves y.mark as the proof that it ran; x.in is the one that each part
    // below makes fail in another way.
    auto make = [&](const std::string &x_args) {
        project(dir / "f.kiv", clock(now - 100000) +
                                   "variant Debug\nvar build_target x.out\n"
                                   "pattern run\n in Inputs <base|*>.in\n out Outputs <base>.out\n cmd sh <args>\nend\n"
                                   "file x.in\nfile y.in\n"
                                   "var @file:x.in args " +
                                   x_args + "\nvar @file:y.in args -c \"echo y > y.mark\"\n");
    };
    make("-c \"exit 3\"");
    Result r = kivbuild("-d -v Debug f.kiv");
    EXPECT_EQ(r.status, 3) << "the failing command's status";
    EXPECT_TRUE(has(r.out, "\"f.kiv\", Error: Bad return code (0x3) from 'sh'\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\"f.kiv\", Error: Could not bring x.out up to date\n")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "y.mark")) << "without -k the build stops";
    // -k lets the remaining step run but does not turn the failure into success: the status is
    // still the 3 of the failed command.
    r = kivbuild("-k -v Debug f.kiv");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(fs::exists(dir / "y.mark")) << "with -k the other step of the level runs";

    // A child killed by a signal fails its step.
    fs::remove(dir / "y.mark");
    // $$ is the shell's own process id, so the child kills itself with signal 9 instead of
    // exiting.
    make("-c \"kill -9 $$\"");
    r = kivbuild("-v Debug f.kiv");
    // A death by signal is reported the way shells do it, as 128 plus the signal number, here 137.
    EXPECT_EQ(r.status, 128 + 9);
    EXPECT_TRUE(has(r.out, "Could not bring x.out up to date")) << r.out;

    // A fatal message stops the build: nothing after the current step runs.
    make("-c \"echo Fatal: boom\"");
    // The child itself exits normally; its output line is what counts. A line starting with
    // "Fatal:" becomes a fatal message, for which kivbuild_print_message answers 1, and that
    // answer ends the build. -k covers failed steps but not this, so y.mark, removed earlier, must
    // not come back.
    r = kivbuild("-k -v Debug f.kiv");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "Fatal error: boom\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\"f.kiv\", Warning: Terminated by user request\n")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "y.mark"));
}

TEST_F(Kivbuild, RedirectionsAndQuotedArguments) {
    write_text(dir / "t.in", "from stdin\n");
    // The six commands run in order on one input. The first takes t.in as its stdin and creates
    // t.out, the second appends to it. The operators are written with and without a blank before
    // the file name, and are tried both on programs and on echo.
    project(dir / "r.kiv", clock(now - 100000) +
                               "variant Debug\nvar build_target t.out\n"
                               "var words \"two words\\n\"\n"
                               "pattern io\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
                               " cmd testprog -cat < <base>.in > <base>.out\n"
                               " cmd testprog -out <words> >> <base>.out\n"
                               " cmd testprog -out one >log.txt\n"
                               " cmd echo hello there > echo.txt\n"
                               " cmd echo again >>echo.txt\n"
                               " cmd echo to the console\nend\n"
                               "file t.in\n");
    Result r = kivbuild("-v Debug r.kiv");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_text(dir / "Debug/t.out"), "from stdin\ntwo words\n") << "a quoted value is one argument";
    // log.txt and echo.txt are not outputs of the pattern, so they land in the project directory,
    // whereas t.out goes to the variant's directory Debug.
    EXPECT_EQ(read_text(dir / "log.txt"), "one");
    EXPECT_EQ(read_text(dir / "echo.txt"), "hello there\nagain\n");
    // Only the echo without a redirection reaches the console. Without -d the command lines
    // themselves are not printed.
    EXPECT_EQ(r.out, "kivbuild: to the console\n");
}

TEST_F(Kivbuild, AFileNameWithBlanksIsOneArgument) {
    write_text(dir / "a b.in", "");
    // The rest of a file line is the path, blanks included. <src> then expands to the full path,
    // which must reach testprog as a single argument.
    project(dir / "s.kiv",
            clock(now - 100000) +
                "variant Debug\nvar build_target all.out\n"
                "pattern show\n in Inputs <src|*.in>\n out Outputs all.out\n cmd testprog -out <src>\nend\n"
                "file a b.in\n");
    Result r = kivbuild("-v Debug s.kiv");
    // testprog -out adds no line end, as log.txt in the test above shows; the one expected here is
    // added when kivbuild prints the text.
    EXPECT_EQ(r.out, (dir / "a b.in").string() + "\n");
}

TEST_F(Kivbuild, ConsoleOutputSurvivesRedirectedToolSteps) {
    write_text(dir / "t.in", "");
    // The path$testtool variable holds the directory for <testtool>, with its closing slash. The
    // step first sends a tool's message into a file and then echoes to the console, to show that
    // the redirection ends with its own command.
    project(dir / "t.kiv", clock(now - 100000) +
                               "variant Debug\nvar build_target t.out\n"
                               "var path$testtool " +
                               bin +
                               "/\n"
                               "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
                               " cmd <testtool> -msg 1 tooltalk > <base>.out\n"
                               " cmd echo after\nend\n"
                               "file t.in\n");
    Result r = kivbuild("-d -v Debug t.kiv");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(read_text(dir / "Debug/t.out"), "testtool: Info: tooltalk\n"));
    // The two lines are checked as one text: the echo and the closing message both have to arrive
    // on the console, with nothing between them.
    EXPECT_TRUE(has(r.out, "kivbuild: after\n\"t.kiv\", Info: Project is up to date\n")) << r.out;
}

TEST_F(Kivbuild, SubProjectsAndProjectsThatBuildThemselves) {
    write_text(dir / "sub/a.src", "sub\n");
    project(dir / "sub/sub.kiv",
            clock(now - 100000) +
                "variant Debug\nvar build_target a.obj\n"
                "pattern copy\n in Sources <base|*>.src\n out Objects <base>.obj\n cmd cp <base>.src <base>.obj\nend\n"
                "file a.src\n");
    // Shared by main.kiv and self.kiv. For each project file among its inputs, the pattern first
    // builds that project and then writes a stamp, so a stamp exists only after the nested build
    // has come back.
    std::string parent = clock(now - 100000) +
                         "variant Debug\n"
                         "pattern sub\n in Projects <base|*>.kiv\n out Stamps <base>.stamp\n"
                         " cmd build <base>.kiv\n cmd echo built > <base>.stamp\nend\n";
    project(dir / "main.kiv", parent + "file sub/sub.kiv\nvar build_target sub/sub.stamp\n");
    Result r = kivbuild("-v Debug main.kiv");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_text(dir / "sub/Debug/a.obj"), "sub\n");
    // The stamp lies in a Debug directory beside its input sub.kiv, not beside main.kiv.
    EXPECT_EQ(read_text(dir / "sub/Debug/sub.stamp"), "built\n") << r.out;
    // The stamp was written after the nested build, so a second run must find nothing newer than
    // it.
    r = kivbuild("-d -v Debug main.kiv");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"main.kiv\", Info: Project is up to date\n") << "the sub-project was built after the stamp";

    // A project that builds itself, directly or through a sub-project.
    project(dir / "self.kiv", parent + "file self.kiv\nvar build_target self.stamp\n");
    // self.kiv is its own input, so its build command names the project that is already running.
    // Without the check this would nest without end; instead the run fails and gives the full
    // path.
    r = kivbuild("-v Debug self.kiv");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "kivbuild: Error: build: project '" + (dir / "self.kiv").string() +
                               "' is already being built; a project cannot build itself\n"))
        << r.out;
    // Closes a longer loop: main.kiv builds sub.kiv, whose target is now ../main.back, and making
    // that builds main.kiv again. The update keeps the variant and the copy pattern that sub.kiv
    // already has.
    project(
        dir / "sub/sub.kiv",
        clock(now - 100000) +
            "pattern back\n in Projects <base|*>.kiv\n"
            " out Stamps <base>.back\n cmd build <base>.kiv\nend\nfile ../main.kiv\nvar build_target ../main.back\n",
        true);
    // -a runs the sub-project step whatever the file times say, so the loop is sure to be entered.
    r = kivbuild("-a -v Debug main.kiv");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "already being built")) << r.out;
}

TEST_F(Kivbuild, WithoutVariantOptionTheFirstVariantIsBuilt) {
    two_step();
    // The update adds Release after the existing Debug, which leaves Debug as the first variant.
    // That no Release directory appears shows that only one variant was built.
    project(dir / "p.kiv", "variant Release\n", true);
    Result r = kivbuild("p.kiv");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_text(dir / "Debug/all.txt"), "A\nB\n");
    EXPECT_FALSE(fs::exists(dir / "Release"));
}

TEST_F(Kivbuild, ABuildTargetThatNamesNoFileIsNamed) {
    write_text(dir / "a.src", "");
    // n.kiv has neither patterns nor files, while m.kiv has a working pattern that just does not
    // make the target. Both have to end in the same error, not in a report that all is up to date.
    project(dir / "n.kiv", clock(now - 100000) + "variant Debug\nvar build_target nothing.txt\n");
    project(dir / "m.kiv",
            clock(now - 100000) +
                "variant Debug\nvar build_target nothing.txt\n"
                "pattern copy\n in Sources <base|*>.src\n out Objects <base>.obj\n cmd cp <base>.src <base>.obj\nend\n"
                "file a.src\n");
    for (const char *kiv : {"n.kiv", "m.kiv"}) {
        Result r = kivbuild(kiv);
        EXPECT_EQ(r.status, 255) << kiv;
        EXPECT_EQ(r.out,
                  "\"" + std::string(kiv) + "\", Error: kivbuild: no target 'nothing.txt' in project '" + kiv + "'\n");
    }
}

TEST_F(Kivbuild, DamagedFoldersAndDevicesAsProjects) {
    two_step();
    std::string whole = read_text(dir / "p.kiv");
    // Half of a valid project begins correctly and then breaks off, unlike text.kiv, which is
    // refused at once as another format.
    write_text(dir / "cut.kiv", whole.substr(0, whole.size() / 2));
    write_text(dir / "text.kiv", "no project at all\n");
    fs::create_directory(dir / "folder.kiv");
    // /dev/zero never reaches an end of file, so a loader that read it to the end would hang. The
    // link gives the device a project's name.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.kiv").c_str()), 0);
    struct {
        const char *args, *line;
    } cases[] = {
        {"cut.kiv", "kivbuild: Error: kivbuild: project file 'cut.kiv' is damaged (truncated at offset "},
        {"text.kiv",
         "kivbuild: Error: kivbuild: project file 'text.kiv' is damaged (no project file of this format)\n"},
        {"folder.kiv", "kivbuild: Error: kivbuild: can't open 'folder.kiv'\n"},
        {"zero.kiv", "kivbuild: Error: kivbuild: can't open 'zero.kiv'\n"},
    };
    for (auto &c : cases) {
        Result r = kivbuild(c.args);
        EXPECT_EQ(r.status, 255) << c.args;
        // Only the start is compared, because the truncated case goes on with an offset that
        // depends on the size of the saved project.
        EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
    }
}

// A collecting pattern whose command does not name its inputs makes one
// output for all of them: the saved project reads back.
TEST_F(Kivbuild, SameOutputForEveryInputSavesAReadableProject) {
    write_text(dir / "a.o", "");
    write_text(dir / "b.o", "");
    project(dir / "c.kiv", clock(now - 100000) +
                               "variant Debug\nvar build_target all.txt\n"
                               "pattern collect\n in Objects <obj|*.o>\n out Results all.txt\n cmd touch all.txt\nend\n"
                               "file a.o\nfile b.o\n");
    Result r = kivbuild("c.kiv");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "Debug/all.txt"));
    // This run loads the project that the first one saved. A badly written list would show up here
    // as a damaged file, and a lost output as a repeated step.
    r = kivbuild("-d c.kiv");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"c.kiv\", Info: Project is up to date\n");
}

// A dependency line of any file name counts, not only sources and headers.
TEST_F(Kivbuild, DependencyLinesOfAnyFileName) {
    write_text(dir / "a.s", "");
    write_text(dir / "macros.inc", "");
    // testprog writes the value of dep to stderr, one line of the form "a.o: path". The build
    // reads it as a dependency of a.o, although macros.inc is listed nowhere in the project.
    project(dir / "d.kiv", clock(now - 100000) +
                               "variant Debug\nvar build_target a.o\n"
                               "var dep \"a.o: " +
                               (dir / "macros.inc").string() +
                               "\\n\"\n"
                               "pattern asm\n in Sources <base|*>.s\n out Objects <base>.o\n"
                               " cmd touch <base>.o\n cmd testprog -err <dep>\nend\nfile a.s\n");
    ASSERT_EQ(kivbuild("d.kiv").status, 0);
    // No file here ends in .src, so a.s, macros.inc and a.o all get the time now - 600. The run
    // below must take equal times as up to date.
    age();
    Result r = kivbuild("-d d.kiv");
    EXPECT_EQ(r.out, "\"d.kiv\", Info: Project is up to date\n");
    // Now macros.inc is 590 seconds newer than a.o. Only the dependency recorded by the first
    // build can connect the two.
    set_time(dir / "macros.inc", now - 10);
    r = kivbuild("-d d.kiv");
    EXPECT_TRUE(has(r.out, "because 'a.o' is older than 'macros.inc'")) << r.out;
}

// A save killed half way keeps the old project, and leaves no temporary
// file once the next run is over.
TEST_F(Kivbuild, KilledSaveLeavesTheOldProjectAndNoTemporary) {
    two_step();
    // Enough settings that the saved file outgrows one block.
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "var setting" + std::to_string(i) + " value number " + std::to_string(i) + "\n";
    project(dir / "p.kiv", many, true);
    std::string before = read_text(dir / "p.kiv");
    // The size of a ulimit block depends on the shell, 512 or 1024 bytes. Four of them are at most
    // 4096 bytes, so a project above that size meets the limit in either case.
    ASSERT_GT(before.size(), 4096u);
    // The file-size limit stops the write with SIGXFSZ, as a kill would.
    Result r = shell("ulimit -f 4; PATH='" + bin + "':\"$PATH\" exec kivbuild p.kiv");
    EXPECT_NE(r.status, 0);
    // The project still has its old bytes because a save writes to the temporary p.LJW, not into
    // p.kiv itself.
    EXPECT_EQ(read_text(dir / "p.kiv"), before);
    EXPECT_FALSE(fs::exists(dir / "p.LJW"));
    EXPECT_TRUE(fs::exists(dir / "Debug/all.txt")) << "the build ran; only its save was stopped";

    // A temporary that a kill -9 left behind goes with the next run, saved or not.
    write_text(dir / "p.LJW", "left over");
    r = kivbuild("p.kiv");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(dir / "p.LJW"));
    write_text(dir / "p.LJW", "left over");
    // This run has nothing to build, and still the leftover temporary must go.
    r = kivbuild("-d p.kiv");
    EXPECT_EQ(r.out, "\"p.kiv\", Info: Project is up to date\n");
    EXPECT_FALSE(fs::exists(dir / "p.LJW"));

    // A full disk: the save fails with its reason and the old file stays.
    age();
    // Makes a.src newer than a.obj, so that steps run and the project has something to save; an
    // up-to-date run would never reach the failing write.
    set_time(dir / "a.src", now - 10);
    before = read_text(dir / "p.kiv");
    // An ignored signal stays ignored across exec. Going over the limit then no longer kills
    // kivbuild: the write fails with an error, which it can report before it removes the
    // temporary.
    r = shell("trap '' XFSZ; ulimit -f 4; PATH='" + bin + "':\"$PATH\" exec kivbuild p.kiv");
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r.out, "\"p.kiv\", Error: kivbuild: can't save 'p.kiv' (File too large)\n")) << r.out;
    EXPECT_EQ(read_text(dir / "p.kiv"), before);
    EXPECT_FALSE(fs::exists(dir / "p.LJW"));
}

TEST_F(Kivbuild, FixtureChecksEverythingBeforeItWrites) {
    two_step();
    std::string before = read_text(dir / "p.kiv");
    // The first line is valid and the second is not, so a tool that applied lines as it read them
    // would already have changed the title.
    write_text(dir / "bad.desc", "title fine\nnonsense here\n");
    write_text(dir / "clock.desc", "clock soon\n");
    // 70000 characters are more than the 65534 that one text may have. The description itself is
    // well formed, so this is refused only at the save.
    write_text(dir / "long.desc", "var x " + std::string(70000, 'v') + "\n");
    std::string lots = "variant Debug\n";
    // The 65536 file lines alone are one more than the 65535 items a list may hold.
    for (int i = 0; i < 65536; ++i) lots += "file f" + std::to_string(i) + ".c\n";
    write_text(dir / "lots.desc", lots);
    fs::create_directory(dir / "folder.desc");
    struct {
        const char *args, *message;
    } cases[] = {
        {"p.kiv bad.desc", "kiv-fixture: line 2: unknown word 'nonsense'\n"},
        {"-u p.kiv bad.desc", "kiv-fixture: line 2: unknown word 'nonsense'\n"},
        {"p.kiv clock.desc", "kiv-fixture: line 1: 'soon' is no clock time in seconds\n"},
        {"p.kiv folder.desc", "kiv-fixture: description 'folder.desc' is not a file\n"},
        {"p.kiv /dev/zero", "kiv-fixture: description '/dev/zero' is not a file\n"},
        {"p.kiv missing.desc", "kiv-fixture: description 'missing.desc' cannot be opened\n"},
        {"p.kiv long.desc",
         "kiv-fixture: can't save 'p.kiv': the project holds a text of 70000 characters (at most 65534)\n"},
        {"p.kiv lots.desc",
         "kiv-fixture: can't save 'p.kiv': the project holds a list of 65541 items (at most 65535)\n"},
    };
    for (auto &c : cases) {
        Result r = fixture(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        // The project must be unchanged after every case, with -u and without it, where a
        // successful run would have replaced it.
        EXPECT_EQ(read_text(dir / "p.kiv"), before) << c.args;
    }
    write_text(dir / "ok.desc", "title changed\n");
    // A good description is accepted after all the refused ones. It replaces p.kiv, which is why
    // its content is read again below.
    Result r = fixture("p.kiv ok.desc");
    EXPECT_EQ(r.status, 0) << r.err;
    // A full disk: more than the file-size limit of one block.
    before = read_text(dir / "p.kiv");
    write_text(dir / "full.desc", "title " + std::string(600, 't') + "\n");
    // As with kivbuild, ignoring SIGXFSZ turns the limit into a failed write, so the tool can give
    // the reason and clean up.
    r = shell("trap '' XFSZ; ulimit -f 1; exec '" + bin + "/kiv-fixture' p.kiv full.desc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kiv-fixture: can't save 'p.kiv': File too large\n");
    EXPECT_EQ(read_text(dir / "p.kiv"), before);
    EXPECT_FALSE(fs::exists(dir / "p.LJW"));
    EXPECT_FALSE(fs::exists(dir / "p.kiv.LJW"));
    // -u needs an existing project, and text.kiv is not there yet. Once it exists with other
    // content, the same command fails with the format message instead.
    r = fixture("-u text.kiv ok.desc");
    EXPECT_EQ(r.status, 1);

    write_text(dir / "text.kiv", "no project\n");
    r = fixture("-u text.kiv ok.desc");
    EXPECT_EQ(r.err, "kiv-fixture: project file 'text.kiv' is damaged (no project file of this format)\n");

    // Here the help text goes to stdout, whereas kivbuild prints its own on stderr.
    r = fixture("-h");
    EXPECT_EQ(r.status, 0);
    for (const char *word :
         {"title TEXT", "clock SECONDS", "var [@SCOPE] NAME VALUE", "pattern NAME", "cmd TEXT", "file PATH"})
        EXPECT_TRUE(has(r.out, word)) << word;
}

}  // namespace
