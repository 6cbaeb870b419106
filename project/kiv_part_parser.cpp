/*
 * Turns the text of an input, output or command part into records in the project's pool, and
 * renders such records back to text. kiv_parse_part runs a cursor over the text into plain
 * vectors, and make_tokens or make_program copies those into linked records once the syntax holds.
 * Output and command parts become token lists in text order; an input part becomes a match
 * program, stored from last element to first, plus tokens derived from it. A command that names a
 * tool takes a count on a project variable in insert_tool_reference, which kiv_free_tokens gives
 * back.
 */
#include "kiv_part_parser.h"

#include <cstring>

#include "kiv_match.h"
#include "kiv_pattern_records.h"

namespace kiv_pat {

namespace {

struct pgroup {
    std::optional<std::string> name;
    std::vector<ptok> toks;
};

// s moves forward through the text and is left on the first unread character, also when a method
// fails. mode holds just the low byte of the caller's mode, so it compares directly with the
// KIV_PARSE values.
struct parser {
    const char *s;
    unsigned mode;
    bool blank(char c) const { return c == ' ' || c == '\t'; }
    void skip() {
        while (blank(*s)) ++s;
    }
    // A reference "<name|text>"; false on a syntax error.
    bool reference(ptok &t) {
        ++s;
        std::string name;
        while (*s && *s != ' ' && *s != '|' && *s != '>') name += *s++;
        if (name.empty()) return false;
        t.name = name;
        if (*s == '|') {
            // Output references carry no match text, so "<f|*>" is refused in an output part but
            // accepted in input and command parts.
            if (mode == KIV_PARSE_OUTPUT) return false;
            ++s;
            std::string text;
            while (*s && *s != ' ' && *s != '>') text += *s++;
            t.text = text;
        }
        if (*s != '>') return false;
        ++s;
        return true;
    }
    // In a command a "<" before a blank (or at the end) is the redirection sign.
    bool starts_reference() const { return *s == '<' && !(mode == KIV_PARSE_COMMAND && (blank(s[1]) || !s[1])); }
    void literal(ptok &t, bool in_group) {
        std::string text;
        if (*s == '<') text += *s++;
        while (*s && !blank(*s) && !starts_reference() && !(in_group && *s == '}')) text += *s++;
        // make_program relies on this being set for a literal: it reads the text of a nameless
        // item without a check.
        t.text = text;
    }
    bool item(std::vector<ptok> &out, bool in_group) {
        ptok t;
        if (starts_reference()) {
            if (!reference(t)) return false;
        } else {
            literal(t, in_group);
        }
        out.push_back(std::move(t));
        return true;
    }
    // Items of input and output parts: blanks between items are skipped.
    bool items(std::vector<ptok> &out) {
        for (skip(); *s; skip())
            if (!item(out, false)) return false;
        return true;
    }
    // A command line: words separated by blanks, each a group.
    bool words(std::vector<pgroup> &out) {
        for (skip(); *s; skip()) {
            pgroup g;
            if (*s == '{') {
                ++s;
                std::string name;
                while (*s && *s != '|' && *s != '}' && !blank(*s)) name += *s++;
                if (*s != '|') return false;
                ++s;
                g.name = name;
                while (*s && *s != '}') {
                    if (blank(*s)) {
                        skip();
                        // A run of blanks inside braces becomes one " " literal, so "{objs|<o>
                        // -x}" yields the reference o, a blank and "-x" in a single group.
                        g.toks.push_back(ptok{std::nullopt, std::string(" ")});
                        continue;
                    }
                    if (!item(g.toks, true)) return false;
                }
                if (*s != '}') return false;
                ++s;
            } else {
                while (*s && !blank(*s))
                    if (!item(g.toks, false)) return false;
            }
            out.push_back(std::move(g));
        }
        return true;
    }
};

char *opt_text(kiv_project *p, const std::optional<std::string> &s) {
    return s ? kiv_text_n(p, s->data(), s->size()) : nullptr;
}

// Splits a match text at every "*"; false for two wildcards in a row.
bool split_pieces(const std::string &text, std::vector<std::optional<std::string>> &pieces) {
    // A null optional stands for a wildcard, so "a*b" gives "a", null, "b". Empty text gives no
    // pieces and still succeeds.
    std::string cur;
    for (char c : text) {
        if (c == '*') {
            if (!cur.empty()) pieces.emplace_back(cur);
            else if (!pieces.empty() && !pieces.back()) return false;
            cur.clear();
            pieces.emplace_back(std::nullopt);
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) pieces.emplace_back(cur);
    return true;
}

// Whether a pool token holds a reference to "path$" (a tool's directory).
bool is_tool_dir(const kiv_token *t) { return t && t->name && !std::strncmp(t->name, "path$", 5); }

kiv_match_element *make_program(kiv_project *p, const std::vector<ptok> &toks, bool *ok) {
    *ok = true;
    kiv_match_element *program = nullptr;
    kiv_match_piece *chain = nullptr;
    // The whole text is checked in these vectors before a record is made, so a refused text leaves
    // nothing behind in the pool.
    std::vector<std::pair<std::optional<std::string>, std::vector<std::optional<std::string>>>> els;
    for (const ptok &t : toks) {
        std::vector<std::optional<std::string>> pieces;
        std::string text = t.name ? (t.text ? *t.text : std::string("*")) : *t.text;
        if (!split_pieces(text, pieces)) {
            *ok = false;
            return nullptr;
        }
        if (pieces.empty()) continue;
        // Wildcards in a row are refused across elements too.
        if (!els.empty() && !els.back().second.back() && !pieces.front()) {
            *ok = false;
            return nullptr;
        }
        els.emplace_back(t.name, std::move(pieces));
    }
    for (auto &[name, pieces] : els) {
        for (auto &pc : pieces) {
            auto *piece = kiv_new<kiv_match_piece>(p, KIV_TAG_MATCH_PIECE);
            piece->text = opt_text(p, pc);
            piece->next = chain;
            chain = piece;
        }
        auto *e = kiv_new<kiv_match_element>(p, KIV_TAG_MATCH_ELEMENT);
        e->name = opt_text(p, name);
        e->pieces = chain;
        e->next = program;
        program = e;
    }
    return program;
}

}  // namespace

kiv_token *make_tokens(kiv_project *p, const std::vector<ptok> &toks) {
    kiv_token *head = nullptr;
    // tail points at the link to fill next, which keeps text order; an empty vector gives null.
    kiv_token **tail = &head;
    for (const ptok &t : toks) {
        auto *k = kiv_new<kiv_token>(p, KIV_TAG_TOKEN);
        k->name = opt_text(p, t.name);
        k->text = opt_text(p, t.text);
        *tail = k;
        tail = &k->next;
    }
    return head;
}

bool is_start_word(const kiv_group *g) {
    return g && !g->name && g->tokens && !g->tokens->next && !g->tokens->name && g->tokens->text &&
           (!std::strcmp(g->tokens->text, "spawn") || !std::strcmp(g->tokens->text, "launch"));
}

// The first item of a command naming a tool runs from the tool's directory.
void insert_tool_reference(kiv_project *p, kiv_group *g) {
    kiv_token *t = g ? g->tokens : nullptr;
    // Named groups, literals, references with their own text and names over 56 characters are left
    // alone. Otherwise "<cc>" becomes path$cc followed by cc.
    if (!t || g->name || !t->name || t->text || std::strlen(t->name) > 56) return;
    auto *dir = kiv_new<kiv_token>(p, KIV_TAG_TOKEN);
    std::string var = std::string("path$") + t->name;
    dir->name = kiv_text(p, var.c_str());
    dir->next = t;
    g->tokens = dir;
    kiv_entry *tool = kiv_find_var(kiv_project_scope(p), t->name);
    // listed counts the uses of the tool variable. An unknown tool is created with its own name as
    // value, and kiv_free_tokens recognises that default when the last use goes.
    if (!tool) kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, t->name, t->name, 1);
    else ++tool->listed;
}

}  // namespace kiv_pat

using namespace kiv_pat;

bool kiv_parse_part(kiv_project *p, unsigned mode, const char *text, kiv_parsed_part *out) {
    *out = {};
    if (!text) return false;
    parser ps{text, mode & 0xFF};
    if ((mode & 0xFF) == KIV_PARSE_COMMAND) {
        std::vector<pgroup> groups;
        if (!ps.words(groups) || *ps.s) return false;
        kiv_group **tail = &out->groups;
        for (const pgroup &g : groups) {
            auto *k = kiv_new<kiv_group>(p, KIV_TAG_GROUP);
            k->name = opt_text(p, g.name);
            k->tokens = make_tokens(p, g.toks);
            *tail = k;
            tail = &k->next;
        }
        return true;
    }
    std::vector<ptok> toks;
    if (!ps.items(toks) || *ps.s) return false;
    if ((mode & 0xFF) == KIV_PARSE_INPUT) {
        bool ok;
        out->program = make_program(p, toks, &ok);
        if (!ok) return false;
        // The tokens come from the program, not from toks, so they hold just the tail text of the
        // elements.
        out->tokens = kiv_program_tokens(p, out->program);
        return true;
    }
    out->tokens = make_tokens(p, toks);
    return true;
}

std::string kiv_render_tokens(const kiv_token *t) { return kiv_expand_string(nullptr, t, nullptr); }

std::string kiv_render_program(const kiv_match_element *program) {
    std::string out;
    for (const elem_view &ev : elements_in_order(program)) {
        std::string text;
        for (const kiv_match_piece *pc : ev.pieces) text += pc->text ? pc->text : "*";
        if (ev.e->name) {
            out += '<';
            out += ev.e->name;
            // A lone wildcard is what a bare reference means, so it is rendered as "<f>" and not
            // "<f|*>".
            if (text != "*") out += '|' + text;
            out += '>';
        } else {
            out += text;
        }
    }
    return out;
}

std::string kiv_render_command(const kiv_command *c) {
    std::string out;
    bool start = true;
    for (const kiv_group *g = c->groups; g; g = g->next) {
        if (!start) out += ' ';
        const kiv_token *t = g->tokens;
        // Hides the token that insert_tool_reference put in front, which was not part of the
        // command's text.
        if (is_tool_dir(t) && t->next) t = t->next;
        if (is_start_word(g)) {
            out += "launch";
        } else if (g->name) {
            out += '{';
            out += g->name;
            out += '|';
            out += kiv_render_tokens(t);
            out += '}';
        } else {
            out += kiv_render_tokens(t);
        }
        start = false;
    }
    return out;
}

kiv_token *kiv_program_tokens(kiv_project *p, const kiv_match_element *program) {
    std::vector<ptok> toks;
    for (const elem_view &ev : elements_in_order(program)) {
        ptok t;
        if (ev.e->name) t.name = ev.e->name;
        const kiv_match_piece *last = ev.pieces.empty() ? nullptr : ev.pieces.back();
        if (last && last->text) t.text = last->text;
        toks.push_back(std::move(t));
    }
    return make_tokens(p, toks);
}

void kiv_free_tokens(kiv_project *p, kiv_token *t) {
    while (t) {
        kiv_token *next = t->next;
        if (is_tool_dir(t)) {
            // The variable is looked up before t->name is freed, with the five characters of
            // "path$" skipped. At one remaining use it goes only if its value is still its own
            // name; a tool given another value stays.
            kiv_entry *tool = kiv_scope_lookup(kiv_project_scope(p), t->name + 5);
            if (tool && tool->listed >= 2) --tool->listed;
            else if (tool && tool->listed == 1 && tool->value.text && kiv_name_equal(tool->value.text, tool->name))
                kiv_delete_var(p, kiv_project_scope(p), tool);
        }
        kiv_free_text(p, t->name);
        kiv_free_text(p, t->text);
        kiv_delete_record(p, t, KIV_TAG_TOKEN);
        t = next;
    }
}
