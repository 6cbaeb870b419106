// The Ossia coprocessor module's register variables "osa_pc" and "osa_psr"
// (bank 0 registers 2 and 1): read from the register cache, written to the
// target. The module initialiser itself is Dbg_OssiaModuleInit (procmod.h).
#pragma once
#include "dbg/values.h"

int Ossia_PcAccessor(ProcessorState *processor, int direction, ValueDescriptor *descriptor, ValueRecord *value);
int Ossia_StatusAccessor(ProcessorState *processor, int direction, ValueDescriptor *descriptor, ValueRecord *value);
