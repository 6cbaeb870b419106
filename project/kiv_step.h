// Build steps: made when a file matches a pattern input of a pattern,
// extended by a collecting pattern, deleted with their pattern or their
// file (kiv_make_steps, kiv_best_input_spec, kiv_delete_step,
// kiv_file_leaves_steps, kiv_step_scope).
#pragma once
#include "kiv_project.h"

namespace kiv_pat {

// Whether the name is one of the pattern's bindings.
bool is_binding(const kiv_pattern_info *pat, const char *name);
// Makes (or, for a collecting pattern, extends) the step of pat for file,
// whose name has just been matched into the pattern's bindings.
kiv_step *make_step(kiv_project *p, kiv_pattern_info *pat, kiv_entry *file);

}  // namespace kiv_pat
