#include "ruk/core/point_commands.h"

#include <cstdio>

#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/point_dialogs.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt_points.h"

namespace zel::ruk {

namespace {

constexpr int kNoBreakpoint = 8198;

std::string Long(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%li", value);
    return text;
}

// A count text read as C reads "%i": decimal, 0x hexadecimal or 0 octal.
int32_t ReadCount(const std::string &text) {
    int value = 0;
    if (std::sscanf(text.c_str(), "%i", &value) != 1) return 0;
    return value;
}

}  // namespace

PointCommands::PointCommands(CMainFrame &frame) : frame_(frame) {
    auto &h = frame_.handlers;
    h[ID_TOGGLE_BREAKPOINT] = [this](int) { ToggleBreakpoint(); };
    h[ID_SET_OR_EDIT_BREAKPOINT] = [this](int) { SetOrEditBreakpoint(); };
    h[ID_DELETE_ALL_BREAKPOINTS] = [this](int) { DeleteAllBreakpoints(); };
    h[ID_TOGGLE_WATCHPOINT] = [this](int) { ToggleWatchpoint(); };
    h[ID_SET_OR_EDIT_WATCHPOINT] = [this](int) { SetOrEditWatchpoint(); };
}

LineView *PointCommands::ActiveView() const {
    CMDIHelpWnd *w = frame_.active_window ? frame_.active_window() : nullptr;
    return w ? w->GetContentView() : nullptr;
}

bool PointCommands::SelectionPosition(LineView &view, VntLineRef &out) const {
    LineView &rv = view.RecordView();
    if (!rv.HasCurrentLine() || !rv.Record()) return false;
    out = rv.StatementRef();
    return true;
}

void PointCommands::Report(int code) { frame_.app.front_end.ReportWindowLayerError(code, "Debugger Error"); }

void PointCommands::ToggleBreakpoint() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    LineView *view = ActiveView();
    VntLineRef position{};
    if (!view || !SelectionPosition(*view, position)) return;
    VntBreakStatus status{};
    int code = 0;
    GuardedCall(app.ui, "Vnt_BreakStatus", __FILE__, __LINE__,
                [&] { code = Vnt_BreakStatus(&position, nullptr, &status); });
    if (code == kNoBreakpoint) {
        const int size = frame_.default_breakpoint_size;
        GuardedCall(app.ui, "Vnt_SetBreak", __FILE__, __LINE__,
                    [&] { code = Vnt_SetBreak(&position, nullptr, 1, nullptr, size); });
        if (code == 0) frame_.SetStatusText("Breakpoint set.");
    } else if (code != 0) {
        Report(code);
        view->InvalidateLine(-1);
        return;
    } else {
        GuardedCall(app.ui, "Vnt_ClearBreak", __FILE__, __LINE__,
                    [&] { code = Vnt_ClearBreak(&position, nullptr); });
        if (code == 0) frame_.SetStatusText("Breakpoint removed.");
    }
    if (code != 0) {
        Report(code);
        frame_.SetStatusText("Breakpoint error.");
    }
    view->InvalidateLine(-1);
}

void PointCommands::SetOrEditBreakpoint() {
    LineView *view = ActiveView();
    VntLineRef position{};
    if (!view || !SelectionPosition(*view, position)) return;
    if (int code = EditBreakpointDialog(position); code != 0) Report(code);
    view->InvalidateLine(-1);
}

int PointCommands::EditBreakpointDialog(const VntLineRef &position) {
    CVantorApp &app = frame_.app;
    VntBreakStatus status{};
    int code = 0;
    GuardedCall(app.ui, "Vnt_BreakStatus", __FILE__, __LINE__,
                [&] { code = Vnt_BreakStatus(&position, nullptr, &status); });
    CBreakpointDlg dlg(app.ui);
    dlg.help = [&app](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); };
    if (code == kNoBreakpoint) {
        status = VntBreakStatus{};
        status.count = 1;
        status.size = frame_.default_breakpoint_size;
        dlg.delete_enabled = 0;
    } else if (code != 0) {
        Report(code);
        return 0;
    } else {
        dlg.delete_enabled = 1;
    }
    dlg.location = status.text ? status.text : "";
    dlg.expression = status.condition ? status.condition : "";
    dlg.reached = Long(long(status.count) - long(status.count_left));
    dlg.count = Long(status.count);
    // The status carries the line and the file apart; an execution window has no file.
    dlg.file = status.file ? status.file : "Execution Window";
    dlg.size = status.size;
    if (app.ui.RunDialog(dlg) != gui::IDOK) return 0;
    if (dlg.delete_requested) {
        GuardedCall(app.ui, "Vnt_ClearBreak", __FILE__, __LINE__,
                    [&] { code = Vnt_ClearBreak(&position, nullptr); });
        if (code == 0) frame_.SetStatusText("Breakpoint removed.");
        else Report(code);
        return 0;
    }
    const int32_t count = ReadCount(dlg.count);
    const std::string condition = dlg.expression;
    const int size = dlg.size;
    GuardedCall(app.ui, "Vnt_SetBreak", __FILE__, __LINE__, [&] {
        code = Vnt_SetBreak(&position, nullptr, count, condition.empty() ? nullptr : condition.c_str(), size);
    });
    if (code == 0) frame_.SetStatusText("Breakpoint set.");
    else Report(code);
    if (dlg.set_as_default) frame_.default_breakpoint_size = size;
    return 0;
}

void PointCommands::DeleteAllBreakpoints() {
    CVantorApp &app = frame_.app;
    int code = 0;
    GuardedCall(app.ui, "Vnt_DeleteAllBreaks", __FILE__, __LINE__, [&] { code = Vnt_DeleteAllBreaks(); });
    if (code == 0) {
        frame_.SetStatusText("Breakpoint removed.");
    } else {
        Report(code);
        frame_.SetStatusText("Breakpoint error.");
    }
}

void PointCommands::ToggleWatchpoint() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    LineView *view = ActiveView();
    if (!view) return;
    LineView &rv = view->RecordView();
    VntWindow *record = rv.Record();
    if (!record || !rv.HasCurrentLine()) return;
    const int32_t line = rv.LayerLine();
    VntWatchStatus status{};
    int code = 0;
    GuardedCall(app.ui, "Vnt_WatchStatus", __FILE__, __LINE__,
                [&] { code = Vnt_WatchStatus(record, line, nullptr, &status); });
    if (code != 0) {
        GuardedCall(app.ui, "Vnt_SetWatch", __FILE__, __LINE__,
                    [&] { code = Vnt_SetWatch(record, line, nullptr, nullptr, 1, nullptr); });
        if (code != 0) {
            Report(code);
            view->InvalidateLine(-1);
            return;
        }
        frame_.SetStatusText("Watchpoint set.");
        if (frame_.windows && !frame_.windows->FindChildWindow("Watchpoints"))
            frame_.windows->OpenDebugWindow(WT_Watchpoints, "Watchpoints", false, 0, nullptr);
    } else {
        GuardedCall(app.ui, "Vnt_ClearWatch", __FILE__, __LINE__,
                    [&] { code = Vnt_ClearWatch(record, line, nullptr); });
        if (code != 0) {
            Report(code);
            view->InvalidateLine(-1);
            return;
        }
        frame_.SetStatusText("Watchpoint removed.");
    }
    view->InvalidateLine(-1);
}

void PointCommands::SetOrEditWatchpoint() {
    LineView *view = ActiveView();
    if (!view) return;
    LineView &rv = view->RecordView();
    if (!rv.Record() || !rv.HasCurrentLine()) return;
    if (int code = EditWatchpointDialog(rv.Record(), rv.LayerLine()); code != 0) Report(code);
    view->InvalidateLine(-1);
}

int PointCommands::EditWatchpointDialog(VntWindow *record, int32_t line) {
    CVantorApp &app = frame_.app;
    // The line's name: a two-pane window's from its left pane.
    std::string name;
    if (auto *holder = record ? static_cast<WindowHolder *>(record->owner) : nullptr; holder && holder->owner) {
        LineView &v = *holder->owner;
        LineView *names = v.document && v.document->left ? v.document->left : &v;
        // The layer's line within the lines the view holds.
        const int index = line - 1 - holder->page_base - holder->FirstFilledIndex();
        if (index >= 0 && size_t(index) < names->lines.size()) name = names->lines[size_t(index)];
    }
    VntWatchStatus status{};
    int code = 0;
    GuardedCall(app.ui, "Vnt_WatchStatus", __FILE__, __LINE__,
                [&] { code = Vnt_WatchStatus(record, line, nullptr, &status); });
    CWatchpointDlg dlg(app.ui);
    dlg.help = [&app](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); };
    if (code != 0) {
        status = VntWatchStatus{};
        status.count = 1;
        dlg.delete_enabled = 0;
    } else {
        dlg.delete_enabled = 1;
    }
    dlg.target = status.target ? status.target : "";
    dlg.expression = status.condition ? status.condition : "";
    dlg.reached = Long(long(status.count) - long(status.count_left));
    dlg.count = Long(status.count);
    dlg.item = status.expression && *status.expression ? status.expression : name;
    if (app.ui.RunDialog(dlg) != gui::IDOK) return 0;
    if (dlg.delete_requested) {
        GuardedCall(app.ui, "Vnt_ClearWatch", __FILE__, __LINE__,
                    [&] { code = Vnt_ClearWatch(record, line, nullptr); });
        if (code == 0) frame_.SetStatusText("Watchpoint removed.");
        else Report(code);
        return 0;
    }
    const int32_t count = dlg.count.empty() || dlg.count == "0" ? 1 : ReadCount(dlg.count);
    const std::string target = dlg.target, condition = dlg.expression;
    GuardedCall(app.ui, "Vnt_SetWatch", __FILE__, __LINE__, [&] {
        code = Vnt_SetWatch(record, line, nullptr, target.empty() ? nullptr : target.c_str(), count,
                            condition.empty() ? nullptr : condition.c_str());
    });
    if (code == 0) frame_.SetStatusText("Watchpoint set.");
    else Report(code);
    return 0;
}

}  // namespace zel::ruk
