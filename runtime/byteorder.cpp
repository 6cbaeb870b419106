// The byte-order helpers are header-only; this unit keeps the library
// non-empty while the rest of the runtime grows.
#include "byteorder.h"
