#include "softfp.h"

#include <cstdint>
#include <utility>

namespace zel {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kHidden = uint64_t(1) << 52;
constexpr uint64_t kFracMask = kHidden - 1;
constexpr uint64_t kSignBit = uint64_t(1) << 63;
constexpr uint64_t kInfBits = uint64_t(0x7FF) << 52;

uint64_t bits_of(const softfp_double *d) { return (uint64_t(d->word[0]) << 32) | d->word[1]; }

void set_bits(softfp_double *d, uint64_t v) {
    d->word[0] = uint32_t(v >> 32);
    d->word[1] = uint32_t(v);
}

uint64_t sign_bits(bool negative) { return negative ? kSignBit : 0; }

// The cause sits in the top bits of word 1; cause 8 (infinity by infinity)
// has no bit left there and gives word 1 = 0.
int set_invalid(softfp_double *r, bool negative, uint32_t cause) {
    r->word[0] = (negative ? 0x80000000u : 0) | 0x7FF80000u;
    r->word[1] = cause << 29;
    return SOFTFP_INVALID;
}

int clz128(u128 v) {
    uint64_t hi = uint64_t(v >> 64);
    return hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(uint64_t(v));
}

// A double taken apart. Finite non-zero values carry a 53-bit significand
// with the hidden bit at bit 52; denormals are normalised, so their exponent
// may be zero or negative.
enum class Kind { zero, finite, inf, nan };
struct Unpacked {
    Kind kind;
    bool negative;
    int exp;
    uint64_t mant;
};

Unpacked unpack(uint64_t bits) {
    Unpacked u{Kind::finite, (bits & kSignBit) != 0, int((bits >> 52) & 0x7FF), (bits & kFracMask)};
    if (u.exp == 0x7FF) {
        u.kind = u.mant ? Kind::nan : Kind::inf;
    } else if (u.exp == 0) {
        if (u.mant == 0) {
            u.kind = Kind::zero;
        } else {
            int shift = __builtin_clzll(u.mant) - 11;
            u.mant <<= shift;
            u.exp = 1 - shift;
        }
    } else {
        u.mant |= kHidden;
    }
    return u;
}

// Packs a rounded 53-bit significand with biased exponent e. Out of range
// above: an infinity. At or below zero the significand is shifted into a
// denormal, dropping the bits shifted out (no second rounding); more than 52
// places below gives zero with underflow.
int pack(softfp_double *r, bool negative, int e, uint64_t m, bool inexact) {
    if (e >= 2047) {
        set_bits(r, sign_bits(negative) | kInfBits);
        return SOFTFP_OVERFLOW;
    }
    if (e <= 0) {
        if (e < -52) {
            set_bits(r, sign_bits(negative));
            return SOFTFP_UNDERFLOW;
        }
        int shift = 1 - e;
        uint64_t lost = m & ((uint64_t(1) << shift) - 1);
        set_bits(r, sign_bits(negative) | (m >> shift));
        return lost || inexact ? SOFTFP_INEXACT : SOFTFP_OK;
    }
    set_bits(r, sign_bits(negative) | (uint64_t(e) << 52) | (m & kFracMask));
    return inexact ? SOFTFP_INEXACT : SOFTFP_OK;
}

// v has its leading 1 at bit 127 and stands for v / 2^127 * 2^(e - 1023).
// Rounds to 53 bits, nearest, ties to even.
int round_pack(softfp_double *r, bool negative, int e, u128 v) {
    uint64_t m = uint64_t(v >> 75);
    u128 rest = v & ((u128(1) << 75) - 1);
    u128 half = u128(1) << 74;
    if (rest > half || (rest == half && (m & 1))) {
        if (++m == (uint64_t(1) << 53)) {
            m >>= 1;
            ++e;
        }
    }
    return pack(r, negative, e, m, rest != 0);
}

// a + b on raw bits (subtraction flips b's sign first).
int add_bits(softfp_double *r, uint64_t a, uint64_t b) {
    Unpacked x = unpack(a), y = unpack(b);
    if (x.kind == Kind::nan) {
        set_bits(r, a);
        return SOFTFP_OK;
    }
    if (y.kind == Kind::nan) {
        set_bits(r, b);
        return SOFTFP_OK;
    }
    if (x.kind == Kind::inf) {
        if (y.kind == Kind::inf && x.negative != y.negative) return set_invalid(r, false, SOFTFP_CAUSE_INF_MINUS_INF);
        set_bits(r, a);
        return SOFTFP_OK;
    }
    if (y.kind == Kind::inf) {
        set_bits(r, b);
        return SOFTFP_OK;
    }
    if (x.kind == Kind::zero && y.kind == Kind::zero) {
        // Only -0 + -0 keeps the minus sign.
        set_bits(r, sign_bits(x.negative && y.negative));
        return SOFTFP_OK;
    }
    if (x.kind == Kind::zero) {
        set_bits(r, b);
        return SOFTFP_OK;
    }
    if (y.kind == Kind::zero) {
        set_bits(r, a);
        return SOFTFP_OK;
    }

    if (y.exp > x.exp || (y.exp == x.exp && y.mant > x.mant)) {
        std::swap(x, y);
        std::swap(a, b);
    }
    int d = x.exp - y.exp;
    if (d > 54) {
        // The smaller operand is below a quarter unit of the larger.
        set_bits(r, a);
        return SOFTFP_INEXACT;
    }
    // 64 guard bits hold the aligned smaller operand exactly.
    u128 big = u128(x.mant) << 64;
    u128 small = (u128(y.mant) << 64) >> d;
    u128 sum = x.negative == y.negative ? big + small : big - small;
    if (sum == 0) {
        set_bits(r, 0);
        return SOFTFP_OK;
    }
    int lz = clz128(sum);
    return round_pack(r, x.negative, x.exp + 11 - lz, sum << lz);
}

}  // namespace

int softfp_atod(const char *text, softfp_double *result, const char **end) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto is_blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };

    const char *p = text;
    while (is_blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A lone '.' is no number either.
    if (!is_digit(*p) && !(*p == '.' && is_digit(p[1]))) {
        if (end) *end = p;
        set_bits(result, 0);
        return SOFTFP_NO_NUMBER;
    }

    // The digits form a fixed-point fraction 0.d1d2... in units of 2^-68
    // (an integer limb with 20 fraction bits and two 24-bit limbs). Each
    // digit's weight is the previous one divided by ten, truncated.
    const u128 one = u128(1) << 68;
    u128 frac = 0, weight = one;
    long long dexp = 0;
    bool significant = false;
    auto add_digit = [&](int d) {
        weight /= 10;
        frac += weight * unsigned(d);
    };
    for (; is_digit(*p); ++p) {
        int d = *p - '0';
        if (d == 0 && !significant) continue;
        significant = true;
        ++dexp;
        add_digit(d);
    }
    if (*p == '.') {
        for (++p; is_digit(*p); ++p) {
            int d = *p - '0';
            if (d == 0 && !significant) {
                --dexp;
                continue;
            }
            significant = true;
            add_digit(d);
        }
    }
    if (*p == 'e' || *p == 'E') {
        // The exponent is used only when it has digits.
        const char *q = p + 1;
        bool eneg = false;
        if (*q == '+' || *q == '-') eneg = *q++ == '-';
        if (is_digit(*q)) {
            long long ev = 0;
            for (; is_digit(*q); ++q)
                if (ev < 1000000000) ev = ev * 10 + (*q - '0');
            dexp += eneg ? -ev : ev;
            p = q;
        }
    }
    if (end) *end = p;
    if (!significant) {
        set_bits(result, 0);
        return SOFTFP_OK;
    }

    // Scale by the decimal exponent at this precision, truncating. The
    // binary exponent only grows while multiplying and only falls while
    // dividing, so once it is far out of range the outcome is settled.
    int e2 = 0;  // value = frac / 2^68 * 2^e2
    for (; dexp > 0; --dexp) {
        frac *= 10;
        while (frac >= 2 * one) {
            frac >>= 1;
            ++e2;
        }
        if (e2 > 1100) return pack(result, negative, 2047, 0, false);
    }
    for (; dexp < 0; ++dexp) {
        frac /= 10;
        while (frac < one) {
            frac <<= 1;
            --e2;
        }
        if (e2 < -1200) return pack(result, negative, -1200, 0, false);
    }
    while (frac < one) {
        frac <<= 1;
        --e2;
    }
    while (frac >= 2 * one) {
        frac >>= 1;
        ++e2;
    }
    // 53 bits kept, the next 8 round; the lowest 8 bits play no part.
    uint64_t m = uint64_t(frac >> 16);
    unsigned round_byte = unsigned(frac >> 8) & 0xFF;
    if (round_byte > 0x80 || (round_byte == 0x80 && (m & 1))) {
        if (++m == (uint64_t(1) << 53)) {
            m >>= 1;
            ++e2;
        }
    }
    return pack(result, negative, e2 + 1023, m, false);
}

int softfp_dtos(const softfp_double *a, softfp_single *result) {
    uint64_t bits = bits_of(a);
    uint32_t sign = uint32_t(bits >> 32) & 0x80000000u;
    int e = int((bits >> 52) & 0x7FF);
    uint64_t frac = bits & kFracMask;
    if (e == 0) {
        *result = sign;
        return frac ? SOFTFP_SINGLE_UNDERFLOW : SOFTFP_OK;
    }
    if (e == 0x7FF) {
        uint32_t f = uint32_t(frac >> 29);
        if (frac && !f) f = 1;  // keep a NaN a NaN
        *result = sign | 0x7F800000u | f;
        return SOFTFP_OK;
    }
    uint64_t m = frac | kHidden;
    uint32_t keep = uint32_t(m >> 29);
    uint64_t rest = m & ((uint64_t(1) << 29) - 1);
    uint64_t half = uint64_t(1) << 28;
    if (rest > half || (rest == half && (keep & 1))) {
        if (++keep == (1u << 24)) {
            keep >>= 1;
            ++e;
        }
    }
    e -= 896;
    if (e >= 255) {
        *result = sign | 0x7F800000u;
        return SOFTFP_SINGLE_OVERFLOW;
    }
    if (e >= 1) {
        *result = sign | (uint32_t(e) << 23) | (keep & 0x7FFFFFu);
        return SOFTFP_OK;
    }
    if (e >= -23) {
        *result = sign | (keep >> (1 - e));
        return SOFTFP_OK;
    }
    *result = sign;
    return SOFTFP_SINGLE_UNDERFLOW;
}

int softfp_stod(const softfp_single *a, softfp_double *result) {
    uint32_t s = *a;
    uint64_t sign = uint64_t(s & 0x80000000u) << 32;
    int e = int((s >> 23) & 0xFF);
    uint64_t frac = s & 0x7FFFFFu;
    if (e == 0) {
        if (frac == 0) {
            set_bits(result, sign);
            return SOFTFP_OK;
        }
        int shift = __builtin_clzll(frac) - 40;  // brings the leading bit to bit 23
        frac = (frac << shift) & 0x7FFFFFu;
        e = 1 - shift;
    } else if (e == 0xFF) {
        set_bits(result, sign | kInfBits | (frac << 29));
        return SOFTFP_OK;
    }
    set_bits(result, sign | (uint64_t(e + 896) << 52) | (frac << 29));
    return SOFTFP_OK;
}

int softfp_add(softfp_double *result, const softfp_double *a, const softfp_double *b) {
    return add_bits(result, bits_of(a), bits_of(b));
}

int softfp_sub(softfp_double *result, const softfp_double *a, const softfp_double *b) {
    return add_bits(result, bits_of(a), bits_of(b) ^ kSignBit);
}

int softfp_mul(softfp_double *result, const softfp_double *a, const softfp_double *b) {
    uint64_t ab = bits_of(a), bb = bits_of(b);
    Unpacked x = unpack(ab), y = unpack(bb);
    bool negative = x.negative != y.negative;
    // A NaN operand wins over an infinity, so NaNs always propagate.
    if (x.kind == Kind::nan) {
        set_bits(result, (ab & ~kSignBit) | sign_bits(negative));
        return SOFTFP_OK;
    }
    if (y.kind == Kind::nan) {
        set_bits(result, (bb & ~kSignBit) | sign_bits(negative));
        return SOFTFP_OK;
    }
    if ((x.kind == Kind::inf && y.kind == Kind::zero) || (x.kind == Kind::zero && y.kind == Kind::inf))
        return set_invalid(result, negative, SOFTFP_CAUSE_ZERO_TIMES_INF);
    if (x.kind == Kind::inf || y.kind == Kind::inf) {
        set_bits(result, sign_bits(negative) | kInfBits);
        return SOFTFP_OK;
    }
    if (x.kind == Kind::zero || y.kind == Kind::zero) {
        set_bits(result, sign_bits(negative));
        return SOFTFP_OK;
    }
    u128 product = u128(x.mant) * y.mant;
    int lz = clz128(product);
    return round_pack(result, negative, x.exp + y.exp - 1000 - lz, product << lz);
}

int softfp_div(softfp_double *result, const softfp_double *a, const softfp_double *b) {
    uint64_t ab = bits_of(a), bb = bits_of(b);
    Unpacked x = unpack(ab), y = unpack(bb);
    bool negative = x.negative != y.negative;
    // NaNs propagate before any other rule (NaN / 0 is not an infinity).
    if (x.kind == Kind::nan) {
        set_bits(result, (ab & ~kSignBit) | sign_bits(negative));
        return SOFTFP_OK;
    }
    if (y.kind == Kind::nan) {
        set_bits(result, (bb & ~kSignBit) | sign_bits(negative));
        return SOFTFP_OK;
    }
    if (x.kind == Kind::inf) {
        if (y.kind == Kind::inf) return set_invalid(result, negative, SOFTFP_CAUSE_INF_BY_INF);
        set_bits(result, sign_bits(negative) | kInfBits);
        return SOFTFP_OK;
    }
    if (y.kind == Kind::inf) {
        set_bits(result, sign_bits(negative));
        return SOFTFP_OK;
    }
    if (y.kind == Kind::zero) {
        if (x.kind == Kind::zero) return set_invalid(result, negative, SOFTFP_CAUSE_ZERO_BY_ZERO);
        set_bits(result, sign_bits(negative) | kInfBits);
        return SOFTFP_DIVIDE_BY_ZERO;
    }
    if (x.kind == Kind::zero) {
        set_bits(result, sign_bits(negative));
        return SOFTFP_OK;
    }
    u128 dividend = u128(x.mant) << 64;
    u128 quotient = dividend / y.mant;
    if (dividend % y.mant) quotient |= 1;  // sticky: the quotient is not exact
    int lz = clz128(quotient);
    return round_pack(result, negative, x.exp - y.exp + 1086 - lz, quotient << lz);
}

int softfp_compare(const softfp_double *a, const softfp_double *b) {
    uint64_t x = bits_of(a), y = bits_of(b);
    uint64_t mx = x & ~kSignBit, my = y & ~kSignBit;
    if (mx == 0 && my == 0) return 0;
    bool nx = (x & kSignBit) != 0, ny = (y & kSignBit) != 0;
    if (nx != ny) return nx ? -1 : 1;
    int order = mx < my ? -1 : mx > my ? 1 : 0;
    return nx ? -order : order;
}

int softfp_copy(softfp_double *result, const softfp_double *a) {
    *result = *a;
    return SOFTFP_OK;
}

int softfp_negate(softfp_double *result, const softfp_double *a) {
    set_bits(result, bits_of(a) ^ kSignBit);
    return SOFTFP_OK;
}

int softfp_abs(softfp_double *result, const softfp_double *a) {
    set_bits(result, bits_of(a) & ~kSignBit);
    return SOFTFP_OK;
}

int softfp_from_unsigned(softfp_double *result, uint32_t value) {
    if (value == 0) {
        set_bits(result, 0);
        return SOFTFP_OK;
    }
    int shift = __builtin_clzll(value) - 11;  // leading bit to the hidden bit
    uint64_t m = uint64_t(value) << shift;
    set_bits(result, (uint64_t(1075 - shift) << 52) | (m & kFracMask));
    return SOFTFP_OK;
}

int softfp_from_int(softfp_double *result, int32_t value) {
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    softfp_from_unsigned(result, magnitude);
    if (value < 0) result->word[0] |= 0x80000000u;
    return SOFTFP_OK;
}

int softfp_to_int(int32_t *result, const softfp_double *a) {
    uint64_t bits = bits_of(a);
    bool negative = (bits & kSignBit) != 0;
    int e = int((bits >> 52) & 0x7FF);
    if (e == 0x7FF) {
        *result = 0;
        return SOFTFP_OVERFLOW;
    }
    if (e < 1023) {
        *result = 0;
        return SOFTFP_OK;
    }
    const int32_t saturated = negative ? INT32_MIN : INT32_MAX;
    if (e >= 1023 + 32) {
        *result = saturated;
        return SOFTFP_OVERFLOW;
    }
    uint64_t m = (bits & kFracMask) | kHidden;
    int shift = 1075 - e;  // 21 to 52: the integer part is m >> shift
    uint64_t magnitude = m >> shift;
    bool fraction = (m & ((uint64_t(1) << shift) - 1)) != 0;
    const uint64_t limit = uint64_t(1) << 31;
    if (negative ? (magnitude > limit || (magnitude == limit && fraction)) : magnitude >= limit) {
        *result = saturated;
        return SOFTFP_OVERFLOW;
    }
    *result = negative ? int32_t(0u - uint32_t(magnitude)) : int32_t(magnitude);
    return SOFTFP_OK;
}

}  // namespace zel
