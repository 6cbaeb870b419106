// The Zel module's register variables in the "#" image: plain,
// calling-standard and upper-case names on the live registers, the
// accessors of pc, psr, r15 and spsr, and f0 to f7 and fpsr.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbg/run/regfmt.h"
#include "dbg/tests/zel_fixture.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"

namespace {

// The helpers look a name up in the symbol table of the hash image and then use the general fetch,
// store and format calls, so each test covers the lookup and the register access together.
class RegisterVariables : public zeltest::ZelFixture {
  protected:
    // An unknown name records a failure but does not stop the test: s stays null and the zeroed
    // descriptor is returned.
    ValueDescriptor variable(const char *name) {
        ImageRecord *hash = state->root->hash_image;
        SymbolRecord *s = nullptr;
        ValueDescriptor d{};
        EXPECT_EQ(Dbg_FindBlockSymbol(hash, name, &Dbg_SymbolTableOf(hash)->root->block, &s), 0) << name;
        if (s) {
            EXPECT_EQ(Dbg_SymbolDescriptor(state, nullptr, s, &d), 0) << name;
        }
        return d;
    }
    // Gives only the first value word, which is enough for the integer registers; a double needs
    // the second word too.
    uint32_t read(const char *name) {
        const ValueDescriptor d = variable(name);
        ValueRecord v{};
        EXPECT_EQ(Dbg_FetchValue(state, &d, &v), 0) << name;
        return v.value[0];
    }
    int write(const char *name, uint32_t value) {
        const ValueDescriptor d = variable(name);
        ValueDescriptor source{};
        const ValueRecord v{Dbg_BaseTypeWord(BaseType_UnsignedInt), {value, 0, 0, 0}};
        Dbg_ValueToConstant(&source, &v);
        return Dbg_StoreValue(state, &d, &source);
    }
    std::string shown(const char *name) {
        ValueDescriptor d = variable(name);
        char text[256] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        EXPECT_EQ(Dbg_FormatValue(state, &d, nullptr, nullptr, nullptr, &b), 0);
        return text;
    }
};

TEST_F(RegisterVariables, NamesOnTheLiveRegisters) {
    // Each register gets a value that tells its number, so v7 and sl must both read 0x10A. The
    // loop stops before r15, which goes through an accessor.
    for (int n = 0; n < 15; ++n) set_reg(n, 0x100 + uint32_t(n));
    const struct {
        const char *name;
        int number;
    } rows[] = {{"r0", 0},  {"r7", 7},  {"r14", 14}, {"a1", 0},  {"a4", 3},  {"v1", 4},
                {"v7", 10}, {"sl", 10}, {"fp", 11},  {"ip", 12}, {"sp", 13}, {"lr", 14},
                {"R9", 9},  {"SP", 13}, {"LR", 14},  {"V6", 9},  {"A2", 1}};
    for (const auto &row : rows) EXPECT_EQ(read(row.name), 0x100u + uint32_t(row.number)) << row.name;
    ASSERT_EQ(write("sp", 0x7000), 0);
    // The store must have reached the target's current register bank by now, not just a cached
    // copy.
    EXPECT_EQ(fake.reg(QEVMode_Current, 13), 0x7000u);
    ImageRecord *hash = state->root->hash_image;
    SymbolRecord *s = nullptr;
    EXPECT_NE(Dbg_FindBlockSymbol(hash, "Sp", &Dbg_SymbolTableOf(hash)->root->block, &s), 0);  // exact names
}

TEST_F(RegisterVariables, AccessorsOfPcStatusAndSavedStatus) {
    at(0x8000, 0x60000013);
    EXPECT_EQ(read("pc"), 0x8000u);
    EXPECT_EQ(read("PC"), 0x8000u);
    EXPECT_EQ(read("psr"), 0x60000013u);
    EXPECT_EQ(read("cpsr"), 0x60000013u);
    EXPECT_EQ(shown("psr"), "%nZCvift_SVC32");
    // The mode bits of 0x60000013 are 0x13, so spsr has to pick slot 15 of that mode's bank.
    fake.reg(0x13, 15) = 0x10;  // the supervisor's saved status
    EXPECT_EQ(read("spsr"), 0x10u);
    EXPECT_EQ(shown("SPSR"), "%nzcvift_User32");
    // Starts from a state other than 4, so the change made by writing pc can be seen.
    state->program_state = 1;
    ASSERT_EQ(write("pc", 0x8100), 0);
    EXPECT_EQ(fake.pc, 0x8100u);
    EXPECT_EQ(state->program_state, 4);  // a moved pc
    EXPECT_EQ(read("pc"), 0x8100u);
    ASSERT_EQ(write("spsr", 0x1F), 0);
    EXPECT_EQ(fake.reg(0x13, 15), 0x1Fu);
    ASSERT_EQ(write("psr", 0x80000013u), 0);
    EXPECT_EQ(fake.cpsr, 0x80000013u);
    EXPECT_EQ(read("psr"), 0x80000013u);
}

TEST_F(RegisterVariables, R15CombinesPcAndStatus) {
    at(0x8000, 0x60000013);
    const uint32_t combined = read("r15");
    // The mask keeps bits 2 to 25, the address part. Z and C are set in 0x60000013, so the top
    // four bits read 6.
    EXPECT_EQ(combined & 0x03FFFFFCu, 0x8000u);
    EXPECT_EQ(combined >> 28, 6u);  // the flags ride in the top bits
    ASSERT_EQ(write("R15", 0x00009000), 0);
    EXPECT_EQ(fake.pc, 0x9000u);
    EXPECT_EQ(read("pc"), 0x9000u);  // read back into the cache
}

TEST_F(RegisterVariables, FloatingPointRegisters) {
    ASSERT_TRUE(m().fp_group);
    // f1 held as a double (type 1, then its two words) in the module's cache.
    const uint32_t f1_words[4] = {1, 0x40040000u, 0, 0};  // 2.5
    std::memcpy(m().fp[1], f1_words, sizeof f1_words);
    m().fpsr = 0x00010001u;  // i enabled, i raised
    // The values were put straight into the module's cache, so the cache must count as already
    // read.
    m().fp_read = 1;
    const ValueDescriptor f1 = variable("f1");
    EXPECT_EQ(f1.type.base_or_record, uint32_t(BaseType_Double));
    ValueRecord v{};
    ASSERT_EQ(Dbg_FetchValue(state, &f1, &v), 0);
    // A fetched double starts with its high word; the type word that leads the cached form is not
    // part of it.
    EXPECT_EQ(v.value[0], 0x40040000u);
    EXPECT_EQ(v.value[1], 0u);
    EXPECT_EQ(shown("f1"), "2.5");
    // The register window's value layout goes through the double formatter.
    const RegisterDesc *rows = nullptr;
    int count = 0;
    ASSERT_EQ(Dbg_FPRegisterNames(state, &rows, &count, nullptr), 0);
    char row_text[RegFmt_TextMax] = {};
    // The row formatter takes the cached form, type word included, and the argument from its own
    // row. It pads its text with blanks, unlike the bare 2.5 above.
    ASSERT_EQ(rows[1].formatter(state, 1, row_text, m().fp[1], rows[1].argument), 0);
    EXPECT_STREQ(row_text, "2.5         ");
    EXPECT_EQ(read("fpsr"), 0x00010001u);
    EXPECT_EQ(shown("fpsr"), "%Izoux_Izoux");
}

}  // namespace
