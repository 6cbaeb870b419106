// The makefile reader: characters with line joining, tokens with macro
// expansion at read time, and the lines that define macros and rules.
#pragma once

#include "make_state.h"

#include <string>
#include <vector>

namespace zelmake {

// Reads one text (a makefile, or a macro value to be split) into the
// tables of a make_state.
class make_reader {
  public:
    make_reader(make_state &state, std::string text);

    // Reads every line: macro definitions, rules and their commands.
    void read_makefile();
    // The words of the text with its macros expanded.
    std::vector<std::string> read_words();

  private:
    enum : int { END = -1, EOL = -2, LITERAL_HASH = 256 };
    enum token_kind { T_WORD, T_COLON, T_DCOLON, T_EQUALS, T_SEMI, T_EOL, T_END };
    enum token_mode { M_TARGETS, M_PREREQS, M_COMMAND };

    struct frame {
        std::string text;
        size_t pos = 0;
    };

    int get_base();
    int get();
    void unget(int c) { pushed_.push_back(c); }
    int peek() {
        int c = get();
        unget(c);
        return c;
    }
    int get_expanded();
    void expand_reference(int close);
    bool colon_ends_here(int c);
    token_kind next_token(token_mode mode, std::string &word);
    std::string read_value();
    std::string read_command();
    bool next_line_is_command();
    void read_rule(const std::vector<std::string> &words, bool double_colon, unsigned line);

    static bool is_blank(int c) { return c >= 0 && (c <= ' ' || c == 127); }

    make_state &st_;
    std::string text_;
    size_t pos_ = 0;
    unsigned line_ = 1;
    bool expand_ = true;
    std::vector<frame> frames_;
    std::vector<int> pushed_;
};

// Reads the VPATH macro into the state's VPATH list.
void make_read_vpath(make_state &state);

}  // namespace zelmake
