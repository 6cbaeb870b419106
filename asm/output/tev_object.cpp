// The TEV object reader.
#include "tev_object.h"

#include <cstdio>
#include <stdexcept>

#include "zel_instructions.h"

namespace {

// Thrown inside the reader with the text of the damaged part.
struct damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Fills the object in place, in a fixed order: read_strings first, since areas and symbols take
// their names from the table, then read_areas, read_symbols, which looks its areas up, and
// check_relocations, which needs the final counts of both. Any check that fails throws damaged,
// and tev_object_read turns that into a result.
struct reader {
    const uint8_t *data;
    size_t size;
    tev_object &o;

    // Does no bounds check: the caller must have shown that four bytes at this offset lie in the
    // file. The byte order has to be set in the object before the first call.
    uint32_t word(size_t at) const { return chunk_load_word(data + at, o.big_endian); }

    // Returns a reference into the object's directory, or to a static empty entry when an optional
    // chunk is absent. found tells an absent chunk from an empty one.
    const chunk_entry &chunk(const char *id, bool required, bool *found = nullptr) const {
        static const chunk_entry none{};
        int i = chunk_file_find(&o.file, id);
        if (found) *found = i >= 0;
        if (i < 0) {
            if (required) throw damaged(std::string("no chunk ") + id);
            return none;
        }
        const chunk_entry &e = o.file.entries[size_t(i)];
        // Checked against the whole file here, so the other methods need to compare their offsets
        // only with the size of the chunk.
        if (!chunk_entry_in_bounds(e, size))
            throw damaged(std::string("chunk ") + id + " runs past the end of the file");
        return e;
    }

    // Unlike tev_string_at, which gives an empty string for an offset outside the table, this
    // throws, with what naming the record at fault.
    std::string string_at(uint32_t offset, const std::string &what) const {
        // Offsets below 4 would name the length word.
        if (offset < 4 || offset >= o.string_length)
            throw damaged(what + ": string offset " + hex(offset) + " outside the string table");
        std::string s;
        for (size_t i = offset;; i++) {
            // The limit is the table's own length, not the chunk size, so a name may not run on
            // into the padding.
            if (i >= o.string_length) throw damaged(what + ": name at " + hex(offset) + " not terminated");
            if (!o.strings[i]) break;
            s += char(o.strings[i]);
        }
        return s;
    }

    void read_strings() {
        const chunk_entry &strt = chunk("OBJ_STRT", true);
        // Has to come before word() reads the length from these four bytes.
        if (strt.size < 4) throw damaged("string table shorter than its length word");
        o.strings.assign(data + strt.offset, data + strt.offset + strt.size);
        o.string_length = word(strt.offset);
        // The length counts its own word, hence the minimum of 4. It may be smaller than the
        // chunk, which leaves padding, but not larger.
        if (o.string_length < 4 || o.string_length > strt.size)
            throw damaged("string table length " + hex(o.string_length) + " wrong");
    }

    // OBJ_HEAD holds the fixed part and the area table; OBJ_AREA holds, area after area, the
    // contents followed by the relocations. One running offset, at, walks the second chunk while i
    // walks the first.
    void read_areas() {
        const chunk_entry &head = chunk("OBJ_HEAD", true);
        if (head.size < TEV_HEAD_FIXED_SIZE) throw damaged("OBJ_HEAD too short");
        const size_t h = head.offset;
        o.type = word(h);
        o.version = word(h + 4);
        const uint32_t count = word(h + 8);
        o.symbol_count = word(h + 12);
        o.entry_area = word(h + 16);
        o.entry_offset = word(h + 20);
        if (o.type != TEV_OBJECT_TYPE) throw damaged("object type " + hex(o.type) + " not a TEV object");
        // Dividing the room left avoids the overflow that count times entry size could cause. A
        // 64-byte head has (64 - 24) / 20 = 2 entries, so a count of 3 is refused.
        if (count > (head.size - TEV_HEAD_FIXED_SIZE) / TEV_AREA_ENTRY_SIZE)
            throw damaged("OBJ_HEAD too short for " + std::to_string(count) + " areas");
        const chunk_entry &body = chunk("OBJ_AREA", true);
        size_t at = body.offset;
        const size_t end = size_t(body.offset) + body.size;
        o.areas.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            const size_t a = h + TEV_HEAD_FIXED_SIZE + size_t(TEV_AREA_ENTRY_SIZE) * i;
            tev_area &area = o.areas[i];
            area.name_offset = word(a);
            area.attributes = word(a + 4);
            area.size = word(a + 8);
            area.relocation_count = word(a + 12);
            area.base = word(a + 16);
            const std::string what = "area " + std::to_string(i + 1);
            area.name = string_at(area.name_offset, what);
            const std::string named = what + " (" + area.name + ")";
            // A zero-initialised area keeps its size but takes no bytes from OBJ_AREA, so at stays
            // where it is.
            if (!(area.attributes & TEV_AREA_NOINIT)) {
                // at never passes end, so the subtraction cannot wrap, whereas at + size might on
                // a 32-bit size_t.
                if (area.size > end - at) throw damaged(named + ": contents run past OBJ_AREA");
                area.contents.assign(data + at, data + at + area.size);
                at += area.size;
            } else if (area.relocation_count) {
                throw damaged(named + ": relocations in a zero-initialised area");
            }
            if (area.relocation_count > (end - at) / TEV_RELOCATION_ENTRY_SIZE)
                throw damaged(named + ": relocations run past OBJ_AREA");
            area.relocations.resize(area.relocation_count);
            // Only offset and word come from the file; check_relocations fills the five zeros
            // later.
            for (uint32_t r = 0; r < area.relocation_count; r++, at += TEV_RELOCATION_ENTRY_SIZE)
                area.relocations[r] = {word(at), word(at + 4), 0, 0, 0, 0, 0};
        }
        // entry_area counts from 1, and 0 means no entry point, in which case the offset is not
        // examined. An offset equal to the area size still passes.
        if (o.entry_area > count || (o.entry_area && o.entry_offset > o.areas[o.entry_area - 1].size))
            throw damaged("entry point (area " + std::to_string(o.entry_area) + ", offset " + hex(o.entry_offset) +
                          ") outside its area");
    }

    void read_symbols() {
        const chunk_entry &symt = chunk("OBJ_SYMT", true);
        // Bounds the count before the resize, so a wild number cannot ask for more symbols than
        // the chunk holds.
        if (o.symbol_count > symt.size / TEV_SYMBOL_ENTRY_SIZE)
            throw damaged("OBJ_SYMT too short for " + std::to_string(o.symbol_count) + " symbols");
        o.symbols.resize(o.symbol_count);
        for (uint32_t i = 0; i < o.symbol_count; i++) {
            const size_t s = symt.offset + size_t(TEV_SYMBOL_ENTRY_SIZE) * i;
            tev_symbol &sym = o.symbols[i];
            sym.name_offset = word(s);
            sym.attributes = word(s + 4);
            sym.value = word(s + 8);
            sym.area_name_offset = word(s + 12);
            const std::string what = "symbol " + std::to_string(i);
            sym.name = string_at(sym.name_offset, what);
            sym.area = -1;
            // Offset 0 stands for no area, so it must not reach string_at, which refuses offsets
            // below 4.
            if (sym.area_name_offset) {
                sym.area_name = string_at(sym.area_name_offset, what + " (" + sym.name + ")");
                sym.area = tev_area_named(o, sym.area_name_offset);
            }
            if (sym.area_name_offset && sym.area < 0)
                throw damaged(what + " (" + sym.name + "): its area is not in the object");
            // Catches a definition without a home: attributes 0x3 with no area name throw here,
            // while 0x21, defined and strong, counts as an import and passes.
            if (tev_symbol_defines(sym) && !(sym.attributes & TEV_SYM_ABSOLUTE) && sym.area < 0)
                throw damaged(what + " (" + sym.name + "): defined in no area of the object");
        }
    }

    // Decodes each raw entry and checks both ends of it: the field to patch must lie inside the
    // area, and the target index must exist.
    void check_relocations() {
        for (size_t i = 0; i < o.areas.size(); i++) {
            tev_area &area = o.areas[i];
            for (size_t r = 0; r < area.relocations.size(); r++) {
                tev_relocation &rel = area.relocations[r];
                const std::string what = "area " + std::to_string(i + 1) + " (" + area.name + "): relocation " +
                                         std::to_string(r) + " (" + hex(rel.word) + " at " + hex(rel.offset) + ")";
                // Only code holds Quill fields: DWARF words lie at odd offsets.
                rel.quill_field = (area.attributes & TEV_AREA_CODE) && (rel.offset & 1);
                // Offset 0x11 in a code area means a 2-byte field at 0x10; in a data area it stays
                // 0x11 with a 4-byte field.
                rel.field = rel.quill_field ? rel.offset & ~1u : rel.offset;
                const uint32_t width = rel.quill_field ? 2 : 4;
                // The first test keeps the subtraction from wrapping. With size 8 and field 6, two
                // bytes remain: enough for a Quill field, too few for a word.
                if (rel.field > area.size || area.size - rel.field < width)
                    throw damaged(what + ": field outside the area");
                if (!tev_relocation_kind(rel.word, &rel.kind, &rel.symbol))
                    throw damaged(what + ": unknown relocation word");
                rel.index = rel.word & TEV_RELOC_INDEX_MASK;
                // These indexes count from 0, unlike entry_area. Which table they refer to depends
                // on rel.symbol, so the word must be decoded first.
                if (rel.symbol ? rel.index >= o.symbols.size() : rel.index >= o.areas.size())
                    throw damaged(what + ": no " + (rel.symbol ? "symbol " : "area ") + std::to_string(rel.index));
            }
        }
    }

    // The chunk is optional: without it ident stays empty. The text ends at the first zero byte or
    // at the end of the chunk.
    void read_ident() {
        bool found;
        const chunk_entry &idfn = chunk("OBJ_IDFN", false, &found);
        if (!found) return;
        for (size_t i = idfn.offset; i < size_t(idfn.offset) + idfn.size && data[i]; i++) o.ident += char(data[i]);
    }
};

}  // namespace

// Clears the symbol bit to find the base kind, but reports the kind with the bit. 0x8A000005 gives
// base 0x82000000, kind 0x8A000000 and symbol 1; the 5 is left for the caller to mask out. For an
// unknown word both outputs stay untouched.
int tev_relocation_kind(uint32_t word, uint32_t *kind, int *symbol) {
    const uint32_t top = word & 0xFF000000u;
    const uint32_t base = top & ~TEV_RELOC_SYMBOL_BIT;
    switch (base) {
    case TEV_RELOC_AREA_WORD:
    case TEV_RELOC_PCREL_AREA:
    case TEV_RELOC_ADR:
    case TEV_RELOC_ADRL:
        *kind = top;
        *symbol = (top & TEV_RELOC_SYMBOL_BIT) != 0;
        return 1;
    case TEV_RELOC_SYMBOL_DIFFERENCE:
    case TEV_RELOC_BASED:
        // These two kinds have no form with the symbol bit, so 0x8E000000 is refused although its
        // base is 0x86000000. What their index names follows from the kind alone.
        if (top != base) return 0;
        *kind = base;
        *symbol = base == TEV_RELOC_SYMBOL_DIFFERENCE;
        return 1;
    default: return 0;
    }
}

std::string tev_string_at(const tev_object &object, uint32_t offset) {
    std::string s;
    for (size_t i = offset; i < object.string_length && object.strings[i]; i++) s += char(object.strings[i]);
    return s;
}

int tev_symbol_defines(const tev_symbol &symbol) {
    // A strong import is marked defined too, but lies in no area.
    if (!(symbol.attributes & TEV_SYM_DEFINED)) return 0;
    // Reached only with the defined bit set. What remains an import is a strong symbol that is
    // neither absolute nor tied to an area.
    return (symbol.attributes & TEV_SYM_ABSOLUTE) || symbol.area_name_offset || !(symbol.attributes & TEV_SYM_STRONG);
}

// Compares offsets, not text: the same name stored twice in the string table would not match. The
// first of several areas with one offset wins.
int tev_area_named(const tev_object &object, uint32_t name_offset) {
    for (size_t i = 0; i < object.areas.size(); i++)
        if (object.areas[i].name_offset == name_offset) return int(i);
    return -1;
}

// Both outputs are reset first. On TEV_DAMAGED the object may hold the parts read before the
// failure, so only TEV_OK makes it usable.
int tev_object_read(const uint8_t *data, size_t size, tev_object *object, std::string *problem) {
    *object = tev_object();
    problem->clear();
    // An a.out file is looked for only when the bytes show no chunk-file byte order, and its magic
    // is read as little-endian.
    if (size >= 4 && chunk_file_byte_order(data, size) < 0 && chunk_load_word(data, 0) == TEV_AOUT_MAGIC)
        return TEV_AOUT;
    switch (chunk_file_read(data, size, &object->file)) {
    case CHUNK_OK: break;
    case CHUNK_NOT_CHUNK_FILE: return TEV_NOT_OBJECT;
    case CHUNK_SHORT: *problem = "chunk directory runs past the end of the file"; return TEV_DAMAGED;
    default: *problem = "chunk directory uses more entries than it has"; return TEV_DAMAGED;
    }
    // reader::word depends on this, so it is set before anything is read.
    object->big_endian = object->file.big_endian;
    reader r{data, size, *object};
    // Only damaged is caught; another exception, such as a failed allocation, goes on to the
    // caller.
    try {
        r.read_strings();
        r.read_areas();
        r.read_symbols();
        r.check_relocations();
        r.read_ident();
    } catch (const damaged &e) {
        *problem = e.what();
        return TEV_DAMAGED;
    }
    return TEV_OK;
}

// By the rule in the header, 0xFF000000 is 0xFF with rotation 4, while 0x101 spans nine bits and
// has no such form.
int tev_adr_field(uint32_t value, uint32_t *rotation, uint32_t *imm8) {
    return zel_imm_encode(value, rotation, 0, imm8);
}
