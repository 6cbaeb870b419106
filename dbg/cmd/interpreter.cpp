// The interpreter core: context, line reading, alias expansion, splitting,
// dispatch, stop reports, the error trap, output with the log, and the
// commands that steer the interpreter itself.
#include "dbg/cmd/interpreter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/run/image_load.h"
#include "dbg/target/dbg_errors.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/images.h"
#include "dbg/run/watchpoints.h"
#include "runtime/msgcat.h"

namespace cmd {

// Runs debugger command lines, from raw text to the handler's result. Cmd_RunInput and
// Cmd_ExecuteLine make a context current, and trapped catches what Cmd_Throw throws while
// run_input works through the given line and then the open command files. run_line passes a line
// to execute_line, which expands aliases, cuts at semicolons and dispatches; flags in ctx such as
// abortLine, whileActive and pendingCommands decide what runs next. Output goes to the host and,
// marked with "| ", to the log, so that a log can be obeyed as a command file.
InterpreterContext *ctx = nullptr;

namespace {

// Every interpreter alive: those on one toolbox share its "$" image, which
// the last of them closes.
std::vector<InterpreterContext *> live;

// Whether another live interpreter uses the same "$" image.
bool image_shared(const InterpreterContext *context) {
    return std::any_of(live.begin(), live.end(), [context](const InterpreterContext *other) {
        return other != context && other->variableImage == context->variableImage;
    });
}

// What the trap carries out of the interpreter.
struct Trap {
    int code;
};

constexpr size_t LineBuffer = 500;  // bytes of a read line, its terminator included
constexpr size_t ExpandBuffer = 512;

// Every character written to the log passes here.
void log_text(const char *text, size_t n) {
    // The "| " is written with the first character of a line, not after the newline, so text that
    // arrives in pieces gets one mark: "ab" and then "c\n" log as "| abc".
    if (!ctx || !ctx->logFile) return;
    for (size_t i = 0; i < n; ++i) {
        if (ctx->logAtLineStart) {
            std::fputs("| ", ctx->logFile);
            ctx->logAtLineStart = 0;
        }
        std::fputc(text[i], ctx->logFile);
        if (text[i] == '\n') ctx->logAtLineStart = 1;
    }
}

// A line the interpreter runs goes to the log as it is.
void log_line(const char *line) {
    if (!ctx || !ctx->logFile) return;
    // An output line still open is ended first; otherwise the command would join a "| " line and
    // be skipped as a comment when the log is obeyed.
    if (!ctx->logAtLineStart) std::fputc('\n', ctx->logFile);
    std::fputs(line, ctx->logFile);
    std::fputc('\n', ctx->logFile);
    ctx->logAtLineStart = 1;
}

void output(const std::string &text) {
    Host_PrintText(ctx ? ctx->host : nullptr, text.c_str());
    log_text(text.data(), text.size());
}

std::string format_tag(const char *tag, va_list ap) {
    // The catalogue text is needed twice, to tell which arguments to collect and to format them,
    // so the caller's arguments must agree with it in type and order.
    return zel::nls_format(zel::msg_lookup(tag), zel::nls_collect_args(zel::msg_lookup(tag), ap));
}

std::string tag_text(const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    std::string text = format_tag(tag, ap);
    va_end(ap);
    return text;
}

void log_comment(const char *text) {
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += '\n';
    log_text(line.data(), line.size());
}

// inputFile mirrors the stream of the top node and must change with it. The name lies in the
// node's own block, so one free releases both.
void close_top_file() {
    InputFileNode *top = ctx->inputFiles;
    if (!top) return;
    std::fclose(top->stream);
    ctx->inputFiles = top->next;
    ctx->inputFile = ctx->inputFiles ? ctx->inputFiles->stream : nullptr;
    std::free(top);
}

void close_all_files() {
    while (ctx->inputFiles) close_top_file();
}

// One line of the top command file into buffer: 1 a line to run, 0 no
// file left, -1 an overlong line (refused; reading ends for this call).
int read_line(char *buffer) {
    for (;;) {
        if (!ctx->inputFiles) return 0;
        FILE *f = ctx->inputFile;
        // Looking one character ahead finds the end of a file before a prompt is shown for it;
        // reading then goes on in the file below.
        int c = std::fgetc(f);
        if (c == EOF) {
            close_top_file();
            continue;
        }
        std::ungetc(c, f);
        if (ctx->echo) Host_PrintPrompt(ctx->host);
        size_t n = 0;
        bool overlong = false, newline = false;
        std::string echoed;
        while ((c = std::fgetc(f)) != EOF) {
            echoed += char(c);
            // CR LF ends a line like LF alone. A CR followed by anything else is put into the line
            // as an ordinary character.
            if (c == '\r') {
                int next = std::fgetc(f);
                if (next == '\n') {
                    c = next;
                    echoed.back() = '\n';  // echoed as a line of its own
                } else if (next != EOF) std::ungetc(next, f);
            }
            if (c == '\n') {
                newline = true;
                break;
            }
            // At most 499 characters are kept, but the line is still read to its end, so that the
            // next call starts on a fresh line and not in the tail of this one.
            if (n < LineBuffer - 1) buffer[n++] = char(c);
            else overlong = true;
        }
        buffer[n] = 0;
        if (ctx->echo) {
            if (!newline) echoed += '\n';
            Host_PrintText(ctx->host, echoed.c_str());
        }
        if (overlong) {
            Cmd_PrintError("Complain_OverlongInput");
            return -1;
        }
        // Empty lines and comments are passed over without being logged.
        if (n == 0 || buffer[0] == '|') continue;
        log_line(buffer);
        return 1;
    }
}

// Quote and brace tracking shared by expansion and splitting.
struct Nesting {
    char quote = 0;
    int braces = 0;
    // Call for each character before looking at it; true when it stands
    // outside quotes and braces.
    bool outside(char c) {
        // The state is taken before the character changes it, so an opening or closing mark is
        // judged by what stood before it. In "{a;b};c" the first semicolon is inside and the
        // second outside.
        bool was_outside = quote == 0 && braces == 0;
        if (c == '{') ++braces;
        else if (c == '}' && braces > 0) --braces;
        else if (c == '"' || c == '\'') {
            if (quote == c) quote = 0;
            else quote = c;
        }
        return was_outside && c != '{' && c != '"' && c != '\'';
    }
};

bool word_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// Alias expansion into out; false when the result passes the buffer.
bool expand_aliases(const char *line, std::string &out) {
    // Expands the first word of each command and words after a backquote. An expansion goes
    // straight to out and isn't scanned again, so an alias that names itself can't loop.
    Nesting nest;
    bool command_start = true, plain = false;
    const char *p = line;
    auto copy_word = [&](const char *&q) {
        const char *w = q;
        while (word_char(*q)) ++q;
        AliasNode *a = find_alias(w, size_t(q - w));
        if (a) out.append(a->expansion, a->length);
        else out.append(w, size_t(q - w));
    };
    while (*p) {
        if (command_start) {
            while (blank(*p)) out += *p++;
            command_start = false;
            // A command that begins with '-' keeps its backquotes as they are, up to the next
            // semicolon outside quotes and braces.
            plain = *p == '-';
            if (std::isalnum((unsigned char)*p)) {
                copy_word(p);
                continue;
            }
            if (!*p) break;
        }
        char c = *p;
        bool was_outside = nest.quote == 0 && nest.braces == 0;
        if (was_outside && c == '`' && !plain) {
            // A doubled backquote stands for one literal backquote.
            if (p[1] == '`') {
                out += '`';
                p += 2;
                continue;
            }
            ++p;
            // The closing backquote is optional: the word ends at the first character that isn't a
            // letter, digit or underscore.
            copy_word(p);
            if (*p == '`') ++p;
            continue;
        }
        nest.outside(c);
        out += c;
        ++p;
        if (was_outside && c == ';') command_start = true;
    }
    // One byte is kept for a terminator, so 511 characters is the longest result accepted.
    return out.size() < ExpandBuffer;
}

void print_result(int result, const CommandRow *row) {
    if (result == 0) return;
    // Any failure drops the rest of the line. A program stop does so too but prints nothing here,
    // because execute_line reports it with its context.
    ctx->abortLine = 1;
    if (result != ErrMess_ProgramStopped) Cmd_PrintError("Misc_Error", Cmd_ErrorText(ctx->processor, result).c_str());
    if (result == Cmd_CommandSyntax && row) Cmd_PrintError("Complain_Syntax", row->syntax);
}

int run_row(const CommandRow *row, char *arguments) {
    // Two states restrict commands, each through its own column of the table; in the other states
    // the handler is called at once.
    if (ctx->programState == PS_Stopped && !row->allowedWhenFinished) return Cmd_CantDoNow;
    if (ctx->programState == PS_Loaded && !row->allowedBeforeStart) return Cmd_BeforeStart;
    return row->handler(arguments);
}

const CommandRow *row_named(const char *name) {
    for (const CommandRow *r = CommandTable; r->handler; ++r)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

int dispatch(char *command) {
    command = skip_blanks(command);
    if (!*command) return 0;
    if (*command == '!') {
        Host_SystemCommand(ctx->host, command + 1);
        return 0;
    }
    if (*command == '?') {
        const CommandRow *help = row_named("help");
        int r = run_row(help, skip_blanks(command + 1));
        print_result(r, help);
        return r;
    }
    // The word also ends at punctuation, so "print/x" gives the word "print" and the arguments
    // "/x".
    char *end = command;
    while (*end && !std::strchr("\t /=:,'\"", *end)) ++end;
    std::string word(command, end);
    char *arguments = skip_blanks(end);
    const CommandRow *let_row = row_named("let");
    // Tested before the table is searched, so "go = 1" is an assignment even though "go" could
    // name a command. let gets the whole command, its left side included.
    if (*arguments == '=' || *arguments == ':') {
        int r = run_row(let_row, command);
        print_result(r, let_row);
        return r;
    }
    for (char &c : word) c = char(std::tolower((unsigned char)c));
    const CommandRow *row = nullptr;
    // Text that begins with punctuation, such as "/x", has an empty word and goes to the first row
    // of the table.
    if (word.empty()) row = CommandTable;
    else
        for (const CommandRow *r = CommandTable; r->handler && !row; ++r)
            if (Cmd_PrefixMatch(word.c_str(), word.size(), r->name)) row = r;
    if (!row) {
        // Catches assignments whose '=' doesn't directly follow the word: in "*p [1] = 2" the
        // arguments start at "[1]", so the earlier test missed it.
        if (std::strpbrk(command, "=:")) {
            int r = run_row(let_row, command);
            print_result(r, let_row);
            return r;
        }
        Cmd_PrintError("Complain_Unrecognised", command);
        print_result(Cmd_CommandSyntax, nullptr);
        return Cmd_CommandSyntax;
    }
    // The argument text may be changed by the handler: give it its own copy.
    std::string copy(arguments);
    int r = run_row(row, copy.data());
    print_result(r, row);
    return r;
}

void report_stop() {
    char text[256];
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    text[0] = 0;
    Dbg_ProgramStateToChars(ctx->processor, ctx->programState, &b);
    Cmd_PrintMessage("Misc_ErrorAt", text);
    show_context(ctx->contextFrame, 3);
}

void execute_line(const char *line) {
    // A DO list still waiting belongs to an earlier line and is dropped. The flags are cleared as
    // well, so what run_line reads afterwards comes from this line alone.
    Cmd_Free(ctx->pendingCommands);
    ctx->pendingCommands = nullptr;
    std::string expanded;
    ctx->whileActive = 0;
    ctx->abortLine = 0;
    if (!expand_aliases(line, expanded)) {
        Cmd_PrintError("Complain_OverlongInput");
        ctx->abortLine = 1;
        return;
    }
    if (expanded.empty()) return;
    Nesting nest;
    size_t start = 0;
    // The step past the last character acts as a final semicolon, so the last command needs none.
    // Each real character must pass through nest in order, or its quote and brace state would be
    // wrong.
    for (size_t i = 0; i <= expanded.size(); ++i) {
        bool cut = i == expanded.size();
        if (!cut) cut = nest.outside(expanded[i]) && expanded[i] == ';';
        if (!cut) continue;
        std::string command = expanded.substr(start, i - start);
        start = i + 1;
        while (!command.empty() && blank(command.back())) command.pop_back();
        int r = dispatch(command.data());
        // The commands after an active while are held back: run_line runs the line again from its
        // start, and they are reached on a pass that leaves the flag clear. A pending stop report
        // is left as well, for run_line's loop test.
        if (ctx->whileActive) return;
        if (r == ErrMess_ProgramStopped) {
            reset_context_frame();
            Cmd_PrintMessage("Misc_ErrorAt", Cmd_ErrorText(ctx->processor, ErrMess_ProgramStopped).c_str());
            show_context(ctx->contextFrame, 3);
        } else if (ctx->stateReportPending) {
            // At a breakpoint with a DO list the report is left out, and run_line runs the list
            // next.
            if (!(ctx->programState == PS_Breakpoint && ctx->pendingCommands)) report_stop();
            int s = ctx->programState;
            // After a breakpoint, a watchpoint or a finished step the rest of the line may go on;
            // any other stop ends it.
            if (s != PS_Breakpoint && s != PS_Watchpoint && s != PS_StepDone) ctx->abortLine = 1;
            ctx->stateReportPending = 0;
        }
        if (ctx->abortLine) return;
        // Polled only between commands; after the last one run_line does the polling.
        if (i < expanded.size() && Host_PollInterrupt(ctx->host)) {
            Cmd_PrintError("Misc_Error", Cmd_ErrorText(ctx->processor, ErrMess_Interrupted).c_str());
            ctx->abortLine = 1;
            return;
        }
    }
}

// Runs a line with its DO lists and while repetitions; false on an interrupt.
bool run_line(const std::string &line) {
    do {
        execute_line(line.c_str());
        if (ctx->abortLine) break;
        if (Host_PollInterrupt(ctx->host)) return false;
        while (ctx->pendingCommands) {
            // The list is copied because execute_line frees pendingCommands before it reads its
            // line. A list may leave a new one behind, which the loop then runs.
            std::string list(ctx->pendingCommands);
            execute_line(list.c_str());
            if (ctx->abortLine) break;
            if (Host_PollInterrupt(ctx->host)) return false;
        }
    } while (ctx->whileActive && !ctx->abortLine && !(ctx->stateReportPending && ctx->programState == PS_Breakpoint));
    return true;
}

void execution_listener(ProcessorState *processor, void *argument, int program_state) {
    auto *c = static_cast<InterpreterContext *>(argument);
    // Cmd_DeleteInterpreter clears the frame before it removes the listeners, so a call that comes
    // in between does nothing.
    if (!c->contextFrame) return;
    c->programState = program_state;
    c->processor = processor;
    Dbg_CurrentFrame(processor, c->contextFrame);
}

void image_listener(ProcessorState *processor, void *argument, ImageRecord *image) {
    if (!static_cast<InterpreterContext *>(argument)->contextFrame) return;
    Cmd_ImageLoaded(processor, static_cast<InterpreterContext *>(argument), image);
}

void watch_lost(void *context, WatchPointRecord *w) {
    CurrentInterpreter current(context);
    Cmd_PrintMessage("Misc_OutOfScope", long(w->pub.number), w->pub.object_text ? w->pub.object_text : "");
}

// The one block handed out for every allocation of size 0; Cmd_Free knows it by its address and
// leaves it alone.
char empty_text[1] = {0};

}  // namespace

char *skip_blanks(char *p) {
    while (blank(*p)) ++p;
    return p;
}
const char *skip_blanks(const char *p) {
    while (blank(*p)) ++p;
    return p;
}

// Cuts the name out in place, so text must be writable and name and rest both point into it. An
// empty name, "" in quotes included, returns null.
char *take_file_name(char *text, char **rest) {
    text = skip_blanks(text);
    char *name = text, *end;
    if (*text == '"') {
        name = text + 1;
        end = std::strchr(name, '"');
        if (!end) end = name + std::strlen(name);
    } else {
        end = text;
        while (*end && !blank(*end)) ++end;
    }
    // Worked out before the terminator goes in, because that overwrites the blank or quote that
    // shows whether more text follows.
    char *after = *end ? end + 1 : end;
    *end = 0;
    if (rest) *rest = skip_blanks(after);
    return *name ? name : nullptr;
}

// Unlike take_file_name, this returns an empty string and not null when there is no word.
char *take_word(char *text, char **rest) {
    text = skip_blanks(text);
    char *end = text;
    while (*end && !blank(*end)) ++end;
    char *after = *end ? end + 1 : end;
    *end = 0;
    if (rest) *rest = skip_blanks(after);
    return text;
}

// Returns 16 or 32 with rest moved past the option, or 0 when the text has no '/'. "/16x" is a
// syntax error, and rest then still points at the whole text.
int size_option(char *text, char **rest) {
    *rest = text;
    if (*text != '/') return 0;
    int size = 0;
    if (std::strncmp(text, "/16", 3) == 0) size = 16;
    else if (std::strncmp(text, "/32", 3) == 0) size = 32;
    if (!size || (text[3] && !blank(text[3]))) return Cmd_CommandSyntax;
    *rest = skip_blanks(text + 3);
    return size;
}

// Returns the index just after the brace that brings the depth to zero, 3 for "{a}b", or npos when
// it never closes.
size_t match_brace(const char *text) {
    Nesting nest;
    for (size_t i = 0; text[i]; ++i) {
        nest.outside(text[i]);
        if (nest.braces == 0 && text[i] == '}') return i + 1;
    }
    return std::string::npos;
}

void reset_context_frame() { Dbg_CurrentFrame(ctx->processor, ctx->contextFrame); }

void run_command_line(const char *line) { execute_line(line); }

AliasNode *find_alias(const char *word, size_t n) {
    for (AliasNode *a = ctx->aliases; a; a = a->next)
        if (std::strlen(a->name) == n && Cmd_PrefixMatch(word, n, a->name)) return a;
    return nullptr;
}

// Doesn't return: the throw unwinds to trapped, which hands the code back to the front end.
int quit(char *) { Cmd_Throw(Cmd_Quit); }

int obey(char *a) {
    char *name = take_file_name(a, nullptr);
    if (!name) return Cmd_CommandSyntax;
    FILE *f = std::fopen(name, "rb");
    if (!f) return Cmd_FOpen;
    // A folder opens but reads nothing. Each line read from the open log
    // would be written to it again: the file would never end.
    struct stat opened, logged;
    if (fstat(fileno(f), &opened) != 0 || S_ISDIR(opened.st_mode) ||
        (ctx->logFile && fstat(fileno(ctx->logFile), &logged) == 0 && opened.st_dev == logged.st_dev &&
         opened.st_ino == logged.st_ino)) {
        std::fclose(f);
        return Cmd_FOpen;
    }
    // Nothing runs yet: the file goes on top of the stack and is read once the current line, with
    // its remaining commands, is done.
    return Cmd_PushInputFile(ctx, name, f);
}

int pause(char *a) {
    int r = Host_Pause(ctx->host, skip_blanks(a));
    // An interrupted pause gives up the file on top of the stack; files below it stay open.
    if (r == ErrMess_Interrupted) close_top_file();
    return r;
}

namespace {

// False when something written to the log was lost.
bool close_log() {
    // The error flag has to be read before fclose destroys the stream; fclose then tells whether
    // the last buffered text got out. ctx forgets the log in either case.
    const bool lost = std::ferror(ctx->logFile) != 0;
    const bool closed = std::fclose(ctx->logFile) == 0;
    ctx->logFile = nullptr;
    Cmd_Free(ctx->logName);
    ctx->logName = nullptr;
    return closed && !lost;
}

}  // namespace

int log(char *a) {
    char *name = take_file_name(a, nullptr);
    if (!name) {
        if (!ctx->logFile) return Cmd_NoLogFile;
        return close_log() ? 0 : Cmd_FileRW;
    }
    if (ctx->logFile) return Cmd_LogOpen;
    FILE *f = std::fopen(name, "w");
    if (!f) return Cmd_FOpen;
    // Set before the heading is written, since log_text writes only to ctx's log.
    ctx->logFile = f;
    ctx->logAtLineStart = 1;
    ctx->logName = Cmd_CopyString(name);
    // The heading lines are comments, whatever the catalogue's texts, so
    // that the log stays a command file.
    log_comment(zel::msg_lookup("Log_Banner"));
    if (ctx->image && ctx->imageDescription && ctx->imageDescription->name) {
        log_comment(tag_text("Log_ProgName", ctx->imageDescription->name).c_str());
        log_text("\n", 1);
    }
    // A file that takes nothing (a full disk) is no log.
    if (std::fflush(f) != 0) {
        close_log();
        return Cmd_FileRW;
    }
    return 0;
}

const char *language_name(int language) {
    static const char *const names[] = {"NONE", "C", "Pascal", "F77", "ASM", "C++"};
    return language >= 0 && language < 6 ? names[language] : "NONE";
}

}  // namespace cmd

using cmd::ctx;

InterpreterContext *Cmd_Context() { return ctx; }

[[noreturn]] void Cmd_Throw(int code) { throw cmd::Trap{code}; }

// Never returns null: running out of memory unwinds to the trap, so callers don't test the result.
void *Cmd_Allocate(size_t size) {
    if (size == 0) return cmd::empty_text;
    void *p = std::malloc(size);
    if (!p) Cmd_Throw(ErrMess_OutOfStore);
    return p;
}

char *Cmd_CopyString(const char *text) {
    size_t n = std::strlen(text);
    char *p = static_cast<char *>(Cmd_Allocate(n + 1));
    std::memcpy(p, text, n + 1);
    return p;
}

void Cmd_Free(void *block) {
    if (block && block != cmd::empty_text) std::free(block);
}

void Cmd_PrintFormatted(const char *format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    // The arguments are walked twice, first to measure and then to write, and a va_list can't be
    // reused after the first walk.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    // The count includes the terminator, which lands on the string's own. A format that fails
    // gives a negative n and prints nothing.
    if (n > 0) std::vsnprintf(text.data(), size_t(n) + 1, format, ap);
    va_end(ap);
    cmd::output(text);
}

void Cmd_PrintMessage(const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    std::string text = cmd::format_tag(tag, ap);
    va_end(ap);
    cmd::output(text);
}

void Cmd_PrintText(const char *text) { cmd::output(text); }

void Cmd_PrintChar(int character) { cmd::output(std::string(1, char(character))); }

void Cmd_PrintTag(const char *tag) { cmd::output(zel::msg_lookup(tag)); }

void Cmd_PrintError(const char *tag, ...) {
    va_list ap, copy;
    va_start(ap, tag);
    // The host's message and the log's text each need their own pass over the arguments.
    va_copy(copy, ap);
    Host_PrintMessage(ctx ? ctx->host : nullptr, tag, copy);
    va_end(copy);
    if (ctx && ctx->logFile) {
        std::string text = cmd::format_tag(tag, ap);
        if (!ctx->logAtLineStart) std::fputc('\n', ctx->logFile);
        std::fputs("| ", ctx->logFile);
        std::fputs(text.c_str(), ctx->logFile);
        // Each message is a line of its own, so the log stays a command file.
        if (text.empty() || text.back() != '\n') std::fputc('\n', ctx->logFile);
        ctx->logAtLineStart = 1;
    }
    va_end(ap);
}

// True when the first n characters of text begin name, ignoring case. Text that ends before n
// matches with what it has, and n of 0 matches nothing, so an empty word can't select a row.
int Cmd_PrefixMatch(const char *text, size_t n, const char *name) {
    if (n == 0) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)name[i])) return 0;
        if (!text[i]) return 1;
    }
    return 1;
}

int Cmd_ParsePositive(const char *text, uint32_t *out_value, int base) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so an old value would reject
    // a good number.
    errno = 0;
    long long v = std::strtoll(text, &end, base);
    // Text after the number, zero, negative values and anything above 2147483647 are refused, and
    // out_value then keeps the caller's default.
    if (*end || errno || v <= 0 || v > 2147483647LL) return 0;
    *out_value = uint32_t(v);
    return 1;
}

std::string Cmd_ErrorText(ProcessorState *processor, int code) {
    char text[256] = {};
    if (code >= 0) {
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        Dbg_ErrorText(processor, code, &b);
        return text;
    }
    static const char *const tags[] = {
        "ErrMess_CantDoNow",
        "ErrMess_BeforeStart",
        "ErrMess_CommandSyntax",
        "ErrMess_BadEnd",
        "ErrMess_NoLogFile",
        "ErrMess_LogOpen",
        "ErrMess_FOpen",
        "ErrMess_FileRW",
        "ErrMess_NoFile",
        "ErrMess_Type",
        "ErrMess_BadFormat",
        "ErrMess_NotInDbgData",
        "ErrMess_Brace",
        "ErrMess_MultipleBreakPoints",
        "ErrMess_NoBreakPoints",
        "ErrMess_UnexpectedErr",
        "ErrMess_MultipleWatchPoints",
        "ErrMess_NoWatchPoints",
        "ErrMess_UnexpectedErr",
        nullptr,
        "ErrMess_NoImage",
        "ErrMess_UnknownCoPro",
        "ErrMess_BadCoProReg",
        "ErrMess_SplitCodeData",
        "ErrMess_MemStats",
        "ErrMess_SillyRange",
        "ErrMess_NoSuchAlias",
        "ErrMess_BadFormat2",
        "ErrMess_UnexpectedErr",
        "ErrMess_NotHandled",
    };
    // Negative codes count down through the table, so its order must follow theirs: -3 takes index
    // 2, the syntax error. The empty slot of -20 and codes below -30 get the unknown-error text.
    const char *tag = code >= -30 ? tags[-code - 1] : nullptr;
    if (tag) std::snprintf(text, sizeof text, "%s", zel::msg_lookup(tag));
    else zel::msg_snprintf(text, sizeof text, "ErrMess_Unknown", long(code));
    return text;
}

int Cmd_AddFinaliser(InterpreterContext *context, CmdFinaliserFn function, void *argument) {
    auto *node = static_cast<FinaliserNode *>(Cmd_Allocate(sizeof(FinaliserNode)));
    *node = {context->finalisers, function, argument};
    // New nodes go in front, so finalisers run in the reverse of the order they were added.
    context->finalisers = node;
    return 0;
}

// Takes over the stream: close_top_file closes it later, and it is closed here if there is no
// memory for the node. Plain malloc is used because Cmd_Allocate would throw before that could
// happen.
int Cmd_PushInputFile(InterpreterContext *context, const char *name, FILE *stream) {
    size_t n = std::strlen(name);
    auto *node = static_cast<InputFileNode *>(std::malloc(sizeof(InputFileNode) + n + 1));
    if (!node) {
        std::fclose(stream);
        Cmd_Throw(ErrMess_OutOfStore);
    }
    node->name = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->name, name, n + 1);
    node->stream = stream;
    node->next = context->inputFiles;
    context->inputFiles = node;
    context->inputFile = stream;
    return 0;
}

void Cmd_ImageLoaded(ProcessorState *processor, InterpreterContext *context, ImageRecord *image) {
    context->image = image;
    // A null image is allowed and leaves no description and language 0, which makes show_context
    // use its address form.
    context->imageDescription = image ? Dbg_ImageDescription(image) : nullptr;
    context->language = context->imageDescription ? context->imageDescription->language : 0;
    Dbg_CurrentFrame(processor, context->contextFrame);
    context->programState = PS_Loaded;
}

InterpreterContext *Cmd_CreateInterpreter(ProcessorState *processor) {
    ctx = new cmd::Interpreter();
    cmd::live.push_back(ctx);
    ctx->programState = PS_Loaded;
    ctx->processor = processor;
    ctx->variableImage = Dbg_CreateImage(processor, "$");
    ctx->contextFrame = Dbg_NewFrame(processor);
    ctx->scratchFrame = Dbg_NewFrame(processor);
    ctx->traceFrame = Dbg_NewFrame(processor);
    ctx->typeLines = 10;
    ctx->listLines = 16;
    ctx->examineLines = 8;
    ctx->echo = 1;
    cmd::define_variables(cmd::image_shared(ctx));
    cmd::start_sys_modules();
    Dbg_SetWatchLostHook(processor, cmd::watch_lost, ctx);
    // An image loaded before this interpreter existed is taken up here, since the listener is
    // registered only further down.
    if (ImageRecord *image = Dbg_CurrentImage(processor)) {
        Cmd_ImageLoaded(processor, ctx, image);
    } else {
        ctx->language = 0;
        Dbg_CurrentFrame(processor, ctx->contextFrame);
    }
    Dbg_OnImageLoad(processor, reinterpret_cast<void (*)()>(&cmd::image_listener), ctx);
    Dbg_OnExecution(processor, reinterpret_cast<void (*)()>(&cmd::execution_listener), ctx);
    return ctx;
}

int Cmd_DeleteInterpreter(InterpreterContext *context) {
    // Made current first because the clean-up below prints and works through ctx.
    ctx = context;
    cmd::drop_do_lists();
    // Another interpreter may have taken the hook since.
    if (context->processor->root->watch_lost_context == context)
        Dbg_SetWatchLostHook(context->processor, nullptr, nullptr);
    while (FinaliserNode *f = context->finalisers) {
        // The node is unlinked before its function runs, so the list stays whole whatever the
        // function does to it, and the loop takes the head afresh each time.
        context->finalisers = f->next;
        f->function(context, f->argument);
        Cmd_Free(f);
    }
    cmd::close_all_files();
    // A log that lost its end is said at the last moment it can be.
    if (context->logFile && !cmd::close_log())
        Cmd_PrintError("Misc_Error", Cmd_ErrorText(context->processor, Cmd_FileRW).c_str());
    Cmd_Free(context->pendingCommands);
    context->pendingCommands = nullptr;
    Cmd_Free(context->sourceDirs);
    context->sourceDirs = nullptr;
    Dbg_FreeFrame(context->processor, context->contextFrame);
    Dbg_FreeFrame(context->processor, context->scratchFrame);
    Dbg_FreeFrame(context->processor, context->traceFrame);
    context->contextFrame = context->scratchFrame = context->traceFrame = nullptr;
    std::erase(cmd::live, context);
    // The "$" image is closed only when no remaining interpreter uses it; otherwise the result is
    // 0.
    int r = cmd::image_shared(context) ? 0 : Dbg_CloseImage(context->processor, &context->variableImage);
    Dbg_RemoveListeners(context->processor, context);
    delete static_cast<cmd::Interpreter *>(context);
    if (ctx == context) ctx = nullptr;
    return r;
}

namespace {

int run_input(InterpreterContext *context, const char *line) {
    char buffer[cmd::LineBuffer];
    std::string current;
    bool have = line != nullptr;
    if (have) {
        current = line;
        cmd::log_line(line);
    }
    for (;;) {
        if (!have) {
            int got = cmd::read_line(buffer);
            // An overlong line ends the call with 0, like running out of files, but the files
            // below it stay open for the next call.
            if (got <= 0) return 0;
            current = buffer;
        }
        have = false;
        if (!current.empty() && current[0] == '|') continue;
        if (!cmd::run_line(current)) {
            // An interrupt gives up the whole stack of command files, not just the top one.
            cmd::close_all_files();
            return ErrMess_Interrupted;
        }
    }
}

// The interpreter's error trap: a command's unwind ends as its code. Any
// other exception (a front end's own, thrown from its result hook) passes.
int trapped(InterpreterContext *context, const char *line) {
    cmd::Trap here{0};
    // Calls can nest, so the outer trap is kept and put back on each way out, the rethrow
    // included.
    void *outer = context->trap;
    context->trap = &here;
    int r;
    try {
        r = run_input(context, line);
    } catch (const cmd::Trap &t) {
        r = t.code;
    } catch (const std::bad_alloc &) {
        r = ErrMess_OutOfStore;
    } catch (...) {
        context->trap = outer;
        throw;
    }
    context->trap = outer;
    return r;
}

}  // namespace

int Cmd_RunInput(InterpreterContext *context, const char *line, void *host) {
    // A null line is allowed here: run_input then goes straight to the open command files.
    ctx = context;
    context->host = host;
    return trapped(context, line);
}

int Cmd_ExecuteLine(InterpreterContext *context, const char *line, void *host) {
    ctx = context;
    context->host = host;
    // The answer is dropped, so an interrupt reported by this poll doesn't stop the line about to
    // run. Cmd_RunInput doesn't poll first.
    Host_PollInterrupt(host);
    return trapped(context, line);
}
