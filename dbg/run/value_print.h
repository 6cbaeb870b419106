// Values and types as text: type descriptions, scalar values by the
// per-type format slots, escapes and strings, function pointers as
// symbols, and the element walk over aggregates.
#pragma once
#include <cstdint>

#include "dbg/target/dbg_errors.h"
#include "dbg/run/values.h"

// Format slots of the root, by the base types that use them.
enum : int {
    FormatSlot_Int = 0,
    FormatSlot_Unsigned = 1,
    FormatSlot_Float = 2,
    FormatSlot_SignedByte = 3,
    FormatSlot_UnsignedByte = 4,
    FormatSlot_String = 5,
    FormatSlot_Complex = 6,
};

// Called for each element of an aggregate; non-zero goes on, 0 stops.
typedef int (*ElementFn)(ProcessorState *processor, ValueDescriptor *element, const char *member_name, TextBuffer *text,
                         void *argument);

// Format into a 256-byte work area and append.
int Dbg_TextPrintf(TextBuffer *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The catalogue's text of a tag, formatted with the arguments, appended.
int Dbg_TextMessage(TextBuffer *buffer, const char *tag, ...);

int Dbg_DescribeType(TypeWord type, TextBuffer *buffer);
// 0 or 4220; a null text is valid.
int Dbg_CheckFormatString(const char *text);
// The descriptor may be changed: a register value becomes a constant.
int Dbg_FormatValue(ProcessorState *state, ValueDescriptor *descriptor, ElementFn element, void *argument,
                    const char *format, TextBuffer *buffer);
const char *Dbg_FormatForType(ProcessorState *state, uint32_t base_code);
// Replaces the slot's text by a copy; 4220 for a null text. A copy that
// cannot be made keeps the old text (4101).
int Dbg_SetFormat(ProcessorState *state, uint32_t base_code, const char *text);
// Installs the initial texts of the slots that have none.
void Dbg_InitFormats(DebuggerRoot *root);
void Dbg_FreeFormats(DebuggerRoot *root);

int Dbg_EscapeChar(TextBuffer *buffer, int character);
int Dbg_QuoteString(TextBuffer *buffer, const char *text);
// 1 when target memory at the address holds 2 to 256 printable characters
// (or tab, line feed, carriage return) and a zero byte; the characters and
// their terminator go to copy (room for 257).
int Dbg_IsPrintableString(ProcessorState *state, uint32_t storage, uintptr_t address, char *copy);
int Dbg_QualifiedProcedureName(TextBuffer *buffer, const SymbolRecord *procedure);
