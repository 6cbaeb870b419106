// The Jacana core's configuration file.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t WhatVersionOfRazevozConfigDLL(void) { return 0x100; }
