/*
 * Turns files into build steps by matching their names against the patterns, and takes those steps
 * apart again. kiv_make_steps walks from each final pattern up the links between patterns; the
 * input spec that accepts the file leaves its bindings in the pattern, and make_step expands the
 * output and input names from them. Files named there may enter a partition and go through
 * kiv_make_steps themselves, so one file can grow a chain of steps. A pattern's bindings are
 * overwritten by its next match, so make_step has to follow the match directly. Steps and files
 * point at each other, and deletion has to undo both directions.
 */
#include "kiv_step.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kiv_binding_list.h"
#include "kiv_match.h"
#include "kiv_part_parser.h"
#include "kiv_pattern_records.h"
#include "kiv_step_index.h"

namespace kiv_pat {

namespace {

// kiv_scope_add puts each new entry in front, so the source is walked backwards: a, b, c is added
// as c, b, a and reads a, b, c again.
void copy_scope(kiv_project *p, const kiv_var_scope *from, kiv_var_scope *to) {
    std::vector<const kiv_entry *> vars;
    for (const kiv_entry *v = from->vars; v; v = v->next) vars.push_back(v);
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
        const kiv_entry *v = *it;
        // A binding keeps the length of its value in id; the text of other variables is measured
        // up to its terminator.
        size_t n = v->value.text ? ((v->flags & KIV_F_BINDING) ? v->id : std::strlen(v->value.text)) : 0;
        kiv_entry *c = kiv_scope_add(p, to, v->name, v->value.text, n);
        // These replace the default flags of kiv_scope_add. KIV_F_BINDING and id have to travel
        // together, or the length of the copied value would be read wrongly.
        c->flags = v->flags;
        c->id = v->id;
        c->variants = v->variants;
    }
}

// A file made or taken by a step starts again without build state.
void reset_file(kiv_project *p, kiv_entry *f) {
    kiv_drop_dependencies(p, f->value.file);
    f->value.file->up_to_date = 0;
    f->value.file->known = 0;
    f->change_time = 0;
}

// Answers none for an empty name or one of KIV_PATH_MAX characters or more; make_step then passes
// over that output or input.
kiv_entry *step_file(kiv_project *p, const std::string &name, uint32_t bits) {
    if (name.empty() || name.size() >= KIV_PATH_MAX) return nullptr;
    return kiv_file_named(p, bits, name.c_str());
}

// Declared ahead because the calls form a ring: make_step assigns files, assigning calls
// kiv_make_steps, and that comes back to make_step.
void assign_if_free(kiv_project *p, kiv_entry *f, kiv_entry *part);

// Whether an output name refers only to bindings of the pattern, project
// variables and "$" names.
bool outputs_resolvable(kiv_project *p, const kiv_pattern_info *pat) {
    // kiv_find_var also refuses a project variable that is listed without a value, so such a name
    // makes the outputs unresolvable.
    for (const kiv_output_spec *o = pat->outputs; o; o = o->next)
        for (const kiv_token *t = o->tokens; t; t = t->next)
            if (t->name && t->name[0] != '$' && !is_binding(pat, t->name) &&
                !kiv_find_var(kiv_project_scope(p), t->name))
                return false;
    return true;
}

// For each command group named after a binding, adds one element to that binding's list, with the
// pattern's other bindings replaced by their values for this file. The file is stored with the
// element so that remove_elements_of can find it when the file or its step goes.
void fill_binding_lists(kiv_project *p, kiv_pattern_info *pat, kiv_var_scope *scope, kiv_entry *file) {
    for (kiv_command *c = pat->commands; c; c = c->next) {
        for (kiv_group *g = c->groups; g; g = g->next) {
            if (!g->name || !is_binding(pat, g->name)) continue;
            std::vector<ptok> toks;
            std::vector<uint8_t> flags;
            for (kiv_token *t = g->tokens; t; t = t->next) {
                if (t->name && is_binding(pat, t->name)) {
                    kiv_entry *v = kiv_scope_lookup(scope, t->name);
                    // An unbound or empty binding contributes no token, but the rest of the group
                    // still becomes an element.
                    if (!v || !v->value.text || !v->id) continue;
                    toks.push_back(
                        ptok{std::nullopt, t->text ? std::string(t->text) : std::string(v->value.text, v->id)});
                    // Only the two path bits are taken over; the binding's other flags describe
                    // the variable and mean nothing on a token.
                    flags.push_back(static_cast<uint8_t>(v->flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL)));
                } else {
                    toks.push_back(ptok{t->name ? std::optional<std::string>(t->name) : std::nullopt,
                                        t->text ? std::optional<std::string>(t->text) : std::nullopt});
                    flags.push_back(t->flags);
                }
            }
            // make_tokens gets no flags, so they are set afterwards. The flags vector has one
            // entry per pushed token, in the same order.
            kiv_token *tokens = make_tokens(p, toks);
            size_t i = 0;
            for (kiv_token *t = tokens; t; t = t->next) t->flags = flags[i++];
            add_element(p, binding_list(p, pat, g->name), tokens, file);
        }
    }
}

}  // namespace

bool is_binding(const kiv_pattern_info *pat, const char *name) {
    for (kiv_entry *v = pat->bindings.vars; v; v = v->next)
        if (kiv_name_equal(v->name, name)) return true;
    return false;
}

// Answers none when the pattern has no commands or an output name cannot be resolved. In the
// second case the file still feeds the binding lists, from the pattern's own bindings, as there is
// no step scope.
kiv_step *make_step(kiv_project *p, kiv_pattern_info *pat, kiv_entry *file) {
    if (!pat->commands) return nullptr;
    bool collecting = pat->flags & KIV_PAT_COLLECTING;
    if (!outputs_resolvable(p, pat)) {
        fill_binding_lists(p, pat, &pat->bindings, file);
        return nullptr;
    }
    kiv_step *step;
    // A collecting pattern puts further files into its last step. kiv_delete_step clears
    // last_step, after which the next file starts a new one.
    if (collecting && pat->last_step) {
        step = pat->last_step;
    } else {
        step = kiv_new<kiv_step>(p, KIV_TAG_STEP);
        step->time = KIV_NEVER;
        step->pattern = pat;
        // A step without a file marks a collecting step, and kiv_step_scope then answers the
        // pattern's bindings. Other steps need their own copy, because the next match changes the
        // pattern's.
        step->file = collecting ? nullptr : file;
        if (!collecting) copy_scope(p, &pat->bindings, &step->bindings);
        step->cell = kiv_list_add(p, &p->steps, step, true);
    }
    pat->last_step = step;
    kiv_var_scope *scope = kiv_step_scope(step);
    kiv_var_scope *chain[] = {scope, kiv_project_scope(p), nullptr};
    for (kiv_output_spec *o = pat->outputs; o; o = o->next) {
        // The name is expanded without root or variant directory; where the file belongs is
        // recorded in its flags instead.
        kiv_entry *out = step_file(p, kiv_expand_plain(p, o->tokens, chain), file->variants);
        if (!out) continue;
        reset_file(p, out);
        // An output such as "../lib/x" climbs out of its directory and is not marked as lying in
        // the variant directory, while "x.o" is.
        bool parent = o->tokens && o->tokens->text && !std::strncmp(o->tokens->text, "..", 2);
        if (!parent) out->flags |= KIV_F_VARIANT_REL;
        if (out->value.file->producer != step) {
            // A file has one producer: a step of a pattern that makes the same
            // output for every input hands the file on, as a saved project
            // must say (its reader refuses a file made by two steps).
            if (kiv_step *before = out->value.file->producer) kiv_list_remove(p, &before->outputs, out);
            out->value.file->producer = step;
            if (out->id) ++out->listed;
        }
        // A collecting step comes here once per file, often with the same output name, which must
        // be listed once.
        if (!kiv_list_holds(&step->outputs, out)) kiv_list_add(p, &step->outputs, out, true);
        assign_if_free(p, out, o->partition);
    }
    // Input names see the step's bindings only. An input with a name unbound there is skipped,
    // since no file name can be formed from it.
    kiv_var_scope *only[] = {scope, nullptr};
    for (kiv_input_spec *in = pat->inputs; in; in = in->next) {
        bool bound = true;
        for (kiv_token *t = in->tokens; t; t = t->next)
            if (t->name && !kiv_find_var(scope, t->name)) bound = false;
        if (!bound) continue;
        kiv_entry *f = step_file(p, kiv_expand_plain(p, in->tokens, only), 0);
        if (!f) continue;
        reset_file(p, f);
        assign_if_free(p, f, in->partition);
        if (!f->value.file) continue;
        // The link is made in both directions and once only, since a collecting step can meet the
        // same file again and two inputs can expand to the same name.
        if (!kiv_cell_holds(f->value.file->consumers, step)) {
            add_input(p, step, f);
            kiv_cell_push(p, &f->value.file->consumers, step);
            f->flags |= KIV_F_HAS_STEPS;
        }
    }
    fill_binding_lists(p, pat, scope, file);
    return step;
}

namespace {

bool has_step_of(const kiv_entry *file, const kiv_pattern_info *pat) {
    for (kiv_cell *c = file->value.file->consumers; c; c = c->next)
        if (static_cast<kiv_step *>(c->item)->pattern == pat) return true;
    return false;
}

// Tries the patterns upstream of pat first, then pat's own pattern inputs.
bool take_file(kiv_project *p, kiv_pattern_info *pat, kiv_entry *file, std::vector<kiv_pattern_info *> &seen) {
    // Links between patterns can form a ring; a pattern met before in this walk is not entered
    // again.
    if (std::find(seen.begin(), seen.end(), pat) != seen.end()) return false;
    seen.push_back(pat);
    for (kiv_input_spec *in = pat->inputs; in; in = in->next)
        for (kiv_cell *c = in->links; c; c = c->next)
            if (take_file(p, static_cast<kiv_output_spec *>(c->item)->pattern, file, seen)) return true;
    kiv_entry *part = kiv_file_partition(p, file);
    for (kiv_input_spec *in = pat->inputs; in; in = in->next) {
        // A successful match fills pat->bindings as a side effect, which make_step below relies
        // on.
        if (in->partition != part || !kiv_match(p, in->program, file->name, file->flags, &pat->bindings)) continue;
        if (!file->value.file) return true;
        kiv_step *producer = file->value.file->producer;
        // The output of a collecting step is not fed back into that same pattern, even when its
        // name fits an input.
        if (producer && producer->pattern == pat && !producer->file) return true;
        if (has_step_of(file, pat)) return true;
        // Set before make_step, because assign_if_free skips files with this flag; otherwise the
        // recursion could start on this file again.
        file->flags |= KIV_F_HAS_STEPS;
        make_step(p, pat, file);
        return true;
    }
    return false;
}

void assign_if_free(kiv_project *p, kiv_entry *f, kiv_entry *part) {
    if (!part || !f->value.file || f->id) return;
    // The partition comes first, since take_file compares it with that of each input spec.
    kiv_put_in_partition(p, f, part);
    if (!(f->flags & KIV_F_HAS_STEPS)) kiv_make_steps(p, f);
}

// The narrower spec wins: if b accepts the text of a but a does not accept that of b, a is the
// narrower. When both accept each other, the one without links wins.
int compare_specs(kiv_project *p, const kiv_input_spec *a, const kiv_input_spec *b, bool *both_linked) {
    // 1: a wins, 2: b wins, 0: neither accepts the other, -1: ambiguous.
    std::string ta = part_text(a->tokens), tb = part_text(b->tokens);
    bool b_takes_a = kiv_match(p, b->program, ta.c_str(), 0, nullptr);
    bool a_takes_b = kiv_match(p, a->program, tb.c_str(), 0, nullptr);
    *both_linked = false;
    if (b_takes_a && !a_takes_b) return 1;
    if (a_takes_b && !b_takes_a) return 2;
    if (!a_takes_b && !b_takes_a) return 0;
    if (!a->links && b->links) return 1;
    if (a->links && !b->links) return 2;
    *both_linked = a->links != nullptr;
    return -1;
}

}  // namespace

}  // namespace kiv_pat

using namespace kiv_pat;

kiv_var_scope *kiv_step_scope(kiv_step *s) { return s->file || !s->pattern ? &s->bindings : &s->pattern->bindings; }
void kiv_make_steps(kiv_project *p, kiv_entry *file) {
    if (!file || !file->value.file) return;
    // The final patterns are gathered first, so that no steps are made while for_patterns is still
    // running.
    std::vector<kiv_pattern_info *> finals;
    for_patterns(p, [&](kiv_pattern_info *pat) {
        if (pat->flags & KIV_PAT_FINAL) finals.push_back(pat);
    });
    for (kiv_pattern_info *pat : finals) {
        // Each final pattern gets a fresh walk, so a pattern upstream of two finals is tried
        // twice; has_step_of keeps it from making a second step.
        std::vector<kiv_pattern_info *> seen;
        if (!file->value.file) return;
        take_file(p, pat, file, seen);
    }
}

// Chooses in two rounds, first among the inputs of each pattern and then among the patterns'
// winners. Without a partition, inputs of any partition compete. best_out is written only with
// KIV_OK.
int kiv_best_input_spec(kiv_project *p, kiv_entry *file, kiv_entry *part, kiv_input_spec **best_out) {
    kiv_input_spec *best = nullptr;
    bool ambiguous = false;
    bool ended = false;
    for_patterns(p, [&](kiv_pattern_info *pat) {
        if (ended) return;
        kiv_input_spec *cand = nullptr;
        bool cand_amb = false;
        bool none = false;
        for (kiv_input_spec *in = pat->inputs; in && !none; in = in->next) {
            if ((part && in->partition != part) || !kiv_match(p, in->program, file->name, 0, nullptr)) continue;
            if (!cand) {
                cand = in;
                continue;
            }
            bool linked;
            // Two unrelated inputs rule the whole pattern out. A tie without links ends the
            // search, while a tie of linked inputs is only remembered and is forgotten if a
            // narrower input follows.
            int r = compare_specs(p, cand, in, &linked);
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
        // A narrower candidate replaces best and brings its own ambiguity along; an unrelated one
        // leaves the earlier best in place, so the order of the patterns counts.
        int r = compare_specs(p, best, cand, &linked);
        if (r == 2) best = cand, ambiguous = cand_amb;
        else if (r == 0 && best->partition == cand->partition) ambiguous = false;
        else if (r == -1) {
            if (!linked) ended = true;
            ambiguous = true;
        }
    });
    if (ended || ambiguous) return KIV_ERR_AMBIGUOUS;
    if (!best) return KIV_ERR_NO_MATCH;
    *best_out = best;
    return KIV_OK;
}

void kiv_delete_step(kiv_project *p, kiv_step *s) {
    if (!s || s->depth == 0xFFFF) return;
    // Marks the step as being deleted, so that a nested call for the same step returns at once.
    s->depth = 0xFFFF;
    s->number = 0xFFFF;
    kiv_pattern_info *pat = s->pattern;
    if (pat && pat->last_step == s) pat->last_step = nullptr;
    // The index points at the input cells, so it goes before they are deleted.
    free_input_index(p, s);
    while (kiv_cell *c = s->inputs.head) {
        s->inputs.head = c->next;
        auto *f = static_cast<kiv_entry *>(c->item);
        kiv_delete_record(p, c, KIV_TAG_CELL);
        if (!f || !f->value.file) continue;
        kiv_cell_remove(p, &f->value.file->consumers, s);
        if (!f->value.file->consumers) f->flags &= static_cast<uint8_t>(~KIV_F_HAS_STEPS);
    }
    if (pat && s->file) remove_elements_of(p, pat, s->file);
    kiv_list_clear_cell(&p->steps, s->cell);
    s->inputs = {};
    // The list is detached from the step before files are released, so whatever a release sets off
    // finds the step without outputs.
    kiv_cell *outputs = s->outputs.head;
    s->outputs = {};
    while (kiv_cell *c = outputs) {
        outputs = c->next;
        auto *f = static_cast<kiv_entry *>(c->item);
        kiv_delete_record(p, c, KIV_TAG_CELL);
        // An output that has been handed on to another step belongs to that step and is not
        // released here.
        if (!f->value.file || f->value.file->producer != s) continue;
        f->value.file->producer = nullptr;
        kiv_release_file(p, f);
    }
    kiv_free_scope(p, &s->bindings);
    kiv_delete_record(p, s, KIV_TAG_STEP);
}

void kiv_file_leaves_steps(kiv_project *p, kiv_entry *file) {
    kiv_file_info *info = file->value.file;
    while (kiv_cell *c = info->consumers) {
        info->consumers = c->next;
        auto *s = static_cast<kiv_step *>(c->item);
        kiv_delete_record(p, c, KIV_TAG_CELL);
        // Once the file is out of the step's inputs, kiv_delete_step below no longer touches this
        // file's consumer list.
        remove_input(p, s, file);
        s->time = KIV_NEVER;
        // A collecting step outlives the file while inputs remain: with three inputs it goes on
        // with two. A step made for one file is deleted whichever input leaves.
        if (!s->file && s->inputs.count) {
            if (s->pattern) remove_elements_of(p, s->pattern, file);
            continue;
        }
        kiv_delete_step(p, s);
    }
    file->flags &= static_cast<uint8_t>(~KIV_F_HAS_STEPS);
}
