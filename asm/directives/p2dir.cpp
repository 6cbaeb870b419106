// Pass-2 directives: emit the data pass 1 sized, open the areas again,
// finish the object's symbol entries, and drive conditions, loops and the
// listing options a second time.
#include "fpio.h"
#include "p2dir.h"

#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "directive_rows.h"
#include "directives.h"
#include "expr.h"
#include "getdir.h"
#include "lexer.h"
#include "lines.h"
#include "listing.h"
#include "listing_pager.h"
#include "literals.h"
#include "local_label.h"
#include "macro.h"
#include "object_output.h"
#include "p1dir.h"
#include "selftest.h"
#include "symbols.h"

namespace {

// The last item a data directive emitted, for the self-test.
uint32_t last_item;
// p2dir_process clears this before each directive and note_item sets it, so a ";=" check never
// compares against an item left over from an earlier statement.
int item_emitted;

// Each call overwrites the one before, so "DCD 1,2" leaves 2 as the value the self-test compares.
void note_item(uint32_t value) {
    last_item = value;
    item_emitted = 1;
}

// With both a.out flags set the segment number decides, and 2 upwards is bss. Otherwise the open
// area's attribute decides, and with no area open the answer is false.
bool in_noinit() {
    if (asm_state.aout_style && asm_state.aout_format) return asm_state.aout_segment >= 2;
    return asm_state.area && (asm_state.area->attributes & AREA_ATTR_NOINIT);
}

// Zero bytes; a zero-initialised area only moves its location.
void emit_zeros(uint32_t n) {
    // Nothing is emitted on this path, so the location has to be moved by hand to keep later
    // labels and padding right.
    if (in_noinit()) {
        asm_state.location += n;
        return;
    }
    static const char zeros[256] = {};
    while (n > 0) {
        // The block is sent in pieces no larger than the buffer: 600 bytes go out as 256, 256 and
        // 88.
        uint32_t k = n < sizeof zeros ? n : uint32_t(sizeof zeros);
        code_emit_bytes(zeros, k);
        n -= k;
    }
}

void pad_to(uint32_t align) {
    // The unsigned negation gives the distance up to the next multiple, and works only when align
    // is a power of two. At location 6 with align 4 it gives 2; at location 8 it gives 0.
    uint32_t n = (0u - asm_state.location) & (align - 1);
    if (n) emit_zeros(n);
}

// Completes the object entry of a local label when local symbols are kept. SYM_WRITTEN stops a
// second entry for the same symbol, and exported names are left to p2_export.
void label_entry(DirectiveLine &d) {
    if (!d.has_label || !asm_state.keep_local_symbols) return;
    asm_symbol *s = sym_find(d.label_length, d.label, 0);
    if (!s || sym_kind(s) != SYM_KIND_LABEL || (s->flags & (SYM_EXPORT | SYM_WRITTEN))) return;
    if (s->object_index == SYM_NO_INDEX) return;
    code_add_symbol_entry(s);
    s->flags |= SYM_WRITTEN;
}

// Steps over a bracketed attribute list (pass 1 read it).
void skip_attributes(const char *line, int *p) {
    // Works on a copy, so the caller's position stays where it was when no list follows the name.
    int q = *p;
    if (lex_skip_blanks(line, &q) != '[') return;
    while (line[q] && line[q] != CR && line[q] != ']') ++q;
    // An unclosed list stops at the carriage return, which is not stepped over, so the scan stays
    // inside the line.
    if (line[q] == ']') ++q;
    *p = q;
}

void emit_dcb(DirectiveLine &d) {
    label_entry(d);
    int &p = d.position;
    do {
        int kind;
        uint32_t value;
        asm_counted text;
        expr_string_or_constant(d.line, &p, 0, &kind, &value, &text);
        if (asm_state.line_error) return;
        if (kind == VK_STRING) {
            code_emit_bytes(text.text, text.length);
            // An empty string emits nothing and so leaves the noted item alone. The cast keeps a
            // byte such as 0xE9 at 233 instead of a sign-extended value.
            if (text.length) note_item(static_cast<unsigned char>(text.text[text.length - 1]));
            // In a do-while, continue still runs the loop condition, so the comma after a string
            // is consumed as it is after a number.
            continue;
        }
        const int32_t v = int32_t(value);
        // The range covers both the signed and the unsigned reading of a byte: -1 and 255 both
        // emit 0xFF, while 256 is refused.
        if (v < -128 || v > 255) {
            report_error(DIAG_ERROR, "errors_ImmValRange", v);
            return;
        }
        code_emit_byte(uint8_t(value));
        note_item(value & 0xFF);
    } while (dir_comma(d.line, &p));
}

uint32_t current_segment() { return code_aout_segment(asm_state.area_number); }

// Relocations count from the start of the area, while the location includes its base address.
// Location 0x8010 in an area based at 0x8000 gives 0x10.
uint32_t relocation_offset() { return asm_state.location - (asm_state.area ? asm_state.area->base_address : 0); }

// A DCD item of an a.out object: the value, with its relocation recorded.
uint32_t aout_data_word(DirectiveLine &d) {
    int &p = d.position;
    // Kept so that the item can be read again from its first character if it turns out not to be a
    // plain symbol reference.
    const int start = p;
    int32_t offset = 0;
    int quill = 0;
    const uint32_t text_size = asm_state.text_size, data_size = asm_state.data_size;
    asm_symbol *s = expr_symbol_reference(d.line, &p, &offset, &quill);
    // The symbol form counts only when it makes up the whole item, up to a comma or the end of the
    // statement. Anything left over means a larger expression, which is parsed afresh below.
    if (s && (dir_at_statement_end(d.line, p) || d.line[p] == ',')) {
        uint32_t value = uint32_t(offset);
        if (sym_kind(s) == SYM_KIND_IMPORT) {
            // The stored word holds just the offset, since an import has no value here. The low 24
            // bits of the symbol's object index travel in the relocation word itself.
            code_add_relocation(relocation_offset(), RELOC_AOUT_WORD_SYMBOL + (s->object_index & 0xFFFFFF), 0);
        } else {
            // Segment values are turned into addresses in one image laid out as text, data, bss.
            // With 0x100 bytes of text and 0x40 of data, value 0x10 becomes 0x10 in text, 0x110 in
            // data and 0x150 in bss.
            uint32_t seg = code_aout_segment(s->area_number);
            value += s->value;
            if (seg == 0) {
                code_add_relocation(relocation_offset(), RELOC_AOUT_WORD_TEXT, 0);
            } else if (seg == 1) {
                value += text_size;
                code_add_relocation(relocation_offset(), RELOC_AOUT_WORD_DATA, 0);
            } else {
                value += text_size + data_size;
                code_add_relocation(relocation_offset(), RELOC_AOUT_WORD_BSS, 0);
            }
        }
        return value;
    }
    // The failed attempt may have moved the position, so it goes back before the general
    // expression parser runs.
    p = start;
    int kind, defined, mark;
    uint32_t value = expr_constant_or_address(d.line, &p, &kind, 0, &defined, &mark);
    // An address found by the general parser carries no symbol, so the relocation is chosen from
    // the segment being assembled. A plain constant needs none.
    if (kind == VK_ADDRESS) {
        if (current_segment() == 0) {
            code_add_relocation(relocation_offset(), RELOC_AOUT_WORD_TEXT, 0);
        } else {
            value += text_size;
            code_add_relocation(relocation_offset(), RELOC_AOUT_WORD_DATA, 0);
        }
    }
    return value;
}

// The aligned form pads to a word boundary before the label entry and the first item; the
// unaligned form emits wherever the location stands.
void emit_dcd(DirectiveLine &d, int unaligned) {
    if (!unaligned) pad_to(4);
    label_entry(d);
    int &p = d.position;
    do {
        lex_skip_blanks(d.line, &p);
        uint32_t value;
        if (asm_state.aout_format) {
            value = aout_data_word(d);
        } else {
            int defined;
            value = expr_data_word(d.line, &p, 0, &defined);
        }
        // Tested before emitting, so a faulty item puts out nothing, though the items before it on
        // the line have already gone out.
        if (asm_state.line_error) return;
        code_emit_word_bytes(value, unaligned);
        note_item(value);
    } while (dir_comma(d.line, &p));
}

void emit_dcw(DirectiveLine &d, int unaligned) {
    if (!unaligned) pad_to(2);
    label_entry(d);
    int &p = d.position;
    do {
        int defined;
        uint32_t value = expr_constant(d.line, &p, 0, &defined);
        if (asm_state.line_error) return;
        const int32_t v = int32_t(value);
        // Accepts a halfword read as signed or unsigned: -1 emits 0xFFFF, and 65536 is refused.
        if (v < -32768 || v > 65535) {
            report_error(DIAG_ERROR, "errors_ImmValRange", v);
            return;
        }
        // At an odd location the halfword is split into bytes in the target's order: 0x1234 goes
        // out as 34 12 on a little-endian target and 12 34 on a big-endian one. An even location
        // takes the ordinary halfword path.
        if (unaligned && (asm_state.location & 1)) {
            uint8_t hi = uint8_t(value >> 8), lo = uint8_t(value);
            const int big = target_is_big_endian();
            code_emit_byte(big ? hi : lo);
            code_emit_byte(big ? lo : hi);
        } else {
            code_emit_word(value & 0xFFFF, 1);
        }
        note_item(value & 0xFFFF);
    } while (dir_comma(d.line, &p));
}

void emit_dcf(DirectiveLine &d, int is_double, int unaligned) {
    // Doubles are aligned to 4 bytes as well, not to 8.
    if (!unaligned) pad_to(4);
    label_entry(d);
    int &p = d.position;
    do {
        lex_skip_blanks(d.line, &p);
        uint32_t first = 0, second = 0;
        int r = fpio_read(d.line, &p, is_double, &first, &second);
        if (r == FPIO_OVERFLOW) report_error(DIAG_ERROR, "errors_FPOver");
        else if (r == FPIO_NO_NUMBER) report_error(DIAG_ERROR, "errors_FPNoNum");
        if (asm_state.line_error) return;
        // A double goes out as two words in the order fpio_read filled them, and the second is the
        // one noted for the self-test.
        code_emit_word_bytes(first, unaligned);
        if (is_double) code_emit_word_bytes(second, unaligned);
        note_item(is_double ? second : first);
    } while (dir_comma(d.line, &p));
}

void emit_space(DirectiveLine &d) {
    label_entry(d);
    uint32_t n;
    // When the size cannot be reserved nothing is emitted and the location stays put.
    if (dir_space_operand(d, &n)) emit_zeros(n);
}

void p2_equ(DirectiveLine &d) {
    int &p = d.position;
    lex_skip_blanks(d.line, &p);
    // A register list in a.out style is only listed here; the symbol is not touched.
    if (asm_state.aout_style && d.line[p] == '{') {
        listing_word(expr_register_list(d.line, &p, dir_parse_register));
        return;
    }
    int reg, kind, defined;
    uint32_t value = expr_operand_value(d.line, &p, &reg, &kind, 0, &defined);
    if (asm_state.line_error) return;
    listing_word(value);
    asm_symbol *s = sym_find(d.label_length, d.label, 0);
    // A symbol already settled keeps its value. The rest is for names whose value could not be
    // fixed earlier and is known now.
    if (!s || (s->flags & SYM_SETTLED)) return;
    uint32_t vkind = kind == VK_CONSTANT ? SYM_VKIND_ABSOLUTE
                     : kind == VK_REGREL ? SYM_VKIND_REGREL
                                         : SYM_VKIND_RELATIVE;
    // The value kind and base register are packed fields of the flags, so the old bits must be
    // cleared before new ones are or-ed in.
    s->flags &= ~(SYM_VKIND_MASK | SYM_BASE_MASK);
    s->flags |= (vkind << SYM_VKIND_SHIFT) | SYM_DEFINED | SYM_SETTLED;
    if (kind == VK_REGREL) s->flags |= uint32_t(reg & 0xF) << SYM_BASE_SHIFT;
    s->value = value;
    s->size = 0;
}

void p2_area(DirectiveLine &d) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) return;
    asm_symbol *s = sym_find_or_add_label(name.length, name.text, 0);
    // The pending literals belong to the area being left, so they are dumped before
    // code_begin_area makes another one current.
    if (asm_state.area) literal_pool_dump();
    code_begin_area(s, 0, 0);
    asm_state.location = 0;
    // Reads the attributes of the area just opened, so it has to follow code_begin_area.
    asm_state.code_allowed = asm_state.area && (asm_state.area->attributes & AREA_ATTR_CODE);
    local_label_scope(s);
    dir_skip_to_statement_end(d);
}

void p2_import(DirectiveLine &d) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) return;
    dir_skip_to_statement_end(d);
    asm_symbol *s = sym_find(name.length, name.text, 0);
    // SYM_WRITTEN makes a repeated import harmless, and a name that is also exported gets its
    // entry from p2_export.
    if (!s || sym_kind(s) != SYM_KIND_IMPORT || (s->flags & (SYM_WRITTEN | SYM_EXPORT))) return;
    code_add_symbol_entry(s);
    s->flags |= SYM_WRITTEN;
}

void p2_export(DirectiveLine &d) {
    int &p = d.position;
    for (;;) {
        asm_counted name;
        if (!dir_name_operand(d.line, &p, &name)) return;
        skip_attributes(d.line, &p);
        asm_symbol *s = sym_find(name.length, name.text, 0);
        if (s) {
            const bool defined = (s->flags & SYM_DEFINED) != 0;
            const bool settled = (s->flags & SYM_SETTLED) != 0;
            const bool strong_import = sym_kind(s) == SYM_KIND_IMPORT && (s->flags & SYM_STRONG);
            // In a.out style only a name that is defined but not settled is refused, so an
            // undefined one passes. Otherwise the name must be both defined and settled, unless it
            // is a strong import.
            const bool refused = asm_state.aout_style ? (defined && !settled) : !(defined && settled) && !strong_import;
            if (refused) {
                report_error(DIAG_ERROR, "errors_UnDefExp", int(name.length), name.text);
                return;
            }
            // A name exported twice, or already given an entry by another directive, is not added
            // again.
            if (!(s->flags & SYM_WRITTEN)) {
                code_add_symbol(s, s->name_length, s->name, 1, 0);
                s->flags |= SYM_WRITTEN;
            }
        }
        if (!dir_comma(d.line, &p)) return;
    }
}

void p2_strong(DirectiveLine &d) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) return;
    asm_symbol *s = sym_find(name.length, name.text, 0);
    if (!s) return;
    // Written in place: a strong definition at the location.
    s->flags = (s->flags & ~(SYM_KIND_MASK | SYM_VKIND_MASK)) | SYM_STRONG | SYM_DEFINED | SYM_SETTLED;
    // The symbol takes the area and location current at this statement, replacing any it had
    // before.
    s->area_number = asm_state.area_number;
    s->value = asm_state.location;
    code_add_symbol(s, s->name_length, s->name, 1, 0);
    s->flags |= SYM_WRITTEN;
}

// Serves both LEAF and KEEP with a name. It passes 0 where p2_export passes 1 to code_add_symbol,
// and leaves exported names alone.
void p2_leaf(DirectiveLine &d) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) return;
    asm_symbol *s = sym_find(name.length, name.text, 0);
    if (!s || !(s->flags & SYM_DEFINED)) {
        report_error(DIAG_ERROR, "errors_UnDefExp", int(name.length), name.text);
        return;
    }
    if (s->flags & (SYM_WRITTEN | SYM_EXPORT)) return;
    code_add_symbol(s, s->name_length, s->name, 0, 0);
    s->flags |= SYM_WRITTEN;
}

void p2_variable(DirectiveLine &d, int local, uint32_t type) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) return;
    if (local) {
        // Each expansion of pass 2 has its frame again; pass 1 reported the errors.
        if (asm_state.macro_depth <= 0) return;
        if (type == SYM_VTYPE_ARITH) macro_local_declare_arithmetic(name.length, name.text);
        else if (type == SYM_VTYPE_LOGICAL) macro_local_declare_logical(name.length, name.text);
        else macro_local_declare_string(name.length, name.text);
        return;
    }
    asm_symbol *s = type == SYM_VTYPE_ARITH     ? sym_find_global_arithmetic(name.length, name.text)
                    : type == SYM_VTYPE_LOGICAL ? sym_find_global_logical(name.length, name.text)
                                                : sym_find_global_string(name.length, name.text);
    if (!s) return;
    // The declaration puts the global back to its starting value, so statements after it in pass 2
    // do not see a value assigned earlier.
    s->value = 0;
    if (type == SYM_VTYPE_STRING) sym_set_string(s, 0, "");
    s->flags |= SYM_DECLARED;
}

void p2_opt(DirectiveLine &d) {
    int defined;
    uint32_t n = expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return;
    uint32_t &f = asm_state.listing_flags_next;
    // The switches are two-bit fields: 1 turns the option on, 2 turns it off, and 0 or 3 leaves it
    // as it was.
    if ((n & 3) == 1) f |= LISTING_ON;
    else if ((n & 3) == 2) f &= ~LISTING_ON;
    // Tests the flags in force now, not the ones being prepared in listing_flags_next, so "on" and
    // "new page" in one operand give no page break if the listing was off.
    if ((n & 4) && (asm_state.listing_flags & LISTING_ON)) listing_new_page();
    if (n & 8) asm_state.line_number = 0;
    // Each pair gives the position of a two-bit field in the operand and the flag bit it drives.
    // Operand 0x10 has 1 in the field at shift 4 and sets bit 2; 0x20 has 2 there and clears it.
    static const struct { int shift, flag; } pairs[] = {{4, 2}, {6, 3}, {8, 4}, {12, 1}, {14, 5}, {16, 6}};
    for (const auto &pr : pairs) {
        uint32_t two = (n >> pr.shift) & 3;
        if (two == 1) f |= 1u << pr.flag;
        else if (two == 2) f &= ~(1u << pr.flag);
    }
}

void p2_info(DirectiveLine &d, AsmDiagLevel level) {
    // Called first so that the source line is listed ahead of the message it produces.
    asm_dispatch.listing_line();
    int defined;
    // The number is parsed only to step over it; its value is not used in this pass.
    expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return;
    if (d.line[d.position] == ',') ++d.position;
    asm_counted text;
    expr_string(d.line, &d.position, &defined, &text);
    if (asm_state.line_error) return;
    report_error(level, "pdir_mnoteLine", int(text.length), text.text);
    if (level == DIAG_INFO) report_error(DIAG_INFO, "blankline");
}

void p2_aout_in_place(DirectiveLine &d) {
    switch (d.aout_code) {
    case 1: asm_state.listing_flags_next &= ~LISTING_VARIABLES; break;
    case 2: asm_state.listing_flags_next |= LISTING_VARIABLES; break;
    case 4:
        if (asm_state.listing_flags & LISTING_ON) listing_new_page();
        break;
    case 5:  // text
    case 6:  // data
    case 7:  // bss
        // Codes 5, 6 and 7 become segments 0, 1 and 2, the numbering that in_noinit and
        // aout_data_word test.
        dir_switch_segment(d.aout_code - 5);
        break;
    case 20:
    case 21: {
        asm_counted text;
        int defined;
        expr_string(d.line, &d.position, &defined, &text);
        if (asm_state.line_error) return;
        code_emit_bytes(text.text, text.length);
        // Code 21 ends the string with a zero byte and code 20 does not, so "ab" takes three bytes
        // or two.
        if (d.aout_code == 21) code_emit_byte(0);
        break;
    }
    default: dir_skip_to_statement_end(d); break;
    }
}

// Pass 2's column of the directive rows.
void pass2_if(DirectiveStep &s) { dir_if(s.d); }
void pass2_else(DirectiveStep &) { dir_else(); }
void pass2_endif(DirectiveStep &) { dir_endif(); }
void pass2_while(DirectiveStep &s) { dir_while(s.d); }
void pass2_wend(DirectiveStep &) { getdir_wend(); }
void pass2_info_char(DirectiveStep &s) { p2_info(s.d, DIAG_INFO); }
void pass2_info(DirectiveStep &s) { p2_info(s.d, DIAG_INFO_POS); }
void pass2_field(DirectiveStep &s) {
    int defined;
    uint32_t n = expr_constant(s.d.line, &s.d.position, 0, &defined);
    if (asm_state.line_error) return;
    // The counter is listed before it grows, so the listing shows the field's own offset: with the
    // counter at 8, a field of 4 lists 8 and leaves 12.
    listing_word(asm_state.map_counter);
    asm_state.map_counter += n;
}
void pass2_equ(DirectiveStep &s) { p2_equ(s.d); }
void pass2_dcb(DirectiveStep &s) { emit_dcb(s.d); }
void pass2_space(DirectiveStep &s) { emit_space(s.d); }
void pass2_dcd(DirectiveStep &s) { emit_dcd(s.d, 0); }
void pass2_dcdu(DirectiveStep &s) { emit_dcd(s.d, 1); }
void pass2_dcw(DirectiveStep &s) { emit_dcw(s.d, 0); }
void pass2_dcwu(DirectiveStep &s) { emit_dcw(s.d, 1); }
void pass2_dcfs(DirectiveStep &s) { emit_dcf(s.d, 0, 0); }
void pass2_dcfsu(DirectiveStep &s) { emit_dcf(s.d, 0, 1); }
void pass2_dcfd(DirectiveStep &s) { emit_dcf(s.d, 1, 0); }
void pass2_dcfdu(DirectiveStep &s) { emit_dcf(s.d, 1, 1); }
void pass2_map(DirectiveStep &s) { dir_map(s.d); }
void pass2_end(DirectiveStep &s) {
    *s.end_flag = 1;
    s.result = 0;
}
void pass2_lnk(DirectiveStep &s) {
    dir_link_name(s.d, s.link_name);
    *s.link_request = 1;
    s.result = 0;
}
void pass2_get(DirectiveStep &s) {
    getdir_get(s.d.line, &s.d.position);
    s.result = 0;
}
void pass2_incbin(DirectiveStep &s) { getdir_incbin_emit(s.d.line, &s.d.position); }
void pass2_opt(DirectiveStep &s) { p2_opt(s.d); }
void pass2_title(DirectiveStep &s) { dir_title(s.d); }
// RN, FN, CN, CP: the number is listed; pass 1 defined the name.
void pass2_register(DirectiveStep &s) {
    int defined;
    uint32_t n = expr_constant(s.d.line, &s.d.position, 0, &defined);
    if (!asm_state.line_error) listing_register(n);
}
void pass2_macro(DirectiveStep &s) {
    // Pass 2 steps over the whole definition and does not store it again. The zero result below
    // makes p2dir_process omit its end-of-statement step.
    macro_skip_definition();
    s.result = 0;
}
void pass2_mexit(DirectiveStep &s) {
    getdir_mexitdir();
    s.result = 0;
}
void pass2_mend(DirectiveStep &s) {
    getdir_menddir();
    s.result = 0;
}
void pass2_gbla(DirectiveStep &s) { p2_variable(s.d, 0, SYM_VTYPE_ARITH); }
void pass2_gbll(DirectiveStep &s) { p2_variable(s.d, 0, SYM_VTYPE_LOGICAL); }
void pass2_gbls(DirectiveStep &s) { p2_variable(s.d, 0, SYM_VTYPE_STRING); }
void pass2_lcla(DirectiveStep &s) { p2_variable(s.d, 1, SYM_VTYPE_ARITH); }
void pass2_lcll(DirectiveStep &s) { p2_variable(s.d, 1, SYM_VTYPE_LOGICAL); }
void pass2_lcls(DirectiveStep &s) { p2_variable(s.d, 1, SYM_VTYPE_STRING); }
void pass2_seta(DirectiveStep &s) { dir_set(s.d, SYM_VTYPE_ARITH, 0); }
void pass2_setl(DirectiveStep &s) { dir_set(s.d, SYM_VTYPE_LOGICAL, 0); }
void pass2_sets(DirectiveStep &s) { dir_set(s.d, SYM_VTYPE_STRING, 0); }
void pass2_assert(DirectiveStep &s) {
    int defined;
    uint32_t v = expr_logical(s.d.line, &s.d.position, 0, &defined);
    // An expression that failed to evaluate is not also reported as a false assertion.
    if (!asm_state.line_error && !v) report_error(DIAG_ERROR, "p1dir_p1dir_assert_failed");
}
void pass2_rout(DirectiveStep &s) {
    DirectiveLine &d = s.d;
    // Padding to the instruction size comes first, 2 or 4 bytes by the current mode, which
    // pass2_code sets.
    pad_to(asm_state.quill ? 2 : 4);
    // A ROUT without a label opens a scope with no name.
    local_label_scope(d.has_label ? sym_find(d.label_length, d.label, 0) : nullptr);
}
void pass2_align(DirectiveStep &s) {
    uint32_t align, offset;
    if (!dir_align_operands(s.d, &align, &offset)) return;
    // Finds the next location equal to offset modulo align. For align 8, offset 2 and location 5
    // it emits 5 bytes and ends at 10.
    emit_zeros((offset - asm_state.location) & (align - 1));
    // The label entry is made here, after the padding, for the cases aout_label_after picks;
    // p2_act handles those that come before the action.
    if (aout_label_after(s.d)) label_entry(s.d);
}
void pass2_ltorg(DirectiveStep &) { literal_pool_dump(); }
void pass2_area(DirectiveStep &s) { p2_area(s.d); }
void pass2_import(DirectiveStep &s) { p2_import(s.d); }
void pass2_export(DirectiveStep &s) { p2_export(s.d); }
void pass2_strong(DirectiveStep &s) { p2_strong(s.d); }
void pass2_keep(DirectiveStep &s) {
    int q = s.d.position;
    // KEEP without a name does nothing here.
    if (!dir_at_statement_end(s.d.line, q)) p2_leaf(s.d);
}
void pass2_leaf(DirectiveStep &s) { p2_leaf(s.d); }
void pass2_rlist(DirectiveStep &s) {
    lex_skip_blanks(s.d.line, &s.d.position);
    const uint32_t mask = expr_register_list(s.d.line, &s.d.position, dir_parse_register);
    if (!asm_state.line_error) listing_word(mask);
}
void pass2_code(DirectiveStep &s) {
    // The mode must change before pad_to, which aligns for the new instruction size; the mapping
    // symbol then follows the padding.
    asm_state.quill = s.d.code == DIR_CODE16;
    pad_to(asm_state.quill ? 2 : 4);
    if (asm_state.area) code_add_mapping_symbol(STRING_OFFSET_MAPPING);
}
// NOFP, ENTRY, AOUT, TEV, DATA: nothing in pass 2.
void pass2_skip(DirectiveStep &s) { dir_skip_to_statement_end(s.d); }

// DIRECTIVE_ROWS carries a handler for each pass; this expansion keeps the code and the pass-2
// handler and drops the other.
#define PASS2_ROW(code, pass1, pass2) {code, pass2},
constexpr DirectivePassRow pass2_rows[] = {DIRECTIVE_ROWS(PASS2_ROW)};
#undef PASS2_ROW
constexpr auto pass2_actions = directive_actions(pass2_rows);

// 0 when the action has ended the line itself (no end-of-statement step).
int p2_act(DirectiveStep &s) {
    // In-place directives are told apart by aout_code, not by code, so they must branch off before
    // the table lookup.
    if (s.d.in_place) {
        p2_aout_in_place(s.d);
        return 1;
    }
    if (aout_label_before(s.d)) label_entry(s.d);
    // A code with no pass-2 handler yields null and falls through to skipping its operands.
    if (DirectiveAction action = directive_action(pass2_actions, s.d.code)) action(s);
    else pass2_skip(s);
    return s.result;
}

}  // namespace

int p2dir_process(asm_statement *st, int *link_request, int *end_flag, char *link_name) {
    if (directive_word_refused(st)) return 0;
    DirectiveLine d{};
    int r = directive_recognise(st, &d);
    if (r == DIRECTIVE_NONE) return 0;
    // The line was used up during recognition, so it counts as handled although no action runs.
    if (r == DIRECTIVE_CONSUMED) return 1;
    item_emitted = 0;
    if (!d.in_place) listing_directive(d.code);
    // The result starts at 1, so only handlers that end the line themselves need to set it to 0.
    DirectiveStep step{d, link_request, end_flag, link_name, 0, 1};
    int stepped = p2_act(step);
    if (stepped && asm_state.stop_state == STOP_RUNNING) lex_skip_blanks(d.line, &d.position);
    // Recorded after the blanks are skipped, so it marks the first character the directive did not
    // use.
    asm_state.directive_end = d.position;
    // A data directive followed by ";=" states what it must have emitted.
    if (stepped && item_emitted && asm_state.selftest && !asm_state.aout_style && !asm_state.line_error &&
        d.line[d.position] == ';' && d.line[d.position + 1] == '=')
        selftest_check_word(d.line, d.position, last_item);
    return 1;
}
