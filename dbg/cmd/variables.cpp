// The interpreter's settings as debugger variables of the "$" image, the
// source directories kept in step with the image's search path, and the
// variable look-up of the front ends.
#include <cstring>
#include <string>
#include <vector>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/run/debugger_variables.h"
#include "dbg/run/expressions.h"
#include "dbg/image/images.h"
#include "dbg/run/memory.h"
#include "dbg/image/source_files.h"
#include "dbg/image/type_records.h"
#include "dbg/run/values.h"

namespace cmd {

// Settings, call results and statistics become symbols of one variable image, each read or written
// through the accessor its descriptor carries. define_variables hooks the running interpreter to
// path changes and, unless another interpreter has done so, creates the symbols. The source
// directories flow both ways: a write to sourcedir rebuilds the search path through
// apply_source_dirs, and path_changed folds outside changes of that path back into the text. The
// applyingSourceDirs flag keeps the two from feeding each other.
void register_alias_finaliser();

namespace {

// The function pointer travels as an integer in location[0], and the processor current at creation
// in location[2].
ValueDescriptor accessor_variable(ValueAccessor accessor, uint32_t base) {
    ValueDescriptor v{};
    v.type.kind = TypeKind_Base;
    v.type.base_or_record = base;
    v.storage = Storage_Accessor;
    v.location[0] = reinterpret_cast<uintptr_t>(accessor);
    v.location[1] = 0;
    v.location[2] = reinterpret_cast<uintptr_t>(ctx->processor);
    return v;
}

// A setting of the interpreter: read and written in the one that runs, so
// that every interpreter on the toolbox's "$" image has its own.
template <auto Field>
int setting_access(ProcessorState *, int direction, ValueDescriptor *d, ValueRecord *value) {
    // Direction 0 asks for the value; any other direction stores the value's first word.
    if (direction == 0) Dbg_AnswerValue(d, self().*Field);
    else self().*Field = value->value[0];
    return 0;
}

int inputbase_access(ProcessorState *processor, int direction, ValueDescriptor *d, ValueRecord *value) {
    if (direction == 0) {
        Dbg_AnswerValue(d, uint32_t(Dbg_InputRadix(processor, -1)));
        return 0;
    }
    // No other radix reads numbers.
    uint32_t radix = value->value[0];
    // A radix outside the range is dropped silently and the write still answers 0, so 1 or 37
    // leaves the old radix in force.
    if (radix >= 2 && radix <= 36) Dbg_InputRadix(processor, int(radix));
    return 0;
}

// A host text travels in the value's first two words.
const char *get_text(const ValueRecord *value) {
    uintptr_t word = 0;
    // Copying the bytes rebuilds the pointer whatever the host's pointer size; with 32-bit
    // pointers only the first word is used.
    std::memcpy(&word, value->value, sizeof word);
    return reinterpret_cast<const char *>(word);
}

void notify_sourcedir() {
    ValueChange change{4, {}};
    Dbg_NotifyValueChange(ctx->processor, change);
}

int sourcedir_access(ProcessorState *, int direction, ValueDescriptor *d, ValueRecord *value) {
    if (direction == 0) {
        // The answer is the address of the interpreter's own text, so it holds only until the next
        // write or path change frees that text. No directories read as an empty string, not as
        // null.
        Dbg_AnswerValue(d, reinterpret_cast<uintptr_t>(ctx->sourceDirs ? ctx->sourceDirs : ""));
        return 0;
    }
    const char *text = get_text(value);
    Cmd_Free(ctx->sourceDirs);
    ctx->sourceDirs = text && *text ? Cmd_CopyString(text) : nullptr;
    // The path is rebuilt from ctx->sourceDirs, so the new text must be stored first; a null text
    // leaves the path empty.
    apply_source_dirs();
    return 0;
}

int result_access(ProcessorState *processor, int direction, ValueDescriptor *d, ValueRecord *) {
    // A write is ignored but answers 0.
    if (direction != 0) return 0;
    Dbg_AnswerValue(d, processor->agent ? processor->agent->call_result[4] : 0);
    return 0;
}

int fpresult_access(ProcessorState *processor, int direction, ValueDescriptor *d, ValueRecord *) {
    if (direction != 0) return 0;
    // The conversion needs both the processor module's routine and an agent holding a call result.
    if (!processor->ops.ExtendedToDouble || !processor->agent) return ErrMess_NoFP;
    uint32_t pair[2] = {};
    if (int r = processor->ops.ExtendedToDouble(processor, pair, processor->agent->call_result)) return r;
    // Constants hold a double in the soft floating point's form.
    uint32_t soft[2] = {};
    Dbg_Value8ToSoft(soft, pair);
    Dbg_AnswerValue(d, soft[0]);
    // Dbg_AnswerValue is given one word, so the second half of the double is put in place
    // directly.
    d->location[1] = soft[1];
    return 0;
}

// The increases since the last read of $statistics or of this variable.
int statistics_inc_access(ProcessorState *processor, int direction, ValueDescriptor *d, ValueRecord *) {
    if (direction != 0) return 0;
    Dbg_AnswerAt(d, Dbg_ReadStatisticsDelta(processor, 1, nullptr, nullptr));
    return 0;
}

// The descriptor of a toolbox variable, when the target offers it.
bool toolbox_variable(ImageRecord *image, const char *name, ValueDescriptor *out) {
    SymbolTable *table = Dbg_SymbolTableOf(image);
    SymbolRecord *symbol = nullptr;
    // A missing table, a failed look-up and a null symbol all count as not offered.
    if (!table || Dbg_FindBlockSymbol(image, name, &table->root->block, &symbol) != 0 || !symbol) return false;
    return Dbg_SymbolDescriptor(ctx->processor, nullptr, symbol, out) == 0;
}

// Empty pieces are dropped: "a;;b;" gives a and b, and null gives an empty list.
std::vector<std::string> split_dirs(const char *text) {
    std::vector<std::string> dirs;
    std::string s = text ? text : "";
    size_t at = 0;
    while (at <= s.size()) {
        size_t end = s.find(';', at);
        if (end == std::string::npos) end = s.size();
        if (end > at) dirs.push_back(s.substr(at, end - at));
        // Stepping past the separator also ends the loop: in "a;b" the pieces end at 1 and 3, and
        // at then becomes 4, beyond the size of 3.
        at = end + 1;
    }
    return dirs;
}

void path_changed(ProcessorState *, void *argument, SearchPathList *, const char *directory, int change) {
    CurrentInterpreter current(argument);
    // While apply_source_dirs works, its own clearing would otherwise empty ctx->sourceDirs before
    // that text is split, and no directory would be added.
    if (ctx->applyingSourceDirs) return;
    std::vector<std::string> dirs = split_dirs(ctx->sourceDirs);
    if (change == PathChange_Cleared) {
        dirs.clear();
    } else if (directory && change == PathChange_Added) {
        bool held = false;
        for (const std::string &d : dirs) held = held || d == directory;
        if (!held) dirs.push_back(directory);
    } else if (directory && change == PathChange_Removed) {
        for (size_t i = 0; i < dirs.size(); ++i)
            if (dirs[i] == directory) {
                // A text written through sourcedir may name a directory twice; one removal takes
                // out the first only.
                dirs.erase(dirs.begin() + long(i));
                break;
            }
    }
    std::string text;
    for (const std::string &d : dirs) text += (text.empty() ? "" : ";") + d;
    Cmd_Free(ctx->sourceDirs);
    ctx->sourceDirs = text.empty() ? nullptr : Cmd_CopyString(text.c_str());
    notify_sourcedir();
}

void no_variables_left(InterpreterContext *, void *) {}

}  // namespace

void apply_source_dirs() {
    if (!ctx->image) return;
    ctx->applyingSourceDirs = 1;
    Dbg_ClearSearchPaths(ctx->processor, &ctx->image->directories);
    for (const std::string &d : split_dirs(ctx->sourceDirs))
        Dbg_AddSearchPath(ctx->processor, &ctx->image->directories, d.c_str());
    ctx->applyingSourceDirs = 0;
}

void define_variables(bool made) {
    // The finalisers and the path callback belong to each interpreter, so they are registered
    // before the test of made.
    register_alias_finaliser();
    Cmd_AddFinaliser(ctx, no_variables_left, nullptr);
    Dbg_OnPathChange(ctx->processor, reinterpret_cast<void (*)()>(&path_changed), ctx);
    // Another interpreter on the image made them; they serve every one.
    if (made) return;
    ImageRecord *image = ctx->variableImage;
    struct Setting {
        const char *name;
        ValueAccessor access;
    };
    // The member pointer is a template argument, so each setting has a plain function of its own
    // whose address fits in a descriptor.
    const Setting settings[] = {{"pr_linelength", setting_access<&Interpreter::pr_linelength>},
                                {"type_lines", setting_access<&InterpreterContext::typeLines>},
                                {"list_lines", setting_access<&InterpreterContext::listLines>},
                                {"examine_lines", setting_access<&InterpreterContext::examineLines>}};
    for (const Setting &s : settings) {
        ValueDescriptor v = accessor_variable(s.access, BaseType_UnsignedInt);
        Dbg_CreateVariable(image, s.name, &v);
    }
    ValueDescriptor v = accessor_variable(inputbase_access, BaseType_UnsignedInt);
    Dbg_CreateVariable(image, "inputbase", &v);
    v = accessor_variable(sourcedir_access, BaseType_String);
    Dbg_CreateVariable(image, "sourcedir", &v);
    v = accessor_variable(result_access, BaseType_UnsignedInt);
    Dbg_CreateVariable(image, "result", &v);
    v = accessor_variable(fpresult_access, BaseType_Double);
    Dbg_CreateVariable(image, "fpresult", &v);
    if (toolbox_variable(image, "memstats", &v)) Dbg_CreateVariable(image, "memory_statistics", &v);
    if (toolbox_variable(image, "statistics", &v)) {
        // The type and storage of statistics are kept; only the accessor is exchanged.
        v.location[0] = reinterpret_cast<uintptr_t>(&statistics_inc_access);
        Dbg_CreateVariable(image, "statistics_inc", &v);
    }
    v = accessor_variable(setting_access<&InterpreterContext::echo>, BaseType_UnsignedInt);
    Dbg_CreateVariable(image, "echo", &v);
}

}  // namespace cmd

// The name is evaluated as an expression in the context frame, so the result is the evaluator's
// own error code.
int Cmd_LookupVariable(InterpreterContext *context, const char *name, ValueDescriptor *out) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", name);
    return Dbg_EvaluateString(context->processor, context->contextFrame, text, 0, out);
}
