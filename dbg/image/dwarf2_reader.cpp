// The DWARF 2 reader: ".debug_info" with its abbreviations, frame bases
// from ".debug_loc", then the line programs of ".debug_line".
#include <algorithm>
#include <cstring>

#include "dbg/image/dwarf_build.h"
#include "dbg/target/toolbox.h"

namespace {

// Thrown by read_entry at a form of unknown size: the place of the next attribute is lost, and
// with it the rest of the unit. Dwarf2_ReadSections catches it and goes on with the next unit.
struct UnitAbandoned {};

const DwarfFormatOps &dwarf2_ops();
void walk_entries(DwarfReader *r, SymbolRecord *scope, BlockRecord *block, int context, void *data);

// ---- Abbreviations.

void load_abbrev_table(DwarfReader *r, uint32_t offset) {
    // Units may share a table, so one already loaded from this offset is kept.
    if (r->abbrev_tables.count(offset)) return;
    DebugCursor c(r->abbrev_section, r->abbrev_size, r->big, ".debug_abbrev");
    c.pos = offset;
    if (offset >= r->abbrev_size) c.bad();
    DwarfAbbrevTable t;
    uint32_t largest = 0;
    for (;;) {
        const uint32_t code = c.uleb();
        if (code == 0) break;
        // Braces evaluate their items left to right, so the tag is read before the children byte.
        // The fourth item is where this abbreviation's name and form pairs start in the flat
        // array.
        DwarfAbbrev a{code, c.uleb(), c.u8(), uint32_t(t.attribute_forms.size()), 0};
        for (;;) {
            const uint32_t name = c.uleb(), form = c.uleb();
            if (name == 0 && form == 0) break;
            t.attribute_forms.push_back(name);
            t.attribute_forms.push_back(form);
            a.form_count++;
        }
        largest = std::max(largest, code);
        t.abbrevs.push_back(a);
    }
    // Stable, so that of two declarations with the same code the first stays in front: lower_bound
    // in find picks it, and the backward loop below lets it win in the dense index as well.
    std::stable_sort(t.abbrevs.begin(), t.abbrevs.end(),
                     [](const DwarfAbbrev &a, const DwarfAbbrev &b) { return a.code < b.code; });
    // A dense index only when the codes are: a table is sized by its declarations.
    if (largest < 2 * t.abbrevs.size() + 64) {
        // With 10 abbreviations, codes up to 83 get a dense index; one stray large code leads to
        // the binary search instead of a huge array.
        t.dense.assign(largest + 1, -1);
        for (size_t i = t.abbrevs.size(); i-- > 0;) t.dense[t.abbrevs[i].code] = int32_t(i);
    }
    r->abbrev_tables.emplace(offset, std::move(t));
}

// Gives the last start not beyond the position, or 0 for a position before the first. The starts
// are ascending because for_each_unit moves forward through the section.
size_t unit_index(const DwarfReader *r, uint32_t position) {
    auto it = std::upper_bound(r->unit_starts.begin(), r->unit_starts.end(), position);
    return it == r->unit_starts.begin() ? 0 : size_t(it - r->unit_starts.begin() - 1);
}

// The unit holding a position becomes current: its bounds and its table.
void select_unit(DwarfReader *r, uint32_t position) {
    if (r->unit_starts.empty()) r->bad();
    const uint32_t start = r->unit_starts[unit_index(r, position)];
    DebugCursor c(r->section, r->size, r->big, r->section_name);
    c.pos = start;
    const uint32_t length = c.u32();
    c.skip(2);
    const uint32_t abbrev = c.u32();
    r->unit_start = start;
    // Summed in 64 bits and cut to the section, so an oversized length cannot move the end outside
    // the buffer.
    r->unit_end = uint32_t(std::min<uint64_t>(uint64_t(start) + 4 + length, r->size));
    // The first pass of Dwarf2_ReadSections loads the table of each unit in unit_starts, so a
    // missing one counts as corruption.
    auto found = r->abbrev_tables.find(abbrev);
    if (found == r->abbrev_tables.end()) {
        Dbg_HostPrintf(r->processor, "ERROR: Abbreviation table at 0x%lx at position 0x%lx was not found\n",
                       static_cast<unsigned long>(abbrev), static_cast<unsigned long>(position));
        Dbg_DebugFail(ErrMess_DbgTable_Corrupt);
    }
    r->abbrev_table = &found->second;
}

// Decodes the entry at the position; null at code 0 (the end of a list).
const DwarfAbbrev *read_entry(DwarfReader *r) {
    // Bounded by the unit's end, so that an entry cannot take bytes from the unit after it.
    DebugCursor c(r->section, r->unit_end, r->big, r->section_name);
    c.pos = r->position;
    const uint32_t code = c.uleb();
    if (code == 0) {
        r->position = c.pos;
        return nullptr;
    }
    const DwarfAbbrev *a = r->abbrev_table->find(code);
    if (!a || a->tag == 0) r->bad();
    // The list belongs to the reader and is replaced by the next decoded entry: callers have to
    // take what they need before they read children.
    r->attributes.clear();
    const uint32_t *pair = r->abbrev_table->attribute_forms.data() + a->first_form;
    for (uint32_t i = 0; i < a->form_count; i++, pair += 2) {
        DwarfAttribute attribute{pair[0], 0, nullptr, false, false};
        uint32_t form = pair[1];
        // Form 22 puts the real form into the entry itself, and that may be 22 again. Up to eight
        // such steps are followed, so a long run of them is a bad entry.
        for (int indirect = 0; form == 22; indirect++) {
            if (indirect == 8) r->bad();
            form = c.uleb();
        }
        switch (form) {
        case 1:
        case 2:
        case 6: attribute.value = c.u32(); break;
        // Blocks keep their length in value and their bytes in data. Later code tells a block from
        // a plain number by data being set.
        case 3: attribute.value = c.u16(), attribute.data = c.take(attribute.value); break;
        case 4: attribute.value = c.u32(), attribute.data = c.take(attribute.value); break;
        case 5: attribute.value = c.u16(); break;
        // Too wide for value, so the eight bytes are kept like a block.
        case 7: attribute.value = 8, attribute.data = c.take(8); break;
        case 8:
            attribute.data = reinterpret_cast<const uint8_t *>(c.cstring(&attribute.value));
            attribute.is_text = true;
            break;
        case 9: attribute.value = c.uleb(), attribute.data = c.take(attribute.value); break;
        case 10: attribute.value = c.u8(), attribute.data = c.take(attribute.value); break;
        case 11:
        // One-byte values are sign-extended: 0xFE becomes 0xFFFFFFFE, which a later cast to
        // int32_t reads as -2.
        case 12: attribute.value = uint32_t(int32_t(int8_t(c.u8()))); break;
        case 13: attribute.value = uint32_t(c.sleb()); break;
        case 15: attribute.value = c.uleb(); break;
        case 16: attribute.value = c.u32(); break;
        // References counted from the unit become section offsets here, so they keep their meaning
        // after another unit is selected or the attribute is copied by inherit_from_origin.
        case 17: attribute.value = r->unit_start + c.u8(); break;
        case 18: attribute.value = r->unit_start + c.u16(); break;
        case 19: attribute.value = r->unit_start + c.u32(); break;
        case 21: attribute.value = r->unit_start + c.uleb(); break;
        case 0x19: attribute.value = 1; break;  // flag_present: a flag set by its form alone, as vendors write it
        case 14:
        case 20: {
            // A text in ".debug_str", taken when it ends inside the section;
            // else, as for form 20, passed over by size with no value.
            uint32_t at = 0;
            if (form == 14) at = c.u32();
            else c.skip(8);
            const void *end =
                form == 14 && at < r->strings_size ? std::memchr(r->strings + at, 0, r->strings_size - at) : nullptr;
            if (end) {
                attribute.data = r->strings + at;
                attribute.value = uint32_t(static_cast<const uint8_t *>(end) - attribute.data);
                attribute.is_text = true;
                break;
            }
            if (!r->form_warned) {
                r->warn();
                Dbg_HostPrintf(r->processor, "WARNING: Unsupported attribute form %lu at position 0x%lx ignored\n",
                               static_cast<unsigned long>(form), static_cast<unsigned long>(c.pos));
                r->form_warned = true;
            }
            // Kept without has_value: find still shows that the attribute is there, and decoding
            // goes on because its size was known.
            r->attributes.push_back(attribute);
            continue;
        }
        default:
            r->warn();
            Dbg_HostPrintf(r->processor,
                           "WARNING: Unknown attribute form %lu at position 0x%lx: compile unit skipped\n",
                           static_cast<unsigned long>(form), static_cast<unsigned long>(c.pos));
            throw UnitAbandoned{};
        }
        attribute.has_value = true;
        r->attributes.push_back(attribute);
    }
    // Set after the last attribute, so an error on the way leaves the position at the entry's
    // start.
    r->position = c.pos;
    return a;
}

// ---- Types.

uint32_t base_type_code(uint32_t encoding, uint32_t size) {
    // Size 0 is void whatever the encoding. Integers of encodings 2, 5 and 7 with sizes other than
    // 1, 2 and 4 become the long long types, and an unlisted encoding becomes void.
    if (size == 0) return BaseType_Void;
    switch (encoding) {
    case 1: return BaseType_UnsignedInt;
    case 2:
    case 5:
        return size == 1   ? BaseType_SignedChar
               : size == 2 ? BaseType_Short
               : size == 4 ? BaseType_Int
                           : BaseType_LongLong;
    case 6: return BaseType_SignedChar;
    case 3: return size == 8 ? BaseType_Complex : BaseType_DoubleComplex;
    case 4: return size == 4 ? BaseType_Float : size == 8 ? BaseType_Double : BaseType_LongDouble;
    case 7:
        return size == 1   ? BaseType_Char
               : size == 2 ? BaseType_UnsignedShort
               : size == 4 ? BaseType_UnsignedInt
                           : BaseType_UnsignedLongLong;
    case 8: return BaseType_Char;
    default: return BaseType_Void;
    }
}

TypeWord base_type(DwarfReader *r) {
    uint32_t size, encoding = 0;
    if (!Dwarf_Value(r, DwAt_ByteSize, &size)) r->bad();
    // An entry of size 0 needs no encoding; with any other size, lacking one makes the entry bad.
    if (size != 0 && !Dwarf_Value(r, DwAt_Encoding, &encoding)) r->bad();
    return Dbg_BaseTypeWord(base_type_code(encoding, size));
}

// Pointer, reference, const and volatile entries: the type they modify,
// void when they name none (as "void *" is written).
TypeWord modified_type(DwarfReader *r, uint32_t tag) {
    const DwarfAttribute *a = r->find(DwAt_Type);
    TypeWord t = a && a->has_value ? r->ops->ReadTypeAttribute(r, a) : Dbg_BaseTypeWord(BaseType_Void);
    // const and volatile hand the type on unchanged. For a char** the inner pointer gives
    // indirection 1 and the outer one 2; the count stops at 255 instead of wrapping to 0.
    if ((tag == DwTag_PointerType || tag == DwTag_ReferenceType) && t.indirection < 255) t.indirection++;
    return t;
}

// The type made for the entry just decoded at offset, cached by offset.
TypeWord entry_type(DwarfReader *r, uint32_t tag, uint32_t offset) {
    if (const TypeWord *t = Dwarf_CachedType(r, offset)) return *t;
    TypeWord t;
    switch (tag) {
    case DwTag_PointerType:
    case DwTag_ReferenceType:
    case DwTag_ConstType:
    case DwTag_VolatileType: t = modified_type(r, tag); break;
    case DwTag_BaseType: t = base_type(r); break;
    default: return Dwarf_NewTypeRecord(r, tag, offset);
    }
    // A chain back to this entry may have cached it meanwhile.
    if (const TypeWord *cached = Dwarf_CachedType(r, offset)) return *cached;
    Dwarf_CacheType(r, offset, t);
    return t;
}

// The reader's place while an entry elsewhere is read; back on every way out.
struct ReaderPlace {
    DwarfReader *r;
    uint32_t position, start, end;
    const DwarfAbbrevTable *table;
    std::vector<DwarfAttribute> attributes;
    explicit ReaderPlace(DwarfReader *reader)
        : r(reader), position(r->position), start(r->unit_start), end(r->unit_end), table(r->abbrev_table) {
        // The swap hands over the caller's vector whole: pointers to its elements stay valid, such
        // as the one modified_type holds during a nested read, and the nested read starts with an
        // empty list.
        attributes.swap(r->attributes);
    }
    // Runs on a throw too, so that after a bad entry usable_type goes on with the caller's
    // attributes, position and unit.
    ~ReaderPlace() {
        r->attributes.swap(attributes);
        r->position = position, r->unit_start = start, r->unit_end = end, r->abbrev_table = table;
    }
};

// Decodes the entry at a section offset into the reader's attributes.
const DwarfAbbrev *entry_at(DwarfReader *r, uint32_t offset) {
    if (offset >= r->size) r->bad();
    select_unit(r, offset);
    r->position = offset;
    const DwarfAbbrev *a = read_entry(r);
    // Code 0 ends a list and is no entry, so a reference to it is bad.
    if (!a) r->bad();
    return a;
}

TypeWord type_at_offset(DwarfReader *r, uint32_t offset) {
    if (const TypeWord *t = Dwarf_CachedType(r, offset)) return *t;
    // The entry may name a further type in turn, so how deep this nests depends on the data; the
    // guard is held while the chain is followed.
    DwarfDepth guard(r);
    ReaderPlace place(r);
    const DwarfAbbrev *a = entry_at(r, offset);
    return entry_type(r, a->tag, offset);
}

// A type entry that cannot be used leaves what names it untyped: one
// warning, and void for it from then on.
template <class Fn>
TypeWord usable_type(DwarfReader *r, uint32_t offset, Fn &&fn) {
    try {
        return fn();
    } catch (const DebugReadError &e) {
        // Other errors, such as running out of store, are not the entry's fault and pass through.
        if (e.code != ErrMess_BadDbgDataItem) throw;
    }
    const TypeWord none = Dbg_BaseTypeWord(BaseType_Void);
    // Something deeper in the same chain may have cached this offset already; then this use gets
    // void without a second warning.
    if (Dwarf_CachedType(r, offset)) return none;
    r->warn();
    Dbg_HostPrintf(r->processor, "WARNING: Type entry at 0x%lx cannot be used: its symbols are untyped\n",
                   static_cast<unsigned long>(offset));
    Dwarf_CacheType(r, offset, none);
    return none;
}

TypeWord read_type_attribute(DwarfReader *r, const DwarfAttribute *a) {
    if (!a->has_value) return Dbg_BaseTypeWord(BaseType_Void);
    const uint32_t offset = a->value;
    return usable_type(r, offset, [&] { return type_at_offset(r, offset); });
}

int decode_location(DwarfReader *r, const uint8_t *expression, uint32_t length, uint32_t, uint32_t *value) {
    // The first operation decides: 0x03 carries an address, 0x55 is register 5, and any operation
    // outside those two cases is read as one signed offset. The result is the storage kind, on
    // which the meaning of value depends.
    DebugCursor c(expression, length, r->big, r->section_name);
    const uint8_t op = c.u8();
    if (op == 0x03) {
        *value = c.u32();
        return 2;  // static
    }
    if (op >= 0x50 && op <= 0x6F) {
        *value = op - 0x50u;
        return 4;  // register
    }
    *value = uint32_t(c.sleb());
    return 3;  // auto: from the frame base
}

// ---- Frame bases.

// A frame-base expression: the register it counts from (DW_OP_bregN and
// DW_OP_regN; any other operation counts from sp) and the offset.
int32_t frame_base_value(DebugCursor &e, uint32_t *base_register) {
    // 0x7B followed by 8 gives register 11 and offset 8; 0x5B gives register 11 and offset 0,
    // since it has no operand to read.
    const uint8_t op = e.u8();
    *base_register = op >= 0x70 && op <= 0x8F ? op - 0x70u : op >= 0x50 && op <= 0x6F ? op - 0x50u : 13;
    return op >= 0x50 && op <= 0x6F ? 0 : e.sleb();
}

// One test serves both groups, as 0x50 to 0x6F and 0x70 to 0x8F adjoin. The first byte is read
// without a length check, so the caller has to rule out an empty expression.
bool names_register(const uint8_t *expression) { return *expression >= 0x50 && *expression <= 0x8F; }

// From index 1 on, the header holds the start address, the fixed address, the length in bytes and
// the first frame-base value. The steps hold the changes after that value.
void add_table(DwarfReader *r, const uint32_t header[5], const FrameBaseSteps &steps, uint32_t base_register) {
    if (int e = Dbg_AddFrameBaseTable(r->image, header, steps.bytes.data(), uint32_t(steps.bytes.size())))
        Dbg_DebugFail(e);
    // Relies on the table just added being at the head of range_tables.
    r->image->range_tables->table->base_register = base_register;
}

void add_frame_base_tables(DwarfReader *r, uint32_t offset, uint32_t fixed) {
    DebugCursor c(r->loc, r->loc_size, r->big, ".debug_loc");
    c.pos = offset;
    // Also catches an absent ".debug_loc", whose size is 0.
    if (offset >= r->loc_size) c.bad();
    uint32_t header[5] = {0, 0, fixed, 0, 0};
    FrameBaseSteps steps;
    bool open = false;
    uint32_t previous_begin = 0, previous_end = 0, table_register = 13;
    int32_t previous_value = 0;
    // Ends the table where the last range taken in ends. The fixed address goes with the first
    // table alone, so it is cleared for those that follow.
    auto close = [&] {
        header[3] = previous_end - header[1];
        add_table(r, header, steps, table_register);
        steps.bytes.clear();
        header[2] = 0;
    };
    for (;;) {
        const uint32_t begin = c.u32(), end = c.u32();
        // An end of 0 closes the list, whatever begin holds.
        if (end == 0) break;
        const uint32_t length = c.u16();
        // A cursor of its own keeps the expression within its length, and c moves past the full
        // length however much of it is decoded.
        DebugCursor e(c.take(length), length, r->big, ".debug_loc");
        uint32_t base_register = 13;
        const int32_t value = frame_base_value(e, &base_register);
        if (!open) {
            header[1] = r->loc_base + begin;
            header[4] = uint32_t(value);
            previous_begin = r->loc_base + begin;
            table_register = base_register;
            open = true;
        } else {
            // Each entry begins where the one before it ended; a table counts from one register.
            const uint32_t advance = previous_end - previous_begin;
            // A step pairs the length of the range before with the change of value. Ranges 0 to 4,
            // 4 to 8 and 8 to 0x40 with values 0, 4 and 12 give the first value 0, the steps (4,
            // +4) and (4, +8) and a table length of 0x40. Another register, or a step that add
            // refuses, closes the table and opens a new one at previous_end.
            if (base_register != table_register || !steps.add(advance, value - previous_value)) {
                close();
                header[1] = previous_end;
                header[4] = uint32_t(value);
                table_register = base_register;
            }
            previous_begin = previous_end;
        }
        // Updated last, because both the step and close need the end of the range before.
        previous_end = r->loc_base + end;
        previous_value = value;
    }
    // A list without ranges adds no table.
    if (open) close();
}

// A concrete instance (out of line, or a parameter or local of one) names
// itself through its abstract origin: the name and type it lacks are the
// origin's, or those of the origin's own origin.
void inherit_from_origin(DwarfReader *r) {
    // Gathered apart, because the entry's own attributes are swapped out while place lives; they
    // are appended once it has put them back.
    std::vector<DwarfAttribute> inherited;
    bool named = r->find(DwAt_Name) != nullptr, typed = r->find(DwAt_Type) != nullptr;
    uint32_t origin = 0;
    if (!Dwarf_Value(r, DwAt_AbstractOrigin, &origin)) return;
    {
        ReaderPlace place(r);
        // Stops when both are found, and after 8 origins, so that a chain leading back to itself
        // ends too.
        for (int hops = 0; hops < 8 && !(named && typed); hops++) {
            entry_at(r, origin);
            // The nearest origin with a name or type wins, and one the entry has itself is not
            // added again.
            if (const DwarfAttribute *a = r->find(DwAt_Name); a && !named) inherited.push_back(*a), named = true;
            if (const DwarfAttribute *a = r->find(DwAt_Type); a && !typed) inherited.push_back(*a), typed = true;
            if (!Dwarf_Value(r, DwAt_AbstractOrigin, &origin) && !Dwarf_Value(r, DwAt_DeclaringEntry, &origin)) break;
        }
    }
    r->attributes.insert(r->attributes.end(), inherited.begin(), inherited.end());
}

// An odd code address is Quill code's, as some compilers write it: the
// code starts at the even address below.
void even_code_addresses(DwarfReader *r) {
    const DwarfAttribute *low = r->find(DwAt_LowPc);
    if (!low || !low->has_value || !(low->value & 1)) return;
    // A low address of 0x8001 and a high one of 0x8041 become 0x8000 and 0x8040. Where data is
    // set, value is a length and stays as it is.
    for (DwarfAttribute &a : r->attributes)
        if ((a.name == DwAt_LowPc || a.name == DwAt_HighPc) && a.has_value && !a.data) a.value &= ~1u;
}

void subprogram(DwarfReader *r, uint32_t offset, SymbolRecord *, BlockRecord *block, bool children, int context) {
    uint32_t external = 0, low = 0, high = 0, fixed_offset = 0, location_base = 0;
    // An abstract instance has no code of its own: its concrete instances make the procedures.
    if (r->find(DwAt_Inline) && !r->find(DwAt_LowPc)) {
        // The children are still read, because the walk has to get past them to the next sibling.
        if (children) walk_entries(r, nullptr, block, DwCtx_Ignored, nullptr);
        return;
    }
    inherit_from_origin(r);
    // Has to come before the addresses are fetched, so that the frame tables below start at the
    // even ones.
    even_code_addresses(r);
    Dwarf_Value(r, DwAt_External, &external);
    const bool has_low = Dwarf_Value(r, DwAt_LowPc, &low), has_high = Dwarf_Value(r, DwAt_HighPc, &high);
    const bool has_fixed = Dwarf_Value(r, DwAt_FixedOffset, &fixed_offset);
    // Stays in force for later procedures of the unit that bring no base of their own; read_unit
    // sets it anew for the next unit.
    if (Dwarf_Value(r, DwAt_LocationBase, &location_base)) r->loc_base = location_base;
    const uint32_t fixed = has_low && has_fixed ? low + fixed_offset : 0;
    const DwarfAttribute *frame = r->find(DwAt_FrameBase);
    // A block is one expression for the whole procedure; a constant names a list.
    if (frame && frame->has_value && !frame->data) {
        add_frame_base_tables(r, frame->value, fixed);
    } else if (frame && frame->data && frame->value && names_register(frame->data) && has_low && has_high) {
        DebugCursor e(frame->data, frame->value, r->big, r->section_name);
        uint32_t base_register = 13;
        const int32_t value = frame_base_value(e, &base_register);
        // One table without steps over the whole procedure, since a single expression gives a base
        // that does not change.
        const uint32_t header[5] = {0, low, fixed, high - low, uint32_t(value)};
        add_table(r, header, FrameBaseSteps{}, base_register);
    } else if (!r->processor->root->fp_enabled && has_low && has_high) {
        // With no usable frame base and fp_enabled off, a procedure of known bounds gets one table
        // with the value 0.
        const uint32_t header[5] = {0, low, 0, high - low, 0};
        if (int e = Dbg_AddFrameBaseTable(r->image, header, nullptr, 0)) Dbg_DebugFail(e);
    }
    Dwarf_AddProcedure(r, offset, block, external != 0, children, context == DwCtx_Aggregate);
}

// ---- Entries.

void walk_entries(DwarfReader *r, SymbolRecord *scope, BlockRecord *block, int context, void *data) {
    DwarfDepth guard(r);
    for (;;) {
        // The list has to end before the unit does.
        if (r->position >= r->unit_end) r->bad();
        const uint32_t offset = r->position;
        const DwarfAbbrev *a = read_entry(r);
        if (!a) return;
        // A case sets walked when the children have been read up to the end of their list;
        // otherwise they are read as ignored at the bottom of the loop. A wrong value would make
        // the next read start in the wrong list.
        bool children = a->children != 0, walked = false;
        auto bad_unless = [&](bool ok) {
            if (!ok) {
                // bad() then finds the entry's own offset instead of the place after it.
                r->position = offset;
                r->bad();
            }
        };
        // Entries under DwCtx_Ignored are decoded to find where they end, but make nothing.
        if (context != DwCtx_Ignored) switch (a->tag) {
            case DwTag_ArrayType: {
                const TypeWord t = Dwarf_NewTypeRecord(r, a->tag, offset);
                auto *array = reinterpret_cast<ArrayTypeRecord *>(t.base_or_record);
                const DwarfAttribute *type = r->find(DwAt_Type);
                bad_unless(type && type->has_value);
                // Read before the children, whose decoding replaces the attributes that type
                // points into.
                array->element = r->ops->ReadTypeAttribute(r, type);
                ArrayTypeRecord *innermost = array;
                // The subranges move innermost inwards dimension by dimension, while array stays
                // the outermost record.
                if (children) r->ops->WalkEntries(r, scope, block, DwCtx_Array, &innermost);
                walked = true;
                break;
            }
            case DwTag_ClassType:
            case DwTag_StructureType:
            case DwTag_UnionType:
                Dwarf_AddAggregate(r, a->tag, offset, scope, block, children);
                walked = true;
                break;
            case DwTag_EnumerationType: {
                // Name and size are fetched first, since walking the enumerators replaces the
                // attributes.
                const char *name = Dwarf_Text(r, DwAt_Name);
                uint32_t size = 0;
                Dwarf_Value(r, DwAt_ByteSize, &size);
                std::vector<DwarfPending> pending;
                if (children) r->ops->WalkEntries(r, scope, block, DwCtx_Enumeration, &pending);
                Dwarf_AddEnumeration(r, offset, block, name, size, pending);
                walked = true;
                break;
            }
            case DwTag_FormalParameter:
                bad_unless(context == DwCtx_SubroutineType || context == DwCtx_Procedure);
                inherit_from_origin(r);
                if (context == DwCtx_SubroutineType)
                    Dwarf_AddPrototypeParameter(r, static_cast<std::vector<DwarfPending> *>(data));
                else Dwarf_AddVariable(r, a->tag, block, scope);
                break;
            case DwTag_LocalVariable:
            case DwTag_Variable:
                inherit_from_origin(r);
                Dwarf_AddVariable(r, a->tag, block, scope);
                break;
            case DwTag_LexicalBlock:
                Dwarf_AddBlock(r, scope, block, children);
                walked = true;
                break;
            case DwTag_Member:
            case DwTag_Inheritance:
                bad_unless(context == DwCtx_Aggregate);
                Dwarf_AddMember(r, a->tag == DwTag_Inheritance, static_cast<std::vector<DwarfPending> *>(data));
                break;
            case DwTag_PointerType:
            case DwTag_ReferenceType:
            case DwTag_ConstType:
            case DwTag_VolatileType:
            case DwTag_BaseType:
                // A bad type entry becomes void and the walk goes on, as read_entry has already
                // moved past it.
                usable_type(r, offset, [&] { return entry_type(r, a->tag, offset); });
                break;
            case DwTag_SubroutineType:
                Dwarf_AddSubroutineType(r, offset, children);
                walked = true;
                break;
            case DwTag_Typedef: Dwarf_AddTypedef(r, offset, block); break;
            case DwTag_SubrangeType: {
                bad_unless(context == DwCtx_Array);
                // Each subrange after the first is a dimension inside the ones before.
                auto *&innermost = *static_cast<ArrayTypeRecord **>(data);
                // Nonzero flags mean that the record has its bounds. For int a[2][3] the first
                // subrange gives the outer record 0 to 1; the second makes an inner record of int,
                // hangs it in the outer one as its element and gives it 0 to 2.
                if (innermost->bound_flags) {
                    auto *inner = static_cast<ArrayTypeRecord *>(Dbg_ImageAllocZero(r->image, sizeof(ArrayTypeRecord)));
                    if (!inner) Dbg_DebugFail(ErrMess_OutOfStore);
                    inner->element = innermost->element;
                    innermost->element = Dbg_RecordTypeWord(TypeKind_Array, inner);
                    innermost = inner;
                }
                ArrayTypeRecord *array = innermost;
                uint32_t lower = 0, upper = 0;
                Dwarf_Value(r, DwAt_LowerBound, &lower);
                array->lower = int32_t(lower);
                if (Dwarf_Value(r, DwAt_UpperBound, &upper)) {
                    array->bound_flags = ArrayBounds_Both;
                    array->upper = int32_t(upper);
                } else {
                    // Still nonzero, so that for int a[][3] the next subrange makes an inner
                    // record instead of overwriting this one.
                    array->bound_flags = ArrayBounds_Lower;
                }
                break;
            }
            case DwTag_Enumerator: {
                bad_unless(context == DwCtx_Enumeration);
                uint32_t value = 0;
                Dwarf_Value(r, DwAt_ConstValue, &value);
                DwarfPending p{};
                p.name = Dwarf_Text(r, DwAt_Name);
                p.value = int32_t(value);
                static_cast<std::vector<DwarfPending> *>(data)->push_back(p);
                break;
            }
            case DwTag_Subprogram:
                subprogram(r, offset, scope, block, children, context);
                walked = true;
                break;
            default: break;
            }
        // Children that no case has taken are read just to get past them.
        if (children && !walked) walk_entries(r, scope, block, DwCtx_Ignored, nullptr);
    }
}

const DwarfFormatOps &dwarf2_ops() {
    // The functions reached through r->ops; Dwarf2_ReadSections sets it to this table.
    static const DwarfFormatOps ops = {walk_entries, read_type_attribute, decode_location, type_at_offset};
    return ops;
}

// ---- Units.

void read_unit(DwarfReader *r, uint32_t at, DebugReadContext *context) {
    select_unit(r, at);
    // The header takes 11 bytes: four of length, two of version, four of abbreviation offset and
    // one more before the first entry.
    r->position = at + 11;
    const uint32_t offset = r->position;
    const DwarfAbbrev *a = read_entry(r);
    if (!a || a->tag != DwTag_CompileUnit) {
        r->position = offset;
        r->bad();
    }
    // Called while the attributes are still those of the unit's own entry.
    Dwarf_BeginUnit(r, &Dwarf2_LineOps);
    // Frame-base ranges count from the unit's low address until a procedure brings a base of its
    // own.
    r->loc_base = r->unit_low;
    if (a->children) walk_entries(r, r->unit_scope, &r->unit_scope->block, DwCtx_Unit, nullptr);
    Dbg_NoteUnitLanguage(context, r->unit_low, r->unit_high, r->unit_language);
}

// Visits each unit header; false when the walk must end with a warning.
template <class Fn>
bool for_each_unit(DwarfReader *r, Fn &&fn) {
    for (uint32_t at = 0; at < r->size;) {
        DebugCursor c(r->section, r->size, r->big, r->section_name);
        c.pos = at;
        // Too few bytes are left for a header: at an unaligned offset they pass as padding, at a
        // multiple of 4 they make the caller warn.
        if (c.left() < 11) return c.left() == 0 || (at & 3) != 0;
        const uint32_t length = c.u32();
        const uint16_t version = c.u16();
        fn(at, version);
        uint32_t next;
        // fn has already seen this unit, so a length that leads nowhere loses just what comes
        // after it.
        if (!Dwarf2_NextUnitOffset(r->section, r->size, r->big, at, length, &next)) return false;
        at = next;
    }
    return true;
}

}  // namespace

const DwarfAbbrev *DwarfAbbrevTable::find(uint32_t code) const {
    // -1 marks a code that was not declared. The code comes from an entry and may lie past the end
    // of the index, which gives null as well.
    if (!dense.empty()) return code < dense.size() && dense[code] >= 0 ? &abbrevs[size_t(dense[code])] : nullptr;
    auto it = std::lower_bound(abbrevs.begin(), abbrevs.end(), code,
                               [](const DwarfAbbrev &a, uint32_t c) { return a.code < c; });
    return it != abbrevs.end() && it->code == code ? &*it : nullptr;
}

int Dwarf2_ReadSections(ProcessorState *state, FILE *file, ImageRecord *image, DebugSectionRef *list,
                        DebugReadContext *context) {
    const DebugSectionRef *info = Dbg_FindSection(list, ".debug_info");
    const DebugSectionRef *abbrev = Dbg_FindSection(list, ".debug_abbrev");
    const DebugSectionRef *line = Dbg_FindSection(list, ".debug_line");
    const DebugSectionRef *loc = Dbg_FindSection(list, ".debug_loc");
    const DebugSectionRef *str = Dbg_FindSection(list, ".debug_str");
    // Without ".debug_info" there is nothing to read, which is no error; entries without
    // abbreviations cannot be decoded, which is one.
    if (!info) return 0;
    if (!abbrev) return ErrMess_BadKEX;
    // These buffers last as long as this call, and attribute data points into them. The line
    // section is loaded apart, into image memory.
    std::vector<uint8_t> info_bytes, abbrev_bytes, loc_bytes, str_bytes;
    if (int e = Dbg_ReadSection(file, info, info_bytes)) return e;
    if (int e = Dbg_ReadSection(file, abbrev, abbrev_bytes)) return e;
    // ".debug_loc" and ".debug_str" are optional: when absent, the size stays 0 and the bounds
    // checks turn down any offset into them.
    if (loc)
        if (int e = Dbg_ReadSection(file, loc, loc_bytes)) return e;
    if (str)
        if (int e = Dbg_ReadSection(file, str, str_bytes)) return e;
    DwarfReader r;
    r.section = info_bytes.data();
    r.size = uint32_t(info_bytes.size());
    r.section_name = ".debug_info";
    r.processor = state;
    r.image = image;
    r.version = 2;
    r.big = Dbg_TargetIsBig(state);
    r.ops = &dwarf2_ops();
    r.abbrev_section = abbrev_bytes.data();
    r.abbrev_size = uint32_t(abbrev_bytes.size());
    r.loc = loc_bytes.data();
    r.loc_size = uint32_t(loc_bytes.size());
    r.strings = str_bytes.data();
    r.strings_size = uint32_t(str_bytes.size());
    int error = 0;
    try {
        Dwarf_NewCaches(&r);
        // The first pass gathers unit starts and abbreviation tables. A type may lie in a later
        // unit, and select_unit needs the start and table of that unit by then.
        bool whole = for_each_unit(&r, [&](uint32_t at, uint16_t version) {
            if (version != 2) return;
            r.unit_starts.push_back(at);
            DebugCursor c(r.section, r.size, r.big, r.section_name);
            c.pos = at + 6;
            load_abbrev_table(&r, c.u32());
        });
        // The second pass reads the entries. It stands to the left of && so that it runs even when
        // the first one ended early.
        whole = for_each_unit(&r,
                              [&](uint32_t at, uint16_t version) {
                                  // Dwarf2_NextUnitOffset accepts headers of versions 2 to 5, so
                                  // the walk can step over such a unit to a version 2 one behind
                                  // it.
                                  if (version != 2) {
                                      r.warn();
                                      Dbg_HostPrintf(state, "WARNING: Compile unit at 0x%lx of version %u skipped\n",
                                                     static_cast<unsigned long>(at), unsigned(version));
                                      return;
                                  }
                                  try {
                                      read_unit(&r, at, context);
                                  } catch (const UnitAbandoned &) {}
                              }) &&
                whole;
        if (!whole) {
            r.warn();
            Dbg_HostPrintf(state, "WARNING: Compile units of '.debug_info' end before the section does\n");
        }
        r.abbrev_tables.clear();
        // collect takes line_data as the head of a sequence list and appends to it, so the units'
        // claims have to be cleared first.
        for (Dwarf2LineUnit &u : r.line_units) u.entry->line_data = nullptr;
        if (line)
            if (int e = Dwarf2_ReadLinePrograms(state, file, image, line, r.line_units, &r.warning)) Dbg_DebugFail(e);
        Dwarf2_CheckFileScopes(&r);
    } catch (const DebugReadError &e) {
        error = e.code;
        // The units' entries hold only a claim until their lines are read.
        for (Dwarf2LineUnit &u : r.line_units) u.entry->line_data = nullptr;
    }
    // An error code takes precedence over the warning code.
    return error ? error : r.warning;
}
