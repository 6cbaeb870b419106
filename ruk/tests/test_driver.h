// A QEV driver for RUK's tests: the toolbox's scripted fake target behind
// every export RUK looks for, with the version, the start-up and download
// answers set by the test and every call logged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dbg/tests/fake_target.h"
#include "platform/dynlib.h"

struct RukTestDriver {
    int32_t version = 150;        // 1: the QEV 1.0 vector
    int32_t initialise_answer = 1;
    int32_t download_answer = 1;
    bool driver_loads_image = false;  // the download clears bit 1
    int idles = 0;
    void (*progress)(void *record) = nullptr;
    uintptr_t progress_context = 0;
    std::vector<std::string> log;
    zeltest::FakeTarget *target = nullptr;
};

// The driver's exports for the tests: its state, and the state made afresh.
typedef RukTestDriver *(*RukTestDriverStateFn)();

// Through a reference of the caller's own to the loaded driver.
inline RukTestDriver *TestDriverState(void *module) {
    auto *get = reinterpret_cast<RukTestDriverStateFn>(zel::dl_symbol(module, "RukTestDriver_State"));
    return get ? get() : nullptr;
}
inline void AddTestDriverOssia(void *module, QEVHandle handle) {
    if (auto *add = reinterpret_cast<void (*)(QEVHandle)>(zel::dl_symbol(module, "RukTestDriver_AddOssia"))) add(handle);
}
inline void ResetTestDriver(void *module) {
    if (auto *reset = reinterpret_cast<void (*)()>(zel::dl_symbol(module, "RukTestDriver_Reset"))) reset();
}
