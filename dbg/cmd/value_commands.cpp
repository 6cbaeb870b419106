// Commands over expressions and values: conditional runs, return, call,
// while, print, let, localvar, getfile and putfile.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/cmd/expr_support.h"
#include "dbg/run/execution.h"
#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/target/host_hooks.h"
#include "dbg/run/memory.h"
#include "dbg/image/type_records.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"

namespace cmd {

namespace {

// Carries out the commands that evaluate expressions, and moves their values to the screen, the
// target or a file. A command gets the rest of its line, evaluates it in the current context frame
// and returns 0 or an error code. The value then goes through value_word() when a number is
// wanted, through Printer for display, or to Dbg_StoreValue for assignment. ErrMess_TypeWarn and
// ErrMess_BoundViolation are treated as warnings wherever the value is used afterwards. Commands
// that run the target set stateReportPending in the shared ctx, and while_() leaves its verdict
// there in whileActive.
bool integral(TypeWord type) {
    TypeWord t = type, resolved{};
    if (Dbg_ResolveTypedef(&resolved, &type)) t = resolved;
    // A pointer counts whatever it points to, so this comes before the tests on the kind.
    if (t.indirection) return true;
    if (t.kind == TypeKind_Enumeration) return true;
    if (t.kind != TypeKind_Base) return false;
    uint32_t b = uint32_t(t.base_or_record);
    // Relies on the enumerators between these two being integer types; a new base type placed
    // among them would be accepted as an address.
    return b >= BaseType_Bool && b <= BaseType_UnsignedLongLong;
}

// Evaluates a parsed condition; its first word.
int condition_value(ExprNode *tree, uint32_t *out) {
    ValueDescriptor v{};
    int r = Dbg_EvaluateTree(ctx->processor, ctx->contextFrame, tree, &v);
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    return value_word(&v, out);
}

// A format text from the '/' option; 0, -3, -11 or -28.
int read_format(char *&a, std::string &format) {
    // Without an option both a and format stay as they are, and print() reads an empty format as
    // no choice made.
    if (*a != '/') return 0;
    ++a;
    std::string word;
    if (*a == '"') {
        char *close = std::strchr(a + 1, '"');
        if (!close) return Cmd_CommandSyntax;
        word.assign(a + 1, close);
        a = skip_blanks(close + 1);
        const char *percent = std::strchr(word.c_str(), '%');
        if (!percent) return Cmd_BadFormat2;
        // Flags, width, precision and size letters are stepped over to reach the conversion
        // letter: in "%08lx" the scan passes "08l" and accepts 'x'.
        const char *c = percent + 1;
        while (*c && std::strchr("-+ #0123456789.lh", *c)) ++c;
        if (!*c || !std::strchr("diouxXfeEgGcsp", *c)) return Cmd_BadFormat2;
        format = word;
        return 0;
    }
    char *end = a;
    while (*end && !blank(*end)) ++end;
    word.assign(a, end);
    a = skip_blanks(end);
    size_t n = word.size();
    // Keywords are tried before single letters, so a letter that Cmd_PrefixMatch takes as an
    // abbreviation gets the keyword's meaning.
    if (n && Cmd_PrefixMatch(word.c_str(), n, "hex")) format = "%lx";
    else if (n && Cmd_PrefixMatch(word.c_str(), n, "ascii")) format = "%c";
    else if (n && Cmd_PrefixMatch(word.c_str(), n, "string")) format = "%s";
    else if (n && Cmd_PrefixMatch(word.c_str(), n, "psr")) format = "PSR";
    else if (n == 1 && std::strchr("diouxXfeEgGcsp", word[0])) format = std::string("%") + word[0];
    else if (word.find('%') != std::string::npos) {
        const char *c = word.c_str() + word.find('%') + 1;
        while (*c && std::strchr("-+ #0123456789.lh", *c)) ++c;
        // A count conversion or a '*' width would write through or read past the value.
        if (!*c || !std::strchr("diouxXfeEgGcsp", *c)) return Cmd_BadFormat2;
        format = word;
    } else {
        return Cmd_BadFormat;
    }
    return 0;
}

// Aggregates are printed as nested braces; lines are broken to the
// line length after the last ", " that fits.
struct Printer {
    // Output gathers here through the whole recursion, because lines can be broken only once the
    // full text is known.
    std::string text;
    // Null leaves the choice to Dbg_FormatValue. The text is borrowed and must outlive the
    // printer.
    const char *format;
    // The most elements shown of an array, at each level of nesting; structures ignore it.
    uint32_t limit;

    int value(ValueDescriptor *v, int depth) {
        uint32_t count = 0;
        int kind = Dbg_ElementCount(ctx->processor, v, &count);
        // Scalars end the recursion here. So does a depth above 32, where an aggregate is handed
        // to the formatter whole.
        if (kind <= 0 || depth > 32) {
            char buffer[256];
            TextBuffer b{buffer, sizeof buffer, 0, nullptr, 0};
            buffer[0] = 0;
            int r = Dbg_FormatValue(ctx->processor, v, nullptr, nullptr, format, &b);
            text += buffer;
            return r;
        }
        uint32_t shown = count;
        if (kind == Aggregate_Union) {
            text += "union {";
            // Only the first member of a union is shown.
            shown = count ? 1 : 0;
        } else if (kind == Aggregate_Structure) {
            text += "struct {";
        } else {
            text += "array [" + std::to_string(count) + "] {";
            if (shown > limit) shown = limit;
        }
        // Dbg_ElementValue numbers elements from 1, and let() counts the same way.
        for (uint32_t i = 1; i <= shown; ++i) {
            if (i > 1) text += ", ";
            const char *name = nullptr;
            ValueDescriptor e{};
            if (int r = Dbg_ElementValue(ctx->processor, v, i, &name, &e)) return r;
            if (name && kind != Aggregate_Array) text += std::string(name) + " = ";
            if (int r = value(&e, depth + 1)) return r;
        }
        // With a limit of 10, an array of 12 prints its count as 12, then ten values and ", ...".
        if (kind == Aggregate_Array && shown < count) text += shown ? ", ..." : "...";
        text += "}";
        return 0;
    }

    void flush() {
        // A line length of 0 means unset and gives 72.
        uint32_t width = self().pr_linelength ? self().pr_linelength : 72;
        std::string out;
        while (text.size() > width) {
            // The comma stays on the line and the blank after it is dropped. With the last ", " at
            // position 70, 71 characters go out and the rest starts the next line, indented by
            // two.
            size_t cut = text.rfind(", ", width);
            // Text with no place to break goes out as one long line. A cut above 0 shortens the
            // text by that many characters on each pass, so the loop ends.
            if (cut == std::string::npos || cut == 0) break;
            out += text.substr(0, cut + 1) + "\n";
            text = "  " + text.substr(cut + 2);
        }
        out += text + "\n";
        Cmd_PrintText(out.c_str());
    }
};

int file_transfer_size() {
    ProcessorState *p = ctx->processor;
    uint32_t size = 4096;
    if (p->target_flags & QEVTarget_LoadSize) {
        uint32_t n = 0, a2 = 0;
        // The default of 4096 stands if the query fails or answers 0, so the size is never zero
        // and getfile() can always make progress.
        if (Dbg_QEVInfoDirect(p, QEVInfo_GetLoadSize, &n, &a2) == 0 && n) size = n;
    }
    return int(size);
}

}  // namespace

int value_word(const ValueDescriptor *value, uint32_t *out) {
    // A wider value is cut to its first word. On failure *out is not written.
    ValueRecord record{};
    if (int r = Dbg_FetchValue(ctx->processor, value, &record)) return r;
    *out = record.value[0];
    return 0;
}

int address_value(const char *text, const char **end, uint32_t *out) {
    ValueDescriptor v{};
    int r = Dbg_EvaluateStringEx(ctx->processor, ctx->contextFrame, text, end, 0, &v);
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    // Checked before the fetch, so a floating value or a structure is refused and its first word
    // is not mistaken for an address.
    if (!integral(v.type)) return Cmd_Type;
    if (int e = value_word(&v, out)) return e;
    // Blanks are skipped here so that callers can test the next character directly for a comma or
    // the end of the line.
    if (end) *end = skip_blanks(*end);
    return 0;
}

// Runs or steps the program again and again while the condition is nonzero. The text is parsed
// once, and the tree is evaluated anew after each stop.
int conditional_run(const char *condition, bool go, uint32_t flags) {
    condition = skip_blanks(condition);
    ExprNode *tree = nullptr;
    int r = Dbg_ParseWholeExpression(ctx->processor, ctx->contextFrame, condition, nullptr, &tree, ExprFlag_Heap);
    if (r) return r;
    std::unique_ptr<ExprNode, void (*)(ExprNode *)> owner(tree, Dbg_FreeExpression);
    uint32_t value = 0;
    // This first evaluation only finds errors before the program moves. Its value is not tested,
    // so the program runs or steps at least once even if the condition is already zero.
    if ((r = condition_value(tree, &value))) return r;
    do {
        int state = 0;
        r = go ? Dbg_Go(ctx->processor, &state) : Dbg_Step(ctx->processor, 1, flags, &state);
        if (r) return r;
        // Set before the condition is evaluated, so the stop is still marked for reporting if the
        // evaluation fails.
        ctx->stateReportPending = 1;
        // With the condition i < 10 and stops at i = 8, 9 and 10, the loop ends at the third. A
        // stop for a reason other than the expected breakpoint or finished step ends it too,
        // whatever the value.
        if ((r = condition_value(tree, &value))) return r;
    } while (value != 0 && ctx->programState == (go ? PS_Breakpoint : PS_StepDone) && !Host_PollInterrupt(ctx->host));
    return 0;
}

int while_(char *a) {
    ValueDescriptor v{};
    int r = Dbg_EvaluateString(ctx->processor, ctx->contextFrame, skip_blanks(a), 0, &v);
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    uint32_t word = 0;
    if ((r = value_word(&v, &word))) return r;
    // Only records the verdict; nothing is repeated here. After an error the flag keeps its former
    // value.
    ctx->whileActive = word != 0;
    return 0;
}

int return_(char *a) {
    a = skip_blanks(a);
    ValueDescriptor v{};
    // Without an expression this void constant is what Dbg_Return receives.
    v.type.kind = TypeKind_Base;
    v.type.base_or_record = BaseType_Void;
    v.storage = Storage_Constant;
    if (*a) {
        int r = Dbg_EvaluateString(ctx->processor, ctx->contextFrame, a, 0, &v);
        if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    }
    // The return must be set up before Dbg_Go resumes the target; if it is refused, the program is
    // not run.
    if (int r = Dbg_Return(ctx->processor, ctx->contextFrame, &v)) return r;
    int state = 0;
    int r = Dbg_Go(ctx->processor, &state);
    if (r == 0) ctx->stateReportPending = 1;
    return r;
}

int call(char *a) {
    a = skip_blanks(a);
    char *rest = a;
    if (*a == '/') {
        // Only checks that the option is well formed and that something follows it; a itself stays
        // at the '/'.
        if (size_option(a, &rest) < 0) return Cmd_CommandSyntax;
        // The width stays in the text: the expression parser reads it.
        if (!*rest) return Cmd_CommandSyntax;
    }
    if (!*a) return Cmd_CommandSyntax;
    ExprNode *tree = nullptr;
    int r = Dbg_ParseWholeExpression(ctx->processor, ctx->contextFrame, a, nullptr, &tree, ExprFlag_Heap);
    if (r) return r;
    ValueDescriptor v{};
    r = Dbg_EvaluateTree(ctx->processor, ctx->contextFrame, tree, &v);
    Dbg_FreeExpression(tree);
    // The program halted inside the call, so the old context frame no longer describes where it
    // stands, and the new stop has to be reported.
    if (r == ErrMess_ProgramStopped) {
        reset_context_frame();
        ctx->stateReportPending = 1;
    }
    // A call that fails in the target is not an error of the command.
    return 0;
}

// An aggregate behind an accessor is read once for the whole value, not
// once per member (the statistics' increases count from each read).
int read_accessor_once(ProcessorState *p, ValueDescriptor *v) {
    if (v->storage != Storage_Accessor || v->type.indirection || Dbg_TypeAggregateKind(p, v->type) == Aggregate_Scalar)
        return 0;
    // The record is thrown away; the elements are read afterwards through v.
    ValueRecord unused{};
    return Dbg_ReadAccessor(p, v, &unused);
}

int print(char *a) {
    a = skip_blanks(a);
    std::string format;
    if (int r = read_format(a, format)) return r;
    a = skip_blanks(a);
    if (!*a) return Cmd_CommandSyntax;
    // Matches anywhere in the expression. The refusal is printed as text and the command still
    // counts as successful.
    if (std::strstr(a, "$statistics_inc_w")) {
        Cmd_PrintText("** Error: $statistics_inc_w cannot be viewed from the command window.\n");
        Cmd_PrintText("        : Please use $statistics_inc instead.\n");
        return 0;
    }
    // A format given by the user wins over this default, which also covers $statistics_inc since
    // the name is matched as a substring.
    if (format.empty() && std::strstr(a, "$statistics")) format = "%d";
    ExprNode *tree = nullptr;
    int r = Dbg_ParseWholeExpression(ctx->processor, ctx->contextFrame, a, nullptr, &tree, ExprFlag_Heap);
    if (r) return r;
    // The tree has to outlive the evaluation, because Dbg_ExprIsArrayView looks at it again below.
    std::unique_ptr<ExprNode, void (*)(ExprNode *)> owner(tree, Dbg_FreeExpression);
    ValueDescriptor v{};
    r = Dbg_EvaluateTree(ctx->processor, ctx->contextFrame, tree, &v);
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    if (int e = read_accessor_once(ctx->processor, &v)) return e;
    Printer printer{{}, format.empty() ? nullptr : format.c_str(), 10};
    // An array view shows all its elements, as the user chose the extent.
    if (Dbg_ExprIsArrayView(ctx->processor, tree)) printer.limit = 0xFFFFFFFFu;
    int e = printer.value(&v, 0);
    // Comes before the error is returned, so members formatted ahead of a failure are still shown.
    printer.flush();
    return e;
}

int let(char *a) {
    a = skip_blanks(a);
    ProcessorState *p = ctx->processor;
    ExprNode *tree = nullptr;
    const char *rest = nullptr;
    // Parses just the target and leaves rest at the text of the new value, which is evaluated
    // separately below.
    int r = Dbg_ParseExpression(p, ctx->contextFrame, a, &rest, &tree, ExprFlag_Heap | ExprFlag_Assign);
    if (r) {
        Dbg_FreeExpression(tree);
        return r;
    }
    ValueDescriptor target{};
    r = Dbg_EvaluateTree(p, ctx->contextFrame, tree, &target);
    Dbg_FreeExpression(tree);
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    rest = skip_blanks(rest);
    // A right side starting with '%' is not an expression: the target's own display hook turns the
    // text into a word. Targets without a hook refuse it.
    if (*rest == '%') {
        if (!target.display_hook) return Cmd_CommandSyntax;
        ValueRecord current{};
        // The hook receives the present word and changes it in place, so it can keep parts the
        // text does not mention.
        if ((r = Dbg_FetchValue(p, &target, &current))) return r;
        // The hook gets a writable copy, cut to 255 characters.
        char text[256];
        std::snprintf(text, sizeof text, "%s", rest);
        uint32_t word = current.value[0];
        if ((r = target.display_hook(p, 0, text, &word, target.hook_argument))) return r;
        ValueRecord stored{};
        stored.type.kind = TypeKind_Base;
        stored.type.base_or_record = BaseType_UnsignedInt;
        stored.value[0] = word;
        ValueDescriptor source{};
        Dbg_ValueToConstant(&source, &stored);
        return Dbg_StoreValue(p, &target, &source);
    }
    // These targets take a list of values, one per element; others take exactly one.
    bool many = target.storage == Storage_Constant ||
                (target.type.indirection == 0 && Dbg_TypeAggregateKind(p, target.type) == Aggregate_Array);
    if (!many) {
        const char *end = nullptr;
        ValueDescriptor source{};
        r = Dbg_EvaluateStringEx(p, ctx->contextFrame, rest, &end, 0, &source);
        if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
        // Tested before the store, so trailing text leaves the target unchanged.
        if (*skip_blanks(end)) return Cmd_BadEnd;
        return Dbg_StoreValue(p, &target, &source);
    }
    // Given "1, 2, 3", elements 1 to 3 are set and later ones keep their values. Each is stored
    // before the next is evaluated, so an error in the third leaves the first two written.
    for (uint32_t n = 1; *rest; ++n) {
        const char *end = nullptr;
        ValueDescriptor source{}, element{};
        r = Dbg_EvaluateStringEx(p, ctx->contextFrame, rest, &end, 0, &source);
        if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
        const char *name = nullptr;
        if ((r = Dbg_ElementValue(p, &target, n, &name, &element))) return r;
        if ((r = Dbg_StoreValue(p, &element, &source))) return r;
        rest = skip_blanks(end);
        // A comma or blanks may separate values, and a trailing comma is accepted. Text that
        // follows a value directly is an error, found after that value was stored.
        if (*rest == ',') rest = skip_blanks(rest + 1);
        else if (end == rest && *rest) return Cmd_BadEnd;
    }
    return 0;
}

int localvar(char *a) {
    ProcessorState *p = ctx->processor;
    TypeWord type{};
    const char *name = nullptr;
    // A pool parse: the name stays until the next one, after the variable is made.
    int r = Dbg_ParseTypeDeclaration(p, ctx->contextFrame, skip_blanks(a), &type, &name, 0);
    if (r) return r;
    if (!name || !*name) return Cmd_CommandSyntax;
    uint32_t size = 0;
    if ((r = Dbg_ValueSize(p, type, &size))) return r;
    // A type of size 0 still gets 4 bytes. The finaliser is registered before the variable is
    // made, so the block is released at the end even if Dbg_CreateVariable fails.
    void *storage = Cmd_Allocate(size ? size : 4);
    // The storage lives as long as the interpreter.
    Cmd_AddFinaliser(
        ctx, [](InterpreterContext *, void *block) { Cmd_Free(block); }, storage);
    ValueDescriptor v{};
    v.type = type;
    v.storage = 3;
    // The location is an address in the debugger's own memory, not in the target.
    v.location[0] = reinterpret_cast<uintptr_t>(storage);
    return Dbg_CreateVariable(ctx->variableImage, name, &v);
}

int getfile(char *a) {
    char *rest;
    char *name = take_file_name(a, &rest);
    if (!name) return Cmd_CommandSyntax;
    std::string path(name);
    uint32_t size = uint32_t(file_transfer_size());
    uint32_t address = 0;
    const char *end = nullptr;
    if (int r = address_value(rest, &end, &address)) return r;
    if (*end) return Cmd_BadEnd;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return Cmd_FOpen;
    std::vector<uint8_t> buffer(size);
    int result = 0;
    for (;;) {
        // A file of 10000 bytes with a size of 4096 is written as 4096, 4096 and 1808 bytes. A
        // count of 0 means the end or a read error, which feof tells apart; an empty file writes
        // nothing and succeeds.
        size_t n = std::fread(buffer.data(), 1, size, f);
        if (n == 0) {
            if (!std::feof(f)) result = Cmd_FileRW;
            break;
        }
        // Blocks written before a failure stay in the target.
        if ((result = Dbg_WriteBytes(ctx->processor, address, buffer.data(), uint32_t(n), QEVAccess_Byte))) break;
        address += uint32_t(n);
    }
    std::fclose(f);
    return result;
}

int putfile(char *a) {
    char *rest;
    char *name = take_file_name(a, &rest);
    if (!name) return Cmd_CommandSyntax;
    std::string path(name);
    uint32_t start = 0, end_address = 0;
    const char *p = nullptr;
    if (int r = address_value(rest, &p, &start)) return r;
    if (*p != ',') return Cmd_CommandSyntax;
    p = skip_blanks(p + 1);
    // A '+' makes the second number a length: 0x8000,+0x100 saves the same bytes as 0x8000,0x8100.
    // The end address itself is not included.
    bool length = *p == '+';
    if (length) p = skip_blanks(p + 1);
    uint32_t second = 0;
    if (int r = address_value(p, &p, &second)) return r;
    if (*p) return Cmd_BadEnd;
    end_address = length ? start + second : second;
    // The unsigned difference also catches an end below the start: 0x7000 - 0x8000 wraps to
    // 0xFFFFF000 and is refused.
    if (end_address - start > 0x80000000u) return Cmd_SillyRange;
    // Opening truncates an existing file, so the arguments are all checked first.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return Cmd_FOpen;
    int result = 0;
    uint8_t buffer[1024];
    // Compares with != because the end may wrap to 0 at the top of memory: 0xFFFFF000,+0x1000 ends
    // at 0 and still saves 0x1000 bytes.
    for (uint32_t at = start; at != end_address && result == 0;) {
        uint32_t n = end_address - at < sizeof buffer ? end_address - at : uint32_t(sizeof buffer);
        if ((result = Dbg_ReadBytes(ctx->processor, buffer, at, n, QEVAccess_Byte))) break;
        if (std::fwrite(buffer, 1, n, f) != n) result = Cmd_FileRW;
        at += n;
    }
    // Closing writes out buffered data, so a failure here is a write error too; an earlier error
    // is kept in preference.
    if (std::fclose(f) && result == 0) result = Cmd_FileRW;
    return result;
}

}  // namespace cmd
