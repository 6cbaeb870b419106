// Self-test: a statement followed by ";=" and an expected encoding is
// checked against the word that was emitted for it; the run ends with a
// count of tests run and failed.
#ifndef ZEL_ASM_SELFTEST_H
#define ZEL_ASM_SELFTEST_H

#include <cstdint>

struct SelftestExpectation {
    uint32_t value;
    uint32_t must_be_zero;
    uint32_t must_be_one;
    uint32_t not_fixed;
};

// Reads an expectation at *cursor (which it moves past it). base 0 lets a
// prefix choose the base.
uint32_t selftest_parse(const char **cursor, uint32_t *must_be_zero, uint32_t *must_be_one, uint32_t *not_fixed,
                        int base);
// Compares the last emitted word with the expectation after ";=" at
// comment_position.
void selftest_check(char *line, int comment_position);
// The same for a data directive: actual is its last item as emitted.
void selftest_check_word(const char *line, int comment_position, uint32_t actual);
void selftest_reset();
void selftest_report();
int selftest_tests_run();
int selftest_tests_failed();

#endif
