// Literal pools: sharing within reach, placement at LTORG and at the end,
// the relocations of address and symbol literals, and the pool symbols.
#include <gtest/gtest.h>

#include "encoder_fixture.h"

namespace {

using encoder_test::EncoderTest;
using Relocations = std::vector<std::pair<uint32_t, uint32_t>>;

class LiteralsTest : public EncoderTest {
  protected:
    // The leading blank keeps NOP out of the label field. A line adds 4 bytes in the default code
    // and 2 in a CODE16 area, which is how the tests push a pool out of reach.
    static std::string nops(int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += " NOP\n";
        return s;
    }
    // Symbols keep their table order, so one comparison checks names, order and addresses. The
    // `_e` symbol marks the last byte of a pool, not the one after: a one-word pool at 4 ends at
    // 7.
    static std::vector<std::pair<std::string, uint32_t>> pool_symbols(const encoder_test::Assembled &out) {
        std::vector<std::pair<std::string, uint32_t>> names;
        for (const auto &s : out.object.symbols)
            if (s.name.find("litpool") != std::string::npos) names.push_back({s.name, s.value});
        return names;
    }
};

// The NOPs fill 8 to 4407, so the second load sits at 4408. Going back to the word at 4 would take
// an offset of 4408 + 8 - 4 = 4412, above the 4095 that 12 bits hold.
TEST_F(LiteralsTest, TheSameConstantBeyondReachGetsANewWord) {
    auto out = assemble(" LDR r0, =0x12345678\n LTORG\n" + nops(1100) + " LDR r1, =0x12345678");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // Offsets count from 8 past the instruction, and this encoding subtracts: 0 + 8 - 4 = 4.
    EXPECT_EQ(out.word(0), 0xE51F0004u);
    EXPECT_EQ(out.word(4), 0x12345678u);
    EXPECT_EQ(out.word(4408), 0xE51F1004u);
    EXPECT_EQ(out.word(4412), 0x12345678u);
    ASSERT_EQ(out.bytes.size(), 4416u);
    EXPECT_EQ(pool_symbols(out),
              (std::vector<std::pair<std::string, uint32_t>>{
                  {"x$litpool$1", 4}, {"x$litpool_e$1", 7}, {"x$litpool$2", 4412}, {"x$litpool_e$2", 4415}}));
}

TEST_F(LiteralsTest, APoolOutOfReachIsReported) {
    // The pool lands at 4404, an offset of 4396 from the load.
    auto out = assemble(" LDR r0, =0x12345678\n" + nops(1100));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(reports(), std::vector<std::string>{"literals_literalpool_too_far"});
    reset();
    // Here the pool lands at 1204 after alignment, 1200 past the base of 4, while the 8-bit word
    // offset ends at 1020.
    out = assemble(" AREA Q, CODE16\n LDR r0, =0x12345678\n" + nops(600));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(reports(), std::vector<std::string>{"literals_quill_literalpool_too_far"});
}

TEST_F(LiteralsTest, AddressAndSymbolLiteralsAreRelocated) {
    auto out = assemble(" LDR r0, =here\nhere NOP");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.word(0), 0xE59F0000u);
    EXPECT_EQ(out.word(8), 4u);
    EXPECT_EQ(out.relocations, (Relocations{{8, 0x82000000}}));

    reset();
    out = assemble(" IMPORT ext\n LDR r0, =ext+4\n LDR r1, =ext+4");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    ASSERT_EQ(out.bytes.size(), 12u);  // shared
    // The addend stays in the word and the relocation supplies the symbol.
    EXPECT_EQ(out.word(8), 4u);
    EXPECT_EQ(out.relocations, (Relocations{{8, 0x8A000001}}));

    // An address of Quill code has bit 0 set.
    reset();
    out = assemble(" AREA Q, CODE16\n LDR r0, =here\nhere NOP");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.half(0), 0x4800);
    // `here` is at 2, and 2 | 1 = 3.
    EXPECT_EQ(out.word(4), 3u);
}

// The empty LTORG uses up number 1 but defines no symbols for it.
TEST_F(LiteralsTest, AnEmptyLtorgStillStartsANewPool) {
    auto out = assemble(" LTORG\n LDR r0, =0x12345678");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(pool_symbols(out),
              (std::vector<std::pair<std::string, uint32_t>>{{"x$litpool$2", 4}, {"x$litpool_e$2", 7}}));
}

// Pass one has to fix the layout before the EQU lines are read, so both loads reserve a word, at 8
// and 12.
TEST_F(LiteralsTest, ConstantsNotKnownInPassOneReserveAWord) {
    auto out = assemble(" LDR r0, =later\n LDR r1, =later2\nlater EQU 5\nlater2 EQU 0x12345678");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.word(0), 0xE3A00005u);  // a move after all; its word stays unused
    EXPECT_EQ(out.word(4), 0xE51F1004u);  // the first reserved word takes the value
    EXPECT_EQ(out.word(8), 0x12345678u);
    EXPECT_EQ(out.word(12), 0u);
    EXPECT_EQ(out.bytes.size(), 16u);
}

}  // namespace
