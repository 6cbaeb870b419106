/*
 * Turns WIK debug tables into scopes, symbols, type records, file entries and line data of an
 * image. Wik_ReadSections takes tables one after another from a file and Wik_ReadTable takes one
 * from memory; both hand them to read_table. That checks the header, converts the file information
 * and walks the items twice: first_pass makes blank type records and adds up the room for names,
 * then second_pass fills them in, so types may refer to later items. Errors found on the way are
 * thrown as DebugReadError and come back as codes, without undoing what the image already
 * received.
 */
#include "dbg/image/wik_reader.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbg/image/debug_data.h"
#include "dbg/image/dwarf_build.h"
#include "dbg/target/toolbox.h"
#include "dbg/image/wik_lines.h"
#include "dbg/image/wik_low_symbols.h"

namespace {

// The first limits the type items of a single table; the second is the unit in which the work
// buffer of Wik_ReadSections grows.
constexpr uint32_t MaxTypeItems = 65536, WorkBufferStep = 16384;
const char WikSection[] = "WIK";

// The code is the low half of an item's first word and the item's length in bytes the high half:
// 0x00180004 is a variable item of 24 bytes.
enum : uint32_t {
    Item_Header = 1,
    Item_Procedure = 2,
    Item_EndProcedure = 3,
    Item_Variable = 4,
    Item_NamedType = 5,
    Item_Structure = 6,
    Item_Array = 7,
    Item_Subrange = 8,
    Item_Set = 9,
    Item_FileInfo = 10,
    Item_ContiguousEnum = 11,
    Item_Enum = 12,
    Item_FunctionType = 13,
    Item_BeginBlock = 14,
    Item_EndBlock = 15,
    Item_BitField = 16,
    Item_MacroDefine = 17,
    Item_MacroUndefine = 18,
    Item_Class = 19,
    Item_Union = 20,
    Item_FrameBase = 32,
};

// A counted string occupies its length rounded down to 4, plus 4.
uint32_t counted_size(uint8_t n) { return (n & ~3u) + 4; }

// The state of reading one table. The maps translate table offsets into pointers and die with the
// reader, while the records they point at live in image memory, apart from the type-name records,
// which come from Dbg_NewTypeNameRecord.
struct TableReader {
    ProcessorState *state;
    ImageRecord *image;
    // Used for its bytes, size and byte order; items are read through cursors of their own.
    DebugCursor table;
    uint32_t version = 0, language = 0, flags = 0;
    int *warning;
    std::unordered_map<uint32_t, TypeWord> types;     // by item offset
    std::unordered_map<uint32_t, FileEntry *> files;  // by file-information entry offset
    std::vector<SymbolRecord *> unnamed;              // type-name records not yet linked
    FileEntry *unit_file = nullptr;
    ScopeSymbol *unit = nullptr;
    // The next free byte of the block that holds the items' names, with names_left bytes
    // remaining. Both stay zero until first_pass has measured the names.
    char *names = nullptr;
    uint32_t names_left = 0;
    // The newest macro entry, and so the head of a chain that runs backwards through the table.
    WikMacroLineEntry *line_entry = nullptr;

    TableReader(ProcessorState *s, ImageRecord *i, DebugCursor c, int *w) : state(s), image(i), table(c), warning(w) {}
    // When a read breaks off before second_pass has named these records, type words may already
    // point at them. They are therefore still handed to the image, as hidden symbols.
    ~TableReader() {
        for (SymbolRecord *s : unnamed)
            if (Dbg_NewTypeName(image, "", nullptr, nullptr, s)) s->kind = Sym_Hidden;
    }

    [[noreturn]] void bad(uint32_t at) const { Dbg_DebugBadItem(at, WikSection); }
    // Makes a cursor that ends with the item but keeps counting in table offsets, so fields are
    // reached as at + n and a read cannot run into the next item. The length is compared with the
    // room left because at + length could wrap.
    DebugCursor item_cursor(uint32_t at, uint32_t length) const {
        if (at > table.size || length > table.size - at) bad(at);
        DebugCursor c(table.data, at + length, table.big, WikSection);
        c.pos = at;
        return c;
    }
    void *alloc(size_t n) {
        // A request for nothing, such as the constants of an enumeration without any, still asks
        // for one byte, so null can only mean that store ran out. Callers rely on the memory being
        // zeroed.
        void *p = Dbg_ImageAllocZero(image, n ? n : 1);
        if (!p) Dbg_DebugFail(ErrMess_OutOfStore);
        return p;
    }

    // A counted string at the cursor, copied as a counted name with a NUL.
    const char *name(DebugCursor &c) {
        const uint8_t n = c.u8();
        // Going back one byte lets take cover the count, the text and the padding together: a name
        // of 5 characters occupies 8 bytes.
        c.pos--;
        const uint8_t *text = c.take(counted_size(n)) + 1;
        char *p;
        // File names are read before the block exists, so they get memory of their own.
        if (names_left >= n + 2u) {
            p = names;
            names += n + 2;
            names_left -= n + 2;
        } else {
            p = static_cast<char *>(alloc(n + 2u));
        }
        p[0] = char(n);
        std::memcpy(p + 1, text, n);
        p[n + 1] = 0;
        // The pointer is to the text, with its length in the byte just before it.
        return p + 1;
    }
    // The size a name at the cursor takes in the names block.
    uint32_t skip_name(DebugCursor &c) {
        const uint8_t n = c.u8();
        c.pos--;
        c.skip(counted_size(n));
        // Must agree with what name() uses up: the count byte, the text and the NUL.
        return n + 2u;
    }

    TypeWord type_word(uint32_t code) {
        // The low byte is the number of pointers. The signed rest is a basic type code, or when
        // negative, minus the offset of a type item. 0x00000C02 is code 12 with two pointers;
        // 0xFFFFC001 is -64 with one pointer, so the item at offset 64.
        const uint8_t pointers = uint8_t(code & 0xFF);
        const int32_t upper = int32_t(code) >> 8;
        if (upper < 0) {
            // The type items were registered by first_pass, so an item further on is found too. An
            // offset where no type item starts is an error.
            auto found = types.find(uint32_t(-int64_t(upper)));
            if (found == types.end()) table.bad();
            TypeWord t = found->second;
            // The registered word has no indirection of its own; this reference supplies it.
            t.indirection = pointers;
            return t;
        }
        // Pairs of a WIK code and the BaseTypeCode it becomes. The codes have gaps, so they are
        // searched and not indexed.
        static const struct {
            int32_t wik;
            uint32_t base;
        } map[] = {{0, BaseType_Void},           {10, BaseType_SignedChar},    {11, BaseType_Short},
                   {12, BaseType_Int},           {13, BaseType_LongLong},      {20, BaseType_Char},
                   {21, BaseType_UnsignedShort}, {22, BaseType_UnsignedInt},   {23, BaseType_UnsignedLongLong},
                   {30, BaseType_Float},         {31, BaseType_Double},        {32, BaseType_LongDouble},
                   {40, BaseType_Complex},       {41, BaseType_DoubleComplex}, {50, BaseType_String},
                   {100, BaseType_Function}};
        for (const auto &m : map)
            if (m.wik == upper) return Dbg_BaseTypeWord(m.base, pointers);
        // An unknown code does not end the read: it is reported and the type becomes void, keeping
        // its pointers.
        Dbg_LoadBanner(state, warning);
        Dbg_HostPrintf(state, "Bad typecode %ld\n", long(upper));
        return Dbg_BaseTypeWord(BaseType_Void, pointers);
    }
    // Drops the pointer byte before the lookup, so 0x1600 is code 22 and gives
    // BaseType_UnsignedInt.
    uint32_t base_of(uint32_t code) { return uint32_t(type_word(code & ~0xFFu).base_or_record); }

    // ---- File information.

    // Copies an entry's fragments, converted, into its file entry's line data.
    void file_entry(uint32_t at, uint32_t end) {
        // This cursor serves only to read the length; the next one is narrowed to the entry
        // itself.
        DebugCursor c = item_cursor(at, end - at);
        const uint32_t length = c.u32();
        if (length < 8 || length > end - at) bad(at);
        c = item_cursor(at, length);
        c.skip(8);
        const char *file_name = name(c);
        const uint32_t count_at = c.pos;
        // Only the low half counts, which is also what fits the two-byte count in line_data.
        const uint32_t count = c.u32() & 0xFFFF;
        // Check every fragment before anything is copied.
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t f = c.pos, size = c.u32();
            // The size includes the header, so anything smaller could not even hold the five
            // header words.
            if (size < WikFragmentHeader || size > c.size - f) bad(f);
            const uint8_t *steps = table.data + f + WikFragmentHeader;
            // A walk that does nothing but check. Wik_ForEachRow ignores the walker's result, so a
            // step that is cut short has to be refused here.
            if (!Wik_WalkSteps(steps, table.data + f + size, version, table.big,
                               [](uint32_t, int32_t, int, uint32_t) {}))
                bad(f);
            c.pos = f;
            // The last fragment may lack its padding, hence the minimum. The rounding is done in
            // 64 bits because a size near the top of the range would wrap to 0.
            c.skip(uint32_t(std::min<uint64_t>((uint64_t(size) + 3) & ~uint64_t(3), c.size - f)));
        }
        // Covers the count word and the fragments after it, so line_data can keep the layout and
        // offsets of the table.
        const uint32_t data_size = count ? at + length - count_at : 0;
        FileEntry *e = Dbg_FindFileEntry(image, file_name, data_size, 0);
        if (!e) Dbg_DebugFail(ErrMess_OutOfStore);
        // Procedures and macros name their file by the offset of this entry.
        files[at] = e;
        if (!count) {
            if (!unit_file) unit_file = e;
            return;
        }
        // The unit's file is the first one with line data. One without is only kept until such a
        // file turns up.
        if (!unit_file || !unit_file->line_data) unit_file = e;
        // The line operations need the version to tell column steps from line steps.
        e->table_version = version;
        e->flags = uint8_t(flags);
        e->language = language;
        e->ops = &Wik_LineOps;
        auto *out = static_cast<uint8_t *>(e->line_data);
        if (!out) Dbg_DebugFail(ErrMess_OutOfStore);
        std::memset(out, 0, data_size);
        const uint16_t n = uint16_t(count);
        std::memcpy(out + 2, &n, 2);
        // f runs through the table and o through the copy. They advance by the same rounded step,
        // the one each_fragment uses to find the next fragment.
        for (uint32_t i = 0, f = count_at + 4, o = 4; i < count; i++) {
            const uint32_t size = zel::load_u32(table.data + f, table.big);
            for (int w = 0; w < 5; w++) {
                const uint32_t v = zel::load_u32(table.data + f + 4 * w, table.big);
                std::memcpy(out + o + 4 * w, &v, 4);
            }
            // Short steps are single bytes and need no conversion, so the whole run is copied
            // first and only the long steps are then corrected in place.
            std::memcpy(out + o + WikFragmentHeader, table.data + f + WikFragmentHeader, size - WikFragmentHeader);
            // Long steps: their halves in the host's order.
            uint8_t *p = out + o + WikFragmentHeader, *end = out + o + size;
            while (p < end) {
                // This must stay the same test as in Wik_WalkSteps, or the two would disagree on
                // where the steps begin.
                const bool long_step = p[0] == 0 && (p[1] == 0 || (p[1] == 64 && version >= 3));
                if (!long_step) {
                    p += 2;
                    continue;
                }
                // A long step has a line and an address advance; the form marked 64 adds a column,
                // making it 8 bytes instead of 6.
                const int halves = p[1] == 64 ? 3 : 2;
                for (int h = 0; h < halves; h++) {
                    const uint16_t v = zel::load_u16(p + 2 + 2 * h, table.big);
                    std::memcpy(p + 2 + 2 * h, &v, 2);
                }
                p += 2 + 2 * halves;
            }
            const uint32_t step = (size + 3) & ~3u;
            f += step;
            o += step;
        }
    }

    // Reads the run of file entries behind the file-information item at this table offset, up to
    // an entry of length 0.
    void file_information(uint32_t at) {
        DebugCursor c(table.data, table.size, table.big, WikSection);
        c.pos = at;
        if ((c.u32() & 0xFFFF) != Item_FileInfo) bad(at);
        for (;;) {
            const uint32_t entry = c.pos, length = c.u32();
            if (length == 0) break;
            file_entry(entry, table.size);
            // file_entry has refused lengths below 8 or beyond the table, so this moves forward
            // and stays inside.
            c.pos = entry;
            c.skip(length);
        }
    }

    // ---- Items, first pass: records for the types, the names' room.

    uint32_t first_pass(uint32_t first_item) {
        // The sum returned becomes the size of the names block, so a name read by second_pass
        // should be counted here.
        uint32_t names_size = 0, type_items = 0;
        for (uint32_t at = first_item; at < table.size;) {
            DebugCursor h = item_cursor(at, table.size - at);
            const uint32_t word = h.u32(), code = word & 0xFFFF, length = word >> 16;
            if (code == Item_FileInfo) break;
            // An item shorter than its own first word would stall or misplace the walk.
            if (length < 4) bad(at);
            DebugCursor c = item_cursor(at, length);
            c.need(length);
            void *record = nullptr;
            uint8_t kind = TypeKind_Base;
            // Adds up the names of count fields in a row, the first at offset from. before_name is
            // the width of the values ahead of each name: 8 for a member's offset and type, 4 for
            // a constant's value or a parameter's type.
            auto fields = [&](uint32_t from, uint32_t count, uint32_t before_name) {
                c.pos = at + from;
                for (uint32_t i = 0; i < count; i++) {
                    c.skip(before_name);
                    names_size += skip_name(c);
                }
            };
            switch (code) {
            // The name follows the item word and the seven words that second_pass reads: 4 + 28 =
            // 32.
            case Item_Procedure: c.pos = at + 32, names_size += skip_name(c); break;
            case Item_Variable: c.pos = at + 20, names_size += skip_name(c); break;
            case Item_NamedType: {
                c.pos = at + 8;
                names_size += skip_name(c);
                // The symbol record itself stands for the type, so it must exist before anything
                // can refer to it. It waits in unnamed until second_pass gives it a name and a
                // block.
                SymbolRecord *s = Dbg_NewTypeNameRecord();
                if (!s) Dbg_DebugFail(ErrMess_OutOfStore);
                unnamed.push_back(s);
                record = s, kind = TypeKind_Named;
                break;
            }
            case Item_Structure:
            case Item_Class:
            case Item_Union: {
                c.pos = at + 4;
                const uint32_t count = c.u32();
                // A field takes at least 8 bytes of the item, so a larger count is refused before
                // memory is asked for.
                if (count > length / 8) bad(at);
                fields(12, count, 8);
                auto *a = static_cast<StructTypeRecord *>(alloc(sizeof(StructTypeRecord)));
                a->member_count = count;
                a->members = static_cast<MemberDescriptor *>(alloc(count * sizeof(MemberDescriptor)));
                record = a;
                kind = code == Item_Structure ? TypeKind_Structure
                       : code == Item_Class   ? TypeKind_Class
                                              : TypeKind_Union;
                break;
            }
            case Item_Array:
                c.pos = at + 24;
                record = alloc(sizeof(ArrayTypeRecord)), kind = TypeKind_Array;
                break;
            case Item_Subrange:
                c.pos = at + 16;
                record = alloc(sizeof(SubrangeTypeRecord)), kind = TypeKind_Subrange;
                break;
            // A set is registered without a record, and second_pass reads nothing more from it.
            case Item_Set: kind = TypeKind_Set; break;
            case Item_ContiguousEnum:
            case Item_Enum: {
                c.pos = at + 8;
                const uint32_t count = c.u32();
                if (count > length / 4) bad(at);
                // A contiguous enumeration holds its first value once, ahead of the names; the
                // other form has a value before each name.
                if (code == Item_ContiguousEnum) fields(16, count, 0);
                else fields(12, count, 4);
                auto *e = static_cast<EnumTypeRecord *>(alloc(sizeof(EnumTypeRecord)));
                e->count = count;
                e->constants = static_cast<SymbolRecord **>(alloc(count * sizeof(SymbolRecord *)));
                record = e, kind = TypeKind_Enumeration;
                break;
            }
            case Item_FunctionType: {
                c.pos = at + 8;
                const uint32_t count = c.u32();
                if (count > length / 8) bad(at);
                fields(12, count, 4);
                auto *f = static_cast<FunctionTypeRecord *>(alloc(sizeof(FunctionTypeRecord)));
                f->parameter_count = count;
                f->parameters = static_cast<FunctionParameter *>(alloc(count * sizeof(FunctionParameter)));
                record = f, kind = TypeKind_Function;
                break;
            }
            case Item_BitField:
                c.pos = at + 14;
                record = alloc(sizeof(BitFieldRecord)), kind = TypeKind_BitField;
                break;
            case Item_MacroDefine: c.pos = at + 24, names_size += skip_name(c); break;
            case Item_MacroUndefine: c.pos = at + 12, names_size += skip_name(c); break;
            default: break;
            }
            // Kind 0 marks the items that define no type. The others become known under their
            // offset, which is how type_word looks them up.
            if (kind != TypeKind_Base) {
                if (++type_items > MaxTypeItems) Dbg_DebugFail(ErrMess_DbgTableFormat);
                types[at] = Dbg_RecordTypeWord(kind, record);
            }
            at += length;
        }
        return names_size;
    }

    // ---- Items, second pass.

    struct Open {
        // What was current around a procedure, to be restored at its end item.
        ScopeSymbol *procedure;
        BlockRecord *block;
    };

    const char *copied_text(uint32_t at) {
        DebugCursor c(table.data, table.size, table.big, WikSection);
        c.pos = at;
        uint32_t n;
        const char *text = c.cstring(&n);
        // The table bytes may be overwritten by the next table, so the text is copied into the
        // image with its NUL.
        auto *p = static_cast<char *>(alloc(n + 1));
        std::memcpy(p, text, n + 1);
        return p;
    }

    FileEntry *file_at(uint32_t at) {
        auto found = files.find(at);
        // Null when no entry starts at the offset; macros then go without a file and procedures
        // fall back to the unit's.
        return found == files.end() ? nullptr : found->second;
    }

    // Records a definition or an undefinition and puts it on the marker chain. An undefinition has
    // only a file, a line and a name; its other fields stay zero from alloc.
    void macro(DebugCursor &c, uint32_t at, bool define) {
        auto *m = static_cast<WikMacroRecord *>(alloc(sizeof(WikMacroRecord)));
        c.pos = at + 4;
        m->file = file_at(c.u32());
        m->line = c.u32();
        if (define) {
            const uint32_t body = c.u32();
            m->parameter_count = c.u32();
            const uint32_t parameters = c.u32();
            m->name = name(c);
            m->body = copied_text(body);
            if (m->parameter_count) {
                // Consecutive names: copied as one run.
                DebugCursor p(table.data, table.size, table.big, WikSection);
                p.pos = parameters;
                // Reading the names only measures them: p ends up behind the last NUL, and the
                // distance is the size of the run.
                for (uint32_t i = 0; i < m->parameter_count; i++) p.cstring();
                auto *run = static_cast<char *>(alloc(p.pos - parameters));
                std::memcpy(run, table.data + parameters, p.pos - parameters);
                m->parameters = run;
            }
            m->defined = 1;
            m->second = 1;
            // A definition of this macro, wherever it occurs in the table, marks the whole image.
            if (std::strcmp(m->name, "__SOFTFP__") == 0) image->soft_float = 1;
        } else {
            m->name = name(c);
        }
        auto *e = static_cast<WikMacroLineEntry *>(alloc(sizeof(WikMacroLineEntry)));
        // New entries go to the front, so a scope's last_marker reaches its first_marker by
        // following next.
        e->next = line_entry;
        e->file = m->file;
        e->line = m->line;
        e->macro = m;
        line_entry = e;
    }

    // The item has five header words, the first being the byte count of the steps that follow
    // them. The steps are converted in a temporary copy and then passed to Dbg_AddFrameBaseTable.
    void frame_base(DebugCursor &c, uint32_t at) {
        c.pos = at + 4;
        const uint32_t step_bytes = c.u32();
        uint32_t header[5] = {step_bytes, 0, 0, 0, 0};
        for (int i = 1; i < 5; i++) header[i] = c.u32();
        const uint8_t *steps = c.take(step_bytes);
        std::vector<uint8_t> host(steps, steps + step_bytes);
        bool whole = true;
        size_t o = 0;
        while (o + 2 <= host.size()) {
            // Two zero bytes open a step of 6 bytes with two 16-bit halves; other steps take 2
            // bytes. The form marked 64 in line tables has no special meaning here.
            if (host[o] == 0 && host[o + 1] == 0) {
                if (o + 6 > host.size()) {
                    whole = false;
                    break;
                }
                for (int h = 0; h < 2; h++) {
                    const uint16_t v = zel::load_u16(steps + o + 2 + 2 * h, table.big);
                    std::memcpy(host.data() + o + 2 + 2 * h, &v, 2);
                }
                o += 6;
            } else {
                o += 2;
            }
        }
        // Steps must fill the count exactly: with 7 bytes of short steps the walk ends at 6, and
        // the item is refused.
        if (!whole || o != host.size()) bad(at);
        if (int e = Dbg_AddFrameBaseTable(image, header, host.data(), step_bytes)) Dbg_DebugFail(e);
    }

    // Goes through the same items again with two running values: the procedure being read and the
    // innermost open block, which receives new symbols. Begin and end items move them, so the
    // items must be taken in table order.
    void second_pass(uint32_t first_item, BlockRecord *top) {
        std::vector<Open> open;
        ScopeSymbol *procedure = nullptr;
        BlockRecord *block = top;
        for (uint32_t at = first_item; at < table.size;) {
            DebugCursor h = item_cursor(at, table.size - at);
            const uint32_t word = h.u32(), code = word & 0xFFFF, length = word >> 16;
            if (code == Item_FileInfo) break;
            DebugCursor c = item_cursor(at, length);
            c.pos = at + 4;
            switch (code) {
            case Item_Procedure: {
                const TypeWord result = type_word(c.u32());
                const uint32_t arguments = c.u32(), position = c.u32(), start = c.u32(), entry = c.u32();
                const uint32_t end_item = c.u32(), file = c.u32();
                const char *procedure_name = name(c);
                uint32_t returns = 0, end_address = 0;
                const uint8_t *return_points = nullptr;
                // The end item is read ahead because Dbg_NewScope is given the number of return
                // addresses. An offset of 0 means the procedure has no end item.
                if (end_item) {
                    DebugCursor e(table.data, table.size, table.big, WikSection);
                    e.pos = end_item;
                    const uint32_t end_word = e.u32();
                    if ((end_word & 0xFFFF) != Item_EndProcedure) bad(at);
                    e = item_cursor(end_item, end_word >> 16);
                    e.pos = end_item + 8;
                    end_address = e.u32();
                    e.u32();
                    returns = e.u32();
                    // Keeps the copying loop below within the end item.
                    if (returns > e.left() / 4) bad(end_item);
                    return_points = e.here();
                }
                ScopeSymbol *s = Dbg_NewScope(image, procedure_name, block, int32_t(returns), &result);
                if (!s) Dbg_DebugFail(ErrMess_OutOfStore);
                s->parameter_count = int32_t(arguments);
                s->declaration = position;
                s->block.low = start;
                s->block.high = end_address;
                s->entry = entry;
                FileEntry *f = file_at(file);
                // A file without line data cannot serve for the procedure's lines, so the unit's
                // file takes its place.
                s->unit = f && f->line_data ? f : unit_file;
                // Macro entries read before this point lie behind first_marker; those met inside
                // the procedure move last_marker on.
                s->first_marker = line_entry;
                // Such a procedure does not become current: the following items stay in the
                // surrounding block, and no end item is expected.
                if (!end_item) {
                    s->kind = Sym_OpenProcedure;
                    s->return_count = 0;
                    break;
                }
                for (uint32_t i = 0; i < returns; i++) s->returns[i] = zel::load_u32(return_points + 4 * i, table.big);
                open.push_back({procedure, block});
                procedure = s;
                block = &s->block;
                break;
            }
            case Item_EndProcedure:
                // Blocks inside the procedure must have been closed first; an end item without a
                // procedure is refused as well.
                if (!procedure || block != &procedure->block) bad(at);
                c.pos = at + 8;
                procedure->block.high = c.u32();
                procedure->last_marker = line_entry;
                // A current procedure implies an entry on the stack, so back() is valid here.
                procedure = open.back().procedure;
                block = open.back().block;
                open.pop_back();
                break;
            case Item_Variable: {
                TypeDescription d{};
                d.type = type_word(c.u32());
                const uint32_t position = c.u32(), variable_class = c.u32(), location = c.u32();
                VariableSymbol *v = Dbg_NewVariable(image, name(c), block, &d, int32_t(variable_class));
                if (!v) Dbg_DebugFail(ErrMess_OutOfStore);
                v->declaration = position;
                v->location = location;
                break;
            }
            case Item_NamedType: {
                const TypeWord named = type_word(c.u32());
                auto *record = reinterpret_cast<SymbolRecord *>(types[at].base_or_record);
                // Once taken off the list, the record is no longer given to the image a second
                // time by the destructor.
                for (size_t i = 0; i < unnamed.size(); i++)
                    if (unnamed[i] == record) {
                        unnamed.erase(unnamed.begin() + long(i));
                        break;
                    }
                if (!Dbg_NewTypeName(image, name(c), block, &named, record)) Dbg_DebugFail(ErrMess_OutOfStore);
                break;
            }
            case Item_Structure:
            case Item_Class:
            case Item_Union: {
                auto *a = reinterpret_cast<StructTypeRecord *>(types[at].base_or_record);
                // The member count was already stored by first_pass, together with an array of
                // that length, so the word is skipped.
                c.u32();
                a->byte_size = c.u32();
                for (uint32_t i = 0; i < a->member_count; i++) {
                    MemberDescriptor *m = &a->members[i];
                    m->offset = int32_t(c.u32());
                    // A member may point to its own structure or to a later one, as their records
                    // already exist.
                    m->type = type_word(c.u32());
                    m->name = name(c);
                }
                break;
            }
            case Item_Array: {
                auto *a = reinterpret_cast<ArrayTypeRecord *>(types[at].base_or_record);
                c.pos = at + 8;
                a->bound_flags = uint8_t(c.u32());
                a->element = type_word(c.u32());
                a->lower = int32_t(c.u32());
                a->upper = int32_t(c.u32());
                break;
            }
            case Item_Subrange: {
                auto *s = reinterpret_cast<SubrangeTypeRecord *>(types[at].base_or_record);
                const uint32_t h = c.u32() >> 16;
                static const uint32_t sizes[6] = {BaseType_Void, BaseType_SignedChar, BaseType_Short,
                                                  BaseType_Void, BaseType_Int,        BaseType_Void};
                // Numbers beyond either range become void, so an odd value never indexes past
                // sizes.
                s->base = h <= BaseType_Function ? h : BaseType_Void;
                s->size_entry = h < 6 ? sizes[h] : BaseType_Void;
                s->lower = int32_t(c.u32());
                s->upper = int32_t(c.u32());
                break;
            }
            case Item_ContiguousEnum:
            case Item_Enum: {
                auto *e = reinterpret_cast<EnumTypeRecord *>(types[at].base_or_record);
                e->base = base_of(c.u32());
                c.u32();
                int32_t value = code == Item_ContiguousEnum ? int32_t(c.u32()) : 0;
                const TypeWord base = Dbg_BaseTypeWord(e->base);
                for (uint32_t i = 0; i < e->count; i++) {
                    if (code == Item_Enum) value = int32_t(c.u32());
                    e->constants[i] = Dbg_NewEnumConstant(image, name(c), block, &base, value);
                    if (!e->constants[i]) Dbg_DebugFail(ErrMess_OutOfStore);
                    // Numbers the contiguous form: a first value of 5 and three names give 5, 6
                    // and 7. In the other form the next value read replaces it.
                    value++;
                }
                break;
            }
            case Item_FunctionType: {
                auto *f = reinterpret_cast<FunctionTypeRecord *>(types[at].base_or_record);
                f->result = type_word(c.u32());
                // The parameter count, already known from first_pass.
                c.u32();
                for (uint32_t i = 0; i < f->parameter_count; i++) {
                    f->parameters[i].type = type_word(c.u32());
                    f->parameters[i].name = name(c);
                }
                break;
            }
            case Item_BeginBlock: {
                // Outside procedures a block belongs to the unit. A table without file information
                // has no unit, so a block there needs a procedure.
                ScopeSymbol *owner = procedure ? procedure : unit;
                if (!owner) bad(at);
                BlockRecord *b = Dbg_NewBlock(image, block, owner, c.u32(), 0);
                if (!b) Dbg_DebugFail(ErrMess_OutOfStore);
                BlockRecord *last = &owner->block;
                int32_t ordinal = 1;
                // The owner's blocks form one flat list in table order, nested ones included,
                // while enclosing holds the nesting. The owner's own block heads the list, so the
                // first block gets ordinal 1 and the second 2.
                for (; last->next; last = last->next) ordinal++;
                last->next = b;
                b->ordinal = ordinal;
                block = b;
                break;
            }
            case Item_EndBlock: {
                ScopeSymbol *owner = procedure ? procedure : unit;
                // An end item may close only a block opened by a begin item, not the body of the
                // procedure or unit.
                if (!owner || block == &owner->block || block == top) bad(at);
                block->high = c.u32() + 4;
                block = block->enclosing;
                break;
            }
            case Item_BitField: {
                auto *b = reinterpret_cast<BitFieldRecord *>(types[at].base_or_record);
                b->declared = type_word(c.u32());
                b->container = base_of(c.u32());
                b->width = c.u8();
                b->shift = c.u8();
                break;
            }
            case Item_MacroDefine:
            case Item_MacroUndefine: macro(c, at, code == Item_MacroDefine); break;
            case Item_FrameBase: frame_base(c, at); break;
            // Items of other codes are stepped over by their length.
            default: break;
            }
            // Repeated after each item, so the scope being read ends with the newest macro entry
            // seen while it was current.
            if (procedure) procedure->last_marker = line_entry;
            else if (unit) unit->last_marker = line_entry;
            at += length;
        }
    }
};

}  // namespace

namespace {

// One table; *warning is the reader's, so that the banner comes once per read.
int read_table(ProcessorState *state, ImageRecord *image, const uint8_t *bytes, uint32_t size, uint32_t out[3],
               int *warning) {
    // Cleared first because a table of language 0 returns without a range or language.
    out[0] = out[1] = out[2] = 0;
    if (size <= WikHeaderSize) return ErrMess_DbgTableFormat;
    const bool big = Dbg_TargetIsBig(state);
    const uint32_t word = zel::load_u32(bytes, big);
    if ((word & 0xFFFF) != Item_Header) return ErrMess_DbgTableFormat;
    if (bytes[7] > 3) return ErrMess_BadDbgTableVersion;
    // Language 0 marks a low-level symbol table, which has no items and its own layout after the
    // header.
    if (bytes[4] == 0) return Wik_AddLowSymbols(state, image, bytes, size);
    TableReader t(state, image, DebugCursor(bytes, size, big, WikSection), warning);
    t.language = bytes[4];
    t.flags = bytes[5];
    t.version = bytes[7];
    try {
        DebugCursor h(bytes, size, big, WikSection);
        // Of the words from offset 8 on, code start (8), code size (16) and file information (24)
        // are used; the reads without a result step over the others.
        h.pos = 8;
        const uint32_t code_start = h.u32();
        h.u32();
        const uint32_t code_size = h.u32();
        h.u32();
        const uint32_t file_info = h.u32();
        h.u32();
        uint32_t unit_name_length;
        h.pos = 32;
        unit_name_length = h.u8();
        const char *unit_name = reinterpret_cast<const char *>(h.take(unit_name_length));
        // The high half of the first word is the length of the header item: 0x00280001 puts the
        // first item at 40.
        const uint32_t first_item = word >> 16;
        if (first_item < WikHeaderSize || first_item > size) t.bad(0);
        // Must precede second_pass, which looks up files by offset, and the making of the unit,
        // which needs unit_file.
        if (file_info) t.file_information(file_info);
        const uint32_t names_size = t.first_pass(first_item);
        t.names = static_cast<char *>(t.alloc(names_size));
        t.names_left = names_size;
        SymbolTable *table = Dbg_SymbolTableOf(image);
        if (!table) Dbg_DebugFail(ErrMess_OutOfStore);
        // Without file information no unit is made, and the symbols go directly into the root
        // block.
        BlockRecord *top = &table->root->block;
        if (file_info) {
            char buffer[260];
            const char *module = Dbg_SourceKindName(unit_name, unit_name_length, buffer);
            ScopeSymbol *unit = Dbg_NewScope(image, Dwarf_CountedName(image, module), top, 0, nullptr);
            if (!unit) Dbg_DebugFail(ErrMess_OutOfStore);
            unit->unit = t.unit_file;
            unit->block.low = unit->entry = code_start;
            unit->block.high = code_start + code_size;
            for (auto &[offset, entry] : t.files)
                if (entry->line_data) entry->compile_scope = unit;
            t.unit = unit;
            // From here the unit's block is the outermost one, which end items cannot close.
            top = &unit->block;
            out[0] = code_start;
            out[1] = code_start + code_size;
        }
        out[2] = t.language;
        t.second_pass(first_item, top);
    } catch (const DebugReadError &e) {
        return e.code;
    }
    return 0;
}

}  // namespace

int Wik_ReadTable(ProcessorState *state, ImageRecord *image, const uint8_t *bytes, uint32_t size, uint32_t out[3]) {
    int warning = 0;
    const int r = read_table(state, image, bytes, size, out, &warning);
    // An error takes precedence; a table that was read in full returns the warning, or 0 when
    // there was none.
    return r ? r : warning;
}

int Wik_ReadSections(ProcessorState *state, FILE *file, ImageRecord *image, DebugSectionRef *list,
                     DebugReadContext *context) {
    // The buffer is shared by the tables and only ever grows, so nothing kept in the image may
    // point into it.
    std::vector<uint8_t> work;
    int warning = 0;
    const bool big = Dbg_TargetIsBig(state);
    for (const DebugSectionRef *s = list; s; s = s->next) {
        // A section can hold several tables end to end. Each one is read in two steps, its header
        // first to learn the size and then the whole.
        for (uint32_t done = 0; done < s->length;) {
            uint8_t header[WikHeaderSize];
            const uint32_t at = s->offset + done;
            if (s->length - done < WikHeaderSize) return ErrMess_DbgTableFormat;
            if (int e = Dbg_ReadAt(file, long(at), WikHeaderSize, header)) return e;
            const uint32_t size = zel::load_u32(header + 28, big);
            // The size must exceed the header and fit what is left of the section, which also
            // ensures that done moves on.
            if (size <= WikHeaderSize || size > s->length - done) return ErrMess_DbgTableFormat;
            // Rounds up to whole steps, so a table of 20000 bytes makes the buffer 32768 and
            // somewhat larger ones need no new memory.
            if (work.size() < size) work.resize((size + WorkBufferStep - 1) / WorkBufferStep * WorkBufferStep);
            if (int e = Dbg_CheckInFile(file, at, size)) return e;
            if (int e = Dbg_ReadAt(file, long(at), size, work.data())) return e;
            uint32_t unit[3];
            // One warning variable serves the whole list. A failing table ends the read, and what
            // earlier tables added remains.
            if (int e = read_table(state, image, work.data(), size, unit, &warning)) return e;
            // For tables without a unit the range passed on is 0 to 0.
            Dbg_NoteUnitLanguage(context, unit[0], unit[1], int32_t(unit[2]));
            done += size;
        }
    }
    return warning;
}
