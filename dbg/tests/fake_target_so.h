// A fake target built as a shared object: made at the first call of an
// entry, little-endian with sixteen points, a run stopping at a breakpoint
// or ending the program; set_up adds the modules.
#pragma once
#include "dbg/tests/fake_target.h"

namespace zeltest {

inline FakeTarget &shared_fake(void (*set_up)(FakeTarget &)) {
    static FakeTarget target;
    static bool done = [set_up] {
        set_up(target);
        target.info[QEVInfo_Target] = {0, {0}, {0}};
        target.info[QEVInfo_Points] = {0, {0}, {}};
        target.info[QEVInfo_Step] = {0, {0}, {}};
        target.run_to_points = true;
        return true;
    }();
    (void)done;
    FakeTarget::current = &target;
    return target;
}

}  // namespace zeltest

// The shared object's two entries, for its set-up function.
#define ZEL_FAKE_TARGET_ENTRIES(set_up)                                                                                \
    extern "C" __attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; } \
    extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) {                   \
        return &zeltest::shared_fake(set_up).vec;                                                                      \
    }
