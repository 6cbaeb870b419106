// dbg/run, the floor of expressions, values and run control: expressions
// and their evaluation, values fetched, assigned and printed, register
// formats, debugger variables and memory maps, breakpoints and
// watchpoints, running and stepping, memory access around points,
// profiling and call graphs, agent download, the program-state texts,
// parsing contexts and positions, and loading an image with everything
// that follows from it. These call each other (a breakpoint's condition is
// an expression, an expression may call the target), so they share one
// floor. Includes and calls dbg/image and dbg/target.
//
// Running the target: go, steps, step out, target calls, stop, and the
// program state each stop leaves, with its text.
#pragma once
#include "dbg/target/toolbox.h"

struct SymbolRecord;

// Run flags.
enum : uint32_t {
    Run_Instructions = 0x1,
    Run_IntoCalls = 0x2,
    Run_Stepping = 0x4,
    Run_SoftWatch = 0x8,
};

// Run kinds.
enum : int { RunKind_Done = 0, RunKind_Execute = 1, RunKind_StepOne = 2, RunKind_Reexamine = 3 };

// A call of a target function made for the expression evaluator, handed
// to the processor module's SetUpCall.
struct TargetCall {
    uint32_t address;
    int result_kind;
    const uint32_t *arguments;
    int argument_count;
    int width;
    uint32_t stack_pointer;
};

// Called (state, argument, program state) when a run ends.
typedef void (*ExecutionFn)(ProcessorState *state, void *argument, int program_state);

int Dbg_Go(ProcessorState *state, int *out_state);
int Dbg_Step(ProcessorState *state, int count, uint32_t flags, int *out_state);
int Dbg_StepOut(ProcessorState *state, int *out_state);
int Dbg_Return(ProcessorState *state, FrameRecord *frame, const ValueDescriptor *value);
int Dbg_CallTarget(ProcessorState *state, uint32_t address, int result_kind, const uint32_t *arguments,
                   int argument_count, int width, uint32_t stack_pointer);
// The result kind of a procedure with this result type: 0 none, 1 one
// integer word, 2 the floating result, 3 a structure through the hidden
// first argument, 4 + n a structure (or, with floating values in integer
// registers, a float or double) in n integer registers.
int Dbg_ReturnKind(ProcessorState *state, ImageRecord *image, const SymbolRecord *procedure, const TypeWord *result);
int Dbg_Stop(ProcessorState *state);
int Dbg_CanExecute(ProcessorState *state);
// The text of a program state: the catalogue's, with the triggered
// watchpoints, the breakpoint's number or the target's error block. Set as
// the root's program-state text at start-up.
int Dbg_ProgramStateToChars(ProcessorState *state, int program_state, TextBuffer *buffer);
int Dbg_SetProgramArguments(ProcessorState *state, const char *text);
void Dbg_NotifyExecution(ProcessorState *state, int program_state);
int Dbg_StateFromQEV(int answer, int stepping);
int Dbg_IsCallReturnAddress(ProcessorState *state, uint32_t address);
int Dbg_Run(ProcessorState *state, int count, uint32_t flags);

// For the processor modules.
int Dbg_SetStepPoint(ProcessorState *state, uint32_t address, uint32_t type);
int Dbg_ClearStepPoint(ProcessorState *state);
int Dbg_LiftCurrentBreakPoint(ProcessorState *state, PointRecord *point);
int Dbg_RestoreCurrentBreakPoint(ProcessorState *state);
