/*
 * Defines the shared run state, the throwing abort and the tool name.
 */
#include "asm_state.h"

AsmState asm_state;

void asm_abort(int code) { throw AsmAbort{code}; }

const char *asm_tool_name() { return asm_state.qasm_name ? "qasm" : "zelasm"; }
