// printf-style text of 64-bit integers and soft doubles.
#include "dbg/int64.h"

// Fixed answers throughout: the text formatters and Double_Digits give an empty string and return
// 0, Double_Frexp and Double_Ldexp return the value as it came.
int Int64_Format(char *out, size_t size, const char *, const Int64 *) {
    // With size 0 nothing is written, so out is not touched.
    if (size) out[0] = 0;
    return 0;
}
int Double_Format(char *out, size_t size, const char *, const zel::softfp_double *) {
    if (size) out[0] = 0;
    return 0;
}
zel::softfp_double Double_Frexp(const zel::softfp_double *value, int *out_exponent) {
    *out_exponent = 0;
    return *value;
}
zel::softfp_double Double_Ldexp(const zel::softfp_double *value, int) { return *value; }
int Double_Classify(const zel::softfp_double *, int *out_negative) {
    *out_negative = 0;
    return 0;
}
int Double_Digits(char out[21], const zel::softfp_double *) {
    out[0] = 0;
    return 0;
}
int Double_RoundDigits(char *, int) { return 0; }
