// The window-content layer's entry points (prefix Vnt_): start-up and
// shut-down against a target, window records opened, filled and closed,
// the processor table, debugger variables and the last error. The view
// calls them on its one thread; the layer calls the view back only through
// the WFE_ hooks (vnt_frontend.h).
//
// Entry convention of every call that works on the target or on a window
// record: 8202 while a target reset is pending (or the layer is not
// started), 8201 when a target reset unwound the call, and a non-zero
// answer kept as the last error for Vnt_LastError.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ruk/layer/vnt_errors.h"
#include "ruk/layer/vnt_frontend.h"
#include "ruk/layer/vnt_records.h"

namespace zel {
struct toolconf_table;
}  // namespace zel
struct QEVHostOSInterface;
struct QEVProcVec;

// What the view hands to Vnt_Initialise.
struct VntInitParams {
    zel::toolconf_table *config = nullptr;
    std::string argument_line;           // the program's arguments; used once, then cleared
    std::string corvex_name;             // a configuration to select; empty: none
    std::string corvex_version;          // "n", "n+" or "any"; empty: "any"
    const QEVProcVec *vector = nullptr;  // of the bound driver
};

// A caller's text area: {start, end (one past it), last character written,
// characters written}.
struct VntTextSpan {
    char *start;
    char *end;
    char *last;
    size_t length;
};

int Vnt_Initialise(VntInitParams *params, const QEVHostOSInterface *host);
int Vnt_Finalise(int keep_breakpoints);
int Vnt_RequestReset();

// Window records.
int Vnt_NewWindow(VntWindow *record);
int Vnt_CloseWindow(VntWindow *record);
int Vnt_FillBuffers(VntWindow *record, int32_t first, int32_t *count);
int Vnt_ScrollBuffers(VntWindow *record, int32_t from_top, int32_t n);
int Vnt_Indirect(VntWindow *record, int32_t line, int32_t kind, const VntTextSpan *text);
int Vnt_UpdateObject(VntWindow *record, int32_t line, const char *text, size_t length, int32_t refresh);
int Vnt_DisplaySource(VntWindow *record, int32_t line);
int Vnt_DisplayLocals(VntWindow *record, int32_t line);
int Vnt_FormatDisplay(VntWindow *record, intptr_t word1, intptr_t word2, intptr_t word3);
int Vnt_AsmAddrToLine(VntWindow *record, uint32_t address, int32_t *out_line);
int Vnt_AsmLineToAddr(VntWindow *record, int32_t line, uint32_t *out_address);
int Vnt_SourceLineToObjectLine(VntWindow *record, int32_t source_line, int32_t *out_line);
int Vnt_DisplayFormat(VntWindow *record, int32_t line, const char *format);
int Vnt_DeleteLine(VntWindow *record, int32_t line);
// Opens (2) or closes (1) the structure or array of a value line, or shows
// a union's next member (0).
int Vnt_Expand(VntWindow *record, int32_t line, int32_t action);
// The statement of a source window line that a column (from 1) falls in: 1
// unless the line holds several and the column is on a later one.
int Vnt_StatementAtColumn(VntWindow *record, int32_t line, int32_t column, int32_t *out_statement);

// Execution, image loading and the refresh of every window.
enum : int32_t { VntExec_Go = 0, VntExec_Step = 1, VntExec_StepIn = 2, VntExec_StepOut = 3 };
// Runs or steps the processor of a table entry; the out word receives the
// program state of the stop (1 breakpoint, 3 step done ...).
int Vnt_Execute(int32_t processor_index, int32_t kind, int32_t *out_state);
// Runs to a window line, with a temporary breakpoint removed on the stop.
int Vnt_ExecuteToLine(int32_t processor_index, const VntLineRef *line, int32_t *out_state);
// Loads an image (flags: call-graph profiling, symbols only).
int Vnt_LoadFileExt(const char *file_name, int call_graph, int symbols_only);
// The position line of a source or disassembly content (a reused source
// window scrolls to it).
int32_t Vnt_SourceObjectLine(VntContent *content);
// Refills every window after a load (forced: source files opened again)
// and after a stop.
int Vnt_RefreshAfterLoad(int forced);
int Vnt_RefreshAfterStop(ProcessorState *processor, int32_t program_state);
// Functions called with the reason (0 program state changed, 1 new image)
// before the windows hear of it; removed by the same pair.
typedef void (*VntStateHook)(void *argument, int32_t reason);
int Vnt_AddStateHook(VntStateHook hook, void *argument);
int Vnt_RemoveStateHook(VntStateHook hook, void *argument);
// The program state of the last stop, 0 before the first.
int32_t Vnt_LastProgramState();

// Source search paths, kept over image loads.
int Vnt_AddPath(const char *directory);
// The n-th directory (1-based); null past the end.
const char *Vnt_GetPath(int32_t n);
int Vnt_ClearPaths();

// Debugger variables and expressions.
int Vnt_SetCommandLine(const char *text);
int Vnt_SetVariable(const char *name, const char *value);
int Vnt_GetVariable(const char *name, char *buffer /* 256 bytes */);
int Vnt_EvaluateAddress(char *text, uint32_t *out_word);
int Vnt_AddrToSourceLine(uint32_t address, int32_t *out_line);

// Errors.
int Vnt_LastError(VntTextSpan *span);
const char *Vnt_ErrorText();

// The processor table and the target.
int Vnt_HasProcessorKind(int32_t kind);
ProcessorState *Vnt_NextProcessor(ProcessorState *processor);
ProcessorState *Vnt_WindowProcessor(VntWindow *record);
int32_t Vnt_WindowProcessorIndex(VntWindow *record);
int Vnt_SelectProcessor(int32_t kind);
uint32_t Vnt_Capabilities();
int Vnt_CheckMemoryMap(const char *path);
const char *Vnt_ImageDirectory();
ProcessorState *Vnt_ToolboxState();
int Vnt_Stop();

// Back to the state before the first start: the last error, the view's
// object and any session left running (test isolation).
void Vnt_ResetSingleInstanceState();
