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

// Where a value lives, or the value itself.
struct ValueDescriptor {
    TypeWord type;
    uint32_t storage;
    int (*display_hook)(ProcessorState *processor, int direction, TextBuffer *text, void *value, uintptr_t arg);
    uintptr_t hook_argument;
    int32_t display_length;
    uintptr_t location[4];
};
