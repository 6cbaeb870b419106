// The target interface's slot order is a binary contract with every target.
#include "dbg/target/qev.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Slots are named in the order targets fill them, so inserting, removing or swapping one breaks
// the sum below. The first lies at byte 16 and the rest follow a pointer apart: with 8-byte
// pointers, Close at index 3 is at 16 + 3 * 8 = 40.
TEST(QevLayout, ProcedureVectorSlotsInOrder) {
    constexpr size_t p = sizeof(void *);
    EXPECT_EQ(offsetof(QEVProcVec, OpenAgent), 16u);
    const size_t slots[] = {
        offsetof(QEVProcVec, OpenAgent),   offsetof(QEVProcVec, CloseAgent),     offsetof(QEVProcVec, Open),
        offsetof(QEVProcVec, Close),       offsetof(QEVProcVec, Read),           offsetof(QEVProcVec, Write),
        offsetof(QEVProcVec, CPURead),     offsetof(QEVProcVec, CPUWrite),       offsetof(QEVProcVec, CPRead),
        offsetof(QEVProcVec, CPWrite),     offsetof(QEVProcVec, SetBreak),       offsetof(QEVProcVec, ClearBreak),
        offsetof(QEVProcVec, SetWatch),    offsetof(QEVProcVec, ClearWatch),     offsetof(QEVProcVec, Execute),
        offsetof(QEVProcVec, Step),        offsetof(QEVProcVec, Info),           offsetof(QEVProcVec, PointInquiry),
        offsetof(QEVProcVec, AddConfig),   offsetof(QEVProcVec, LoadConfigData), offsetof(QEVProcVec, SelectConfig),
        offsetof(QEVProcVec, DriverNames), offsetof(QEVProcVec, CPUNames),       offsetof(QEVProcVec, ErrMess),
        offsetof(QEVProcVec, LoadAgent),   offsetof(QEVProcVec, TargetIsDead),
    };
    ASSERT_EQ(std::size(slots), 26u);
    // The message counts slots from 1, while the offset uses the index from 0.
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], 16 + i * p) << "slot " << i + 1;
}

// The first two offsets are fixed bytes, but those in the host record are counted in pointers, so
// they hold for either pointer width: DebugArg is at 16 with 8-byte pointers and at 8 with 4-byte
// ones.
TEST(QevLayout, ModuleDescAndHostRecord) {
    EXPECT_EQ(offsetof(QEVModuleDesc, name), 8u);
    EXPECT_EQ(offsetof(QEVModuleDesc, vector), 16u);
    EXPECT_EQ(sizeof(QEVModuleDesc::handle), sizeof(void *));
    EXPECT_EQ(offsetof(QEVHostOSInterface, DebugArg), 2 * sizeof(void *));
    EXPECT_EQ(offsetof(QEVHostOSInterface, HostArg), 7 * sizeof(void *));
    EXPECT_EQ(offsetof(QEVHostOSInterface, ResetArg), 9 * sizeof(void *));
}

}  // namespace
