/*
 * Defines the one shared handler table, whose slots start out null.
 */
#include "dispatch.h"

AsmDispatch asm_dispatch;
