// Mnemonic recognition: the four opcode tables (Quill, Zel and the two
// floating-point coprocessors gwy and kuj) as data, the condition table and
// the recognisers that turn a mnemonic field into an operand class and a
// base opcode.
#ifndef ZEL_ASM_OPCODES_H
#define ZEL_ASM_OPCODES_H

#include <cstddef>
#include <cstdint>

// One row of an opcode table. The recognisers match the mnemonic text; the
// encoders only see the class, the opcode and the row's flags.
struct opcode_row {
    const char *mnemonic;
    int32_t length;
    uint32_t opcode;  // Quill rows use the low 16 bits
    int32_t op_class;
    uint32_t flags = 0;  // QUILL_ROW_*
};

// What a Quill transfer row moves: a word unless it is a byte or halfword;
// signed rows extend the loaded value.
enum : uint32_t {
    QUILL_ROW_BYTE = 0x1,
    QUILL_ROW_HALF = 0x2,
    QUILL_ROW_SIGNED = 0x4,
};

// Operand classes of the four tables.
enum AsmOpClass {
    OPC_DATA = 0,      // Zel data processing; Quill register and ALU operations
    OPC_TRANSFER = 1,  // single loads and stores
    OPC_SWI = 2,
    OPC_BLOCK = 3,  // LDM, STM
    OPC_BRANCH = 4,
    OPC_ADR = 6,
    OPC_NOP = 7,
    OPC_CLZ = 8,
    OPC_GWY_TRANSFER = 9,
    OPC_GWY_DYADIC = 10,
    OPC_GWY_MONADIC = 11,
    OPC_GWY_COMPARE = 12,
    OPC_GWY_FLT = 13,
    OPC_GWY_FIX = 14,
    OPC_GWY_STATUS = 15,
    OPC_KUJ_ARITH = 16,
    OPC_KUJ_TWO = 17,
    OPC_KUJ_COMPARE_ZERO = 18,
    OPC_KUJ_TO_FP = 19,
    OPC_KUJ_TO_SYSTEM = 20,
    OPC_KUJ_FROM_FP = 21,
    OPC_KUJ_FROM_SYSTEM = 22,
    OPC_KUJ_TRANSFER = 23,
    OPC_KUJ_MULTIPLE = 24,
    OPC_GWY_MULTIPLE = 25,
    OPC_GWY_MULTIPLE_STACK = 26,
    OPC_GWY_NORMALISE = 27,
    OPC_CP_TRANSFER = 28,
    OPC_CP_DATA = 29,
    OPC_CP_REGISTER = 30,
    OPC_MUL = 31,
    OPC_MLA = 32,
    OPC_ADRL = 33,
    OPC_SWP = 34,
    OPC_PSR = 35,
    OPC_UMULL = 36,
    OPC_SMULL = 37,
    OPC_UMLAL = 38,
    OPC_SMLAL = 39,
    OPC_SMUL_HALF = 40,
    OPC_SMLA_HALF = 41,
    OPC_SMLAL_HALF = 42,
    OPC_QADD = 43,
    OPC_QDADD = 44,
    OPC_BX = 45,
    OPC_PUSH_POP = 46,
    OPC_LDA = 47,
    OPC_BLX = 48,
};

enum {
    QUILL_OPCODE_ROWS = 77,
    ZEL_OPCODE_ROWS = 66,
    GWY_OPCODE_ROWS = 43,
    KUJ_OPCODE_ROWS = 74,
    CONDITION_SLOTS = 64,
};

extern const opcode_row quill_opcode_table[QUILL_OPCODE_ROWS];
extern const opcode_row zel_opcode_table[ZEL_OPCODE_ROWS];
extern const opcode_row gwy_opcode_table[GWY_OPCODE_ROWS];
extern const opcode_row kuj_opcode_table[KUJ_OPCODE_ROWS];

// Processor feature bits the instruction set depends on.
enum : uint32_t {
    FEATURE_LONG_MULTIPLY = 0x1,
    FEATURE_HALFWORD = 0x4,
    FEATURE_CLZ = 0x40,
    FEATURE_HALF_MULTIPLY = 0x80,
    FEATURE_SATURATING = 0x100,
    FEATURE_BLX = 0x200,
};

enum : uint32_t { COND_AL = 0xE0000000u, COND_MASK = 0xF0000000u };

// Row number of the longest mnemonic of the table that is a prefix of the
// text (upper case), or -1.
int quill_mnemonic_index(size_t length, const char *text);
int zel_mnemonic_index(size_t length, const char *text);
int gwy_mnemonic_index(size_t length, const char *text);
int kuj_mnemonic_index(size_t length, const char *text);

// Status 0 not recognised, 1 recognised, 2 recognised but the processor
// lacks halfword and signed-byte transfers (Zel only).
int quill_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);
int zel_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);
int gwy_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);
int kuj_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);
// Zel state: the Zel answer, else the gwy answer, else the kuj answer.
int zel_state_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);

// The condition at text[*position] (two readable characters): its value,
// position advanced by 2; else AL and the position unchanged.
uint32_t condition_lookup(size_t *position, const char *text);
void opcode_initcond(const char *name, uint32_t value);
void condition_table_init();
// Once per process: the condition table.
void opcode_init();

#endif
