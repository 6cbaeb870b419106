// The kind table and the default operations. The code and list kinds
// (source, disassembly, files, functions, low-level symbols, backtrace,
// paths) start from the default operations and are made on first use
// (vnt::code_kind); their rows here are never handed out.
#include "ruk/layer/vnt_points.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/layer/vnt_code.h"
#include "ruk/layer/vnt_ossia.h"

namespace {

// Lines count from 1, so a new view starts at the content's top. The window gets a copy of the
// line count, which doesn't follow later changes of the content by itself.
int attach_default(VntView *view) {
    view->first_line = 1;
    view->window->line_count = view->content->line_count;
    view->data.reset();
    return 0;
}

int detach_default(VntView *view) {
    view->data.reset();
    return 0;
}

// Operations a kind doesn't support answer with this code, 8208, so callers can call through the
// table without testing for null entries.
int indirect_default(VntView *, int32_t, int32_t) { return WErrMess_BadWindowType; }
int update_object_default(VntView *, int32_t, const char *, size_t, int32_t) { return WErrMess_BadWindowType; }
int expand_default(VntView *, int32_t, int32_t) { return WErrMess_BadWindowType; }
int fill_default(VntView *, int32_t, int32_t *) { return WErrMess_BadWindowType; }

int scroll_default(VntView *view, int32_t from_top, int32_t n) {
    if (from_top) view->first_line += n;
    return 0;
}

int line_default(VntView *, int32_t) { return WErrMess_BadWindowType; }
int format_default(VntView *, intptr_t, intptr_t, intptr_t) { return WErrMess_BadWindowType; }
int position_default(VntView *, const VntLineRef *, BreakPosition *, VntBreakGroup **) {
    return WErrMess_BadWindowType;
}
int value_default(VntView *, int32_t, ValueDescriptor *, char *, size_t) { return WErrMess_BadWindowType; }
int source_line_default(VntView *, int32_t, int32_t *) { return WErrMess_BadWindowType; }
int line_format_default(VntView *, int32_t, const char *) { return WErrMess_BadWindowType; }
// Returns 0 where its neighbours refuse: value_changed stops its walk at the first error, so a
// refusal here would keep later views from hearing of a change.
int values_changed_default(VntView *, const VntValueChange *) { return 0; }
int addr_to_line_default(VntView *, uint32_t, int32_t *) { return WErrMess_BadWindowType; }
int line_to_addr_default(VntView *, int32_t, uint32_t *) { return WErrMess_BadWindowType; }

// The placeholder kind has no lines.
int fill_none(VntView *, int32_t, int32_t *count) {
    // The count is set to 0 as well as returning the error, so a caller that reads it finds no
    // lines. A null count is allowed.
    if (count) *count = 0;
    return WErrMess_BadWindowType;
}

// Filled by position, so the order must match the fields of VntWindowOps. Several entries share a
// signature, as line_default's three uses show, and the compiler wouldn't notice two of those
// swapped.
constexpr VntWindowOps default_ops{
    attach_default,         detach_default,       indirect_default,     update_object_default, expand_default,
    fill_default,           scroll_default,       line_default,         line_default,          format_default,
    position_default,       value_default,        source_line_default,  line_default,          line_format_default,
    values_changed_default, addr_to_line_default, line_to_addr_default,
};

// A copy of the defaults with one entry replaced by name, so it follows changes to default_ops.
constexpr VntWindowOps none_ops = [] {
    VntWindowOps ops = default_ops;
    ops.FillLines = fill_none;
    return ops;
}();

// Create for the rows that code_kind stands in for: should such a row be used after all, no
// content is made from it.
int unsupported_create(VntContent *, int32_t, const char *) { return WErrMess_BadWindowType; }
int length_default(VntContent *, int32_t) { return WErrMess_BadWindowType; }
int item_default(VntContent *, const char *, size_t) { return WErrMess_BadWindowType; }

// Short names to keep the table's rows readable; each is a constant function pointer.
constexpr auto defaults = Vnt_DefaultCreate;
constexpr auto unbuilt = unsupported_create;
constexpr auto destroy = Vnt_DefaultDestroy;
constexpr auto nothing = Vnt_StateNothing;
constexpr auto update = Vnt_StateUpdate;

// By WindowType: name, Create, Destroy, StateChanged, SetLength, AddItem,
// RemoveItem, kept over a new image, operations.
const VntWindowKind kinds[WT_Max] = {
    {nullptr, defaults, destroy, nothing, length_default, item_default, item_default, 0, &none_ops},
    {nullptr, defaults, destroy, nothing, length_default, item_default, item_default, 0, &none_ops},
    {nullptr, unbuilt, destroy, nothing, length_default, item_default, item_default, 1, &default_ops},
    {nullptr, Vnt_SymbolListCreate, destroy, Vnt_SymbolListStateChanged, length_default, item_default, item_default,
     0, &Vnt_SymbolListOps},
    {"Globals", Vnt_SymbolListCreate, destroy, Vnt_SymbolListStateChanged, length_default, item_default, item_default,
     0, &Vnt_SymbolListOps},
    {nullptr, defaults, destroy, update, Vnt_VariableSetLength, item_default, item_default, 0, &Vnt_VariableOps},
    {"Backtrace", unbuilt, destroy, nothing, length_default, item_default, item_default, 1, &default_ops},
    {nullptr, Vnt_MemoryCreate, destroy, update, length_default, item_default, item_default, 1, &Vnt_MemoryOps},
    {"Registers", Vnt_CPURegsCreate, destroy, update, length_default, item_default, item_default, 1, &Vnt_CPURegsOps},
    {nullptr, defaults, destroy, update, length_default, item_default, item_default, 1, &Vnt_CoProRegsOps},
    {nullptr, defaults, destroy, update, length_default, item_default, item_default, 1, &Vnt_CoProRegsOps},
    {"Files", unbuilt, destroy, nothing, length_default, item_default, item_default, 0, &default_ops},
    {"Functions", unbuilt, destroy, nothing, length_default, item_default, item_default, 0, &default_ops},
    {"Low Level Symbols", unbuilt, destroy, nothing, length_default, item_default, item_default, 0, &default_ops},
    {"Breakpoints", Vnt_BreakpointsCreate, Vnt_BreakpointsDestroy, update, length_default, item_default, item_default,
     1, &Vnt_BreakpointsOps},
    {"Watchpoints", Vnt_WatchpointsCreate, Vnt_WatchpointsDestroy, nothing, length_default, item_default,
     item_default, 1, &Vnt_WatchpointsOps},
    {nullptr, unbuilt, destroy, update, length_default, item_default, item_default, 1, &default_ops},
    {nullptr, Vnt_ExpressionCreate, destroy, Vnt_ExpressionStateChanged, length_default, Vnt_ExpressionAddItem,
     Vnt_ExpressionRemoveItem, 0, &Vnt_ExpressionOps},
    {"Internals", Vnt_SymbolListCreate, destroy, update, length_default, item_default, item_default, 1,
     &Vnt_SymbolListOps},
    {"Paths", unbuilt, destroy, nothing, length_default, item_default, item_default, 1, &default_ops},
    {"Ossia Regs", Vnt_OssiaCreate, destroy, update, length_default, item_default, item_default, 1, &Vnt_OssiaOps},
};

}  // namespace

// The defaults for other files to start from. The initialiser is a constant, so the value is in
// place before any start-up code that copies it.
const VntWindowOps Vnt_DefaultOps = default_ops;

// code_kind is asked first, so its kinds take precedence over the rows of the table. Otherwise the
// type is the row number, and a negative type or one from WT_Max up gives null.
const VntWindowKind *Vnt_WindowKind(int32_t type) {
    if (const VntWindowKind *own = vnt::code_kind(type)) return own;
    return type >= 0 && type < WT_Max ? &kinds[type] : nullptr;
}

// Leaves an empty content: no lines and no data. The argument and the name are ignored, so a kind
// that needs them has its own Create.
int Vnt_DefaultCreate(VntContent *content, int32_t, const char *) {
    content->line_count = 0;
    content->data.reset();
    return 0;
}

// Lets go of the content's data only; the content itself is left to the caller.
int Vnt_DefaultDestroy(VntContent *content) {
    content->data.reset();
    return 0;
}

int Vnt_StateNothing(VntContent *, int32_t) { return 0; }

// Redraws each view of the content in full, after a stop and a load alike, as the state argument
// is ignored. An error doesn't end the walk: results 0, 8194, 8208 update three views and return
// 8194.
int Vnt_StateUpdate(VntContent *content, int32_t) {
    int first = 0;
    for (VntView *view = content->views, *next; view; view = next) {
        // Taken before the update, which may close this view and unlink it.
        next = view->next;
        // A view without an update function counts as done.
        int r = view->update ? view->update(view->window, 0, 0) : 0;
        if (r && !first) first = r;
    }
    return first;
}
