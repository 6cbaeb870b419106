// Lookups the run loop and the breakpoints need of the symbol tables,
// frames, images and expressions.
#pragma once
#include "dbg/target/toolbox.h"

struct BreakPosition;
struct SymbolRecord;
struct ExprNode;

// The address of a source position.
int Dbg_PositionToAddress(ProcessorState *state, const BreakPosition *position, uint32_t *out_address);
// The procedure of a position and its exit addresses.
int Dbg_PositionProcedure(ProcessorState *state, const BreakPosition *position, SymbolRecord **out_procedure,
                          const uint32_t **out_exits, int *out_count);
// Moves a frame one activation towards the caller.
int Dbg_FrameUp(ProcessorState *state, FrameRecord *frame);
// Parses a breakpoint condition into a heap tree (none after an error).
int Dbg_ParseExpression(ProcessorState *state, FrameRecord *frame, const char *text, ExprNode **out_tree);
// The low-level symbol at an address: its name, whether the address is its
// first instruction, whether it is Quill code. 0 when found.
int Dbg_LowSymbolAt(ProcessorState *state, uint32_t address, const char **out_name, int *out_at_start, int *out_quill);
// The current image's name, or null without one.
const char *Dbg_CurrentImageName(ProcessorState *state);
// Whether the current image is a C++ image (bit 5 of its languages).
int Dbg_CurrentImageIsCPlusPlus(ProcessorState *state);
