// The linker fixture's helpers outside a test of its own: zelasm and
// zellink run as programs in a temporary folder.
#pragma once
#include "standins/zellink/tests/link_fixture.h"

namespace zeltest {

struct Linker : link_test::LinkE2E {
    void TestBody() override {}
    using LinkE2E::assemble;
    using LinkE2E::bytes;
    using LinkE2E::dir;
    using LinkE2E::link;
    using LinkE2E::run;
    using LinkE2E::SetUp;
    using LinkE2E::TearDown;
    using LinkE2E::write;
};

}  // namespace zeltest
