/*
 * Parsing, evaluation and type queries answer ErrMess_NotImplemented, while the radix and
 * array-view queries give fixed answers. No tree is ever built here.
 */
#include "dbg/expressions.h"

int Dbg_ParseExpression(ProcessorState *, FrameRecord *, const char *text, const char **out_end, ExprNode **out_tree,
                        uint32_t) {
    // The end goes back to the start of the text, as nothing is consumed. out_end may be null, but
    // out_tree is written unconditionally.
    if (out_end) *out_end = text;
    *out_tree = nullptr;
    return ErrMess_NotImplemented;
}
int Dbg_ParseWholeExpression(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                             ExprNode **out_tree, uint32_t flags) {
    // Adds no check of its own for text left over.
    return Dbg_ParseExpression(state, frame, text, out_end, out_tree, flags);
}
// Has nothing to release, since the parser hands out only null trees.
void Dbg_FreeExpression(ExprNode *) {}
int Dbg_ParseTypeDeclaration(ProcessorState *, FrameRecord *, const char *, TypeWord *, const char **, uint32_t) {
    return ErrMess_NotImplemented;
}
// Answers ten whatever radix is passed, and keeps no setting.
int Dbg_InputRadix(ProcessorState *, int) { return 10; }
int Dbg_ExprIsArrayView(ProcessorState *, const ExprNode *) { return 0; }
int Dbg_EvaluateTree(ProcessorState *, FrameRecord *, ExprNode *, ValueDescriptor *) { return ErrMess_NotImplemented; }
int Dbg_EvaluateString(ProcessorState *, FrameRecord *, const char *, uint32_t, ValueDescriptor *) {
    return ErrMess_NotImplemented;
}
int Dbg_EvaluateStringEx(ProcessorState *, FrameRecord *, const char *text, const char **out_end, uint32_t,
                         ValueDescriptor *) {
    if (out_end) *out_end = text;
    return ErrMess_NotImplemented;
}
int Dbg_ExpressionType(ProcessorState *, const ExprNode *, TypeWord *) { return ErrMess_NotImplemented; }
int Dbg_ExpressionVariable(const ExprNode *, SymbolRecord **, FrameRecord *) { return ErrMess_NotImplemented; }
int Dbg_ResolveTypedef(TypeWord *, const TypeWord *) { return 0; }
int Dbg_DecayArray(ValueDescriptor *) { return ErrMess_NotImplemented; }
