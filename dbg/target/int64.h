// 64-bit integers as word pairs and the number formatters of the value
// printer: printf-style text of 64-bit integers and of soft doubles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/softfp.h"

// Low word first; the same layout serves signed and unsigned values.
struct Int64 {
    uint32_t low;
    uint32_t high;
};

// Result codes of the arithmetic. The result is stored in every case but
// division by zero.
enum : int {
    Int64_Exact = 0,
    Int64_Overflow = 1,
    Int64_NegativeToUnsigned = 2,
    Int64_DivideByZero = 3,
    Int64_BigShift = 4,
};

int Int64_Add(Int64 *result, const Int64 *a, const Int64 *b);
int Int64_Sub(Int64 *result, const Int64 *a, const Int64 *b);
int Int64_Mul(Int64 *result, const Int64 *a, const Int64 *b);
// Quotient truncated toward zero, remainder with the dividend's sign;
// either output may be null.
int Int64_Div(Int64 *quotient, Int64 *remainder, const Int64 *a, const Int64 *b);
int UInt64_Add(Int64 *result, const Int64 *a, const Int64 *b);
int UInt64_Sub(Int64 *result, const Int64 *a, const Int64 *b);
int UInt64_Mul(Int64 *result, const Int64 *a, const Int64 *b);
int UInt64_Div(Int64 *quotient, Int64 *remainder, const Int64 *a, const Int64 *b);
int Int64_Neg(Int64 *result, const Int64 *a);
// The count is taken modulo 64; a count of 64 or more answers 4.
int Int64_ShiftRight(Int64 *result, const Int64 *a, uint32_t count);
int UInt64_ShiftRight(Int64 *result, const Int64 *a, uint32_t count);
int Int64_ShiftLeft(Int64 *result, const Int64 *a, uint32_t count);
void Int64_And(Int64 *result, const Int64 *a, const Int64 *b);
void Int64_Or(Int64 *result, const Int64 *a, const Int64 *b);
void Int64_Xor(Int64 *result, const Int64 *a, const Int64 *b);
void Int64_Not(Int64 *result, const Int64 *a);
int Int64_ToInt32(int32_t *result, const Int64 *a);
int Int64_ToUInt32(uint32_t *result, const Int64 *a);
int Int64_FromInt32(Int64 *result, int32_t a);
int Int64_FromUInt32(Int64 *result, uint32_t a);
int Int64_Compare(const Int64 *a, const Int64 *b);
int UInt64_Compare(const Int64 *a, const Int64 *b);
// The top 53 bits of the magnitude are kept, the rest dropped (truncation).
int Int64_ToDouble(zel::softfp_double *result, const Int64 *a);
int UInt64_ToDouble(zel::softfp_double *result, const Int64 *a);
int Double_ToInt64(Int64 *result, const zel::softfp_double *a);
int Double_ToUInt64(Int64 *result, const zel::softfp_double *a);

// Host conversions for callers and tests.
inline Int64 Int64_FromHost(uint64_t v) { return Int64{uint32_t(v), uint32_t(v >> 32)}; }
inline uint64_t Int64_ToHost(const Int64 &v) { return uint64_t(v.high) << 32 | v.low; }

// One format piece: the text before '%' is copied, then flags, width,
// precision, an optional "l" or "ll" and the conversion; text after the
// conversion is not used. Writes at most size - 1 characters and the
// terminator; answers the number written.
int Int64_Format(char *out, size_t size, const char *format, const Int64 *value);
// The same for a double with the conversions e, E, f, g and G (another
// letter is g with that letter minus two as the exponent letter).
int Double_Format(char *out, size_t size, const char *format, const zel::softfp_double *value);

// Mantissa in [0.5, 1) with the sign kept and the binary exponent; zero
// gives zero and exponent 0.
zel::softfp_double Double_Frexp(const zel::softfp_double *value, int *out_exponent);
// Adds to the exponent; a result exponent of 0 or less gives +0.
zel::softfp_double Double_Ldexp(const zel::softfp_double *value, int exponent);
// 0 finite, 1 NaN, 2 infinity; *out_negative the sign.
int Double_Classify(const zel::softfp_double *value, int *out_negative);
// The magnitude as "0", 18 decimal digits and a last character that is "1"
// when digits beyond the 18th are not all zero, else "0"; answers the power
// of ten of the first digit. Zero gives all zeros and 0.
int Double_Digits(char out[21], const zel::softfp_double *value);
// Rounds the digit text before position: an exact half (the digit "5"
// followed only by zeros) is truncated. Answers 1 when the carry ran into
// the leading "0" and the digits moved one place right.
int Double_RoundDigits(char *text, int position);
