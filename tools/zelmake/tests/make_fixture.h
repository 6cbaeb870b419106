// Test doubles for zelmake: a runner that records command lines instead
// of running them, and a harness that runs make_main on an in-memory disk.
#pragma once

#include "make_command_line.h"
#include "make_disk.h"
#include "make_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelmake {

struct recording_runner : make_runner {
    std::vector<std::string> lines;                     // shell lines as given, direct runs as "direct: words"
    std::function<int(const std::string &)> status_of;  // exit status of a line (0 when unset)
    std::set<std::string> unstartable;                  // programs that cannot be run directly
    std::map<std::string, std::string> env;

    run_result run_shell(const std::string &line) override {
        lines.push_back(line);
        return run_result{true, 0, status_of ? status_of(line) : 0};
    }
    run_result run_direct(const std::vector<std::string> &words) override {
        if (unstartable.count(words[0])) return run_result{false, ENOENT, 0};
        std::string joined;
        for (const std::string &w : words) joined += (joined.empty() ? "" : " ") + w;
        lines.push_back("direct: " + joined);
        return run_result{true, 0, status_of ? status_of(joined) : 0};
    }
    bool set_env(const std::string &name, const std::string &value) override {
        env[name] = value;
        return true;
    }
};

// One run of make_main on a makefile held in memory.
struct make_run {
    memory_disk disk;
    recording_runner runner;
    std::string out, err;

    int run(const std::string &makefile, std::vector<std::string> args = {}) {
        disk.texts["Makefile"] = makefile;
        std::vector<const char *> argv{"zelmake"};
        for (const std::string &a : args) argv.push_back(a.c_str());
        char *obuf = nullptr, *ebuf = nullptr;
        size_t olen = 0, elen = 0;
        std::FILE *o = open_memstream(&obuf, &olen);
        std::FILE *e = open_memstream(&ebuf, &elen);
        int status = make_main(static_cast<int>(argv.size()), argv.data(), disk, runner, o, e);
        std::fclose(o);
        std::fclose(e);
        out.assign(obuf, olen);
        err.assign(ebuf, elen);
        std::free(obuf);
        std::free(ebuf);
        return status;
    }
};

}  // namespace zelmake
