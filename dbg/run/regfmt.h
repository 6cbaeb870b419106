// Register descriptions and the small layout language that shows a
// register's value words as text and reads the text back.
#pragma once
#include <cstddef>
#include <cstdint>

struct ProcessorState;

// Texts written by a formatter are cut at this many bytes with the
// terminator; callers give at least this much room.
constexpr size_t RegFmt_TextMax = 256;

// (processor, direction, text, value words, argument): a non-zero direction
// writes the text from the value words, zero reads the text into them.
typedef int (*RegFormatter)(ProcessorState *processor, int direction, char *text, uint32_t *value, uintptr_t argument);

enum : uint32_t {
    RegFlag_Readable = 0x1,
    RegFlag_Writable = 0x2,
    RegFlag_NewLine = 0x10,  // the console listing starts a new line here
    RegFlag_Pad18 = 0x20,    // the console listing pads to a multiple of 18 first
};

// One row of a register table.
struct RegisterDesc {
    const char *name;
    uint32_t flags;
    uint32_t number;
    uint32_t size;
    RegFormatter formatter;
    uintptr_t argument;
};

enum : int8_t {
    RegOp_End = 0,
    RegOp_Literal = 1,
    RegOp_Word = 2,       // printf of the whole word
    RegOp_Field = 3,      // printf of a field
    RegOp_Name = 4,       // name chosen by a field
    RegOp_FlagsDown = 5,  // flag letters from the high bit down
    RegOp_FlagsUp = 6,    // flag letters from the low bit up
    RegOp_If = 7,         // two sub-lists follow: field set, field clear
    RegOp_Float = 8,
    RegOp_CaseWord = 9,  // word upper-cased when the field is set
    RegOp_Sub = 10,      // one sub-list follows
};

// One item of a layout list; a list ends with an item of op 0. For op 4
// the text is a table of 2^(high - low + 1) names.
struct RegFieldDesc {
    const void *text;
    int8_t op;
    int8_t word;
    int8_t low;
    int8_t high;
    int8_t rotate;
};

// A register named in one mode, checked for use in another.
struct RegisterRef {
    int32_t kind;  // 0 a processor register
    int32_t unused;
    uint32_t mode;
    int32_t index;
};

int RegFmt_Convert(ProcessorState *processor, int direction, char *text, uint32_t *value, uintptr_t fields);
// Writes from *text on (at most RegFmt_TextMax bytes from the first call's
// position); both positions end after what was done.
int RegFmt_Format(ProcessorState *processor, char **text, uint32_t *value, const RegFieldDesc **list);
int RegFmt_Parse(ProcessorState *processor, const char **text, uint32_t *value, const RegFieldDesc **list);
int RegFmt_CopyList(ProcessorState *processor, RegFieldDesc **out_copy, const RegFieldDesc *list);
void RegFmt_ReleaseList(ProcessorState *processor, RegFieldDesc *copy);
int RegFmt_ListLength(const RegFieldDesc *list);
void RegFmt_SkipList(const RegFieldDesc **list);

// One printf conversion (d i o u x X c with flags, width, precision; "h"
// and "l" mean the 32-bit value) with its surrounding literal text.
// Answers the length written, cut to size - 1; -1 for a bad format.
int RegFmt_PrintWord(char *out, size_t size, const char *format, uint32_t value);
// The scanf counterpart: 1 with *value and *used set when one value was
// converted, else 0.
int RegFmt_ScanWord(const char *text, const char *format, uint32_t *value, size_t *used);

// The toolbox's double formatter (e, f and g formats of a double given as
// the processor modules hand doubles over, two words in host order).
int Dbg_FormatDouble(char *out, size_t size, const char *format, const uint32_t value[2]);
