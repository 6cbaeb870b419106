// Breakpoints (what the user sets) and points (what the target holds):
// one breakpoint may need several points, one point may serve an address
// breakpoint and a procedure-exit breakpoint at once.
#pragma once
#include "dbg/image/contexts.h"
#include "dbg/target/toolbox.h"

// Called when a breakpoint's count is reached; 0 lets the program go on.
typedef int (*BreakAction)(ProcessorState *state, uintptr_t argument, uintptr_t position_word);

// The part of a breakpoint copied out by Dbg_BreakPointStatus.
struct BreakPointPublic {
    int number;
    int count;
    int count_left;
    BreakPosition position;
    const char *condition;
    BreakAction action;
    uintptr_t action_argument;
    int hw_status;  // 1 not known, 2 software, 3 hardware
    uint32_t hw_detail;
    int size;  // 32, 16, or 0 from the low-level symbols
};

struct ExprNode;
void Dbg_FreeExpression(ExprNode *tree);

struct BreakPointRecord {
    PointRecord *first_point = nullptr;
    BreakPointPublic pub{};
    ExprNode *parsed_condition = nullptr;  // a heap tree, owned
    BreakPointRecord *next = nullptr;
    std::string file_text, procedure_text, condition_text;  // the heap copies behind pub
    BreakPointRecord() = default;
    BreakPointRecord(const BreakPointRecord &) = delete;
    BreakPointRecord &operator=(const BreakPointRecord &) = delete;
    ~BreakPointRecord() { Dbg_FreeExpression(parsed_condition); }
};

enum : uint32_t { Point_Halfword = 0x1, Point_Unresolved = 0x2 };

struct PointRecord {
    PointRecord *next;
    PointRecord *chain;  // next point of the same breakpoint
    BreakPointRecord *owner;
    BreakPointRecord *second_owner;
    uint32_t address;
    uint32_t flags;
    ProcessorState *processor;
    QEVHandle handle;
    int lift_count;
};

int Dbg_SetBreakPoint32(ProcessorState *state, const BreakPosition *position, int count, const char *condition,
                        BreakAction action, uintptr_t argument);
int Dbg_SetBreakPoint16(ProcessorState *state, const BreakPosition *position, int count, const char *condition,
                        BreakAction action, uintptr_t argument);
int Dbg_SetBreakPointAuto(ProcessorState *state, const BreakPosition *position, int count, const char *condition,
                          BreakAction action, uintptr_t argument);
int Dbg_SetBreakPointSized(ProcessorState *state, const BreakPosition *position, int count, const char *condition,
                           BreakAction action, uintptr_t argument, int size);
int Dbg_DeleteBreakPoint(ProcessorState *state, const BreakPosition *position);
int Dbg_DeleteAllBreakPoints(ProcessorState *state);
int Dbg_BreakPointStatus(ProcessorState *state, const BreakPosition *position, BreakPointPublic *out);
int Dbg_ForEachBreakPoint(ProcessorState *state, int (*fn)(ProcessorState *, const BreakPointPublic *, void *),
                          void *argument);
int Dbg_ReestablishBreakPoints(ProcessorState *state);
int Dbg_EvaluateCondition(ProcessorState *state, BreakPointRecord *breakpoint, int *out_value);
// A condition's value as a truth: a double by its integer part, else any bit set.
struct ValueRecord;
int Dbg_ValueIsTrue(const ValueRecord *value);

PointRecord *Dbg_FindPoint(ProcessorState *state, uint32_t address);
int Dbg_AnyPointInRange(ProcessorState *state, uint32_t low, uint32_t high);
int Dbg_LiftPoint(ProcessorState *state, PointRecord *point);
int Dbg_RestorePoint(ProcessorState *state, PointRecord *point);
int Dbg_LiftPoints(ProcessorState *state, PointRecord *first);
int Dbg_RestorePoints(ProcessorState *state, PointRecord *first);
int Dbg_LiftAllBreakPoints(ProcessorState *state);
int Dbg_RestoreAllBreakPoints(ProcessorState *state);
BreakPointRecord *Dbg_PointBreakPoint(PointRecord *point);
const BreakPointPublic *Dbg_PointNumber(const BreakPointRecord *breakpoint);
int Dbg_PointIsHalfword(const PointRecord *point);
int Dbg_IsProcedureBreak(const BreakPointRecord *breakpoint);

// Breakpoint-change listeners are called this way.
typedef void (*BreakChangeFn)(ProcessorState *processor, void *argument, uint32_t address, int set, int kind);

// Frees every breakpoint, point and free-list record without calling the
// target (the end of a toolbox instance).
void Dbg_FreePointRecords(DebuggerRoot *root);
