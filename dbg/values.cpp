// Value fetch and store.
#include "dbg/values.h"

// Zero for every type number, so a caller must not divide by the result.
uint32_t Dbg_BaseTypeSize(uint32_t) { return 0; }
// The size is not written; read it only after checking the returned code.
int Dbg_ValueSize(ProcessorState *, TypeWord, uint32_t *) { return ErrMess_NotImplemented; }
int Dbg_ArrayLowerBound(ProcessorState *, const ArrayTypeRecord *, int32_t *) { return ErrMess_NotImplemented; }
int Dbg_ArrayUpperBound(ProcessorState *, const ArrayTypeRecord *, int32_t *, int32_t) {
    return ErrMess_NotImplemented;
}
int Dbg_SymbolDescriptor(ProcessorState *, FrameRecord *, SymbolRecord *, ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_VariableDescriptor(ProcessorState *, FrameRecord *, const SymbolRef *, ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_FetchValue(ProcessorState *, const ValueDescriptor *, ValueRecord *) { return ErrMess_NotImplemented; }
int Dbg_StoreValue(ProcessorState *, const ValueDescriptor *, const ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_AssignValue(ProcessorState *, const ValueDescriptor *, const ValueDescriptor *, int) {
    return ErrMess_NotImplemented;
}
int Dbg_StoreAggregate(ProcessorState *, const ValueDescriptor *, const ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_StoreScalar(ProcessorState *, const ValueDescriptor *, const ValueRecord *, int) {
    return ErrMess_NotImplemented;
}
// Hands back out exactly as it came in, so its contents are whatever the caller put there.
ValueDescriptor *Dbg_ValueToConstant(ValueDescriptor *out, const ValueRecord *) { return out; }
// Copies by the type's own assignment and returns out, so the call can stand inside a larger
// expression. Neither pointer may be null.
ValueDescriptor *Dbg_CopyValueDescriptor(ValueDescriptor *out, const ValueDescriptor *in) {
    *out = *in;
    return out;
}
// Works as Dbg_CopyValueDescriptor does: both pointers are dereferenced unchecked, and the result
// is the destination.
TypeWord *Dbg_CopyTypeWord(TypeWord *out, const TypeWord *in) {
    *out = *in;
    return out;
}
// Leaves the destination unchanged, unlike the two copies above.
void Dbg_CopyConstantValue(ValueDescriptor *, const ValueDescriptor *) {}
void Dbg_CopyBreakPosition(BreakPosition *out, const BreakPosition *in) { *out = *in; }
int Dbg_CollectFileEntries(ProcessorState *, ImageRecord *, const char *, uint32_t, FileEntry **, void **, uint32_t *) {
    return ErrMess_NotImplemented;
}
int Dbg_ElementCount(ProcessorState *, const ValueDescriptor *, uint32_t *) { return ErrMess_NotImplemented; }
// The answer is 0 for every type, with no separate error code to tell a failure apart.
int Dbg_TypeAggregateKind(ProcessorState *, TypeWord) { return 0; }
int Dbg_ElementValue(ProcessorState *, const ValueDescriptor *, uint32_t, const char **, ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_CreateVariable(ImageRecord *, const char *, const ValueDescriptor *) { return ErrMess_NotImplemented; }
int Dbg_CreateProcessorVariable(ProcessorState *, const char *, ValueAccessor, uintptr_t, int32_t, uint32_t,
                                DisplayHook, uintptr_t) {
    return ErrMess_NotImplemented;
}
// Dbg_Initialise calls this as its last step that can fail. A non-zero result is returned from
// there at once, before any deferred error is stored in kept_error.
int Dbg_DefineBaseTypeNames(ProcessorState *) { return ErrMess_NotImplemented; }
