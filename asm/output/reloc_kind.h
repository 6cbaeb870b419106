// The kinds of relocation of the object module, for the object output and
// the layers below it that make relocations (expressions, literal pools).
#ifndef ZEL_ASM_RELOC_KIND_H
#define ZEL_ASM_RELOC_KIND_H

#include <cstdint>

// Relocation words as code_add_relocation takes them: the kind in the top
// byte, plus an area index (number - 1) or a symbol's object index in the
// low 24 bits where the kind names one.
enum asm_reloc_kind : uint32_t {
    // TEV objects.
    RELOC_AREA_WORD = 0x82000000u,        // word + area
    RELOC_SYMBOL_SUBTRACT = 0x86000000u,  // word - symbol
    RELOC_PCREL_AREA = 0x87000000u,       // pc-relative to an area
    RELOC_SYMBOL_WORD = 0x8A000000u,      // word + symbol
    RELOC_PCREL_SYMBOL = 0x8F000000u,     // pc-relative to a symbol
    RELOC_BASED = 0x93000000u,            // offset from a based area
    RELOC_ADR = 0xA7000000u,              // ADR of an area address
    RELOC_ADRL = 0xC7000000u,             // ADRL of an area address
    // a.out objects.
    RELOC_AOUT_WORD_TEXT = 0x04000004u,
    RELOC_AOUT_WORD_DATA = 0x04000006u,
    RELOC_AOUT_WORD_BSS = 0x04000008u,
    RELOC_AOUT_PCREL_DATA = 0x07000006u,
    RELOC_AOUT_PCREL_BSS = 0x07000008u,
    RELOC_AOUT_WORD_SYMBOL = 0x0C000000u,   // + symbol
    RELOC_AOUT_PCREL_SYMBOL = 0x0E000000u,  // + symbol
};

#endif
