// The object-output entries that the line processors reach through the
// dispatch table.
#ifndef ZEL_ASM_OBJECT_DISPATCH_H
#define ZEL_ASM_OBJECT_DISPATCH_H

// Declares the area "$$$$$$$" for code or data before any AREA: 1, or 0
// when the name is taken.
int code_fakefirstareadecl();

// Fills the object-output slots of asm_dispatch.
void code_install_dispatch();

#endif
