// A started toolbox on the fake target with the expression symbols in one
// image, and a printer that shows a tree's shape.
#pragma once
#include <string>

#include "dbg/run/expressions.h"
#include "dbg/run/image_load.h"
#include "dbg/run/memory.h"
#include "dbg/tests/expr_symbols.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {

// Gives expression tests a ready target: SetUp starts the toolbox, creates an image, and has build
// fill both it and the fake memory, leaving the frame in main. The parse helper then passes that
// same frame to the parser, so names resolve against these symbols. Results come back as text
// through shape and detail, which lets a test compare whole trees with plain strings.
class ExprFixture : public ToolboxFixture, public ExprSymbols {
  protected:
    SymbolBuilder b;
    ImageRecord *image = nullptr;
    FrameRecord frame{};

    void SetUp() override {
        ToolboxFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        image = Dbg_CreateImage(state, "prog");
        ASSERT_NE(image, nullptr);
        b.image = image;
        build(b, fake, &frame);
    }

    int parse(const char *text, ExprNode **tree, uint32_t flags = 0, const char **end = nullptr) {
        return Dbg_ParseExpression(state, &frame, text, end, tree, flags);
    }

    std::string detail() const { return state->root->expr_error_set ? state->root->expr_error_text : "<none>"; }

    // The shape of a tree: (op left right), constants by value, symbols by name.
    static std::string shape(const ExprNode *n) {
        // Indexed directly by the operator code, so the order here must match the order of those
        // codes.
        static const char *const ops[] = {"*", "/", "%", "+",  "-",  "<<", ">>", "<",  "<=", ">",  ">=", "==", "!=",
                                          "&", "^", "|", "&&", "||", ".",  "->", "u*", "u&", "[]", "u-", "!",  "~"};
        if (!n) return "null";
        switch (n->kind) {
        case Expr_Symbol: return n->symbol.symbol->name;
        case Expr_Constant:
            if (n->constant.type.kind == TypeKind_Base && n->constant.type.base_or_record == BaseType_String)
                return "\"" + std::string(reinterpret_cast<const char *>(n->constant.value[0])) + "\"";
            // Cut to 32 unsigned bits, so 4294967295 prints as itself and not as -1.
            return std::to_string(uint32_t(n->constant.value[0]));
        case Expr_Name: return n->name.text;
        case Expr_Operator:
            return std::string("(") + ops[n->op.code] + " " + shape(n->op.left) +
                   (n->op.right ? " " + shape(n->op.right) : "") + ")";
        case Expr_Cast: return "(cast " + shape(n->cast.operand) + ")";
        case Expr_Call: {
            std::string s = "(call " + shape(n->call.callee);
            for (uint32_t k = 0; k < n->call.count; k++) s += " " + shape(n->call.arguments[k]);
            return s + ")";
        }
        case Expr_Procedure: return "proc@" + std::to_string(n->procedure.address);
        default: return "?";
        }
    }
};

}  // namespace zeltest
