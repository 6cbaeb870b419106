// The sys command: sub-commands contributed by modules, each with a
// start-up function, a table and a fallback handler.
#include <cctype>
#include <cstring>
#include <string>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/host_hooks.h"

// Start-up of the one module, and of the window layer's own hooks: nothing to do.
void Dbg_NoOpHook(InterpreterContext *) {}

namespace cmd {
namespace {

int sys_help(char *a);

const char *const help_tags[] = {"help_sys_help1", "help_sys_help2", nullptr};
const CommandRow base_table[] = {
    {"help", sys_help, "help [<cmd>]", help_tags, 1, 1},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

int refuse_all(const char *, size_t, char *) { return Cmd_NotHandled; }

typedef void (*StartFn)(InterpreterContext *);
typedef int (*FallbackFn)(const char *word, size_t length, char *arguments);

const StartFn start_functions[] = {Dbg_NoOpHook, nullptr};
const CommandRow *const tables[] = {base_table, nullptr};
const FallbackFn fallbacks[] = {refuse_all, nullptr};

int module_count = 0;

// The shortest beginning of a row's name that selects it against every
// earlier row, in upper case, the rest as it is.
std::string selecting_name(const CommandRow *row) {
    std::string name = row->name;
    size_t need = 1;
    for (int m = 0; m < module_count && tables[m]; ++m)
        for (const CommandRow *r = tables[m]; r->handler && r != row; ++r)
            while (need < name.size() && std::strncmp(r->name, name.c_str(), need) == 0) ++need;
    for (size_t i = 0; i < need && i < name.size(); ++i) name[i] = char(std::toupper((unsigned char)name[i]));
    return name;
}

void show_row(const CommandRow *row) {
    Cmd_PrintFormatted("sys %s\n\n", row->syntax);
    const char *const *tag = row->helpTags;
    if (!tag || !*tag) {
        Cmd_PrintTag("help_noneavail1");
        return;
    }
    Cmd_PrintTag(*tag++);
    if (row == base_table) {
        int column = 0;
        for (int m = 0; m < module_count && tables[m]; ++m)
            for (const CommandRow *r = tables[m]; r->handler; ++r) {
                std::string name = selecting_name(r);
                if (++column == 5) {
                    Cmd_PrintFormatted("%s\n", name.c_str());
                    column = 0;
                } else {
                    Cmd_PrintFormatted("%-16s", name.c_str());
                }
            }
        if (column) Cmd_PrintChar('\n');
    }
    for (; *tag; ++tag) Cmd_PrintTag(*tag);
}

int sys_help(char *a) {
    a = skip_blanks(a);
    if (*a == '*') {
        for (int m = 0; m < module_count && tables[m]; ++m)
            for (const CommandRow *r = tables[m]; r->handler; ++r) {
                if (Host_PollInterrupt(ctx->host)) return 0;
                Cmd_PrintFormatted("%s\n", std::string(77, '-').c_str());
                show_row(r);
            }
        Cmd_PrintFormatted("%s\n", std::string(79, '-').c_str());
        return 0;
    }
    std::string word(a);
    for (char &c : word) c = char(std::tolower((unsigned char)c));
    if (!word.empty())
        for (int m = 0; m < module_count && tables[m]; ++m)
            for (const CommandRow *r = tables[m]; r->handler; ++r)
                if (std::strncmp(r->name, word.c_str(), word.size()) == 0) {
                    show_row(r);
                    return 0;
                }
    show_row(base_table);
    return 0;
}

}  // namespace

void start_sys_modules() {
    module_count = 0;
    for (const StartFn *f = start_functions; *f; ++f) {
        (*f)(ctx);
        ++module_count;
    }
}

int sys(char *a) {
    a = skip_blanks(a);
    char *end = a;
    while (*end && !std::strchr("\t /=:,'\"", *end)) ++end;
    std::string word(a, end);
    for (char &c : word) c = char(std::tolower((unsigned char)c));
    char *arguments = skip_blanks(end);
    if (word.empty()) {
        char none[1] = {0};
        return sys_help(none);
    }
    for (int m = 0; m < module_count; ++m) {
        if (!tables[m]) break;
        if (!tables[m][0].handler) continue;
        for (const CommandRow *r = tables[m]; r->handler; ++r)
            if (std::strncmp(r->name, word.c_str(), word.size()) == 0) return r->handler(arguments);
    }
    if (module_count == 0) return Cmd_NotHandled;
    for (int m = 0; m < module_count && fallbacks[m]; ++m) {
        int r = fallbacks[m](word.c_str(), word.size(), arguments);
        if (r != Cmd_NotHandled) return r;
    }
    return Cmd_NotHandled;
}

}  // namespace cmd
