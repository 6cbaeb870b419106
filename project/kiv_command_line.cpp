// One command line of a build step: the command words, tool shared
// objects, the argument vector with its quoting and redirections, the
// report of the line and its dispatch.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kiv_build.h"
#include "kiv_runner.h"

namespace {

enum class command_word { none, echo, build, start };

command_word word_of(const kiv_group *g) {
    if (!g || g->name || !g->tokens || g->tokens->next || g->tokens->name || !g->tokens->text)
        return command_word::none;
    const char *w = g->tokens->text;
    if (!strcasecmp(w, "echo")) return command_word::echo;
    if (!strcasecmp(w, "build") || !strcasecmp(w, "make") || !strcasecmp(w, "kivbuild")) return command_word::build;
    if (!strcasecmp(w, "spawn") || !strcasecmp(w, "launch")) return command_word::start;
    return command_word::none;
}

bool has_prefix(const char *name, const char *prefix) {
    return name && strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// A word cut out of a value: its text, and whether it is an unquoted
// redirection sign.
struct piece {
    std::string text;
    bool sign = false;
};

// Splits a value into words: white space separates, double quotes group
// (a backslash-quote or two quotes inside give a quote), and a word that
// starts with < or > gives the sign alone.
std::vector<piece> split_words(const std::string &s) {
    std::vector<piece> out;
    size_t i = 0, n = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < n) {
        while (i < n && blank(s[i])) ++i;
        if (i >= n) break;
        if (s[i] == '<' || s[i] == '>') {
            size_t len = s[i] == '>' && i + 1 < n && s[i + 1] == '>' ? 2 : 1;
            out.push_back({s.substr(i, len), true});
            i += len;
            continue;
        }
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !blank(s[i]))) {
            char c = s[i];
            if (c == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    word += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (quoted && c == '\\' && i + 1 < n && s[i + 1] == '"') {
                word += '"';
                i += 2;
                continue;
            }
            word += c;
            ++i;
        }
        if (!word.empty()) out.push_back({word, false});
    }
    return out;
}

// The command line being turned into a program call.
struct command_call {
    kiv_project *p;
    kiv_chain chain;
    std::vector<std::string> args;
    int redirect = -1;  // 0: the next word is the input file; 1: the output file
    bool append = false;
    bool echo_args = false;  // -e
    std::optional<std::string> input, output;

    void set_redirect(const std::string &sign) {
        redirect = sign == "<" ? 0 : 1;
        if (redirect) append = sign == ">>";
    }

    void add(const std::string &word, bool sign = false) {
        if (word.empty()) return;
        if (sign) {
            set_redirect(word);
        } else if (redirect == 0) {
            input = word;
            redirect = -1;
        } else if (redirect == 1) {
            output = word;
            redirect = -1;
        } else {
            args.push_back(word);
        }
    }

    void add_split(const std::string &value) {
        for (const piece &w : split_words(value)) add(w.text, w.sign);
    }

    // The values of a "config$" or "cliarg$" name in every scope that
    // defines it, outermost first.
    std::string gathered(const char *name) const {
        std::vector<kiv_entry *> found;
        for (kiv_chain c = chain; *c; ++c) {
            kiv_entry *v = kiv_scope_lookup(*c, name);
            if (v && v->value.text) found.push_back(v);
        }
        std::string out;
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            const kiv_entry *v = *it;
            std::string_view text = (v->flags & KIV_F_BINDING) ? std::string_view(v->value.text, v->id) : v->value.text;
            if (text.empty()) continue;
            if (!out.empty()) out += ' ';
            out.append(text);
        }
        return out;
    }

    // A word whose first token is a literal starting with < or >: a
    // redirection, of this word's rest or of the next word.
    bool redirection(const kiv_group *g) {
        const kiv_token *t = g->tokens;
        if (!t || t->name || !t->text || (t->text[0] != '<' && t->text[0] != '>')) return false;
        const char *text = t->text;
        size_t len = text[0] == '>' && text[1] == '>' ? 2 : 1;
        std::string sign(text, len);
        std::string rest = text + len;
        size_t blanks = rest.find_first_not_of(" \t");
        rest.erase(0, blanks == std::string::npos ? rest.size() : blanks);
        if (t->next) rest += kiv_expand_string(p, t->next, chain);
        set_redirect(sign);
        if (!rest.empty()) add(rest);
        return true;
    }

    void word(const kiv_group *g) {
        const kiv_token *first = g->tokens;
        if (!first || redirection(g)) return;
        // A reference standing alone is split unless it names a file (its
        // own or its variable's root prefix says so).
        bool alone = first->name && !first->next && !(first->flags & KIV_F_ROOT_REL);
        if (alone && !first->text) {
            for (kiv_chain c = chain; *c; ++c) {
                kiv_entry *v = kiv_scope_lookup(*c, first->name);
                if (!v || !v->value.text) continue;
                if (v->flags & KIV_F_ROOT_REL) alone = false;
                break;
            }
        }
        std::string current;
        kiv_expand_each(p, g->tokens, chain, [&](const kiv_token *t, std::string &text) {
            bool gather = has_prefix(t->name, "config$") || has_prefix(t->name, "cliarg$");
            if (!gather && !alone) {
                current += text;
                return;
            }
            // A split value's first word joins what stands before it, unless
            // the value starts with a blank or a sign; its last word ends
            // there when the value ends with a blank.
            std::string value = gather ? gathered(t->name) : text;
            std::vector<piece> words = split_words(value);
            bool joins = !words.empty() && !words.front().sign && value.find_first_of(" \t") != 0;
            for (size_t i = 0; i < words.size(); ++i) {
                if (i > 0 || !joins) {
                    add(current);
                    current.clear();
                }
                if (words[i].sign) add(words[i].text, true);
                else current += words[i].text;
            }
            size_t last = value.find_last_not_of(" \t");
            if (last != std::string::npos && last + 1 < value.size()) {
                add(current);
                current.clear();
            }
        });
        add(current);
        if (echo_args && has_prefix(first->name, "cliarg$")) add("-echo");
    }

    // A named group: once for each element of the pattern's list of that name.
    void group(const kiv_group *g, kiv_step *s) {
        for (kiv_binding_list *bl = s->pattern->lists; bl; bl = bl->next) {
            if (!kiv_name_equal(bl->name, g->name)) continue;
            for (kiv_binding_element *el = bl->elements; el; el = el->next)
                if (!s->file || !el->file || el->file == s->file) add_split(kiv_expand_string(p, el->tokens, chain));
            return;
        }
    }

    std::string joined() const {
        std::string line;
        for (const std::string &a : args) {
            if (!line.empty()) line += ' ';
            line += a;
        }
        return line;
    }
};

// Opens a redirection file on a standard descriptor and puts the old one
// back when done, so that nothing written to the real descriptors is lost.
struct saved_stream {
    int target;
    int saved = -1;
    bool open(const char *path, int mode, int target_fd) {
        target = target_fd;
        int fd = ::open(path, mode | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        if (target == 1) fflush(stdout);
        saved = fcntl(target, F_DUPFD_CLOEXEC, 3);
        bool ok = dup2(fd, target) >= 0;
        close(fd);
        return ok;
    }
    ~saved_stream() {
        if (saved < 0) return;
        if (target == 1) fflush(stdout);
        dup2(saved, target);
        close(saved);
    }
};

int run_echo(const command_call &call, const std::string &line) {
    if (call.input) {
        int fd = open(call.input->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -2;
        close(fd);
    }
    FILE *f = std::fopen(call.output->c_str(), call.append ? "a" : "w");
    if (!f) return -3;
    bool ok = std::fprintf(f, "%s\n", line.c_str()) >= 0;
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -3;
}

int run_tool(kiv_build_ctx *ctx, const tool_entry_table *table, const char *tool, command_call &call) {
    std::vector<char *> argv;
    for (std::string &a : call.args) argv.push_back(a.data());
    argv.push_back(nullptr);

    saved_stream in, out;
    if (call.input && !in.open(call.input->c_str(), O_RDONLY, 0)) return -2;
    if (call.output && !out.open(call.output->c_str(), O_WRONLY | O_CREAT | (call.append ? O_APPEND : O_TRUNC), 1))
        return -3;
    return kiv_run_tool(ctx, table, tool, int(call.args.size()), argv.data(), call.chain);
}

}  // namespace

std::vector<std::string> kiv_split_words(const std::string &text) {
    std::vector<std::string> words;
    for (piece &p : split_words(text)) words.push_back(std::move(p.text));
    return words;
}

int kiv_run_command(kiv_build_ctx *ctx, kiv_step *step, kiv_command *command, kiv_chain chain) {
    kiv_project *p = ctx->project;
    command_call call{p, chain, {}, -1, false, (ctx->flags & kiv_build_echo) != 0, {}, {}};
    const kiv_group *g = command->groups;
    command_word word = word_of(g);
    if (word == command_word::echo || word == command_word::start) g = g->next;

    // A tool shared object: the first word is the tool's directory and name.
    const tool_entry_table *table = nullptr;
    std::string tool;
    if (word == command_word::none && g && !g->name && g->tokens && has_prefix(g->tokens->name, "path$") &&
        g->tokens->next && g->tokens->next->name) {
        tool = g->tokens->next->name;
        std::string dll = kiv_expand_string(p, g->tokens, chain);
        table = kiv_load_tool(tool.c_str(), dll.c_str());
    }

    for (; g; g = g->next) {
        if (g->name) call.group(g, step);
        else call.word(g);
    }
    std::string line = call.joined();

    bool report_only = ctx->flags & kiv_build_report_only;
    if (report_only || (ctx->flags & kiv_build_diagnostics) || (word == command_word::echo && !call.output)) {
        std::string shown;
        if (call.input) shown += *call.input + " > ";
        if (word == command_word::echo && call.output) shown += "echo ";
        shown += line;
        if (call.output) shown += (call.append ? " >>" : " > ") + *call.output;
        kiv_report_text(ctx, kiv_severity_plain, shown.c_str());
    }
    if (!report_only) ctx->flags |= kiv_build_executed;

    auto program = [&call] {
        std::vector<const char *> argv;
        for (const std::string &a : call.args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        return argv;
    };
    kiv_redirect files{call.input ? call.input->c_str() : nullptr, call.output ? call.output->c_str() : nullptr};
    int result = 0;
    if (word == command_word::build) {
        std::vector<char *> argv;
        for (std::string &a : call.args) argv.push_back(a.data());
        argv.push_back(nullptr);
        result = kiv_build_main(int(call.args.size()), argv.data(), nullptr, nullptr, ctx) ? -1 : 0;
    } else if (word == command_word::echo) {
        if (call.output) result = run_echo(call, line);
    } else if (call.args.empty()) {
        result = 0;
    } else if (word == command_word::start) {
        result = kiv_spawn_program(program().data(), &files, call.append);
    } else if (report_only) {
        result = 0;
    } else if (table) {
        result = run_tool(ctx, table, tool.c_str(), call);
    } else {
        result = kiv_run_program(program().data(), &files, call.append, kiv_output_line, ctx);
        if (result == -4) ctx->flags |= kiv_build_aborted;
    }

    // A program that could not be started cannot say why itself.
    const bool not_started = result == -1 && word != command_word::build && !table && !call.args.empty();
    if (result && (not_started || (ctx->flags & (kiv_build_aborted | kiv_build_diagnostics)))) {
        if (ctx->flags & kiv_build_aborted) kiv_report(ctx, kiv_severity_warning, "Terminated by user request");
        else if (result == -3)
            kiv_report(ctx, kiv_severity_error, "Can't open '%s' as %s", call.output ? call.output->c_str() : "",
                       "stdout");
        else if (result == -2)
            kiv_report(ctx, kiv_severity_error, "Can't open '%s' as %s", call.input ? call.input->c_str() : "",
                       "stdin");
        else if (not_started)
            kiv_report(ctx, kiv_severity_error, "Cannot run '%s'", call.args[0].c_str());
        else
            kiv_report(ctx, kiv_severity_error, "Bad return code (0x%x) from '%s'", unsigned(result),
                       call.args.empty() ? "" : call.args[0].c_str());
    }
    return result;
}
