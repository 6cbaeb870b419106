/*
 * Runs real shell commands to check output capture, exit and signal statuses, start errors and the
 * close-on-exec flag of pipes. Each child that starts is waited for in its test.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Returns only when every write end is closed, so the caller closes its own first.
std::string read_all(int fd) {
    std::string out;
    char buf[64];
    long n;
    while ((n = zel::read_retry(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

TEST(Process, CapturesOutputAndExitStatusThroughAPipe) {
    int fds[2];
    ASSERT_EQ(zel::open_pipe(fds), 0);
    // Arguments go through as they are: no shell splits them again.
    const char *argv[] = {"sh", "-c", "printf '%s|' \"$@\"; echo err >&2; exit 3", "sh", "a b", "'c'", nullptr};
    zel::child_stdio io;
    io.in = zel::child_none;
    io.out = fds[1];
    // Both handles share one pipe, so the error text follows the output in the order written.
    io.err = fds[1];
    pid_t pid;
    ASSERT_EQ(zel::spawn_child(argv, io, &pid), 0);
    close(fds[1]);
    EXPECT_EQ(read_all(fds[0]), "a b|'c'|err\n");
    close(fds[0]);
    EXPECT_EQ(zel::wait_child(pid), 3);
}

TEST(Process, MissingProgramIsAnErrorNumber) {
    const char *argv[] = {"/nonexistent/program", nullptr};
    pid_t pid;
    EXPECT_EQ(zel::spawn_child(argv, {}, &pid), ENOENT);
    const char *empty[] = {nullptr};
    // An argument vector without a program is refused before anything is spawned.
    EXPECT_NE(zel::spawn_child(empty, {}, &pid), 0);
}

TEST(Process, SignalledChildGivesSignalStatus) {
    const char *argv[] = {"sh", "-c", "kill -TERM $$", nullptr};
    pid_t pid;
    ASSERT_EQ(zel::spawn_child(argv, {}, &pid), 0);
    // SIGTERM is 15, so the status is 143.
    EXPECT_EQ(zel::wait_child(pid), 128 + 15);
    EXPECT_EQ(zel::wait_child(pid), -1);  // already reaped
}

TEST(Process, PipeEndsAreNotInherited) {
    int fds[2];
    ASSERT_EQ(zel::open_pipe(fds), 0);
    EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(fds[1], F_GETFD) & FD_CLOEXEC);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
