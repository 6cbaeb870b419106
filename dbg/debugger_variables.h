// Debugger variables: the names beginning '$' in expressions, variable
// symbols of the one "$" image of a root.
#pragma once

#include "dbg/toolbox.h"

struct ImageRecord;

// Defines the toolbox's own variables in a new "$" image. Values and their
// accessors come with expressions; until then nothing is defined and the
// answer is ErrMess_NotImplemented.
int Dbg_CreateToolboxVariables(ProcessorState *processor, ImageRecord *image);
