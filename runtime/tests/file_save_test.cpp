// Saves through a temporary beside the target: the old file survives a
// failed or killed save, and no temporary is left behind.
#include "file_save.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmake/test_files.h"

namespace fs = std::filesystem;

namespace {

struct FileSave : ::testing::Test {
    fs::path dir, target, temp;
    FileSave() {
        char tmpl[] = "/tmp/file_save_XXXXXX";
        dir = mkdtemp(tmpl);
        target = dir / "kept.dat";
        temp = dir / "kept.dat.tmp";
        std::ofstream(target) << "old";
    }
    ~FileSave() override { fs::remove_all(dir); }
};

TEST_F(FileSave, CommitReplacesAbandonKeeps) {
    EXPECT_EQ(zel::save_file(target, temp, "new", 3), 0);
    EXPECT_EQ(zel_test::read_text(target), "new");
    EXPECT_FALSE(fs::exists(temp));
    {
        zel::file_save save(target, temp);
        FILE *f = save.open();
        ASSERT_NE(f, nullptr);
        std::fputs("half", f);
    }  // not committed
    EXPECT_EQ(zel_test::read_text(target), "new");
    EXPECT_FALSE(fs::exists(temp));
}

// What a killed save left goes first, and a link put in its place is
// replaced, not followed.
TEST_F(FileSave, LeftOverTemporaryIsReplacedNotFollowed) {
    fs::path victim = dir / "victim";
    std::ofstream(victim) << "victim";
    fs::create_symlink(victim, temp);
    EXPECT_EQ(zel::save_file(target, temp, "new", 3), 0);
    EXPECT_EQ(zel_test::read_text(victim), "victim");
    EXPECT_EQ(zel_test::read_text(target), "new");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
}

TEST_F(FileSave, ADeviceIsWrittenInPlace) {
    fs::path full = dir / "full";
    fs::create_symlink("/dev/full", full);
    EXPECT_NE(zel::save_file(full, dir / "full.tmp", "x", 1), 0);
    EXPECT_TRUE(fs::is_symlink(full));
    EXPECT_EQ(zel::save_file("/dev/null", dir / "null.tmp", "x", 1), 0);
    EXPECT_FALSE(fs::exists(dir / "full.tmp"));
}

// A termination signal in the middle of a save removes the temporary and
// then ends the program as it would have.
TEST_F(FileSave, TerminationSignalsRemoveTheTemporary) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        pid_t pid = fork();
        if (pid == 0) {
            zel::file_save save(target, temp);
            FILE *f = save.open();
            if (!f || std::fputs("half", f) < 0 || std::fflush(f) != 0 || !fs::exists(temp)) _exit(3);
            raise(sig);
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig << " " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(fs::exists(temp)) << sig;
        EXPECT_EQ(zel_test::read_text(target), "old") << sig;
    }
    // Outside a save the program's own handling is back.
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
