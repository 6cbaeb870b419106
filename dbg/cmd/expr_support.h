// The interpreter's use of expressions: conditions, addresses and the
// first word of a value.
#pragma once
#include <cstdint>

#include "dbg/target/dbg_types.h"

namespace cmd {

// go while and step while: the condition text, the operation and its flags.
int conditional_run(const char *condition, bool go, uint32_t flags);
// The first word of a described value.
int value_word(const ValueDescriptor *value, uint32_t *out);

}  // namespace cmd
