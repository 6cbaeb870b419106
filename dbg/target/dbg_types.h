// Records the toolbox's parts pass between each other: frames, source
// positions, type words and value descriptors.
#pragma once
#include <cstdint>

struct ImageRecord;
struct SymbolRecord;
struct BlockRecord;
struct FileEntry;
struct ProcessorState;
struct TextBuffer;

// A source position inside an image's line data.
struct LinePosition {
    FileEntry *file;
    uint32_t line;
    uint16_t statement;
    uint16_t column;
    uintptr_t cursor;  // the line-entry cursor of the reader
};

// An activation of a procedure, or a procedure without one; copied whole.
struct FrameRecord {
    ImageRecord *image;
    SymbolRecord *procedure;
    BlockRecord *block;
    int32_t level;      // 0 innermost, -n further out, +n from the outermost
    uint32_t resolved;  // 1 when the words and address describe a live activation
    uint32_t words[8];  // the processor module's frame data
    uint32_t address;
    LinePosition position;
};

// A type: kind 0 is a base type (the code in base), others point at the
// kind's type record.
struct TypeWord {
    uint8_t kind;
    uint8_t indirection;
    uintptr_t base_or_record;
};

// Where a value lives (StorageClass).
enum : uint32_t {
    Storage_Register = 0,
    Storage_Memory = 1,
    Storage_Constant = 2,
    Storage_DebuggerVariable = 3,
    Storage_Accessor = 4,
};

// The text formatter of a variable: a non-zero direction writes the text
// (at most 64 bytes with the terminator when the value printer calls it)
// from the value words, zero reads the text into them.
typedef int (*DisplayHook)(ProcessorState *processor, int direction, char *text, uint32_t *value, uintptr_t arg);

// Where a value lives, or the value itself. The location words by storage:
// register {number, frame word (0 for the live registers), owner}; memory
// {address, owner}; constant: value word i in location[i]; debugger
// variable {host address}; accessor {function, argument, owner}. A null
// owner is the processor the descriptor is used through.
struct ValueDescriptor {
    TypeWord type;
    uint32_t storage;
    DisplayHook display_hook;
    uintptr_t hook_argument;
    int32_t display_length;
    uintptr_t location[4];
};
