// The sys command: sub-commands contributed by modules, each with a
// start-up function, a table and a fallback handler.
#include <cctype>
#include <cstring>
#include <string>

#include "dbg/cmd/cmd_internal.h"

// Start-up of the one module, and of the window layer's own hooks: nothing to do.
void Dbg_NoOpHook(InterpreterContext *) {}

namespace cmd {
namespace {

// Declared early because base_table points to sys_help and sys_help reads base_table.
int sys_help(char *a);

const char *const help_tags[] = {"help_sys_help1", "help_sys_help2", nullptr};
const CommandRow base_table[] = {
    {"help", sys_help, "help [<cmd>]", help_tags, 1, 1},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// Cmd_NotHandled lets sys go on to the next module's fallback.
int refuse_all(const char *, size_t, char *) { return Cmd_NotHandled; }

typedef void (*StartFn)(InterpreterContext *);
typedef int (*FallbackFn)(const char *word, size_t length, char *arguments);

// The three lists run in parallel: index m is the same module in each, so a new module needs an
// entry at the same place in all of them, before the null.
const StartFn start_functions[] = {Dbg_NoOpHook, nullptr};
const CommandRow *const tables[] = {base_table, nullptr};
const FallbackFn fallbacks[] = {refuse_all, nullptr};

int sys_help(char *a) {
    int count = 0;
    while (count < self().sys_module_count && tables[count]) ++count;
    return show_help(HelpTables{tables, count, base_table, "sys %s\n\n"}, a);
}

}  // namespace

void start_sys_modules() {
    // Starting from zero keeps a second start from counting modules twice. This has to run before
    // sys, which finds no sub-command while the count is 0.
    self().sys_module_count = 0;
    for (const StartFn *f = start_functions; *f; ++f) {
        (*f)(ctx);
        ++self().sys_module_count;
    }
}

int sys(char *a) {
    a = skip_blanks(a);
    char *end = a;
    while (*end && !std::strchr("\t /=:,'\"", *end)) ++end;
    std::string word(a, end);
    for (char &c : word) c = char(std::tolower((unsigned char)c));
    char *arguments = skip_blanks(end);
    // An empty word has to be caught here: a comparison of length 0 would match the first row of
    // any table.
    if (word.empty()) {
        char none[1] = {0};
        return sys_help(none);
    }
    const int module_count = self().sys_module_count;
    for (int m = 0; m < module_count; ++m) {
        if (!tables[m]) break;
        if (!tables[m][0].handler) continue;
        // Rows match on the typed length alone, so "he" finds "help", and the first match in table
        // order wins.
        for (const CommandRow *r = tables[m]; r->handler; ++r)
            if (std::strncmp(r->name, word.c_str(), word.size()) == 0) return r->handler(arguments);
    }
    if (module_count == 0) return Cmd_NotHandled;
    // Fallbacks are asked only after every table has failed, and the first one that handles the
    // word decides the result.
    for (int m = 0; m < module_count && fallbacks[m]; ++m) {
        int r = fallbacks[m](word.c_str(), word.size(), arguments);
        if (r != Cmd_NotHandled) return r;
    }
    return Cmd_NotHandled;
}

}  // namespace cmd
