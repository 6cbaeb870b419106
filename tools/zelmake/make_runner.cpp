/*
 * Starts a command as a child process, waits for it and folds the outcome into a run_result. Both
 * run methods share one helper and differ in whether a shell or the program itself is started.
 */
#include "make_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace zelmake {

static run_result spawn_and_wait(const char *file, const std::vector<std::string> &args, bool search_path) {
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    // The argument array must end in a null pointer. The others point into args, which outlives
    // the call.
    argv.push_back(nullptr);
    // Text still buffered here would otherwise appear after the child's output.
    std::fflush(stdout);
    std::fflush(stderr);
    run_result r;
    pid_t pid;
    int rc = search_path ? posix_spawnp(&pid, file, nullptr, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, file, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        r.error = rc;
        return r;
    }
    r.started = true;
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            r.status = 1;
            return r;
        }
    }
    // Death by a signal becomes 128 plus its number, so signal 9 gives 137.
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    else r.status = 128 + (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
    return r;
}

run_result spawn_runner::run_shell(const std::string &line) {
    return spawn_and_wait("/bin/sh", {"/bin/sh", "-c", line}, false);
}

run_result spawn_runner::run_direct(const std::vector<std::string> &words) {
    // There is no words[0] to start, so an empty command counts as success.
    if (words.empty()) return run_result{true, 0, 0};
    return spawn_and_wait(words[0].c_str(), words, true);
}

bool spawn_runner::set_env(const std::string &name, const std::string &value) {
    // setenv copies both texts, so later definitions cannot overwrite
    // earlier ones through a shared buffer.
    if (value.empty()) return unsetenv(name.c_str()) == 0;
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace zelmake
