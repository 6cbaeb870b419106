// IEEE 754 floating point in software: the tools convert and compute with
// doubles and singles without the host's floating-point unit or formatting,
// so an assembled constant has the same bits on every host.
//
// Every operation takes pointers; a result pointer may equal an operand
// pointer. Operations answer one of the status codes below.
#pragma once
#include <cstdint>

namespace zel {

// An IEEE double as two words, the most significant first whatever the
// host's byte order: word[0] holds the sign (bit 31), the biased exponent
// (bits 30-20, bias 1023) and the top 20 fraction bits; word[1] the low 32.
struct softfp_double {
    uint32_t word[2];
};

// An IEEE single: sign, 8-bit exponent (bias 127), 23-bit fraction.
using softfp_single = uint32_t;

enum softfp_status : int {
    SOFTFP_OK = 0,         // exact, or no condition
    SOFTFP_INEXACT = -1,   // bits were lost
    SOFTFP_UNDERFLOW = 1,  // the result underflowed to zero
    SOFTFP_OVERFLOW = 2,   // an infinity; for softfp_to_int a saturated result
    SOFTFP_SINGLE_OVERFLOW = 3,
    SOFTFP_SINGLE_UNDERFLOW = 4,
    SOFTFP_DIVIDE_BY_ZERO = 6,  // non-zero divided by zero
    SOFTFP_INVALID = 7,         // a NaN was produced
    SOFTFP_NO_NUMBER = 8,       // the text holds no number
};

// A NaN produced by an invalid operation is sign | 0x7FF80000 in word 0 and
// its cause << 29 in word 1.
enum softfp_nan_cause : uint32_t {
    SOFTFP_CAUSE_INF_MINUS_INF = 4,
    SOFTFP_CAUSE_ZERO_TIMES_INF = 5,
    SOFTFP_CAUSE_ZERO_BY_ZERO = 7,
    SOFTFP_CAUSE_INF_BY_INF = 8,
};

// Decimal text (blanks, optional sign, digits with an optional '.', optional
// exponent) to double. *end, when end is given, is set after the characters
// used, or at the offending character when there is no number.
// Answers 0, -1 (inexact denormal), 1 (underflow to zero), 2 (overflow) or 8.
int softfp_atod(const char *text, softfp_double *result, const char **end);

// Double to the nearest single: 0, 3 (overflow) or 4 (underflow).
int softfp_dtos(const softfp_double *a, softfp_single *result);
// Single to double; always exact, answers 0.
int softfp_stod(const softfp_single *a, softfp_double *result);

// Answer 0, -1, 2 or 7 (infinity minus infinity); a sum in the denormal
// range is always exact.
int softfp_add(softfp_double *result, const softfp_double *a, const softfp_double *b);
int softfp_sub(softfp_double *result, const softfp_double *a, const softfp_double *b);
// Answer 0, -1, 1, 2, 6 or 7.
int softfp_mul(softfp_double *result, const softfp_double *a, const softfp_double *b);
int softfp_div(softfp_double *result, const softfp_double *a, const softfp_double *b);

// -1, 0 or 1; zeros of either sign are equal, NaNs order by their bits.
int softfp_compare(const softfp_double *a, const softfp_double *b);

int softfp_copy(softfp_double *result, const softfp_double *a);
int softfp_negate(softfp_double *result, const softfp_double *a);
int softfp_abs(softfp_double *result, const softfp_double *a);

int softfp_from_int(softfp_double *result, int32_t value);
int softfp_from_unsigned(softfp_double *result, uint32_t value);
// Truncates toward zero: 0, or 2 with 0 for an infinity or NaN and a
// saturated 0x7FFFFFFF / 0x80000000 out of range.
int softfp_to_int(int32_t *result, const softfp_double *a);

}  // namespace zel
