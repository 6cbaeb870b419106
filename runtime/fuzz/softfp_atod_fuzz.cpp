// Decimal text from outside (assembler sources, debugger expressions) read
// as a double: the end pointer stays inside the text, the status matches
// the value, and the value is within a few units of the host's reading.
#include "softfp.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();
    softfp_double r;
    const char *end = nullptr;
    int st = softfp_atod(s, &r, &end);
    if (end < s || end > s + std::strlen(s)) abort();

    uint64_t bits = (uint64_t(r.word[0]) << 32) | r.word[1];
    uint64_t mag = bits & ~(uint64_t(1) << 63);
    const uint64_t inf = uint64_t(0x7FF) << 52;
    switch (st) {
    case SOFTFP_OK:
        if (mag >= inf) abort();
        break;
    case SOFTFP_INEXACT:
        if (mag >= (uint64_t(1) << 52)) abort();
        break;  // a denormal or zero
    case SOFTFP_UNDERFLOW:
        if (mag != 0) abort();
        break;
    case SOFTFP_OVERFLOW:
        if (mag != inf) abort();
        break;
    case SOFTFP_NO_NUMBER:
        if (bits != 0) abort();
        break;
    default: abort();
    }

    // The host reads the same grammar, apart from hexadecimal and names.
    const char *p = s + std::strspn(s, " \t\n\v\f\r");
    if (*p == '+' || *p == '-') ++p;
    if (st == SOFTFP_NO_NUMBER) {
        if (end != p) abort();
        return 0;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0;
    char *host_end;
    double h = std::strtod(s, &host_end);
    if (host_end != end) abort();
    uint64_t hbits;
    std::memcpy(&hbits, &h, sizeof hbits);
    uint64_t hmag = hbits & ~(uint64_t(1) << 63);
    if (mag != 0 && (bits >> 63) != (hbits >> 63)) abort();
    uint64_t diff = mag > hmag ? mag - hmag : hmag - mag;
    if (diff > 8) abort();
    return 0;
}
