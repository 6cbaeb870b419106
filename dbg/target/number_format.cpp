// printf-style text of 64-bit integers and soft doubles. Doubles are
// turned into decimal digits exactly (big-integer arithmetic), so the text
// never depends on the host's floating point; at most 17 significant
// digits are shown and an exact half is truncated.
#include <cstring>
#include <string>
#include <vector>

#include "dbg/target/int64.h"

namespace {

using zel::softfp_double;

// Output cut at size - 1 characters.
struct Out {
    char *text;
    size_t size;
    // Counts characters stored and stays at size - 1 or below, so text[n] is free for the
    // terminator whenever size is not 0.
    size_t n = 0;
    void put(char c) {
        // Written as n + 1 < size so that a size of 0 stores nothing; size - 1 would wrap around
        // there. Characters that do not fit are dropped and not counted.
        if (n + 1 < size) text[n++] = c;
    }
    void put(const char *s) {
        while (*s) put(*s++);
    }
    void repeat(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
    int finish() {
        // With size 0 there is no room even for the terminator, so the buffer is left untouched.
        if (size) text[n] = 0;
        return int(n);
    }
};

struct FieldFormat {
    bool left = false, zero = false, plus = false, blank = false, alternate = false;
    int width = 0;
    // -1 means no precision was given, which differs from an explicit 0: each formatter then picks
    // its own default.
    int precision = -1;
    // Stays 0 when the format has no '%' or ends before a conversion letter; both formatters then
    // answer just the copied text.
    char conversion = 0;
};

// Copies the text before '%', then reads flags, width, precision and
// length modifiers up to the conversion.
FieldFormat parse(const char *&f, Out &out) {
    FieldFormat s;
    while (*f && *f != '%') out.put(*f++);
    if (*f != '%') return s;
    ++f;
    for (;; ++f) {
        if (*f == '-') s.left = true;
        else if (*f == '0') s.zero = true;
        else if (*f == '+') s.plus = true;
        else if (*f == ' ') s.blank = true;
        else if (*f == '#') s.alternate = true;
        else break;
    }
    // Widths and precisions beyond any work area are cut to it.
    auto number = [&f]() {
        // The caller's pointer is captured by reference, so reading a number also moves the parse
        // position. Without digits the answer is 0, so "%.f" means precision 0.
        int v = 0;
        while (*f >= '0' && *f <= '9') {
            // Once v has four digits the remaining ones are skipped but still consumed: 12345
            // gives 1234. This bounds the value at 9999 and rules out integer overflow.
            if (v < 1000) v = v * 10 + (*f - '0');
            ++f;
        }
        return v;
    };
    s.width = number();
    if (*f == '.') {
        ++f;
        s.precision = number();
    }
    while (*f == 'l' || *f == 'L' || *f == 'h') ++f;
    s.conversion = *f;
    // Left alignment wins over zero padding, so pad never sees both set.
    if (s.left) s.zero = false;
    return s;
}

// Prefix, zero run and body padded to the width.
void pad(Out &out, const FieldFormat &s, const std::string &prefix, const std::string &body, bool zero) {
    // Zero or negative when the text already fills the width; nothing is padded or cut then.
    const int fill = s.width - int(prefix.size() + body.size());
    if (fill > 0 && !s.left && !zero) out.repeat(' ', fill);
    // Blanks go before the sign and zeros after it: -42 gives "   -42" with "%6d" but "-00042"
    // with "%06d".
    out.put(prefix.c_str());
    if (fill > 0 && zero) out.repeat('0', fill);
    out.put(body.c_str());
    if (fill > 0 && s.left) out.repeat(' ', fill);
}

}  // namespace

int Int64_Format(char *text, size_t size, const char *format, const Int64 *value) {
    Out out{text, size};
    const char *f = format;
    FieldFormat s = parse(f, out);
    if (!s.conversion) return out.finish();
    // An explicit precision already sets the number of digits, so the zero flag is ignored for
    // integers and the width is filled with blanks.
    if (s.precision >= 0) s.zero = false;
    uint64_t v = Int64_ToHost(*value);
    std::string prefix;
    unsigned base = 10;
    bool upper = false;
    // At least one digit by default, so 0 prints as "0"; with precision 0 the value 0 yields no
    // digits at all.
    int minimum = s.precision >= 0 ? s.precision : 1;
    switch (s.conversion) {
    case 'd':
    case 'i':
        if (v >> 63) {
            // Unsigned negation wraps, so the most negative value correctly becomes the magnitude
            // 2^63.
            v = 0 - v;
            prefix = "-";
        } else if (s.plus) {
            prefix = "+";
        } else if (s.blank) {
            prefix = " ";
        }
        break;
    case 'u': break;
    case 'o':
        base = 8;
        if (s.alternate) {
            prefix = "0";
            // The prefix "0" counts as one of the required digits. For the value 0 the minimum
            // drops from 1 to 0, so "%#o" prints "0" and not "00".
            --minimum;
        }
        break;
    case 'x':
    case 'X':
        base = 16;
        upper = s.conversion == 'X';
        if (s.alternate && v) prefix = upper ? "0X" : "0x";
        break;
    // An unknown conversion prints an empty field of blanks in the given width.
    default: pad(out, s, "", "", false); return out.finish();
    }
    const char *const alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first. The longest case, 64 bits in octal, needs 22 places.
    char reversed[64];
    int count = 0;
    for (; v; v /= base) reversed[count++] = alphabet[v % base];
    std::string digits;
    while (count) digits += reversed[--count];
    if (int(digits.size()) < minimum) digits.insert(0, size_t(minimum) - digits.size(), '0');
    pad(out, s, prefix, digits, s.zero);
    return out.finish();
}

// Doubles.

int Double_Classify(const softfp_double *value, int *out_negative) {
    // Taken from the sign bit alone, so negative zero and NaNs with the bit set also count as
    // negative.
    if (out_negative) *out_negative = int(value->word[0] >> 31);
    const uint32_t exponent = (value->word[0] >> 20) & 0x7FF;
    if (exponent != 0x7FF) return 0;
    return (value->word[0] & 0xFFFFF) || value->word[1] ? 1 : 2;
}

namespace {

uint64_t fraction_of(const softfp_double *v) { return (uint64_t(v->word[0] & 0xFFFFF) << 32) | v->word[1]; }

// The sign must already sit in bit 31 and the exponent must be the biased one, at most 0x7FF.
// Fraction bits above the 52nd are masked off, which removes a hidden bit.
softfp_double make(uint32_t sign, uint32_t exponent, uint64_t fraction) {
    return softfp_double{{sign | exponent << 20 | uint32_t(fraction >> 32 & 0xFFFFF), uint32_t(fraction)}};
}

// Magnitude as an integer m and a power of two: value = m * 2^e.
void split(const softfp_double *v, uint64_t *m, int *e) {
    // A biased exponent of 0 has no hidden bit; other values get it added at bit 52. For 1.0 the
    // exponent is 1023, giving m = 2^52 and e = -52.
    const uint32_t exponent = (v->word[0] >> 20) & 0x7FF;
    if (exponent == 0) {
        *m = fraction_of(v);
        *e = -1074;
    } else {
        *m = fraction_of(v) | uint64_t(1) << 52;
        *e = int(exponent) - 1075;
    }
}

// Little-endian limbs of 32 bits.
struct Big {
    std::vector<uint32_t> limbs;
    void multiply(uint32_t k) {
        uint64_t carry = 0;
        for (uint32_t &l : limbs) {
            // Cannot overflow: the largest product of two 32-bit values plus a 32-bit carry still
            // fits in 64 bits.
            const uint64_t p = uint64_t(l) * k + carry;
            l = uint32_t(p);
            carry = p >> 32;
        }
        if (carry) limbs.push_back(uint32_t(carry));
    }
    void shift_left(int bits) {
        // 2^31 is the largest power of two a 32-bit factor can hold, so a shift by 70 becomes two
        // steps of 31 and one of 8.
        for (; bits >= 31; bits -= 31) multiply(1u << 31);
        if (bits) multiply(1u << bits);
    }
    bool zero() const {
        for (uint32_t l : limbs)
            if (l) return false;
        return true;
    }
    // Divides by k, answers the remainder.
    uint32_t divide(uint32_t k) {
        uint64_t rem = 0;
        // Long division from the highest limb down. The remainder stays below k, so each partial
        // quotient fits in one limb.
        for (size_t i = limbs.size(); i-- > 0;) {
            const uint64_t cur = rem << 32 | limbs[i];
            limbs[i] = uint32_t(cur / k);
            rem = cur % k;
        }
        while (!limbs.empty() && !limbs.back()) limbs.pop_back();
        return uint32_t(rem);
    }
    std::string decimal() {
        std::string out;
        while (!zero()) {
            // Each division peels off the lowest nine digits, which are put in front of those
            // found earlier. This uses up the number: the limbs are zero afterwards.
            uint32_t chunk = divide(1000000000u);
            for (int i = 0; i < 9; ++i, chunk /= 10) out.insert(out.begin(), char('0' + chunk % 10));
        }
        // The last chunk is also written as nine digits, so its leading zeros have to go;
        // otherwise the digit count, and the exponent derived from it, would be too large.
        const size_t first = out.find_first_not_of('0');
        return first == std::string::npos ? std::string() : out.substr(first);
    }
};

// Every decimal digit of a finite non-zero magnitude and the power of ten
// of the first.
std::string exact_digits(const softfp_double *v, int *out_exponent) {
    uint64_t m;
    int e;
    split(v, &m, &e);
    Big big{{uint32_t(m), uint32_t(m >> 32)}};
    if (e >= 0) {
        big.shift_left(e);
        std::string d = big.decimal();
        *out_exponent = int(d.size()) - 1;
        return d;
    }
    // m * 2^e = m * 5^-e / 10^-e
    for (int i = 0; i < -e; ++i) big.multiply(5);
    // The digits are those of m * 5^-e, and the division by 10^-e only moves the point. For 0.5, m
    // = 2^52 and e = -53 give 5 * 10^52, which has 53 digits, so the exponent is 53 - 1 - 53 = -1.
    std::string d = big.decimal();
    *out_exponent = int(d.size()) - 1 + e;
    return d;
}

}  // namespace

softfp_double Double_Frexp(const softfp_double *value, int *out_exponent) {
    const uint32_t sign = value->word[0] & 0x80000000u;
    uint64_t m;
    int e;
    if (Double_Classify(value, nullptr) != 0 || (!(value->word[0] & 0x7FFFFFFF) && !value->word[1])) {
        *out_exponent = 0;
        // NaN and infinity come back unchanged, and a zero keeps its sign.
        return Double_Classify(value, nullptr) ? *value : softfp_double{{sign, 0}};
    }
    split(value, &m, &e);
    // Finds the highest set bit; m is not zero here, so the search ends. Subnormals have it below
    // bit 52 and are shifted up, which makes their mantissa a normal number.
    int top = 63;
    while (!(m >> top)) --top;
    // m normalised to 53 bits: value = 1.f * 2^(e + top)
    const uint64_t normal = top >= 52 ? m >> (top - 52) : m << (52 - top);
    *out_exponent = e + top + 1;
    // The biased exponent 1022 places the result in [0.5, 1). For 8.0, e = -49 and top = 52 give
    // the exponent 4 and the mantissa 0.5.
    return make(sign, 1022, normal & ((uint64_t(1) << 52) - 1));
}

softfp_double Double_Ldexp(const softfp_double *value, int exponent) {
    if (Double_Classify(value, nullptr)) return *value;
    int e = 0;
    const softfp_double m = Double_Frexp(value, &e);
    if (!(m.word[0] & 0x7FFFFFFF) && !m.word[1]) return m;
    // The mantissa carries the exponent 1022, so both exponents are added to that. For 1.5 and 3,
    // Frexp gives 0.75 and 1, and 1022 + 1 + 3 = 1026 encodes 12.
    const long biased = 1022L + e + exponent;
    if (biased <= 0) return softfp_double{{0, 0}};
    // Too large an exponent gives infinity with the value's sign.
    if (biased >= 0x7FF) return make(m.word[0] & 0x80000000u, 0x7FF, 0);
    return make(m.word[0] & 0x80000000u, uint32_t(biased), fraction_of(&m));
}

int Double_Digits(char out[21], const softfp_double *value) {
    std::memset(out, '0', 20);
    out[20] = 0;
    // exact_digits needs a non-zero value. NaN and infinity are not tested here and must be sorted
    // out by the caller, as Double_Format does.
    if (!(value->word[0] & 0x7FFFFFFF) && !value->word[1]) return 0;
    int exponent = 0;
    const std::string d = exact_digits(value, &exponent);
    for (size_t i = 0; i < 18 && i < d.size(); ++i) out[1 + i] = d[i];
    // Marks a non-zero remainder so rounding can tell a true half from slightly more. In 0.1 the
    // 18th digit is 5 and more digits follow; the mark makes 17 digits round up to
    // 0.10000000000000001.
    if (d.size() > 18 && d.find_first_not_of('0', 18) != std::string::npos) out[19] = '1';
    return exponent;
}

int Double_RoundDigits(char *text, int position) {
    const char c = text[position];
    if (c < '5') return 0;
    if (c == '5') {
        bool rest = false;
        for (const char *p = text + position + 1; *p; ++p)
            if (*p != '0') rest = true;
        if (!rest) return 0;  // an exact half is truncated
    }
    // The carry runs left through the nines. "0996" rounded at position 3 becomes "1006", then
    // "0100" after the shift, and the answer 1 tells the caller to raise the exponent.
    int i = position - 1;
    while (i >= 0 && text[i] == '9') text[i--] = '0';
    if (i < 0) return 0;
    ++text[i];
    if (i > 0) return 0;
    // The carry reached the leading "0": shift one place right.
    std::memmove(text + 1, text, std::strlen(text) - 1);
    text[0] = '0';
    return 1;
}

namespace {

struct Digits {
    // Index 0 is the spare "0" for a carry, 1 to 18 are digits, 19 is the mark for a remainder and
    // 20 the terminator.
    char text[21];
    int exponent;
    // Keeps n significant digits (1 to 17); the rest become zeros.
    void round(int n) {
        if (n < 0) return;
        if (n > 17) n = 17;
        // The kept digits sit at 1 to n, so n + 1 is the first one dropped. With n = 0 a value
        // such as 0.6 can still round up to 1.
        const int carried = Double_RoundDigits(text, n + 1);
        exponent += carried;
        for (int i = carried ? 2 : n + 1; i < 20; ++i) text[i] = '0';
    }
    // The digit of the power of ten k.
    char at(int k) const {
        // Powers above the first digit or past the 17th digit read as '0', which supplies leading
        // and trailing zeros without special cases.
        const int i = 1 + (exponent - k);
        return i >= 1 && i <= 17 ? text[i] : '0';
    }
};

std::string e_form(const Digits &d, int precision, bool alternate, char letter) {
    std::string s(1, d.at(d.exponent));
    if (precision > 0 || alternate) s += '.';
    for (int i = 1; i <= precision; ++i) s += d.at(d.exponent - i);
    s += letter;
    const int x = d.exponent;
    s += x < 0 ? '-' : '+';
    std::string n = std::to_string(x < 0 ? -x : x);
    // The exponent has at least two digits, as in "1e+05".
    if (n.size() < 2) n.insert(0, 1, '0');
    return s + n;
}

std::string f_form(const Digits &d, int precision, bool alternate) {
    std::string s;
    // Starts at the units place for values below 1, so 0.05 gets its "0" before the point.
    for (int k = d.exponent > 0 ? d.exponent : 0; k >= 0; --k) s += d.at(k);
    if (precision > 0 || alternate) s += '.';
    for (int k = 1; k <= precision; ++k) s += d.at(-k);
    return s;
}

}  // namespace

int Double_Format(char *text, size_t size, const char *format, const softfp_double *value) {
    Out out{text, size};
    const char *f = format;
    FieldFormat s = parse(f, out);
    if (!s.conversion) return out.finish();
    int negative = 0;
    const int kind = Double_Classify(value, &negative);
    const std::string prefix = negative ? "-" : s.plus ? "+" : s.blank ? " " : "";
    if (kind) {
        pad(out, s, prefix, kind == 1 ? "NaN" : "Inf", false);
        return out.finish();
    }
    int p = s.precision >= 0 ? s.precision : 6;
    const char c = s.conversion;
    Digits d{};
    d.exponent = Double_Digits(d.text, value);
    const bool is_zero = !(value->word[0] & 0x7FFFFFFF) && !value->word[1];
    std::string body;
    if (c == 'e' || c == 'E') {
        d.round(p + 1);
        body = e_form(d, p, s.alternate, c);
    } else if (c == 'f') {
        // Digits before the point plus p after it: 1234.5678 with "%.2f" has exponent 3, keeps 6
        // digits and gives "1234.57".
        if (!is_zero) d.round(d.exponent + 1 + p);
        if (!is_zero && d.exponent + 1 + p < 0) std::memset(d.text, '0', 20);  // nothing kept
        body = f_form(d, p, s.alternate);
    } else {
        const char letter = char(c - 2);
        if (p == 0) p = 1;
        // Rounding comes before the choice of form because a carry can change the exponent:
        // 999999.7 with "%g" rounds to 1000000, so x is 6 and the text is "1e+06".
        if (!is_zero) d.round(p);
        const int x = is_zero ? 0 : d.exponent;
        if (x < -4 || x >= p) body = e_form(d, p - 1, s.alternate, letter);
        else body = f_form(d, p - 1 - x, s.alternate);
        // Without a point the trailing zeros belong to the integer: "100000" must stay whole. The
        // exponent is split off first so that its own zeros survive, as in "1.5e+10".
        if (!s.alternate && body.find('.') != std::string::npos) {
            // Trailing zeros of the fraction go, and the point with them.
            const size_t e = body.find(letter);
            std::string mantissa = e == std::string::npos ? body : body.substr(0, e);
            const std::string tail = e == std::string::npos ? "" : body.substr(e);
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
            body = mantissa + tail;
        }
    }
    pad(out, s, prefix, body, s.zero);
    return out.finish();
}
