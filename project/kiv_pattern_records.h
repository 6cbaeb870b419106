// The records of build-step patterns: freeing output and pattern inputs,
// command lines, match programs and binding lists, walking the listed
// patterns, and the text comparisons the pattern files share.
#pragma once
#include "kiv_project.h"

namespace kiv_pat {

bool same_text(const char *a, const char *b);
bool nocase_equal(const char *a, const char *b);

void free_program(kiv_project *p, kiv_match_element *program);
void free_groups(kiv_project *p, kiv_group *g);
void free_output(kiv_project *p, kiv_output_spec *o);
void free_input(kiv_project *p, kiv_input_spec *in);
void free_command(kiv_project *p, kiv_command *c);
void free_element(kiv_project *p, kiv_binding_element *el);
void free_binding_lists(kiv_project *p, kiv_pattern_info *pat);
void free_pattern_record(kiv_project *p, kiv_pattern_info *pat);

// Calls f for every listed pattern that has its record.
template <class F>
void for_patterns(kiv_project *p, F f) {
    for (kiv_cell *c = p->lists[KIV_PATTERN].head; c; c = c->next) {
        auto *e = static_cast<kiv_entry *>(c->item);
        if (e && e->listed && e->value.pattern) f(e->value.pattern);
    }
}

}  // namespace kiv_pat
