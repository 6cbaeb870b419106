// A tool shared object for tests of the hosts: implements every entry of
// the tool table and does what its arguments say, in order:
//   -report                      each argument and each option as a message
//   -file NAME | -at LINE COL    file and position of the following messages
//   -msg SEVERITY TEXT           a message
//   -dep OBJECT SOURCE           a dependency record
//   -sizes NAME DETAIL C D Z S G a size report
//   -progress                    a progress report
//   -out FILE TEXT               writes TEXT and a line end to FILE
//   -spin                        messages "tick N" until the host stops it
//   -nohandler                   runs without a termination handler
//   -result N                    the run's result
// A stop answers -1 when the termination signal came, else -2.
// Environment: TESTTOOL_LOG (a file that logs toolinit/run/finalise),
// TESTTOOL_INSTALL (installation settings file), TESTTOOL_CONFIGURE (lines
// the "dialog" applies; without it the dialog is cancelled).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_entry.h"

namespace {

volatile sig_atomic_t terminated = 0;

void on_terminate(int) { terminated = 1; }

void log_event(const char *what) {
    const char *log = getenv("TESTTOOL_LOG");
    if (!log) return;
    if (FILE *f = fopen(log, "a")) {
        fprintf(f, "%s\n", what);
        fclose(f);
    }
}

struct Run {
    kiv_message_callback callback = nullptr;
    void *user = nullptr;
    std::string file;
    int32_t line = -1;
    uint16_t column = 0xFFFF;
    bool stopped = false;

    void send(int32_t code, const void *record) {
        if (!stopped && callback(user, code, record) != 0) stopped = true;
    }
    void message(uint16_t severity, const std::string &text) {
        kiv_message m{"testtool", file.empty() ? nullptr : file.c_str(), text.c_str(), severity, column, line, -1};
        send(kiv_msg_message, &m);
    }
};

int32_t tool_finalise(tool_entry_table *) {
    log_event("finalise");
    return 0;
}

int32_t tool_run(int32_t argc, char **argv, toolenv *options, kiv_message_callback callback, void *user) {
    log_event("run");
    Run r;
    r.callback = callback;
    r.user = user;
    bool handler = true;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-nohandler") == 0) handler = false;

    struct sigaction act {
    }, old{};
    terminated = 0;
    if (handler) {
        act.sa_handler = on_terminate;
        sigemptyset(&act.sa_mask);
        sigaction(SIGTERM, &act, &old);
    }
    int32_t result = 0;
    auto arg = [&](int &i) -> const char * { return i + 1 < argc ? argv[++i] : ""; };
    for (int i = 1; i < argc && !r.stopped; ++i) {
        std::string a = argv[i];
        if (a == "-report") {
            for (int k = 0; k < argc; ++k) r.message(0, "arg " + std::to_string(k) + ": " + argv[k]);
            if (options) {
                std::string all;
                toolenv_enumerate(
                    options,
                    [](void *u, const char *key, const char *value) {
                        *static_cast<std::string *>(u) += std::string(key) + value + "\n";
                        return 0;
                    },
                    &all);
                size_t start = 0, end;
                while ((end = all.find('\n', start)) != std::string::npos) {
                    r.message(0, "env " + all.substr(start, end - start));
                    start = end + 1;
                }
            }
        } else if (a == "-file") {
            r.file = arg(i);
        } else if (a == "-at") {
            r.line = atoi(arg(i));
            r.column = uint16_t(atoi(arg(i)));
        } else if (a == "-msg") {
            uint16_t sev = uint16_t(atoi(arg(i)));
            r.message(sev, arg(i));
        } else if (a == "-dep") {
            const char *obj = arg(i);
            kiv_dependency_record d{obj, arg(i)};
            r.send(kiv_msg_dependency, &d);
        } else if (a == "-sizes") {
            kiv_size_report s{};
            s.name = arg(i);
            s.detail = arg(i);
            int32_t *sizes[] = {&s.code, &s.data, &s.zero_init, &s.stack, &s.debug};
            for (int32_t *p : sizes) *p = atoi(arg(i));
            r.send(kiv_msg_sizes, &s);
        } else if (a == "-progress") {
            r.send(kiv_msg_progress, nullptr);
        } else if (a == "-out") {
            const char *name = arg(i);
            const char *text = arg(i);
            FILE *f = fopen(name, "w");
            bool ok = f && fprintf(f, "%s\n", text) >= 0;
            if (f && fclose(f) != 0) ok = false;
            if (!ok) {
                r.message(3, std::string("cannot write ") + name);
                result = 1;
            }
        } else if (a == "-spin") {
            for (int n = 0; n < 1000000 && !r.stopped; ++n) r.message(0, "tick " + std::to_string(n));
        } else if (a == "-result") {
            result = atoi(arg(i));
        }
    }
    if (r.stopped) result = terminated ? -1 : -2;
    if (handler) sigaction(SIGTERM, &old, nullptr);
    return result;
}

toolenv *tool_new() {
    toolenv *t = toolenv_create(16);
    toolenv_set(t, "-cpu", "=ZEL1");
    toolenv_set(t, "-g", "?");
    return t;
}

void tool_delete(toolenv *t) { toolenv_destroy(t); }

int32_t tool_merge(toolenv *t, const char *text) {
    if (strcmp(text, "*") != 0) return toolenv_put_lines(t, text);
    const char *name = getenv("TESTTOOL_INSTALL");
    FILE *f = name ? fopen(name, "r") : nullptr;
    if (!f) return 0;
    std::string all;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    fclose(f);
    return toolenv_put_lines(t, all.c_str());
}

void tool_set_baseline(toolenv *t) { toolenv_set_baseline(t); }

int32_t tool_serialise(toolenv *t, char *buffer, int32_t size) { return toolenv_write_changes(t, buffer, size); }

int32_t tool_save_installation(toolenv *t) {
    const char *name = getenv("TESTTOOL_INSTALL");
    FILE *f = name ? fopen(name, "w") : nullptr;
    if (!f) return 1;
    toolenv_enumerate(
        t,
        [](void *u, const char *key, const char *value) {
            fprintf(static_cast<FILE *>(u), "%s%s\n", key, value);
            return 0;
        },
        f);
    return fclose(f) == 0 ? 0 : 1;
}

int32_t tool_configure(toolenv *t, void *) {
    const char *lines = getenv("TESTTOOL_CONFIGURE");
    if (!lines) return 0;
    toolenv_put_lines(t, lines);
    return 1;
}

tool_entry_table table = {
    tool_finalise,          tool_run,       tool_new, tool_delete, tool_merge, tool_set_baseline, tool_serialise,
    tool_save_installation, tool_configure, nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tool_entry_table *toolinit(void) {
    log_event("toolinit");
    return &table;
}
