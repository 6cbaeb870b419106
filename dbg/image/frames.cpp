// Stack frames over the processor module's frame operations.
#include "dbg/image/frames.h"

#include <cstdlib>
#include <cstring>

#include "dbg/image/low_symbols.h"

namespace {

// An entry of this value means the scope has no code address. Dbg_ResolveFrame and
// Dbg_FrameProcedure refuse such a scope, and Dbg_DescribeFrame passes over it to the low symbols.
constexpr uint32_t NoEntry = 0xFFFFFFFFu;

// Null when the frame's symbol carries no block, so callers test the result before they read scope
// fields.
ScopeSymbol *procedure_of(const FrameRecord *frame) {
    return Dbg_HasBlock(frame->procedure) ? Dbg_AsScope(frame->procedure) : nullptr;
}

void bind_to_hash_image(ProcessorState *processor, FrameRecord *frame) {
    frame->image = Dbg_HashImage(processor);
    frame->procedure = nullptr;
    frame->block = nullptr;
}

// The line of a frame's address; 4163 counts as found nothing.
int frame_line(ProcessorState *processor, FrameRecord *frame) {
    ScopeSymbol *procedure = procedure_of(frame);
    if (!procedure) return 0;
    int r = Dbg_ProcedureLine(processor, procedure, frame->address, &frame->position, nullptr);
    return r == ErrMess_Lost ? 0 : r;
}

}  // namespace

// The record comes from calloc, so it must go back through Dbg_FreeFrame, which uses free. Null
// means the store ran out.
FrameRecord *Dbg_NewFrame(ProcessorState *processor) {
    auto *frame = static_cast<FrameRecord *>(std::calloc(1, sizeof(FrameRecord)));
    if (!frame) return nullptr;
    frame->image = Dbg_HashImage(processor);
    // A frame marked resolved is taken as it stands: Dbg_ResolveFrame returns at once and searches
    // for no activation.
    frame->resolved = 1;
    return frame;
}

void Dbg_FreeFrame(ProcessorState *, FrameRecord *frame) { std::free(frame); }

// Allocates the current frame only the first time and afterwards clears it in place, so pointers
// to the record stay valid across resets.
int Dbg_ResetContext(ProcessorState *processor) {
    if (!processor->current_frame) {
        processor->current_frame = Dbg_NewFrame(processor);
        if (!processor->current_frame) return ErrMess_OutOfStore;
    }
    *processor->current_frame = FrameRecord{};
    // The clearing above wiped the image and the resolved mark, even those Dbg_NewFrame had just
    // set, so both are set again.
    processor->current_frame->image = Dbg_HashImage(processor);
    processor->current_frame->resolved = 1;
    processor->current_line_range[0] = processor->current_line_range[1] = 0;
    processor->program_state = 5;
    processor->run_kind = 0;
    return 0;
}

// Stops at the first failure; processors later in the list then keep their old context.
int Dbg_ResetContexts(TargetAgent *agent) {
    for (ProcessorState *p = agent->processors; p; p = p->next)
        if (int r = Dbg_ResetContext(p)) return r;
    return 0;
}

int Dbg_CurrentFrame(ProcessorState *processor, FrameRecord *out) {
    processor->ops.CopyFrame(processor, out, processor->current_frame);
    return 0;
}

uint32_t Dbg_CurrentPC(ProcessorState *processor) { return processor->ops.CurrentPC(processor); }

// The image's root scope stands in until an address is resolved. The block is left alone, so run
// Dbg_NarrowFrameBlock before relying on it.
void Dbg_SetFrameImage(FrameRecord *frame, ImageRecord *image) {
    frame->image = image;
    SymbolTable *table = Dbg_SymbolTableOf(image);
    frame->procedure = table ? table->root : nullptr;
}

int Dbg_NarrowFrameBlock(FrameRecord *frame) {
    ScopeSymbol *procedure = procedure_of(frame);
    if (!procedure) return 0;
    BlockRecord *innermost = &procedure->block;
    // The last match wins, so a nested block must follow its parent in the chain. With blocks
    // 0x100-0x200 and then 0x120-0x140, address 0x130 gives the second, while 0x140 gives the
    // first because the high end is exclusive. With no match the procedure's own block stays.
    for (BlockRecord *b = &procedure->block; b; b = b->next)
        if (frame->address >= b->low && frame->address < b->high) innermost = b;
    frame->block = innermost;
    return 0;
}

int Dbg_ResolveFrameProcedure(ProcessorState *processor, FrameRecord *frame) {
    ScopeSymbol *procedure = nullptr;
    int r = Dbg_AddressToProcedure(processor, frame->address, &procedure);
    // An address in no known procedure is no error: the root scope and its block stand in, or null
    // for both without a symbol table. Callers therefore never get ErrMess_Lost from this
    // function.
    if (r == ErrMess_Lost) {
        SymbolTable *table = Dbg_SymbolTableOf(Dbg_HashImage(processor));
        frame->procedure = table ? table->root : nullptr;
        frame->block = table ? &table->root->block : nullptr;
        return 0;
    }
    if (r) return r;
    frame->procedure = procedure;
    frame->image = procedure->image;
    frame->block = &procedure->block;
    return Dbg_NarrowFrameBlock(frame);
}

// Binds the current frame to the image at the pc first, then resolves procedure and line on a copy
// and writes the copy back at the end. If resolving the procedure fails, the current frame keeps
// the image's root scope and the new address.
int Dbg_SetContextFromPC(ProcessorState *processor, uint32_t pc) {
    FrameRecord *current = processor->current_frame;
    if (!current) {
        if (int r = Dbg_ResetContext(processor)) return r;
        current = processor->current_frame;
    }
    ImageRecord *image = Dbg_ImageAtAddress(processor, pc);
    SymbolTable *table = Dbg_SymbolTableOf(image);
    if (!table) {
        bind_to_hash_image(processor, current);
    } else {
        current->image = image;
        current->procedure = table->root;
        current->block = &table->root->block;
    }
    // The file and line cursor belong to the previous pc and must not carry over to the new one.
    current->position.file = nullptr;
    current->position.cursor = 0;
    current->address = pc;
    // AnalyseFrame is the one operation here that a processor module may leave out. It runs before
    // the copy is taken, so what it changes in the current frame is there to be copied.
    if (processor->ops.AnalyseFrame) processor->ops.AnalyseFrame(processor, image, current, pc);
    FrameRecord work{};
    processor->ops.CopyFrame(processor, &work, current);
    // Cleared before the early returns, so the range of the previous pc never survives beside a
    // new address.
    processor->current_line_range[0] = processor->current_line_range[1] = 0;
    if (!table) return 0;
    if (int r = Dbg_ResolveFrameProcedure(processor, &work)) return r;
    processor->ops.BeginUnwind(processor, &work);
    AddressRange range{};
    // Starting from ErrMess_Lost lets a frame without a procedure skip the line search and still
    // end as success, with a line range of 0 to 0.
    int r = ErrMess_Lost;
    if (ScopeSymbol *procedure = procedure_of(&work))
        r = Dbg_ProcedureLine(processor, procedure, work.address, &work.position, &range);
    processor->current_line_range[0] = range.start;
    processor->current_line_range[1] = range.end;
    processor->ops.CopyFrame(processor, current, &work);
    // Code without debug data (the "#" root stands in for its procedure) is no error.
    return r == ErrMess_DebugLevel || r == ErrMess_Lost ? 0 : r;
}

// With no_resolve set, only the processor module's step is made. Otherwise the caller's procedure,
// block and line are filled in too. ErrMess_Lost from the line search still leaves a usable caller
// in the output, which is why the walkers below accept it and go on.
int Dbg_StepToCaller(ProcessorState *processor, const FrameRecord *from, FrameRecord *to, int no_resolve) {
    int r = processor->ops.CallerFrame(processor, from, to);
    if (r || no_resolve) return r;
    if ((r = Dbg_ResolveFrameProcedure(processor, to))) return r;
    if (ScopeSymbol *procedure = procedure_of(to))
        return Dbg_ProcedureLine(processor, procedure, to->address, &to->position, nullptr);
    return 0;
}

// Finds the activation of the frame's procedure that its level selects. Zero or a negative level
// counts from the newest activation, a positive one from the oldest. Only the frame words and the
// address are filled in; procedure, block and position stay as the caller set them.
int Dbg_ResolveFrame(ProcessorState *processor, FrameRecord *frame) {
    if (frame->resolved) return 0;
    FrameRecord work{};
    processor->ops.CopyFrame(processor, &work, processor->current_frame);
    processor->ops.ClearFrameWords(processor, frame);
    ScopeSymbol *procedure = procedure_of(frame);
    if (!procedure || procedure->entry == NoEntry) return ErrMess_ActivationNotPresent;
    int32_t level = frame->level;
    if (level > 0) {
        // Count every activation down to the stack base first.
        int32_t count = 0;
        // A separate walker, so that the second pass can start from the newest frame again.
        FrameRecord walk = work;
        for (int steps = 0;; steps++) {
            // The step limit ends a damaged or circular chain of frames with an error instead of
            // looping for ever.
            if (steps == Dbg_MaxFrameWalk) return ErrMess_AtStackBase;
            if (procedure_of(&walk) == procedure) ++count;
            FrameRecord next{};
            int r = Dbg_StepToCaller(processor, &walk, &next, 0);
            if (r == ErrMess_AtStackBase) break;
            if (r && r != ErrMess_Lost) return r;
            walk = next;
        }
        if (count < level) return ErrMess_ActivationNotPresent;
        // Turns a count from the oldest into one from the newest. With 3 activations, level 1
        // becomes -2 and level 3 becomes 0.
        level -= count;
    }
    // Matches are counted from 1: level 0 wants the first, the newest, and -2 wants the third.
    const int32_t wanted = -level + 1;
    int32_t count = 0;
    for (int steps = 0;; steps++) {
        if (steps == Dbg_MaxFrameWalk) return ErrMess_AtStackBase;
        if (procedure_of(&work) == procedure && ++count == wanted) {
            std::memcpy(frame->words, work.words, sizeof frame->words);
            frame->address = work.address;
            frame->resolved = 1;
            return 0;
        }
        FrameRecord next{};
        int r = Dbg_StepToCaller(processor, &work, &next, 0);
        if (r == ErrMess_AtStackBase) return ErrMess_ActivationNotPresent;
        if (r && r != ErrMess_Lost) return r;
        work = next;
    }
}

// Moves the frame to its caller. At the stack base the frame stays where it is and
// ErrMess_AtStackBase is returned.
int Dbg_FrameUp(ProcessorState *processor, FrameRecord *frame) {
    if (int r = Dbg_ResolveFrame(processor, frame)) return r;
    FrameRecord caller{};
    int r = Dbg_StepToCaller(processor, frame, &caller, 0);
    if (r != ErrMess_AtStackBase) {
        // A caller whose line is lost is still a valid move; after other errors the frame keeps
        // its old value.
        if (r == 0 || r == ErrMess_Lost) *frame = caller;
        processor->ops.UnwindToFrame(processor, frame);
    }
    if (r == 0) r = frame_line(processor, frame);
    return r == ErrMess_Lost ? 0 : r;
}

// Frames link only towards their callers, so the walk starts at the newest frame and stops when
// the next one is the given frame. For A called by B called by C, going down from C passes A and
// stops at B.
int Dbg_FrameDown(ProcessorState *processor, FrameRecord *frame) {
    if (int r = Dbg_ResolveFrame(processor, frame)) return r;
    FrameRecord walk{};
    processor->ops.CopyFrame(processor, &walk, processor->current_frame);
    if (processor->ops.SameFrame(processor, frame, &walk)) return ErrMess_AtStackTop;
    for (int steps = 0;; steps++) {
        if (steps == Dbg_MaxFrameWalk) return ErrMess_AtStackBase;
        FrameRecord next{};
        int r = Dbg_StepToCaller(processor, &walk, &next, 0);
        // Reaching the stack base here means the given frame is not on the current stack.
        if (r && r != ErrMess_Lost) return r;
        if (processor->ops.SameFrame(processor, frame, &next)) break;
        walk = next;
    }
    *frame = walk;
    if (int r = Dbg_ResolveFrameProcedure(processor, frame)) return r;
    processor->ops.UnwindToFrame(processor, frame);
    return frame_line(processor, frame);
}

int Dbg_FrameProcedure(ProcessorState *, const FrameRecord *frame, ScopeSymbol **out) {
    ScopeSymbol *procedure = procedure_of(frame);
    if (!procedure || procedure->entry == NoEntry) return ErrMess_LLPos;
    *out = procedure;
    return 0;
}

// Builds a frame for the procedure that lexically encloses this one, or a null procedure when
// there is none. It has no address yet, and the cleared resolved mark makes Dbg_ResolveFrame look
// for its activation.
int Dbg_OuterScopeFrame(ProcessorState *processor, const FrameRecord *frame, FrameRecord *out) {
    processor->ops.CopyFrame(processor, out, frame);
    out->procedure = frame->procedure && frame->procedure->enclosing ? frame->procedure->enclosing->owner : nullptr;
    out->address = 0;
    out->position.line = 0;
    out->position.statement = 0;
    out->position.column = 0;
    out->resolved = 0;
    return 0;
}

// Tries the most exact description first: kind 0 is a procedure with its source position, kind 1 a
// low symbol plus offset, kind 2 the bare address.
int Dbg_DescribeFrame(ProcessorState *processor, const FrameRecord *frame, FrameDescription *out) {
    *out = FrameDescription{};
    out->address = frame->address;
    ScopeSymbol *procedure = procedure_of(frame);
    if (procedure && procedure->entry != NoEntry) {
        out->kind = 0;
        out->source = SourcePosition{frame->image,
                                     frame->position.file ? frame->position.file->name : nullptr,
                                     procedure->name,
                                     frame->position.line,
                                     frame->position.statement,
                                     frame->position.column};
        return 0;
    }
    uint32_t symbol_address = 0;
    ImageRecord *image = nullptr;
    int kind = 0;
    const char *name = Dbg_NearestLowSymbol(processor, frame->address, &symbol_address, &image, &kind, 0);
    // A symbol at address 0 counts as none found.
    if (name && symbol_address != 0) {
        out->kind = 1;
        out->image = image;
        out->symbol = name;
        // For address 0x1234 and a symbol at 0x1200 the offset is 0x34.
        out->offset = frame->address - symbol_address;
        return 0;
    }
    out->kind = 2;
    return 0;
}

// The result is left unresolved with the wanted level, so Dbg_ResolveFrame must find the
// activation before its frame words are used.
int Dbg_FrameForPosition(ProcessorState *processor, const SourcePosition *position, int32_t level,
                         const FrameRecord *default_frame, FrameRecord *out) {
    out->level = level;
    out->resolved = 0;
    const char *text = position->procedure ? position->procedure : "";
    if (int r = Dbg_ScopePathToFrame(processor, text, text + std::strlen(text), out, 0, position->image,
                                     default_frame ? default_frame->procedure : nullptr))
        return r;
    ScopeSymbol *procedure = procedure_of(out);
    if (!procedure) return 0;
    LinePosition where{nullptr, position->line, position->statement, position->column, 0};
    if (int r = Dbg_SetFramePosition(processor, out, &where, 1)) return r;
    // Dbg_SetFramePosition may write to the frame, so the procedure is read from it again.
    if (ScopeSymbol *now = procedure_of(out)) Dbg_FindLineCursor(now, &out->position);
    return Dbg_NarrowFrameBlock(out);
}

// Goes from the innermost block outwards, members before nested scopes, so an inner symbol is
// reported before an outer one of the same name. A nonzero result from the function stops the walk
// and is returned.
int Dbg_ForEachVisibleSymbol(ProcessorState *processor, const FrameRecord *frame, VisibleSymbolFn function,
                             void *user) {
    for (const BlockRecord *b = frame->block; b; b = b->enclosing) {
        for (SymbolRecord *s = b->members; s; s = s->block_link) {
            // The reference lives only for this call; a function that keeps it must copy it.
            SymbolRef ref{s, nullptr, 0};
            if (s->kind == Sym_Variable) {
                ref.accessor = static_cast<VariableSymbol *>(s)->accessor;
                ref.argument = static_cast<VariableSymbol *>(s)->accessor_argument;
            }
            if (int r = function(processor, frame, &ref, s->kind, 0, user)) return r;
        }
        for (SymbolRecord *s = b->scopes; s; s = s->block_link) {
            SymbolRef ref{s, nullptr, 0};
            if (int r = function(processor, frame, &ref, s->kind, 0, user)) return r;
        }
    }
    return 0;
}

int32_t Dbg_SymbolKind(const SymbolRef *ref) { return ref->symbol->kind; }

// Finds where the target frame's value of a register was saved by the frames it called. Later
// finds replace earlier ones, so the save nearest the target wins: if both A and its caller B
// saved it and C is the target, B's slot is returned. Zero means no slot was found, and the output
// is then untouched.
int Dbg_ForEachFrame(ProcessorState *processor, int register_number, uint32_t target_frame, uint32_t *out_slot) {
    if (target_frame == 0) return 0;
    FrameRecord walk{};
    processor->ops.CopyFrame(processor, &walk, processor->current_frame);
    int result = 0;
    for (int steps = 0; steps < Dbg_MaxFrameWalk; steps++) {
        // Tested before the query, so the target's own save is not counted.
        if (processor->ops.FrameOffsetAddress(processor, &walk, 0) == target_frame) break;
        // Only a frame that saved the register gives its slot.
        uint32_t slot = 0;
        if (int r = processor->ops.SavedRegisterSlot(processor, &walk, register_number, &slot)) {
            result = r;
            *out_slot = slot;
        }
        FrameRecord next{};
        // Only the chain of frames matters here, so procedures and lines are not resolved. A
        // failed step ends the walk and keeps what was found.
        if (Dbg_StepToCaller(processor, &walk, &next, 1)) break;
        walk = next;
    }
    return result;
}
