/*
 * Every evaluation entry answers ErrMess_NotImplemented and leaves the caller's descriptor or type
 * unwritten.
 */
#include "dbg/expressions.h"

int Dbg_EvaluateTree(ProcessorState *, FrameRecord *, ExprNode *, ValueDescriptor *) { return ErrMess_NotImplemented; }
int Dbg_EvaluateString(ProcessorState *, FrameRecord *, const char *, uint32_t, ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_EvaluateStringEx(ProcessorState *, FrameRecord *, const char *text, const char **out_end, uint32_t,
                         ValueDescriptor *) {
    // The end is set to the start of the text, showing that nothing was consumed; out_end may be
    // null.
    if (out_end) *out_end = text;
    return ErrMess_NotImplemented;
}
int Dbg_ExpressionType(ProcessorState *, const ExprNode *, TypeWord *) { return ErrMess_NotImplemented; }
int Dbg_DecayArray(ValueDescriptor *) { return ErrMess_NotImplemented; }
