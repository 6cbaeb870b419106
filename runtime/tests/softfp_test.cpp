// The host's IEEE double arithmetic is the oracle wherever the software
// algorithm is meant to be exact; where it deliberately is not (decimal
// reading, results in the denormal range), the tests check its own rule.
#include "softfp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace zel;

namespace {

softfp_double from_bits(uint64_t v) { return softfp_double{{uint32_t(v >> 32), uint32_t(v)}}; }
uint64_t bits(const softfp_double &d) { return (uint64_t(d.word[0]) << 32) | d.word[1]; }
softfp_double sd(double x) { return from_bits(std::bit_cast<uint64_t>(x)); }
uint64_t hb(double x) { return std::bit_cast<uint64_t>(x); }
double host(const softfp_double &d) { return std::bit_cast<double>(bits(d)); }

std::string hex(uint64_t v) {
    char t[24];
    snprintf(t, sizeof t, "%016llx", (unsigned long long)v);
    return t;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMinDenormal = std::numeric_limits<double>::denorm_min();

struct Outcome {
    uint64_t bits;
    int status;
    bool any_nan;  // payloads differ from the host's by design: only NaN-ness counts
};

bool same(const Outcome &want, uint64_t got_bits, int got_status) {
    if (want.status != got_status) return false;
    if (want.any_nan) return std::isnan(std::bit_cast<double>(got_bits));
    return want.bits == got_bits;
}

// Packs an exactly rounded 53-bit significand r * 2^scale the way results
// in the denormal range are formed: the rounded significand is shifted into
// place and the bits shifted out are dropped.
Outcome scaled_result(double r, int scale, bool inexact) {
    int er;
    double fr = std::frexp(r, &er);
    int e = er + scale - 1 + 1023;
    uint64_t sign = std::signbit(r) ? uint64_t(1) << 63 : 0;
    uint64_t m = uint64_t(std::ldexp(std::fabs(fr), 53));
    if (e >= 2047) return {sign | hb(kInf), SOFTFP_OVERFLOW, false};
    if (e >= 1) return {sign | (uint64_t(e) << 52) | (m & ((uint64_t(1) << 52) - 1)), inexact ? -1 : 0, false};
    if (e < -52) return {sign, SOFTFP_UNDERFLOW, false};
    int shift = 1 - e;
    bool lost = (m & ((uint64_t(1) << shift) - 1)) != 0;
    return {sign | (m >> shift), (lost || inexact) ? -1 : 0, false};
}

enum class Op { add, sub, mul, div };
const char *op_name(Op op) { return op == Op::add ? "+" : op == Op::sub ? "-" : op == Op::mul ? "*" : "/"; }

// What IEEE arithmetic on the host says, with the denormal rule applied.
Outcome oracle(Op op, double a, double b) {
    if (op == Op::sub) {
        b = -b;
        op = Op::add;
    }
    bool finite = std::isfinite(a) && std::isfinite(b);
    if (op == Op::add) {
        volatile double s = a + b;
        if (std::isnan(s)) return {0, std::isnan(a) || std::isnan(b) ? 0 : SOFTFP_INVALID, true};
        if (!finite) return {hb(s), 0, false};
        if (std::isinf(s)) return {hb(s), SOFTFP_OVERFLOW, false};
        // Two-sum: the rounding error of a + b, exactly.
        double bv = s - a;
        double err = (a - (s - bv)) + (b - bv);
        return {hb(s), err != 0 ? -1 : 0, false};
    }
    volatile double r = op == Op::mul ? a * b : a / b;
    if (std::isnan(r)) return {0, std::isnan(a) || std::isnan(b) ? 0 : SOFTFP_INVALID, true};
    if (!finite) return {hb(r), 0, false};
    if (b == 0 && op == Op::div) return {hb(r), SOFTFP_DIVIDE_BY_ZERO, false};
    if (a == 0 || b == 0) return {hb(r), 0, false};
    // Work on significands in [0.5, 1), where the host rounds without any
    // range limit, then apply the exponent.
    int ea, eb;
    double fa = std::frexp(a, &ea), fb = std::frexp(b, &eb);
    double q = op == Op::mul ? fa * fb : fa / fb;
    bool inexact = op == Op::mul ? std::fma(fa, fb, -q) != 0 : std::fma(-q, fb, fa) != 0;
    Outcome o = scaled_result(q, op == Op::mul ? ea + eb : ea - eb, inexact);
    // A result just below the normal range may round up to it in IEEE
    // arithmetic but not here; normal results are the host's.
    uint64_t field = (o.bits >> 52) & 0x7FF;
    if (field != 0 && field != 0x7FF) {
        EXPECT_EQ(hex(o.bits), hex(hb(r))) << "oracle disagrees";
    }
    return o;
}

int run(Op op, softfp_double *r, const softfp_double *a, const softfp_double *b) {
    switch (op) {
    case Op::add: return softfp_add(r, a, b);
    case Op::sub: return softfp_sub(r, a, b);
    case Op::mul: return softfp_mul(r, a, b);
    case Op::div: return softfp_div(r, a, b);
    }
    return 99;
}

// Checks one operation against the oracle; false (with a report) on a mismatch.
bool check_op(Op op, double a, double b) {
    softfp_double sa = sd(a), sb = sd(b), r{};
    int st = run(op, &r, &sa, &sb);
    Outcome want = oracle(op, a, b);
    if (same(want, bits(r), st)) return true;
    ADD_FAILURE() << hex(hb(a)) << " " << op_name(op) << " " << hex(hb(b)) << " (" << a << " " << op_name(op) << " "
                  << b << "): got " << hex(bits(r)) << " status " << st << ", want "
                  << (want.any_nan ? std::string("a NaN") : hex(want.bits)) << " status " << want.status;
    return false;
}

const std::vector<double> &special_values() {
    static const std::vector<double> v = {
        0.0,
        -0.0,
        kMinDenormal,
        -kMinDenormal,
        3 * kMinDenormal,
        DBL_MIN - kMinDenormal,
        -(DBL_MIN / 3),
        DBL_MIN,
        -DBL_MIN,
        1.5 * DBL_MIN,
        1.0,
        -1.0,
        1.5,
        3.0,
        -3.0,
        0.1,
        1.0 / 3,
        2.0 / 3,
        1.0 + DBL_EPSILON,
        1.0 - DBL_EPSILON / 2,
        9007199254740992.0,
        9007199254740993.0 + 2,
        0x1p-54,
        0x1p-53,
        0x1.8p-53,
        1e300,
        -1e-300,
        0x1p1023,
        DBL_MAX,
        -DBL_MAX,
        0x1p-1000,
        0x1p-60,
        kInf,
        -kInf,
        kNaN,
    };
    return v;
}

TEST(SoftfpArithmetic, TableOfSpecialOperands) {
    const Op ops[] = {Op::add, Op::sub, Op::mul, Op::div};
    for (Op op : ops)
        for (double a : special_values())
            for (double b : special_values()) check_op(op, a, b);
}

// Operands drawn to reach every path: any bit pattern, close exponents for
// cancellation, short significands for exact results and ties, denormals
// and the ends of the range.
double random_operand(std::mt19937_64 &g, double other) {
    uint64_t r = g();
    switch (g() % 8) {
    case 0: return std::bit_cast<double>(r);
    case 1: return std::bit_cast<double>(r & 0x800FFFFFFFFFFFFFull);          // denormals
    case 2: return std::ldexp(double(int64_t(r) >> 40), int(g() % 60) - 30);  // few significant bits
    case 3: return std::isfinite(other) ? other * (1 + std::ldexp(double(int(g() % 2001) - 1000), -52)) : 1.0;
    case 4: return std::ldexp(1.0 + double(r >> 12) * 0x1p-52, int(g() % 2100) - 1075);  // whole range
    case 5: return std::ldexp(double(r >> 11), int(g() % 200) - 1150);                   // products near the denormals
    case 6: return std::ldexp(double(r >> 11) + 0.5, int(g() % 40) + 960);               // overflow boundary
    default: return special_values()[g() % special_values().size()];
    }
}

TEST(SoftfpArithmetic, SeededSweepMatchesHost) {
    std::mt19937_64 g(20261216);
    const Op ops[] = {Op::add, Op::sub, Op::mul, Op::div};
    for (int i = 0; i < 40000; ++i) {
        double a = random_operand(g, 1.0);
        double b = random_operand(g, a);
        if (std::isnan(a) && g() % 4) a = 1.25;  // keep NaNs a small share
        for (Op op : ops)
            if (!check_op(op, a, b)) return;  // the first mismatch is reported
    }
}

TEST(SoftfpArithmetic, InvalidOperationsGiveTheirNaN) {
    struct Case {
        Op op;
        double a, b;
        uint64_t want;
    };
    const Case cases[] = {
        {Op::mul, 0.0, kInf, 0x7FF80000A0000000ull},    // cause 5
        {Op::mul, -kInf, 0.0, 0xFFF80000A0000000ull},   // sign of the product
        {Op::div, 0.0, -0.0, 0xFFF80000E0000000ull},    // cause 7
        {Op::div, kInf, kInf, 0x7FF8000000000000ull},   // cause 8 leaves no bit in word 1
        {Op::add, kInf, -kInf, 0x7FF8000080000000ull},  // cause 4
        {Op::sub, -kInf, -kInf, 0x7FF8000080000000ull},
    };
    for (const Case &c : cases) {
        softfp_double a = sd(c.a), b = sd(c.b), r{};
        EXPECT_EQ(run(c.op, &r, &a, &b), SOFTFP_INVALID) << c.a << op_name(c.op) << c.b;
        EXPECT_EQ(hex(bits(r)), hex(c.want)) << c.a << op_name(c.op) << c.b;
    }
    // A NaN operand passes through, even against an infinity or a zero divisor.
    softfp_double nan = from_bits(0x7FF0000000000123ull), inf = sd(kInf), zero = sd(0.0), r{};
    EXPECT_EQ(softfp_mul(&r, &inf, &nan), SOFTFP_OK);
    EXPECT_EQ(bits(r), 0x7FF0000000000123ull);
    EXPECT_EQ(softfp_div(&r, &nan, &zero), SOFTFP_OK);
    EXPECT_EQ(bits(r), 0x7FF0000000000123ull);
}

TEST(SoftfpArithmetic, DenormalResultsDropTheBitsShiftedOut) {
    // 3 * 2^-1075 lies between two denormals exactly (a tie): IEEE gives
    // 2 * 2^-1074; the shifted-out bit is dropped here, giving 1 * 2^-1074.
    softfp_double a = sd(0x1.8p-1022), b = sd(0x1p-52), r{};
    EXPECT_EQ(softfp_mul(&r, &a, &b), SOFTFP_INEXACT);
    EXPECT_EQ(bits(r), 1u);
    // Half the smallest denormal and below: zero. At exponent -52 the bits
    // are all shifted out (inexact); further down it is an underflow.
    a = sd(kMinDenormal);
    b = sd(0.75);
    EXPECT_EQ(softfp_mul(&r, &a, &b), SOFTFP_INEXACT);
    EXPECT_EQ(bits(r), 0u);
    b = sd(-0x1p-3);
    EXPECT_EQ(softfp_mul(&r, &a, &b), SOFTFP_UNDERFLOW);
    EXPECT_EQ(bits(r), uint64_t(1) << 63);
    // Exact denormal results are exact.
    a = sd(0x1p-1030);
    b = sd(0x1p-10);
    EXPECT_EQ(softfp_mul(&r, &a, &b), SOFTFP_OK);
    EXPECT_EQ(host(r), 0x1p-1040);
}

TEST(SoftfpArithmetic, ResultMayAliasAnOperand) {
    softfp_double a = sd(1.5), b = sd(0.25);
    softfp_add(&a, &a, &b);
    EXPECT_EQ(host(a), 1.75);
    softfp_mul(&b, &a, &b);
    EXPECT_EQ(host(b), 0.4375);
    softfp_div(&a, &a, &a);
    EXPECT_EQ(host(a), 1.0);
    softfp_sub(&b, &b, &b);
    EXPECT_EQ(bits(b), 0u);  // x - x is +0
}

TEST(SoftfpCompare, OrdersLikeTheHostAndZerosAreEqual) {
    std::mt19937_64 g(7);
    std::vector<double> v = special_values();
    for (int i = 0; i < 2000; ++i) v.push_back(random_operand(g, v.back()));
    for (double a : v)
        for (double b : {v[g() % v.size()], a, -a, std::nextafter(a, kInf)}) {
            if (std::isnan(a) || std::isnan(b)) continue;
            softfp_double x = sd(a), y = sd(b);
            int want = a < b ? -1 : a > b ? 1 : 0;
            ASSERT_EQ(softfp_compare(&x, &y), want) << a << " vs " << b;
        }
    // NaNs order by their bits like numbers.
    softfp_double nan = sd(kNaN), inf = sd(kInf), neg_nan = sd(-kNaN), one = sd(1.0);
    EXPECT_EQ(softfp_compare(&nan, &inf), 1);
    EXPECT_EQ(softfp_compare(&neg_nan, &one), -1);
    EXPECT_EQ(softfp_compare(&nan, &nan), 0);
}

TEST(SoftfpSign, CopyNegateAbsFlipOnlyTheSign) {
    for (double x : special_values()) {
        softfp_double a = sd(x), r{};
        EXPECT_EQ(softfp_negate(&r, &a), 0);
        EXPECT_EQ(bits(r), hb(x) ^ (uint64_t(1) << 63));
        EXPECT_EQ(softfp_abs(&r, &a), 0);
        EXPECT_EQ(bits(r), hb(x) & ~(uint64_t(1) << 63));
        EXPECT_EQ(softfp_copy(&r, &a), 0);
        EXPECT_EQ(bits(r), hb(x));
        softfp_negate(&a, &a);
        EXPECT_EQ(bits(a), hb(x) ^ (uint64_t(1) << 63));
    }
}

TEST(SoftfpIntegers, FromIntAndUnsignedAreExact) {
    std::mt19937_64 g(11);
    std::vector<uint32_t> v = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x00100000u, 0x00200001u};
    for (int i = 0; i < 20000; ++i) v.push_back(uint32_t(g()) >> (g() % 32));
    for (uint32_t u : v) {
        softfp_double r{};
        EXPECT_EQ(softfp_from_unsigned(&r, u), 0);
        ASSERT_EQ(hex(bits(r)), hex(hb(double(u)))) << u;
        int32_t s = int32_t(u);
        EXPECT_EQ(softfp_from_int(&r, s), 0);
        ASSERT_EQ(hex(bits(r)), hex(hb(double(s)))) << s;
    }
}

TEST(SoftfpIntegers, ToIntTruncatesAndSaturates) {
    struct Case {
        double x;
        int32_t want;
        int status;
    };
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {0.999999, 0, 0},
        {-0.5, 0, 0},
        {kMinDenormal, 0, 0},
        {1.0, 1, 0},
        {-1.9, -1, 0},
        {123456.75, 123456, 0},
        {2147483647.0, INT32_MAX, 0},
        {2147483647.9, INT32_MAX, 0},
        {2147483648.0, INT32_MAX, 2},
        {-2147483648.0, INT32_MIN, 0},
        {-2147483648.5, INT32_MIN, 2},
        {-2147483649.0, INT32_MIN, 2},
        {4294967296.0, INT32_MAX, 2},
        {-1e300, INT32_MIN, 2},
        {kInf, 0, 2},
        {-kInf, 0, 2},
        {kNaN, 0, 2},
    };
    for (const Case &c : cases) {
        softfp_double a = sd(c.x);
        int32_t r = 12345;
        EXPECT_EQ(softfp_to_int(&r, &a), c.status) << c.x;
        EXPECT_EQ(r, c.want) << c.x;
    }
    std::mt19937_64 g(5);
    for (int i = 0; i < 20000; ++i) {
        double x = std::ldexp(double(int64_t(g())), -int(g() % 64) - 1);
        softfp_double a = sd(x);
        int32_t r;
        if (std::fabs(x) >= 2147483648.0) continue;
        ASSERT_EQ(softfp_to_int(&r, &a), 0) << x;
        ASSERT_EQ(r, int32_t(std::trunc(x))) << x;
    }
}

// What the narrowing does: round to 24 bits as for a normal single, then
// shift into a denormal dropping the bits shifted out.
struct SingleOutcome {
    uint32_t bits;
    int status;
};
SingleOutcome narrowing_oracle(double x) {
    uint32_t sign = std::signbit(x) ? 0x80000000u : 0;
    if (x == 0 || std::fabs(x) < DBL_MIN) return {sign, x == 0 ? 0 : SOFTFP_SINGLE_UNDERFLOW};
    if (std::isinf(x)) return {sign | 0x7F800000u, 0};
    int ex;
    double f = std::frexp(x, &ex);
    float r = float(f);  // exact rounding to 24 bits, no range limit
    int er;
    float fr = std::frexp(r, &er);
    int e = ex + er - 1 + 127;
    uint32_t m = uint32_t(std::ldexp(std::fabs(fr), 24));
    if (e >= 255) return {sign | 0x7F800000u, SOFTFP_SINGLE_OVERFLOW};
    if (e >= 1) {
        uint32_t want = sign | (uint32_t(e) << 23) | (m & 0x7FFFFF);
        EXPECT_EQ(want, std::bit_cast<uint32_t>(float(x))) << "oracle disagrees at " << x;
        return {want, 0};
    }
    if (e >= -23) return {sign | (m >> (1 - e)), 0};
    return {sign, SOFTFP_SINGLE_UNDERFLOW};
}

TEST(SoftfpSingle, NarrowingMatchesTheHostAndItsDenormalRule) {
    std::mt19937_64 g(3);
    std::vector<double> v = {3.4028236e38,
                             3.4028234e38,
                             double(FLT_MAX),
                             0x1.ffffffp127,
                             0x1.fffffefp127,
                             double(FLT_MIN),
                             0x1.ffffffp-127,
                             0x1p-149,
                             0x1.8p-150,
                             0x1p-150,
                             0x1p-151,
                             1.0 + 0x1p-24,
                             1.0 + 0x1.8p-23,
                             1.0 + 0x1p-23 + 0x1p-24,
                             0.1,
                             -1e-40};
    for (double x : special_values()) v.push_back(x);
    for (int i = 0; i < 40000; ++i) {
        double x = std::bit_cast<double>(g());
        if (g() % 2) {  // the single's range
            int ignored;
            x = std::ldexp(std::frexp(x, &ignored), int(g() % 320) - 170);
        }
        v.push_back(x);
    }
    for (double x : v) {
        softfp_double a = sd(x);
        softfp_single r = 0xDEAD;
        int st = softfp_dtos(&a, &r);
        if (std::isnan(x)) {
            EXPECT_EQ(st, 0);
            EXPECT_TRUE(std::isnan(std::bit_cast<float>(r)));
            continue;
        }
        SingleOutcome want = narrowing_oracle(x);
        ASSERT_EQ(r, want.bits) << std::hexfloat << x;
        ASSERT_EQ(st, want.status) << std::hexfloat << x;
    }
    // 3 * 2^-150 is a tie between denormals: IEEE rounds to 2 * 2^-149,
    // the shift drops the bit.
    softfp_double a = sd(0x1.8p-149);
    softfp_single r;
    EXPECT_EQ(softfp_dtos(&a, &r), 0);
    EXPECT_EQ(r, 1u);
    // A NaN whose payload lies below the single's fraction stays a NaN.
    a = from_bits(0xFFF0000000000001ull);
    softfp_dtos(&a, &r);
    EXPECT_EQ(r, 0xFF800001u);
}

TEST(SoftfpSingle, WideningIsExact) {
    std::mt19937 g(9);
    std::vector<uint32_t> v = {0,           0x80000000u, 1,           0x807FFFFFu, 0x00400000u, 0x00800000u,
                               0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x3F800000u};
    for (int i = 0; i < 40000; ++i) v.push_back(g());
    for (uint32_t s : v) {
        softfp_double r{};
        EXPECT_EQ(softfp_stod(&s, &r), 0);
        float f = std::bit_cast<float>(s);
        if (std::isnan(f)) {
            // The payload moves to the top of the double's fraction, unquieted.
            ASSERT_EQ(bits(r),
                      (uint64_t(s & 0x80000000u) << 32) | (uint64_t(0x7FF) << 52) | (uint64_t(s & 0x7FFFFF) << 29));
            continue;
        }
        ASSERT_EQ(hex(bits(r)), hex(hb(double(f)))) << std::hexfloat << f;
        softfp_single back;
        ASSERT_EQ(softfp_dtos(&r, &back), 0);
        ASSERT_EQ(back, s);
    }
}

// ---- Decimal text ----

struct TextCase {
    const char *text;
    uint64_t want;
    int status;
    int end;  // offset of the end pointer
};

TEST(SoftfpAtod, TableOfTexts) {
    const uint64_t kNegZero = uint64_t(1) << 63;
    const TextCase cases[] = {
        {"0.1", hb(0.1), 0, 3},
        {"  +1.5e3x", hb(1500.0), 0, 8},
        {"\t-.25", hb(-0.25), 0, 5},
        {"5.", hb(5.0), 0, 2},
        {"007.50E-1,", hb(0.75), 0, 9},
        {"0.000123", hb(0.000123), 0, 8},
        {"123.456e+2", hb(12345.6), 0, 10},
        {"1e22", hb(1e22), 0, 4},
        {"1e", hb(1.0), 0, 1},  // no exponent digits: the 'e' is not part of the number
        {"2E+z", hb(2.0), 0, 1},
        {"-0", 0, 0, 2},  // the sign of a zero is not kept
        {"0.0e99999", 0, 0, 9},
        {"abc", 0, SOFTFP_NO_NUMBER, 0},
        {"  -x", 0, SOFTFP_NO_NUMBER, 3},
        {".", 0, SOFTFP_NO_NUMBER, 0},
        {"-.e5", 0, SOFTFP_NO_NUMBER, 1},
        {"", 0, SOFTFP_NO_NUMBER, 0},
        {"9007199254740993", hb(9007199254740992.0), 0, 16},
        {"2.2250738585072014e-308", hb(DBL_MIN), 0, 23},
        {"1.7976931348623157e308", hb(DBL_MAX), 0, 22},
        {"1.7976931348623159e308", hb(kInf), SOFTFP_OVERFLOW, 22},
        {"1e400", hb(kInf), SOFTFP_OVERFLOW, 5},
        {"-1e400", hb(-kInf), SOFTFP_OVERFLOW, 6},
        {"1e999999999999999999999", hb(kInf), SOFTFP_OVERFLOW, 23},
        {"1e-400", 0, SOFTFP_UNDERFLOW, 6},
        {"-1e-400", kNegZero, SOFTFP_UNDERFLOW, 7},
        {"1e-99999999999999999999", 0, SOFTFP_UNDERFLOW, 23},
        {"4.9406564584124654e-324", 1, 0, 23},
        {"2.5e-323", 5, SOFTFP_INEXACT, 8},
        {"1e-310", hb(1e-310), SOFTFP_INEXACT, 6},
        // Deliberately not correctly rounded: the digits' truncated weights
        // put this exact tie (2^53 + 3) just below halfway, so it rounds down.
        {"9007199254740995", 0x4340000000000001ull, 0, 16},
        // Just above half the smallest denormal: the shift drops it.
        {"2.4703282292062328e-324", 0, SOFTFP_INEXACT, 23},
    };
    for (const TextCase &c : cases) {
        softfp_double r = from_bits(0x1234);
        const char *end = nullptr;
        EXPECT_EQ(softfp_atod(c.text, &r, &end), c.status) << '"' << c.text << '"';
        EXPECT_EQ(hex(bits(r)), hex(c.want)) << '"' << c.text << '"';
        EXPECT_EQ(end - c.text, c.end) << '"' << c.text << '"';
        EXPECT_EQ(softfp_atod(c.text, &r, nullptr), c.status);  // the end pointer is optional
    }
}

// Exact decimal text of k / 2^68 (k below 2^69).
std::string exact_text(unsigned __int128 k) {
    const unsigned __int128 mask = (unsigned __int128)1 << 68;
    std::string s = std::to_string(uint64_t(k >> 68)) + ".";
    for (k &= mask - 1; k; k &= mask - 1) {
        k *= 10;
        s += char('0' + int(k >> 68));
    }
    return s;
}

TEST(SoftfpAtod, RoundingByteDecidesTies) {
    // For values between 1 and 2 the fixed point holds 68 fraction bits:
    // 52 are kept, the next 8 round and the 8 below them play no part, so
    // a half with low bits set is still a tie, rounded to even. (The
    // reading error of these texts stays well inside the ignored bits.)
    using u128 = unsigned __int128;
    const u128 one = u128(1) << 68;
    const u128 half_unit = u128(1) << 15;  // half of the last place kept
    const u128 low_bits = 0xC0;            // within the ignored bits
    struct Case {
        u128 k;
        double want, correctly_rounded;
    };
    const Case cases[] = {
        {one + half_unit + low_bits, 1.0, 1.0 + DBL_EPSILON},                            // even: down
        {one + 3 * half_unit + low_bits, 1.0 + 2 * DBL_EPSILON, 1.0 + 2 * DBL_EPSILON},  // odd: up
        {one + half_unit + 0x200, 1.0 + DBL_EPSILON, 1.0 + DBL_EPSILON},                 // above the tie
    };
    for (const Case &c : cases) {
        std::string t = exact_text(c.k);
        softfp_double r;
        EXPECT_EQ(softfp_atod(t.c_str(), &r, nullptr), 0) << t;
        EXPECT_EQ(host(r), c.want) << t;
        EXPECT_EQ(strtod(t.c_str(), nullptr), c.correctly_rounded) << t;
    }
}

TEST(SoftfpAtod, SeededSweepAgainstHostReader) {
    std::mt19937_64 g(1105);
    int inexact_reads = 0;
    for (int i = 0; i < 40000; ++i) {
        double x = std::bit_cast<double>(g() & 0x7FFFFFFFFFFFFFFFull);
        if (!std::isfinite(x)) continue;
        if (g() % 2) x = -x;
        char t[64];
        // Seventeen digits name a double so closely that the reading
        // error cannot matter: these must come back bit for bit.
        snprintf(t, sizeof t, "%.17g", x);
        softfp_double r;
        const char *end;
        int st = softfp_atod(t, &r, &end);
        ASSERT_EQ(*end, '\0') << t;
        if (std::fabs(x) >= DBL_MIN) {
            ASSERT_EQ(st, 0) << t;
            ASSERT_EQ(hex(bits(r)), hex(hb(x))) << t;
        }
        // Shorter texts lie anywhere between two doubles: the reading may
        // be a unit in the last place off, never more than two.
        snprintf(t, sizeof t, "%.*g", int(g() % 16) + 1, x);
        double want = strtod(t, nullptr);
        st = softfp_atod(t, &r, nullptr);
        if (std::isinf(want) || std::fabs(want) < DBL_MIN) continue;
        int64_t ulps = int64_t(bits(r) - hb(want));
        if (ulps) ++inexact_reads;
        ASSERT_LE(std::llabs(ulps), 2) << t << " gave " << hex(bits(r)) << ", nearest is " << hex(hb(want));
        ASSERT_TRUE(st == 0 || (st == SOFTFP_OVERFLOW && std::fabs(want) == DBL_MAX)) << t;
    }
    // Most short texts read correctly rounded.
    EXPECT_LT(inexact_reads, 40000 / 20);
}

TEST(SoftfpAtod, IntegersBelow2To53AreExact) {
    std::mt19937_64 g(53);
    for (int i = 0; i < 20000; ++i) {
        uint64_t v = g() >> (11 + g() % 50);
        std::string t = std::to_string(v);
        softfp_double r;
        ASSERT_EQ(softfp_atod(t.c_str(), &r, nullptr), 0);
        ASSERT_EQ(hex(bits(r)), hex(hb(double(v)))) << t;
    }
}

TEST(SoftfpAtod, LongTextsStayBounded) {
    // A thousand digits before the point, and as many zeros after it.
    std::string big(1000, '7');
    softfp_double r;
    const char *end;
    EXPECT_EQ(softfp_atod(big.c_str(), &r, &end), SOFTFP_OVERFLOW);
    EXPECT_EQ(end, big.c_str() + big.size());
    std::string tiny = "0." + std::string(1000, '0') + "5";
    EXPECT_EQ(softfp_atod(tiny.c_str(), &r, &end), SOFTFP_UNDERFLOW);
    EXPECT_EQ(end, tiny.c_str() + tiny.size());
    // Digits past the fraction's precision add nothing.
    std::string pi = "3.14159265358979323846264338327950288419716939937510582097494459";
    EXPECT_EQ(softfp_atod(pi.c_str(), &r, nullptr), 0);
    EXPECT_EQ(host(r), M_PI);
}

}  // namespace
