// Debug tables: pass 1 records which source lines produced which code
// bytes; the debug areas are then built twice from that record by the same
// code, once to size them at the end of pass 1 and once to write them after
// pass 2, so that a declared size can never differ from what is written.
#include "debug_tables.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm_state.h"
#include "runtime/chunk_file.h"
#include "diag.h"
#include "object_output.h"
#include "runtime/byteorder.h"
#include "symbols.h"

namespace {

enum : uint32_t {
    DEBUG_AREA_ATTRIBUTES = 0xA000,  // read-only, debug tables
    DEBUG_AREA_ALIGNMENT = 2,
};

// Offsets count code bytes recorded in the section, not location counter values; they become
// addresses through a relocation against the section's area.
struct LinePair {
    uint32_t line;
    uint32_t offset;  // code bytes of the section before the line
};

// Lines of one stay in one source file within a section.
struct DebugFile {
    std::string name;  // as written (WIK)
    std::string path;  // as opened (DWARF)
    std::vector<LinePair> pairs;
    uint32_t end_offset = 0;  // code offset after the last recorded line
};

// One code area opened while debug tables are on.
struct DebugSection {
    std::string name;  // the compilation name
    uint32_t area_number = 0;
    // Running total of the bytes debug_record_line has counted; it is also the offset the next
    // recorded line gets.
    uint32_t code_size = 0;
    std::vector<DebugFile> files;
};

// Record filled by pass 1 and read by both builds. Anything build_images reads from it must stay
// the same between the two builds, or the sizes checked in debug_write_areas no longer match.
struct DebugState {
    int on = 0;
    int format = DEBUG_TABLE_DWARF2;
    std::string compilation_name = "??";
    std::vector<std::string> directories;
    int file_set = 0;
    std::string file_name, file_path;
    // Lets debug_return_to_file find the name as written when it is given just the path.
    std::map<std::string, std::string> written_names;  // by path
    std::vector<DebugSection> sections;
    int section_open = 0;
    // Location counter up to which code bytes have been assigned to a line; debug_after_line takes
    // the difference from it.
    uint32_t last_location = 0;
    // While set, debug_note_area ignores area changes, so declaring the debug areas cannot open or
    // close a section.
    int declaring = 0;
    uint32_t first_area = 0;      // number of the first debug area, 0 none
    // debug_write_areas compares each rebuilt image with the entry at the same index.
    std::vector<uint32_t> sizes;  // declared sizes in area order
    // Area names: only in the string table, never symbols.
    std::map<std::string, std::unique_ptr<asm_symbol>> names;
};

DebugState dbg;

// One debug area's contents and the word relocations in it.
struct DebugImage {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> relocations;  // field offset, target area number

    uint32_t size() const { return uint32_t(bytes.size()); }
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) {
        uint8_t b[2];
        zel::store_u16(b, uint16_t(v), target_is_big_endian() != 0);
        bytes.insert(bytes.end(), b, b + 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        chunk_store_word(b, v, target_is_big_endian());
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Fills in a word written earlier as a placeholder. The field at that offset must already
    // exist; a relocation recorded for it stays in force.
    void set_u32(uint32_t at, uint32_t v) { chunk_store_word(bytes.data() + at, v, target_is_big_endian()); }
    // A word relocated relative to an area.
    void address(uint32_t v, uint32_t area) {
        // The relocation has to be recorded before the word is appended, because size() is the
        // field's offset just at this moment.
        relocations.push_back({size(), area});
        u32(v);
    }
    void text(const std::string &s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void cstring(const std::string &s) {
        text(s);
        u8(0);
    }
    // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 gives 0xAC
    // 0x02. Zero still takes one byte because the test comes after the write.
    void uleb(uint32_t v) {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            u8(v ? b | 0x80 : b);
        } while (v);
    }
    void sleb(int32_t v) {
        for (;;) {
            uint8_t b = v & 0x7F;
            v >>= 7;  // arithmetic
            // Stop when the rest is pure sign and bit 6 of this byte agrees with it, since a
            // reader extends the sign from that bit. So 64 needs two bytes, 0xC0 0x00, while -1 is
            // the single byte 0x7F.
            bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
            u8(done ? b : b | 0x80);
            if (done) return;
        }
    }
    // Aligns relative to the start of the image, so a structure inside it is aligned when it began
    // on a multiple of 4.
    void pad4() {
        while (bytes.size() & 3) u8(0);
    }
};

std::string producer_text() {
    char text[DIAG_TEXT_MAX];
    code_identification_text(text, sizeof text);
    return text;
}

// Null while no section is open, or when the open section has had no file named yet.
DebugFile *current_file() {
    if (!dbg.section_open || dbg.sections.empty()) return nullptr;
    DebugSection &s = dbg.sections.back();
    return s.files.empty() ? nullptr : &s.files.back();
}

// Called both when a section opens and when the file changes, so the record appears as soon as
// both are known, whichever came first.
void add_file_record() {
    if (!dbg.section_open || !dbg.file_set) return;
    DebugFile f;
    f.name = dbg.file_name;
    f.path = dbg.file_path;
    // A new record starts as an empty range at the current offset, so its end is valid even if no
    // line is recorded in it.
    f.end_offset = dbg.sections.back().code_size;
    dbg.sections.back().files.push_back(std::move(f));
}

// ---- WIK.

struct WikFragment {
    uint32_t first_line, last_line, start, end;
    std::vector<uint8_t> entries;
};

// Fragments of a file record: a step whose deltas do not fit the entry
// fields starts a new fragment.
std::vector<WikFragment> wik_fragments(const DebugFile &f) {
    std::vector<WikFragment> out;
    if (f.pairs.empty()) return out;
    LinePair previous = f.pairs[0];
    // The end stays 0 until the fragment is closed, either by the next split or after the loop.
    out.push_back({previous.line, previous.line, previous.offset, 0, {}});
    for (size_t i = 1; i < f.pairs.size(); i++) {
        const LinePair &p = f.pairs[i];
        // A repeated pair adds nothing, and as a short entry it would be two zero bytes, which is
        // how the long form begins.
        if (p.line == previous.line && p.offset == previous.offset) continue;
        // Signed 64-bit arithmetic keeps a step back to an earlier line negative instead of
        // wrapping to a huge value.
        int64_t line_delta = int64_t(p.line) - int64_t(previous.line);
        uint32_t offset_delta = p.offset - previous.offset;
        if (line_delta < 0 || line_delta > 0xFFFF || offset_delta > 0xFFFF) {
            out.back().last_line = previous.line;
            // The old fragment reaches to where the new one starts, so the bytes of its last line
            // stay covered.
            out.back().end = p.offset;
            out.push_back({p.line, p.line, p.offset, 0, {}});
        } else if (line_delta < 64 && offset_delta < 256) {
            out.back().entries.push_back(uint8_t(offset_delta));
            out.back().entries.push_back(uint8_t(line_delta));
        } else {
            // Long entry: two zero bytes as a marker, then the line step and the offset step as
            // 16-bit values, in the opposite order to the short form.
            uint8_t b[6] = {0, 0};
            zel::store_u16(b + 2, uint16_t(line_delta), target_is_big_endian() != 0);
            zel::store_u16(b + 4, uint16_t(offset_delta), target_is_big_endian() != 0);
            out.back().entries.insert(out.back().entries.end(), b, b + 6);
        }
        previous = p;
    }
    out.back().last_line = previous.line;
    // No pair follows the last line, so its bytes are covered by the record's own end offset.
    out.back().end = f.end_offset;
    return out;
}

// Zero bytes so that a length byte and the name after it end on a multiple of 4.
void wik_counted_name(DebugImage &im, const std::string &name) {
    // The length must fit in one byte, so longer names are cut to 255 characters.
    size_t n = name.size() > 255 ? 255 : name.size();
    im.u8(uint32_t(n));
    im.text(name.substr(0, n));
    im.pad4();
}

void build_wik(DebugImage &im) {
    for (const DebugSection &s : dbg.sections) {
        const uint32_t item = im.size();
        const uint32_t name_length = uint32_t(s.name.size() > 255 ? 255 : s.name.size());
        // Header size worked out ahead: 32 bytes of fixed fields plus the length byte and name
        // rounded up to 4. A 5-character name gives 41 & ~3 = 40, that is 32 + 8. It must follow
        // the fields written below and the 255 limit in wik_counted_name.
        const uint32_t item_length = (36 + name_length) & ~3u;
        im.u32(item_length << 16 | 1);
        im.u8(4);  // language
        im.u8(1);  // flags
        im.u8(0);
        im.u8(3);  // version
        im.address(0, s.area_number);
        im.u32(0);  // data start
        im.u32(s.code_size);
        im.u32(0);  // data size
        im.u32(item_length);
        const uint32_t total_at = im.size();
        im.u32(0);  // section size, below
        wik_counted_name(im, s.name);

        const uint32_t info = im.size();
        im.u32(0);  // file information header, below
        for (const DebugFile &f : s.files) {
            const uint32_t entry = im.size();
            im.u32(0);  // entry length, below
            im.u32(0);  // date
            wik_counted_name(im, f.name);
            std::vector<WikFragment> fragments = wik_fragments(f);
            im.u32(uint32_t(fragments.size()));
            for (const WikFragment &fr : fragments) {
                // The 20 is the five words of the fragment header, this length word included. The
                // padding after the entries is not counted.
                im.u32(uint32_t(fr.entries.size()) + 20);
                im.u32(fr.first_line);
                im.u32(fr.last_line);
                im.address(fr.start, s.area_number);
                im.u32(fr.end - fr.start);
                im.bytes.insert(im.bytes.end(), fr.entries.begin(), fr.entries.end());
                im.pad4();
            }
            // The entry length counts from its own word and takes in the names, fragments and
            // padding.
            im.set_u32(entry, im.size() - entry);
        }
        // A zero word where the next entry length would stand ends the list of files.
        im.u32(0);
        const uint32_t info_length = im.size() - info;
        // The length has just the upper 16 bits of this word; one that does not fit is written as
        // 0. The total size set next has a full word.
        im.set_u32(info, (info_length > 0xFFFF ? 0 : info_length << 16) | 10);
        im.set_u32(total_at, im.size() - item);
    }
}

// ---- DWARF 1.

enum : uint32_t {
    DW1_TAG_compile_unit = 0x0011,
    DW1_AT_sibling = 0x0012,
    DW1_AT_name = 0x0038,
    DW1_AT_low_pc = 0x0111,
    DW1_AT_high_pc = 0x0121,
    DW1_AT_stmt_list = 0x0106,
    DW1_AT_producer = 0x0258,
    DW1_NO_POSITION = 0xFFFF,
};

// Builds one area for one file record. The image must be empty on entry, as the entry length is
// patched at offset 0.
void build_dwarf1_debug(DebugImage &im, const DebugSection &s, const DebugFile &f, uint32_t own_area,
                        uint32_t line_area, const std::string &producer) {
    im.u32(0);  // entry length, below
    im.u16(DW1_TAG_compile_unit);
    im.u16(DW1_AT_sibling);
    const uint32_t sibling_at = im.size();
    im.address(0, own_area);  // the padded size, below
    im.u16(DW1_AT_name);
    im.cstring(f.path);
    // A record without lines has no code range, so both address attributes are left out together.
    if (!f.pairs.empty()) {
        im.u16(DW1_AT_low_pc);
        im.address(f.pairs.front().offset, s.area_number);
        im.u16(DW1_AT_high_pc);
        // The high address is the first byte after the record's code.
        im.address(f.end_offset, s.area_number);
    }
    im.u16(DW1_AT_stmt_list);
    im.address(0, line_area);
    im.u16(DW1_AT_producer);
    im.cstring(producer);
    // Set before the null entry and the padding are added, so the length covers the compile unit
    // entry alone.
    im.set_u32(0, im.size());
    im.u32(4);  // null entry
    // The same rule sizes and writes the padding entry: its length word
    // must fit, so it takes 5 to 7 bytes.
    if (im.size() & 3) {
        // The padding entry counts its own length word: a size ending in 1, 2 or 3 modulo 4 takes
        // 7, 6 or 5 bytes. The bare 1 to 3 bytes could not hold that word.
        const uint32_t padding = 8 - (im.size() & 3);
        im.u32(padding);
        for (uint32_t i = 4; i < padding; i++) im.u8(0);
    }
    // The sibling offset is the final size of the area, so it can be filled in just after the
    // padding.
    im.set_u32(sibling_at, im.size());
}

void build_dwarf1_line(DebugImage &im, const DebugSection &s, const DebugFile &f) {
    im.u32(0);  // length, below
    // Offsets in the rows are relative to this first line's offset, and the relocated word above
    // the rows carries the base itself.
    const uint32_t base = f.pairs.empty() ? 0 : f.pairs.front().offset;
    im.address(base, s.area_number);
    auto entry = [&](uint32_t line, uint32_t offset) {
        im.u32(line);
        im.u16(DW1_NO_POSITION);
        im.u32(offset - base);
    };
    if (!f.pairs.empty()) {
        LinePair previous = f.pairs.front();
        entry(previous.line, previous.offset);
        for (size_t i = 1; i < f.pairs.size(); i++) {
            const LinePair &p = f.pairs[i];
            if (p.line == previous.line && p.offset == previous.offset) continue;
            entry(p.line, p.offset);
            previous = p;
        }
        // A closing row at the end offset gives the last line its extent.
        entry(previous.line, f.end_offset);
    }
    uint32_t length = im.size();
    // The header takes 8 bytes and a row 10, so the size is even and at most 2 bytes are missing.
    // Two lines make three rows, 38 bytes, and the length becomes 40 with the padding counted.
    if (length & 2) length += 2;
    im.set_u32(0, length);
    if (im.size() & 2) im.u16(0);
}

// ---- DWARF 2.

enum : uint32_t {
    DW_TAG_compile_unit = 0x11,
    DW_CHILDREN_yes = 1,
    DW_AT_name = 0x03,
    DW_AT_producer = 0x25,
    DW_AT_low_pc = 0x11,
    DW_AT_high_pc = 0x12,
    DW_AT_stmt_list = 0x10,
    DW_FORM_addr = 0x01,
    DW_FORM_data4 = 0x06,
    DW_FORM_string = 0x08,
    DW_LNS_copy = 1,
    DW_LNS_advance_pc = 2,
    DW_LNS_advance_line = 3,
    DW_LNS_set_file = 4,
    DW_LNS_set_basic_block = 7,
    DW_LNS_const_add_pc = 8,
    DW_LNE_end_sequence = 1,
    DW_LNE_set_address = 2,
    DW2_MIN_INSTRUCTION = 2,
    DW2_LINE_RANGE = 6,
    DW2_OPCODE_BASE = 10,
    // Derived from the opcode base and line range: 10 + 6 * 40 + 5 = 255, the highest opcode a
    // byte can hold. It is also what DW_LNS_const_add_pc adds, so the three constants have to
    // change together.
    DW2_MAX_SPECIAL_ADVANCE = 40,  // units a special opcode can carry with line delta up to 5
};

// The section whose code gives the compile unit's address range: the only
// one with line information, or none.
const DebugSection *dwarf2_single_section() {
    const DebugSection *found = nullptr;
    for (const DebugSection &s : dbg.sections) {
        bool has_lines = false;
        for (const DebugFile &f : s.files) has_lines = has_lines || !f.pairs.empty();
        if (!has_lines) continue;
        // Two areas are relocated separately and share no single low and high address, so a second
        // section with lines means no range.
        if (found) return nullptr;
        found = &s;
    }
    return found;
}

// The attributes and their order must match what build_dwarf2_info writes, and with_range must be
// true exactly when that function gets a section.
void build_dwarf2_abbrev(DebugImage &im, bool with_range) {
    im.uleb(1);
    im.uleb(DW_TAG_compile_unit);
    im.uleb(DW_CHILDREN_yes);
    im.uleb(DW_AT_name);
    im.uleb(DW_FORM_string);
    im.uleb(DW_AT_producer);
    im.uleb(DW_FORM_string);
    if (with_range) {
        im.uleb(DW_AT_low_pc);
        im.uleb(DW_FORM_addr);
        im.uleb(DW_AT_high_pc);
        im.uleb(DW_FORM_addr);
    }
    im.uleb(DW_AT_stmt_list);
    im.uleb(DW_FORM_data4);
    // The first pair of zeros ends the attribute list, and the third ends the abbreviation table.
    im.uleb(0);
    im.uleb(0);
    im.uleb(0);
    im.pad4();
}

void build_dwarf2_info(DebugImage &im, const DebugSection *range, uint32_t abbrev_area, uint32_t line_area,
                       const std::string &producer) {
    im.u32(0);  // unit length, below
    im.u16(2);
    im.address(0, abbrev_area);
    im.u8(4);  // address size
    im.uleb(1);
    // Needs at least one section; debug_declare_areas returns before building anything when there
    // is none.
    const DebugSection &first = dbg.sections.front();
    im.cstring(first.files.empty() ? std::string() : first.files.front().path);
    im.cstring(producer);
    if (range) {
        // Start values that the first file with lines replaces. A non-null range has such a file,
        // so they do not reach the output.
        uint32_t low = 0xFFFFFFFFu, high = 0;
        for (const DebugFile &f : range->files) {
            if (f.pairs.empty()) continue;
            if (f.pairs.front().offset < low) low = f.pairs.front().offset;
            if (f.end_offset > high) high = f.end_offset;
        }
        im.address(low, range->area_number);
        im.address(high, range->area_number);
    }
    im.address(0, line_area);
    // The abbreviation says the unit has children, so even an empty list of them needs this
    // terminator.
    im.u8(0);  // end of the children
    im.pad4();
    // The unit length leaves out its own 4 bytes but includes the padding.
    im.set_u32(0, im.size() - 4);
}

struct Dwarf2File {
    std::string path;
    uint32_t directory;  // 0: none of the written directories
};

// The directories the line table writes (numbered from 1) and the file
// table of the files that have lines.
struct Dwarf2Tables {
    // Pointers into the registered directories, valid as long as no directory is added while the
    // tables are in use.
    std::vector<const std::string *> directories;
    std::vector<Dwarf2File> files;

    uint32_t file_number(const std::string &path) const {
        for (size_t i = 0; i < files.size(); i++)
            if (files[i].path == path) return uint32_t(i + 1);
        report_error(DIAG_FATAL, "dw2_missing_filename", path.c_str());
        return 0;
    }
};

Dwarf2Tables dwarf2_tables() {
    Dwarf2Tables t;
    // An empty string ends the directory list in the line header, so empty names are dropped and
    // the numbers count just the ones kept.
    for (const std::string &d : dbg.directories)
        if (!d.empty()) t.directories.push_back(&d);
    for (const DebugSection &s : dbg.sections)
        for (const DebugFile &f : s.files) {
            if (f.pairs.empty()) continue;
            bool known = false;
            // A file left for an include and returned to has several records, but they share one
            // entry and one number.
            for (const Dwarf2File &k : t.files) known = known || k.path == f.path;
            if (known) continue;
            Dwarf2File entry{f.path, 0};
            size_t best = 0;
            for (size_t i = 0; i < t.directories.size(); i++) {
                const std::string &d = *t.directories[i];
                // The longest matching prefix wins: with "src/" and "src/lib/", the path
                // "src/lib/a.s" takes the second and is later written as "a.s".
                if (d.size() > best && f.path.compare(0, d.size(), d) == 0) {
                    best = d.size();
                    entry.directory = uint32_t(i + 1);
                }
            }
            t.files.push_back(entry);
        }
    return t;
}

// The line-program state machine as far as the writer drives it.
struct Dwarf2Rows {
    DebugImage &im;
    // The -1 here and in area matches no real number, so the first row of a sequence sets both the
    // file and the address.
    int64_t file = -1;
    int64_t line = 1;
    int64_t area = -1;
    uint32_t address = 0;

    // Returns the copy of the registers to the values a reader has at the start of a sequence;
    // file and area become unknown so that they are set again.
    void reset() {
        file = -1;
        line = 1;
        area = -1;
        address = 0;
    }
    void set_address(uint32_t offset, uint32_t area_number) {
        im.u8(0);
        // The length counts the opcode byte and the 4 address bytes.
        im.uleb(5);
        im.u8(DW_LNE_set_address);
        im.address(offset, area_number);
        address = offset;
    }
    // Moves the address to offset; an odd step cannot be counted in
    // instruction units, so it sets the address instead. 1 when it
    // emitted something, *units the step left for a special opcode.
    bool advance(uint32_t offset, uint32_t area_number, uint32_t limit, uint32_t *units) {
        *units = 0;
        uint32_t step = offset - address;
        if (step == 0) return false;
        if (step % DW2_MIN_INSTRUCTION) {
            set_address(offset, area_number);
            return true;
        }
        uint32_t u = step / DW2_MIN_INSTRUCTION;
        bool emitted = false;
        // For 41 to 80 units one byte takes off 40 and leaves the rest to a special opcode: a step
        // of 100 bytes is 50 units, leaving 10. With a limit of 0 an advance would be needed for
        // the rest anyway, so this is skipped.
        if (u > DW2_MAX_SPECIAL_ADVANCE && u <= 2 * DW2_MAX_SPECIAL_ADVANCE && limit) {
            im.u8(DW_LNS_const_add_pc);
            u -= DW2_MAX_SPECIAL_ADVANCE;
            emitted = true;
        }
        // Beyond the limit the whole remaining step goes into an advance. A limit of 0 therefore
        // leaves no units over.
        if (u > limit) {
            im.u8(DW_LNS_advance_pc);
            im.uleb(u);
            u = 0;
            emitted = true;
        }
        address = offset;
        *units = u;
        return emitted;
    }
    // Emits the changes from the previous row and then one opcode that adds the row. Lines, files
    // and addresses are compared with the fields above, which must therefore follow all that is
    // written.
    void row(uint32_t file_number, uint32_t area_number, const LinePair &p) {
        bool emitted = false;
        if (file_number != file) {
            im.u8(DW_LNS_set_file);
            im.uleb(file_number);
            file = file_number;
            emitted = true;
        }
        int64_t delta = int64_t(p.line) - line;
        line = p.line;
        if (int64_t(area_number) != area) {
            // Offsets in different areas cannot be subtracted from each other, so a new area needs
            // an absolute address.
            set_address(p.offset, area_number);
            area = area_number;
            if (delta >= 1 && delta <= 5) {
                // Special opcode with no address advance: a line step of 3 gives 13.
                im.u8(uint32_t(delta) + DW2_OPCODE_BASE);
            } else {
                if (delta) {
                    im.u8(DW_LNS_advance_line);
                    im.sleb(int32_t(delta));
                }
                im.u8(DW_LNS_copy);
            }
            return;
        }
        // With a line base of 0 and a range of 6, special opcodes carry line steps 0 to 5; other
        // steps are written separately and leave 0.
        if (delta < 0 || delta > 5) {
            im.u8(DW_LNS_advance_line);
            im.sleb(int32_t(delta));
            emitted = true;
            delta = 0;
        }
        uint32_t units;
        // advance has to come first in the expression: after a file or line change the
        // short-circuit would otherwise skip it and lose the address step.
        emitted = advance(p.offset, area_number, DW2_MAX_SPECIAL_ADVANCE, &units) || emitted;
        // Two lines on and 4 bytes further is 2 units: 2 + 6 * 2 + 10 = 24. When the steps were
        // all written separately, a copy adds the row; when nothing changed, no row is added.
        if (delta || units) im.u8(uint32_t(delta) + DW2_LINE_RANGE * units + DW2_OPCODE_BASE);
        else if (emitted) im.u8(DW_LNS_copy);
    }
    void end_sequence(uint32_t offset, uint32_t area_number) {
        uint32_t units;
        // The limit of 0 moves the address completely, since a special opcode for the rest would
        // add a row before the end of the sequence.
        advance(offset, area_number, 0, &units);
        im.u8(0);
        im.uleb(1);
        im.u8(DW_LNE_end_sequence);
        reset();
    }
};

void build_dwarf2_line(DebugImage &im) {
    const Dwarf2Tables t = dwarf2_tables();
    im.u32(0);  // unit length, below
    im.u16(2);
    const uint32_t header_length_at = im.size();
    im.u32(0);  // header length, below
    im.u8(DW2_MIN_INSTRUCTION);
    im.u8(1);  // default_is_stmt
    im.u8(0);  // line_base
    im.u8(DW2_LINE_RANGE);
    im.u8(DW2_OPCODE_BASE);
    static const uint8_t lengths[DW2_OPCODE_BASE - 1] = {0, 1, 1, 1, 1, 0, 0, 0, 0};
    im.bytes.insert(im.bytes.end(), lengths, lengths + sizeof lengths);
    for (const std::string *d : t.directories) im.cstring(*d);
    im.u8(0);
    for (const Dwarf2File &f : t.files) {
        // The directory text is cut off because a reader joins the numbered directory and the
        // name; directory 0 leaves the path whole.
        size_t cut = f.directory ? t.directories[f.directory - 1]->size() : 0;
        im.cstring(f.path.substr(cut));
        im.uleb(f.directory);
        im.uleb(0);
        im.uleb(0);
    }
    im.u8(0);
    // Counted from the byte after this field to the first byte of the line program.
    im.set_u32(header_length_at, im.size() - header_length_at - 4);

    Dwarf2Rows rows{im};
    // Each section with lines forms its own sequence, ended at the section's code size so that the
    // last row covers its bytes.
    for (const DebugSection &s : dbg.sections) {
        bool any = false;
        for (const DebugFile &f : s.files) {
            if (f.pairs.empty()) continue;
            const uint32_t number = t.file_number(f.path);
            for (const LinePair &p : f.pairs) rows.row(number, s.area_number, p);
            any = true;
        }
        if (any) rows.end_sequence(s.code_size, s.area_number);
    }
    // Zero bytes would read as malformed extended opcodes: pad with an
    // opcode that adds no row.
    while (im.size() & 3) im.u8(DW_LNS_set_basic_block);
    im.set_u32(0, im.size() - 4);
}

// ---- Both passes.

// The debug areas in object order; first is the number the first of them
// gets (they follow the source's areas).
std::vector<DebugImage> build_images(uint32_t first) {
    std::vector<DebugImage> images;
    const std::string producer = producer_text();
    if (dbg.format == DEBUG_TABLE_WIK) {
        images.push_back({"DEBUG_AREA", {}, {}});
        build_wik(images.back());
    } else if (dbg.format == DEBUG_TABLE_DWARF1) {
        uint32_t number = first;
        for (const DebugSection &s : dbg.sections)
            for (const DebugFile &f : s.files) {
                images.push_back({".debug", {}, {}});
                // Areas come in pairs for each file record, .debug and then .line, so the line
                // area is the next number; the sibling reference uses the area's own number.
                build_dwarf1_debug(images.back(), s, f, number, number + 1, producer);
                images.push_back({".line", {}, {}});
                build_dwarf1_line(images.back(), s, f);
                number += 2;
            }
    } else {
        const DebugSection *range = dwarf2_single_section();
        images.push_back({".debug_info", {}, {}});
        // The numbers assume the order info, line, abbreviations. Pushing the images in another
        // order would send these relocations to the wrong areas.
        build_dwarf2_info(images.back(), range, first + 2, first + 1, producer);
        images.push_back({".debug_line", {}, {}});
        build_dwarf2_line(images.back());
        images.push_back({".debug_abbrev", {}, {}});
        build_dwarf2_abbrev(images.back(), range != nullptr);
    }
    return images;
}

asm_symbol *area_name_symbol(const char *name) {
    // Areas of the same name, such as the many .debug ones, share one symbol.
    auto &slot = dbg.names[name];
    if (!slot) {
        slot = std::make_unique<asm_symbol>();
        // The name points at the key in the map, not at the argument; map keys do not move, so it
        // lasts until the names are cleared.
        auto text = dbg.names.find(name)->first.c_str();
        slot->name = text;
        slot->name_length = uint32_t(std::strlen(text));
        slot->flags = SYM_DEBUG_AREA | SYM_DEFINED | SYM_SETTLED;
        slot->object_index = SYM_NO_INDEX;
    }
    return slot.get();
}

bool in_code_area() { return asm_state.area && (asm_state.area->attributes & AREA_ATTR_CODE); }

}  // namespace

void debug_set_format(int format) { dbg.format = format; }

// Clears the whole record but keeps the chosen format, which debug_set_format may have set
// earlier.
void debug_reset(int on) {
    dbg.on = on != 0;
    dbg.compilation_name = "??";
    dbg.directories.clear();
    dbg.file_set = 0;
    dbg.file_name.clear();
    dbg.file_path.clear();
    dbg.written_names.clear();
    dbg.sections.clear();
    dbg.section_open = 0;
    dbg.last_location = 0;
    dbg.declaring = 0;
    dbg.first_area = 0;
    dbg.sizes.clear();
    dbg.names.clear();
}

// Destroys the area name symbols too, so pointers from area_name_symbol must not be used
// afterwards.
void debug_free() { debug_reset(0); }

// Applies to sections begun later; an open section has already copied its name.
void debug_set_compilation_name(const char *text, size_t length) { dbg.compilation_name.assign(text, length); }

void debug_register_directory(const char *text) {
    for (const std::string &d : dbg.directories)
        if (d == text) return;
    dbg.directories.push_back(text);
}

void debug_note_area() {
    if (!dbg.on || asm_state.pass != 1 || dbg.declaring) return;
    if (in_code_area()) debug_begin_section();
    else debug_close_section();
}

void debug_begin_section() {
    if (!dbg.on || asm_state.pass != 1) return;
    debug_close_section();
    DebugSection s;
    // Copied now, so a later change of the compilation name leaves this section as it is.
    s.name = dbg.compilation_name;
    s.area_number = asm_state.area_number;
    dbg.sections.push_back(std::move(s));
    dbg.section_open = 1;
    dbg.last_location = 0;  // every area starts at 0
    add_file_record();
}

void debug_close_section() { dbg.section_open = 0; }

void debug_set_file(const char *written, const char *path) {
    if (!dbg.on || asm_state.pass != 1) return;
    dbg.file_set = 1;
    dbg.file_name = written;
    dbg.file_path = path;
    dbg.written_names[path] = written;
    std::string directory(path);
    size_t slash = directory.rfind('/');
    // Keeps the slash, so "a/b/c.s" gives "a/b/". A path without one gives an empty name, which
    // the line table leaves out.
    directory.erase(slash == std::string::npos ? 0 : slash + 1);
    debug_register_directory(directory.c_str());
    add_file_record();
}

void debug_return_to_file(const char *path) {
    auto it = dbg.written_names.find(path);
    // A copy, because debug_set_file writes to the same map entry. A path not seen before stands
    // for its own written name.
    const std::string written = it == dbg.written_names.end() ? path : it->second;
    debug_set_file(written.c_str(), path);
}

void debug_record_line(uint32_t bytes, int line) {
    if (!dbg.on || !dbg.file_set) return;
    DebugFile *f = current_file();
    if (!f) return;
    DebugSection &s = dbg.sections.back();
    f->pairs.push_back({uint32_t(line), s.code_size});
    s.code_size += bytes;
    f->end_offset = s.code_size;
}

void debug_after_line() {
    // Returning inside a macro leaves last_location behind, so the bytes made there go to the
    // first line handled at depth 0 again.
    if (!dbg.on || asm_state.pass != 1 || asm_state.macro_depth > 0) return;
    if (!dbg.section_open || !in_code_area()) return;
    // Lines that produce no bytes get no pair.
    if (asm_state.location > dbg.last_location)
        debug_record_line(asm_state.location - dbg.last_location, asm_state.line_number);
    dbg.last_location = asm_state.location;
}

void debug_declare_areas() {
    debug_close_section();
    // On these returns first_area keeps its 0 from the reset, and debug_write_areas then does
    // nothing.
    if (!dbg.on || dbg.sections.empty() || asm_state.aout_format) return;
    const uint32_t first = code_object_info().area_count + 1;
    std::vector<DebugImage> images = build_images(first);
    // Must be set before the first area begins and stay set until pass 1 has been ended.
    dbg.declaring = 1;
    dbg.first_area = first;
    dbg.sizes.clear();
    for (DebugImage &im : images) {
        code_begin_area(area_name_symbol(im.name), DEBUG_AREA_ALIGNMENT, DEBUG_AREA_ATTRIBUTES);
        // No bytes are written in this pass; moving the location counter to the end is what gives
        // the area its size.
        asm_state.location = im.size();
        dbg.sizes.push_back(im.size());
    }
    code_end_pass1();
    dbg.declaring = 0;
}

void debug_write_areas() {
    if (!dbg.first_area || !code_object_open()) return;
    // Built with the first number used in pass 1, so the area references inside the images match
    // the declared areas.
    std::vector<DebugImage> images = build_images(dbg.first_area);
    for (size_t i = 0; i < images.size(); i++) {
        const DebugImage &im = images[i];
        asm_symbol *name = area_name_symbol(im.name);
        code_begin_area(name, DEBUG_AREA_ALIGNMENT, DEBUG_AREA_ATTRIBUTES);
        // The area number must match too, because relocations already name the areas by number.
        // The index test stands before sizes[i] so that an extra image is not looked up past the
        // end.
        if (asm_state.area_number != dbg.first_area + i || i >= dbg.sizes.size() || im.size() != dbg.sizes[i]) {
            report_error(DIAG_FATAL, "code_phase_error", "debug areas");
            return;
        }
        asm_state.location = 0;
        code_write_string(name->string_offset, name->name_length, name->name);
        code_emit_bytes(reinterpret_cast<const char *>(im.bytes.data()), im.bytes.size());
        // Area numbers start at 1 and the relocation code counts from 0, so area 3 becomes
        // RELOC_AREA_WORD + 2.
        for (const auto &r : im.relocations) code_add_relocation(r.first, RELOC_AREA_WORD + (r.second - 1), 0);
    }
}
