// Breakpoints and watchpoints as the windows see them: the position of a
// window line, breakpoint groups (one per source file name, one for
// addresses) mirroring the toolbox's breakpoints, the
// status records of the view's breakpoint and watchpoint dialogs, and the
// entry points that set, clear and ask.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbg/image/contexts.h"
#include "ruk/layer/vnt.h"

// Where a window line puts a breakpoint: the position, the processor and
// the code address.
struct VntPositionRecord {
    BreakPosition position{};
    ProcessorState *processor = nullptr;
    uint32_t address = 0;
};

// One breakpoint of a group, newest first. Every breakpoint of a source
// group has an alias in the address group, so that disassembly windows
// mark it too; aliases are never counted or listed.
struct VntBreakEntry {
    int32_t line = 0;
    int32_t statement = 0;
    uint32_t address = 0;
    bool disabled = false;
    bool alias = false;
    VntPositionRecord position;
    VntBreakGroup *target_group = nullptr;  // an alias: the entry it stands for
    VntBreakEntry *target = nullptr;
};

// The breakpoints of one source file ("" for addresses).
struct VntBreakGroup {
    std::string file;
    std::vector<std::unique_ptr<VntBreakEntry>> entries;  // newest first
};

// What Vnt_BreakStatus answers. The line comes first as the window layer
// fills it; the file goes beside it, since the breakpoint dialog reads the
// position's file from the record as well.
struct VntBreakStatus {
    int32_t line;           // of the position; an address position: of its source, else 0
    const char *text;       // the position text; valid until the next call
    const char *condition;  // null: none
    int32_t count;
    int32_t count_left;
    uintptr_t spare;  // left as it was
    int32_t size;     // instruction size: 32, 16 or 0
    const char *file;  // the position's source file; null for an address without source
};

// What Vnt_WatchStatus answers.
struct VntWatchStatus {
    const char *expression;
    const char *target;  // the target value's text, or null
    const char *condition;
    int32_t count;
    int32_t count_left;
};

int Vnt_SetBreak(const VntLineRef *line, const VntTextSpan *position, int32_t count, const char *condition,
                 int32_t size);
int Vnt_BreakAtProc(const char *procedure);
int Vnt_ClearBreak(const VntLineRef *line, const VntTextSpan *position);
int Vnt_BreakStatus(const VntLineRef *line, const VntTextSpan *position, VntBreakStatus *out);
int Vnt_DeleteAllBreaks();
int Vnt_BreakCount(int32_t *out_count);
int Vnt_SetWatch(VntWindow *record, int32_t line, const VntTextSpan *text, const char *target, int32_t count,
                 const char *condition);
int Vnt_ClearWatch(VntWindow *record, int32_t line, const VntTextSpan *text);
int Vnt_WatchStatus(VntWindow *record, int32_t line, const VntTextSpan *text, VntWatchStatus *out);

// The breakpoint and watchpoint windows (kinds 14 and 15).
extern const VntWindowOps Vnt_BreakpointsOps;
extern const VntWindowOps Vnt_WatchpointsOps;
int Vnt_BreakpointsCreate(VntContent *content, int32_t argument, const char *title);
int Vnt_BreakpointsDestroy(VntContent *content);
int Vnt_WatchpointsCreate(VntContent *content, int32_t argument, const char *title);
int Vnt_WatchpointsDestroy(VntContent *content);

namespace vnt {
struct Session;

// Start-up: the lists, the listeners and the watch-lost hook.
void start_points(Session &s);
// The group of a file name ("" the address group); null when there is none
// and create is false.
VntBreakGroup *break_group(Session &s, const std::string &file, bool create);
// Counts the watchpoints again (after a load) and sets the windows' lengths.
void count_watchpoints(Session &s);
// The position text of a position.
std::string position_text(const BreakPosition &position);

}  // namespace vnt
