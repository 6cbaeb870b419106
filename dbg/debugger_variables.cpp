/*
 * Answers ErrMess_NotImplemented and touches neither processor nor image.
 */
#include "dbg/debugger_variables.h"

int Dbg_CreateToolboxVariables(ProcessorState *, ImageRecord *) { return ErrMess_NotImplemented; }
