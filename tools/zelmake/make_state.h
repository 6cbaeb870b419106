// The tables zelmake builds from its command line and makefile: name
// nodes, macros, directories and the suffix list, plus the run's flags
// and its message printers.
#pragma once

#include "make_disk.h"
#include "make_runner.h"
#include "runtime/strutil.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelmake {

// Node flags.
enum : unsigned {
    TF_MADE = 0x01,
    TF_CYCLE_SEEN = 0x02,
    TF_CYCLE_PATH = 0x04,
    TF_DCOLON_RULE = 0x10,  // one "::" rule of a target
    TF_HAS_DCOLON = 0x20,   // a target with "::" rules
    TF_UP_TO_DATE = 0x40,
    TF_NEEDED = 0x80,  // needed as a prerequisite
    TF_FAILED = 0x100,
    TF_COMMANDS_RAN = 0x200,
    TF_TIME_READ = 0x400,
    TF_COLON_RULE = 0x800,  // named before ':' on a rule line
};

// Global flags.
enum : unsigned {
    MF_TOUCH = 0x01,
    MF_CYCLE = 0x02,
    MF_READING_COMMANDS = 0x04,
    MF_READING_VALUE = 0x08,
    MF_IGNORE = 0x10,
    MF_KEEP_GOING = 0x20,
    MF_NO_EXECUTE = 0x40,
    MF_SILENT = 0x80,
    MF_UNIXNAMES = 0x100,
    MF_WROTE_COMMANDS = 0x200,
    MF_DEBUG = 0x400,
    MF_VERBOSE = 0x800,
    MF_ALL = 0x1000,
    MF_DIRECT = 0x2000,
};

// The command lines of a rule; every target of the rule shares them.
struct command_list {
    std::vector<std::string> lines;
    bool ran = false;
};

// One node per name met: a target, a prerequisite, a suffix or a rule.
// Prerequisites are kept in order of mention; the list order of the
// program is the reverse (the last mentioned first).
struct make_target {
    unsigned flags = 0;
    file_time time = -1;
    std::vector<make_target *> prerequisites;
    std::shared_ptr<command_list> commands;
    int directory = -1;
    std::string name;
    make_target *owner = nullptr;  // for a "::" rule node, its target

    const std::string &name_ref() const { return owner ? owner->name : name; }
    bool has(unsigned f) const { return (flags & f) != 0; }
};

// Thrown to end the run with a status; make_main catches it.
struct make_exit {
    int status;
};

// Case-insensitive keys: names and macros are compared ignoring case.
struct nocase_hash {
    size_t operator()(const std::string &s) const;
};
struct nocase_equal {
    bool operator()(const std::string &a, const std::string &b) const;
};
template <class V>
using nocase_map = std::unordered_map<std::string, V, nocase_hash, nocase_equal>;

inline bool equal_nocase(const std::string &a, const char *b) { return zel::text_compare_nocase(a.c_str(), b) == 0; }

constexpr int MAX_MACRO_NESTING = 10;
constexpr size_t MAX_DIRECTORIES = 100;
constexpr size_t MAX_VPATH = 100;
constexpr size_t MAX_COMMAND = 2048;
constexpr size_t MAX_TARGETS_PER_LINE = 100;

// Everything one run of zelmake knows.
struct make_state {
    make_state(make_disk &disk, make_runner &runner);

    make_disk &disk;
    make_runner &runner;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    std::string program = "utility";

    unsigned flags = 0;
    file_time clock = 0;

    std::vector<std::unique_ptr<make_target>> storage;
    std::vector<make_target *> names;      // in order of first mention
    nocase_map<make_target *> name_table;  // listed names
    nocase_map<make_target *> rule_table;  // suffixes and suffix rules
    nocase_map<std::string> macros;
    std::vector<std::string> directories;
    nocase_map<int> directory_table;
    std::vector<std::string> vpath;

    std::string suffixes;  // e.g. "o c s f p l h"
    std::vector<std::string> suffix_words;
    make_target *suffix_node = nullptr;
    make_target *default_rule = nullptr;

    std::string command_file_name;
    std::FILE *command_file = nullptr;
    int time_errors = 0;
    bool any_failed = false;  // a requested target could not be made
    bool question = false;    // -q

    // Macros.
    void define(const std::string &name, const std::string &value);
    const std::string *macro(const std::string &name) const;

    // Finds or creates the node of a name; with convert the name is
    // rewritten as a host file name and its directory is entered.
    make_target *find_name(std::string_view name, bool convert, bool listed = true);
    make_target *lookup(std::string_view name) const;
    make_target *new_node(const std::string &name);
    void add_prerequisite(make_target *target, make_target *prerequisite);

    // Suffixes.
    void set_default_suffixes();
    void rebuild_suffix_list();
    bool is_suffix(std::string_view suffix) const;

    file_time next_time() { return ++clock; }

    // Diagnostics: message() prefixes the program name and ends the line;
    // plain() prints the text as it stands; fatal() ends the run with 1.
    void message(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void plain(const char *format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

std::vector<std::string> split_blanks(std::string_view text);

}  // namespace zelmake
