// Zel instructions: (statement, expected word) per operand class, through
// both passes of the line processors, and the refusals with their reports.
#include <gtest/gtest.h>

#include "encoder_fixture.h"

namespace {

using encoder_test::EncoderTest;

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
    void expect_words(std::initializer_list<WordCase> cases) {
        for (const WordCase &c : cases) {
            auto out = assemble(std::string(" ") + c.statement);
            ASSERT_TRUE(out.ok) << c.statement << ": " << testing::PrintToString(reports());
            ASSERT_GE(out.bytes.size(), 4u) << c.statement;
            EXPECT_EQ(out.word(0), c.word) << c.statement << std::hex << " got 0x" << out.word(0);
            reset();
        }
    }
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
    expect_refused({
        {"MOV r0, #0x101", "errors_ImmValRange"},
        {"ORR r0, r0, #0x101", "errors_ImmValRange"},
        {"MOV r0, #1, 3", "errors_BadRot"},
        {"MOV r0, #256, 2", "errors_ImmValRange"},
    });
}

TEST_F(ZelEncoderTest, OperandRefusals) {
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
    asm_state.unsafe = 1;
    out = assemble(" ADD r0, r15, r1, LSL r2");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.word(0), 0xE08F0211u);
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_regshift_pc_undef"});
    EXPECT_EQ(messages.back().severity, 2);  // a warning
}

TEST_F(ZelEncoderTest, CompareWithPcUnder32BitCallStandard) {
    auto out = assemble(" TEQ pc, #0");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.word(0), 0xE33F0000u);
    EXPECT_EQ(reports(), std::vector<std::string>{"p1line_p1line_TSTP_warn"});
}

TEST_F(ZelEncoderTest, RegisterOnlyClasses) {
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
    expect_refused({
        {"MUL r0, r0, r1", "p1line_p1line_undef_rd_rm"},
        {"UMULL r0, r1, r2, pc", "p1line_longmul_r15_operand"},
        {"SWP r0, r1, r2", "errors_MissBra"},
        {"SWP r0, r1, [r2", "errors_MissSqKet"},
        {"SWI 0x1000000", "errors_ImmValRange"},
    });
}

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
    auto out = assemble(" MUL r0, r0, r1");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.word(0), 0xE0000190u);
}

TEST_F(ZelEncoderTest, StatusRegisterTransfers) {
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
    expect_refused({
        {"MSR CPSR_FC, r0", "expr_psr_badfield"},
        {"MRS r0, CPSR_f", "expr_mrs_does_not_select_fields"},
        {"MRS r0, XPSR", "errors_BadCPSRorSPSR"},
        {"MSR CPSR_f, #0x101", "errors_ImmValRange"},
    });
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
    asm_state.pcs_selected = 1;
    auto out = assemble(" MOV a1, v1\n MOV R0, SB");
    ASSERT_TRUE(out.ok) << testing::PrintToString(reports());
    EXPECT_EQ(out.word(0), 0xE1A00004u);
    EXPECT_EQ(out.word(4), 0xE1A00009u);
}

}  // namespace
