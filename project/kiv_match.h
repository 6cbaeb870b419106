// Matching file names against the match programs of pattern inputs
// (kiv_match): the elements in text order and the joined text of a pattern part.
#pragma once
#include <string>
#include <vector>

#include "kiv_project.h"

namespace kiv_pat {

struct elem_view {
    const kiv_match_element *e;
    std::vector<const kiv_match_piece *> pieces;  // text order
};

// The elements of a program in text order (the program holds them last first).
std::vector<elem_view> elements_in_order(const kiv_match_element *program);
// The text of an pattern output's or input's tokens joined (at most 259 characters).
std::string part_text(const kiv_token *t);

}  // namespace kiv_pat
