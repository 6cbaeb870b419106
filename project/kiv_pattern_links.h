// The graph of patterns: a pattern input links to the pattern outputs of other
// patterns whose names it takes; patterns that feed no other are final.
// Also what an applied edit recomputes from the links (path flags of
// command words, the binding scope, collecting), and deleting a pattern
// (kiv_link_patterns, kiv_delete_pattern, kiv_partition_named).
#pragma once
#include <vector>

#include "kiv_project.h"

namespace kiv_pat {

void clear_all_links(kiv_project *p);
// The pattern's links lead back to itself.
bool reaches(const kiv_pattern_info *from, const kiv_pattern_info *target, std::vector<const kiv_pattern_info *> &seen);
void set_path_flags(kiv_pattern_info *pat);
void rebuild_binding_scope(kiv_project *p, kiv_pattern_info *pat);
void decide_collecting(kiv_pattern_info *pat);

}  // namespace kiv_pat
