// The guard of the extern "C" entries: every exception ends as the entry's
// failure value, and a function made an entry keeps its signature.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "runtime/c_entry.h"

namespace {

int32_t answer(int32_t how) {
    if (how == 1) throw std::bad_alloc();
    if (how == 2) throw std::runtime_error("no");
    if (how == 3) throw 7;
    return 40 + how;
}

bool ran = false;
void effect(int how) {
    ran = true;
    if (how) throw std::logic_error("no");
}

TEST(CEntry, EveryExceptionBecomesTheFailure) {
    struct Case {
        int32_t how, expected;
    } cases[] = {{0, 40}, {1, -2}, {2, -1}, {3, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(zel::c_entry([&] { return answer(c.how); }, -1, -2), c.expected) << c.how;
        EXPECT_EQ(zel::c_entry([&] { return answer(c.how); }, -1), c.how ? -1 : 40) << c.how;
    }
    const char *text = zel::c_entry([]() -> const char * { throw std::bad_alloc(); }, "failed");
    EXPECT_STREQ(text, "failed");
}

TEST(CEntry, FunctionsMadeEntries) {
    int32_t (*slot)(int32_t) = zel::c_entry_of<answer, -1, -2>;
    static_assert(noexcept(zel::c_entry_of<answer, -1, -2>(0)));
    EXPECT_EQ(slot(5), 45);
    EXPECT_EQ(slot(1), -2);
    EXPECT_EQ(slot(3), -1);
    void (*run)(int) = zel::c_entry_of<effect>;
    ran = false;
    run(1);
    EXPECT_TRUE(ran);
}

}  // namespace
