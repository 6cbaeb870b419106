// The instruction recognisers, pass-1 checks and pass-2 encoders as the line
// processors reach them.
#ifndef ZEL_ASM_INSTRUCTIONS_H
#define ZEL_ASM_INSTRUCTIONS_H

// Fills the instruction slots of asm_dispatch (and the condition table the
// first time).
void instructions_install_dispatch();

#endif
