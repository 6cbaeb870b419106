// The WIK reader on tables written item by item: header checks, file
// information with fragments and steps, every item, type codes, macros,
// frame-base maps and the nearest-line rule.
#include <gmock/gmock.h>

#include "dbg/image/debug_data.h"
#include "dbg/image/low_symbols.h"
#include "dbg/tests/debug_read_fixture.h"
#include "dbg/image/wik_lines.h"
#include "dbg/image/wik_reader.h"

namespace zeltest {
namespace {

// One WIK table: items appended in order, offsets from the table start.
struct WikTable {
    // The defaults describe a version 3 table for code in [0x8000, 0x8040). header() copies them
    // into the bytes, so a test that wants other values must set them before calling it.
    bool big = false;
    uint8_t language = 1, version = 3;
    uint32_t code_start = 0x8000, code_size = 0x40;
    std::string name = "unit.c";
    DebugWriter::Bytes t{{}, false};
    size_t file_info_at = 0, size_at = 0;

    // Must come first, since it restarts the buffer. The length is 32 fixed bytes plus the padded
    // name: for "unit.c", (36 + 6) & ~3 = 40. Its first word holds that length in the upper half
    // and item code 1 in the lower.
    void header() {
        t = {{}, big};
        const uint32_t length = (36 + uint32_t(name.size())) & ~3u;
        t.u32(length << 16 | 1);
        t.u8(language), t.u8(1), t.u8(0), t.u8(version);
        t.u32(code_start), t.u32(0), t.u32(code_size), t.u32(0);
        // This slot at offset 24 and the one at offset 28 stay 0 until file_info() and finish()
        // know what goes there.
        file_info_at = t.b.size();
        t.u32(0);
        size_at = t.b.size();
        t.u32(0);
        counted(name);
        t.b.resize(length);
    }
    // One length byte, the characters, then zeros up to a multiple of 4. Six characters take 8
    // bytes, and four also take 8 because the length byte spills over. The length must fit in one
    // byte.
    void counted(const std::string &s) {
        const size_t at = t.b.size();
        t.u8(uint32_t(s.size()));
        t.b.insert(t.b.end(), s.begin(), s.end());
        t.b.resize(at + (s.size() & ~size_t(3)) + 4);
    }
    uint32_t here() const { return uint32_t(t.b.size()); }
    // Starts an item; end() patches its length.
    size_t item_start = 0;
    // Writes the code with a length of 0 and returns the item's offset, by which later items refer
    // to it. There is a single item_start, so an item must be ended before the next begins.
    uint32_t begin(uint32_t code) {
        item_start = t.b.size();
        t.u32(code);
        return uint32_t(item_start);
    }
    void end() {
        // Keeps the code in the low half and puts the byte length, counted from the item's first
        // word, in the high half. The length is not rounded up, so the writer of an item has to
        // leave it word-aligned.
        const uint32_t code = zel::load_u32(t.b.data() + item_start, big) & 0xFFFF;
        t.set32(item_start, uint32_t(t.b.size() - item_start) << 16 | code);
    }
    // The file-information item: entries of (name, fragments of {first, last, start, size, steps}).
    struct Fragment {
        // Source lines first to last, and the code they cover as a start address and a size in
        // bytes. The steps divide that range into rows.
        uint32_t first, last, start, size;
        std::vector<uint8_t> steps;
    };
    // Where each file's entry begins. Macro items name their file by this offset.
    std::map<std::string, uint32_t> entry_offsets;
    void file_info(const std::vector<std::pair<std::string, std::vector<Fragment>>> &files) {
        // The header slot is filled here, so header() must have run, and the item can stand
        // anywhere in the table.
        t.set32(file_info_at, here());
        const size_t item = t.b.size();
        t.u32(10);
        for (const auto &[file, fragments] : files) {
            const size_t e = t.b.size();
            entry_offsets[file] = uint32_t(e);
            // The first word is the entry's length, patched at the end of the loop body.
            t.u32(0), t.u32(0);
            counted(file);
            t.u32(uint32_t(fragments.size()));
            for (const Fragment &f : fragments) {
                // The length covers the five words and the steps but not the padding: two step
                // bytes give 22, while the next fragment starts 24 bytes on.
                t.u32(uint32_t(20 + f.steps.size())), t.u32(f.first), t.u32(f.last), t.u32(f.start), t.u32(f.size);
                t.b.insert(t.b.end(), f.steps.begin(), f.steps.end());
                while (t.b.size() & 3) t.u8(0);
            }
            t.set32(e, uint32_t(t.b.size() - e));
        }
        // A zero word where an entry length would stand ends the list of files.
        t.u32(0);
        t.set32(item, uint32_t(t.b.size() - item) << 16 | 10);
    }
    // Fills the size slot with the table's full length, so it has to come after the last item.
    // Tables laid end to end are told apart by this size.
    std::vector<uint8_t> finish() {
        t.set32(size_at, here());
        return t.b;
    }
    // A long step {0, 0, line, address} with its halves in table order.
    std::vector<uint8_t> long_step(uint16_t line, uint16_t advance) const {
        // A separate buffer with the table's byte order: a line advance of 2 and an address
        // advance of 4 give 0 0 2 0 4 0 when little-endian.
        DebugWriter::Bytes b{{}, big};
        b.u8(0), b.u8(0), b.u16(line), b.u16(advance);
        return b.b;
    }
};

class WikRead : public DebugReadFixture {
  protected:
    // Lays the tables end to end in one debug area and returns the loader's code. The image is an
    // ELF file with a DEBUG_AREA section or, with kex set, a kex file with an unnamed debug area.
    int load_tables(const std::vector<std::vector<uint8_t>> &tables, bool kex = false) {
        std::vector<uint8_t> area;
        for (const auto &t : tables) area.insert(area.end(), t.begin(), t.end());
        ImageWriter w;
        w.big = big_target;
        w.entry = 0x8000;
        if (kex) {
            w.ro = std::vector<uint8_t>(0x100, 0);
            w.unnamed_debug = area;
            return load(w.kex());
        }
        w.segments.push_back({0x8000, std::vector<uint8_t>(0x100, 0), 0, false});
        w.sections.push_back({"DEBUG_AREA", 0x40000000u, area});
        return load(w.elf());
    }
};

// A unit with two files, a procedure with an end item, a nested block, a
// procedure without one, variables, types, macros and a frame-base map.
std::vector<uint8_t> full_table(WikTable &w, std::map<std::string, uint32_t> *offsets = nullptr) {
    w.header();
    // Types first, so that later items can name them by offset.
    const uint32_t point = w.begin(6);
    w.t.u32(2), w.t.u32(8);
    w.t.u32(0), w.t.u32(12 << 8), w.counted("x");
    w.t.u32(4), w.t.u32(12 << 8 | 1), w.counted("next");
    w.end();
    // EveryItem expects the 10 back as bound_flags, 22 << 8 as an unsigned int element and the
    // final 8 as the upper bound.
    const uint32_t array = w.begin(7);
    w.t.u32(0), w.t.u32(10), w.t.u32(22 << 8), w.t.u32(1), w.t.u32(8);
    w.end();
    const uint32_t named = w.begin(5);
    // A type defined in the table is named by its negated offset. The structure is the first item,
    // at offset 40 after the header, so its code is -40 << 8, or 0xFFFFD800.
    w.t.u32(uint32_t(-int32_t(point)) << 8), w.counted("point_t");
    w.end();
    const uint32_t colours = w.begin(11);
    // Three names counted from 5, which makes red 5, green 6 and blue 7.
    w.t.u32(12 << 8), w.t.u32(3), w.t.u32(5), w.counted("red"), w.counted("green"), w.counted("blue");
    w.end();
    const uint32_t bits = w.begin(16);
    // Width 3 and shift 5, followed by two bytes of padding that keep the item a multiple of 4
    // long.
    w.t.u32(22 << 8), w.t.u32(22 << 8), w.t.u8(3), w.t.u8(5), w.t.u16(0);
    w.end();
    const uint32_t range = w.begin(8);
    // The 4 in the upper half is read back as the base, and the last word, 7, as the upper bound.
    w.t.u32(4u << 16), w.t.u32(1), w.t.u32(7);
    w.end();
    const uint32_t function = w.begin(13);
    w.t.u32(12 << 8), w.t.u32(1), w.t.u32(20 << 8), w.counted("c");
    w.end();
    w.begin(17);  // __SOFTFP__, defined at line 1 of the unit's file
    // Kept because the word after the item's head must name the file's entry, and the file entries
    // are written last. It stays 0 until then.
    const size_t define_at = w.item_start;
    w.t.u32(0), w.t.u32(1), w.t.u32(0), w.t.u32(0), w.t.u32(0), w.counted("__SOFTFP__");
    w.end();
    w.begin(2);
    w.t.u32(12 << 8), w.t.u32(1), w.t.u32(3), w.t.u32(0x8000), w.t.u32(0x8004);
    // The procedure names its end item by offset, which is not known yet; the slot is patched once
    // that item is written.
    const size_t end_ref = w.t.b.size();
    w.t.u32(0), w.t.u32(0), w.counted("main");
    w.end();
    w.begin(4);
    // Class 3 is a variable in the frame, so its location is the signed offset -12 and not an
    // address.
    w.t.u32(uint32_t(-int32_t(array)) << 8), w.t.u32(5), w.t.u32(3), w.t.u32(uint32_t(-12)), w.counted("items");
    w.end();
    // Opens the nested block at 0x8008. The item with code 15 that closes it carries 0x800c, and
    // the block is expected to end at 0x8010, so that address still belongs to the block.
    w.begin(14);
    w.t.u32(0x8008);
    w.end();
    w.begin(4);
    w.t.u32(uint32_t(-int32_t(named)) << 8), w.t.u32(6), w.t.u32(4), w.t.u32(5), w.counted("p");
    w.end();
    w.begin(18);
    w.t.u32(0), w.t.u32(4), w.counted("__SOFTFP__");
    w.end();
    w.begin(15);
    w.t.u32(0x800c);
    w.end();
    const uint32_t end_item = w.begin(3);
    // The end address 0x8020, then a count of 2 and the two return addresses.
    w.t.u32(0), w.t.u32(0x8020), w.t.u32(0), w.t.u32(2), w.t.u32(0x8018), w.t.u32(0x801c);
    w.end();
    w.t.set32(end_ref, end_item);
    // The slot for the end item stays 0, so this procedure has no body to close: the variables
    // after it must land in the unit's block, not in "tail".
    w.begin(2);
    w.t.u32(0), w.t.u32(0), w.t.u32(9), w.t.u32(0x8020), w.t.u32(0x8020), w.t.u32(0), w.t.u32(0), w.counted("tail");
    w.end();
    w.begin(4);
    w.t.u32(uint32_t(-int32_t(colours)) << 8), w.t.u32(0), w.t.u32(2), w.t.u32(0x9000), w.counted("paint");
    w.end();
    w.begin(4);
    w.t.u32(uint32_t(-int32_t(bits)) << 8), w.t.u32(0), w.t.u32(2), w.t.u32(0x9004), w.counted("flags");
    w.end();
    w.begin(4);
    w.t.u32(uint32_t(-int32_t(range)) << 8), w.t.u32(0), w.t.u32(2), w.t.u32(0x9008), w.counted("small");
    w.end();
    w.begin(4);
    // A pointer to the function type: its negated offset shifted up, with pointer depth 1 in the
    // low byte.
    w.t.u32(uint32_t(-int32_t(function)) << 8 | 1), w.t.u32(0), w.t.u32(2), w.t.u32(0x900c), w.counted("fp");
    w.end();
    w.begin(4);
    // 77 is no known type. It is placed here on purpose, so loading this table prints a warning
    // and answers ErrMess_DbgTable_Corrupt, though the rest of it is still read.
    w.t.u32(77 << 8), w.t.u32(0), w.t.u32(2), w.t.u32(0x9010), w.counted("odd");
    w.end();
    w.begin(32);
    // The map starts at 0x8000 with the value 4. Step {4, 8} makes it 12 from 0x8004, and the long
    // step makes it 312 from 0x800c.
    w.t.u32(8), w.t.u32(0x8000), w.t.u32(0x8004), w.t.u32(0x20), w.t.u32(4);
    w.t.u8(4), w.t.u8(8);
    const std::vector<uint8_t> step = w.long_step(8, 300);  // advance 8, change 300
    w.t.b.insert(w.t.b.end(), step.begin(), step.end());
    w.end();
    // Lines: unit.c 1..6 over [0x8000, 0x8020), with a column step and a long
    // step; an included file with one fragment.
    std::vector<uint8_t> steps = {4, 1, 4, 66, 4, 0, 0, 64};
    // Steps are pairs of code bytes and line advance. In version 3, 66 means column 3 on the same
    // line, and {0, 64} introduces three halves: line advance 1, code advance 4, column 7.
    DebugWriter::Bytes column{{}, w.big};
    column.u16(1), column.u16(4), column.u16(7);
    steps.insert(steps.end(), column.b.begin(), column.b.end());
    const std::vector<uint8_t> six = w.long_step(2, 4);
    steps.insert(steps.end(), six.begin(), six.end());
    // Size 0x18 holds six rows of 4 bytes. Nothing covers 0x8020 to 0x8030, a gap that the
    // nearest-line checks in LineSteps depend on.
    w.file_info({{"unit.c", {{1, 5, 0x8000, 0x18, steps}, {20, 21, 0x8030, 8, {4, 1}}}},
                 {"inc.h", {{7, 8, 0x8018, 8, {4, 1}}}}});
    // Must follow file_info(), which is what records the entry offsets.
    w.t.set32(define_at + 4, w.entry_offsets["unit.c"]);
    if (offsets) *offsets = w.entry_offsets;
    return w.finish();
}

TEST_F(WikRead, EveryItem) {
    WikTable w;
    ASSERT_EQ(load_tables({full_table(w)}), ErrMess_DbgTable_Corrupt) << "a bad type code is a warning";
    EXPECT_THAT(printed(), ::testing::HasSubstr("Bad typecode 77"));
    EXPECT_THAT(printed(), ::testing::HasSubstr("Problems when loading image"));
    ScopeSymbol *u = unit();
    ASSERT_NE(u, nullptr);
    // The scope's name drops the extension, while the unit's file keeps it.
    EXPECT_STREQ(u->name, "unit");
    EXPECT_EQ(u->block.low, 0x8000u);
    EXPECT_EQ(u->block.high, 0x8040u);
    ASSERT_NE(u->unit, nullptr);
    EXPECT_STREQ(u->unit->name, "unit.c");
    EXPECT_EQ(u->unit->table_version, 3u);
    EXPECT_EQ(file("inc.h")->compile_scope, u);
    EXPECT_EQ(image->soft_float, 1u) << "__SOFTFP__ defined";

    ScopeSymbol *main = Dbg_AsScope(member(&u->block, "main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->kind, Sym_Procedure);
    // The procedure item has two addresses: 0x8000, where its code starts, and 0x8004, which
    // becomes the entry.
    EXPECT_EQ(main->entry, 0x8004u);
    EXPECT_EQ(main->block.high, 0x8020u);
    ASSERT_EQ(main->return_count, 2);
    const uint32_t *returns = main->returns;  // room for return_count
    EXPECT_EQ(returns[1], 0x801cu);
    auto *items = static_cast<VariableSymbol *>(in_block("items", &main->block));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->variable_class, Var_Auto);
    // The location is stored unsigned, so it has to be cast back to show -12.
    EXPECT_EQ(int32_t(items->location), -12);
    ASSERT_EQ(items->type.kind, TypeKind_Array);
    const auto *array = reinterpret_cast<const ArrayTypeRecord *>(items->type.base_or_record);
    EXPECT_EQ(array->bound_flags, 10);
    EXPECT_EQ(array->element.base_or_record, BaseType_UnsignedInt);
    EXPECT_EQ(array->upper, 8);
    BlockRecord *nested = main->block.next;
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->ordinal, 1);
    EXPECT_EQ(nested->low, 0x8008u);
    EXPECT_EQ(nested->high, 0x8010u);
    auto *p = static_cast<VariableSymbol *>(in_block("p", nested));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->type.kind, TypeKind_Named);
    // A named type points at the symbol that declares it, and the lookup in the unit's block finds
    // that very record, not a copy.
    const auto *point_t = reinterpret_cast<const SymbolRecord *>(p->type.base_or_record);
    EXPECT_STREQ(point_t->name, "point_t");
    EXPECT_EQ(in_block("point_t", &u->block), point_t);
    ASSERT_EQ(point_t->type.kind, TypeKind_Structure);

    ScopeSymbol *tail = Dbg_AsScope(member(&u->block, "tail"));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->kind, Sym_OpenProcedure) << "no end item";
    EXPECT_EQ(tail->return_count, 0);
    ASSERT_NE(in_block("paint", &u->block), nullptr) << "items after it stay in the enclosing block";

    auto *green = static_cast<EnumConstantSymbol *>(in_block("green", &u->block));
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->value, 6);
    const TypeWord fp = in_block("fp", &u->block)->type;
    EXPECT_EQ(fp.kind, TypeKind_Function);
    EXPECT_EQ(fp.indirection, 1);
    const auto *function = reinterpret_cast<const FunctionTypeRecord *>(fp.base_or_record);
    ASSERT_EQ(function->parameter_count, 1u);
    EXPECT_STREQ(function->parameters[0].name, "c");
    EXPECT_EQ(function->parameters[0].type.base_or_record, BaseType_Char);
    const auto *bits = reinterpret_cast<const BitFieldRecord *>(in_block("flags", &u->block)->type.base_or_record);
    EXPECT_EQ(bits->width, 3);
    EXPECT_EQ(bits->shift, 5);
    const auto *range = reinterpret_cast<const SubrangeTypeRecord *>(in_block("small", &u->block)->type.base_or_record);
    EXPECT_EQ(range->base, 4u);
    EXPECT_EQ(range->size_entry, BaseType_Int);
    EXPECT_EQ(range->upper, 7);
    const auto *point = reinterpret_cast<const StructTypeRecord *>(point_t->type.base_or_record);
    ASSERT_EQ(point->member_count, 2u);
    EXPECT_STREQ(point->members[1].name, "next");
    EXPECT_EQ(point->members[1].type.indirection, 1) << "type code 0x00000C01: a pointer to int";
    EXPECT_EQ(point->members[1].type.base_or_record, BaseType_Int);

    // The macro line entries: the undefinition is main's last.
    ASSERT_NE(main->last_marker, nullptr);
    auto *undefine = static_cast<WikMacroLineEntry *>(main->last_marker);
    EXPECT_STREQ(undefine->macro->name, "__SOFTFP__");
    EXPECT_EQ(undefine->macro->defined, 0);
    // From the last marker, next leads to the earlier one. The definition precedes main in the
    // table and is nevertheless main's first marker.
    auto *define = static_cast<WikMacroLineEntry *>(undefine->next);
    ASSERT_NE(define, nullptr);
    EXPECT_EQ(define->macro->defined, 1);
    EXPECT_EQ(define->macro->file, u->unit);
    EXPECT_EQ(main->first_marker, define);

    int32_t v = 0;
    // 0x8006 lies between two steps, so the value set at 0x8004 still holds.
    ASSERT_EQ(Dbg_FrameBaseAt(image, 0x8006, &v), 0);
    EXPECT_EQ(v, 12);
    ASSERT_EQ(Dbg_FrameBaseAt(image, 0x800c, &v), 0);
    EXPECT_EQ(v, 312) << "a long step";
}

TEST_F(WikRead, TheBannerComesOncePerRead) {
    WikTable a, b;
    ASSERT_EQ(load_tables({full_table(a), full_table(b)}), ErrMess_DbgTable_Corrupt);
    const std::string out = printed();
    // Equal first and last positions mean that the text occurs once; unequal ones, as for the type
    // code, mean at least twice.
    EXPECT_EQ(out.find("Problems when loading image"), out.rfind("Problems when loading image"));
    EXPECT_NE(out.find("Bad typecode 77"), out.rfind("Bad typecode 77")) << "each table's bad code";
    // Both tables describe "unit.c" over the same addresses, yet each one makes its own unit.
    EXPECT_EQ(unit_count(), 2u);
}

TEST_F(WikRead, LineSteps) {
    WikTable w;
    // The answer is ignored, since the bad type code in full_table makes it an error even though
    // the lines are loaded.
    load_tables({full_table(w)});
    FileEntry *f = file("unit.c");
    ASSERT_NE(f, nullptr);
    LinePosition p{};
    uint32_t range[2] = {};
    struct {
        uint32_t address, line, statement, column, low, high;
    } rows[] = {{0x8000, 1, 1, 0, 0x8000, 0x8004}, {0x8004, 2, 1, 1, 0x8004, 0x8008}, {0x8008, 2, 2, 3, 0x8008, 0x800c},
                {0x800c, 2, 3, 1, 0x800c, 0x8010}, {0x8010, 3, 1, 7, 0x8010, 0x8014}, {0x8014, 5, 1, 1, 0x8014, 0x8018},
                {0x8031, 20, 1, 0, 0x8030, 0x8034}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.address);
        // The 1 asks for an exact answer; with 0, an address outside the fragments gets the
        // nearest line.
        ASSERT_EQ(Wik_AddressToLine(state, f, r.address, 1, &p, range), 0);
        EXPECT_EQ(p.line, r.line);
        EXPECT_EQ(p.statement, r.statement);
        EXPECT_EQ(p.column, r.column);
        EXPECT_EQ(range[0], r.low);
        EXPECT_EQ(range[1], r.high);
    }
    // Outside every fragment: exact answers 4163, nearest the lines around.
    EXPECT_EQ(Wik_AddressToLine(state, f, 0x8020, 1, &p, range), ErrMess_Lost);
    ASSERT_EQ(Wik_AddressToLine(state, f, 0x8020, 0, &p, range), 0);
    EXPECT_EQ(p.line, 19u) << "before the next fragment above";
    ASSERT_EQ(Wik_AddressToLine(state, f, 0x9000, 0, &p, range), 0);
    EXPECT_EQ(p.line, 22u) << "after the last fragment";

    struct {
        uint32_t line, statement, column;
        int answer;
        uint32_t address;
    } lines[] = {{2, 0, 0, 0, 0x8004}, {2, 2, 0, 0, 0x8008},  {2, 0, 3, 0, 0x8008},
                 {2, 0, 2, 0, 0x8004}, {21, 0, 0, 0, 0x8034}, {9, 0, 0, ErrMess_LineNotFound, 0}};
    for (const auto &l : lines) {
        SCOPED_TRACE(l.line * 100 + l.column);
        LinePosition ask{f, l.line, uint16_t(l.statement), uint16_t(l.column), 0};
        // Starts at 1 so that the 0 expected for a line not found shows that the call wrote it.
        uint32_t address = 1;
        EXPECT_EQ(Wik_LineToAddress(state, f, &ask, &address), l.answer);
        EXPECT_EQ(address, l.address);
    }
    EXPECT_TRUE(Wik_HoldsLine(state, f, 0));
    EXPECT_TRUE(Wik_HoldsLine(state, f, 21));
    EXPECT_FALSE(Wik_HoldsLine(state, f, 10));
    // The end is exclusive: 0x8030 plus 8 is 0x8038, so 0x8037 is the last address covered.
    EXPECT_TRUE(Wik_CoversAddress(state, f, 0x8037));
    EXPECT_FALSE(Wik_CoversAddress(state, f, 0x8038));
    std::vector<std::array<uint32_t, 4>> ranges;
    Wik_ForEachLineRange(
        state, f, 2, 30,
        [](void *arg, uint32_t first, uint32_t last, const uint32_t *r) {
            static_cast<std::vector<std::array<uint32_t, 4>> *>(arg)->push_back({first, last, r[0], r[1]});
        },
        &ranges);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (std::array<uint32_t, 4>{2, 5, 0x8004, 0x8018})) << "a fragment that overlaps";
    EXPECT_EQ(ranges[1], (std::array<uint32_t, 4>{20, 21, 0x8030, 0x8038})) << "one wholly inside";
}

TEST_F(WikRead, ColumnsOfOlderTables) {
    WikTable w;
    // Set before header(), which writes the version into the table.
    w.version = 2;
    w.header();
    w.file_info({{"old.c", {{1, 3, 0x8000, 8, {4, 66}}}}});
    ASSERT_EQ(load_tables({w.finish()}), 0) << printed();
    FileEntry *f = file("old.c");
    LinePosition p{}, ask{f, 1, 0, 5, 0};
    uint32_t range[2], address;
    // Such a table has no columns, so asking for column 5 is answered with a version error and not
    // with the start of the line.
    EXPECT_EQ(Wik_LineToAddress(state, f, &ask, &address), ErrMess_DbgTableVersion);
    ask.column = 1;
    EXPECT_EQ(Wik_LineToAddress(state, f, &ask, &address), 0) << "column 1 asks for none";
    ASSERT_EQ(Wik_AddressToLine(state, f, 0x8004, 1, &p, range), 0);
    // 1 + 66 = 67, although the fragment gives 3 as its last line: the steps are followed without
    // being held to that.
    EXPECT_EQ(p.line, 67u) << "before version 3 a step byte of 66 is a line advance";
    EXPECT_EQ(p.column, 0);
}

TEST_F(WikRead, HeaderAndItemErrors) {
    struct {
        const char *what;
        // Changes the finished bytes of a table. The undamaged table already answers
        // ErrMess_DbgTable_Corrupt, so a different code shows that the damage was noticed.
        void (*damage)(WikTable &, std::vector<uint8_t> &);
        int answer;
    } cases[] = {
        {"version 4", [](WikTable &, std::vector<uint8_t> &t) { t[7] = 4; }, ErrMess_BadDbgTableVersion},
        {"size 36", [](WikTable &w, std::vector<uint8_t> &t) { zel::store_u32(t.data() + 28, 36, w.big); },
         ErrMess_DbgTableFormat},
        {"header item code 2",
         [](WikTable &w, std::vector<uint8_t> &t) {
             // Replaces just the code in the low half, so the header's length stays right and the
             // code is the one thing wrong.
             zel::store_u32(t.data(), (zel::load_u32(t.data(), w.big) & ~0xFFFFu) | 2, w.big);
         },
         ErrMess_DbgTableFormat},
        {"an item of length 0",
         [](WikTable &w, std::vector<uint8_t> &t) {
             // The header's length is also the offset of the first item after it.
             const uint32_t first = zel::load_u32(t.data(), w.big) >> 16;
             // Code 6 with length 0: a reader that moves on by the length would stay at this item
             // for ever.
             zel::store_u32(t.data() + first, 6, w.big);
         },
         ErrMess_BadDbgDataItem},
        {"an item longer than the table",
         [](WikTable &w, std::vector<uint8_t> &t) {
             const uint32_t first = zel::load_u32(t.data(), w.big) >> 16;
             // A length of 0x7FFF, or 32767 bytes, reaches far beyond the end of the table.
             zel::store_u32(t.data() + first, 0x7FFF0006u, w.big);
         },
         ErrMess_BadDbgDataItem},
        {"a fragment past its entry",
         [](WikTable &w, std::vector<uint8_t> &t) {
             // The word at offset 24 leads to the file information, and its first entry follows
             // one word later. Past the entry's two words come the padded name and the fragment
             // count: for "unit.c", the fragment is at entry + 8 + 8 + 4.
             const uint32_t info = zel::load_u32(t.data() + 24, w.big);
             const uint32_t entry = info + 4, name = t[entry + 8];
             const uint32_t fragment = entry + 8 + (name & ~3u) + 4 + 4;
             zel::store_u32(t.data() + fragment, 4000, w.big);
         },
         ErrMess_BadDbgDataItem},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WikTable w;
        // Built anew for every case, as the damage is done to the bytes themselves.
        std::vector<uint8_t> t = full_table(w);
        c.damage(w, t);
        EXPECT_EQ(load_tables({t}), c.answer);
    }
}

TEST_F(WikRead, BlockNesting) {
    // Codes 2 and 3 open and close a procedure, 14 and 15 a nested block. They must pair up like
    // brackets: no 15 without an open 14, and no 3 while a block is still open.
    struct {
        const char *what;
        std::vector<uint32_t> codes;
        int answer;
    } cases[] = {{"an end block with none open", {2, 15, 3}, ErrMess_BadDbgDataItem},
                 {"an end procedure inside a block", {2, 14, 3}, ErrMess_BadDbgDataItem},
                 {"balanced", {2, 14, 15, 3}, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WikTable w;
        w.header();
        size_t end_ref = 0;
        for (uint32_t code : c.codes) {
            const uint32_t at = w.begin(code);
            if (code == 2) {
                w.t.u32(0), w.t.u32(0), w.t.u32(0), w.t.u32(0x8000), w.t.u32(0x8000);
                end_ref = w.t.b.size();
                w.t.u32(0), w.t.u32(0), w.counted("f");
            } else if (code == 3) {
                w.t.u32(0), w.t.u32(0x8010), w.t.u32(0), w.t.u32(0);
                // Links the procedure to its end item. The lists have code 2 before code 3, so
                // end_ref is set by then.
                w.t.set32(end_ref, at);
            } else {
                w.t.u32(0x8004);
            }
            w.end();
        }
        // A fragment without steps is still valid: one line over the whole 4 bytes.
        w.file_info({{"b.c", {{1, 1, 0x8000, 4, {}}}}});
        EXPECT_EQ(load_tables({w.finish()}), c.answer);
    }
}

TEST_F(WikRead, LowLevelTablesAndKexAreas) {
    WikTable w;
    std::vector<uint8_t> unit = full_table(w);
    // A language-0 table: low-level symbols only, no unit, no language.
    DebugWriter::Bytes low{{}, false};
    // Nine words make up the 36 bytes, the eighth being the size at offset 28 and the ninth the
    // number of symbols. One symbol follows with the value 0x8040, and its name comes after it.
    low.u32(36u << 16 | 1);
    low.u32(0), low.u32(0), low.u32(0), low.u32(0), low.u32(0), low.u32(0);
    low.u32(0);  // size, below
    low.u32(1);
    low.u32(1u << 25), low.u32(0x8040);
    low.text("entry_point");
    while (low.b.size() & 3) low.u8(0);
    // The size takes in the padded name, so a table placed after this one starts on a word
    // boundary.
    low.set32(28, uint32_t(low.b.size()));
    ASSERT_EQ(load_tables({low.b}, true), 0) << printed();
    EXPECT_EQ(unit_count(), 0u);
    EXPECT_EQ(image->description.language, 0);
    uint32_t value = 0;
    EXPECT_TRUE(Dbg_FindLowSymbol(state, image, "entry_point", nullptr, &value));
    EXPECT_EQ(value, 0x8040u);
    host.log.clear();
    // The low-level table must be stepped over by its own size to reach the unit. The unit's table
    // then supplies the language, which changes from 0 to 1.
    ASSERT_EQ(load_tables({low.b, unit}, true), ErrMess_DbgTable_Corrupt) << "both tables of one area";
    EXPECT_EQ(unit_count(), 1u);
    EXPECT_EQ(image->description.language, 1);
}

}  // namespace
}  // namespace zeltest
