// Shared by the interpreter's own files: the context, argument helpers,
// the handlers of the command table and the context display.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbg/cmd/interpreter.h"

struct InterpreterContext;

namespace cmd {

// The interpreter the current entry runs (each Cmd_ entry sets it).
extern InterpreterContext *ctx;

// A channel file of ccin or ccout, open while registered.
struct CommsChannel {
    FILE *file = nullptr;
    ProcessorState *processor = nullptr;
};

// What an interpreter keeps beyond its public record; made by
// Cmd_CreateInterpreter, one per interpreter.
struct Interpreter : InterpreterContext {
    CommsChannel from_host, to_host;
    bool channel_finaliser = false;
    // The register commands' value buffer: grown, never shrunk.
    std::vector<uint32_t> register_values;
    bool register_values_owned = false;
    int sys_module_count = 0;
    uint32_t pr_linelength = 72;
};
inline Interpreter &self() { return *static_cast<Interpreter *>(ctx); }

// A listener's own interpreter is the current one while it runs.
struct CurrentInterpreter {
    InterpreterContext *outer;
    explicit CurrentInterpreter(void *context) : outer(ctx) { ctx = static_cast<InterpreterContext *>(context); }
    ~CurrentInterpreter() { ctx = outer; }
    CurrentInterpreter(const CurrentInterpreter &) = delete;
    CurrentInterpreter &operator=(const CurrentInterpreter &) = delete;
};

// Handlers of the rows, in table order where they are this file set's.
int registers(char *a);
int fpregisters(char *a);
int coproc(char *a);
int cregisters(char *a);
int cregdef(char *a);
int cwrite(char *a);
int step(char *a);
int istep(char *a);
int examine(char *a);
int list(char *a);
int quit(char *a);
int obey(char *a);
int go(char *a);
int return_(char *a);
int break_(char *a);
int unbreak(char *a);
int watch(char *a);
int unwatch(char *a);
int print(char *a);
int context(char *a);
int out(char *a);
int in(char *a);
int where(char *a);
int backtrace(char *a);
int variable(char *a);
int symbols(char *a);
int lsym(char *a);
int let(char *a);
int arguments(char *a);
int language(char *a);
int help(char *a);
int type(char *a);
int call(char *a);
int while_(char *a);
int alias(char *a);
int load(char *a);
int log(char *a);
int reload(char *a);
int readsyms(char *a);
int find(char *a);
int putfile(char *a);
int getfile(char *a);
int localvar(char *a);
int comment(char *a);
int pause(char *a);
int loadconfig(char *a);
int selectconfig(char *a);
int listconfig(char *a);
int loadagent(char *a);
int profon(char *a);
int profoff(char *a);
int profclear(char *a);
int profwrite(char *a);
int ccin(char *a);
int ccout(char *a);
int processor(char *a);
int sys(char *a);
int aci(char *a);

// Blanks are spaces and tabs.
inline bool blank(char c) { return c == ' ' || c == '\t'; }
char *skip_blanks(char *p);
const char *skip_blanks(const char *p);
// A file name: quoted to the closing quote, else up to a blank; the name
// is cut out of the text in place. Null when there is none; *rest is
// where the text goes on.
char *take_file_name(char *text, char **rest);
// The word up to a blank, cut out in place; *rest after the blanks.
char *take_word(char *text, char **rest);
// "/16" or "/32" followed by a blank or the end: 16 or 32, 0 without an
// option (-3 for another one). *rest past it.
int size_option(char *text, char **rest);
// Matches a brace list from text at '{'; the index after the matching
// '}', or npos.
size_t match_brace(const char *text);
// Whether the state is one a stop report lets the line go on after.
void reset_context_frame();
// Executes a line as typed, reporting its own results.
void run_command_line(const char *line);
// The DO-list action of breakpoints and watchpoints.
int do_list_action(ProcessorState *state, uintptr_t argument, uintptr_t position_word);
// Removes the points that carry DO lists, with their texts.
void drop_do_lists();
// Alias lookup by the word [word, word + n).
AliasNode *find_alias(const char *word, size_t n);
// Writes the interpreter's source directories into the image's search path.
void apply_source_dirs();
// The interpreter variables and the alias finaliser.
// made: another interpreter already made them on the same "$" image.
void define_variables(bool made);
void start_sys_modules();
void register_alias_finaliser();

// Help over command tables (the command table, or the sys sub-command
// tables): '*' for every row, else the first row a beginning selects, the
// help row by default; the help row lists every name.
struct HelpTables {
    const CommandRow *const *tables;
    int count;
    const CommandRow *help_row;
    const char *syntax_format;  // heading of a row's help, with its syntax
};
int show_help(const HelpTables &tables, const char *argument);

// A memory byte as a listing shows it: itself when printable, else '.'.
char shown(uint8_t c);

// Context display (flags 1 heading, 2 source line or instruction) and the
// one-instruction line.
void show_context(const FrameRecord *frame, int flags);
int instruction_line(uint32_t address, int size, int name_symbol, int mark_pc, int area16, int *out_size);

// Source lines first to last of a file of the current image, "%5ld %s";
// past the file's end quietly. *next_line follows the lines printed,
// *first_text is the first one's text.
int print_source_lines(const char *file, uint32_t first, uint32_t last, uint32_t *next_line, std::string *first_text);

// An expression's value as an unsigned word, integral types only (-10).
int address_value(const char *text, const char **end, uint32_t *out);

// The text of a source language number.
const char *language_name(int language);

}  // namespace cmd
