// A target whose module type begins with '_': the console debugger has no
// processor support for it.
#include "dbg/tests/fake_target_so.h"

namespace {

void set_up(zeltest::FakeTarget &target) { target.add_module("_CUSTOM", "odd", 1); }

}  // namespace

ZEL_FAKE_TARGET_ENTRIES(set_up)
