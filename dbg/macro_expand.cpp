/*
 * Expands nothing: setup succeeds, and expansion hands back the caller's own text pointer together
 * with ErrMess_NotImplemented.
 */
#include "dbg/macro_expand.h"

int Macro_Initialise(ProcessorState *) { return 0; }
void Macro_Free(void *) {}
int Macro_ExpandText(ProcessorState *, const char *text, const char **out_text, const FrameRecord *) {
    *out_text = text;
    return ErrMess_NotImplemented;
}
int Macro_IsExpanderOutput(ProcessorState *, const char *) { return 0; }
