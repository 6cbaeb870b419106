// A small chained hash table from 32-bit keys (offsets, addresses) to
// caller-owned values, with iteration.
#pragma once
#include <cstdint>

struct AddressHashNode {
    AddressHashNode *next;
    uint32_t key;
    void *value;
};

struct AddressHash {
    uint16_t bucket_count;
    uint32_t entry_count;
    AddressHashNode **buckets;  // follows the record in its allocation
};

struct AddressHashIterator {
    AddressHash *table;
    uint32_t bucket;
    uint32_t delivered;
    AddressHashNode *node;
};

AddressHash *AddrHash_Create(uint32_t bucket_count);
void AddrHash_Destroy(AddressHash *table);
int AddrHash_Insert(AddressHash *table, uint32_t key, void *value);
void *AddrHash_Lookup(AddressHash *table, uint32_t key);
AddressHashNode *AddrHash_FindNode(AddressHash *table, uint32_t key);
int AddrHash_First(AddressHash *table, AddressHashIterator *it);
int AddrHash_Next(AddressHashIterator *it, uint32_t *out_key, void **out_value);
// The bucket of a key: the low 16 bits shifted right by 4, modulo the count.
uint32_t AddrHash_Bucket(const AddressHash *table, uint32_t key);
