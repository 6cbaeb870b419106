// A pattern being edited: its parts as entries of kind 6 to 8, each with
// the input, output or command line it was rendered from, applied or
// dropped at the end (kiv_pattern_begin_edit, kiv_part_*,
// kiv_pattern_end_edit).
#pragma once
#include "kiv_project.h"

// A part of a pattern being edited: an entry of kind 6 to 8 and the output
// text, pattern input or command line it was rendered from.
struct kiv_part : kiv_entry {
    void *origin;
};

struct kiv_pattern_edit {
    kiv_project *project;
    kiv_entry *pattern;
    kiv_list parts[3];  // input, output, command parts
};
