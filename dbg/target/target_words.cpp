/*
 * Converts words and halfwords between host values and the byte order of target memory. The load
 * and store calls take the order from the root at each call, so state and its root must exist; the
 * Dbg_Swap calls reverse bytes whatever the order.
 */
#include "dbg/target/target_words.h"

#include "runtime/byteorder.h"

namespace {

bool big_memory(const ProcessorState *state) { return state->root->memory_order == ByteOrder_Big; }

}  // namespace

uint32_t Dbg_LoadTargetWord(ProcessorState *state, const void *bytes) {
    return zel::load_u32(static_cast<const uint8_t *>(bytes), big_memory(state));
}
uint16_t Dbg_LoadTargetHalf(ProcessorState *state, const void *bytes) {
    return zel::load_u16(static_cast<const uint8_t *>(bytes), big_memory(state));
}
void Dbg_StoreTargetWord(ProcessorState *state, void *bytes, uint32_t value) {
    zel::store_u32(static_cast<uint8_t *>(bytes), value, big_memory(state));
}
void Dbg_StoreTargetHalf(ProcessorState *state, void *bytes, uint16_t value) {
    zel::store_u16(static_cast<uint8_t *>(bytes), value, big_memory(state));
}
// Rereads the bytes of raw in target order: 12 34 56 78 from a big-endian target sit in a
// little-endian host word as 0x78563412 and come out as 0x12345678.
uint32_t Dbg_TargetWord(ProcessorState *state, uint32_t raw) { return Dbg_LoadTargetWord(state, &raw); }
uint16_t Dbg_TargetHalf(ProcessorState *state, uint16_t raw) { return Dbg_LoadTargetHalf(state, &raw); }
uint32_t Dbg_SwapWord(uint32_t w) { return zel::byte_swap32(w); }
void Dbg_SwapWordArray(uint32_t *words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) words[i] = Dbg_SwapWord(words[i]);
}
void Dbg_TargetWordArray(ProcessorState *state, uint32_t *words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) words[i] = Dbg_TargetWord(state, words[i]);
}
