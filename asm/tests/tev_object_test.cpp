// The TEV object reader: decoded fields and relocations in both byte
// orders, and every damaged part named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tev_builder.h"
#include "tev_object.h"

using namespace tev_test;
using ::testing::HasSubstr;

namespace {

// Builds small objects in memory, feeds them to tev_object_read and compares the decoded record,
// or the problem text, with what was put in. sample gives the shared good object: a code area of
// 16 bytes, a data area of 8, a zero-initialised area of 64, and four symbols that are defined,
// imported twice and absolute. The round-trip test reads it as it stands; the damage test changes
// one thing, either in the TevBuild before bytes() or in the bytes after it. Both run in each byte
// order. The relocation-word and ADR-field decoders are tested directly, without an object.
TevBuild sample(bool big) {
    TevBuild b;
    b.big = big;
    BuildArea code{"code", 0x2202, words({0xEB000000, 0xE1A00000, 0xF000F800, 0}, big), {}};
    code.relocations = {{0, 0x8F000001}, {9, 0x87000001}, {4, 0xA7000001}, {12, 0x82000001}};
    BuildArea data{"data", 0x8002, words({1, 2}, big), {{1, 0x82000000}, {4, 0x86000000}}};
    BuildArea zi{"zi", 0x1002, {}, {}, 64};
    b.areas = {code, data, zi};
    b.symbols = {{"start", 0x3, 0, "code"}, {"ext", 0x12, 0, ""}, {"strong", 0x23, 0, ""}, {"k", 0x7, 42, ""}};
    b.entry_area = 1;
    return b;
}

TEST(TevObject, ReadsAreasSymbolsAndRelocationsInBothOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        TevBuild b = sample(big);
        std::vector<uint8_t> bytes = b.bytes();
        tev_object o;
        std::string problem;
        ASSERT_EQ(tev_object_read(bytes.data(), bytes.size(), &o, &problem), TEV_OK) << problem;
        EXPECT_EQ(o.big_endian, big ? 1 : 0);
        ASSERT_EQ(o.areas.size(), 3u);
        EXPECT_EQ(o.areas[0].name, "code");
        // Contents stay in the object's own byte order; only the header, symbol and relocation
        // fields are decoded. The expected words are therefore laid out with the same big flag.
        EXPECT_EQ(o.areas[0].contents, words({0xEB000000, 0xE1A00000, 0xF000F800, 0}, big));
        EXPECT_EQ(o.areas[2].size, 64u);
        EXPECT_TRUE(o.areas[2].contents.empty());
        EXPECT_EQ(o.ident, "test");
        EXPECT_EQ(o.entry_area, 1u);

        const auto &r = o.areas[0].relocations;
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].kind, uint32_t(TEV_RELOC_PCREL_SYMBOL));
        EXPECT_TRUE(r[0].symbol);
        EXPECT_EQ(r[0].index, 1u);
        // A marked offset in code is a Quill field; in data it stands.
        EXPECT_TRUE(r[1].quill_field);
        // The relocation was written at offset 9. Its low bit is the mark and not part of the
        // address, so the field is 9 - 1 = 8.
        EXPECT_EQ(r[1].field, 8u);
        EXPECT_FALSE(r[1].symbol);
        EXPECT_EQ(r[2].kind, uint32_t(TEV_RELOC_ADR));
        const auto &d = o.areas[1].relocations;
        EXPECT_FALSE(d[0].quill_field);
        // The same low bit in a data area is a real odd address, so offset 1 must come back
        // unchanged.
        EXPECT_EQ(d[0].field, 1u);
        EXPECT_EQ(d[1].kind, uint32_t(TEV_RELOC_SYMBOL_DIFFERENCE));
        EXPECT_TRUE(d[1].symbol);

        // A symbol's area is a zero-based index into areas: start lies in code, which is areas[0],
        // although the problem texts call that area number 1.
        EXPECT_EQ(o.symbols[0].area, 0);
        EXPECT_TRUE(tev_symbol_defines(o.symbols[0]));
        EXPECT_FALSE(tev_symbol_defines(o.symbols[1]));
        EXPECT_FALSE(tev_symbol_defines(o.symbols[2]));  // strong import
        EXPECT_TRUE(tev_symbol_defines(o.symbols[3]));   // absolute
    }
}

// The top byte picks the kind and the low 24 bits are the index. Bit 27 usually marks a symbol, as
// in 0x87 against 0x8F, but 0x86 names a symbol with that bit clear. Not every pair exists: 0x93
// is accepted and 0x9B, the same word with bit 27 set, is refused. The last two words lack the top
// bit and are refused too.
TEST(TevObject, RelocationKinds) {
    struct Case {
        uint32_t word, kind;
        int ok, symbol;
    } cases[] = {
        {0x82000003, TEV_RELOC_AREA_WORD, 1, 0},
        {0x8A000003, TEV_RELOC_SYMBOL_WORD, 1, 1},
        {0x86000003, TEV_RELOC_SYMBOL_DIFFERENCE, 1, 1},
        {0x87000000, TEV_RELOC_PCREL_AREA, 1, 0},
        {0x8F000000, TEV_RELOC_PCREL_SYMBOL, 1, 1},
        {0xA7000000, TEV_RELOC_ADR, 1, 0},
        {0xAF000000, TEV_RELOC_ADR | TEV_RELOC_SYMBOL_BIT, 1, 1},
        {0xC7000000, TEV_RELOC_ADRL, 1, 0},
        {0xCF000000, TEV_RELOC_ADRL | TEV_RELOC_SYMBOL_BIT, 1, 1},
        {0x93000000, TEV_RELOC_BASED, 1, 0},
        {0x9B000000, 0, 0, 0},
        {0x8E000000, 0, 0, 0},
        {0x0C000001, 0, 0, 0},
        {0x04000004, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t kind = 0;
        // Starts at a value that is neither 0 nor 1, so a decoder that leaves it unwritten fails
        // the comparison.
        int symbol = -1;
        EXPECT_EQ(tev_relocation_kind(c.word, &kind, &symbol), c.ok) << std::hex << c.word;
        if (c.ok) {
            EXPECT_EQ(kind, c.kind) << std::hex << c.word;
            EXPECT_EQ(symbol, c.symbol) << std::hex << c.word;
        }
    }
}

// Each case does one piece of damage and expects a text that points at it. A relocation at 14
// needs bytes 14 to 17 of a 16-byte area; entry offset 100 is beyond the code; k without attribute
// bit 4 is no longer absolute and has no area to lie in.
TEST(TevObject, NamesTheDamagedPart) {
    struct Case {
        const char *problem;
        std::function<void(TevBuild &)> edit_build;
        // Edits at fixed places in the finished bytes. From head_at, the area count is at 8, the
        // symbol count at 12 and the first area record at 24, with its size 8 further on. A count
        // of 0x10000000 symbols of 16 bytes is 2^32 bytes, which 32-bit arithmetic would wrap to
        // 0. The directory starts at byte 12 with 16 bytes an entry, so 12 + 3 * 16 is the first
        // letter of the fourth id.
        std::function<void(TevBuild &, std::vector<uint8_t> &)> edit_bytes;
    } cases[] = {
        {"area 1 (code): relocation 0 (0x8F000009 at 0x0): no symbol 9",
         [](TevBuild &b) { b.areas[0].relocations[0].second = 0x8F000009; }, nullptr},
        {"no area 7", [](TevBuild &b) { b.areas[1].relocations[0].second = 0x82000007; }, nullptr},
        {"unknown relocation word", [](TevBuild &b) { b.areas[0].relocations[0].second = 0x0E000000; }, nullptr},
        {"relocation 3 (0x82000001 at 0xE): field outside the area",
         [](TevBuild &b) { b.areas[0].relocations[3].first = 14; }, nullptr},
        {"area 3 (zi): relocations in a zero-initialised area",
         [](TevBuild &b) {
             b.areas[2].relocations = {{0, 0x82000000}};
         },
         nullptr},
        {"entry point", [](TevBuild &b) { b.entry_offset = 100; }, nullptr},
        {"symbol 0 (start): its area is not in the object", [](TevBuild &b) { b.symbols[0].area = "nowhere"; },
         nullptr},
        {"symbol 3 (k): defined in no area", [](TevBuild &b) { b.symbols[3].attributes = 0x3; }, nullptr},
        {"symbol 0: string offset 0x3FFF outside the string table", nullptr,
         [](TevBuild &b, std::vector<uint8_t> &o) { zel::store_u32(o.data() + b.symt_at, 0x3FFF, b.big); }},
        {"OBJ_HEAD too short for 1000 areas", nullptr,
         [](TevBuild &b, std::vector<uint8_t> &o) { zel::store_u32(o.data() + b.head_at + 8, 1000, b.big); }},
        {"OBJ_SYMT too short", nullptr,
         [](TevBuild &b, std::vector<uint8_t> &o) { zel::store_u32(o.data() + b.head_at + 12, 0x10000000, b.big); }},
        {"not a TEV object", nullptr,
         [](TevBuild &b, std::vector<uint8_t> &o) { o[b.head_at + (b.big ? 3 : 0)] ^= 1; }},
        {"area 1 (code): contents run past OBJ_AREA", nullptr,
         [](TevBuild &b, std::vector<uint8_t> &o) { zel::store_u32(o.data() + b.head_at + 24 + 8, 0x100000, b.big); }},
        {"string table length", nullptr,
         [](TevBuild &b, std::vector<uint8_t> &o) { zel::store_u32(o.data() + b.strt_at, 0x10000, b.big); }},
        {"chunk OBJ_STRT runs past the end of the file", nullptr,
         [](TevBuild &, std::vector<uint8_t> &o) { o.erase(o.end() - 40, o.end()); }},
        {"no chunk OBJ_STRT", nullptr, [](TevBuild &, std::vector<uint8_t> &o) { o[12 + 3 * 16] = 'X'; }},
    };
    for (bool big : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.problem);
            TevBuild b = sample(big);
            if (c.edit_build) c.edit_build(b);
            std::vector<uint8_t> bytes = b.bytes();
            // Runs after bytes(), because the edits use positions such as head_at and symt_at that
            // belong to the built layout.
            if (c.edit_bytes) c.edit_bytes(b, bytes);
            tev_object o;
            std::string problem;
            EXPECT_EQ(tev_object_read(bytes.data(), bytes.size(), &o, &problem), TEV_DAMAGED);
            EXPECT_THAT(problem, HasSubstr(c.problem));
        }
}

TEST(TevObject, RefusesOtherFiles) {
    std::vector<uint8_t> aout = words({0x107, 0, 0, 0, 0, 0, 0, 0}, false);
    tev_object o;
    std::string problem;
    EXPECT_EQ(tev_object_read(aout.data(), aout.size(), &o, &problem), TEV_AOUT);
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(tev_object_read(text.data(), text.size(), &o, &problem), TEV_NOT_OBJECT);
    // A length of zero must be refused by the size alone, even though the pointer leads to
    // readable bytes.
    EXPECT_EQ(tev_object_read(text.data(), 0, &o, &problem), TEV_NOT_OBJECT);
    std::vector<uint8_t> head = TevBuild().bytes();
    // Forty bytes hold the 12-byte header and one whole directory entry; the second would end at
    // 44. The file is recognised as an object and then found damaged, not refused as foreign.
    EXPECT_EQ(tev_object_read(head.data(), 40, &o, &problem), TEV_DAMAGED);
    EXPECT_THAT(problem, HasSubstr("chunk directory"));
}

// The field an ADR relocation patches: imm8 rotated right by twice the
// rotation, or no form at all.
TEST(TevObject, AdrFields) {
    // 0x3FC is 0xFF rotated right by 30, so its rotation is 15; 0xFF000000 is 0xFF rotated right
    // by 8, so 4. 0x101 spans nine bits and has no form.
    struct Case {
        uint32_t value;
        int encodes;
        uint32_t rotation, imm8;
    } cases[] = {
        {0, 1, 0, 0},     {0xFF, 1, 0, 0xFF},     {0x3FC, 1, 15, 0xFF}, {0xFF000000u, 1, 4, 0xFF},
        {0x101, 0, 0, 0}, {0xFFFFFFFFu, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t rotation = 0, imm8 = 0;
        EXPECT_EQ(tev_adr_field(c.value, &rotation, &imm8), c.encodes) << c.value;
        // Without an encoding the outputs have no meaning, so only the return value is checked.
        if (!c.encodes) continue;
        EXPECT_EQ(rotation, c.rotation) << c.value;
        EXPECT_EQ(imm8, c.imm8) << c.value;
    }
}

}  // namespace
