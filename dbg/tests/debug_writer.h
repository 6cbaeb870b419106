// Turns a readable description of debug data, one construct a line, into
// DWARF 2 sections (".debug_info", ".debug_abbrev", ".debug_line",
// ".debug_loc") for ImageWriter. The description:
//
//   # comment
//   [@label] <tag> [attr=value ...] [{]     an entry; "{" opens its children
//   }                                        ends a list of children
//   loc @label base=0x8000                   a location list, then lines
//     entry <begin> <end> <value>            DW_OP_fbreg <value> over [begin, end)
//   end
//   lines @label dirs=a,b files=x.c:0,y.h:1 [line_range=N] [version=N] [header_cut]
//     row <address> <line> [col=N] [file=N] [nostmt]
//     end_sequence <address>
//   end
//
// Tags are DWARF names without "DW_TAG_" (or tag:0xNN); a unit is a
// compile_unit entry. Attribute values: numbers, text in "...", @labels
// (references, or list and program offsets), expressions addr:N, reg:N,
// fbreg:N, plus:N, bregR:N (DW_OP_bregR). Raw attributes: 0xNN:0xFF=value
// (attribute:form); with form 14 (strp) a text in "..." goes to ".debug_str".
// origin=@label is DW_AT_abstract_origin, inline=N DW_AT_inline.
// A location-list entry may end with breg=R (DW_OP_bregR in place of fbreg).
// A line "pad" pads units and programs to multiples of 4 outside their
// lengths. Unit damage: version=N (5 and up with the newer header),
// length=N (added to unit_length). Section damage:
// lines "cut_info N" and "cut_abbrev N" cut the section to N bytes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbg/tests/image_writer.h"
#include "runtime/byteorder.h"

namespace zeltest {

// Parses a text description into trees of entries, location lists and line programs, then encodes
// them as DWARF 2 sections in the chosen byte order. parse adds to what is already held, and build
// starts its buffers afresh and writes line programs, lists and units in that order. References go
// out as zero fields noted in fixups and are filled in from labels once all offsets are known, so
// a label may be used before it is defined. The results can be wrapped in a small ELF image,
// appended to a linked one, or joined with the segments and symbols of a linked one. Set big
// before building, because the buffers take their byte order from it then.
struct DebugWriter {
    bool big = false;
    std::map<std::string, std::vector<uint8_t>> sections;

    // A growing byte buffer that carries its own byte order, so nested blocks can be built apart
    // and then appended.
    struct Bytes {
        std::vector<uint8_t> b;
        bool big;
        void u8(uint32_t v) { b.push_back(uint8_t(v)); }
        void u16(uint32_t v) { zel::put_u16(b, uint16_t(v), big); }
        void u32(uint32_t v) { zel::put_u32(b, v, big); }
        // Overwrites four bytes that were written earlier as a placeholder; it does not grow the
        // buffer.
        void set32(size_t at, uint32_t v) { zel::store_u32(b.data() + at, v, big); }
        // Writes seven bits at a time, lowest first, with 0x80 set on all bytes but the last: 300
        // becomes 0xAC 0x02. The test stands at the end of the loop so that zero still gives one
        // byte.
        void uleb(uint32_t v) {
            do {
                uint8_t c = v & 0x7F;
                v >>= 7;
                u8(v ? c | 0x80 : c);
            } while (v);
        }
        void sleb(int32_t v) {
            for (;;) {
                uint8_t c = v & 0x7F;
                v >>= 7;
                // The last byte is reached when the rest is pure sign and bit 6 of this byte
                // already shows that sign. So -3 is the single byte 0x7D, but 64 needs 0xC0 0x00,
                // as 0x40 alone would read back as -64.
                const bool done = (v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40));
                u8(done ? c : c | 0x80);
                if (done) return;
            }
        }
        void text(const std::string &s) {
            b.insert(b.end(), s.begin(), s.end());
            b.push_back(0);
        }
    };

    // Base 0 accepts decimal, 0x hex and octal with a leading zero. Negative text wraps, so "-8"
    // gives 0xFFFFFFF8, and callers that want a signed value cast it back to int32_t.
    static uint32_t number(const std::string &s) { return uint32_t(std::stoll(s, nullptr, 0)); }

    // Splits at blanks outside quotes and keeps the quotes in the word, so name="a b" is one word
    // and value() can still tell quoted text from a number. There is no escape for a quote inside
    // text.
    static std::vector<std::string> words(const std::string &line) {
        std::vector<std::string> out;
        std::string w;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            if (!quoted && (c == ' ' || c == '\t')) {
                if (!w.empty()) out.push_back(w), w.clear();
            } else {
                w += c;
            }
        }
        if (!w.empty()) out.push_back(w);
        return out;
    }

    // ---- Entries.
    struct Attr {
        uint32_t name, form;
        std::string value;
    };
    struct Entry {
        std::string label;
        uint32_t tag;
        std::vector<Attr> attrs;
        bool children;
        std::vector<Entry> kids;
        // Unit damage.
        int version = 2;
        // Only added to the number in the unit's length field; no bytes are written for it.
        uint32_t extra_length = 0;
    };
    std::vector<Entry> units;
    // Entry labels are stored bare, as offsets from the start of their unit. Lists and programs
    // are stored with a leading "=", as offsets from the start of their section, so an entry and a
    // list may share a label.
    std::map<std::string, uint32_t> labels;  // entry, list and program offsets

    static uint32_t tag_of(const std::string &t) {
        static const std::map<std::string, uint32_t> tags = {
            {"array_type", 0x01},    {"class_type", 0x02},    {"enumeration_type", 0x04}, {"formal_parameter", 0x05},
            {"lexical_block", 0x0b}, {"member", 0x0d},        {"pointer_type", 0x0f},     {"reference_type", 0x10},
            {"compile_unit", 0x11},  {"unit", 0x11},          {"structure_type", 0x13},   {"subroutine_type", 0x15},
            {"typedef", 0x16},       {"union_type", 0x17},    {"inheritance", 0x1c},      {"subrange_type", 0x21},
            {"base_type", 0x24},     {"const_type", 0x26},    {"enumerator", 0x28},       {"subprogram", 0x2e},
            {"variable", 0x34},      {"volatile_type", 0x35}, {"local_variable1", 0x0c},
            {"inlined_subroutine", 0x1d}};
        // The raw form lets a test write a tag that the table does not name.
        if (t.rfind("tag:", 0) == 0) return number(t.substr(4));
        auto f = tags.find(t);
        if (f == tags.end()) throw std::runtime_error("unknown tag " + t);
        return f->second;
    }

    // Attribute name -> (number, form).
    static std::pair<uint32_t, uint32_t> attribute_of(const std::string &n, const std::string &v) {
        // The second number is the DWARF form, which decides in value() how many bytes the
        // attribute takes and how its text is read.
        static const std::map<std::string, std::pair<uint32_t, uint32_t>> names = {
            {"name", {0x03, 8}},      {"low", {0x11, 1}},         {"high", {0x12, 1}},       {"stmt", {0x10, 6}},
            {"lang", {0x13, 5}},      {"size", {0x0b, 11}},       {"enc", {0x3e, 11}},       {"type", {0x49, 19}},
            {"ext", {0x3f, 12}},      {"frame", {0x40, 6}},       {"loc", {0x02, 10}},       {"member_loc", {0x38, 10}},
            {"bit_size", {0x0d, 11}}, {"bit_offset", {0x0c, 11}}, {"lower", {0x22, 13}},     {"upper", {0x2f, 13}},
            {"const", {0x1c, 13}},    {"decl", {0x3c, 12}},       {"declaring", {0x47, 19}}, {"body", {0x2000, 6}},
            {"fixed", {0x2001, 6}},   {"locbase", {0x2002, 6}},   {"sibling", {0x01, 19}},
            {"origin", {0x31, 19}},   {"inline", {0x20, 11}}};
        // A raw name carries both numbers, so 0x03:14 is attribute 3 in form 14; the table is not
        // consulted.
        if (n.find(':') != std::string::npos) {
            const size_t c = n.find(':');
            return {number(n.substr(0, c)), number(n.substr(c + 1))};
        }
        auto f = names.find(n);
        if (f == names.end()) throw std::runtime_error("unknown attribute " + n);
        auto r = f->second;
        // Without a colon the value is the four-byte offset of a location list, while something
        // like reg:11 has to go out as a block with its length in front.
        if (n == "frame" && v.find(':') != std::string::npos) r.second = 10;  // an expression
        return r;
    }

    // ---- Location lists and line programs.
    struct LocList {
        std::string label;
        // Subtracted from the bounds when the list is written, so descriptions can give absolute
        // addresses.
        uint32_t base = 0;
        std::vector<std::tuple<uint32_t, uint32_t, int32_t>> entries;
        // Runs parallel to entries: parse appends to both for each line, and build reads both with
        // the same index.
        std::vector<int> registers;  // per entry: -1 for DW_OP_fbreg, else DW_OP_bregN
    };
    std::vector<LocList> lists;
    struct LineRow {
        uint32_t address, line, column, file;
        bool stmt, end;
    };
    struct Program {
        std::string label;
        std::vector<std::string> dirs;
        std::vector<std::pair<std::string, uint32_t>> files;
        std::vector<LineRow> rows;
        // line_range goes into the program header only. The rows are written without special
        // opcodes, so changing it leaves their encoding as it is.
        uint32_t line_range = 6, version = 2;
        bool header_cut = false;
    };
    std::vector<Program> programs;
    // Zero means no cut, so a section cannot be cut to nothing with these.
    size_t cut_info = 0, cut_abbrev = 0;
    bool pad = false;  // units and programs padded to a multiple of 4 outside their lengths

    void parse(const std::string &text) {
        std::istringstream in(text);
        std::string line;
        // A stack of the lists that take new entries, innermost last. The pointers into the
        // vectors stay valid because only the innermost list grows; an outer list grows again only
        // after the pointers into its elements have been popped.
        std::vector<std::vector<Entry> *> open{&units};
        std::vector<Entry *> parents;
        while (std::getline(in, line)) {
            const size_t hash = line.find('#');
            // A # counts as a comment only when no quote comes before it, so name="a#b" survives.
            // It follows that a comment cannot stand behind quoted text on the same line.
            if (hash != std::string::npos && line.find('"') > hash) line.resize(hash);
            std::vector<std::string> w = words(line);
            if (w.empty()) continue;
            if (w[0] == "}") {
                open.pop_back();
                continue;
            }
            if (w[0] == "cut_info") {
                cut_info = number(w[1]);
                continue;
            }
            if (w[0] == "pad") {
                pad = true;
                continue;
            }
            if (w[0] == "cut_abbrev") {
                cut_abbrev = number(w[1]);
                continue;
            }
            if (w[0] == "loc") {
                LocList l;
                // Drops the "@"; the label is the second word and must be there.
                l.label = w[1].substr(1);
                for (size_t i = 2; i < w.size(); i++)
                    if (w[i].rfind("base=", 0) == 0) l.base = number(w[i].substr(5));
                // The body is read from the same stream, so the outer loop goes on after "end".
                // Without an "end" the rest of the text would be taken as list entries.
                while (std::getline(in, line)) {
                    std::vector<std::string> e = words(line);
                    if (e.empty()) continue;
                    if (e[0] == "end") break;
                    l.entries.emplace_back(number(e[1]), number(e[2]), int32_t(number(e[3])));
                    // The optional fifth word picks the register; -1 stands for the frame base and
                    // cannot clash with a register number.
                    l.registers.push_back(e.size() > 4 && e[4].rfind("breg=", 0) == 0 ? int(number(e[4].substr(5)))
                                                                                      : -1);
                }
                lists.push_back(l);
                continue;
            }
            if (w[0] == "lines") {
                Program p;
                p.label = w[1].substr(1);
                for (size_t i = 2; i < w.size(); i++) {
                    const std::string &a = w[i];
                    if (a.rfind("dirs=", 0) == 0) {
                        std::stringstream s(a.substr(5));
                        std::string d;
                        while (std::getline(s, d, ',')) p.dirs.push_back(d);
                    } else if (a.rfind("files=", 0) == 0) {
                        std::stringstream s(a.substr(6));
                        std::string f;
                        while (std::getline(s, f, ',')) {
                            // The last colon separates the directory number, so a file name may
                            // itself contain colons.
                            const size_t c = f.rfind(':');
                            p.files.emplace_back(f.substr(0, c), number(f.substr(c + 1)));
                        }
                    } else if (a.rfind("line_range=", 0) == 0) {
                        p.line_range = number(a.substr(11));
                    } else if (a.rfind("version=", 0) == 0) {
                        p.version = number(a.substr(8));
                    } else if (a == "header_cut") {
                        p.header_cut = true;
                    }
                }
                while (std::getline(in, line)) {
                    std::vector<std::string> e = words(line);
                    if (e.empty()) continue;
                    if (e[0] == "end") break;
                    // A row that names no file, column or statement flag gets file 1, column 0 and
                    // a statement start, which are also the values a line program starts with.
                    LineRow r{number(e[1]), 0, 0, 1, true, e[0] == "end_sequence"};
                    if (!r.end) r.line = number(e[2]);
                    // The options start one word earlier for end_sequence, because it has an
                    // address but no line.
                    for (size_t i = r.end ? 2 : 3; i < e.size(); i++) {
                        if (e[i].rfind("col=", 0) == 0) r.column = number(e[i].substr(4));
                        else if (e[i].rfind("file=", 0) == 0) r.file = number(e[i].substr(5));
                        else if (e[i] == "nostmt") r.stmt = false;
                    }
                    p.rows.push_back(r);
                }
                programs.push_back(p);
                continue;
            }
            Entry e;
            size_t i = 0;
            if (w[0][0] == '@') e.label = w[i++].substr(1);
            e.tag = tag_of(w[i++]);
            e.children = false;
            for (; i < w.size(); i++) {
                if (w[i] == "{") {
                    e.children = true;
                    continue;
                }
                const size_t eq = w[i].find('=');
                const std::string n = eq == std::string::npos ? w[i] : w[i].substr(0, eq);
                // An attribute without "=" counts as 1, which suits flags: a bare ext is written
                // as the flag byte 1.
                std::string v = eq == std::string::npos ? "1" : w[i].substr(eq + 1);
                // version and length are kept out of the attribute list. build reads them from
                // top-level entries only, so on a nested entry they have no effect.
                if (n == "version") {
                    e.version = int(number(v));
                    continue;
                }
                if (n == "length") {
                    e.extra_length = number(v);
                    continue;
                }
                const auto [name, form] = attribute_of(n, v);
                e.attrs.push_back({name, form, v});
            }
            // The entry is copied into the list first, and the pointer pushed next refers to the
            // stored copy's children. A pointer to the local entry would dangle after this pass of
            // the loop.
            open.back()->push_back(e);
            if (e.children) open.push_back(&open.back()->back().kids);
        }
    }

    void parse_file(const std::string &path) {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read " + path);
        std::stringstream s;
        s << in.rdbuf();
        parse(s.str());
    }

    // ---- Output.
    Bytes info{{}, false}, abbrev{{}, false}, line{{}, false}, loc{{}, false}, str{{}, false};
    // An entry label is recorded bare and a section offset with the "=" prefix, matching the keys
    // in labels.
    std::vector<std::pair<size_t, std::string>> fixups;  // ref4 fields to labels (offsets in info)
    // Goes up with each entry, so no two entries share an abbreviation, even when their shapes are
    // equal.
    uint32_t next_code = 1;
    // Start of the unit being written, at its length field; entry labels are measured from here
    // because ref4 values are relative to the unit.
    uint32_t unit_start = 0;

    // Encodes one operation with its operand. The register is folded into the opcode for reg and
    // breg: reg:3 gives 0x53, and breg5:8 gives 0x75 followed by 8.
    void expression(Bytes &out, const std::string &v) {
        const size_t c = v.find(':');
        const std::string op = v.substr(0, c);
        const std::string arg = v.substr(c + 1);
        if (op == "addr") out.u8(0x03), out.u32(number(arg));
        else if (op == "reg") out.u8(0x50 + number(arg));
        else if (op == "fbreg") out.u8(0x91), out.sleb(int32_t(number(arg)));
        else if (op == "plus") out.u8(0x23), out.uleb(number(arg));
        else if (op == "const1") out.u8(0x04), out.u32(number(arg));
        else if (op.rfind("breg", 0) == 0) out.u8(0x70 + number(op.substr(4))), out.sleb(int32_t(number(arg)));
        else throw std::runtime_error("unknown operation " + op);
    }

    void value(const Attr &a) {
        const std::string &v = a.value;
        // A label takes a four-byte zero field here, whatever the form, and build fills it in
        // later. Form 19 looks up an entry relative to its unit, so it has to name an entry of the
        // same unit; the other forms look up a list or program.
        if (!v.empty() && v[0] == '@') {
            if (a.form == 19) {
                fixups.push_back({info.b.size(), v.substr(1)});
                info.u32(0);
            } else {
                fixups.push_back({info.b.size(), "=" + v.substr(1)});  // an absolute section offset
                info.u32(0);
            }
            return;
        }
        switch (a.form) {
        case 1:
        case 6:
        case 16: info.u32(number(v)); break;
        case 5: info.u16(number(v)); break;
        case 8: info.text(v.size() >= 2 && v[0] == '"' ? v.substr(1, v.size() - 2) : v); break;
        case 10:
        case 9: {
            // The expression is built in a buffer of its own because its length goes in front, as
            // one byte for form 10 and as ULEB128 for form 9. A value without a colon gives an
            // empty block of length 0.
            Bytes e{{}, big};
            if (v.find(':') != std::string::npos) expression(e, v);
            if (a.form == 10) info.u8(uint32_t(e.b.size()));
            else info.uleb(uint32_t(e.b.size()));
            info.b.insert(info.b.end(), e.b.begin(), e.b.end());
            break;
        }
        case 3: info.u16(number(v)); break;
        case 11:
        case 12: info.u8(number(v)); break;
        case 13: info.sleb(int32_t(number(v))); break;
        case 15: info.uleb(number(v)); break;
        case 17: info.u8(number(v)); break;
        case 18: info.u16(number(v)); break;
        case 19: info.u32(number(v)); break;
        case 14:
            if (!v.empty() && v[0] == '"') {
                // The offset is taken before the text is appended, so it points at the first
                // character. Equal strings are stored again, not shared.
                info.u32(uint32_t(str.b.size()));
                str.text(v.substr(1, v.size() - 2));
            } else {
                info.u32(number(v));
            }
            break;
        case 20: info.u32(number(v)), info.u32(0); break;
        default: break;  // an unknown form: nothing
        }
    }

    // Writes the abbreviation and the entry side by side from the same attribute list, so the
    // forms declared in one match the bytes in the other. Children follow through recursion, after
    // the parent's abbreviation has been closed.
    void entry(const Entry &e) {
        // Measured from the unit's length field, so the first entry of a version 2 unit has offset
        // 11: four bytes of length, two of version, four of abbreviation offset and one of address
        // size.
        if (!e.label.empty()) labels[e.label] = uint32_t(info.b.size()) - unit_start;
        const uint32_t code = next_code++;
        abbrev.uleb(code);
        abbrev.uleb(e.tag);
        abbrev.u8(e.children ? 1 : 0);
        for (const Attr &a : e.attrs) abbrev.uleb(a.name), abbrev.uleb(a.form);
        // A zero name and a zero form end the attribute list.
        abbrev.uleb(0), abbrev.uleb(0);
        info.uleb(code);
        for (const Attr &a : e.attrs) value(a);
        if (e.children) {
            for (const Entry &k : e.kids) entry(k);
            // A zero code ends the children. It is written for an open brace with nothing inside
            // as well, since the abbreviation has already announced children.
            info.u8(0);
        }
    }

    std::map<std::string, std::vector<uint8_t>> build() {
        info = {{}, big}, abbrev = {{}, big}, line = {{}, big}, loc = {{}, big}, str = {{}, big};
        // Positions from an earlier build would otherwise be patched into the new buffers. labels
        // need no clearing, as each label of the description is stored again.
        fixups.clear();
        next_code = 1;
        write_programs();
        for (const LocList &l : lists) {
            labels["=" + l.label] = uint32_t(loc.b.size());
            for (size_t i = 0; i < l.entries.size(); ++i) {
                const auto &[begin, end, v] = l.entries[i];
                // With base 0x8000, the range 0x8010 to 0x8020 is stored as 0x10 and 0x20. An
                // entry whose bounds both equal the base would read as the end of the list.
                loc.u32(begin - l.base), loc.u32(end - l.base);
                Bytes e{{}, big};
                // Registers go into the opcode, so register 13 gives 0x7D; the signed offset
                // follows, and the two-byte length written next covers both.
                e.u8(l.registers[i] < 0 ? 0x91 : 0x70 + uint32_t(l.registers[i])), e.sleb(v);
                loc.u16(uint32_t(e.b.size()));
                loc.b.insert(loc.b.end(), e.b.begin(), e.b.end());
            }
            // A pair of zeros ends the list.
            loc.u32(0), loc.u32(0);
        }
        for (const Entry &u : units) {
            unit_start = uint32_t(info.b.size());
            unit_header(u.version);
            entry(u);
            // The length does not count its own four bytes, so a unit of 40 bytes gets 36. It is
            // set before the padding, which therefore falls outside the unit.
            info.set32(unit_start, uint32_t(info.b.size() - unit_start - 4 + u.extra_length));
            while (pad && (info.b.size() & 3)) info.u8(0);
        }
        // Ends the single abbreviation table, which all units share through offset 0.
        abbrev.u8(0);
        // Runs after all sections are laid out, when the offsets are final. A label that nothing
        // defines throws, so a mistyped description does not pass as a reference to 0.
        for (size_t i = 0; i < fixups.size(); i++) {
            auto f = labels.find(fixups[i].second);
            if (f == labels.end()) throw std::runtime_error("unknown label " + fixups[i].second);
            info.set32(fixups[i].first, f->second);
        }
        std::map<std::string, std::vector<uint8_t>> out;
        out[".debug_info"] = info.b;
        out[".debug_abbrev"] = abbrev.b;
        // Line, location and string sections are added only when they hold something; the info and
        // abbreviation sections are added even if the description has no units.
        if (!line.b.empty()) out[".debug_line"] = line.b;
        if (!loc.b.empty()) out[".debug_loc"] = loc.b;
        if (!str.b.empty()) out[".debug_str"] = str.b;
        // The cuts come last, so the offsets and lengths inside are still those of the whole
        // section. A number above the size extends the section with zeros instead.
        if (cut_info) out[".debug_info"].resize(cut_info);
        if (cut_abbrev) out[".debug_abbrev"].resize(cut_abbrev);
        return out;
    }

    // A unit's header; from version 5 on the unit type and the address size
    // come before the abbreviation offset.
    void unit_header(int version) {
        // Placeholder for the unit length, which build sets once the unit's entries are written.
        info.u32(0);
        info.u16(uint32_t(version));
        if (version >= 5) info.u8(1), info.u8(4);  // DW_UT_compile
        info.u32(0);                               // one abbreviation table for every unit
        if (version < 5) info.u8(4);
    }

    // Line programs with the address steps of every row.
    void write_programs() {
        for (const Program &p : programs) {
            labels["=" + p.label] = uint32_t(line.b.size());
            const size_t start = line.b.size();
            // Placeholder for the program's length, set after its last row.
            line.u32(0);
            line.u16(p.version);
            const size_t header_at = line.b.size();
            line.u32(0);
            line.u8(2);  // minimum_instruction_length
            line.u8(1);  // default_is_stmt
            // Line base, the smallest line step of a special opcode. It must be present in the
            // header even though the rows below use no special opcodes.
            line.u8(uint8_t(int8_t(-3)));
            line.u8(uint8_t(p.line_range));
            // Opcode base: standard opcodes run from 1 to 9, so exactly nine operand counts have
            // to follow.
            line.u8(10);
            for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1}) line.u8(n);
            for (const std::string &d : p.dirs) line.text(d);
            line.u8(0);
            // Each file has its name, directory number, time and size; the last two are zero,
            // meaning not known.
            for (const auto &[name, dir] : p.files) line.text(name), line.uleb(dir), line.uleb(0), line.uleb(0);
            // An empty name ends the file table, as it ends the directory table above.
            line.u8(0);
            // Counts the bytes from behind this field to the first opcode. With header_cut the
            // number is 1000 too high, while the bytes themselves stay as they are.
            line.set32(header_at, uint32_t(line.b.size() - header_at - 4 + (p.header_cut ? 1000 : 0)));
            // These mirror the registers of a reader's state machine at the start of a sequence.
            // Opcodes are written only for values that differ, so the start values here must agree
            // with the standard's and with default_is_stmt above.
            uint32_t file = 1, l = 1, column = 0, address = 0;
            bool stmt = true, fresh = true;
            for (const LineRow &r : p.rows) {
                if (fresh) {
                    // An extended opcode: zero, a length of 5, then set_address with its four
                    // bytes. It opens each sequence, since the address register starts at 0.
                    line.u8(0), line.uleb(5), line.u8(2), line.u32(r.address);
                    address = r.address;
                    fresh = false;
                }
                // The advance counts units of minimum_instruction_length, which is 2, so going
                // from 0x8000 to 0x8006 writes 3. Row addresses within a sequence must therefore
                // differ by even amounts.
                if (r.address != address) line.u8(2), line.uleb((r.address - address) / 2), address = r.address;
                if (r.end) {
                    // Ends the sequence at the address just advanced to, so the last row covers
                    // code up to there. The reader resets its registers here, and the mirrored
                    // ones have to follow.
                    line.u8(0), line.uleb(1), line.u8(1);
                    file = 1, l = 1, column = 0, stmt = true, fresh = true;
                    continue;
                }
                if (r.file != file) line.u8(4), line.uleb(r.file), file = r.file;
                if (r.column != column) line.u8(5), line.uleb(r.column), column = r.column;
                // Opcode 6 flips the flag and takes no operand, so it may be written only when the
                // flag really changes.
                if (r.stmt != stmt) line.u8(6), stmt = r.stmt;
                if (r.line != l) line.u8(3), line.sleb(int32_t(r.line) - int32_t(l)), l = r.line;
                // Opcode 1 adds a row from the current registers, so it has to come after the
                // changes above.
                line.u8(1);
            }
            line.set32(start, uint32_t(line.b.size() - start - 4));
            while (pad && (line.b.size() & 3)) line.u8(0);
        }
    }

    // A linked ELF image (zellink's) with the sections of the description
    // added after its own, its section headers moved to the end.
    std::vector<uint8_t> into_elf(std::vector<uint8_t> f) {
        // Byte 5 of the ELF header gives the data order, 2 being big-endian. The headers follow
        // the image while the sections follow the writer's big, so the two must agree.
        const bool b = f.size() > 5 && f[5] == 2;
        auto get32 = [&](size_t at) { return zel::load_u32(f.data() + at, b); };
        auto get16 = [&](size_t at) { return zel::load_u16(f.data() + at, b); };
        // Section header offset, section count and the index of the section that holds the section
        // names.
        const uint32_t shoff = get32(32), shnum = get16(48), names_index = get16(50);
        // The 40-byte headers are copied out so that they can grow; the old table stays in the
        // file, but the ELF header stops pointing to it.
        std::vector<uint8_t> headers(f.begin() + shoff, f.begin() + shoff + 40 * shnum);
        Bytes h{headers, b};
        const size_t names_header = 40 * names_index;
        // In a section header, the file offset is at byte 16 and the size at byte 20.
        const uint32_t names_at = zel::load_u32(h.b.data() + names_header + 16, b);
        std::vector<uint8_t> names(f.begin() + names_at,
                                   f.begin() + names_at + zel::load_u32(h.b.data() + names_header + 20, b));
        Bytes out{f, b};
        for (const auto &[name, bytes] : build()) {
            while (out.b.size() & 3) out.u8(0);
            const uint32_t at = uint32_t(out.b.size());
            out.b.insert(out.b.end(), bytes.begin(), bytes.end());
            // The ten words of a section header. The name offset is the size of the name table
            // before this name is appended, the type is 1 (PROGBITS), and the address is 0 because
            // the section is not loaded.
            for (uint32_t v : {uint32_t(names.size()), 1u, 0u, 0u, at, uint32_t(bytes.size()), 0u, 0u, 1u, 0u}) h.u32(v);
            names.insert(names.end(), name.begin(), name.end());
            names.push_back(0);
        }
        // The longer name table is written at a new place, so its header gets a new offset and
        // size. Names were only appended, so the offsets in the older headers still hold.
        h.set32(names_header + 16, uint32_t(out.b.size()));
        h.set32(names_header + 20, uint32_t(names.size()));
        out.b.insert(out.b.end(), names.begin(), names.end());
        while (out.b.size() & 3) out.u8(0);
        const uint32_t new_shoff = uint32_t(out.b.size());
        out.b.insert(out.b.end(), h.b.begin(), h.b.end());
        // The ELF header is repointed last, when the place of the new table is known. The index of
        // the name section stays right, because new headers were added behind the old ones.
        out.set32(32, new_shoff);
        zel::store_u16(out.b.data() + 48, uint16_t(h.b.size() / 40), b);
        return out.b;
    }

    // An ELF image: code at 0x8000 and the sections of the description.
    std::vector<uint8_t> elf(uint32_t code_size = 0x400) {
        ImageWriter w;
        w.big = big;
        w.entry = 0x8000;
        // The code is all zeros; it gives the descriptions' addresses from 0x8000 up to code_size
        // something loaded to refer to.
        w.segments.push_back({0x8000, std::vector<uint8_t>(code_size, 0), 0, false});
        w.symbols.push_back({"start", 0x8000, 0});
        for (const auto &[name, bytes] : build()) w.sections.push_back({name, 0, bytes});
        return w.elf();
    }
};

// An image linked by zellink with the description's debug sections: its
// loaded segments, entry and symbols, the symbols named in odd_functions
// written as functions of odd value (Quill code, as compilers mark it).
inline std::vector<uint8_t> with_debug_data(const std::vector<uint8_t> &linked, DebugWriter &w,
                                            const std::vector<std::string> &odd_functions = {}) {
    // The linked image is read in the writer's byte order, so w.big must match the image before
    // this is called.
    auto u16 = [&](size_t at) { return zel::load_u16(linked.data() + at, w.big); };
    auto u32 = [&](size_t at) { return zel::load_u32(linked.data() + at, w.big); };
    ImageWriter out;
    out.big = w.big;
    out.entry = u32(24);
    for (uint32_t i = 0, phoff = u32(28); i < u16(44); i++) {
        const size_t p = phoff + 32 * i;
        // Only loadable segments (type 1) are carried over.
        if (u32(p) != 1) continue;
        const uint32_t offset = u32(p + 4), filesz = u32(p + 16);
        // The third value is the part of the segment that has memory but no file bytes: a memory
        // size of 0x140 with 0x100 in the file gives 0x40. Bit 2 of the flags marks a writable
        // segment.
        out.segments.push_back({u32(p + 8),
                                std::vector<uint8_t>(linked.begin() + offset, linked.begin() + offset + filesz),
                                u32(p + 20) - filesz, (u32(p + 24) & 2) != 0});
    }
    const uint32_t shoff = u32(32);
    for (uint32_t i = 0; i < u16(48); i++) {
        const size_t h = shoff + 40 * i;
        if (u32(h + 4) != 2) continue;  // SHT_SYMTAB
        // The symbol table's link field names the section with its strings; each symbol's name is
        // an offset into that.
        const size_t strings = u32(shoff + 40 * u32(h + 24) + 16);
        // Starts one 16-byte entry in, because the first entry of an ELF symbol table is a null
        // symbol.
        for (uint32_t at = u32(h + 16) + 16, end = u32(h + 16) + u32(h + 20); at + 16 <= end; at += 16) {
            const uint16_t section = u16(at + 14);
            // Section 0 means undefined, so the symbol has no address to carry over.
            if (section == 0) continue;
            const std::string name(reinterpret_cast<const char *>(linked.data() + strings + u32(at)));
            // Symbols without a listed type get 3 when absolute (section 0xFFF1) and 4 otherwise.
            // The type in the low four bits then takes precedence, so an absolute function still
            // becomes 0, and a name in odd_functions overrides both.
            int kind = section == 0xFFF1 ? 3 : 4;
            switch (linked[at + 12] & 0xF) {
            case 2: kind = 0; break;
            case 13: kind = 1; break;
            case 1: kind = 2; break;
            }
            for (const std::string &odd : odd_functions)
                if (odd == name) kind = 5;
            // Sections are renumbered: every code symbol belongs to the first.
            out.symbols.push_back({name, u32(at + 4), kind, uint16_t(section == 0xFFF1 ? section : 1)});
        }
    }
    for (const auto &[name, bytes] : w.build()) out.sections.push_back({name, 0, bytes});
    return out.elf();
}

// DWARF 1: the same entry lines ("[@label] tag attr=value [{]", "}") give
// ".debug"; "line @label base=N [length=N]" with "row <line> <column> <delta>"
// lines up to "end" give a ".line" chunk. Every entry gets a sibling unless
// it says nosibling (or sibling=back, one that points backwards); short=N
// writes an entry of length N.
struct Dwarf1Writer {
    bool big = false;
    using Bytes = DebugWriter::Bytes;
    struct Entry {
        std::string label;
        uint32_t tag;
        // The code holds the attribute's number in its upper bits and its form in the low four, so
        // 0x38 is attribute 3 with form 8, a string.
        std::vector<std::pair<uint32_t, std::string>> attrs;  // code, value
        bool children = false, sibling = true, back = false;
        uint32_t short_length = 0;
        std::vector<Entry> kids;
    };
    std::vector<Entry> entries;
    struct Chunk {
        std::string label;
        uint32_t base = 0, length = 0;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> rows;
    };
    std::vector<Chunk> chunks;
    // Entries and line chunks share these names without a prefix, so their labels must differ. The
    // values are offsets from the start of .debug or .line, not from a unit.
    std::map<std::string, uint32_t> labels;
    std::vector<std::pair<size_t, std::string>> fixups;
    Bytes debug{{}, false}, line{{}, false};

    static uint32_t tag_of(const std::string &t) {
        static const std::map<std::string, uint32_t> tags = {{"array_type", 0x01},
                                                             {"class_type", 0x02},
                                                             {"enumeration_type", 0x04},
                                                             {"formal_parameter", 0x05},
                                                             {"global_subroutine", 0x06},
                                                             {"global_variable", 0x07},
                                                             {"lexical_block", 0x0b},
                                                             {"local_variable", 0x0c},
                                                             {"member", 0x0d},
                                                             {"compile_unit", 0x11},
                                                             {"unit", 0x11},
                                                             {"structure_type", 0x13},
                                                             {"subroutine", 0x14},
                                                             {"subroutine_type", 0x15},
                                                             {"typedef", 0x16},
                                                             {"union_type", 0x17},
                                                             {"padding", 0}};
        if (t.rfind("tag:", 0) == 0) return DebugWriter::number(t.substr(4));
        // An unknown tag throws out_of_range here, and attribute_of treats an unknown name the
        // same way.
        return tags.at(t);
    }
    static uint32_t attribute_of(const std::string &n) {
        static const std::map<std::string, uint32_t> names = {
            {"loc", 0x23},      {"name", 0x38},   {"fund", 0x55}, {"modfund", 0x63},    {"udt", 0x72},
            {"modudt", 0x83},   {"subscr", 0xa3}, {"size", 0xb6}, {"bit_offset", 0xc5}, {"bit_size", 0xd6},
            {"elements", 0xf3}, {"stmt", 0x106},  {"low", 0x111}, {"high", 0x121},      {"lang", 0x136},
            {"member1", 0x142}, {"body", 0x2031}};
        // A raw code has to include its form in the low four bits, since entry picks the encoding
        // from them.
        if (n.rfind("0x", 0) == 0) return DebugWriter::number(n);
        return names.at(n);
    }

    void parse(const std::string &text) {
        std::istringstream in(text);
        std::string l;
        std::vector<std::vector<Entry> *> open{&entries};
        while (std::getline(in, l)) {
            // Cuts at the first # even inside quotes, unlike DebugWriter::parse.
            if (l.find('#') != std::string::npos) l.resize(l.find('#'));
            std::vector<std::string> w = DebugWriter::words(l);
            if (w.empty()) continue;
            if (w[0] == "}") {
                open.pop_back();
                continue;
            }
            if (w[0] == "line") {
                Chunk c;
                c.label = w[1].substr(1);
                for (size_t i = 2; i < w.size(); i++) {
                    if (w[i].rfind("base=", 0) == 0) c.base = DebugWriter::number(w[i].substr(5));
                    if (w[i].rfind("length=", 0) == 0) c.length = DebugWriter::number(w[i].substr(7));
                }
                while (std::getline(in, l)) {
                    std::vector<std::string> r = DebugWriter::words(l);
                    if (r.empty()) continue;
                    if (r[0] == "end") break;
                    c.rows.emplace_back(DebugWriter::number(r[1]), DebugWriter::number(r[2]),
                                        DebugWriter::number(r[3]));
                }
                chunks.push_back(c);
                continue;
            }
            Entry e;
            size_t i = 0;
            if (w[0][0] == '@') e.label = w[i++].substr(1);
            e.tag = tag_of(w[i++]);
            for (; i < w.size(); i++) {
                if (w[i] == "{") e.children = true;
                else if (w[i] == "nosibling") e.sibling = false;
                else if (w[i] == "sibling=back") e.back = true;
                else if (w[i].rfind("short=", 0) == 0) e.short_length = DebugWriter::number(w[i].substr(6));
                else {
                    const size_t eq = w[i].find('=');
                    e.attrs.push_back(
                        {attribute_of(w[i].substr(0, eq)), eq == std::string::npos ? "" : w[i].substr(eq + 1)});
                }
            }
            open.back()->push_back(e);
            if (e.children) open.push_back(&open.back()->back().kids);
        }
    }

    void ref(Bytes &out, const std::string &v) {
        if (!v.empty() && v[0] == '@') {
            // The position is relative to the buffer passed in. For a block that is not yet the
            // position in .debug, and entry moves it afterwards.
            fixups.push_back({out.b.size(), v.substr(1)});
            out.u32(0);
        } else {
            out.u32(DebugWriter::number(v));
        }
    }
    static std::vector<std::string> split(const std::string &v, char c) {
        std::vector<std::string> out;
        std::stringstream s(v);
        std::string p;
        while (std::getline(s, p, c)) out.push_back(p);
        return out;
    }

    // A block2 attribute's bytes.
    Bytes block(uint32_t code, const std::string &v) {
        Bytes b{{}, big};
        // Drops the form, leaving the attribute number that chooses the layout: 0x23 gives 2, a
        // location, and 0xa3 gives 10, the subscripts. A number not handled below gives an empty
        // block.
        const uint32_t name = code >> 4;
        if (name == 2) {
            const size_t c = v.find(':');
            const std::string op = v.substr(0, c);
            const uint32_t n = DebugWriter::number(v.substr(c + 1));
            // auto:N is built from three operations: the base register 11, the constant N, and an
            // add, so auto:-8 means eight bytes below that register's value.
            if (op == "addr") b.u8(3), b.u32(n);
            else if (op == "reg") b.u8(1), b.u32(n);
            else if (op == "auto") b.u8(2), b.u32(11), b.u8(4), b.u32(n), b.u8(7);
            else if (op == "const") b.u8(4), b.u32(n);
        } else if (name == 6 || name == 8) {
            std::vector<std::string> parts = split(v, ',');
            // All parts but the last are one-byte modifiers. The last is the type they apply to,
            // as a two-byte fundamental type for 6 or a four-byte reference for 8.
            for (size_t i = 0; i + 1 < parts.size(); i++) b.u8(DebugWriter::number(parts[i]));
            if (name == 6) b.u16(DebugWriter::number(parts.back()));
            else ref(b, parts.back());
        } else if (name == 10) {
            for (const std::string &f : split(v, ';')) {
                std::vector<std::string> x = split(f, ':');
                const uint32_t format = DebugWriter::number(x[0]);
                // The format byte tells a reader how wide the index type is and how the bounds are
                // given. "0:7:0:9;8:fund:7" writes an index of type 7 from 0 to 9, then format 8
                // with an element of fundamental type 7, 16 bytes in all.
                b.u8(format);
                if (format == 0 || format == 4) {
                    format == 0 ? b.u16(DebugWriter::number(x[1])) : b.u32(DebugWriter::number(x[1]));
                    b.u32(DebugWriter::number(x[2])), b.u32(DebugWriter::number(x[3]));
                } else if (format == 1 || format == 5) {
                    format == 1 ? b.u16(DebugWriter::number(x[1])) : b.u32(DebugWriter::number(x[1]));
                    // The upper bound is a location block of length zero here, so the array has no
                    // stated end.
                    b.u32(DebugWriter::number(x[2])), b.u16(0);
                } else if (format == 8) {
                    if (x[1] == "fund") b.u16(0x55), b.u16(DebugWriter::number(x[2]));
                    else b.u16(0x72), ref(b, x[2]);
                }
            }
        } else if (name == 15) {
            for (const std::string &p : split(v, ';')) {
                const size_t c = p.find(':');
                // Each enumerator is its value and then its name, so "0:red;1:green" gives two
                // pairs in the order written.
                b.u32(DebugWriter::number(p.substr(0, c)));
                b.text(p.substr(c + 1));
            }
        }
        return b;
    }

    void entry(const Entry &e) {
        const size_t at = debug.b.size();
        if (!e.label.empty()) labels[e.label] = uint32_t(at);
        debug.u32(0);
        debug.u16(e.tag);
        size_t sibling_at = 0;
        if (e.sibling) {
            // Attribute 1 with form 2, the sibling reference. Its value is known only after the
            // children, so the position is kept; zero can mean "no sibling" because the field
            // never lies at the start of the section.
            debug.u16(0x12);
            sibling_at = debug.b.size();
            debug.u32(0);
        }
        for (const auto &[code, v] : e.attrs) {
            debug.u16(code);
            // The low four bits are the form: 1, 2 and 6 take four bytes, 5 takes two, 8 is a
            // string and 3 a block with a two-byte length.
            switch (code & 0xF) {
            case 1:
            case 2:
            case 6: ref(debug, v); break;
            case 5: debug.u16(DebugWriter::number(v)); break;
            // The text is written as it stands, so quotes around a name would become part of it.
            case 8: debug.text(v); break;
            case 3: {
                // Remembers which fixups are older, because only those added by the block need
                // moving. In modudt=1,@x the reference is at offset 1 of the block; if the block
                // lands at 0x40, the fixup becomes 0x41.
                const size_t before = fixups.size();
                Bytes b = block(code, v);
                debug.u16(uint32_t(b.b.size()));
                // References inside the block move with it.
                for (size_t i = before; i < fixups.size(); i++) fixups[i].first += debug.b.size();
                debug.b.insert(debug.b.end(), b.b.begin(), b.b.end());
                break;
            }
            default: break;
            }
        }
        // The length counts its own four bytes but not the children, so it has to be set before
        // they are written.
        debug.set32(at, e.short_length ? e.short_length : uint32_t(debug.b.size() - at));
        if (e.short_length) debug.b.resize(at + e.short_length);
        if (e.children) {
            for (const Entry &k : e.kids) entry(k);
            // An entry of length 4, with no tag, ends the list of children.
            debug.u32(4);
        }
        // The sibling starts where this entry's children end. With sibling=back the reference
        // names the entry itself, so following it makes no progress.
        if (sibling_at) debug.set32(sibling_at, e.back ? uint32_t(at) : uint32_t(debug.b.size()));
    }

    std::map<std::string, std::vector<uint8_t>> build() {
        debug = {{}, big}, line = {{}, big};
        fixups.clear();
        for (const Chunk &c : chunks) {
            labels[c.label] = uint32_t(line.b.size());
            const size_t at = line.b.size();
            line.u32(0), line.u32(c.base);
            // Each row takes ten bytes: a four-byte line, a two-byte column and a four-byte
            // address step from the chunk's base.
            for (const auto &[l, column, delta] : c.rows) line.u32(l), line.u16(column), line.u32(delta);
            // The length includes the eight bytes of length and base, so two rows give 28. A given
            // length replaces it, and the resize below cuts the rows or pads them with zeros to
            // match.
            const uint32_t length = c.length ? c.length : uint32_t(line.b.size() - at);
            line.b.resize(at + length);
            line.set32(at, length);
        }
        for (const Entry &e : entries) entry(e);
        // Done after both sections are complete, so entries can refer forward and stmt can name a
        // line chunk. An undefined label throws.
        for (const auto &[at, label] : fixups) debug.set32(at, labels.at(label));
        std::map<std::string, std::vector<uint8_t>> out{{".debug", debug.b}};
        if (!line.b.empty()) out[".line"] = line.b;
        return out;
    }

    std::vector<uint8_t> elf() {
        ImageWriter w;
        w.big = big;
        w.segments.push_back({0x8000, std::vector<uint8_t>(0x400, 0), 0, false});
        w.symbols.push_back({"start", 0x8000, 0});
        for (const auto &[name, bytes] : build()) w.sections.push_back({name, 0, bytes});
        return w.elf();
    }
};

}  // namespace zeltest
