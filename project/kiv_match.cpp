/*
 * Matches a file name against a pattern's match program from right to left, ignoring case and
 * treating both slashes as one, and binds the stretches of the name covered by named elements. The
 * program lists elements and pieces last first, so elements_in_order first turns it into text
 * order. run_match then places the literals and derives one region per element, and kiv_match
 * copies the regions into the scope only after the whole match has succeeded.
 */
#include "kiv_match.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace kiv_pat {

namespace {

constexpr size_t kMaxSpecText = 259;

char fold(char c) {
    if (c == '\\') return '/';
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Does no bounds check: the caller must ensure at + n <= name.size().
bool equal_at(std::string_view name, size_t at, const char *lit, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (fold(name[at + i]) != fold(lit[i])) return false;
    return true;
}

struct match_result {
    bool ok = false;
    std::vector<std::pair<size_t, size_t>> regions;  // per element, text order
};

// With a wildcard element followed by the literal ".c", "src/foo.c" puts the literal at 7, giving
// regions [7,9) and [0,7), the latter "src/foo".
match_result run_match(const kiv_match_element *program, std::string_view name) {
    match_result r;
    std::vector<elem_view> els = elements_in_order(program);
    size_t n = els.size();
    std::vector<size_t> pos_after(n, 0);
    std::vector<std::optional<size_t>> last_lit_end(n);
    size_t pos = name.size();
    // Set by a piece without text and kept across element borders, so a wildcard ending one
    // element also frees the literal before it.
    bool floating = false;
    std::optional<size_t> failed;  // element whose floating literal was not found
    for (size_t i = n; i-- > 0 && !failed;) {
        const auto &pcs = els[i].pieces;
        for (size_t k = pcs.size(); k-- > 0;) {
            const kiv_match_piece *pc = pcs[k];
            if (!pc->text) {
                floating = true;
                continue;
            }
            size_t len = std::strlen(pc->text);
            std::optional<size_t> at;
            if (floating) {
                // Tries the rightmost place first: with pos 7 and len 3, s starts at 4. A literal
                // longer than the remaining text gives no rounds.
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
            if (k == pcs.size() - 1) last_lit_end[i] = *at + len;
            pos = *at;
            floating = false;
        }
        pos_after[i] = pos;
    }
    r.regions.assign(n, {0, 0});
    std::vector<size_t> start(n, 0), end(n, 0);
    size_t from = failed ? *failed : 0;
    // A floating literal that is not found still matches if its element is named: that element
    // takes the name from its start, and elements before it keep empty regions.
    if (failed && !els[*failed].e->name) return r;
    for (size_t i = n; i-- > from;) {
        end[i] = i == n - 1 ? name.size() : start[i + 1];
        // A gap between two elements goes to the right one if the left ends in a literal,
        // otherwise to the left one.
        if (i == from) start[i] = 0;
        else if (last_lit_end[i - 1]) start[i] = *last_lit_end[i - 1];
        else start[i] = pos_after[i];
        // Keeps the length second - first from wrapping below zero.
        if (start[i] > end[i]) start[i] = end[i];
        r.regions[i] = {start[i], end[i]};
    }
    r.ok = true;
    return r;
}

// Entries stay in the scope for bind_var to reuse; names the new program lacks keep a null text.
void clear_bindings(kiv_project *p, kiv_var_scope *s) {
    for (kiv_entry *v = s->vars; v; v = v->next) {
        kiv_free_text(p, v->value.text);
        v->value.text = nullptr;
        v->id = 0;
        v->flags = KIV_F_OWNED_NAME | KIV_F_PRIVATE | KIV_F_BINDING;
    }
}

void bind_var(kiv_project *p, kiv_var_scope *s, const char *name, std::string_view value, uint8_t path_flags) {
    kiv_entry *v = nullptr;
    for (kiv_entry *e = s->vars; e; e = e->next)
        if (kiv_name_equal(e->name, name)) v = e;
    if (!v) v = kiv_scope_add(p, s, name, nullptr, 0);
    kiv_free_text(p, v->value.text);
    // Bindings keep their own copy of the slice, so that renaming or deleting
    // the file they came from cannot leave them pointing at freed text.
    v->value.text = kiv_text_n(p, value.data(), value.size());
    v->id = static_cast<uint16_t>(value.size());
    v->flags = KIV_F_OWNED_NAME | KIV_F_PRIVATE | KIV_F_BINDING | path_flags;
}

}  // namespace

std::vector<elem_view> elements_in_order(const kiv_match_element *program) {
    std::vector<elem_view> out;
    for (const kiv_match_element *e = program; e; e = e->next) {
        elem_view v{e, {}};
        // All elements share one piece chain, so an element's pieces end where the next element's
        // begin.
        const kiv_match_piece *stop = e->next ? e->next->pieces : nullptr;
        for (const kiv_match_piece *pc = e->pieces; pc && pc != stop; pc = pc->next) v.pieces.push_back(pc);
        std::reverse(v.pieces.begin(), v.pieces.end());
        out.push_back(std::move(v));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string part_text(const kiv_token *t) {
    std::string out;
    for (; t; t = t->next)
        if (t->text) out += t->text;
    if (out.size() > kMaxSpecText) out.resize(kMaxSpecText);
    return out;
}

}  // namespace kiv_pat

using namespace kiv_pat;

bool kiv_match(kiv_project *p, const kiv_match_element *program, const char *name, uint8_t path_flags,
               kiv_var_scope *bindings) {
    if (!program || !name) return false;
    std::string_view n(name);
    match_result r = run_match(program, n);
    if (!r.ok) return false;
    if (bindings) {
        // A failed match returns before this, leaving earlier bindings untouched.
        clear_bindings(p, bindings);
        std::vector<elem_view> els = elements_in_order(program);
        uint8_t flags = path_flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL);
        for (size_t i = 0; i < els.size(); ++i)
            if (els[i].e->name)
                bind_var(p, bindings, els[i].e->name,
                         n.substr(r.regions[i].first, r.regions[i].second - r.regions[i].first), flags);
    }
    return true;
}
