/*
 * Checks the option table mostly through what it reports: a test sets values, takes a baseline,
 * changes more, then compares the change text or the enumerated pairs. Merging that text into a
 * second table with the same baseline must give equal tables. Bucket counts and hash values are
 * pinned as well, because the order of the written lines follows from them.
 */
#include "toolenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Owns the table for the length of a test, so early exits from an assertion still free it.
struct Table {
    toolenv *t = toolenv_create(8);
    ~Table() { toolenv_destroy(t); }
    std::string changes() const {
        // The first call only measures and the second fills a buffer of exactly that size; both
        // must answer the same number.
        int n = toolenv_write_changes(t, nullptr, 0);
        std::string buf(size_t(n), '\0');
        EXPECT_EQ(toolenv_write_changes(t, buf.data(), n), n);
        // Drops the terminating zero, which the count includes, so that the result compares equal
        // to plain literals.
        buf.resize(size_t(n - 1));
        return buf;
    }
    std::string get(const char *key) const {
        const char *v = toolenv_get(t, key);
        return v ? v : "<none>";
    }
};

// Collects the pairs in table order, so comparing two results checks the order as well as the
// content.
std::vector<std::pair<std::string, std::string>> all(const toolenv *t) {
    std::vector<std::pair<std::string, std::string>> out;
    toolenv_enumerate(
        t,
        [](void *u, const char *k, const char *v) {
            static_cast<decltype(out) *>(u)->emplace_back(k, v);
            return 0;
        },
        &out);
    return out;
}

TEST(Toolenv, BucketCountIsPowerOfTwoAtLeastEight) {
    // Sizes double from 8 until they reach the request: 100 passes 16, 32 and 64 and stops at 128.
    for (auto [asked, want] :
         std::vector<std::pair<uint32_t, uint32_t>>{{0, 8}, {8, 8}, {9, 16}, {100, 128}, {128, 128}}) {
        toolenv *t = toolenv_create(asked);
        EXPECT_EQ(t->bucket_count, want) << asked;
        toolenv_destroy(t);
    }
}

TEST(Toolenv, HashSumsAsTheFileOrderNeeds) {
    // h = h + c + t, then t = t + c: "ab" gives h = 97 + (98 + 97) = 292.
    EXPECT_EQ(toolenv_hash(""), 0u);
    EXPECT_EQ(toolenv_hash("a"), 97u);
    EXPECT_EQ(toolenv_hash("ab"), 292u);
    EXPECT_EQ(toolenv_hash("\xff"), 255u);  // bytes count unsigned
}

TEST(Toolenv, SameTextUnderAnotherOperator) {
    Table a;
    toolenv_set(a.t, "-x", "#x");
    toolenv_set(a.t, "-x", "=x");  // copied texts: no change
    EXPECT_EQ(a.get("-x"), "#x");
    // Handed-over texts take another path than toolenv_set: the operator is replaced even though
    // the text after it is equal.
    toolenv_update(a.t, strdup("-x"), strdup("=x"), toolenv_handover);
    EXPECT_EQ(a.get("-x"), "=x");
}

TEST(Toolenv, OperatorChangeOfABaselineValueIsStillAChange) {
    Table a;
    toolenv_set(a.t, "-x", "#x");
    // From here value and baseline are one shared text. The update must split them first, or
    // writing '=' would alter the baseline too and the change would vanish.
    toolenv_set_baseline(a.t);
    toolenv_update(a.t, strdup("-x"), strdup("=x"), toolenv_handover);
    EXPECT_EQ(a.changes(), "-x=x\n");
}

TEST(Toolenv, RemovedKeyIsWrittenWithEquals) {
    Table a;
    toolenv_set(a.t, "key", "=v");
    toolenv_set(a.t, "other", "#1");
    toolenv_set_baseline(a.t);
    EXPECT_EQ(a.changes(), "");
    // The baseline keeps the entry alive without a value, so the removal can be reported while
    // key_count drops to 1.
    toolenv_set(a.t, "key", "=");
    EXPECT_EQ(a.get("key"), "<none>");
    EXPECT_EQ(a.changes(), "key=\n");
    EXPECT_EQ(a.t->key_count, 1u);
    toolenv_set_baseline(a.t);  // the removal is forgotten
    EXPECT_EQ(a.changes(), "");
    EXPECT_EQ(all(a.t).size(), 1u);
}

TEST(Toolenv, PutLinesStopsAtALineWithoutOperator) {
    Table a;
    // The second line reaches its end without an operator, so reading stops there: "a" is already
    // stored and stays, "c" is never reached.
    EXPECT_EQ(toolenv_put_lines(a.t, "a=1\nb\nc=3"), 1);
    EXPECT_EQ(a.get("a"), "=1");
    EXPECT_EQ(a.get("b"), "<none>");
    EXPECT_EQ(a.get("c"), "<none>");
    EXPECT_EQ(toolenv_put_lines(a.t, ""), 0);
    EXPECT_EQ(toolenv_put_lines(a.t, "d#2\n"), 0);
    EXPECT_EQ(a.get("d"), "#2");
}

TEST(Toolenv, PutLinesTakesTheFirstOperatorAndKeepsTheRest) {
    Table a;
    // The key ends at the first operator of a line; later ones, such as the '#' in "y#z", belong
    // to the value.
    EXPECT_EQ(toolenv_put_lines(a.t, "-PD.x=y#z\n.echo?\n-I.0.inc^a=b"), 0);
    EXPECT_EQ(a.get("-PD.x"), "=y#z");
    EXPECT_EQ(a.get(".echo"), "?");
    EXPECT_EQ(a.get("-I.0.inc"), "^a=b");
}

TEST(Toolenv, WrittenChangesMergeBackToTheSameTable) {
    Table a, b;
    // Both tables start from identical lines and baselines, so the change text alone must be
    // enough to bring b level with a.
    toolenv_put_lines(a.t, "k1=one\nk2#2\nk3?\nk4=four\nk5^x");
    toolenv_set_baseline(a.t);
    toolenv_put_lines(b.t, "k1=one\nk2#2\nk3?\nk4=four\nk5^x");
    toolenv_set_baseline(b.t);

    toolenv_set(a.t, "k1", "=");      // removed
    toolenv_put(a.t, "k3", '?', "");  // unchanged
    toolenv_set(a.t, "k4", "=FOUR");
    toolenv_set(a.t, "k5", "^");  // removed
    toolenv_set(a.t, "new", "#9");
    std::string text = a.changes();
    // Removals written in the middle of the text must merge back as removals.
    EXPECT_EQ(toolenv_put_lines(b.t, text.c_str()), 0);
    EXPECT_EQ(all(a.t), all(b.t));
    EXPECT_EQ(a.changes(), b.changes());
}

TEST(Toolenv, PutDeletesOnEmptyTextExceptQuestionMark) {
    Table a;
    toolenv_put(a.t, "f", '?', "");
    EXPECT_EQ(a.get("f"), "?");
    toolenv_put(a.t, "g", '=', "v");
    EXPECT_EQ(a.get("g"), "=v");
    toolenv_put(a.t, "g", '=', "");
    EXPECT_EQ(a.get("g"), "<none>");
}

TEST(Toolenv, WriteChangesWithoutChangesAnswersOne) {
    Table a;
    // The 1 is the terminating zero of an empty text.
    EXPECT_EQ(toolenv_write_changes(a.t, nullptr, 0), 1);
    toolenv_set(a.t, "x", "=1");
    toolenv_set_baseline(a.t);
    EXPECT_EQ(toolenv_write_changes(a.t, nullptr, 0), 1);
}

TEST(Toolenv, ShortBufferHoldsOnlyWholeLines) {
    Table a;
    toolenv_set(a.t, "aa", "=1");  // 5 bytes with the line end
    toolenv_set(a.t, "bbbb", "=22");
    int need = toolenv_write_changes(a.t, nullptr, 0);
    // "aa=1\n" takes 5 bytes, "bbbb=22\n" takes 8, and one more holds the terminator.
    EXPECT_EQ(need, 5 + 8 + 1);
    for (int size = 0; size < need; ++size) {
        std::string buf(size_t(need), 'X');
        EXPECT_EQ(toolenv_write_changes(a.t, buf.data(), size), need);
        // With size 0 the buffer is left untouched and still holds its 'X' filling, so there is no
        // text to check.
        if (size == 0) continue;
        std::string got(buf.c_str());
        // "bbbb" hashes to bucket 4 and "aa" to bucket 3, so the 8-byte line comes first. Sizes 1
        // to 8 give an empty text, even where the shorter line would fit; 9 to 13 give the first
        // line only.
        EXPECT_LT(got.size(), size_t(size));
        EXPECT_TRUE(got.empty() || got.back() == '\n') << size << ": " << got;
    }
}

TEST(Toolenv, EnumerationAndChangesFollowTheHashOrder) {
    Table a;
    // In 8 buckets: "a" -> 1, "b" -> 2, "i" -> 1 (105 & 7), "c" -> 3.
    for (const char *k : {"a", "b", "i", "c"}) toolenv_set(a.t, k, "=v");
    // Buckets are walked from the highest down, while "a" and "i" share bucket 1 and keep their
    // insertion order.
    EXPECT_EQ(a.changes(), "c=v\nb=v\na=v\ni=v\n");
    auto keys = all(a.t);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].first, "c");
    EXPECT_EQ(keys[3].first, "i");
    toolenv *copy = toolenv_copy(a.t);
    EXPECT_EQ(all(copy), keys);
    EXPECT_EQ(toolenv_write_changes(copy, nullptr, 0), int(a.changes().size()) + 1);  // no baselines
    toolenv_destroy(copy);
}

TEST(Toolenv, EnumerateStopsAtFirstNonZero) {
    Table a;
    for (const char *k : {"a", "b", "c"}) toolenv_set(a.t, k, "=v");
    int seen = 0;
    // The callback answers 7 on its second call; that value is passed through and the third key is
    // not visited.
    EXPECT_EQ(
        toolenv_enumerate(
            a.t, [](void *u, const char *, const char *) { return ++*static_cast<int *>(u) == 2 ? 7 : 0; }, &seen),
        7);
    EXPECT_EQ(seen, 2);
}

TEST(Toolenv, LookupOnlyNeverCreates) {
    Table a;
    EXPECT_EQ(toolenv_update(a.t, "x", "=1", toolenv_lookup), nullptr);
    EXPECT_EQ(toolenv_update(a.t, "x", nullptr, 0), nullptr);
    EXPECT_EQ(a.t->key_count, 0u);
    EXPECT_NE(toolenv_update(a.t, "x", "=1", 0), nullptr);
    // With the lookup flag a null value does not delete; without it this call would remove the
    // key.
    EXPECT_NE(toolenv_update(a.t, "x", nullptr, toolenv_lookup), nullptr);
    EXPECT_EQ(a.t->key_count, 1u);
}

}  // namespace
