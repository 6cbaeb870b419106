// The records the window debugger's view and the window-content layer
// share: the window kinds, the window record the view allocates and the
// layer fills, its two line buffers and its marked lines; and the layer's
// own nodes behind each record: one content per shown object, one view per
// window, and the kind table with each kind's operations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ProcessorState;
struct BreakPosition;
struct ValueDescriptor;
struct VntContent;
struct VntView;
struct VntBreakGroup;

// The window kinds; the value indexes the kind table.
enum WindowType : int32_t {
    WT_None = 0,
    WT_Execution = 1,
    WT_Source = 2,
    WT_Locals = 3,
    WT_Globals = 4,
    WT_Variable = 5,
    WT_Backtrace = 6,
    WT_Memory = 7,
    WT_CPURegs = 8,
    WT_CoProRegs = 9,
    WT_CoProRegs_Raw = 10,
    WT_FileNames = 11,
    WT_Functions = 12,
    WT_LLSyms = 13,
    WT_Breakpoints = 14,
    WT_Watchpoints = 15,
    WT_Disass = 16,
    WT_Expression = 17,
    WT_DebuggerInternals = 18,
    WT_Paths = 19,
    WT_OSARegs = 20,
    WT_Max = 21,
};

// Processor kinds of the processor table and of execution windows.
enum : int32_t { VntProc_Main = 0, VntProc_Ossia = 1, VntProc_Other = 2 };

// One column of a window's lines: whole lines one after the other, each
// ended by a newline. `last` points at the newline of the last line, null
// while the buffer is empty. A value line that begins with '%' and a digit
// carries the digit as its display attribute (1 = highlighted).
struct VntLineBuffer {
    char *start = nullptr;
    char *end = nullptr;  // one past the storage
    char *last = nullptr;
    size_t longest = 0;
};

// Appends a line of n characters and its newline, or nothing at all
// (8193) when they do not fit.
int Vnt_AppendLine(VntLineBuffer *buffer, const char *text, size_t n);
int Vnt_AppendLine(VntLineBuffer *buffer, const std::string &text);
// Empties the buffer before a fill.
void Vnt_EmptyBuffer(VntLineBuffer *buffer);

// Mark states.
enum : int32_t {
    VntMark_Current = 0,        // the current execution position
    VntMark_Break = 1,          // a breakpoint of the window's processor
    VntMark_DisabledBreak = 2,  // a disabled breakpoint
    VntMark_OtherBreak = 3,     // a breakpoint of another processor
};

// One marked line of a window; a window's list is sorted by line, then
// sub-line (the index of an interleaved instruction below a source line, 0
// for the source line itself).
struct VntMark {
    VntMark *next = nullptr;
    int32_t state = 0;
    int32_t line = 0;
    int32_t sub_line = 0;
    uintptr_t spare = 0;
};

// The window record: allocated and freed by the view, the first argument of
// every per-window Vnt_ call. The layer owns the title from the opening on;
// the view owns the buffers' storage.
struct VntWindow {
    std::string title;
    WindowType kind = WT_None;
    int32_t argument = 0;           // handed to the kind's Create
    int32_t processor_index = -1;   // into the processor table; -1 the current processor
    int32_t processor_kind = 0;     // of an execution window
    VntContent *content = nullptr;  // may be named by the view; else the layer makes one
    VntView *view = nullptr;
    void *owner = nullptr;      // the view's own window object
    VntLineBuffer names;        // left column; storage may be absent
    VntLineBuffer values;       // right column
    int32_t filled = 0;         // lines in the buffers after the last fill
    int32_t first_filled = -1;  // content line of the first of them
    int32_t line_count = -1;    // of the content as this window shows it
    int32_t display_mode = 0;   // the view's; the memory window's unit
    VntMark *marks = nullptr;
};

// A line of a window: the record, the line and the sub-line.
struct VntLineRef {
    VntWindow *window;
    int32_t line;
    int32_t sub_line;
};

// A change of target state that the views may show (kind 0 integer
// register, 1 memory, 2 coprocessor register).
struct VntValueChange {
    int32_t kind;
    uintptr_t word;
    uint32_t address_or_mode;  // memory: the address; registers: the mode or coprocessor
    uint32_t length_or_index;  // memory: the length; registers: the register (15 the pc)
};

// What a kind keeps for a content and a view for its window; each kind
// derives its own.
struct VntKindData {
    virtual ~VntKindData() = default;
};
struct VntViewData {
    virtual ~VntViewData() = default;
};

typedef int (*VntUpdateFn)(VntWindow *record, int32_t line, int32_t show);
typedef int (*VntMarkFn)(VntWindow *record);

// The operations called on a view, in slot order; each answers a layer or
// toolbox code.
struct VntWindowOps {
    int (*AttachView)(VntView *view);
    int (*DetachView)(VntView *view);
    int (*Indirect)(VntView *view, int32_t line, int32_t kind);
    int (*UpdateObject)(VntView *view, int32_t line, const char *text, size_t length, int32_t refresh);
    int (*Expand)(VntView *view, int32_t line, int32_t action);
    int (*FillLines)(VntView *view, int32_t first, int32_t *count);
    int (*Scroll)(VntView *view, int32_t from_top, int32_t n);
    int (*DisplaySource)(VntView *view, int32_t line);
    int (*DisplayLocals)(VntView *view, int32_t line);
    int (*FormatDisplay)(VntView *view, intptr_t word1, intptr_t word2, intptr_t word3);
    int (*LinePosition)(VntView *view, const VntLineRef *line, BreakPosition *out, VntBreakGroup **out_group);
    int (*LineValue)(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity);
    int (*SourceLineToObjectLine)(VntView *view, int32_t source_line, int32_t *out_line);
    int (*DeleteLine)(VntView *view, int32_t line);
    int (*SetLineFormat)(VntView *view, int32_t line, const char *format);
    int (*ValuesChanged)(VntView *view, const VntValueChange *change);
    int (*AddrToLine)(VntView *view, uint32_t address, int32_t *out_line);
    int (*LineToAddr)(VntView *view, int32_t line, uint32_t *out_address);
};

// One kind of window.
struct VntWindowKind {
    const char *name;  // default title, or null
    int (*Create)(VntContent *content, int32_t argument, const char *title);
    int (*Destroy)(VntContent *content);
    int (*StateChanged)(VntContent *content, int32_t reason);  // 0 program state, 1 new image
    int (*SetLength)(VntContent *content, int32_t n);
    int (*AddItem)(VntContent *content, const char *text, size_t length);
    int (*RemoveItem)(VntContent *content, const char *text, size_t length);
    int keep_on_new_image;  // 1: the windows stay open over a new image
    const VntWindowOps *ops;
};

// The layer's node for one window.
struct VntView {
    VntView *next = nullptr;  // of the same content
    VntWindow *window = nullptr;
    VntContent *content = nullptr;
    const VntWindowOps *ops = nullptr;
    int32_t first_line = 1;  // content line shown as window line 1 at the last fill
    int busy = 0;            // set while this view writes into the target
    VntUpdateFn update = nullptr;
    VntMarkFn mark = nullptr;
    std::unique_ptr<VntViewData> data;
};

// The layer's node for one shown object, shared by every window showing it.
struct VntContent {
    VntContent *next = nullptr;
    VntView *views = nullptr;
    const VntWindowKind *kind = nullptr;
    ProcessorState *processor = nullptr;  // null: the current processor
    int32_t line_count = 0;
    std::string title;  // empty: none
    std::unique_ptr<VntKindData> data;
};

// The kind record of a window type; null outside 0 to 20.
const VntWindowKind *Vnt_WindowKind(int32_t type);
// The default operations, and the defaults of the kind operations.
extern const VntWindowOps Vnt_DefaultOps;
int Vnt_DefaultCreate(VntContent *content, int32_t argument, const char *title);
int Vnt_DefaultDestroy(VntContent *content);
int Vnt_StateNothing(VntContent *content, int32_t reason);
int Vnt_StateUpdate(VntContent *content, int32_t reason);
