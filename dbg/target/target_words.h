// Words and halfwords of the target in the order target memory is read in
// (the root's memory order), through the byte-order helpers of runtime/.
#pragma once
#include <cstdint>

#include "dbg/target/toolbox.h"

// Target words and halfwords in bytes as they lie in target memory or an
// image, in the order target memory is read in.
uint32_t Dbg_LoadTargetWord(ProcessorState *state, const void *bytes);
uint16_t Dbg_LoadTargetHalf(ProcessorState *state, const void *bytes);
void Dbg_StoreTargetWord(ProcessorState *state, void *bytes, uint32_t value);
void Dbg_StoreTargetHalf(ProcessorState *state, void *bytes, uint16_t value);
// The same for a word or halfword whose bytes were read into it as they lie.
uint32_t Dbg_TargetWord(ProcessorState *state, uint32_t raw);
uint16_t Dbg_TargetHalf(ProcessorState *state, uint16_t raw);
uint32_t Dbg_SwapWord(uint32_t word);
void Dbg_SwapWordArray(uint32_t *words, uint32_t n);
void Dbg_TargetWordArray(ProcessorState *state, uint32_t *words, uint32_t n);
