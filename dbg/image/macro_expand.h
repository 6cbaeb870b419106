// The macro expander: C preprocessor replacement on an expression text,
// with the definitions in force at a frame's source position (the
// line-entry chain the WIK reader builds). No directives, no conditionals.
#pragma once
#include "dbg/target/toolbox.h"

// Creates the instance's buffers once and registers their freeing at finalise.
int Macro_Initialise(ProcessorState *state);
// Frees the buffers of a root (the finaliser).
void Macro_Free(void *root);
// Expands text into the instance's output buffer (valid until the next
// expansion). A text that is already that buffer's, or a frame without a
// line-entry cursor, comes back as it is.
int Macro_ExpandText(ProcessorState *state, const char *text, const char **out_text, const FrameRecord *frame);
// 1 when text lies inside the instance's output buffer.
int Macro_IsExpanderOutput(ProcessorState *state, const char *text);
