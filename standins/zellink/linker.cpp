// The link: inputs, symbol resolution, layout and relocation.
#include "linker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "asm/output/tev_object.h"
#include "link_image.h"
#include "runtime/byteorder.h"
#include "runtime/toolfile.h"
#include "tools/zellib/mub_reader.h"

namespace {

// Links TEV objects and MUB library members into one image and writes it to disk. The linker
// struct holds the state of a single run, and its steps must go in order: inputs fill the object
// list and the global table, layout gives the areas addresses and copies their bytes, and only
// then can the entry, the relocations and the symbols be worked out. Relocations are patched in
// the copied bytes, by field functions that decode an instruction's offset, add a distance and
// check that the result still fits. Failures travel as link_error up to zellink_main, which prints
// them.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// a must be a power of two. 5 aligned to 4 gives 8; near the top of the address space the sum
// wraps to a small value, which place() checks for.
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

// v must have no bits above the given width. Flipping the sign bit and subtracting it spreads the
// sign: for 24 bits, 0xFFFFFE becomes 0x7FFFFE, less 0x800000 is -2.
int32_t sign_extend(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return int32_t((v ^ m) - m);
}

// The names zellink defines for programs to import.
const char *const kImageSymbols[] = {"Image$$RO$$Base", "Image$$RO$$Limit", "Image$$RW$$Base", "Image$$RW$$Limit"};

// Limits the bytes held for the read-only and the read-write segment, each counted from its own
// base. Zero-initialised areas hold no bytes and are not counted.
constexpr uint32_t kMaxLoadedSize = 256u << 20;

// The classes of loaded areas, in the order in which layout() places them, and the debug class,
// which gets no load address.
enum AreaClass { CLASS_RO_CODE, CLASS_RO_DATA, CLASS_RW, CLASS_ZI, CLASS_DEBUG };

struct object_in {
    std::string name;  // "file" or "library(member)"
    tev_object tev;
    // This and debug_section stay empty until layout() sizes them to the number of areas.
    std::vector<uint32_t> address;   // per area: load address, or offset in its debug section
    std::vector<int> debug_section;  // per area: index in image.debug, or -1
};

// Where a global is defined: an object's symbol, or one of kImageSymbols.
struct definition {
    int object;  // -1: the linker's own
    // Index in the object's symbols, or in kImageSymbols when object is -1.
    uint32_t symbol;
};

// A resolved relocation target.
struct target {
    uint32_t value;  // address or absolute value
    bool defined;
    // This and zel_code are both false for data, absolute values and the linker's own names; a
    // branch to such a target keeps the form it has.
    bool quill_code;
    bool zel_code;
    int object = -1, area = -1;  // defining area, when relative
};

struct linker {
    // A reference, so the options must outlive the linker.
    const link_options &options;
    std::vector<object_in> objects;
    std::map<std::string, definition> globals;
    // Sorted, so the name reported for a failed link does not depend on the order of the inputs.
    std::set<std::string> undefined;  // referenced, not weak, not yet defined
    std::map<std::string, std::string> first_reference;
    // -1 until the first input sets it, then 0 or 1.
    int big_endian = -1;
    linked_image image;
    // In the order of kImageSymbols; zero until layout() knows the limits.
    uint32_t image_values[4] = {};

    explicit linker(const link_options &o) : options(o) {
        // Entered before the inputs, so an object that defines one of these names is refused as a
        // second definition.
        for (uint32_t i = 0; i < 4; i++) globals[kImageSymbols[i]] = {-1, i};
    }

    // ---- Inputs.

    void check_order(int big, const std::string &name) {
        if (big_endian < 0) big_endian = big;
        if (big != big_endian)
            throw link_error(name + ": " + (big ? "big" : "little") + "-endian input in a " +
                             (big_endian ? "big" : "little") + "-endian link");
    }

    // Returns only a fully read object; the other results become errors that carry the input's
    // name.
    static tev_object read_object(const std::string &name, const uint8_t *data, size_t size) {
        tev_object o;
        std::string problem;
        switch (tev_object_read(data, size, &o, &problem)) {
        case TEV_OK: return o;
        case TEV_AOUT: throw link_error(name + ": a.out objects are not supported; assemble to a TEV object");
        case TEV_NOT_OBJECT: throw link_error(name + ": neither a TEV object nor a MUB library");
        default: throw link_error(name + ": damaged object: " + problem);
        }
    }

    // Definitions are entered before references are looked at, so a name that the object both uses
    // and defines never becomes undefined, whatever the order in its symbol table.
    void add_object(const std::string &name, tev_object tev) {
        check_order(tev.big_endian, name);
        // The index this object will have; it joins the list only at the end, when its symbols
        // have been walked.
        const int index = int(objects.size());
        for (uint32_t i = 0; i < tev.symbols.size(); i++) {
            const tev_symbol &s = tev.symbols[i];
            if ((s.attributes & 3) != 3 || !tev_symbol_defines(s)) continue;
            auto found = globals.find(s.name);
            if (found != globals.end())
                throw link_error("symbol " + s.name + " defined twice: in " +
                                 (found->second.object == index ? name : defined_in(found->second)) + " and " + name);
            globals[s.name] = {index, i};
            undefined.erase(s.name);
        }
        for (const tev_symbol &s : tev.symbols) {
            // Weak references are left out: they neither pull in library members nor fail the
            // link.
            if (!(s.attributes & TEV_SYM_GLOBAL) || tev_symbol_defines(s) || (s.attributes & TEV_SYM_WEAK)) continue;
            // emplace keeps an existing entry, so this remains the first object that asked for the
            // name.
            first_reference.emplace(s.name, name);
            if (!globals.count(s.name)) undefined.insert(s.name);
        }
        objects.push_back({name, std::move(tev), {}, {}});
    }

    std::string defined_in(const definition &d) const {
        return d.object < 0 ? "zellink" : objects[size_t(d.object)].name;
    }

    // A member joins while it defines a global still wanted.
    void add_library(const std::string &name, const mub_library &lib) {
        check_order(lib.big_endian, name);
        std::vector<bool> taken(lib.directory.size(), false);
        // A member just taken may need one listed before it, so the passes repeat until one takes
        // nothing. If member 2 needs member 0, the second pass finds it.
        for (bool changed = true; changed && !undefined.empty();) {
            changed = false;
            for (size_t m = 0; m < lib.directory.size(); m++) {
                const mub_dir_entry &e = lib.directory[m];
                if (taken[m] || !e.chunk_index) continue;
                const std::string member = name + "(" + e.name + ")";
                bool wanted = false;
                // With a symbol table only wanted members are read. Without one, members not yet
                // taken are read in each pass to see what they define, so a damaged one stops the
                // link even if nobody needs it.
                if (lib.has_symbol_table) {
                    // Symbols name their member by chunk index, not by its position in the
                    // directory.
                    for (const mub_symbol &s : lib.symbols)
                        if (s.member == e.chunk_index && undefined.count(s.name)) wanted = true;
                }
                tev_object tev;
                if (!lib.has_symbol_table || wanted) tev = read_object(member, e.data, e.length);
                if (!lib.has_symbol_table)
                    for (const tev_symbol &s : tev.symbols)
                        if ((s.attributes & 3) == 3 && tev_symbol_defines(s) && undefined.count(s.name)) wanted = true;
                if (!wanted) continue;
                taken[m] = true;
                changed = true;
                // Updates the undefined names at once, so later members in the same pass are
                // tested against the new list.
                add_object(member, std::move(tev));
            }
        }
    }

    void add_input(const link_input &in) {
        const uint8_t *data = in.bytes.data();
        const size_t size = in.bytes.size();
        chunk_file file;
        // A chunk file with a library directory is a library. Other input, chunk file or not, goes
        // to the object reader, which gives the error if it is no object.
        if (chunk_file_read(data, size, &file) == CHUNK_OK && chunk_file_find(&file, "LIB_DIRY") >= 0) {
            mub_library lib;
            std::string problem;
            if (mub_read(data, size, 0, &lib, &problem) != MUB_OK)
                throw link_error(in.name + ": damaged library: " + problem);
            add_library(in.name, lib);
            return;
        }
        add_object(in.name, read_object(in.name, data, size));
    }

    void check_undefined() const {
        if (undefined.empty()) return;
        // Only one name is reported per run, the first in string order.
        const std::string &name = *undefined.begin();
        auto ref = first_reference.find(name);
        if (ref == first_reference.end()) throw link_error("undefined symbol " + name + ", referenced by ?");
        throw link_error("undefined symbol " + name + ", referenced by " + ref->second + reference_place(ref->second, name));
    }

    // ", area A offset N" of the first relocation in the object that uses
    // the symbol, or nothing when only its symbol table names it.
    std::string reference_place(const std::string &object, const std::string &symbol) const {
        for (const object_in &o : objects) {
            // Two inputs can have the same name, so the search goes on if the first has no such
            // relocation.
            if (o.name != object) continue;
            for (const tev_area &area : o.tev.areas)
                for (const tev_relocation &r : area.relocations)
                    if (r.symbol && r.index < o.tev.symbols.size() && o.tev.symbols[r.index].name == symbol)
                        return ", area " + area.name + " offset " + hex(r.field);
        }
        return "";
    }

    // ---- Layout.

    static AreaClass area_class(const tev_area &a) {
        if (a.attributes & TEV_AREA_DEBUG) return CLASS_DEBUG;
        if (a.attributes & TEV_AREA_CODE) return CLASS_RO_CODE;
        if (a.attributes & TEV_AREA_NOINIT) return CLASS_ZI;
        if (a.attributes & TEV_AREA_READONLY) return CLASS_RO_DATA;
        return CLASS_RW;
    }

    std::string area_place(size_t o, size_t a) const {
        return objects[o].name + ", area " + objects[o].tev.areas[a].name;
    }

    // Runs before layout(), which has no rule for these kinds. Debug areas pass whatever else they
    // are marked with, since they are only concatenated.
    void refuse_areas() const {
        for (size_t o = 0; o < objects.size(); o++)
            for (size_t a = 0; a < objects[o].tev.areas.size(); a++) {
                const uint32_t attr = objects[o].tev.areas[a].attributes;
                const char *what = attr & TEV_AREA_COMMON     ? "a COMMON area"
                                   : attr & TEV_AREA_COMDEF   ? "a COMDEF area"
                                   : attr & TEV_AREA_ABSOLUTE ? "an absolute area"
                                                              : nullptr;
                if (what && !(attr & TEV_AREA_DEBUG))
                    throw link_error(area_place(o, a) + ": " + what + " cannot be linked");
            }
    }

    // Gives addresses to the areas of one class, in input order, from at upwards, and returns the
    // first address after them. With bytes, their contents are copied to address minus base; a
    // null bytes only assigns addresses. Calls for one segment are chained by passing the result
    // on.
    uint32_t place(AreaClass cls, uint32_t at, std::vector<uint8_t> *bytes, uint32_t base) {
        for (object_in &o : objects)
            for (size_t a = 0; a < o.tev.areas.size(); a++) {
                const tev_area &area = o.tev.areas[a];
                if (area_class(area) != cls) continue;
                // The attribute holds the exponent: 3 means 8 bytes, so an area due at 0x8005
                // starts at 0x8008. It is never below 4, and the cap of 31 keeps the shift
                // defined.
                const uint32_t alignment =
                    std::max<uint32_t>(4, 1u << std::min<uint32_t>(area.attributes & TEV_AREA_ALIGN_MASK, 31));
                const uint32_t start = align_up(at, alignment);
                // start < at means that rounding up wrapped past 4 GB; the end is added in 64 bits
                // so that it cannot wrap too.
                if (start < at || uint64_t(start) + area.size > 0x100000000ull)
                    throw link_error(o.name + ", area " + area.name + ": does not fit below 4 GB");
                o.address[a] = start;
                at = start + area.size;
                if (bytes) {
                    // Alignment padding of a damaged object must not claim gigabytes.
                    if (at - base > kMaxLoadedSize)
                        throw link_error(o.name + ", area " + area.name + ": loaded part of the image beyond 256 MB");
                    // New bytes are zero, which fills the alignment gaps and the rest of an area
                    // that has fewer contents than its size.
                    bytes->resize(at - base);
                    std::copy(area.contents.begin(), area.contents.end(), bytes->begin() + (start - base));
                }
            }
        return at;
    }

    void layout() {
        for (object_in &o : objects) {
            o.address.assign(o.tev.areas.size(), 0);
            o.debug_section.assign(o.tev.areas.size(), -1);
        }
        image.big_endian = big_endian == 1;
        image.ro_base = options.ro_base;
        uint32_t at = place(CLASS_RO_CODE, options.ro_base, &image.ro, options.ro_base);
        at = place(CLASS_RO_DATA, at, &image.ro, options.ro_base);
        // Rounded up so that read-write data, which follows directly without -rw-base, starts on a
        // word.
        image.ro_limit = align_up(at, 4);
        image.ro.resize(image.ro_limit - image.ro_base);
        image.rw_based = options.has_rw_base;
        image.rw_base = options.has_rw_base ? options.rw_base : image.ro_limit;
        at = place(CLASS_RW, image.rw_base, &image.rw, image.rw_base);
        // The end of the initialised bytes. A gap before the first zero-initialised area belongs
        // to the zeroed part.
        image.rw_data_limit = at;
        image.rw_limit = place(CLASS_ZI, at, nullptr, 0);
        // Two half-open ranges overlap only if each starts before the other ends; data that starts
        // right at ro_limit is fine. Without -rw-base it starts there anyway.
        if (options.has_rw_base && image.rw_base < image.ro_limit && image.rw_limit > image.ro_base)
            throw link_error("read-write data at " + hex(image.rw_base) + " overlaps read-only " + hex(image.ro_base) +
                             "-" + hex(image.ro_limit));
        // Only now are the four limits final; relocations and symbols read them from image_values.
        const uint32_t values[4] = {image.ro_base, image.ro_limit, image.rw_base, image.rw_limit};
        std::copy(values, values + 4, image_values);

        // Debug areas: one section per name, parts in file and area order.
        for (object_in &o : objects)
            for (size_t a = 0; a < o.tev.areas.size(); a++) {
                const tev_area &area = o.tev.areas[a];
                if (area_class(area) != CLASS_DEBUG) continue;
                size_t s = 0;
                while (s < image.debug.size() && image.debug[s].name != area.name) s++;
                if (s == image.debug.size()) image.debug.push_back({area.name, area.name == "DEBUG_AREA", {}});
                std::vector<uint8_t> &bytes = image.debug[s].bytes;
                // Each part starts on a word inside its section.
                bytes.resize(align_up(uint32_t(bytes.size()), 4));
                // For a debug area the address is the offset in its output section, so a word
                // relocation to a debug area yields that offset.
                o.address[a] = uint32_t(bytes.size());
                o.debug_section[a] = int(s);
                bytes.insert(bytes.end(), area.contents.begin(), area.contents.end());
            }
    }

    // ---- Symbols.

    target resolve_definition(const definition &d) const {
        // The linker's own names have no area, so they act as absolute values and a difference
        // from them is refused.
        if (d.object < 0) return {image_values[d.symbol], true, false, false};
        const object_in &o = objects[size_t(d.object)];
        const tev_symbol &s = o.tev.symbols[d.symbol];
        if (s.attributes & TEV_SYM_ABSOLUTE) return {s.value, true, false, false};
        const tev_area &area = o.tev.areas[size_t(s.area)];
        // A data symbol inside a code area counts as neither Zel nor Quill code.
        const bool code = (area.attributes & TEV_AREA_CODE) && !(s.attributes & TEV_SYM_DATA);
        target t{o.address[size_t(s.area)] + s.value, true, code && (s.attributes & TEV_SYM_QUILL),
                 code && !(s.attributes & TEV_SYM_QUILL)};
        t.object = d.object;
        t.area = s.area;
        return t;
    }

    target resolve_symbol(size_t object, uint32_t index) const {
        const tev_symbol &s = objects[object].tev.symbols[index];
        // The object's own definition comes first, so a local is never replaced by another
        // object's global of the same name.
        if (tev_symbol_defines(s)) return resolve_definition({int(object), index});
        auto g = globals.find(s.name);
        if (g != globals.end()) return resolve_definition(g->second);
        // The value 0 leaves the addend of a word relocation as it is.
        return {0, false, false, false};  // weak, left undefined
    }

    static ImageSymbolKind symbol_kind(const tev_symbol &s, const tev_area *area) {
        if (!area || (s.attributes & TEV_SYM_ABSOLUTE)) return IMAGE_ABSOLUTE;
        if (s.attributes & TEV_SYM_QUILL) return IMAGE_QUILL_CODE;
        if (!(area->attributes & TEV_AREA_CODE) || (s.attributes & TEV_SYM_DATA)) return IMAGE_DATA;
        return IMAGE_ZEL_CODE;
    }

    // Locals and globals are gathered apart and joined with the locals first, as the ELF writer
    // needs. Must follow layout(), which supplies the addresses.
    void collect_symbols() {
        std::vector<image_symbol> locals, exported;
        for (size_t i = 0; i < objects.size(); i++) {
            const object_in &o = objects[i];
            for (const tev_symbol &s : o.tev.symbols) {
                if (!tev_symbol_defines(s)) continue;
                const bool absolute = s.attributes & TEV_SYM_ABSOLUTE;
                const tev_area *area = absolute ? nullptr : &o.tev.areas[size_t(s.area)];
                // Symbols in debug areas are dropped: their address would be an offset in a
                // section, not a place in memory.
                if (area && area_class(*area) == CLASS_DEBUG) continue;
                image_symbol out{s.name, absolute ? s.value : o.address[size_t(s.area)] + s.value, symbol_kind(s, area),
                                 IMAGE_NO_SECTION, (s.attributes & TEV_SYM_GLOBAL) != 0};
                if (area) {
                    const AreaClass c = area_class(*area);
                    // Read-only code and read-only data both go to the text section.
                    out.section = c == CLASS_RW ? IMAGE_RW_DATA : c == CLASS_ZI ? IMAGE_BSS : IMAGE_TEXT;
                }
                (out.global ? exported : locals).push_back(out);
            }
        }
        for (uint32_t i = 0; i < 4; i++)
            exported.push_back({kImageSymbols[i], image_values[i], IMAGE_ABSOLUTE, IMAGE_NO_SECTION, true});
        image.symbols = std::move(locals);
        image.symbols.insert(image.symbols.end(), exported.begin(), exported.end());
    }

    // Whether code at an offset of an area runs as Quill: the area's own
    // state, changed by "$$" mapping symbols up to the offset.
    bool quill_at(const object_in &o, size_t area, uint32_t offset) const {
        const tev_area &a = o.tev.areas[area];
        // On a code area this attribute bit means Quill; on other areas it marks a based area.
        bool quill = (a.attributes & TEV_AREA_CODE) && (a.attributes & TEV_AREA_QUILL_OR_BASED);
        uint32_t best = 0;
        bool seen = false;
        for (const tev_symbol &s : o.tev.symbols)
            if (s.name == "$$" && s.area == int(area) && s.value <= offset && (!seen || s.value >= best)) {
                seen = true;
                best = s.value;
                quill = s.attributes & TEV_SYM_QUILL;
            }
        return quill;
    }

    // Whether an offset of a code area lies in a literal pool: between a
    // pool's start symbol and its end symbol, which marks the pool's last byte.
    bool in_literal_pool(const object_in &o, size_t area, uint32_t offset) const {
        const std::string start = "x$litpool$", end = "x$litpool_e$";
        for (const tev_symbol &s : o.tev.symbols) {
            if (s.area != int(area) || s.value > offset || s.name.compare(0, start.size(), start)) continue;
            // Start and end pair by suffix: "x$litpool$3" is closed by "x$litpool_e$3". For a pool
            // from 0x40 to 0x4F, offset 0x4C is inside and 0x50 is not.
            const std::string closing = end + s.name.substr(start.size());
            for (const tev_symbol &e : o.tev.symbols)
                if (e.area == int(area) && e.name == closing && e.value >= offset) return true;
        }
        return false;
    }

    // Requires exactly one object with an entry point.
    void find_entry() {
        const object_in *with = nullptr;
        for (const object_in &o : objects) {
            // The entry area is numbered from 1, and 0 means none.
            if (!o.tev.entry_area) continue;
            if (with) throw link_error("more than one ENTRY: in " + with->name + " and " + o.name);
            with = &o;
        }
        if (!with) throw link_error("no ENTRY in any object");
        const size_t area = with->tev.entry_area - 1;
        if (area_class(with->tev.areas[area]) == CLASS_DEBUG) throw link_error(with->name + ": ENTRY in a debug area");
        if (quill_at(*with, area, with->tev.entry_offset))
            throw link_error(with->name + ": ENTRY in Quill code (" + with->tev.areas[area].name +
                             "); images start in Zel state");
        image.entry = with->address[area] + with->tev.entry_offset;
    }

    // ---- Relocation.

    void relocate() {
        const bool big = image.big_endian;
        for (size_t oi = 0; oi < objects.size(); oi++) {
            object_in &o = objects[oi];
            for (size_t ai = 0; ai < o.tev.areas.size(); ai++) {
                const tev_area &area = o.tev.areas[ai];
                if (area.relocations.empty()) continue;
                const AreaClass cls = area_class(area);
                uint8_t *base;
                // A debug area's address is already an offset in its section, so no base is taken
                // off.
                if (cls == CLASS_DEBUG) base = image.debug[size_t(o.debug_section[ai])].bytes.data() + o.address[ai];
                else if (cls == CLASS_RW) base = image.rw.data() + (o.address[ai] - image.rw_base);
                else base = image.ro.data() + (o.address[ai] - image.ro_base);
                for (const tev_relocation &r : area.relocations) {
                    try {
                        apply(oi, ai, cls, base, r, big);
                    } catch (const link_error &e) {
                        // apply() throws only the reason; the place is added here.
                        throw link_error(o.name + ", area " + area.name + " offset " + hex(r.field) + ", relocation " +
                                         hex(r.word) + ": " + e.what());
                    }
                }
            }
        }
    }

    std::string target_name(size_t oi, const tev_relocation &r) const {
        return r.symbol ? objects[oi].tev.symbols[r.index].name : objects[oi].tev.areas[r.index].name;
    }

    target target_of(size_t oi, const tev_relocation &r) const {
        if (r.symbol) return resolve_symbol(oi, r.index);
        // A relocation against an area has no known code state, so it never changes the form of a
        // branch.
        target t{objects[oi].address[r.index], true, false, false};
        t.object = int(oi);
        t.area = int(r.index);
        return t;
    }

    // A Quill pc-relative field at p, room bytes before the area ends.
    static void patch_quill(uint8_t *p, uint32_t room, uint32_t place, int32_t delta, int to_quill, bool big) {
        uint16_t first = zel::load_u16(p, big), second = 0;
        const bool pair = (first & 0xF800) == 0xF000;
        if (pair) {
            // The reader checks only two bytes for a Quill field, so the second half of a pair has
            // to be checked here.
            if (room < 4) throw link_error("branch pair cut off by the end of the area");
            second = zel::load_u16(p + 2, big);
        }
        link_patch_quill_pcrel(&first, &second, place, delta, to_quill);
        zel::store_u16(p, first, big);
        if (pair) zel::store_u16(p + 2, second, big);
    }

    void apply(size_t oi, size_t ai, AreaClass cls, uint8_t *base, const tev_relocation &r, bool big) {
        const object_in &o = objects[oi];
        uint8_t *p = base + r.field;
        // The start of the area, not the address of the field.
        const uint32_t field_area = o.address[ai];
        const target t = target_of(oi, r);
        // Null for absolute values, the linker's own names and undefined weak symbols.
        const tev_area *target_area = t.area >= 0 ? &objects[size_t(t.object)].tev.areas[size_t(t.area)] : nullptr;
        const bool to_debug = target_area && area_class(*target_area) == CLASS_DEBUG;
        auto word_only = [&] {
            if (r.quill_field) throw link_error("a word relocation on a Quill instruction");
        };
        // Debug addresses are section offsets, so a distance between one and a load address has no
        // meaning.
        auto loaded_only = [&] {
            if (cls == CLASS_DEBUG) throw link_error("a pc-relative relocation in a debug area");
            if (to_debug) throw link_error("a pc-relative reference to debug area " + target_area->name);
        };
        switch (r.kind) {
        case TEV_RELOC_AREA_WORD:
            word_only();
            // The word already holds an offset in the area: 0x10 against an area at 0x8000 becomes
            // 0x8010.
            zel::store_u32(p, zel::load_u32(p, big) + t.value, big);
            break;
        case TEV_RELOC_SYMBOL_WORD:
            if (r.quill_field) {
                const uint16_t h = zel::load_u16(p, big);
                if ((h & 0xFF00) != 0xDF00) throw link_error("a symbol on a Quill instruction that is not SWI");
                // The symbol's value is added to the number in the instruction: 0xDF05 with value
                // 3 becomes 0xDF08. It must fit the low 8 bits.
                const uint32_t n = (h & 0xFF) + t.value;
                if (n > 255)
                    throw link_error("SWI number " + std::to_string(n) + " of " + target_name(oi, r) + " above 255");
                zel::store_u16(p, uint16_t(0xDF00 | n), big);
            } else {
                // The address of Quill code gets 1 added: a label at 0x8100 gives 0x8101.
                zel::store_u32(p, zel::load_u32(p, big) + t.value + (t.quill_code ? 1 : 0), big);
            }
            break;
        case TEV_RELOC_SYMBOL_DIFFERENCE: {
            if (!t.defined || t.area < 0)
                throw link_error("difference from " + target_name(oi, r) + ", which is not a relative label");
            // Takes off the base of the label's area, not the label's own address.
            const int32_t less = -int32_t(objects[size_t(t.object)].address[size_t(t.area)]);
            // Outside code, and in literal pools inside it, the field is a plain word; elsewhere
            // in code it is an instruction whose offset must be decoded.
            if (cls != CLASS_RO_CODE || in_literal_pool(o, ai, r.field)) {
                zel::store_u32(p, zel::load_u32(p, big) + uint32_t(less), big);
            } else if (r.quill_field) {
                // An instruction's target less the label: in its decoded field.
                patch_quill(p, o.tev.areas[ai].size - r.field, field_area + r.field, less, -1, big);
            } else {
                uint32_t w = zel::load_u32(p, big);
                // ADD and SUB immediates hold their value in rotated form and need their own
                // patcher.
                if ((w & 0x0E000000u) == 0x02000000u) link_patch_adr(&w, nullptr, less);
                else w = link_patch_zel_pcrel(w, less, -1);
                zel::store_u32(p, w, big);
            }
            break;
        }
        case TEV_RELOC_PCREL_AREA:
        case TEV_RELOC_PCREL_SYMBOL: {
            loaded_only();
            // The field already allows for its own offset in the area, so only the area's base is
            // subtracted. A symbol at 0x9000 and an area at 0x8000 add 0x1000, wherever in the
            // area the field is.
            const int32_t delta = int32_t(t.value - field_area);
            // 1 for Quill, 0 for Zel, and -1 for unknown, which keeps the instruction's form.
            const int to_quill = r.symbol ? (t.quill_code ? 1 : t.zel_code ? 0 : -1) : -1;
            try {
                if (r.quill_field) {
                    patch_quill(p, o.tev.areas[ai].size - r.field, field_area + r.field, delta, to_quill, big);
                } else {
                    zel::store_u32(p, link_patch_zel_pcrel(zel::load_u32(p, big), delta, to_quill), big);
                }
            } catch (const link_error &e) {
                throw link_error(std::string(e.what()) + " (target " + target_name(oi, r) + " at " + hex(t.value) +
                                 ")");
            }
            break;
        }
        case TEV_RELOC_ADR:
        case TEV_RELOC_ADR | TEV_RELOC_SYMBOL_BIT:
        case TEV_RELOC_ADRL:
        case TEV_RELOC_ADRL | TEV_RELOC_SYMBOL_BIT: {
            loaded_only();
            word_only();
            const int32_t delta = int32_t(t.value - field_area);
            uint32_t first = zel::load_u32(p, big), second = 0;
            // The symbol bit makes no difference here, because target_of() has already chosen
            // between symbol and area.
            const bool two = (r.kind & ~TEV_RELOC_SYMBOL_BIT) == TEV_RELOC_ADRL;
            if (two) {
                // The reader checks only the first four bytes of the field, and a pair needs
                // eight.
                if (r.field + 8 > o.tev.areas[ai].size) throw link_error("ADRL pair cut off by the end of the area");
                second = zel::load_u32(p + 4, big);
            }
            try {
                link_patch_adr(&first, two ? &second : nullptr, delta);
            } catch (const link_error &e) {
                throw link_error(std::string(e.what()) + " (target " + target_name(oi, r) + " at " + hex(t.value) +
                                 ")");
            }
            // Stored only after the whole pair has been worked out, so a failure leaves the
            // instructions as they were.
            zel::store_u32(p, first, big);
            if (two) zel::store_u32(p + 4, second, big);
            break;
        }
        case TEV_RELOC_BASED: {
            // Nothing is patched; the relocation only requires that the area it names is a based
            // one.
            const tev_area &a = o.tev.areas[r.index];
            if ((a.attributes & TEV_AREA_CODE) || !(a.attributes & TEV_AREA_QUILL_OR_BASED))
                throw link_error("area " + a.name + " is not a based area");
            break;
        }
        default: throw link_error("unknown relocation");
        }
    }
};

}  // namespace

// ---- Field arithmetic.

uint32_t link_patch_zel_pcrel(uint32_t w, int32_t delta, int to_quill) {
    auto branch_range = [](int64_t n) {
        // The 24-bit field counts words, so the reach is 32 MB either way.
        if (n < -0x2000000 || n > 0x1FFFFFF) throw link_error("branch out of range (offset " + std::to_string(n) + ")");
    };
    if ((w & 0xFE000000u) == 0xFA000000u || ((w & 0x0E000000u) == 0x0A000000u && (w >> 28) != 0xF)) {
        const bool blx = (w & 0xFE000000u) == 0xFA000000u;
        // Offset in bytes; BLX has an extra bit worth 2. 0xEBFFFFFE holds -8, so a delta of 0x1000
        // gives 0xFF8 and the result 0xEB0003FE.
        const int64_t old = int64_t(sign_extend(w & 0xFFFFFF, 24)) * 4 + (blx ? ((w >> 24) & 1) * 2 : 0);
        const int64_t n = old + delta;
        branch_range(n);
        const bool link = blx || (w & 0x01000000u);
        bool make_blx = blx;
        if (to_quill == 1 && !blx) {
            // Only an unconditional BL can become BLX: BLX has no condition field, and a plain B
            // does not link.
            if (!link || (w >> 28) != 0xE) throw link_error("B or conditional branch to Quill code");
            make_blx = true;
        } else if (to_quill == 0 && blx) {
            make_blx = false;
        }
        if (make_blx) {
            if (n & 1) throw link_error("BLX to an odd offset");
            // Bit 1 of the offset goes to bit 24: 0x1002 encodes as 0xFB000400.
            return 0xFA000000u | (uint32_t((n >> 1) & 1) << 24) | (uint32_t(n >> 2) & 0xFFFFFF);
        }
        if (n & 3) throw link_error("branch to an address that is not word-aligned");
        // A BLX whose target turns out to be Zel code becomes an unconditional BL.
        return (blx ? 0xEB000000u : (w & 0xFF000000u)) | (uint32_t(n >> 2) & 0xFFFFFF);
    }
    if ((w & 0x0E000000u) == 0x04000000u) {  // single transfer, immediate offset
        // The offset is a magnitude with a separate add bit, so it is made signed first. -4 plus
        // 16 gives 12 and sets the add bit; zero is also written as an add.
        const int64_t old = (w & 0x00800000u) ? int64_t(w & 0xFFF) : -int64_t(w & 0xFFF);
        const int64_t n = old + delta;
        if (n <= -4096 || n >= 4096)
            throw link_error("load or store offset " + std::to_string(n) + " out of range (12 bits)");
        return (w & ~0x00800FFFu) | (n >= 0 ? 0x00800000u : 0) | uint32_t(n >= 0 ? n : -n);
    }
    if ((w & 0x0E400090u) == 0x00400090u && (w & 0x60u)) {  // halfword and signed forms, immediate offset
        // The 8-bit magnitude is split: 0x24 has 4 in bits 0 to 3 and 2 in bits 8 to 11.
        const uint32_t magnitude = (w & 0xF) | ((w >> 4) & 0xF0);
        const int64_t old = (w & 0x00800000u) ? int64_t(magnitude) : -int64_t(magnitude);
        const int64_t n = old + delta;
        if (n <= -256 || n >= 256)
            throw link_error("halfword transfer offset " + std::to_string(n) + " out of range (8 bits)");
        const uint32_t m = uint32_t(n >= 0 ? n : -n);
        return (w & ~0x00800F0Fu) | (n >= 0 ? 0x00800000u : 0) | (m & 0xF) | ((m & 0xF0) << 4);
    }
    throw link_error("instruction " + hex(w) + " has no pc-relative field");
}

// Changes *first, and *second only for a branch pair; for other instructions second is not read.
// The checks come before the stores, so an error leaves both halves alone. place is used only to
// check where a BLX lands.
void link_patch_quill_pcrel(uint16_t *first, uint16_t *second, uint32_t place, int32_t delta, int to_quill) {
    const uint16_t f = *first;
    if ((f & 0xF800) == 0xF000) {
        const uint16_t s = *second;
        const bool blx = (s & 0xF800) == 0xE800;
        if (!blx && (s & 0xF800) != 0xF800) throw link_error("BL prefix without its second half");
        // The first half holds the upper 11 bits and the second the lower 11, in halfwords;
        // together they make a signed 23-bit byte offset.
        const int64_t old = sign_extend((uint32_t(f & 0x7FF) << 12) | (uint32_t(s & 0x7FF) << 1), 23);
        const int64_t n = old + delta;
        if (n < -0x400000 || n > 0x3FFFFF) throw link_error("branch out of range (offset " + std::to_string(n) + ")");
        // A call from Quill to Zel code needs BLX and one to Quill code needs BL; an unknown
        // target keeps the present form.
        const bool make_blx = to_quill == 0 ? true : to_quill == 1 ? false : blx;
        if (make_blx && ((int64_t(place) + 4 + n) & 3)) throw link_error("BLX to an address that is not word-aligned");
        if (n & 1) throw link_error("branch to an odd offset");
        *first = uint16_t(0xF000 | ((uint32_t(n) >> 12) & 0x7FF));
        *second = uint16_t((make_blx ? 0xE800 : 0xF800) | ((uint32_t(n) >> 1) & 0x7FF));
        return;
    }
    if ((f & 0xF800) == 0x4800 || (f & 0xF800) == 0xA000) {  // LDR Rd, [pc, #] and ADR (ADD Rd, pc, #)
        // The field is an unsigned count of words, so it reaches forward only, up to 255 * 4 =
        // 1020. A field of 3 with delta 0x20 gives 44, stored as 11.
        const int64_t n = int64_t(f & 0xFF) * 4 + delta;
        if (n < 0 || n > 1020)
            throw link_error("pc-relative offset " + std::to_string(n) + " out of range (0 to 1020)");
        if (n & 3) throw link_error("pc-relative offset " + std::to_string(n) + " not a multiple of 4");
        *first = uint16_t((f & 0xFF00) | uint32_t(n / 4));
        return;
    }
    throw link_error("Quill instruction " + hex(f) + " has no pc-relative field");
}

namespace {

// The signed immediate of an ADD or SUB with an immediate operand.
int64_t adr_value(uint32_t w) {
    const uint32_t op = w & 0x01E00000u;
    if ((w & 0x0E000000u) != 0x02000000u || (op != 0x00800000u && op != 0x00400000u))
        throw link_error("instruction " + hex(w) + " is not an ADD or SUB immediate");
    // The 8-bit value is rotated right by twice the 4-bit field: field 12 and value 1 give 256. No
    // rotation is a case of its own, since a shift by 32 is undefined.
    const uint32_t rot = ((w >> 8) & 0xF) * 2;
    const uint32_t imm = w & 0xFF;
    const uint32_t v = rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
    return op == 0x00800000u ? int64_t(v) : -int64_t(v);
}

}  // namespace

// Adds delta to what one instruction, or a pair together, already adds or subtracts, and encodes
// the sum afresh. An ADD may thus turn into a SUB or the reverse.
void link_patch_adr(uint32_t *first, uint32_t *second, int32_t delta) {
    int64_t value = adr_value(*first) + (second ? adr_value(*second) : 0) + delta;
    const uint32_t n = uint32_t(value);
    // Keeps the condition and the registers; clears the operation, the rotation and the 8-bit
    // value.
    const uint32_t keep = 0xFFFFFFFFu & ~0x01E00FFFu;
    if (!second) {
        uint32_t rotation, imm8;
        // An offset of -8 does not fit as an ADD because its 32-bit form has too many set bits,
        // but its negation 8 fits as a SUB.
        if (tev_adr_field(n, &rotation, &imm8)) {
            *first = (*first & keep) | 0x00800000u | (rotation << 8) | imm8;
        } else if (tev_adr_field(0u - n, &rotation, &imm8)) {
            *first = (*first & keep) | 0x00400000u | (rotation << 8) | imm8;
        } else {
            throw link_error("ADR cannot reach offset " + std::to_string(value));
        }
        return;
    }
    // Two rotated 8-bit parts: ADDs of the value, else SUBs of its negation.
    // (The assembler's zel_imm_split reports through its own diagnostics,
    // which a linker cannot use.)
    for (const bool add : {true, false}) {
        const uint32_t v = add ? n : 0u - n;
        for (uint32_t j = 0; j < 16; j++) {
            // One of the 16 windows of eight bits at an even rotation. The bits inside go to one
            // instruction and the rest to the other: 0x1234 splits at the first window into 0x34
            // and 0x1200.
            const uint32_t mask = j ? (0xFFu >> (2 * j)) | (0xFFu << (32 - 2 * j)) : 0xFFu;
            uint32_t r1, v1, r2, v2;
            if (!tev_adr_field(v & mask, &r1, &v1) || !tev_adr_field(v & ~mask, &r2, &v2)) continue;
            const uint32_t op = add ? 0x00800000u : 0x00400000u;
            *first = (*first & keep) | op | (r1 << 8) | v1;
            *second = (*second & keep) | op | (r2 << 8) | v2;
            return;
        }
    }
    throw link_error("ADRL cannot reach offset " + std::to_string(value));
}

// ---- The link as a whole.

std::vector<uint8_t> link_image(const link_options &options, const std::vector<link_input> &inputs) {
    if (inputs.empty()) throw link_error("no input files");
    linker l(options);
    for (const link_input &in : inputs) l.add_input(in);
    // Waits for the last input, because a later file may still define the name.
    l.check_undefined();
    l.refuse_areas();
    l.layout();
    l.find_entry();
    l.relocate();
    l.collect_symbols();
    return options.format == LINK_KEX ? image_write_kex(l.image) : image_write_elf(l.image);
}

namespace {

uint32_t parse_number(const std::string &option, const std::string &text) {
    // strtoull sets errno on overflow but does not clear it on success.
    errno = 0;
    char *end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // *end refuses trailing characters such as the k in 64k. A leading minus is refused because
    // strtoull would accept it and negate the number.
    if (text.empty() || *end || errno || v > 0xFFFFFFFFull || text[0] == '-')
        throw link_error(option + ": not an address: " + text);
    return uint32_t(v);
}

}  // namespace

const char link_usage[] = "usage: zellink [-elf|-kex] [-o image] [-ro-base n] [-rw-base n] files...";

// Later options override earlier ones, and options and file names may be mixed.
link_options link_parse_arguments(const std::vector<std::string> &arguments) {
    link_options o;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string &a = arguments[i];
        if (a == "-h" || a == "-help") {
            o.help = true;
            // Returns before the checks below, so help works without input files.
            return o;
        }
        // Steps i on to the value, so the loop does not take it for an option or a file.
        auto value = [&]() -> const std::string & {
            if (i + 1 >= arguments.size()) throw link_error(a + " needs a value");
            return arguments[++i];
        };
        if (a == "-elf") o.format = LINK_ELF;
        else if (a == "-kex") o.format = LINK_KEX;
        else if (a == "-o") o.output = value();
        else if (a == "-ro-base") o.ro_base = parse_number(a, value());
        else if (a == "-rw-base") o.has_rw_base = true, o.rw_base = parse_number(a, value());
        else if (a.size() > 1 && a[0] == '-') throw link_error("unknown option " + a);
        else o.inputs.push_back(a);
    }
    if (o.inputs.empty()) throw link_error(link_usage);
    if (o.ro_base & 3) throw link_error("-ro-base " + hex(o.ro_base) + " is not word-aligned");
    if (o.has_rw_base && (o.rw_base & 3)) throw link_error("-rw-base " + hex(o.rw_base) + " is not word-aligned");
    return o;
}

namespace {

void write_image(const std::string &path, const std::vector<uint8_t> &bytes) {
    // A temporary file beside the image, renamed over it when complete.
    std::string temp = path + ".XXXXXX";
    // Replaces the X's in temp with a unique name. Being in the same folder, the file can be
    // renamed over the image in one step.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw link_error(path + ": cannot create: " + std::strerror(errno));
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the write before it stored anything; try again.
        if (n < 0 && errno == EINTR) continue;
        // A short write is continued from done; zero bytes counts as failure, since the loop might
        // otherwise never end.
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // mkstemp creates the file for its owner only; an image should be readable and executable by
    // others.
    ok = ::fchmod(fd, 0755) == 0 && ok;
    // Called even after a failure, so that the descriptor is released; its own error counts as
    // well.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        const int e = errno;
        ::unlink(temp.c_str());
        throw link_error(path + ": cannot write: " + std::strerror(e));
    }
}

}  // namespace

// Returns 0 for success or help and 1 for a reported error.
int zellink_main(const std::vector<std::string> &arguments) {
    try {
        const link_options options = link_parse_arguments(arguments);
        if (options.help) {
            std::cout << link_usage << "\n";
            return 0;
        }
        std::vector<link_input> inputs;
        for (const std::string &name : options.inputs) {
            link_input in{name, {}};
            // Only regular files: a folder or a device is no object.
            switch (zel::read_regular_file(name.c_str(), in.bytes)) {
            case zel::file_read_ok: break;
            case zel::file_cannot_open: throw link_error(name + ": cannot open: " + std::strerror(errno));
            case zel::file_not_regular: throw link_error(name + ": not a regular file (a folder or a device)");
            default: throw link_error(name + ": cannot read");
            }
            inputs.push_back(std::move(in));
        }
        // The whole link runs before the file is touched, so a failed link leaves an existing
        // image as it was.
        write_image(options.output, link_image(options, inputs));
        return 0;
    } catch (const link_error &e) {
        std::cerr << "zellink: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc &) {
        std::cerr << "zellink: out of memory\n";
        return 1;
    }
}
