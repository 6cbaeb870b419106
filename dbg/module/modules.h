// dbg/module, the floor of the processor modules and disassemblers: the
// Zel module (registers, stepping, frames, calls, coprocessors), the
// Ossia module, the module table, the Zel, Quill, floating-point and Ossia
// disassemblers. Includes every floor below; the start-up (dbg/toolbox_start)
// and the command language (dbg/cmd) sit above it.
//
// The module-type table that binds a target module's type name to its
// processor module, the modules' initialisers, and disassembly lines.
#pragma once
#include <cstdint>

#include "dbg/target/procmod.h"

struct TextBuffer;

struct ModuleTypeRow {
    char type[8];
    ProcessorInit init;
};
extern const ModuleTypeRow ModuleTypeTable[];

// The initialiser of a type ignoring case; null when none.
ProcessorInit Dbg_FindModuleHandler(const char *type);

int Dbg_ZelModuleInit(ProcessorState *state);
int Dbg_ZelBasicModuleInit(ProcessorState *state);  // generic support for "_" types
int Dbg_OssiaModuleInit(ProcessorState *state);

// Names asked for by key (disassembler kind 7); null when it has none.
typedef const char *(*DisasmNameFn)(ProcessorState *state, uint32_t key);

// One disassembly line: breakpoint mark, literal-pool data or the
// instruction with symbols, mnemonics and registers in lower case.
int Dbg_DisassembleLine(ProcessorState *state, uint32_t address, int size, const void *bytes, ImageRecord *image,
                        DisasmNameFn names, TextBuffer *buffer, int *out_size);
char *Dbg_DisasmSymbol(int kind, int32_t value, uint32_t second, uint32_t third, void *argument, char *position);
char *Dbg_AppendHex(char *position, char *limit, uint32_t value);
