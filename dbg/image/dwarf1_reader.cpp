// The DWARF 1 reader: the entries of ".debug" and the line tables of ".line".
#include "dbg/image/dwarf1_lines.h"

#include <cstring>

#include "dbg/target/dbg_types.h"
#include "dbg/image/dwarf_build.h"
#include "dbg/target/toolbox.h"

namespace {

// Thrown by read_entry at an attribute form whose size it does not know. Unlike DebugReadError, it
// is caught inside the unit loop of Dwarf1_ReadSections, so it does not end the whole read.
struct UnitAbandoned {};

// One entry's header: offset, length and tag; its sibling when it has one.
struct Entry1 {
    // length counts its own four bytes. next is the sibling's offset, or the end of this entry
    // when it names none.
    uint32_t offset, length, tag, next;
};

// Decodes the entry at the position into the attribute array.
Entry1 read_entry(DwarfReader *r) {
    DebugCursor c(r->section, r->size, r->big, r->section_name);
    c.pos = r->position;
    Entry1 e{r->position, c.u32(), 0, 0};
    // A bare length word is a null entry, which ends a list of siblings. It leaves r->attributes
    // untouched, so callers must test for length 4 before they use attributes.
    if (e.length == 4) {
        e.next = e.offset + 4;
        return e;
    }
    // Four bytes of length and two of tag are the least a real entry can have.
    if (e.length < 6) c.bad();
    c.pos = e.offset;
    c.need(e.length);
    c.pos += 4;
    // This cursor ends with the entry, not the section, so an attribute that runs over into the
    // next entry is a bad item.
    DebugCursor a(r->section, e.offset + e.length, r->big, r->section_name);
    a.pos = c.pos;
    e.tag = a.u16();
    e.next = e.offset + e.length;
    r->attributes.clear();
    while (!a.at_end()) {
        const uint16_t code = a.u16();
        // The low four bits of the code are the form and the rest is the name: 0x0055 is name 5 in
        // form 5, a two-byte value. For blocks and texts, value holds the length and data points
        // into the section.
        DwarfAttribute attribute{uint32_t(code >> 4), 0, nullptr, true, false};
        switch (code & 0xF) {
        case 1:
        case 2:
        case 6: attribute.value = a.u32(); break;
        case 3: attribute.value = a.u16(), attribute.data = a.take(attribute.value); break;
        case 4: attribute.value = a.u32(), attribute.data = a.take(attribute.value); break;
        case 5: attribute.value = a.u16(); break;
        case 7: attribute.value = 8, attribute.data = a.take(8); break;
        case 8:
            attribute.data = reinterpret_cast<const uint8_t *>(a.cstring(&attribute.value));
            attribute.is_text = true;
            break;
        // Without a known form the value's size is unknown, so the attributes behind it cannot be
        // found either.
        default:
            r->warn();
            Dbg_HostPrintf(r->processor, "WARNING: Unknown attribute form %u at position 0x%lx: compile unit skipped\n",
                           unsigned(code & 0xF), static_cast<unsigned long>(a.pos));
            throw UnitAbandoned{};
        }
        r->attributes.push_back(attribute);
    }
    uint32_t sibling;
    if (Dwarf_Value(r, DwAt_Sibling, &sibling)) {
        // A sibling must lead forward, or the walk would never end.
        if (sibling <= e.offset) {
            r->position = e.offset;
            r->bad();
        }
        e.next = sibling;
    }
    return e;
}

// Maps a fundamental type code to a base type, with void for codes not listed. *indirection is
// written only for 0xd, a pointer to void, so the caller must set it to 0 first.
uint32_t fundamental_type(uint32_t code, uint8_t *indirection) {
    switch (code) {
    case 0x1:
    case 0x3: return BaseType_Char;
    case 0x2: return BaseType_SignedChar;
    case 0x4:
    case 0x5: return BaseType_Short;
    case 0x6: return BaseType_UnsignedShort;
    case 0x7:
    case 0x8:
    case 0xa:
    case 0xb: return BaseType_Int;
    case 0x9:
    case 0xc: return BaseType_UnsignedInt;
    case 0xd: *indirection = 1; return BaseType_Void;
    case 0xe: return BaseType_Float;
    case 0xf: return BaseType_Double;
    case 0x10: return BaseType_LongDouble;
    case 0x11: return BaseType_Complex;
    case 0x12: return BaseType_DoubleComplex;
    case 0x15: return BaseType_Bool;
    case 0x8008:
    case 0x8108: return BaseType_LongLong;
    case 0x8208: return BaseType_UnsignedLongLong;
    default: return BaseType_Void;
    }
}

// Resolves a reference to a type entry anywhere in the section, forward or back. It runs while the
// caller is still working on its own entry, so the reader's position and attributes are set aside
// and put back afterwards.
TypeWord type_at_offset(DwarfReader *r, uint32_t offset) {
    if (const TypeWord *t = Dwarf_CachedType(r, offset)) return *t;
    DwarfDepth guard(r);
    const uint32_t position = r->position;
    std::vector<DwarfAttribute> saved;
    // A swap keeps the elements where they are, so attribute pointers held by a caller stay valid
    // while read_entry fills the other array.
    saved.swap(r->attributes);
    r->position = offset;
    const Entry1 e = read_entry(r);
    // A type reference must not lead to a null entry, which has no tag to build from.
    if (e.length == 4) r->bad();
    const TypeWord t = Dwarf_NewTypeRecord(r, e.tag, offset);
    r->attributes.swap(saved);
    r->position = position;
    return t;
}

// Turns one of four attributes into a type: 5 holds a fundamental code, 7 the offset of a type
// entry, and 6 and 8 are the same two with modifier bytes in front. Other names, and a 6 or 8
// without a block, give void.
TypeWord read_type_attribute(DwarfReader *r, const DwarfAttribute *a) {
    uint8_t pointers = 0;
    TypeWord t = Dbg_BaseTypeWord(BaseType_Void);
    auto modifiers = [&](DebugCursor &c, uint32_t tail) {
        // The tail is the code or offset behind the modifiers. In a four-byte block 01 02 followed
        // by code 7, the tail of 2 leaves two modifiers, so the result is int with two levels of
        // indirection.
        while (c.left() > tail) {
            const uint8_t m = c.u8();
            // Modifiers 1 and 2 (pointer and reference) each add a level; others, such as const,
            // leave no trace in the type.
            if (m == 1 || m == 2) pointers++;
        }
    };
    switch (a->name) {
    case 5: {
        uint8_t extra = 0;
        t = Dbg_BaseTypeWord(fundamental_type(a->value, &extra), extra);
        break;
    }
    case 6: {
        if (!a->data) break;
        DebugCursor c(a->data, a->value, r->big, r->section_name);
        modifiers(c, 2);
        uint8_t extra = 0;
        t = Dbg_BaseTypeWord(fundamental_type(c.u16(), &extra), extra);
        break;
    }
    case 7: t = type_at_offset(r, a->value); break;
    case 8: {
        if (!a->data) break;
        DebugCursor c(a->data, a->value, r->big, r->section_name);
        modifiers(c, 4);
        t = type_at_offset(r, c.u32());
        break;
    }
    default: break;
    }
    // The sum is formed as an int and held at 255, because the field is one byte and would
    // otherwise wrap: 200 + 100 gives 255, not 44.
    t.indirection = uint8_t(t.indirection + pointers > 255 ? 255 : t.indirection + pointers);
    return t;
}

// Reduces a location expression to a kind, which is returned, and one number in *value. An empty
// expression is a bad item, as the first read finds no byte.
int decode_location(DwarfReader *r, const uint8_t *expression, uint32_t length, uint32_t tag, uint32_t *value) {
    DebugCursor c(expression, length, r->big, r->section_name);
    const uint8_t op = c.u8();
    const bool global = tag == DwTag_GlobalVariable;
    // A fixed address: kind 1 for a global variable, 2 for other tags.
    if (op == 3) {
        *value = c.u32();
        return global ? 1 : 2;
    }
    // A register number: kind 10 for a global variable, 4 for other tags.
    if (op == 1) {
        *value = c.u32();
        return global ? 10 : 4;
    }
    // {base register, register, constant, value, add}
    c.u32();
    // Only the constant is kept. In big-endian bytes, 02 00000001 04 00000008 07 yields kind 3
    // with value 8.
    c.u8();
    *value = c.u32();
    return 3;
}

// Subscript data: the last format read decides the bounds.
void subscripts(DwarfReader *r, ArrayTypeRecord *array, const DwarfAttribute *a) {
    // An array without subscript data keeps its record as it was created.
    if (!a || !a->data) return;
    DebugCursor c(a->data, a->value, r->big, r->section_name);
    while (!c.at_end()) {
        const uint8_t format = c.u8();
        switch (format) {
        case 0:
        case 4:
            // The index type comes first and is not used: a two-byte fundamental code in format 0,
            // a four-byte type offset in format 4. The bytes 00 0007 00000000 00000009 give bounds
            // 0 to 9.
            c.skip(format == 0 ? 2 : 4);
            array->lower = int32_t(c.u32());
            array->upper = int32_t(c.u32());
            array->bound_flags = ArrayBounds_Both;
            break;
        case 1:
        case 5:
            c.skip(format == 1 ? 2 : 4);
            array->lower = int32_t(c.u32());
            // The upper bound is an expression here, stored as a two-byte length and that many
            // bytes. It is stepped over, so only the lower bound is marked as known.
            c.skip(c.u16());
            array->bound_flags = ArrayBounds_Lower;
            break;
        case 8: {
            // One attribute: its code, then the value in its form.
            const uint16_t code = c.u16();
            // Built by hand in the shape read_entry produces, so read_type_attribute can decode
            // it: 08 0055 0007 is name 5 with value 7, an int element.
            DwarfAttribute element{uint32_t(code >> 4), 0, nullptr, true, false};
            if ((code & 0xF) == 3) element.value = c.u16(), element.data = c.take(element.value);
            else if ((code & 0xF) == 5) element.value = c.u16();
            else if ((code & 0xF) == 2 || (code & 0xF) == 6) element.value = c.u32();
            else return;
            array->element = read_type_attribute(r, &element);
            break;
        }
        // The size of an unknown format cannot be told, so nothing behind it can be read; bounds
        // and element found so far are kept.
        default: return;  // not supported: the subscripts end here
        }
    }
}

void enumeration(DwarfReader *r, uint32_t offset, BlockRecord *block) {
    const char *name = Dwarf_Text(r, DwAt_Name);
    uint32_t size = 0;
    Dwarf_Value(r, DwAt_ByteSize, &size);
    std::vector<DwarfPending> pending;
    const DwarfAttribute *list = r->find(15);
    if (list && list->data) {
        DebugCursor c(list->data, list->value, r->big, r->section_name);
        while (!c.at_end()) {
            DwarfPending p{};
            p.value = int32_t(c.u32());
            // The name points into the section's bytes, which are freed when Dwarf1_ReadSections
            // returns.
            p.name = c.cstring();
            pending.push_back(p);
        }
    }
    Dwarf_AddEnumeration(r, offset, block, name, size, pending);
}

// Walks one level of siblings and hands each entry to the builder for its tag. The level ends at a
// null entry or at unit_end. What data points to depends on context: it is a list of DwarfPending
// for aggregates and subroutine types, and null at unit level.
void walk_entries(DwarfReader *r, SymbolRecord *scope, BlockRecord *block, int context, void *data) {
    DwarfDepth guard(r);
    while (r->position < r->unit_end) {
        const Entry1 e = read_entry(r);
        if (e.length == 4) {
            // Leaves the position behind the null entry that closed the list.
            r->position = e.next;
            return;
        }
        // Children lie between an entry and its sibling, so a sibling that starts right behind the
        // entry means there are none.
        const bool children = e.offset + e.length != e.next;
        const uint32_t next = e.next;
        // Builders find the position at the first child, while r->attributes still holds this
        // entry.
        r->position = e.offset + e.length;
        auto bad_unless = [&](bool ok) {
            if (!ok) {
                // The position goes back to the entry first, so that the error is raised there and
                // not at its children.
                r->position = e.offset;
                r->bad();
            }
        };
        switch (e.tag) {
        case 0: break;
        case DwTag_ArrayType: {
            const TypeWord t = Dwarf_NewTypeRecord(r, e.tag, e.offset);
            subscripts(r, reinterpret_cast<ArrayTypeRecord *>(t.base_or_record), r->find(10));
            break;
        }
        case DwTag_ClassType:
        case DwTag_StructureType:
        case DwTag_UnionType: Dwarf_AddAggregate(r, e.tag, e.offset, scope, block, children); break;
        case DwTag_EnumerationType: enumeration(r, e.offset, block); break;
        case DwTag_FormalParameter:
            // The context decides what data may be cast to, so a parameter elsewhere must be
            // refused before the cast below.
            bad_unless(context == DwCtx_SubroutineType || context == DwCtx_Procedure);
            if (context == DwCtx_SubroutineType)
                Dwarf_AddPrototypeParameter(r, static_cast<std::vector<DwarfPending> *>(data));
            else Dwarf_AddVariable(r, e.tag, block, scope);
            break;
        case DwTag_GlobalSubroutine:
        case DwTag_Subroutine:
            Dwarf_AddProcedure(r, e.offset, block, e.tag == DwTag_GlobalSubroutine, children,
                               context == DwCtx_Aggregate);
            break;
        case DwTag_GlobalVariable:
        case DwTag_LocalVariable: Dwarf_AddVariable(r, e.tag, block, scope); break;
        case DwTag_LexicalBlock: Dwarf_AddBlock(r, scope, block, children); break;
        case DwTag_Member:
        case DwTag_Inheritance:
            // Only an aggregate's walk passes a member list in data; in another context the cast
            // would give a wrong or null pointer.
            bad_unless(context == DwCtx_Aggregate);
            Dwarf_AddMember(r, e.tag == DwTag_Inheritance, static_cast<std::vector<DwarfPending> *>(data));
            break;
        case DwTag_SubroutineType: Dwarf_AddSubroutineType(r, e.offset, children); break;
        case DwTag_Typedef: Dwarf_AddTypedef(r, e.offset, block); break;
        default: break;
        }
        // Set whatever a builder consumed, so children that were not read, including those of an
        // unknown tag, are jumped over.
        r->position = next;
    }
}

// The functions behind these hooks are local to this file, so r.ops is how other code reaches
// them.
const DwarfFormatOps &dwarf1_ops() {
    static const DwarfFormatOps ops = {walk_entries, read_type_attribute, decode_location, type_at_offset};
    return ops;
}

// One ".line" chunk as a table in image memory.
Dwarf1LineTable *read_chunk(ImageRecord *image, const DebugCursor &section, uint32_t at, uint32_t length, bool big) {
    // A chunk is a length word, a base address and rows of ten bytes: line, column, address
    // offset. Length 38 gives (38 - 8) / 10 = 3 rows, and leftover bytes short of a row are
    // ignored. The caller ensures a length of at least 8, or the subtraction would wrap.
    const uint32_t rows = (length - 8) / 10;
    const size_t bytes = sizeof(Dwarf1LineTable) + size_t(rows) * 10;
    auto *t = static_cast<Dwarf1LineTable *>(Dbg_ImageAllocZero(image, bytes));
    if (!t) Dbg_DebugFail(ErrMess_OutOfStore);
    // Header and arrays share one allocation, also ten bytes a row. The two arrays of 32-bit
    // values come before the 16-bit columns, so all stay aligned for odd row counts too.
    t->lines = reinterpret_cast<uint32_t *>(t + 1);
    t->addresses = t->lines + rows;
    t->columns = reinterpret_cast<uint16_t *>(t->addresses + rows);
    DebugCursor c(section.data, at + length, big, ".line");
    c.pos = at + 4;
    t->rows = rows;
    // high starts at base, so a chunk without rows covers no address.
    t->base = t->high = c.u32();
    // The all-ones start lets the first row set the minimum. Without rows the line range is 0 up
    // to but not including 1, which no real line matches.
    t->smallest = rows ? 0xFFFFFFFFu : 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < rows; i++) {
        t->lines[i] = c.u32();
        const uint16_t position = c.u16();
        t->columns[i] = position == 0xFFFF ? 0 : position;
        t->addresses[i] = t->base + c.u32();
        if (t->lines[i] < t->smallest) t->smallest = t->lines[i];
        if (t->lines[i] > largest) largest = t->lines[i];
        if (t->addresses[i] > t->high) t->high = t->addresses[i];
    }
    t->largest_plus_1 = largest + 1;
    return t;
}

void read_line_section(DwarfReader *r, FILE *file, const DebugSectionRef *line) {
    std::vector<uint8_t> bytes;
    // Passed on as an exception, since only the catch in Dwarf1_ReadSections clears the line_data
    // of the entries.
    if (int e = Dbg_ReadSection(file, line, bytes)) Dbg_DebugFail(e);
    DebugCursor c(bytes.data(), uint32_t(bytes.size()), r->big, ".line");
    while (!c.at_end()) {
        const uint32_t at = c.pos, length = c.u32();
        // The length includes itself and the base address, hence at least 8. This also keeps the
        // loop moving, where a length of 0 would repeat forever.
        if (length < 8) {
            c.pos = at;
            c.bad();
        }
        c.pos = at;
        c.need(length);
        Dwarf1LineTable *t = read_chunk(r->image, c, at, length, r->big);
        // A unit names its chunk by section offset, so several units may share one table. A chunk
        // that no unit names is still read and stays in image memory.
        for (const Dwarf2LineUnit &u : r->line_units)
            if (u.statement_list == at) u.entry->line_data = t;
        c.pos = at + length;
    }
}

}  // namespace

int Dwarf1_ReadSections(ProcessorState *state, FILE *file, ImageRecord *image, DebugSectionRef *list,
                        DebugReadContext *context) {
    const DebugSectionRef *debug = Dbg_FindSection(list, ".debug");
    const DebugSectionRef *line = Dbg_FindSection(list, ".line");
    // An image without DWARF 1 entries is no error; ".line" alone is ignored, as no unit could
    // claim its chunks.
    if (!debug) return 0;
    std::vector<uint8_t> bytes;
    if (int e = Dbg_ReadSection(file, debug, bytes)) return e;
    DwarfReader r;
    // The reader borrows this buffer, so bytes must outlive every use of r.
    r.section = bytes.data();
    r.size = uint32_t(bytes.size());
    r.section_name = ".debug";
    r.processor = state;
    r.image = image;
    r.version = 1;
    r.big = Dbg_TargetIsBig(state);
    r.ops = &dwarf1_ops();
    int error = 0;
    try {
        Dwarf_NewCaches(&r);
        while (r.position < r.size) {
            const uint32_t at = r.position;
            r.unit_start = at;
            // The unit's end is unknown until its first entry is read, so the section's end stands
            // in for now.
            r.unit_end = r.size;
            Entry1 e;
            try {
                e = read_entry(&r);
            } catch (const UnitAbandoned &) {
                DebugCursor c(r.section, r.size, r.big, r.section_name);
                c.pos = at;
                r.position = at + c.u32();
                continue;
            }
            // Only compile units may stand at the top level; anything else is a bad item at the
            // entry's offset.
            if (e.length == 4 || e.tag != DwTag_CompileUnit) {
                r.position = e.offset;
                r.bad();
            }
            const uint32_t end = e.next;
            try {
                Dwarf_BeginUnit(&r, &Dwarf1_LineOps);
                // The unit's sibling may point past the section, so the walk is held to the
                // section's size.
                r.unit_end = end < r.size ? end : r.size;
                r.position = e.offset + e.length;
                // An entry without a sibling ends at its own last byte, which leaves nothing to
                // walk.
                if (r.position < end) walk_entries(&r, r.unit_scope, &r.unit_scope->block, DwCtx_Unit, nullptr);
            } catch (const UnitAbandoned &) {}
            // Done for an abandoned unit as well, with the range and language known by then.
            Dbg_NoteUnitLanguage(context, r.unit_low, r.unit_high, r.unit_language);
            r.position = end;
        }
        // Cleared before the chunks are read, so an entry whose chunk never turns up has null,
        // which the line functions allow for, and not something that is no table.
        for (Dwarf2LineUnit &u : r.line_units) u.entry->line_data = nullptr;
        if (line && line->length) read_line_section(&r, file, line);
    } catch (const DebugReadError &e) {
        error = e.code;
        // The units' entries hold only a claim until their lines are read.
        for (Dwarf2LineUnit &u : r.line_units) u.entry->line_data = nullptr;
    }
    // An error that ended the read takes precedence over a warning gathered along the way.
    return error ? error : r.warning;
}
