// A target whose link fails while the program runs: Execute reports a
// time-out, then an unexpected start, through the debugger's target-error
// callback, and goes on as the fake target does when both are retried.
// With ZELSD_TARGET_RESET set, its first Execute answers that the target
// was reset instead.
#include <cstdlib>

#include "dbg/tests/fake_target_so.h"

namespace {

void set_up(zeltest::FakeTarget &target) {
    target.add_module("ZEL", "link", 1);
    target.info[QEVInfo_ErrorCallbackSupport] = {0, {}, {}};
}

zeltest::FakeTarget &fake() { return zeltest::shared_fake(set_up); }

int32_t execute(QEVHandle agent, QEVHandle *module, uint8_t stop_others, QEVHandle *point) {
    static bool reset = std::getenv("ZELSD_TARGET_RESET") != nullptr;
    if (reset) {
        reset = false;
        return 1;
    }
    if (fake().error_callback) {
        auto callback = reinterpret_cast<QEVErrorCallback>(*fake().error_callback);
        for (int32_t code : {274, 275})
            if (callback(0, code, 0) != 0) return code;
    }
    return fake().vec.Execute(agent, module, stop_others, point);
}

const QEVProcVec *vector() {
    static QEVProcVec v = [] {
        QEVProcVec copy = fake().vec;
        copy.Execute = execute;
        return copy;
    }();
    return &v;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }
extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) { return vector(); }
