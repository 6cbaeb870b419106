// 64-bit integer arithmetic on word pairs, with the overflow codes the
// evaluator reports, and the conversions to and from soft doubles.
#include "dbg/target/int64.h"

namespace {

// Does signed and unsigned 64-bit arithmetic on pairs of 32-bit words: operands become host
// uint64_t values, and results go back through put. The signed arithmetic also runs on unsigned
// values, which wrap where signed overflow is undefined in C++, and reads the sign from bit 63.
// When an integer operation overflows, the wrapped result is still stored and the return code
// tells; division by zero stores nothing. Operands are read before the result is written, so the
// result may be the same object as an operand.
uint64_t host(const Int64 *a) { return Int64_ToHost(*a); }
void put(Int64 *r, uint64_t v) { *r = Int64_FromHost(v); }
bool negative(uint64_t v) { return v >> 63; }

}  // namespace

int Int64_Add(Int64 *r, const Int64 *a, const Int64 *b) {
    const uint64_t x = host(a), y = host(b), s = x + y;
    put(r, s);
    // Only operands of like sign can overflow, and the sum then has the other sign: 2^63 - 1 plus
    // 1 gives the pattern of -2^63.
    return negative(x) == negative(y) && negative(s) != negative(x) ? Int64_Overflow : Int64_Exact;
}

int Int64_Sub(Int64 *r, const Int64 *a, const Int64 *b) {
    const uint64_t x = host(a), y = host(b), d = x - y;
    put(r, d);
    // Here only unlike signs can overflow: -2^63 minus 1 wraps to 2^63 - 1, positive although the
    // first operand is negative.
    return negative(x) != negative(y) && negative(d) != negative(x) ? Int64_Overflow : Int64_Exact;
}

int Int64_Mul(Int64 *r, const Int64 *a, const Int64 *b) {
    const uint64_t x = host(a), y = host(b);
    // Multiplies magnitudes and puts the sign back at the end: -3 times 5 becomes 3 times 5, and
    // 15 is negated. 0 - x is defined even for -2^63, whose magnitude fits unsigned.
    const uint64_t mx = negative(x) ? 0 - x : x, my = negative(y) ? 0 - y : y;
    Int64 ux = Int64_FromHost(mx), uy = Int64_FromHost(my), p;
    int code = UInt64_Mul(&p, &ux, &uy);
    uint64_t product = host(&p);
    if (negative(product)) code = Int64_Overflow;  // so -2^63 as a product too
    put(r, negative(x) != negative(y) ? 0 - product : product);
    return code;
}

// Truncates toward zero, and the remainder takes the dividend's sign: -7 by 2 gives -3 and -1.
// Either output may be null.
int Int64_Div(Int64 *q, Int64 *rem, const Int64 *a, const Int64 *b) {
    const uint64_t x = host(a), y = host(b);
    if (y == 0) return Int64_DivideByZero;
    const uint64_t mx = negative(x) ? 0 - x : x, my = negative(y) ? 0 - y : y;
    const uint64_t uq = mx / my, ur = mx % my;
    if (q) put(q, negative(x) != negative(y) ? 0 - uq : uq);
    if (rem) put(rem, negative(x) ? 0 - ur : ur);
    return Int64_Exact;
}

int UInt64_Add(Int64 *r, const Int64 *a, const Int64 *b) {
    const uint64_t s = host(a) + host(b);
    // A wrapped sum is smaller than either operand, so one comparison finds the carry.
    const int code = s < host(a) ? Int64_Overflow : Int64_Exact;
    put(r, s);
    return code;
}

int UInt64_Sub(Int64 *r, const Int64 *a, const Int64 *b) {
    // Tested before put, since r may be a or b.
    const int code = host(a) < host(b) ? Int64_Overflow : Int64_Exact;
    put(r, host(a) - host(b));
    return code;
}

int UInt64_Mul(Int64 *r, const Int64 *a, const Int64 *b) {
    // Long multiplication on 32-bit halves; any bit above 63 is overflow.
    const uint64_t x = host(a), y = host(b);
    const uint64_t xl = uint32_t(x), xh = x >> 32, yl = uint32_t(y), yh = y >> 32;
    const uint64_t low = xl * yl, mid1 = xl * yh, mid2 = xh * yl;
    const bool high_part = xh && yh;
    const uint64_t mid = (low >> 32) + uint32_t(mid1) + uint32_t(mid2);
    // The cross products count in units of 2^32, so their bits from 32 up lie beyond bit 63. For x
    // = 2^33 and y = 2^31, mid2 is 2 * 2^31 = 2^32, which flags the product 2^64.
    const bool over = high_part || (mid1 >> 32) || (mid2 >> 32) || (mid >> 32);
    put(r, x * y);
    return over ? Int64_Overflow : Int64_Exact;
}

int UInt64_Div(Int64 *q, Int64 *rem, const Int64 *a, const Int64 *b) {
    const uint64_t x = host(a), y = host(b);
    if (y == 0) return Int64_DivideByZero;
    if (q) put(q, x / y);
    if (rem) put(rem, x % y);
    return Int64_Exact;
}

// As zero minus a, -2^63 reports overflow and stays itself.
int Int64_Neg(Int64 *r, const Int64 *a) {
    const Int64 zero{0, 0};
    return Int64_Sub(r, &zero, a);
}

int Int64_ShiftRight(Int64 *r, const Int64 *a, uint32_t count) {
    const uint64_t x = host(a);
    // C++ leaves shifts by 64 or more undefined, so a count of 65 shifts by 1 and answers
    // Int64_BigShift.
    const uint32_t n = count % 64;
    // Fills with sign bits using logical shifts: for -8 and n = 1, ~x is 7, shifted it is 3, and
    // ~3 is -4.
    put(r, negative(x) ? ~(~x >> n) : x >> n);
    return count >= 64 ? Int64_BigShift : Int64_Exact;
}

int UInt64_ShiftRight(Int64 *r, const Int64 *a, uint32_t count) {
    put(r, host(a) >> (count % 64));
    return count >= 64 ? Int64_BigShift : Int64_Exact;
}

int Int64_ShiftLeft(Int64 *r, const Int64 *a, uint32_t count) {
    put(r, host(a) << (count % 64));
    return count >= 64 ? Int64_BigShift : Int64_Exact;
}

void Int64_And(Int64 *r, const Int64 *a, const Int64 *b) { *r = Int64{a->low & b->low, a->high & b->high}; }
void Int64_Or(Int64 *r, const Int64 *a, const Int64 *b) { *r = Int64{a->low | b->low, a->high | b->high}; }
void Int64_Xor(Int64 *r, const Int64 *a, const Int64 *b) { *r = Int64{a->low ^ b->low, a->high ^ b->high}; }
void Int64_Not(Int64 *r, const Int64 *a) { *r = Int64{~a->low, ~a->high}; }

int Int64_ToInt32(int32_t *r, const Int64 *a) {
    *r = int32_t(a->low);
    // The value fits when the high word merely repeats bit 31 of the low word. 2^31 has low
    // 0x80000000 and high 0, so it overflows.
    const uint32_t extension = (a->low >> 31) ? 0xFFFFFFFFu : 0;
    return a->high == extension ? Int64_Exact : Int64_Overflow;
}

int Int64_ToUInt32(uint32_t *r, const Int64 *a) {
    *r = a->low;
    return a->high == 0 ? Int64_Exact : Int64_Overflow;
}

int Int64_FromInt32(Int64 *r, int32_t a) {
    *r = Int64{uint32_t(a), a < 0 ? 0xFFFFFFFFu : 0};
    return Int64_Exact;
}

int Int64_FromUInt32(Int64 *r, uint32_t a) {
    *r = Int64{a, 0};
    return Int64_Exact;
}

int Int64_Compare(const Int64 *a, const Int64 *b) {
    const int64_t x = int64_t(host(a)), y = int64_t(host(b));
    return x < y ? -1 : x > y ? 1 : 0;
}

int UInt64_Compare(const Int64 *a, const Int64 *b) {
    const uint64_t x = host(a), y = host(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

namespace {

// A magnitude as a double: normalised, its top 53 bits kept.
zel::softfp_double magnitude_to_double(uint64_t m, bool negative_sign) {
    zel::softfp_double d{{negative_sign ? 0x80000000u : 0u, 0}};
    // Zero has no leading one to end the search below.
    if (m == 0) {
        d.word[0] = 0;
        return d;
    }
    int top = 63;
    while (!(m >> top)) --top;
    // fraction: the 52 bits below the leading one
    uint64_t fraction = top >= 52 ? (m >> (top - 52)) : (m << (52 - top));
    // Removes the leading one, which the format implies. For 5, top is 2, 5 << 50 without bit 52
    // is 2^50, and exponent 1025 makes word[0] 0x40140000.
    fraction &= (uint64_t(1) << 52) - 1;
    const uint32_t exponent = uint32_t(1023 + top);
    d.word[0] |= exponent << 20 | uint32_t(fraction >> 32);
    d.word[1] = uint32_t(fraction);
    return d;
}

// The magnitude of a double truncated to an integer; false when it does
// not fit in 64 bits (or is not finite).
bool double_to_magnitude(const zel::softfp_double *a, uint64_t *out) {
    const uint32_t exponent = (a->word[0] >> 20) & 0x7FF;
    const uint64_t fraction = (uint64_t(a->word[0] & 0xFFFFF) << 32) | a->word[1];
    // Infinities and NaNs; out is left unwritten, as it is for values of 2^64 and up.
    if (exponent == 0x7FF) return false;
    if (exponent < 1023) {
        *out = 0;
        return true;
    }
    const int shift = int(exponent) - 1023;  // power of two of the leading one
    if (shift > 63) return false;
    // Restores the implied leading one. For 2.5 the shift is 1, and m >> 51 drops the half and
    // leaves 2.
    const uint64_t m = fraction | (uint64_t(1) << 52);
    *out = shift >= 52 ? m << (shift - 52) : m >> (52 - shift);
    return true;
}

}  // namespace

int Int64_ToDouble(zel::softfp_double *r, const Int64 *a) {
    const uint64_t x = host(a);
    *r = magnitude_to_double(negative(x) ? 0 - x : x, negative(x));
    return Int64_Exact;
}

int UInt64_ToDouble(zel::softfp_double *r, const Int64 *a) {
    *r = magnitude_to_double(host(a), false);
    return Int64_Exact;
}

int Double_ToInt64(Int64 *r, const zel::softfp_double *a) {
    const bool neg = a->word[0] >> 31;
    // Stays 0 if the conversion refuses, so an infinity stores 0.
    uint64_t m = 0;
    const bool fits = double_to_magnitude(a, &m);
    put(r, neg ? 0 - m : m);
    if (!fits) return Int64_Overflow;
    // The negative side reaches one further: -2^63 is accepted, 2^63 is not.
    if (neg ? m > (uint64_t(1) << 63) : m >= (uint64_t(1) << 63)) return Int64_Overflow;
    return Int64_Exact;
}

int Double_ToUInt64(Int64 *r, const zel::softfp_double *a) {
    const bool neg = a->word[0] >> 31;
    uint64_t m = 0;
    if (neg) {
        if (!double_to_magnitude(a, &m)) {
            put(r, 0);
            return Int64_Overflow;
        }
        // A value such as -0.5 truncates to 0 and so does not count as negative.
        if (m == 0) {
            put(r, 0);
            return Int64_Exact;
        }
        // For -3.7, m is 3 and 2^64 - 3 is stored.
        put(r, 0 - m);  // converted as signed
        return Int64_NegativeToUnsigned;
    }
    const bool fits = double_to_magnitude(a, &m);
    put(r, m);
    return fits ? Int64_Exact : Int64_Overflow;
}
