// Watchpoints on constant addresses: hardware choice, software checking
// through a go, second values, texts.
#include "dbg/tests/run_fixture.h"
#include "dbg/image/type_records.h"

namespace zeltest {
namespace {

// Shared helpers for the tests below. The watched addresses mostly go through Storage_Constant
// descriptors, so these tests need no symbols or frames; the memory and register tests build their
// own descriptors.
struct Watchpoints : RunFixture {
    // The type stays zeroed and the number goes into location[0]. The same form serves as a plain
    // value too: SecondValueMustBeMet passes at(5) to mean the number 5, not address 5.
    ValueDescriptor at(uint32_t address) {
        ValueDescriptor d{};
        d.storage = Storage_Constant;
        d.location[0] = address;
        return d;
    }
    // Returns the code of Dbg_SetWatchPoint, 0 on success. The text "second" goes along only when
    // there is a second value, so text and descriptor are either both present or both null.
    int watch(uint32_t address, const char *text, const ValueDescriptor *second = nullptr) {
        ValueDescriptor d = at(address);
        return Dbg_SetWatchPoint(state, text, &d, second ? "second" : nullptr, second, 1, nullptr, nullptr, 0);
    }
    // A scripted stop that carries one memory change, so a value can alter in the middle of a go
    // rather than before it.
    FakeStop change_at(uint32_t address, uint32_t value) {
        FakeStop s;
        s.changes.push_back({address, value});
        return s;
    }
};

// The bound here is an address mask, not a length: uint32_t(-4) is 0xFFFFFFFC, which matches 0x600
// to 0x603, the one word watched.
TEST_F(Watchpoints, HardwareWatchTypeSevenWithMaskBound) {
    state->point_caps = 0xE0 | 0x100;
    ASSERT_EQ(watch(0x600, "*0x600"), 0);
    ASSERT_EQ(fake.points.size(), 1u);
    const FakePoint &p = fake.points.begin()->second;
    EXPECT_TRUE(p.watch);
    EXPECT_EQ(p.address, 0x600u);
    EXPECT_EQ(p.type, 7u);
    EXPECT_EQ(p.data_type, 56u);
    EXPECT_EQ(p.bound, uint32_t(-4));
    EXPECT_EQ(state->root->hard_watch_count, 1);
    EXPECT_EQ(state->root->soft_watch_count, 0);
}

// Walks the capability bits one set at a time. A handle of -1 means that no hardware point was
// made, which leaves the caller to watch by software.
TEST_F(Watchpoints, HardwareChoices) {
    state->point_caps = 0xE0 | 0x100;
    QEVHandle h = Dbg_SetHardwareWatch(state, 0x601, 2);  // inside one word: the whole word
    ASSERT_NE(h, QEVHandle(-1));
    EXPECT_EQ(fake.points[h].address, 0x600u);
    EXPECT_EQ(fake.points[h].bound, uint32_t(-4));
    // With 0x2 in place of 0x100 the point takes a length instead of a mask: type 5, and the bound
    // is the 12 bytes themselves.
    state->point_caps = 0xE0 | 0x2;
    h = Dbg_SetHardwareWatch(state, 0x700, 12);
    ASSERT_NE(h, QEVHandle(-1));
    EXPECT_EQ(fake.points[h].type, 5u);
    EXPECT_EQ(fake.points[h].bound, 12u);
    // Both bound forms are offered here, but bit 0x80 of the former 0xE0 is gone, and that alone
    // rules hardware out.
    state->point_caps = 0x60 | 0x102;
    EXPECT_EQ(Dbg_SetHardwareWatch(state, 0x800, 4), QEVHandle(-1));
    // The reverse case: 0xE0 is complete, but neither 0x2 nor 0x100 says how a range could be
    // given.
    state->point_caps = 0xE0;
    EXPECT_EQ(Dbg_SetHardwareWatch(state, 0x800, 4), QEVHandle(-1));
    // The capabilities would do this time (0x1E0 is 0xE0 | 0x100), so the refusal comes from the
    // target: its capacity equals the number of points already set.
    state->point_caps = 0x1E0;
    fake.point_capacity = fake.points.size();
    EXPECT_EQ(Dbg_SetHardwareWatch(state, 0x800, 4), QEVHandle(-1));  // refused: software
}

// The word must hold 1 before the watch is set, as that is the value later steps are compared
// with. The first stop changes nothing and the go carries on; the second writes 2 and ends it,
// hence two steps.
TEST_F(Watchpoints, SoftwareWatchStepsWithFlags9AndFires) {
    fake.poke_word(0x600, 1);
    ASSERT_EQ(watch(0x600, "*0x600"), 0);
    EXPECT_EQ(state->root->soft_watch_count, 1);
    fake.stops.push_back(stop_with(0));
    fake.stops.push_back(change_at(0x600, 2));
    int ps = -1;
    EXPECT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(state->step_flags, 9u);
    EXPECT_EQ(fake.count("Step"), 2u);
    EXPECT_EQ(ps, PS_Watchpoint);
    EXPECT_EQ(state_text(ps), "PSMess_WatchPoint 1 *0x600");
    // Making the text uses up the list of fired watch points, so asking again for the same state
    // finds none to name.
    EXPECT_EQ(state_text(ps), "PSMess_UnknownWatchPoint");
}

// Fired watch points are pushed on the front of the triggered list, so number 2 is named before
// number 1, although number 1 was set first.
TEST_F(Watchpoints, TwoLinesOneNewline) {
    ASSERT_EQ(watch(0x600, "a"), 0);
    ASSERT_EQ(watch(0x700, "b"), 0);
    fake.poke_word(0x600, 9);
    fake.poke_word(0x700, 9);
    int ps = -1;
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    EXPECT_EQ(ps, PS_Watchpoint);
    EXPECT_EQ(state_text(2), "PSMess_WatchPoint 2 b\nPSMess_WatchPoint 1 a");
    // The previous check stored the 9s as the new old values. An answer of 1 means that nothing
    // fired, 0 that something did.
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 1);  // nothing changed since
    fake.poke_word(0x600, 10);
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    // Fired watch points are also named ahead of the text of a different state; the newline stands
    // between the two parts, with none at the end.
    EXPECT_EQ(state_text(4), "PSMess_WatchPoint 1 a\nPSMess_Interrupted");
}

// The change from 3 to 4 does not count because 4 is not the second value; the change from 4 to 5
// does.
TEST_F(Watchpoints, SecondValueMustBeMet) {
    fake.poke_word(0x600, 3);
    ValueDescriptor five = at(5);
    ASSERT_EQ(watch(0x600, "v", &five), 0);
    int ps = -1;
    fake.poke_word(0x600, 4);
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 1);
    fake.poke_word(0x600, 5);
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
}

// 0x602 lies in the word at 0x600, so the later watch takes the place of the earlier one. That is
// why the count is 1, the text is "second", and a lookup by 0x600 still finds it.
TEST_F(Watchpoints, SameObjectTwiceKeepsOneAndClearing) {
    ASSERT_EQ(watch(0x600, "first"), 0);
    ASSERT_EQ(watch(0x602, "second"), 0);  // same word
    int n = 0;
    Dbg_ForEachWatchPoint(
        state,
        [](ProcessorState *, WatchPointRecord *, void *a) {
            ++*static_cast<int *>(a);
            return 0;
        },
        &n);
    EXPECT_EQ(n, 1);
    WatchPointPublic pub{};
    ValueDescriptor d = at(0x600);
    ASSERT_EQ(Dbg_WatchPointStatus(state, &d, &pub), 0);
    EXPECT_STREQ(pub.object_text, "second");
    EXPECT_EQ(pub.hw_status, 0);
    EXPECT_EQ(Dbg_ClearWatchPoint(state, &d), 0);
    // Clearing twice gives an error rather than a quiet success, and the count below shows that
    // the single clear brought it back to 0.
    EXPECT_EQ(Dbg_ClearWatchPoint(state, &d), ErrMess_NoSuchWatchPoint);
    EXPECT_EQ(state->root->soft_watch_count, 0);
    // A storage kind that cannot be watched has its own error, distinct from a good object that
    // has no watch point.
    ValueDescriptor odd{};
    odd.storage = 9;
    EXPECT_EQ(Dbg_ClearWatchPoint(state, &odd), ErrMess_BadWatchPointSort);
}

// A memory object with a second value fires only on reaching it, the
// value stored in the object's type.
TEST_F(Watchpoints, MemorySecondValuesInTheObjectsType) {
    auto typed = [](uint32_t base, uintptr_t location, uint32_t storage) {
        ValueDescriptor d{};
        d.storage = storage;
        d.type.kind = TypeKind_Base;
        d.type.base_or_record = base;
        d.location[0] = location;
        return d;
    };
    const ValueDescriptor word = typed(BaseType_Int, 0x700, Storage_Memory),
                          half = typed(BaseType_Short, 0x802, Storage_Memory),
                          five = typed(BaseType_Int, 5, Storage_Constant),
                          minus_one = typed(BaseType_Int, uint32_t(-1), Storage_Constant),
                          big = typed(BaseType_LongLong, 0x900, Storage_Memory);
    ASSERT_EQ(Dbg_SetWatchPoint(state, "w", &word, "5", &five, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(Dbg_SetWatchPoint(state, "h", &half, "-1", &minus_one, 1, nullptr, nullptr, 0), 0);
    // A long long object with a second value is refused when it is set, so just "w" and "h" take
    // part in the checks below.
    EXPECT_EQ(Dbg_SetWatchPoint(state, "b", &big, "5", &five, 1, nullptr, nullptr, 0), ErrMess_NotImplemented);
    int ps = -1;
    fake.poke_word(0x700, 4);
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 1) << "changed, but not to 5";
    fake.poke_word(0x700, 5);
    // Little-endian, 0xFFFF0000 puts FF FF at 0x802 and 0x803, so the short reads -1. The second
    // value 0xFFFFFFFF must be cut to 16 bits to match it.
    fake.poke_word(0x800, 0xFFFF0000u);  // the half is the word's upper two bytes here
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    ASSERT_NE(state->agent->triggered, nullptr);
    std::vector<std::string> fired;
    for (WatchPointRecord *w = state->agent->triggered; w; w = w->next_triggered) fired.push_back(w->object_text);
    EXPECT_EQ(fired, (std::vector<std::string>{"h", "w"}));
}

// A register of an outer frame is lost when that frame ends; one with a
// second value fires only on reaching it.
TEST_F(Watchpoints, RegisterObjectsAsTheirFrameSeesThem) {
    // Static, because the hooks below are lambdas without captures and can still reach these.
    // Statics outlive a test run, so they are assigned afresh here instead of relying on an
    // initialiser.
    static uint32_t value;
    static bool frame_live;
    value = 3;
    frame_live = true;
    state->ops.RegisterBaseType = [](int) { return BaseType(BaseType_Int); };
    // Register 4 gives the same value whatever frame is asked for, so both objects see one change,
    // and just their second values and their frames tell them apart.
    state->ops.FrameRegisterWord = [](ProcessorState *, uint32_t *out, int n, uint32_t) { *out = n == 4 ? value : 0; };
    state->ops.IsLiveStackAddress = [](ProcessorState *, uint32_t a) { return int(frame_live || a != 0x3000); };
    ValueDescriptor live{};
    live.storage = Storage_Register;
    live.location[0] = 4;
    // Same register, but location[1] names the frame at 0x3000, the one address that
    // IsLiveStackAddress reports dead once frame_live is false.
    ValueDescriptor outer = live;
    outer.location[1] = 0x3000;
    ValueDescriptor five{};
    five.storage = Storage_Constant;
    five.type.kind = TypeKind_Base;
    five.type.base_or_record = BaseType_Int;
    five.location[0] = 5;
    ASSERT_EQ(Dbg_SetWatchPoint(state, "r4", &live, nullptr, nullptr, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(Dbg_SetWatchPoint(state, "outer r4", &outer, "5", &five, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(state->root->step_check_count, 2);
    static std::vector<std::string> lost;
    lost.clear();
    Dbg_SetWatchLostHook(
        state, [](void *, WatchPointRecord *w) { lost.push_back(w->object_text); }, nullptr);

    int ps = -1;
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 1) << "no change";
    // 3 to 4 fires "r4", which takes any change, but not "outer r4", which waits for 5.
    value = 4;
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    EXPECT_EQ(ps, 2);
    ASSERT_NE(state->agent->triggered, nullptr);
    EXPECT_EQ(state->agent->triggered->object_text, "r4");
    EXPECT_EQ(state->agent->triggered->next_triggered, nullptr);
    value = 5;
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    EXPECT_EQ(state->agent->triggered->next_triggered->object_text, "r4") << "both fire";
    // The dead frame is noticed during the check: the hook is told of "outer r4", its record
    // leaves the list, step_check_count drops from 2 to 1, and the state is 7 instead of 2.
    frame_live = false;
    value = 6;
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    EXPECT_EQ(ps, 7);
    EXPECT_EQ(lost, std::vector<std::string>{"outer r4"});
    EXPECT_EQ(state->root->watchpoints->next, nullptr);
    EXPECT_EQ(state->root->step_check_count, 1);
    EXPECT_EQ(Dbg_ClearWatchPoint(state, &live), 0);
}

// Memory objects are watched over their type's size: words when it is a
// multiple of 4, else bytes, with the hardware unit widened to the word.
TEST_F(Watchpoints, MemoryObjectsBySizeOfTheirType) {
    state->point_caps = 0xE0 | 0x100;
    auto object = [](uint32_t address, uint32_t base) {
        ValueDescriptor d{};
        d.storage = Storage_Memory;
        d.type.kind = TypeKind_Base;
        d.type.base_or_record = base;
        d.location[0] = address;
        return d;
    };
    const ValueDescriptor word = object(0x700, BaseType_Int), half = object(0x802, BaseType_Short);
    ASSERT_EQ(Dbg_SetWatchPoint(state, "w", &word, nullptr, nullptr, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(Dbg_SetWatchPoint(state, "h", &half, nullptr, nullptr, 1, "h == 1", nullptr, 0), 0);
    // The list keeps the order in which the watch points were set, so the head is "w" and the next
    // is "h".
    const WatchPointRecord *w = state->root->watchpoints, *h = w->next;
    EXPECT_TRUE(w->flags & Watch_ByWords);
    // The size counts units, not bytes: one word for the int, two bytes for the short.
    EXPECT_EQ(w->size, 1u);
    EXPECT_FALSE(h->flags & Watch_ByWords);
    EXPECT_EQ(h->size, 2u);
    EXPECT_STREQ(h->pub.condition, "h == 1");
    // The point is looked up just for a record without Watch_CheckLive; the test accepts either
    // way of watching.
    if (!(w->flags & Watch_CheckLive)) {
        EXPECT_EQ(fake.points[w->handle].address, 0x700u);
        EXPECT_EQ(fake.points[w->handle].bound, uint32_t(-4));
    }
    if (!(h->flags & Watch_CheckLive)) {
        // The short at 0x802 is guarded from the start of its word, 0x800.
        EXPECT_EQ(fake.points[h->handle].address, 0x800u);
    }
    // A change of the half's word outside the half does not fire it.
    fake.poke_word(0x800, 0x1234);
    int ps = -1;
    // Little-endian, 0x1234 alters the bytes at 0x800 and 0x801, while the short's own bytes at
    // 0x802 and 0x803 stay 0.
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 1);
    fake.poke_word(0x700, 7);
    ASSERT_EQ(Dbg_CheckWatchPoints(state, &ps), 0);
    EXPECT_EQ(ps, 2);
    EXPECT_EQ(state->agent->triggered, w);
    EXPECT_EQ(Dbg_ClearWatchPoint(state, &half), 0);
    EXPECT_EQ(Dbg_ClearWatchPoint(state, &word), 0);
    // The sum is tested because each watch may have been counted as hardware or as software.
    EXPECT_EQ(state->root->hard_watch_count + state->root->soft_watch_count, 0);
}

// The watch is set while reading still works. A code of 5 differs from 0 (fired) and 1 (nothing
// fired), so a failed read cannot pass for an unchanged value.
TEST_F(Watchpoints, FailedReadEndsTheCheckWithItsCode) {
    ASSERT_EQ(watch(0x600, "a"), 0);
    fake.vec.Read = [](QEVHandle, uint32_t, void *, uint32_t *, uint32_t) -> int32_t { return 5; };
    int ps = -1;
    EXPECT_EQ(Dbg_CheckWatchPoints(state, &ps), 5);
}

}  // namespace
}  // namespace zeltest
