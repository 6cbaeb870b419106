// Operand lexer: turns the text of an operand expression into tokens for
// the expression parser, and holds the character tests that find the end of
// a field and of a statement.
#ifndef ZEL_ASM_LEXER_H
#define ZEL_ASM_LEXER_H

#include <cstddef>
#include <cstdint>

#include "expr_token.h"
#include "lines.h"
#include "store.h"

// A row of a name table: {length, name}; length 0 marks a row without name.
struct asm_name_row {
    uint32_t length;
    const char *name;
};

enum { BUILTIN_ROWS = 14 };

// Indexed by operator code; row 42 is the bar-quoted end row, never matched.
extern const asm_name_row asm_operator_table[OP_TABLE_ROWS];
extern const int asm_precedence_table[OP_TABLE_ROWS];
// Built-in variables written in braces ({PC}); row 13 is the end row.
extern const asm_name_row asm_builtin_table[BUILTIN_ROWS];

enum AsmBuiltin {
    BI_PC,
    BI_VAR,
    BI_OPT,
    BI_TRUE,
    BI_FALSE,
    BI_CONFIG,
    BI_CPU,
    BI_ARCHITECTURE,
    BI_PCSTOREOFFSET,
    BI_REENTRANT,
    BI_ENDIAN,
    BI_CODESIZE,
    BI_ISA,
};

// Reads one token at *position into token. *defined is set to 1, and
// cleared when the token depends on a symbol whose value is not known.
void lex_read_operand(const char *line, int *position, AsmToken *token, int *defined);

bool lex_is_field_end(int c);

// Whether the statement has ended at a ';', '@', carriage return or NUL
// (the first ';' or '@' decides the source style).
bool lex_statement_ends_at(int c);

// Steps over blanks; true when the statement has ended there. Also decides
// the source style on the first ';' (native) or '@' (a.out).
inline bool lex_end_of_statement(const char *statement, int *position) {
    if (statement[0] == '*') return true;
    const int c = lex_skip_blanks(statement, position);
    return (c == ';' || c == '@' || c == '\r' || c == 0) && lex_statement_ends_at(c);
}

// Literal readers; the position is at the first character of the literal's
// body (after the quote or the '0x').
uint32_t lex_read_hex(const char *line, int *position);
uint32_t lex_read_decimal(const char *line, int *position);
// 0x/0X hexadecimal, otherwise decimal (0777 is decimal).
uint32_t lex_read_number(const char *line, int *position);

enum { LEX_CHAR_END = -1, LEX_CHAR_STOP = -2 };
// One character of a literal with its escape: its code 0-255, LEX_CHAR_END
// at the end of the line (position left there), or LEX_CHAR_STOP after a
// backslash-blank, which ends the literal.
int lex_read_char(const char *line, int *position);
// Position after the opening double quote; the token becomes a string in
// the expression store.
void lex_read_string(const char *line, int *position, AsmToken *token);
// Position after '{' / after ':'.
void lex_read_builtin(const char *line, int *position, AsmToken *token);
void lex_read_colon_operator(const char *line, int *position, AsmToken *token);

void lex_location_value(AsmToken *token);
void lex_storage_value(AsmToken *token);

// Searches rows in order: exact (length and bytes) or, with prefix set, a
// row at least as long whose first characters equal the name ignoring case.
bool lex_name_table_find(const asm_name_row *table, size_t length, const char *name, bool prefix, int *row,
                         int row_count);

// Counted names with their text in the store.
void name_from_text(asm_counted *record, const char *text);
void name_copy(asm_counted *record, const asm_counted *name);
void name_from_bytes(asm_counted *record, size_t length, const char *bytes);

#endif
