// Build-step patterns: part texts, pattern edits, matching file names,
// making, linking and deleting build steps.  Included by kiv_project.h.
// The code is in one file pair per concept: kiv_part_parser (part texts),
// kiv_match, kiv_pattern_records, kiv_step_index, kiv_binding_list,
// kiv_step, kiv_pattern_links and kiv_pattern_edit.
#pragma once

// Parser modes of the part grammar.
enum : unsigned { KIV_PARSE_INPUT = 1, KIV_PARSE_OUTPUT = 2, KIV_PARSE_COMMAND = 12 };

kiv_entry *kiv_pattern(kiv_project *project, const char *name);
kiv_pattern_edit *kiv_pattern_begin_edit(kiv_project *project, kiv_entry *pattern);
kiv_entry *kiv_part_first(kiv_pattern_edit *edit, unsigned kind, kiv_iter *iter);
kiv_entry *kiv_part_add(kiv_pattern_edit *edit, unsigned kind, kiv_entry *after);
int kiv_part_set(kiv_pattern_edit *edit, kiv_entry *part, const char *partition, const char *text);
int kiv_pattern_end_edit(kiv_pattern_edit *edit, const char *new_name, int apply);

// --- services for the rest of the engine -----------------------------------

// A parsed part text: the tokens of an output part, the match program and
// tokens of an input part, or the groups of a command line.
struct kiv_parsed_part {
    kiv_token *tokens;
    kiv_match_element *program;
    kiv_group *groups;
};
// Parses a part text in the grammar of the mode; false on a syntax error
// (nothing is left allocated then).
bool kiv_parse_part(kiv_project *project, unsigned mode, const char *text, kiv_parsed_part *out);
// The text of an pattern output, a pattern input's match program or a command line.
std::string kiv_render_tokens(const kiv_token *tokens);
std::string kiv_render_program(const kiv_match_element *program);
std::string kiv_render_command(const kiv_command *command);
// The token list of a pattern input as its match program gives it.
kiv_token *kiv_program_tokens(kiv_project *project, const kiv_match_element *program);

// Matches a name against a match program; on success the named elements are
// bound (with the given path flags) into the scope, which is emptied first.
bool kiv_match(kiv_project *project, const kiv_match_element *program, const char *name, uint8_t path_flags,
               kiv_var_scope *bindings);

// The binding scope of a step: its own, or its pattern's for the one step
// of a collecting pattern.
kiv_var_scope *kiv_step_scope(kiv_step *step);
// Expands without the path prefixes (names of files of the project).
std::string kiv_expand_plain(kiv_project *project, const kiv_token *tokens, kiv_chain chain);
// What an expansion notes of the variables it uses (the project's changed
// marker), without making the text.
void kiv_note_uses(kiv_project *project, const kiv_token *tokens, kiv_chain chain);
// Steps made for a file that joined a partition.
void kiv_make_steps(kiv_project *project, kiv_entry *file);
// The pattern input that takes a file for kiv_assign_partition (0, -7, -8).
int kiv_best_input_spec(kiv_project *project, kiv_entry *file, kiv_entry *partition, kiv_input_spec **best);
// Whether any pattern's output or pattern input names the partition.
bool kiv_partition_named(kiv_project *project, const kiv_entry *partition);
void kiv_delete_pattern(kiv_project *project, kiv_entry *pattern);
void kiv_delete_step(kiv_project *project, kiv_step *step);
// A deleted file leaves the steps that take it as input.
void kiv_file_leaves_steps(kiv_project *project, kiv_entry *file);
// Recomputes every pattern's links and final marks.
void kiv_link_patterns(kiv_project *project);
// Frees a token list (releasing tool-variable uses of "path$" references).
void kiv_free_tokens(kiv_project *project, kiv_token *tokens);

// Adds an element to the named binding list of a pattern (made when
// missing), as step making does; the tokens are the list's from then on.
void kiv_binding_add(kiv_project *project, kiv_pattern_info *pattern, const char *list, kiv_token *tokens,
                     kiv_entry *file);
