// The linker's symbols of each image: names with an address and an area
// kind, sorted by address, classified into Zel code, Quill code and data,
// and numbered by instruction for disassembly scrolling.
#pragma once
#include <cstdint>

#include "dbg/image/images.h"
#include "dbg/image/regex.h"

enum : int8_t {
    LowKind_Zel = 0,
    LowKind_Quill = 1,
    LowKind_Data = 2,
    LowKind_Absolute = 3,
    LowKind_Limit = 4,
    LowKind_Continuation = 6,
    LowKind_VTable = 7,
};

struct LowSymbol {
    uint32_t address;
    uint32_t index;  // instruction units from the image's first symbol
    int8_t kind;
    uint8_t plain;  // the name holds neither '$' nor '!'
    char name[1];
};

struct LowSymbolNode {
    LowSymbolNode *next;
    LowSymbol symbol;  // the name runs on past the node's end
};

struct AreaInfo {
    uint8_t size;  // 2 or 4
    uint32_t address;
    const char *name;
};

struct SymbolOffset {
    ImageRecord *image;
    const char *name;
    uint32_t offset;
};

constexpr unsigned LowNameBuckets = 1017;
unsigned Dbg_NameHash(const char *name);

int Dbg_CreateLowSymbolTable(ImageRecord *image);
void Dbg_FreeLowSymbolTable(ImageRecord *image);
// Frees the symbol memory kept for the next image read.
void Dbg_ReleaseSymbolBlocks();
int Dbg_AddLowSymbol(ImageRecord *image, const char *name, int kind, uint32_t address);
// Room for this many symbols in all, before a reader adds them.
int Dbg_ReserveLowSymbols(ImageRecord *image, uint32_t count);
void Dbg_SortLowSymbols(ImageRecord *image);
LowSymbol *Dbg_FindLowSymbol(ProcessorState *state, ImageRecord *image, const char *name, int *out_kind,
                             uint32_t *out_address);
const char *Dbg_NearestLowSymbol(ProcessorState *state, uint32_t address, uint32_t *out_address,
                                 ImageRecord **out_image, int *out_kind, int all_names);
void Dbg_AddressToSymbolOffset(ProcessorState *state, uint32_t address, SymbolOffset *out, int *out_kind,
                               int all_names);
LowSymbol *Dbg_LowSymbolAtAddress(ImageRecord *image, uint32_t address);
AreaInfo Dbg_LabelAtAddress(ImageRecord *image, uint32_t address);
AreaInfo Dbg_AreaAtAddress(ImageRecord *image, uint32_t address);
uint32_t Dbg_InstructionToAddress(ImageRecord *image, int32_t n);
int32_t Dbg_AddressToInstruction(ImageRecord *image, uint32_t address);
int32_t Dbg_InstructionCount(ImageRecord *image, uint32_t from, uint32_t to);
uint32_t Dbg_LowSymbolCount(ImageRecord *image);
int Dbg_LowSymbolByIndex(ImageRecord *image, uint32_t i, uint32_t *out_address, const char **out_name);
typedef int (*LowSymbolVisitor)(ProcessorState *state, const char *name, int kind, uint32_t address, void *arg);
int Dbg_ForEachLowSymbol(ProcessorState *state, const char *pattern, LowSymbolVisitor fn, void *arg);
// An lsym pattern as an automaton: '*' any run, '?' any one character, every
// other character itself, letter case kept. Null when it needs more states
// than an automaton holds. Freed with Regex_Free.
RegexAutomaton *Dbg_CompileLowSymbolPattern(const char *pattern);
// 1 when the automaton's longest match from the start covers the whole name.
int Dbg_LowSymbolPatternMatches(const RegexAutomaton *automaton, const char *name);
