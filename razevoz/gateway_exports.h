// The state behind the gateway's WinQEV_ exports.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace zel {
struct toolconf_table;
}  // namespace zel

extern "C" {
// Transfer totals handed to the host's progress function.
struct razevoz_progress {
    uintptr_t context;
    uint32_t read;
    uint32_t written;
};
typedef void (*razevoz_progress_fn)(razevoz_progress *progress);
typedef void (*razevoz_yield_fn)(uintptr_t context);
}

extern razevoz_progress razevoz_the_progress;
extern razevoz_progress_fn razevoz_progress_function;
extern razevoz_yield_fn razevoz_yield_function;
extern uintptr_t razevoz_yield_context;
extern zel::toolconf_table *razevoz_config;
extern std::string razevoz_open_address;
extern std::atomic<bool> razevoz_session_open;
