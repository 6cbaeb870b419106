// 64-bit word-pair arithmetic against the host's int64_t, and both number
// formatters against the C library's printf on generated tables, apart from
// the toolbox's own rules (exact halves truncated, 17 significant digits,
// "Inf" and "NaN", Int64_ToDouble truncating).
#include "dbg/target/int64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::softfp_double;

// Gives 17 fixed edge values (word and sign boundaries, 2^53 and its successor) and 120 generated
// ones. The seed is fixed, so a failing pair comes up again on the next run.
std::vector<uint64_t> samples() {
    std::vector<uint64_t> v = {0,
                               1,
                               2,
                               7,
                               10,
                               0xFFFFFFFFull,
                               0x100000000ull,
                               0x7FFFFFFFFFFFFFFFull,
                               0x8000000000000000ull,
                               0xFFFFFFFFFFFFFFFFull,
                               0xFFFFFFFFFFFFFFFEull,
                               0x8000000000000001ull,
                               uint64_t(-7),
                               uint64_t(-2),
                               1ull << 53,
                               (1ull << 53) + 1,
                               0x123456789ABCDEFull};
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 120; ++i) {
        // One xorshift step. A nonzero state never becomes zero under it, so the sequence cannot
        // get stuck.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Mix small, 32-bit and full-width magnitudes, both signs.
        const int shape = i % 4;
        // Shapes 2 and 3 both keep the full width, so half of the generated values use both words.
        uint64_t v1 = shape == 0 ? x % 1000 : shape == 1 ? uint32_t(x) : x;
        // Every third value is negated modulo 2^64. As 3 and 4 share no factor, each shape gets
        // both signs over the run.
        v.push_back(i % 3 ? v1 : 0 - v1);
    }
    return v;
}

Int64 I(uint64_t v) { return Int64_FromHost(v); }
uint64_t H(const Int64 &v) { return Int64_ToHost(v); }

// Runs every ordered pair of samples, a value with itself included. The overflow builtins store
// the wrapped result even when they report overflow, so the stored words are compared in the
// overflowing cases too, not just the return code.
TEST(Int64, ArithmeticAgreesWithHostAndReportsOverflow) {
    const auto values = samples();
    for (uint64_t ua : values)
        for (uint64_t ub : values) {
            const int64_t a = int64_t(ua), b = int64_t(ub);
            const Int64 x = I(ua), y = I(ub);
            Int64 r{};
            int64_t expect;
            SCOPED_TRACE(std::to_string(a) + " , " + std::to_string(b));
            EXPECT_EQ(Int64_Add(&r, &x, &y), __builtin_add_overflow(a, b, &expect) ? 1 : 0);
            EXPECT_EQ(H(r), uint64_t(expect));
            EXPECT_EQ(Int64_Sub(&r, &x, &y), __builtin_sub_overflow(a, b, &expect) ? 1 : 0);
            EXPECT_EQ(H(r), uint64_t(expect));
            // The smallest value as a product reports overflow too.
            const bool over = __builtin_mul_overflow(a, b, &expect);
            // The conditional covers the whole "or": (over || expect == INT64_MIN) ? 1 : 0.
            // INT64_MIN * 1 does not overflow on the host, yet Int64_Mul has to return 1 for it,
            // with the product still stored.
            EXPECT_EQ(Int64_Mul(&r, &x, &y), over || expect == INT64_MIN ? 1 : 0);
            EXPECT_EQ(H(r), uint64_t(expect));
            uint64_t u;
            EXPECT_EQ(UInt64_Add(&r, &x, &y), __builtin_add_overflow(ua, ub, &u) ? 1 : 0);
            EXPECT_EQ(H(r), u);
            // Unsigned subtraction reports a borrow: 1 - 2 returns 1 and stores
            // 0xFFFFFFFFFFFFFFFF.
            EXPECT_EQ(UInt64_Sub(&r, &x, &y), __builtin_sub_overflow(ua, ub, &u) ? 1 : 0);
            EXPECT_EQ(H(r), u);
            EXPECT_EQ(UInt64_Mul(&r, &x, &y), __builtin_mul_overflow(ua, ub, &u) ? 1 : 0);
            EXPECT_EQ(H(r), u);
            Int64 q{}, rem{};
            // A zero divisor must return 3 from both divisions. The quotient and remainder are
            // left unchecked here, and the host's own division is undefined for this case.
            if (b == 0) {
                EXPECT_EQ(Int64_Div(&q, &rem, &x, &y), 3);
                EXPECT_EQ(UInt64_Div(&q, &rem, &x, &y), 3);
            } else {
                EXPECT_EQ(Int64_Div(&q, &rem, &x, &y), 0);
                // INT64_MIN / -1 is undefined on the host and can trap, so a / b and a % b must
                // not be evaluated for that pair.
                if (!(a == INT64_MIN && b == -1)) {
                    EXPECT_EQ(int64_t(H(q)), a / b);
                    // The remainder takes the sign of the dividend, as in C++: -7 by 2 gives
                    // quotient -3 and remainder -1.
                    EXPECT_EQ(int64_t(H(rem)), a % b);
                } else {
                    EXPECT_EQ(H(q), ua);  // the smallest value by -1 comes back, remainder 0
                    EXPECT_EQ(H(rem), 0u);
                }
                EXPECT_EQ(UInt64_Div(&q, &rem, &x, &y), 0);
                EXPECT_EQ(H(q), ua / ub);
                EXPECT_EQ(H(rem), ua % ub);
            }
            EXPECT_EQ(Int64_Compare(&x, &y), a < b ? -1 : a > b ? 1 : 0);
            EXPECT_EQ(UInt64_Compare(&x, &y), ua < ub ? -1 : ua > ub ? 1 : 0);
        }
}

TEST(Int64, ShiftsNegationAndNarrowing) {
    for (uint64_t ua : samples()) {
        const Int64 x = I(ua);
        Int64 r{};
        // The counts lie on both sides of the 32-bit word boundary and of the full width, where
        // bits cross from one word to the other or the count wraps.
        for (uint32_t n : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 200u}) {
            // A count of 64 or more returns 4, but the value is still shifted by the count modulo
            // 64: 200 shifts by 8, and 64 gives the operand back. The host shifts below reduce the
            // count as well, since shifting by 64 or more is undefined in C++.
            const int code = n >= 64 ? 4 : 0;
            EXPECT_EQ(Int64_ShiftLeft(&r, &x, n), code);
            EXPECT_EQ(H(r), ua << (n % 64));
            EXPECT_EQ(UInt64_ShiftRight(&r, &x, n), code);
            EXPECT_EQ(H(r), ua >> (n % 64));
            EXPECT_EQ(Int64_ShiftRight(&r, &x, n), code);
            // The signed shift copies the sign bit downwards, so -7 by 1 gives -4, not -3 as a
            // division would.
            EXPECT_EQ(int64_t(H(r)), int64_t(ua) >> (n % 64));
        }
        // The smallest value has no positive counterpart: its negation reports 1 and leaves the
        // same bits, which is also what 0 - ua yields.
        EXPECT_EQ(Int64_Neg(&r, &x), ua == 0x8000000000000000ull ? 1 : 0);
        EXPECT_EQ(H(r), 0 - ua);
        int32_t i32;
        // A value fits when sign-extending its low word gives it back. 0xFFFFFFFF does not: it
        // returns 1, and the low word is stored all the same, as -1.
        EXPECT_EQ(Int64_ToInt32(&i32, &x), int64_t(ua) == int32_t(ua) ? 0 : 1);
        EXPECT_EQ(i32, int32_t(ua));
        uint32_t u32;
        EXPECT_EQ(Int64_ToUInt32(&u32, &x), ua >> 32 ? 1 : 0);
        EXPECT_EQ(u32, uint32_t(ua));
    }
    Int64 r{};
    // The high word must be filled with ones for a negative int32_t, but stay 0 for the unsigned
    // 0xFFFFFFFF below.
    Int64_FromInt32(&r, -5);
    EXPECT_EQ(int64_t(H(r)), -5);
    Int64_FromUInt32(&r, 0xFFFFFFFFu);
    EXPECT_EQ(H(r), 0xFFFFFFFFull);
}

softfp_double D(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return softfp_double{{uint32_t(bits >> 32), uint32_t(bits)}};
}
double host(const softfp_double &d) {
    const uint64_t bits = uint64_t(d.word[0]) << 32 | d.word[1];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

TEST(Int64, DoubleConversionsTruncate) {
    for (uint64_t ua : samples()) {
        const Int64 x = I(ua);
        softfp_double d{};
        Int64_ToDouble(&d, &x);
        // Truncation of the magnitude to 53 bits, then exact.
        const int64_t a = int64_t(ua);
        // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 does not
        // fit int64_t.
        uint64_t m = a < 0 ? 0 - ua : ua;
        // The index of the highest set bit. __builtin_clzll is undefined for 0, hence the guard.
        int top = m ? 63 - __builtin_clzll(m) : 0;
        // Clears what lies below the top 53 bits, so that the host's conversion of m is exact and
        // its rounding mode plays no part. For 2^64 - 1 in the unsigned half, top is 63 and the
        // low 11 bits go, leaving 18446744073709549568.
        if (top > 52) m &= ~((1ull << (top - 52)) - 1);
        EXPECT_EQ(host(d), a < 0 ? -double(m) : double(m)) << a;
        UInt64_ToDouble(&d, &x);
        m = ua;
        top = m ? 63 - __builtin_clzll(m) : 0;
        if (top > 52) m &= ~((1ull << (top - 52)) - 1);
        EXPECT_EQ(host(d), double(m));
    }
    const Int64 big = I((1ull << 53) + 1);
    softfp_double d{};
    Int64_ToDouble(&d, &big);
    EXPECT_EQ(host(d), 9007199254740992.0);

    Int64 r{};
    // The range is not symmetric: -2^63 converts, while +2^63 is one past the largest int64_t and
    // returns 1, as do infinity and NaN.
    const struct {
        double v;
        int64_t expect;
        int code;
    } to_signed[] = {{-2.9, -2, 0},
                     {2.9, 2, 0},
                     {0.5, 0, 0},
                     {-9.2233720368547758e18, INT64_MIN, 0},
                     {9.2233720368547758e18, 0, 1},
                     {1e300, 0, 1},
                     {INFINITY, 0, 1},
                     {NAN, 0, 1}};
    for (const auto &c : to_signed) {
        const softfp_double v = D(c.v);
        EXPECT_EQ(Double_ToInt64(&r, &v), c.code) << c.v;
        // With a nonzero code the stored value is not compared, so the 0 in those rows is only a
        // filler.
        if (!c.code) {
            EXPECT_EQ(int64_t(H(r)), c.expect) << c.v;
        }
    }
    // This literal rounds to 2^64 - 2048, the largest double below 2^64.
    softfp_double v = D(1.8446744073709550e19);
    EXPECT_EQ(Double_ToUInt64(&r, &v), 0);
    EXPECT_EQ(H(r), 18446744073709549568ull);
    v = D(-3.5);
    // A negative input returns 2 but still stores the truncated value, here the bits of -3.
    EXPECT_EQ(Double_ToUInt64(&r, &v), 2);
    EXPECT_EQ(int64_t(H(r)), -3);
}

std::string int_format(const char *format, uint64_t v) {
    char out[64];
    const Int64 x = I(v);
    const int n = Int64_Format(out, sizeof out, format, &x);
    // The returned count has to match the text, without its terminator. Every int_format case
    // checks this on the way.
    EXPECT_EQ(size_t(n), std::strlen(out));
    return out;
}

TEST(Int64Format, AgreesWithPrintf) {
    const char *const formats[] = {"%lld",   "%lli",    "%llu",   "%llx",     "%llX",     "%llo",    "%+lld",
                                   "% lld",  "%#llx",   "%#llo",  "%20lld",   "%-20lld|", "%020lld", "%.25lld",
                                   "%.0lld", "%#.0llo", "%08llx", "%-#10llx", "a=%lld"};
    for (const char *f : formats)
        for (uint64_t v : samples()) {
            char expect[128];
            std::snprintf(expect, sizeof expect, f, v);
            // The bar points into the format, so its strlen is the length of the trailing text to
            // cut, 1 for "%-20lld|". Text before the conversion, as in "a=%lld", stays in the
            // expectation.
            std::string e = expect;
            // Text after the conversion is not the formatter's.
            if (const char *bar = std::strchr(f, '|')) e = e.substr(0, e.size() - std::strlen(bar));
            EXPECT_EQ(int_format(f, v), e) << f << " " << v;
        }
    // These formats lack the "ll" that printf would need for a 64-bit argument, so they are
    // checked against literals instead.
    EXPECT_EQ(int_format("%d", uint64_t(-5)), "-5");
    EXPECT_EQ(int_format("%08x", 255), "000000ff");
    EXPECT_EQ(int_format("%#o", 8), "010");
    EXPECT_EQ(int_format("%+d", 0), "+0");
    EXPECT_EQ(int_format("%.0d", 0), "");
    EXPECT_EQ(int_format("%q", 5), "");  // no digits for another conversion
    char small[6];
    const Int64 x = I(123456789);
    // The return value counts the characters stored, 5 plus a terminator in 6 bytes, and not the 9
    // that snprintf would report as needed.
    EXPECT_EQ(Int64_Format(small, sizeof small, "%d", &x), 5);  // cut to the room
    EXPECT_STREQ(small, "12345");
}

std::string dbl(const char *format, double v) {
    char out[512];
    const softfp_double d = D(v);
    Double_Format(out, sizeof out, format, &d);
    return out;
}

// Whether printf rounds this value at an exact tie for the format, where
// the toolbox truncates: the digits beyond the shown ones are 5 then zeros.
bool exact_tie(const char *format, double v) {
    char wide[1200];
    const char c = format[std::strlen(format) - 1];
    // C's default when the format has no dot. atoi stops at the conversion letter, so "%12.4f"
    // gives 4.
    int precision = 6;
    if (const char *dot = std::strchr(format, '.')) precision = std::atoi(dot + 1);
    if (c == 'f') {
        // A tie at this precision has just one more decimal place, so 800 extra places show all
        // its trailing zeros. 99.5 under "%.0f" prints "99.5000...", where the first hidden digit
        // is 5 and the rest are 0.
        std::snprintf(wide, sizeof wide, "%.*f", precision + 800, v);
        const char *p = std::strchr(wide, '.');
        if (!p) return false;
        p += 1 + precision;
        if (*p != '5') return false;
        for (++p; *p; ++p)
            if (*p != '0') return false;
        return true;
    }
    // An e format shows one digit before the point on top of its precision. In a g format the
    // precision counts all significant digits, and 0 is taken as 1.
    int sig = (c == 'e' || c == 'E') ? precision + 1 : (precision ? precision : 1);
    std::snprintf(wide, sizeof wide, "%.*e", 800, v);
    std::string digits;
    // Collects the mantissa's digits without sign and point, stopping at the 'e' so that exponent
    // digits stay out. digits[sig] is then the first hidden one: 2.5 under "%.0e" gives
    // "25000...", with sig 1 and a '5' there, a tie.
    for (const char *p = wide; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    if (digits.size() <= size_t(sig) || digits[size_t(sig)] != '5') return false;
    return digits.find_first_not_of('0', size_t(sig) + 1) == std::string::npos;
}

TEST(DoubleFormat, AgreesWithPrintfOnGeneratedValues) {
    std::vector<double> values = {0.0,        -0.0,
                                  1.0,        -1.0,
                                  0.1,        0.5,
                                  1.5,        2.5,
                                  0.0001,     0.00001,
                                  123456789,  1e-300,
                                  1e300,      3.14159265,
                                  2.0 / 3.0,  1e15,
                                  1e16,       1e17,
                                  9.999999,   0.0009999,
                                  4.9e-324,   1.7976931348623157e308,
                                  100,        99.5,
                                  0.125,      1234.5678,
                                  6.02214e23, 1e-5,
                                  999999.5};
    uint64_t x = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < 300; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Random mantissas over a wide range of exponents.
        const double m = double(x >> 11) / double(1ull << 53);
        // The remainder is taken while x is still unsigned, giving exponents from -40 to 39.
        const int e = int(x % 80) - 40;
        values.push_back((i % 2 ? -1 : 1) * m * std::pow(10.0, e));
    }
    const char *const formats[] = {"%e",    "%.0e", "%.3e", "%.16e",  "%E",       "%f",      "%.0f",     "%.2f",
                                   "%.10f", "%g",   "%.1g", "%.3g",   "%.17g",    "%G",      "%#g",      "%#.0f",
                                   "%#.0e", "%+f",  "% e",  "%12.4f", "%-12.3e|", "%012.3f", "%+015.6g", "%.12g"};
    int compared = 0;
    for (const char *f : formats)
        for (double v : values) {
            char expect[1200];
            std::snprintf(expect, sizeof expect, f, v);
            std::string e = expect;
            if (const char *bar = std::strchr(f, '|')) e = e.substr(0, e.size() - std::strlen(bar));
            // Where printf would show more than 17 significant digits the toolbox shows zeros.
            if (std::strchr(f, 'f') && v != 0) {
                const char *dot = std::strchr(f, '.');
                const int p = dot ? std::atoi(dot + 1) : 6;
                // Digits before the point plus decimals. 123456789 has 9, so "%f" makes 15 and is
                // compared, while "%.10f" makes 19 and is skipped.
                if (int(std::floor(std::log10(std::fabs(v)))) + 1 + p > 17) continue;
            }
            if (exact_tie(f, v)) continue;
            ++compared;
            EXPECT_EQ(dbl(f, v), e) << f << " " << v;
        }
    // 24 formats on 329 values make 7896 pairs. The bound fails the test if the two skips above
    // ever take out too many of them.
    EXPECT_GT(compared, 5000);
}

TEST(DoubleFormat, OwnRules) {
    // The g format changes to an exponent below 10^-4, so these two neighbours fall on either side
    // of the switch.
    EXPECT_EQ(dbl("%g", 0.0001), "0.0001");
    EXPECT_EQ(dbl("%g", 0.00001), "1e-05");
    EXPECT_EQ(dbl("%e", 1.0), "1.000000e+00");
    EXPECT_EQ(dbl("%.0f", 0.5), "0");  // exact halves are truncated
    EXPECT_EQ(dbl("%.0f", 1.5), "1");
    EXPECT_EQ(dbl("%.0f", 2.5), "2");
    // Just above the half, a nonzero digit follows the 5 within the 17 kept, so this one rounds
    // up.
    EXPECT_EQ(dbl("%.0f", 0.5000000000000001), "1");
    EXPECT_EQ(dbl("%.1f", 0.25), "0.2");
    EXPECT_EQ(dbl("%f", INFINITY), "Inf");
    EXPECT_EQ(dbl("%f", -INFINITY), "-Inf");
    EXPECT_EQ(dbl("%e", NAN), "NaN");
    // Sign, width and left alignment still apply to "Inf", whereas the zero flag in the next case
    // pads with spaces.
    EXPECT_EQ(dbl("%-+8f|", INFINITY), "+Inf    ");
    EXPECT_EQ(dbl("%08f", INFINITY), "     Inf");  // no zero padding
    EXPECT_EQ(dbl("%#.0f", 3.0), "3.");
    // The 17 significant digits are 10000000000000001, and the places after them are filled with
    // zeros.
    EXPECT_EQ(dbl("%.20f", 0.1), "0.10000000000000001000");
    EXPECT_EQ(dbl("%.3e", 1e100), "1.000e+100");
    // Rounding 9.999 to three digits carries out of the top digit, so the exponent has to go up by
    // one.
    EXPECT_EQ(dbl("%.2e", 9.999), "1.00e+01");
    EXPECT_EQ(dbl("x=%5.1f y", 2.25), "x=  2.2");  // text after the conversion is not shown
    // No significant digit of 0.006 lies within two decimals, so rounding has to create the 1 in
    // the last place. 0.004 must leave zeros.
    EXPECT_EQ(dbl("%.2f", 0.006), "0.01");
    EXPECT_EQ(dbl("%.2f", 0.004), "0.00");
    EXPECT_EQ(dbl("%.30f", 1e-40), "0.000000000000000000000000000000");
    char small[8];
    const softfp_double v = D(3.14159265);
    // Eight bytes hold seven characters and the terminator. The count is again what was stored.
    EXPECT_EQ(Double_Format(small, sizeof small, "%.10f", &v), 7);
    EXPECT_STREQ(small, "3.14159");
}

TEST(DoubleFormat, Helpers) {
    char text[21];
    softfp_double v = D(1234.5);
    // The return value is the decimal exponent, 1234.5 being 1.2345e3. The text is 20 characters
    // with a spare '0' in front of the first digit, hence the 21 bytes.
    EXPECT_EQ(Double_Digits(text, &v), 3);
    EXPECT_STREQ(text, "01234500000000000000");
    v = D(0.1);
    EXPECT_EQ(Double_Digits(text, &v), -1);
    EXPECT_STREQ(text, "01000000000000000051");  // the last place marks digits beyond
    char nines[] = "0999500000000000000";
    EXPECT_EQ(Double_RoundDigits(nines, 4), 0);  // an exact half: unchanged
    char up[] = "0999510000000000000";
    // Index 4 is the first digit to drop. The 1 behind the 5 puts this above a half, so 0999
    // rounds up through every nine and the call returns 1 instead of 0.
    EXPECT_EQ(Double_RoundDigits(up, 4), 1);
    EXPECT_EQ(std::string(up, 5), "01000");

    int e = 0;
    v = D(-12.0);
    // The fraction's magnitude lies in [0.5, 1): -12 is -0.75 * 2^4.
    EXPECT_EQ(host(Double_Frexp(&v, &e)), -0.75);
    EXPECT_EQ(e, 4);
    // This literal is the smallest subnormal, 2^-1074, so the result is 0.5 * 2^-1073. With no
    // implicit leading bit, it has to be normalised first.
    v = D(4.9e-324);
    EXPECT_EQ(host(Double_Frexp(&v, &e)), 0.5);
    EXPECT_EQ(e, -1073);
    v = D(0.0);
    EXPECT_EQ(host(Double_Frexp(&v, &e)), 0.0);
    // e still held -1073, so this shows that a zero input writes the exponent too.
    EXPECT_EQ(e, 0);
    v = D(3.0);
    EXPECT_EQ(host(Double_Ldexp(&v, 4)), 48.0);
    // 3 * 2^-2000 is far below the smallest subnormal and becomes zero.
    EXPECT_EQ(host(Double_Ldexp(&v, -2000)), 0.0);
    int negative = 0;
    v = D(-NAN);
    // The class is 1 for NaN and 2 for infinity. The sign is reported separately, even for a NaN.
    EXPECT_EQ(Double_Classify(&v, &negative), 1);
    EXPECT_EQ(negative, 1);
    v = D(INFINITY);
    EXPECT_EQ(Double_Classify(&v, &negative), 2);
}

}  // namespace
