// Line reader, line scanners and the directive tables: everything known
// about the shape of a source line before its meaning is looked at.
#ifndef ZEL_ASM_LINES_H
#define ZEL_ASM_LINES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "store.h"

enum {
    LINE_BUFFER_SIZE = 256,  // a line ends in a carriage return at index 255 at most
    LINE_MAX_CHARS = 254,    // characters of one logical line before its end
    UNIT_SEPARATOR = 31,     // marks a joined line end; counts as a blank
    CR = 13,
};

// Directive codes.
enum AsmDirective {
    DIR_IF = 0,
    DIR_ELSE = 1,
    DIR_ENDIF = 2,
    DIR_INFO_CHAR = 3,
    DIR_FIELD = 4,
    DIR_EQU = 5,
    DIR_DCB = 6,
    DIR_SPACE = 7,
    DIR_DCD = 8,
    DIR_MAP = 9,
    DIR_END = 10,
    DIR_LNK = 11,
    DIR_GET = 12,
    DIR_INCBIN = 13,
    DIR_OPT = 14,
    DIR_TTL = 15,
    DIR_SUBT = 16,
    DIR_RN = 17,
    DIR_WHILE = 18,
    DIR_WEND = 19,
    DIR_MACRO = 20,
    DIR_MEXIT = 21,
    DIR_MEND = 22,
    DIR_GBLA = 23,
    DIR_GBLL = 24,
    DIR_GBLS = 25,
    DIR_LCLA = 26,
    DIR_LCLL = 27,
    DIR_LCLS = 28,
    DIR_SETA = 29,
    DIR_SETL = 30,
    DIR_SETS = 31,
    DIR_ASSERT = 32,
    DIR_INFO = 33,
    DIR_ROUT = 34,
    DIR_ALIGN = 35,
    DIR_LTORG = 36,
    DIR_DCW = 37,
    DIR_FN = 39,
    DIR_DCFS = 40,
    DIR_DCFSU = 41,
    DIR_DCFD = 42,
    DIR_DCFDU = 43,
    DIR_NOFP = 44,
    DIR_CN = 45,
    DIR_CP = 46,
    DIR_AREA = 47,
    DIR_ENTRY = 48,
    DIR_IMPORT = 49,
    DIR_EXPORT = 50,
    DIR_STRONG = 51,
    DIR_KEEP = 52,
    DIR_AOUT = 53,
    DIR_TEV = 54,
    DIR_RLIST = 55,
    DIR_LEAF = 56,
    DIR_CODE16 = 57,
    DIR_CODE32 = 58,
    DIR_DATA = 59,
    DIR_DCDU = 60,
    DIR_DCWU = 61,
    DIR_AOUT_PREFIX = 63,
    DIR_CODE_COUNT = 64,
};

// Line-start classes.
enum {
    LINE_CLASS_ANY = 0,
    LINE_CLASS_NOLABEL_NOTEXT = 1,
    LINE_CLASS_NOLABEL = 2,
    LINE_CLASS_LABEL_NOTEXT = 3,
    LINE_CLASS_LABEL = 4,
    LINE_CLASS_OPTLABEL = 5,
    LINE_CLASS_OPTLABEL_NOTEXT = 6,
};

struct directive_class_info {
    int line_class;
    int needs_area;
    int when_skipping;  // honoured while a conditional skips lines
};

struct aout_directive_row {
    char name[8];
    uint16_t code;
    int line_class;
    int acts_as;  // main directive code, or -1 when handled in place
    int align;    // alignment of the location counter before it
};

// Shared line buffer; each getline_getline call overwrites it. The carriage
// return is always followed by a zero byte.
extern char getline_buffer[LINE_BUFFER_SIZE + 1];

// Sets up reading of a text in memory / of an open stream as the current
// source (the driver calls these when it opens a file). A stream is read
// whole at once, from its first byte, and read on at its current offset;
// its bytes are kept for the next stream of the same unchanged file.
void getline_set_memory_source(char *text, size_t length);
void getline_set_stream_source(FILE *stream);
// The offset in the stream source of the next character, and a move to an
// offset (where WEND goes back to its WHILE).
long getline_stream_tell();
void getline_stream_seek(long offset);
// Frees the kept bytes of the last stream source (at the end of a run).
void getline_release_stream_text();

// Reads one logical line into *line (the shared buffer); 1 when it holds a "$".
int getline_getline(char **line, int eof_allowed);

// Character classes of the scanners, one table lookup per character.
enum : uint8_t { ASM_CH_SYMBOL_FIRST = 1, ASM_CH_SYMBOL_REST = 2, ASM_CH_DELIMITER = 4 };

constexpr std::array<uint8_t, 256> asm_make_char_classes() {
    std::array<uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = t[size_t(c + 'a' - 'A')] = ASM_CH_SYMBOL_FIRST | ASM_CH_SYMBOL_REST;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = ASM_CH_SYMBOL_REST;
    t['_'] = ASM_CH_SYMBOL_FIRST | ASM_CH_SYMBOL_REST;
    for (unsigned char c : {'\0', char(CR), ' ', char(UNIT_SEPARATOR), ';'}) t[c] = ASM_CH_DELIMITER;
    return t;
}
inline constexpr std::array<uint8_t, 256> asm_char_classes = asm_make_char_classes();

// The joined-line mark of the line reader, a blank to every scanner.
enum { LEX_JOINED_LINE_MARK = 31 };

// A blank or the joined-line mark.
inline bool lex_is_blank(int c) { return c == ' ' || c == LEX_JOINED_LINE_MARK; }

// Steps over blanks; the character reached.
inline int lex_skip_blanks(const char *line, int *position) {
    int p = *position;
    while (lex_is_blank(static_cast<unsigned char>(line[p]))) ++p;
    *position = p;
    return static_cast<unsigned char>(line[p]);
}

// Scanners. Positions are offsets into the line.
int is_delimiter(int c);
// A |quoted| symbol at *position.
int scan_bar_symbol(const char *line, int *position, asm_counted *symbol);
// A symbol (letters, digits and '_', not starting with a digit, or |quoted|)
// at *position: 1 with its text, position behind it.
inline int scan_symbol(const char *line, int *position, asm_counted *symbol) {
    int p = *position;
    if (!(asm_char_classes[static_cast<unsigned char>(line[p])] & ASM_CH_SYMBOL_FIRST))
        return scan_bar_symbol(line, position, symbol);
    const int start = p;
    while (asm_char_classes[static_cast<unsigned char>(line[p])] & ASM_CH_SYMBOL_REST) ++p;
    symbol->length = static_cast<uint32_t>(p - start);
    symbol->text = line + start;
    *position = p;
    return 1;
}
int is_symbol_start(const char *line);
void report_bad_symbol(const char *line, int position);
int scan_word(const char *line, int *position, asm_counted *word);
int scan_one_char_directive(const char *line, int *position, int *code);

// Directive tables.
int directive_lookup(int *code, size_t length, const char *word);
const char *directive_name(int code);  // a table name of the code, or none
void initdir_initdirectives();
void init_directive_classes();
const directive_class_info *directive_class(int code);
int aout_directive_lookup(int *code, size_t length, const char *word);
const aout_directive_row *aout_directive_row_of(int code);
int check_line_start(int code, int next_char, int label_present);
int check_aout_line_start(int aout_code, int next_char, int label_present);

// Identifies the directive in the opcode field at *position: 1 with the
// directive code (DIR_AOUT_PREFIX and the a.out code in *aout_code for a
// "." word; -1 when the name is unknown), position behind the field.
int directive_identify(const char *line, int *position, int *code, int *aout_code);

// Source style decisions: a.out style also fixes the object format (unless a
// directive fixed it) and enters the register names again.
void asm_choose_aout_style();
void asm_choose_native_style();

// Checks that names are in ascending byte order; reports each bad pair
// (level 1 "initdir_initdirectives_err") and returns how many there were.
int directive_table_check(const char *const *names, int count);

// AREA attribute names.
uint32_t area_attribute_lookup(const char *line, int *position);
const char *area_attribute_name(uint32_t bit);

// 0 not an instruction, 1 found, 2 found but not on the selected processor;
// the class, opcode and row flags found.
int mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);

#endif
