/*
 * Adds reporting to the bare stack: a failed push or pop gives an error, sets the stop state and
 * returns 0. The report itself throws once the error limit is passed.
 */
#include "condasm.h"

#include "asm_state.h"
#include "diag.h"

int condasm_push(const condasm_record &record) {
    if (!condasm_stack_push(record)) {
        report_error(DIAG_ERROR, "condasm_stack_overflow");
        asm_state.stop_state = STOP_STACK_OVERFLOW;
        return 0;
    }
    return 1;
}

int condasm_pop(condasm_record *out) {
    if (!condasm_stack_pop(out)) {
        report_error(DIAG_ERROR, "condasm_stack_underflow");
        asm_state.stop_state = STOP_STACK_UNDERFLOW;
        return 0;
    }
    return 1;
}

void condasm_reset() {
    condasm_stack_clear();
    asm_state.assembling = 1;
}
