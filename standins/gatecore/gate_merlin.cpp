// A core configuration file of an older make: it names its coprocessors
// but cannot describe their registers.
#include <cstdint>

#define GCF_EXPORT extern "C" __attribute__((visibility("default")))

GCF_EXPORT uint32_t WhatVersionOfRazevozConfigDLL(void) { return 0x90; }

GCF_EXPORT uint32_t IsValidCoprocessor(uint32_t number) { return number == 15 ? 1 : 0; }

GCF_EXPORT int32_t ReturnBankedCP15Registers(uint32_t) { return -1; }
