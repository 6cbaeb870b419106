// The fake target as a shared object with one Zel module named "fake"
// with handle 1.
#include "dbg/tests/fake_target_so.h"

namespace {

void set_up(zeltest::FakeTarget &target) { target.add_module("ZEL", "fake", 1); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }

__attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) {
    return &zeltest::shared_fake(set_up).vec;
}

}  // extern "C"
