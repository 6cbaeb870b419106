// The build engine: brings a target of a project up to date for one or
// more variants, ordering the build steps by their depth in the step graph
// and running the steps that are out of date.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kiv_build_ctx.h"
#include "kiv_project.h"

// Builds the target (a file entry, or a variable entry whose value names
// the target) for the variants of `variants` (-1: all). Answers 0, the
// return code of the last failing command line, or -1. The build reaches
// the file system through `disk` (none: the real disk).
int kiv_build(kiv_project *project, kiv_entry *target, uint32_t variants, uint32_t flags, kiv_message_callback callback,
              void *user, kiv_disk *disk = nullptr);

// Whether the target's output is up to date for the lowest variant of
// `variants`: -1 no such target, no step makes it, or no step graph; 0 up
// to date; 1 out of date; 2 older than the project's settings. Sends no
// messages and runs nothing.
int kiv_check_target(kiv_project *project, kiv_entry *target, uint32_t variants, kiv_disk *disk = nullptr);

// The command-line driver: options, project, variant, targets, save.
// With a callback it is a top-level build and `user` goes back to the
// callback; without one, `user` is the parent build's context (none: a
// build that reports nothing), whose disk a sub-build uses too. Answers 0,
// -1 or the last failing result.
int kiv_build_main(int argc, char **argv, void *unused, kiv_message_callback callback, void *user);

// --- services of the engine ---------------------------------------------

// The listed file that a target name names, following the expansions of
// references in the variant's and the project's scopes (at most 10 times).
kiv_entry *kiv_resolve_target(kiv_project *project, const char *name, kiv_entry *variant);

// Seconds of the run-time clock corrected by the file system's clock to
// whole minutes (measured once per process).
uint32_t kiv_current_build_clock();

// Runs one command line of a step (the chain is the step's scope chain).
// Answers 0; the program's exit code or the tool's result; -1 could not
// start or a sub-build failed; -2 or -3 a redirection file could not be
// opened; -4 stopped by the host.
int kiv_run_command(kiv_build_ctx *ctx, kiv_step *step, kiv_command *command, kiv_chain chain);
// The words of a text as a command line splits them (quotes group, a
// redirection sign is a word of its own).
std::vector<std::string> kiv_split_words(const std::string &text);
