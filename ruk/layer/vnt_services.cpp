// The extension service tables: each entry works on the layer's toolbox
// state and current scope and answers the toolbox's code or 1/0. An entry
// records no last error (except a failed source window), and nothing
// thrown inside gets past it.
#include "ruk/layer/vnt_services.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/symbols.h"
#include "dbg/run/lookups.h"
#include "dbg/image/window_helpers.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/expressions.h"
#include "dbg/run/memory_map.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"
#include "dbg/run/memory.h"
#include "ruk/layer/vnt_code.h"
#include "ruk/layer/vnt_state.h"

using namespace vnt;

namespace vnt_services {

// Expressions handed out and not yet freed: a stale or made-up handle is
// refused instead of being freed or evaluated.
std::set<ExprNode *> &live_expressions() {
    // Created on first use, so it exists whenever an entry is called, whatever the start-up order
    // of other globals. parse_expression adds to it, free_expression removes, and
    // evaluate_expression only looks.
    static std::set<ExprNode *> live;
    return live;
}

// Null until Vnt_SetShowSourceService gives a function; show_source_at_address then answers that
// the service is not implemented.
VntShowSourceFn show_source = nullptr;

// Runs a service: the failure code when the layer is not started or when
// anything is thrown.
template <class Work>
int32_t shield(int32_t failure, Work &&work) {
    Session *s = session();
    // A pending reset counts as not started, because the toolbox state may not be used until it is
    // over. The work can therefore rely on s->toolbox being set.
    if (!s || !s->running || s->reset_pending || !s->toolbox) return failure;
    // The old mark is saved and put back instead of being cleared, so a service called from within
    // the layer, for instance by a callback, does not end the outer call's mark. The restore also
    // runs after an exception.
    const bool outer = s->in_layer;
    s->in_layer = true;
    int32_t answer = failure;
    try {
        answer = work(*s);
    } catch (...) {
        answer = failure;
    }
    s->in_layer = outer;
    return answer;
}

// The processor of a handle: null is the toolbox state; anything that is
// not in the processor table is refused.
ProcessorState *processor_of(Session &s, VntProcessor *handle) {
    if (!handle) return s.toolbox;
    auto *p = reinterpret_cast<ProcessorState *>(handle);
    // The handle is only compared, not read through, until it is known to be in the table, so a
    // stale pointer is refused without touching its memory.
    for (const ProcessorEntry &e : s.processors)
        if (e.processor == p) return p;
    // The toolbox state is accepted even when the table lacks it, which lets the handle from
    // toolbox_state come back in any call.
    return p == s.toolbox ? p : nullptr;
}

ValueDescriptor *descriptor(VntValue *value) { return reinterpret_cast<ValueDescriptor *>(value); }

// A new heap value owned by the extension (freed with free()).
ValueDescriptor *new_value() {
    // C allocation is needed because the receiver releases the value with free(). The memory
    // starts zeroed, and the result is null when there is no room, which each caller checks.
    return static_cast<ValueDescriptor *>(std::calloc(1, sizeof(ValueDescriptor)));
}

VntValue *handle(ValueDescriptor *d) { return reinterpret_cast<VntValue *>(d); }

// Refreshes the session's scope and lends it out. The session keeps ownership, so callers must not
// free the frame or hold it past the call.
FrameRecord *scope(Session &s) {
    refresh_scope(s);
    return s.scope.get();
}

// Answers the element count and puts the category beside it. An unrecognised kind is reported as
// Other, with the count as Dbg_ElementCount left it, 1 if it was not changed.
int32_t category(ProcessorState *p, const ValueDescriptor *value, int32_t *out_category) {
    uint32_t count = 1;
    int32_t c = VntCategory_Other;
    switch (Dbg_ElementCount(p, value, &count)) {
    case Aggregate_Union: c = VntCategory_Union; break;
    case Aggregate_Structure: c = VntCategory_Structure; break;
    case Aggregate_Array: c = VntCategory_Array; break;
    case Aggregate_Scalar: {
        c = VntCategory_Scalar;
        ValueRecord fetched{};
        TypeWord type = value->type;
        // A pointer counts as one only if its value can be fetched; otherwise it stays a plain
        // scalar. The type is copied first, since the test takes the address of a type word that
        // may be changed.
        if (Dbg_IsPointerType(&type) && Dbg_FetchValue(p, value, &fetched) == 0) c = VntCategory_Pointer;
        break;
    }
    default: break;
    }
    if (out_category) *out_category = c;
    return int32_t(count);
}

// RukCppServices.

int32_t parse_expression(const char *text, VntExpression **out) {
    // Done outside the shield, so the caller finds null even when the layer is not running and the
    // work below is never entered.
    if (out) *out = nullptr;
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        if (!text || !out) return ErrMess_InternalInconsistency;
        ExprNode *tree = nullptr;
        // The heap flag makes the tree outlast this call, as the caller keeps it as a handle until
        // free_expression.
        const int r = Dbg_ParseExpression(s.toolbox, scope(s), text, nullptr, &tree, ExprFlag_Heap);
        if (r) {
            Dbg_FreeExpression(tree);
            return r;
        }
        // Without this entry, evaluate_expression would refuse the handle and free_expression
        // would ignore it, leaving the tree allocated.
        live_expressions().insert(tree);
        *out = reinterpret_cast<VntExpression *>(tree);
        return 0;
    });
}

// Keeps the processor handle just as the extension passed it, null included, so that each element
// record returns the same handle.
struct FormatWalk {
    VntFormatRequest *request;
    VntProcessor *processor;
};

// Called by Dbg_FormatValue for the elements of a value. The element belongs to the formatter, so
// the receiver gets a heap copy that it must free itself; nothing here releases it.
int format_element(ProcessorState *, ValueDescriptor *element, const char *member_name, TextBuffer *, void *argument) {
    auto &walk = *static_cast<FormatWalk *>(argument);
    VntFormatRequest &request = *walk.request;
    if (!request.element) return 1;
    ValueDescriptor *copy = new_value();
    if (!copy) return 0;
    *copy = *element;
    // The flag starts as 1 and the receiver may change it. Whatever it leaves is copied to the
    // request afterwards, where it stays readable once the formatting is done.
    VntElementRecord record{handle(copy), walk.processor, member_name ? member_name : "", 1};
    const int32_t answer = request.element(&record, request.argument);
    request.last_element = record.flag;
    return answer;
}

int32_t format_value(VntValue *value, VntFormatRequest *request, VntProcessor *processor, const char *format) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        ProcessorState *p = processor_of(s, processor);
        if (!value || !request || !p) return ErrMess_InternalInconsistency;
        char text[VntFormatTextSize] = {};
        TextBuffer buffer{text, sizeof text, 0, nullptr, 0};
        FormatWalk walk{request, processor};
        const int r = Dbg_FormatValue(p, descriptor(value), format_element, &walk, format, &buffer);
        if (request->text) {
            // The text is handed over even when formatting failed, as far as it got. At most
            // VntFormatTextSize - 1 characters and a terminator are written, so the request's
            // buffer must hold VntFormatTextSize bytes.
            const size_t n = strnlen(text, VntFormatTextSize - 1);
            std::memcpy(request->text, text, n);
            request->text[n] = 0;
        }
        return r;
    });
}

// The state of one enumeration, passed down from each_unit to each_procedure. The frame is made
// once and pointed at each unit in turn, so its contents hold only for the unit being visited.
struct ProcedureWalk {
    Session *s;
    VntProcedureReceiver receiver;
    VntProcedureFilter filter;
    void *argument;
    Frame frame;
};

// The parameter text of a listed procedure's frame: "-" and a declaration
// per variable, cut with "..." when one does not fit.
struct ParameterText {
    std::string text;
    int32_t count = 0;
    bool full = false;
};

int add_parameter(ProcessorState *, const FrameRecord *, SymbolRef *ref, int32_t kind, int, void *user) {
    auto &p = *static_cast<ParameterText *>(user);
    // Once the text is full, later variables are neither added nor counted, but the walk still
    // runs to its end, since 0 is answered in every case.
    if (p.full || kind != Sym_Variable || !ref->symbol) return 0;
    const char *name = Dbg_SymbolName(ref);
    // These two names are skipped as compiler-made parameters, and they do not add to the count
    // either.
    if (name && (!std::strcmp(name, "this") || !std::strcmp(name, "__is_delete"))) return 0;
    TextBuffer *declaration = nullptr;
    if (Dbg_NewTextBuffer(&declaration, 128)) return 0;
    Dbg_SymbolDeclaration(ref, declaration);
    std::string item = std::string("-") + declaration->text;
    Dbg_FreeTextBuffer(declaration);
    ++p.count;
    constexpr size_t room = VntParameterTextSize - 1;
    if (p.text.size() + item.size() > room) {
        // Fills the text to exactly `room` characters, then overwrites the last three with dots.
        // If the room were 100 and 90 were used, a 20-character item would give 10 characters, and
        // places 98 to 100 would become "...". The cut item is still counted.
        p.text += item.substr(0, room - p.text.size());
        p.text.replace(p.text.size() - 3, 3, "...");
        p.full = true;
    } else {
        p.text += item;
    }
    return 0;
}

// Answers a malloc'd text that each_procedure frees after the receiver has run, or null when there
// is nothing to show. A null text can come with a count above 0 if the allocation fails.
char *parameter_text(Session &s, FrameRecord *frame, int32_t *out_count) {
    *out_count = 0;
    ScopeSymbol *procedure = nullptr;
    if (!frame || Dbg_FrameProcedure(s.current, frame, &procedure) || !procedure) return nullptr;
    SymbolRef ref{procedure, nullptr, 0};
    if (!Dbg_SymbolFromDwarf2(&ref)) return nullptr;
    ParameterText p;
    Dbg_ForEachVisibleSymbol(s.current, frame, add_parameter, &p);
    *out_count = p.count;
    if (p.count == 0) return nullptr;
    char *text = static_cast<char *>(std::malloc(p.text.size() + 1));
    if (text) std::memcpy(text, p.text.c_str(), p.text.size() + 1);
    return text;
}

int each_procedure(ProcessorState *, const FrameRecord *, SymbolRef *ref, int32_t kind, int, void *user) {
    auto &walk = *static_cast<ProcedureWalk *>(user);
    Session &s = *walk.s;
    if (kind != Sym_Procedure || !ref->symbol) return 0;
    const char *name = Dbg_SymbolName(ref);
    if (!name) return 0;
    // The filter sees the bare name before any listing is made, so a refused procedure costs no
    // further lookups.
    if (walk.filter && !walk.filter(name, walk.argument)) return 0;
    // Only the image and the name are given, so the listing may return several places for one
    // name; they all go to the receiver in a single call.
    SourcePosition at{Dbg_CurrentImage(s.toolbox), nullptr, name, 0, 0, 0};
    ProcedureListEntry *records = nullptr;
    FrameRecord **frames = nullptr;
    int count = 0;
    // A name that cannot be listed is passed over with 0, so that one failure does not end the
    // enumeration.
    if (Dbg_ListProcedures(s.current, &at, &records, &count, 0, &frames)) return 0;
    std::vector<VntProcedureEntry> entries;
    int32_t with_line = 0;
    for (int i = 0; i < count; ++i) {
        const ProcedureListEntry &r = records[i];
        if (!r.image) continue;
        VntProcedureEntry e{name, r.file, 0, r.line, r.statement, r.column, nullptr, 0};
        SourcePosition position{r.image, r.file, name, r.line, r.statement, r.column};
        // An entry whose position has no address is still reported, with address 0. Receivers must
        // test for that before setting a breakpoint there.
        if (Dbg_PositionToAddress(s.current, &position, &e.address)) e.address = 0;
        if (frames && frames[i]) e.parameters = parameter_text(s, frames[i], &e.parameter_count);
        if (e.line) ++with_line;
        entries.push_back(e);
    }
    int answer = 0;
    // The receiver is not called for an empty list. Its answer is passed up to the symbol walk,
    // while a missing receiver counts as 0.
    if (!entries.empty())
        answer = walk.receiver ? walk.receiver(int32_t(entries.size()), with_line, entries.data(), walk.argument) : 0;
    // The parameter texts and the records behind the file names live only until here, so a
    // receiver that wants to keep an entry must copy its strings.
    for (VntProcedureEntry &e : entries) std::free(e.parameters);
    Dbg_FreeProcedureList(s.current, records, frames, count);
    return answer;
}

int each_unit(void *argument, const char *, SymbolRef *ref, void *) {
    auto &walk = *static_cast<ProcedureWalk *>(argument);
    FrameRecord *frame = walk.frame.get();
    if (!frame || !ref || !ref->symbol) return 0;
    // Points the shared frame at the unit, so that the symbols visible from it are the unit's own.
    // A unit without a usable frame is skipped with 0.
    if (Dbg_FrameForProcedure(walk.s->current, ref, frame)) return 0;
    return Dbg_ForEachVisibleSymbol(walk.s->current, frame, each_procedure, &walk);
}

int32_t enumerate_procedures(VntProcedureReceiver receiver, VntProcedureFilter filter, void *argument) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        ProcedureWalk walk{&s, receiver, filter, argument, Frame(s.current)};
        // The image is looked up when the enumeration starts, and each_procedure asks again for
        // its own listing, so the current image must not change while a receiver runs.
        return Dbg_ForEachFileScope(&walk, Dbg_CurrentImage(s.toolbox), each_unit, nullptr);
    });
}

int32_t set_break_at_address(uint32_t address) {
    return shield(0, [&](Session &s) -> int32_t {
        // The address is resolved against the current processor, but the breakpoint is set through
        // the toolbox state. The three address services build the position in the same way, so
        // they all find the same breakpoint.
        const BreakPosition position = address_position(s, s.current, address);
        return Dbg_SetBreakPointAuto(s.toolbox, &position, 1, nullptr, nullptr, 0) == 0 ? 1 : 0;
    });
}

int32_t is_break_at_address(uint32_t address) {
    return shield(0, [&](Session &s) -> int32_t {
        const BreakPosition position = address_position(s, s.current, address);
        BreakPointPublic status{};
        // Only the code for a missing breakpoint answers 0; every other result, including a
        // different error, answers 1.
        return Dbg_BreakPointStatus(s.toolbox, &position, &status) == ErrMess_NoSuchBreakPoint ? 0 : 1;
    });
}

int32_t clear_break_at_address(uint32_t address) {
    return shield(0, [&](Session &s) -> int32_t {
        const BreakPosition position = address_position(s, s.current, address);
        // Answers 1 only if a breakpoint was really deleted, so an address without one gives 0.
        return Dbg_DeleteBreakPoint(s.toolbox, &position) == 0 ? 1 : 0;
    });
}

int32_t on_break_change(VntBreakListener listener) {
    return shield(0, [&](Session &s) -> int32_t {
        if (!listener) return 0;
        // The listener travels as a plain function pointer and must be cast back to its real type
        // before it is called.
        return Dbg_OnBreakChange(s.toolbox, reinterpret_cast<void (*)()>(listener), nullptr) == 0 ? 1 : 0;
    });
}

int32_t open_source(const char *file, uint32_t line, uint32_t statement, uint32_t column) {
    return shield(WErrMess_NotRestarted, [&](Session &s) -> int32_t {
        if (!file) return record(WErrMess_NoSource);
        // Statement and column are cut to 16 bits, so 65537 arrives as 1; the line is passed in
        // full.
        const int r = open_source_window(s, file, line, uint16_t(statement), uint16_t(column));
        // A source file newer than the image is returned to the caller but not recorded as the
        // last error, unlike the other failures.
        return r && r != WErrMess_FileNewerThanImage ? record(r) : r;
    });
}

int32_t value_category(int32_t *out_category, VntValue *value, VntProcessor *processor) {
    if (out_category) *out_category = VntCategory_Other;
    return shield(0, [&](Session &s) -> int32_t {
        ProcessorState *p = processor_of(s, processor);
        if (!value || !p) return 0;
        return category(p, descriptor(value), out_category);
    });
}

int32_t evaluate_expression(VntExpression *expression, VntValue **out) {
    if (out) *out = nullptr;
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        auto *tree = reinterpret_cast<ExprNode *>(expression);
        // The handle is looked up as a bare pointer before anything reads it. A tree may be
        // evaluated any number of times, and each success gives a new value that the caller must
        // free.
        if (!out || !live_expressions().count(tree)) return ErrMess_InternalInconsistency;
        ValueDescriptor *value = new_value();
        if (!value) return ErrMess_OutOfStore;
        const int r = Dbg_EvaluateTree(s.toolbox, scope(s), tree, value);
        if (r) {
            std::free(value);
            return r;
        }
        *out = handle(value);
        return 0;
    });
}

int32_t get_element(VntValue *value, VntValue **out, int32_t n) {
    if (out) *out = nullptr;
    return shield(0, [&](Session &s) -> int32_t {
        // Elements count from 1, so the first member or array element is n = 1, and 0 is refused.
        if (!value || !out || n < 1) return 0;
        ValueDescriptor *element = new_value();
        if (!element) return 0;
        const char *name = nullptr;
        if (Dbg_ElementValue(s.toolbox, descriptor(value), uint32_t(n), &name, element)) {
            std::free(element);
            return 0;
        }
        *out = handle(element);
        return 1;
    });
}

int32_t assign_expression(VntProcessor *processor, VntValue *value, const char *text) {
    return shield(0, [&](Session &s) -> int32_t {
        ProcessorState *p = processor_of(s, processor);
        if (!p || !value || !text) return 0;
        ValueDescriptor source{};
        // The text is evaluated completely before the store, so a bad expression leaves the target
        // untouched. Both steps use the chosen processor, while names are looked up in the
        // session's scope.
        if (Dbg_EvaluateString(p, scope(s), text, 0, &source)) return 0;
        return Dbg_StoreValue(p, descriptor(value), &source) == 0 ? 1 : 0;
    });
}

int32_t free_expression(VntExpression *expression) {
    auto *tree = reinterpret_cast<ExprNode *>(expression);
    // Erasing first makes a second call with the same handle do nothing. This runs outside the
    // shield, so trees can still be released when the layer is not running.
    if (live_expressions().erase(tree)) Dbg_FreeExpression(tree);
    return 0;
}

int32_t dereference(VntValue *value, int32_t *out_category, VntValue **out) {
    if (out) *out = nullptr;
    if (out_category) *out_category = VntCategory_Other;
    return shield(0, [&](Session &s) -> int32_t {
        if (!value || !out) return 0;
        ValueRecord fetched{};
        // Fetching the value first makes sure it can be read at all; the fetched words themselves
        // are not used.
        if (Dbg_FetchValue(s.toolbox, descriptor(value), &fetched)) return 0;
        ValueDescriptor *element = new_value();
        if (!element) return 0;
        const char *name = nullptr;
        int32_t c = VntCategory_Other;
        int32_t count = 0;
        // The first element of a pointer is what it points at. If it cannot be had, the count
        // stays 0 and the test below frees the element and answers 0; otherwise the answer is the
        // target's own element count.
        if (Dbg_ElementValue(s.toolbox, descriptor(value), 1, &name, element) == 0)
            count = category(s.toolbox, element, &c);
        if (count <= 0 || c == VntCategory_Other) {
            std::free(element);
            return 0;
        }
        if (out_category) *out_category = c;
        *out = handle(element);
        return count;
    });
}

// Needs neither session nor target, so it works outside the shield and before the layer is
// started.
int32_t check_format(const char *format) { return Dbg_CheckFormatString(format) == 0 ? 1 : 0; }

// KlpServices.

int32_t read_memory(void *buffer, uint32_t address, uint32_t count) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        // A null buffer is accepted only with a count of 0.
        if (!buffer && count) return ErrMess_InternalInconsistency;
        return Dbg_ReadBytes(s.toolbox, buffer, address, count, 1);
    });
}

int32_t write_memory(const void *buffer, uint32_t address, uint32_t count) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        if (!buffer && count) return ErrMess_InternalInconsistency;
        // The toolbox takes the address before the buffer here, the reverse of Dbg_ReadBytes.
        return Dbg_WriteBytes(s.toolbox, address, buffer, count, 1);
    });
}

// The caller's words as one argument block.
int32_t qev_info_2560(uintptr_t word1, uintptr_t word2, uintptr_t word3, uintptr_t word4) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        uintptr_t block[4] = {word1, word2, word3, word4};
        // Takes what the call writes as its result, which is then dropped; the caller learns only
        // the code.
        uintptr_t scratch = 0;
        return Dbg_QEVInfo(s.toolbox, 2560, block, &scratch);
    });
}

int32_t qev_info_2563(void *first, void *second) {
    return shield(ErrMess_InternalInconsistency,
                  [&](Session &s) -> int32_t { return Dbg_QEVInfo(s.toolbox, 2563, first, second); });
}

int32_t address_to_position(uint32_t address, VntSourcePosition *out) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        if (!out) return ErrMess_InternalInconsistency;
        // Starts zeroed because it is copied out even when the lookup fails, so the caller then
        // gets empty fields and not leftovers.
        SourcePosition at{};
        const int r = Dbg_AddressToPosition(s.current, address, &at);
        *out = VntSourcePosition{at.image, at.file, at.procedure, at.line, at.statement, at.column};
        return r;
    });
}

int32_t position_to_address(const VntSourcePosition *position, uint32_t *out) {
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        if (!position || !out) return ErrMess_InternalInconsistency;
        // The image pointer is cast back to the toolbox's record without a check, so it must be
        // one that address_to_position gave or null.
        const SourcePosition at{static_cast<ImageRecord *>(position->image), position->file, position->procedure,
                                position->line, position->statement, position->column};
        return Dbg_PositionToAddress(s.current, &at, out);
    });
}

int32_t open_disassembly(uint32_t address) {
    return shield(WErrMess_NotRestarted, [&](Session &s) -> int32_t { return open_disass_window(s, address); });
}

int32_t evaluate_word(const char *text, uint32_t *out) {
    if (out) *out = 0;
    return shield(ErrMess_InternalInconsistency, [&](Session &s) -> int32_t {
        if (!text || !out) return ErrMess_InternalInconsistency;
        FrameRecord *frame = scope(s);
        ExprNode *tree = nullptr;
        if (int r = Dbg_ParseExpression(s.toolbox, frame, text, nullptr, &tree, ExprFlag_Heap)) {
            Dbg_FreeExpression(tree);
            return r;
        }
        ValueDescriptor value{};
        int r = Dbg_EvaluateTree(s.toolbox, frame, tree, &value);
        // Freed before the result is tested, so success and failure both release the tree. It
        // never leaves this function and so is not entered in live_expressions.
        Dbg_FreeExpression(tree);
        if (r) return r;
        ValueRecord fetched{};
        if ((r = Dbg_FetchValue(s.toolbox, &value, &fetched))) return r;
        *out = fetched.value[0];
        return 0;
    });
}

int32_t go() {
    int32_t state = 0;
    // The resulting state is not passed on; the caller gets only the code of Vnt_Execute. The
    // layer's mark stays set for as long as that call lasts.
    return shield(WErrMess_NotRestarted, [&](Session &) -> int32_t { return Vnt_Execute(0, VntExec_Go, &state); });
}

int32_t step() {
    int32_t state = 0;
    return shield(WErrMess_NotRestarted, [&](Session &) -> int32_t { return Vnt_Execute(0, VntExec_Step, &state); });
}

int32_t show_source_unbuilt(uint32_t) { return WErrMess_NotImplemented; }

int32_t show_source_at_address(uint32_t address) {
    // Reads the pointer once, so the function tested is also the one called. No session is
    // required here, and the handler below does the shield's work of stopping exceptions.
    const VntShowSourceFn show = show_source;
    if (!show) return show_source_unbuilt(address);
    try {
        return show(address);
    } catch (...) {
        return WErrMess_NotImplemented;
    }
}

VntProcessor *toolbox_state() {
    Session *s = session();
    return s && s->running ? reinterpret_cast<VntProcessor *>(s->toolbox) : nullptr;
}

// Filled by position, so the order must match the fields of RukCppServices exactly. Entries with
// the same signature, such as the set, clear and ask functions, could be swapped without the
// compiler noticing.
const RukCppServices ruk_cpp_services = {
    parse_expression,   format_value,      enumerate_procedures, 1,
    set_break_at_address, open_source,     value_category,       evaluate_expression,
    get_element,        assign_expression, is_break_at_address,  clear_break_at_address,
    on_break_change,    free_expression,   dereference,          check_format,
};

const KlpServices klp_services = {
    read_memory,         qev_info_2560,     qev_info_2563,          set_break_at_address,
    clear_break_at_address, is_break_at_address, address_to_position, position_to_address,
    open_source,         open_disassembly,  evaluate_word,          on_break_change,
    write_memory,        go,                step,                   show_source_at_address,
    toolbox_state,
};

}  // namespace vnt_services

extern "C" {

// Both tables are constant and live as long as the program, so a caller may keep the pointer and
// must not free it.
const RukCppServices *Vnt_RukCppServices(void) { return &vnt_services::ruk_cpp_services; }
const KlpServices *Vnt_KlpServices(void) { return &vnt_services::klp_services; }
// Replaces any earlier function; passing null brings back the not-implemented answer.
void Vnt_SetShowSourceService(VntShowSourceFn show) { vnt_services::show_source = show; }

}  // extern "C"
