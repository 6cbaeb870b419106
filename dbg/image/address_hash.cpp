/*
 * Maps 32-bit keys to caller-owned pointers through singly linked chains, with the table record
 * and its bucket array in one allocation. Lookups go through the node search and return the newest
 * entry for a key, because insertion puts new nodes at the head of the chain. Iteration keeps its
 * place in the caller's iterator and counts deliveries against the table's entry count, so the
 * table must not change while it runs. Destroying the table frees the nodes but leaves the values
 * to their owner.
 */
#include "dbg/image/address_hash.h"

#include <cstdlib>

// Keys that differ only in their low 4 or high 16 bits collide: with 8 buckets, 0x12345 and 0x2340
// both give 0x234 % 8 = 4.
uint32_t AddrHash_Bucket(const AddressHash *table, uint32_t key) { return ((key & 0xFFFF) >> 4) % table->bucket_count; }

AddressHash *AddrHash_Create(uint32_t bucket_count) {
    // The count is cut to 16 bits, so 0x10000 becomes 0 and is refused.
    const uint16_t count = uint16_t(bucket_count);
    if (count == 0) return nullptr;  // no bucket to put a key in
    auto *t = static_cast<AddressHash *>(std::calloc(1, sizeof(AddressHash) + count * sizeof(AddressHashNode *)));
    if (!t) return nullptr;
    t->bucket_count = count;
    t->buckets = reinterpret_cast<AddressHashNode **>(t + 1);
    return t;
}

void AddrHash_Destroy(AddressHash *table) {
    if (!table) return;
    for (uint32_t b = 0; b < table->bucket_count; b++)
        for (AddressHashNode *n = table->buckets[b]; n;) {
            AddressHashNode *next = n->next;
            std::free(n);
            n = next;
        }
    std::free(table);
}

// Duplicates are not looked for: a second insert of a key hides the first but still counts as an
// entry. Returns 0 only when memory runs out.
int AddrHash_Insert(AddressHash *table, uint32_t key, void *value) {
    auto *n = static_cast<AddressHashNode *>(std::malloc(sizeof(AddressHashNode)));
    if (!n) return 0;
    AddressHashNode **bucket = &table->buckets[AddrHash_Bucket(table, key)];
    *n = {*bucket, key, value};
    *bucket = n;
    table->entry_count++;
    return 1;
}

AddressHashNode *AddrHash_FindNode(AddressHash *table, uint32_t key) {
    for (AddressHashNode *n = table->buckets[AddrHash_Bucket(table, key)]; n; n = n->next)
        if (n->key == key) return n;
    return nullptr;
}

void *AddrHash_Lookup(AddressHash *table, uint32_t key) {
    AddressHashNode *n = AddrHash_FindNode(table, key);
    return n ? n->value : nullptr;
}

int AddrHash_First(AddressHash *table, AddressHashIterator *it) {
    *it = {table, 0, 0, nullptr};
    if (table->entry_count == 0) return 0;
    for (uint32_t b = 0; b < table->bucket_count; b++)
        if (table->buckets[b]) {
            it->bucket = b;
            it->node = table->buckets[b];
            return 1;
        }
    return 0;
}

int AddrHash_Next(AddressHashIterator *it, uint32_t *out_key, void **out_value) {
    AddressHashNode *n = it->node;
    if (!n) return 0;
    *out_key = n->key;
    *out_value = n->value;
    // The result tells whether another entry waits, not whether one was delivered: the last entry
    // is handed out together with 0.
    if (++it->delivered == it->table->entry_count) {
        it->node = nullptr;
        return 0;
    }
    it->node = n->next;
    while (!it->node && ++it->bucket < it->table->bucket_count) it->node = it->table->buckets[it->bucket];
    return it->node ? 1 : 0;
}
