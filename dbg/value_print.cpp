// Value and type printing.
#include "dbg/value_print.h"

// The buffer is left as it was, so the returned code is all a caller has to go on.
int Dbg_TextPrintf(TextBuffer *, const char *, ...) { return ErrMess_NotImplemented; }
int Dbg_TextMessage(TextBuffer *, const char *, ...) { return ErrMess_NotImplemented; }
int Dbg_DescribeType(TypeWord, TextBuffer *) { return ErrMess_NotImplemented; }
int Dbg_CheckFormatString(const char *) { return ErrMess_NotImplemented; }
int Dbg_FormatValue(ProcessorState *, ValueDescriptor *, ElementFn, void *, const char *, TextBuffer *) {
    return ErrMess_NotImplemented;
}
// Null whatever the type, so callers must be ready to work without a format string.
const char *Dbg_FormatForType(ProcessorState *, uint32_t) { return nullptr; }
int Dbg_SetFormat(ProcessorState *, uint32_t, const char *) { return ErrMess_NotImplemented; }
void Dbg_InitFormats(DebuggerRoot *) {}
void Dbg_FreeFormats(DebuggerRoot *) {}
int Dbg_EscapeChar(TextBuffer *, int) { return ErrMess_NotImplemented; }
int Dbg_QuoteString(TextBuffer *, const char *) { return ErrMess_NotImplemented; }
// Answers 0 without reading the target or setting the caller's char, which therefore must not be
// used after the call.
int Dbg_IsPrintableString(ProcessorState *, uint32_t, uintptr_t, char *) { return 0; }
int Dbg_QualifiedProcedureName(TextBuffer *, const SymbolRecord *) { return ErrMess_NotImplemented; }
