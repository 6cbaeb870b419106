/*
 * Reads operands and builds opcode fields for the instruction code of both passes, moving a
 * position through the line as text is accepted. A reader that fails reports a diagnostic and
 * returns false; after the register and expression parsers it tests asm_state.line_error, because
 * that is where those signal failure. The pass number decides whether an undefined symbol is
 * accepted, so one reader serves both passes. instr_cp_address sorts an address into one of the
 * cp_address forms, and instr_cp_offset turns a byte offset into opcode bits.
 */
#include "instr_common.h"

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "lexer.h"
#include "object_output.h"
#include "operands.h"
#include "symbols.h"

bool instr_comma_missing(int position) {
    report_error_at(DIAG_ERROR, position, "errors_CommaMissing");
    return false;
}

bool instr_registers(const char *line, int *position, int count, int *registers) {
    for (int i = 0; i < count; ++i) {
        // The comma is read before each register but the first, so a count of 0 reads nothing and
        // succeeds.
        if (i && !instr_comma(line, position)) return false;
        registers[i] = parse_register(line, position);
        if (asm_state.line_error) return false;
    }
    return true;
}

bool instr_is_literal(const char *line, int position) { return line[position] == (asm_state.aout_style ? '#' : '='); }

void report_arch(const char *tag) {
    report_error(asm_state.processor.architecture < 4 || asm_state.unsafe ? DIAG_WARNING : DIAG_ERROR, tag);
}

void report_unless_unsafe(const char *tag) { report_error(asm_state.unsafe ? DIAG_WARNING : DIAG_ERROR, tag); }

int instr_allow_undefined() { return asm_state.pass == 1; }

uint32_t instr_reference_word(uint32_t base, const asm_symbol *symbol) {
    // The word holds an area index from 0 while area numbers start at 1: a label in area 3 gives
    // base + 2.
    if (sym_kind(symbol) == SYM_KIND_IMPORT) return base + 0x08000000u + symbol->object_index;
    return base + (symbol->area_number - 1);
}

uint32_t instr_based_area(int reg) {
    // The first match in list order wins when several areas are based on the same register.
    for (const code_area *a = code_object_info().first_area; a; a = a->next)
        if (area_is_based(a->attributes) && ((a->attributes >> AREA_ATTR_BASE_SHIFT) & 0xF) == uint32_t(reg))
            return a->number;
    return 0;
}

uint32_t instr_area_base() { return asm_state.area ? asm_state.area->base_address : 0; }

bool instr_area_absolute() { return asm_state.area && (asm_state.area->attributes & AREA_ATTR_ABSOLUTE); }

bool instr_cp_address(const char *line, int *position, unsigned allowed, cp_address *a) {
    int c = lex_skip_blanks(line, position);
    if (c == '[') {
        ++*position;
        a->rn = parse_register(line, position);
        if (asm_state.line_error) return false;
        c = lex_skip_blanks(line, position);
        if (c == ']') {
            ++*position;
            a->form = CP_BARE;
            if (lex_skip_blanks(line, position) == ',') {
                ++*position;
                // The comma is already consumed and the form stays CP_BARE, so the caller
                // continues with the text after it.
                if (allowed & CP_BARE_COMMA_ENDS) return true;
                c = lex_skip_blanks(line, position);
                if (c == '#' && (allowed & CP_ALLOW_POST)) {
                    ++*position;
                    a->form = CP_POST;
                    a->value = expr_constant(line, position, instr_allow_undefined(), &a->defined);
                    return !asm_state.line_error;
                }
                if (c == '{' && (allowed & CP_ALLOW_OPTION)) {
                    ++*position;
                    a->form = CP_OPTION;
                    a->value = expr_constant(line, position, instr_allow_undefined(), &a->defined);
                    if (asm_state.line_error) return false;
                    if (!instr_accept(line, position, '}')) {
                        report_error(DIAG_ERROR, "errors_KetMiss");
                        return false;
                    }
                    return true;
                }
                report_error(DIAG_ERROR, "errors_HashMissing");
                return false;
            }
            if (allowed & CP_ALLOW_WRITEBACK) a->writeback = instr_accept(line, position, '!');
            return true;
        }
        if (c != ',') {
            report_error_at(DIAG_ERROR, *position, "errors_CommaMissing");
            return false;
        }
        ++*position;
        if (lex_skip_blanks(line, position) != '#') {
            report_error(DIAG_ERROR, "errors_HashMissing");
            return false;
        }
        ++*position;
        a->form = CP_PRE;
        a->value = expr_constant(line, position, instr_allow_undefined(), &a->defined);
        if (asm_state.line_error) return false;
        if (!instr_accept(line, position, ']')) {
            report_error(DIAG_ERROR, "errors_MissSqKet");
            return false;
        }
        if (allowed & CP_ALLOW_WRITEBACK) a->writeback = instr_accept(line, position, '!');
        return true;
    }
    if ((allowed & CP_ALLOW_LITERAL) && c == '=') {
        ++*position;
        a->form = CP_LITERAL;
        return true;
    }
    a->form = CP_OTHER;
    // An address without a bracket is an expression; rn is passed by address so that the
    // expression can supply the base register.
    a->value = expr_register_relative(line, position, &a->rn, instr_allow_undefined(), &a->defined);
    if (asm_state.line_error) return false;
    if (allowed & CP_ALLOW_WRITEBACK) a->writeback = instr_accept(line, position, '!');
    return true;
}

bool instr_cp_offset(int32_t offset, uint32_t *opcode) {
    // The negation is done in unsigned arithmetic, so the lowest int32_t has a defined magnitude,
    // 0x80000000, and fails the range test below.
    const uint32_t magnitude = offset < 0 ? 0u - uint32_t(offset) : uint32_t(offset);
    // The field counts words in eight bits, which leaves the multiples of 4 from 0 to 1020.
    if (magnitude >= 1024 || (magnitude & 3)) {
        report_error(DIAG_ERROR, "errors_DatOff");
        return false;
    }
    // The count is added, not merged, so bits 0-7 of the opcode must be clear on entry. Offset 8
    // sets bit 23 and adds 2; offset -8 adds 2 and leaves bit 23 as it was; offset 0 counts as up.
    if (offset >= 0) *opcode |= 1u << 23;
    *opcode += magnitude / 4;
    return true;
}
