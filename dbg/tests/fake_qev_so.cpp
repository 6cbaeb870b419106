// The fake target as a shared object with a fixed set-up: one Zel module
// named "fake" with handle 1, little-endian, sixteen points; a run stops
// at a breakpoint or ends the program.
#include "dbg/tests/fake_target.h"

namespace {

zeltest::FakeTarget &fake() {
    static zeltest::FakeTarget target;
    static bool set_up = [] {
        target.add_module("ZEL", "fake", 1);
        target.info[QEVInfo_Target] = {0, {0}, {0}};
        target.info[QEVInfo_Points] = {0, {0}, {}};
        target.info[QEVInfo_Step] = {0, {0}, {}};
        target.run_to_points = true;
        return true;
    }();
    (void)set_up;
    zeltest::FakeTarget::current = &target;
    return target;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }

__attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) { return &fake().vec; }

}  // extern "C"
