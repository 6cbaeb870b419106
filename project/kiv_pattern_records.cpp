/*
 * Compares texts and frees the records a pattern is made of, from single tokens and match programs
 * up to the whole pattern. free_pattern_record calls the smaller functions and moves each list
 * head on before it frees the record.
 */
#include "kiv_pattern_records.h"

#include <cctype>
#include <cstring>

namespace kiv_pat {

// Null equals only null, not an empty string.
bool same_text(const char *a, const char *b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

bool nocase_equal(const char *a, const char *b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // At least one text has ended here, so this is true only if both have: "ab" and "abc" differ.
    return *a == *b;
}

void free_program(kiv_project *p, kiv_match_element *program) {
    if (!program) return;
    // All pieces must hang on one chain from the first element, since the loop over the elements
    // frees only names and the elements themselves.
    kiv_match_piece *pc = program->pieces;
    while (pc) {
        kiv_match_piece *next = pc->next;
        kiv_free_text(p, pc->text);
        kiv_delete_record(p, pc, KIV_TAG_MATCH_PIECE);
        pc = next;
    }
    while (program) {
        kiv_match_element *next = program->next;
        kiv_free_text(p, program->name);
        kiv_delete_record(p, program, KIV_TAG_MATCH_ELEMENT);
        program = next;
    }
}

void free_groups(kiv_project *p, kiv_group *g) {
    while (g) {
        kiv_group *next = g->next;
        kiv_free_tokens(p, g->tokens);
        kiv_free_text(p, g->name);
        kiv_delete_record(p, g, KIV_TAG_GROUP);
        g = next;
    }
}

void free_output(kiv_project *p, kiv_output_spec *o) {
    kiv_free_tokens(p, o->tokens);
    kiv_delete_record(p, o, KIV_TAG_OUTPUT_SPEC);
}

// Frees the link cells only; the outputs they point at belong to other patterns.
void free_input(kiv_project *p, kiv_input_spec *in) {
    kiv_free_tokens(p, in->tokens);
    kiv_cell_free_all(p, &in->links);
    free_program(p, in->program);
    kiv_delete_record(p, in, KIV_TAG_INPUT_SPEC);
}

void free_command(kiv_project *p, kiv_command *c) {
    free_groups(p, c->groups);
    kiv_delete_record(p, c, KIV_TAG_COMMAND);
}

void free_element(kiv_project *p, kiv_binding_element *el) {
    kiv_free_tokens(p, el->tokens);
    kiv_delete_record(p, el, KIV_TAG_GROUP);
}

void free_binding_lists(kiv_project *p, kiv_pattern_info *pat) {
    while (kiv_binding_list *bl = pat->lists) {
        pat->lists = bl->next;
        while (kiv_binding_element *el = bl->elements) {
            bl->elements = el->next;
            free_element(p, el);
        }
        // The release needs the size in bytes, so bucket_count must still match the allocated
        // array.
        if (bl->buckets) kiv_release(p->pool, bl->buckets, sizeof(void *) * bl->bucket_count, KIV_TAG_BINDING_LIST);
        if (bl->file_buckets)
            kiv_release(p->pool, bl->file_buckets, sizeof(void *) * bl->file_bucket_count, KIV_TAG_BINDING_LIST);
        kiv_free_text(p, bl->name);
        kiv_delete_record(p, bl, KIV_TAG_BINDING_LIST);
    }
}

// Steps, other patterns' links and the entry's pointer aren't touched here, so the caller must
// have dealt with them.
void free_pattern_record(kiv_project *p, kiv_pattern_info *pat) {
    while (kiv_output_spec *o = pat->outputs) {
        pat->outputs = o->next;
        free_output(p, o);
    }
    while (kiv_input_spec *in = pat->inputs) {
        pat->inputs = in->next;
        free_input(p, in);
    }
    while (kiv_command *c = pat->commands) {
        pat->commands = c->next;
        free_command(p, c);
    }
    kiv_free_scope(p, &pat->bindings);
    free_binding_lists(p, pat);
    kiv_delete_record(p, pat, KIV_TAG_PATTERN);
}

}  // namespace kiv_pat
