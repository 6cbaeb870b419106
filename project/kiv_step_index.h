// The input index of a step: its input cells by file, made for steps with
// many inputs so that a file leaves them quickly; and the pointer hash the
// binding lists' file index uses too.
#pragma once
#include <cstdint>

#include "kiv_project.h"

namespace kiv_pat {

uint32_t pointer_hash(const void *ptr);
void free_input_index(kiv_project *p, kiv_step *s);
void add_input(kiv_project *p, kiv_step *s, kiv_entry *f);
void remove_input(kiv_project *p, kiv_step *s, kiv_entry *f);

}  // namespace kiv_pat
