// Operand expressions: one operator-precedence parser over the lexer's
// tokens, typed entry points that check the kind of the result, register
// lists and the floating-point immediates.
#ifndef ZEL_ASM_EXPR_H
#define ZEL_ASM_EXPR_H

#include <cstddef>
#include <cstdint>

#include "expr_dispatch.h"
#include "expr_token.h"
#include "store.h"

struct asm_symbol;

// Parses one expression at *position and leaves the position after it.
// 1 on success; the result is expr_result(). *defined is 1 when every
// symbol used had a known value.
int expr_parse(const char *line, int *position, int allow_undefined, int *defined, int allow_external);
const AsmToken &expr_result();

// Typed entry points (a forward reference allowed and met gives the
// failure value without a diagnostic).
uint32_t expr_logical(const char *line, int *position, int allow_undefined, int *defined);
uint32_t expr_constant(const char *line, int *position, int allow_undefined, int *defined);
uint32_t expr_data_word(const char *line, int *position, int allow_undefined, int *defined);
uint32_t expr_constant_or_address(const char *line, int *position, int *kind, int allow_undefined, int *defined,
                                  int *quill_mark);
uint32_t expr_operand_value(const char *line, int *position, int *reg, int *kind, int allow_undefined, int *defined);
void expr_string(const char *line, int *position, int *defined, asm_counted *result);
uint32_t expr_register_relative(const char *line, int *position, int *reg, int allow_undefined, int *defined);
void expr_string_or_constant(const char *line, int *position, int allow_undefined, int *kind, uint32_t *value,
                             asm_counted *string);

// The instruction-set mark of the label an expression starts with: 1 Quill
// code, 0 Zel code or data, -1 when it starts with no label (a local label,
// "." or {PC}), where the instruction's default applies.
int expr_leading_label_mark(const char *line, int position);

// symbol [- symbol] [+|- constant] naming an external symbol or a label of
// another area; none (position restored, no diagnostic) when it does not fit.
// The "- symbol" relocation is recorded at the location, or given back in
// *minus for a field elsewhere (a literal's pool word).
asm_symbol *expr_symbol_reference(const char *line, int *position, int32_t *offset, int *quill_mark,
                                  asm_symbol **minus = nullptr);

// Reads a register for a list: its number, or anything after a diagnostic.
typedef int (*expr_register_reader)(const char *line, int *position);
// { reg, reg-reg, ... } at *position ('{'); the 16-bit mask, or 0 on error.
uint32_t expr_register_list(const char *line, int *position, expr_register_reader reader);

uint32_t expr_sign_extend(uint32_t value, int bit);

// Code 0-7 of the floating-point immediates 0 1 2 3 4 5 0.5 10.
int expr_fp_immediate(const char *line, int *position);

// Starts a pass for the forward-reference bookkeeping of logical
// expressions (the driver calls it; a change of pass is also noticed).
void expr_start_pass(int pass);

// The parser, its store and the forward logicals of a fresh run; the
// dispatch is left empty for the run entry to fill.
void expr_reset_run();

// Records a value's relocations at offset of the current area and frees
// the list.
void reloc_emit(asm_reloc **list, uint32_t offset);

#endif
