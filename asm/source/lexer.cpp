/*
 * Turns the text of an operand expression into tokens, one per call. lex_read_operand skips
 * blanks, looks at the next character and either builds the token itself or hands over to a reader
 * for numbers, strings, symbols, local labels, braces or colon operators. Each reader takes the
 * line and a position that it moves behind the text it used. Operand tokens go through small
 * setters that clear the token first, and the defined flag drops to 0 when a symbol's value is not
 * yet known. The source style in asm_state decides what several characters mean, and testing for
 * the end of a statement can settle that style.
 */
#include "lexer.h"

#include <cctype>
#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "expr_dispatch.h"
#include "expr_store.h"
#include "dispatch.h"
#include "lines.h"
#include "reloc_list.h"
#include "symbols.h"

// Named operators by code; codes without a name have empty rows.
const asm_name_row asm_operator_table[OP_TABLE_ROWS] = {
    {0, ""},      {0, ""},      {0, ""},     {0, ""},      // 0-3
    {4, "LAND"},  {3, "LOR"},   {4, "LEOR"},               // 4-6
    {0, ""},      {0, ""},      {0, ""},     {0, ""},      // 7-10
    {0, ""},      {0, ""},      {0, ""},     {0, ""},      // 11-14
    {3, "ROR"},   {3, "ROL"},   {3, "SHR"},  {3, "SHL"},   // 15-18
    {3, "AND"},   {2, "OR"},    {3, "EOR"},                // 19-21
    {4, "LEFT"},  {5, "RIGHT"}, {2, "CC"},                 // 22-24
    {0, ""},      {0, ""},      {3, "MOD"},                // 25-27
    {0, ""},      {0, ""},      {4, "LNOT"}, {3, "NOT"},   // 28-31
    {3, "LEN"},   {0, ""},      {0, ""},     {0, ""},      // 32-35
    {0, ""},      {3, "CHR"},   {3, "STR"},  {4, "BASE"},  // 36-39
    {5, "INDEX"}, {3, "DEF"},   {2, "||"},                 // 40-42
};

// Higher binds tighter.
const int asm_precedence_table[OP_TABLE_ROWS] = {
    0, 0, 8, 0,           // bottom, end, ( )
    1, 1, 1,              // LAND LOR LEOR
    2, 2, 2, 2, 2, 2,     // comparisons
    3, 3,                 // + -
    4, 4, 4, 4,           // ROR ROL SHR SHL
    3, 3, 3,              // AND OR EOR
    5, 5, 5,              // LEFT RIGHT CC
    6, 6, 6,              // * / MOD
    7, 7, 7, 7, 7, 7, 7,  // unary + - LNOT NOT LEN, 33-34
    7, 7, 7, 7, 7, 7, 7,  // 35-36, CHR STR BASE INDEX DEF
    0,                    // end row
};

// The row number is the result of a search and is switched on as an AsmBuiltin value in
// lex_read_builtin, so the rows must stay in the order of that enum.
const asm_name_row asm_builtin_table[BUILTIN_ROWS] = {
    {2, "PC"},
    {3, "VAR"},
    {3, "OPT"},
    {4, "TRUE"},
    {5, "FALSE"},
    {6, "CONFIG"},
    {3, "CPU"},
    {12, "ARCHITECTURE"},
    {13, "PCSTOREOFFSET"},
    {9, "REENTRANT"},
    {6, "ENDIAN"},
    {8, "CODESIZE"},
    {3, "ISA"},
    {2, "||"},
};

namespace {

bool at_line_end(int c) { return c == 0 || c == '\r'; }

// The value 0 to 15, or -1 for any other character. The digit loops stop on the negative result,
// so the NUL or carriage return at the end of a line ends them too.
int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unlike the operand setters below, this writes only two fields and leaves the rest as they were.
// lex_read_operand clears the token before it gets here.
void set_operator(AsmToken *t, int code) {
    t->operand = 0;
    t->code = code;
}

void set_constant(AsmToken *t, uint32_t value) {
    *t = AsmToken{};
    t->operand = 1;
    t->code = VK_CONSTANT;
    t->value = value;
}

void set_logical(AsmToken *t, bool value) {
    *t = AsmToken{};
    t->operand = 1;
    t->code = VK_LOGICAL;
    t->value = value ? 1 : 0;
}

// A string token whose characters are a store copy of the bytes.
void set_string_copy(AsmToken *t, size_t length, const char *text) {
    *t = AsmToken{};
    t->operand = 1;
    t->code = VK_STRING;
    t->value = static_cast<uint32_t>(length);
    char *copy = static_cast<char *>(exprstor_alloc(length));
    if (length) memcpy(copy, text, length);
    t->string = copy;
}

// Stands in for an operand whose value cannot be given yet. The callers here also clear *defined,
// which this setter does not do.
void set_unknown(AsmToken *t) {
    *t = AsmToken{};
    t->operand = 1;
    t->code = VK_UNKNOWN;
}

// An address is kept as a value plus one reference to its area. The token is cleared first, so the
// new relocation is not added to those of an earlier operand.
void set_address(AsmToken *t, uint32_t value, uint32_t area) {
    *t = AsmToken{};
    t->operand = 1;
    t->code = VK_ADDRESS;
    t->value = value;
    reloc_add(&t->relocs, RELOC_AREA, 1, area);
}

// A numeric local label reference resolved at text[*position].
void read_local_label(const char *text, int *position, AsmToken *token, int *defined) {
    uint32_t address = 0, area = 0;
    int found = 0;
    // Without a lookup hook, found stays 0 and the label is treated like one that is not known
    // yet.
    if (expr_dispatch.local_label_lookup) found = expr_dispatch.local_label_lookup(text, position, &address, &area);
    if (!found) {
        set_unknown(token);
        *defined = 0;
        return;
    }
    set_address(token, address, area);
    // In a.out style a label of another area still yields its address token, but the result is
    // marked as not defined.
    if (asm_state.aout_style && area != asm_state.area_number) *defined = 0;
}

// digit '_' digits: the first digit is the base.
uint32_t read_based_number(const char *line, int *position) {
    int p = *position;
    // The base is a single digit, so it is at most 9: 2_101 gives 5 and 8_17 gives 15. Base 0
    // accepts no digit and ends in the error below, with the position behind the underscore.
    unsigned base = static_cast<unsigned>(line[p] - '0');
    p += 2;
    auto valid = [&](int c) { return c >= '0' && static_cast<unsigned>(c - '0') < base; };
    if (!valid(static_cast<unsigned char>(line[p]))) {
        *position = p;
        report_error(DIAG_ERROR, "errors_BadBaseNum");
        return 0;
    }
    uint64_t value = 0;
    bool over = false;
    while (valid(static_cast<unsigned char>(line[p]))) {
        value = value * base + static_cast<unsigned>(line[p] - '0');
        // The test runs after each digit, so the 64-bit value never exceeds 0xFFFFFFFF * 9 + 8 and
        // cannot wrap. Setting it back to 0 lets the loop go on and step over the remaining
        // digits.
        if (value > 0xFFFFFFFFu) {
            over = true;
            value = 0;
        }
        p++;
    }
    *position = p;
    if (over) {
        report_error(DIAG_ERROR, "errors_NumOver");
        return 0;
    }
    return static_cast<uint32_t>(value);
}

// Turns a name into the operand it stands for. Inside a macro the macro's own names come first,
// then the symbol table; a name found in neither is entered as a label, so that a forward
// reference has a symbol to refer to.
void read_symbol_operand(const asm_counted &name, AsmToken *token, int *defined) {
    asm_symbol *s = nullptr;
    if (asm_state.macro_depth > 0) s = asm_dispatch.macro_local_lookup(name.length, name.text);
    if (!s) {
        s = sym_find(name.length, name.text, 1);
        if (!s) s = sym_find_or_add_label(name.length, name.text, 1);
    }
    if (!s) {
        set_unknown(token);
        *defined = 0;
        return;
    }
    // The use is noted before the kind is examined, so a symbol that turns out to be undefined is
    // counted as used as well.
    occur_note_use(s);

    switch (sym_kind(s)) {
    // The value of an imported symbol is not known here: the token is constant 0 with a relocation
    // against the symbol, and *defined is cleared although the token is usable.
    case SYM_KIND_IMPORT:
        set_constant(token, 0);
        reloc_add(&token->relocs, RELOC_SYMBOL, 1, s->object_index);
        *defined = 0;
        return;
    case SYM_KIND_VARIABLE:
        switch (sym_vtype(s)) {
        case SYM_VTYPE_LOGICAL: set_logical(token, s->value != 0); return;
        case SYM_VTYPE_STRING: {
            // A string variable may have no value record, which reads as the empty string.
            // Otherwise the token gets its own copy of the characters.
            const asm_string_value *sv = s->string_value;
            if (sv) set_string_copy(token, sv->length, sv->text);
            else set_string_copy(token, 0, "");
            return;
        }
        default: set_constant(token, s->value); return;
        }
    case SYM_KIND_REGISTER: set_constant(token, s->value); return;
    default: break;
    }
    // An EQU of a forward reference is defined but not settled until pass 2
    // reaches it: its value is not known yet.
    if (!(s->flags & SYM_DEFINED) || !(s->flags & SYM_SETTLED)) {
        set_unknown(token);
        *defined = 0;
        return;
    }
    // Only defined and settled symbols get here. The value kind in the flags decides whether the
    // number is an address in an area, an offset from a register or a plain constant.
    switch ((s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT) {
    case SYM_VKIND_RELATIVE: set_address(token, s->value, s->area_number); return;
    case SYM_VKIND_REGREL: {
        *token = AsmToken{};
        token->operand = 1;
        token->code = VK_REGREL;
        // The base register number is packed into the symbol's flags; it selects the one register
        // that gets a count of 1, and the symbol's value becomes the offset from it.
        token->regs[(s->flags & SYM_BASE_MASK) >> SYM_BASE_SHIFT] = 1;
        token->offset = static_cast<int32_t>(s->value);
        token->based = (s->flags & SYM_BASED_LABEL) ? 1 : 0;
        return;
    }
    default:  // absolute, register list
        set_constant(token, s->value);
        return;
    }
}

// :DEF: symbol, read by the lexer itself.
void read_def(const char *line, int *position, AsmToken *token) {
    lex_skip_blanks(line, position);
    asm_counted name{};
    if (!scan_symbol(line, position, &name)) {
        report_error(DIAG_ERROR, "errors_NoSym");
        set_logical(token, false);
        return;
    }
    asm_symbol *s = nullptr;
    if (asm_state.macro_depth > 0) s = asm_dispatch.macro_local_lookup(name.length, name.text);
    // A name that is not found is not entered as a label here, unlike in read_symbol_operand:
    // asking whether a symbol exists must not bring it into being.
    if (!s) s = sym_find(name.length, name.text, 0);
    bool result = false;
    if (s) {
        // A variable counts once declared in this pass (predefinitions count
        // in both), so that both passes see the same answer.
        if (sym_kind(s) == SYM_KIND_VARIABLE) result = asm_state.pass == 1 || (s->flags & SYM_DECLARED);
        else result = true;
    }
    set_logical(token, result);
}

// ? symbol: the size of what the line defining the symbol produced.
void read_line_size(const char *line, int *position, AsmToken *token, int *defined) {
    asm_counted name{};
    if (!scan_symbol(line, position, &name)) {
        report_error(DIAG_ERROR, "errors_NoSym");
        set_constant(token, 0);
        return;
    }
    asm_symbol *s = sym_find(name.length, name.text, 1);
    if (!s) s = sym_find_or_add_label(name.length, name.text, 1);
    if (s) occur_note_use(s);
    // Only a label can be pending here: it gives 0 and clears *defined until its line has been
    // assembled. Symbols of other kinds give their recorded size at once.
    if (!s || (sym_kind(s) == SYM_KIND_LABEL && !(s->flags & SYM_DEFINED))) {
        set_constant(token, 0);
        *defined = 0;
        return;
    }
    set_constant(token, s->size);
}

}  // namespace

// Only tests the character. Unlike lex_statement_ends_at it never settles the source style, so '@'
// ends a field only once a.out style is in force.
bool lex_is_field_end(int c) {
    return c == ' ' || c == UNIT_SEPARATOR || c == ';' || c == '\r' || c == 0 || (c == '@' && asm_state.aout_style);
}

// The line reader puts UNIT_SEPARATOR where it joins continued lines. The two constants must name
// the same character, and the build stops if they drift apart.
static_assert(int(LEX_JOINED_LINE_MARK) == int(UNIT_SEPARATOR));

// The choosing calls do nothing once the style is known, so the result depends on the style in
// force: ';' does not end a statement in a.out style, and '@' does not end one in native style.
bool lex_statement_ends_at(int c) {
    switch (c) {
    case ';': asm_choose_native_style(); return !asm_state.aout_style;
    case '@': asm_choose_aout_style(); return asm_state.aout_style != 0;
    case '\r':
    case 0: return true;
    default: return false;
    }
}

// Without a first digit the position stays where it is; on overflow it moves behind all the
// digits, so that reading goes on after the bad number. Both cases report an error and give 0.
uint32_t lex_read_hex(const char *line, int *position) {
    int p = *position;
    if (hex_digit(static_cast<unsigned char>(line[p])) < 0) {
        report_error(DIAG_ERROR, "errors_BadHex");
        return 0;
    }
    uint32_t value = 0;
    bool over = false;
    for (int d; (d = hex_digit(static_cast<unsigned char>(line[p]))) >= 0; p++) {
        // Tested before the shift: a value above 0x0FFFFFFF would lose its top digit. FFFFFFFF
        // passes, since seven digits give exactly 0x0FFFFFFF, while 123456789 fails at the ninth
        // digit. Leading zeros do no harm.
        if (value > 0x0FFFFFFFu) over = true;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    *position = p;
    if (over) {
        report_error(DIAG_ERROR, "errors_HexOver");
        return 0;
    }
    return value;
}

// With no digit at the position this gives 0 without an error and does not move, so the caller
// must have seen a digit if it needs one.
uint32_t lex_read_decimal(const char *line, int *position) {
    int p = *position;
    uint64_t value = 0;
    bool over = false;
    while (isdigit(static_cast<unsigned char>(line[p]))) {
        // Once over the limit no more digits are added, which keeps the 64-bit value from
        // wrapping, but they are still stepped over. 4294967295 is accepted, 4294967296 is not.
        if (!over) {
            value = value * 10 + static_cast<unsigned>(line[p] - '0');
            if (value > 0xFFFFFFFFu) over = true;
        }
        p++;
    }
    *position = p;
    if (over) {
        report_error(DIAG_ERROR, "errors_DecOver");
        return 0;
    }
    return static_cast<uint32_t>(value);
}

// After 0x a hexadecimal digit is required: 0x alone is an error, with the position left behind
// the x.
uint32_t lex_read_number(const char *line, int *position) {
    if (line[*position] == '0' && (line[*position + 1] == 'x' || line[*position + 1] == 'X')) {
        *position += 2;
        return lex_read_hex(line, position);
    }
    return lex_read_decimal(line, position);
}

int lex_read_char(const char *line, int *position) {
    int p = *position;
    int c = static_cast<unsigned char>(line[p]);
    if (at_line_end(c)) return LEX_CHAR_END;
    // With escapes switched off a backslash is an ordinary character and stands for itself.
    if (c != '\\' || !asm_state.escapes) {
        *position = p + 1;
        return c;
    }
    c = static_cast<unsigned char>(line[++p]);
    if (at_line_end(c)) {
        *position = p;
        report_error(DIAG_ERROR, "errors_BadEscape");
        return LEX_CHAR_END;
    }
    p++;
    int result;
    switch (c) {
    case '"':
    case '\'':
    case '?':
    case '\\': result = c; break;
    case 'a': result = 7; break;
    case 'b': result = 8; break;
    case 'f': result = 12; break;
    case 'n': result = 10; break;
    case 'r': result = 13; break;
    case 't': result = 9; break;
    case 'v': result = 11; break;
    // Takes as many hexadecimal digits as follow, not just two. \x41 gives 65; \x123 reports an
    // error and gives the low byte 0x23; \x without a digit reports an error and gives 0.
    case 'x': {
        uint32_t value = 0;
        bool any = false, over = false;
        for (int d; (d = hex_digit(static_cast<unsigned char>(line[p]))) >= 0; p++) {
            any = true;
            value = (value << 4) | static_cast<uint32_t>(d);
            if (value > 255) over = true;
            value &= 0xFFF;  // only the low byte is kept; stay bounded
        }
        if (!any || over) report_error(DIAG_ERROR, "errors_BadEscape");
        result = static_cast<int>(value & 0xFF);
        break;
    }
    // The blanks behind the backslash are skipped too, so the position is at the next text when
    // the literal is cut off here.
    case ' ':
    case UNIT_SEPARATOR:
        report_error(DIAG_ERROR, "errors_BadEscape");
        while (lex_is_blank(static_cast<unsigned char>(line[p]))) p++;
        *position = p;
        return LEX_CHAR_STOP;
    default:
        // Up to three octal digits, the first of them already read: \101 gives 65. \777 is 511,
        // which is reported and reduced to its low byte 255.
        if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int n = 1; n < 3 && line[p] >= '0' && line[p] <= '7'; n++, p++) value = value * 8 + (line[p] - '0');
            if (value > 255) report_error(DIAG_ERROR, "errors_BadEscape");
            result = value & 0xFF;
        } else {
            // An unknown escape is reported, but the character itself is still delivered so that
            // reading can go on.
            report_error(DIAG_ERROR, "errors_BadEscape");
            result = c;
        }
        break;
    }
    *position = p;
    return result;
}

// A doubled quote stands for one quote: the body ab""c" gives the four characters ab"c. With
// escapes on, \" does not end the string either, because lex_read_char takes both characters
// together.
void lex_read_string(const char *line, int *position, AsmToken *token) {
    char buffer[LEX_BUFFER_SIZE];
    size_t length = 0;
    int p = *position;
    bool overflow = false;
    for (;;) {
        int c = static_cast<unsigned char>(line[p]);
        if (c == '"') {
            if (line[p + 1] != '"') {
                p++;
                break;
            }
            p += 2;
        } else {
            c = lex_read_char(line, &p);
            if (c == LEX_CHAR_END) {
                report_error(DIAG_ERROR, "errors_MissQuote");
                break;
            }
            // The bad escape was already reported, so the string ends here without a second error
            // about the missing quote.
            if (c == LEX_CHAR_STOP) break;
        }
        // Characters that do not fit are dropped while the loop runs on to the closing quote, so
        // the position ends up behind the whole literal and the error is given once.
        if (length < sizeof buffer) buffer[length++] = static_cast<char>(c);
        else overflow = true;
    }
    *position = p;
    if (overflow) report_error(DIAG_ERROR, "errors_StringOver");
    // The characters must be copied into the store, because the buffer ends with this call. After
    // an error the token still holds what was read.
    set_string_copy(token, length, buffer);
}

void lex_location_value(AsmToken *token) { set_address(token, asm_state.location, asm_state.area_number); }

// The storage counter is a plain number unless the map was given a base register; then it becomes
// an offset from that register, whose number is masked to 0 to 15.
void lex_storage_value(AsmToken *token) {
    if (!asm_state.map_based) {
        set_constant(token, asm_state.map_counter);
        return;
    }
    *token = AsmToken{};
    token->operand = 1;
    token->code = VK_REGREL;
    token->regs[asm_state.map_base_register & 15] = 1;
    token->offset = static_cast<int32_t>(asm_state.map_counter);
}

void lex_read_builtin(const char *line, int *position, AsmToken *token) {
    asm_counted name{};
    int row = -1;
    // The closing brace must follow the name directly. An unknown name gives constant 0, so the
    // parser still receives an operand.
    if (!scan_symbol(line, position, &name) || line[*position] != '}' ||
        !lex_name_table_find(asm_builtin_table, name.length, name.text, false, &row, BUILTIN_ROWS)) {
        report_error(DIAG_ERROR, "errors_UnkOp");
        set_constant(token, 0);
        return;
    }
    ++*position;
    const AsmState &st = asm_state;
    // The token points at the text itself, without a copy, so the text must outlive the token. It
    // is used for literals and for the strings of the processor description.
    auto set_static_string = [token](const char *text) {
        *token = AsmToken{};
        token->operand = 1;
        token->code = VK_STRING;
        token->value = static_cast<uint32_t>(strlen(text));
        token->string = text;
    };
    switch (row) {
    case BI_PC: lex_location_value(token); break;
    case BI_VAR: lex_storage_value(token); break;
    // Each listing flag adds one of two values, one for on and one for off. With only the lowest
    // flag set, a pass other than the first gives 1 + 8192 + 32 + 128 + 512 = 8865; in pass 1 the
    // first term becomes 1024.
    case BI_OPT: {
        uint32_t f = st.listing_flags;
        uint32_t v = ((f & 1) ? 1u : 2u) * (st.pass == 1 ? 1024u : 1u);
        v += (f & 2) ? 4096 : 8192;
        v += (f & 4) ? 16 : 32;
        v += (f & 8) ? 64 : 128;
        v += (f & 16) ? 256 : 512;
        set_constant(token, v);
        break;
    }
    case BI_TRUE: set_logical(token, true); break;
    case BI_FALSE: set_logical(token, false); break;
    // The order matters: Quill state gives 16 whatever the 32-bit setting says.
    case BI_CONFIG: set_constant(token, st.quill ? 16 : st.pcs_32bit ? 32 : 26); break;
    case BI_CPU: set_static_string(st.processor.name ? st.processor.name : ""); break;
    case BI_ARCHITECTURE: {
        const char *a = st.processor.architecture_text ? st.processor.architecture_text : "";
        // A leading '#' in the description is not part of the value seen by the source.
        set_static_string(a[0] == '#' ? a + 1 : a);
        break;
    }
    case BI_PCSTOREOFFSET: set_constant(token, st.processor.pc_store_offset); break;
    case BI_REENTRANT: set_logical(token, st.pcs_reentrant != 0); break;
    case BI_ENDIAN: set_static_string(st.big_endian ? "big" : "little"); break;
    case BI_CODESIZE: set_constant(token, st.quill ? 16 : 32); break;
    case BI_ISA: set_static_string(st.quill ? "Quill" : "ZEL"); break;
    default: set_constant(token, 0); break;
    }
}

// The name must match a table row exactly, in capitals, and a colon or a blank must follow it.
// Errors yield OP_END, so the parser sees the expression end there.
void lex_read_colon_operator(const char *line, int *position, AsmToken *token) {
    asm_counted name{};
    int row = -1;
    if (!scan_symbol(line, position, &name)) {
        report_error(DIAG_ERROR, "errors_BadOp");
        set_operator(token, OP_END);
        return;
    }
    int c = static_cast<unsigned char>(line[*position]);
    if ((c != ':' && !lex_is_blank(c)) ||
        !lex_name_table_find(asm_operator_table, name.length, name.text, false, &row, OP_DEF + 1)) {
        report_error(DIAG_ERROR, "errors_BadOp");
        set_operator(token, OP_END);
        return;
    }
    ++*position;
    // DEF takes a symbol name rather than a value, so it is worked out at once and the token comes
    // back as a logical operand. For the other names the row number is the operator code.
    if (row == OP_DEF) {
        read_def(line, position, token);
        return;
    }
    set_operator(token, row);
}

bool lex_name_table_find(const asm_name_row *table, size_t length, const char *name, bool prefix, int *row,
                         int row_count) {
    for (int i = 0; i < row_count; i++) {
        const asm_name_row &r = table[i];
        // Rows without a name must be passed over, or an empty name would match the first of them.
        if (r.length == 0) continue;
        bool match;
        if (!prefix) {
            match = r.length == length && memcmp(r.name, name, length) == 0;
        } else {
            match = r.length >= length;
            for (size_t k = 0; match && k < length; k++)
                match = tolower(static_cast<unsigned char>(r.name[k])) == tolower(static_cast<unsigned char>(name[k]));
        }
        // The first match wins, which matters for prefixes: C in the built-in table finds CONFIG,
        // not CPU. Without a match *row is left alone.
        if (match) {
            *row = i;
            return true;
        }
    }
    return false;
}

void name_from_text(asm_counted *record, const char *text) { name_from_bytes(record, strlen(text), text); }

void name_copy(asm_counted *record, const asm_counted *name) { name_from_bytes(record, name->length, name->text); }

void name_from_bytes(asm_counted *record, size_t length, const char *bytes) {
    store_counted_copy_n(record, length, bytes);
}

// The order of the tests matters: end of statement, numbers, names, and only then single
// characters.
void lex_read_operand(const char *line, int *position, AsmToken *token, int *defined) {
    *defined = 1;
    *token = AsmToken{};
    if (lex_end_of_statement(line, position)) {
        set_operator(token, OP_END);
        return;
    }
    int p = *position;
    int c = static_cast<unsigned char>(line[p]);

    if (isdigit(c)) {
        // Only one digit may stand before the underscore: 10_1 is read as the decimal number 10,
        // and the position stops at the underscore.
        if (line[p + 1] == '_') {
            set_constant(token, read_based_number(line, position));
            return;
        }
        // In a.out style digits followed by b or f are a local label, so 0x must be excluded
        // first. The reference 12f is rebuilt as f12 and a carriage return for the lookup.
        if (asm_state.aout_style && !(c == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X'))) {
            int q = p;
            while (isdigit(static_cast<unsigned char>(line[q]))) q++;
            if (line[q] == 'b' || line[q] == 'f') {
                // 'b' or 'f', the digits and a carriage return form the reference.
                char ref[LEX_BUFFER_SIZE];
                int n = 0;
                ref[n++] = line[q];
                for (int k = p; k < q && n < LEX_BUFFER_SIZE - 1; k++) ref[n++] = line[k];
                ref[n++] = '\r';
                int rp = 0;
                read_local_label(ref, &rp, token, defined);
                *position = q + 1;
                return;
            }
        }
        set_constant(token, lex_read_number(line, position));
        return;
    }

    // In native style a bar opens a quoted name. If no complete name can be read, control goes on
    // to the switch, where the bar is the OR operator.
    if (isalpha(c) || c == '_' || (c == '|' && !asm_state.aout_style)) {
        asm_counted name{};
        if (scan_symbol(line, position, &name)) {
            read_symbol_operand(name, token, defined);
            return;
        }
    }

    *position = p + 1;
    // One character is taken as used in advance; cases with two characters step once more, and the
    // end of the function puts the position back.
    int next = static_cast<unsigned char>(line[p + 1]);
    switch (c) {
    case '"': lex_read_string(line, position, token); return;
    case '%':
        if (!asm_state.aout_style) {
            read_local_label(line, position, token, defined);
            return;
        }
        break;
    case '&':
        // In a.out style '&' before a blank is the AND operator; otherwise it starts a hexadecimal
        // number, as in &FF.
        if (asm_state.aout_style && lex_is_blank(next)) {
            set_operator(token, OP_AND);
            return;
        }
        set_constant(token, lex_read_hex(line, position));
        return;
    case '\'': {
        int ch = lex_read_char(line, position);
        uint32_t code = ch >= 0 ? static_cast<uint32_t>(ch) : 0;
        // The closing quote is required, and the token gets a value even when it is missing. A
        // character cut off by an escape error counts as 0.
        if (ch == LEX_CHAR_END || line[*position] != '\'') report_error(DIAG_ERROR, "errors_MissQuote");
        else ++*position;
        set_constant(token, code);
        return;
    }
    case '(': set_operator(token, OP_LPAREN); return;
    case ')': set_operator(token, OP_RPAREN); return;
    case '*': set_operator(token, OP_MUL); return;
    case '+': set_operator(token, OP_ADD); return;
    case '-': set_operator(token, OP_SUB); return;
    case '/':
        if (next == '=') {
            ++*position;
            set_operator(token, OP_NE);
        } else {
            set_operator(token, OP_DIV);
        }
        return;
    case ':': lex_read_colon_operator(line, position, token); return;
    case '<':
        // The second character is used up only when it forms an operator. <> and >< both mean not
        // equal, as /= does.
        if (next == '<' || next == '=' || next == '>') ++*position;
        set_operator(token, next == '<' ? OP_SHL : next == '=' ? OP_LE : next == '>' ? OP_NE : OP_LT);
        return;
    case '=': set_operator(token, OP_EQ); return;
    case '>':
        if (next == '<' || next == '=' || next == '>') ++*position;
        set_operator(token, next == '<' ? OP_NE : next == '=' ? OP_GE : next == '>' ? OP_SHR : OP_GT);
        return;
    case '?': read_line_size(line, position, token, defined); return;
    // Reached only in native style: in a.out style, or while the style was still open, the test at
    // the top has already ended the statement at '@'.
    case '@': lex_storage_value(token); return;
    case '.': lex_location_value(token); return;
    case '{': lex_read_builtin(line, position, token); return;
    case '|': set_operator(token, OP_OR); return;
    case '~': set_operator(token, OP_NOT); return;
    default: break;
    }
    *position = p;
    // An unusable character is not consumed: the expression ends in front of it and the caller can
    // judge what stands there.
    set_operator(token, OP_END);
}
