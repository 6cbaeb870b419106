// The part texts of a pattern: the grammar of input, output and command
// parts, the records a parse makes, and the texts rendered back from them
// (kiv_parse_part, kiv_render_*, kiv_program_tokens, kiv_free_tokens).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kiv_project.h"

namespace kiv_pat {

struct ptok {
    std::optional<std::string> name;
    std::optional<std::string> text;
};

// A token list made from parsed items.
kiv_token *make_tokens(kiv_project *p, const std::vector<ptok> &toks);
// A command's "spawn" or "launch" start word.
bool is_start_word(const kiv_group *g);
// The first item of a command naming a tool runs from the tool's directory.
void insert_tool_reference(kiv_project *p, kiv_group *g);

}  // namespace kiv_pat
