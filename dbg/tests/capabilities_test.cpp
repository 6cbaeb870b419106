// Capability reading and the listener lists.
#include "dbg/tests/toolbox_fixture.h"
#include "dbg/toolbox_start.h"

namespace zeltest {
namespace {

// The scripted target that the tests below start from: it answers all nine capability codes with 0
// and gives values for the other queries. The tests change single entries of fake.info and call
// Dbg_ReadCapabilities again, so what they check is a second read over state already filled by the
// start.
struct AllCapabilities : ToolboxFixture {
    void configure() override {
        for (uint32_t code : {4u, 5u, 6u, 7u, 13u, 32786u, 33168u, 35329u, 35331u}) fake.info[code] = {0, {}, {}};
        fake.info[QEVInfo_Target] = {0, {0x1000 | 0x800}, {0x55}};
        fake.info[QEVInfo_Points] = {0, {0x1FC}, {}};
        fake.info[QEVInfo_Step] = {0, {0x4}, {}};
        fake.info[QEVInfo_GetLoadSize] = {0, {0x8000}, {}};
        // One word holds four settings, lowest byte first: 0x04030201 is expected in stop_others
        // as 1, 2, 3, 4.
        fake.info[QEVInfo_StopOthers] = {0, {0x04030201}, {}};
    }
};

TEST_F(AllCapabilities, NineBitsFlagsAndSizes) {
    ASSERT_EQ(start_result, 0);
    EXPECT_EQ(state->capabilities, 0x1FFu);
    EXPECT_EQ(state->target_flags, 0x1800u);
    EXPECT_EQ(state->target_flags2, 0x55u);
    EXPECT_EQ(Dbg_GetCapabilities(state), 0x1800u);
    EXPECT_EQ(Dbg_GetCapabilities(nullptr), 0u);
    EXPECT_EQ(state->point_caps, 0x1FCu);
    EXPECT_EQ(state->step_caps, 4u);
    EXPECT_EQ(state->agent->load_size, 0x8000u);
    EXPECT_EQ(std::vector<int>(state->stop_others, state->stop_others + 4), (std::vector<int>{1, 2, 3, 4}));
    // Capability queries are direct: the hook saw only the start's module
    // infos (CPUSPEED under bit 0x10, then infos 20 and 23) and the first
    // coprocessor description asked for, which this target does not give.
    EXPECT_EQ(host.hook_answers.size(), 4u);
}

TEST_F(AllCapabilities, EachInfoSetsItsOwnBit) {
    ASSERT_EQ(start_result, 0);
    // Each code owns one bit, so losing code 7 must turn 0x1FF into 0x1F7. A second read has to
    // drop bits set by the first, not just add new ones.
    const std::pair<uint32_t, uint32_t> bits[] = {{4, 0x1},      {5, 0x2},      {6, 0x4},
                                                  {7, 0x8},      {13, 0x10},    {32786, 0x20},
                                                  {33168, 0x40}, {35329, 0x80}, {35331, 0x100}};
    for (auto [code, bit] : bits) {
        fake.info.erase(code);
        Dbg_ReadCapabilities(state);
        EXPECT_EQ(state->capabilities, 0x1FFu & ~bit) << code;
        // Put back before the next turn; otherwise losses would add up, and the second turn would
        // give 0x1FC where 0x1FD is expected.
        fake.info[code] = {0, {}, {}};
    }
    // An entry that is present but answers 254 counts as a missing capability, just like an erased
    // one.
    fake.info[5] = {254, {}, {}};
    Dbg_ReadCapabilities(state);
    EXPECT_FALSE(state->capabilities & 0x2);
}

TEST_F(AllCapabilities, LoadSizeOnlyWithTheFlagAndNeverZero) {
    ASSERT_EQ(start_result, 0);
    // GetLoadSize still answers 0x8000 here, so the 256 shows that the size is ignored without
    // flag 0x1000, and that the 0x8000 from the start does not survive.
    fake.info[QEVInfo_Target] = {0, {0}, {}};
    Dbg_ReadCapabilities(state);
    EXPECT_EQ(state->agent->load_size, 256u);
    fake.info[QEVInfo_Target] = {0, {0x1000}, {}};
    // Now the flag is set but the size is zero, which must also end at 256.
    fake.info[QEVInfo_GetLoadSize] = {0, {0}, {}};
    Dbg_ReadCapabilities(state);
    EXPECT_EQ(state->agent->load_size, 256u);
}

TEST_F(AllCapabilities, StopOthersFallBackWhenInfoFails) {
    ASSERT_EQ(start_result, 0);
    fake.info.erase(QEVInfo_StopOthers);
    Dbg_ReadCapabilities(state);
    // The fallback replaces the 1, 2, 3, 4 read at the start; old values must not linger after a
    // failed query.
    EXPECT_EQ(std::vector<int>(state->stop_others, state->stop_others + 4), (std::vector<int>{0, 0, 1, 1}));
}

using Listeners = ToolboxFixture;

std::vector<int> order;
void first(void *) { order.push_back(1); }
void second(void *) { order.push_back(2); }
void third(void *) { order.push_back(3); }

// A repeated pair of function and argument still returns 0 but adds no node, while the same
// function with &b does: three calls, two nodes.
TEST_F(Listeners, AddedOncePerFunctionAndArgument) {
    ASSERT_EQ(start_result, 0);
    int a = 0, b = 0;
    auto f = reinterpret_cast<void (*)()>(first);
    EXPECT_EQ(Dbg_OnExecution(state, f, &a), 0);
    EXPECT_EQ(Dbg_OnExecution(state, f, &a), 0);
    EXPECT_EQ(Dbg_OnExecution(state, f, &b), 0);
    int n = 0;
    for (ListenerNode *node = state->root->listeners[Listen_Execution]; node; node = node->next) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(state->root->listeners[Listen_BreakChange], nullptr);
}

TEST_F(Listeners, FinalisersRunOldestFirst) {
    ASSERT_EQ(start_result, 0);
    // The vector is shared at file scope, so it is emptied before the finalisers append to it.
    order.clear();
    Dbg_AtFinalise(state, second, nullptr);
    Dbg_AtFinalise(state, first, nullptr);
    Dbg_AtFinalise(state, second, nullptr);  // already there
    Dbg_AtFinalise(state, third, nullptr);
    Dbg_Finalise(state, 0);
    state = nullptr;
    // The repeated second neither runs twice nor moves to the back; it keeps the place of its
    // first registration, hence 2, 1, 3.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
}

TEST_F(Listeners, ForEachProcessorStopsAtFirstNonZero) {
    ASSERT_EQ(start_result, 0);
    int calls = 0;
    EXPECT_EQ(Dbg_ForEachProcessor(
                  state,
                  [](ProcessorState *, ProcessorState *, void *arg) {
                      ++*static_cast<int *>(arg);
                      return 7;
                  },
                  &calls),
              7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Dbg_RequestReset(state), 0);
    EXPECT_TRUE(fake.logged("Info 0 2304"));
}

}  // namespace
}  // namespace zeltest
