// What the test viewer recorded, read by the tests through chanview_calls.
#pragma once
#include <cstdint>

extern "C" {
struct chanview_record {
    int32_t init_calls;
    int32_t close_calls;
    void *host_arg;  // of the last HOV_Init
    void *module;
};
typedef chanview_record *(*chanview_calls_fn)(void);
}
