// The structure stack shared by IF, WHILE, macro expansions and GET files.
// Diagnostics walk it to tell where a line came from.
#ifndef ZEL_ASM_CONDASM_H
#define ZEL_ASM_CONDASM_H

#include <cstdint>

enum CondasmType : uint32_t {
    COND_IF = 0,
    COND_WHILE = 1,
    COND_GET = 2,
    COND_MACRO = 3,
    COND_NONE = 0xFFFFFFFFu,
};

// Word layout per type:
//  IF:    w[0] assembling flag before, w[1] listing flags before
//  WHILE: w[0] line before the WHILE, w[1] position of the WHILE line,
//         w[2] assembling flag, w[3] listing flags, w[4] position is in
//         memory (cached text or macro body)
//  GET:   w[0] source mode, w[1] read position, w[2] line number,
//         w[3] file name length, w[4] file name (char*), w[5] text start,
//         w[6] text length
//  macro: w[0] source mode, w[1] read position, w[2] line of the call,
//         w[3] macro name length, w[4] macro name (char*), w[5] listing flags
struct condasm_record {
    uint32_t type = COND_NONE;
    uintptr_t w[7] = {0, 0, 0, 0, 0, 0, 0};
};

enum { CONDASM_DEPTH = 256 };

// 1, or 0 with "condasm_stack_overflow" and stop state 2.
int condasm_push(const condasm_record &record);
// 1, or 0 with "condasm_stack_underflow" and stop state 3.
int condasm_pop(condasm_record *out);
int condasm_top(condasm_record *out);
void condasm_reset();
int condasm_count();
// The record at depth index from the top (0 = top), or none.
const condasm_record *condasm_at(int index_from_top);

// Macro and GET records from the top downwards, for the diagnostics.
const condasm_record *condasm_first_macro();
const condasm_record *condasm_next_macro(const condasm_record *after);
const condasm_record *condasm_first_get();
const condasm_record *condasm_next_get(const condasm_record *after);

#endif
