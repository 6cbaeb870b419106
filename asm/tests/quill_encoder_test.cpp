// Quill instructions: (statement, expected halfwords) per operand class,
// through both passes, and the refusals with their reports.
#include <gtest/gtest.h>

#include "encoder_fixture.h"

namespace {

using encoder_test::EncoderTest;

// The statement may hold several source lines: after a newline, a space starts an instruction,
// while text in column one is a label, as in "here NOP".
struct HalfCase {
    const char *statement;
    std::vector<uint16_t> halves;
};

struct RefusalCase {
    const char *statement;
    const char *tag;
};

const char kQuillArea[] = " AREA Q, CODE16\n";

class QuillEncoderTest : public EncoderTest {
  protected:
    // Assembles each case on its own and compares only the leading halfwords. A failed ASSERT
    // leaves this helper, not the calling test, so the remaining cases of the list are skipped
    // while the test body goes on.
    void expect_halves(std::initializer_list<HalfCase> cases) {
        for (const HalfCase &c : cases) {
            auto out = assemble(kQuillArea + std::string(" ") + c.statement);
            ASSERT_TRUE(out.ok) << c.statement << ": " << testing::PrintToString(reports());
            // More bytes than expected are allowed, because cases with labels also emit the NOPs
            // around them.
            ASSERT_GE(out.bytes.size(), c.halves.size() * 2) << c.statement;
            for (size_t i = 0; i < c.halves.size(); ++i)
                EXPECT_EQ(out.half(2 * i), c.halves[i]) << c.statement << std::hex << " got 0x" << out.half(2 * i);
            reset();
        }
    }
    // The tag has to be among the reports but need not be the only one. Failures here don't stop
    // the loop.
    void expect_refused(std::initializer_list<RefusalCase> cases) {
        for (const RefusalCase &c : cases) {
            auto out = assemble(kQuillArea + std::string(" ") + c.statement);
            EXPECT_FALSE(out.ok) << c.statement;
            auto r = reports();
            EXPECT_NE(std::find(r.begin(), r.end(), c.tag), r.end())
                << c.statement << ": " << testing::PrintToString(r);
            reset();
        }
    }
};

// Several spellings share an encoding or pick one by value. ADD r0, #5 fits the three-bit form,
// 0x1C00 + (5 << 6) = 0x1D40, while #8 needs the eight-bit form, 0x3008. A negative ADD turns into
// SUB, and MOV r0, r1 is ADD r0, r1, #0.
TEST_F(QuillEncoderTest, AluOperations) {
    expect_halves({
        {"ADD r0, #5", {0x1D40}},      {"ADD r0, #8", {0x3008}},      {"ADD r0, r1, #-3", {0x1EC8}},
        {"SUB sp, #16", {0xB084}},     {"ADD sp, #-16", {0xB084}},    {"ADD sp, #8", {0xB002}},
        {"ADD r0, r1, r2", {0x1888}},  {"ADDS r0, r1, r2", {0x1888}}, {"SUB r3, r4, r5", {0x1B63}},
        {"ADD r8, r1", {0x4488}},      {"ADD r0, sp, #8", {0xA802}},  {"ADD r1, pc, #4", {0xA101}},
        {"MOV r8, r0", {0x4680}},      {"MOV r0, r1", {0x1C08}},      {"MOV r0, #200", {0x20C8}},
        {"CMP r1, #3", {0x2903}},      {"CMP r0, r1", {0x4288}},      {"CMP r8, r1", {0x4588}},
        {"LSR r0, r1, #32", {0x0808}}, {"ASR r2, #1", {0x1052}},      {"LSL r0, r1", {0x4088}},
        {"AND r0, r1", {0x4008}},      {"AND r0, r0, r1", {0x4008}},  {"MUL r2, r3", {0x435A}},
        {"NEG r0, r1", {0x4248}},      {"BX lr", {0x4770}},           {"NOP", {0x46C0}},
    });
    // Many cases sit just past a limit: 8 for three bits when source and destination differ, 256
    // for eight bits. A right shift by 32 is stored as 0, so LSR #0 has no encoding of its own.
    expect_refused({
        {"ADD r0, r1, #8", "errors_source_ne_dest"},
        {"ADD r0, #256", "errors_ImmValRange"},
        {"ADD r0, sp, #3", "errors_imm_alignment"},
        {"SUB r8, r1", "errors_bad_reg_combo"},
        {"ADD r0, r9, #1", "errors_bad_reg_combo"},
        {"LSL r0, r1, #32", "errors_shift_size"},
        {"LSR r0, r1, #0", "errors_shift_size"},
        {"AND r0, #1", "errors_bad_immediate"},
        {"AND r0, r1, r2", "errors_bad_reg_combo"},
        {"MOV r8, #1", "errors_bad_reg_combo"},
    });
}

// Offsets are stored in units of the access size: [r1, #4] gives 1 for a word load, 0x6800 + (1 <<
// 6) + (1 << 3) = 0x6848. A literal that fits eight bits, such as =100, becomes a MOV and needs no
// pool.
TEST_F(QuillEncoderTest, LoadsAndStores) {
    expect_halves({
        {"LDR r0, [r1, #4]", {0x6848}},
        {"STR r0, [r1, #4]", {0x6048}},
        {"LDR r0, [sp, #8]", {0x9802}},
        {"STR r1, [sp, #4]", {0x9101}},
        {"LDRB r0, [r1, #3]", {0x78C8}},
        {"STRB r0, [r1, r2]", {0x5488}},
        {"LDR r0, [r1, r2]", {0x5888}},
        {"LDR r0, [r1]", {0x6808}},
        {"LDRH r0, [r1, #2]", {0x8848}},
        {"STRH r0, [r1]", {0x8008}},
        {"LDRSB r0, [r1, r2]", {0x5688}},
        {"LDSH r0, [r1, +r2]", {0x5E88}},
        {"LDR r0, =100", {0x2064}},
    });
    // The word offsets are the first past the end: 255 * 4 = 1020 from sp and 31 * 4 = 124 from a
    // low register.
    expect_refused({
        {"LDR r0, [sp, #1024]", "errors_DatOff"},
        {"LDR r0, [r1, #128]", "errors_DatOff"},
        {"LDR r0, [r1, #2]", "errors_non_word_off"},
        {"LDRH r0, [r1, #3]", "errors_non_halfword_off"},
        {"LDRSB r0, [r1, #2]", "errors_no_pre_index"},
        {"LDR r0, [r1], #4", "errors_no_post_index"},
        {"LDRH r0, [r1], #4", "errors_bad_immediate"},
        {"LDR r0, [r1],", "errors_need_immediate"},
        {"LDRB r0, =300", "LDRB_Lit_OOR"},
        {"LDRH r0, =300", "HWord_Lit_NS"},
        {"LDR r8, [r1]", "errors_bad_reg_combo"},
        {"LDR r0, [r1, r2", "errors_MissSqKet"},
    });
}

TEST_F(QuillEncoderTest, LiteralLoadsShareAWordInReach) {
    auto out = assemble(std::string(kQuillArea) + " LDR r0, =1000\n LDR r1, =1000\n LDR r2, =200");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // Pool at 8 (after 6 bytes of code and padding); PCq 4 and 4.
    ASSERT_EQ(out.bytes.size(), 12u);
    // Both loads count from 4, the second because its 2 + 4 = 6 is rounded down to a word, so both
    // store (8 - 4) / 4 = 1.
    EXPECT_EQ(out.half(0), 0x4801);
    EXPECT_EQ(out.half(2), 0x4901);
    // 200 fits eight bits, so this load is a MOV and adds nothing to the pool.
    EXPECT_EQ(out.half(4), 0x22C8);
    EXPECT_EQ(out.half(6), 0x0000);  // padding before the pool
    EXPECT_EQ(out.word(8), 1000u);
}

// Register lists are bit masks, with bit 8 standing for lr in PUSH and pc in POP: {r0-r3, lr} is
// 0xB400 + 0x100 + 0x0F = 0xB50F.
TEST_F(QuillEncoderTest, BlockTransfersAndSwi) {
    expect_halves({
        {"PUSH {r0-r3, lr}", {0xB50F}},
        {"POP {r4, pc}", {0xBD10}},
        {"LDMIA r0!, {r1, r2}", {0xC806}},
        {"STMIA r1!, {r0}", {0xC101}},
        {"SWI 10", {0xDF0A}},
    });
    expect_refused({
        {"LDMIA r0, {r1}", "errors_ShriekMissing"},
        {"PUSH {r8}", "errors_bad_reg_combo"},
        {"SWI 256", "errors_ImmValRange"},
    });
}

TEST_F(QuillEncoderTest, Branches) {
    // Distances run from the branch address plus 4, in halfwords. For B here the label is at 2, so
    // 2 - 4 = -2 is stored as -1, which gives 0xE7FF.
    expect_halves({
        {"B here\nhere NOP", {0xE7FF}},
        {"BEQ here\n NOP\nhere NOP", {0xD000}},
        {"BNEQ here\n NOP\nhere NOP", {0xD100}},
        {"BL here\nhere NOP", {0xF000, 0xF800}},
        {"BLX zel\n CODE32\nzel NOP", {0xF000, 0xE800}},
        {"BLX r3", {0x4798}},
    });
    // The branch and 1025 NOPs put far at 2052, which is 2048 past the base of 4; the longest
    // forward reach is 2046.
    std::string nops;
    for (int i = 0; i < 1025; ++i) nops += " NOP\n";
    expect_refused({
        {"BL zel\n CODE32\nzel NOP", "errors_b_zel"},
        {"BLX here\nhere NOP", "errors_blx_quill"},
        {"IMPORT ext\n B ext", "errors_branch_reloc"},
    });
    auto out = assemble(std::string(kQuillArea) + " B far\n" + nops + "far NOP");
    EXPECT_FALSE(out.ok);
    // The whole list is compared, so the error must be reported once although there are two
    // passes.
    EXPECT_EQ(reports(), std::vector<std::string>{"errors_BrOff"});
}

TEST_F(QuillEncoderTest, LongBranchesAreMarkedAndRelocated) {
    auto out = assemble(std::string(kQuillArea) + " IMPORT ext\n BL ext\n BL ext");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // With ext unknown, the pair holds -4, which cancels the 4 that the pc runs ahead of the
    // instruction.
    EXPECT_EQ(out.half(0), 0xF7FF);
    EXPECT_EQ(out.half(2), 0xFFFE);
    ASSERT_EQ(out.relocations.size(), 2u);
    EXPECT_EQ(out.relocations[0], (std::pair<uint32_t, uint32_t>(1, 0x8F000001)));  // bit 0: Quill
    int marks = 0;
    for (const auto &s : out.object.symbols)
        if (s.name == "$T") {
            ++marks;
            EXPECT_TRUE(s.attributes & 0x1000);
        }
    EXPECT_EQ(marks, 2);
}

TEST_F(QuillEncoderTest, AddressOfALabel) {
    expect_halves({
        {"ADR r0, here\n NOP\nhere NOP", {0xA000}},
        {"ADR r1, here\n NOP\n NOP\n NOP\nhere NOP", {0xA101}},
    });
    // In the first two cases the label lies before the pc base and off a word boundary (2 - 8 = -6
    // and 2 - 4 = -2); each row names one report that must appear.
    expect_refused({
        {"NOP\nhere NOP\n ADR r0, here", "errors_ImmValRange"},
        {"ADR r0, here\nhere NOP", "errors_imm_alignment"},
        {"ADR r0, 4", "errors_bad_immediate"},
        {"IMPORT ext\n ADR r0, ext", "errors_no_external_adrs"},
        {"IMPORT ext\n LDA r0, ext", "errors_bad_LDA"},
    });
}

}  // namespace
