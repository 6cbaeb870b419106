// Floating-point instructions of both coprocessors and their literals.
#include <gtest/gtest.h>

#include "encoder_fixture.h"

namespace {

using encoder_test::EncoderTest;

// The statement is written without a leading blank; the helpers add one, so that the mnemonic is
// not read as a label in the first column.
struct WordCase {
    const char *statement;
    uint32_t word;
};

// The tag is the name under which the refusal appears in reports(), not the text of the message.
struct RefusalCase {
    const char *statement;
    const char *tag;
};

// Holds the coprocessor choice for a test: the Gwy tests run with 3, the Kuj tests with 16.
// Assigning fpu does not change the assembler by itself. SetUp() copies it into asm_state, after
// the base class has done its own set-up, so the helpers assign fpu first and then call reset().
class FpEncoderTest : public EncoderTest {
  protected:
    int fpu = 3;
    void SetUp() override {
        EncoderTest::SetUp();
        asm_state.processor.fpu = fpu;
    }
    // Checks the first word of each statement, assembled alone. The success and size checks come
    // before word(0) is read and are fatal, but an ASSERT in a helper leaves only the helper: the
    // caller's later checks still run. The reset after each case keeps reports and output out of
    // the next one.
    void expect_words(int unit, std::initializer_list<WordCase> cases) {
        fpu = unit;
        reset();
        for (const WordCase &c : cases) {
            auto out = assemble(std::string(" ") + c.statement);
            ASSERT_TRUE(out.ok) << c.statement << ": " << testing::PrintToString(reports());
            ASSERT_GE(out.bytes.size(), 4u) << c.statement;
            EXPECT_EQ(out.word(0), c.word) << c.statement << std::hex << " got 0x" << out.word(0);
            reset();
        }
    }
    // The tag has to be among the reports but need not be the only one, since a refused statement
    // may raise further messages.
    void expect_refused(int unit, std::initializer_list<RefusalCase> cases) {
        fpu = unit;
        reset();
        for (const RefusalCase &c : cases) {
            auto out = assemble(std::string(" ") + c.statement);
            EXPECT_FALSE(out.ok) << c.statement;
            auto r = reports();
            EXPECT_NE(std::find(r.begin(), r.end(), c.tag), r.end())
                << c.statement << ": " << testing::PrintToString(r);
            reset();
        }
    }
};

// The low digit is the last operand: f4 gives 4, while a constant sets bit 3 and puts a table
// index below it, so #1 gives 9, #0.5 gives 0xE and #10 gives 0xF. A value without a place in that
// table, such as #6, is refused. The Z suffix adds 0x60.
TEST_F(FpEncoderTest, GwyOperations) {
    expect_words(3, {
                        {"ADFS f0, f1, #0.5", 0xEE01010E},
                        {"MUFD f2, f3, f4", 0xEE132184},
                        {"MVFE f1, f2", 0xEE089102},
                        {"MNFSZ f1, #10", 0xEE10916F},
                        {"CMF f1, f2", 0xEE91F112},
                        {"CNFEEQ f3, #1", 0x0EF3F119},
                        {"FLTS f1, r2", 0xEE012110},
                        {"FIXZ r0, f1", 0xEE100171},
                        {"WFS r1", 0xEE201110},
                        {"RFC r2", 0xEE502110},
                        {"NRMD f0, f1", 0xEEF08181},
                    });
    expect_refused(3, {
                          {"ADFS f0, f8, f1", "errors_FPRegRange"},
                          {"ADFS f0, f1, #6", "errors_BadFPCon"},
                          {"ADFS f0, r1, f1", "errors_BadReg"},
                          {"ADFS f0, f1", "errors_CommaMissing"},
                          {"WFS pc", "p1line_p1line_psr2_warn"},
                      });
}

// Offsets are stored in words with a separate sign bit, so #8 becomes 2. The field has eight bits:
// 1024 / 4 = 256 no longer fits. As with the integer loads, "[r1]!" is encoded as post-indexed by
// 0.
TEST_F(FpEncoderTest, GwyTransfers) {
    // The register count of LFM and SFM is split: its low bit goes to bit 15 and its high bit to
    // bit 22, with 4 stored as 0, so 0 and 5 have no encoding. The stack forms work out the offset
    // themselves at three words a register: four registers give 12 words, two give 6. That is why
    // they accept no offset in the brackets.
    expect_words(3, {
                        {"LDFD f0, [r1, #8]", 0xED918102},
                        {"STFS f1, [r2], #-4", 0xEC221101},
                        {"LDFS f0, [r1]", 0xED910100},
                        {"LDFS f0, [r1]!", 0xECB10100},
                        {"STFE f2, [r3, #-16]!", 0xED632104},
                        {"SFMFD f4, 4, [sp]!", 0xED2D420C},
                        {"LFMFD f4, 2, [sp]!", 0xECFD4206},
                        {"LFM f0, 1, [r0]", 0xED908200},
                        {"SFM f1, 3, [r2, #12]", 0xEDC29203},
                    });
    expect_refused(3, {
                          {"LFM f0, 5, [r0]", "errors_ImmValRange"},
                          {"LFM f0, 0, [r0]", "errors_ImmValRange"},
                          {"LDFS f0, [r1, #1024]", "errors_DatOff"},
                          {"LDFS f0, [r1, 8]", "errors_HashMissing"},
                          {"LDFS f0, [r1, #8", "errors_MissSqKet"},
                          {"LDFS f0, [r1 #8]", "errors_CommaMissing"},
                          {"SFMFD f0, 1, [r1, #8]", "errors_MissSqKet"},
                      });
    fpu = 3;
    reset();
    // Writeback to pc is reported, but the statement still assembles. The whole list is compared
    // here, so a second report would fail the test.
    auto out = assemble(" LDFS f0, [pc], #4");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_undef_pc_wb"});
}

TEST_F(FpEncoderTest, GwyLiterals) {
    fpu = 3;
    reset();
    auto out = assemble(" LDFD f0, =1.5\n LDFS f1, =1.5\n LDFD f2, =1.5");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    ASSERT_EQ(out.bytes.size(), 24u);      // the double is shared, the single is a word of its own
    EXPECT_EQ(out.word(0), 0xED9F8101u);   // pool at 12: 12 - 8
    EXPECT_EQ(out.word(4), 0xED9F1102u);   // single at 20: 20 - 12
    // This load is at 8 and reads its base as 16, already past the start of the pool. The distance
    // is -4, so the up bit is clear and the stored count is 1.
    EXPECT_EQ(out.word(8), 0xED1FA101u);   // 12 - 16; the precision bit shares the register field
    EXPECT_EQ(out.word(12), 0x3FF80000u);  // sign and exponent word first
    EXPECT_EQ(out.word(16), 0u);
    EXPECT_EQ(out.word(20), 0x3FC00000u);

    // Three literals that cannot be stored: one in E precision, one beyond the range of even a
    // double, and a name where a number is needed. The resets between them keep each report list
    // to its own statement.
    reset();
    out = assemble(" LDFE f0, =1.5");
    EXPECT_FALSE(out.ok);
    reset();
    out = assemble(" LDFS f0, =1e999");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(reports(), std::vector<std::string>{"errors_FPOver"});
    reset();
    out = assemble(" LDFD f0, =x");
    EXPECT_FALSE(out.ok);
    auto r = reports();
    EXPECT_NE(std::find(r.begin(), r.end(), "errors_FPNoNum"), r.end()) << testing::PrintToString(r);
}

// A single register's number is split: the upper four bits go in the register field and the lowest
// bit elsewhere. For s31 the field is 15 with the extra bit set; for s1 it is 0 with the bit set.
// A double's number goes in whole, so d2 is simply 2. FMXR and FMRX also use the number whole: s1
// gives field 1 there, but field 0 plus a bit in FMSR.
TEST_F(FpEncoderTest, KujRegistersAndPrecisions) {
    expect_words(16, {
                         {"FADDS s1, s2, s3", 0xEE710A21},
                         {"FADDD d0, d1, d2", 0xEE310B02},
                         {"FMULSEQ s31, s0, s1", 0x0E60FA20},
                         {"FCVTDS d0, s1", 0xEEB70AE0},
                         {"FCVTSD s1, d2", 0xEEF70BC2},
                         {"FSITOD d0, s3", 0xEEB80BE1},
                         {"FTOSIZD s0, d1", 0xEEBD0BC1},
                         {"FTOSIS s1, s2", 0xEEFD0A41},
                         {"FCMPZD d1", 0xEEB51B40},
                         {"FMSR s1, r2", 0xEE002A90},
                         {"FMDLR d3, r4", 0xEE034B10},
                         {"FMRS r2, s1", 0xEE102A90},
                         {"FMXR s1, r0", 0xEEE10A10},
                         {"FMRX r0, s1", 0xEEF10A10},
                     });
    // A register of the wrong size and a name beyond the register set fail differently: s16 is a
    // known register that does not fit a double operand, while d16 is no register at all.
    expect_refused(16, {
                           {"FADDD d0, s16, d2", "errors_FPRegRange"},
                           {"FADDD d0, d16, d2", "errors_BadReg"},
                           {"FADDS s1, s2", "errors_CommaMissing"},
                           {"FMSR r1, s1", "errors_BadReg"},
                       });
}

// A block transfer stores the first register and a length in words, so the list has to be
// consecutive and {s0, s2} is refused. Four doubles are 8 words, and "^" makes it 9; two singles
// are 2 words.
TEST_F(FpEncoderTest, KujTransfers) {
    expect_words(16, {
                         {"FLDS s0, [r1, #8]", 0xED910A02},
                         {"FLDS s1, [r1]", 0xEDD10A00},
                         {"FSTD d2, [r3, #-4]", 0xED032B01},
                         {"FLDMIAD r0!, {d0-d3}", 0xECB00B08},
                         {"FLDMIAD r0!, {d0-d3}^", 0xECB00B09},
                         {"FSTMIAS r1, {s2, s3, s4}", 0xECA11A03},
                         {"FLDMDBS r2!, {s1-s2}", 0xED720A02},
                     });
    expect_refused(16, {
                           {"FLDS s0, [r1, #1024]", "errors_DatOff"},
                           {"FSTMIAS r0, {s0, s2}", "errors_BadRegRange"},
                           {"FSTMIAS r0, s0", "errors_BraMiss"},
                           {"FSTMIAS r0 {s0}", "errors_CommaMissing"},
                           {"FSTMIAS r0, {s0; s1}", "errors_BadRegList"},
                       });
    fpu = 16;
    reset();
    // The pool starts at 8, the base of the first load, so that offset is 0. The second load
    // counts from 12 to its own word at 16. The upper half of the double 2.0 has the same bits as
    // the single, yet the single is not merged with it.
    auto out = assemble(" FLDD d0, =2.0\n FLDS s0, =2.0");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.word(0), 0xED9F0B00u);
    EXPECT_EQ(out.word(4), 0xED9F0A01u);
    EXPECT_EQ(out.word(8), 0x40000000u);
    EXPECT_EQ(out.word(12), 0u);
    EXPECT_EQ(out.word(16), 0x40000000u);
}

}  // namespace
