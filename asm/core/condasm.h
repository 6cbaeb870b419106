// The structure stack's push and pop as the directives use them: a full or
// empty stack is reported and stops the run.
#ifndef ZEL_ASM_CONDASM_H
#define ZEL_ASM_CONDASM_H

#include "condasm_stack.h"

// 1, or 0 with "condasm_stack_overflow" and stop state 2.
int condasm_push(const condasm_record &record);
// 1, or 0 with "condasm_stack_underflow" and stop state 3.
int condasm_pop(condasm_record *out);
// Empties the stack and turns assembling on (start of a run).
void condasm_reset();

#endif
