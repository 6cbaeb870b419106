// The register layout language: formatting and reading value words by
// field lists, and the one-conversion printf and scanf it needs (our own,
// so a 32-bit value never meets the host's idea of a long).
#include "dbg/run/regfmt.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/target/int64.h"
#include "dbg/target/toolbox.h"
#include "runtime/softfp.h"

namespace {

// Builds a mask of bits low to high, both included. Bounds outside 0 to 31 are clamped, and an
// empty range gives 0. For low 4 and high 7, upto is 0xFF and clearing the low four bits leaves
// 0xF0. high 31 has its own case because the general formula would need 2u << 31, which does not
// fit in 32 bits.
uint32_t field_mask(int low, int high) {
    if (low < 0) low = 0;
    if (high >= 31) high = 31;
    if (low > 31 || high < low) return 0;
    uint32_t upto = high == 31 ? 0xFFFFFFFFu : (2u << high) - 1;
    return upto & ~((1u << low) - 1);
}

uint32_t rotl(uint32_t v, int n) {
    n &= 31;
    // A shift by 32 is undefined in C++, so a count of 0 must return v before the opposite shift
    // is formed.
    return n ? (v << n) | (v >> (32 - n)) : v;
}
uint32_t rotr(uint32_t v, int n) {
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

// Masks off everything above high, then shifts down by low, so the result is right-aligned before
// the left rotation. With low 4, high 7 and the word 0x1234 the mask leaves 0x34 and the shift
// gives 3. low is clamped so that the shift count stays legal.
uint32_t field_value(const RegFieldDesc &f, const uint32_t *value) {
    int low = f.low < 0 ? 0 : f.low > 31 ? 31 : f.low;
    uint32_t v = value[f.word] & field_mask(0, f.high);
    v >>= low;
    return f.rotate ? rotl(v, f.rotate) : v;
}

// Shifts v up to the field, rotates it right where field_value rotates left, and merges it under
// the field's mask. Neighbouring bits keep their values and bits of v that fall outside the field
// are dropped; an empty range changes nothing.
void store_field(const RegFieldDesc &f, uint32_t *value, uint32_t v) {
    int low = f.low < 0 ? 0 : f.low > 31 ? 31 : f.low;
    uint32_t mask = field_mask(f.low, f.high);
    v <<= low;
    if (f.rotate) v = rotr(v, f.rotate);
    value[f.word] = (value[f.word] & ~mask) | (v & mask);
}

const char *text_of(const RegFieldDesc &f) { return f.text ? static_cast<const char *>(f.text) : ""; }

// The number of entries a RegOp_Name table must have: one per value of the field, so bits 4 to 6
// need 8. Fields wider than 16 bits stop at 65536 entries. Printing, parsing, copying and
// releasing all take the table's size from here, so a table shorter than this would be read past
// its end.
uint32_t name_count(const RegFieldDesc &f) {
    int bits = f.high - f.low + 1;
    if (bits <= 0) return 1;
    if (bits > 16) return 1u << 16;
    return 1u << bits;
}

// A bounded output position.
struct Out {
    char *pos;
    char *end;  // the terminator's place
    void put(char c) {
        // Characters that do not fit are dropped without an error. The terminator is rewritten
        // after each character, so the text is a valid string at every step.
        if (pos < end) *pos++ = c;
        *pos = 0;
    }
    void put(const char *s) {
        while (*s) put(*s++);
    }
};

// format_list and format_item call each other for nested lists. item is one cursor passed by
// reference through all levels, so whatever a nested list consumes is already behind the outer one
// when it resumes.
int format_list(ProcessorState *processor, Out &out, uint32_t *value, const RegFieldDesc *&item);

int format_float(ProcessorState *processor, Out &out, const RegFieldDesc &f, uint32_t *value) {
    if (!processor || !processor->ops.ExtendedToDouble) return ErrMess_NoFP;
    uint32_t d[2] = {};
    int r = processor->ops.ExtendedToDouble(processor, d, value + f.word);
    // A value too large for a double is still shown, as a word in place of the number, and counts
    // as success so that the rest of the list is printed. Other conversion errors end the
    // formatting.
    if (r == ErrMess_Overflow) {
        out.put("overflows");
        return 0;
    }
    if (r) return r;
    char text[RegFmt_TextMax];
    if (int e = Dbg_FormatDouble(text, sizeof text, text_of(f), d)) return e;
    out.put(text);
    return 0;
}

int format_item(ProcessorState *processor, Out &out, uint32_t *value, const RegFieldDesc *&item) {
    // The cursor moves on before the item is handled, so the cases that take nested lists find
    // their first item under it.
    const RegFieldDesc &f = *item++;
    switch (f.op) {
    case RegOp_Literal: out.put(text_of(f)); return 0;
    case RegOp_Word:
    case RegOp_Field: {
        char text[RegFmt_TextMax];
        uint32_t v = f.op == RegOp_Word ? value[f.word] : field_value(f, value);
        if (RegFmt_PrintWord(text, sizeof text, text_of(f), v) < 0) return ErrMess_BadFormat;
        out.put(text);
        return 0;
    }
    case RegOp_Name: {
        uint32_t index = field_value(f, value);
        auto names = static_cast<const char *const *>(f.text);
        // Both the index and the entry are checked: a field wider than 16 bits can exceed the
        // table, and a null entry prints nothing.
        if (names && index < name_count(f) && names[index]) out.put(names[index]);
        return 0;
    }
    case RegOp_FlagsDown:
    case RegOp_FlagsUp: {
        // One letter per bit, upper case when the bit is set. FlagsDown gives the first letter to
        // high, FlagsUp to low. With letters "nzcv", high 31, low 28 and the word 0x60000000, bits
        // 30 and 29 are set and the text is "nZCv". Bits outside the word and characters that are
        // not lower-case letters print as they stand.
        const char *letters = text_of(f);
        int count = f.high - f.low + 1;
        for (int i = 0; i < count && letters[i]; ++i) {
            int bit = f.op == RegOp_FlagsDown ? f.high - i : f.low + i;
            char c = letters[i];
            if (bit >= 0 && bit < 32 && (value[f.word] >> bit & 1) && std::islower((unsigned char)c))
                c = char(std::toupper((unsigned char)c));
            out.put(c);
        }
        return 0;
    }
    // Two lists follow this item: the first is used when the field is nonzero, the second when it
    // is zero. The unused one is skipped before or after the formatted one, so on success the
    // cursor ends behind both either way.
    case RegOp_If: {
        bool set = field_value(f, value) != 0;
        if (!set) RegFmt_SkipList(&item);
        if (int r = format_list(processor, out, value, item)) return r;
        if (set) RegFmt_SkipList(&item);
        return 0;
    }
    case RegOp_Float: return format_float(processor, out, f, value);
    case RegOp_CaseWord: {
        bool set = field_value(f, value) != 0;
        for (const char *s = text_of(f); *s; ++s) out.put(set ? char(std::toupper((unsigned char)*s)) : *s);
        return 0;
    }
    case RegOp_Sub: return format_list(processor, out, value, item);
    default: return 0;
    }
}

// From item on to after its list's end item.
int format_list(ProcessorState *processor, Out &out, uint32_t *value, const RegFieldDesc *&item) {
    while (item->op != RegOp_End)
        if (int r = format_item(processor, out, value, item)) return r;
    ++item;
    return 0;
}

bool starts_nocase(const char *text, const char *prefix, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i])) return false;
    return true;
}

int parse_list(ProcessorState *processor, const char *&t, uint32_t *value, const RegFieldDesc *&item);

// Reads flag letters in any order and stops at the first character that is not one of them. Upper
// case sets the bit, lower case clears it, and a letter that does not appear leaves its bit alone.
// When a letter is repeated, the last one counts.
void parse_flags(const RegFieldDesc &f, const char *&t, uint32_t *value) {
    const char *letters = text_of(f);
    int count = f.high - f.low + 1;
    while (*t) {
        int found = -1;
        for (int i = 0; i < count && letters[i]; ++i)
            if (std::tolower((unsigned char)letters[i]) == std::tolower((unsigned char)*t)) {
                found = i;
                break;
            }
        if (found < 0) return;
        int bit = f.op == RegOp_FlagsDown ? f.high - found : f.low + found;
        if (bit >= 0 && bit < 32) {
            if (std::isupper((unsigned char)*t)) value[f.word] |= 1u << bit;
            else value[f.word] &= ~(1u << bit);
        }
        ++t;
    }
}

void parse_case_word(const RegFieldDesc &f, const char *&t, uint32_t *value) {
    const char *w = text_of(f);
    if (!*t) return;
    const bool upper = std::isupper((unsigned char)*t) != 0;
    const char *c = t;
    while (*w && *c) {
        if (std::tolower((unsigned char)*c) == std::tolower((unsigned char)*w)) {
            // The first character decides the case for the whole word; a word letter in the other
            // case leaves both the field and the text position untouched.
            if ((std::isupper((unsigned char)*c) != 0) != upper) return;
            ++w;
        }
        ++c;
    }
    // All ones are cut to the field's width by store_field, so any nonzero test of the field later
    // prints the word in upper case again.
    store_field(f, value, upper ? 0xFFFFFFFFu : 0);
    t = c;
}

// Matches one item against the text. A literal, number or name that does not match is no error
// here: it consumes nothing and stores nothing, and RegFmt_Parse reports the text left over at the
// end. Values are stored as items match, so a later syntax error can return with earlier fields
// already changed.
int parse_item(ProcessorState *processor, const char *&t, uint32_t *value, const RegFieldDesc *&item) {
    const RegFieldDesc &f = *item++;
    switch (f.op) {
    case RegOp_Literal: {
        const char *lit = text_of(f);
        size_t n = std::strlen(lit);
        if (std::strlen(t) >= n && starts_nocase(t, lit, n)) t += n;
        return 0;
    }
    case RegOp_Word:
    case RegOp_Field: {
        uint32_t v = 0;
        size_t used = 0;
        if (RegFmt_ScanWord(t, text_of(f), &v, &used)) {
            if (f.op == RegOp_Word) value[f.word] = v;
            else store_field(f, value, v);
            t += used;
        }
        return 0;
    }
    case RegOp_Name: {
        auto names = static_cast<const char *const *>(f.text);
        if (!names) return 0;
        for (uint32_t i = 0; i < name_count(f); ++i) {
            if (!names[i]) continue;
            size_t n = std::strlen(names[i]);
            // The lowest index whose name begins the text is taken, without regard to case. Null
            // entries are passed over but keep their index.
            if (std::strlen(t) >= n && starts_nocase(t, names[i], n)) {
                store_field(f, value, i);
                t += n;
                return 0;
            }
        }
        return 0;
    }
    case RegOp_FlagsDown:
    case RegOp_FlagsUp: parse_flags(f, t, value); return 0;
    // Conditional lists can be printed but not read back.
    case RegOp_If: return ErrMess_Syntax;
    case RegOp_Float: {
        zel::softfp_double d{};
        const char *end = t;
        // The number must run to the end of the text, so nothing may follow a float. Without a
        // DoubleToExtended hook the text is still checked and consumed, but the value words stay
        // as they were.
        if (zel::softfp_atod(t, &d, &end) != 0 || *end != 0) return ErrMess_Syntax;
        if (processor && processor->ops.DoubleToExtended) {
            uint32_t host[2];
            Dbg_Value8FromSoft(host, d.word);
            processor->ops.DoubleToExtended(processor, value + f.word, host);
        }
        t = end;
        return 0;
    }
    case RegOp_CaseWord: parse_case_word(f, t, value); return 0;
    case RegOp_Sub: return parse_list(processor, t, value, item);
    default: return 0;
    }
}

int parse_list(ProcessorState *processor, const char *&t, uint32_t *value, const RegFieldDesc *&item) {
    while (item->op != RegOp_End)
        if (int r = parse_item(processor, t, value, item)) return r;
    ++item;
    return 0;
}

// Tells which items carry a plain string in text. A name item carries a table of strings instead,
// and End, If and Sub have no text to copy. Copying and releasing must agree on this.
bool has_text(int8_t op) { return op != RegOp_End && op != RegOp_If && op != RegOp_Sub && op != RegOp_Name; }

char *copy_text(const void *text) {
    if (!text) return nullptr;
    const char *s = static_cast<const char *>(text);
    size_t n = std::strlen(s) + 1;
    char *c = static_cast<char *>(std::malloc(n));
    if (c) std::memcpy(c, s, n);
    return c;
}

// Frees a copy, complete or half built. Null texts and null names are harmless to free, which lets
// RegFmt_CopyList call this at any point of failure. name_count depends on low and high, so those
// must not change in a copy.
void release_items(RegFieldDesc *items, int n) {
    for (int i = 0; i < n; ++i) {
        RegFieldDesc &f = items[i];
        if (f.op == RegOp_Name && f.text) {
            auto names = static_cast<char **>(const_cast<void *>(f.text));
            for (uint32_t k = 0; k < name_count(f); ++k) std::free(names[k]);
            std::free(names);
        } else if (has_text(f.op)) {
            std::free(const_cast<void *>(f.text));
        }
    }
    std::free(items);
}

// Digits of v in a base, most significant first.
std::string digits_of(uint64_t v, unsigned base, bool upper) {
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    // The loop runs at least once, so zero gives "0" and not an empty string.
    do {
        s.insert(s.begin(), set[v % base]);
        v /= base;
    } while (v);
    return s;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every base used, so the digit loops stop at any other character, the terminator
    // included.
    return 99;
}

}  // namespace

// Prints value through a format with at most one conversion; a second one, or an unknown one,
// returns -1. Otherwise the result is the number of characters written, cut to fit size with its
// terminator. With size 0 nothing is written and the full length is returned.
int RegFmt_PrintWord(char *out, size_t size, const char *format, uint32_t value) {
    std::string s;
    bool converted = false;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            s += *p++;
            continue;
        }
        ++p;
        if (*p == '%') {
            s += '%';
            ++p;
            continue;
        }
        if (converted) return -1;
        converted = true;
        bool left = false, plus = false, space = false, alt = false, zero = false;
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '+') plus = true;
            else if (*p == ' ') space = true;
            else if (*p == '#') alt = true;
            else if (*p == '0') zero = true;
            else break;
        }
        size_t width = 0;
        while (*p >= '0' && *p <= '9' && width < 1000) width = width * 10 + size_t(*p++ - '0');
        // The loop stops once the width reaches 1000, so a digit still waiting means a width of
        // five or more digits, which is refused. The precision is limited in the same way.
        if (*p >= '0' && *p <= '9') return -1;
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9' && precision < 1000) precision = precision * 10 + (*p++ - '0');
            if (*p >= '0' && *p <= '9') return -1;
        }
        while (*p == 'h' || *p == 'l') ++p;
        const char conversion = *p ? *p++ : 0;
        std::string sign, prefix, body;
        switch (conversion) {
        case 'd':
        case 'i': {
            int32_t v = int32_t(value);
            // Negating in 64 bits keeps the most negative value right: 0x80000000 becomes
            // 2147483648, which an int32_t cannot hold.
            uint64_t magnitude = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
            sign = v < 0 ? "-" : plus ? "+" : space ? " " : "";
            body = digits_of(magnitude, 10, false);
            break;
        }
        case 'u': body = digits_of(value, 10, false); break;
        case 'o': body = digits_of(value, 8, false); break;
        case 'x':
        case 'X':
            body = digits_of(value, 16, conversion == 'X');
            if (alt && value) prefix = conversion == 'X' ? "0X" : "0x";
            break;
        case 'c': body = std::string(1, char(value)); break;
        default: return -1;
        }
        if (conversion != 'c') {
            // As in C, precision 0 prints zero as no digits at all, and a larger precision pads
            // with zeros on the left. The # flag for octal comes last, so it adds a zero only if
            // padding has not already supplied one.
            if (precision == 0 && value == 0) body.clear();
            if (precision > 0 && body.size() < size_t(precision)) body.insert(0, size_t(precision) - body.size(), '0');
            if (conversion == 'o' && alt && (body.empty() || body[0] != '0')) body.insert(0, "0");
        }
        size_t length = sign.size() + prefix.size() + body.size();
        std::string field;
        // Zero padding goes between prefix and digits and applies only without '-' and without a
        // precision. For "%#010x" and 0x1F the parts are "0x" and "1f", so six zeros fill the
        // width: "0x0000001f".
        if (length >= width) field = sign + prefix + body;
        else if (left) field = sign + prefix + body + std::string(width - length, ' ');
        else if (zero && precision < 0 && conversion != 'c')
            field = sign + prefix + std::string(width - length, '0') + body;
        else field = std::string(width - length, ' ') + sign + prefix + body;
        s += field;
    }
    if (size == 0) return int(s.size());
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return int(n);
}

// Reads one value by the same formats RegFmt_PrintWord uses. Returns 1 when the conversion
// matched, even if literal text after it did not; on 0, value and used are not written.
int RegFmt_ScanWord(const char *text, const char *format, uint32_t *value, size_t *used) {
    const char *t = text;
    bool converted = false;
    uint32_t result = 0;
    const char *after = text;
    for (const char *p = format; *p;) {
        if (std::isspace((unsigned char)*p)) {
            while (std::isspace((unsigned char)*t)) ++t;
            ++p;
            continue;
        }
        if (*p != '%' || p[1] == '%') {
            if (*p == '%') ++p;
            if (*t != *p) break;
            ++t, ++p;
            continue;
        }
        if (converted) break;
        ++p;
        // The layouts share their printf formats: flags and a precision read as nothing.
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#') ++p;
        size_t width = 0;
        while (*p >= '0' && *p <= '9' && width < 1000) width = width * 10 + size_t(*p++ - '0');
        // No width means no limit. The 0 flag needs no handling of its own, since "%08x" reads 08
        // as width 8.
        if (width == 0) width = size_t(-1);
        if (*p == '.')
            for (++p; *p >= '0' && *p <= '9';) ++p;
        while (*p == 'h' || *p == 'l') ++p;
        const char conversion = *p ? *p++ : 0;
        if (conversion == 'c') {
            if (!*t) break;
            result = uint8_t(*t++);
            converted = true;
            after = t;
            continue;
        }
        // strchr also finds the terminator of its string, so a format that ends after '%' needs
        // the separate test for 0.
        if (!std::strchr("diouxX", conversion) || !conversion) break;
        while (std::isspace((unsigned char)*t)) ++t;
        const char *start = t;
        size_t left = width;
        bool negative = false;
        if (left && (*t == '-' || *t == '+')) {
            negative = *t == '-';
            ++t, --left;
        }
        unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
        // The prefix is taken only when a hex digit follows, so "0x" alone reads as 0 and leaves
        // the x. Its two characters count against the width. Under 'i' a bare leading 0 selects
        // octal: "010" gives 8.
        if ((conversion == 'i' || base == 16) && left >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') &&
            digit_value(t[2]) < 16) {
            base = 16;
            t += 2, left -= 2;
        } else if (conversion == 'i' && left && t[0] == '0') {
            base = 8;
        }
        uint64_t v = 0;
        int count = 0;
        while (left && digit_value(*t) < int(base)) {
            // Only the low 32 bits are kept, so longer numbers wrap: hex 100000001 gives 1.
            v = (v * base + uint64_t(digit_value(*t))) & 0xFFFFFFFFu;
            ++t, --left, ++count;
        }
        if (count == 0) {
            t = start;
            break;
        }
        result = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
        converted = true;
        after = t;
    }
    if (!converted) return 0;
    // Literal text after the conversion is consumed as far as it matched.
    *used = size_t((t > after ? t : after) - text);
    *value = result;
    return 1;
}

int Dbg_FormatDouble(char *out, size_t size, const char *format, const uint32_t *value) {
    zel::softfp_double soft{};
    Dbg_Value8ToSoft(soft.word, value);
    Double_Format(out, size, format, &soft);
    return 0;
}

// Needs RegFmt_TextMax bytes at *text. On return, also after an error, *text points to the
// terminator of what was printed and *list to where the walk stopped.
int RegFmt_Format(ProcessorState *processor, char **text, uint32_t *value, const RegFieldDesc **list) {
    Out out{*text, *text + RegFmt_TextMax - 1};
    **text = 0;
    const RegFieldDesc *item = *list;
    int r = format_list(processor, out, value, item);
    *text = out.pos;
    *list = item;
    return r;
}

int RegFmt_Parse(ProcessorState *processor, const char **text, uint32_t *value, const RegFieldDesc **list) {
    const char *t = *text;
    const RegFieldDesc *item = *list;
    int r = parse_list(processor, t, value, item);
    *text = t;
    *list = item;
    if (r) return r;
    // Text that no item consumed is the error for every item that failed to match.
    return *t ? ErrMess_Syntax : 0;
}

// A nonzero direction prints the value into text, zero reads text into the value. fields holds the
// address of the item list as an integer. The moved positions stay in local copies, so the caller
// gets only the result code.
int RegFmt_Convert(ProcessorState *processor, int direction, char *text, uint32_t *value, uintptr_t fields) {
    const auto *list = reinterpret_cast<const RegFieldDesc *>(fields);
    if (direction) return RegFmt_Format(processor, &text, value, &list);
    const char *t = text;
    return RegFmt_Parse(processor, &t, value, &list);
}

// Moves past the End that closes the current list. An If brings two nested lists and a Sub one,
// each with its own End, which the recursion steps over. For If, A, End, B, End, End it stops
// after the sixth item, and RegFmt_ListLength returns 6.
void RegFmt_SkipList(const RegFieldDesc **list) {
    const RegFieldDesc *p = *list;
    for (;;) {
        int8_t op = p->op;
        ++p;
        if (op == RegOp_End) break;
        if (op == RegOp_If) {
            RegFmt_SkipList(&p);
            RegFmt_SkipList(&p);
        } else if (op == RegOp_Sub) {
            RegFmt_SkipList(&p);
        }
    }
    *list = p;
}

int RegFmt_ListLength(const RegFieldDesc *list) {
    const RegFieldDesc *p = list;
    RegFmt_SkipList(&p);
    return int(p - list);
}

int RegFmt_CopyList(ProcessorState *, RegFieldDesc **out_copy, const RegFieldDesc *list) {
    *out_copy = nullptr;
    const int n = RegFmt_ListLength(list);
    auto *items = static_cast<RegFieldDesc *>(std::calloc(size_t(n), sizeof(RegFieldDesc)));
    if (!items) return ErrMess_OutOfStore;
    // Texts are cleared in all items before any is copied. Otherwise release_items, called after a
    // failed allocation, would free strings that belong to the source list.
    for (int i = 0; i < n; ++i) {
        items[i] = list[i];
        items[i].text = nullptr;
    }
    for (int i = 0; i < n; ++i) {
        const RegFieldDesc &from = list[i];
        if (from.op == RegOp_Name && from.text) {
            const uint32_t count = name_count(from);
            auto names = static_cast<char **>(std::calloc(count, sizeof(char *)));
            if (!names) {
                release_items(items, n);
                return ErrMess_OutOfStore;
            }
            // The table is attached before its names are copied, so a failure halfway lets
            // release_items reach both the table and the names made so far.
            items[i].text = names;
            const auto *source = static_cast<const char *const *>(from.text);
            for (uint32_t k = 0; k < count; ++k)
                if (source[k] && !(names[k] = copy_text(source[k]))) {
                    release_items(items, n);
                    return ErrMess_OutOfStore;
                }
        } else if (has_text(from.op) && from.text) {
            if (!(items[i].text = copy_text(from.text))) {
                release_items(items, n);
                return ErrMess_OutOfStore;
            }
        }
    }
    *out_copy = items;
    return 0;
}

// Takes a copy made by RegFmt_CopyList, or null. The length is measured from the copy itself, so
// its ops must still be as they were copied.
void RegFmt_ReleaseList(ProcessorState *, RegFieldDesc *copy) {
    if (copy) release_items(copy, RegFmt_ListLength(copy));
}
