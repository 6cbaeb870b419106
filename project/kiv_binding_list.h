// The binding lists of a pattern: the elements that command words of the
// form {list|...} collect, one per distinct text, indexed by text and by
// the file they came from (kiv_binding_add).
#pragma once
#include "kiv_project.h"

namespace kiv_pat {

// The named list of a pattern, made when missing.
kiv_binding_list *binding_list(kiv_project *p, kiv_pattern_info *pat, const char *name);
// Adds the tokens as an element (they belong to the list from then on).
void add_element(kiv_project *p, kiv_binding_list *bl, kiv_token *tokens, kiv_entry *file);
// Removes the elements that a file brought into the pattern's lists.
void remove_elements_of(kiv_project *p, kiv_pattern_info *pat, kiv_entry *file);

}  // namespace kiv_pat
