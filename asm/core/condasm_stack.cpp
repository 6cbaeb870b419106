/*
 * Keeps the open structures in one fixed array, where top counts the records in use and the newest
 * is at top - 1. The macro and GET walks search downwards by type and return pointers into the
 * array, which hold good only until the stack changes.
 */
#include "condasm_stack.h"

namespace {
condasm_record stack[CONDASM_DEPTH];
int top;  // records in use

const condasm_record *find_from(int index, uint32_t type) {
    for (int i = index; i >= 0; --i)
        if (stack[i].type == type) return &stack[i];
    return nullptr;
}
}  // namespace

bool condasm_stack_push(const condasm_record &record) {
    if (top >= CONDASM_DEPTH) return false;
    stack[top++] = record;
    return true;
}

bool condasm_stack_pop(condasm_record *out) {
    if (top == 0) return false;
    --top;
    if (out) *out = stack[top];
    stack[top].type = COND_NONE;
    return true;
}

int condasm_top(condasm_record *out) {
    if (top == 0) return 0;
    if (out) *out = stack[top - 1];
    return 1;
}

void condasm_stack_clear() {
    for (auto &r : stack) r.type = COND_NONE;
    top = 0;
}

int condasm_count() { return top; }

const condasm_record *condasm_at(int index_from_top) {
    if (index_from_top < 0 || index_from_top >= top) return nullptr;
    // With three records, index 0 gives stack[2] and index 2 gives stack[0].
    return &stack[top - 1 - index_from_top];
}

const condasm_record *condasm_first_macro() { return find_from(top - 1, COND_MACRO); }
// The record must lie in the stack, as its index comes from pointer subtraction. After the bottom
// record the search starts at -1 and gives null at once.
const condasm_record *condasm_next_macro(const condasm_record *after) {
    return find_from(static_cast<int>(after - stack) - 1, COND_MACRO);
}
const condasm_record *condasm_first_get() { return find_from(top - 1, COND_GET); }
const condasm_record *condasm_next_get(const condasm_record *after) {
    return find_from(static_cast<int>(after - stack) - 1, COND_GET);
}
