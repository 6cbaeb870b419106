// The texts of contexts, breakpoint positions and context-qualified names,
// which may name an address by an expression evaluated in the program.
#pragma once
#include <cstddef>

#include "dbg/image/contexts.h"

int Dbg_ParseContext(ProcessorState *processor, const char *text, FrameRecord *out, int live,
                     const FrameRecord *default_frame);
int Dbg_ParsePosition(ProcessorState *processor, const FrameRecord *default_frame, const char *text, size_t length,
                      BreakPosition *out, char *work);
int Dbg_LookupQualifiedName(ProcessorState *processor, const char *text, const FrameRecord *default_frame,
                            const char **out_name, SymbolRecord **out_symbol, FrameRecord *work);
