// What the disassembler's own files share: the state of the current call
// and the bounded text writers every printer is made of.
#ifndef ZEL_DBG_DISASM_INTERNAL_H
#define ZEL_DBG_DISASM_INTERNAL_H

#include <cstdint>

#include "disasm.h"

// The current call: its callback and argument, and the last character a
// text may use (the terminator goes at most there).
struct DisasmCall {
    DisasmSymbolCallback callback = nullptr;
    void *argument = nullptr;
    char *limit = nullptr;
};
extern DisasmCall disasm_call;

// Bounded writers: each stops at the call's limit and terminates the text.
char *disasm_char(char *p, char c);
char *disasm_text(char *p, const char *text);
char *disasm_decimal(char *p, int64_t value);
char *disasm_hex(char *p, uint32_t value);  // "0x%lx"
// Name, condition of bits 31-28, the suffix text, padding from start.
char *disasm_mnemonic(char *p, uint32_t instruction, const char *name, const char *suffix);
// Spaces up to the operand column counted from start, at least one.
char *disasm_pad(char *start, char *p);
// The callback's text for a value, or p unchanged when there is no
// callback or it did not handle the value.
char *disasm_symbol(int kind, int32_t value, uint32_t second, uint32_t third, char *p);
// Rm with its shift, as the second operand and register offsets print it.
char *disasm_shifted_register(uint32_t instruction, char *p);

inline uint32_t disasm_bits(uint32_t w, int high, int low) { return (w >> low) & ((2u << (high - low)) - 1); }
inline bool disasm_bit(uint32_t w, int n) { return (w >> n) & 1; }

#endif
