// Coprocessor descriptions and field formats as the user types them.
#include "dbg/cmd/register_grammar.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/target/dbg_errors.h"

namespace cmd {
namespace {

// Unwinds a parse; the owner's containers free what was built.
struct Bad {
    int code;
};

[[noreturn]] void bad() { throw Bad{Cmd_CommandSyntax}; }

void skip(const char *&t) { t = skip_blanks(t); }

// Returns -1 for a character that is no digit in this base; the 99 is above every base used, so it
// always fails the test.
int digit(char c, unsigned base) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    return d < int(base) ? d : -1;
}

uint32_t number(const char *&t) {
    uint32_t v = 0;
    // Turns the error code into an exception, which lets the nested parsers below do without
    // checks. Blanks after the number are already skipped, so callers can look at the next
    // character directly.
    if (read_number(t, &v)) bad();
    return v;
}

// A text in double quotes from t at the quote.
std::string quoted(const char *&t) {
    // There is no escape for a quote: the first one after the opening quote ends the text.
    const char *end = std::strchr(t + 1, '"');
    if (!end) bad();
    std::string s(t + 1, end);
    t = end + 1;
    return s;
}

// A format of a word or field takes the one value word: exactly one
// integer conversion and no '*'.
bool one_integer_conversion(const std::string &format) {
    if (format.find('*') != std::string::npos) return false;
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // "%08x" passes and "%d %d" fails with two conversions. "%%" prints a percent sign and
        // takes no value, so it is not counted.
        if (format[i] != '%') continue;
        if (++i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::strchr("-+ #0123456789.hl", format[i])) ++i;
        // Conversions such as %s are refused because they would take the register word for a
        // pointer.
        if (i >= format.size() || !std::strchr("diouxXc", format[i])) return false;
        ++conversions;
    }
    return conversions == 1;
}

uint8_t bound(const char *&t) {
    const uint32_t v = number(t);
    // Bits of a 32-bit word are 0 to 31, which also fits the int8_t fields of the item.
    if (v > 31) bad();
    return uint8_t(v);
}

// Parses one w item with t at the letter, such as w0[7:4]"%x". The item points into f.texts or
// f.names, so those containers must keep their elements in place while more are added and when the
// format is moved.
void word_or_field(const char *&t, uint32_t words, TypedFormat &f) {
    ++t;
    if (!std::isdigit((unsigned char)*t)) bad();
    // The word number is a single digit; in w10 the 0 would be left over and refused further down.
    const uint32_t word = uint32_t(*t++ - '0');
    // The formatters index the register's value words with it.
    if (word >= words) bad();
    RegFieldDesc item{nullptr, RegOp_Word, int8_t(word), 0, 31, 0};
    bool field = false, reversed = false;
    skip(t);
    if (*t == '[') {
        ++t;
        const uint8_t first = bound(t);
        uint8_t second = first;
        if (*t == ':') {
            ++t;
            second = bound(t);
        }
        if (*t != ']') bad();
        ++t;
        field = true;
        // high and low are stored in order however they were typed. [4:7] becomes high 7, low 4
        // with reversed set, which matters only for the flag letters.
        reversed = first < second;
        item.high = int8_t(reversed ? second : first);
        item.low = int8_t(reversed ? first : second);
        item.op = RegOp_Field;
    }
    skip(t);
    const uint32_t width = uint32_t(item.high - item.low + 1);
    if (*t == '"') {
        f.texts.push_back(quoted(t));
        if (!one_integer_conversion(f.texts.back())) bad();
        item.text = f.texts.back().c_str();
    } else if (field && *t == '\'') {
        const char *end = std::strchr(t + 1, '\'');
        // One letter for each bit: [3:0] needs exactly four between the quotes.
        if (!end || uint32_t(end - t - 1) != width) bad();
        f.texts.emplace_back(t + 1, end);
        t = end + 1;
        item.text = f.texts.back().c_str();
        item.op = reversed ? RegOp_FlagsUp : RegOp_FlagsDown;
    } else if (field && *t == '{') {
        // The layouts name at most 2^16 values.
        if (width > 16) bad();
        ++t;
        std::vector<const char *> &names = f.names.emplace_back();
        for (;;) {
            while (blank(*t) || *t == ',') ++t;
            // The end of the text is caught by the next test, since a terminator is neither a
            // brace nor a quote.
            if (*t == '}') break;
            if (*t != '"') bad();
            f.texts.push_back(quoted(t));
            names.push_back(f.texts.back().c_str());
            // Stops at the first name too many; the test after the loop catches too few. [1:0]
            // needs exactly 4 names.
            if (names.size() > (size_t(1) << width)) bad();
        }
        if (names.size() != (size_t(1) << width)) bad();
        ++t;
        // Taken only now that the list is complete, because adding a name may move the array.
        item.text = names.data();
        item.op = RegOp_Name;
    } else {
        bad();
    }
    f.items.push_back(item);
}

// Reads items until a character that can start none, and leaves t there for the caller to judge.
// The end marker is added even when nothing was typed, so the list is never empty.
void formats(const char *&t, uint32_t words, TypedFormat &f) {
    for (;;) {
        skip(t);
        if (*t == '"') {
            f.texts.push_back(quoted(t));
            f.items.push_back({f.texts.back().c_str(), RegOp_Literal, 0, 0, 0, 0});
        } else if (*t == 'w' || *t == 'W') {
            word_or_field(t, words, f);
        } else {
            break;
        }
    }
    f.items.push_back({nullptr, RegOp_End, 0, 0, 0, 0});
}

// One description: register or range, size, access letters, bytes, then optional formats. The
// range 0:7 covers eight registers.
void item(const char *&t, TypedCoprocessorItem &out) {
    QEVCoProDescEntry &e = out.entry;
    const uint32_t first = number(t);
    uint32_t last = first;
    if (*t == ':') {
        ++t;
        last = number(t);
    }
    // Checked before the numbers are narrowed to 16 bits, so a large one is refused and not cut
    // short.
    if (first > 0xFFFF || last > 0xFFFF || last < first) bad();
    e.first_register = uint16_t(first);
    e.last_register = uint16_t(last);
    e.size = number(t);
    // Letters may come in any order and case: rw and WR both give 3.
    while (std::isalpha((unsigned char)*t)) {
        switch (std::tolower((unsigned char)*t++)) {
        case 'r': e.access |= 1; break;
        case 'w': e.access |= 2; break;
        case 'd': e.access |= 4; break;
        default: bad();
        }
    }
    skip(t);
    uint8_t *bytes[4] = {&e.read0, &e.read1, &e.write0, &e.write1};
    // With d only read0 and read1 are typed; without it all four bytes must be there.
    const int count = e.access & 4 ? 2 : 4;
    for (int i = 0; i < count; ++i) *bytes[i] = uint8_t(number(t));
    const uint32_t words = e.size / 4 + (e.size % 4 ? 1 : 0);
    formats(t, words, out.format);
}

template <class F>
int guarded(F &&f) {
    // The only way out for the parsers' exceptions: syntax errors and lack of memory both become
    // return codes.
    try {
        f();
        return 0;
    } catch (const Bad &b) {
        return b.code;
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
}

}  // namespace

int read_number(const char *&text, uint32_t *out) {
    const char *t = skip_blanks(text);
    unsigned base = 10;
    // The x counts only with a hex digit behind it. So 0x1F is 31 and 010 is 8, while a bare 0x
    // reads as 0 and stops at the x.
    if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && digit(t[2], 16) >= 0) {
        base = 16;
        t += 2;
    } else if (t[0] == '0') {
        base = 8;
    }
    if (digit(*t, base) < 0) return Cmd_CommandSyntax;
    // 64 bits hold the largest word times 16 plus a digit, so the step cannot overflow before min
    // cuts it back.
    uint64_t v = 0;
    // Too large a number stays at the largest word, as strtoul answers.
    for (int d; (d = digit(*t, base)) >= 0; ++t) v = std::min<uint64_t>(v * base + uint64_t(d), 0xFFFFFFFFu);
    *out = uint32_t(v);
    // Moved only on success; after an error the caller's text still stands at the bad number.
    text = skip_blanks(t);
    return 0;
}

int parse_field_formats(const char *&text, uint32_t words, TypedFormat *out) {
    // Built in locals and handed over at the end, so a failed parse leaves out and text untouched.
    TypedFormat f;
    const char *t = text;
    const int r = guarded([&] { formats(t, words, f); });
    if (r) return r;
    *out = std::move(f);
    text = t;
    return 0;
}

int parse_coprocessor_description(const char *text, std::vector<TypedCoprocessorItem> *out) {
    std::vector<TypedCoprocessorItem> items;
    const int r = guarded([&] {
        const char *t = skip_blanks(text);
        if (!*t) bad();
        while (*t) item(t, items.emplace_back());
    });
    if (r) return r;
    *out = std::move(items);
    return 0;
}

// Lays out the count in word 0 and the entries right behind it. Offsets are counted in words, so
// the entry's size must be a multiple of 4. The formats are not part of the block; coproc installs
// them separately.
std::vector<uint32_t> description_block(const std::vector<TypedCoprocessorItem> &items) {
    std::vector<uint32_t> block(1 + items.size() * sizeof(QEVCoProDescEntry) / 4);
    block[0] = uint32_t(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        std::memcpy(&block[1 + i * sizeof(QEVCoProDescEntry) / 4], &items[i].entry, sizeof(QEVCoProDescEntry));
    return block;
}

}  // namespace cmd
