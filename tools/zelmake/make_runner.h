// Process seam of zelmake: how a command line reaches the host. The real
// runner spawns processes; tests may record the lines instead.
#pragma once

#include <string>
#include <vector>

namespace zelmake {

// Result of starting a command.
struct run_result {
    bool started = false;  // false: the program could not be run at all
    int error = 0;         // errno when not started
    int status = 0;        // the command's exit status (non-zero also for a signal)
};

// Runs commands on behalf of the maker.
struct make_runner {
    virtual ~make_runner() = default;
    // Runs the line through the command processor.
    virtual run_result run_shell(const std::string &line) = 0;
    // Runs the program named by words[0] with the words as its arguments.
    virtual run_result run_direct(const std::vector<std::string> &words) = 0;
    // Sets an environment variable for later commands; false on failure.
    virtual bool set_env(const std::string &name, const std::string &value) = 0;
};

// Spawns real processes with posix_spawn, /bin/sh -c for the shell.
struct spawn_runner : make_runner {
    run_result run_shell(const std::string &line) override;
    run_result run_direct(const std::vector<std::string> &words) override;
    bool set_env(const std::string &name, const std::string &value) override;
};

// Runs nothing and reports success: for reading and checking makefiles
// without side effects.
struct null_runner : make_runner {
    run_result run_shell(const std::string &) override { return {true, 0, 0}; }
    run_result run_direct(const std::vector<std::string> &) override { return {true, 0, 0}; }
    bool set_env(const std::string &, const std::string &) override { return true; }
};

}  // namespace zelmake
