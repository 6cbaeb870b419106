// The fake target as a shared object with a Zel module (handle 1) and an
// Ossia module (handle 2), both without names of their own: the toolbox
// calls them ZEL_1 and osa_1. An Ossia run moves its pc on to one of its
// breakpoints.
#include "dbg/tests/fake_target_so.h"

namespace {

void set_up(zeltest::FakeTarget &target) {
    target.add_module("ZEL", "", 1);
    target.add_ossia("", 2);
    target.ossia_banks[0] = {0x01000010, 5, 0};
}

}  // namespace

ZEL_FAKE_TARGET_ENTRIES(set_up)
