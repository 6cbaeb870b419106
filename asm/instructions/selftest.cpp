// Self-test of encodings written beside the statements.
#include "selftest.h"

#include <cctype>

#include "diag.h"
#include "object_output.h"

namespace {
int tests_run;
int tests_failed;

// Gives -1 for a character that is no digit in this base, which ends the number or marks a mask
// letter. Letters count only in base 16.
int digit_value(int c, int base) {
    if (c >= '0' && c <= '9') {
        int v = c - '0';
        if (v >= 2 && base < 8) return -1;
        if (v >= 8 && base < 10) return -1;
        return v;
    }
    if (base == 16 && std::isxdigit(c)) return 10 + (std::tolower(c) - 'a');
    return -1;
}
}  // namespace

uint32_t selftest_parse(const char **cursor, uint32_t *must_be_zero, uint32_t *must_be_one, uint32_t *not_fixed,
                        int base) {
    const char *p = *cursor;
    *must_be_zero = *must_be_one = *not_fixed = 0;
    while (*p == ' ') ++p;
    if (base == 0) {
        // Only base 0 looks at prefixes; the recursive call after an underscore passes an explicit
        // base from 2 to 16.
        if (*p == '$' || *p == '&' || *p == 'x') {
            base = 16;
            ++p;
        } else if (*p == '%') {
            base = 2;
            ++p;
        } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
            base = 2;
            p += 2;
        } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
            ++p;
        } else {
            base = 10;
        }
    }
    uint32_t value = 0;
    const uint32_t b = uint32_t(base);
    for (;; ++p) {
        int c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '|') continue;
        if (c == '_') {
            // The number so far is the base of the one that follows.
            if (value < 2 || value > 16) break;
            // For "2_1010" the value so far, 2, becomes the base and the recursion returns 10. Its
            // masks replace the ones gathered so far.
            ++p;
            const char *rest = p;
            uint32_t z, o, n;
            value = selftest_parse(&rest, &z, &o, &n, int(value));
            *must_be_zero = z;
            *must_be_one = o;
            *not_fixed = n;
            p = rest;
            break;
        }
        int v = digit_value(c, base);
        uint32_t nf = 0, one = 0, zero = 0;
        if (v < 0) {
            // A mask letter stands for a whole digit, so b - 1 sets all its bits in base 2, 8 or
            // 16. "$E1A0.O" gives value 0xE1A000, not_fixed 0xFF and must_be_one 0x0F.
            if (c == '.') nf = b - 1;
            else if (c == 'O') one = nf = b - 1;
            else if (c == 'Z') zero = nf = b - 1;
            else break;
            v = 0;
        }
        // The value and the three masks are scaled together, so each mask digit stays lined up
        // with its value digit.
        value = value * b + uint32_t(v);
        *must_be_zero = *must_be_zero * b + zero;
        *must_be_one = *must_be_one * b + one;
        *not_fixed = *not_fixed * b + nf;
    }
    *cursor = p;
    return value;
}

void selftest_check(char *line, int comment_position) {
    selftest_check_word(line, comment_position, code_last_instruction());
}

void selftest_check_word(const char *line, int comment_position, uint32_t actual) {
    const char *cursor = line + comment_position + 2;  // after ";="
    uint32_t zero, one, not_fixed;
    const uint32_t expected = selftest_parse(&cursor, &zero, &one, &not_fixed, 0);
    int failed = 0;
    // Bits under not_fixed are left out of the comparison; those marked O or Z are tested
    // separately below.
    if ((expected & ~not_fixed) != (actual & ~not_fixed)) {
        report_error(DIAG_ERROR, "SelfTest_Fail", actual, expected, ~not_fixed);
        failed = 1;
    }
    if ((actual & one) != one) {
        report_error(DIAG_ERROR, "SelfTest_SBO", actual, one);
        failed = 1;
    }
    if (actual & zero) {
        report_error(DIAG_ERROR, "SelfTest_SBZ", actual, zero);
        failed = 1;
    }
    ++tests_run;
    // A statement counts as one failure even when several of the three checks report it.
    if (failed) ++tests_failed;
}

void selftest_reset() {
    tests_run = 0;
    tests_failed = 0;
}

void selftest_report() { report_error(DIAG_INFO, "SelfTest_Report", tests_run, tests_failed); }

int selftest_tests_run() { return tests_run; }
int selftest_tests_failed() { return tests_failed; }
