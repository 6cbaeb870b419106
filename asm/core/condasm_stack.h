// The structure stack shared by IF, WHILE, macro expansions and GET files:
// its records and the walks over them. Diagnostics walk it to tell where a
// line came from; condasm.h adds the push and pop that report.
#ifndef ZEL_ASM_CONDASM_STACK_H
#define ZEL_ASM_CONDASM_STACK_H

#include <cstddef>
#include <cstdint>

enum CondasmType : uint32_t {
    COND_IF = 0,
    COND_WHILE = 1,
    COND_GET = 2,
    COND_MACRO = 3,
    COND_NONE = 0xFFFFFFFFu,
};

// IF: what ENDIF (and ELSE) give back.
struct condasm_if_record {
    int assembling_before;
    uint32_t listing_flags_before;
};

// WHILE: where WEND goes back to, and what it gives back when the loop ends.
struct condasm_while_record {
    int line_before;         // line number before the WHILE line
    bool in_memory;          // the WHILE line is cached text or a macro body
    char *memory_line;       // the WHILE line, in memory
    long stream_line;        // offset of the WHILE line, in a stream
    int assembling;          // the assembling flag at the WHILE
    uint32_t listing_flags;  // the listing flags at the WHILE
};

// GET: the including source, to be read on from where the GET was.
struct condasm_get_record {
    int source_mode;        // an AsmSourceMode
    char *memory_position;  // read position of a memory source
    long stream_position;   // read position of a stream source
    int line;               // line number of the GET
    size_t file_name_length;
    const char *file_name;  // a copy in the store
    char *text_start;       // the including text, when it is in memory
    size_t text_length;
};

// Macro expansion: where the call was, and the listing flags after it.
struct condasm_macro_record {
    int source_mode;        // an AsmSourceMode
    char *memory_position;  // read position after the call, in memory
    int call_line;          // line number of the call
    size_t name_length;
    const char *name;  // the macro's name
    uint32_t listing_flags;
};

// One record of the stack; type says which member is in use.
struct condasm_record {
    uint32_t type = COND_NONE;
    union {
        condasm_get_record get{};
        condasm_if_record if_block;
        condasm_while_record while_loop;
        condasm_macro_record macro;
    };
};

enum { CONDASM_DEPTH = 256 };

// Unchecked: false when the stack is full / empty.
bool condasm_stack_push(const condasm_record &record);
bool condasm_stack_pop(condasm_record *out);
int condasm_top(condasm_record *out);
void condasm_stack_clear();
int condasm_count();
// The record at depth index from the top (0 = top), or none.
const condasm_record *condasm_at(int index_from_top);

// Macro and GET records from the top downwards, for the diagnostics.
const condasm_record *condasm_first_macro();
const condasm_record *condasm_next_macro(const condasm_record *after);
const condasm_record *condasm_first_get();
const condasm_record *condasm_next_get(const condasm_record *after);

#endif
