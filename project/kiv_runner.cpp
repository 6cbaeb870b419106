/*
 * Runs build tools inside the process through a table of function pointers, and other programs as
 * children. Tables come from shared libraries and are kept in a process-wide list under one lock,
 * so a name bound once is answered from the list until the list is emptied. An in-process run gets
 * a fresh option table and sends its messages through kiv_tool_relay. A child run opens its
 * redirections first, then either waits or hands the child on to be reaped later.
 */
#include "kiv_runner.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/dynlib.h"
#include "platform/process.h"

namespace {

// One bound tool name; the list is process-wide, newest first.
struct kiv_tool_record {
    kiv_tool_record *next;
    std::string tool;
    // Keeps a null path apart from an empty one, since both leave path empty.
    bool has_path;
    std::string path;
    // Set only in the record whose load called the init function, so finalise runs once per table.
    toolinit_function toolinit;  // none when the table is shared with an older record
    tool_entry_table *table;
    void *module;
};

kiv_tool_record *tool_list = nullptr;
std::mutex tool_list_lock;

bool same_path(const kiv_tool_record &r, const char *path) {
    if (!path || !r.has_path) return !path && !r.has_path;
    return strcasecmp(r.path.c_str(), path) == 0;
}

}  // namespace

// Answers null when the library, its init symbol or its table is missing; no record is made then,
// so the next call tries again.
tool_entry_table *kiv_load_tool(const char *tool, const char *dll_path) {
    if (!tool) return nullptr;
    std::lock_guard<std::mutex> hold(tool_list_lock);
    for (kiv_tool_record *r = tool_list; r; r = r->next)
        if (strcasecmp(r->tool.c_str(), tool) == 0 && same_path(*r, dll_path)) return r->table;

    void *module = zel::dl_load(dll_path ? dll_path : tool);
    if (!module) return nullptr;
    auto init = reinterpret_cast<toolinit_function>(zel::dl_symbol(module, kiv_toolinit_name));
    if (!init) {
        zel::dl_free(module);
        return nullptr;
    }
    tool_entry_table *table = nullptr;
    toolinit_function called = nullptr;
    // Two names or paths can lead to the same library and so to the same init address; the table
    // made first is then reused and init is not called again.
    for (kiv_tool_record *r = tool_list; r && !table; r = r->next)
        if (r->toolinit == init) table = r->table;
    if (!table) {
        table = init();
        called = init;
        if (!table) {  // a tool that cannot give its table is run as a program
            zel::dl_free(module);
            return nullptr;
        }
    }
    tool_list =
        new kiv_tool_record{tool_list, tool, dll_path != nullptr, dll_path ? dll_path : "", called, table, module};
    return table;
}

void kiv_unload_tools(int release) {
    std::lock_guard<std::mutex> hold(tool_list_lock);
    // Records sharing a table are newer than the one that made it, so this order drops them first
    // and finalises last, while the library is still loaded. With release zero only the records
    // go.
    while (kiv_tool_record *r = tool_list) {
        tool_list = r->next;
        if (release) {
            if (r->toolinit && r->table->finalise) r->table->finalise(r->table);
            // Every record holds its own reference to the library.
            zel::dl_free(r->module);
        }
        delete r;
    }
}

// ---- Running a tool in process ----

namespace {

int send(kiv_build_ctx *ctx, int32_t code, const void *record) {
    return ctx->callback ? ctx->callback(ctx->user, code, record) : 0;
}

}  // namespace

// A name of 64 characters is still appended; from 65 on the result is plain "config$".
std::string kiv_config_name(const char *tool) {
    std::string name = "config$";
    if (strlen(tool) < 65) name += tool;
    return name;
}

// The chain is an array ended by a null pointer, and may itself be null. A non-zero poll answers
// -4 before an option table exists.
int kiv_run_tool(kiv_build_ctx *ctx, const tool_entry_table *table, const char *tool, int argc, char **argv,
                 kiv_var_scope *const *chain) {
    if (kiv_poll(ctx) != 0) return -4;
    toolenv *options = table->toolenv_new ? table->toolenv_new() : nullptr;
    if (!options) {
        std::string text = std::string("Tool '") + tool + "' could not create its option table";
        kiv_message m{tool, nullptr, text.c_str(), kiv_severity_error, kiv_no_column, -1, -1};
        send(ctx, kiv_msg_message, &m);
        return -1;
    }
    if (table->merge) {
        table->merge(options, "*");
        std::string name = kiv_config_name(tool);
        size_t n = 0;
        while (chain && chain[n]) ++n;
        // Merges from the far end, so chain[0] comes last: with two scopes the order is "*",
        // chain[1], chain[0].
        for (size_t i = n; i-- > 0;)
            if (kiv_entry *v = kiv_find_var(chain[i], name.c_str()))
                if (const char *text = kiv_value(v)) table->merge(options, text);
    }
    if (ctx->flags & kiv_build_echo) toolenv_set(options, ".echo", "=-echo");
    int result = table->run ? table->run(argc, argv, options, kiv_tool_relay, ctx) : -1;
    if (table->toolenv_delete) table->toolenv_delete(options);
    // An exception caught in the relay is thrown again only here, after the tool has returned and
    // its options are deleted. The exchange clears it so that it is not thrown twice.
    if (ctx->pending) std::rethrow_exception(std::exchange(ctx->pending, nullptr));
    return result;
}

// ---- Child processes ----

namespace {

// Descriptors of one start, closed on every path.
struct Handles {
    int in = -1, out = -1, pipe_read = -1, pipe_write = -1;
    ~Handles() {
        for (int fd : {in, out, pipe_read, pipe_write})
            if (fd >= 0) close(fd);
    }
    // Resetting to -1 keeps the destructor from closing a number that may since belong to another
    // descriptor.
    static void drop(int &fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Answers -2 when the input cannot be opened, -3 for the output, and -1 when the pipe or the child
// fails.
int start(const char *const *argv, const kiv_redirect *files, int append, bool capture, Handles &h, pid_t *pid) {
    const char *input = files ? files->input : nullptr;
    const char *output = files ? files->output : nullptr;
    if (input && (h.in = open(input, O_RDONLY | O_CLOEXEC)) < 0) return -2;
    if (output) {
        int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        if ((h.out = open(output, mode, 0666)) < 0) return -3;
    }
    if (capture) {
        int fds[2];
        if (zel::open_pipe(fds) != 0) return -1;
        h.pipe_read = fds[0];
        h.pipe_write = fds[1];
    }
    zel::child_stdio io;
    if (input || output || capture) {
        io.in = input ? h.in : zel::child_none;
        if (capture) {
            // With both an output file and capture, standard output goes to the file and only
            // standard error reaches the callback.
            io.out = output ? h.out : h.pipe_write;
            io.err = h.pipe_write;
        } else {
            io.out = io.err = output ? h.out : zel::child_none;
        }
    }
    int err = zel::spawn_child(argv, io, pid);
    // The child has its own copies now.
    Handles::drop(h.in);
    Handles::drop(h.out);
    // While this process held the write end, reading the pipe would never come to its end.
    Handles::drop(h.pipe_write);
    return err ? -1 : 0;
}

}  // namespace

// Answers a code of start, -4 when the callback stopped the reading, or else what wait_child
// gives.
int kiv_run_program(const char *const *argv, const kiv_redirect *files, int append, kiv_line_callback callback,
                    void *user) {
    Handles h;
    pid_t pid;
    if (int r = start(argv, files, append, callback != nullptr, h, &pid)) return r;
    if (callback) {
        kiv_line_cutter cutter;
        auto emit = [&](const char *line) { return callback(user, line); };
        char buf[kiv_line_cutter::piece];
        long n;
        int stop = 0;
        while (!stop && (n = zel::read_retry(h.pipe_read, buf, sizeof buf)) > 0)
            stop = cutter.feed(buf, size_t(n), emit);
        if (!stop) stop = cutter.finish(emit);
        if (stop) {
            // The program goes on; its output is read away so it never blocks.
            zel::drain_later(h.pipe_read, pid);
            // The descriptor now belongs to the drain, so the destructor must not close it.
            h.pipe_read = -1;
            return -4;
        }
    }
    return zel::wait_child(pid);
}

int kiv_spawn_program(const char *const *argv, const kiv_redirect *files, int append) {
    Handles h;
    pid_t pid;
    if (int r = start(argv, files, append, false, h, &pid)) return r;
    zel::reap_child_later(pid);
    return 0;
}

// Answers 0 or an errno value. For "a/b/c" with only "a" present, the first mkdir gives ENOENT,
// the call for "a/b" creates that, and the second mkdir creates the leaf.
int kiv_mkdirs(const char *path) {
    if (!path || !*path) return ENOENT;
    struct stat st;
    if (stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
    if (mkdir(path, 0777) == 0) return 0;
    int err = errno;
    if (err != ENOENT) return err;
    std::string parent(path);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    size_t slash = parent.rfind('/');
    // A plain name or one directly under the root has no parent left to create, which also ends
    // the recursion.
    if (slash == std::string::npos || slash == 0) return err;
    parent.erase(slash);
    if (int r = kiv_mkdirs(parent.c_str())) return r;
    // Another process may create the directory in the meantime, so EEXIST counts as success.
    if (mkdir(path, 0777) == 0 || errno == EEXIST) return 0;
    return errno;
}
