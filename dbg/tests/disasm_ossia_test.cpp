// The Ossia disassembler: every instruction class and its text rules on
// words put together field by field, the refill checks, and the Zel
// coprocessor instructions for coprocessors 8 and 9 read through the Zel
// disassembler with the Ossia's coprocessor disassembler registered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbg/module/disasm.h"

namespace {

constexpr uint32_t B(int n) { return 1u << n; }
constexpr uint32_t F(int high, int low, uint32_t v) { return (v & ((2u << (high - low)) - 1)) << low; }

// Fields that choose a class of bit 31 set.
constexpr uint32_t top(uint32_t bits30_28, uint32_t bits27_26) {
    return B(31) | F(30, 28, bits30_28) | F(27, 26, bits27_26);
}

std::string ossia(uint32_t word, uint32_t address = 0) {
    char text[DISASM_BUFFER_SIZE];
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(Disasm_Ossia(word, address, text), 4);
    return text;
}

struct RowCase {
    uint32_t word;
    int row;
};

TEST(OssiaDisasm, RowOfEveryBitRule) {
    const RowCase cases[] = {
        // Bit 31 clear, bit 30 set.
        {B(30), 0},
        {B(30) | B(26) | B(28) | B(29), 17},
        {B(30) | B(26) | B(28), 10},
        {B(30) | B(26) | B(27), 11},
        {B(30) | B(26) | B(27) | B(29), 12},
        {B(30) | B(26), 3},
        // Bits 31 and 30 clear.
        {0, 15},
        {B(29), 16},
        {B(28), 7},
        {B(28) | B(26), 8},
        {B(28) | B(27), 4},
        {B(28) | B(27) | B(29) | B(26), 3},
        {B(28) | B(27) | B(29), 1},
        // Bit 31 set.
        {top(0, 3), 9},
        {top(1, 1), 2},
        {top(1, 2), -1},
        {top(2, 0), 13},
        {top(3, 0), 18},
        {top(3, 1), -1},
        {top(3, 2), 19},
        {top(3, 3), 19},
        {top(4, 2), 5},
        {top(5, 1), 6},
        {top(5, 3), 6},
        {top(5, 0), -1},
        {top(5, 2), -1},
        {top(6, 0), -1},
        {top(7, 0), 14},
        {top(7, 1), -1},
        {top(7, 2) | B(25), 21},
        {top(7, 2), 22},
        {top(7, 3) | B(25) | B(24), 26},
        {top(7, 3) | B(25) | B(23), 23},
        {top(7, 3) | B(25), 20},
        {top(7, 3) | F(24, 22, 5), 25},
        {top(7, 3) | F(24, 22, 7), 25},
        {top(7, 3) | F(24, 22, 6), 24},
        {top(7, 3), 24},
    };
    for (const RowCase &c : cases) EXPECT_EQ(Disasm_OssiaRow(c.word), c.row) << std::hex << c.word;
}

struct TextCase {
    uint32_t word;
    uint32_t address;
    const char *text;
};

void expect_texts(const TextCase *begin, const TextCase *end) {
    for (const TextCase *c = begin; c != end; ++c)
        EXPECT_EQ(ossia(c->word, c->address), c->text) << std::hex << c->word;
}

TEST(OssiaDisasm, TextOfEveryClass) {
    const TextCase cases[] = {
        // 0: destination X1.l, A of field 4 and h 0, B of field 13 and h 1, D 9.
        {B(30) | B(27) | F(22, 19, 5) | F(16, 12, 4) | B(10) | F(8, 4, 13) | 9, 0, "ADDN     X1.l,A2.l,X2.x,ASR #16"},
        // A form-0 immediate shifted by 16; destination kind 7 with the refill mark.
        {B(30) | F(29, 28, 3) | F(25, 23, 7) | B(22) | B(18) | B(17) | F(16, 12, 3) | B(11) | F(9, 8, 2) | 0x12, 0,
         "SBC      .l^,A1.x^,#0x00120000"},
        {B(29) | B(28) | B(27), 0, "RSB      A0.l,A0.l,A0.l"},
        {top(1, 1) | 7, 0, "CASC     A0.l,A0.l,A0.l,ASL #1"},
        {B(30) | B(26), 0, "SADD     A0.l,A0.l,A0.l"},
        {B(29) | B(28) | B(27) | B(26), 0, "SRSB     A0.l,A0.l,A0.l"},
        {B(28) | B(27) | B(26), 0, "SMUL     A0.l,A0.l,A0.l"},
        // 5: A and B with h 0 from their operand codes, accumulator of bits 18 and 10.
        {top(4, 3) | B(24) | F(22, 19, 15) | B(18) | F(16, 12, 3) | B(10) | F(8, 4, 5), 0, "SMULS    Z3,A1.h,A2.h,A3"},
        {top(4, 0) | B(11) | F(9, 4, 0x2A) | 9, 0, "MULA     A0.l,A0.l,#0x0000002a,A0,ASR #16"},
        {top(5, 3), 0, "SMLDS    A0.l,A0.l,A0.l,A0"},
        // 7 and 8: the accumulator of bits 20-19.
        {B(29) | B(28) | F(20, 19, 2), 0, "SUBA     A2.l,A0.l,A0.l,A2"},
        {B(28) | B(26), 0, "SADDA    A0.l,A0.l,A0.l,A0"},
        {top(0, 3), 0, "EOR      A0.l,A0.l,A0.l"},
        {B(30) | B(28) | B(27) | B(26), 0, "MAX      A0.l,A0.l,A0.l"},
        {B(30) | B(27) | B(26), 0, "SABS     A0.l,A0.l"},
        {B(30) | B(29) | B(27) | B(26), 0, "CLB      A0.l,A0.l"},
        {top(2, 2) | B(11) | B(10) | F(9, 4, 5) | 3, 0, "ASR      A0.l,A0.l,#0x00000005,ASR #3"},
        // 14: form 2 sign-extended in full for an odd destination code, form 0 in 16 bits for an even one.
        {top(7, 0) | B(24) | F(22, 19, 4) | 0xFFFE, 0, "MOVN     X0,#0xfffffffe"},
        {top(7, 0) | F(22, 19, 4) | B(18) | F(9, 8, 1) | 0xAB, 0, "MOVN     X0.l,#0xab00"},
        {top(7, 0) | F(22, 19, 4) | B(18) | F(9, 8, 2) | 0xAB, 0, "MOVN     X0.l,#0x0000"},
        // 15 to 17: form 0 folds its upper half in, form 1 repeats the value.
        {F(27, 26, 1) | B(11) | F(9, 8, 2) | 0x34, 0, "SADDADD  A0.l,A0.l,#0x00340034"},
        {F(27, 26, 2) | B(11) | B(10) | F(9, 4, 0x3F) | 1, 0, "ADDSUB   A0.l,A0.l,#0x003f003f,ASR #1"},
        {B(29) | F(27, 26, 3), 0, "SSUBSUB  A0.l,A0.l,A0.l"},
        {B(30) | B(29) | B(28) | B(26), 0, "MINMIN   A0.l,A0.l,A0.l"},
        // 18 and 19: the condition of D; the fixed immediate sets D to 15.
        {top(3, 0) | B(11), 0, "SEL--    A0.l,A0.l,#0xdeadbeef"},
        {top(3, 0) | 9, 0, "SELEQ    A0.l,A0.l,A0.l"},
        {top(3, 3) | B(11) | B(10) | F(9, 4, 1) | 5, 0, "SELTFMI  A0.l,A0.l,#0x00010001"},
        {top(3, 2), 0, "SELTTAL  A0.l,A0.l,A0.l"},
        // 20: a branch back by two words.
        {top(7, 3) | B(25) | F(19, 4, 0xFFFE) | 9, 0x100, "BEQ      0x00f8"},
        {top(7, 3) | B(25) | F(19, 4, 0x7FFF) | 0, 0x100, "BAL      0x200fc"},
        // 21 and 22: count or operand A, the loop end, the rename field.
        {top(7, 2) | B(25) | F(24, 21, 1) | F(20, 8, 100) | 3, 0x1000, "REPEAT   #100,0x1010,User"},
        {top(7, 2) | B(25) | F(24, 21, 2) | F(20, 8, 1), 0, "REPEAT   #1,0x0004,X++ n8w8,Y++ n8w8"},
        {top(7, 2) | F(24, 21, 13) | B(17) | F(16, 12, 9), 0x2000, "REPEAT   X0.h^,0x2004,X++ n4w4,Y++ n4w4,Z++ n4w4"},
        {top(7, 2) | F(24, 21, 0), 0x2000, "REPEAT   A0.l,0x2004"},
        {top(7, 3) | B(25) | B(23), 0, "HALT     "},
        {top(7, 3) | B(25) | B(23) | B(22), 0, "BREAK    "},
        // 24 and 25: register lists in runs, the scale of D.
        {top(7, 3) | F(24, 22, 4) | F(19, 4, 0x13) | 7, 0, "OUTPUT   {A0-A1,X0},ASL #1"},
        {top(7, 3) | F(24, 22, 0) | F(19, 4, 0xFFFF), 0, "EMPTY    {A0-Z3}"},
        {top(7, 3) | F(24, 22, 1) | F(19, 4, 0x8421) | 2, 0, "ZERO     {A0,X1,Y2,Z3},ASR #2"},
        {top(7, 3) | F(24, 22, 7) | F(19, 4, 0x20), 0, "SOUTPUT  {X1}^"},
        {top(7, 3) | F(24, 22, 5), 0, "OUTPUT   {}^"},
        // 26: address-generator groups: steps, counts, the w of bit 7, a group of n 0 left out.
        {top(7, 3) | B(25) | B(24) | F(23, 16, 0x8A) | F(15, 8, 0x2B) | 0x01, 0, "RMOV     X++ n2w2,Y-3 n8w8,Z-- n4w2"},
        {top(7, 3) | B(25) | B(24) | F(15, 8, 0x11), 0, "RMOV     Y+2 n2w2"},
        {top(7, 3) | B(25) | B(24), 0, "RMOV     "},
    };
    expect_texts(std::begin(cases), std::end(cases));
}

TEST(OssiaDisasm, UndefinedWordsAndNames) {
    for (uint32_t word :
         {top(1, 2), top(3, 1), top(5, 0), top(6, 1), top(7, 1), top(7, 3) | F(24, 22, 2), top(7, 3) | F(24, 22, 3)})
        EXPECT_EQ(ossia(word), "Undefined") << std::hex << word;
}

TEST(OssiaDisasm, RenameFieldsWithoutAValue) {
    for (uint32_t field : {14u, 15u})
        EXPECT_EQ(ossia(top(7, 2) | B(25) | F(24, 21, field) | F(20, 8, 100) | 3, 0x1000),
                  "REPEAT   #100,0x1010,Rename " + std::to_string(field) + " ; ? Bad rename value");
}

TEST(OssiaDisasm, RefillChecks) {
    EXPECT_TRUE(Disasm_SameRegister(0x23, 0x23));
    EXPECT_FALSE(Disasm_SameRegister(0x23, 0x22));
    EXPECT_TRUE(Disasm_SameRegister(0x63, 0x22));  // the bank half joins both, and drops the half bit
    EXPECT_TRUE(Disasm_SameRegister(0x22, 0x63));
    EXPECT_FALSE(Disasm_SameRegister(0x21, 0x23));
    const uint32_t rsb = B(29) | B(28) | B(27);
    const TextCase cases[] = {
        {rsb | F(18, 12, 0x23) | F(10, 4, 0x23), 0, "RSB      A0.l,A1.h^,A1.h^ ; ? Refills register twice"},
        {rsb | F(18, 12, 0x23) | F(10, 4, 0x22), 0, "RSB      A0.l,A1.h^,A1.l^"},
        {rsb | F(22, 19, 3) | F(18, 12, 0x26), 0, "RSB      A3.l,A3.l^,A0.l ; ? Refills destination"},
        {rsb | F(22, 19, 3) | F(10, 4, 0x26), 0, "RSB      A3.l,A0.l,A3.l^ ; ? Refills destination"},
        // An immediate B never refills; bits 24 and 23 both set drop the destination and the check.
        {rsb | F(22, 19, 3) | B(11) | F(10, 4, 0x26), 0, "RSB      A3.l,A0.l,#0x00600000"},
        {rsb | B(24) | B(23) | F(22, 19, 3) | F(18, 12, 0x66), 0, "RSB      ,A3^,A0.l"},
        // Both checks at once, notes in order.
        {rsb | F(22, 19, 1) | B(23) | F(18, 12, 0x23) | F(10, 4, 0x23), 0,
         "RSB      A1.h,A1.h^,A1.h^ ; ? Refills destination, Refills register twice"},
    };
    expect_texts(std::begin(cases), std::end(cases));
}

TEST(OssiaDisasm, TextStaysInItsBuffer) {
    // A long text (every register list run and an accumulator) ends inside the buffer.
    char text[DISASM_BUFFER_SIZE + 16];
    std::memset(text, 'Z', sizeof text);
    Disasm_Ossia(top(7, 3) | F(24, 22, 4) | F(19, 4, 0x5555) | 7, 0, text);
    EXPECT_STREQ(text, "OUTPUT   {A0,A2,X0,X2,Y0,Y2,Z0,Z2},ASL #1");
    for (size_t i = DISASM_BUFFER_SIZE; i < sizeof text; ++i) EXPECT_EQ(text[i], 'Z');
}

// ---------------------------------------------------------------------------
// Coprocessor instructions, through the Zel disassembler.

class OssiaCoprocessor : public ::testing::Test {
  protected:
    void SetUp() override { Disasm_AddCoprocessor(Disasm_OssiaCoprocessor); }
    void TearDown() override { Disasm_RemoveCoprocessor(Disasm_OssiaCoprocessor); }
    static std::string zel(uint32_t word, uint32_t address = 0x8000) {
        char text[DISASM_BUFFER_SIZE];
        EXPECT_EQ(Disasm_Zel(word, address, text, nullptr, nullptr, 1), 4);
        return text;
    }
};

// Zel coprocessor words: data operation, register transfer, load/store.
constexpr uint32_t cdp(uint32_t cp, uint32_t op, uint32_t crn, uint32_t crd, uint32_t e, uint32_t crm,
                       uint32_t cond = 14) {
    return cond << 28 | 0x0E000000 | op << 20 | crn << 16 | crd << 12 | cp << 8 | e << 5 | crm;
}
constexpr uint32_t mrc(uint32_t cp, uint32_t f, uint32_t crn, uint32_t rd, uint32_t e, uint32_t crm = 0,
                       uint32_t cond = 14) {
    return cond << 28 | 0x0E000010 | f << 20 | crn << 16 | rd << 12 | cp << 8 | e << 5 | crm;
}
constexpr uint32_t ldc(uint32_t cp, uint32_t f, uint32_t rn, uint32_t crd, uint32_t offset, uint32_t cond = 14) {
    return cond << 28 | 0x0C000000 | (f & 0x1F) << 20 | rn << 16 | crd << 12 | cp << 8 | offset;
}

TEST_F(OssiaCoprocessor, DataOperations) {
    EXPECT_EQ(zel(cdp(8, 0, 0, 0, 0, 0)), "PSTATE   ");
    EXPECT_EQ(zel(cdp(9, 0, 0, 0, 1, 0)), "PENABLE  ");
    EXPECT_EQ(zel(cdp(8, 0, 0, 0, 2, 0)), "PDISABLE ");
    EXPECT_EQ(zel(cdp(8, 0, 0, 0, 3, 0)), "PRESET   ");
    EXPECT_EQ(zel(cdp(8, 3, 2, 1, 4, 5, 0)), "PHALTEQ   ; ? major opcode = 0x3, 0-3 = 0x5, 12-15 = 0x1, 16-19 = 0x2");
    EXPECT_EQ(zel(cdp(8, 0, 0, 0, 5, 0xB)), "PALIGN   {X,Z} ; ? Cannot specify 'A' in banklist");
    EXPECT_EQ(zel(cdp(8, 1, 0, 4, 5, 0xE)), "PALIGN   {X,Y,Z} ; ? major opcode = 0x1, 12-15 = 0x4");
    EXPECT_EQ(zel(cdp(8, 0, 0, 0, 6, 0)), "CDP      p8,0x0,c0,c0,c0,6 ; ? Undefined Ossia");
    EXPECT_EQ(zel(cdp(7, 0, 0, 0, 0, 0)), "CDP      p7,0x0,c0,c0,c0,0");
    EXPECT_EQ(zel(cdp(10, 0, 0, 0, 0, 0)), "CDP      p10,0x0,c0,c0,c0,0");
}

TEST_F(OssiaCoprocessor, RegisterTransfers) {
    EXPECT_EQ(zel(mrc(8, 0, 2, 3, 0)), "PRUN     r3");
    EXPECT_EQ(zel(mrc(8, 0, 2, 3, 1)), "PSTART   r3");
    EXPECT_EQ(zel(mrc(8, 0, 2, 3, 2)), "MPSR     PPC,r3 ; ? minor opcode");
    EXPECT_EQ(zel(mrc(8, 0, 2, 3, 3)), "r3");
    EXPECT_EQ(zel(mrc(8, 0, 0, 15, 0)), "MPSR     PID,pc");
    EXPECT_EQ(zel(mrc(8, 0, 1, 1, 4)), "MPSR     PPSR,r1");
    EXPECT_EQ(zel(mrc(9, 0, 5, 3, 0, 1)), "MPSR     S5,r3 ; ? Bad special register, Should be CP#8, 0-3 = 0x1");
    EXPECT_EQ(zel(mrc(8, 1, 15, 4, 0)), "MRPS     r4,S15");
    EXPECT_EQ(zel(mrc(9, 1, 0, 4, 0)), "MRPS     r4,PID ; ? Should be CP#8");
    EXPECT_EQ(zel(mrc(9, 2, 13, 0, 0, 0, 1)), "MPRNEW   Z1,r0");
    EXPECT_EQ(zel(mrc(8, 2, 4, 0, 0, 2)), "MPR      X0,r0 ; ? 0-3 = 0x2");
    EXPECT_EQ(zel(mrc(8, 3, 1, 0, 0)), "MRP      r0 ; ? 16-19 = 0x1");
    EXPECT_EQ(zel(mrc(9, 3, 0, 7, 0)), "MRP      r7 ; ? Should be CP#8");
    EXPECT_EQ(zel(mrc(8, 1, 0, 0, 1)), "MRC      p8,0x0,r0,c0,c0,1 ; ? Undefined Ossia");
    EXPECT_EQ(zel(mrc(8, 4, 0, 0, 0)), "MCR      p8,0x2,r0,c0,c0,0 ; ? Undefined Ossia");
}

TEST_F(OssiaCoprocessor, Coprocessor8Transfers) {
    EXPECT_EQ(zel(ldc(8, 24, 1, 0, 2)), "STP16    [r1,#8]");
    EXPECT_EQ(zel(ldc(8, 30, 1, 3, 2, 0)), "STPEQ32  [r1,#8]! ; ? 12-15 = 0x3");
    EXPECT_EQ(zel(ldc(8, 2, 1, 0, 2)), "STP16    [r1],#-8");
    EXPECT_EQ(zel(ldc(8, 29, 2, 5, 1)), "LDP32    X1,[r2,#4]");
    EXPECT_EQ(zel(ldc(8, 7, 2, 15, 1)), "LDP32    Z3,[r2],#-4");
    EXPECT_EQ(zel(ldc(8, 8, 4, 0, 3)), "SPMA16   r4,#12");
    EXPECT_EQ(zel(ldc(8, 22, 4, 0, 3)), "SPMD32   r4!,#12");
    EXPECT_EQ(zel(ldc(8, 9, 4, 14, 3)), "LPMA16   r4,{Z2-A0}");
    EXPECT_EQ(zel(ldc(8, 21, 4, 4, 4, 1)), "LPMNED32 r4,{X0-X3}");
    EXPECT_EQ(zel(ldc(8, 11, 4, 4, 0)), "LPMA16   r4!,{}");
    EXPECT_EQ(zel(ldc(8, 0, 0, 0, 0)), "STC      p8,c0,[r0],#-0 ; ? Undefined Ossia, Postindexed, Down, no WB");
    EXPECT_EQ(zel(ldc(8, 5, 0, 0, 0)), "LDCL     p8,c0,[r0],#-0 ; ? Undefined Ossia, Postindexed, Down, no WB");
}

TEST_F(OssiaCoprocessor, Coprocessor9Transfers) {
    EXPECT_EQ(zel(ldc(9, 25, 1, 0, 2)), "LDPU16   A,[r1,#8] ; ? 12-13 = 0x0, accumulator bank");
    EXPECT_EQ(zel(ldc(9, 27, 1, 9, 2)), "LDPU16   Y,[r1,#8]!");
    EXPECT_EQ(zel(ldc(9, 3, 1, 13, 2)), "LDPU16   Z,[r1],#-8");
    EXPECT_EQ(zel(ldc(9, 9, 3, 5, 1)), "LDP16U   X,[r3],{1}");
    EXPECT_EQ(zel(ldc(9, 9, 3, 0, 0)), "LPMA16   r3,A0.l,#0 ; ? count==0");
    EXPECT_EQ(zel(ldc(9, 11, 3, 14, 2)), "LPMA16   r3!,{Z0-Z1},#8 ; ? count<=wrap");
    EXPECT_EQ(zel(ldc(9, 11, 3, 14, 3)), "LPMA16   r3!,{Z0-Z1},#12");
    EXPECT_EQ(zel(ldc(9, 11, 3, 15, 4)), "LPMA16   r3!,{Z0-Z3},#16 ; ? count<=wrap");
    EXPECT_EQ(zel(ldc(9, 11, 3, 15, 8)), "LPMA16   r3!,{Z0-Z3},#32");
    EXPECT_EQ(zel(ldc(9, 23, 3, 9, 4)), "LPMD32   r3!,{Y0},#16");
    EXPECT_EQ(zel(ldc(9, 24, 0, 0, 0)), "STC      p9,c0,[r0,#0] ; ? Undefined Ossia");
}

TEST_F(OssiaCoprocessor, OthersAndRemoval) {
    char comment[DISASM_COMMENT_SIZE] = "";
    char text[DISASM_BUFFER_SIZE];
    Disasm_Begin(text, nullptr, nullptr);
    EXPECT_EQ(Disasm_OssiaCoprocessor(7, DISASM_CP_DATA, cdp(7, 0, 0, 0, 0, 0), 0, text, comment), nullptr);
    EXPECT_STREQ(comment, "");
    Disasm_RemoveCoprocessor(Disasm_OssiaCoprocessor);
    EXPECT_EQ(zel(mrc(8, 0, 2, 3, 0)), "MCR      p8,0x0,r3,c2,c0,0");
}

}  // namespace
