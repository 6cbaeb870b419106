// Tokens of operand expressions. The same record is an entry of the
// expression parser's evaluation stack, so an operand token carries every
// form a value can take while it is being combined.
#ifndef ZEL_ASM_EXPR_TOKEN_H
#define ZEL_ASM_EXPR_TOKEN_H

#include <cstdint>

enum { LEX_BUFFER_SIZE = 256 };  // a string literal (a line has 255 characters)

// Value kinds of an operand.
enum AsmValueKind : int32_t {
    VK_UNKNOWN = 0,   // a symbol not yet defined (pass-1 forward reference)
    VK_CONSTANT = 1,  // may carry relocations (an external is 0 plus one)
    VK_STRING = 2,
    VK_ADDRESS = 3,  // offset in an area, relocated by the area
    VK_REGREL = 4,   // register counts plus offset
    VK_LOGICAL = 5,
};

// Operator codes; a named operator is written between colons (:SHL:).
enum AsmOperator : int32_t {
    OP_BOTTOM = 0,
    OP_END = 1,
    OP_LPAREN = 2,
    OP_RPAREN = 3,
    OP_LAND = 4,
    OP_LOR = 5,
    OP_LEOR = 6,
    OP_LT = 7,
    OP_EQ = 8,
    OP_LE = 9,
    OP_GT = 10,
    OP_NE = 11,
    OP_GE = 12,
    OP_ADD = 13,
    OP_SUB = 14,
    OP_ROR = 15,
    OP_ROL = 16,
    OP_SHR = 17,
    OP_SHL = 18,
    OP_AND = 19,
    OP_OR = 20,
    OP_EOR = 21,
    OP_LEFT = 22,
    OP_RIGHT = 23,
    OP_CC = 24,
    OP_MUL = 25,
    OP_DIV = 26,
    OP_MOD = 27,
    OP_PLUS = 28,  // unary; every code from here on is unary
    OP_NEG = 29,
    OP_LNOT = 30,
    OP_NOT = 31,
    OP_LEN = 32,
    OP_CHR = 37,
    OP_STR = 38,
    OP_BASE = 39,
    OP_INDEX = 40,
    OP_DEF = 41,
    OP_TABLE_ROWS = 43,
};

// One entry of a value's pending relocations, taken from the store.
struct asm_reloc {
    asm_reloc *next;
    int type;         // RELOC_AREA or RELOC_SYMBOL
    int sign;         // 1 added, 0 subtracted
    uint32_t target;  // area number or the symbol's object index
};

enum { RELOC_AREA = 0, RELOC_SYMBOL = 1 };

enum { REG_PC = 15, REG_COUNT = 16 };

struct AsmToken {
    int32_t operand = 0;  // 1 operand, 0 operator
    int32_t code = 0;     // value kind, or operator code
    uint32_t value = 0;   // constant, address offset, logical, string length
    const char *string = nullptr;
    int8_t regs[REG_COUNT] = {};  // register-relative: signed count per register
    int32_t offset = 0;           // register-relative: the constant part
    uint32_t based = 0;           // register-relative: from a label of a based area
    asm_reloc *relocs = nullptr;
};

#endif
