// The fake target as a shared object with one Zel module named "fake"
// with handle 1.
#include "dbg/tests/fake_target_so.h"

namespace {

void set_up(zeltest::FakeTarget &target) { target.add_module("ZEL", "fake", 1); }

}  // namespace

ZEL_FAKE_TARGET_ENTRIES(set_up)
