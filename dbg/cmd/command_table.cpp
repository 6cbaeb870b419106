// The command table, in the order that decides abbreviations.
#include "dbg/cmd/cmd_internal.h"
#include "dbg/target/dbg_errors.h"

namespace cmd {
namespace {

// Ties each command word to its handler, its syntax text and the tags of its help texts. The tag
// arrays come first because the rows point to them. A row holds no count for its tags, so the
// macro ends each array with a null pointer, and a tag can be added without a change elsewhere.
// The table closes with an all-null row in the same way. Nothing here runs: it is constant data
// for code that walks the rows in order.
#define TAGS(name, ...) const char *const name[] = {__VA_ARGS__, nullptr}
TAGS(h_regs, "help_regs1", "help_regs2");
TAGS(h_fpreg, "help_fpreg1", "help_fpreg2");
TAGS(h_copro, "help_copro1", "help_copro2");
TAGS(h_creg, "help_creg1", "help_creg2");
TAGS(h_cregdef, "help_cregdef1", "help_cregdef2");
TAGS(h_cwrite, "help_cwrite1", "help_cwrite2");
// Shared by the step and istep rows, so a change to these tags alters the help of both commands.
TAGS(h_step, "help_step1", "help_step2");
// Belongs to the examine row; the array names do not always follow the command words.
TAGS(h_mem, "help_mem1", "help_mem2");
TAGS(h_list, "help_list1", "help_list2");
TAGS(h_quit, "help_quit1", "help_quit2");
TAGS(h_obey, "help_obey1", "help_obey2");
TAGS(h_go, "help_go1", "help_go2");
TAGS(h_ret, "help_ret1", "help_ret2");
// The number of tags differs between commands, from one to five here, so a reader has to go on to
// the null and cannot count on two.
TAGS(h_break, "help_break1", "help_break2", "help_break3", "help_break4", "help_break5");
TAGS(h_unbrk, "help_unbrk1", "help_unbrk2");
TAGS(h_watch, "help_watch1", "help_watch2");
TAGS(h_unwch, "help_unwch1", "help_unwch2");
TAGS(h_prt, "help_prt1", "help_prt2", "help_prt3");
TAGS(h_con, "help_con1", "help_con2", "help_con3", "help_con4", "help_con5");
TAGS(h_out, "help_out1", "help_out2");
TAGS(h_in, "help_in1", "help_in2");
TAGS(h_where, "help_where1", "help_where2", "help_where3");
// Belongs to the backtrace row.
TAGS(h_trace, "help_trace1", "help_trace2");
TAGS(h_var, "help_var1", "help_var2");
TAGS(h_symb, "help_symb1", "help_symb2");
TAGS(h_lsym, "help_lsym1", "help_lsym2");
TAGS(h_let, "help_let1", "help_let2");
TAGS(h_args, "help_args1", "help_args2");
TAGS(h_lng, "help_lng1", "help_lng2");
// The numbers in the tags jump from 1 to 5. A tag is a string in its own right, and its place in
// the array does not have to agree with the number it ends in.
TAGS(h_help, "help_help1", "help_help5", "help_help6", "help_help7", "help_help8");
TAGS(h_type, "help_type1", "help_type2");
TAGS(h_call, "help_call1", "help_call2");
TAGS(h_while, "help_while1", "help_while2");
TAGS(h_alias, "help_alias1", "help_alias2", "help_alias3", "help_alias4", "help_alias5");
TAGS(h_load, "help_load1", "help_load2");
TAGS(h_log, "help_log1", "help_log2");
TAGS(h_reload, "help_reload1", "help_reload2");
TAGS(h_readsyms, "help_readsyms1", "help_readsyms2");
TAGS(h_find, "help_find1", "help_find2");
TAGS(h_putfile, "help_putfile1", "help_putfile2");
TAGS(h_getfile, "help_getfile1", "help_getfile2");
TAGS(h_localvar, "help_localvar1", "help_localvar2");
TAGS(h_comment, "help_comment1", "help_comment2");
TAGS(h_pause, "help_pause1", "help_pause2");
TAGS(h_loadconfig, "help_loadconfig1", "help_loadconfig2");
TAGS(h_selconfig, "help_selconfig1", "help_selconfig2", "help_selconfig3");
TAGS(h_listconfig, "help_listconfig1", "help_listconfig2");
TAGS(h_loadagent, "help_loadagent1", "help_loadagent2");
TAGS(h_profon, "help_profon1", "help_profon2");
TAGS(h_profoff, "help_profoff1", "help_profoff2");
TAGS(h_profclear, "help_profclear1", "help_profclear2");
TAGS(h_profwrite, "help_profwrite1", "help_profwrite2");
TAGS(h_ccin, "help_ccin1", "help_ccin2");
TAGS(h_ccout, "help_ccout1", "help_ccout2");
// With a single tag the array still has two elements, the tag and the closing null.
TAGS(h_proc, "help_proc1");
TAGS(h_sys, "help_sys1", "help_sys2");
TAGS(h_aci, "help_aci1");
#undef TAGS

}  // namespace

}  // namespace cmd

using namespace cmd;

// Where several words share a beginning, the earlier row wins: "s" is step, "w" is watch, "wh" is
// where and "lo" is load. A word that begins another must stand before it, as list does before
// listconfig, and load before loadconfig and loadagent; otherwise even its full spelling would
// select the longer one. A new row therefore belongs after those whose abbreviations it must not
// take. In the syntax texts a quoted brace is typed as it stands, while bare braces enclose a part
// that may be repeated, so DO takes a braced list of commands that each end in a semicolon.
const CommandRow CommandTable[] = {
    {"registers", registers, "registers[/<format>] [mode]", h_regs, 1, 1},
    {"fpregisters", fpregisters, "fpregisters[/<format>]", h_fpreg, 1, 1},
    {"coproc", coproc, "coproc <cpnum> <regdesc>", h_copro, 1, 1},
    {"cregisters", cregisters, "cregisters[/<format>] <cpnum>", h_creg, 1, 1},
    {"cregdef", cregdef, "cregdef <cpnum> <rno> <regformat>", h_cregdef, 1, 1},
    {"cwrite", cwrite, "cwrite <cpnum> <rno> <value>", h_cwrite, 1, 1},
    {"step", step, "step [out | [in] [<count>|while <expr>]]", h_step, 1, 1},
    {"istep", istep, "istep [out | [in] [<count>|while <expr>]]", h_step, 1, 1},
    {"examine", examine, "examine [<expr1>[,[+]<expr2>]]", h_mem, 1, 1},
    {"list", list, "list[/<size>] [<expr1>[,[+]<expr2>]]", h_list, 1, 1},
    {"quit", quit, "quit", h_quit, 1, 1},
    {"obey", obey, "obey <filename>", h_obey, 1, 1},
    {"go", go, "go [while <expr>]", h_go, 1, 1},
    {"return", return_, "return [<expr>]", h_ret, 1, 1},
    {"break", break_, "break[/<size>] [<context> [<count>] [DO '{'{<command>;}'}'] [IF <expr>]]", h_break, 1, 1},
    {"unbreak", unbreak, "unbreak [<context>|#<number>]", h_unbrk, 1, 1},
    {"watch", watch, "watch [<expr>[<count>] [DO '{'{<command>;}'}'] [IF <expr>]]", h_watch, 0, 1},
    {"unwatch", unwatch, "unwatch [<expr>|#<number>]", h_unwch, 1, 1},
    {"print", print, "print[/<format>] <expr>", h_prt, 1, 1},
    {"context", context, "context [<context>]", h_con, 1, 1},
    {"out", out, "out", h_out, 1, 1},
    {"in", in, "in", h_in, 1, 1},
    {"where", where, "where [<context>]", h_where, 1, 1},
    {"backtrace", backtrace, "backtrace [<count>]", h_trace, 1, 1},
    {"variable", variable, "variable <var>", h_var, 1, 1},
    {"symbols", symbols, "symbols [<context>]", h_symb, 1, 1},
    {"lsym", lsym, "lsym [<pattern>]", h_lsym, 1, 1},
    {"let", let, "[let] <expr> [=|:] <expr>{[,]<expr>}", h_let, 1, 1},
    {"arguments", arguments, "arguments [<context>]", h_args, 1, 0},
    {"language", language, "language [NONE|C|F77|PASCAL|ASM]", h_lng, 1, 1},
    {"help", help, "help [<keyword>]", h_help, 1, 1},
    {"type", type, "type [<expr1>][,[[+]<expr2>][,<file>]]]", h_type, 1, 1},
    {"call", call, "call[/<size>] <context>[([<expr>]{,<expr>})]", h_call, 0, 0},
    {"while", while_, "while <expr>", h_while, 1, 1},
    {"alias", alias, "alias [<name>[ <expansion>]]", h_alias, 1, 1},
    {"load", load, "load[/Callgraph|/Profile] <imagefile> [<arguments>]", h_load, 1, 1},
    {"log", log, "log [<filename>]", h_log, 1, 1},
    {"reload", reload, "reload[/Callgraph|/Profile] [<arguments>]", h_reload, 1, 1},
    {"readsyms", readsyms, "readsyms <file>", h_readsyms, 1, 1},
    {"find", find, "find <string>|<expr>[,[<low-expr>][,<high-expr>]]", h_find, 1, 1},
    {"putfile", putfile, "putfile <filename> <expr1>,[+]<expr2>", h_putfile, 1, 1},
    {"getfile", getfile, "getfile <filename> <expr>", h_getfile, 1, 1},
    {"localvar", localvar, "localvar <type> <name>", h_localvar, 1, 1},
    {"comment", comment, "comment <characters>", h_comment, 1, 1},
    {"pause", pause, "pause <characters>", h_pause, 1, 1},
    {"loadconfig", loadconfig, "loadconfig <file>", h_loadconfig, 1, 1},
    {"selectconfig", selectconfig, "selectconfig <name> <version>", h_selconfig, 1, 1},
    {"listconfig", listconfig, "listconfig", h_listconfig, 1, 1},
    {"loadagent", loadagent, "loadagent <name>", h_loadagent, 1, 1},
    {"profon", profon, "profon [<int>]", h_profon, 1, 1},
    {"profoff", profoff, "profoff", h_profoff, 1, 1},
    {"profclear", profclear, "profclear", h_profclear, 1, 1},
    {"profwrite", profwrite, "profwrite [<filename>]", h_profwrite, 1, 1},
    {"ccin", ccin, "ccin <filename>", h_ccin, 1, 1},
    {"ccout", ccout, "ccout <filename>", h_ccout, 1, 1},
    {"processor", processor, "processor [<name> [<command>]]", h_proc, 1, 1},
    {"sys", sys, "sys <command> [<args> [...]]", h_sys, 1, 1},
    {"aci", aci, "aci <command>", h_aci, 1, 1},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};
