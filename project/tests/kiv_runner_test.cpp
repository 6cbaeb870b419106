/*
 * Tests the running of build steps: cutting output into lines, starting and reaping child
 * processes, making directories, and loading tools and calling them in this process. The helpers
 * testprog and testtool.so act out their arguments, so a test scripts the output, exit status or
 * records it needs. Lines and records come back through callbacks whose non-zero answer asks for a
 * stop. Tool tests also count the events in a log file, whose path must be in the environment
 * before the tool is loaded.
 */
#include "kiv_runner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "cmake/test_files.h"

namespace fs = std::filesystem;

using zel_test::read_text;
using zel_test::write_text;

namespace {

// Has to come first, since the two paths below are built from it during start-up.
const std::string bin = ZEL_BIN_DIR;
const std::string testprog = bin + "/testprog";
const std::string testtool = bin + "/testtool.so";

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kiv_runner_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const char *name) const { return (path / name).string(); }
};

// ---- Cutting output into lines ----

std::vector<std::string> cut(const std::vector<std::string> &chunks) {
    // One cutter serves all chunks, because an unfinished line has to carry over from one feed to
    // the next.
    kiv_line_cutter c;
    std::vector<std::string> lines;
    auto emit = [&](const char *l) {
        lines.emplace_back(l);
        return 0;
    };
    for (const std::string &chunk : chunks)
        for (size_t at = 0; at < chunk.size(); at += kiv_line_cutter::piece)
            c.feed(chunk.data() + at, std::min(kiv_line_cutter::piece, chunk.size() - at), emit);
    // Hands out a last line that has no end, so it must follow the final feed. Without it the "e"
    // in the first test would be lost.
    c.finish(emit);
    return lines;
}

TEST(LineCutter, EveryKindOfLineEnd) {
    using V = std::vector<std::string>;
    // Both two-character pairs count as one end, just like a lone carriage return or newline.
    EXPECT_EQ(cut({"a\r\nb\n\rc\rd\ne"}), (V{"a", "b", "c", "d", "e"}));
    // Empty lines are dropped, so a run of line ends yields nothing.
    EXPECT_EQ(cut({"\n\n\r\r\nx\n\n"}), V{"x"});
    // A chunk border may fall inside a line, and also between the two characters of its end.
    EXPECT_EQ(cut({"par", "tial\r", "\nnext"}), (V{"partial", "next"}));
    EXPECT_EQ(cut({""}), V{});
}

TEST(LineCutter, LongLinesAreCutAt150) {
    std::string long_line(400, 'x');
    // 400 characters give 150, 150 and a rest of 100.
    auto lines = cut({long_line});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 150u);
    EXPECT_EQ(lines[1].size(), 150u);
    EXPECT_EQ(lines[2].size(), 100u);
    // Exactly 150 then an end gives one line, not an empty second one.
    EXPECT_EQ(cut({std::string(150, 'y') + "\r\n" + "z"}).size(), 2u);
}

TEST(LineCutter, StopAnswerEndsFeeding) {
    kiv_line_cutter c;
    int seen = 0;
    // The second line is answered with 9. The feed returns that value at once, and "c" is not
    // delivered although it was in the same piece.
    auto emit = [&](const char *) { return ++seen == 2 ? 9 : 0; };
    EXPECT_EQ(c.feed("a\nb\nc\n", 6, emit), 9);
    EXPECT_EQ(seen, 2);
}

// ---- Child processes ----

struct Capture {
    std::vector<std::string> lines;
    // With a value of n, take answers 1 from the nth line on; -1 never stops the capture.
    int stop_after = -1;
    static int take(void *user, const char *line) {
        auto *c = static_cast<Capture *>(user);
        c->lines.emplace_back(line);
        return c->stop_after >= 0 && int(c->lines.size()) >= c->stop_after;
    }
};

// The arguments come without the program name and the closing null, which are added to this
// private copy. A null capture passes no callback at all, which is a case of its own for the
// redirections.
int run(std::vector<const char *> args, Capture *cap, const kiv_redirect *files = nullptr, int append = 0) {
    args.insert(args.begin(), testprog.c_str());
    args.push_back(nullptr);
    return kiv_run_program(args.data(), files, append, cap ? Capture::take : nullptr, cap);
}

// Waits for the process to be gone for good (reaped by whoever owns it).
bool reaped(pid_t pid) {
    // The number of tries is bounded, so a process that is never reaped fails the test instead of
    // hanging it.
    for (int i = 0; i < 200000; ++i) {
        // Signal 0 only asks whether the process exists. A zombie still exists, so ESRCH means
        // that it has been waited for as well.
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::yield();
    }
    return false;
}

pid_t pid_of(const std::string &line) {
    EXPECT_EQ(line.rfind("pid ", 0), 0u) << line;
    return pid_t(atol(line.c_str() + 4));
}

TEST(RunProgram, CapturesStdoutAndStderrAndAnswersTheExitStatus) {
    Capture cap;
    // Both streams arrive in one capture in the order they were written, and "last" arrives
    // without a line end.
    EXPECT_EQ(run({"-out", "one\r\ntwo\n\rthree\r", "-err", "on stderr\n", "-out", "last", "-exit", "7"}, &cap), 7);
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"one", "two", "three", "on stderr", "last"}));
}

TEST(RunProgram, LongLineWithoutEnd) {
    Capture cap;
    EXPECT_EQ(run({"-long", "400"}, &cap), 0);
    ASSERT_EQ(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0].size(), 150u);
    EXPECT_EQ(cap.lines[1].size(), 150u);
    EXPECT_EQ(cap.lines[2].size(), 100u);
    EXPECT_EQ(cap.lines[0].substr(0, 12), "012345678901");
    EXPECT_EQ(cap.lines[1].substr(0, 2), "01");  // 150 is a multiple of 10
}

TEST(RunProgram, RedirectionsReplaceAppendAndRead) {
    TempDir d;
    std::string in = d.file("in.txt"), out = d.file("out.txt");
    write_text(in, "from input\n");
    write_text(out, "old\n");
    kiv_redirect files{in.c_str(), out.c_str()};
    // Without append the old content is replaced.
    EXPECT_EQ(run({"-cat"}, nullptr, &files, 0), 0);
    EXPECT_EQ(read_text(out), "from input\n");
    // With append the earlier text stays. As there is no capture, standard error goes into the
    // output file too.
    EXPECT_EQ(run({"-cat", "-err", "err\n"}, nullptr, &files, 1), 0);
    EXPECT_EQ(read_text(out), "from input\nfrom input\nerr\n");

    // With a capture, standard output goes to the file and standard error to the capture.
    Capture cap;
    kiv_redirect out_only{nullptr, out.c_str()};
    EXPECT_EQ(run({"-out", "to file\n", "-err", "to capture\n"}, &cap, &out_only, 0), 0);
    EXPECT_EQ(read_text(out), "to file\n");
    EXPECT_EQ(cap.lines, std::vector<std::string>{"to capture"});
}

TEST(RunProgram, FailuresBeforeStarting) {
    TempDir d;
    std::string marker = d.file("ran.txt");
    std::string missing_name = d.file("none.txt");
    // The input is checked before the output is opened, so a mistyped input name cannot empty an
    // existing result.
    kiv_redirect missing_input{missing_name.c_str(), marker.c_str()};
    EXPECT_EQ(run({"-out", "x"}, nullptr, &missing_input), -2);
    EXPECT_FALSE(fs::exists(marker));  // nothing started, no output file made

    std::string bad_out = d.file("no/such/dir/out.txt");
    kiv_redirect bad{nullptr, bad_out.c_str()};
    EXPECT_EQ(run({"-out", "x"}, nullptr, &bad), -3);

    // A program that cannot be started answers -1 with a capture and without one.
    const char *nothing[] = {"/nonexistent/program", nullptr};
    Capture cap;
    EXPECT_EQ(kiv_run_program(nothing, nullptr, 0, Capture::take, &cap), -1);
    EXPECT_EQ(kiv_run_program(nothing, nullptr, 0, nullptr, nullptr), -1);
}

TEST(RunProgram, StoppedCaptureDrainsAndReapsTheProgram) {
    // Far more output than a pipe holds: the program can only end when
    // somebody goes on reading after the stop.
    Capture cap;
    cap.stop_after = 2;
    // The pid is line one and the first 150 characters of the long line are line two, where the
    // capture stops. The result is then -4 and not the exit status.
    EXPECT_EQ(run({"-pid", "-long", "300000", "-out", "\n"}, &cap), -4);
    ASSERT_EQ(cap.lines.size(), 2u);
    EXPECT_TRUE(reaped(pid_of(cap.lines[0])));
}

TEST(RunProgram, StopLeavesEndlessProgramRunning) {
    Capture cap;
    cap.stop_after = 3;
    EXPECT_EQ(run({"-pid", "-slow"}, &cap), -4);
    ASSERT_EQ(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[1], "line 0");
    pid_t pid = pid_of(cap.lines[0]);
    EXPECT_EQ(kill(pid, 0), 0);
    // The program never ends by itself, so the test must kill it. That closes its end of the pipe
    // and lets the reader finish.
    kill(pid, SIGKILL);
    EXPECT_TRUE(reaped(pid));  // the drain thread reaps it when its output ends
}

TEST(SpawnProgram, StartsWithoutWaitingAndLeavesNoZombie) {
    TempDir d;
    std::string out = d.file("pid.txt");
    kiv_redirect files{nullptr, out.c_str()};
    const char *argv[] = {testprog.c_str(), "-pid", "-exit", "3", nullptr};
    // 0 means only that the program was started; its exit status of 3 is not reported.
    EXPECT_EQ(kiv_spawn_program(argv, &files, 0), 0);
    // The pid line is written before the program ends; its end is reaped.
    for (int i = 0; i < 200000 && read_text(out).find('\n') == std::string::npos; ++i) std::this_thread::yield();
    std::string text = read_text(out);
    ASSERT_FALSE(text.empty());
    text.pop_back();
    EXPECT_TRUE(reaped(pid_of(text)));
    const char *nothing[] = {"/nonexistent/program", nullptr};
    // A failed start is still reported, although the call does not wait for the program to end.
    EXPECT_EQ(kiv_spawn_program(nothing, nullptr, 0), -1);
}

// ---- Directories ----

TEST(Mkdirs, CreatesMissingParentsAndRefusesFiles) {
    TempDir d;
    fs::create_directory(d.path / "a");
    std::string abc = d.file("a/b/c");
    EXPECT_EQ(kiv_mkdirs(abc.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(abc));
    // A directory that already exists counts as success.
    EXPECT_EQ(kiv_mkdirs(abc.c_str()), 0);
    write_text(d.file("file"), "x");
    // The result is the error number itself: EEXIST when the last name is a file, ENOTDIR when a
    // file stands in the middle of the path.
    EXPECT_EQ(kiv_mkdirs(d.file("file").c_str()), EEXIST);
    EXPECT_EQ(kiv_mkdirs(d.file("file/sub").c_str()), ENOTDIR);
}

// ---- Tool shared objects ----

class Tools : public ::testing::Test {
  protected:
    // Declared before log, whose initialiser uses it. It also outlives TearDown, so the log's
    // directory is still there when the tools are finalised.
    TempDir dir;
    std::string log = dir.file("tool.log");
    void SetUp() override {
        setenv("TESTTOOL_LOG", log.c_str(), 1);
        // Keeps settings from the surrounding environment out of the tests.
        unsetenv("TESTTOOL_INSTALL");
    }
    void TearDown() override {
        // Unloading comes first, while the log variable is still set. It also keeps one test's
        // library from being reused by the next.
        kiv_unload_tools(1);
        unsetenv("TESTTOOL_LOG");
        unsetenv("TESTTOOL_INSTALL");
    }
    // Counts whole lines equal to the event, so a longer line that merely contains the word does
    // not count.
    int count(const std::string &event) {
        std::istringstream in(read_text(log));
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l == event;
        return n;
    }
};

TEST_F(Tools, OneLibraryUnderTwoNamesIsInitialisedAndFinalisedOnce) {
    tool_entry_table *a = kiv_load_tool("testtool", testtool.c_str());
    ASSERT_NE(a, nullptr);
    // The case of a tool's name does not matter when it is looked up again.
    EXPECT_EQ(kiv_load_tool("TESTTOOL", testtool.c_str()), a);  // same record
    tool_entry_table *b = kiv_load_tool("othername", testtool.c_str());
    EXPECT_EQ(b, a);
    EXPECT_EQ(count("toolinit"), 1);
    // Two names share the library, yet it is finalised once. The tables a and b must not be used
    // from here on.
    kiv_unload_tools(1);
    EXPECT_EQ(count("finalise"), 1);
    // Bound again after the unload: a fresh library, initialised anew.
    ASSERT_NE(kiv_load_tool("testtool", testtool.c_str()), nullptr);
    EXPECT_EQ(count("toolinit"), 2);
}

TEST_F(Tools, DllNamesAreSearchedOnThePath) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The directory goes in front of the old path, which is put back at the end because the
    // environment is shared by the whole process.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // The .dll ending, in either case, leads to testtool.so. The single toolinit counted below
    // shows that both names reached one library.
    EXPECT_NE(kiv_load_tool("testtool.dll", nullptr), nullptr);
    EXPECT_NE(kiv_load_tool("x", "testtool.DLL"), nullptr);
    EXPECT_EQ(kiv_load_tool("notool", nullptr), nullptr);  // no toolinit: freed, run as a program
    EXPECT_EQ(kiv_load_tool("nosuchtool", nullptr), nullptr);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(count("toolinit"), 1);
}

struct Host {
    std::vector<int> codes;
    std::vector<std::string> texts;
    std::vector<int> severities;
    std::vector<std::string> sizes;
    int stop_at_message = -1;  // answer non-zero to this message (0-based)
    bool stop_at_poll = false;
    static int32_t callback(void *user, int32_t code, const void *record) {
        auto *h = static_cast<Host *>(user);
        // Every code is noted, in order of arrival, before any early return.
        h->codes.push_back(code);
        if (code == kiv_msg_poll) return h->stop_at_poll;
        if (code == kiv_msg_sizes) {
            auto *s = static_cast<const kiv_size_report *>(record);
            h->sizes.push_back(std::string(s->name) + "/" + s->detail + kiv_size_fields(*s));
        }
        if (code != kiv_msg_message) return 0;
        auto *m = static_cast<const kiv_message *>(record);
        h->texts.emplace_back(m->text);
        h->severities.push_back(m->severity);
        EXPECT_EQ(m->reserved, -1);
        // This message is already in the list, so its index is the size less one. The default of
        // -1 matches no index.
        return int(h->texts.size()) - 1 == h->stop_at_message;
    }
};

// A tool step with settings in the project scope and in a file's scope.
struct ToolRun {
    Host host;
    kiv_project *project = kiv_new_project("/work/proj/build/demo.kiv");
    // The context holds no project, so the settings reach a step through the scope chain built in
    // run.
    kiv_build_ctx ctx{Host::callback, &host, 0, nullptr, 0, 0, nullptr};
    ~ToolRun() { kiv_free(project); }
    // Runs one step and returns its result. A null configuration sets no variable in that scope,
    // which differs from setting an empty one.
    int run(const tool_entry_table *t, std::vector<const char *> args, const char *project_config = nullptr,
            const char *file_config = nullptr, const char *tool = "testtool") {
        args.insert(args.begin(), tool);
        kiv_var_scope *file = kiv_scope(kiv_add_file(project, 1, "f.s"));
        std::string name = kiv_config_name(tool);
        if (project_config)
            kiv_set_var(project, kiv_project_scope(project), KIV_NEVER, name.c_str(), project_config, 1);
        if (file_config) kiv_set_var(project, file, KIV_NEVER, name.c_str(), file_config, 1);
        // The innermost scope comes first and null ends the chain. The merge goes the other way,
        // so that the file's settings win.
        kiv_var_scope *chain[] = {file, kiv_project_scope(project), nullptr};
        return kiv_run_tool(&ctx, t, tool, int(args.size()), const_cast<char **>(args.data()), chain);
    }
};

TEST_F(Tools, StepMergesInstallationThenScopesOutermostFirst) {
    std::string install = dir.file("install.cfg");
    write_text(install, "-x=inst\n-inst#1\n");
    setenv("TESTTOOL_INSTALL", install.c_str(), 1);
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ASSERT_NE(t, nullptr);
    ToolRun r;
    r.ctx.flags = kiv_build_echo;
    // The value of -x is set three times: inst by the installation, project by the project and
    // file by the file, which is merged last and wins. The empty -cpu= leaves no such line in the
    // report. The -g? entry comes from the tool itself, and .echo from the echo flag. The 5 is the
    // tool's own result.
    EXPECT_EQ(r.run(t, {"-report", "-result", "5"}, "-x=project\n-proj=p", "-x=file\n-cpu="), 5);
    ASSERT_FALSE(r.host.codes.empty());
    EXPECT_EQ(r.host.codes[0], kiv_msg_poll);
    std::vector<std::string> env;
    for (const std::string &t : r.host.texts)
        if (t.rfind("env ", 0) == 0) env.push_back(t.substr(4));
    // Sorted, so that the test does not depend on the order in which the table lists its entries.
    std::sort(env.begin(), env.end());
    EXPECT_EQ(env, (std::vector<std::string>{"-g?", "-inst#1", "-proj=p", "-x=file", ".echo=-echo"}));
    EXPECT_EQ(r.host.texts[0], "arg 0: testtool");
    EXPECT_EQ(r.host.texts[1], "arg 1: -report");
}

TEST_F(Tools, LongToolNamesUseTheBareSettingsName) {
    EXPECT_EQ(kiv_config_name("zelasm"), "config$zelasm");
    // 64 characters is the longest name that goes into the variable's name; with 65 the bare
    // prefix is left.
    std::string long_name(65, 't');
    EXPECT_EQ(kiv_config_name(long_name.c_str()), "config$");
    EXPECT_EQ(kiv_config_name(std::string(64, 't').c_str()), "config$" + std::string(64, 't'));
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ToolRun r;
    // The setting is stored under the bare prefix and must be found there, which shows that the
    // step derives the same name.
    EXPECT_EQ(r.run(t, {"-report"}, "-long=yes", nullptr, long_name.c_str()), 0);
    EXPECT_NE(std::find(r.host.texts.begin(), r.host.texts.end(), "env -long=yes"), r.host.texts.end());
}

TEST_F(Tools, RecordsOfEveryCodeReachTheHostExceptDependencies) {
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ToolRun r;
    EXPECT_EQ(r.run(t, {"-msg", "2", "careful", "-dep", "a.o", "a.s", "-sizes", "a.o", "object", "10", "-1", "0", "-1",
                        "4", "-progress", "-msg", "5", "end"}),
              0);
    // The poll comes first, then the tool's records in the order it sent them. The dependency
    // between the first message and the sizes is missing because it is not passed on.
    EXPECT_EQ(r.host.codes, (std::vector<int>{0, 1, 3, 4, 1}));
    EXPECT_EQ(r.host.severities, (std::vector<int>{2, 5}));
    // Of the values 10, -1, 0, -1 and 4, those of -1 are left out, while 0 is a real size and is
    // shown.
    EXPECT_EQ(r.host.sizes, std::vector<std::string>{"a.o/object code = 10 0-init = 0 debug = 4"});
}

TEST_F(Tools, StopDuringARunRaisesOneTerminationSignal) {
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ToolRun r;
    // Counted from 0, so the fourth message is the one answered with a stop.
    r.host.stop_at_message = 3;
    EXPECT_EQ(r.run(t, {"-spin"}), -1);  // the tool's handler saw the signal
    EXPECT_EQ(r.host.texts.size(), 4u);  // nothing after the stop
    EXPECT_TRUE(r.ctx.flags & kiv_build_aborted);

    // Already aborted: a second stop in the same build raises nothing more.
    r.host.texts.clear();
    r.host.stop_at_message = 0;
    // The aborted flag is still set from the first run, so the tool learns of the stop from the
    // callback's answer alone, which it reports as -2.
    EXPECT_EQ(r.run(t, {"-spin"}), -2);
}

TEST_F(Tools, ToolWithoutHandlerIsNotKilledByAStop) {
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ToolRun r;
    r.host.stop_at_message = 1;
    // The tool runs inside this process, so a termination signal with its default action would end
    // the whole test program.
    EXPECT_EQ(r.run(t, {"-nohandler", "-spin"}), -2);  // only the answer told it to stop
    EXPECT_TRUE(r.ctx.flags & kiv_build_aborted);
}

TEST_F(Tools, StopAtThePollRunsNothing) {
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ToolRun r;
    r.host.stop_at_poll = true;
    // A refused poll gives -4, the same value as a stopped capture, and the tool's run function is
    // not entered.
    EXPECT_EQ(r.run(t, {"-msg", "1", "never"}), -4);
    EXPECT_EQ(r.host.codes, std::vector<int>{0});
    EXPECT_EQ(count("run"), 0);
}

TEST_F(Tools, MissingOptionTableFailsTheStepWithAMessage) {
    // The other entries stay null, so the step must notice the missing table before it calls any
    // of them.
    tool_entry_table broken{};
    broken.toolenv_new = [] { return static_cast<toolenv *>(nullptr); };
    broken.run = [](int32_t, char **, toolenv *, kiv_message_callback, void *) -> int32_t {
        ADD_FAILURE() << "run without options";
        return 0;
    };
    ToolRun r;
    EXPECT_EQ(r.run(&broken, {}), -1);
    ASSERT_EQ(r.host.texts.size(), 1u);
    EXPECT_EQ(r.host.severities[0], 3);
    EXPECT_EQ(r.host.texts[0], "Tool 'testtool' could not create its option table");
}

TEST_F(Tools, OptionTablesCrossTheBoundaryBothWays) {
    tool_entry_table *t = kiv_load_tool("testtool", testtool.c_str());
    ASSERT_NE(t, nullptr);
    toolenv *env = t->toolenv_new();
    // A value carries its leading character, so -cpu=ZEL1 is stored as "=ZEL1" and -new#3 as "#3".
    EXPECT_STREQ(toolenv_get(env, "-cpu"), "=ZEL1");
    t->set_baseline(env);
    toolenv_set(env, "-cpu", "=ZEL2");  // changed by the host's copy of the code
    EXPECT_EQ(t->merge(env, "-g=\n-new#3"), 0);
    // The first call has no buffer and only answers the size needed. That size includes a closing
    // byte, which pop_back removes before the text is split.
    int n = t->serialise(env, nullptr, 0);
    std::string buf(size_t(n), '\0');
    EXPECT_EQ(t->serialise(env, buf.data(), n), n);
    buf.pop_back();
    std::vector<std::string> lines;
    std::istringstream in(buf);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    // These are the three entries changed after the baseline was set.
    EXPECT_EQ(lines, (std::vector<std::string>{"-cpu=ZEL2", "-g=", "-new#3"}));

    // Cancelled dialog, then one that applies settings; the installation file.
    unsetenv("TESTTOOL_CONFIGURE");
    EXPECT_EQ(t->configure(env, nullptr), 0);
    setenv("TESTTOOL_CONFIGURE", "-cpu=ZEL3", 1);
    EXPECT_EQ(t->configure(env, nullptr), 1);
    unsetenv("TESTTOOL_CONFIGURE");
    EXPECT_NE(t->save_installation(env), 0);  // nowhere to save
    std::string install = dir.file("install.cfg");
    setenv("TESTTOOL_INSTALL", install.c_str(), 1);
    EXPECT_EQ(t->save_installation(env), 0);
    toolenv *fresh = t->toolenv_new();
    // A single star merges the installation's settings, so a new table picks up what was just
    // saved.
    EXPECT_EQ(t->merge(fresh, "*"), 0);
    EXPECT_STREQ(toolenv_get(fresh, "-cpu"), "=ZEL3");
    EXPECT_STREQ(toolenv_get(fresh, "-new"), "#3");
    toolenv_destroy(fresh);  // made by the tool, freed by the host
    // Has to happen before TearDown unloads the library, since the function lives in it.
    t->toolenv_delete(env);
}

}  // namespace
