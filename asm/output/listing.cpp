// Listing lines and cross-reference reports.
#include "listing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "asm_state.h"
#include "condasm.h"
#include "diag.h"
#include "dispatch.h"
#include "lines.h"
#include "listing_pager.h"
#include "store.h"
#include "symbols.h"

namespace {

// Builds each listing line in one buffer, hands finished lines to the pager, and prints the
// cross-reference report of a symbol. The field writers append number, address and code at fixed
// columns, listing_line adds the source text behind them, and listing_flush sends the buffer
// through formatio_writech. Each writer pads from the current column, so listing_line_start has to
// run before the code fields. listing_reset_line has to run before the next source line, because
// line_listed stops a text from being listed twice. The report functions bypass the buffer and
// write to the pager directly.
char buffer[LISTING_LINE_MAX];
// Number of characters in buffer and so the next free column, counted from 0; at 0 a flush prints
// nothing.
int column;
// Set once the text of the current source line is out; listing_line then returns without printing
// it again.
int line_listed;
// Opened by cli_listfile and closed by listing_close_file; asm_diag.listing shares the same
// stream.
FILE *list_file;
std::string list_path;

// One character into the line buffer; a full buffer goes out first, so no
// input makes the line overrun it.
void put(char c) {
    if (column >= LISTING_LINE_MAX - 1) listing_flush();
    buffer[column++] = c;
}

void put_text(const char *text) {
    while (*text) put(*text++);
}

// Does nothing when the column is already at or past target, so a caller that needs the exact
// column flushes first.
void pad_to(int target) {
    while (column < target) put(' ');
}

void putf(const char *format, ...) {
    // Meant for short number fields; vsnprintf cuts a longer result.
    char text[32];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    put_text(text);
}

bool comment_start(int c) { return (c == ';' && !asm_state.aout_style) || (c == '@' && asm_state.aout_style); }
bool text_end(int c) { return c == CR || c == 0; }
bool blank(int c) { return c == ' ' || c == UNIT_SEPARATOR; }
char shown(char c) { return c == UNIT_SEPARATOR ? ' ' : c; }

// Copies a field (up to a blank, a comment or the end); blanks inside
// double quotes belong to the field when quoted is set.
int copy_field(const char *t, int p, bool quoted) {
    bool in_string = false;
    for (;;) {
        int c = static_cast<unsigned char>(t[p]);
        if (text_end(c)) break;
        // Inside quotes a blank or a comment character belongs to the field, but the end of the
        // line ends the field even without a closing quote.
        if (!in_string && (blank(c) || comment_start(c))) break;
        if (quoted && c == '"') in_string = !in_string;
        put(shown(t[p++]));
    }
    return p;
}

int skip(const char *t, int p) {
    while (blank(static_cast<unsigned char>(t[p]))) ++p;
    return p;
}

// Behind little or no text the comment starts at the text column, otherwise at the comment column
// or one blank behind longer text. What does not fit the page width continues on further lines
// under the same start column.
void place_comment(const char *t, int p) {
    const int width = asm_pager.page_width;
    int length = 0;
    while (!text_end(static_cast<unsigned char>(t[p + length]))) ++length;
    if (column <= LISTING_TEXT_COLUMN) {
        pad_to(LISTING_TEXT_COLUMN);
    } else {
        put(' ');
        pad_to(LISTING_COMMENT_COLUMN);
    }
    int start = column;
    // Gives the comment a line of its own when that avoids breaking it: at width 131, 70
    // characters from column 70 would reach 140, but from column 51 they end at 121.
    if (column + length > width && LISTING_COMMENT_COLUMN + length <= width) {
        listing_flush();
        pad_to(LISTING_COMMENT_COLUMN);
        start = LISTING_COMMENT_COLUMN;
    }
    // Continuation lines are padded to start, so it must lie below the width or they would have no
    // room for text; listing_line calls this only for widths above the text column.
    if (start >= width) start = LISTING_TEXT_COLUMN;
    for (int i = 0; i < length; ++i) {
        if (column >= width) {
            listing_flush();
            pad_to(start);
        }
        put(shown(t[p + i]));
    }
}

}  // namespace

int cli_listfile(const char *path) {
    const char *leaf = std::strrchr(path, '/');
    leaf = leaf ? leaf + 1 : path;
    const char *dot = std::strrchr(leaf, '.');
    // Checked before fopen, because opening with "w" would already have emptied a source or object
    // named by mistake.
    if (dot && (std::strcmp(dot + 1, "s") == 0 || std::strcmp(dot + 1, "o") == 0)) {
        report_error(DIAG_INFO, "cli_listfile_is_src_or_obj", path);
        return 0;
    }
    FILE *f = std::fopen(path, "w");
    if (!f) {
        report_error(DIAG_INFO, "cli_getinterface_list_open_fail", path);
        return 0;
    }
    // The previous listing file is closed only after the new one is open, so a failed open leaves
    // it in use.
    listing_close_file();
    list_file = f;
    list_path = path;
    asm_diag.listing = f;
    return 1;
}

int listing_file_written() {
    // Having no listing file counts as success.
    if (!list_file || (std::fflush(list_file) == 0 && !std::ferror(list_file))) return 1;
    // With the error flag cleared, a later call judges only what was written since this one.
    std::clearerr(list_file);
    return 0;
}

const char *listing_file_name() { return list_path.c_str(); }

void listing_close_file() {
    if (!list_file) return;
    // Diagnostics must drop the stream before it is closed; a stream that is not ours stays set.
    if (asm_diag.listing == list_file) asm_diag.listing = nullptr;
    std::fclose(list_file);
    list_file = nullptr;
}

int listing_active() { return asm_pager.paging && (asm_state.listing_flags & LISTING_ON); }

int listing_column() { return column; }

void listing_put_text(size_t length, const char *text) {
    for (size_t i = 0; i < length; ++i) formatio_writech(static_cast<unsigned char>(text[i]));
}

void listing_put_tag(const char *tag, ...) {
    char text[DIAG_TEXT_MAX];
    va_list ap;
    va_start(ap, tag);
    diag_vformat(text, sizeof text, tag, ap);
    va_end(ap);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    listing_put_text(n, text);
}

void listing_flush() {
    if (column == 0) return;
    // Straight to the pager: the line may be longer than a formatted text.
    listing_put_text(static_cast<size_t>(column), buffer);
    // The pager takes '\r' as a line end.
    formatio_writech('\r');
    column = 0;
}

void listing_line_number() {
    if (!listing_active()) return;
    listing_flush();
    // Four digits and a blank keep the address at column 5 (longer numbers
    // widen the field).
    putf("%4lu ", static_cast<unsigned long>(asm_state.line_number));
}

void listing_address() {
    if (!listing_active()) return;
    pad_to(5);
    putf("%.8lX ", static_cast<unsigned long>(asm_state.location));
}

void listing_word(uint32_t value) {
    if (!listing_active()) return;
    // One word takes 8 digits and a blank, from column 14 up to 23, so a second word of the same
    // line goes to a new line at column 14.
    if (column > LISTING_TEXT_COLUMN - 1) listing_flush();
    pad_to(LISTING_CODE_COLUMN);
    putf("%.8lX ", static_cast<unsigned long>(value));
}

void listing_byte(uint32_t value) {
    if (!listing_active()) return;
    // Three bytes of 3 columns each fit between 14 and 23; the fourth starts a new line.
    if (column > LISTING_TEXT_COLUMN - 1) listing_flush();
    pad_to(LISTING_CODE_COLUMN);
    putf("%.2X ", static_cast<unsigned>(value & 0xFF));
}

void listing_register(uint32_t number) {
    if (!listing_active()) return;
    // Seven blanks, a digit and a blank take the same 9 columns as a code word.
    putf("       %X ", static_cast<unsigned>(number & 0xF));
}

void listing_listbool(int value) {
    if (!listing_active()) return;
    char text[DIAG_TEXT_MAX];
    diag_format(text, sizeof text, value ? "listing_listbool_true" : "listing_listbool_false");
    put_text(text);
    put_text("    ");
}

// Characters that do not print are shown as escapes: 9 becomes |I (9 + 64 is 'I') and 127 becomes
// |?. Values from 128 up get |! followed by the form of the value less 128, so 137 becomes |!|I.
void listing_string(size_t length, const char *text) {
    if (!listing_active()) return;
    auto one = [](int c) {
        if (column > LISTING_STRING_LIMIT) listing_flush();
        pad_to(LISTING_CODE_COLUMN);
        put(static_cast<char>(c));
    };
    for (size_t i = 0; i < length; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        if (c >= 128) {
            one('|');
            one('!');
            c -= 128;
        }
        if (c >= 32 && c <= 126) {
            one(c);
        } else if (c == UNIT_SEPARATOR) {
            one(' ');
        } else if (c == 127) {
            one('|');
            one('?');
        } else {
            one('|');
            one(c + 64);
        }
    }
}

void listing_drop_line() {
    column = 0;
    // With the bit cleared listing_active() is false, so the remaining field writers and
    // listing_line print nothing for this line.
    asm_state.listing_flags &= ~LISTING_ON;
}

void listing_reset_line() { line_listed = 0; }

void listing_clear() {
    column = 0;
    line_listed = 0;
}

void listing_line_start() {
    listing_line_number();
    listing_address();
}

void listing_line() {
    if (!listing_active()) {
        // A line switched off after its start fields went into the buffer.
        column = 0;
        return;
    }
    if (line_listed) return;
    const char *t = asm_state.current_line ? asm_state.current_line : getline_buffer;
    const int width = asm_pager.page_width;
    int p = 0;
    // The page is too narrow for columns, so the text goes out as it stands and the pager wraps
    // it.
    if (width <= LISTING_TEXT_COLUMN) {
        if (column > LISTING_TEXT_COLUMN) listing_flush();
        pad_to(LISTING_TEXT_COLUMN);
        while (!text_end(static_cast<unsigned char>(t[p]))) put(shown(t[p++]));
    } else {
        if (column > LISTING_TEXT_COLUMN && !blank(static_cast<unsigned char>(t[0]))) listing_flush();
        pad_to(LISTING_TEXT_COLUMN);
        // A whole-line comment keeps its own layout.
        if (t[0] != '*' && width >= 32) {
            p = copy_field(t, 0, false);
            int q = skip(t, p);
            int c = static_cast<unsigned char>(t[q]);
            if (width >= 40 && !text_end(c) && !comment_start(c)) {
                // A label of 7 characters ends at column 30 and still leaves a blank before the
                // opcode at 31; one of 8 ends at 31, so the opcode moves to the next line.
                if (column > LISTING_OPCODE_COLUMN - 1) listing_flush();
                pad_to(LISTING_OPCODE_COLUMN);
                p = copy_field(t, q, false);
                q = skip(t, p);
                c = static_cast<unsigned char>(t[q]);
                if (width > LISTING_COMMENT_COLUMN && !text_end(c) && !comment_start(c)) {
                    if (column > LISTING_OPERAND_COLUMN - 1) listing_flush();
                    pad_to(LISTING_OPERAND_COLUMN);
                    // Of the three fields only the operand keeps blanks and comment characters
                    // inside double quotes.
                    p = copy_field(t, q, true);
                }
            }
        }
        // The rest: further fields as they are, then the comment.
        for (;;) {
            int c = static_cast<unsigned char>(t[p]);
            if (text_end(c)) break;
            if (comment_start(c) && !(p == 0 && t[0] == '*')) {
                // Blanks before the comment go with the layout.
                while (column > 0 && buffer[column - 1] == ' ' && column > LISTING_TEXT_COLUMN) --column;
                place_comment(t, p);
                break;
            }
            put(shown(t[p++]));
        }
    }
    listing_flush();
    line_listed = 1;
}

void listing_directive(int code) {
    uint32_t needed = 0;
    switch (code) {
    case DIR_IF:
    case DIR_ELSE:
    case DIR_ENDIF:
    case DIR_WHILE:
    case DIR_WEND: needed = LISTING_CONDITIONALS; break;
    case DIR_GBLA:
    case DIR_GBLL:
    case DIR_GBLS:
    case DIR_LCLA:
    case DIR_LCLL:
    case DIR_LCLS:
    case DIR_SETA:
    case DIR_SETL:
    case DIR_SETS: needed = LISTING_VARIABLES; break;
    case DIR_OPT: needed = LISTING_OPT; break;
    default: return;
    }
    // The text is printed later by listing_line, so dropping the line here is early enough to keep
    // it out.
    if (!(asm_state.listing_flags & needed)) listing_drop_line();
}

void listing_install_dispatch() {
    asm_dispatch.listing_line_start = listing_line_start;
    asm_dispatch.listing_line = listing_line;
    asm_dispatch.listing_reset_line = listing_reset_line;
}

// ---------------------------------------------------------------------------
// Cross-reference

namespace {

// Returns the number of occurrences, not of printed lines: an occurrence prints one line for each
// entry of its where chain, and the first entry has a wording of its own.
int print_occurrences(const asm_occurrence *o) {
    int count = 0;
    for (; o; o = o->next, ++count) {
        int first = 1;
        for (const asm_occur_location *l = o->where; l; l = l->next, first = 0) {
            char at[DIAG_TEXT_MAX];
            diag_format(at, sizeof at, first ? "occur_printocc_Atline" : "occur_printocc_atline");
            size_t n = std::strlen(at);
            while (n > 0 && (at[n - 1] == '\n' || at[n - 1] == '\r')) at[--n] = 0;
            listing_put_tag("occur_printocc_line1", at, l->line);
            listing_put_tag(l->kind == OCCUR_MACRO ? "occur_printocc_macro" : "occur_printocc_file");
            listing_put_text(l->name_length, l->name);
            formatio_writech('\n');
        }
    }
    return count;
}

int count_of(const asm_occurrence *o) {
    int n = 0;
    for (; o; o = o->next) ++n;
    return n;
}

}  // namespace

// Lists definitions and then uses. Any number of definitions other than one adds a warning, and a
// symbol used once or not at all gets a remark.
void occur_printres(const asm_symbol *s) {
    listing_put_tag("occur_printres_symbol");
    listing_put_text(s->name_length, s->name);
    formatio_writech('\n');
    const asm_occurrence *lists[2] = {s->definitions, s->uses};
    const char *headings[2] = {"occur_printres_definitions", "occur_printres_usages"};
    for (int i = 0; i < 2; ++i) {
        char heading[DIAG_TEXT_MAX];
        diag_format(heading, sizeof heading, headings[i]);
        size_t n = std::strlen(heading);
        while (n > 0 && (heading[n - 1] == '\n' || heading[n - 1] == '\r')) heading[--n] = 0;
        listing_put_text(3, "   ");
        listing_put_text(n, heading);
        formatio_writech('\n');
        if (!print_occurrences(lists[i])) {
            listing_put_tag("occur_printocc_none");
            formatio_writech('\n');
        }
    }
    const int definitions = count_of(s->definitions), uses = count_of(s->uses);
    if (definitions != 1) {
        listing_put_tag("occur_printres_warning");
        listing_put_text(s->name_length, s->name);
        listing_put_tag(definitions == 0 ? "occur_printres_undef" : "occur_printres_muldef");
        formatio_writech('\n');
    }
    if (uses <= 1) {
        listing_put_tag("occur_printres_comment");
        listing_put_text(s->name_length, s->name);
        listing_put_tag(uses == 0 ? "occur_printres_unused" : "occur_printres_usedonce");
        formatio_writech('\n');
    }
}
