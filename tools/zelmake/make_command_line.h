// zelmake's command line: options, macro definitions and targets.
#pragma once

#include "make_disk.h"
#include "make_runner.h"

#include <cstdio>

namespace zelmake {

// Runs zelmake over the given disk and runner, printing on out and err;
// returns the exit status.
int make_main(int argc, const char *const *argv, make_disk &disk, make_runner &runner, std::FILE *out = stdout,
              std::FILE *err = stderr);

// The help text for the program name.
void make_help(std::FILE *out, const char *program);

}  // namespace zelmake
