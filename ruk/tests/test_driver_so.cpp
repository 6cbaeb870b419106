// ruk_test_driver.so (and, with RUK_BARE_DRIVER, ruk_bare_driver.so: only
// the procedure vector, no version).
#include <cstdio>

#include "dbg/tests/fake_target10.h"
#include "ruk/tests/test_driver.h"

// Exports a driver whose behaviour is a single static RukTestDriver that the test reads and
// changes through RukTestDriver_State. The exports go through state(), which creates the fake
// target on first use and makes it the current one. A test sets version and the answers before RUK
// calls the matching export, and reads log afterwards. RukTestDriver_Reset returns everything to
// the defaults between tests.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

zeltest::FakeTarget *fresh_target() {
    auto *t = new zeltest::FakeTarget;
    t->add_module("ZEL", "ZEL", 1);
    t->info[QEVInfo_Target] = {0, {0}, {0}};
    t->info[QEVInfo_Points] = {0, {0}, {}};
    t->info[QEVInfo_Step] = {0, {0}, {}};
    t->info[QEVInfo_ErrorCallbackSupport] = {0, {}, {}};
    t->info[QEVInfo_InitialState] = {0, {}, {}};  // a program that can run
    t->run_to_points = true;
    return t;
}

RukTestDriver &state() {
    static RukTestDriver driver;
    if (!driver.target) driver.target = fresh_target();
    zeltest::FakeTarget::current = driver.target;
    return driver;
}

// Built from the current target on the first request for the 1.0 vector, so Reset deletes it
// before that target.
zeltest::FakeTarget10 *older = nullptr;

}  // namespace

EXPORT RukTestDriver *RukTestDriver_State() { return &state(); }

EXPORT void RukTestDriver_Reset() {
    RukTestDriver &d = state();
    delete older;
    older = nullptr;
    delete d.target;
    // Overwrites the target pointer along with the settings and the log, so the old target is
    // deleted before this and a new one assigned after. The state keeps its address, but a saved
    // copy of its target pointer is no longer valid.
    d = RukTestDriver();
    d.target = fresh_target();
    zeltest::FakeTarget::current = d.target;
}

// An Ossia coprocessor module on the target, its banks zero.
EXPORT void RukTestDriver_AddOssia(QEVHandle handle) { state().target->add_ossia("", handle); }

EXPORT const void *WinQEV_GetQEVProcVec(void) {
    RukTestDriver &d = state();
    d.log.push_back("GetQEVProcVec");
    if (d.version == 1) {
        if (!older) older = new zeltest::FakeTarget10(*d.target);
        zeltest::FakeTarget10::current = older;
        d.target->open_answer = QEV_LittleEndian;
        return &older->vec;
    }
    return &d.target->vec;
}

#ifndef RUK_BARE_DRIVER
EXPORT int32_t WinQEV_GetVersion(void) { return state().version; }

EXPORT int32_t WinQEV_Initialise(void *window, uintptr_t store) {
    RukTestDriver &d = state();
    d.log.push_back(store ? "Initialise store" : "Initialise none");
    return d.initialise_answer;
}

EXPORT int32_t WinQEV_Download(uint32_t *flags, const char *image) {
    RukTestDriver &d = state();
    d.log.push_back("Download " + std::to_string(*flags) + " " + (image ? image : "(none)"));
    // Clears bit 1 and keeps the others, so flags of 3 become 1. The log line above holds the
    // value before the change, and a download answered with 0 leaves the flags alone.
    if (d.download_answer && d.driver_loads_image) *flags &= ~2u;
    return d.download_answer;
}

EXPORT void WinQEV_SetStopping(int32_t flag) { state().log.push_back("SetStopping " + std::to_string(flag)); }
// Idle calls are counted instead of logged, so they do not crowd the log; the first returns 1.
EXPORT int32_t WinQEV_Idle(void) { return ++state().idles; }
EXPORT int32_t WinQEV_IsProcessingSWI(void) { return 0; }

EXPORT int32_t WinQEV_ACICommand(const char *text) {
    state().log.push_back(std::string("ACI ") + text);
    return 7;
}

EXPORT uintptr_t WinQEV_SetProgressFunc(void (*fn)(void *), uintptr_t context) {
    RukTestDriver &d = state();
    d.progress = fn;
    d.progress_context = context;
    // The answer is the address of the function just stored, not of an earlier one.
    return reinterpret_cast<uintptr_t>(fn);
}

EXPORT void WinQEV_ZeroProgressValues(void) { state().log.push_back("ZeroProgressValues"); }
EXPORT int32_t WinQEV_Valid_QEV_DLL(void) { return 1; }
#endif
