// The fake target's QEV 1.0 face: the same memory, registers and points
// of FakeTarget::current behind the 24-slot older vector, without handles.
// Any slot of `vec` may be removed.
#pragma once
#include <string>
#include <vector>

#include "dbg/target/qev.h"
#include "dbg/tests/fake_target.h"

namespace zeltest {

class FakeTarget10 {
  public:
    explicit FakeTarget10(FakeTarget &target);
    ~FakeTarget10();
    FakeTarget10(const FakeTarget10 &) = delete;
    FakeTarget10 &operator=(const FakeTarget10 &) = delete;

    static FakeTarget10 *current;
    FakeTarget &target;
    QEV10ProcVec vec{};
    QEVHandle module = 1;  // the handle the shared procedures see

    QEV10Config seen_config{};  // copied at every open
    std::vector<uint32_t> open_types;
    std::vector<std::string> processor_names{"ZEL7", "ZEL9"}, driver_names{"SIM", "PROBE"};
    // The raw lists handed out; tests may spoil them.
    std::vector<const char *> processor_ptrs, driver_ptrs;
    QEVNameList processor_list{}, driver_list{};
    void refresh_lists();
};

}  // namespace zeltest
