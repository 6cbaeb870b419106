// Debugger variables: the names beginning '$' in expressions, variable
// symbols of the one "$" image of a root.
#pragma once
#include <cstdint>

#include "dbg/target/toolbox.h"

struct ImageRecord;

// Defines the toolbox's own variables in a new "$" image, each only when
// the target offers what it stands for; the first error is returned.
int Dbg_CreateToolboxVariables(ProcessorState *processor, ImageRecord *image);

// The statistics counters (QEV info 512) into `current` (the processor's
// when null), less `reference` (the processor's reference copy when null);
// with `update` the new absolute values first become the reference.
// Answers the array, which holds the increases; unread without counters.
uint64_t *Dbg_ReadStatisticsDelta(ProcessorState *processor, int update, uint64_t *reference, uint64_t *current);
uint32_t Dbg_StatisticsSize(ProcessorState *processor);

// The bounds of what a target may send: counters and their names.
constexpr int Dbg_MaxCounters = 32;
constexpr int Dbg_CounterNameMax = 31;
// One memory-statistics entry, as the target fills it.
constexpr uint32_t Dbg_MemStatsEntrySize = 72;
