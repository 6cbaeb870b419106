// What the symbol tables, frames, images and expressions will answer;
// for now nothing is found.
#include "dbg/lookups.h"

int Dbg_PositionToAddress(ProcessorState *, const BreakPosition *, uint32_t *) { return ErrMess_NotImplemented; }

int Dbg_PositionProcedure(ProcessorState *, const BreakPosition *, SymbolRecord **, const uint32_t **, int *) {
    return ErrMess_NotImplemented;
}

int Dbg_FrameUp(ProcessorState *, FrameRecord *) { return ErrMess_NotImplemented; }

int Dbg_ParseExpression(ProcessorState *, FrameRecord *, const char *, ExprNode **) {
    return ErrMess_NotImplemented;
}

int Dbg_LowSymbolAt(ProcessorState *, uint32_t, const char **, int *, int *) { return ErrMess_NotFound; }

const char *Dbg_CurrentImageName(ProcessorState *) { return nullptr; }

int Dbg_CurrentImageIsCPlusPlus(ProcessorState *) { return 0; }
