// The run loop's and the breakpoints' lookups: positions through the symbol
// tables, breakpoint conditions as heap trees, low-level symbols.
#include "dbg/run/lookups.h"

#include "dbg/image/contexts.h"
#include "dbg/run/expressions.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"

int Dbg_PositionToAddress(ProcessorState *state, const BreakPosition *position, uint32_t *out_address) {
    return Dbg_PositionToAddress(state, &position->source, out_address);
}

int Dbg_PositionProcedure(ProcessorState *state, const BreakPosition *position, SymbolRecord **out_procedure,
                          const uint32_t **out_exits, int *out_count) {
    ScopeSymbol *procedure = nullptr;
    // The overload taking the source position does the search; on an error the three outputs are
    // left as they were. After success the exit list belongs to the procedure's record and isn't
    // copied, so the caller must not free it.
    if (int r = Dbg_PositionProcedure(state, &position->source, &procedure)) return r;
    *out_procedure = procedure;
    *out_exits = procedure->returns;
    *out_count = procedure->return_count;
    return 0;
}

int Dbg_ParseExpression(ProcessorState *state, FrameRecord *frame, const char *text, ExprNode **out_tree) {
    int r = Dbg_ParseWholeExpression(state, frame, text, nullptr, out_tree, ExprFlag_Heap);
    // A failed parse may leave part of a heap tree behind. It is freed here, so the caller owns a
    // tree only when the answer is 0.
    if (r && *out_tree) {
        Dbg_FreeExpression(*out_tree);
        *out_tree = nullptr;
    }
    return r;
}

int Dbg_LowSymbolAt(ProcessorState *state, uint32_t address, const char **out_name, int *out_at_start, int *out_quill) {
    ImageRecord *image = state->agent->current_image;
    // Without a current image, the first image in the agent's list is searched instead.
    if (!image && state->agent->images) image = state->agent->images->image;
    const LowSymbol *symbol = Dbg_LowSymbolAtAddress(image, address);
    if (!symbol) return ErrMess_NotFound;
    // Each output may be null, and none is written when the symbol is not found.
    if (out_name) *out_name = symbol->name;
    if (out_at_start) *out_at_start = symbol->address == address;
    if (out_quill) *out_quill = Dbg_AreaAtAddress(image, address).size == 2;
    return 0;
}

const char *Dbg_CurrentImageName(ProcessorState *state) {
    return state->agent->current_image ? state->agent->current_image->name : nullptr;
}

int Dbg_CurrentImageIsCPlusPlus(ProcessorState *state) {
    const ImageRecord *image = state->agent->current_image;
    // Bit 5 is 0x20, so languages 0x21 gives 1 and 0x01 gives 0; no image also gives 0.
    return image && (image->description.languages & (1u << 5)) ? 1 : 0;
}
