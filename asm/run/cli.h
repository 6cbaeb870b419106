// The assembler's command line: the option parser (which also records each
// option as a key, operator, value triple for the option table), via files,
// the banner and usage text, the processor, FPU and calling-standard
// tables, and the opening of the output files at the start of a run.
#ifndef ZEL_ASM_CLI_H
#define ZEL_ASM_CLI_H

#include <cstdint>
#include <string>
#include <vector>

struct cli_triple {
    std::string key;
    char op;  // '#' option with argument, '=' literal option text, '?' flag
    std::string value;
};

// What the parser fills: with no triples vector nothing is recorded; quiet
// suppresses every message (results are unchanged).
struct cli_option_list {
    std::vector<cli_triple> *triples = nullptr;
    int quiet = 0;
};

struct processor_row {
    const char *name;
    int architecture;
    const char *architecture_text;
    uint32_t features;
    uint32_t pc_store_offset;
    int dsp;
    int fpu;
    int hidden;
};

struct fpu_row {
    const char *name;
    int identifier;
    int hidden;
};

enum { PROCESSOR_ROWS = 15, FPU_ROWS = 3, ZPCS_ROWS = 29, FEATURE_QUILL = 0x08 };

extern const processor_row processor_table[PROCESSOR_ROWS];
extern const fpu_row fpu_table[FPU_ROWS];

// Results of cli_parse_option.
enum CliResult {
    CLI_ALONE = 0,
    CLI_HELP = 1,
    CLI_TOOK_NEXT = 2,
    CLI_UNRECOGNISED = 3,
    CLI_ERROR = 4,
    CLI_VERSION = 5,
};

// Forgets which files the last command line named.
void cli_reset_run_options();
int cli_parse_option(const char *option, const char *next_word, cli_option_list *list);
// 1 success, 0 failure, 2 help or version shown.
int cli_parse_command_line(int argc, char **argv, cli_option_list *list);
void cli_banner_and_usage(const char *program, int version_only);
// Opens the -errors and listing files and settles the object name: 1, or
// 0 after a diagnostic.
int cli_open_output_files(std::string *object_name);
// Closes what cli_open_output_files opened.
void cli_close_output_files();
// At the end of a run: 0, after reporting it, when the errors file, the
// listing or the dependency file could not be written in full.
int cli_output_files_written();

const processor_row *cpu_lookup(const char *name);
const char *processor_arch_text(const processor_row *row);

// Splits a via text into words (quotes and backslash-quote as the command
// line reads them; at most 149 characters of a word are kept).
std::vector<std::string> cli_via_words(const std::string &text);

// 1 when the name has the assembler source extension "s" (any case).
int cli_is_source_name(const char *name);

#endif
