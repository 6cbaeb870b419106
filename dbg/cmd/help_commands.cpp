// help with the list of shortest abbreviations, comment, the profiling
// commands and the communication-channel files of ccin and ccout.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/images.h"
#include "dbg/run/profile.h"

namespace cmd {
namespace {

// The rows of the tables, in order.
template <typename Fn>
void for_each_row(const HelpTables &t, Fn fn) {
    // A table ends at the row without a handler, the set at count or at a null table. A false from
    // fn ends the whole walk, not just the current table.
    for (int m = 0; m < t.count && t.tables[m]; ++m)
        for (const CommandRow *r = t.tables[m]; r->handler; ++r)
            if (!fn(r)) return;
}

// The name with its shortest selecting beginning in upper case: one
// character more than it shares with any earlier row.
std::string selecting_name(const HelpTables &t, const CommandRow *row) {
    std::string name = row->name;
    size_t need = 1;
    // The walk stops at the row itself because the first match wins, so later rows can't take its
    // abbreviation. With "print" earlier, "profon" shares "p" and "pr", need becomes 3, and the
    // name shows as "PROfon".
    for_each_row(t, [&](const CommandRow *r) {
        if (r == row) return false;
        while (need < name.size() && std::strncmp(r->name, name.c_str(), need) == 0) ++need;
        return true;
    });
    for (size_t i = 0; i < need && i < name.size(); ++i) name[i] = char(std::toupper((unsigned char)name[i]));
    return name;
}

void show_row(const HelpTables &t, const CommandRow *row) {
    Cmd_PrintFormatted(t.syntax_format, row->syntax);
    const char *const *tag = row->helpTags;
    if (!tag || !*tag) {
        Cmd_PrintTag("help_noneavail1");
        return;
    }
    Cmd_PrintTag(*tag++);
    if (row == t.help_row) {
        int total = 0, column = 0;
        // The count doubles as the result: it is never zero after the increment, so the walk goes
        // on to the last row.
        for_each_row(t, [&](const CommandRow *) { return ++total; });
        for_each_row(t, [&](const CommandRow *r) {
            std::string name = selecting_name(t, r);
            // Five names to a line, and the last name ends its line too: twelve rows break after
            // 5, 10 and 12.
            if (++column % 5 == 0 || column == total) Cmd_PrintFormatted("%s\n", name.c_str());
            else Cmd_PrintFormatted("%-16s", name.c_str());
            return true;
        });
    }
    for (; *tag; ++tag) Cmd_PrintTag(*tag);
}

// The target asks for a word; more is cleared at the file's end.
void read_word(uintptr_t argument, uint32_t *word, int32_t *more) {
    uint32_t w = 0;
    // One to three bytes left at the end don't make a word: they are dropped, more is cleared and
    // word keeps its value.
    if (std::fread(&w, 1, 4, reinterpret_cast<FILE *>(argument)) == 4) *word = w;
    else *more = 0;
}

void write_word(uintptr_t argument, uint32_t word) {
    FILE *f = reinterpret_cast<FILE *>(argument);
    std::fwrite(&word, 1, 4, f);
    std::fflush(f);
}

typedef int (*RegisterFn)(ProcessorState *, void *handler, void *argument);

void unregister(CommsChannel &c, RegisterFn registration) {
    if (!c.file) return;
    // The handler is withdrawn before its file is closed, or the target could still call it with a
    // dead stream. It is withdrawn from the processor it was registered with, which need not be
    // the current one.
    registration(c.processor, nullptr, nullptr);
    std::fclose(c.file);
    c = CommsChannel{};
}

void close_channels(InterpreterContext *context, void *) {
    auto *self = static_cast<Interpreter *>(context);
    unregister(self->from_host, Dbg_SetCommsChannelFromHost);
    unregister(self->to_host, Dbg_SetCommsChannelToHost);
    // Cleared so that a channel set later adds a finaliser again.
    self->channel_finaliser = false;
}

// ccin and ccout: a new file replaces the registered one; no name unregisters.
int set_channel(char *a, CommsChannel &c, RegisterFn registration, void *handler, const char *mode) {
    const char *name = skip_blanks(a);
    if (!*name) {
        unregister(c, registration);
        return 0;
    }
    // A file to write is emptied only once the target has taken the
    // channel: a refused ccout leaves the user's file as it was.
    const bool writing = mode[0] == 'w';
    bool created = false;
    FILE *f = nullptr;
    if (writing) {
        // O_EXCL makes the open fail on an existing file, so created tells whether a failure
        // further down may delete the file. The second open leaves out O_TRUNC, and fdopen doesn't
        // truncate either, so old contents survive until the ftruncate below.
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(name, O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && !(f = fdopen(fd, mode))) close(fd);
    } else {
        f = std::fopen(name, mode);
    }
    if (!f) {
        if (created) unlink(name);
        return Cmd_FOpen;
    }
    // A target refuses a second handler while one is registered.
    unregister(c, registration);
    // By now the previous channel is closed, so a refusal here leaves no channel at all rather
    // than the old one.
    if (int r = registration(ctx->processor, handler, f)) {
        std::fclose(f);
        if (created) unlink(name);
        return r;
    }
    // Devices and pipes have nothing to empty.
    struct stat st;
    if (writing && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fileno(f), 0) != 0) {
        registration(ctx->processor, nullptr, nullptr);
        std::fclose(f);
        return Cmd_FOpen;
    }
    c = CommsChannel{f, ctx->processor};
    // One finaliser closes both channels, so the flag keeps a second ccin or ccout from adding
    // another.
    if (!self().channel_finaliser) Cmd_AddFinaliser(ctx, close_channels, nullptr);
    self().channel_finaliser = true;
    return 0;
}

}  // namespace

int show_help(const HelpTables &t, const char *a) {
    a = skip_blanks(a);
    if (*a == '*') {
        for_each_row(t, [&](const CommandRow *r) {
            // An interrupt ends the list early, but the closing rule is still printed and the
            // result is still 0.
            if (Host_PollInterrupt(ctx->host)) return false;
            Cmd_PrintFormatted("%s\n", std::string(77, '-').c_str());
            show_row(t, r);
            return true;
        });
        Cmd_PrintFormatted("%s\n", std::string(79, '-').c_str());
        return 0;
    }
    std::string word(a);
    for (char &c : word) c = char(std::tolower((unsigned char)c));
    // The help row stands for an empty word and also for one that begins no command name, so there
    // is no error for an unknown command.
    const CommandRow *chosen = t.help_row;
    if (!word.empty())
        for_each_row(t, [&](const CommandRow *r) {
            if (std::strncmp(r->name, word.c_str(), word.size()) != 0) return true;
            chosen = r;
            return false;
        });
    show_row(t, chosen);
    return 0;
}

int help(char *a) {
    const CommandRow *const tables[] = {CommandTable};
    const CommandRow *help_row = CommandTable;
    while (std::strcmp(help_row->name, "help") != 0) ++help_row;
    return show_help(HelpTables{tables, 1, help_row, "%s\n\n"}, a);
}

int comment(char *a) {
    Cmd_PrintFormatted("%s\n", skip_blanks(a));
    return 0;
}

int profon(char *a) {
    // A bad number keeps the default.
    uint32_t interval = 100;
    Cmd_ParsePositive(skip_blanks(a), &interval, 10);
    return Dbg_ProfileStart(ctx->processor, interval);
}

int profoff(char *) { return Dbg_ProfileStop(ctx->processor); }

int profclear(char *) { return Dbg_ProfileClear(ctx->processor); }

int profwrite(char *a) {
    // The first word names the file and the rest is a remark. With image "prog", arguments "-v"
    // and the text "out run 1", the file is "out" and the description "prog -v (run 1)"; without
    // an image name the remark alone is the description.
    char *rest = nullptr;
    std::string name = take_word(a, &rest);
    if (name.empty()) name = "profout";
    char identity[512] = {};
    Host_IdentityText(identity);
    identity[sizeof identity - 1] = 0;
    std::string description = rest;
    const char *image_name = ctx->image && ctx->imageDescription ? ctx->imageDescription->name : nullptr;
    if (image_name) {
        description = image_name;
        const std::string arguments = ctx->processor->agent ? ctx->processor->agent->arguments : "";
        if (!arguments.empty()) description += " " + arguments;
        if (*rest) description += std::string(" (") + rest + ")";
    }
    return Dbg_WriteProfile(ctx->processor, name.c_str(), identity,
                            description.empty() ? nullptr : description.c_str());
}

int ccin(char *a) {
    return set_channel(a, self().from_host, Dbg_SetCommsChannelFromHost, reinterpret_cast<void *>(&read_word), "rb");
}

int ccout(char *a) {
    return set_channel(a, self().to_host, Dbg_SetCommsChannelToHost, reinterpret_cast<void *>(&write_word), "wb");
}

}  // namespace cmd
