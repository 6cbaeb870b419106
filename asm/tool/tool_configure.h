// The configure entry of the tool table: the property sheet lives in
// zelasm_pages.so beside this library, loaded only when a window program
// asks for it, so that console hosts never load the window toolkit.
#ifndef ZEL_ASM_TOOL_CONFIGURE_H
#define ZEL_ASM_TOOL_CONFIGURE_H

#include <cstdint>

#include "asm/pages/page_services.h"
#include "project/toolenv.h"

// 1 when the user closed the sheet with OK; 0 after Cancel, and without a
// parent window, a window toolkit in the process or the pages library.
int32_t tool_configure(toolenv *env, void *parent_window);

// The rules and lookups the pages reach the table through.
const zelasm_page_services &zelasm_page_services_table();

#endif
