// zelsd run as a program on the simulator target with images made by
// zelasm and zellink: lines typed through a pipe (zelsd in a session of
// its own, without a terminal) or a pseudo-terminal, the options and their
// errors, the target libraries and the broken ones, the start-up files,
// the line reader, interrupts and keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "dbg/tests/compiled_c.h"
#include "dbg/tests/debug_writer.h"

// Starts real zelsd processes in a temporary folder, types lines at them and checks the printed
// text and the exit status. A Session owns one child and its descriptors: it starts on pipes or a
// pseudo-terminal, takes type and wait_for in turn, and ends with finish, which drains the output
// and collects the status. The fixture builds images with zelasm and zellink first; its run does a
// whole session with all the input typed at once, while tests that depend on timing drive a
// Session themselves. Which target libraries zelsd finds is changed by running a copy of it from
// another folder.
extern char **environ;

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZEL_BIN_DIR;
const std::string kObjects = ZEL_BIN_DIR "/../tests/zelsd";

// Counts matches that may overlap, since the search moves on by one character: "aa" is in "aaa"
// twice.
size_t count(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// A zelsd (or any program) running with its input and output on pipes, or
// on a pseudo-terminal that is its controlling terminal.
class Session {
  public:
    // Merges the environment, then leaves the start to one of two void helpers, because the ASSERT
    // macros return from their function and so cannot be used in a constructor. When a helper
    // gives up early, the descriptors and pid_ it had not set stay -1 and the destructor passes
    // over them.
    Session(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
            const std::vector<std::string> &env, bool terminal) {
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // argv points into the strings of words, so words must not grow after this loop. The null
        // pointer at the end is what exec needs to find the end of the list.
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The given settings replace those of the same name.
        std::vector<std::string> environment = env;
        for (char **e = environ; *e; ++e) {
            // The name keeps its '=', so "HOME=" replaces HOME alone and not a variable whose name
            // merely starts with HOME.
            const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
            bool replaced = false;
            for (const std::string &mine : env) replaced = replaced || mine.compare(0, name.size(), name) == 0;
            if (!replaced) environment.push_back(*e);
        }
        // The pointers are taken only once environment is complete: a later push_back could move
        // the strings and leave them dangling.
        std::vector<char *> envp;
        for (std::string &e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (terminal) start_on_terminal(argv, envp, dir);
        else start_on_pipes(argv, envp, dir);
    }
    // A test that leaves early through an ASSERT still has a running child, which is killed and
    // reaped here. finish sets pid_ to -1, so a process id that was already collected, and may be
    // in use again, gets no signal. On a terminal both descriptors are the same one and it is
    // closed once.
    ~Session() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) close(in_);
        if (out_ >= 0 && out_ != in_) close(out_);
    }

    // The text must go out in a single write. The system buffers it, so a test may type lines
    // before the child asks for them. If the child is gone the write fails and so does the test.
    void type(const std::string &text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
    // Closing the pipe is what gives the child its end of input. On a terminal the same descriptor
    // still carries the output, so it is only forgotten here, the child sees no end, and the
    // destructor closes it through out_.
    void end_input() {
        if (in_ != out_) close(in_);
        in_ = -1;
    }
    void signal(int number) { kill(pid_, number); }
    // Reads until the output holds the text n times; false at the end or
    // after ten seconds.
    bool wait_for(const std::string &text, size_t n = 1) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count(output, text) < n) {
            // The short poll brings the loop back to the clock at least ten times a second. After
            // the last read the text is counted once more, since it may have come in with the
            // final bytes.
            if (std::chrono::steady_clock::now() > until || !read_some(100)) return count(output, text) >= n;
        }
        return true;
    }
    // Everything up to the end, and the exit status (-1 when killed).
    int finish() {
        // The input ends first, or a child that waits for another line would hold the test until
        // the deadline.
        if (in_ >= 0 && in_ != out_) end_input();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The output is drained before waiting for the exit: a child blocked on a full pipe could
        // not end. read_some turns false when the child's side is closed, which normally ends this
        // loop long before the twenty seconds are up.
        while (std::chrono::steady_clock::now() < until && read_some(200)) {}
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) usleep(10000);
        // Still running at the deadline that both loops share. The child is killed and reaped, and
        // -1 cannot be mistaken for one of its own exit codes.
        if (done == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        pid_ = -1;
        // A child that died from a signal has no exit code and gives -1 too, so a crash fails a
        // test for status 0 as well as one for status 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output;

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;

    // One poll and at most one read. True means that the caller may go on, also when nothing came
    // in the given time, so callers must watch the clock themselves. False means the end of the
    // output or an error.
    bool read_some(int ms) {
        struct pollfd p {
            out_, POLLIN, 0
        };
        int r = poll(&p, 1, ms);
        if (r < 0) return false;
        if (r == 0) return true;  // nothing yet
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        // A terminal turns "\n" into "\r\n" on output. Dropping the '\r' lets the tests compare
        // the same text for pipes and terminals.
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r') output += buffer[i];
        return true;
    }

    // The child's setup is a list of actions that posix_spawn carries out in the order they are
    // added, before the program starts. The parent keeps one end of each pipe: in[1] to type,
    // out[0] to read.
    void start_on_pipes(std::vector<char *> &argv, std::vector<char *> &envp, const std::string &dir) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Errors go down the same pipe as the normal output, so the tests see both in the order
        // they were written.
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        // The child must not hold the writing end of its own input: while it did, closing the
        // parent's end would not bring the end of input.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A new session has no controlling terminal, so zelsd cannot reach the terminal the tests
        // were started from, and a Ctrl-C typed there does not go to it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The parent gives up the child's ends. With out[1] still open here, a read would not
        // report the end after the child had gone, and finish would run to its deadline.
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        signal_pipe_safe();
    }

    // Uses fork, since the child has to become a session leader and then open the terminal itself.
    // The parent keeps the master side, which serves for both typing and reading.
    void start_on_terminal(std::vector<char *> &argv, std::vector<char *> &envp, const std::string &dir) {
        // O_NOCTTY keeps the new terminal from becoming that of the test program. The other side
        // can be opened only after grantpt and unlockpt.
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // ptsname returns a buffer of the library's own, so the name is copied before the fork.
        std::string slave = ptsname(master);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // Must come before the open: only a session leader without a controlling terminal gets
            // one by opening it.
            setsid();
            int fd = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
            // _exit, not exit: the child is a copy of the test program and must not flush its
            // buffers or run its exit handlers. 126 marks a failed setup and 127 a failed exec, as
            // shells do.
            if (fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
            close(master);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        in_ = out_ = master;
        signal_pipe_safe();
    }

    // Without this, typing at a child that has ended would kill the whole test program; with it
    // the write fails and type reports that. The setting holds for the process, not for one
    // Session. The "::" is needed because the member signal hides the library's.
    static void signal_pipe_safe() { ::signal(SIGPIPE, SIG_IGN); }
};

// A temporary folder with the example's image and a small endless loop.
class Zelsd : public ::testing::Test {
  protected:
    fs::path dir;
    std::string zelsd = kBin + "/zelsd";

    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. A folder
        // left by an earlier failure under the same name is removed before use.
        dir = fs::temp_directory_path() / ("zelsd-e2e-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // An empty HOME of its own, so that the start-up files of the user who runs the tests play
        // no part.
        fs::create_directories(dir / "home");
    }
    void TearDown() override {
        // After a failure the folder stays, with the sources, the images and build.log to look
        // into.
        if (!HasFailure()) fs::remove_all(dir);
    }

    // Runs a command in the test's folder and adds its output to build.log, which is shown if it
    // fails. The ASSERT returns from this helper only: the calling test goes on.
    void shell(const std::string &command) {
        const std::string line = "cd '" + dir.string() + "' && " + command + " >>build.log 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << zel_test::read_text(dir / "build.log");
    }
    void assemble(const std::string &name, const std::vector<std::string> &options = {}) {
        std::string line = "'" + kBin + "/zelasm' -cpu JACANA -g -dwarf2";
        // Each option is quoted by itself, so one with blanks and braces, such as "Checked SETL
        // {TRUE}", reaches zelasm as one word.
        for (const std::string &o : options) line += " '" + o + "'";
        shell(line + " " + name + ".s " + name + ".o");
    }
    // The bundled example as hello.elf.
    void build_example() {
        // The sources are copied, so the objects and images are made in the temporary folder and
        // the source tree is left as it was.
        const fs::path example = fs::path(ZEL_SOURCE_DIR) / "examples/hello";
        for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc", "debug.cmd"})
            fs::copy_file(example / f, dir / f, fs::copy_options::overwrite_existing);
        assemble("main");
        assemble("quill", {"-PD", "Checked SETL {TRUE}"});
        assemble("table");
        shell("'" + kBin + "/zellink' -elf -o hello.elf main.o quill.o table.o");
    }
    // The one instruction branches to itself, so this program does not end on its own.
    void build_loop() {
        zel_test::write_text(dir / "loop.s",
                             "        AREA    prog, CODE, READONLY\n        ENTRY\n"
                             "main    B       main\n        END\n");
        assemble("loop");
        shell("'" + kBin + "/zellink' -elf -o loop.elf loop.o");
    }

    std::vector<std::string> env() const { return {"HOME=" + (dir / "home").string()}; }

    struct Result {
        int status;
        std::string out;
    };
    // Runs one session from start to end. All the input is written before any output is read, so
    // it should stay small enough for a pipe's buffer. The default input only quits, which suits
    // tests that look at the start alone. extra_env is added to the private HOME.
    Result run(const std::vector<std::string> &args, const std::string &input = "quit\n",
               std::vector<std::string> extra_env = {}) {
        std::vector<std::string> e = env();
        e.insert(e.end(), extra_env.begin(), extra_env.end());
        Session s(zelsd, args, dir.string(), e, false);
        s.type(input);
        int status = s.finish();
        return {status, s.output};
    }

    // zelsd, its catalogues and one target library as zelulate.so in a
    // folder of their own: the loader looks beside the program first.
    std::string alone_with(const std::string &object) {
        // The same folder serves every call of a test, and overwriting lets the next library take
        // the place of the last. The object is renamed because zelsd looks for its targets by file
        // name. No farlink.so is put there, so that target is reported as not loadable.
        const fs::path alone = dir / "alone";
        fs::create_directories(alone);
        for (const char *f : {"zelsd", "zelsd.err", "zeldbg.err"})
            fs::copy_file(kBin + "/" + f, alone / f, fs::copy_options::overwrite_existing);
        fs::copy_file(object, alone / "zelulate.so", fs::copy_options::overwrite_existing);
        return (alone / "zelsd").string();
    }
};

const char kBanner[] = "ZEL Source-level Debugger vsn 4.60 (ZEL Ltd OVK2.51) [Build number 128]\n";

TEST_F(Zelsd, ExecRunsTheImageAndQuitsWithoutReadingInput) {
    build_example();
    // The typed line would print 99 as 0x00000063, so that text in the output would show that
    // -exec had read its input.
    Result r = run({"-exec", "-o", "out.txt", "hello.elf"}, "print 99\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(kBanner), 0u) << r.out;
    EXPECT_NE(r.out.find("Program finished"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Quitting\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0x00000063"), std::string::npos) << "input was read: " << r.out;
    EXPECT_EQ(r.out.find("Hello from"), std::string::npos) << "the program's output belongs in out.txt";
    EXPECT_EQ(zel_test::read_text(dir / "out.txt"), "Hello from Zel and Quill\n");

    // A file that cannot be made leaves the output on the console; its word is still taken.
    r = run({"-exec", "-o", (dir / "none/out.txt").string(), "hello.elf"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Program file hello.elf\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Hello from Zel and Quill\n"), std::string::npos) << r.out;
}

// The same program linked as an ELF and as a KEX image: each loads with
// its low-level symbols, stops at a breakpoint on one and runs to its exit.
TEST_F(Zelsd, ElfAndKexImagesLoadWithTheirSymbols) {
    build_example();
    shell("'" + kBin + "/zellink' -kex -o hello.kex main.o quill.o table.o");
    for (const char *image : {"hello.elf", "hello.kex"}) {
        // The first go stops at twice, the second must run on from the breakpoint to the end of
        // the program.
        Result r = run({"-zelulate", image}, "lsym tw*\nbreak @twice\ngo\nprint r0\ngo\nquit\n");
        EXPECT_EQ(r.status, 0) << image << "\n" << r.out;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << image << "\n" << r.out;
        EXPECT_NE(r.out.find("twice"), std::string::npos) << image << "\n" << r.out;
        EXPECT_NE(r.out.find("Stopped at breakpoint 1"), std::string::npos) << image << "\n" << r.out;
        EXPECT_NE(r.out.find("Hello from Zel and Quill\n"), std::string::npos) << image << "\n" << r.out;
        EXPECT_NE(r.out.find("Program finished"), std::string::npos) << image << "\n" << r.out;
    }
}

// A target with an Ossia coprocessor: both processors open, and a command
// run on the Ossia shows its registers while ZEL_1 stays current.
TEST_F(Zelsd, BothProcessorsOfAnOssiaTarget) {
    zelsd = alone_with(kBin + "/ossia_target.so");
    Result r = run({}, "processor\nprocessor osa_1 registers\nprocessor\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The list must appear the same twice, with the star at ZEL_1: the command between them ran on
    // osa_1 without making it current. Finding it once would mean that the choice had moved.
    EXPECT_EQ(count(r.out, " *ZEL_1   \n  osa_1   \n"), 2u) << r.out;
    for (const char *row : {"  a0 = ", "  x0 = ", "  z3 = ", "  pc = 0x", "psr = %"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
}

TEST_F(Zelsd, HelpAndVersion) {
    Result r = run({"-vsn"});
    EXPECT_EQ(r.status, 0);
    // Compares the whole output: -vsn prints the banner and nothing else, no prompt and no
    // "Quitting".
    EXPECT_EQ(r.out, kBanner);
    r = run({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: zelsd [options]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-ZELULATE, -FARLINK\n  -remote "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Quitting"), std::string::npos) << r.out;
    // The help lists only the options that a loaded target takes: neither
    // bundled target names processors, and without farlink there is no port.
    EXPECT_EQ(r.out.find("-processor"), std::string::npos) << r.out;
    r = run({"-processor", "ZEL"});
    EXPECT_EQ(r.status, 1) << r.out;
    // With the simulator alone the -remote line must go from the help, while -size, which the
    // simulator takes, stays.
    zelsd = alone_with(kBin + "/zelulate.so");
    r = run({"-h"});
    EXPECT_EQ(r.out.find("-remote"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  -size <n> "), std::string::npos) << r.out;
}

TEST_F(Zelsd, OptionsAndTheirErrors) {
    build_example();
    // The value may follow the option directly, and the letter may be of either case. Both folders
    // end up in $sourcedir in the order given, joined by ";".
    Result r = run({"-zelulate", "-i" + dir.string(), "-Iother"}, "print $sourcedir\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"" + dir.string() + ";other\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("More than one target"), std::string::npos) << r.out;

    // The words after the image are its arguments; the vector catch starts as 315.
    r = run({"-zelulate", "hello.elf", "one", "two"}, "print $cmdline\nprint/x $vector_catch\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The argument text keeps its leading blank. 315 is 0x13b, and /x prints it without the 0x.
    EXPECT_NE(r.out.find("zelsd: \" one two\"\nzelsd: 13b\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("WriteVar failure"), std::string::npos) << r.out;

    // Both bundled targets fit an empty command line. This is a message, not an error: the session
    // starts with the simulator.
    r = run({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("More than one target fits the options: using ZELULATE"), std::string::npos) << r.out;
    // "-s" is -size, the first in the table.
    r = run({"-s", "hello.elf"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Program file"), std::string::npos) << "the word was the size: " << r.out;
    // "-sc" is enough to mean -script, where "-s" alone was taken as -size. The missing script
    // makes the session end with 1.
    r = run({"-sc", "missing.cmd", "hello.elf"});
    EXPECT_EQ(r.status, 1) << "a missing script";
    EXPECT_NE(r.out.find("Error: File not found\nQuitting\n"), std::string::npos) << r.out;

    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-nosuch"}, "Unrecognised option -nosuch\n"},
        {{"-clock"}, "Option -clock needs a value\n"},
        // Every option that takes a value refuses to go without it.
        {{"-s"}, "Option -s needs a value\n"},
        {{"-script"}, "Option -script needs a value\n"},
        {{"-o"}, "Option -o needs a value\n"},
        {{"-size"}, "Option -size needs a value\n"},
        {{"-symbols"}, "Option -symbols needs a value\n"},
        {{"-zelulate", "-script"}, "Option -script needs a value\n"},
        {{"-selectconfig", "cfg"}, "Option -selectconfig needs a value\n"},
    };
    // Each command line is refused before a session starts, so the output must be exactly the
    // banner and one message. The message repeats the option as it was typed: "-s", not "-size".
    // -selectconfig takes two words, so a single one counts as a missing value.
    for (const Case &c : cases) {
        r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, kBanner + std::string(c.message)) << c.args[0];
    }
}

TEST_F(Zelsd, MemoryMapSymbolsAndConfigurations) {
    build_example();
    // Symbols alone: the image's names without loading it.
    Result r = run({"-zelulate", "-symbols", "hello.elf"}, "print @leave\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zelsd: 0x00008048\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Program file"), std::string::npos) << r.out;
    // The simulator keeps no configurations: the error, and the session goes on.
    r = run({"-zelulate", "-selectconfig", "name", "2+"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Error: Target does not support that\nzelsd: "), std::string::npos) << r.out;
    // zelsd.map from HOME when the current folder has none, sent at the start.
    zel_test::write_text(dir / "home/zelsd.map", "not a memory map\n");
    // The file in HOME is malformed on purpose: the failure proves that it was found and read.
    r = run({"-zelulate"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Target initialisation failed: Memory map file line is malformed\n"), std::string::npos)
        << r.out;
    // The bad map is still in HOME. An empty one in the current folder makes the start succeed, so
    // HOME's was not read as well.
    zel_test::write_text(dir / "zelsd.map", "");
    r = run({"-zelulate"}, "print 1\nquit\n");
    EXPECT_EQ(r.status, 0) << "the current folder's map comes first: " << r.out;
}

TEST_F(Zelsd, RemoteLinkConsoleStart) {
    const std::string log = (dir / "farlink.log").string();
    Result r = run({"-remote", "-port", "/dev/null,h=0"}, "quit\n", {"FARLINK_LOG=" + log});
    EXPECT_EQ(r.status, 0) << r.out;
    // The log line holds the port, the speed and the heartbeat. Without -linespeed the speed is
    // "(none)", and the h=0 in the port turns the heartbeat off.
    EXPECT_EQ(zel_test::read_text(log), "/dev/null,h=0 (none) 0\n");
    r = run({"-rem", "-port", "/dev/null", "-linespeed", "38400"}, "quit\n", {"FARLINK_LOG=" + log});
    EXPECT_EQ(r.status, 0) << r.out;
    // A port without an h= part leaves the heartbeat at 1.
    EXPECT_NE(zel_test::read_text(log).find("/dev/null 38400 1\n"), std::string::npos);
    r = run({"-remote", "-port", (dir / "nodevice").string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Target initialisation failed: Cannot open port " + (dir / "nodevice").string()),
              std::string::npos)
        << r.out;
}

TEST_F(Zelsd, TargetLibrariesThatGoWrong) {
    // Without farlink.so the simulator is the one left; -remote leaves none.
    zelsd = alone_with(kBin + "/zelulate.so");
    Result r = run({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Cannot load target library farlink.so\n"), std::string::npos) << r.out;
    // -remote asks for the one target that is missing here, so the same folder that gave a working
    // session now ends with 1.
    r = run({"-remote"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("No target library fits the options\n"), std::string::npos) << r.out;

    // Unlike a library that is missing, one that loads but has no procedure vector ends the
    // program at once.
    zelsd = alone_with(kObjects + "/zelsd_noprocvec.so");
    r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("zelulate.so is not a target library"), std::string::npos) << r.out;

    // Version 149: the older vector behind the protocol converter.
    zelsd = alone_with(kObjects + "/zelsd_qev149.so");
    const std::string log = (dir / "target.log").string();
    r = run({}, "print 5\nquit\n", {"ZELSD_TARGET_LOG=" + log});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0x00000005"), std::string::npos) << r.out;
    const std::string calls = zel_test::read_text(log);
    // The library logs its own calls. The version must be asked for before anything else, as the
    // answer decides how the vector is used, and Close10 shows that quitting closes the target.
    EXPECT_EQ(calls.find("GetVersion 149\n"), 0u) << calls;
    EXPECT_NE(calls.find("Close10"), std::string::npos) << calls;

    // A library without the version export must still run a session.
    zelsd = alone_with(kObjects + "/zelsd_noversion.so");
    r = run({}, "print 6\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0x00000006"), std::string::npos) << r.out;

    // The library itself is sound and binds; it is the module type "_CUSTOM" that the start
    // refuses.
    zelsd = alone_with(kObjects + "/zelsd_underscore.so");
    r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Target initialisation failed: Target device not found or not supported\n"), std::string::npos)
        << r.out;
}

TEST_F(Zelsd, TargetErrorsAskRetryOrAbort) {
    build_loop();
    zelsd = alone_with(kObjects + "/zelsd_linkerror.so");
    // The library reports two errors during one go, first the time-out and then the unexpected
    // start, so the two questions come in this order.
    const char timeout[] = "Target error detected: Timeout on target link\n Retry/Abort? [R/A] ";
    const char boot[] = "Target error detected: Unexpected Target Boot Message\n Retry/Abort? [R/A] ";
    // Both retried: the run goes on.
    Result r = run({"loop.elf"}, "go\nRr\nprint 4\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string(timeout) + "\n" + boot + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0x00000004"), std::string::npos) << r.out;
    // Other keys are skipped; A, or the end of the input, abandons the link.
    for (const char *keys : {"Rx?A", "R"}) {
        r = run({"loop.elf"}, std::string("go\n") + keys);
        EXPECT_EQ(r.status, 1) << keys << r.out;
        EXPECT_NE(r.out.find(std::string(boot) + "\nTarget link abandoned\n"), std::string::npos) << r.out;
    }
}

TEST_F(Zelsd, ATargetResetReconnectsAndReturnsToThePrompt) {
    build_loop();
    zelsd = alone_with(kObjects + "/zelsd_linkerror.so");
    // "print 3" stands on the same line as the go that meets the reset, "print 4" on the next.
    // Only the second may print. The library answers with a reset once, so the session can go on
    // after it.
    Result r = run({"loop.elf"}, "go; print 3\nprint 4\nquit\n", {"ZELSD_TARGET_RESET=1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zelsd: Target reset: reconnecting\nzelsd: 0x00000004\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0x00000003"), std::string::npos) << "the rest of the line is dropped: " << r.out;
}

// The example's assembler code has its source lines at stops and in the
// context commands; the commands that need a procedure say that there is
// none; reload re-makes the context it had.
TEST_F(Zelsd, AssemblerCodeSessionThroughAPipe) {
    build_example();
    // Commands in the order they are typed, each with a text that its output must hold. They build
    // on each other: after reload r4 is 0 and pc is back at 0x8000, and the let that follows is
    // seen by the next print. An empty answer stands for a command that has nothing to check.
    const struct {
        const char *command, *answer;
    } cases[] = {
        {"go",
         "Stopped at breakpoint 1 at #main line 18 of main.s\n"
         "   18         MOV     r4, r0                  ; the version doubled\n"},
        {"where", "#main line 18 of main.s\n   18         MOV     r4, r0"},
        {"backtrace", "#main line 18 of main.s\n"},
        {"type", "   13         MOV     r0, #Version\n"},
        {"print/p psr", "%nzcv"},
        {"return", "Error: Position not covered by the debug data\n"},
        {"return 42", "Error: Position not covered by the debug data\n"},
        {"arguments", "Error: No procedure at that position\n"},
        {"break 999(main.s)", "Error: Line not found\n"},
        {"break 1(main.s)", "Error: Line not found\n"},
        {"break 2(nosuch.s)", "Error: No line data for that file\n"},
        {"log /dev/full", "Error: File read or write failed\n"},
        {"obey /", "Error: File cannot be opened\n"},
        {"reload", ""},
        {"print r4", "0x00000000\n"},
        {"print pc", "0x00008000\n"},
        {"let r0 = 1", ""},
        {"print r0", "0x00000001\n"},
    };
    // The breakpoint is set ahead of the table, so that its first go has a place to stop.
    std::string input = "break 18(main.s)\n";
    for (const auto &c : cases) input += std::string(c.command) + "\n";
    Result r = run({"-zelulate", "hello.elf"}, input + "quit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The answers come in the order of their commands.
    size_t from = 0;
    for (const auto &c : cases) {
        const size_t at = r.out.find(c.answer, from);
        EXPECT_NE(at, std::string::npos) << c.command << "\n" << r.out;
        // The next search begins at this match, so an answer that stands only further back is not
        // accepted. An empty answer matches where the search starts and moves nothing.
        if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(r.out.find("PSR"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("AddressSanitizer"), std::string::npos) << r.out;
}

TEST_F(Zelsd, CallingStandardFramesOfACProgram) {
    zel_test::write_text(dir / "fib.s", zeltest::kFibCode);
    zel_test::write_text(dir / "fib.c", zeltest::kFibSource);
    // Assembled without -g: the debug data comes from the writer below and describes the C source
    // instead of the assembler lines.
    shell("'" + kBin + "/zelasm' -cpu JACANA fib.s fib.o");
    shell("'" + kBin + "/zellink' -elf -o linked.elf fib.o");
    zeltest::DebugWriter writer;
    writer.parse(zeltest::kFibDebug);
    const std::string linked = zel_test::read_text(dir / "linked.elf");
    // Takes the linked image as bytes and returns it with the written debug data. The addresses in
    // that data must agree with where the linker put the code.
    const std::vector<uint8_t> image = writer.into_elf(std::vector<uint8_t>(linked.begin(), linked.end()));
    zel_test::write_text(dir / "fib.elf", std::string(image.begin(), image.end()));
    // Stopped in the inner fib: the frames of both fibs, bench and main,
    // each with its own n; Step Out ends in the outer fib.
    const struct {
        const char *command, *answer;
    } cases[] = {
        {"go", "Stopped at breakpoint 1 at #fib line 3 of fib.c\n"},
        {"backtrace",
         "#fib line 3 of fib.c\n#fib line 3 of fib.c\n#bench line 6 + 8 bytes of fib.c\n#main line 9 + 8 bytes of "
         "fib.c\n"},
        {"print n", "0x00000001\n"},
        {"in", ""},
        {"print n", "0x00000002\n"},
        {"in", ""},
        {"print n", "0x00000002\n"},
        {"step out", "Stopped at breakpoint 1 at #fib line 3 of fib.c\n"},
        {"print n", "0x00000002\n"},
        {"backtrace", "zelsd: #fib line 3 of fib.c\n#bench line 6 + 8 bytes of fib.c\n#main line 9 + 8 bytes of fib.c\n"},
        {"step out", "Step done at #bench line 6 + 8 bytes of fib.c\n"},
        {"go", "Program finished"},
    };
    std::string input = "break 3(fib.c)\n";
    for (const auto &c : cases) input += std::string(c.command) + "\n";
    Result r = run({"-zelulate", "fib.elf"}, input + "quit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    size_t from = 0;
    for (const auto &c : cases) {
        const size_t at = r.out.find(c.answer, from);
        EXPECT_NE(at, std::string::npos) << c.command << "\n" << r.out;
        // Starts one past the match, so that equal answers in a row need as many separate matches:
        // the three prints of 0x00000002 cannot all be met by one of them.
        if (at != std::string::npos) from = at + 1;
    }
}

// A Quill loop whose first instruction lies at an address 2 mod 4, its
// code marked as a compiler marks it: its breakpoint stops there on every
// pass, never at the halfword before.
const char kQuillLoop[] =
    "        AREA    prog, CODE, READONLY\n"
    "        ENTRY\n"
    "start   MOV     sp, #0x40000\n"
    "        ADR     r0, body + 1\n"
    "        BX      r0\n"
    "body\n"
    "        CODE16\n"
    "        MOV     r1, #0\n"
    "        ADD     r1, #1\n"  // body + 2
    "        CMP     r1, #3\n"
    "        BNE     . - 4\n"
    "        MOV     r0, #0x18\n"
    "        LDR     r1, exit\n"
    "        SWI     0xAB\n"
    "        ALIGN\n"
    "exit    DCD     0x20026\n"
    "        END\n";

TEST_F(Zelsd, AQuillBreakpointStopsAtItsOwnHalfwordOnly) {
    zel_test::write_text(dir / "loop.s", kQuillLoop);
    shell("'" + kBin + "/zelasm' -cpu JACANA loop.s loop.o");
    shell("'" + kBin + "/zellink' -elf -o linked.elf loop.o");
    const std::string linked = zel_test::read_text(dir / "linked.elf");
    std::vector<uint8_t> image(linked.begin(), linked.end());
    // Changes the symbols in the image to those a compiler would write, so the debugger has to
    // tell Quill code from them.
    zeltest::as_compiler_symbols(image);
    zel_test::write_text(dir / "loop.elf", std::string(image.begin(), image.end()));
    // The code before body takes 12 bytes, so body is 0x800c and its ADD 0x800e. The BNE goes back
    // to the ADD: three passes, then r1 is 3 and the fourth go runs to the end.
    Result r = run({"-zelulate", "loop.elf"},
                   "break @0x800e\ngo\nprint r1\ngo\nprint r1\ngo\nprint r1\ngo\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("unknown"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "Stopped at breakpoint 1 at PC = 0x0000800e "), 3u) << r.out;
    // Each search starts at the match before it, so the values must come in the order 0, 1, 2. A
    // search from npos finds nothing, so checking the third covers all of them.
    const size_t first = r.out.find("0x00000000\n"), second = r.out.find("0x00000001\n", first),
                 third = r.out.find("0x00000002\n", second);
    EXPECT_NE(third, std::string::npos) << "one stop a pass, before its ADD: " << r.out;
    EXPECT_NE(r.out.find("Program finished"), std::string::npos) << r.out;
}

// A program that asks the host twice to run a command: only when the
// configuration allows it; otherwise the console says once how to.
TEST_F(Zelsd, HostCommandsOfTheProgramWhenAllowed) {
    // The results of the two calls are kept in r4 and r5, because r0 is needed again for the next
    // call and for the exit.
    zel_test::write_text(dir / "system.s",
                         "        AREA    prog, CODE, READONLY\n"
                         "        EXPORT  done\n"
                         "        ENTRY\n"
                         "start   MOV     sp, #0x40000\n"
                         "        ADR     r1, block\n"
                         "        MOV     r0, #18\n"
                         "        SWI     0x123456\n"
                         "        MOV     r4, r0\n"
                         "        ADR     r1, block\n"
                         "        MOV     r0, #18\n"
                         "        SWI     0x123456\n"
                         "        MOV     r5, r0\n"
                         "done    MOV     r0, #0x18\n"
                         "        LDR     r1, =0x20026\n"
                         "        SWI     0x123456\n"
                         "block   DCD     command, ends - command\n"
                         "command DCB     \"echo from the host; exit 4\"\n"
                         "ends    DCB     0\n"
                         "        END\n");
    shell("'" + kBin + "/zelasm' -cpu JACANA system.s system.o");
    shell("'" + kBin + "/zellink' -elf -o system.elf system.o");
    // Stops at done, after both calls and before the exit, while the two registers can still be
    // read.
    const std::string input = "break @done\ngo\nprint r4\nprint r5\ngo\nquit\n";
    const std::string told =
        "Host commands are disabled: the program's system call answers -1. Set SEMIHOST_COMMANDS=TRUE in the "
        "configuration to allow them.\n";
    Result off = run({"-zelulate", "system.elf"}, input);
    EXPECT_EQ(off.status, 0) << off.out;
    // The program asks twice but is told once. Both calls still answer -1, which prints as
    // 0xffffffff.
    EXPECT_EQ(count(off.out, told), 1u) << off.out;
    EXPECT_EQ(off.out.find("from the host"), std::string::npos) << off.out;
    EXPECT_NE(off.out.find("zelsd: 0xffffffff\nzelsd: 0xffffffff\n"), std::string::npos) << off.out;
    Result on = run({"-zelulate", "system.elf"}, input, {"SEMIHOST_COMMANDS=TRUE"});
    EXPECT_EQ(on.status, 0) << on.out;
    EXPECT_EQ(count(on.out, "from the host\n"), 2u) << on.out;
    EXPECT_EQ(on.out.find("disabled"), std::string::npos) << on.out;
    // With commands allowed, each call returns the exit code of the host's command, the 4 of "exit
    // 4".
    EXPECT_NE(on.out.find("zelsd: 0x00000004\nzelsd: 0x00000004\n"), std::string::npos) << on.out;
}

// A start-up script whose command fails ends the session with 1, also
// with its input at its end and no terminal.
TEST_F(Zelsd, AFailingScriptEndsTheSessionWithOne) {
    build_example();
    zel_test::write_text(dir / "t.cmd", "break @end\nprint 7\n");
    // The quit after the failing line must not turn the result into a 0.
    zel_test::write_text(dir / "q.cmd", "break @end\nquit\n");
    for (const char *script : {"t.cmd", "q.cmd"}) {
        Session s(zelsd, {"-zelulate", "-script", script, "hello.elf"}, dir.string(), env(), false);
        // The input is at its end before the script fails, so the status can come only from the
        // script.
        s.end_input();
        EXPECT_EQ(s.finish(), 1) << script << "\n" << s.output;
        EXPECT_NE(s.output.find("Error: Name not found: end\n"), std::string::npos) << s.output;
        EXPECT_NE(s.output.find("Quitting\n"), std::string::npos) << s.output;
    }
    // A line of a command file holds 499 characters; a longer one is
    // refused, and the script has failed.
    std::string l499 = "print 10", l500 = "print 11";
    // Blanks bring the lines to exactly 499 and 500 characters without changing what they mean.
    // The first prints 10 as 0x0000000a; the second must not print 0x0000000b.
    l499.resize(499, ' ');
    l500.resize(500, ' ');
    zel_test::write_text(dir / "long.cmd", l499 + "\n" + l500 + "\nprint 12\n");
    {
        Session s(zelsd, {"-zelulate", "-script", "long.cmd"}, dir.string(), env(), false);
        s.type("print 13\n");
        s.end_input();
        EXPECT_EQ(s.finish(), 1) << s.output;
        EXPECT_NE(s.output.find("0x0000000a"), std::string::npos) << s.output;
        EXPECT_NE(s.output.find("Input line too long\n"), std::string::npos) << s.output;
        EXPECT_EQ(s.output.find("0x0000000b"), std::string::npos) << s.output;
        // 13 was typed, not in the script: after the failure no prompt may read it.
        EXPECT_EQ(s.output.find("0x0000000d"), std::string::npos) << s.output;
    }
    // So does a failing command of zelsd.ini; the -script file still runs.
    zel_test::write_text(dir / "home/zelsd.ini", "break @end\n");
    zel_test::write_text(dir / "p.cmd", "print 9\n");
    for (const char *script : {"", "p.cmd"}) {
        std::vector<std::string> args{"-zelulate", "hello.elf"};
        // An empty name stands for the run without -script. Otherwise the pair goes in front, so
        // that the image stays the last word.
        if (*script) args.insert(args.begin(), {"-script", script});
        Session s(zelsd, args, dir.string(), env(), false);
        s.type("print 8\n");
        s.end_input();
        EXPECT_EQ(s.finish(), 1) << script << "\n" << s.output;
        EXPECT_NE(s.output.find("Error: Name not found: end\n"), std::string::npos) << s.output;
        EXPECT_EQ(s.output.find("0x00000008"), std::string::npos) << "no prompt after a failed start-up file";
        // Both sides are truth values: the 9 must be printed when p.cmd was given and must be
        // missing when it was not.
        EXPECT_EQ(s.output.find("0x00000009") != std::string::npos, *script != 0) << s.output;
    }
}

TEST_F(Zelsd, StartUpFilesAndTypedLines) {
    zel_test::write_text(dir / "home/zelsd.ini", "print 1\n");
    zel_test::write_text(dir / "s.cmd", "print 2\r\n");
    std::string l198 = "print 3";
    // A typed line may hold 198 characters and one of 199 is refused, a lower limit than the 499
    // of a command file.
    l198.resize(198, ' ');
    std::string l199 = "print 4";
    l199.resize(199, ' ');
    // Among the typed lines are one that starts with "|", which is neither run nor shown, an empty
    // one, one that ends in "\r" and one with a zero byte. The length 6 keeps that byte, where the
    // plain literal would end at it.
    Result r = run({"-zelulate", "-script", "s.cmd"},
                   l198 + "\n" + l199 + "\n|print 5\n\nprint 6\r\n" + std::string("pr\0int", 6) + "\n!echo hi\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t one = r.out.find("0x00000001"), two = r.out.find("0x00000002");
    EXPECT_NE(one, std::string::npos) << r.out;
    // zelsd.ini runs before the -script file.
    EXPECT_LT(one, two) << r.out;
    EXPECT_NE(r.out.find("0x00000003"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0x00000004"), std::string::npos) << r.out;
    // Only the line of 199 characters is refused, and the session goes on with the lines after it.
    EXPECT_EQ(count(r.out, "Input line too long\n"), 1u) << r.out;
    EXPECT_EQ(r.out.find("0x00000005"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("print 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0x00000006"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zelsd: hi\n"), std::string::npos) << r.out;

    // A script that quits ends the session with 0; the loop never reads.
    zel_test::write_text(dir / "q.cmd", "print 7\nquit\n");
    r = run({"-zelulate", "-script", "q.cmd"}, "print 8\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("0x00000007"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0x00000008"), std::string::npos) << r.out;

    // The end of the input without a terminal ends the session.
    r = run({"-zelulate"}, "print 9\n");
    EXPECT_EQ(r.status, 0);
    // The prompt had been printed when the input ended, so a line end follows it before
    // "Quitting". This is a normal end, with status 0.
    EXPECT_NE(r.out.find("0x00000009\nzelsd: \nQuitting\n"), std::string::npos) << r.out;
}

TEST_F(Zelsd, ProfileIdentityAndAci) {
    zel_test::write_text(dir / "prof.s",
                         "        AREA    prog, CODE, READONLY\n        ENTRY\n"
                         "main    LDR     sp, =0x40000\n        BL      work\n"
                         "        MOV     r0, #0x18\n        LDR     r1, =0x20026\n"
                         "        SWI     0x123456\n        LTORG\nwork    MOV     pc, lr\n"
                         "        AREA    |data|, DATA\n        EXPORT  _RW_Limit\n"
                         "_RW_Limit DCD   0\n        END\n");
    assemble("prof");
    shell("'" + kBin + "/zellink' -elf -o prof.elf prof.o");
    // The order matters: the image is loaded for a call graph, profiling is on before go, and the
    // file is written after the run.
    Result r = run({"-zelulate"}, "load/callgraph prof.elf\nprofon\ngo\nprofwrite prof.out\naci x\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // aci needs a command text: -3, the syntax error.
    EXPECT_NE(r.out.find("zelsd: Error: Syntax error in command\nSyntax: aci <command>\n"), std::string::npos) << r.out;
    const std::string profile = zel_test::read_text(dir / "prof.out");
    const size_t chunk = profile.find("PR_IDFN");
    // An ASSERT, since the next search starts at this place: the version text must come after the
    // chunk's name and not just somewhere in the file.
    ASSERT_NE(chunk, std::string::npos) << r.out;
    EXPECT_NE(profile.find("ZEL Source-level Debugger vsn 4.60 (ZEL Ltd OVK2.51) [Build number 128]", chunk),
              std::string::npos);
}

TEST_F(Zelsd, InterruptStopsAGoAndThePromptReturns) {
    // The program says it runs, then spins: the interrupt comes once it has spoken.
    zel_test::write_text(dir / "spin.s",
                         "        AREA    prog, CODE, READONLY\n        ENTRY\n"
                         "main    MOV     r0, #4\n        ADR     r1, text\n        SWI     0x123456\n"
                         "spin    B       spin\n"
                         "text    DCB     \"running\", 10, 0\n        END\n");
    assemble("spin");
    shell("'" + kBin + "/zellink' -elf -o spin.elf spin.o");
    // Needs a Session of its own: run types everything at once and could not send a signal in the
    // middle.
    Session s(zelsd, {"-zelulate", "spin.elf"}, dir.string(), env(), false);
    ASSERT_TRUE(s.wait_for("zelsd: ")) << s.output;
    s.type("go\n");
    ASSERT_TRUE(s.wait_for("running\n")) << s.output;
    s.signal(SIGINT);
    // Assembler units have line data, so the stop names the source line.
    ASSERT_TRUE(s.wait_for("Interrupted at #spin line 6 of spin.s\n    6 spin")) << s.output;
    // Typed only after the stop was reported, so these lines are read at the new prompt and not
    // while the program runs.
    s.type("print 7\nquit\n");
    EXPECT_EQ(s.finish(), 0);
    EXPECT_NE(s.output.find("zelsd: 0x00000007\n"), std::string::npos) << s.output;
}

TEST_F(Zelsd, PauseTakesOneKeyOnTheTerminal) {
    zel_test::write_text(dir / "p.cmd", "pause Press a key\nprint 8\n");
    // The last argument asks for a terminal, because pause takes a single key from it.
    Session s(zelsd, {"-zelulate"}, dir.string(), env(), true);
    ASSERT_TRUE(s.wait_for("zelsd: ")) << s.output;
    s.type("obey p.cmd\n");
    ASSERT_TRUE(s.wait_for("Press a key")) << s.output;
    // No line end follows: one key must be enough to go on.
    s.type("x");
    ASSERT_TRUE(s.wait_for("0x00000008")) << s.output;
    const size_t first = s.output.find("Press a key");
    // "Press a key" has 11 characters, so the twelfth is the line end. An echoed key would stand
    // there as "x".
    EXPECT_EQ(s.output.substr(first, 12), "Press a key\n") << "the key is not echoed: " << s.output;
    s.type("obey p.cmd\n");
    ASSERT_TRUE(s.wait_for("Press a key", 2)) << s.output;
    // Esc at the second pause must drop the rest of p.cmd. The typed line after it is then read at
    // the prompt.
    s.type("\x1b");
    s.type("print 9\n");
    ASSERT_TRUE(s.wait_for("0x00000009")) << s.output;
    // Counted after the 9 has come, when a second 8 from the file would already have been printed.
    // The one match is from the first run.
    EXPECT_EQ(count(s.output, "0x00000008"), 1u) << "Esc closed the command file: " << s.output;
    // Closing the input does nothing on a terminal, so the session has to be told to quit before
    // finish waits for it.
    s.type("quit\n");
    EXPECT_EQ(s.finish(), 0) << s.output;
    EXPECT_NE(s.output.find("Quitting"), std::string::npos) << s.output;
}

// The simulator offers no channel: ccout's file is kept, none is made.
TEST_F(Zelsd, ARefusedChannelLeavesTheFilesAsTheyWere) {
    zel_test::write_text(dir / "keep.out", "the user's words\n");
    // Opening keep.out for writing before asking the target would have emptied it, and new.out
    // would have been made. The three refusals are for two ccout commands and one ccin.
    Result r = run({"-zelulate"}, "ccout keep.out\nccout new.out\nccin keep.out\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(r.out, "Error: Not implemented by the target\n"), 3u) << r.out;
    EXPECT_EQ(zel_test::read_text(dir / "keep.out"), "the user's words\n");
    EXPECT_FALSE(fs::exists(dir / "new.out"));
}

TEST_F(Zelsd, MainJobOfTheReadme) {
    // The build reached through /home, as a clone in a home folder is: every
    // path the job hands kivbuild begins with "/h".
    if (!fs::is_directory("/home")) GTEST_SKIP() << "no /home on this host";
    // "/home/.." is the root again, so this names the same build folder with a path that starts
    // with "/h".
    const fs::path build = "/home/.." + fs::path(ZEL_BIN_DIR).parent_path().string();
    // Runs the example's script, not zelsd, from the source folder and with the environment
    // unchanged.
    Session s(ZEL_SOURCE_DIR "/examples/run.sh", {build.string()}, ZEL_SOURCE_DIR, {}, false);
    s.end_input();
    EXPECT_EQ(s.finish(), 0) << s.output;
    const std::string &out = s.output;
    // The script's headings cut the output into parts: first build, second build, build after a
    // change, debugger. Each check below looks in its own part, so a command of one build cannot
    // count for another.
    const size_t second = out.find("--- second build"), third = out.find("--- a source changes"),
                 debug = out.find("--- zelsd debugs");
    ASSERT_NE(debug, std::string::npos) << out;
    // The first build assembles all three sources, the second none, and the third only table.s,
    // the one that was changed.
    EXPECT_EQ(count(out.substr(0, second), "zelasm -MD- -g -dwarf2"), 3u) << out;
    EXPECT_EQ(count(out.substr(second, third - second), "zelasm"), 0u) << out;
    EXPECT_EQ(count(out.substr(third, debug - third), "zelasm -MD-"), 1u) << out;
    EXPECT_NE(out.substr(third, debug - third).find("table.s"), std::string::npos) << out;
    const std::string session = out.substr(debug);
    EXPECT_EQ(session.find("Error"), std::string::npos) << session;
    for (const char *piece :
         {"zelsd: break 18(main.s)\n",
          // The source's name as the build gave it to the assembler.
          "zelsd: go\nStopped at breakpoint 1 at #main line 18 of ",
          "/main.s\n   18         MOV     r4, r0                  ; the version doubled\n",
          "zelsd: step\nStep done at #main line 19 of ",
          "/main.s\n   19         ADR     r1, console             ; open the console for writing\n",
          "zelsd: registers\n", "r4 = 0x00000006", "pc = 0x0000801c", "zelsd: backtrace\n#main line 19 of ",
          "zelsd: examine @greet, +32\n0x0000808c: 0x6c6c6548 0x7266206f 0x5a206d6f 0x61206c65   "
          "\"Hello from Zel a\"\n",
          "Hello from Zel and Quill\n", "Program finished", "Quitting\n"}) {
        // Each piece may stand anywhere in the session, as their order is not checked. The step
        // carries out "MOV r4, r0", which is why r4 shows 6 afterwards.
        EXPECT_NE(session.find(piece), std::string::npos) << piece << "\n" << session;
    }
}

}  // namespace
