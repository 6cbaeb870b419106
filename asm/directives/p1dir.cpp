// Pass-1 directives: define labels and constants, size data so the
// location counter advances exactly as pass 2 will emit, open areas,
// record imports, exports and attributes, and run the conditional and
// variable language.
#include "fpio.h"
#include "p1dir.h"

#include <cctype>
#include <cstring>

#include "asm_state.h"
#include "condasm.h"
#include "diag.h"
#include "directive_rows.h"
#include "directives.h"
#include "expr.h"
#include "getdir.h"
#include "lexer.h"
#include "lines.h"
#include "listing.h"
#include "literals.h"
#include "local_label.h"
#include "macro.h"
#include "object_output.h"
#include "run_settings.h"
#include "symbols.h"

namespace {

// Which area uses each base register (BASED areas).
int based_area_of_register[16];

// Pairs one bit of the attribute-name table with the bits it adds to an area's attribute word, so
// that p1_area can look names up by bit.
struct AreaAttribute {
    uint32_t bit;        // in the attribute-name table
    uint32_t attribute;  // in the area's attribute word
};
// A row with attribute 0 adds nothing by itself, but its bit still reaches the names mask in
// p1_area, where the clash test and the read-write override look at it. The 0x8 row sets two bits
// at once, so a code area is read-only unless 0x4000 is named too.
const AreaAttribute area_attribute_words[] = {
    {0x1, AREA_ATTR_ABSOLUTE},
    {0x2, 0},
    {0x4, AREA_ATTR_PIC},
    {0x8, uint32_t(AREA_ATTR_CODE) | AREA_ATTR_READONLY},
    {0x10, 0},
    {0x20, AREA_ATTR_READONLY},
    {0x40, AREA_ATTR_COMDEF},
    {0x80, AREA_ATTR_COMMON},
    {0x100, AREA_ATTR_NOINIT},
    {0x200, AREA_ATTR_PCS32},
    {0x400, AREA_ATTR_REENTRANT},
    {0x800, AREA_ATTR_BASED},
    {0x1000, AREA_ATTR_HALFWORD},
    {0x2000, AREA_ATTR_INTERWORK},
    {0x4000, 0},
};

// Needs align to be a power of two, since the mask is built from align - 1. At location 5 with
// align 4 it gives (5 + 3) & ~3 = 8; align 1 leaves the location as it was, which the unaligned
// data directives count on.
void round_location(uint32_t align) { asm_state.location = (asm_state.location + align - 1) & ~(align - 1); }

// Adds the symbol to the object when all local symbols are to be kept. The index test stops a
// symbol that already has its place from being added a second time; null is accepted because
// callers pass on a lookup result.
void keep_if_all_kept(asm_symbol *s) {
    if (s && asm_state.keep_local_symbols && s->object_index == SYM_NO_INDEX) code_add_string(s);
}

// Defines the line's label, if it has one, and returns its symbol so that the caller can fill in
// the size. Null means no label or a refused definition, so callers test it first. Call it after
// rounding and before the location advances, or the label misses the start of its data.
asm_symbol *define_L(DirectiveLine &d) {
    if (!d.has_label) return nullptr;
    if (p1dir_define_label(d.label_length, d.label)) return nullptr;
    asm_symbol *s = sym_find(d.label_length, d.label, 0);
    keep_if_all_kept(s);
    return s;
}

// ---- Data sizing.

void size_dcb(DirectiveLine &d) {
    // The label comes before the operands are sized, so that it stands for the first byte.
    asm_symbol *s = define_L(d);
    const uint32_t start = asm_state.location;
    int &p = d.position;
    do {
        int kind;
        uint32_t value;
        asm_counted text;
        // A string counts its length and any other operand one byte: the operands "abc",0 advance
        // the location by 3 + 1 = 4.
        expr_string_or_constant(d.line, &p, 1, &kind, &value, &text);
        if (asm_state.line_error) break;
        asm_state.location += kind == VK_STRING ? text.length : 1;
    } while (dir_comma(d.line, &p));
    // Reached after a bad operand as well; the size then covers the operands counted before it.
    if (s) s->size = asm_state.location - start;
}

// Sizes a list of items of equal width: each is the width in bytes, align the rounding done first,
// and fp selects floating-point operands. Two four-byte values at location 6 round to 8, put the
// label there, and leave location 16 and size 8.
void size_words(DirectiveLine &d, uint32_t align, uint32_t each, int fp) {
    // Rounding has to come before the label is defined; otherwise the label would name the padding
    // and not the first item.
    round_location(align);
    asm_symbol *s = define_L(d);
    const uint32_t start = asm_state.location;
    int &p = d.position;
    do {
        lex_skip_blanks(d.line, &p);
        if (fp) {
            uint32_t first, second;
            // The two words read are dropped, because this pass needs just the width. The call
            // still has to be made: it moves the position past the number and finds malformed or
            // overflowing ones.
            int r = fpio_read(d.line, &p, each == 8, &first, &second);
            if (r == FPIO_OVERFLOW) report_error(DIAG_ERROR, "errors_FPOver");
            else if (r == FPIO_NO_NUMBER) report_error(DIAG_ERROR, "errors_FPNoNum");
        } else {
            int defined;
            // The value and the defined flag are both ignored here, so an operand whose value is
            // not known yet still takes up its full width.
            if (each == 4) expr_data_word(d.line, &p, 1, &defined);
            else expr_constant(d.line, &p, 1, &defined);
        }
        // Leaves before the failing item is counted.
        if (asm_state.line_error) break;
        asm_state.location += each;
    } while (dir_comma(d.line, &p));
    if (s) s->size = asm_state.location - start;
}

void size_space(DirectiveLine &d) {
    // The label is defined even when the size operand then proves bad; in that case its size is
    // not set and the location stays put.
    asm_symbol *s = define_L(d);
    uint32_t n;
    if (!dir_space_operand(d, &n)) return;
    asm_state.location += n;
    if (s) s->size = n;
}

}  // namespace

// Reads the byte count of a space directive. Returns 1 when the count can be added to the location
// without wrapping, 0 after an error; on 0 the value in size must not be used.
int dir_space_operand(DirectiveLine &d, uint32_t *size) {
    int defined;
    *size = expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return 0;
    // A negative size, or one running past the end of the address space,
    // would reserve gigabytes.
    if (int32_t(*size) < 0 || *size > UINT32_MAX - asm_state.location) {
        // The sign test caps the size at 0x7FFFFFFF, and the second test lowers that cap once the
        // location is past 0x80000000: at 0x90000000 the largest size accepted is 0x6FFFFFFF.
        report_error(DIAG_ERROR, "errors_ImmValRange", int32_t(*size));
        return 0;
    }
    return 1;
}

// ALIGN operands of both passes: 1 with the alignment and offset.
int dir_align_operands(DirectiveLine &d, uint32_t *align, uint32_t *offset) {
    int &p = d.position;
    int defined = 1;
    *offset = 0;
    // In this style the alignment is fixed at 4 and the one optional operand is the offset, not
    // the alignment.
    if (asm_state.aout_style) {
        *align = 4;
        if (!dir_at_statement_end(d.line, p)) {
            *offset = expr_constant(d.line, &p, 0, &defined);
            if (asm_state.line_error) return 0;
            // The comparison is unsigned, so a negative offset is refused here as well.
            if (*offset > 3) {
                report_error(DIAG_ERROR, "errors_BadAlign");
                return 0;
            }
        }
        return 1;
    }
    *align = 4;
    // Without operands the result is alignment 4, offset 0.
    if (dir_at_statement_end(d.line, p)) return 1;
    *align = expr_constant(d.line, &p, 0, &defined);
    if (asm_state.line_error) return 0;
    // A power of two has a single bit set, so n & (n - 1) is 0; for 12 it is 12 & 11 = 8 and the
    // operand is refused. Zero needs its own test because it would pass the mask test. pass1_align
    // relies on this when it masks with align - 1.
    if (*align == 0 || (*align & (*align - 1))) {
        report_error(DIAG_ERROR, "errors_BadAlign");
        return 0;
    }
    // The offset is not range-checked in this style; pass1_align reduces it modulo the alignment.
    if (dir_comma(d.line, &p)) {
        *offset = expr_constant(d.line, &p, 0, &defined);
        if (asm_state.line_error) return 0;
    }
    return 1;
}

namespace {

// ---- Structures.

void p1_if(DirectiveLine &d) {
    // The record keeps the state from before the IF, which ELSE consults and ENDIF restores. It is
    // pushed before the condition is evaluated, so that a false or faulty condition still leaves a
    // record for the matching ENDIF.
    condasm_record r;
    r.type = COND_IF;
    r.if_block.assembling_before = asm_state.assembling;
    r.if_block.listing_flags_before = asm_state.listing_flags;
    if (!condasm_push(r)) return;
    // Inside a skipped block the condition is not evaluated, as it may use names that were never
    // defined. The operand is stepped over so that run_pass1 does not take it for trailing text.
    if (!asm_state.assembling) {
        while (d.line[d.position] && d.line[d.position] != CR) ++d.position;
        return;
    }
    int defined;
    uint32_t v = expr_logical(d.line, &d.position, 0, &defined);
    // A condition that failed to evaluate counts as false. The terse setting also turns listing
    // off, through the flags for the next line, so the flags of the IF line itself stay as they
    // are.
    if (!v || asm_state.line_error) {
        asm_state.assembling = 0;
        if (asm_state.terse) asm_state.listing_flags_next &= ~LISTING_ON;
    }
}

// Pops the IF record of ELSE and ENDIF; 0 after a structure error.
int pop_if(condasm_record *r) {
    // On success the record is off the stack and its copy is in r; p1_else has to put it back,
    // p1_endif does not. Each failure also sets the stop state, since the nesting can no longer be
    // relied on.
    if (!condasm_top(r)) {
        report_error(DIAG_ERROR, "errors_StructErr");
        asm_state.stop_state = STOP_STRUCTURE_ERROR;
        return 0;
    }
    condasm_pop(r);
    if (r->type != COND_IF) {
        // A WHILE record is dropped here, while a record of another type, such as that of a macro
        // expansion, goes back on the stack.
        if (r->type != COND_WHILE) condasm_push(*r);
        report_error(DIAG_ERROR, "errors_StructErr");
        asm_state.stop_state = STOP_STRUCTURE_ERROR;
        return 0;
    }
    return 1;
}

// Pops the IF record to check and read it, then pushes it back unchanged, because ENDIF still
// needs the state from before the IF.
void p1_else() {
    condasm_record r;
    if (!pop_if(&r)) return;
    condasm_push(r);
    // Assembling at this point means the IF part was taken, so the ELSE part is skipped.
    if (asm_state.assembling) {
        asm_state.assembling = 0;
        if (asm_state.terse) asm_state.listing_flags_next &= ~LISTING_ON;
    } else if (r.if_block.assembling_before) {
        // Reached only when the code around the IF was being assembled. For an IF nested in a
        // skipped block assembling_before is 0, and both of its halves stay skipped.
        asm_state.assembling = 1;
        asm_state.listing_flags_next = r.if_block.listing_flags_before;
    }
}

void p1_endif() {
    condasm_record r;
    if (!pop_if(&r)) return;
    // Restores the state from before the IF whichever half was taken, so a nested block in skipped
    // code ends still skipped.
    asm_state.assembling = r.if_block.assembling_before;
    asm_state.listing_flags_next = r.if_block.listing_flags_before;
}

}  // namespace

// WHILE of both passes.
void dir_while(DirectiveLine &d) {
    // Saves where the loop starts along with the assembling and listing state, then evaluates the
    // condition once. The position saved is that of the WHILE line itself, so going back to it
    // meets the condition again.
    condasm_record r;
    r.type = COND_WHILE;
    r.while_loop.line_before = asm_state.line_number - 1;
    // A macro body is read from memory whatever the file's mode.
    const bool memory = asm_state.macro_depth > 0 || asm_state.source_mode == SOURCE_MEMORY;
    r.while_loop.in_memory = memory;
    // Just one of the two positions is meaningful, as in_memory tells; the other is set to null or
    // 0.
    r.while_loop.memory_line = memory ? asm_state.mem_line_start : nullptr;
    r.while_loop.stream_line = memory ? 0 : asm_state.stream_line_offset;
    r.while_loop.assembling = asm_state.assembling;
    r.while_loop.listing_flags = asm_state.listing_flags;
    // Pushed even while skipping, so that nested loops keep their records balanced.
    if (!condasm_push(r)) return;
    if (!asm_state.assembling) {
        while (d.line[d.position] && d.line[d.position] != CR) ++d.position;
        return;
    }
    int defined;
    uint32_t v = expr_logical(d.line, &d.position, 0, &defined);
    // As with IF, a condition in error counts as false, and the body is skipped.
    if (!v || asm_state.line_error) {
        asm_state.assembling = 0;
        if (asm_state.terse) asm_state.listing_flags_next &= ~LISTING_ON;
    }
}

// These three give other source files the same IF, ELSE and ENDIF handling; the p1_ functions have
// internal linkage and cannot be called from there.
void dir_if(DirectiveLine &d) { p1_if(d); }
void dir_else() { p1_else(); }
void dir_endif() { p1_endif(); }

namespace {

// ---- Symbols.

void p1_equ(DirectiveLine &d) {
    // Gives the label the value of an expression or, in a.out style, of a register list in braces.
    // The operand is parsed before a missing symbol is created, so a line in error adds no symbol
    // through this function.
    asm_symbol *s = sym_find(d.label_length, d.label, 0);
    // A defined import passes this test because p1_strong marks its symbols as defined; the next
    // test then decides by the strong flag.
    if (s && (s->flags & SYM_DEFINED) && sym_kind(s) != SYM_KIND_IMPORT) {
        report_error(DIAG_ERROR, "errors_MulDefSym", int(d.label_length), d.label);
        return;
    }
    // Besides an ordinary label, only an import marked strong may be given a value here. A plain
    // import ends with this error.
    if (s && sym_kind(s) != SYM_KIND_LABEL && !(sym_kind(s) == SYM_KIND_IMPORT && (s->flags & SYM_STRONG))) {
        report_error(DIAG_ERROR, "errors_BadSymType");
        return;
    }
    int &p = d.position;
    lex_skip_blanks(d.line, &p);
    if (asm_state.aout_style && d.line[p] == '{') {
        uint32_t mask = expr_register_list(d.line, &p, dir_parse_register);
        if (asm_state.line_error) return;
        if (!s) s = sym_create(d.label_length, d.label);
        // The old kind bits are cleared first because the new ones are OR-ed in; without that, a
        // strong import would keep its import kind.
        s->flags = (s->flags & ~(SYM_KIND_MASK | SYM_VKIND_MASK)) | (SYM_VKIND_REGLIST << SYM_VKIND_SHIFT) |
                   SYM_DEFINED | SYM_SETTLED;
        s->reglist = 1;
        s->value = mask;
        return;
    }
    int reg, kind, defined;
    uint32_t value = expr_operand_value(d.line, &p, &reg, &kind, 1, &defined);
    if (asm_state.line_error) return;
    if (!s) s = sym_find_or_add_label(d.label_length, d.label, 0);
    s->flags &= ~(SYM_KIND_MASK | SYM_VKIND_MASK | SYM_BASE_MASK);
    occur_note_definition(s);
    s->area_number = asm_state.area_number;
    s->size = 0;
    // When the value is not known yet, the symbol is marked defined but not settled and its value
    // is left alone. The defined flag is enough to make a second EQU of the name fail in this
    // pass.
    if (!defined) {
        s->flags |= SYM_DEFINED;
        return;
    }
    // A constant gives an absolute symbol, a register-relative operand one tied to its base
    // register, and anything else a symbol relative to the area.
    uint32_t vkind = kind == VK_CONSTANT ? SYM_VKIND_ABSOLUTE
                     : kind == VK_REGREL ? SYM_VKIND_REGREL
                                         : SYM_VKIND_RELATIVE;
    s->flags |= (vkind << SYM_VKIND_SHIFT) | SYM_DEFINED | SYM_SETTLED;
    // The base register is packed into four bits of the flags, which were cleared above.
    if (kind == VK_REGREL) s->flags |= uint32_t(reg & 0xF) << SYM_BASE_SHIFT;
    s->value = value;
}

// Shared by the four register-naming directives, which differ only in the class they pass.
void p1_register_name(DirectiveLine &d, int reg_class) {
    int defined;
    uint32_t n = expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return;
    // Unsigned, so negative numbers are refused together with those above 15.
    if (n >= 16) {
        report_error(DIAG_ERROR, "errors_RegRange");
        return;
    }
    // The label arrives as a pointer and a length, while sym_define_register gets no length, so a
    // terminated copy is made.
    char name[LINE_BUFFER_SIZE];
    std::memcpy(name, d.label, d.label_length);
    name[d.label_length] = 0;
    sym_define_register(name, reg_class, int(n));
}

void p1_rlist(DirectiveLine &d) {
    lex_skip_blanks(d.line, &d.position);
    uint32_t mask = expr_register_list(d.line, &d.position, dir_parse_register);
    if (asm_state.line_error) return;
    // Any existing symbol of that name is refused, even one that has merely been mentioned: the
    // name has to be introduced as a register list before its first use.
    if (sym_find(d.label_length, d.label, 0)) {
        report_error(DIAG_ERROR, "errors_TooLateRegList");
        return;
    }
    asm_symbol *s = sym_create(d.label_length, d.label);
    s->flags |= (SYM_VKIND_REGLIST << SYM_VKIND_SHIFT) | SYM_DEFINED | SYM_SETTLED;
    s->reglist = 1;
    s->value = mask;
}

}  // namespace

// MAP of both passes.
void dir_map(DirectiveLine &d) {
    // Sets the counter from which FIELD hands out values, and what those values are relative to:
    // nothing, a register, or the program when the operand is an address.
    int kind, defined, quill;
    uint32_t value = expr_constant_or_address(d.line, &d.position, &kind, 0, &defined, &quill);
    if (asm_state.line_error) return;
    // Cleared on each MAP, so that a base from an earlier one does not carry over to a map without
    // a base.
    asm_state.map_based = 0;
    asm_state.map_base_register = 0;
    if (kind == VK_ADDRESS) {
        if (!asm_state.area && asm_state.pass == 1) {
            report_error(DIAG_ERROR, "errors_ADirMissing");
            return;
        }
        asm_state.map_based = 1;
        // The program counter serves as the mark for an address-based map; p1_field tests for it
        // and makes such fields area-relative instead of register-relative.
        asm_state.map_base_register = REG_PC;
    } else if (dir_comma(d.line, &d.position)) {
        // A constant may be followed by a comma and a base register. If that register cannot be
        // parsed, the counter keeps its previous value.
        int reg = dir_parse_register(d.line, &d.position);
        if (reg < 0) return;
        asm_state.map_based = 1;
        asm_state.map_base_register = reg;
    }
    asm_state.map_counter = value;
}

namespace {

// Gives the label the current map counter, then advances the counter by the operand. After MAP 0,
// a field of 4 gets value 0 and size 4, the next field of 2 gets value 4, and the counter ends at
// 6. Without a label it just reserves room in the map.
void p1_field(DirectiveLine &d) {
    asm_symbol *s = nullptr;
    if (d.has_label) {
        s = sym_find(d.label_length, d.label, 0);
        if (s && sym_kind(s) != SYM_KIND_LABEL) {
            report_error(DIAG_ERROR, "errors_BadSymType");
            return;
        }
        if (s && (s->flags & SYM_DEFINED)) {
            report_error(DIAG_ERROR, "errors_MulDefSym", int(d.label_length), d.label);
            return;
        }
        if (!s) s = sym_find_or_add_label(d.label_length, d.label, 0);
        occur_note_definition(s);
        // The bits are cleared so that the value kind and base register OR-ed in below are not
        // mixed with old ones.
        s->flags &= ~(SYM_VKIND_MASK | SYM_BASE_MASK);
        uint32_t vkind = SYM_VKIND_ABSOLUTE;
        if (asm_state.map_based) {
            if (asm_state.map_base_register == REG_PC) {
                vkind = SYM_VKIND_RELATIVE;
                s->area_number = asm_state.area_number;
            } else {
                vkind = SYM_VKIND_REGREL;
                s->flags |= uint32_t(asm_state.map_base_register) << SYM_BASE_SHIFT;
            }
        }
        s->flags |= (vkind << SYM_VKIND_SHIFT) | SYM_DEFINED | SYM_SETTLED;
        s->value = asm_state.map_counter;
    }
    // The size is read after the label has its value. If it is in error, the label stays defined,
    // while its size and the counter are not updated.
    int defined;
    uint32_t n = expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return;
    if (s) s->size = n;
    asm_state.map_counter += n;
}

// ---- Areas.

void p1_area(DirectiveLine &d) {
    // Reads the name and the attribute list, checks them against each other and against the
    // existing areas, and only then closes the current area and opens the new one. An error return
    // comes before the switch, so it leaves the current area open.
    const char *line = d.line;
    int &p = d.position;
    asm_counted name;
    if (!dir_name_operand(line, &p, &name)) {
        report_error(DIAG_ERROR, "errors_NoAreaName");
        return;
    }
    asm_symbol *s = sym_find_or_add_label(name.length, name.text, 0);
    // A name that is already defined cannot name an area; one that has only been referred to can.
    if (!s || (s->flags & SYM_DEFINED)) {
        report_error(DIAG_ERROR, "errors_MulDefSym", int(name.length), name.text);
        return;
    }
    // Two masks are gathered: attributes is the word for the area, names records which attribute
    // names were written. The second is needed because some names add no bit to the first. A
    // base_register of -1 means none was given.
    uint32_t alignment = 2, attributes = 0, names = 0;
    int base_register = -1;
    while (dir_comma(line, &p)) {
        // ALIGN is tried on a copy of the position, so that any other word can be read again from
        // its start by the attribute lookup.
        int q = p;
        asm_counted word;
        if (scan_symbol(line, &q, &word) && word.length == 5 && std::memcmp(word.text, "ALIGN", 5) == 0) {
            p = q;
            if (lex_skip_blanks(line, &p) != '=') {
                report_error(DIAG_ERROR, "errors_BadAttr");
                return;
            }
            ++p;
            int defined;
            uint32_t v = expr_constant(line, &p, 0, &defined);
            if (asm_state.line_error) return;
            // The default of 2 is also the smallest value accepted, and a negative one fails the
            // upper test because v is unsigned.
            if (v < 2 || v > 32) {
                report_error(DIAG_ERROR, "errors_BadAttr");
                return;
            }
            alignment = v;
            continue;
        }
        uint32_t bit = area_attribute_lookup(line, &p);
        if (!bit) {
            report_error(DIAG_ERROR, "errors_BadAttr");
            return;
        }
        names |= bit;
        for (const auto &a : area_attribute_words)
            if (a.bit == bit) attributes |= a.attribute;
        if (bit == 0x4000) attributes &= ~AREA_ATTR_READONLY;  // READWRITE
        if (bit == 0x800) {
            // This attribute is followed by its register, and a register can serve one based area
            // at a time; a nonzero entry in the table marks it as taken.
            base_register = dir_parse_register(line, &p);
            if (base_register < 0) return;
            if (based_area_of_register[base_register]) {
                report_error(DIAG_ERROR, "errors_BaseInUse");
                return;
            }
        }
    }
    // Repeated after the loop so that the order of the names does not matter: with 0x4000 first
    // and 0x8 second, the later name sets the read-only bit again and it has to be cleared here.
    if (names & 0x4000) attributes &= ~AREA_ATTR_READONLY;
    // The a.out format allows one area each for code, for uninitialised data and for other data.
    // The new area is compared with every area opened so far.
    if (asm_state.aout_format) {
        for (code_area *a = code_object_info().first_area; a; a = a->next) {
            if ((attributes & AREA_ATTR_CODE) && (a->attributes & AREA_ATTR_CODE)) {
                report_error(DIAG_ERROR, "errors_TooManyCode");
                return;
            }
            if ((attributes & AREA_ATTR_NOINIT) && (a->attributes & AREA_ATTR_NOINIT)) {
                report_error(DIAG_ERROR, "errors_TooMany0Init");
                return;
            }
            // Neither code nor uninitialised on both sides means that both are plain data.
            if (!(attributes & (AREA_ATTR_CODE | AREA_ATTR_NOINIT)) &&
                !(a->attributes & (AREA_ATTR_CODE | AREA_ATTR_NOINIT))) {
                report_error(DIAG_ERROR, "errors_TooManyData");
                return;
            }
        }
    }
    // Pairs of names that exclude each other. The test uses the name bits because 0x10 and 0x4000
    // have no bit of their own in the attribute word.
    static const struct {
        uint32_t first, second;
    } clashes[] = {
        {0x8, 0x100},  {0x8, 0x800},   {0x8, 0x10},    {0x10, 0x200},
        {0x10, 0x400}, {0x10, 0x1000}, {0x10, 0x2000}, {0x20, 0x4000},
    };
    for (const auto &c : clashes)
        if ((names & c.first) && (names & c.second)) {
            report_error(DIAG_ERROR, "errors_bad_area_attr_combination", area_attribute_name(c.first),
                         area_attribute_name(c.second));
            return;
        }
    // Literals still waiting belong to the area being left, so they are placed before
    // code_begin_area switches to the new one.
    if (asm_state.area) literal_pool_dump();
    // Code areas also take on the calling-standard settings and the current instruction mode,
    // whatever names the line gave.
    if (attributes & AREA_ATTR_CODE) {
        if (asm_state.pcs_32bit) attributes |= AREA_ATTR_PCS32;
        if (!asm_settings.pcs_swst) attributes |= AREA_ATTR_NOSWST;
        if (asm_state.quill) attributes |= AREA_ATTR_QUILL;
        if (asm_settings.pcs_interwork) attributes |= AREA_ATTR_INTERWORK;
        if (asm_state.pcs_reentrant) attributes |= AREA_ATTR_REENTRANT;
    }
    if (base_register >= 0) attributes |= uint32_t(base_register) << AREA_ATTR_BASE_SHIFT;
    // Has to come before the lines that read asm_state.area_number, which are meant to get the
    // number of the new area.
    code_begin_area(s, alignment, attributes);
    if (base_register >= 0) based_area_of_register[base_register] = int(asm_state.area_number);
    occur_note_definition(s);
    s->flags |= SYM_DEFINED | SYM_SETTLED;
    // Clearing the kind bits first leaves them at 0 for an ordinary area; just an absolute one
    // gets a kind set below.
    s->flags &= ~(SYM_VKIND_MASK | SYM_QUILL);
    if (attributes & AREA_ATTR_ABSOLUTE) s->flags |= SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT;
    if ((attributes & AREA_ATTR_CODE) && asm_state.quill) s->flags |= SYM_QUILL;
    s->area_number = asm_state.area_number;
    s->value = 0;
    // Offsets count from 0 in each new area, and the flag set next tells whether code may be
    // placed in it.
    asm_state.location = 0;
    asm_state.code_allowed = (attributes & AREA_ATTR_CODE) != 0;
    // Local labels start a fresh scope under the area's own name.
    local_label_scope(s);
}

// ---- Imports and exports.

void p1_import(DirectiveLine &d) {
    // Declares one external name with optional attributes. Importing the same name again is
    // allowed and merges the attributes.
    const char *line = d.line;
    int &p = d.position;
    asm_counted name;
    if (!dir_name_operand(line, &p, &name)) {
        report_error(DIAG_ERROR, "errors_BadImport");
        return;
    }
    uint32_t attributes = p1dir_attributes(line, &p, 0);
    if (asm_state.line_error) return;
    if (!dir_at_statement_end(line, p)) {
        report_error(DIAG_ERROR, "errors_BadIMAttr");
        return;
    }
    asm_symbol *s = sym_find(name.length, name.text, 0);
    if (!s) {
        s = sym_add_import(name.length, name.text);
    } else if (sym_kind(s) == SYM_KIND_LABEL && !(s->flags & SYM_DEFINED)) {
        // The name was used before it was imported. The existing symbol is turned into an import
        // in place, so the uses that already point to it stay valid.
        s->flags = (s->flags & ~SYM_KIND_MASK) | SYM_KIND_IMPORT;
    } else if (sym_kind(s) != SYM_KIND_IMPORT) {
        report_error(DIAG_ERROR, "errors_ImportExists", int(name.length), name.text);
        return;
    }
    if (attributes & 0x100) s->flags |= SYM_ATTR_DATA;
    if (attributes & 0x200) s->flags |= SYM_ATTR_FPREGARGS;
    if (attributes & 0x400) s->flags |= SYM_ATTR_USESSB;
    if (attributes & 0x800) s->flags |= SYM_ATTR_LEAF;
    const int weak = (attributes & 0x10) != 0;
    // For an import, value holds the weak mark. The first IMPORT sets it to 1 or 0; a later one
    // without WEAK resets it to 0, and a later weak one changes nothing, so a single non-weak
    // import is enough to make the name non-weak.
    if (s->object_index == SYM_NO_INDEX) {
        s->value = weak ? 1 : 0;
        code_add_string(s);
    } else if (!weak) {
        s->value = 0;
    }
}

// Handles a comma-separated list of names, each with its own bracketed attributes. Names before a
// faulty one stay exported.
void p1_export(DirectiveLine &d) {
    const char *line = d.line;
    int &p = d.position;
    for (;;) {
        asm_counted name;
        if (!dir_name_operand(line, &p, &name)) {
            report_error(DIAG_ERROR, "errors_BadExport");
            return;
        }
        // With the export flag set, p1dir_attributes accepts only the bracketed form, so a comma
        // here is left to separate the names.
        uint32_t attributes = p1dir_attributes(line, &p, 1);
        if (asm_state.line_error) return;
        asm_symbol *s = sym_find(name.length, name.text, 0);
        // An unknown name is created, so that EXPORT may come before the definition. With the
        // strong attribute it is created as an import instead of a label.
        if (!s)
            s = (attributes & 0x20) ? sym_add_import(name.length, name.text)
                                    : sym_find_or_add_label(name.length, name.text, 0);
        if (attributes & 0x20) s->flags |= SYM_STRONG;
        const bool strong_import = sym_kind(s) == SYM_KIND_IMPORT && (s->flags & SYM_STRONG);
        // Strong imports are let through by hand, in case dir_exportable refuses the symbol.
        if (!dir_exportable(s) && !strong_import) {
            report_error(DIAG_ERROR, "errors_BadExportType", int(name.length), name.text);
            return;
        }
        if (attributes & 0x100) s->flags |= SYM_ATTR_DATA;
        if (attributes & 0x200) s->flags |= SYM_ATTR_FPREGARGS;
        if (attributes & 0x400) s->flags |= SYM_ATTR_USESSB;
        if (attributes & 0x800) s->flags |= SYM_ATTR_LEAF;
        // The index test lets the same name be exported twice without being entered in the object
        // twice.
        if (s->object_index == SYM_NO_INDEX) code_add_string(s);
        s->flags |= SYM_EXPORT;
        if (dir_at_statement_end(line, p)) return;
        if (!dir_comma(line, &p)) {
            report_error(DIAG_ERROR, "errors_CommaMissing");
            return;
        }
    }
}

void p1_strong(DirectiveLine &d) {
    if (asm_state.aout_format) {
        report_error(DIAG_ERROR, "errors_BadStrong");
        return;
    }
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) {
        report_error(DIAG_ERROR, "errors_BadImport");
        return;
    }
    asm_symbol *s = sym_find(name.length, name.text, 0);
    // An existing symbol is acceptable only as an import not yet defined. Since the flags set
    // below include the defined one, a second STRONG for the same name ends here.
    if (s && !(sym_kind(s) == SYM_KIND_IMPORT && !(s->flags & SYM_DEFINED))) {
        report_error(DIAG_ERROR, "errors_ImportExists", int(name.length), name.text);
        return;
    }
    if (!s) s = sym_add_import(name.length, name.text);
    s->flags |= SYM_STRONG | SYM_DEFINED | SYM_WRITTEN;
    if (s->object_index == SYM_NO_INDEX) code_add_string(s);
}

// Serves KEEP and, with leaf set, LEAF. KEEP without a name turns on keeping for all labels, which
// define_L applies to those defined from then on; LEAF has no such form and reports an error.
void p1_keep(DirectiveLine &d, int leaf) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) {
        if (!leaf) {
            asm_state.keep_local_symbols = 1;
            return;
        }
        report_error(DIAG_ERROR, "errors_BadExport");
        return;
    }
    asm_symbol *s = sym_find(name.length, name.text, 0);
    // Creates the label when it is missing, so the directive may come before the definition.
    if (!s) s = sym_find_or_add_label(name.length, name.text, 0);
    if (!dir_exportable(s)) {
        report_error(DIAG_ERROR, "errors_BadExportType", int(name.length), name.text);
        return;
    }
    if (leaf) s->flags |= SYM_ATTR_LEAF;
    if (s->object_index == SYM_NO_INDEX) code_add_string(s);
}

// ---- Variables.

void p1_global(DirectiveLine &d, uint32_t type) {
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) {
        report_error(DIAG_ERROR, "errors_BadGlob");
        return;
    }
    asm_symbol *s = type == SYM_VTYPE_ARITH     ? sym_declare_global_arithmetic(name.length, name.text)
                    : type == SYM_VTYPE_LOGICAL ? sym_declare_global_logical(name.length, name.text)
                                                : sym_declare_global_string(name.length, name.text);
    // Null means the declaration was refused because of what the name already stands for.
    if (!s) {
        report_error(DIAG_ERROR, "errors_GlobExists", int(name.length), name.text);
        return;
    }
    // dir_set puts this mark on a variable it predefines; an explicit declaration in the source
    // takes it off again.
    s->flags &= ~SYM_DECLARED;
}

void p1_local(DirectiveLine &d) {
    // Local variables belong to the frame of the innermost expansion, so there must be one.
    if (asm_state.macro_depth <= 0) {
        report_error(DIAG_ERROR, "errors_LocNotAllowed");
        return;
    }
    asm_counted name;
    if (!dir_name_operand(d.line, &d.position, &name)) {
        report_error(DIAG_ERROR, "errors_BadLoc");
        return;
    }
    asm_symbol *s = d.code == DIR_LCLA   ? macro_local_declare_arithmetic(name.length, name.text)
                    : d.code == DIR_LCLL ? macro_local_declare_logical(name.length, name.text)
                                         : macro_local_declare_string(name.length, name.text);
    // Null means a local of that name exists with another type; redeclaring the same type just
    // resets it.
    if (!s) report_error(DIAG_ERROR, "errors_LocExists", int(name.length), name.text);
}

}  // namespace

// SETA, SETL, SETS of both passes; predefine creates a missing global.
void dir_set(DirectiveLine &d, uint32_t type, int predefine) {
    // Evaluates the operand first and looks the variable up afterwards. An expression in error
    // therefore leaves the variable untouched, and the new value may be computed from the old one.
    int &p = d.position;
    int defined = 1;
    uint32_t value = 0;
    asm_counted text{0, ""};
    if (type == SYM_VTYPE_ARITH) value = expr_constant(d.line, &p, 0, &defined);
    else if (type == SYM_VTYPE_LOGICAL) value = expr_logical(d.line, &p, 0, &defined);
    else expr_string(d.line, &p, &defined, &text);
    if (asm_state.line_error) return;
    asm_symbol *s = nullptr;
    // A local of the innermost expansion hides a global of the same name. The lookup is by type,
    // so a local of another type is passed over and the global is tried.
    if (asm_state.macro_depth > 0)
        s = type == SYM_VTYPE_ARITH     ? macro_local_find_arithmetic(d.label_length, d.label)
            : type == SYM_VTYPE_LOGICAL ? macro_local_find_logical(d.label_length, d.label)
                                        : macro_local_find_string(d.label_length, d.label);
    if (!s) {
        s = sym_find(d.label_length, d.label, 1);
        if (s && (sym_kind(s) != SYM_KIND_VARIABLE || sym_vtype(s) != type)) {
            report_error(DIAG_ERROR, predefine ? "errors_GlobExists" : "errors_WrongSy", int(d.label_length), d.label);
            return;
        }
        // A missing variable is created only for a predefinition; in source text it has to be
        // declared beforehand, or the next test reports it.
        if (!s && predefine) {
            s = type == SYM_VTYPE_ARITH     ? sym_declare_global_arithmetic(d.label_length, d.label)
                : type == SYM_VTYPE_LOGICAL ? sym_declare_global_logical(d.label_length, d.label)
                                            : sym_declare_global_string(d.label_length, d.label);
            s->flags |= SYM_DECLARED;
        }
        if (!s) {
            report_error(DIAG_ERROR, "errors_WrongSy", int(d.label_length), d.label);
            return;
        }
    }
    if (type == SYM_VTYPE_STRING) sym_set_string(s, text.length, text.text);
    else s->value = value;
    // The value goes into the pass-2 listing.
    if (type == SYM_VTYPE_STRING) listing_string(text.length, text.text);
    else if (type == SYM_VTYPE_LOGICAL) listing_listbool(int(value));
    else listing_word(value);
}

namespace {

void p1_opt(DirectiveLine &d) {
    int defined;
    uint32_t n = expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return;
    // Bit 3 restarts the line numbering; the bits from 4 up are read in pairs below.
    if (n & 8) asm_state.line_number = 0;
    // Each pair of bits controls one listing flag: 1 turns it on, 2 turns it off, 0 and 3 leave it
    // alone. With n = 16, (16 >> 4) & 3 = 1 sets flag 2; with n = 32 the same pair is 2 and clears
    // it.
    static const struct { int shift, flag; } pairs[] = {{4, 2}, {6, 3}, {8, 4}, {10, 0}, {12, 1}, {14, 5}, {16, 6}};
    for (const auto &pr : pairs) {
        uint32_t two = (n >> pr.shift) & 3;
        if (two == 1) asm_state.listing_flags_next |= 1u << pr.flag;
        else if (two == 2) asm_state.listing_flags_next &= ~(1u << pr.flag);
    }
}

void p1_info(DirectiveLine &d) {
    // The line is listed before its operands are read, ahead of any message this directive
    // reports.
    asm_dispatch.listing_line();
    int defined;
    uint32_t n = expr_constant(d.line, &d.position, 0, &defined);
    if (asm_state.line_error) return;
    if (!dir_comma(d.line, &d.position)) {
        report_error(DIAG_ERROR, "errors_CommaMissing");
        return;
    }
    asm_counted text;
    expr_string(d.line, &d.position, &defined, &text);
    if (asm_state.line_error) return;
    // Only a nonzero number makes the text an error in this pass; with 0 the operands are checked
    // and nothing is reported.
    if (n != 0) report_error(DIAG_ERROR, "pdir_mnoteLine", int(text.length), text.text);
}

// a.out directives handled in place.
void p1_aout_in_place(DirectiveLine &d) {
    switch (d.aout_code) {
    case 1:  // nolist
        asm_state.listing_flags_next &= ~LISTING_VARIABLES;
        break;
    case 2:  // list
        asm_state.listing_flags_next |= LISTING_VARIABLES;
        break;
    case 5:  // text
    case 6:  // data
    case 7:  // bss
        // Codes 5, 6 and 7 become segments 0, 1 and 2.
        dir_switch_segment(d.aout_code - 5);
        break;
    case 20:
    case 21: {  // ascii, asciz
        asm_counted text;
        int defined;
        expr_string(d.line, &d.position, &defined, &text);
        if (asm_state.line_error) return;
        // The second form has one more byte for the terminator: "abc" takes 3 bytes with code 20
        // and 4 with code 21.
        asm_state.location += text.length + (d.aout_code == 21 ? 1 : 0);
        break;
    }
    default:  // page, even, odd, listall, comm, extend, packed
        // These have no effect in pass 1; the operands are skipped so that the end-of-line check
        // in run_pass1 does not object to them.
        dir_skip_to_statement_end(d);
        break;
    }
}

// Pass 1's column of the directive rows.
void pass1_if(DirectiveStep &s) { p1_if(s.d); }
void pass1_else(DirectiveStep &) { p1_else(); }
void pass1_endif(DirectiveStep &) { p1_endif(); }
void pass1_while(DirectiveStep &s) { dir_while(s.d); }
void pass1_wend(DirectiveStep &) { getdir_wend(); }
// The body lines are consumed here, by defining the macro or by dropping them, so that the
// directives inside are not carried out as ordinary source. A definition within an expansion is
// fatal.
void pass1_macro(DirectiveStep &s) {
    if (asm_state.macro_depth > 0) {
        report_error(DIAG_FATAL, "p1dir_p1dir_macro_within");
    } else {
        if (asm_state.assembling) macrotyp_definemacro();
        else macro_skip_definition();
    }
    // Further lines have been read by now, so the position in the original line means nothing any
    // more. Result 2 keeps run_pass1 from checking for trailing text.
    s.d.position = 0;
    s.result = 2;
}
void pass1_mexit(DirectiveStep &) { getdir_mexitdir(); }
void pass1_mend(DirectiveStep &) { getdir_menddir(); }
void pass1_gbla(DirectiveStep &s) { p1_global(s.d, SYM_VTYPE_ARITH); }
void pass1_gbll(DirectiveStep &s) { p1_global(s.d, SYM_VTYPE_LOGICAL); }
void pass1_gbls(DirectiveStep &s) { p1_global(s.d, SYM_VTYPE_STRING); }
void pass1_local(DirectiveStep &s) { p1_local(s.d); }
void pass1_seta(DirectiveStep &s) { dir_set(s.d, SYM_VTYPE_ARITH, s.predefine); }
void pass1_setl(DirectiveStep &s) { dir_set(s.d, SYM_VTYPE_LOGICAL, s.predefine); }
void pass1_sets(DirectiveStep &s) { dir_set(s.d, SYM_VTYPE_STRING, s.predefine); }
void pass1_equ(DirectiveStep &s) { p1_equ(s.d); }
void pass1_rlist(DirectiveStep &s) { p1_rlist(s.d); }
void pass1_rn(DirectiveStep &s) { p1_register_name(s.d, SYM_RCLASS_INT); }
void pass1_fn(DirectiveStep &s) { p1_register_name(s.d, SYM_RCLASS_FP); }
void pass1_cp(DirectiveStep &s) { p1_register_name(s.d, SYM_RCLASS_CPNUM); }
void pass1_cn(DirectiveStep &s) { p1_register_name(s.d, SYM_RCLASS_CPREG); }
void pass1_map(DirectiveStep &s) { dir_map(s.d); }
void pass1_field(DirectiveStep &s) { p1_field(s.d); }
void pass1_dcb(DirectiveStep &s) { size_dcb(s.d); }
// In the rows from here on the second argument is the rounding and the third the width. The
// unaligned forms pass 1, which makes the rounding a no-op, and the eight-byte floating-point form
// is rounded to 4, not to 8.
void pass1_dcd(DirectiveStep &s) { size_words(s.d, 4, 4, 0); }
void pass1_dcdu(DirectiveStep &s) { size_words(s.d, 1, 4, 0); }
void pass1_dcw(DirectiveStep &s) { size_words(s.d, 2, 2, 0); }
void pass1_dcwu(DirectiveStep &s) { size_words(s.d, 1, 2, 0); }
void pass1_dcfs(DirectiveStep &s) { size_words(s.d, 4, 4, 1); }
void pass1_dcfsu(DirectiveStep &s) { size_words(s.d, 1, 4, 1); }
void pass1_dcfd(DirectiveStep &s) { size_words(s.d, 4, 8, 1); }
void pass1_dcfdu(DirectiveStep &s) { size_words(s.d, 1, 8, 1); }
void pass1_space(DirectiveStep &s) { size_space(s.d); }
void pass1_align(DirectiveStep &s) {
    uint32_t align, offset;
    // Adds the smallest step that brings the location to offset modulo align. At location 5 with
    // align 8 and offset 2 it adds (2 - 5) & 7 = 5, giving 10, and 10 mod 8 = 2. The unsigned wrap
    // does no harm because align is a power of two.
    if (dir_align_operands(s.d, &align, &offset)) asm_state.location += (offset - asm_state.location) & (align - 1);
    // In this case the label is to name the aligned address, so it is defined after the padding;
    // p1_act handles the opposite case beforehand.
    if (aout_label_after(s.d)) define_L(s.d);
}
void pass1_ltorg(DirectiveStep &) { literal_pool_dump(); }
void pass1_rout(DirectiveStep &s) {
    DirectiveLine &d = s.d;
    // Rounds to the instruction size of the current mode, so that the label and the new
    // local-label scope start on an instruction boundary.
    round_location(asm_state.quill ? 2 : 4);
    if (d.has_label) {
        // A refused label leaves the previous local-label scope in force.
        if (p1dir_define_label(d.label_length, d.label)) return;
        asm_symbol *sym = sym_find(d.label_length, d.label, 0);
        if (sym && asm_state.quill) sym->flags |= SYM_QUILL;
        local_label_scope(sym);
    } else {
        // Without a name a new scope still begins, tied to no symbol.
        local_label_scope(nullptr);
    }
}
void pass1_area(DirectiveStep &s) { p1_area(s.d); }
// One entry point is allowed; the first one records the current area and location and later ones
// are errors.
void pass1_entry(DirectiveStep &) {
    if (code_object_info().entry_area) report_error(DIAG_ERROR, "errors_EntryExists");
    else code_set_entry(asm_state.area_number, asm_state.location);
}
void pass1_import(DirectiveStep &s) { p1_import(s.d); }
void pass1_export(DirectiveStep &s) { p1_export(s.d); }
void pass1_strong(DirectiveStep &s) { p1_strong(s.d); }
void pass1_keep(DirectiveStep &s) { p1_keep(s.d, 0); }
void pass1_leaf(DirectiveStep &s) { p1_keep(s.d, 1); }
// AOUT and TEV fix the source style once.
void pass1_style(DirectiveStep &s) {
    // The first of these directives decides the format. Any later one is an error, even if it asks
    // for the same format.
    if (asm_state.format_fixed) {
        report_error(DIAG_ERROR, "errors_TooLateStyle");
    } else {
        asm_state.format_fixed = 1;
        asm_state.aout_format = s.d.code == DIR_AOUT;
    }
}
void pass1_code(DirectiveStep &s) {
    // The mode has to change before the rounding, which depends on it: 2 bytes for the 16-bit
    // mode, 4 otherwise.
    asm_state.quill = s.d.code == DIR_CODE16;
    round_location(asm_state.quill ? 2 : 4);
    if (asm_state.area) code_add_mapping_symbol(STRING_OFFSET_MAPPING);
}
// Marks the label as data within a code area. Without a label the directive does nothing in this
// pass.
void pass1_data(DirectiveStep &s) {
    DirectiveLine &d = s.d;
    if (d.has_label) {
        if (!(asm_state.area && (asm_state.area->attributes & AREA_ATTR_CODE))) {
            report_error(DIAG_ERROR, "errors_noncode_data");
            return;
        }
        if (p1dir_define_label(d.label_length, d.label)) return;
        asm_symbol *sym = sym_find(d.label_length, d.label, 0);
        if (sym) sym->flags |= SYM_DATA;
    }
}
// Floating point can be ruled out only as long as none has been used.
void pass1_nofp(DirectiveStep &) {
    if (asm_state.fp_used) report_error(DIAG_ERROR, "errors_FPTooLate");
    else asm_state.fp_allowed = 0;
}
void pass1_opt(DirectiveStep &s) { p1_opt(s.d); }
void pass1_title(DirectiveStep &s) { dir_title(s.d); }
void pass1_info(DirectiveStep &s) { p1_info(s.d); }
void pass1_assert(DirectiveStep &s) {
    int defined;
    uint32_t v = expr_logical(s.d.line, &s.d.position, 1, &defined);
    // An expression that is not defined yet is not a failure in this pass; the message needs a
    // known value of 0.
    if (!asm_state.line_error && defined && !v) report_error(DIAG_ERROR, "p1dir_p1dir_assert_failed");
}
void pass1_get(DirectiveStep &s) {
    getdir_get(s.d.line, &s.d.position);
    // Tells run_pass1 not to check the rest of this line.
    s.result = 2;
}
void pass1_incbin(DirectiveStep &s) { getdir_incbin_size(s.d.line, &s.d.position); }
// END and LNK end the source only where the caller can end it.
void pass1_end(DirectiveStep &s) {
    // A caller without an end flag cannot end the source, so the directive is declined: result 0
    // makes run_pass1 report the statement as not taken.
    if (!s.end_flag) {
        s.result = 0;
        return;
    }
    // The structure stack is checked before the source is ended or the next one is requested.
    getdir_checkstack();
    if (s.d.code == DIR_END) {
        *s.end_flag = 1;
    } else {
        dir_link_name(s.d, s.link_name);
        *s.link_request = 1;
    }
    s.result = 2;
}

// Picks the pass-1 column from the shared row list and drops the pass-2 one, so both passes are
// driven by the same set of directives.
#define PASS1_ROW(code, pass1, pass2) {code, pass1},
constexpr DirectivePassRow pass1_rows[] = {DIRECTIVE_ROWS(PASS1_ROW)};
#undef PASS1_ROW
constexpr auto pass1_actions = directive_actions(pass1_rows);

// Carries out one recognised directive. The result is 0 when it was declined, 1 when the rest of
// the line is still to be checked, and 2 when it must not be. A code without an action in the
// table keeps the initial 1 set by run_pass1.
int p1_act(DirectiveStep &s) {
    if (s.d.in_place) {
        p1_aout_in_place(s.d);
        return 1;
    }
    // Some labels have to be defined at the location before the directive moves it; those that
    // belong after it are left to the action, as in pass1_align.
    if (aout_label_before(s.d)) define_L(s.d);
    if (DirectiveAction action = directive_action(pass1_actions, s.d.code)) action(s);
    return s.result;
}

// Recognises the statement, acts on it, then checks that nothing is left on the line. Returns 0
// when the statement is not a directive for this pass to handle, and 1 when it was taken, even if
// it produced errors.
int run_pass1(asm_statement *st, int *link_request, int *end_flag, char *link_name, int predefine) {
    if (directive_word_refused(st)) return 0;
    DirectiveLine d{};
    int r = directive_recognise(st, &d);
    if (r == DIRECTIVE_NONE) return 0;
    if (r == DIRECTIVE_CONSUMED) return 1;
    DirectiveStep step{d, link_request, end_flag, link_name, predefine, 1};
    int acted = p1_act(step);
    if (acted == 0) return 0;
    asm_state.directive_end = d.position;
    // Trailing text is reported only if nothing else went wrong, because after an error the
    // position may have stopped in the middle of an operand.
    if (acted == 1 && asm_state.stop_state == STOP_RUNNING && !asm_state.line_error &&
        !dir_at_statement_end(d.line, d.position))
        report_error(DIAG_ERROR, "errors_BadEOL");
    return 1;
}

}  // namespace

int p1dir_p1dir(asm_statement *st, int *link_request, int *end_flag, char *link_name) {
    return run_pass1(st, link_request, end_flag, link_name, 0);
}

int p1dir_predefine(char *line) {
    // "name SETx value": the name stands in column 1.
    int p = 0;
    asm_counted name;
    // The name has to be followed by a blank, so a line that starts with a blank or runs the name
    // into another character is turned down.
    if (!scan_symbol(line, &p, &name) || !lex_is_blank(static_cast<unsigned char>(line[p]))) return 0;
    lex_skip_blanks(line, &p);
    int opcode = p;
    asm_counted word;
    if (!scan_word(line, &p, &word)) return 0;
    int code;
    // Restricting the codes to the three SET directives is what allows null pointers for the link
    // and end arguments below: no other action is reached from here.
    if (!directive_lookup(&code, word.length, word.text) || (code != DIR_SETA && code != DIR_SETL && code != DIR_SETS))
        return 0;
    asm_statement st{line, 0, int(name.length), name.text, 0, opcode, int(word.length), p};
    // run_pass1 returns 1 even for a line in error, so success is judged by whether the error
    // count has stayed the same.
    const int errors = asm_diag.error_count;
    int taken = run_pass1(&st, nullptr, nullptr, nullptr, 1);
    return taken && asm_diag.error_count == errors;
}

// Turns one attribute word into its bit, ignoring case. Import and export accept different words:
// "weak" is for imports only, "fpregargs" for both, and the rest for exports only. An unknown word
// gives a warning and 0, so the line still goes on.
uint32_t p1dir_xattr(const char *word, size_t length, int for_export) {
    char w[12];
    // Clipped to 11 characters to leave room for the terminator in w. Longer words skip the
    // comparisons and go to the warning.
    size_t n = length < 11 ? length : 11;
    for (size_t i = 0; i < n; ++i) w[i] = char(std::tolower(static_cast<unsigned char>(word[i])));
    w[n] = 0;
    if (length <= 11) {
        if (!std::strcmp(w, "fpregargs")) return 0x200;
        if (!for_export && !std::strcmp(w, "weak")) return 0x10;
        if (for_export) {
            if (!std::strcmp(w, "data")) return 0x100;
            if (!std::strcmp(w, "leaf")) return 0x800;
            if (!std::strcmp(w, "usessb")) return 0x400;
            if (!std::strcmp(w, "strong")) return 0x20;
        }
    }
    report_error(DIAG_WARNING, "p1dir_xattr_not_recog", int(length), word);
    return 0;
}

// Reads an attribute list either in brackets or, for imports, after a comma, and returns the bits
// of all its words. When there is no list it returns 0 and leaves the position where it was, so
// the caller sees the same character again.
uint32_t p1dir_attributes(const char *line, int *position, int for_export) {
    int p = *position;
    int c = lex_skip_blanks(line, &p);
    bool bracket = c == '[';
    if (!bracket && !(c == ',' && !for_export)) return 0;
    if (c == ',') {
        // IMPORT name, WEAK: only when an attribute word follows.
        int q = p + 1;
        lex_skip_blanks(line, &q);
        asm_counted w;
        // A comma with no word after it is not consumed, which lets the caller report it as text
        // it did not expect.
        if (!scan_symbol(line, &q, &w)) return 0;
    }
    ++p;
    uint32_t bits = 0;
    for (;;) {
        lex_skip_blanks(line, &p);
        asm_counted word;
        // An empty list or a comma at the end just stops the loop; for the bracketed form the test
        // below then decides whether the list was closed.
        if (!scan_symbol(line, &p, &word)) break;
        bits |= p1dir_xattr(word.text, word.length, for_export);
        if (lex_skip_blanks(line, &p) != ',') break;
        ++p;
    }
    if (bracket) {
        if (line[p] != ']') {
            // The bits gathered so far are still returned, so callers look at the line error
            // before using them.
            report_error(DIAG_ERROR, "errors_MissSqKet");
            *position = p;
            return bits;
        }
        ++p;
    }
    *position = p;
    return bits;
}

// The table outlives a single assembly of the source, so without this reset a register claimed
// earlier would be reported as in use when the same area is opened again.
void directives_reset_based() {
    for (int &a : based_area_of_register) a = 0;
}

void directives_start_pass() { getdir_reset_incbin(asm_state.pass); }
