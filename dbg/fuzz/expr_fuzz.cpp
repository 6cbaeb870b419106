// Any text as an expression, evaluated with the flags 0, 1 and 4 on the
// fake target with the expression symbols; the first byte picks the flags
// and the radix.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbg/run/expressions.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/expr_symbols.h"
#include "dbg/tests/started_toolbox.h"
#include "dbg/run/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const uint32_t flags[] = {0, ExprFlag_Heap, ExprFlag_LowLevel, ExprFlag_Heap | ExprFlag_LowLevel};
    zeltest::StartedToolbox t;
    if (t.started) {
        ProcessorState *state = t.state;
        zeltest::SymbolBuilder b(Dbg_CreateImage(state, "prog"));
        zeltest::ExprSymbols symbols;
        FrameRecord frame{};
        symbols.build(b, t.fake, &frame);
        const uint8_t pick = size ? data[0] : 0;
        if (pick & 0x10) state->module_capabilities ^= ModuleCap_FloatingPoint;
        Dbg_InputRadix(state, pick & 0x20 ? 16 : 10);
        const std::string text(reinterpret_cast<const char *>(data) + (size ? 1 : 0), size ? size - 1 : 0);
        ValueDescriptor d{};
        ValueRecord v{};
        if (Dbg_EvaluateString(state, &frame, text.c_str(), flags[pick & 3], &d) == 0) Dbg_FetchValue(state, &d, &v);
        // A heap tree of the same text, freed whole.
        ExprNode *tree = nullptr;
        const char *end = nullptr;
        if (Dbg_ParseExpression(state, &frame, text.c_str(), &end, &tree, ExprFlag_Heap) == 0) {
            TypeWord type{};
            Dbg_ExpressionType(state, tree, &type);
            Dbg_EvaluateTree(state, &frame, tree, &d);
        }
        Dbg_FreeExpression(tree);
    }
    return 0;
}
