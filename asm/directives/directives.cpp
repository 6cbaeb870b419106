// Recognition of directive lines, shared by the handlers of both passes,
// and the dispatch slots they fill.
#include "directives.h"

#include <cctype>
#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "lexer.h"
#include "lines.h"
#include "listing.h"
#include "listing_pager.h"
#include "object_output.h"
#include "symbols.h"

int dir_skip_blanks(const char *line, int *position) { return lex_skip_blanks(line, position); }

// Scans with a copy of the position, so a missing comma leaves the caller's position where it was,
// in front of the blanks.
int dir_comma(const char *line, int *position) {
    int p = *position;
    if (lex_skip_blanks(line, &p) != ',') return 0;
    ++p;
    lex_skip_blanks(line, &p);
    *position = p;
    return 1;
}

// The position comes by value, so this only looks ahead. '@' ends a statement in a.out style
// alone.
int dir_at_statement_end(const char *line, int position) {
    int p = position;
    int c = lex_skip_blanks(line, &p);
    return c == CR || c == 0 || c == ';' || (c == '@' && asm_state.aout_style);
}

// Takes a symbol name, not a bare number: the name must be an integer-class register with a value
// of 0 to 15. The position moves only on success; otherwise the error is reported here and callers
// just test for -1.
int dir_parse_register(const char *line, int *position) {
    int p = *position;
    lex_skip_blanks(line, &p);
    asm_counted name;
    if (scan_symbol(line, &p, &name)) {
        asm_symbol *s = sym_find(name.length, name.text, 1);
        if (s && sym_kind(s) == SYM_KIND_REGISTER &&
            ((s->flags & SYM_RCLASS_MASK) >> SYM_RCLASS_SHIFT) == SYM_RCLASS_INT && s->value < 16) {
            *position = p;
            return int(s->value);
        }
    }
    report_error_at(DIAG_ERROR, p, "errors_BadReg");
    return -1;
}

bool dir_exportable(const asm_symbol *s) {
    if (sym_kind(s) != SYM_KIND_LABEL) return false;
    uint32_t vkind = (s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT;
    return vkind != SYM_VKIND_REGREL && vkind != SYM_VKIND_REGLIST && !s->reglist;
}

// The text points into the line itself and has no terminator, so the length must go with it. A ';'
// does not stop it: comments and trailing blanks are included.
void dir_rest_of_line(DirectiveLine &d, size_t *length, const char **text) {
    int &p = d.position;
    lex_skip_blanks(d.line, &p);
    int start = p;
    while (d.line[p] && d.line[p] != CR) ++p;
    *length = size_t(p - start);
    *text = d.line + start;
}

// link_name must have room for LINE_BUFFER_SIZE bytes; longer text is cut to leave space for the
// terminator.
void dir_link_name(DirectiveLine &d, char *link_name) {
    size_t length;
    const char *text;
    dir_rest_of_line(d, &length, &text);
    if (length > LINE_BUFFER_SIZE - 1) length = LINE_BUFFER_SIZE - 1;
    std::memcpy(link_name, text, length);
    link_name[length] = 0;
}

void dir_title(DirectiveLine &d) {
    size_t length;
    const char *text;
    dir_rest_of_line(d, &length, &text);
    if (d.code == DIR_TTL) listing_set_title(length, text);
    else listing_set_subtitle(length, text);
}

int dir_name_operand(const char *line, int *position, asm_counted *name) {
    lex_skip_blanks(line, position);
    return scan_symbol(line, position, name);
}

// The old segment's location must be saved before aout_segment changes, or it would overwrite the
// new segment's counter. Switching to the current segment leaves the location as it is. seg must
// be a valid index of the counters; only segment 0 allows code.
void dir_switch_segment(int seg) {
    asm_state.aout_segment_counters[asm_state.aout_segment] = asm_state.location;
    asm_state.aout_segment = seg;
    asm_state.location = asm_state.aout_segment_counters[seg];
    asm_state.area_number = uint32_t(seg);
    asm_state.code_allowed = seg == 0;
}

// The code tested here is none of those in aout_label_before, so a line never satisfies both.
bool aout_label_after(const DirectiveLine &d) { return d.has_label && asm_state.aout_style && d.code == DIR_ALIGN; }

bool aout_label_before(const DirectiveLine &d) {
    return d.has_label && asm_state.aout_style && (d.code == DIR_LTORG || d.code == DIR_EXPORT || d.code == DIR_TTL);
}

void dir_skip_to_statement_end(DirectiveLine &d) {
    while (d.line[d.position] && d.line[d.position] != CR && d.line[d.position] != ';') ++d.position;
}

// Returns 1 on failure and 0 on success. A symbol already defined is reported and keeps its first
// value. The label takes the current location, so any alignment has to be done before the call.
int p1dir_define_label(size_t length, const char *name) {
    asm_symbol *s = sym_find_or_add_label(length, name, 0);
    if (!s || (s->flags & SYM_DEFINED)) {
        report_error(DIAG_ERROR, "errors_MulDefSym", int(length), name);
        return 1;
    }
    occur_note_definition(s);
    // The kind and base are ORed in below, so old bits must go first: a leftover base 1 combined
    // with base 2 would read as 3.
    s->flags &= ~(SYM_ATTR_DATA | SYM_ATTR_FPREGARGS | SYM_ATTR_USESSB | SYM_ATTR_LEAF | SYM_VKIND_MASK |
                  SYM_BASE_MASK | SYM_QUILL);
    s->area_number = asm_state.area_number;
    // Without an open area the attributes are 0, which gives a plain label.
    const uint32_t attributes = asm_state.area ? asm_state.area->attributes : 0;
    if (area_is_based(attributes)) {
        uint32_t base = (attributes >> AREA_ATTR_BASE_SHIFT) & 0xF;
        s->flags |= (SYM_VKIND_REGREL << SYM_VKIND_SHIFT) | (base << SYM_BASE_SHIFT) | SYM_BASED_LABEL;
    } else if (attributes & AREA_ATTR_ABSOLUTE) {
        s->flags |= SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT;
    }
    s->value = asm_state.location;
    s->size = 0;
    s->flags |= SYM_DEFINED | SYM_SETTLED;
    return 0;
}

namespace {

// A numeric local label written with a colon ("1: .word 3"): 1 when the
// line starts with one.
int numeric_colon_label(const char *line, int start) {
    int p = start;
    if (!std::isdigit(static_cast<unsigned char>(line[p]))) return 0;
    while (std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
    return line[p] == ':' && lex_is_blank(static_cast<unsigned char>(line[p + 1]));
}

// align must be a power of two for the mask to work. Location 0x1001 with align 4 becomes 0x1004
// in pass 1; pass 2 emits three zero bytes to get there, relying on code_emit_byte to advance the
// location. Both passes must reach the same address, or labels from pass 1 would no longer fit the
// output.
void align_location(uint32_t align) {
    if (align <= 1) return;
    if (asm_state.pass == 1) {
        asm_state.location = (asm_state.location + align - 1) & ~(align - 1);
    } else {
        while (asm_state.location & (align - 1)) code_emit_byte(0);
    }
}

}  // namespace

// True means directive_recognise would answer DIRECTIVE_NONE, as it makes the same lookup. False
// does not prove a directive: the field may be missing or not start like a symbol.
bool directive_word_refused(const asm_statement *st) {
    const int p = st->opcode_position;
    int code;
    return p >= 0 && (asm_char_classes[static_cast<unsigned char>(st->line[p])] & ASM_CH_SYMBOL_FIRST) &&
           !directive_lookup(&code, size_t(st->opcode_length), st->line + p);
}

// Settles the style, then alignment, labels and area before any action runs. DIRECTIVE_NONE leaves
// the line to others, DIRECTIVE_CONSUMED means nothing is left to do, and only DIRECTIVE_ACT sets
// d->position, behind the directive name. d is partly filled in the other cases too.
int directive_recognise(asm_statement *st, DirectiveLine *d) {
    char *line = st->line;
    const int pass = asm_state.pass;
    d->statement = st;
    d->line = line;
    d->has_label = st->label_length > 0;
    d->label_length = size_t(st->label_length);
    d->label = st->label;
    d->in_place = 0;

    // The start of the line: a label, a numeric a.out label, or blanks.
    int numeric = 0;
    const int col1 = st->start;
    if (!lex_is_blank(static_cast<unsigned char>(line[col1])) && !d->has_label) {
        if (!numeric_colon_label(line, col1)) return DIRECTIVE_NONE;
        // While the style is still open the line goes on; the directive found below decides
        // whether a numeric label fits.
        if (asm_state.style_known && !asm_state.aout_style) return DIRECTIVE_NONE;
        numeric = 1;
    }
    if (st->opcode_position < 0) return DIRECTIVE_NONE;
    int p = st->opcode_position;
    int code, aout_code;
    if (asm_char_classes[static_cast<unsigned char>(line[p])] & ASM_CH_SYMBOL_FIRST) {
        // A word: the opcode field as the line reader scanned it, looked up
        // without scanning it again.
        if (!directive_lookup(&code, size_t(st->opcode_length), line + p)) return DIRECTIVE_NONE;
        aout_code = -1;
        p = st->operand_position;
    } else if (!directive_identify(line, &p, &code, &aout_code)) {
        return DIRECTIVE_NONE;
    }
    d->code = code;
    d->aout_code = aout_code;

    if (code != DIR_AOUT_PREFIX) {
        // Both refusals come before the style is chosen, so a line turned down here does not
        // settle it.
        if (asm_state.style_known && asm_state.aout_style) return DIRECTIVE_NONE;
        if (numeric) return DIRECTIVE_NONE;
        asm_choose_native_style();
    } else {
        if (asm_state.style_known && !asm_state.aout_style) return DIRECTIVE_NONE;
        asm_choose_aout_style();
        if (aout_code < 0) {
            // Unknown a.out directive: the line is consumed quietly.
            while (line[p] && line[p] != CR) ++p;
            asm_state.directive_end = p;
            return DIRECTIVE_CONSUMED;
        }
        const aout_directive_row *row = aout_directive_row_of(aout_code);
        // Skipped lines leave before the alignment and label steps, so they neither move the
        // location nor define anything.
        if (!asm_state.assembling) {
            asm_state.directive_end = p;
            return DIRECTIVE_CONSUMED;
        }
        if (pass == 1 &&
            !check_aout_line_start(aout_code, static_cast<unsigned char>(line[p]), d->has_label && !st->label_colon))
            return DIRECTIVE_CONSUMED;
        // Alignment precedes the label, so at location 0x1001 with align 4 the label gets 0x1004,
        // where the data starts.
        align_location(uint32_t(row->align));
        if (numeric) {
            int q = col1;
            if (!asm_dispatch.local_label_define(line, &q)) return DIRECTIVE_CONSUMED;
        }
        // A row with a native counterpart takes on its code and passes through the checks below.
        // One without is marked in_place and returns at once, so its label has to be defined here.
        if (row->acts_as >= 0) {
            d->code = row->acts_as;
        } else {
            d->in_place = 1;
            d->code = -1;
            if (pass == 1 && d->has_label && p1dir_define_label(d->label_length, d->label)) return DIRECTIVE_CONSUMED;
            d->position = p;
            return DIRECTIVE_ACT;
        }
    }

    // The class is looked up by d->code, which an a.out row may have replaced, not by the code
    // first recognised.
    const directive_class_info *info = directive_class(d->code);
    if (!asm_state.assembling && !(info && info->when_skipping)) {
        asm_state.directive_end = p;
        return DIRECTIVE_CONSUMED;
    }
    if (pass == 1 && !asm_state.aout_style &&
        !check_line_start(d->code, static_cast<unsigned char>(line[p]), d->has_label))
        return DIRECTIVE_CONSUMED;
    if (info && info->needs_area && !asm_state.aout_style) {
        asm_state.format_fixed = 1;
        if (!asm_state.area) {
            // The error is given in pass 1 only, but the substitute area is opened in either pass,
            // so that both have one to place data in.
            if (pass == 1) report_error(DIAG_ERROR, "errors_ADirMissing");
            if (!asm_dispatch.code_fakefirstareadecl()) return DIRECTIVE_CONSUMED;
            asm_state.code_allowed = 1;
            asm_state.line_error = 0;  // reported; the directive still sizes its data
        }
    }
    d->position = p;
    return DIRECTIVE_ACT;
}
