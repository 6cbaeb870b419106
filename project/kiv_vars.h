// Project variables in nested scopes, expansion of token lists into texts,
// and the path operations built on it.  Included by kiv_project.h.
#pragma once
#include <functional>

// A scope chain is an array of scopes ending with none, innermost first.
using kiv_chain = kiv_var_scope *const *;

// Sets (value) or deletes (value none) a variable of a scope.
kiv_entry *kiv_set_var(kiv_project *project, kiv_var_scope *scope, uint32_t variants, const char *name,
                       const char *value, int stamp);
// Deletes the variable from chain[index] (chain outermost first) and stamps
// the next outer definition.
int kiv_unset_var(kiv_project *project, kiv_var_scope *const *chain, int index, const char *name);
kiv_var_scope *kiv_scope(kiv_entry *entry);
kiv_var_scope *kiv_project_scope(kiv_project *project);
bool kiv_is_project_scope(const kiv_var_scope *scope);
kiv_entry *kiv_first_var(kiv_var_scope *scope, kiv_iter *iter);
kiv_entry *kiv_find_var(kiv_var_scope *scope, const char *name);
kiv_entry *kiv_find_var_for(kiv_project *project, kiv_entry *variant, kiv_entry *file, const char *name);

// Expands a token list; without a buffer it only measures.  Answers the
// length plus one.  Without a chain the tokens are rendered back as text.
size_t kiv_expand(kiv_project *project, char *buffer, const kiv_token *tokens, kiv_chain chain);
char *kiv_expand_new(kiv_project *project, const kiv_token *tokens, kiv_chain chain);
std::string kiv_expand_string(kiv_project *project, const kiv_token *tokens, kiv_chain chain);
// The same expansion, handing each token's text to the sink instead of
// joining them (command lines split some values into words).
using kiv_token_sink = std::function<void(const kiv_token *, std::string &)>;
void kiv_expand_each(kiv_project *project, const kiv_token *tokens, kiv_chain chain, const kiv_token_sink &each);

// The path relative to the project root, as a new text; the path itself
// when it is not below the root within the project's depth.
std::string kiv_relative_path(const kiv_project *project, std::string_view path);
const char *kiv_file_path(kiv_project *project, kiv_entry *variant, kiv_entry *file, char *buffer, size_t size);
const char *kiv_root_dir(kiv_project *project, const kiv_entry *file);
const char *kiv_variant_dir(const kiv_entry *variant, const kiv_entry *file);
// Root prefix, variant directory and a text combined into one path.
std::string kiv_combine_path(std::string_view root, std::string_view variant_dir, std::string_view text);

// Internal to the engine.
// Deletes one variable entry of a scope (-1 when refused).
int kiv_delete_var(kiv_project *project, kiv_var_scope *scope, kiv_entry *var);
// Frees every variable of a non-project scope.
void kiv_free_scope(kiv_project *project, kiv_var_scope *scope);
// Copies a variable into a non-project scope (new entry at its head).
kiv_entry *kiv_scope_add(kiv_project *project, kiv_var_scope *scope, const char *name, const char *value,
                         size_t value_length);
// The variable of that name in one scope, with or without a value.
kiv_entry *kiv_scope_lookup(kiv_var_scope *scope, const char *name);
// Applies "$$DepthOfDotKIVBelowProjectRoot" when it is set.
void kiv_apply_depth(kiv_project *project);
