// The symbol table: labels, constants, imported names, global variables of
// the conditional-assembly language and register names, in 2048 buckets.
#ifndef ZEL_ASM_SYMBOLS_H
#define ZEL_ASM_SYMBOLS_H

#include <cstddef>
#include <cstdint>

#include "name_word.h"

// Cross-reference: where a line lies, innermost first.
enum { OCCUR_MACRO = 0, OCCUR_FILE = 1 };
struct asm_occur_location {
    asm_occur_location *next;
    int kind;
    uint32_t name_length;
    const char *name;  // store copy
    int line;
};

struct asm_occurrence {
    asm_occurrence *next;
    int line;
    asm_occur_location *where;  // macro expansions, innermost first, then the file
};

// Value of a string variable.
struct asm_string_value {
    uint32_t length;
    uint32_t capacity;
    char *text;
};

struct asm_symbol {
    uint32_t name_length;
    const char *name;  // store copy, compared by length and bytes
    uint32_t flags;
    uint32_t value;                  // number, register, 0/1, or string (see string_value)
    asm_string_value *string_value;  // string variables
    uint32_t size;                   // the '?' value
    uint32_t string_offset;
    uint32_t object_index;  // SYM_NO_INDEX while unset
    uint32_t area_number;
    int reglist;  // RLIST mark
    asm_symbol *next;
    asm_occurrence *definitions;
    asm_occurrence *uses;
    asm_occurrence *last_definition;  // the ends of the two lists, where an occurrence joins
    asm_occurrence *last_use;
};

enum : uint32_t {
    SYM_NO_INDEX = 0x80000000u,

    SYM_KIND_MASK = 0x3,
    SYM_KIND_LABEL = 0,
    SYM_KIND_IMPORT = 1,
    SYM_KIND_VARIABLE = 2,
    SYM_KIND_REGISTER = 3,

    SYM_DECLARED = 1u << 2,
    SYM_ATTR_DATA = 1u << 6,
    SYM_ATTR_FPREGARGS = 1u << 7,
    SYM_ATTR_USESSB = 1u << 8,
    SYM_ATTR_LEAF = 1u << 9,

    SYM_VTYPE_SHIFT = 10,
    SYM_VTYPE_MASK = 3u << 10,
    SYM_VTYPE_ARITH = 0,
    SYM_VTYPE_LOGICAL = 1,
    SYM_VTYPE_STRING = 2,

    SYM_VKIND_SHIFT = 12,
    SYM_VKIND_MASK = 3u << 12,
    SYM_VKIND_RELATIVE = 0,
    SYM_VKIND_ABSOLUTE = 1,
    SYM_VKIND_REGREL = 2,
    SYM_VKIND_REGLIST = 3,

    SYM_BASE_SHIFT = 14,
    SYM_BASE_MASK = 0xFu << 14,
    SYM_DEFINED = 1u << 18,
    SYM_SETTLED = 1u << 19,
    SYM_REFERENCED = 1u << 20,

    SYM_RCLASS_SHIFT = 22,
    SYM_RCLASS_MASK = 7u << 22,
    SYM_RCLASS_INT = 0,
    SYM_RCLASS_FP = 1,
    SYM_RCLASS_CPNUM = 2,
    SYM_RCLASS_CPREG = 3,

    SYM_WRITTEN = 1u << 25,
    SYM_EXPORT = 1u << 26,
    SYM_BASED_LABEL = 1u << 27,
    SYM_QUILL = 1u << 28,
    SYM_DATA = 1u << 29,
    SYM_STRONG = 1u << 30,
    SYM_DEBUG_AREA = 1u << 31,
};

inline uint32_t sym_kind(const asm_symbol *s) { return s->flags & SYM_KIND_MASK; }
inline uint32_t sym_vtype(const asm_symbol *s) { return (s->flags & SYM_VTYPE_MASK) >> SYM_VTYPE_SHIFT; }

enum { SYM_BUCKETS = 2048, SUBST_LINE_MAX = 256 };

int sym_hash(size_t length, const char *name);
asm_symbol *sym_lookup(size_t length, const char *name, int insert, uint32_t flags);
asm_symbol *sym_find(size_t length, const char *name, int mark_referenced);
asm_symbol *sym_find_or_add_label(size_t length, const char *name, int mark_referenced);
// Finds or creates the symbol and clears its value and line size.
asm_symbol *sym_create(size_t length, const char *name);
asm_symbol *sym_add_import(size_t length, const char *name);

asm_symbol *sym_declare_global_arithmetic(size_t length, const char *name);
asm_symbol *sym_declare_global_logical(size_t length, const char *name);
asm_symbol *sym_declare_global_string(size_t length, const char *name);
asm_symbol *sym_find_global_arithmetic(size_t length, const char *name);
asm_symbol *sym_find_global_logical(size_t length, const char *name);
asm_symbol *sym_find_global_string(size_t length, const char *name);
// Sets a string variable's text (store copy, grown when needed).
void sym_set_string(asm_symbol *symbol, size_t length, const char *text);

void sym_define_register(const char *name, int reg_class, int number);
void sym_predeclare_registers();

void sym_import_undefined();
void sym_write_imports();

// Empties the table; the symbols' memory goes with the store.
void sym_clear_all();

// Cross-reference: in pass 1 under -xref, the current line is appended to
// the symbol's uses or definitions.
void occur_note_use(asm_symbol *symbol);
void occur_note_definition(asm_symbol *symbol);

// Calls fn for every symbol, bucket by bucket in chain order.
void sym_for_each(void (*fn)(asm_symbol *symbol, void *arg), void *arg);

// Substitutes $variables; returns the new line (a shared buffer) or the
// line itself when it needs no change.
char *sym_substitute_variables(char *line);

// Register names: the symbol of every name of up to eight characters that
// was made a register, found without the table's hash. The symbol is the
// one sym_find finds; no entry says nothing (ask sym_find).
struct sym_register_slot {
    uint64_t word;  // name_word of the name
    uint32_t length;
    asm_symbol *symbol;  // none: an empty slot
};
enum { SYM_REGISTER_SLOTS = 1024 };
extern sym_register_slot sym_register_names[SYM_REGISTER_SLOTS];

inline size_t sym_register_slot_of(uint64_t word, size_t length) {
    return size_t(((word + length) * 0x9E3779B97F4A7C15ull) >> 54);
}

// Inlined where registers are read: the lookup is a few instructions.
[[gnu::always_inline]] inline asm_symbol *sym_find_register_name(size_t length, const char *name) {
    if (length - 1 >= 8) return nullptr;
    const uint64_t word = name_word(length, name);
    for (size_t i = sym_register_slot_of(word, length);; i = (i + 1) & (SYM_REGISTER_SLOTS - 1)) {
        const sym_register_slot &slot = sym_register_names[i];
        if (!slot.symbol) return nullptr;
        if (slot.word == word && slot.length == length) return slot.symbol;
    }
}

#endif
