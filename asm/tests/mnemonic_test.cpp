// Mnemonic recognition: every vocabulary with its condition and suffix rules.
#include <gtest/gtest.h>

#include <cstring>

#include "asm_fixture.h"
#include "opcodes.h"

namespace {

// Checks the mnemonic lookups against tables of expected results. A row gives a text with the
// status, class, opcode and row flags it must produce, and MnemonicTest::expect passes the text to
// whichever lookup the test names. The vocabularies accepted depend on asm_state.processor and
// fp_allowed, so tests set these fields before the lookups they affect. Status 0 means not
// recognised, 1 accepted, and 2 recognised although its feature is absent.
struct Case {
    const char *text;
    int status;
    int op_class;
    uint32_t opcode;
    uint32_t flags = 0;
};

class MnemonicTest : public AsmTest {
  protected:
    void SetUp() override {
        AsmTest::SetUp();
        opcode_init();
        // Sets the ten low feature bits, so a test starts with them on and clears them itself when
        // it needs a processor without them.
        asm_state.processor.features = 0x3FF;
    }
    // The lookup is a parameter so that the Zel, Quill and state-dependent lookups share one
    // check.
    void expect(const Case &c, int (*lookup)(size_t, const char *, int *, uint32_t *, uint32_t *)) {
        int cls = -1;
        // Starts from values the rows do not expect for class and flags: a lookup that forgot to
        // write flags would leave ~0 and fail against the usual 0.
        uint32_t op = 0, flags = ~0u;
        const int status = lookup(std::strlen(c.text), c.text, &cls, &op, &flags);
        EXPECT_EQ(status, c.status) << c.text;
        // For a rejected text the outputs are not compared, so the zeros in such rows are mere
        // fillers. If just one status is 0, the comparison above has already failed.
        if (status && c.status) {
            EXPECT_EQ(cls, c.op_class) << c.text;
            EXPECT_EQ(op, c.opcode) << c.text << std::hex << " got 0x" << op;
            EXPECT_EQ(flags, c.flags) << c.text;
        }
    }
};

TEST_F(MnemonicTest, ZelConditionsAndSuffixes) {
    // The condition fills the top four bits and comes before the suffix: MOVEQS is 0x01A00000 with
    // the S bit 0x00100000, giving 0x01B00000, while MOVSEQ is refused. Several rows pin down
    // ambiguous splits: BLE is B with LE, but BLEQ is BL with EQ; LDRHS is LDR with HS, but LDRH
    // is the halfword load.
    const Case cases[] = {
        {"ADD", 1, OPC_DATA, 0xE0800000},
        {"ADDS", 1, OPC_DATA, 0xE0900000},
        {"MOVEQS", 1, OPC_DATA, 0x01B00000},
        {"MOVSEQ", 0, 0, 0},
        {"CMPP", 1, OPC_DATA, 0xE150F000},
        {"CMPS", 1, OPC_DATA, 0xE1500000},
        {"TEQNEP", 1, OPC_DATA, 0x1130F000},
        {"BLE", 1, OPC_BRANCH, 0xDA000000},
        {"BLS", 1, OPC_BRANCH, 0x9A000000},
        {"BLT", 1, OPC_BRANCH, 0xBA000000},
        {"BLO", 1, OPC_BRANCH, 0x3A000000},
        {"BLEQ", 1, OPC_BRANCH, 0x0B000000},
        {"BL", 1, OPC_BRANCH, 0xEB000000},
        {"BLX", 1, OPC_BLX, 0xE12FFF30},
        {"BXNE", 1, OPC_BX, 0x112FFF10},
        {"LDM", 0, 0, 0},
        {"STM", 0, 0, 0},
        {"LDS", 0, 0, 0},
        {"LDMFD", 1, OPC_BLOCK, 0xE8900000},
        {"STMFD", 1, OPC_BLOCK, 0xE9000000},
        {"LDMEQIB", 1, OPC_BLOCK, 0x09900000},
        {"STMED", 1, OPC_BLOCK, 0xE8000000},
        {"LDMXX", 0, 0, 0},
        {"NOP", 1, OPC_NOP, 0xE1A00000},
        {"NOPEQ", 0, 0, 0},
        {"LDREQB", 1, OPC_TRANSFER, 0x04500000},
        {"LDRHS", 1, OPC_TRANSFER, 0x24100000},
        {"LDRH", 1, OPC_TRANSFER, 0xE01000B0},
        {"STRH", 1, OPC_TRANSFER, 0xE00000B0},
        {"LDRSB", 1, OPC_TRANSFER, 0xE01000D0},
        {"LDRSH", 1, OPC_TRANSFER, 0xE01000F0},
        {"LDSH", 1, OPC_TRANSFER, 0xE01000F0},
        {"LDSB", 1, OPC_TRANSFER, 0xE01000D0},
        {"LDRT", 1, OPC_TRANSFER, 0xE4300000},
        {"LDRBT", 1, OPC_TRANSFER, 0xE4700000},
        {"STRBT", 1, OPC_TRANSFER, 0xE4600000},
        {"STRSB", 0, 0, 0},
        {"ADRL", 1, OPC_ADRL, 0xE20F0000},
        {"ADRNEL", 1, OPC_ADRL, 0x120F0000},
        {"LEA", 1, OPC_ADR, 0xE2000000},
        {"LDCL", 1, OPC_CP_TRANSFER, 0xEC500000},
        {"MULS", 1, OPC_MUL, 0xE0100090},
        {"QML", 1, OPC_MUL, 0xE0000090},
        {"UMLALS", 1, OPC_UMLAL, 0xE0B00090},
        {"SWPB", 1, OPC_SWP, 0xE1400090},
        {"SMLALBT", 1, OPC_SMLAL_HALF, 0xE14000C0},
        {"SMLAL", 1, OPC_SMLAL, 0xE0E00090},
        {"QDSUBGT", 1, OPC_QDADD, 0xC1600050},
        {"MSR", 1, OPC_PSR, 0xE1200000},
        {"SWINV", 1, OPC_SWI, 0xFF000000},
        {"ADDEQX", 0, 0, 0},
        {"ADDEQSX", 0, 0, 0},
    };
    for (const Case &c : cases) expect(c, zel_mnemonic_lookup);
}

TEST_F(MnemonicTest, HalfwordTransfersNeedTheFeature) {
    asm_state.processor.features = 0;
    // Status 2 still fills in class and opcode, and expect compares them. LDRB is a byte load
    // without sign extension, so it keeps status 1 even with no feature bits.
    const Case cases[] = {
        {"LDRH", 2, OPC_TRANSFER, 0xE01000B0},
        {"LDRSB", 2, OPC_TRANSFER, 0xE01000D0},
        {"LDSB", 2, OPC_TRANSFER, 0xE01000D0},
        {"LDRB", 1, OPC_TRANSFER, 0xE4500000},
    };
    for (const Case &c : cases) expect(c, zel_mnemonic_lookup);
}

TEST_F(MnemonicTest, Quill) {
    // An S on ADD changes nothing here, and BNE and BNEQ give the same opcode. The last column,
    // where present, holds the row flags for size and sign; elsewhere it defaults to 0.
    const Case cases[] = {
        {"ADD", 1, OPC_DATA, 0x1800},
        {"ADDS", 1, OPC_DATA, 0x1800},
        {"BXS", 1, OPC_DATA, 0x4700},
        {"BAL", 0, 0, 0},
        {"BNEQ", 1, OPC_BRANCH, 0xD100},
        {"BNE", 1, OPC_BRANCH, 0xD100},
        {"BL", 1, OPC_BRANCH, 0xF800},
        {"BLX", 1, OPC_BLX, 0xE800},
        {"LDRSH", 1, OPC_TRANSFER, 0x5E00, QUILL_ROW_HALF | QUILL_ROW_SIGNED},
        {"LDSB", 1, OPC_TRANSFER, 0x5600, QUILL_ROW_BYTE | QUILL_ROW_SIGNED},
        {"LDRB", 1, OPC_TRANSFER, 0x5C00, QUILL_ROW_BYTE},
        {"STRH", 1, OPC_TRANSFER, 0x5200, QUILL_ROW_HALF},
        {"LDR", 1, OPC_TRANSFER, 0x5800},
        {"PUSH", 1, OPC_PUSH_POP, 0xB400},
        {"LDA", 1, OPC_LDA, 0},
        {"LDRS", 0, 0, 0},
        {"MOVEQ", 0, 0, 0},
        {"LDMIA", 1, OPC_BLOCK, 0xC800},
    };
    for (const Case &c : cases) expect(c, quill_mnemonic_lookup);
}

TEST_F(MnemonicTest, GwyOnlyWithItsUnitAndWhileAllowed) {
    // Must run before fpu is set below, since the same text is accepted from then on.
    const Case off[] = {{"ADFS", 0, 0, 0}};
    for (const Case &c : off) expect(c, zel_state_lookup);
    asm_state.processor.fpu = 3;
    // Here the condition stands before precision and rounding, as in MUFEQEM. CMFEQ therefore
    // reads as CMF with EQ, and CMFEEQ as CMFE with EQ, which adds 0x00400000. In ADFDZ the D adds
    // 0x80 and the Z adds 0x60 to the 0xEE000100 of ADFS.
    const Case cases[] = {
        {"ADFS", 1, OPC_GWY_DYADIC, 0xEE000100},
        {"ADFDZ", 1, OPC_GWY_DYADIC, 0xEE0001E0},
        {"MUFEQEM", 1, OPC_GWY_DYADIC, 0x0E180140},
        {"MUF", 0, 0, 0},
        {"CMFEQ", 1, OPC_GWY_COMPARE, 0x0E90F110},
        {"CMFE", 1, OPC_GWY_COMPARE, 0xEED0F110},
        {"CMFEEQ", 1, OPC_GWY_COMPARE, 0x0ED0F110},
        {"CNFEQ", 1, OPC_GWY_COMPARE, 0x0EB0F110},
        {"LDFP", 1, OPC_GWY_TRANSFER, 0xEC508100},
        {"STFD", 1, OPC_GWY_TRANSFER, 0xEC008100},
        {"LDF", 0, 0, 0},
        {"FIXZ", 1, OPC_GWY_FIX, 0xEE100170},
        {"FIX", 1, OPC_GWY_FIX, 0xEE100110},
        {"FLTD", 1, OPC_GWY_FLT, 0xEE000190},
        {"WFS", 1, OPC_GWY_STATUS, 0xEE200110},
        {"LFMFD", 1, OPC_GWY_MULTIPLE_STACK, 0xEC900200},
        {"SFMFD", 1, OPC_GWY_MULTIPLE_STACK, 0xED000200},
        {"LFM", 1, OPC_GWY_MULTIPLE, 0xEC100200},
        {"URDE", 1, OPC_GWY_NORMALISE, 0xEEE88100},
    };
    for (const Case &c : cases) expect(c, zel_state_lookup);
    EXPECT_EQ(asm_state.fp_used, 1);

    messages.clear();
    asm_state.pass = 1;
    // The S precision leaves no trace in the opcode, which equals that of FIXZ above; what remains
    // of it is a single warning.
    expect({"FIXSZ", 1, OPC_GWY_FIX, 0xEE100170}, zel_state_lookup);
    EXPECT_EQ(texts(2), std::vector<std::string>{"warnings_FPFIXPrecision"});

    asm_state.fp_allowed = 0;  // after NOFP
    expect({"ADFS", 0, 0, 0}, zel_state_lookup);
}

TEST_F(MnemonicTest, Kuj) {
    asm_state.processor.fpu = 16;
    // In this vocabulary the condition follows the precision letter: FADDDEQ is FADDD with EQ, and
    // a further letter, as in FADDDEQS, is refused. ADFS is unknown while fpu is 16.
    const Case cases[] = {
        {"FADDD", 1, OPC_KUJ_ARITH, 0xEE300B00},
        {"FADDDEQ", 1, OPC_KUJ_ARITH, 0x0E300B00},
        {"FADDDX", 0, 0, 0},
        {"FADDDEQS", 0, 0, 0},
        {"FCMPEZD", 1, OPC_KUJ_COMPARE_ZERO, 0xEEB50BC0},
        {"FLDMDBS", 1, OPC_KUJ_MULTIPLE, 0xED300A00},
        {"FLDMD", 1, OPC_KUJ_MULTIPLE, 0xEC900B00},
        {"FMRX", 1, OPC_KUJ_FROM_SYSTEM, 0xEEF00A10},
        {"ADFS", 0, 0, 0},
    };
    for (const Case &c : cases) expect(c, zel_state_lookup);
}

TEST_F(MnemonicTest, ConditionLookup) {
    const char text[] = "HSLOXX";
    size_t p = 0;
    // A match moves p past the two letters, so the next call reads LO. XX matches nothing: the
    // result is COND_AL and p stays at 4.
    EXPECT_EQ(condition_lookup(&p, text), 0x20000000u);
    EXPECT_EQ(p, 2u);
    EXPECT_EQ(condition_lookup(&p, text), 0x30000000u);
    EXPECT_EQ(condition_lookup(&p, text), COND_AL);
    EXPECT_EQ(p, 4u);
    // The eighteen names take eighteen slots: no clash was reported.
    messages.clear();
    condition_table_init();
    EXPECT_TRUE(messages.empty());
}

TEST_F(MnemonicTest, FieldIsUpperCasedOnlyWithoutCapitals) {
    // mnemonic_lookup goes through the dispatch table, so an entry has to be installed before the
    // calls.
    asm_dispatch.zel_mnemonic_lookup = zel_state_lookup;
    int cls;
    uint32_t op, flags;
    EXPECT_EQ(mnemonic_lookup(3, "add", &cls, &op, &flags), 1);
    EXPECT_EQ(op, 0xE0800000u);
    EXPECT_EQ(mnemonic_lookup(3, "Add", &cls, &op, &flags), 0);
    EXPECT_EQ(mnemonic_lookup(3, "aDD", &cls, &op, &flags), 0);
}

TEST_F(MnemonicTest, TablesHoldTheirRows) {
    auto check = [](const opcode_row *rows, int count) {
        // The stored length must agree with the text, as a row edited in one place but not the
        // other would otherwise go unnoticed.
        for (int i = 0; i < count; ++i) EXPECT_EQ(rows[i].length, int32_t(std::strlen(rows[i].mnemonic)));
    };
    check(quill_opcode_table, QUILL_OPCODE_ROWS);
    check(zel_opcode_table, ZEL_OPCODE_ROWS);
    check(gwy_opcode_table, GWY_OPCODE_ROWS);
    check(kuj_opcode_table, KUJ_OPCODE_ROWS);
    // Starts at 1 because each row is compared with the one before it. The strict comparison also
    // rules out duplicate names in the Quill table.
    for (int i = 1; i < QUILL_OPCODE_ROWS; ++i)
        EXPECT_LT(std::strcmp(quill_opcode_table[i - 1].mnemonic, quill_opcode_table[i].mnemonic), 0);
    // The index finds the row of the base name, so a trailing S leads to the same row. A mere
    // beginning of a name, such as FAD, gives -1.
    EXPECT_EQ(zel_mnemonic_index(6, "SMULLS"), zel_mnemonic_index(5, "SMULL"));
    EXPECT_EQ(kuj_mnemonic_index(3, "FAD"), -1);
}

}  // namespace
