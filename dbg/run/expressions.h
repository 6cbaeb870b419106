// Expressions in the program's terms: the parser that turns a text into a
// tree of ExprNode records in the scope of a frame, the evaluator that turns
// a tree into a ValueDescriptor, and the static type of a tree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dbg/target/toolbox.h"

struct SymbolRecord;

enum ExprNodeKind : uint32_t {
    Expr_Symbol = 0,
    Expr_Constant = 1,
    Expr_Operator = 2,
    Expr_Name = 3,
    Expr_Cast = 4,
    Expr_Call = 5,
    Expr_Procedure = 6,
};

// Operator codes; 0 to 17 are the binary operators.
enum ExprOperator : uint32_t {
    ExprOp_Multiply = 0,
    ExprOp_Divide = 1,
    ExprOp_Remainder = 2,
    ExprOp_Add = 3,
    ExprOp_Subtract = 4,
    ExprOp_ShiftLeft = 5,
    ExprOp_ShiftRight = 6,
    ExprOp_Less = 7,
    ExprOp_LessEqual = 8,
    ExprOp_Greater = 9,
    ExprOp_GreaterEqual = 10,
    ExprOp_Equal = 11,
    ExprOp_NotEqual = 12,
    ExprOp_BitAnd = 13,
    ExprOp_BitXor = 14,
    ExprOp_BitOr = 15,
    ExprOp_LogicalAnd = 16,
    ExprOp_LogicalOr = 17,
    ExprOp_Member = 18,
    ExprOp_PointerMember = 19,
    ExprOp_Indirect = 20,
    ExprOp_AddressOf = 21,
    ExprOp_Subscript = 22,
    ExprOp_Negate = 23,
    ExprOp_Not = 24,
    ExprOp_Complement = 25,
};

// Element kind of an array cast that takes its operand's own type.
constexpr uint8_t TypeKind_Placeholder = 11;

// Parse flags.
enum : uint32_t {
    ExprFlag_Heap = 1,      // nodes on the heap, freed with Dbg_FreeExpression
    ExprFlag_Assign = 2,    // "=" or ":" must follow
    ExprFlag_LowLevel = 4,  // plain names are low-level symbols
};

// A call keeps its first ten arguments in the node.
constexpr uint32_t ExprCallInPlace = 10;

// One node of a parsed tree.
struct ExprNode {
    uint32_t kind;  // ExprNodeKind
    union {
        struct {
            SymbolRecord *symbol;
            FrameRecord frame;  // where the name was found
        } symbol;
        struct {
            TypeWord type;
            uintptr_t value[4];  // as a constant descriptor's location words; a string: its text
        } constant;
        struct {
            uint32_t code;  // ExprOperator
            ExprNode *left;
            ExprNode *right;  // for member selection a name node
        } op;
        struct {
            char text[1];  // terminated; the node is sized for the name
        } name;
        struct {
            TypeWord type;
            ExprNode *operand;
            void *owned;  // heap trees: the array records the cast made
        } cast;
        struct {
            ExprNode *callee;  // a procedure node
            uint32_t count;
            ExprNode **arguments;  // points at in_place up to ten, else a heap list
            ExprNode *in_place[ExprCallInPlace];
        } call;
        struct {
            uint32_t address;
            TypeWord result;  // typedefs resolved
            uint32_t width;   // 0, 16 or 32
            int32_t result_kind;
        } procedure;
    };
};

// Parses an expression at the start of text. Without ExprFlag_Heap the
// tree lives in the instance's node pool until the next pool parse. A
// string constant points into the text (pool trees) or is owned by the
// tree (heap trees). out_end may be null.
int Dbg_ParseExpression(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                        ExprNode **out_tree, uint32_t flags);
// As Dbg_ParseExpression, then 4196 when characters remain.
int Dbg_ParseWholeExpression(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                             ExprNode **out_tree, uint32_t flags);
// Frees a heap tree; null is ignored.
void Dbg_FreeExpression(ExprNode *tree);
// A type name followed by a declared name (the debugger's variable declarations).
int Dbg_ParseTypeDeclaration(ProcessorState *state, FrameRecord *frame, const char *text, TypeWord *out_type,
                             const char **out_name, uint32_t flags);
// The default base of integer constants; a negative radix only reads it.
int Dbg_InputRadix(ProcessorState *state, int radix);
// 1 for a cast to an array type or an indirection of one.
int Dbg_ExprIsArrayView(ProcessorState *state, const ExprNode *tree);

// Evaluates a tree in a frame. Answers 0, a warning with a complete result
// (4169, 4173) or an error.
int Dbg_EvaluateTree(ProcessorState *state, FrameRecord *frame, ExprNode *tree, ValueDescriptor *out);
// Parses into the pool and evaluates; text left over is 4196.
int Dbg_EvaluateString(ProcessorState *state, FrameRecord *frame, const char *text, uint32_t flags,
                       ValueDescriptor *out);
// Parses an expression at the start of text, tells where it ended and
// evaluates it when the parse answered 0.
int Dbg_EvaluateStringEx(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                         uint32_t flags, ValueDescriptor *out);
// The static type of a tree, without touching the target.
int Dbg_ExpressionType(ProcessorState *state, const ExprNode *tree, TypeWord *out);
// The variable of a tree that is a single symbol node, and its frame; 4107 otherwise.
int Dbg_ExpressionVariable(const ExprNode *tree, SymbolRecord **out_symbol, FrameRecord *out_frame);
// Follows named types, adding their pointer levels; 1 when anything was resolved.
int Dbg_ResolveTypedef(TypeWord *out, const TypeWord *in);
// Typedefs resolved; an array value becomes a pointer to its first element.
int Dbg_DecayArray(ValueDescriptor *value);
