// Breakpoints and points on the fake target.
#include "dbg/tests/run_fixture.h"
#include "dbg/toolbox_start.h"

namespace zeltest {
namespace {

struct Breakpoints : RunFixture {
    struct Change {
        uint32_t address;
        int set, kind;
        bool operator==(const Change &) const = default;
    };
    // The listener is a plain function pointer and can capture nothing, so the record is static.
    // It therefore outlives each test and is cleared in SetUp.
    static inline std::vector<Change> changes;

    void SetUp() override {
        RunFixture::SetUp();
        changes.clear();
        Dbg_OnBreakChange(state,
                          reinterpret_cast<void (*)()>(+[](ProcessorState *, void *, uint32_t a, int set, int kind) {
                              changes.push_back({a, set, kind});
                          }),
                          nullptr);
    }
    int set(uint32_t a, int count = 1, const char *condition = nullptr) {
        BreakPosition p = address(a);
        return Dbg_SetBreakPoint32(state, &p, count, condition, nullptr, 0);
    }
    int del(uint32_t a) {
        BreakPosition p = address(a);
        return Dbg_DeleteBreakPoint(state, &p);
    }
    // Gives -1 when no breakpoint is at the address, which no real number can equal since they
    // start at 1.
    int number(uint32_t a) {
        BreakPointPublic pub{};
        BreakPosition p = address(a);
        return Dbg_BreakPointStatus(state, &p, &pub) == 0 ? pub.number : -1;
    }
};

TEST_F(Breakpoints, NumbersReuseTheLowestFree) {
    ASSERT_EQ(set(0x100), 0);
    ASSERT_EQ(set(0x200), 0);
    ASSERT_EQ(set(0x300), 0);
    EXPECT_EQ(number(0x300), 3);
    ASSERT_EQ(del(0x200), 0);
    ASSERT_EQ(set(0x400), 0);
    // The breakpoints held 1, 2 and 3; deleting the second freed 2, and the new one takes it
    // instead of 4.
    EXPECT_EQ(number(0x400), 2);
    EXPECT_EQ(del(0x200), ErrMess_NoSuchBreakPoint);
    std::vector<int> order;
    Dbg_ForEachBreakPoint(
        state,
        [](ProcessorState *, const BreakPointPublic *p, void *a) {
            static_cast<std::vector<int> *>(a)->push_back(p->number);
            return 0;
        },
        &order);
    // The walk goes by number, not by age: the breakpoint at 0x400 was set last but comes second.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(Breakpoints, ReplacingIsSilentAndKeepsOnePoint) {
    ASSERT_EQ(set(0x100), 0);
    changes.clear();
    ASSERT_EQ(set(0x100, 3), 0);
    // One report with set 1 is all a listener gets; the removal of the old breakpoint is not told.
    EXPECT_EQ(changes, (std::vector<Change>{{0x100, 1, BreakPos_Address}}));
    EXPECT_EQ(fake.points.size(), 1u);
    BreakPointPublic pub{};
    BreakPosition p = address(0x100);
    ASSERT_EQ(Dbg_BreakPointStatus(state, &p, &pub), 0);
    EXPECT_EQ(pub.count, 3);
    EXPECT_EQ(pub.hw_status, 1);
}

TEST_F(Breakpoints, CountAndConditionAndRefusals) {
    // A count of 0 gives an error, yet the breakpoint is set with a count of 1, as the status
    // shows. A caller cannot take this code to mean that nothing was set.
    EXPECT_EQ(set(0x100, 0), ErrMess_BadCount);
    BreakPointPublic pub{};
    BreakPosition p = address(0x100);
    ASSERT_EQ(Dbg_BreakPointStatus(state, &p, &pub), 0);
    EXPECT_EQ(pub.count, 1);
    EXPECT_EQ(set(0x200, 1, ""), 0);  // an empty condition is none
    // A bad condition loses nothing of the breakpoint it would replace.
    EXPECT_EQ(set(0x100, 2, "nosuch > 3"), ErrMess_ExprNotFound);
    EXPECT_EQ(number(0x100), 1);
    EXPECT_EQ(fake.points.size(), 2u);
    // The capacity equals the two points already planted, so the next one is refused by the
    // target, and no record of it may stay behind.
    fake.point_capacity = 2;
    EXPECT_EQ(set(0x300), ErrMess_TooManyBreakPoints);  // no free target point
    EXPECT_EQ(number(0x300), -1);
}

TEST_F(Breakpoints, TargetRefusalsGiveToolboxCodes) {
    // Kept so that the later cases run with the fake's own function again.
    auto set_break = fake.vec.SetBreak;
    fake.vec.SetBreak = nullptr;
    EXPECT_EQ(set(0x100), ErrMess_TooManyBreakPoints);  // 148 from the wrapper
    fake.vec.SetBreak = [](QEVHandle, uint32_t, uint32_t, uint32_t, uintptr_t, QEVHandle *) -> int32_t { return 139; };
    EXPECT_EQ(set(0x100), ErrMess_InternalInconsistency);
    EXPECT_EQ(number(0x100), -1);
    // A breakpoint that the target refused is not told to the listeners.
    EXPECT_TRUE(changes.empty());
    fake.vec.SetBreak = set_break;
    BreakPosition bad{};
    bad.kind = 7;
    EXPECT_EQ(Dbg_SetBreakPoint32(state, &bad, 1, nullptr, nullptr, 0), ErrMess_InternalInconsistency);
    BreakPosition exit{};
    exit.kind = BreakPos_Exit;
    EXPECT_EQ(Dbg_SetBreakPoint32(state, &exit, 1, nullptr, nullptr, 0), ErrMess_NotFound);  // no image
}

TEST_F(Breakpoints, HalfwordBreaksUseType0x10) {
    BreakPosition p = address(0x102);
    ASSERT_EQ(Dbg_SetBreakPoint16(state, &p, 1, nullptr, nullptr, 0), 0);
    // The type is read from the target's point, so this checks what was sent and not just what the
    // toolbox remembers.
    EXPECT_EQ(fake.points.begin()->second.type, 0x10u);
    BreakPosition q = address(0x200);
    ASSERT_EQ(Dbg_SetBreakPointAuto(state, &q, 1, nullptr, nullptr, 0), 0);  // no symbols: 32-bit
    EXPECT_EQ(Dbg_PointIsHalfword(Dbg_FindPoint(state, 0x200)), 0);
    EXPECT_EQ(Dbg_PointIsHalfword(Dbg_FindPoint(state, 0x102)), 1);
}

TEST_F(Breakpoints, DeletingTheBreakpointStoppedAtGivesState4) {
    ASSERT_EQ(set(0x100), 0);
    // The scripted stop carries the point's target handle, by which the toolbox finds the
    // breakpoint, so it can be made only after the breakpoint is set.
    fake.stops.push_back(stop_with(QEVError_BreakpointReached, {}, Dbg_FindPoint(state, 0x100)->handle));
    int ps = -1;
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    ASSERT_EQ(state->program_state, PS_Breakpoint);
    ASSERT_EQ(del(0x100), 0);
    // The reason for the stop no longer exists, so the state falls back to interrupted, and
    // stopped_at must not go on pointing at the deleted record.
    EXPECT_EQ(state->program_state, PS_Interrupted);
    EXPECT_EQ(state->agent->stopped_at, nullptr);
    EXPECT_TRUE(fake.points.empty());
    EXPECT_EQ(changes.back(), (Change{0x100, 0, BreakPos_Address}));
}

TEST_F(Breakpoints, LiftingNests) {
    ASSERT_EQ(set(0x100), 0);
    PointRecord *p = Dbg_FindPoint(state, 0x100);
    EXPECT_EQ(Dbg_LiftPoint(state, p), 0);
    EXPECT_EQ(Dbg_LiftPoint(state, p), 0);
    EXPECT_TRUE(fake.points.empty());
    // Lifts are counted: after two of them the first restore leaves the target empty and the
    // second plants the point. A third has no lift to undo and is refused.
    EXPECT_EQ(Dbg_RestorePoint(state, p), 0);
    EXPECT_TRUE(fake.points.empty());
    EXPECT_EQ(Dbg_RestorePoint(state, p), 0);
    EXPECT_EQ(fake.points.size(), 1u);
    EXPECT_EQ(Dbg_RestorePoint(state, p), ErrMess_InternalInconsistency);
    // A lifted point is taken out of the target once when deleted... and not at all.
    Dbg_LiftPoint(state, p);
    // The lifts above have logged their own ClearBreak calls, which would hide what the delete
    // does.
    fake.log.clear();
    ASSERT_EQ(del(0x100), 0);
    EXPECT_FALSE(fake.logged("ClearBreak"));
}

TEST_F(Breakpoints, StatusFromTheTarget) {
    ASSERT_EQ(set(0x100), 0);
    // This bit makes the toolbox ask the target for the status. The fake's last value then picks
    // the result: 1 gives status 3 with the detail word 0x77, and 0 gives status 2.
    state->point_caps |= 0x1000;
    fake.info[QEVInfo_BreakStatus] = {0, {0x77, 0}, {1}};
    BreakPointPublic pub{};
    BreakPosition p = address(0x100);
    ASSERT_EQ(Dbg_BreakPointStatus(state, &p, &pub), 0);
    EXPECT_EQ(pub.hw_status, 3);
    EXPECT_EQ(pub.hw_detail, 0x77u);
    fake.info[QEVInfo_BreakStatus] = {0, {}, {0}};
    ASSERT_EQ(Dbg_BreakPointStatus(state, &p, &pub), 0);
    EXPECT_EQ(pub.hw_status, 2);
}

TEST_F(Breakpoints, DeleteAllTellsEachAndEmptiesTheTarget) {
    set(0x100);
    set(0x200);
    // Drops the two reports of the setting, so that exactly one deletion for each breakpoint
    // remains.
    changes.clear();
    EXPECT_EQ(Dbg_DeleteAllBreakPoints(state), 0);
    EXPECT_TRUE(fake.points.empty());
    EXPECT_EQ(changes, (std::vector<Change>{{0x100, 0, 2}, {0x200, 0, 2}}));
}

TEST_F(Breakpoints, ReestablishRestoresAfterALoad) {
    set(0x100);
    // Lifting empties the target but keeps the toolbox's records, from which the points are
    // planted again.
    Dbg_LiftAllBreakPoints(state);
    EXPECT_TRUE(fake.points.empty());
    EXPECT_EQ(Dbg_ReestablishBreakPoints(state), 0);
    EXPECT_EQ(fake.points.size(), 1u);
}

TEST_F(Breakpoints, FinaliseDeletesThemFromTheTarget) {
    set(0x100);
    set(0x104);
    Dbg_Finalise(state, 0);
    // The toolbox instance has ended, so the fixture must not be left holding its state. The fake
    // target outlives it and can still be asked for its points.
    state = nullptr;
    EXPECT_TRUE(fake.points.empty());
}

}  // namespace
}  // namespace zeltest
