// Target memory access: points in the range are lifted around the access,
// words and halfwords cross in the target's byte order, and a target that
// answers with the other byte order is told ours and asked once more.
#pragma once
#include "dbg/target/target_words.h"
#include "dbg/target/toolbox.h"

// Handed to the value-change listeners: kind 1 is target memory {address, count}.
struct ValueChange {
    int kind;
    uintptr_t words[3];
};
typedef void (*ValueChangeFn)(ProcessorState *processor, void *argument, const ValueChange *change);
void Dbg_NotifyValueChange(ProcessorState *state, const ValueChange &change);

int Dbg_ReadBytes(ProcessorState *state, void *buffer, uint32_t address, uint32_t count, uint32_t access);
int Dbg_WriteBytes(ProcessorState *state, uint32_t address, const void *buffer, uint32_t count, uint32_t access);
int Dbg_ReadByte(ProcessorState *state, uint8_t *out, uint32_t address);
int Dbg_WriteByte(ProcessorState *state, uint32_t address, uint8_t value);
int Dbg_ReadHalf(ProcessorState *state, uint16_t *out, uint32_t address);
int Dbg_WriteHalf(ProcessorState *state, uint32_t address, uint16_t value);
int Dbg_ReadHalves(ProcessorState *state, uint16_t *out, uint32_t address, uint32_t n);
int Dbg_ReadWords(ProcessorState *state, uint32_t *out, uint32_t address, uint32_t n);
int Dbg_WriteWords(ProcessorState *state, uint32_t address, const uint32_t *words, uint32_t n);
int Dbg_ReadWord(ProcessorState *state, uint32_t *out, uint32_t address);
int Dbg_WriteWord(ProcessorState *state, uint32_t address, uint32_t value);

// Asks a target that answered with the other byte order to take ours;
// 1 when it did (the access is then made once more).
int Dbg_ByteOrderRetry(ProcessorState *state, int answer);
