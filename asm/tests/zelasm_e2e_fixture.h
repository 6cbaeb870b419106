// End-to-end fixture: runs build/bin/zelasm as a child process in a
// temporary directory.
#ifndef ZEL_ASM_TESTS_ZELASM_E2E_FIXTURE_H
#define ZEL_ASM_TESTS_ZELASM_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tev_reader.h"

// Runs the assembler binary as a user would and hands its exit status, output and object file back
// to the test. Every test gets a fresh directory, which is also the child's working directory, so
// sources and objects go by relative names. assemble chains the steps: write the source, run the
// program, then decode the object through read_tev. The child inherits this process's environment.
extern char **environ;

namespace fs = std::filesystem;
using tev_test::read_file;

namespace {

// status is the exit code, or -1 if the child did not exit normally; out mixes stdout and stderr.
struct RunResult {
    int status;
    std::string out;
};

class ZelasmE2E : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char name[] = "/tmp/zelasm_e2e_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text) {
        fs::create_directories((dir / name).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a child reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    bool exists(const std::string &name) { return fs::exists(dir / name); }

    RunResult run(std::vector<std::string> args) {
        std::string program = std::string(ZEL_BIN_DIR) + "/zelasm";
        std::vector<char *> argv;
        argv.push_back(program.data());
        // argv points into args and program, which must stay unchanged until the spawn.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string out = (dir / "stdout.txt").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Applies before the program is started, so ZEL_BIN_DIR has to be an absolute path.
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the open: it copies descriptor 1, which by then is the output file.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        int status = 0;
        // Waits for the child to end, so that the output read below is complete.
        waitpid(pid, &status, 0);
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
    }

    tev_test::TevObject tev(const std::string &name) { return tev_test::read_tev(read_file((dir / name).string())); }

    // Assembles one source; expects success.
    tev_test::TevObject assemble(const std::string &text, std::vector<std::string> extra = {}) {
        write("t.s", text);
        // Options come first, then source and object. Repeated calls in a test overwrite both
        // files.
        extra.push_back("t.s");
        extra.push_back("t.o");
        RunResult r = run(extra);
        EXPECT_EQ(r.status, 0) << r.out;
        return tev("t.o");
    }
};

}  // namespace

#endif
