// Macro definitions, their expansion frames, parameter substitution and
// macro-local variables. Expansions live on the shared structure stack as
// macro records; the body of the innermost one is read through
// asm_state.mem_pointer, which the record saves and the leaving handlers
// give back.
#ifndef ZEL_ASM_MACRO_H
#define ZEL_ASM_MACRO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct asm_symbol;

// One parameter of a definition; slot 0 is the label parameter.
struct asm_macro_param {
    std::string name;  // empty: the prototype has no label parameter
    std::string default_text;
};

// A macro definition. Definitions live for the whole run (both passes).
struct asm_macro {
    std::string name;
    std::vector<asm_macro_param> params;  // params[0]: label parameter
    std::string body;                     // lines each ended by CR, MEND line included, then byte 4
    int has_body = 0;                     // 0 when the definition failed on the way
    int line_number = 0;                  // of the prototype line
};

// One active expansion.
struct asm_macro_frame {
    const asm_macro *macro;
    std::vector<std::string> values;   // one per parameter
    std::vector<asm_symbol *> locals;  // kind 2 variables of this expansion
};

enum { MACRO_BODY_MAX = 65535, MACRO_BODY_END = 4 };

// MACRO while assembling: reads the prototype and the body up to MEND.
void macrotyp_definemacro();
// MACRO while skipping: reads and drops lines up to MEND.
void macro_skip_definition();

// Expands the macro called by the line; an unknown name is "errors_UnkOpc".
void macro_invoke(char *line, size_t name_length, const char *name);
// The next body line of the innermost expansion into line (256 bytes),
// parameters substituted; 1 when it still holds a "$" for the variables.
int macro_next_line(char *line);
// Leaves the innermost expansion (after the structure record is popped and
// the depth lowered): its frame and local variables go.
void macro_exit();

// Definition lookup (none when unknown), and the innermost frame (none
// outside expansions).
const asm_macro *macro_find(size_t length, const char *name);
const asm_macro_frame *macro_current_frame();

// Macro-local variables of the innermost expansion.
asm_symbol *macrotyp_insert(size_t length, const char *name);
// LCLA, LCLL, LCLS: an existing local of the same type is reset; another
// type gives none (the caller reports "errors_LocExists"); a new one is made.
asm_symbol *macro_local_declare_arithmetic(size_t length, const char *name);
asm_symbol *macro_local_declare_logical(size_t length, const char *name);
asm_symbol *macro_local_declare_string(size_t length, const char *name);
// The innermost frame's variable of that name, its use recorded; none.
asm_symbol *macro_local_find(size_t length, const char *name);
// The same, only when it is of that type (SETA, SETL, SETS).
asm_symbol *macro_local_find_arithmetic(size_t length, const char *name);
asm_symbol *macro_local_find_logical(size_t length, const char *name);
asm_symbol *macro_local_find_string(size_t length, const char *name);

// Drops every frame (start of each pass); macro_free_all also drops every
// definition (start and end of a run).
void macro_reset();
void macro_free_all();

// Fills the macro and local-label slots of asm_dispatch and expr_dispatch.
void macro_install_dispatch();

#endif
