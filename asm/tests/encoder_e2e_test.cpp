// The instruction encoders through the real zelasm: self-test sources whose
// statements carry their expected encodings, and the diagnostics of refused
// instructions with their catalogue texts.
#include <gtest/gtest.h>

#include "zelasm_e2e_fixture.h"

namespace {

// The tests field is the number of checked statements in the source file, so adding or removing
// one there means changing the count here.
struct SelfTestSource {
    const char *file;
    const char *cpu;
    int tests;
};

class EncoderE2E : public ZelasmE2E, public ::testing::WithParamInterface<SelfTestSource> {};

TEST_P(EncoderE2E, SelfTestSourcePasses) {
    const SelfTestSource &s = GetParam();
    const std::string source = std::string(ZEL_TEST_DATA) + "/" + s.file;
    RunResult r = run({"-selftest", "-cpu", s.cpu, source, "t.o"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Exit status 0 alone would not show that statements were skipped; the exact count does.
    EXPECT_NE(r.out.find("Self-test: " + std::to_string(s.tests) + " tests run, 0 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(exists("t.o"));
}

INSTANTIATE_TEST_SUITE_P(Sources, EncoderE2E,
                         ::testing::Values(SelfTestSource{"selftest_zel.s", "XENOPS", 38},
                                           SelfTestSource{"selftest_quill.s", "XENOPS", 18},
                                           SelfTestSource{"selftest_gwy.s", "SHRIKE", 6}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // extension is cut off: "selftest_zel.s" becomes "selftest_zel".
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST_F(ZelasmE2E, WrongEncodingFailsTheSelfTest) {
    // MOV r0, r1 encodes as 0xE1A00001; the expected word ends in 2, which would be r2, so this
    // single check has to fail.
    write("s.s",
          "        AREA c, CODE\n"
          "        MOV r0, r1 ;= 0xE1A00002\n"
          "        END\n");
    RunResult r = run({"-selftest", "s.s", "s.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Self-test: 1 tests run, 1 failed"), std::string::npos) << r.out;
}

TEST_F(ZelasmE2E, RefusedInstructionsReportTheirTexts) {
    struct Refused {
        const char *statement;
        const char *text;
    };
    // Each operand just misses its encoding: 0x101 is no rotated 8-bit value, LDRH offsets end at
    // 255, ROR #0 has no encoding of its own, and 5000 bytes put the pool beyond the 4095 that LDR
    // can reach.
    const Refused cases[] = {
        {"MOV r0, #0x101", "Value 257 out of range"},
        {"LDRH r0, [r1, #256]", "Data transfer offset out of range"},
        {"MOV r0, r1, ROR #0", "Shift option not allowed here"},
        {"LDR r0, =0x12345678\n        % 5000", "Literal pool too distant"},
    };
    for (const Refused &c : cases) {
        write("t.s", std::string("        AREA c, CODE\n        ") + c.statement + "\n        END\n");
        RunResult r = run({"-cpu", "XENOPS", "t.s", "t.o"});
        EXPECT_EQ(r.status, 1) << c.statement;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.statement << ": " << r.out;
        // A refused source must not leave an object file behind.
        EXPECT_FALSE(exists("t.o")) << c.statement;
    }
}

TEST_F(ZelasmE2E, LiteralPoolsAtLtorgAndAreaEnd) {
    auto o = assemble(
        "        AREA a, CODE\n"
        "        LDR r0, =0x11111111\n"
        "        LTORG\n"
        "        LDR r1, =0x22222222\n"
        "        LDR r2, =0x22222222\n"
        "        AREA b, CODE\n"
        "        LDR r3, =0x33333333\n"
        "        END\n");
    ASSERT_EQ(o.areas.size(), 2u);
    const auto &a = o.areas[0].contents;
    ASSERT_EQ(a.size(), 20u);  // one word, a pool, two loads sharing one word
    auto word = [](const std::vector<uint8_t> &b, size_t at) { return tev_test::word(b, at, false); };
    // The program counter reads as the instruction's address plus 8. At 0 that is 8, and minus 4
    // gives the pool word at 4. The load at 8 sees 16 with offset 0, the one at 12 sees 20 minus
    // 4, so both reach the word at 16.
    EXPECT_EQ(word(a, 0), 0xE51F0004u);
    EXPECT_EQ(word(a, 4), 0x11111111u);
    EXPECT_EQ(word(a, 8), 0xE59F1000u);
    EXPECT_EQ(word(a, 12), 0xE51F2004u);
    EXPECT_EQ(word(a, 16), 0x22222222u);
    // Area b has no LTORG; its pool is placed at the end of the area, right after the load.
    EXPECT_EQ(word(o.areas[1].contents, 4), 0x33333333u);
    std::vector<std::string> names;
    for (const auto &s : o.symbols)
        if (s.name.find("litpool") != std::string::npos) names.push_back(s.name);
    // Each pool has a start and an end symbol, and the numbering runs on across areas: 1 from
    // LTORG, 2 from the end of a, 3 from the end of b.
    EXPECT_EQ(names, (std::vector<std::string>{"x$litpool$1", "x$litpool_e$1", "x$litpool$2", "x$litpool_e$2",
                                               "x$litpool$3", "x$litpool_e$3"}));
}

}  // namespace
