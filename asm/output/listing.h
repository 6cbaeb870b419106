// The listing: each source line with its line number, address, code or
// value and its text laid out in columns, through the paged output; and the
// cross-reference records of where symbols are defined and used.
#ifndef ZEL_ASM_LISTING_H
#define ZEL_ASM_LISTING_H

#include <cstddef>
#include <cstdint>

#include "asm_state.h"

struct asm_symbol;

enum {
    LISTING_TEXT_COLUMN = 23,
    LISTING_OPCODE_COLUMN = 31,
    LISTING_OPERAND_COLUMN = 39,
    LISTING_COMMENT_COLUMN = 51,
    LISTING_CODE_COLUMN = 14,
    LISTING_STRING_LIMIT = 250,
    LISTING_LINE_MAX = 512,  // the line buffer; a longer line goes out in pieces
};

// Opens the -list file as the listing stream: 1, or 0 after a level-1
// report (a source or object name, or a file that cannot be created).
int cli_listfile(const char *path);
// Closes the listing stream opened by cli_listfile.
void listing_close_file();
// 0 when what went to the listing file so far could not all be written.
int listing_file_written();
const char *listing_file_name();

// 1 when a listing was asked for (the pager runs) and the line is listed.
int listing_active();

// Field writers; they do nothing unless listing_active().
void listing_line_number();
void listing_address();
void listing_word(uint32_t value);
void listing_byte(uint32_t value);
void listing_register(uint32_t number);
void listing_listbool(int value);
void listing_string(size_t length, const char *text);
void listing_flush();
// The line is not listed: buffer emptied, listing bit of its copy cleared.
void listing_drop_line();
// The text of the current line, once per line.
void listing_line();
// Drops a directive line whose kind the listing flags leave out:
// conditional directives (bit 1), variable directives (bit 2), OPT (bit 6).
void listing_directive(int code);
// Line number and address before a line (the line processors' hook).
void listing_line_start();
// Per-line state, reset by the line reader.
void listing_reset_line();
// Empties the line buffer (start of each pass).
void listing_clear();
// The line buffer's column (for tests and the pass-2 handlers).
int listing_column();

// Fills the listing slots of asm_dispatch.
void listing_install_dispatch();

// The cross-reference report of one symbol.
void occur_printres(const asm_symbol *symbol);

// Writes a counted text through the pager, however long.
void listing_put_text(size_t length, const char *text);
// A catalogue text through the pager, its line ends dropped.
void listing_put_tag(const char *tag, ...);

#endif
