/*
 * Links pattern inputs to the outputs of other patterns that they would take, and works out what
 * follows from those links. An output feeds an input when both name the same partition and the
 * output's text passes the input's match program. Links are bare pointers to output records, so
 * they have to be cleared before such a record is freed and are then rebuilt over all patterns.
 * kiv_delete_pattern goes through that cycle and also removes partitions left without files or
 * patterns.
 */
#include "kiv_pattern_links.h"

#include <algorithm>
#include <cstring>

#include "kiv_match.h"
#include "kiv_pattern_records.h"
#include "kiv_step.h"

namespace kiv_pat {

namespace {

// Names compare without regard to case, texts exactly.
bool token_equal(const kiv_token *a, const kiv_token *b) {
    return nocase_equal(a->name, b->name) && same_text(a->text, b->text);
}

// Path flags for command words naming an output, or a linked input.
void flag_word(kiv_group *g, const kiv_token *seq) {
    if (!seq) return;
    for (kiv_token *t = g->tokens; t; t = t->next) {
        const kiv_token *a = t;
        const kiv_token *b = seq;
        while (a && b && token_equal(a, b)) a = a->next, b = b->next;
        // A rest in b means the sequence didn't match in full from t, so the search moves on one
        // token. Only the first full match is flagged.
        if (b) continue;
        // u ends up behind the last plain text token that ends in a slash. If the sequence is
        // "out/" and a named X, u is X and gets KIV_F_VARIANT_REL; for X alone u is still t, so
        // KIV_F_ROOT_REL is added. A word ending in a slash leaves u null and gets no flag.
        kiv_token *u = t;
        for (kiv_token *q = t; q; q = q->next) {
            size_t n = q->text ? std::strlen(q->text) : 0;
            if (!q->name && n && q->text[n - 1] == '/') u = q->next;
        }
        if (!u) return;
        if (!(u->text && !std::strncmp(u->text, "..", 2))) u->flags |= KIV_F_VARIANT_REL;
        if (u == t) u->flags |= KIV_F_ROOT_REL;
        return;
    }
}

}  // namespace

// The pattern's links lead back to itself.
bool reaches(const kiv_pattern_info *from, const kiv_pattern_info *target,
             std::vector<const kiv_pattern_info *> &seen) {
    // The target is tested before seen, so a way back to the start is found. seen stops the
    // recursion from circling in loops that don't contain the target.
    for (const kiv_input_spec *in = from->inputs; in; in = in->next) {
        for (const kiv_cell *c = in->links; c; c = c->next) {
            const kiv_pattern_info *up = static_cast<const kiv_output_spec *>(c->item)->pattern;
            if (up == target) return true;
            if (std::find(seen.begin(), seen.end(), up) != seen.end()) continue;
            seen.push_back(up);
            if (reaches(up, target, seen)) return true;
        }
    }
    return false;
}

void clear_all_links(kiv_project *p) {
    for_patterns(p, [p](kiv_pattern_info *pat) {
        for (kiv_input_spec *in = pat->inputs; in; in = in->next) kiv_cell_free_all(p, &in->links);
    });
}

void set_path_flags(kiv_pattern_info *pat) {
    for (kiv_command *c = pat->commands; c; c = c->next) {
        for (kiv_group *g = c->groups; g; g = g->next) {
            if (g->name) continue;
            for (kiv_output_spec *o = pat->outputs; o; o = o->next) flag_word(g, o->tokens);
            for (kiv_input_spec *in = pat->inputs; in; in = in->next)
                if (in->links) flag_word(g, in->tokens);
        }
    }
}

// The names go in without a value; kiv_match fills them for each file.
void rebuild_binding_scope(kiv_project *p, kiv_pattern_info *pat) {
    kiv_free_scope(p, &pat->bindings);
    for (kiv_input_spec *in = pat->inputs; in; in = in->next) {
        std::vector<elem_view> els = elements_in_order(in->program);
        for (auto &ev : els) {
            if (!ev.e->name || is_binding(pat, ev.e->name)) continue;
            kiv_entry *v = kiv_scope_add(p, &pat->bindings, ev.e->name, nullptr, 0);
            v->flags |= KIV_F_BINDING;
        }
    }
}

void decide_collecting(kiv_pattern_info *pat) {
    pat->flags &= ~KIV_PAT_COLLECTING;
    // One output per input file when an output names a binding that ends in
    // a wildcard.
    for (kiv_output_spec *o = pat->outputs; o; o = o->next)
        for (kiv_token *t = o->tokens; t; t = t->next)
            if (t->name && !t->text)
                for (kiv_input_spec *in = pat->inputs; in; in = in->next)
                    for (kiv_token *it = in->tokens; it; it = it->next)
                        if (it->name && !it->text && kiv_name_equal(it->name, t->name)) return;
    // Only the last named element of an input counts. With elements a and then b, a command group
    // named b makes the pattern collecting, while one named a doesn't.
    for (kiv_input_spec *in = pat->inputs; in; in = in->next) {
        const char *last = nullptr;
        for (auto &ev : elements_in_order(in->program))
            if (ev.e->name) last = ev.e->name;
        if (!last) continue;
        for (kiv_command *c = pat->commands; c; c = c->next)
            for (kiv_group *g = c->groups; g; g = g->next)
                if (g->name && kiv_name_equal(g->name, last)) {
                    pat->flags |= KIV_PAT_COLLECTING;
                    return;
                }
    }
}

}  // namespace kiv_pat

using namespace kiv_pat;

bool kiv_partition_named(kiv_project *p, const kiv_entry *part) {
    bool named = false;
    for_patterns(p, [&](kiv_pattern_info *pat) {
        for (kiv_input_spec *in = pat->inputs; in; in = in->next) named |= in->partition == part;
        for (kiv_output_spec *o = pat->outputs; o; o = o->next) named |= o->partition == part;
    });
    return named;
}

void kiv_link_patterns(kiv_project *p) {
    clear_all_links(p);
    std::vector<kiv_pattern_info *> pats;
    for_patterns(p, [&](kiv_pattern_info *pat) { pats.push_back(pat); });
    // Every pattern starts as final and loses the mark once one of its outputs is linked to
    // another pattern's input.
    for (kiv_pattern_info *pat : pats) pat->flags |= KIV_PAT_FINAL;
    for (kiv_pattern_info *down : pats) {
        for (kiv_input_spec *in = down->inputs; in; in = in->next) {
            // tail moves on to the end after each push, so the links keep the order of the
            // patterns and their outputs.
            kiv_cell **tail = &in->links;
            for (kiv_pattern_info *up : pats) {
                if (up == down) continue;
                for (kiv_output_spec *o = up->outputs; o; o = o->next) {
                    if (o->partition != in->partition) continue;
                    if (!kiv_match(p, in->program, part_text(o->tokens).c_str(), 0, nullptr)) continue;
                    kiv_cell_push(p, tail, o);
                    tail = &(*tail)->next;
                    up->flags &= ~KIV_PAT_FINAL;
                }
            }
        }
    }
}

void kiv_delete_pattern(kiv_project *p, kiv_entry *e) {
    kiv_pattern_info *pat = e ? e->value.pattern : nullptr;
    if (!pat) return;
    // Steps point at the pattern record, so they go before it is freed.
    for (kiv_cell *c = p->steps.head; c; c = c->next) {
        auto *s = static_cast<kiv_step *>(c->item);
        if (s && s->pattern == pat) kiv_delete_step(p, s);
    }
    std::vector<kiv_entry *> parts;
    for (kiv_input_spec *in = pat->inputs; in; in = in->next) parts.push_back(in->partition);
    for (kiv_output_spec *o = pat->outputs; o; o = o->next) parts.push_back(o->partition);
    clear_all_links(p);
    e->value.pattern = nullptr;
    kiv_entry_unlist(p, e);
    free_pattern_record(p, pat);
    kiv_link_patterns(p);
    // This runs after the pattern is gone, or kiv_partition_named would still find its own parts.
    // Clearing value.partition below makes this check skip a partition that stands twice in parts.
    for (kiv_entry *part : parts) {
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
