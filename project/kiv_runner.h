// The tool runner: binds tool shared objects by name and keeps them for
// the life of the process, drives a tool through its entry table for one
// build step, starts other programs as child processes with redirected
// handles and captured output, and creates build directories.
#pragma once
#include <cstdint>

#include <string>

#include "kiv_build_ctx.h"
#include "kiv_project.h"
#include "tool_entry.h"

// The tool's table, or none when its shared object or its toolinit export
// is missing (the tool then runs as a program). A tool name served by a
// library that is already bound shares that library's table.
tool_entry_table *kiv_load_tool(const char *tool, const char *dll_path);
// Non-zero: finalises and unloads every bound tool; 0: only forgets them.
void kiv_unload_tools(int release);

// Runs a tool step in process: poll, new options, the installation
// settings, the "config$<tool>" setting of each scope of the chain
// (innermost first, ending with none) from the outermost inward, ".echo"
// when the build echoes, run, delete options. Answers the run's result;
// -4 when the host stopped the build at the poll; -1 when the tool could
// not make its options (a message says so).
int kiv_run_tool(kiv_build_ctx *ctx, const tool_entry_table *table, const char *tool, int argc, char **argv,
                 kiv_var_scope *const *chain);
// The name of a tool's settings variable: "config$" and the tool's name,
// or "config$" alone for names of 65 characters or more.
std::string kiv_config_name(const char *tool);

// The callback a tool's run entry gets; its user pointer is the build context.
extern "C" int32_t kiv_tool_relay(void *ctx, int32_t code, const void *record);

struct kiv_redirect {
    const char *input;   // none: no input redirection
    const char *output;  // none: no output redirection
};

// Answers non-zero to stop the capture; the text is valid during the call only.
typedef int (*kiv_line_callback)(void *user, const char *line);

// Starts argv (ending with none), waits for it and answers its exit status;
// -1 it could not be started or its status read, -2 the input file cannot
// be opened, -3 the output file cannot be opened, -4 the line callback
// stopped the capture (the program is left running and its output drained).
int kiv_run_program(const char *const *argv, const kiv_redirect *files, int append, kiv_line_callback callback,
                    void *user);
// Starts argv without waiting or capturing: 0, or -1, -2, -3 as above.
int kiv_spawn_program(const char *const *argv, const kiv_redirect *files, int append);

// Creates the directory and any missing parents: 0, or the error number
// (EEXIST when a file that is no directory is in the way).
int kiv_mkdirs(const char *path);

// Cuts captured output into lines: a line ends at CR or LF, or after 150
// characters without an end; empty lines are dropped.
class kiv_line_cutter {
  public:
    static constexpr size_t max_line = 150;
    static constexpr size_t piece = 64;  // most bytes taken at a time
    // Takes at most `piece` bytes; answers the first non-zero answer of `emit`.
    template <class Emit>
    int feed(const char *data, size_t n, Emit &&emit);
    template <class Emit>
    int finish(Emit &&emit);

  private:
    char buf_[216];
    size_t count_ = 0;
    template <class Emit>
    int pass(size_t len, size_t skip, Emit &&emit);
};

template <class Emit>
int kiv_line_cutter::pass(size_t len, size_t skip, Emit &&emit) {
    int r = 0;
    if (len) {
        char line[max_line + 1];
        __builtin_memcpy(line, buf_, len);
        line[len] = 0;
        r = emit(static_cast<const char *>(line));
    }
    count_ -= len + skip;
    __builtin_memmove(buf_, buf_ + len + skip, count_);
    return r;
}

template <class Emit>
int kiv_line_cutter::feed(const char *data, size_t n, Emit &&emit) {
    if (n > piece) n = piece;
    __builtin_memcpy(buf_ + count_, data, n);
    count_ += n;
    for (;;) {
        size_t i = 0;
        while (i < count_ && i < max_line && buf_[i] != '\r' && buf_[i] != '\n') ++i;
        int r;
        if (i < count_ && i < max_line) r = pass(i, 1, emit);
        else if (i == max_line) r = pass(max_line, 0, emit);
        else return 0;
        if (r) return r;
    }
}

template <class Emit>
int kiv_line_cutter::finish(Emit &&emit) {
    return count_ ? pass(count_, 0, emit) : 0;
}
