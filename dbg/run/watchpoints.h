// Watchpoints: the toolbox keeps the watched object's last value and
// compares after every stop; memory objects off the stack also get a
// hardware watch when the target offers one.
#pragma once
#include "dbg/run/breakpoints.h"

enum : uint32_t {
    Watch_NoSecondValue = 0x1,
    Watch_ByWords = 0x2,
    Watch_CheckLive = 0x4,  // stack or register object
    Watch_ValuesInside = 0x8,
    Watch_Static = 0x10,  // a hardware watch was tried
};

// The fields of a watchpoint that Dbg_WatchPointStatus copies out.
struct WatchPointPublic {
    int number;
    int count;
    int count_left;
    ValueDescriptor object;
    const char *object_text;
    ValueDescriptor second;
    const char *second_text;
    const char *condition;
    BreakAction action;
    uintptr_t action_argument;
    int hw_status;  // 0 software, 1 hardware, 2 not in hardware, 3 in hardware with detail
    uint32_t hw_detail;
    int shown;
};

struct WatchPointRecord {
    WatchPointPublic pub{};
    WatchPointRecord *next = nullptr;
    WatchPointRecord *next_triggered = nullptr;
    uint32_t flags = 0;
    uint32_t size = 0;  // words with Watch_ByWords, else bytes
    std::vector<uint8_t> old_value, second_value;
    QEVHandle handle = QEVHandle(-1);
    std::string object_text, second_text, condition_text;
};

typedef void (*WatchLostFn)(void *context, WatchPointRecord *watchpoint);
typedef void (*WatchChangeFn)(ProcessorState *state, void *argument, const ValueDescriptor *object, int set);

int Dbg_SetWatchPoint(ProcessorState *state, const char *object_text, const ValueDescriptor *object,
                      const char *second_text, const ValueDescriptor *second, int count, const char *condition,
                      BreakAction action, uintptr_t argument);
int Dbg_SetWatchPointText(ProcessorState *state, FrameRecord *frame, const char *object_text, const char *second_text,
                          int count, const char *condition, BreakAction action, uintptr_t argument);
int Dbg_ClearWatchPoint(ProcessorState *state, const ValueDescriptor *object);
int Dbg_ClearWatchPointText(ProcessorState *state, FrameRecord *frame, const char *text);
// 1 when the watchpoint has no condition or its condition is not zero in
// the current frame (or cannot be evaluated there).
int Dbg_WatchConditionHolds(ProcessorState *state, const WatchPointRecord *w);
int Dbg_ClearAllWatchPoints(ProcessorState *state);
int Dbg_WatchPointStatus(ProcessorState *state, const ValueDescriptor *object, WatchPointPublic *out);
int Dbg_ForEachWatchPoint(ProcessorState *state, int (*fn)(ProcessorState *, WatchPointRecord *, void *),
                          void *argument);
// 0 when at least one watchpoint fired (out: 2, or 7 when an object was lost), 1 when none did.
int Dbg_CheckWatchPoints(ProcessorState *state, int *out_state);
WatchPointRecord *Dbg_NextTriggeredWatch(WatchPointRecord *watchpoint);
int Dbg_SetWatchLostHook(ProcessorState *state, WatchLostFn function, void *context);
QEVHandle Dbg_SetHardwareWatch(ProcessorState *state, uint32_t address, uint32_t size);

// Frees every watchpoint record without calling the target.
void Dbg_FreeWatchRecords(DebuggerRoot *root);
