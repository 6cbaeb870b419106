/*
 * Keeps a hash table from a step's input files to their list cells, so that a file leaves a long
 * input list without a walk. The first removal from a step with 32 or more inputs builds it, later
 * additions keep it up, and removals leave tombstones so that probing continues past them.
 */
#include "kiv_step_index.h"

#include <cstring>

namespace kiv_pat {

uint32_t pointer_hash(const void *ptr) {
    uint64_t x = reinterpret_cast<uintptr_t>(ptr);
    x ^= x >> 29;
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(x >> 32);
}

void free_input_index(kiv_project *p, kiv_step *s) {
    if (s->input_index)
        kiv_release(p->pool, s->input_index, sizeof(kiv_cell *) * s->input_index_size, KIV_TAG_STEP_FILE);
    s->input_index = nullptr;
    s->input_index_size = s->input_index_used = 0;
}

namespace {

kiv_cell tombstone;

void input_index_insert(kiv_step *s, kiv_cell *c) {
    uint32_t mask = s->input_index_size - 1;
    uint32_t i = pointer_hash(c->item) & mask;
    while (s->input_index[i] && s->input_index[i] != &tombstone) i = (i + 1) & mask;
    // A reused tombstone was counted already, so used covers live cells and tombstones.
    if (!s->input_index[i]) ++s->input_index_used;
    s->input_index[i] = c;
}

void build_input_index(kiv_project *p, kiv_step *s) {
    free_input_index(p, s);
    // A power of two, as the mask needs: 100 inputs give 512 slots.
    uint32_t n = 64;
    while (n < s->inputs.count * 4) n <<= 1;
    s->input_index = static_cast<kiv_cell **>(kiv_alloc(p->pool, sizeof(kiv_cell *) * n, KIV_TAG_STEP_FILE));
    std::memset(s->input_index, 0, sizeof(kiv_cell *) * n);
    s->input_index_size = n;
    for (kiv_cell *c = s->inputs.head; c; c = c->next)
        if (c->item) input_index_insert(s, c);
}

}  // namespace

void add_input(kiv_project *p, kiv_step *s, kiv_entry *f) {
    kiv_cell *c = kiv_list_add(p, &s->inputs, f, true);
    if (!s->input_index) return;
    // Rebuilding beyond half full drops the tombstones and keeps empty slots, without which a
    // probe would not end.
    if ((s->input_index_used + 1) * 2 > s->input_index_size) build_input_index(p, s);
    else input_index_insert(s, c);
}

void remove_input(kiv_project *p, kiv_step *s, kiv_entry *f) {
    if (!s->input_index && s->inputs.count >= 32) build_input_index(p, s);
    if (s->input_index) {
        uint32_t mask = s->input_index_size - 1;
        for (uint32_t i = pointer_hash(f) & mask; s->input_index[i]; i = (i + 1) & mask) {
            kiv_cell *c = s->input_index[i];
            if (c == &tombstone || c->item != f) continue;
            s->input_index[i] = &tombstone;
            kiv_list_clear_cell(&s->inputs, c);
            return;
        }
    }
    kiv_list_remove(p, &s->inputs, f);
}

}  // namespace kiv_pat
