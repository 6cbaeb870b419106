// Object output: both layouts in both byte orders, checked field by field
// with an independent reader, and the faults an abandoned run must not leave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "asm_fixture.h"
#include "object_dispatch.h"
#include "object_output.h"
#include "runtime/byteorder.h"
#include "symbols.h"
#include "tev_reader.h"

namespace fs = std::filesystem;
using namespace tev_test;

namespace {

// Drives the object writer directly, without parsing any source: a lambda stands for the source
// and calls the code_ functions in pass 1, which sizes areas, strings and symbols, and again in
// pass 2, which writes them. The finished file is read back by read_tev or read_aout and compared
// field by field. Both passes must make the same calls, and the phase tests break that rule on
// purpose. The state lives in asm_state and in the writer itself, so fixtures reset the areas
// before and after a test. The last fixture goes through the real symbol table and the dispatch
// table.
class ObjectTest : public AsmTest {
  protected:
    // A deque, because push_back leaves pointers to its elements valid; symbol() hands out such
    // pointers and the tests keep them while adding more.
    std::deque<asm_symbol> symbols;
    std::string path;

    void SetUp() override {
        AsmTest::SetUp();
        // The process id keeps test processes running side by side from writing to the same
        // object.
        path = (fs::temp_directory_path() / ("object_test_" + std::to_string(::getpid()) + ".o")).string();
        fs::remove(path);
        code_reset_areas();
    }
    void TearDown() override {
        // Closes with 1, which discards an object still open when a test stopped early, before the
        // areas are reset.
        code_close_output(1);
        code_reset_areas();
        fs::remove(path);
        AsmTest::TearDown();
    }

    // Keeps the name pointer without copying the text, so the text must outlive the symbol; the
    // callers pass string literals. SYM_NO_INDEX marks a symbol that has no place in the object
    // yet.
    asm_symbol *symbol(const char *name, uint32_t flags = 0) {
        asm_symbol s{};
        s.name_length = uint32_t(std::strlen(name));
        s.name = name;
        s.flags = flags;
        s.object_index = SYM_NO_INDEX;
        symbols.push_back(s);
        return &symbols.back();
    }

    void area(asm_symbol *name, uint32_t attributes, uint32_t alignment = 2) {
        code_begin_area(name, alignment, attributes);
        // Starting at 0 suits scripts that enter an area once in a pass; going back to an area
        // would need its old location.
        asm_state.location = 0;
    }

    // A label at the location: given its entry in pass 1, written in pass 2.
    void label(asm_symbol *s) {
        if (asm_state.pass == 1) {
            s->flags |= SYM_DEFINED | SYM_SETTLED;
            s->value = asm_state.location;
            s->area_number = asm_state.area_number;
            // The index check keeps a symbol that already has its entry from being given a second
            // one.
            if (s->object_index == SYM_NO_INDEX) code_add_string(s);
        } else {
            code_add_symbol_entry(s);
        }
    }

    // Runs the same source script in both passes, as the driver does.
    void assemble(const std::function<void()> &source, bool big, bool aout = false, bool aout_style = false) {
        // Byte order and format are set before either pass, since both passes and the opening of
        // the object work under them.
        asm_state.big_endian = big;
        asm_state.aout_format = aout;
        asm_state.aout_style = aout_style;
        asm_state.pass = 1;
        asm_state.location = 0;
        source();
        // Ends the sizing. It has to come after the whole script and before code_open_object,
        // since pass 2 is held to the sizes found here.
        code_end_pass1();
        // Switching segments saves the counter of the one being left, so the last segment still
        // has its size only in location. Without this line its counter would be stale when the
        // object is opened.
        if (aout_style) asm_state.aout_segment_counters[asm_state.aout_segment] = asm_state.location;
        asm_state.pass = 2;
        // Location and segment go back to their starting values so that the second run of the
        // script retraces the first.
        asm_state.location = 0;
        asm_state.aout_segment = 0;
        // A failing ASSERT returns from assemble but not from the test that called it, which then
        // goes on to read the file.
        ASSERT_EQ(code_open_object(path.c_str()), 1);
        source();
        code_finish_object();
        code_close_output(0);
    }
};

struct Order {
    const char *name;
    bool big;
};
// Joins the fixture with a parameter, so that a TEST_P body runs once for little-endian and once
// for big-endian output.
class ObjectOrderTest : public ObjectTest, public ::testing::WithParamInterface<Order> {};

INSTANTIATE_TEST_SUITE_P(Orders, ObjectOrderTest, ::testing::Values(Order{"little", false}, Order{"big", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(ObjectOrderTest, EmptyCodeAreaGivesTheMinimalLayout) {
    const bool big = GetParam().big;
    asm_symbol *code = symbol("CODE");
    assemble([&] { area(code, AREA_ATTR_CODE); }, big);

    std::vector<uint8_t> bytes = read_file(path);
    // The same word in both byte orders, so the first four bytes of the file already tell which
    // order was used.
    const uint8_t magic_be[4] = {0xC3, 0xCB, 0xC6, 0xC5}, magic_le[4] = {0xC5, 0xC6, 0xCB, 0xC3};
    EXPECT_EQ(0, std::memcmp(bytes.data(), big ? magic_be : magic_le, 4));

    TevObject o = read_tev(bytes);
    EXPECT_EQ(o.big, big);
    EXPECT_EQ(o.maximum, 7u);
    EXPECT_EQ(o.used, 5u);
    // Seven directory entries are reserved and five used. The last two carry a filler name, with
    // zeros where offset and size are checked.
    const char *ids[7] = {"OBJ_HEAD", "OBJ_AREA", "OBJ_SYMT", "OBJ_STRT", "OBJ_IDFN", "code_dum", "code_dum"};
    for (int i = 0; i < 7; i++) EXPECT_EQ(o.chunks[i].id, ids[i]) << i;
    // Three header words and seven entries of 16 bytes make 12 + 112 = 124. The head chunk takes
    // 44 more, so the area contents begin at 168.
    EXPECT_EQ(o.chunks[0].offset, 124u);
    EXPECT_EQ(o.chunks[0].size, 44u);
    EXPECT_EQ(o.chunks[1].offset, 168u);
    EXPECT_EQ(o.chunks[1].size, 0u);
    EXPECT_EQ(o.chunks[5].offset, 0u);
    EXPECT_EQ(o.chunks[6].size, 0u);
    EXPECT_EQ(o.type, 0xC5E2D080u);
    EXPECT_EQ(o.version, 311u);
    EXPECT_EQ(o.area_count, 1u);
    EXPECT_EQ(o.symbol_count, 1u);
    ASSERT_EQ(o.areas.size(), 1u);
    EXPECT_EQ(o.areas[0].name, "CODE");
    // Offsets count from the length word of the string table: 4 bytes for it, then 3 each for "$$"
    // and "$T" with their terminators, giving 10.
    EXPECT_EQ(o.areas[0].name_offset, 10u);
    // The alignment passed to area(), 2 by default, comes back in the low bits of the attributes.
    EXPECT_EQ(o.areas[0].attributes, AREA_ATTR_CODE | 2u);
    EXPECT_EQ(o.areas[0].size, 0u);
    ASSERT_EQ(o.symbols.size(), 1u);
    EXPECT_EQ(o.symbols[0].name, "CODE");
    EXPECT_EQ(o.symbols[0].attributes, TEVSYM_DEFINED);
    EXPECT_EQ(o.symbols[0].area_name, "CODE");
    // Length word, "$$", "$T", "CODE": 15 bytes, chunk padded to 16.
    EXPECT_EQ(o.string_length, 15u);
    EXPECT_EQ(o.chunk("OBJ_STRT").size, 16u);
    EXPECT_EQ(o.string_at(4), "$$");
    EXPECT_EQ(o.string_at(7), "$T");
    EXPECT_EQ(o.chunk("OBJ_IDFN").size % 4, 0u);
    EXPECT_EQ(o.ident, "code_dumpstringtable_f1");
    // The identification chunk is the last one, so its end must be the end of the file, with
    // nothing trailing.
    EXPECT_EQ(o.chunk("OBJ_IDFN").offset + o.chunk("OBJ_IDFN").size, bytes.size());
}

TEST_P(ObjectOrderTest, ContentsRelocationsAndSymbolsInTargetOrder) {
    const bool big = GetParam().big;
    asm_symbol *code = symbol("CODE"), *data = symbol("DATA"), *zero = symbol("ZI");
    asm_symbol *start = symbol("start", SYM_EXPORT), *table = symbol("table", SYM_DATA);
    asm_symbol *size = symbol("SIZE", (SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT) | SYM_EXPORT);
    // The two imports differ only in SYM_REFERENCED. The one without it must come out weak in the
    // symbol table.
    asm_symbol *ext = symbol("ext", SYM_KIND_IMPORT | SYM_REFERENCED), *unused = symbol("unused", SYM_KIND_IMPORT);
    assemble(
        [&] {
            area(code, AREA_ATTR_CODE);
            label(start);
            code_emit_byte(0x11);
            code_emit_word(0xA1B2, 1);      // halfword after a byte: unaligned
            code_emit_word(0xC0DEFACE, 0);  // word: padded to 4 first
            // In pass 1 ext has no index yet, as its string is added further down. That does no
            // harm, because the file is written in pass 2, when the index is known.
            code_add_relocation(4, RELOC_SYMBOL_WORD + ext->object_index, 0);
            code_emit_zel_instruction(0xE1A00000);
            // Placed after the instruction at 8, so the location is 12, which is the value checked
            // for the mapping symbol.
            code_add_mapping_symbol(STRING_OFFSET_MAPPING);
            // The last argument ends up in the stored offset: 8 with 1 is read back as 9, while
            // the relocation above, with 0, stays at 4.
            code_add_relocation(8, RELOC_AREA_WORD + 1, 1);
            area(data, 0);
            label(table);
            code_emit_word_bytes(0x01020304, 1);
            // Four bytes and three make 7, which the end of the area pads to 8.
            code_emit_bytes("abc", 3);
            area(zero, AREA_ATTR_NOINIT);
            asm_state.location += 64;  // SPACE in a zero-initialised area
            if (asm_state.pass == 1) {
                size->value = 0x40;
                size->flags |= SYM_DEFINED;
                code_add_string(size);
                code_add_string(ext);
                code_add_string(unused);
            } else {
                code_add_symbol_entry(size);
                code_add_symbol_entry(ext);
                code_add_symbol_entry(unused);
            }
            code_set_entry(1, 0);
        },
        big);

    TevObject o = read_tev(read_file(path));
    ASSERT_EQ(o.area_count, 3u);
    EXPECT_EQ(o.entry_area, 1u);
    // Code: 11 A1 B2 (in order) then a zero, the word, the instruction.
    const Area &c = o.areas[0];
    EXPECT_EQ(c.size, 12u);
    ASSERT_EQ(c.contents.size(), 12u);
    EXPECT_EQ(c.contents[0], 0x11);
    EXPECT_EQ(c.contents[1], big ? 0xA1 : 0xB2);
    EXPECT_EQ(c.contents[2], big ? 0xB2 : 0xA1);
    EXPECT_EQ(c.contents[3], 0);
    EXPECT_EQ(word(c.contents, 4, big), 0xC0DEFACEu);
    EXPECT_EQ(word(c.contents, 8, big), 0xE1A00000u);
    ASSERT_EQ(c.relocations.size(), 2u);
    EXPECT_EQ(c.relocations[0], std::make_pair(4u, uint32_t(RELOC_SYMBOL_WORD + ext->object_index)));
    EXPECT_EQ(c.relocations[1], std::make_pair(9u, uint32_t(RELOC_AREA_WORD + 1)));
    // Data: bytes of the word most significant first on a big-endian target.
    const Area &d = o.areas[1];
    EXPECT_EQ(d.size, 8u);
    std::vector<uint8_t> expect_d =
        big ? std::vector<uint8_t>{1, 2, 3, 4, 'a', 'b', 'c', 0} : std::vector<uint8_t>{4, 3, 2, 1, 'a', 'b', 'c', 0};
    EXPECT_EQ(d.contents, expect_d);
    // Zero-initialised: a size, no contents in the file.
    EXPECT_EQ(o.areas[2].size, 64u);
    EXPECT_EQ(o.areas[2].attributes, AREA_ATTR_NOINIT | 2u);
    // Contents and relocations share this chunk: 12 bytes of code, two relocations of 8 bytes, and
    // 8 bytes of data. The 64 bytes of the zero-initialised area add nothing.
    EXPECT_EQ(o.chunk("OBJ_AREA").size, 12u + 16 + 8u);

    // 3 areas, start, table, SIZE, ext, unused + 1 mapping symbol.
    EXPECT_EQ(o.symbol_count, 9u);
    ASSERT_EQ(o.symbols.size(), 9u);
    EXPECT_EQ(o.symbol("start")->attributes, TEVSYM_DEFINED | TEVSYM_GLOBAL);
    EXPECT_EQ(o.symbol("start")->area_name, "CODE");
    EXPECT_EQ(o.symbol("table")->attributes, TEVSYM_DEFINED | TEVSYM_DATA);
    EXPECT_EQ(o.symbol("table")->area_name, "DATA");
    EXPECT_EQ(o.symbol("SIZE")->attributes, TEVSYM_DEFINED | TEVSYM_GLOBAL | TEVSYM_ABSOLUTE);
    EXPECT_EQ(o.symbol("SIZE")->value, 0x40u);
    // An absolute symbol belongs to no area, so its area name offset is 0.
    EXPECT_EQ(o.symbol("SIZE")->area_name_offset, 0u);
    EXPECT_EQ(o.symbol("ext")->attributes, TEVSYM_GLOBAL);
    EXPECT_EQ(o.symbol("unused")->attributes, TEVSYM_GLOBAL | TEVSYM_WEAK);
    // The mapping symbol is expected after the ordinary ones, hence the last entry.
    const Symbol &mapping = o.symbols.back();
    EXPECT_EQ(mapping.name, "$$");
    EXPECT_EQ(mapping.attributes, TEVSYM_DEFINED);
    EXPECT_EQ(mapping.value, 12u);
    EXPECT_EQ(mapping.area_name, "CODE");
}

TEST_P(ObjectOrderTest, AreaLargerThanTheBuffersStreamsToItsPlace) {
    const bool big = GetParam().big;
    asm_symbol *code = symbol("CODE"), *tail = symbol("TAIL");
    assemble(
        [&] {
            area(code, 0);
            // 2500 words make 10000 bytes. One word in 50 is relocated, which gives 50 relocations
            // spaced 4 * 50 = 200 bytes apart.
            for (uint32_t i = 0; i < 2500; i++) {
                code_emit_word(i, 0);
                if (i % 50 == 0) code_add_relocation(4 * i, RELOC_AREA_WORD, 0);
            }
            // A second area shows that the writer finds the right place in the file again after
            // the long one and its relocations.
            area(tail, 0);
            code_emit_word(0xFEEDBEEF, 0);
        },
        big);
    TevObject o = read_tev(read_file(path));
    const Area &a = o.areas[0];
    ASSERT_EQ(a.size, 10000u);
    // ASSERT stops at the first wrong word instead of reporting up to 2500 of them.
    for (uint32_t i = 0; i < 2500; i++) ASSERT_EQ(word(a.contents, 4 * i, big), i) << i;
    ASSERT_EQ(a.relocations.size(), 50u);
    for (uint32_t r = 0; r < 50; r++) EXPECT_EQ(a.relocations[r].first, 200 * r);
    EXPECT_EQ(word(o.areas[1].contents, 0, big), 0xFEEDBEEFu);
}

TEST_P(ObjectOrderTest, LocationMovedWithoutBytesIsFilledWithZeros) {
    const bool big = GetParam().big;
    asm_symbol *data = symbol("DATA");
    assemble(
        [&] {
            area(data, 0);
            code_emit_byte(1);
            // The byte leaves the location at 1 and this moves it to 6. The word is then aligned
            // to 8, so bytes 1 to 7 must read as zero and the area ends at 12.
            asm_state.location += 5;  // reserved by a directive
            code_emit_word(0x0A0B0C0D, 0);
        },
        big);
    TevObject o = read_tev(read_file(path));
    ASSERT_EQ(o.areas[0].size, 12u);
    EXPECT_EQ(std::vector<uint8_t>(o.areas[0].contents.begin(), o.areas[0].contents.begin() + 8),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(word(o.areas[0].contents, 8, big), 0x0A0B0C0Du);
}

TEST_P(ObjectOrderTest, AoutObjectOfAnAreaStyleSource) {
    const bool big = GetParam().big;
    asm_symbol *code = symbol("CODE"), *data = symbol("DATA"), *bss = symbol("BSS");
    asm_symbol *main_ = symbol("main", SYM_EXPORT), *value = symbol("value");
    asm_symbol *ext = symbol("printf", SYM_KIND_IMPORT | SYM_REFERENCED);
    // The areas become segments by their attributes: the code area is text, the plain one data and
    // the NOINIT one bss.
    assemble(
        [&] {
            area(code, AREA_ATTR_CODE);
            label(main_);
            code_emit_zel_instruction(0xEB000000);
            code_add_relocation(0, RELOC_SYMBOL_WORD + ext->object_index, 0);
            code_emit_zel_instruction(0xE1A0F00E);
            area(data, 0);
            label(value);
            code_emit_data_word(0x12345678);
            code_add_relocation(0, RELOC_AREA_WORD, 0);
            area(bss, AREA_ATTR_NOINIT);
            asm_state.location += 32;
            if (asm_state.pass == 1) code_add_string(ext);
            else code_add_symbol_entry(ext);
        },
        big, true);
    std::vector<uint8_t> bytes = read_file(path);
    AoutObject o = read_aout(bytes, big);
    EXPECT_EQ(o.magic, 0x107u);
    EXPECT_EQ(o.text, 8u);
    EXPECT_EQ(o.data, 4u);
    EXPECT_EQ(o.bss, 32u);
    // Six symbols of 12 bytes: the three areas, main, value and printf.
    EXPECT_EQ(o.symbol_size, 12u * 6);
    EXPECT_EQ(o.text_relocation_size, 8u);
    EXPECT_EQ(o.data_relocation_size, 8u);
    EXPECT_EQ(word(o.text_bytes, 0, big), 0xEB000000u);
    EXPECT_EQ(word(o.text_bytes, 4, big), 0xE1A0F00Eu);
    EXPECT_EQ(word(o.data_bytes, 0, big), 0x12345678u);
    EXPECT_EQ(o.text_relocations[0], std::make_pair(0u, uint32_t(RELOC_SYMBOL_WORD + ext->object_index)));
    EXPECT_EQ(o.data_relocations[0], std::make_pair(0u, uint32_t(RELOC_AREA_WORD)));
    // Returns -1 for a name that is absent, so a missing symbol shows up as a failed comparison.
    auto type_of = [&](const std::string &name) {
        for (auto &s : o.symbols)
            if (s.name == name) return int(s.type);
        return -1;
    };
    // Symbols visible outside the object have 1 added to their type: the exported main and the
    // imported printf, but not value or BSS.
    EXPECT_EQ(type_of("main"), AOUT_TYPE_TEXT + 1);
    EXPECT_EQ(type_of("value"), AOUT_TYPE_DATA);
    EXPECT_EQ(type_of("BSS"), AOUT_TYPE_BSS);
    EXPECT_EQ(type_of("printf"), AOUT_TYPE_UNDEFINED + 1);
    EXPECT_EQ(o.string_length, code_object_info().string_size);
    // Header 32, contents 8 + 4, two relocations of 8, symbols 72, then the string table rounded
    // up to a multiple of 4. The bss size takes no room in the file.
    EXPECT_EQ(bytes.size(), 32u + 12 + 16 + 72 + ((o.string_length + 3) & ~3u));
}

TEST_P(ObjectOrderTest, AoutObjectOfSegmentsHeldInMemory) {
    const bool big = GetParam().big;
    asm_symbol *text_label = symbol("here"), *data_label = symbol("there");
    assemble(
        [&] {
            // .text, then .data, then back to .text: segments interleave.
            auto segment = [&](int s) {
                // The location of the segment being left is saved under its own number before
                // aout_segment changes; the other order would store it in the wrong counter.
                asm_state.aout_segment_counters[asm_state.aout_segment] = asm_state.location;
                asm_state.aout_segment = s;
                asm_state.area_number = uint32_t(s);  // as .text, .data and .bss do
                asm_state.location = asm_state.aout_segment_counters[s];
            };
            // Pass 1 leaves its final sizes in the counters. Without this reset, pass 2 would
            // begin .data at 1 instead of 0.
            for (auto &c : asm_state.aout_segment_counters) c = 0;
            segment(0);
            label(text_label);
            code_emit_data_word(0xAAAA0001);
            segment(1);
            label(data_label);
            code_emit_byte(7);
            code_add_relocation(0, RELOC_AREA_WORD, 0);
            segment(0);
            code_emit_data_word(0xAAAA0002);
            // Offset 4 is the second word of .text, which follows the first directly although a
            // .data byte was emitted in between.
            code_add_relocation(4, RELOC_AREA_WORD, 0);
        },
        big, true, true);
    AoutObject o = read_aout(read_file(path), big);
    EXPECT_EQ(o.text, 8u);
    EXPECT_EQ(o.data, 4u);
    EXPECT_EQ(word(o.text_bytes, 0, big), 0xAAAA0001u);
    EXPECT_EQ(word(o.text_bytes, 4, big), 0xAAAA0002u);
    EXPECT_EQ(o.data_bytes, (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(o.text_relocation_size, 8u);
    EXPECT_EQ(o.data_relocation_size, 8u);
    // No areas are declared here, so the two labels are the only symbols.
    ASSERT_EQ(o.symbols.size(), 2u);
    EXPECT_EQ(o.symbols[0].type, AOUT_TYPE_TEXT);
    EXPECT_EQ(o.symbols[1].type, AOUT_TYPE_DATA);
}

TEST_F(ObjectTest, WeakSymbolInAnAoutObjectIsRefused) {
    // An import without SYM_REFERENCED is weak, as in the other layout, but here that is an error.
    asm_symbol *code = symbol("CODE"), *weak = symbol("maybe", SYM_KIND_IMPORT);
    assemble(
        [&] {
            area(code, AREA_ATTR_CODE);
            if (asm_state.pass == 1) code_add_string(weak);
            else code_add_symbol_entry(weak);
        },
        false, true);
    EXPECT_THAT(texts(4), ::testing::Contains("errors_BadWeak"));
}

TEST_F(ObjectTest, InitialisedBytesInAZeroInitialisedArea) {
    asm_symbol *zero = symbol("ZI");
    assemble(
        [&] {
            area(zero, AREA_ATTR_NOINIT);
            // Two bytes over two passes, yet exactly one error is expected in all. The location
            // stays at 0, so neither byte adds to the size of the area.
            code_emit_byte(0);
            code_emit_byte(5);
            EXPECT_EQ(asm_state.location, 0u);
        },
        false);
    EXPECT_EQ(texts(4), std::vector<std::string>({"errors_BadNoInit"}));
}

TEST_F(ObjectTest, BankedRegisterAfterModeChangeOrUserLdm) {
    // A row is a pair of instructions emitted one after the other, with the message the second
    // must cause. In the second row the conditions are EQ and NE, so the two instructions can
    // never both run and no message is due.
    struct Case {
        uint32_t previous, next;
        const char *expected;  // tag, or none
        int pcs32;
    } cases[] = {
        {0xE8D00002, 0xE5981000, "code_warnifbanked_error", 1},  // LDM ^ then LDR r1,[r8]
        {0x08D00002, 0x15981000, nullptr, 1},                    // complementary conditions
        {0xE8D00002, 0xE5921000, nullptr, 1},                    // r2 is not banked
        {0xE8D08002, 0xE5981000, nullptr, 1},                    // pc in the list
        {0xE13FF000, 0xE1A0000A, "code_warnifbanked_warn", 0},   // TEQP then MOV r0,r10
        {0xE13FF000, 0xE1A0000A, nullptr, 1},                    // silent with the 32-bit variant
        {0xE1A00000, 0xE5981000, nullptr, 0},                    // no mode change before
    };
    for (const Case &k : cases) {
        messages.clear();
        // The areas are dropped between rows, so a row starts with a fresh code area and not
        // behind the instructions of the row before.
        code_reset_areas();
        asm_state.pcs_32bit = k.pcs32;
        asm_symbol *code = symbol("CODE");
        assemble(
            [&] {
                area(code, AREA_ATTR_CODE);
                code_emit_zel_instruction(k.previous);
                code_emit_zel_instruction(k.next);
            },
            false);
        std::vector<std::string> found;
        // Takes warnings and errors alike, so a message of the wrong severity or one reported
        // twice would be noticed.
        for (auto &m : messages)
            if (m.severity >= 2) found.push_back(m.text);
        if (k.expected) {
            EXPECT_EQ(found, std::vector<std::string>({k.expected})) << std::hex << k.previous;
        } else {
            EXPECT_TRUE(found.empty()) << std::hex << k.previous << " " << k.next;
        }
        EXPECT_EQ(code_last_instruction(), k.next);
    }
}

TEST_F(ObjectTest, AreaNumbers) {
    asm_symbol *a = symbol("A"), *b = symbol("B");
    asm_state.pass = 1;
    area(a, AREA_ATTR_CODE);
    area(b, 0);
    const char *name = nullptr;
    // Areas are numbered from 1 in the order they were begun, so B is 2. With two areas, number 3
    // aborts the run.
    EXPECT_EQ(code_area_by_number(2)->name_symbol, b);
    EXPECT_EQ(code_area_base(1, &name), 0u);
    EXPECT_STREQ(name, "A");
    EXPECT_THROW(code_area_by_number(3), AsmAbort);
    EXPECT_THAT(texts(5), ::testing::Contains("code_areanumber_error"));
}

// Pass 2 emitting more than pass 1 sized must stop the run with a phase
// error, and the half-written object must not be left behind.
TEST_F(ObjectTest, PhaseErrorsStopBeforeOverflowAndLeaveNoObject) {
    struct Case {
        const char *what;
        std::function<void(asm_symbol *)> extra;  // pass 2 only
    } cases[] = {
        {"bytes", [](asm_symbol *) { code_emit_data_word(1); }},
        {"symbols",
         [](asm_symbol *s) {
             // Pass 1 never gave this symbol an index, so one is made from the symbol count before
             // its entry is written.
             s->object_index = asm_state.object_symbol_count;
             code_add_symbol_entry(s);
         }},
        {"mapping symbols", [](asm_symbol *) { code_add_mapping_symbol(STRING_OFFSET_MAPPING); }},
    };
    for (const Case &k : cases) {
        messages.clear();
        code_reset_areas();
        asm_symbol *code = symbol("CODE"), *late = symbol("late");
        asm_state.pass = 1;
        asm_state.location = 0;
        area(code, AREA_ATTR_CODE);
        // Pass 1 sizes one area with one word. Pass 2 repeats exactly that, so whatever extra adds
        // is the first thing beyond the sizes.
        code_emit_data_word(0);
        code_end_pass1();
        asm_state.pass = 2;
        ASSERT_EQ(code_open_object(path.c_str()), 1);
        area(code, AREA_ATTR_CODE);
        code_emit_data_word(0);
        try {
            k.extra(late);
            // Reached only if extra returns normally, which means the overrun went undetected.
            ADD_FAILURE() << k.what << ": no abort";
        } catch (const AsmAbort &abort) {
            EXPECT_EQ(abort.code, 8);
        }
        EXPECT_THAT(texts(5), ::testing::Contains("code_phase_error")) << k.what;
        // What the run adapter does after any abort, whatever its code.
        code_close_output(0);
        EXPECT_FALSE(code_object_open());
        EXPECT_FALSE(fs::exists(path)) << k.what;
        code_close_output(0);  // a second close is harmless
    }
}

TEST_F(ObjectTest, ErrorsInPassTwoRemoveTheObject) {
    asm_symbol *code = symbol("CODE");
    assemble([&] { area(code, AREA_ATTR_CODE); }, false);
    // Makes sure there is an object at this path, so that its absence at the end proves a removal.
    ASSERT_TRUE(fs::exists(path));
    code_reset_areas();
    asm_state.pass = 1;
    area(code, AREA_ATTR_CODE);
    code_end_pass1();
    asm_state.pass = 2;
    ASSERT_EQ(code_open_object(path.c_str()), 1);
    area(code, AREA_ATTR_CODE);
    code_finish_object();
    // The object is complete by now, but closing with 1 reports errors in the run, and that is
    // enough to remove it.
    code_close_output(1);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ObjectTest, ObjectThatCannotBeCreated) {
    // Failing to create the file is reported by a message and a 0, not by an abort, and leaves no
    // output open.
    EXPECT_EQ(code_open_object("/nonexistent-dir/x.o"), 0);
    EXPECT_THAT(texts(4), ::testing::Contains("errors_CantOpenCode"));
    EXPECT_FALSE(code_object_open());
}

TEST(TargetOrder, WordsAndHalfwords) {
    const uint8_t be[4] = {0x11, 0x22, 0x33, 0x44};
    for (int big : {0, 1}) {
        set_target_byte_order(big);
        // The result is a host integer whose bytes in memory lie in target order. The test
        // therefore copies the bytes out and loads them in that order, which holds on a host of
        // either byte order.
        uint32_t w = target_word(0x11223344);
        uint8_t stored[4];
        std::memcpy(stored, &w, 4);  // host order
        uint32_t back = big ? zel::load_u32_be(stored) : zel::load_u32_le(stored);
        EXPECT_EQ(back, 0x11223344u);
        EXPECT_EQ(big ? std::memcmp(stored, be, 4) : 0, 0);
        uint16_t h = target_halfword(0xABCD);
        uint8_t hs[2];
        std::memcpy(hs, &h, 2);
        EXPECT_EQ(hs[0], big ? 0xAB : 0xCD);
    }
    // The order is kept outside the test and outlives it, so it is set back to little-endian for
    // the tests that follow.
    set_target_byte_order(0);
}

}  // namespace

namespace {

// With the real symbol table: the fake first area and the entries the line
// processors reach through the dispatch table.
class ObjectDispatchTest : public AsmTest {
  protected:
    std::string path;
    void SetUp() override {
        AsmTest::SetUp();
        // Clears symbols left by earlier tests, as a name still in the real table would count as
        // already defined.
        sym_clear_all();
        code_reset_areas();
        code_install_dispatch();
        path = (fs::temp_directory_path() / ("object_dispatch_" + std::to_string(::getpid()) + ".o")).string();
    }
    void TearDown() override {
        code_close_output(1);
        code_reset_areas();
        fs::remove(path);
        AsmTest::TearDown();
    }
};

TEST_F(ObjectDispatchTest, FakeFirstAreaAndImportsThroughTheDispatchTable) {
    asm_symbol *ext = nullptr;
    asm_symbol *used = nullptr;
    // Runs the passes by hand, because the imports are created once, in pass 1, and their pointers
    // are then used in both.
    for (int pass = 1; pass <= 2; pass++) {
        asm_state.pass = pass;
        asm_state.location = 0;
        if (pass == 2) {
            ASSERT_EQ(code_open_object(path.c_str()), 1);
        }
        // Succeeds once in each pass; the second declaration within pass 1 further down returns 0.
        ASSERT_EQ(asm_dispatch.code_fakefirstareadecl(), 1);
        code_emit_data_word(0xE1A00000);
        if (pass == 1) {
            ext = sym_add_import(3, "ext");
            used = sym_add_import(4, "used");
            used->flags |= SYM_REFERENCED;
            asm_dispatch.sym_assign_object_index(ext);
            asm_dispatch.sym_assign_object_index(used);
            // Declaring it again in the same pass: the name is taken.
            EXPECT_EQ(code_fakefirstareadecl(), 0);
            code_end_pass1();
        } else {
            // Writes the entries of both imports from the symbol table, where the earlier tests
            // wrote theirs one by one.
            sym_write_imports();
        }
    }
    code_finish_object();
    code_close_output(0);
    EXPECT_THAT(texts(2), ::testing::Contains("code_fakefirstareadecl"));
    EXPECT_THAT(texts(4), ::testing::Contains("errors_MulDefSym"));

    TevObject o = read_tev(read_file(path));
    ASSERT_EQ(o.area_count, 1u);
    EXPECT_EQ(o.areas[0].name, "$$$$$$$");
    EXPECT_EQ(o.areas[0].attributes, AREA_ATTR_CODE | 2u);
    EXPECT_EQ(o.areas[0].size, 4u);
    ASSERT_NE(o.symbol("$$$$$$$"), nullptr);
    // ext was never marked as referenced and comes out weak, unlike used.
    EXPECT_EQ(o.symbol("ext")->attributes, TEVSYM_GLOBAL | TEVSYM_WEAK);
    EXPECT_EQ(o.symbol("used")->attributes, TEVSYM_GLOBAL);
    EXPECT_TRUE(ext->flags & SYM_WRITTEN);
}

}  // namespace
