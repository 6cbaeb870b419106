// Numeric local labels and their ROUT scopes. Pass 1 records every
// definition, scope start and macro entry or exit as one list of events;
// pass 2 replays the same list with a cursor, so that a reference in pass 2
// sees the definitions around the same point of pass 1, forward ones too.
#ifndef ZEL_ASM_LOCAL_LABEL_H
#define ZEL_ASM_LOCAL_LABEL_H

#include <cstdint>

struct asm_symbol;

enum LocalLabelEvent {
    LOCAL_DEFINITION = 0,
    LOCAL_SCOPE = 1,
    LOCAL_MACRO_EXIT = 4,
    LOCAL_MACRO_ENTRY = 5,
};

struct local_label_node {
    int type;
    uint32_t address;
    uint32_t number;
    uint32_t area;
};

// Start of each pass: pass 1 empties the list; the cursor goes to the
// first event and the scope name to none.
void local_label_reset();
// After pass 2.
void local_label_free();

// The label at line[*position] (column 1): 0 after an error; the position
// moves behind the label and the blanks after it.
int local_label_define(char *line, int *position);
// A reference at text[*position]: [F|B][T|A]digits[routine name] (either
// case); 1 with the definition's address and area when found.
int local_label_lookup(const char *text, int *position, uint32_t *address, uint32_t *area);
// ROUT and AREA: a new scope named after the symbol (none: unnamed).
void local_label_scope(const asm_symbol *symbol);
void local_label_macro_entry();
void local_label_macro_exit();

// The events recorded so far and the cursor (for tests and checks).
int local_label_event_count();
const local_label_node *local_label_event(int index);

#endif
