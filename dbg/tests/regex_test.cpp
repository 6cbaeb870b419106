// The pattern automaton: the builder's limit, matching with and without
// search, loops of non-consuming moves, character kinds and classes, and
// the literal prefix.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbg/image/regex.h"
#include "dbg/tests/regex_pattern.h"

namespace zeltest {
namespace {

// Lets a unique_ptr own an automaton, which has to go back through Regex_Free. The pointer skips
// the deleter when it is null, so a failed compile needs no special care.
struct Freed {
    void operator()(RegexAutomaton *a) const { Regex_Free(a); }
};
using Automaton = std::unique_ptr<RegexAutomaton, Freed>;

// Holds null when the pattern needs too many states, so callers test it before use.
Automaton compile(const std::string &p) { return Automaton(regex_compile(p)); }

// Gives -2 when the pattern does not compile. No case expects that value, and it differs from the
// -1 of a search that finds nothing.
int64_t match(const std::string &p, const std::string &text, int search) {
    Automaton a = compile(p);
    EXPECT_NE(a, nullptr) << p;
    return a ? Regex_Match(text.data(), text.size(), a.get(), search) : -2;
}

// True when a state can come back to itself without consuming.
bool has_empty_loop(const RegexAutomaton *a) {
    // A state takes four bytes: its operation at byte 0 and its links at bytes 2 and 3.
    const uint8_t *s = Regex_States(a);
    const uint32_t n = a->state_count;
    for (uint32_t x = 0; x < n; x++) {
        // Marks start afresh for each state x. They stop the walk from circling in a loop that
        // does not pass through x.
        std::vector<bool> seen(n);
        std::vector<uint32_t> stack{x};
        while (!stack.empty()) {
            const uint32_t t = stack.back();
            stack.pop_back();
            const uint8_t op = s[4 * t];
            // A path ends at any other operation, so only Empty and Split moves can form a loop
            // here.
            if (op != RegexOp_Empty && op != RegexOp_Split) continue;
            // Empty has one link and Split has two.
            for (int link = 2; link <= (op == RegexOp_Split ? 3 : 2); link++) {
                const uint32_t to = s[4 * t + link];
                // Tested before the seen mark, so a state that links straight to itself is found
                // as well.
                if (to == x) return true;
                // A link outside the table is not followed, which keeps the index into seen in
                // range.
                if (to < n && !seen[to]) {
                    seen[to] = true;
                    stack.push_back(to);
                }
            }
        }
    }
    return false;
}

// 253 characters and the accepting state make 254, which still fits. With a repeat, 251
// characters, two states for the repeat and the accepting one also make 254, and one more
// character gives null.
TEST(Regex, AtMost254States) {
    // The accepting state is one of them.
    EXPECT_NE(compile(std::string(253, 'a')), nullptr);
    EXPECT_EQ(compile(std::string(254, 'a')), nullptr);
    // A repeat counts a state and an extra one.
    EXPECT_NE(compile(std::string(251, 'a') + "*"), nullptr);
    EXPECT_EQ(compile(std::string(252, 'a') + "*"), nullptr);
    Automaton a = compile(std::string(253, 'a'));
    EXPECT_EQ(Regex_Match(std::string(253, 'a').c_str(), 253, a.get(), 0), 254);
}

// The first pass counts and the second fills what was allocated, so both must make the same steps.
// Here one character was counted and two are added, and Regex_Finish gives null.
TEST(Regex, AFillingPassBeyondItsCountGivesNothing) {
    RegexBuilder b;
    Regex_Begin(&b);
    Regex_Char(&b, 'a');
    Regex_Allocate(&b);
    Regex_Char(&b, 'a');
    Regex_Char(&b, 'b');
    EXPECT_EQ(Regex_Finish(&b), nullptr);
}

// Without search the whole text must match: the result is then its length plus 1, otherwise the
// position where the last path ended. So "ab" gives 3 on "ab" but 2 on "abc", where nothing can
// take the c. With search the result is the position where the match starts, or -1.
TEST(Regex, MatchesWithAndWithoutSearch) {
    const struct {
        const char *pattern, *text;
        int search;
        int64_t result;
    } cases[] = {
        {"a*", "aaa", 0, 4},
        {"ab", "abc", 0, 2},
        {"ab", "ax", 0, 1},
        {"ab", "ab", 0, 3},
        {"a*", "", 0, 1},
        {"b", "abc", 1, 1},
        {"z", "abc", 1, -1},
        {"a*", "", 1, 0},
        {"bc", "abc", 1, 1},
        {"(ab)*", "abab", 0, 5},
        {"(ab)*", "aba", 0, 3},
        {"(ab)+", "", 0, 0},
        {"(ab)?c", "c", 0, 2},
        {"(ab)?c", "abc", 0, 4},
        {"a+b", "aaab", 0, 5},
        {"a?b", "b", 0, 2},
        {"((a)(b))*", "abab", 0, 5},
        {"(a(b)*)*c", "abbac", 0, 6},
        {".*x", "abx", 0, 4},
        {".*x", "abxy", 0, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match(c.pattern, c.text, c.search), c.result) << c.pattern << " / " << c.text << " / " << c.search;
}

TEST(Regex, LoopsWithoutConsumingEndAndKeepTheirMatches) {
    // Whole-text matches (length + 1) of repeats over parts that may be empty.
    const struct {
        const char *pattern;
        const char *texts;  // space-separated; "-" is the empty text
        bool matched;
    } cases[] = {
        {"(a*)*", "- a aaa", true},
        {"(a*)*", "b ab", false},
        {"(a*)+", "- aa", true},
        {"()*", "-", true},
        {"()*x", "x", true},
        {"((a*)*)*b", "b aab", true},
        {"(a?b?)*", "- a b ab ba aab bba abba", true},
        {"(a?b?)*", "c abc", false},
        {"(a*b*)*c", "c abac bbaac", true},
    };
    for (const auto &c : cases) {
        Automaton a = compile(c.pattern);
        ASSERT_NE(a, nullptr) << c.pattern;
        std::string texts = c.texts;
        // The bound includes the end of the string. The last word moves at one past it, which ends
        // the loop.
        for (size_t at = 0; at <= texts.size();) {
            size_t end = texts.find(' ', at);
            if (end == std::string::npos) end = texts.size();
            std::string t = texts.substr(at, end - at);
            if (t == "-") t.clear();
            at = end + 1;
            EXPECT_EQ(Regex_Match(t.data(), t.size(), a.get(), 0) == int64_t(t.size()) + 1, c.matched)
                << c.pattern << " / " << t;
        }
    }
    // The closure removes the loops it can remove without changing a match.
    for (const char *p : {"(a*)*", "(a*)+", "()*", "(a*)*(b*)*"}) EXPECT_FALSE(has_empty_loop(compile(p).get())) << p;
}

// Texts of 40 to 100 a's match, as each optional a may be used or not. Trying the choices one
// after another could take exponential time, while visiting each state once per position keeps the
// work to states times positions.
TEST(Regex, EveryStateOncePerGeneration) {
    // 60 optional a's then 40 a's: about 100 states alive at each position.
    std::string p;
    for (int i = 0; i < 60; i++) p += "a?";
    p += std::string(40, 'a');
    Automaton a = compile(p);
    ASSERT_NE(a, nullptr);
    for (size_t n : {39u, 40u, 70u, 100u, 101u}) {
        const std::string t(n, 'a');
        const int64_t r = Regex_Match(t.data(), t.size(), a.get(), 0);
        EXPECT_EQ(r == int64_t(n) + 1, n >= 40 && n <= 100) << n;
    }
}

TEST(Regex, KindsClassesAndNegations) {
    // Compares with length plus 1, so stopping partway through the text does not count as a match.
    auto whole = [](RegexAutomaton *a, const std::string &t) {
        return Regex_Match(t.data(), t.size(), a, 0) == int64_t(t.size()) + 1;
    };
    // Builds an automaton of a single step by hand, since the pattern syntax cannot express most
    // kinds or a negation. The empty text must fail for each code, because each has to consume a
    // character.
    auto one = [&](uint32_t code, const std::string &yes, const std::string &no) {
        RegexBuilder b;
        Regex_Begin(&b);
        Regex_Char(&b, code);
        Regex_Allocate(&b);
        Regex_Char(&b, code);
        Automaton a(Regex_Finish(&b));
        for (char c : yes) EXPECT_TRUE(whole(a.get(), std::string(1, c))) << code << " " << c;
        for (char c : no) EXPECT_FALSE(whole(a.get(), std::string(1, c))) << code << " " << int(c);
        EXPECT_FALSE(whole(a.get(), "")) << code;
    };
    one('x', "x", "yX");
    one('x' | RegexNegate, "yX ", "x");
    one(RegexKind + RegexKind_Any, "a \x01", "");
    one(RegexKind + RegexKind_Letter, "aZ", "1_ ");
    one(RegexKind + RegexKind_Letter + RegexNegate, "1_ ", "aZ");
    one(RegexKind + RegexKind_Alnum, "a9", "_");
    one(RegexKind + RegexKind_Digit, "09", "a");
    one(RegexKind + RegexKind_Hex, "0fA", "g");
    one(RegexKind + RegexKind_Upper, "A", "a");
    one(RegexKind + RegexKind_Lower, "a", "A");
    one(RegexKind + RegexKind_Space, " \t\n", "a");
    one(RegexKind + RegexKind_Control, "\x01\x7f", "a ");
    one(RegexKind + RegexKind_Graphic, "a!~", " \x01");
    one(RegexKind + RegexKind_Print, "a ", "\x01");
    one(RegexKind + RegexKind_Punct, "!_", "a1 ");
    one(RegexKind + 14, "", "a 1");
    // Any, start and last are never negated.
    one(RegexKind + RegexKind_Any + RegexNegate, "a", "");

    // Start consumes nothing and holds at position 0 only; last is the
    // text's last character.
    Automaton start(nullptr);
    {
        RegexBuilder b;
        Regex_Begin(&b);
        // One body serves both passes, so the counted and the filled steps cannot drift apart.
        for (int pass = 1; pass <= 2; pass++) {
            if (pass == 2) Regex_Allocate(&b);
            Regex_Char(&b, RegexKind + RegexKind_Start);
            Regex_Char(&b, 'a');
            Regex_Char(&b, RegexKind + RegexKind_Last);
        }
        start.reset(Regex_Finish(&b));
    }
    EXPECT_EQ(Regex_Match("ab", 2, start.get(), 0), 3);
    // The b is not the last character of "abc", so the path ends at position 1.
    EXPECT_EQ(Regex_Match("abc", 3, start.get(), 0), 1);
    // A search tries later positions too, but the a is at position 1, where start no longer holds.
    EXPECT_EQ(Regex_Match("xab", 3, start.get(), 1), -1);
    EXPECT_EQ(Regex_Match("ab", 2, start.get(), 1), 0);

    // Class maps are indexed by the byte's code.
    const std::string high = "[\xc8]";
    Automaton c = compile(high);
    EXPECT_TRUE(whole(c.get(), "\xc8"));
    // The two bytes differ only in the top bit, so a lookup that dropped it would match here by
    // mistake.
    EXPECT_FALSE(whole(c.get(), "\x48"));
    Automaton r = compile("[a-cx]+");
    EXPECT_TRUE(whole(r.get(), "abcx"));
    EXPECT_FALSE(whole(r.get(), "abd"));
}

// The buffer size includes the terminator: "abc" fits in 4 bytes, while 3 leave room for "ab". The
// result is the state where matching goes on after the copied characters, so it is 3 in the first
// case and 2 in the shortened one.
TEST(Regex, LiteralPrefix) {
    Automaton a = compile("abc.*");
    char buffer[8];
    uint32_t rest = Regex_LiteralPrefix(a.get(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(rest, 3u);
    EXPECT_EQ(Regex_States(a.get())[4 * rest], RegexOp_Split);
    Regex_LiteralPrefix(a.get(), buffer, 4);
    EXPECT_STREQ(buffer, "abc");
    rest = Regex_LiteralPrefix(a.get(), buffer, 3);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(rest, 2u);
    Automaton b = compile("ab*c");
    Regex_LiteralPrefix(b.get(), buffer, sizeof buffer);
    // The b may be absent, so it is not part of the prefix.
    EXPECT_STREQ(buffer, "a");
    Automaton g = compile("(ab)c");
    Regex_LiteralPrefix(g.get(), buffer, sizeof buffer);
    // A pattern that opens with a group yields no prefix, even though the text it matches is
    // fixed.
    EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace zeltest
