// A current-generation target without the version export: used as it is,
// without the protocol converter.
#include "dbg/tests/fake_target_so.h"

namespace {

void set_up(zeltest::FakeTarget &target) { target.add_module("ZEL", "plain", 1); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) {
    return &zeltest::shared_fake(set_up).vec;
}
