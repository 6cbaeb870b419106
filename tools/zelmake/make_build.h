// The maker: time stamps, the cycle check, the depth-first walk that
// decides what is out of date, rule inference and running commands.
#pragma once

#include "make_state.h"

#include <string>
#include <vector>

namespace zelmake {

// Reads the time stamp of every name (VPATH included).
void make_read_times(make_state &state);
// Makes the named targets (the first name of the makefile when none);
// 1 when a requested target was not up to date, else 0.
int make_targets(make_state &state, const std::vector<std::string> &names);

// The pieces, for tests.
bool make_check_cycles(make_state &state, make_target *node);
void make_visit(make_state &state, make_target *node, const std::string &requested);
bool make_out_of_date(make_state &state, make_target *node);
void make_infer(make_state &state, make_target *node);
int make_run_commands(make_state &state, const command_list *commands, make_target *node);
std::string make_expand_macros(make_state &state, const std::string &text, const make_target *node);

}  // namespace zelmake
