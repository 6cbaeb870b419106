// Literal pools: the words that literal loads read, collected in pass 1 and
// laid down at the next LTORG, at the end of an area or at the end of the
// top-level file, within reach of the instructions that load them; equal
// entries in reach are shared.
//
// A run: literal_pool_reset once; each pass literal_pool_begin_pass (pass 1
// only needs it), literal_pool_open at the start of the top-level file,
// literal_pool_dump at every LTORG, before every AREA and at the end of the
// top-level file.
#ifndef ZEL_ASM_LITERALS_H
#define ZEL_ASM_LITERALS_H

#include <cstdint>

struct asm_symbol;

void literal_pool_reset();
void literal_pool_begin_pass();
void literal_pool_open();
void literal_pool_dump();

// Each request answers the address of the literal in a pool whose distance
// from the instruction's program-counter value lies in [lowest, highest]
// (pass 1: 0 while the entry is not placed). None in reach: level 4
// "literals_literalpool_too_far" ("literals_quill_literalpool_too_far" in
// Quill state) and the location plus 8 rounded down to a multiple of 4.

// A constant (not known yet in pass 1: a word whose value pass 2 gives);
// skip asks for nothing and answers 0.
uint32_t literal_pool_constant(int known, int skip, uint32_t value, int32_t lowest, int32_t highest);
// An address in the current area, relocated by the area.
uint32_t literal_pool_address(uint32_t value, int known, int32_t lowest, int32_t highest);
// A symbol's address plus the offset, relocated by the symbol (and, with
// minus, by the symbol subtracted from it).
uint32_t literal_pool_symbol(asm_symbol *symbol, uint32_t offset, int32_t lowest, int32_t highest,
                             asm_symbol *minus = nullptr);
// Floating-point words.
uint32_t literal_pool_single(uint32_t word, int32_t lowest, int32_t highest);
uint32_t literal_pool_double(uint32_t first, uint32_t second, int32_t lowest, int32_t highest);

#endif
