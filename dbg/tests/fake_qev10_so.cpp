// The fake target's QEV 1.0 face as a shared object: one little-endian
// Zel processor; a run stops at a breakpoint or ends the program.
#include "dbg/tests/fake_target10.h"

namespace {

zeltest::FakeTarget10 &fake() {
    static zeltest::FakeTarget target;
    static zeltest::FakeTarget10 face(target);
    static bool set_up = [] {
        target.info[QEVInfo_Target] = {0, {0}, {0}};
        target.info[QEVInfo_Points] = {0, {0}, {}};
        target.info[QEVInfo_Step] = {0, {0}, {}};
        target.run_to_points = true;
        target.open_answer = QEV_LittleEndian;
        return true;
    }();
    (void)set_up;
    zeltest::FakeTarget::current = &target;
    zeltest::FakeTarget10::current = &face;
    return face;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return 1; }

// The older generation's vector under the same export name.
__attribute__((visibility("default"))) const QEV10ProcVec *WinQEV_GetQEVProcVec(void) { return &fake().vec; }

// The test reaches the fake's log through this.
__attribute__((visibility("default"))) zeltest::FakeTarget *FakeQEV10_Target(void) { return &fake().target; }

}  // extern "C"
