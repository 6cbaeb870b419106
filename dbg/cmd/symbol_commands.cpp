// The symbol listings: symbols, arguments and variable.
#include <cstring>
#include <string>
#include <vector>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/image/contexts.h"
#include "dbg/run/context_text.h"
#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/symbols.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"

namespace cmd {
namespace {

// Classes count from 1, so 3 gives words[2], "auto". Null for a number outside 1 to 10 is what
// makes symbol_line report a bad class.
const char *class_word(int32_t c) {
    static const char *const words[] = {
        "extern",   "static",  "auto", "register", "VAR", "argument", "character argument", "debugger variable",
        "filtered", "register"};
    return c >= 1 && c <= 10 ? words[c - 1] : nullptr;
}

// The buffer starts as an empty string, so a description that writes nothing gives an empty
// result.
std::string type_text(TypeWord type) {
    char text[256];
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    text[0] = 0;
    Dbg_DescribeType(type, &b);
    return text;
}

// What collect gathers for symbols: the references are kept until the walk ends, because the
// column width is the longest name and must be known before the first line is printed.
struct Listing {
    FrameRecord *frame;
    bool values;
    int width = 0;
    int result = 0;
    bool parameters_only = false;
    std::vector<SymbolRef> refs;
};

// A value as print shows it, or ": text" of its error; nothing for 4100.
void print_value(FrameRecord *frame, const SymbolRef *ref) {
    ValueDescriptor v{};
    int r = Dbg_VariableDescriptor(ctx->processor, frame, ref, &v);
    char text[256];
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    text[0] = 0;
    // Formatting runs only if the descriptor was obtained, so r holds the first error of the two
    // steps.
    if (r == 0) r = Dbg_FormatValue(ctx->processor, &v, nullptr, nullptr, nullptr, &b);
    if (r == ErrMess_ActivationNotPresent) return;
    // An error becomes part of the symbol's line and is not returned, so one unreadable value does
    // not end a listing.
    if (r) Cmd_PrintFormatted(": %s", Cmd_ErrorText(ctx->processor, r).c_str());
    else Cmd_PrintFormatted(", value = %s", text);
}

// One symbol's line: name, type, class; 4106 for an unknown class.
int symbol_line(const Listing &l, const SymbolRef *ref, int32_t kind) {
    // Lines are left open for the caller to add a value and the newline. With a width of 5, "abc"
    // is padded to 6 characters and a space follows, so types start after 7.
    const char *name = Dbg_SymbolName(ref);
    if (kind == Sym_Procedure || kind == Sym_OpenProcedure) {
        Cmd_PrintFormatted("%-*s PROC %s", l.width + 1, name, type_text(Dbg_SymbolType(ref)).c_str());
        return 0;
    }
    if (l.width) Cmd_PrintFormatted("%-*s ", l.width + 1, name);
    else Cmd_PrintFormatted("%s ", name);
    if (kind == Sym_TypeName) {
        Cmd_PrintFormatted("TYPE %s", type_text(Dbg_SymbolType(ref)).c_str());
        return 0;
    }
    Cmd_PrintText(type_text(Dbg_SymbolType(ref)).c_str());
    int32_t c = Dbg_SymbolVariableClass(ref);
    if (const char *word = class_word(c)) {
        Cmd_PrintFormatted(", %s", word);
        return 0;
    }
    // This path alone ends its own line, so callers must not print another newline after an error.
    Cmd_PrintFormatted("Bad storage class %ld\n", long(c));
    return ErrMess_DbgTableFormat;
}

int collect(ProcessorState *, const FrameRecord *, SymbolRef *ref, int32_t kind, int, void *user) {
    auto *l = static_cast<Listing *>(user);
    // Enumeration constants and procedures of kind Sym_ProcedureOther are left out of both the
    // list and the width.
    if (kind == Sym_EnumConstant || kind == Sym_ProcedureOther) return 0;
    // The reference is copied because it is used after the walk has returned.
    l->refs.push_back(*ref);
    int n = int(std::strlen(Dbg_SymbolName(ref)));
    if (n > l->width) l->width = n;
    return 0;
}

// Without text the current context frame is used. A typed context is parsed into scratchFrame, so
// looking at another context does not move the current one; the result lasts until scratchFrame is
// next written.
int choose_frame(char *a, FrameRecord **frame) {
    a = skip_blanks(a);
    *frame = ctx->contextFrame;
    if (!*a) return 0;
    if (int r = Dbg_ParseContext(ctx->processor, a, ctx->scratchFrame, 1, ctx->contextFrame)) return r;
    *frame = ctx->scratchFrame;
    return 0;
}

}  // namespace

int symbols(char *a) {
    a = skip_blanks(a);
    Listing l{};
    // The option counts only when a blank or the end follows: "/vx" is left in the text and read
    // as a context.
    if (std::strncmp(a, "/v", 2) == 0 && (!a[2] || blank(a[2]))) {
        l.values = true;
        a += 2;
    }
    if (int r = choose_frame(a, &l.frame)) return r;
    if (int r = Dbg_ForEachVisibleSymbol(ctx->processor, l.frame, collect, &l)) return r;
    for (const SymbolRef &ref : l.refs) {
        if (Host_PollInterrupt(ctx->host)) return ErrMess_Interrupted;
        int32_t kind = Dbg_SymbolKind(&ref);
        // A symbol with a bad class gets the error text and the listing goes on; the newline is
        // already in that text, hence the continue.
        if (symbol_line(l, &ref, kind)) {
            Cmd_PrintFormatted(": %s\n", Cmd_ErrorText(ctx->processor, ErrMess_DbgTableFormat).c_str());
            continue;
        }
        if (l.values && kind == Sym_Variable) print_value(l.frame, &ref);
        Cmd_PrintChar('\n');
    }
    return 0;
}

int arguments(char *a) {
    Listing l{};
    if (int r = choose_frame(a, &l.frame)) return r;
    ScopeSymbol *procedure = nullptr;
    if (int r = Dbg_FrameProcedure(ctx->processor, l.frame, &procedure)) return r;
    // Code that only its compilation unit covers has no procedure.
    if (Dbg_IsUnitScope(procedure)) return ErrMess_LLPos;
    SymbolRef proc{procedure, nullptr, 0};
    if (!Dbg_SymbolFromDwarf2(&proc)) return Cmd_NotInDbgData;
    // A procedure without parameters prints nothing and succeeds.
    if (Dbg_ProcedureParameterCount(&proc) <= 0) return 0;
    // The parameters are marked as such among the procedure's own symbols.
    for (SymbolRecord *s = procedure->block.members; s; s = s->block_link) {
        // The members also hold the procedure's other symbols. The kind test must come before the
        // cast below, which is valid only for a variable record.
        if (s->kind != Sym_Variable || !(s->declaration & Decl_Parameter)) continue;
        auto *v = static_cast<VariableSymbol *>(s);
        SymbolRef ref{s, v->accessor, v->accessor_argument};
        Cmd_PrintText(Dbg_SymbolName(&ref));
        print_value(l.frame, &ref);
        Cmd_PrintChar('\n');
    }
    return 0;
}

// An expression that is just a variable shows its symbol line and context. For another expression
// only the type is printed, although it has to be evaluated to find that type.
int variable(char *a) {
    a = skip_blanks(a);
    if (!*a) return Cmd_CommandSyntax;
    ExprNode *tree = nullptr;
    int r = Dbg_ParseWholeExpression(ctx->processor, ctx->contextFrame, a, nullptr, &tree, ExprFlag_Heap);
    if (r) return r;
    SymbolRecord *symbol = nullptr;
    // This also fills scratchFrame with the variable's context, which show_context prints below.
    if (Dbg_ExpressionVariable(tree, &symbol, ctx->scratchFrame) == 0 && symbol) {
        Dbg_FreeExpression(tree);
        SymbolRef ref{symbol, nullptr, 0};
        Listing l{};
        if ((r = symbol_line(l, &ref, Dbg_SymbolKind(&ref)))) return r;
        Cmd_PrintChar('\n');
        Cmd_PrintTag("Misc_Context");
        show_context(ctx->scratchFrame, 0);
        return 0;
    }
    ValueDescriptor v{};
    r = Dbg_EvaluateTree(ctx->processor, ctx->contextFrame, tree, &v);
    // The tree is freed before the result is tested, so the error return does not leak it.
    Dbg_FreeExpression(tree);
    // These two results are let through, and the type in v is printed as after a success.
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    std::string text = type_text(v.type);
    size_t at = 0;
    // Long types are cut every 80 characters: 200 print as 80, 80 and 40, while exactly 80 stay on
    // one line.
    while (text.size() - at > 80) {
        Cmd_PrintFormatted("%.*s\n", 80, text.c_str() + at);
        at += 80;
    }
    Cmd_PrintFormatted("%s\n", text.c_str() + at);
    return 0;
}

}  // namespace cmd
