// Directive lines: what both directive handlers know of a directive line
// once it has been recognised (its code, where its operands start, its
// label), the recognition shared by both passes and the statement helpers
// of the directive handlers.
#ifndef ZEL_ASM_DIRECTIVES_H
#define ZEL_ASM_DIRECTIVES_H

#include <cstddef>
#include <cstdint>

#include "dispatch.h"
#include "store.h"

struct asm_symbol;

struct DirectiveLine {
    asm_statement *statement;
    char *line;
    int code;       // directive code (the main one for an a.out directive)
    int aout_code;  // -1 for a directive of the table
    int in_place;   // an a.out directive without a main directive
    int position;   // operands, then where the directive's text ended
    int has_label;
    size_t label_length;
    const char *label;
};

enum DirectiveRecognition {
    DIRECTIVE_NONE = 0,      // not a directive
    DIRECTIVE_ACT = 1,       // recognised: carry it out
    DIRECTIVE_CONSUMED = 2,  // recognised and already dealt with
};

// Recognition shared by both passes: decides the style, checks the line
// start (pass 1), aligns a.out directives, honours skipping and declares
// the first area for directives that need one.
int directive_recognise(asm_statement *statement, DirectiveLine *d);
// A statement whose opcode field is a word no directive has: recognition
// would refuse it with nothing done, so the passes skip it.
bool directive_word_refused(const asm_statement *statement);

// Statement helpers.
int dir_skip_blanks(const char *line, int *position);
// Steps over a comma and the blanks after it: 1 when there was one.
int dir_comma(const char *line, int *position);
// 1 when only a comment (or a.out statement separator) follows.
int dir_at_statement_end(const char *line, int position);
// A register name of the integer class: its number, or -1 after
// "errors_BadReg".
int dir_parse_register(const char *line, int *position);

// The rest of the line after blanks (TTL, SUBT, LNK).
void dir_rest_of_line(DirectiveLine &d, size_t *length, const char **text);
// LNK, in either pass: the rest of the line (cut to a line buffer) is the
// name of the source to go on with.
void dir_link_name(DirectiveLine &d, char *link_name);
// TTL or SUBT, in either pass: the rest of the line becomes the listing's
// title or subtitle.
void dir_title(DirectiveLine &d);
// A name operand after blanks: 1 with the name.
int dir_name_operand(const char *line, int *position, asm_counted *name);
// .text, .data, .bss: keeps the location of the segment left and takes up
// the one of segment seg.
void dir_switch_segment(int seg);
// Moves the position to the end of the statement text.
void dir_skip_to_statement_end(DirectiveLine &d);

// The symbol a definition directive may export or keep: labels and
// constants that are not register-relative or register lists.
bool dir_exportable(const asm_symbol *s);

// An a.out label ("name:") on a directive that takes no label of its own
// still names the location: after the alignment for .align, before the
// action for .pool, .global and .title.
bool aout_label_after(const DirectiveLine &d);
bool aout_label_before(const DirectiveLine &d);

// Defines a label at the location counter: 0, or 1 when it failed.
int p1dir_define_label(size_t length, const char *name);

#endif
