// A target library of the older generation that answers version 149: its
// QEV 1.0 vector logs every call, and the log goes to the file named by
// ZELSD_TARGET_LOG when the program ends.
#include <cstdio>
#include <cstdlib>

#include "dbg/tests/fake_target10.h"

namespace {

// Writes the fake's log out; made after the fake, so gone before it.
struct LogWriter {
    zeltest::FakeTarget &target;
    ~LogWriter() {
        const char *path = std::getenv("ZELSD_TARGET_LOG");
        if (!path) return;
        if (FILE *f = std::fopen(path, "w")) {
            for (const std::string &line : target.log) std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
};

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
    static LogWriter writer{target};
    (void)set_up;
    (void)writer;
    zeltest::FakeTarget::current = &target;
    zeltest::FakeTarget10::current = &face;
    return face;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) {
    fake().target.log.push_back("GetVersion 149");
    return 149;
}

__attribute__((visibility("default"))) const QEV10ProcVec *WinQEV_GetQEVProcVec(void) { return &fake().vec; }

}  // extern "C"
