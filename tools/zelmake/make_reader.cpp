/*
 * Turns makefile text into macros, rules and suffixes held in a make_state. Characters pass
 * through layers: get_base joins lines, get puts pushed-back characters and macro values in front
 * of the text, get_expanded drops comments and opens references, and next_token builds words.
 * read_makefile takes one logical line at a time and hands it to read_value or read_rule, which
 * must consume it through its line end. The layers share the text position, the pushed-back stack
 * and the flags in st_.flags, so a reading mode has to be set before the first character it
 * affects is read.
 */
#include "make_reader.h"

#include "host_name.h"

#include <algorithm>

namespace zelmake {

make_reader::make_reader(make_state &state, std::string text) : st_(state), text_(std::move(text)) {}

// The makefile's own characters: CR, LF, CR LF and LF CR each end a line;
// a backslash before a line end joins the lines.
int make_reader::get_base() {
    for (;;) {
        if (pos_ >= text_.size()) return END;
        char c = text_[pos_++];
        if (c == '\r' || c == '\n') {
            // Only a differing second character belongs to the same line end: CR LF counts once,
            // while LF LF is a line end and then an empty line.
            if (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n') && text_[pos_] != c) ++pos_;
            ++line_;
            return EOL;
        }
        if (c == '\\' && pos_ < text_.size()) {
            char n = text_[pos_];
            if (n == '\r' || n == '\n') {
                ++pos_;
                if (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n') && text_[pos_] != n) ++pos_;
                ++line_;
                // In a command the indentation of the continued line goes too, so "ab\" followed
                // by a tab and "cd" reads as the one word "abcd". Elsewhere those blanks stay and
                // separate words.
                if (st_.flags & MF_READING_COMMANDS)
                    while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n' &&
                           is_blank(static_cast<unsigned char>(text_[pos_])))
                        ++pos_;
                continue;
            }
            // An escaped hash becomes a value outside the byte range, so get_expanded cannot take
            // it for the start of a comment.
            if (n == '#') {
                ++pos_;
                return LITERAL_HASH;
            }
        }
        return static_cast<unsigned char>(c);
    }
}

// Characters of macro values being expanded come before the text they
// interrupted.
int make_reader::get() {
    // This is a stack: the last character pushed back is read first, so two characters must be
    // pushed back in reverse order.
    if (!pushed_.empty()) {
        int c = pushed_.back();
        pushed_.pop_back();
        return c;
    }
    while (!frames_.empty()) {
        frame &f = frames_.back();
        if (f.pos < f.text.size()) {
            char c = f.text[f.pos++];
            if (c == '\\' && f.pos < f.text.size() && f.text[f.pos] == '#') {
                ++f.pos;
                return LITERAL_HASH;
            }
            return static_cast<unsigned char>(c);
        }
        // A frame is dropped by the read after its last character, so a reference that ends a
        // macro value still finds that value's frame standing.
        frames_.pop_back();
    }
    return get_base();
}

void make_reader::expand_reference(int close) {
    // The name ends with the text it began in: a reference left open at
    // the end of a macro value does not reach into the text after it.
    std::string name;
    const size_t depth = frames_.size();
    for (;;) {
        int c;
        if (!pushed_.empty()) {
            c = pushed_.back();
            pushed_.pop_back();
        } else if (depth > 0) {
            frame &f = frames_.back();
            if (f.pos >= f.text.size()) break;
            c = static_cast<unsigned char>(f.text[f.pos++]);
        } else {
            c = get_base();
        }
        if (c == close) break;
        // A line end closes an open reference and is put back, so "$(CC" at the end of a line
        // expands like "$(CC)" and the line still ends.
        if (c == EOL || c == END) {
            unget(c);
            break;
        }
        name.push_back(c == LITERAL_HASH ? '#' : static_cast<char>(c));
    }
    // The name is taken literally up to the first closing character: "$(A$(B))" looks up "A$(B"
    // and leaves the last ")" as text. Undefined and empty macros both expand to nothing.
    const std::string *value = st_.macro(name);
    if (!value || value->empty()) return;
    // Exhausted frames still count: they are the chain of references
    // that led here.
    if (frames_.size() >= static_cast<size_t>(MAX_MACRO_NESTING))
        st_.fatal("macro invocations nested too deeply (> %u)", static_cast<unsigned>(MAX_MACRO_NESTING));
    // The frame holds its own copy of the value. Ten frames may stand, and the next reference is
    // fatal, which is what stops a macro defined as A = $(A).
    frames_.push_back(frame{*value, 0});
}

// A character with comments removed and macro references replaced by
// their values.
int make_reader::get_expanded() {
    // After a reference the loop starts again, so the first character of the value is itself
    // checked for "$" and "#". Nested references are opened this way, as they are reached.
    for (;;) {
        int c = get();
        if (c == '$' && expand_) {
            int n = get();
            if (n == '(' || n == '{') {
                expand_reference(n == '(' ? ')' : '}');
                continue;
            }
            // Without a bracket the "$" is ordinary text: "$@" passes through unchanged and
            // remains in the stored command.
            unget(n);
            return c;
        }
        if (c == '#') {
            // The comment is skipped with get, so references inside it are not looked up. Its line
            // end is returned, because the caller needs it to finish the line.
            do c = get();
            while (c != EOL && c != END);
        }
        return c;
    }
}

// A colon separates targets from prerequisites when a blank, ';' or the
// line end follows; otherwise it belongs to the word (a drive name).
bool make_reader::colon_ends_here(int c) { return c == EOL || c == END || c == ';' || is_blank(c); }

// In every mode blanks and line ends bound a word. M_PREREQS adds ";" and M_TARGETS adds ";", "="
// and the separating colons. A line end directly after a word is pushed back and becomes the next
// token, and a T_WORD result is never empty.
make_reader::token_kind make_reader::next_token(token_mode mode, std::string &word) {
    int c = get_expanded();
    while (is_blank(c)) c = get_expanded();
    if (c == EOL) return T_EOL;
    if (c == END) return T_END;
    if (mode != M_COMMAND && c == ';') return T_SEMI;
    word.clear();
    for (;;) {
        if (mode == M_TARGETS) {
            // "A=b" gives the word "A" first. The "=" is put back and is consumed by the next
            // call, which finds no word before it.
            if (c == '=') {
                if (word.empty()) return T_EQUALS;
                unget(c);
                return T_WORD;
            }
            if (c == ':') {
                // The character after the colon decides: in "c:\obj" it is a backslash, so the
                // colon joins the word, while in "a: b" it is a blank and the colon separates.
                int n = get();
                token_kind sep = T_WORD;
                if (colon_ends_here(n)) {
                    unget(n);
                    sep = T_COLON;
                } else if (n == ':') {
                    // A second colon needs one more character of lookahead. "a:: b" yields
                    // T_DCOLON after the word, but "a::b" has no blank there and stays a single
                    // word.
                    int n2 = get();
                    unget(n2);
                    if (colon_ends_here(n2)) sep = T_DCOLON;
                    else unget(n);
                } else {
                    unget(n);
                }
                if (sep != T_WORD) {
                    if (word.empty()) return sep;
                    // Give the separator back for the next token.
                    if (sep == T_DCOLON) unget(':');
                    unget(':');
                    return T_WORD;
                }
            }
        }
        if (mode != M_COMMAND && c == ';') {
            unget(c);
            return T_WORD;
        }
        word.push_back(c == LITERAL_HASH ? '#' : static_cast<char>(c));
        c = get_expanded();
        if (c == EOL || c == END || is_blank(c)) {
            unget(c);
            return T_WORD;
        }
    }
}

// The rest of the line as it stands: no macro is expanded, leading and
// trailing blanks are dropped, comments removed.
std::string make_reader::read_value() {
    st_.flags |= MF_READING_VALUE;
    // References are stored unexpanded and opened when the macro is used, so a value may refer to
    // macros defined further down.
    expand_ = false;
    std::string value;
    int c = get_expanded();
    while (is_blank(c)) c = get_expanded();
    while (c != EOL && c != END) {
        // The escape is written back so that get recognises it again when the value is expanded.
        // From "A = x \# y # z" the stored value is "x \# y".
        if (c == LITERAL_HASH) value += "\\#";
        else value.push_back(static_cast<char>(c));
        c = get_expanded();
    }
    while (!value.empty() && is_blank(static_cast<unsigned char>(value.back()))) value.pop_back();
    expand_ = true;
    st_.flags &= ~MF_READING_VALUE;
    return value;
}

// A command line: its words joined by single blanks.
std::string make_reader::read_command() {
    st_.flags |= MF_READING_COMMANDS;
    std::string text, word;
    for (;;) {
        // Macros in brackets are expanded here, while the line is read. Colons, "=" and ";" are
        // plain characters in this mode.
        token_kind k = next_token(M_COMMAND, word);
        if (k != T_WORD) break;
        if (!text.empty()) text.push_back(' ');
        text += word;
    }
    st_.flags &= ~MF_READING_COMMANDS;
    return text;
}

// Looks at the raw text, so it is meaningful only once the previous line end has been consumed. A
// line that starts with a blank is a command line, and an empty line ends the list.
bool make_reader::next_line_is_command() {
    if (!pushed_.empty() || pos_ >= text_.size()) return false;
    char c = text_[pos_];
    return c != '\r' && c != '\n' && is_blank(static_cast<unsigned char>(c));
}

// These beginnings mark relative file names, which would otherwise be taken for suffix rules
// because of the leading dot.
static bool starts_special(std::string_view w) {
    return w.starts_with("./") || w.starts_with(".\\") || w.starts_with("..");
}

// Runs after the colon token has been read. It sorts the targets, picks the nodes that receive
// prerequisites and commands, then reads the rest of the line and the command lines below it. With
// no receivers left these are still read and dropped, so that the reader stays in step.
void make_reader::read_rule(const std::vector<std::string> &words, bool double_colon, unsigned line) {
    std::vector<make_target *> targets;
    bool suffix_line = false;
    for (const std::string &w : words) {
        if (equal_nocase(w, ".SILENT")) {
            if (!(st_.flags & MF_VERBOSE)) st_.flags |= MF_SILENT;
        } else if (equal_nocase(w, ".IGNORE")) {
            st_.flags |= MF_IGNORE;
        } else if (equal_nocase(w, ".UNIXNAMES")) {
            st_.flags |= MF_UNIXNAMES;
        } else if (equal_nocase(w, ".SUFFIXES")) {
            suffix_line = true;
        } else if (equal_nocase(w, ".DEFAULT")) {
            if (!st_.default_rule) st_.default_rule = st_.new_node(".DEFAULT");
            targets.push_back(st_.default_rule);
        } else if (w[0] == '.' && !starts_special(w)) {
            // For ".c.o" the second dot is at index 2, so the target suffix is ".o". The rule node
            // becomes a prerequisite of the ".o" node, and both live in the table of unlisted
            // names.
            size_t dot = w.find('.', 1);
            if (dot == std::string::npos) st_.fatal("mal-formed rule at line %u?", line);
            std::string to = w.substr(dot);
            if (!st_.is_suffix(std::string_view(to).substr(1)))
                st_.fatal("rule at line %u mentions non-suffix '%s'", line, to.c_str());
            make_target *rule = st_.find_name(w, false, false);
            make_target *suffix = st_.find_name(to, false, false);
            // Repeating the same suffix rule line must not enter the rule twice.
            if (std::find(suffix->prerequisites.begin(), suffix->prerequisites.end(), rule) ==
                suffix->prerequisites.end())
                st_.add_prerequisite(suffix, rule);
            targets.push_back(rule);
        } else {
            targets.push_back(st_.find_name(w, true));
        }
        if (targets.size() >= MAX_TARGETS_PER_LINE)
            st_.fatal("too many targets (> %zu) in source line %u", MAX_TARGETS_PER_LINE, line);
    }

    // The nodes that receive this line's prerequisites and commands.
    std::vector<make_target *> receivers;
    for (make_target *t : targets) {
        if (double_colon) {
            if (t->has(TF_COLON_RULE)) {
                st_.message("%s '::' rule clashes with earlier ':' rule at line %u", t->name.c_str(), line);
                continue;
            }
            // Each "::" line gets a node of its own, hung under the target as a prerequisite, so
            // its prerequisites and commands stay apart from those of the other "::" lines.
            make_target *rule = st_.new_node(t->name);
            rule->owner = t;
            rule->flags |= TF_DCOLON_RULE;
            rule->directory = t->directory;
            t->flags |= TF_HAS_DCOLON;
            st_.add_prerequisite(t, rule);
            receivers.push_back(rule);
        } else {
            if (t->has(TF_HAS_DCOLON)) {
                st_.message("%s ':' rule clashes with earlier '::' rule at line %u", t->name.c_str(), line);
                continue;
            }
            t->flags |= TF_COLON_RULE;
            receivers.push_back(t);
        }
    }

    std::string word;
    token_kind k;
    bool any_suffix = false;
    while ((k = next_token(M_PREREQS, word)) == T_WORD) {
        if (suffix_line) {
            st_.add_prerequisite(st_.suffix_node, st_.find_name(word, false, false));
            any_suffix = true;
        } else if (!receivers.empty()) {
            make_target *p = st_.find_name(word, true);
            for (make_target *r : receivers) st_.add_prerequisite(r, p);
        }
    }
    if (suffix_line) {
        // An empty .SUFFIXES line clears the list and one with words extends it. The rebuild makes
        // the change visible to the suffix rules on later lines. The suffix node must already
        // exist, which set_default_suffixes sees to.
        if (!any_suffix) st_.suffix_node->prerequisites.clear();
        st_.rebuild_suffix_list();
    }

    std::vector<std::string> commands;
    unsigned command_line = line;
    bool have_commands = false;
    if (k == T_SEMI) {
        // A bare ";" counts as having commands: the targets then get an empty list, which differs
        // from no list at all.
        have_commands = true;
        std::string c = read_command();
        if (!c.empty()) commands.push_back(std::move(c));
    }
    if (next_line_is_command()) {
        if (!have_commands) command_line = line_;
        have_commands = true;
        do {
            std::string c = read_command();
            if (!c.empty()) commands.push_back(std::move(c));
        } while (next_line_is_command());
    }
    if (!have_commands) return;
    // One list is shared by all receivers, so its ran mark holds for the whole rule line. A target
    // that already has commands keeps them.
    auto list = std::make_shared<command_list>();
    list->lines = std::move(commands);
    for (make_target *r : receivers) {
        if (r->commands)
            st_.message("'%s' already has commands (commands at line %u ignored)", r->name_ref().c_str(), command_line);
        else r->commands = list;
    }
}

void make_reader::read_makefile() {
    std::vector<std::string> words;
    std::string word;
    for (;;) {
        // Taken before the tokens are read, because joined lines advance the counter and messages
        // should name the first line.
        unsigned line = line_;
        words.clear();
        token_kind k;
        while ((k = next_token(M_TARGETS, word)) == T_WORD) words.push_back(word);
        if (words.empty() && k == T_END) break;
        if (words.empty() && k == T_EOL) continue;
        // Exactly one word may stand before "=". "A B = c" falls through to the missing colon
        // error.
        if (k == T_EQUALS && words.size() == 1) {
            st_.define(words[0], read_value());
            continue;
        }
        if (k != T_COLON && k != T_DCOLON) st_.fatal("missing ':' or '::' at line %u", line);
        read_rule(words, k == T_DCOLON, line);
    }
}

std::vector<std::string> make_reader::read_words() {
    std::vector<std::string> words;
    std::string word;
    while (next_token(M_COMMAND, word) == T_WORD) words.push_back(word);
    return words;
}

void make_read_vpath(make_state &st) {
    const std::string *value = st.macro("VPATH");
    if (!value) return;
    // Reading a reference instead of the value itself sends nested macros through the usual
    // expansion. "VPATH = lib src" adds "lib/" and "src/".
    make_reader reader(st, "$(VPATH)");
    for (const std::string &w : reader.read_words()) {
        if (st.vpath.size() >= MAX_VPATH) st.fatal("too many VPATH elements (> %zu)", MAX_VPATH);
        std::string dir = host_file_name(w);
        if (dir.back() != '/') dir.push_back('/');
        st.vpath.push_back(std::move(dir));
    }
}

}  // namespace zelmake
