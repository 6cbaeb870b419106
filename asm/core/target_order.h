// Target byte order: words and halfwords as the target stores them.
#ifndef ZEL_ASM_TARGET_ORDER_H
#define ZEL_ASM_TARGET_ORDER_H

#include <cstdint>

// Records whether the target is big-endian (from -bi/-li, before the output
// files are opened).
void set_target_byte_order(int big_endian);
int target_is_big_endian();

// The value whose bytes, stored in host order, are the value in target
// order: byte-reversed when target and host order differ.
uint32_t target_word(uint32_t value);
uint16_t target_halfword(uint16_t value);

#endif
