// Stack frames: the processor's current frame, the walk towards the caller
// and back through the processor module's frame operations, activations by
// level, the symbols visible from a frame and the frame's description.
#pragma once
#include <cstdint>

#include "dbg/image/contexts.h"

// Walks towards the caller give up after this many frames (a corrupted
// stack would never reach its base).
constexpr int Dbg_MaxFrameWalk = 4096;

FrameRecord *Dbg_NewFrame(ProcessorState *processor);
void Dbg_FreeFrame(ProcessorState *processor, FrameRecord *frame);
// A fresh current frame bound to the "#" image (one processor, or all of an agent).
int Dbg_ResetContext(ProcessorState *processor);
int Dbg_ResetContexts(TargetAgent *agent);
int Dbg_CurrentFrame(ProcessorState *processor, FrameRecord *out);
uint32_t Dbg_CurrentPC(ProcessorState *processor);
int Dbg_SetContextFromPC(ProcessorState *processor, uint32_t pc);
int Dbg_FrameUp(ProcessorState *processor, FrameRecord *frame);
int Dbg_FrameDown(ProcessorState *processor, FrameRecord *frame);
int Dbg_ResolveFrame(ProcessorState *processor, FrameRecord *frame);
int Dbg_StepToCaller(ProcessorState *processor, const FrameRecord *from, FrameRecord *to, int no_resolve);
int Dbg_ResolveFrameProcedure(ProcessorState *processor, FrameRecord *frame);
int Dbg_NarrowFrameBlock(FrameRecord *frame);
void Dbg_SetFrameImage(FrameRecord *frame, ImageRecord *image);
int Dbg_FrameProcedure(ProcessorState *processor, const FrameRecord *frame, ScopeSymbol **out);
int Dbg_OuterScopeFrame(ProcessorState *processor, const FrameRecord *frame, FrameRecord *out);
int Dbg_DescribeFrame(ProcessorState *processor, const FrameRecord *frame, FrameDescription *out);
int Dbg_FrameForPosition(ProcessorState *processor, const SourcePosition *position, int32_t level,
                         const FrameRecord *default_frame, FrameRecord *out);
typedef int (*VisibleSymbolFn)(ProcessorState *processor, const FrameRecord *frame, SymbolRef *ref, int32_t kind,
                               int zero, void *user);
int Dbg_ForEachVisibleSymbol(ProcessorState *processor, const FrameRecord *frame, VisibleSymbolFn function, void *user);
int32_t Dbg_SymbolKind(const SymbolRef *ref);
int Dbg_ForEachFrame(ProcessorState *processor, int register_number, uint32_t target_frame, uint32_t *out_slot);
