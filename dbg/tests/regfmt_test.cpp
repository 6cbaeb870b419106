// The register layout language: formatting, reading back, the one-value
// printf and scanf, and list copies.
#include "dbg/run/regfmt.h"

#include <gtest/gtest.h>

#include <string>

#include "dbg/target/dbg_errors.h"
#include "dbg/module/zel_module.h"

namespace {

// Both cursors move during the call. The second check wants the list cursor exactly
// RegFmt_ListLength entries on, so a branch that prints nothing must still be stepped over.
std::string format(const RegFieldDesc *list, uint32_t *value) {
    char text[RegFmt_TextMax];
    char *p = text;
    const RegFieldDesc *l = list;
    EXPECT_EQ(RegFmt_Format(nullptr, &p, value, &l), 0);
    EXPECT_EQ(l, list + RegFmt_ListLength(list));
    return text;
}

int parse(const RegFieldDesc *list, const char *text, uint32_t *value) {
    const RegFieldDesc *l = list;
    return RegFmt_Parse(nullptr, &text, value, &l);
}

TEST(RegFmt, StatusWordRoundTrip) {
    // The value is 0x600000D3. Set flags print as capitals (Z, C, I, F), clear ones as small
    // letters (n, v, t), and the low five bits, 0x13, print as SVC32.
    uint32_t v = (1u << 30) | (1u << 29) | (1u << 7) | (1u << 6) | (1u << 4) | 3;
    EXPECT_EQ(format(Zel_StatusLayout, &v), "%nZCvIFt_SVC32");
    uint32_t back = 0;
    EXPECT_EQ(parse(Zel_StatusLayout, "%nZCvIFt_SVC32", &back), 0);
    EXPECT_EQ(back, v);
    // Letters in any order, the mode name in any case.
    back = 0xFFFFFFFF;
    EXPECT_EQ(parse(Zel_StatusLayout, "%VcZnTfi_user26", &back), 0);
    // Starting from all ones shows what the parser touches: V, Z and T set bits 28, 30 and 5, the
    // small c, n, f and i clear 29, 31, 6 and 7, user26 puts 0 in the low five bits, and bits 8 to
    // 27 stay set.
    EXPECT_EQ(back, 0x5FFFFF20u);
    EXPECT_EQ(parse(Zel_StatusLayout, "%nZCvIFt_SVC32x", &back), ErrMess_Syntax);
}

TEST(RegFmt, ConditionalFormatsButNeverParses) {
    // The condition tests bit 0. Entries up to the first End serve a set bit, those up to the
    // second End a clear one, and the exclamation mark follows either way. The length below counts
    // the inner End entries too.
    const RegFieldDesc list[] = {
        {nullptr, RegOp_If, 0, 0, 0, 0},    {"on", RegOp_Literal, 0, 0, 0, 0}, {nullptr, RegOp_End, 0, 0, 0, 0},
        {"off", RegOp_Literal, 0, 0, 0, 0}, {nullptr, RegOp_End, 0, 0, 0, 0},  {"!", RegOp_Literal, 0, 0, 0, 0},
        {nullptr, RegOp_End, 0, 0, 0, 0},
    };
    uint32_t v = 1;
    EXPECT_EQ(format(list, &v), "on!");
    v = 0;
    EXPECT_EQ(format(list, &v), "off!");
    EXPECT_EQ(RegFmt_ListLength(list), 7);
    EXPECT_EQ(parse(list, "off!", &v), ErrMess_Syntax);
}

TEST(RegFmt, FieldsNamesRotationAndCaseWords) {
    static const char *const signs[] = {"-", "+"};
    // The field's value indexes the name table: bit 31 set picks entry 1, the plus sign, and
    // reading a minus stores index 0, which clears the bit.
    const RegFieldDesc names[] = {{signs, RegOp_Name, 0, 31, 31, 0}, {nullptr, RegOp_End, 0, 0, 0, 0}};
    uint32_t v = 0x80000000u;
    EXPECT_EQ(format(names, &v), "+");
    EXPECT_EQ(parse(names, "-", &v), 0);
    EXPECT_EQ(v, 0u);

    // Bits 0 to 22 hold 0x7FFFFF, which moved left by 9 prints as 0xfffffe00. Reading back undoes
    // the move and stores those 23 bits only, so bit 31 neither shows nor changes.
    const RegFieldDesc rotated[] = {{"0x%.8lx", RegOp_Field, 0, 0, 22, 9}, {nullptr, RegOp_End, 0, 0, 0, 0}};
    v = 0x7FFFFF | 0x80000000u;
    EXPECT_EQ(format(rotated, &v), "0xfffffe00");
    uint32_t back = 0x80000000u;
    EXPECT_EQ(parse(rotated, "0xfffffe00", &back), 0);
    EXPECT_EQ(back, 0x807FFFFFu);

    const RegFieldDesc word[] = {{"abort", RegOp_CaseWord, 0, 3, 3, 0}, {nullptr, RegOp_End, 0, 0, 0, 0}};
    v = 8;
    EXPECT_EQ(format(word, &v), "ABORT");
    EXPECT_EQ(parse(word, "abort", &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(parse(word, "ABORT", &v), 0);
    EXPECT_EQ(v, 8u);
    // Mixed case leaves the word and the field as they were.
    EXPECT_EQ(parse(word, "AbORT", &v), ErrMess_Syntax);
    EXPECT_EQ(v, 8u);
}

TEST(RegFmt, OwnPrintfConversions) {
    // Values are 32-bit words even with an l, so 0x80000000 under %ld is negative also where the
    // host's long has 64 bits. Precision works before width: 0xA under %5.3lx becomes 00a, then
    // two blanks fill it to five.
    const struct {
        const char *format;
        uint32_t value;
        const char *text;
    } rows[] = {
        {"0x%08lx", 0x1F, "0x0000001f"},
        {"%#lx", 0x10, "0x10"},
        {"%#lx", 0, "0"},
        {"%d", 0xFFFFFFFF, "-1"},
        {"%ld", 0x80000000u, "-2147483648"},
        {"%lu", 0xFFFFFFFF, "4294967295"},
        {"%-6d|", 42, "42    |"},
        {"%+d", 5, "+5"},
        {"%5.3lx", 0xA, "  00a"},
        {"%lX", 0xBEEF, "BEEF"},
        {"%#o", 8, "010"},
        {"%c", 'Q', "Q"},
        {"%.8lx", 1, "00000001"},
        {"100%% %d", 7, "100% 7"},
        {"%4lx", 0x1234, "1234"},
        {"%3lx", 1, "  1"},
        {"%08d", 0xFFFFFFF6, "-0000010"},
    };
    for (const auto &r : rows) {
        char text[64];
        EXPECT_GE(RegFmt_PrintWord(text, sizeof text, r.format, r.value), 0) << r.format;
        EXPECT_STREQ(text, r.text) << r.format;
    }
    char text[8];
    EXPECT_EQ(RegFmt_PrintWord(text, sizeof text, "%d %d", 1), -1);
    EXPECT_EQ(RegFmt_PrintWord(text, sizeof text, "%s", 1), -1);
    // Cut to the buffer.
    EXPECT_EQ(RegFmt_PrintWord(text, sizeof text, "%012d", 1), 7);
    // The result is 7, the characters stored, where snprintf would return the full 12; the eighth
    // byte is for the terminator.
    EXPECT_STREQ(text, "0000000");
}

TEST(RegFmt, OwnScanfConversions) {
    // The last column counts consumed characters, skipped blanks and literal text included, so two
    // blanks and a 7 make 3. With %i the prefix picks the base: 010 is 8 and 0x10 is 16.
    const struct {
        const char *format;
        const char *text;
        int converted;
        uint32_t value;
        size_t used;
    } rows[] = {
        {"0x%08lx", "0x0000001f", 1, 0x1F, 10},
        {"%lx", "ff rest", 1, 0xFF, 2},
        {"%lx", "0xFf", 1, 0xFF, 4},
        {"%d", "-12", 1, 0xFFFFFFF4, 3},
        {"%i", "0x10", 1, 16, 4},
        {"%i", "010", 1, 8, 3},
        {"%i", "10", 1, 10, 2},
        {"%o", "17", 1, 15, 2},
        {"%u", "  7", 1, 7, 3},
        {"%2d", "1234", 1, 12, 2},
        {"%c", "z", 1, 'z', 1},
        {"%d", "x1", 0, 0, 0},
        {"0x%lx", "1f", 0, 0, 0},
        {"%lx", "fffffffff", 1, 0xFFFFFFFF, 9},
    };
    for (const auto &r : rows) {
        uint32_t v = 0;
        size_t used = 0;
        EXPECT_EQ(RegFmt_ScanWord(r.text, r.format, &v, &used), r.converted) << r.format << " " << r.text;
        if (!r.converted) continue;
        EXPECT_EQ(v, r.value) << r.format << " " << r.text;
        EXPECT_EQ(used, r.used) << r.format << " " << r.text;
    }
}

TEST(RegFmt, CopiesOwnEveryTextAndFormatLikeTheOriginal) {
    char word_format[] = "0x%08lx", literal[] = "=";
    const char *table[] = {"no", "yes"};
    const RegFieldDesc list[] = {
        {literal, RegOp_Literal, 0, 0, 0, 0}, {word_format, RegOp_Word, 0, 0, 31, 0}, {nullptr, RegOp_Sub, 0, 0, 0, 0},
        {table, RegOp_Name, 1, 0, 0, 0},      {nullptr, RegOp_End, 0, 0, 0, 0},       {nullptr, RegOp_End, 0, 0, 0, 0},
    };
    RegFieldDesc *copy = nullptr;
    ASSERT_EQ(RegFmt_CopyList(nullptr, &copy, list), 0);
    // The caller's texts may go away: the copy has its own.
    word_format[3] = 'X', literal[0] = '#';
    // Changing a pointer in the table shows that the copy has its own table, not just its own
    // strings.
    table[1] = "gone";
    // The name entry reads word 1, whose bit 0 is set, hence yes. Bit 0 of 0x2A in word 0 is clear
    // and would give no.
    uint32_t v[2] = {0x2A, 1};
    EXPECT_EQ(format(copy, v), "=0x0000002ayes");
    EXPECT_EQ(RegFmt_ListLength(copy), 6);
    RegFmt_ReleaseList(nullptr, copy);
}

}  // namespace
