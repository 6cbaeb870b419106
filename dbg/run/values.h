// Values: the sizes of types, reading a described value into a value
// record with the promotions arithmetic relies on, assigning to a place
// with conversions, bit fields, array bounds, the descriptor of a variable,
// aggregates' elements, and debugger variables made from descriptors.
#pragma once
#include <cstdint>

#include "dbg/run/breakpoints.h"
#include "dbg/run/memory.h"
#include "dbg/image/symbols.h"
#include "dbg/target/toolbox.h"
#include "dbg/image/type_records.h"

// The result of a fetch and the input of a store: a 32-bit value in
// value[0]; a 64-bit integer low word then high word; a double most
// significant word first (the soft floating-point layout); complex values
// real part then imaginary part.
struct ValueRecord {
    TypeWord type;
    uint32_t value[4];
};

// An accessor of storage class 4: direction 0 reads into the value record
// (and may rewrite the descriptor, whose new contents the caller uses);
// 1 writes the value record. The descriptor's location holds {this
// function, argument, owner}.
typedef int (*ValueAccessor)(ProcessorState *processor, int direction, ValueDescriptor *descriptor, ValueRecord *value);

// The answers of an accessor's read: the value inline (a text or a
// double as constants hold them), or the host address it lives at.
void Dbg_AnswerValue(ValueDescriptor *descriptor, uintptr_t value);
void Dbg_AnswerAt(ValueDescriptor *descriptor, const void *at);
// Reads through the accessor of an accessor descriptor (for its owner, else
// the processor): the value into `into`, the descriptor as it rewrote it.
int Dbg_ReadAccessor(ProcessorState *processor, ValueDescriptor *descriptor, ValueRecord *into);

// Value-change record kinds (ValueChange of dbg/run/memory.h), numbered as the
// storage classes.
enum : int {
    ValueChange_Register = 0,          // {mode, index}, sent by the processor module
    ValueChange_Memory = 1,            // {address, byte count}
    ValueChange_DebuggerVariable = 3,  // {host address}
    ValueChange_Accessor = 4,          // {function, argument, owner}
};

uint32_t Dbg_BaseTypeSize(uint32_t code);
int Dbg_ValueSize(ProcessorState *state, TypeWord type, uint32_t *out_size);
int Dbg_ArrayLowerBound(ProcessorState *state, const ArrayTypeRecord *array, int32_t *out_bound);
// An undefined upper bound is the display length when that is positive and
// the element type is plain char.
int Dbg_ArrayUpperBound(ProcessorState *state, const ArrayTypeRecord *array, int32_t *out_bound,
                        int32_t display_length);
int Dbg_SymbolDescriptor(ProcessorState *state, FrameRecord *frame, SymbolRecord *symbol, ValueDescriptor *out);
int Dbg_VariableDescriptor(ProcessorState *state, FrameRecord *frame, const SymbolRef *ref, ValueDescriptor *out);

int Dbg_FetchValue(ProcessorState *state, const ValueDescriptor *descriptor, ValueRecord *out);
// Assignment with conversion; the listeners are told.
int Dbg_StoreValue(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source);
// The same with the listeners optional.
int Dbg_AssignValue(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source,
                    int notify);
// Aggregates and bit fields, with listeners.
int Dbg_StoreAggregate(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source);
// A fetched value into a scalar place.
int Dbg_StoreScalar(ProcessorState *state, const ValueDescriptor *destination, const ValueRecord *value, int notify);

ValueDescriptor *Dbg_ValueToConstant(ValueDescriptor *out, const ValueRecord *value);
ValueDescriptor *Dbg_CopyValueDescriptor(ValueDescriptor *out, const ValueDescriptor *in);
TypeWord *Dbg_CopyTypeWord(TypeWord *out, const TypeWord *in);
// A constant's value words, as many as Dbg_ValueToConstant keeps for the type.
void Dbg_CopyConstantValue(ValueDescriptor *out, const ValueDescriptor *in);
void Dbg_CopyBreakPosition(BreakPosition *out, const BreakPosition *in);

// Listeners are called as function(processor, argument, const ValueChange *)
// (ValueChangeFn); Dbg_OnValueChange and Dbg_NotifyValueChange are the
// root's (dbg/target/toolbox.h, dbg/run/memory.h).

// The image's entries named file (exactly) that hold the line, in list
// order, with their compile scopes; *inout_count is the room and becomes the
// number found. 4157 when more match than the room, 4160 when none.
int Dbg_CollectFileEntries(ProcessorState *state, ImageRecord *image, const char *file, uint32_t line,
                           FileEntry **out_entries, void **out_scopes, uint32_t *inout_count);

// Aggregates: 0 scalar (count 1), 1 union, 2 structure or class (count the
// members), 3 array (count the elements).
enum : int { Aggregate_Scalar = 0, Aggregate_Union = 1, Aggregate_Structure = 2, Aggregate_Array = 3 };
int Dbg_ElementCount(ProcessorState *state, const ValueDescriptor *descriptor, uint32_t *out_count);
int Dbg_TypeAggregateKind(ProcessorState *state, TypeWord type);
// The n-th element (from 1) of an aggregate or behind a pointer; 4178 when
// there is none.
int Dbg_ElementValue(ProcessorState *state, const ValueDescriptor *descriptor, uint32_t n, const char **out_name,
                     ValueDescriptor *out_element);

// Debugger variables. Dbg_CreateVariable defines a variable of the
// descriptor's type in the "$" image; Dbg_CreateProcessorVariable one of a
// processor's register variables in the "#" image (with an accessor, of
// class 9 on it; else of the given class at the location).
int Dbg_CreateVariable(ImageRecord *image, const char *name, const ValueDescriptor *descriptor);
int Dbg_CreateProcessorVariable(ProcessorState *processor, const char *name, ValueAccessor accessor, uintptr_t location,
                                int32_t variable_class, uint32_t base_type, DisplayHook formatter,
                                uintptr_t formatter_argument);
// The base type names of the "#" image, after every processor's variable
// hooks; the types of "signed" and "unsigned" are kept in the root.
int Dbg_DefineBaseTypeNames(ProcessorState *state);
