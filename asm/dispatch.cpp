/*
 * Runs each module's installer to fill the shared table of function pointers, which must happen
 * before anything calls through it.
 */
#include "dispatch.h"

#include "directives.h"
#include "instructions.h"
#include "listing.h"
#include "macro.h"
#include "object_output.h"
#include "selftest.h"

AsmDispatch asm_dispatch;

void asm_install_dispatch() {
    directives_install_dispatch();
    code_install_dispatch();
    instructions_install_dispatch();
    macro_install_dispatch();
    listing_install_dispatch();
    asm_dispatch.selftest_check = selftest_check;
}
