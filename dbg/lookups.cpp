// What the symbol tables, frames and expressions will answer (nothing is
// found until they are built), and the images' low-level lookups.
#include "dbg/lookups.h"

#include "dbg/images.h"
#include "dbg/low_symbols.h"

// Like the other stubs here, it leaves its outputs unwritten, so callers must check the result
// before using them.
int Dbg_PositionToAddress(ProcessorState *, const BreakPosition *, uint32_t *) { return ErrMess_NotImplemented; }

int Dbg_PositionProcedure(ProcessorState *, const BreakPosition *, SymbolRecord **, const uint32_t **, int *) {
    return ErrMess_NotImplemented;
}

int Dbg_FrameUp(ProcessorState *, FrameRecord *) { return ErrMess_NotImplemented; }

int Dbg_ParseExpression(ProcessorState *, FrameRecord *, const char *, ExprNode **) { return ErrMess_NotImplemented; }

// Without a current image the agent's first image is searched. Each output may be null, and none
// is written when no symbol is found.
int Dbg_LowSymbolAt(ProcessorState *state, uint32_t address, const char **out_name, int *out_at_start, int *out_quill) {
    ImageRecord *image = state->agent->current_image;
    if (!image && state->agent->images) image = state->agent->images->image;
    const LowSymbol *symbol = Dbg_LowSymbolAtAddress(image, address);
    if (!symbol) return ErrMess_NotFound;
    if (out_name) *out_name = symbol->name;
    // An address inside a symbol is found too: 0x8004 in a symbol at 0x8000 answers 0 here.
    if (out_at_start) *out_at_start = symbol->address == address;
    if (out_quill) *out_quill = Dbg_AreaAtAddress(image, address)->size == 2;
    return 0;
}

// Null without a current image; unlike Dbg_LowSymbolAt, it does not fall back to the first one.
const char *Dbg_CurrentImageName(ProcessorState *state) {
    return state->agent->current_image ? state->agent->current_image->name : nullptr;
}

// Tests bit 5 of the image's language mask; no current image answers 0.
int Dbg_CurrentImageIsCPlusPlus(ProcessorState *state) {
    const ImageRecord *image = state->agent->current_image;
    return image && (image->description.languages & (1u << 5)) ? 1 : 0;
}
