// Execution control: the hand-over of every stop to the processors.
#include "dbg/toolbox.h"

int Dbg_NotifyProcessors(ProcessorState *state, int answer, QEVHandle point) {
    // The run loop's stop handling is not built yet.
    return ErrMess_NotImplemented;
}
