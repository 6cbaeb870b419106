// A core configuration file without its version entry: the gateway
// refuses it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t IsValidCoprocessor(uint32_t) { return 0; }
