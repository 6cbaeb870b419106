// zellib, the object librarian: creates MUB libraries from TEV objects,
// inserts, deletes and extracts members, lists the library and builds or
// lists its external symbol table.
#ifndef ZEL_ZELLIB_LIBRARIAN_H
#define ZEL_ZELLIB_LIBRARIAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "mub_library.h"

enum LibOperation { LIB_OP_NONE = 0, LIB_OP_CREATE = 1, LIB_OP_EXTRACT = 2, LIB_OP_DELETE = 3, LIB_OP_INSERT = 4 };

struct lib_options {
    std::string library;
    int operation = LIB_OP_NONE;
    int list = 0;
    int symbol_list = 0;
    int symbol_table = -1;  // -1 not given: operations that write build one
    int keep_path = 0;
    std::string target_directory;
    std::vector<std::string> names;
};

// Ends the program: lib_main returns the status.
struct LibExit {
    int status;
};

// The whole program: exit status.
int lib_main(int argc, char **argv);

// Splits a text (a via file) into words: blanks separate words, single
// quotes are removed and group blanks into the word.
std::vector<std::string> lib_split_words(const std::string &text);

// Options and names from words; a via file's words are taken in place.
void lib_parse_options(const std::vector<std::string> &words, lib_options *options);

// The operation (everything after option parsing); now is the run's time.
void lib_run(const lib_options &options, mub_time now);

// 0 when name matches the pattern ("*" any run, "?" any one character,
// letters in either case).
int lib_wildcard_match(const char *pattern, const char *name);

// ELF hash of a member name, low 15 bits.
uint32_t lib_name_hash(const char *name);

// "<unset date>" or the calendar text of the time (without newline).
std::string lib_time_text(mub_time time, int set);

// Diagnostic on standard error; level 2 and above end the program (1).
void lib_message(int level, const char *tag, ...);

#endif
