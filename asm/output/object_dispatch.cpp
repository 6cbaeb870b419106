// The object-output entries that the line processors reach through the
// dispatch table, and the fake first area they declare through it.
#include "object_dispatch.h"

#include "debug_tables.h"
#include "diag.h"
#include "dispatch.h"
#include "object_output.h"
#include "symbols.h"

namespace {
// Declares the area that receives code or data written before any AREA, and fills the dispatch
// slots that lead to the object output.
const char kFakeAreaName[] = "$$$$$$$";
}  // namespace

int code_fakefirstareadecl() {
    const uint32_t length = sizeof kFakeAreaName - 1;
    asm_symbol *s = sym_find_or_add_label(length, kFakeAreaName, 0);
    if (asm_state.pass == 1) {
        if (!s || (s->flags & SYM_DEFINED)) {
            report_error(DIAG_ERROR, "errors_MulDefSym", int(length), kFakeAreaName);
            return 0;
        }
        report_error(DIAG_WARNING, "code_fakefirstareadecl");
        // Set before code_begin_area, which would otherwise define the symbol itself with the
        // value 0 instead of the location.
        s->flags |= SYM_DEFINED | SYM_SETTLED;
        s->value = asm_state.location;
        s->area_number = 1;
    } else if (!s) {
        return 0;
    }
    // In pass 2 the arguments are ignored and the area comes from the list of pass 1.
    code_begin_area(s, 2, AREA_ATTR_CODE);
    return 1;
}

void code_install_dispatch() {
    asm_dispatch.code_fakefirstareadecl = code_fakefirstareadecl;
    asm_dispatch.sym_assign_object_index = code_add_string;
    asm_dispatch.code_add_symbol = code_add_symbol_entry;
    // Serves both slots, since it recognises an import by the symbol's kind.
    asm_dispatch.write_import = code_add_symbol_entry;
    asm_dispatch.debug_note_area = debug_note_area;
}
