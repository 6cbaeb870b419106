/*
 * Manages the patterns of a build project: it parses their part texts, matches file names against
 * them and makes the steps that turn inputs into outputs. An edit rebuilds a pattern's records in
 * kiv_pattern_end_edit, which relinks the patterns and makes steps for files already in the
 * partitions. For a single file, kiv_make_steps starts at the final patterns and take_file climbs
 * the links upstream. A match writes the pattern's shared bindings and make_step reads them, so no
 * other match on that pattern may come between. Outputs placed in a partition can start
 * kiv_make_steps again, so the work recurses.
 */
#include "kiv_project.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

// A part of a pattern being edited: an entry of kind 6 to 8 and the output
// spec, input spec or command line it was rendered from.
struct kiv_part : kiv_entry {
    // The spec or command this part was rendered from, or null for a part added during the edit.
    // It stays owned by the pattern, and rebuild_list puts it back unparsed when the part is
    // unchanged.
    void* origin;
};

// Parts are worked on as text here while the pattern's own specs and commands stay as they are;
// kiv_pattern_end_edit applies the lists or drops them. A list is picked by kind minus
// KIV_INPUT_PART.
struct kiv_pattern_edit {
    kiv_project* project;
    kiv_entry* pattern;
    kiv_list parts[3];  // input, output, command parts
};

namespace {

constexpr size_t kMaxSpecText = 259;

// Makes path characters comparable: "SRC\A.c" and "src/a.C" fold to the same text. The cast
// matters because tolower is undefined for negative values other than EOF, which a plain char can
// hold.
char fold(char c) {
    if (c == '\\') return '/';
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Null equals only null, so a token without text differs from one whose text is empty. Case counts
// here.
bool same_text(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Ignores case but keeps "\" and "/" apart, unlike fold. The last comparison makes both strings
// end together, so "ab" and "abc" differ.
bool nocase_equal(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// --- parsing -----------------------------------------------------------------

struct ptok {
    // The parser makes three shapes: text alone is a literal, name alone is a bare reference
    // "<f>", and both together are "<f|text>".
    std::optional<std::string> name;
    std::optional<std::string> text;
};

struct pgroup {
    std::optional<std::string> name;
    std::vector<ptok> toks;
};

// A cursor over one part text. The methods that can fail return false on a syntax error and leave
// s where they stopped. mode must already be cut to its low byte, as kiv_parse_part does, or the
// comparisons with the KIV_PARSE values fail.
struct parser {
    const char* s;
    unsigned mode;
    bool blank(char c) const { return c == ' ' || c == '\t'; }
    void skip() {
        while (blank(*s)) ++s;
    }
    // A reference "<name|text>"; false on a syntax error.
    bool reference(ptok& t) {
        ++s;
        std::string name;
        while (*s && *s != ' ' && *s != '|' && *s != '>') name += *s++;
        if (name.empty()) return false;
        t.name = name;
        if (*s == '|') {
            // An output name is built, not matched, so a match text after "|" is a syntax error
            // there.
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
    void literal(ptok& t, bool in_group) {
        // Called on a character that is neither blank nor a group's closing brace, this takes at
        // least one character, which keeps the loops in items and words moving. make_program reads
        // the resulting text unchecked for nameless items.
        std::string text;
        if (*s == '<') text += *s++;
        while (*s && !blank(*s) && !starts_reference() && !(in_group && *s == '}')) text += *s++;
        t.text = text;
    }
    bool item(std::vector<ptok>& out, bool in_group) {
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
    bool items(std::vector<ptok>& out) {
        for (skip(); *s; skip())
            if (!item(out, false)) return false;
        return true;
    }
    // A command line: words separated by blanks, each a group.
    bool words(std::vector<pgroup>& out) {
        // A word that starts with "{" is a named group; a brace later in a word is plain text. "cc
        // {objs|<o> -x}" gives an unnamed group "cc" and a group objs with the tokens o, " " and
        // "-x".
        for (skip(); *s; skip()) {
            pgroup g;
            if (*s == '{') {
                ++s;
                std::string name;
                while (*s && *s != '|' && *s != '}' && !blank(*s)) name += *s++;
                // The name must run straight into "|", so "{objs}" and "{my objs|x}" are refused.
                // What follows may be empty: "{objs|}" is a group without tokens.
                if (*s != '|') return false;
                ++s;
                g.name = name;
                while (*s && *s != '}') {
                    if (blank(*s)) {
                        skip();
                        // Blanks do not end a named group; a run of them is kept as one space
                        // token.
                        g.toks.push_back(ptok{std::nullopt, std::string(" ")});
                        continue;
                    }
                    if (!item(g.toks, true)) return false;
                }
                if (*s != '}') return false;
                ++s;
            } else {
                // Items that touch stay in one group: "-I<dir>" becomes the literal "-I" followed
                // by the reference dir.
                while (*s && !blank(*s))
                    if (!item(g.toks, false)) return false;
            }
            out.push_back(std::move(g));
        }
        return true;
    }
};

char* opt_text(kiv_project* p, const std::optional<std::string>& s) {
    return s ? kiv_text_n(p, s->data(), s->size()) : nullptr;
}

kiv_token* make_tokens(kiv_project* p, const std::vector<ptok>& toks) {
    kiv_token* head = nullptr;
    // tail points at the link to fill next, so the list keeps text order, and an empty vector
    // gives null.
    kiv_token** tail = &head;
    for (const ptok& t : toks) {
        auto* k = kiv_new<kiv_token>(p, KIV_TAG_TOKEN);
        k->name = opt_text(p, t.name);
        k->text = opt_text(p, t.text);
        *tail = k;
        tail = &k->next;
    }
    return head;
}

// Splits a match text at every "*"; false for two wildcards in a row.
bool split_pieces(const std::string& text, std::vector<std::optional<std::string>>& pieces) {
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
bool is_tool_dir(const kiv_token* t) { return t && t->name && !std::strncmp(t->name, "path$", 5); }

// Requires an unnamed group of a single literal token, so "launch<x>" or a "launch" inside braces
// is an ordinary word.
bool is_start_word(const kiv_group* g) {
    return g && !g->name && g->tokens && !g->tokens->next && !g->tokens->name && g->tokens->text &&
           (!std::strcmp(g->tokens->text, "spawn") || !std::strcmp(g->tokens->text, "launch"));
}

// The first item of a command naming a tool runs from the tool's directory.
void insert_tool_reference(kiv_project* p, kiv_group* g) {
    kiv_token* t = g ? g->tokens : nullptr;
    // Applies to an unnamed word that begins with a bare reference of at most 56 characters.
    // "<cc>" then becomes the tokens path$cc and cc, while "<cc|x>" or "cc" stays as it is.
    if (!t || g->name || !t->name || t->text || std::strlen(t->name) > 56) return;
    auto* dir = kiv_new<kiv_token>(p, KIV_TAG_TOKEN);
    std::string var = std::string("path$") + t->name;
    dir->name = kiv_text(p, var.c_str());
    dir->next = t;
    g->tokens = dir;
    // The tool's variable counts its uses in listed. A missing one is made with its own name as
    // value; kiv_free_tokens undoes either case.
    kiv_entry* tool = kiv_find_var(kiv_project_scope(p), t->name);
    if (!tool) kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, t->name, t->name, 1);
    else ++tool->listed;
}

// --- matching ------------------------------------------------------------------

struct elem_view {
    const kiv_match_element* e;
    std::vector<const kiv_match_piece*> pieces;  // text order
};

// A program is stored from its last element to its first, and its pieces form one chain running
// right to left through the elements. This gives both back in text order, as views that point into
// the program and own nothing.
std::vector<elem_view> elements_in_order(const kiv_match_element* program) {
    std::vector<elem_view> out;
    for (const kiv_match_element* e = program; e; e = e->next) {
        elem_view v{e, {}};
        // The next element's first piece marks the end of this one's run; without the stop an
        // element would also take the pieces of those before it in the text.
        const kiv_match_piece* stop = e->next ? e->next->pieces : nullptr;
        for (const kiv_match_piece* pc = e->pieces; pc && pc != stop; pc = pc->next) v.pieces.push_back(pc);
        std::reverse(v.pieces.begin(), v.pieces.end());
        out.push_back(std::move(v));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The caller must have checked that n characters fit in name from at on. Both sides go through
// fold, so case and slash direction do not matter.
bool equal_at(std::string_view name, size_t at, const char* lit, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (fold(name[at + i]) != fold(lit[i])) return false;
    return true;
}

struct match_result {
    bool ok = false;
    // Half-open ranges of offsets in the name; run_match leaves elements before a failed one at
    // {0, 0}.
    std::vector<std::pair<size_t, size_t>> regions;  // per element, text order
};

match_result run_match(const kiv_match_element* program, std::string_view name) {
    match_result r;
    std::vector<elem_view> els = elements_in_order(program);
    size_t n = els.size();
    std::vector<size_t> pos_after(n, 0);
    std::vector<std::optional<size_t>> last_lit_end(n);
    size_t pos = name.size();
    bool floating = false;
    std::optional<size_t> failed;  // element whose floating literal was not found
    for (size_t i = n; i-- > 0 && !failed;) {
        const auto& pcs = els[i].pieces;
        for (size_t k = pcs.size(); k-- > 0;) {
            const kiv_match_piece* pc = pcs[k];
            if (!pc->text) {
                floating = true;
                continue;
            }
            size_t len = std::strlen(pc->text);
            std::optional<size_t> at;
            if (floating) {
                // s starts one above the last offset where the literal fits before pos, as the
                // loop lowers it before use. With fewer than len characters left it starts at 0
                // and the loop does not run, so the unsigned subtraction cannot wrap.
                for (size_t s = pos >= len ? pos - len + 1 : 0; s-- > 0;)
                    if (equal_at(name, s, pc->text, len)) {
                        at = s;
                        break;
                    }
                if (!at) {
                    failed = i;
                    break;
                }
            } else {
                if (pos < len || !equal_at(name, pos - len, pc->text, len)) return r;
                at = pos - len;
            }
            // Records the right edge of an element that ends in a literal, because the element
            // after it begins there even when that one starts with a wildcard.
            if (k == pcs.size() - 1) last_lit_end[i] = *at + len;
            pos = *at;
            floating = false;
        }
        pos_after[i] = pos;
    }
    r.regions.assign(n, {0, 0});
    std::vector<size_t> start(n, 0), end(n, 0);
    size_t from = failed ? *failed : 0;
    if (failed && !els[*failed].e->name) return r;
    // Regions are cut from right to left, each ending where its right neighbour starts. For
    // "lib<f>.a" on "libm.a", ".a" starts at 4 and "lib" ends at 3, so f gets the range 3 to 4,
    // "m".
    for (size_t i = n; i-- > from;) {
        end[i] = i == n - 1 ? name.size() : start[i + 1];
        // The leftmost region reaches back to offset 0, and one whose left neighbour ends in a
        // wildcard starts at its own leftmost literal.
        if (i == from) start[i] = 0;
        else if (last_lit_end[i - 1]) start[i] = *last_lit_end[i - 1];
        else start[i] = pos_after[i];
        if (start[i] > end[i]) start[i] = end[i];
        r.regions[i] = {start[i], end[i]};
    }
    r.ok = true;
    return r;
}

// The text of an output or input spec's tokens joined (at most 259 characters).
std::string spec_text(const kiv_token* t) {
    // Names add nothing, so the tokens f and ".o" join to ".o". That tail is what links and spec
    // comparisons match against.
    std::string out;
    for (; t; t = t->next)
        if (t->text) out += t->text;
    if (out.size() > kMaxSpecText) out.resize(kMaxSpecText);
    return out;
}

// --- records -------------------------------------------------------------------

kiv_match_element* make_program(kiv_project* p, const std::vector<ptok>& toks, bool* ok) {
    *ok = true;
    kiv_match_element* program = nullptr;
    kiv_match_piece* chain = nullptr;
    // Validation runs in these vectors first, so a refused text returns before records exist and
    // there is nothing to free.
    std::vector<std::pair<std::optional<std::string>, std::vector<std::optional<std::string>>>> els;
    for (const ptok& t : toks) {
        std::vector<std::optional<std::string>> pieces;
        // A bare reference matches like "*". "<f|>" gives no pieces and is dropped below, so what
        // enters els has at least one piece, as the back() and front() calls need.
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
    for (auto& [name, pieces] : els) {
        for (auto& pc : pieces) {
            auto* piece = kiv_new<kiv_match_piece>(p, KIV_TAG_MATCH_PIECE);
            piece->text = opt_text(p, pc);
            piece->next = chain;
            chain = piece;
        }
        auto* e = kiv_new<kiv_match_element>(p, KIV_TAG_MATCH_ELEMENT);
        e->name = opt_text(p, name);
        e->pieces = chain;
        e->next = program;
        program = e;
    }
    return program;
}

void free_program(kiv_project* p, kiv_match_element* program) {
    if (!program) return;
    // The first stored element holds the head of the chain shared by the elements, so one pass
    // over it frees the pieces. Freeing per element would release pieces twice.
    kiv_match_piece* pc = program->pieces;
    while (pc) {
        kiv_match_piece* next = pc->next;
        kiv_free_text(p, pc->text);
        kiv_delete_record(p, pc, KIV_TAG_MATCH_PIECE);
        pc = next;
    }
    while (program) {
        kiv_match_element* next = program->next;
        kiv_free_text(p, program->name);
        kiv_delete_record(p, program, KIV_TAG_MATCH_ELEMENT);
        program = next;
    }
}

void free_groups(kiv_project* p, kiv_group* g) {
    while (g) {
        kiv_group* next = g->next;
        // Beyond freeing memory this gives back the use counts of tools named by the command.
        kiv_free_tokens(p, g->tokens);
        kiv_free_text(p, g->name);
        kiv_delete_record(p, g, KIV_TAG_GROUP);
        g = next;
    }
}

void free_output(kiv_project* p, kiv_output_spec* o) {
    kiv_free_tokens(p, o->tokens);
    kiv_delete_record(p, o, KIV_TAG_OUTPUT_SPEC);
}

void free_input(kiv_project* p, kiv_input_spec* in) {
    kiv_free_tokens(p, in->tokens);
    // Frees just the link cells; the output specs they point to belong to other patterns.
    kiv_cell_free_all(p, &in->links);
    free_program(p, in->program);
    kiv_delete_record(p, in, KIV_TAG_INPUT_SPEC);
}

void free_command(kiv_project* p, kiv_command* c) {
    free_groups(p, c->groups);
    kiv_delete_record(p, c, KIV_TAG_COMMAND);
}

// Elements are allocated in add_element with KIV_TAG_GROUP, so the same tag is used here. The
// caller must have taken the element out of the list and its indexes, or be dropping those too, as
// free_binding_lists does.
void free_element(kiv_project* p, kiv_binding_element* el) {
    kiv_free_tokens(p, el->tokens);
    kiv_delete_record(p, el, KIV_TAG_GROUP);
}

void free_binding_lists(kiv_project* p, kiv_pattern_info* pat) {
    while (kiv_binding_list* bl = pat->lists) {
        pat->lists = bl->next;
        // Elements are freed through the arrival chain. The hash and file chains run through the
        // same records, so just their bucket arrays remain to be released, with the size they were
        // allocated with.
        while (kiv_binding_element* el = bl->elements) {
            bl->elements = el->next;
            free_element(p, el);
        }
        if (bl->buckets) kiv_release(p->pool, bl->buckets, sizeof(void*) * bl->bucket_count, KIV_TAG_BINDING_LIST);
        if (bl->file_buckets)
            kiv_release(p->pool, bl->file_buckets, sizeof(void*) * bl->file_bucket_count, KIV_TAG_BINDING_LIST);
        kiv_free_text(p, bl->name);
        kiv_delete_record(p, bl, KIV_TAG_BINDING_LIST);
    }
}

// Steps and the links of other patterns are not touched, so they must no longer refer to this
// pattern. kiv_delete_pattern deletes the steps and clears the links first.
void free_pattern_record(kiv_project* p, kiv_pattern_info* pat) {
    while (kiv_output_spec* o = pat->outputs) {
        pat->outputs = o->next;
        free_output(p, o);
    }
    while (kiv_input_spec* in = pat->inputs) {
        pat->inputs = in->next;
        free_input(p, in);
    }
    while (kiv_command* c = pat->commands) {
        pat->commands = c->next;
        free_command(p, c);
    }
    kiv_free_scope(p, &pat->bindings);
    free_binding_lists(p, pat);
    kiv_delete_record(p, pat, KIV_TAG_PATTERN);
}

template <class F>
void for_patterns(kiv_project* p, F f) {
    for (kiv_cell* c = p->lists[KIV_PATTERN].head; c; c = c->next) {
        // Cleared cells, unlisted entries and entries without a record are passed over, so a
        // pattern has to be listed before linking can see it.
        auto* e = static_cast<kiv_entry*>(c->item);
        if (e && e->listed && e->value.pattern) f(e->value.pattern);
    }
}

// Compares names without case but text exactly. tokens_identical is stricter: it compares names
// exactly and the flags too.
bool token_equal(const kiv_token* a, const kiv_token* b) {
    return nocase_equal(a->name, b->name) && same_text(a->text, b->text);
}

// --- indexes by pointer -----------------------------------------------------------

uint32_t pointer_hash(const void* ptr) {
    // Addresses share low zero bits from alignment, so the upper half of the product is returned;
    // callers mask it with a power of two less one.
    uint64_t x = reinterpret_cast<uintptr_t>(ptr);
    x ^= x >> 29;
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(x >> 32);
}

// Marks a removed slot by its address; its contents are not used. A null slot ends a probe, so
// emptying a slot outright would hide the entries stored beyond it.
kiv_cell tombstone;

void free_input_index(kiv_project* p, kiv_step* s) {
    if (s->input_index) kiv_release(p->pool, s->input_index, sizeof(kiv_cell*) * s->input_index_size, KIV_TAG_STEP_FILE);
    s->input_index = nullptr;
    s->input_index_size = s->input_index_used = 0;
}

// Linear probing, which needs a power-of-two size and a null or tombstone slot somewhere. A reused
// tombstone does not raise input_index_used, since that count covers slots that are no longer
// null, tombstones included.
void input_index_insert(kiv_step* s, kiv_cell* c) {
    uint32_t mask = s->input_index_size - 1;
    uint32_t i = pointer_hash(c->item) & mask;
    while (s->input_index[i] && s->input_index[i] != &tombstone) i = (i + 1) & mask;
    if (!s->input_index[i]) ++s->input_index_used;
    s->input_index[i] = c;
}

// Sizes the table to a power of two of at least 64 and at least four times the inputs: 100 inputs
// need 400 slots and get 512. Building from the list also sheds the tombstones.
void build_input_index(kiv_project* p, kiv_step* s) {
    free_input_index(p, s);
    uint32_t n = 64;
    while (n < s->inputs.count * 4) n <<= 1;
    s->input_index = static_cast<kiv_cell**>(kiv_alloc(p->pool, sizeof(kiv_cell*) * n, KIV_TAG_STEP_FILE));
    std::memset(s->input_index, 0, sizeof(kiv_cell*) * n);
    s->input_index_size = n;
    for (kiv_cell* c = s->inputs.head; c; c = c->next)
        if (c->item) input_index_insert(s, c);
}

void add_input(kiv_project* p, kiv_step* s, kiv_entry* f) {
    kiv_cell* c = kiv_list_add(p, &s->inputs, f, true);
    if (!s->input_index) return;
    // The new cell is already in the list, so a rebuild picks it up from there; inserting it as
    // well would store it twice. Rebuilding past half full keeps null slots free to end the
    // probes.
    if ((s->input_index_used + 1) * 2 > s->input_index_size) build_input_index(p, s);
    else input_index_insert(s, c);
}

void remove_input(kiv_project* p, kiv_step* s, kiv_entry* f) {
    // Short lists are searched directly. From 32 inputs on an index is built at the first removal,
    // and add_input then keeps it current.
    if (!s->input_index && s->inputs.count >= 32) build_input_index(p, s);
    if (s->input_index) {
        uint32_t mask = s->input_index_size - 1;
        for (uint32_t i = pointer_hash(f) & mask; s->input_index[i]; i = (i + 1) & mask) {
            kiv_cell* c = s->input_index[i];
            // The tombstone is ruled out by address before item is read. Marking the slot and
            // clearing the list cell go together, so that index and list agree.
            if (c == &tombstone || c->item != f) continue;
            s->input_index[i] = &tombstone;
            kiv_list_clear_cell(&s->inputs, c);
            return;
        }
    }
    kiv_list_remove(p, &s->inputs, f);
}

// --- binding lists -------------------------------------------------------------

uint32_t element_hash(const kiv_token* t) {
    // An FNV-1a hash over names, texts and flags, the fields tokens_identical compares. The 0xFF
    // mixed in after a string separates "ab", "c" from "a", "bc". Null and empty text hash alike
    // and are told apart by the comparison.
    uint32_t h = 2166136261u;
    auto mix = [&h](const char* s) {
        for (; s && *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
        h = (h ^ 0xFF) * 16777619u;
    };
    for (; t; t = t->next) {
        mix(t->name);
        mix(t->text);
        h = (h ^ t->flags) * 16777619u;
    }
    return h;
}

bool tokens_identical(const kiv_token* a, const kiv_token* b) {
    for (; a && b; a = a->next, b = b->next)
        if (!same_text(a->name, b->name) || !same_text(a->text, b->text) || a->flags != b->flags) return false;
    return !a && !b;
}

void file_index_add(kiv_project* p, kiv_binding_list* bl, kiv_binding_element* el) {
    if (!el->file) return;
    // The table starts at 16 buckets and doubles when elements would outnumber them, so the 17th
    // brings it to 32. el is already in the element list at this point, so the refill skips it and
    // the code below links it once.
    if (bl->file_count + 1 > bl->file_bucket_count) {
        uint32_t n = bl->file_bucket_count ? bl->file_bucket_count * 2 : 16;
        auto* b = static_cast<kiv_binding_element**>(kiv_alloc(p->pool, sizeof(void*) * n, KIV_TAG_BINDING_LIST));
        std::memset(b, 0, sizeof(void*) * n);
        if (bl->file_buckets)
            kiv_release(p->pool, bl->file_buckets, sizeof(void*) * bl->file_bucket_count, KIV_TAG_BINDING_LIST);
        bl->file_buckets = b;
        bl->file_bucket_count = n;
        for (kiv_binding_element* e = bl->elements; e; e = e->next) {
            if (!e->file || e == el) continue;
            uint32_t i = pointer_hash(e->file) & (n - 1);
            e->file_next = b[i];
            b[i] = e;
        }
    }
    uint32_t i = pointer_hash(el->file) & (bl->file_bucket_count - 1);
    el->file_next = bl->file_buckets[i];
    bl->file_buckets[i] = el;
    ++bl->file_count;
}

// The bucket is found from el->file, so this must run before that field is changed or the element
// freed.
void file_index_unlink(kiv_binding_list* bl, kiv_binding_element* el) {
    if (!el->file || !bl->file_buckets) return;
    for (kiv_binding_element** h = &bl->file_buckets[pointer_hash(el->file) & (bl->file_bucket_count - 1)]; *h;
         h = &(*h)->file_next)
        if (*h == el) {
            *h = el->file_next;
            --bl->file_count;
            return;
        }
}

void index_element(kiv_project* p, kiv_binding_list* bl, kiv_binding_element* el) {
    // Grows like the file index, but is keyed on the stored hash, which spares hashing the tokens
    // again. It holds elements with or without a file.
    if (bl->count + 1 > bl->bucket_count) {
        uint32_t n = bl->bucket_count ? bl->bucket_count * 2 : 16;
        auto* b = static_cast<kiv_binding_element**>(kiv_alloc(p->pool, sizeof(void*) * n, KIV_TAG_BINDING_LIST));
        std::memset(b, 0, sizeof(void*) * n);
        if (bl->buckets) kiv_release(p->pool, bl->buckets, sizeof(void*) * bl->bucket_count, KIV_TAG_BINDING_LIST);
        bl->buckets = b;
        bl->bucket_count = n;
        for (kiv_binding_element* e = bl->elements; e; e = e->next) {
            if (e == el) continue;
            e->hash_next = b[e->hash & (n - 1)];
            b[e->hash & (n - 1)] = e;
        }
    }
    el->hash_next = bl->buckets[el->hash & (bl->bucket_count - 1)];
    bl->buckets[el->hash & (bl->bucket_count - 1)] = el;
    ++bl->count;
}

kiv_binding_list* binding_list(kiv_project* p, kiv_pattern_info* pat, const char* name) {
    kiv_binding_list** tail = &pat->lists;
    for (; *tail; tail = &(*tail)->next)
        if (kiv_name_equal((*tail)->name, name)) return *tail;
    auto* bl = kiv_new<kiv_binding_list>(p, KIV_TAG_BINDING_LIST);
    bl->name = kiv_text(p, name);
    *tail = bl;
    return bl;
}

// Takes over tokens: they become part of a new element, or are freed when an identical element
// exists. The caller must not use them afterwards.
void add_element(kiv_project* p, kiv_binding_list* bl, kiv_token* tokens, kiv_entry* file) {
    uint32_t h = element_hash(tokens);
    if (bl->bucket_count) {
        for (kiv_binding_element* e = bl->buckets[h & (bl->bucket_count - 1)]; e; e = e->hash_next) {
            if (e->hash == h && tokens_identical(e->tokens, tokens)) {
                // An element that a second file also supplies is tied to no file from then on, so
                // removing either file leaves it in the list. The unlink comes first because it
                // hashes the old file.
                if (e->file != file) {
                    file_index_unlink(bl, e);
                    e->file = nullptr;
                }
                kiv_free_tokens(p, tokens);
                return;
            }
        }
    }
    auto* el = kiv_new<kiv_binding_element>(p, KIV_TAG_GROUP);
    el->tokens = tokens;
    el->file = file;
    el->hash = h;
    // Elements keep their order of arrival.
    el->prev = bl->last;
    if (bl->last) bl->last->next = el; else bl->elements = el;
    bl->last = el;
    index_element(p, bl, el);
    file_index_add(p, bl, el);
}

void remove_elements_of(kiv_project* p, kiv_pattern_info* pat, kiv_entry* file) {
    if (!file) return;
    for (kiv_binding_list* bl = pat->lists; bl; bl = bl->next) {
        if (!bl->file_buckets) continue;
        // The elements are gathered first because freeing one inside the walk would lose its
        // file_next. An element shared by several files has no file and is not found here, so it
        // stays.
        std::vector<kiv_binding_element*> mine;
        for (kiv_binding_element* e = bl->file_buckets[pointer_hash(file) & (bl->file_bucket_count - 1)]; e;
             e = e->file_next)
            if (e->file == file) mine.push_back(e);
        for (kiv_binding_element* el : mine) {
            file_index_unlink(bl, el);
            // An element sits in the arrival chain, the hash chain and the file chain, and has to
            // leave all three before it is freed. At either end of the arrival chain the list's
            // own pointer is moved.
            if (el->prev) el->prev->next = el->next; else bl->elements = el->next;
            if (el->next) el->next->prev = el->prev; else bl->last = el->prev;
            for (kiv_binding_element** h = &bl->buckets[el->hash & (bl->bucket_count - 1)]; *h; h = &(*h)->hash_next)
                if (*h == el) {
                    *h = el->hash_next;
                    break;
                }
            --bl->count;
            free_element(p, el);
        }
    }
}

// --- steps ---------------------------------------------------------------------

bool is_binding(const kiv_pattern_info* pat, const char* name) {
    for (kiv_entry* v = pat->bindings.vars; v; v = v->next)
        if (kiv_name_equal(v->name, name)) return true;
    return false;
}

// Empties the values but keeps the entries, so a name is still a binding for is_binding and a
// value from the previous file cannot carry over into the next match.
void clear_bindings(kiv_project* p, kiv_var_scope* s) {
    for (kiv_entry* v = s->vars; v; v = v->next) {
        kiv_free_text(p, v->value.text);
        v->value.text = nullptr;
        v->id = 0;
        v->flags = KIV_F_OWNED_NAME | KIV_F_PRIVATE | KIV_F_BINDING;
    }
}

void bind_var(kiv_project* p, kiv_var_scope* s, const char* name, std::string_view value, uint8_t path_flags) {
    kiv_entry* v = nullptr;
    for (kiv_entry* e = s->vars; e; e = e->next)
        if (kiv_name_equal(e->name, name)) v = e;
    if (!v) v = kiv_scope_add(p, s, name, nullptr, 0);
    kiv_free_text(p, v->value.text);
    // Bindings keep their own copy of the slice, so that renaming or deleting
    // the file they came from cannot leave them pointing at freed text.
    v->value.text = kiv_text_n(p, value.data(), value.size());
    // id holds the length of the value; copy_scope and fill_binding_lists read it in place of
    // strlen.
    v->id = static_cast<uint16_t>(value.size());
    v->flags = KIV_F_OWNED_NAME | KIV_F_PRIVATE | KIV_F_BINDING | path_flags;
}

void copy_scope(kiv_project* p, const kiv_var_scope* from, kiv_var_scope* to) {
    std::vector<const kiv_entry*> vars;
    for (const kiv_entry* v = from->vars; v; v = v->next) vars.push_back(v);
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
        const kiv_entry* v = *it;
        // A binding's length is in id, other variables are measured, and a missing value counts as
        // 0. The flags and the id are then copied by hand, since kiv_scope_add is given just the
        // name and text.
        size_t n = v->value.text ? ((v->flags & KIV_F_BINDING) ? v->id : std::strlen(v->value.text)) : 0;
        kiv_entry* c = kiv_scope_add(p, to, v->name, v->value.text, n);
        c->flags = v->flags;
        c->id = v->id;
        c->variants = v->variants;
    }
}

// A file made or taken by a step starts again without build state.
void reset_file(kiv_project* p, kiv_entry* f) {
    // f must already have a file record; it is used without a check.
    kiv_drop_dependencies(p, f->value.file);
    f->value.file->up_to_date = 0;
    f->value.file->known = 0;
    f->change_time = 0;
}

kiv_entry* step_file(kiv_project* p, const std::string& name, uint32_t bits) {
    // An empty expansion or one too long for a path gives null, and make_step then passes over
    // that spec.
    if (name.empty() || name.size() >= KIV_PATH_MAX) return nullptr;
    return kiv_file_named(p, bits, name.c_str());
}

// Declared ahead because the calls form a loop: make_step calls it, it calls kiv_make_steps, and
// that leads through take_file back to make_step.
void assign_if_free(kiv_project* p, kiv_entry* f, kiv_entry* part);

// Whether an output name refers only to bindings of the pattern, project
// variables and "$" names.
bool outputs_resolvable(kiv_project* p, const kiv_pattern_info* pat) {
    // One unknown name is enough to say no; a pattern without outputs passes.
    for (const kiv_output_spec* o = pat->outputs; o; o = o->next)
        for (const kiv_token* t = o->tokens; t; t = t->next)
            if (t->name && t->name[0] != '$' && !is_binding(pat, t->name) &&
                !kiv_find_var(kiv_project_scope(p), t->name))
                return false;
    return true;
}

void fill_binding_lists(kiv_project* p, kiv_pattern_info* pat, kiv_var_scope* scope, kiv_entry* file) {
    for (kiv_command* c = pat->commands; c; c = c->next) {
        for (kiv_group* g = c->groups; g; g = g->next) {
            // Only a group named after a binding collects. For input "<f>.c" and command "link
            // {f|<f>.o}", the file a.c adds an element with the tokens "a" and ".o" to the list f.
            if (!g->name || !is_binding(pat, g->name)) continue;
            std::vector<ptok> toks;
            std::vector<uint8_t> flags;
            for (kiv_token* t = g->tokens; t; t = t->next) {
                if (t->name && is_binding(pat, t->name)) {
                    kiv_entry* v = kiv_scope_lookup(scope, t->name);
                    // An unset or empty binding drops out of the element. Otherwise a text on the
                    // reference itself goes ahead of the bound value.
                    if (!v || !v->value.text || !v->id) continue;
                    toks.push_back(ptok{std::nullopt, t->text ? std::string(t->text) : std::string(v->value.text, v->id)});
                    flags.push_back(static_cast<uint8_t>(v->flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL)));
                } else {
                    // Other tokens are copied with name and flags, so their references stay in the
                    // list unexpanded.
                    toks.push_back(ptok{t->name ? std::optional<std::string>(t->name) : std::nullopt,
                                        t->text ? std::optional<std::string>(t->text) : std::nullopt});
                    flags.push_back(t->flags);
                }
            }
            kiv_token* tokens = make_tokens(p, toks);
            size_t i = 0;
            // ptok has no flags, so they travel in a parallel vector; the two branches above push
            // one flag per token to keep both in step.
            for (kiv_token* t = tokens; t; t = t->next) t->flags = flags[i++];
            add_element(p, binding_list(p, pat, g->name), tokens, file);
        }
    }
}

// Makes (or, for a collecting pattern, extends) the step of pat for file,
// whose name has just been matched into the pattern's bindings.
kiv_step* make_step(kiv_project* p, kiv_pattern_info* pat, kiv_entry* file) {
    if (!pat->commands) return nullptr;
    bool collecting = pat->flags & KIV_PAT_COLLECTING;
    // Without resolvable output names no step is made, but the file still counts towards the
    // binding lists, filled from the pattern's own bindings.
    if (!outputs_resolvable(p, pat)) {
        fill_binding_lists(p, pat, &pat->bindings, file);
        return nullptr;
    }
    kiv_step* step;
    // A collecting pattern goes on adding inputs to its last step. That step has no file of its
    // own, and kiv_step_scope takes this null as the sign to use the pattern's bindings.
    if (collecting && pat->last_step) {
        step = pat->last_step;
    } else {
        step = kiv_new<kiv_step>(p, KIV_TAG_STEP);
        step->time = KIV_NEVER;
        step->pattern = pat;
        step->file = collecting ? nullptr : file;
        // The next match overwrites the pattern's bindings, so a step for a single file needs its
        // own copy of the values it was made with.
        if (!collecting) copy_scope(p, &pat->bindings, &step->bindings);
        // The cell is kept so that kiv_delete_step can clear it without a search.
        step->cell = kiv_list_add(p, &p->steps, step, true);
    }
    pat->last_step = step;
    kiv_var_scope* scope = kiv_step_scope(step);
    // Output names may use the step's bindings and project variables. The array ends with a null.
    kiv_var_scope* chain[] = {scope, kiv_project_scope(p), nullptr};
    for (kiv_output_spec* o = pat->outputs; o; o = o->next) {
        kiv_entry* out = step_file(p, kiv_expand_plain(p, o->tokens, chain), file->variants);
        if (!out) continue;
        reset_file(p, out);
        // A name starting with ".." leads out of the directory and is not marked variant-relative.
        bool parent = o->tokens && o->tokens->text && !std::strncmp(o->tokens->text, "..", 2);
        if (!parent) out->flags |= KIV_F_VARIANT_REL;
        if (out->value.file->producer != step) {
            // A file has one producer: a step of a pattern that makes the same
            // output for every input hands the file on, as a saved project
            // must say (its reader refuses a file made by two steps).
            if (kiv_step* before = out->value.file->producer) kiv_list_remove(p, &before->outputs, out);
            out->value.file->producer = step;
            if (out->id) ++out->listed;
        }
        // A collecting step comes here again for further inputs, so outputs it already has are not
        // added twice.
        if (!kiv_list_holds(&step->outputs, out)) kiv_list_add(p, &step->outputs, out, true);
        // This can place the output in a partition and run kiv_make_steps on it, so steps
        // downstream may be made before this step has its inputs.
        assign_if_free(p, out, o->partition);
    }
    // Input names expand from bindings alone, without project variables. A spec with a name not
    // found in scope is passed over.
    kiv_var_scope* only[] = {scope, nullptr};
    for (kiv_input_spec* in = pat->inputs; in; in = in->next) {
        bool bound = true;
        for (kiv_token* t = in->tokens; t; t = t->next)
            if (t->name && !kiv_find_var(scope, t->name)) bound = false;
        if (!bound) continue;
        kiv_entry* f = step_file(p, kiv_expand_plain(p, in->tokens, only), 0);
        if (!f) continue;
        reset_file(p, f);
        assign_if_free(p, f, in->partition);
        // Placing the file can make further steps, so its record is looked at again before use.
        if (!f->value.file) continue;
        // The file's consumers and the step's inputs mirror each other and are changed together;
        // kiv_delete_step and kiv_file_leaves_steps depend on that to unhook both sides. The check
        // keeps a step from taking a file twice.
        if (!kiv_cell_holds(f->value.file->consumers, step)) {
            add_input(p, step, f);
            kiv_cell_push(p, &f->value.file->consumers, step);
            f->flags |= KIV_F_HAS_STEPS;
        }
    }
    fill_binding_lists(p, pat, scope, file);
    return step;
}

bool has_step_of(const kiv_entry* file, const kiv_pattern_info* pat) {
    for (kiv_cell* c = file->value.file->consumers; c; c = c->next)
        if (static_cast<kiv_step*>(c->item)->pattern == pat) return true;
    return false;
}

// Tries the patterns upstream of pat first, then pat's own input specs.
bool take_file(kiv_project* p, kiv_pattern_info* pat, kiv_entry* file, std::vector<kiv_pattern_info*>& seen) {
    // seen stops a pattern from being tried twice when links meet again or form a loop.
    if (std::find(seen.begin(), seen.end(), pat) != seen.end()) return false;
    seen.push_back(pat);
    // The first pattern to accept ends the search, so a file that fits both here and upstream
    // enters at the upstream end.
    for (kiv_input_spec* in = pat->inputs; in; in = in->next)
        for (kiv_cell* c = in->links; c; c = c->next)
            if (take_file(p, static_cast<kiv_output_spec*>(c->item)->pattern, file, seen)) return true;
    kiv_entry* part = kiv_file_partition(p, file);
    for (kiv_input_spec* in = pat->inputs; in; in = in->next) {
        // A successful match fills pat->bindings for make_step; a failed one leaves them as they
        // were.
        if (in->partition != part || !kiv_match(p, in->program, file->name, file->flags, &pat->bindings)) continue;
        if (!file->value.file) return true;
        // What the pattern's own collecting step made is not fed back into it, and a file that
        // already has a step here gets no second one. Both count as taken.
        kiv_step* producer = file->value.file->producer;
        if (producer && producer->pattern == pat && !producer->file) return true;
        if (has_step_of(file, pat)) return true;
        // Set before make_step, because that can run kiv_make_steps for other files and come upon
        // this one again through assign_if_free, which tests the flag.
        file->flags |= KIV_F_HAS_STEPS;
        make_step(p, pat, file);
        return true;
    }
    return false;
}

void assign_if_free(kiv_project* p, kiv_entry* f, kiv_entry* part) {
    // Nothing happens without a target partition or for a file that already has an id.
    if (!part || !f->value.file || f->id) return;
    kiv_put_in_partition(p, f, part);
    if (!(f->flags & KIV_F_HAS_STEPS)) kiv_make_steps(p, f);
}

// The pattern's links lead back to itself.
bool reaches(const kiv_pattern_info* from, const kiv_pattern_info* target, std::vector<const kiv_pattern_info*>& seen) {
    // The target is tested before seen, so a link back to it is found at once; seen bounds the
    // walk where links loop without passing the target.
    for (const kiv_input_spec* in = from->inputs; in; in = in->next) {
        for (const kiv_cell* c = in->links; c; c = c->next) {
            const kiv_pattern_info* up = static_cast<const kiv_output_spec*>(c->item)->pattern;
            if (up == target) return true;
            if (std::find(seen.begin(), seen.end(), up) != seen.end()) continue;
            seen.push_back(up);
            if (reaches(up, target, seen)) return true;
        }
    }
    return false;
}

// Links point at output specs inside other patterns, so they are emptied for the listed patterns
// before a pattern's outputs are rebuilt or freed, and kiv_link_patterns makes them anew.
void clear_all_links(kiv_project* p) {
    for_patterns(p, [p](kiv_pattern_info* pat) {
        for (kiv_input_spec* in = pat->inputs; in; in = in->next) kiv_cell_free_all(p, &in->links);
    });
}

// Path flags for command words naming an output, or a linked input.
void flag_word(kiv_group* g, const kiv_token* seq) {
    if (!seq) return;
    // Looks in the word for the tokens of the output or input name as a run. Tokens must be equal
    // whole: with the name "<f>.o", the word "-o<f>.o" fits from its second token.
    for (kiv_token* t = g->tokens; t; t = t->next) {
        const kiv_token* a = t;
        const kiv_token* b = seq;
        while (a && b && token_equal(a, b)) a = a->next, b = b->next;
        if (b) continue;
        // The flags go to the token after the last directory literal. In "obj/<f>.o" that is f,
        // which gets KIV_F_VARIANT_REL but not KIV_F_ROOT_REL, since it is not where the name
        // starts. A word that ends in a literal "/" gets neither.
        kiv_token* u = t;
        for (kiv_token* q = t; q; q = q->next) {
            size_t n = q->text ? std::strlen(q->text) : 0;
            if (!q->name && n && q->text[n - 1] == '/') u = q->next;
        }
        if (!u) return;
        if (!(u->text && !std::strncmp(u->text, "..", 2))) u->flags |= KIV_F_VARIANT_REL;
        if (u == t) u->flags |= KIV_F_ROOT_REL;
        return;
    }
}

void set_path_flags(kiv_pattern_info* pat) {
    // Named groups are left alone. Inputs count just when they have links, so kiv_link_patterns
    // must have run before.
    for (kiv_command* c = pat->commands; c; c = c->next) {
        for (kiv_group* g = c->groups; g; g = g->next) {
            if (g->name) continue;
            for (kiv_output_spec* o = pat->outputs; o; o = o->next) flag_word(g, o->tokens);
            for (kiv_input_spec* in = pat->inputs; in; in = in->next)
                if (in->links) flag_word(g, in->tokens);
        }
    }
}

void rebuild_binding_scope(kiv_project* p, kiv_pattern_info* pat) {
    // Names come from the input specs and start without a value; a name used twice gets one entry.
    // is_binding reads this list, so it has to be current before steps are made.
    kiv_free_scope(p, &pat->bindings);
    for (kiv_input_spec* in = pat->inputs; in; in = in->next) {
        std::vector<elem_view> els = elements_in_order(in->program);
        for (auto& ev : els) {
            if (!ev.e->name || is_binding(pat, ev.e->name)) continue;
            kiv_entry* v = kiv_scope_add(p, &pat->bindings, ev.e->name, nullptr, 0);
            v->flags |= KIV_F_BINDING;
        }
    }
}

void decide_collecting(kiv_pattern_info* pat) {
    // The flag starts cleared, and the early return below for one output per input relies on that.
    pat->flags &= ~KIV_PAT_COLLECTING;
    // One output per input file when an output names a binding that ends in
    // a wildcard.
    for (kiv_output_spec* o = pat->outputs; o; o = o->next)
        for (kiv_token* t = o->tokens; t; t = t->next)
            if (t->name && !t->text)
                for (kiv_input_spec* in = pat->inputs; in; in = in->next)
                    for (kiv_token* it = in->tokens; it; it = it->next)
                        if (it->name && !it->text && kiv_name_equal(it->name, t->name)) return;
    // Collecting applies when a command group bears the name of an input's last named element.
    // Input "<f>.o", output "app" and command "link {f|<f>.o}" make one step for the object files;
    // the output "<f>.x" would return above and give a step per file.
    for (kiv_input_spec* in = pat->inputs; in; in = in->next) {
        const char* last = nullptr;
        for (auto& ev : elements_in_order(in->program))
            if (ev.e->name) last = ev.e->name;
        if (!last) continue;
        for (kiv_command* c = pat->commands; c; c = c->next)
            for (kiv_group* g = c->groups; g; g = g->next)
                if (g->name && kiv_name_equal(g->name, last)) {
                    pat->flags |= KIV_PAT_COLLECTING;
                    return;
                }
    }
}

int compare_specs(kiv_project* p, const kiv_input_spec* a, const kiv_input_spec* b, bool* both_linked) {
    // 1: a wins, 2: b wins, 0: neither accepts the other, -1: ambiguous.
    std::string ta = spec_text(a->tokens), tb = spec_text(b->tokens);
    // Each spec is tested on the other's tail text, and the one that takes less is the more
    // specific. With a as "<f>.tab.c" and b as "<f>.c", b takes ".tab.c" but a refuses ".c", so a
    // wins.
    bool b_takes_a = kiv_match(p, b->program, ta.c_str(), 0, nullptr);
    bool a_takes_b = kiv_match(p, a->program, tb.c_str(), 0, nullptr);
    *both_linked = false;
    if (b_takes_a && !a_takes_b) return 1;
    if (a_takes_b && !b_takes_a) return 2;
    if (!a_takes_b && !b_takes_a) return 0;
    // When both accept each other, the spec that no other pattern feeds is preferred. If that does
    // not decide it, both_linked tells the caller which kind of tie it is.
    if (!a->links && b->links) return 1;
    if (a->links && !b->links) return 2;
    *both_linked = a->links != nullptr;
    return -1;
}

}  // namespace

// --- parsing and rendering -----------------------------------------------------

bool kiv_parse_part(kiv_project* p, unsigned mode, const char* text, kiv_parsed_part* out) {
    *out = {};
    if (!text) return false;
    parser ps{text, mode & 0xFF};
    if ((mode & 0xFF) == KIV_PARSE_COMMAND) {
        std::vector<pgroup> groups;
        // Records are made after the whole command has parsed, so a syntax error leaves the pool
        // as it was.
        if (!ps.words(groups) || *ps.s) return false;
        kiv_group** tail = &out->groups;
        for (const pgroup& g : groups) {
            auto* k = kiv_new<kiv_group>(p, KIV_TAG_GROUP);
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
        // Both forms are kept for an input: the program to match names, and the tokens to build a
        // name or compare specs. On failure make_program has made no records.
        out->program = make_program(p, toks, &ok);
        if (!ok) return false;
        out->tokens = kiv_program_tokens(p, out->program);
        return true;
    }
    out->tokens = make_tokens(p, toks);
    return true;
}

std::string kiv_render_tokens(const kiv_token* t) { return kiv_expand_string(nullptr, t, nullptr); }

std::string kiv_render_program(const kiv_match_element* program) {
    std::string out;
    for (const elem_view& ev : elements_in_order(program)) {
        std::string text;
        for (const kiv_match_piece* pc : ev.pieces) text += pc->text ? pc->text : "*";
        if (ev.e->name) {
            out += '<';
            out += ev.e->name;
            if (text != "*") out += '|' + text;
            out += '>';
        } else {
            out += text;
        }
    }
    return out;
}

std::string kiv_render_command(const kiv_command* c) {
    std::string out;
    bool start = true;
    for (const kiv_group* g = c->groups; g; g = g->next) {
        if (!start) out += ' ';
        const kiv_token* t = g->tokens;
        // Skips the path$ token added by insert_tool_reference; rendered, it would show up as part
        // of the command in the next edit.
        if (is_tool_dir(t) && t->next) t = t->next;
        if (is_start_word(g)) {
            // Both start words are rendered alike, so "spawn x" comes back as "launch x".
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

kiv_token* kiv_program_tokens(kiv_project* p, const kiv_match_element* program) {
    std::vector<ptok> toks;
    for (const elem_view& ev : elements_in_order(program)) {
        ptok t;
        if (ev.e->name) t.name = ev.e->name;
        const kiv_match_piece* last = ev.pieces.empty() ? nullptr : ev.pieces.back();
        if (last && last->text) t.text = last->text;
        toks.push_back(std::move(t));
    }
    return make_tokens(p, toks);
}

void kiv_free_tokens(kiv_project* p, kiv_token* t) {
    while (t) {
        kiv_token* next = t->next;
        if (is_tool_dir(t)) {
            // The name past "path$" is the tool's variable, read before the token's name is freed.
            // With two or more uses one is taken off. At the last use the variable is deleted if
            // its value is still its own name, the default insert_tool_reference gives; a tool set
            // to something else stays.
            kiv_entry* tool = kiv_scope_lookup(kiv_project_scope(p), t->name + 5);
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

// --- matching ------------------------------------------------------------------

bool kiv_match(kiv_project* p, const kiv_match_element* program, const char* name, uint8_t path_flags,
               kiv_var_scope* bindings) {
    // Null bindings make this a plain test. When bindings are given they are changed only after a
    // success, so a failed match keeps the values from before.
    if (!program || !name) return false;
    std::string_view n(name);
    match_result r = run_match(program, n);
    if (!r.ok) return false;
    if (bindings) {
        clear_bindings(p, bindings);
        std::vector<elem_view> els = elements_in_order(program);
        // Bindings inherit just the two path flags, so a slice of the name stays marked relative
        // in the same way as the file.
        uint8_t flags = path_flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL);
        for (size_t i = 0; i < els.size(); ++i)
            if (els[i].e->name)
                bind_var(p, bindings, els[i].e->name, n.substr(r.regions[i].first, r.regions[i].second - r.regions[i].first),
                     flags);
    }
    return true;
}

// --- steps ---------------------------------------------------------------------

kiv_var_scope* kiv_step_scope(kiv_step* s) { return s->file || !s->pattern ? &s->bindings : &s->pattern->bindings; }

void kiv_make_steps(kiv_project* p, kiv_entry* file) {
    if (!file || !file->value.file) return;
    // The final patterns are collected before steps are made, and each gets a fresh seen list,
    // since two chains may share upstream patterns.
    std::vector<kiv_pattern_info*> finals;
    for_patterns(p, [&](kiv_pattern_info* pat) {
        if (pat->flags & KIV_PAT_FINAL) finals.push_back(pat);
    });
    for (kiv_pattern_info* pat : finals) {
        std::vector<kiv_pattern_info*> seen;
        // Steps made in an earlier round can affect the file, so its record is checked again
        // before the next pattern tries it.
        if (!file->value.file) return;
        take_file(p, pat, file, seen);
    }
}

int kiv_best_input_spec(kiv_project* p, kiv_entry* file, kiv_entry* part, kiv_input_spec** best_out) {
    kiv_input_spec* best = nullptr;
    bool ambiguous = false;
    bool ended = false;
    // A pattern first settles on one candidate of its own, which then meets the best so far. ended
    // stands for a tie that nothing later can resolve, while ambiguous can still be cleared by a
    // stronger candidate.
    for_patterns(p, [&](kiv_pattern_info* pat) {
        if (ended) return;
        kiv_input_spec* cand = nullptr;
        bool cand_amb = false;
        bool none = false;
        for (kiv_input_spec* in = pat->inputs; in && !none; in = in->next) {
            // Matching without bindings leaves those of the patterns untouched. A null part means
            // specs of any partition.
            if ((part && in->partition != part) || !kiv_match(p, in->program, file->name, 0, nullptr)) continue;
            if (!cand) {
                cand = in;
                continue;
            }
            bool linked;
            int r = compare_specs(p, cand, in, &linked);
            // A later spec that wins replaces the candidate and its tie. If neither accepts the
            // other, the pattern is passed over. A tie between linked specs is remembered, and one
            // between unlinked specs ends the search.
            if (r == 1) continue;
            if (r == 2) cand = in, cand_amb = false;
            else if (r == 0) none = true;
            else if (!linked) ended = true, none = true;
            else cand_amb = true;
        }
        if (none || !cand) return;
        if (cand_amb) ambiguous = true;
        if (!best) {
            best = cand;
            return;
        }
        bool linked;
        int r = compare_specs(p, best, cand, &linked);
        // A winning candidate brings its own tie state, which wipes out a tie among weaker specs.
        if (r == 2) best = cand, ambiguous = cand_amb;
        else if (r == 0 && best->partition == cand->partition) ambiguous = false;
        else if (r == -1) {
            if (!linked) ended = true;
            ambiguous = true;
        }
    });
    // A tie is reported ahead of a missing match, and best_out is written on KIV_OK alone.
    if (ended || ambiguous) return KIV_ERR_AMBIGUOUS;
    if (!best) return KIV_ERR_NO_MATCH;
    *best_out = best;
    return KIV_OK;
}

// Looks at inputs and outputs of the listed patterns; kiv_delete_pattern uses the answer to decide
// whether an empty partition may go.
bool kiv_partition_named(kiv_project* p, const kiv_entry* part) {
    bool named = false;
    for_patterns(p, [&](kiv_pattern_info* pat) {
        for (kiv_input_spec* in = pat->inputs; in; in = in->next) named |= in->partition == part;
        for (kiv_output_spec* o = pat->outputs; o; o = o->next) named |= o->partition == part;
    });
    return named;
}

void kiv_delete_step(kiv_project* p, kiv_step* s) {
    // depth 0xFFFF marks a step whose deletion has begun, so a call that comes back for the same
    // step returns before taking it apart twice.
    if (!s || s->depth == 0xFFFF) return;
    s->depth = 0xFFFF;
    s->number = 0xFFFF;
    kiv_pattern_info* pat = s->pattern;
    // A collecting pattern extends last_step, so it must not keep pointing at a deleted one.
    if (pat && pat->last_step == s) pat->last_step = nullptr;
    free_input_index(p, s);
    while (kiv_cell* c = s->inputs.head) {
        s->inputs.head = c->next;
        auto* f = static_cast<kiv_entry*>(c->item);
        kiv_delete_record(p, c, KIV_TAG_CELL);
        if (!f || !f->value.file) continue;
        kiv_cell_remove(p, &f->value.file->consumers, s);
        // A file that no step takes any longer loses the flag, so kiv_pattern_end_edit and
        // assign_if_free may make steps for it again.
        if (!f->value.file->consumers) f->flags &= static_cast<uint8_t>(~KIV_F_HAS_STEPS);
    }
    // A step for one file takes that file's binding-list elements with it. A collecting step has
    // no file, so its elements are not removed here.
    if (pat && s->file) remove_elements_of(p, pat, s->file);
    // kiv_delete_pattern deletes steps while walking this list and reads the cell's next
    // afterwards, so the cell has to outlast the step.
    kiv_list_clear_cell(&p->steps, s->cell);
    s->inputs = {};
    // The outputs are detached from the step before files are released, so the step shows none
    // while that runs.
    kiv_cell* outputs = s->outputs.head;
    s->outputs = {};
    while (kiv_cell* c = outputs) {
        outputs = c->next;
        auto* f = static_cast<kiv_entry*>(c->item);
        kiv_delete_record(p, c, KIV_TAG_CELL);
        // An output handed on to another step has a different producer and is left alone.
        if (!f->value.file || f->value.file->producer != s) continue;
        f->value.file->producer = nullptr;
        kiv_release_file(p, f);
    }
    kiv_free_scope(p, &s->bindings);
    kiv_delete_record(p, s, KIV_TAG_STEP);
}

void kiv_file_leaves_steps(kiv_project* p, kiv_entry* file) {
    kiv_file_info* info = file->value.file;
    while (kiv_cell* c = info->consumers) {
        info->consumers = c->next;
        auto* s = static_cast<kiv_step*>(c->item);
        kiv_delete_record(p, c, KIV_TAG_CELL);
        // With the consumer cell and the input both gone, kiv_delete_step below does not come back
        // to this file through the step's inputs.
        remove_input(p, s, file);
        s->time = KIV_NEVER;
        // A collecting step outlives one of its inputs as long as others remain, and just the
        // elements of that file leave the binding lists. A step made for a single file goes, as
        // does a collecting one that has run empty.
        if (!s->file && s->inputs.count) {
            if (s->pattern) remove_elements_of(p, s->pattern, file);
            continue;
        }
        kiv_delete_step(p, s);
    }
    file->flags &= static_cast<uint8_t>(~KIV_F_HAS_STEPS);
}

void kiv_link_patterns(kiv_project* p) {
    clear_all_links(p);
    std::vector<kiv_pattern_info*> pats;
    for_patterns(p, [&](kiv_pattern_info* pat) { pats.push_back(pat); });
    // Patterns count as final until an output of theirs is found to feed another, so the flag must
    // be set on the whole set before the pairs are compared.
    for (kiv_pattern_info* pat : pats) pat->flags |= KIV_PAT_FINAL;
    for (kiv_pattern_info* down : pats) {
        for (kiv_input_spec* in = down->inputs; in; in = in->next) {
            // tail keeps the links in pattern order, which is the order take_file tries them in.
            kiv_cell** tail = &in->links;
            for (kiv_pattern_info* up : pats) {
                if (up == down) continue;
                for (kiv_output_spec* o = up->outputs; o; o = o->next) {
                    // A link needs the same partition on both ends and an output tail that the
                    // input accepts: output "<f>.o" is tried as ".o" against input "<g>.o".
                    if (o->partition != in->partition) continue;
                    if (!kiv_match(p, in->program, spec_text(o->tokens).c_str(), 0, nullptr)) continue;
                    kiv_cell_push(p, tail, o);
                    tail = &(*tail)->next;
                    up->flags &= ~KIV_PAT_FINAL;
                }
            }
        }
    }
}

void kiv_delete_pattern(kiv_project* p, kiv_entry* e) {
    kiv_pattern_info* pat = e ? e->value.pattern : nullptr;
    if (!pat) return;
    // Steps go first, while their pattern can still be read: kiv_delete_step uses it for last_step
    // and the binding lists.
    for (kiv_cell* c = p->steps.head; c; c = c->next) {
        auto* s = static_cast<kiv_step*>(c->item);
        if (s && s->pattern == pat) kiv_delete_step(p, s);
    }
    // The partitions are noted now because the specs that name them are about to be freed.
    std::vector<kiv_entry*> parts;
    for (kiv_input_spec* in = pat->inputs; in; in = in->next) parts.push_back(in->partition);
    for (kiv_output_spec* o = pat->outputs; o; o = o->next) parts.push_back(o->partition);
    // Other patterns may link to this one's outputs, so the links are cleared before the record is
    // freed and made again after.
    clear_all_links(p);
    e->value.pattern = nullptr;
    kiv_entry_unlist(p, e);
    free_pattern_record(p, pat);
    kiv_link_patterns(p);
    for (kiv_entry* part : parts) {
        // A partition goes when it holds no files and no remaining pattern names it. One noted
        // twice is skipped the second time, as its record is null by then.
        if (!part || !part->listed || !part->value.partition || part->value.partition->files.count) continue;
        if (kiv_partition_named(p, part)) continue;
        kiv_free_scope(p, &part->value.partition->scope);
        kiv_delete_record(p, part->value.partition, KIV_TAG_PARTITION);
        part->value.partition = nullptr;
        if (p->included_files == part) p->included_files = nullptr;
        kiv_entry_unlist(p, part);
    }
    kiv_mark_modified(p);
}

// --- pattern edits ---------------------------------------------------------------

kiv_entry* kiv_pattern(kiv_project* p, const char* name) { return kiv_entry_find(p, name, KIV_PATTERN); }

static kiv_part* new_part(kiv_pattern_edit* ed, unsigned kind, const char* name, std::string text, void* origin) {
    kiv_project* p = ed->project;
    // Allocated at the size of kiv_part, larger than a plain entry, and free_edit releases it with
    // that size.
    auto* part = static_cast<kiv_part*>(kiv_alloc(p->pool, sizeof(kiv_part), KIV_TAG_ENTRY));
    new (part) kiv_part{};
    part->kind = static_cast<uint8_t>(kind);
    part->name = kiv_text(p, name ? name : "");
    // A part without origin has no text until kiv_part_set gives one, and starts as changed, so
    // rebuild_list does not look for a record to reuse. If it still has no text at the end, it is
    // dropped.
    part->value.text = origin ? kiv_text_n(p, text.data(), text.size()) : nullptr;
    part->flags = KIV_F_OWNED_NAME | (origin ? 0 : KIV_F_CHANGED);
    part->listed = 1;
    part->variants = KIV_NEVER;
    part->origin = origin;
    return part;
}

kiv_pattern_edit* kiv_pattern_begin_edit(kiv_project* p, kiv_entry* e) {
    if (!e || e->kind != KIV_PATTERN) return nullptr;
    // An entry without a record gets an empty one, so the loops below work for a new pattern too.
    // If the edit is dropped and the entry is not listed, kiv_pattern_end_edit frees it again.
    if (!e->value.pattern) {
        auto* pat = kiv_new<kiv_pattern_info>(p, KIV_TAG_PATTERN);
        pat->entry = e;
        e->value.pattern = pat;
    }
    auto* ed = kiv_new<kiv_pattern_edit>(p, KIV_TAG_PATTERN_EDIT);
    ed->project = p;
    ed->pattern = e;
    kiv_pattern_info* pat = e->value.pattern;
    for (kiv_input_spec* in = pat->inputs; in; in = in->next)
        kiv_list_add(p, &ed->parts[0], new_part(ed, KIV_INPUT_PART, in->partition ? in->partition->name : "",
                                                 kiv_render_program(in->program), in), true);
    for (kiv_output_spec* o = pat->outputs; o; o = o->next)
        kiv_list_add(p, &ed->parts[1], new_part(ed, KIV_OUTPUT_PART, o->partition ? o->partition->name : "",
                                                 kiv_render_tokens(o->tokens), o), true);
    for (kiv_command* c = pat->commands; c; c = c->next)
        kiv_list_add(p, &ed->parts[2], new_part(ed, KIV_COMMAND_PART, c->ignore ? "-" : "", kiv_render_command(c), c),
                     true);
    return ed;
}

kiv_entry* kiv_part_first(kiv_pattern_edit* ed, unsigned kind, kiv_iter* it) {
    if (!ed || kind < KIV_INPUT_PART || kind > KIV_COMMAND_PART) return nullptr;
    static thread_local kiv_cell front;
    front.next = ed->parts[kind - KIV_INPUT_PART].head;
    front.item = nullptr;
    it->current = &front;
    it->mode = 1;
    // Parts without text yet are still parts of the edit.
    for (kiv_cell* c = front.next; c; c = c->next) {
        auto* e = static_cast<kiv_entry*>(c->item);
        // Parts deleted by kiv_part_set stay in the list unlisted and are passed over here.
        if (e && e->listed) {
            it->current = c;
            return e;
        }
    }
    it->current = nullptr;
    return nullptr;
}

kiv_entry* kiv_part_add(kiv_pattern_edit* ed, unsigned kind, kiv_entry* after) {
    if (!ed || kind < KIV_INPUT_PART || kind > KIV_COMMAND_PART) return nullptr;
    if (after && after->kind != kind) return nullptr;
    kiv_project* p = ed->project;
    kiv_list* list = &ed->parts[kind - KIV_INPUT_PART];
    kiv_part* part = new_part(ed, kind, "", {}, nullptr);
    kiv_cell* at = nullptr;
    for (kiv_cell* c = list->head; c && after; c = c->next)
        if (c->item == after) at = c;
    if (!after) {
        kiv_list_add(p, list, part, false);
    } else if (!at) {
        kiv_list_add(p, list, part, true);
    } else {
        // The cell is linked in behind after by hand, so the list's tail and count have to be
        // updated here as well.
        auto* c = kiv_new<kiv_cell>(p, KIV_TAG_CELL);
        c->item = part;
        c->next = at->next;
        at->next = c;
        if (list->tail == at) list->tail = c;
        ++list->count;
    }
    return part;
}

int kiv_part_set(kiv_pattern_edit* ed, kiv_entry* e, const char* partition, const char* text) {
    if (!ed || !e || e->kind < KIV_INPUT_PART || e->kind > KIV_COMMAND_PART) return KIV_ERR_REFUSED;
    kiv_project* p = ed->project;
    kiv_list* list = &ed->parts[e->kind - KIV_INPUT_PART];
    // Null text deletes the part, since rebuild_list passes over unlisted ones. The test of listed
    // keeps a second delete from lowering count again.
    if (!text) {
        // The part stays in its list, unlisted, until the edit ends.
        if (e->listed && kiv_list_holds(list, e)) --list->count;
        e->listed = 0;
        return KIV_OK;
    }
    // Files are matched within a partition, so an input part without one is refused; an output may
    // do without.
    if (e->kind == KIV_INPUT_PART && (!partition || !*partition)) return KIV_ERR_REFUSED;
    unsigned mode = e->kind == KIV_INPUT_PART ? KIV_PARSE_INPUT
                    : e->kind == KIV_OUTPUT_PART ? KIV_PARSE_OUTPUT : KIV_PARSE_COMMAND;
    // A checking parse: the records are made in a scratch pool.
    kiv_project scratch{};
    // kiv_parse_part looks up no project variables, so a project with nothing but a pool is
    // enough. The trial records go with the pool, whether the text was accepted or not.
    scratch.pool = kiv_pool_create("part");
    kiv_parsed_part parsed;
    bool ok = kiv_parse_part(&scratch, mode, text, &parsed);
    kiv_pool_free(scratch.pool);
    if (!ok) return KIV_ERR_REFUSED;
    const char* pname = partition ? partition : "";
    // The flag decides what the end of the edit does: a changed part is parsed anew, an unchanged
    // one gives back its original record.
    if (!nocase_equal(e->name, pname) || !nocase_equal(e->value.text, text)) e->flags |= KIV_F_CHANGED;
    kiv_free_text(p, e->name);
    e->name = kiv_text(p, pname);
    kiv_free_text(p, e->value.text);
    e->value.text = kiv_text(p, text);
    return KIV_OK;
}

static void free_edit(kiv_pattern_edit* ed) {
    kiv_project* p = ed->project;
    for (kiv_list& l : ed->parts) {
        // Deleted parts are still in the lists, so they are freed here too. The specs and commands
        // behind origin are not, as they belong to the pattern.
        for (kiv_cell* c = l.head; c;) {
            kiv_cell* next = c->next;
            if (auto* part = static_cast<kiv_part*>(c->item)) {
                kiv_free_text(p, part->name);
                kiv_free_text(p, part->value.text);
                kiv_release(p->pool, part, sizeof(kiv_part), KIV_TAG_ENTRY);
            }
            kiv_delete_record(p, c, KIV_TAG_CELL);
            c = next;
        }
    }
    kiv_delete_record(p, ed, KIV_TAG_PATTERN_EDIT);
}

// Rebuilds a pattern's list of output or input specs from the edit's parts, in part order.
template <class Item, class Make>
Item* rebuild_list(kiv_project* p, kiv_list& parts, Item* old, Make make, void (*free_item)(kiv_project*, Item*)) {
    std::vector<Item*> keep;
    Item* head = nullptr;
    Item** tail = &head;
    for (kiv_cell* c = parts.head; c; c = c->next) {
        auto* part = static_cast<kiv_part*>(c->item);
        if (!part || !part->listed) continue;
        Item* s = nullptr;
        // An unchanged part puts its original record into the new list as it is; others are parsed
        // by make, and a null result drops the part.
        if (!(part->flags & KIV_F_CHANGED) && part->origin) s = static_cast<Item*>(part->origin);
        else s = make(part);
        if (!s) continue;
        keep.push_back(s);
        *tail = s;
        tail = &s->next;
    }
    *tail = nullptr;
    std::vector<Item*> olds;
    for (Item* s = old; s; s = s->next) olds.push_back(s);
    for (Item* s : olds)
        if (std::find(keep.begin(), keep.end(), s) == keep.end()) free_item(p, s);
    return head;
}

int kiv_pattern_end_edit(kiv_pattern_edit* ed, const char* new_name, int apply) {
    if (!ed) return KIV_ERR_REFUSED;
    kiv_project* p = ed->project;
    kiv_entry* e = ed->pattern;
    kiv_pattern_info* pat = e->value.pattern;
    if (!apply) {
        free_edit(ed);
        // The record of an entry that is not listed is dropped with the edit; a listed pattern
        // stays as it was.
        if (!e->listed && pat) {
            e->value.pattern = nullptr;
            free_pattern_record(p, pat);
        }
        return KIV_OK;
    }
    // A rename moves the record to the entry of the new name and unlists the old entry, which is
    // emptied first so that the record has one owner.
    if (new_name && !kiv_name_equal(e->name, new_name)) {
        e->value.pattern = nullptr;
        kiv_entry_unlist(p, e);
        kiv_entry* other = kiv_entry_find(p, new_name, KIV_PATTERN);
        // A pattern already under the new name gives way. Its entry is looked up again because the
        // deletion unlisted it.
        if (other->value.pattern) kiv_delete_pattern(p, other);
        other = kiv_entry_find(p, new_name, KIV_PATTERN);
        other->value.pattern = pat;
        pat->entry = other;
        e = other;
    }
    // Rebuilding can free output specs that other patterns link to, so the links go first;
    // kiv_link_patterns below makes them again.
    clear_all_links(p);
    pat->inputs = rebuild_list<kiv_input_spec>(p, ed->parts[0], pat->inputs, [&](kiv_part* part) -> kiv_input_spec* {
        kiv_parsed_part pp{};
        // Empty text parses but yields no program, so it drops the part just as a syntax error
        // does.
        if (!part->value.text || !kiv_parse_part(p, KIV_PARSE_INPUT, part->value.text, &pp) || !pp.program) {
            kiv_free_tokens(p, pp.tokens);
            return nullptr;
        }
        auto* in = kiv_new<kiv_input_spec>(p, KIV_TAG_INPUT_SPEC);
        in->partition = kiv_partition(p, part->name);
        in->tokens = pp.tokens;
        in->program = pp.program;
        return in;
    }, free_input);
    pat->outputs = rebuild_list<kiv_output_spec>(p, ed->parts[1], pat->outputs, [&](kiv_part* part) -> kiv_output_spec* {
        kiv_parsed_part pp{};
        if (!part->value.text || !kiv_parse_part(p, KIV_PARSE_OUTPUT, part->value.text, &pp) || !pp.tokens)
            return nullptr;
        auto* o = kiv_new<kiv_output_spec>(p, KIV_TAG_OUTPUT_SPEC);
        o->partition = *part->name ? kiv_partition(p, part->name) : nullptr;
        o->tokens = pp.tokens;
        // Links hold output specs, and this pointer is how take_file and reaches get from one to
        // its pattern.
        o->pattern = pat;
        return o;
    }, free_output);
    pat->commands = rebuild_list<kiv_command>(p, ed->parts[2], pat->commands, [&](kiv_part* part) -> kiv_command* {
        kiv_parsed_part pp{};
        if (!part->value.text || !kiv_parse_part(p, KIV_PARSE_COMMAND, part->value.text, &pp) || !pp.groups)
            return nullptr;
        auto* c = kiv_new<kiv_command>(p, KIV_TAG_COMMAND);
        c->groups = pp.groups;
        insert_tool_reference(p, c->groups);
        // With a start word in front, the tool is the word after it: in "launch <cc> x" the second
        // group gets the path$ token.
        if (is_start_word(c->groups)) insert_tool_reference(p, c->groups->next);
        return c;
    }, free_command);
    free_edit(ed);
    // An output that its own pattern would take again feeds itself.
    for (kiv_output_spec* o = pat->outputs; o; o = o->next)
        for (kiv_input_spec* in = pat->inputs; in; in = in->next)
            if (in->partition == o->partition &&
                kiv_match(p, in->program, spec_text(o->tokens).c_str(), 0, nullptr)) {
                // The pattern is removed as a whole, not just the output, and 1 is returned; ed is
                // already freed by then.
                kiv_entry_list(p, e);
                kiv_delete_pattern(p, e);
                return 1;
            }
    // The bindings come before the steps that use them, and listing comes before linking because
    // for_patterns passes over unlisted entries.
    rebuild_binding_scope(p, pat);
    decide_collecting(pat);
    kiv_entry_list(p, e);
    kiv_link_patterns(p);
    std::vector<const kiv_pattern_info*> seen;
    // Catches loops that run through other patterns, which the check above cannot see; it needs
    // the links just made.
    if (reaches(pat, pat, seen)) return 1;
    set_path_flags(pat);
    for (kiv_input_spec* in = pat->inputs; in; in = in->next) {
        if (!in->partition || !in->partition->value.partition) continue;
        for (kiv_cell* c = in->partition->value.partition->files.head; c; c = c->next) {
            auto* f = static_cast<kiv_entry*>(c->item);
            // Files already marked as having steps are left alone. For the others the match fills
            // the bindings that make_step reads in the same round.
            if (!f || !f->value.file || (f->flags & KIV_F_HAS_STEPS)) continue;
            if (!kiv_match(p, in->program, f->name, f->flags, &pat->bindings)) continue;
            f->flags |= KIV_F_HAS_STEPS;
            make_step(p, pat, f);
        }
    }
    kiv_mark_modified(p);
    return KIV_OK;
}

// Hands tokens over to the named binding list, which is made if needed. A duplicate is freed at
// once, so the caller must not use them after the call.
void kiv_binding_add(kiv_project* p, kiv_pattern_info* pat, const char* list, kiv_token* tokens, kiv_entry* file) {
    add_element(p, binding_list(p, pat, list), tokens, file);
}
