// Breakpoints and watchpoints set, edited and removed on the line the user
// selected in the active debugger window: Toggle Breakpoint (F9), Set or
// Edit Breakpoint, Delete All Breakpoints, Toggle Watchpoint (F11) and Set
// or Edit Watchpoint, and the two dialog routines the line views' double
// click uses too.  The points live in the window-content layer.
#pragma once
#include <cstdint>

#include "ruk/layer/vnt_records.h"

namespace zel::ruk {

class CMainFrame;
class LineView;

class PointCommands {
  public:
    explicit PointCommands(CMainFrame &frame);

    // 0 always: the layer's failures are reported here.
    int EditBreakpointDialog(const VntLineRef &position);
    int EditWatchpointDialog(VntWindow *record, int32_t line);

    void ToggleBreakpoint();
    void SetOrEditBreakpoint();
    void DeleteAllBreakpoints();
    void ToggleWatchpoint();
    void SetOrEditWatchpoint();

  private:
    // The content view of the active debugger window, or none.
    LineView *ActiveView() const;
    // The window position of the view's current line: false without one.
    bool SelectionPosition(LineView &view, VntLineRef &out) const;
    void Report(int code);
    CMainFrame &frame_;
};

}  // namespace zel::ruk
