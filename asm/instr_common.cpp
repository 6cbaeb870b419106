/*
 * Moves a position along the operand text, picks report levels and builds relocation words for the
 * instruction code of both passes. The readers advance the caller's position and signal failure by
 * returning false, while register errors are noticed through asm_state.line_error, which must
 * therefore be clear on entry. Style, pass, architecture and the unsafe switch all come from
 * asm_state.
 */
#include "instr_common.h"

#include "asm_state.h"
#include "diag.h"
#include "lexer.h"
#include "operands.h"
#include "symbols.h"

bool instr_comma(const char *line, int *position) {
    if (lex_skip_blanks(line, position) != ',') {
        report_error_at(DIAG_ERROR, *position, "errors_CommaMissing");
        return false;
    }
    ++*position;
    lex_skip_blanks(line, position);
    return true;
}

bool instr_accept(const char *line, int *position, char c) {
    if (lex_skip_blanks(line, position) != c) return false;
    ++*position;
    lex_skip_blanks(line, position);
    return true;
}

bool instr_registers(const char *line, int *position, int count, int *registers) {
    for (int i = 0; i < count; ++i) {
        if (i && !instr_comma(line, position)) return false;
        registers[i] = parse_register(line, position);
        if (asm_state.line_error) return false;
    }
    return true;
}

bool instr_is_literal(const char *line, int position) {
    return line[position] == (asm_state.aout_style ? '#' : '=');
}

void report_arch(const char *tag) {
    report_error(asm_state.processor.architecture < 4 || asm_state.unsafe ? DIAG_WARNING : DIAG_ERROR, tag);
}

void report_unless_unsafe(const char *tag) { report_error(asm_state.unsafe ? DIAG_WARNING : DIAG_ERROR, tag); }

int instr_allow_undefined() { return asm_state.pass == 1; }

// Area numbers count from 1 and the index from 0. With base 0x87000000 a label in area 3 gives
// 0x87000002, and an import with object index 2 gives 0x8F000002, which is RELOC_PCREL_SYMBOL plus
// 2.
uint32_t instr_reference_word(uint32_t base, const asm_symbol *symbol) {
    if (sym_kind(symbol) == SYM_KIND_IMPORT) return base + 0x08000000u + symbol->object_index;
    return base + (symbol->area_number - 1);
}
