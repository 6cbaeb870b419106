// The evaluation machine of expressions: the parser's stack and the
// reduction that applies one operator with the assembler's type rules.
#ifndef ZEL_ASM_APPLY_H
#define ZEL_ASM_APPLY_H

#include "expr_token.h"

enum {
    EXPR_STACK_SIZE = 256,   // evaluation stack entries, entry 0 the bottom
    EXPR_RESULT_SIZE = 512,  // a string result, kept until the next expression
};

// The evaluation stack of one parse; apply_apply reduces it.
struct ExprParser {
    AsmToken stack[EXPR_STACK_SIZE];
    int top = 1;
    int pending = OP_BOTTOM;  // code of the operator waiting to be applied
};

// One reduction of the stack; 0 after a diagnostic.
int apply_apply(ExprParser *parser, int allow_external);

#endif
