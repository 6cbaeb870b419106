// Child processes with redirected standard handles, in place of the host's
// process creation: posix_spawn with an argument vector, pipes, waitpid.
#pragma once
#include <sys/types.h>

namespace zel {

// What a child's standard handle is: a descriptor of ours, the parent's own
// handle, or nothing at all (the null device).
constexpr int child_inherit = -1;
constexpr int child_none = -2;

struct child_stdio {
    int in = child_inherit;
    int out = child_inherit;
    int err = child_inherit;
};

// Starts argv[0] (searched on PATH when it has no slash) with the given
// handles. Answers 0 and the process id, or the error number.
int spawn_child(const char *const *argv, const child_stdio &io, pid_t *pid);

// Waits for the child: its exit status, 128 + the signal number when a
// signal ended it, -1 when its status cannot be read.
int wait_child(pid_t pid);

// Reaps the child on a detached thread, so that nobody has to wait for it.
void reap_child_later(pid_t pid);

// Reads and discards `fd` until its end on a detached thread, closes it and
// then reaps the child (pid 0: none), so the child never blocks on a full pipe.
void drain_later(int fd, pid_t pid);

// A pipe whose ends are closed on exec; 0 or the error number.
int open_pipe(int fds[2]);

// read() that retries after interruption by a signal.
long read_retry(int fd, void *buf, unsigned long size);

}  // namespace zel
