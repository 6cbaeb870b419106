// zelsd, the console debugger: the toolbox and its command language driven
// from a console. The module state lives in one record, since the host
// hooks the toolbox calls by name carry no context of their own.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbg/target/qev.h"
#include "dbg/target/target_binding.h"

namespace zel {
struct toolconf_table;
}  // namespace zel
struct ProcessorState;
struct InterpreterContext;

// One QEV target library zelsd knows.
struct ZelsdTarget {
    const char *file;  // "zelulate.so"
    int kind;          // 2 simulator, 1 serial and parallel ports, 0 remote link
    // No vector when the library did not load; generation 150 or 100 once
    // loaded, 0 without a version export.
    QevDriver driver;
};

constexpr int kZelsdTargetCount = 2;

struct ZelsdTargetTable {
    ZelsdTarget entries[kZelsdTargetCount] = {{"zelulate.so", 2, {}}, {"farlink.so", 0, {}}};
};

// zelsd's version rule: 150 is used as it is, any other answer through the
// converter, and a library without the export as it is.
int zelsd_version_rule(int exported, int32_t version);

// A fatal message the start-up hands back to main: the tag and its texts.
struct ZelsdFatal {
    std::string tag;
    std::vector<std::string> args;
};

// What the option parser fills.
struct ZelsdOptions {
    const char *select_name = nullptr;  // -selectconfig
    const char *select_version = nullptr;
    int symbols_word = -1;  // index of the -symbols image word
    const char *script = nullptr;
    std::string source_dirs;  // ";" between directories
    bool have_source_dirs = false;
    int run_state = 0;  // 1 with -exec
    bool help = false, version_only = false;
    const char *console_file = nullptr;  // -o
    const char *port = nullptr;          // the remote link's port text
    const char *line_speed = nullptr;    // and its line speed
    unsigned candidates = (1u << kZelsdTargetCount) - 1;
    bool has_fatal = false;
    ZelsdFatal fatal;
    int chosen = -1;         // the target the options leave
    bool ambiguous = false;  // more than one candidate was left
};

// Chooses among the table's targets; answers the index of the first word
// that is not an option. A fatal message is left in options->fatal.
int zelsd_parse_options(int first, int count, char **words, zel::toolconf_table *store, ZelsdTargetTable *table,
                        ZelsdOptions *options);
// After the options: the chosen target, or a fatal "Fail_NoQEV".
void zelsd_choose_target(ZelsdTargetTable *table, zel::toolconf_table *store, ZelsdOptions *options);

// Targets.
void zelsd_load_targets(ZelsdTargetTable *table);
int zelsd_find_target(const ZelsdTargetTable *table, const char *word, size_t length);
const QEVNameList *zelsd_target_drivers(const ZelsdTargetTable *table, int index);
const QEVNameList *zelsd_target_processors(const ZelsdTargetTable *table, int index);
std::string zelsd_target_name(const ZelsdTargetTable *table, int index);  // the QEV type name
// None on success, else farlink's text.
const char *zelsd_console_initialise(const ZelsdTargetTable *table, const char *port, const char *speed, int heartbeat);
int zelsd_heartbeat_enabled(const char *port);

// The console's state, shared with the hooks.
struct ZelsdConsole {
    FILE *console = stdout;  // the target program's output
    char prompt[12] = "zelsd";
    bool remote = false;  // the chosen target is the remote link
    volatile std::sig_atomic_t in_loop = 0;
    std::atomic<int> interrupt{0};
    std::atomic<ProcessorState *> state{nullptr};
    InterpreterContext *interpreter = nullptr;
    int errors = 0;  // command errors reported so far
};
extern ZelsdConsole zelsd;

extern const QEVHostOSInterface zelsd_host;

// Message printers: the catalogue text of a tag on standard output.
void zelsd_message(const char *tag, ...);
void zelsd_message_line(const char *tag, ...);
// The message, a line feed, and the end of the program with status 1.
[[noreturn]] void zelsd_fatal(const ZelsdFatal &fatal);
[[noreturn]] void zelsd_exit(int status);
std::string zelsd_version_text();
// The program's name as its banner and version line give it.
inline constexpr const char *kZelsdProgramTitle = "ZEL Source-level Debugger";
void zelsd_help(const ZelsdTargetTable *table, const char *program);

// 0 when the key read without echo is Esc or the input ended, else 1;
// the key itself through out_key.
int zelsd_wait_key(int *out_key = nullptr);
// A piece of a line, at most size-1 bytes, from standard input, from the
// console once that ends: its length (its line feed included), or -1 when
// nothing can be read.
int zelsd_read_stdin_line(char *buffer, int size);
void zelsd_install_signals();

int zelsd_on_reset(int code);
int32_t zelsd_on_target_error(uintptr_t word1, int32_t code, uintptr_t word3);

// The whole program.
int zelsd_main(int argc, char **argv);
