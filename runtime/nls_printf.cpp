// Positional printing: printf conversions whose arguments may be named by
// position ("%2$s"). The arguments are first collected into slots by the
// conversions' kinds, then each conversion is printed from its slot with
// the library's own formatter.
#include "msgcat.h"
#include "sink.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zel {

namespace {

// Longest text one conversion may print (a width is taken from a
// catalogue text, which should not make us allocate without bound).
constexpr int max_printed = 65536;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One conversion: '%' [n$] [flags] [width|*[n$]] [.prec|.*[n$]] [l] char,
// with the plain printf conversion it stands for (positions left out).
struct conversion {
    int position = 0;  // 1..9, 0 when not given
    int width_position = 0, precision_position = 0;
    bool width_star = false, precision_star = false, is_long = false;
    bool too_long = false;  // a conversion too long to rebuild prints nothing
    char type = 0;          // 0 when the format ended inside the conversion
    char plain[48];
    size_t length = 0;

    void add(char c) {
        if (length + 2 < sizeof plain) plain[length++] = c;
        else too_long = true;
    }
    // Digits of a width or precision; one beyond the longest printable
    // text is refused before the library would pad that far.
    void add_number(const char *&p) {
        long n = 0;
        while (is_digit(*p)) {
            if (n <= max_printed) n = n * 10 + (*p - '0');
            add(*p++);
        }
        if (n > max_printed) too_long = true;
    }
};

int position_at(const char *&p) {
    if (*p >= '1' && *p <= '9' && p[1] == '$') {
        int n = *p - '0';
        p += 2;
        return n;
    }
    return 0;
}

// Parses the conversion after its '%'; p is left after it.
conversion parse(const char *&p) {
    conversion c;
    c.add('%');
    c.position = position_at(p);
    while (*p == ' ' || *p == '#' || *p == '+' || *p == '-') c.add(*p++);
    if (*p == '*') {
        c.add(*p++);
        c.width_star = true;
        c.width_position = position_at(p);
    } else {
        c.add_number(p);
    }
    if (*p == '.') {
        c.add(*p++);
        if (*p == '*') {
            c.add(*p++);
            c.precision_star = true;
            c.precision_position = position_at(p);
        } else {
            c.add_number(p);
        }
    }
    if (*p == 'l') {
        c.is_long = true;
        ++p;
    }
    c.type = *p;
    if (*p) ++p;
    // 'l' matters to integers only; "%ls" and "%lc" would take wide texts.
    if (c.is_long && c.type != 'c' && c.type != 's' && c.type != 'p' && c.type != 'n') c.add('l');
    else c.is_long = false;
    c.add(c.type);
    c.plain[c.length] = 0;
    return c;
}

nls_arg::kind_t kind_of(char type) {
    switch (type) {
    case 'c':
    case 'd':
    case 'i': return nls_arg::integer;
    case 'X':
    case 'o':
    case 'u':
    case 'x': return nls_arg::unsigned_integer;
    case 'E':
    case 'G':
    case 'e':
    case 'f':
    case 'g': return nls_arg::floating;
    case 'n':
    case 'p':
    case 's': return nls_arg::pointer;
    default: return nls_arg::nothing;
    }
}

// Walks the conversions of a format, giving each argument its slot: its
// own position, else the next sequential slot (counted independently).
template <typename Visit>
void for_each_conversion(const char *format, Visit visit) {
    int sequential = 0;
    auto slot_for = [&](int position) { return position ? position - 1 : sequential++; };
    for (const char *p = format; *p;) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        const char *start = p - 1;
        conversion c = parse(p);
        if (!c.type) return;
        int width_slot = c.width_star ? slot_for(c.width_position) : -1;
        int precision_slot = c.precision_star ? slot_for(c.precision_position) : -1;
        int value_slot = slot_for(c.position);
        visit(c, start, p, width_slot, precision_slot, value_slot);
    }
}

[[noreturn]] void too_many_arguments() {
    sink_write(sink_stream::diagnostics, "** NLS Fatal Error: Too many arguments in format string\n");
    std::exit(1);
}

// The conversions of most catalogue texts, printed as the library prints
// them but without the round through it: '%', an optional '0', a width,
// for a text a precision from an argument, then d, i, u, x, X or s. False
// for any other conversion.
bool print_simple(std::string &out, const conversion &c, const nls_arg &value, int stars, const int *star) {
    if (c.is_long) return false;
    const char *f = c.plain + 1;
    const bool zero = *f == '0';
    if (zero) ++f;
    size_t width = 0;
    while (is_digit(*f)) width = width * 10 + size_t(*f++ - '0');
    int precision = -1;  // none
    if (*f == '.') {
        if (c.type != 's' || f[1] != '*' || stars != 1) return false;
        precision = star[0];  // a negative one is none
        f += 2;
    } else if (stars) {
        return false;
    }
    if (*f != c.type || f[1]) return false;
    char digits[16];
    const char *text = digits;
    size_t length = 0;
    bool negative = false;
    switch (c.type) {
    case 's':
        if (zero || !value.p) return false;  // a null text is the library's to print
        text = static_cast<const char *>(value.p);
        length = precision >= 0 ? strnlen(text, size_t(precision)) : std::strlen(text);
        break;
    case 'd':
    case 'i': {
        const int v = int(value.i);
        negative = v < 0;
        // The magnitude as unsigned, so that the most negative value has one.
        const unsigned magnitude = negative ? 0u - unsigned(v) : unsigned(v);
        length = size_t(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
        break;
    }
    case 'u':
    case 'x':
    case 'X': {
        const int base = c.type == 'u' ? 10 : 16;
        length = size_t(std::to_chars(digits, digits + sizeof digits, unsigned(value.u), base).ptr - digits);
        if (c.type == 'X')
            for (size_t i = 0; i < length; ++i)
                if (digits[i] >= 'a') digits[i] = char(digits[i] - 'a' + 'A');
        break;
    }
    default: return false;
    }
    const size_t shown = length + (negative ? 1 : 0);
    const size_t pad = width > shown ? width - shown : 0;
    if (!zero) out.append(pad, ' ');
    if (negative) out.push_back('-');
    if (zero) out.append(pad, '0');
    out.append(text, length);
    return true;
}

// Prints one rebuilt conversion onto out; false when its arguments are
// missing or of another kind than the conversion needs.
bool print_conversion(std::string &out, const conversion &c, const nls_args &args, int width_slot, int precision_slot,
                      int value_slot) {
    nls_arg::kind_t kind = kind_of(c.type);
    if (kind == nls_arg::nothing || c.type == 'n' || c.too_long) return false;  // %n writes nowhere
    const nls_arg &value = args.slot[value_slot];
    bool integral = kind == nls_arg::integer || kind == nls_arg::unsigned_integer;
    bool value_integral = value.kind == nls_arg::integer || value.kind == nls_arg::unsigned_integer;
    if (integral ? !value_integral : value.kind != kind) return false;
    int star[2], stars = 0;
    for (int s : {width_slot, precision_slot}) {
        if (s < 0) continue;
        const nls_arg &a = args.slot[s];
        if (a.kind != nls_arg::integer && a.kind != nls_arg::unsigned_integer) return false;
        if (a.i > max_printed || a.i < -max_printed) return false;
        star[stars++] = int(a.i);
    }

    if (print_simple(out, c, value, stars, star)) return true;
    auto format = [&](char *buf, size_t size) -> int {
        const char *f = c.plain;
        auto with_stars = [&](auto v) {
            if (stars == 2) return std::snprintf(buf, size, f, star[0], star[1], v);
            if (stars == 1) return std::snprintf(buf, size, f, star[0], v);
            return std::snprintf(buf, size, f, v);
        };
        switch (kind) {
        case nls_arg::floating: return with_stars(value.d);
        case nls_arg::pointer: return with_stars(value.p);
        default:
            if (c.is_long) return kind == nls_arg::integer ? with_stars(value.i) : with_stars(value.u);
            return kind == nls_arg::integer ? with_stars(int(value.i)) : with_stars(unsigned(value.u));
        }
    };
    char small[256];
    int n = format(small, sizeof small);
    // Widths are bounded when parsed; a long text argument is printed whole.
    if (n < 0 || (n > max_printed && c.type != 's')) return false;
    if (size_t(n) < sizeof small) {
        out.append(small, size_t(n));
    } else {
        size_t at = out.size();
        out.resize(at + size_t(n) + 1);
        format(&out[at], size_t(n) + 1);
        out.resize(at + size_t(n));
    }
    return true;
}

thread_local nls_args collected;

}  // namespace

// The text of a format with its collected arguments.
std::string nls_format(const char *format, const nls_args *args) {
    std::string out;
    if (!format) return out;
    static const nls_args none;
    if (!args) args = &none;
    const char *copied = format;
    for_each_conversion(format, [&](const conversion &c, const char *start, const char *end, int w, int p, int v) {
        // Text before the conversion, with "%%" made one '%'.
        for (const char *q = copied; q < start; ++q) {
            out.push_back(*q);
            if (*q == '%' && q[1] == '%') ++q;
        }
        copied = end;
        if (w < nls_max_args && p < nls_max_args && v < nls_max_args) print_conversion(out, c, *args, w, p, v);
    });
    // The rest; a '%' at the very end, or a conversion cut short, prints nothing.
    for (const char *q = copied; *q; ++q) {
        if (*q == '%') {
            if (q[1] != '%') break;
            ++q;
        }
        out.push_back(*q);
    }
    return out;
}

nls_args *nls_collect_args(const char *format, va_list ap) {
    collected = nls_args();
    if (!format) return &collected;
    nls_arg::kind_t kinds[nls_max_args] = {};
    bool longs[nls_max_args] = {};
    auto record = [&](int slot, nls_arg::kind_t kind, bool is_long) {
        if (slot >= nls_max_args) too_many_arguments();
        if (kinds[slot] != nls_arg::empty) return;  // the first use decides
        kinds[slot] = kind;
        longs[slot] = is_long;
    };
    for_each_conversion(format, [&](const conversion &c, const char *, const char *, int w, int p, int v) {
        if (w >= 0) record(w, nls_arg::integer, false);
        if (p >= 0) record(p, nls_arg::integer, false);
        record(v, kind_of(c.type), c.is_long);
    });
    // Fetching stops at the first unused slot: the type of anything after
    // it is unknown, so it is never taken from the caller's list.
    for (int s = 0; s < nls_max_args && kinds[s] != nls_arg::empty; ++s) {
        nls_arg &a = collected.slot[s];
        a.kind = kinds[s];
        switch (kinds[s]) {
        case nls_arg::integer: a.i = longs[s] ? va_arg(ap, long) : va_arg(ap, int); break;
        case nls_arg::unsigned_integer: a.u = longs[s] ? va_arg(ap, unsigned long) : va_arg(ap, unsigned); break;
        case nls_arg::floating: a.d = va_arg(ap, double); break;
        case nls_arg::pointer: a.p = va_arg(ap, const void *); break;
        default: break;
        }
    }
    return &collected;
}

int nls_sprintf(char *buffer, const char *format, const nls_args *args) {
    std::string s = nls_format(format, args);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return int(s.size()) + 1;
}

int nls_snprintf(char *buffer, size_t size, const char *format, const nls_args *args) {
    std::string s = nls_format(format, args);
    if (size) {
        size_t n = s.size() < size ? s.size() : size - 1;
        std::memcpy(buffer, s.data(), n);
        buffer[n] = 0;
    }
    return int(s.size()) + 1;
}

int nls_fprintf(FILE *stream, const char *format, const nls_args *args) {
    std::string s = nls_format(format, args);
    return int(std::fwrite(s.data(), 1, s.size(), stream));
}

}  // namespace zel
