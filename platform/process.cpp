/*
 * Starts child processes with posix_spawnp and collects them with waitpid. A caller makes a pipe
 * with open_pipe, passes one end to spawn_child in a child_stdio, closes its own copy of that end,
 * then either reads the other to its end and calls wait_child, or leaves both jobs to drain_later.
 * A pid is to be waited for once, by one of these ways.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace zel {

namespace {

// Sets child handle `target` from the description `fd`.
int add_handle(posix_spawn_file_actions_t *fa, int fd, int target) {
    if (fd == child_inherit) return 0;
    if (fd == child_none)
        return posix_spawn_file_actions_addopen(fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    // The duplicate does not carry close-on-exec, so a pipe end from open_pipe stays open in the
    // child as `target` while its original number closes at exec.
    return posix_spawn_file_actions_adddup2(fa, fd, target);
}

}  // namespace

int spawn_child(const char *const *argv, const child_stdio &io, pid_t *pid) {
    if (!argv || !argv[0] || !*argv[0]) return ENOENT;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    int err = posix_spawn_file_actions_init(&fa);
    if (err) return err;
    err = posix_spawnattr_init(&attr);
    if (err) {
        posix_spawn_file_actions_destroy(&fa);
        return err;
    }
    // From here each step runs only while err is 0: the first failure is the one reported, and
    // both destroy calls are still reached.
    if (!err) err = add_handle(&fa, io.in, 0);
    if (!err) err = add_handle(&fa, io.out, 1);
    if (!err) err = add_handle(&fa, io.err, 2);

    // The child starts with a clean signal state whatever the host did to its own.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so they are set back to their default action
    // explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the default set stored above would have no effect.
    if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!err) err = posix_spawnp(pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return err;
}

int wait_child(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // For example a pid that was already reaped: waitpid fails with ECHILD.
    if (r != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void reap_child_later(pid_t pid) {
    std::thread([pid] { wait_child(pid); }).detach();
}

void drain_later(int fd, pid_t pid) {
    std::thread([fd, pid] {
        char buf[64];
        // The end comes only when every write end is closed, so the caller must close its own copy
        // or this thread never finishes.
        while (read_retry(fd, buf, sizeof buf) > 0) {}
        close(fd);
        if (pid > 0) wait_child(pid);
    }).detach();
}

int open_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

long read_retry(int fd, void *buf, unsigned long size) {
    ssize_t n;
    do {
        n = read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return long(n);
}

}  // namespace zel
