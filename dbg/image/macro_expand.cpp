// Macro replacement on expression texts. The text being read is a stack of
// segments: the input at the bottom, each replacement text pushed in front
// of what remains. A macro is disabled while a segment of its replacement
// is still on the stack; a disabled macro's name met while rescanning is
// marked so that it stays unreplaced wherever the text goes next.
#include "dbg/image/macro_expand.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbg/image/symbols.h"
#include "dbg/image/wik_reader.h"

namespace {

// Being '\v', it passes is_blank, so it is dropped next to ## and skipped between a macro name and
// its parenthesis like an ordinary blank.
constexpr char Separator = 11;  // keeps tokens apart; a blank in the output
constexpr char Painted = 12;    // before a name that must not be replaced again
// A longer name is compared by its first 250 characters: a name of 300 matches a macro whose own
// name is exactly those 250.
constexpr size_t LookupLength = 250;
// Bounds on nesting and growth: a chain of definitions that doubles at each
// level would otherwise exhaust memory.
constexpr size_t MaxSegments = 512;
constexpr size_t MaxText = 1u << 16;

// Thrown by fail and turned into a return code in Macro_ExpandText, so the mutually recursive
// scan, replace and expanded pass no error codes.
struct Failure {
    int code;
};

// pos is the index of the next unread character. A segment read to its end stays on the stack
// until get needs a character from below it.
struct Segment {
    std::string text;
    size_t pos;
    const WikMacroRecord *macro;  // disabled while this segment is read; null for plain text
};

bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v'; }

}  // namespace

struct MacroExpander {
    DebuggerRoot *root = nullptr;
    // Holds the last successful expansion, to which callers keep a pointer. A failed expansion
    // leaves it untouched.
    std::string output;
    std::vector<Segment> stack;
    // Segments per macro, including those that expanded has set aside. An entry is erased when it
    // reaches zero, so its mere presence means the macro is disabled.
    std::unordered_map<const WikMacroRecord *, int> active;
    const LineEntry *visible = nullptr;

    [[noreturn]] void fail(int code, const char *detail) {
        root->expr_error_text = detail ? detail : "";
        root->expr_error_set = detail ? 1 : 0;
        throw Failure{code};
    }

    void push(std::string text, const WikMacroRecord *macro) {
        // Checked before anything changes, so a refused push leaves the count and the stack in
        // step. A text of 65536 characters still fits, 65537 does not.
        if (stack.size() >= MaxSegments || text.size() > MaxText)
            fail(ErrMess_PP_RecSleep, macro ? macro->name : nullptr);
        if (macro) active[macro]++;
        stack.push_back(Segment{std::move(text), 0, macro});
    }

    // The next character, or -1 at the end of the text being scanned.
    int get() {
        while (!stack.empty()) {
            Segment &top = stack.back();
            // The unsigned cast reads a 0xFF byte as 255, which keeps it apart from the -1 that
            // ends the text.
            if (top.pos < top.text.size()) return static_cast<unsigned char>(top.text[top.pos++]);
            // Popping enables the macro again. It waits until a character beyond the segment is
            // asked for, so a name at the very end of a replacement can still find its "(" in the
            // text that follows.
            if (top.macro && --active[top.macro] == 0) active.erase(top.macro);
            stack.pop_back();
        }
        return -1;
    }
    // Gives back the character just read, in front of what remains.
    void unget(int c) {
        if (c < 0) return;
        // Directly after get, the character sits just before pos in the top segment and a step
        // back is enough. If something else is on top by now, a one-character segment takes its
        // place.
        if (!stack.empty() && stack.back().pos > 0 && stack.back().text[stack.back().pos - 1] == char(c))
            stack.back().pos--;
        else push(std::string(1, char(c)), nullptr);
    }
    void give_back(const std::string &text) {
        if (!text.empty()) push(text, nullptr);
    }

    // The definition in force for a name, or null (an undefinition hides older definitions).
    const WikMacroRecord *lookup(const std::string &name) const {
        const size_t n = name.size() < LookupLength ? name.size() : LookupLength;
        // The first entry with the name decides. Every entry is read as a macro entry, so the
        // cursor must head a chain of that type.
        for (const LineEntry *e = visible; e; e = e->next) {
            const WikMacroRecord *m = static_cast<const WikMacroLineEntry *>(e)->macro;
            if (!m || !m->name || std::strlen(m->name) != n || name.compare(0, n, m->name) != 0) continue;
            return m->defined ? m : nullptr;
        }
        return nullptr;
    }

    // A literal whose opening quote was read; copied with its quotes.
    void literal(int quote, std::string &out) {
        out += char(quote);
        for (;;) {
            int c = get();
            if (c < 0) fail(ErrMess_PP_EOFinString, nullptr);
            out += char(c);
            // The escaped character is taken together with its backslash, so \" does not close the
            // literal.
            if (c == '\\') {
                int d = get();
                if (d < 0) fail(ErrMess_PP_EOFinEscape, nullptr);
                out += char(d);
            } else if (c == quote) {
                return;
            }
        }
    }

    std::string read_name(int first) {
        std::string name(1, char(first));
        int c;
        while (is_name_char(c = get())) name += char(c);
        // The character that ended the name belongs to the next token. Since get crosses segment
        // ends, a name could run on into the text below; the Separator around a replacement stops
        // that.
        unget(c);
        return name;
    }

    // Arguments after the "(" of a call of macro m.
    std::vector<std::string> arguments(const WikMacroRecord *m) {
        const int32_t count = int32_t(m->parameter_count);
        // Starts with one empty argument, so F() passes one empty text to a macro of one
        // parameter.
        std::vector<std::string> args(1);
        int depth = 0;
        for (;;) {
            int c = get();
            if (c < 0) fail(ErrMess_PP_MissingCloseParen, m->name);
            if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == Separator) c = ' ';
            // Taken anew for each character, because emplace_back may move the strings.
            std::string &arg = args.back();
            if (c == ')' && depth == 0) break;
            // Commas inside parentheses belong to the argument: F( a  b , (c,d) ) gives "a b" and
            // "(c,d)".
            if (c == ',' && depth == 0) {
                if (int32_t(args.size()) >= count) fail(ErrMess_PP_TooManyArgs, m->name);
                args.emplace_back();
                continue;
            }
            if (c == '(') depth++;
            if (c == ')') depth--;
            if (c == '"' || c == '\'') {
                literal(c, arg);
            } else if (c == ' ') {
                // Leading blanks are dropped and runs become one blank; the one that may remain at
                // the end is trimmed after the loop.
                if (!arg.empty() && arg.back() != ' ') arg += ' ';
            } else {
                arg += char(c);
            }
        }
        for (std::string &a : args)
            while (!a.empty() && a.back() == ' ') a.pop_back();
        // For a macro without parameters, F() means no argument at all, not one empty argument.
        if (count == 0 && args.size() == 1 && args[0].empty()) args.clear();
        if (int32_t(args.size()) > count) fail(ErrMess_PP_TooManyArgs, m->name);
        if (int32_t(args.size()) < count) fail(ErrMess_PP_TooFewArgs, m->name);
        return args;
    }

    // The argument expanded on its own; the macros being rescanned stay disabled.
    std::string expanded(const std::string &text) {
        std::vector<Segment> saved;
        // With the outer stack set aside, get returns -1 at the argument's end instead of reading
        // on. The active counts stay, which is what keeps the outer macros disabled.
        saved.swap(stack);
        std::string out;
        push(text, nullptr);
        try {
            scan(out);
        } catch (...) {
            // Only the stack is restored here; counts left by the abandoned segments are cleared
            // in Macro_ExpandText.
            stack.swap(saved);
            throw;
        }
        stack.swap(saved);
        return out;
    }

    // Quotes and backslashes are escaped only where they belong to a literal, apart from the
    // opening double quote itself. The argument "a\n" with its quotes becomes "\"a\\n\"".
    static std::string stringized(const std::string &arg) {
        std::string out = "\"";
        int quote = 0;
        for (size_t i = 0; i < arg.size(); i++) {
            const char c = arg[i];
            if (c == Painted) continue;
            if (quote) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
                // The pair is consumed at once, so an escaped quote does not end the literal.
                if (c == '\\' && i + 1 < arg.size()) {
                    const char d = arg[++i];
                    if (d == '"' || d == '\\') out += '\\';
                    out += d;
                } else if (c == quote) {
                    quote = 0;
                }
            } else {
                if (c == '"' || c == '\'') {
                    quote = c;
                    if (c == '"') out += '\\';
                }
                out += c;
            }
        }
        return out + "\"";
    }

    int parameter_index(const WikMacroRecord *m, const std::string &name) const {
        if (int32_t(m->parameter_count) <= 0 || !m->parameters) return -1;
        // The names lie one after another, each closed by a zero byte: for "a", "bc" the second
        // starts at offset 2 and has index 1.
        const char *p = m->parameters;
        for (int i = 0; i < int32_t(m->parameter_count); i++) {
            if (name == p) return i;
            p += std::strlen(p) + 1;
        }
        return -1;
    }

    std::string replacement(const WikMacroRecord *m, const std::vector<std::string> &args) {
        const std::string body = m->body ? m->body : "";
        std::string out;
        bool stringize = false, paste = false;
        const bool function_like = int32_t(m->parameter_count) >= 0;
        for (size_t i = 0; i < body.size();) {
            const char c = body[i];
            if (c == '"' || c == '\'') {
                // Literals are copied whole, so a parameter name inside one is not replaced. An
                // unterminated literal runs to the end of the body; j may then pass the end, hence
                // the length test below.
                size_t j = i + 1;
                while (j < body.size() && body[j] != c) j += body[j] == '\\' ? 2 : 1;
                out.append(body, i, (j < body.size() ? j + 1 : body.size()) - i);
                i = j + 1;
                paste = stringize = false;
                continue;
            }
            // Blanks on both sides go, so the neighbours join: with the arguments x and 1, a ## b
            // gives x1.
            if (c == '#' && i + 1 < body.size() && body[i + 1] == '#') {
                while (!out.empty() && is_blank(out.back())) out.pop_back();
                for (i += 2; i < body.size() && is_blank(body[i]);) i++;
                paste = true;
                continue;
            }
            // In a macro without a parameter list # is an ordinary character. Here it waits for
            // the next token, and is written back if that is a name which is no parameter.
            if (c == '#' && function_like) {
                for (i++; i < body.size() && is_blank(body[i]);) i++;
                stringize = true;
                continue;
            }
            if (is_name_start(c)) {
                size_t j = i;
                while (j < body.size() && is_name_char(body[j])) j++;
                const std::string name = body.substr(i, j - i);
                const int k = parameter_index(m, name);
                if (k < 0) {
                    if (stringize) out += '#';
                    out += name;
                } else if (stringize) {
                    out += stringized(args[k]);
                } else {
                    size_t after = j;
                    while (after < body.size() && is_blank(body[after])) after++;
                    // An argument beside ## is inserted unexpanded. If N is defined as 5, pasting
                    // N and 1 gives N1, not 51, and the rescan then looks up N1.
                    const bool pasted =
                        paste || (after + 1 < body.size() && body[after] == '#' && body[after + 1] == '#');
                    out += pasted ? args[k] : expanded(args[k]);
                }
                if (out.size() > MaxText) fail(ErrMess_PP_RecSleep, m->name);
                i = j;
                paste = stringize = false;
                continue;
            }
            if (stringize) out += '#';
            out += c;
            i++;
            paste = stringize = false;
        }
        return out;
    }

    void replace(const WikMacroRecord *m, const std::vector<std::string> &args) {
        // The text is built before m is pushed, so m is still enabled while its arguments are
        // expanded and F(F(1)) works.
        std::string text = replacement(m, args);
        if (active.count(m)) fail(ErrMess_PP_RecSleep, m->name);
        // The separators keep the text from fusing with its surroundings: -NEG with NEG defined as
        // -1 comes out as "- -1 " and not as "--1".
        push(Separator + text + Separator, m);
    }

    void name_token(int first, std::string &out) {
        const std::string name = read_name(first);
        const WikMacroRecord *m = lookup(name);
        if (!m) {
            out += name;
            return;
        }
        if (active.count(m)) {
            // Disabled while its own replacement is read: never replaced again.
            out += Painted;
            out += name;
            return;
        }
        // A negative count marks a macro without a parameter list; zero still requires "()".
        if (int32_t(m->parameter_count) < 0) {
            replace(m, {});
            return;
        }
        std::string skipped;
        int c;
        while ((c = get()) >= 0 && (is_blank(c) || c == '\n' || c == Separator)) skipped += char(c);
        if (c != '(') {
            out += name;
            // The character goes back first and the blanks on top of it, so they are read again in
            // their original order.
            unget(c);
            give_back(skipped);
            return;
        }
        replace(m, arguments(m));
    }

    void scan(std::string &out) {
        for (;;) {
            int c = get();
            if (c < 0) return;
            if (c == '"' || c == '\'') {
                literal(c, out);
            } else if (c >= '0' && c <= '9') {
                out += char(c);
                // A number is one token with its letters, so the suffix in 10L is not looked up as
                // a macro. The sign after e belongs to it too: in 0xE+N the N is not replaced.
                for (;;) {
                    int d = get();
                    if (is_name_char(d) || d == '.') {
                        out += char(d);
                        if (d == 'e' || d == 'E') {
                            int s = get();
                            if (s == '+' || s == '-') out += char(s);
                            else unget(s);
                        }
                    } else {
                        unget(d);
                        break;
                    }
                }
            } else if (c == Painted) {
                // Both mark and name are copied on, so the name stays protected when an expanded
                // argument is scanned again inside a replacement.
                int d = get();
                out += Painted;
                if (is_name_start(d)) out += read_name(d);
                else unget(d);
            } else if (is_name_start(c)) {
                name_token(c, out);
            } else {
                out += char(c);
            }
            if (out.size() > MaxText) fail(ErrMess_PP_RecSleep, nullptr);
        }
    }
};

namespace {

void free_expander(MacroExpander *m) { delete m; }

// Creates the expander on first use, so an expansion after Macro_Free simply starts with a new
// one.
MacroExpander *expander_of(ProcessorState *state) {
    DebuggerRoot *root = state->root;
    if (!root->macro_expander) {
        root->macro_expander = {new MacroExpander, free_expander};
        root->macro_expander->output.reserve(256);
    }
    root->macro_expander->root = root;
    return root->macro_expander.get();
}

}  // namespace

int Macro_Initialise(ProcessorState *state) {
    expander_of(state);
    return 0;
}

void Macro_Free(void *root) {
    if (root) static_cast<DebuggerRoot *>(root)->macro_expander.reset();
}

int Macro_IsExpanderOutput(ProcessorState *state, const char *text) {
    const MacroExpander *m = state && state->root ? state->root->macro_expander.get() : nullptr;
    // The end itself counts as inside, so a pointer to the terminating zero of an empty output is
    // recognised.
    return m && text >= m->output.data() && text <= m->output.data() + m->output.size();
}

int Macro_ExpandText(ProcessorState *state, const char *text, const char **out_text, const FrameRecord *frame) {
    *out_text = text;
    if (!frame || !frame->position.cursor || Macro_IsExpanderOutput(state, text)) return 0;
    MacroExpander *m = expander_of(state);
    m->stack.clear();
    m->active.clear();
    m->root->expr_error_text.clear();
    m->root->expr_error_set = 0;
    m->visible = reinterpret_cast<const LineEntry *>(frame->position.cursor);
    std::string input(text);
    // The values of both marks are removed from the input, so none of its characters can be taken
    // for a Separator or Painted.
    for (char &c : input)
        if (c == '\v' || c == '\f' || c == '\r') c = '\n';
    std::string out;
    try {
        m->push(std::move(input), nullptr);
        m->scan(out);
    } catch (const Failure &f) {
        // A failure can leave segments and counts behind. The caller gets the code, and *out_text
        // still points at the unexpanded text.
        m->stack.clear();
        m->active.clear();
        return f.code;
    }
    // From here on the text returned by the previous expansion is gone.
    m->output.clear();
    for (char c : out) {
        if (c == Separator) m->output += ' ';
        else if (c != Painted) m->output += c;
    }
    *out_text = m->output.c_str();
    return 0;
}
