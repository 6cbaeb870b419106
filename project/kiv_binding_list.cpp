/*
 * Collects the elements of a pattern's binding lists, merging equal token sequences into one
 * element. Each list is a doubly linked chain with two chained hash tables over the same elements,
 * one by token hash to find duplicates and one by source file to find what a file brought.
 * add_element puts an element on the chain before indexing it, and remove_elements_of undoes all
 * three links before freeing it. An element without a file is on the chain and in the token table
 * only.
 */
#include "kiv_binding_list.h"

#include <cstring>
#include <vector>

#include "kiv_pattern_records.h"
#include "kiv_step_index.h"

namespace kiv_pat {

namespace {

// This is the FNV-1a scheme over the tokens' names, texts and flags. The 0xFF mixed in after each
// string marks its end, so the pairs "ab", "c" and "a", "bc" feed different bytes.
uint32_t element_hash(const kiv_token *t) {
    uint32_t h = 2166136261u;
    auto mix = [&h](const char *s) {
        for (; s && *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
        h = (h ^ 0xFF) * 16777619u;
    };
    for (; t; t = t->next) {
        mix(t->name);
        mix(t->text);
        h = (h ^ t->flags) * 16777619u;
    }
    return h;
}

bool tokens_identical(const kiv_token *a, const kiv_token *b) {
    for (; a && b; a = a->next, b = b->next)
        if (!same_text(a->name, b->name) || !same_text(a->text, b->text) || a->flags != b->flags) return false;
    // Both must have run out together, or one sequence is only the beginning of the other.
    return !a && !b;
}

void file_index_add(kiv_project *p, kiv_binding_list *bl, kiv_binding_element *el) {
    if (!el->file) return;
    // The table doubles when the elements would outnumber the buckets: 16 hold up to 16 elements,
    // the 17th makes it 32. The size stays a power of two because the bucket is picked with a
    // mask.
    if (bl->file_count + 1 > bl->file_bucket_count) {
        uint32_t n = bl->file_bucket_count ? bl->file_bucket_count * 2 : 16;
        auto *b = static_cast<kiv_binding_element **>(kiv_alloc(p->pool, sizeof(void *) * n, KIV_TAG_BINDING_LIST));
        std::memset(b, 0, sizeof(void *) * n);
        if (bl->file_buckets)
            kiv_release(p->pool, bl->file_buckets, sizeof(void *) * bl->file_bucket_count, KIV_TAG_BINDING_LIST);
        bl->file_buckets = b;
        bl->file_bucket_count = n;
        for (kiv_binding_element *e = bl->elements; e; e = e->next) {
            // The new element is already on the chain, so the rebuild passes over it. It is linked
            // in once, after the loop.
            if (!e->file || e == el) continue;
            uint32_t i = pointer_hash(e->file) & (n - 1);
            e->file_next = b[i];
            b[i] = e;
        }
    }
    uint32_t i = pointer_hash(el->file) & (bl->file_bucket_count - 1);
    el->file_next = bl->file_buckets[i];
    bl->file_buckets[i] = el;
    ++bl->file_count;
}

// The bucket is found from el->file, so this must run before that field is cleared or changed.
void file_index_unlink(kiv_binding_list *bl, kiv_binding_element *el) {
    if (!el->file || !bl->file_buckets) return;
    for (kiv_binding_element **h = &bl->file_buckets[pointer_hash(el->file) & (bl->file_bucket_count - 1)]; *h;
         h = &(*h)->file_next)
        if (*h == el) {
            *h = el->file_next;
            --bl->file_count;
            return;
        }
}

void index_element(kiv_project *p, kiv_binding_list *bl, kiv_binding_element *el) {
    if (bl->count + 1 > bl->bucket_count) {
        uint32_t n = bl->bucket_count ? bl->bucket_count * 2 : 16;
        auto *b = static_cast<kiv_binding_element **>(kiv_alloc(p->pool, sizeof(void *) * n, KIV_TAG_BINDING_LIST));
        std::memset(b, 0, sizeof(void *) * n);
        if (bl->buckets) kiv_release(p->pool, bl->buckets, sizeof(void *) * bl->bucket_count, KIV_TAG_BINDING_LIST);
        bl->buckets = b;
        bl->bucket_count = n;
        // The rebuild uses the stored hashes, so no tokens are hashed again.
        for (kiv_binding_element *e = bl->elements; e; e = e->next) {
            if (e == el) continue;
            e->hash_next = b[e->hash & (n - 1)];
            b[e->hash & (n - 1)] = e;
        }
    }
    el->hash_next = bl->buckets[el->hash & (bl->bucket_count - 1)];
    bl->buckets[el->hash & (bl->bucket_count - 1)] = el;
    ++bl->count;
}

}  // namespace

kiv_binding_list *binding_list(kiv_project *p, kiv_pattern_info *pat, const char *name) {
    kiv_binding_list **tail = &pat->lists;
    for (; *tail; tail = &(*tail)->next)
        if (kiv_name_equal((*tail)->name, name)) return *tail;
    auto *bl = kiv_new<kiv_binding_list>(p, KIV_TAG_BINDING_LIST);
    bl->name = kiv_text(p, name);
    *tail = bl;
    return bl;
}

void add_element(kiv_project *p, kiv_binding_list *bl, kiv_token *tokens, kiv_entry *file) {
    uint32_t h = element_hash(tokens);
    if (bl->bucket_count) {
        for (kiv_binding_element *e = bl->buckets[h & (bl->bucket_count - 1)]; e; e = e->hash_next) {
            if (e->hash == h && tokens_identical(e->tokens, tokens)) {
                // A text that comes from two different files belongs to neither, so removing one
                // of them leaves the element for the other. After that the file stays null,
                // whatever file brings the text again. The same file bringing it twice changes
                // nothing.
                if (e->file != file) {
                    file_index_unlink(bl, e);
                    e->file = nullptr;
                }
                // The tokens belong to this function in either case, so a duplicate is freed here
                // and the caller must not use them afterwards.
                kiv_free_tokens(p, tokens);
                return;
            }
        }
    }
    auto *el = kiv_new<kiv_binding_element>(p, KIV_TAG_GROUP);
    el->tokens = tokens;
    el->file = file;
    el->hash = h;
    // Elements keep their order of arrival.
    el->prev = bl->last;
    if (bl->last) bl->last->next = el;
    else bl->elements = el;
    bl->last = el;
    index_element(p, bl, el);
    file_index_add(p, bl, el);
}

void remove_elements_of(kiv_project *p, kiv_pattern_info *pat, kiv_entry *file) {
    if (!file) return;
    for (kiv_binding_list *bl = pat->lists; bl; bl = bl->next) {
        if (!bl->file_buckets) continue;
        // Matches are gathered first because unlinking and freeing an element would break the
        // file_next chain being walked. Other files can share the bucket, hence the comparison.
        std::vector<kiv_binding_element *> mine;
        for (kiv_binding_element *e = bl->file_buckets[pointer_hash(file) & (bl->file_bucket_count - 1)]; e;
             e = e->file_next)
            if (e->file == file) mine.push_back(e);
        for (kiv_binding_element *el : mine) {
            file_index_unlink(bl, el);
            if (el->prev) el->prev->next = el->next;
            else bl->elements = el->next;
            if (el->next) el->next->prev = el->prev;
            else bl->last = el->prev;
            for (kiv_binding_element **h = &bl->buckets[el->hash & (bl->bucket_count - 1)]; *h; h = &(*h)->hash_next)
                if (*h == el) {
                    *h = el->hash_next;
                    break;
                }
            --bl->count;
            free_element(p, el);
        }
    }
}

}  // namespace kiv_pat

using namespace kiv_pat;

void kiv_binding_add(kiv_project *p, kiv_pattern_info *pat, const char *list, kiv_token *tokens, kiv_entry *file) {
    add_element(p, binding_list(p, pat, list), tokens, file);
}
