// The fake target as a shared object with a Zel module "ZEL" (handle 1) and
// an Ossia module (handle 2), both without names of their own: the toolbox
// calls them ZEL_1 and osa_1. Little-endian, sixteen points; a Zel run
// stops at a breakpoint or ends the program, an Ossia run moves its pc on
// to one of its breakpoints.
#include "dbg/tests/fake_target.h"

namespace {

zeltest::FakeTarget &fake() {
    static zeltest::FakeTarget target;
    static bool set_up = [] {
        target.add_module("ZEL", "", 1);
        target.add_ossia("", 2);
        target.ossia_banks[0] = {0x01000010, 5, 0};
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
