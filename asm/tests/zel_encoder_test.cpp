// Zel instructions: (statement, expected word) per operand class, through
// both passes of the line processors, and the refusals with their reports.
#include <gtest/gtest.h>

#include "encoder_fixture.h"
#include "symbols.h"

namespace {

using encoder_test::EncoderTest;

// Assembles short sources through the EncoderTest fixture and checks the machine words,
// relocations and report tags that come out. Single statements go through two table helpers:
// expect_words pairs a statement with its first word, and expect_refused pairs it with a tag that
// must be among the reports. Tests that need labels, several areas or changed settings call
// assemble themselves and compare reports() exactly. Settings in asm_state are made before
// assemble, and reset() separates one assembly from the next.
struct WordCase {
    const char *statement;
    uint32_t word;
};

struct RefusalCase {
    const char *statement;
    const char *tag;
};

class ZelEncoderTest : public EncoderTest {
  protected:
    // Only the first word is compared, and warnings pass unnoticed; tests that care about a
    // warning compare reports() themselves. A failed ASSERT leaves this helper but not the test
    // that called it, so later tables still run.
    void expect_words(std::initializer_list<WordCase> cases) {
        for (const WordCase &c : cases) {
            // The leading space keeps the mnemonic out of the first column, where a label would
            // stand.
            auto out = assemble(std::string(" ") + c.statement);
            ASSERT_TRUE(out.ok) << c.statement << ": " << testing::PrintToString(reports());
            ASSERT_GE(out.bytes.size(), 4u) << c.statement;
            EXPECT_EQ(out.word(0), c.word) << c.statement << std::hex << " got 0x" << out.word(0);
            reset();
        }
    }
    // The tag must be among the reports but need not be the only one.
    void expect_refused(std::initializer_list<RefusalCase> cases) {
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

TEST_F(ZelEncoderTest, DataProcessing) {
    // LSR #32 and ASR #32 are stored with a shift amount of 0, since five bits cannot hold 32. ROR
    // with amount 0 means RRX, hence 0x061. ROR #31 gives 31 << 7 = 0xF80, plus 0x60 for ROR and 1
    // for r1, which is 0xFE1. CMPP puts 15 in the destination field.
    expect_words({
        {"MOV r0, r1", 0xE1A00001},
        {"MOVS r0, r1", 0xE1B00001},
        {"mvns r1, r2", 0xE1F01002},
        {"ADD r0, r1, r2", 0xE0810002},
        {"ADDEQS r3, r4, #1", 0x02943001},
        {"RSB r0, r0, #0", 0xE2600000},
        {"TST r0, #1", 0xE3100001},
        {"CMPP r0, r1", 0xE150F001},
        {"ADD r0, r1, r2, LSL #3", 0xE0810182},
        {"ADD r0, r1, r2, lsr r3", 0xE0810332},
        {"MOV r0, r1, RRX", 0xE1A00061},
        {"MOV r0, r1, LSR #32", 0xE1A00021},
        {"MOV r0, r1, ASR #32", 0xE1A00041},
        {"MOV r0, r1, LSL #0", 0xE1A00001},
        {"MOV r0, r1, ROR #31", 0xE1A00FE1},
        {"SUB sp, sp, #4", 0xE24DD004},
    });
}

TEST_F(ZelEncoderTest, ImmediateSearchAndOpcodeSwaps) {
    // An immediate is eight bits rotated right by twice a four-bit count: 0x104 is 0x41 rotated by
    // 30, so 0xF41. When the value has no such form, the opposite opcode may take it: MOV
    // 0xFFFFFFFF becomes MVN 0, AND becomes BIC with the inverted value, ADD -4 becomes SUB 4. ADC
    // pairs with SBC by inversion, so -2 turns into 1 and not 2. In the two-number form the second
    // number is the rotation itself, and 30 is stored as 15.
    expect_words({
        {"MOV r0, #0x104", 0xE3A00F41},
        {"MOV r0, #0xFF000000", 0xE3A004FF},
        {"MOV r0, #0xFFFFFFFF", 0xE3E00000},
        {"MVN r0, #0xFFFFFFFE", 0xE3A00001},
        {"AND r0, r0, #0xFFFFFF00", 0xE3C000FF},
        {"BIC r0, r0, #0xFFFFFF00", 0xE20000FF},
        {"ADD r0, r0, #-4", 0xE2400004},
        {"SUB r0, r0, #-4", 0xE2800004},
        {"ADC r0, r0, #-2", 0xE2C00001},
        {"CMP r0, #-1", 0xE3700001},
        {"CMN r0, #-1", 0xE3500001},
        {"MOV r0, #1, 2", 0xE3A00101},
        {"MOV r0, #255, 30", 0xE3A00FFF},
    });
    // 0x101 needs nine bits, and neither its inverse nor, for ORR, another opcode helps. An
    // explicit rotation must be even, and its constant must fit eight bits before rotation, so 256
    // fails although 256 alone could be encoded.
    expect_refused({
        {"MOV r0, #0x101", "errors_ImmValRange"},
        {"ORR r0, r0, #0x101", "errors_ImmValRange"},
        {"MOV r0, #1, 3", "errors_BadRot"},
        {"MOV r0, #256, 2", "errors_ImmValRange"},
    });
}

TEST_F(ZelEncoderTest, OperandRefusals) {
    // ROR #0 cannot be written as a rotation because that encoding is RRX. Shift names are taken
    // in all upper or all lower case, so Lsl is unknown.
    expect_refused({
        {"MOV r0, r1, ROR #0", "errors_ShiftOpt"},
        {"MOV r0, r1, LSL #32", "errors_ShiftOpt"},
        {"MOV r0, r1, Lsl #2", "errors_UnkShift"},
        {"MOV r0, r1, #2", "errors_BadShift"},
        {"ADD r0, r1", "errors_CommaMissing"},
        {"ADD r0, r16, r1", "errors_BadReg"},
        {"MOV #1, r0", "errors_UnexpectedChar|#"},
        {"MOV r0, r1, LSL r15", "p1line_p1line_res_pc_rs"},
    });
}

TEST_F(ZelEncoderTest, UnpredictableShiftsByArchitecture) {
    auto out = assemble(" ADD r0, r15, r1, LSL r2");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_regshift_pc_undef"});
    reset();
    // With unsafe set, the same operand mistake is reported under the same tag, but as a warning,
    // and the word is still produced.
    asm_state.unsafe = 1;
    out = assemble(" ADD r0, r15, r1, LSL r2");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.word(0), 0xE08F0211u);
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_regshift_pc_undef"});
    EXPECT_EQ(messages.back().severity, 2);  // a warning
}

TEST_F(ZelEncoderTest, CompareWithPcUnder32BitCallStandard) {
    // The report is a warning: pc stands in the first operand field as 0xF and the word is
    // complete.
    auto out = assemble(" TEQ pc, #0");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.word(0), 0xE33F0000u);
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_TSTP_warn"});
}

TEST_F(ZelEncoderTest, RegisterOnlyClasses) {
    // In the multiplies the destination sits in bits 16 to 19, not 12 to 15: MUL r0, r1, r2 has r2
    // in bits 8 to 11 and r1 at the bottom. The long forms put the first register, the low half,
    // in bits 12 to 15 and the second in 16 to 19. SWINE is SWI with condition NE, so its top
    // digit is 1.
    expect_words({
        {"MUL r0, r1, r2", 0xE0000291},
        {"MULS r0, r1, r2", 0xE0100291},
        {"MLA r0, r1, r2, r3", 0xE0203291},
        {"UMULL r0, r1, r2, r3", 0xE0810392},
        {"SMLALS r4, r5, r6, r7", 0xE0F54796},
        {"SMULBB r0, r1, r2", 0xE1600281},
        {"SMLATB r0, r1, r2, r3", 0xE10032A1},
        {"SMLALTT r0, r1, r2, r3", 0xE14103E2},
        {"SWP r0, r1, [r2]", 0xE1020091},
        {"SWPB r0, r1, [r2]", 0xE1420091},
        {"QADD r0, r1, r2", 0xE1010052},
        {"QDADD r0, r1, r2", 0xE1420051},
        {"BX lr", 0xE12FFF1E},
        {"CLZ r0, r1", 0xE1600011},
        {"NOP", 0xE1A00000},
        {"SWI 0x123456", 0xEF123456},
        {"SWINE 1", 0x1F000001},
    });
    // 0x1000000 is the first SWI number that does not fit 24 bits.
    expect_refused({
        {"MUL r0, r0, r1", "p1line_p1line_undef_rd_rm"},
        {"UMULL r0, r1, r2, pc", "p1line_longmul_r15_operand"},
        {"SWP r0, r1, r2", "errors_MissBra"},
        {"SWP r0, r1, [r2", "errors_MissSqKet"},
        {"SWI 0x1000000", "errors_ImmValRange"},
    });
}

// With features 0 the instructions are reported as incompatible but still assembled. With 0x3FF
// that report is gone, so the operand warning must stand alone in the exact comparison.
TEST_F(ZelEncoderTest, WarningsOfRegisterClasses) {
    struct Warned {
        const char *statement;
        uint32_t features;
        std::vector<std::string> tags;
    };
    const Warned cases[] = {
        {"SMULBB r0, r1, r2", 0, {"errors_incompatibleinstrs"}},
        {"CLZ r0, r1", 0, {"errors_incompatibleinstrs"}},
        {"QADD r0, r1, r2", 0, {"errors_incompatibleinstrs"}},
        {"UMULL r0, r1, r2, r3", 0, {"errors_incompatibleinstrs"}},
        {"MUL pc, r1, r2", 0x3FF, {"p1line_p1line_useless_2"}},
        {"MLA r0, r1, r2, pc", 0x3FF, {"p1line_p1line_dubious"}},
        {"UMULL r0, r0, r2, r3", 0x3FF, {"p1line_longmul_undef_rdlo_rdhi_rm"}},
        {"SWP pc, r1, [r2]", 0x3FF, {"p1line_p1line_pc_src_warn"}},
        {"SWP r0, r1, [pc]", 0x3FF, {"p1line_p1line_undef_swp"}},
        {"SWINV 0", 0x3FF, {"p1line_p1line_res_instr"}},
    };
    for (const Warned &c : cases) {
        asm_state.processor.features = c.features;
        auto out = assemble(std::string(" ") + c.statement);
        EXPECT_TRUE(out.ok) << c.statement;
        EXPECT_EQ(reports(), c.tags) << c.statement;
        reset();
    }
    reset();
    asm_state.unsafe = 1;
    // The same statement is refused in RegisterOnlyClasses; with unsafe set it assembles, r0 being
    // both destination and first factor.
    auto out = assemble(" MUL r0, r0, r1");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.word(0), 0xE0000190u);
}

TEST_F(ZelEncoderTest, StatusRegisterTransfers) {
    // The letters after the underscore set a four-bit mask in bits 16 to 19: c is 1, f is 8, fsxc
    // is 15. Their order does not matter, and no suffix means the same as fc, mask 9. 0xF0000000
    // is 0x0F rotated right by 4, so the immediate field is 0x20F.
    expect_words({
        {"MRS r0, CPSR", 0xE10F0000},
        {"MRS r3, spsr", 0xE14F3000},
        {"MSR CPSR_f, #0xF0000000", 0xE328F20F},
        {"MSR CPSR_c, r0", 0xE121F000},
        {"MSR SPSR_fsxc, r1", 0xE16FF001},
        {"MSR CPSR_cf, r2", 0xE129F002},
        {"MSR CPSR_fc, r2", 0xE129F002},
        {"MSR CPSR, r2", 0xE129F002},
    });
    // The field letters must be in lower case, although the register name itself is accepted in
    // either case.
    expect_refused({
        {"MSR CPSR_FC, r0", "expr_psr_badfield"},
        {"MRS r0, CPSR_f", "expr_mrs_does_not_select_fields"},
        {"MRS r0, XPSR", "errors_BadCPSRorSPSR"},
        {"MSR CPSR_f, #0x101", "errors_ImmValRange"},
    });
    // Three warnings in source order, one for each statement. The tag for MRS is the one that
    // refuses CPSR_f above, but CPSR_all only draws a warning.
    auto out = assemble(" MSR CPSR, #0x1F\n MSR CPSR_c, #0x1F\n MRS r0, CPSR_all");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(reports(), (std::vector<std::string>{"expr_psr_deprecated", "p1line_p1line_8bit_warn",
                                                   "expr_mrs_does_not_select_fields"}));
    reset();
    asm_state.pcs_32bit = 0;
    out = assemble(" MRS r0, CPSR");
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_bad_MRS"});
}

TEST_F(ZelEncoderTest, RegisterNamesAreSymbols) {
    // Selects the procedure call names: a1 is r0, v1 is r4 and SB is r9.
    asm_state.pcs_selected = 1;
    auto out = assemble(" MOV a1, v1\n MOV R0, SB");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.word(0), 0xE1A00004u);
    EXPECT_EQ(out.word(4), 0xE1A00009u);
}

TEST_F(ZelEncoderTest, RegisterNamesOfRnAndTheirClasses) {
    // Names RN gives: a short one and a long one (beyond the table of
    // register names), each read as the register it names.
    sym_define_register("acc", SYM_RCLASS_INT, 3);
    sym_define_register("long_register_name", SYM_RCLASS_INT, 4);
    sym_define_register("fpr", SYM_RCLASS_FP, 1);
    auto out = assemble(" MOV acc, long_register_name\n ADD acc, acc, acc");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.word(0), 0xE1A03004u);
    EXPECT_EQ(out.word(4), 0xE0833003u);
    // Names are exact: another case or another class is no integer register.
    for (const char *name : {"Sp", "ACC", "fpr", "r16", "f1"}) {
        reset();
        // The names are defined again for every round, so that ACC fails by its case and fpr by
        // its class, not because nothing was defined.
        sym_define_register("acc", SYM_RCLASS_INT, 3);
        sym_define_register("fpr", SYM_RCLASS_FP, 1);
        out = assemble(std::string(" MOV r0, ") + name);
        EXPECT_FALSE(out.ok) << name;
        EXPECT_EQ(reports(), std::vector<std::string>{"errors_BadReg"}) << name;
    }
}

TEST_F(ZelEncoderTest, SingleTransfers) {
    // The sign of an offset goes into a separate up bit, so #-4 stores 4 with that bit clear.
    // Halfword and signed transfers split an eight-bit offset into two nibbles: 255 gives the F on
    // each side of B in 0xFBF. LDRT is encoded as post-indexed even when no offset is written. A
    // literal that fits a MOV or MVN becomes that instruction and needs no pool word.
    expect_words({
        {"LDR r0, [r1]", 0xE5910000},        {"LDR r0, [r1, #4]", 0xE5910004},
        {"LDR r0, [r1, #-4]", 0xE5110004},   {"LDR r0, [r1, #4]!", 0xE5B10004},
        {"LDR r0, [r1], #4", 0xE4910004},    {"LDR r0, [r1], #-4", 0xE4110004},
        {"STR r0, [r1, r2]", 0xE7810002},    {"LDR r0, [r1, -r2, LSL #2]", 0xE7110102},
        {"LDR r0, [r1], +r2", 0xE6910002},   {"LDRB r0, [r1]", 0xE5D10000},
        {"STRNEB r0, [r1, #1]", 0x15C10001}, {"LDRH r0, [r1, #-255]", 0xE1510FBF},
        {"LDRH r0, [r1]", 0xE1D100B0},       {"STRH r0, [r1, r2]", 0xE18100B2},
        {"LDRSB r0, [r1, #1]", 0xE1D100D1},  {"LDRSH r0, [r1], #2", 0xE0D100F2},
        {"LDRT r0, [r1]", 0xE4B10000},       {"LDR r0, =0xFF000000", 0xE3A004FF},
        {"LDR r0, =0xFFFFFF00", 0xE3E000FF}, {"LDRB r0, =5", 0xE3A00005},
    });
    // The offsets are the first ones out of range: 256 for the eight bits of a halfword transfer,
    // 4096 for the twelve bits of a word. LDRB takes a literal only if it fits a byte.
    expect_refused({
        {"LDRB r0, =300", "LDRB_Lit_OOR"},
        {"LDRH r0, =5", "HWord_Lit_NS"},
        {"LDRH r0, [r1, #256]", "errors_DatOff"},
        {"LDR r0, [r1, #4096]", "errors_DatOff"},
        {"LDR r0, [r1], r1", "p1line_p1line_res_rm_rn"},
        {"LDR r0, [r1, pc]", "p1line_p1line_undef_off_pc"},
        {"LDR r0, [r0, #4]!", "p1line_p1line_undef_dest_wb"},
        {"LDR r0, [pc, #4]!", "p1line_p1line_undef_pc_wb"},
        {"LDRT r0, [r1, #4]", "errors_BadTrans"},
        {"LDRB pc, [r1]", "p1line_p1line_pc_not_word"},
        {"LDR r0, [r1, #4", "errors_MissSqKet"},
        {"LDR pc, [pc, #2]", "p1line_p1line_UnalignedPCDataXfer"},
    });
}

TEST_F(ZelEncoderTest, PcRelativeTransfersAndLiterals) {
    auto out = assemble(" LDR r0, here\nhere NOP\n STR r1, here");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // The program counter reads as the instruction's address plus 8. here is at 4, so the load at
    // 0 stores 4 - 8 = -4, and the store at 8 has 4 - 16 = -12.
    EXPECT_EQ(out.word(0), 0xE51F0004u);
    EXPECT_EQ(out.word(8), 0xE50F100Cu);

    reset();
    out = assemble(" LDR r0, =0x12345678\n LDR r1, =0x12345678");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    ASSERT_EQ(out.bytes.size(), 12u);  // one shared pool word
    // The pool word is at 8: 8 - 8 = 0 from the first load and 8 - 12 = -4 from the second.
    EXPECT_EQ(out.word(0), 0xE59F0000u);
    EXPECT_EQ(out.word(4), 0xE51F1004u);
    EXPECT_EQ(out.word(8), 0x12345678u);
}

TEST_F(ZelEncoderTest, BlockTransfers) {
    // The register list is a mask with one bit for each register: r4 to r6 give 0x0070 and lr
    // 0x4000. STMFD is the decrement-before store and LDMFD the increment-after load, so that they
    // match as push and pop.
    expect_words({
        {"LDMIA r0!, {r1-r3}", 0xE8B0000E},
        {"STMFD sp!, {r4-r6, lr}", 0xE92D4070},
        {"LDMFD sp!, {r4, pc}^", 0xE8FD8010},
        {"STMIA r0!, {r0-r3}", 0xE8A0000F},
        {"LDMEQDB r2, {r0}", 0x09120001},
    });
    struct Warned {
        const char *statement;
        const char *tag;
    };
    // In the first case r1 is written back and stored too, but r0 comes before it in the list. The
    // second loads the register that the write-back also changes.
    const Warned cases[] = {
        {"STMIA r1!, {r0-r3}", "p1line_p1line_stm_base_in_list"},
        {"LDMIA r1!, {r1, r2}", "p1line_p1line_ldm_base_in_list"},
        {"LDMIA r0!, {r1}^", "p1line_p1line_xfer_warn"},
        {"LDMIA pc, {r0}", "p1line_p1line_psr1_warn"},
    };
    for (const Warned &c : cases) {
        auto out = assemble(std::string(" ") + c.statement);
        EXPECT_TRUE(out.ok) << c.statement;
        EXPECT_EQ(reports(), std::vector<std::string>{c.tag}) << c.statement;
        reset();
    }
    expect_refused({{"LDMIA r0, r1", "errors_BadRegList"}, {"LDMIA r0 {r1}", "errors_CommaMissing"}});
}

TEST_F(ZelEncoderTest, SplitLdmsPutsANopBetweenNeighbours) {
    // The setting makes the assembler put a NOP between two neighbouring block transfers, which
    // turns four source instructions into five words.
    asm_state.splitldms = 2;
    auto out = assemble(" LDMIA r0, {r1}\n LDMIA r2, {r3}\nafter NOP\n B after");
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.bytes.size(), 20u);
    EXPECT_EQ(out.word(0), 0xE8900002u);
    EXPECT_EQ(out.word(4), 0xE1A00000u);
    EXPECT_EQ(out.word(8), 0xE8920008u);
    // after is at 12, so the branch holds (12 - 24) / 4 = -3. Had the label stayed at 8, it would
    // be -4.
    EXPECT_EQ(out.word(16), 0xEAFFFFFDu);  // the label moved with the NOP
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_splitldms"});
}

TEST_F(ZelEncoderTest, Branches) {
    auto out = assemble(" B here\nhere NOP\n BL here\n BLNE 0x0");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // Branches count in words from the address plus 8: (4 - 8) / 4 = -1, and for the BL at 8, (4 -
    // 16) / 4 = -3.
    EXPECT_EQ(out.word(0), 0xEAFFFFFFu);
    EXPECT_EQ(out.word(8), 0xEBFFFFFDu);

    reset();
    out = assemble(" IMPORT ext\n BL ext\n B ext+8");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // An imported symbol counts as address 0, and the relocation supplies the rest. The BL at 0
    // holds (0 - 8) / 4 = -2; ext+8 from address 4 gives (8 - 12) / 4 = -1.
    EXPECT_EQ(out.word(0), 0xEBFFFFFEu);
    EXPECT_EQ(out.word(4), 0xEAFFFFFFu);
    ASSERT_EQ(out.relocations.size(), 2u);
    EXPECT_EQ(out.relocations[0], (std::pair<uint32_t, uint32_t>(0, 0x8F000001)));
    EXPECT_EQ(out.relocations[1], (std::pair<uint32_t, uint32_t>(4, 0x8F000001)));

    reset();
    out = assemble(" AREA A\n NOP\n BL far\n AREA B\nfar NOP");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // far has offset 0 in its own area, so the field is (0 - 12) / 4 = -3. The relocation word
    // names area B by index and not a symbol.
    EXPECT_EQ(out.word(4), 0xEBFFFFFDu);
    ASSERT_EQ(out.relocations.size(), 1u);
    EXPECT_EQ(out.relocations[0], (std::pair<uint32_t, uint32_t>(4, 0x87000001)));

    reset();
    out = assemble(" AREA Abs, ABS\n B 0x2000004\n BL 0x8");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // The farthest forward branch: (0x2000004 - 8) / 4 = 0x7FFFFF, the largest signed 24-bit
    // value. One word further is refused below.
    EXPECT_EQ(out.word(0), 0xEA7FFFFFu);
    EXPECT_EQ(out.word(4), 0xEBFFFFFFu);

    expect_refused({
        {" AREA Abs, ABS\n B 0x2000008", "errors_BrOff"},
        {" AREA Abs, ABS\n B 0x6", "p2line_p2line_B_unalign"},
        {" BLX here\nhere NOP", "errors_blx_zel"},
        {" BLXEQ here\nhere NOP", "errors_blxcond"},
    });
    // The register form of BLX is accepted, with or without a condition, while the label forms
    // above are refused.
    expect_words({{"BLX r3", 0xE12FFF33}, {"BLXNE lr", 0x112FFF3E}});
}

TEST_F(ZelEncoderTest, AddressOfALabel) {
    auto out = assemble(" ADR r0, here\n NOP\nhere NOP\n ADRNE r1, here");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // ADR becomes an ADD to or a SUB from the program counter, by the sign of the distance: 8 - 8
    // = 0 here, and 8 - 20 = -12 for the ADRNE at 12.
    EXPECT_EQ(out.word(0), 0xE28F0000u);
    EXPECT_EQ(out.word(12), 0x124F100Cu);

    // 0x1004 ahead: one ADD cannot reach, two can.
    std::string nops;
    for (int i = 0; i < 1023; ++i) nops += " NOP\n";
    reset();
    out = assemble(" ADRL r0, here\n" + nops + "here NOP");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // The label is 0x1004 - 8 = 0xFFC from the program counter. The first ADD brings 0xC00 and the
    // second 0x3FC.
    EXPECT_EQ(out.word(0), 0xE28F0B03u);
    EXPECT_EQ(out.word(4), 0xE2800FFFu);
    reset();
    // The extra NOP makes up for the word that ADR is shorter than ADRL, so the distance is again
    // 0xFFC. That spans ten bits, too many for one immediate.
    out = assemble(" ADR r0, here\n NOP\n" + nops + "here NOP");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(reports(), std::vector<std::string>{"errors_ImmValRange"});

    // 0x1234 behind the program counter.
    std::string behind;
    for (int i = 0; i < 1162; ++i) behind += " NOP\n";
    reset();
    out = assemble("here NOP\n" + behind + " ADRL r0, here");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // The ADRL stands after 1163 words, at 0x122C, where the program counter reads 0x1234. The two
    // SUBs take away 0x1000 and then 0x234.
    EXPECT_EQ(out.word(0x122C), 0xE24F0A01u);
    EXPECT_EQ(out.word(0x1230), 0xE2400F8Du);

    reset();
    out = assemble(" IMPORT ext\n ADR r0, ext");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    // The symbol counts as 0, so the field holds 0 - 8, and the relocation must add the real
    // address. The report is only a warning.
    EXPECT_EQ(out.word(0), 0xE24F0008u);
    EXPECT_EQ(out.relocations, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xAF000001}}));
    EXPECT_EQ(reports(), std::vector<std::string>{"p2zel_external_adr"});

    // The second instruction builds on the result of the first. With pc as the target, the first
    // would already jump away.
    expect_refused({{"ADRL pc, 0", "errors_BadADRL"}});
}

TEST_F(ZelEncoderTest, Coprocessor) {
    // Offsets are stored in words: #-8 gives 2 with the up bit clear, #4 gives 1. A number in
    // braces is an option and is stored as it stands, here 5. The last operand of MCR and MRC may
    // be left out and then counts as 0.
    expect_words({
        {"LDC p1, c2, [r3]", 0xED932100},
        {"LDC p1, c2, [r3, #-8]!", 0xED332102},
        {"STCL p2, c0, [r1], #4", 0xECE10201},
        {"LDC p1, c2, [r3], {5}", 0xEC932105},
        {"CDP p1, 2, c3, c4, c5, 6", 0xEE2431C5},
        {"MCR p15, 0, r0, c1, c0, 0", 0xEE010F10},
        {"MRC p15, 0, r1, c0, c0", 0xEE101F10},
    });
    // An offset must be a multiple of 4 and at most 1020, since 1024 / 4 no longer fits eight
    // bits. The first opcode has four bits in CDP but three in MCR, so 16 and 8 are the first
    // values refused.
    expect_refused({
        {"CDP p1, 16, c0, c0, c0", "errors_CPOpRange"},
        {"MCR p1, 8, r0, c0, c0", "errors_CPOpRange"},
        {"LDC p1, c2, [r3, #1024]", "errors_DatOff"},
        {"LDC p1, c2, [r3, #2]", "errors_DatOff"},
        {"LDC p1, c2, [r3], 4", "errors_HashMissing"},
        {"LDC p1, c2, [r3, 4]", "errors_HashMissing"},
        {"LDC p1, c2, [r3], {4", "errors_KetMiss"},
        {"LDC r1, c2, [r3]", "errors_BadReg"},
        {"MCR p15, 0, pc, c1, c0", "p1line_p1line_psr2_warn"},
    });
}

}  // namespace
