// The main frame's execution control (Go, the steps, run to cursor, Stop
// with its reset question, the clock) and its image loading (the load
// flags, the restart rule, the recent lists, the breakpoint at main).
#include <cstring>
#include <filesystem>

#include "dbg/image/images.h"
#include "dbg/run/execution.h"
#include "dbg/run/memory_map.h"
#include "dbg/run/profile.h"
#include "dbg/target/dbg_errors.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_points.h"

namespace zel::ruk {

namespace {

constexpr int kRunTimer = 10;
constexpr const char *kImageFilter = "PYB Image (*.pyb)|*.pyb|All Files (*.*)|*.*||";

// "Name (*.x)|*.x|...||" as the file choice's filter pairs.
std::vector<std::pair<std::string, std::string>> FilterPairs(const std::string &filter) {
    // Each round takes a name and a pattern, and cuts the name at " (". kImageFilter gives {"PYB
    // Image", "*.pyb"} and {"All Files", "*.*"}; the second bar of the closing "||" then stands
    // where a name should begin and ends the loop. A name without a complete pattern is dropped.
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at < filter.size()) {
        size_t bar = filter.find('|', at);
        if (bar == std::string::npos || bar == at) break;
        size_t bar2 = filter.find('|', bar + 1);
        if (bar2 == std::string::npos) break;
        std::string name = filter.substr(at, bar - at);
        size_t paren = name.find(" (");
        if (paren != std::string::npos) name.resize(paren);
        out.emplace_back(name, filter.substr(bar + 1, bar2 - bar - 1));
        at = bar2 + 1;
    }
    return out;
}

}  // namespace

// --- execution -----------------------------------------------------------------

void CMainFrame::Execute(int kind) {
    stop_text.clear();
    LineViewPort *port = processor_context == 1 ? app.ossia_execution_view : app.execution_view;
    VntLineRef position{};
    // Kind -1 runs to the view's current line. Without a line view, a current line or a record
    // there is no destination, and the return comes before the busy flag and the timer are
    // touched, so nothing needs undoing.
    if (kind == -1) {
        auto *view = dynamic_cast<LineView *>(port);
        if (!view || !view->HasCurrentLine() || !view->Record()) return;
        position = view->StatementRef();
    }
    app.busy = 1;
    SetStatusText("Executing");
    if (window.refresh_commands) window.refresh_commands();
    // Both flags describe one run and are cleared before it starts. StopExecution sets the first
    // and OnTimer the second while the layer call is still in progress.
    stop_requested = 0;
    refreshed_during_run = 0;
    if (run.run_timer) run.run_timer(true);
    if (run.enable_clock_dialogs) run.enable_clock_dialogs(false);

    int code = 0;
    int32_t state = 0;
    const int context = processor_context;
    bool ok = GuardedCall(app.ui, "Vnt_Execute", __FILE__, __LINE__, [&] {
        code = kind == -1 ? Vnt_ExecuteToLine(context, &position, &state) : Vnt_Execute(context, kind, &state);
    });
    // A fault abandons the callback before code is assigned, so it would still be 0 and pass for
    // success; 8200 sends it down the failure path.
    if (!ok) code = 8200;

    // The timer, the busy flag and the clock dialogs are put back before the result is examined,
    // so the early returns below need no clean-up of their own.
    if (run.run_timer) run.run_timer(false);
    app.busy = 0;
    if (run.enable_clock_dialogs) run.enable_clock_dialogs(true);
    if (app.front_end.restart_request) {
        app.RestartTarget();
        return;
    }
    // OnTimer refreshed the commands while busy was set, so their state has to be worked out again
    // now that it is 0.
    if (refreshed_during_run && window.refresh_commands) window.refresh_commands();
    if (code != 0) {
        // The program is stopped: the status says why the run failed.
        const std::string failure = app.front_end.WindowLayerErrorText();
        SetStatusText(failure);
        if (window.refresh_commands) window.refresh_commands();
        app.front_end.ShowErrorBox(failure, "Debugger Error");
        return;
    }
    // Must come before the state is judged, because it fills stop_text, which the error box below
    // shows. States 1 to 5 and 7 count as ordinary stops and are passed on to the listeners; 0 or
    // 6, for example, brings up the box instead.
    ShowStopText(state);
    if ((state >= 1 && state <= 5) || state == 7) {
        if (run.ruk_cpp_stopped) run.ruk_cpp_stopped();
        if (run.notify_extensions_stopped) run.notify_extensions_stopped();
    } else {
        app.front_end.ShowErrorBox(stop_text, "Debugger Error");
    }
    UpdateSystemClock(0);
    if (window.refresh_commands) window.refresh_commands();
}

void CMainFrame::ShowStopText(int32_t state) {
    char text[256];
    std::memset(text, 0, sizeof text);
    // One byte less than the array is offered, so the last one stays free for the terminator. With
    // no toolbox state the text stays empty and the status line is blanked.
    TextBuffer buffer{text, sizeof text - 1, 0, nullptr, 0};
    GuardedCall(app.ui, "Dbg_ProgramStateToChars", __FILE__, __LINE__, [&] {
        if (ProcessorState *s = Vnt_ToolboxState()) Dbg_ProgramStateToChars(s, state, &buffer);
    });
    text[sizeof text - 1] = 0;
    stop_text = text;
    while (!stop_text.empty() && (stop_text.back() == '\n' || stop_text.back() == '\r')) stop_text.pop_back();
    SetStatusText(stop_text);
}

void CMainFrame::AfterCommands(uint32_t stops_before) {
    if (app.front_end.restart_request) {
        // The restart may close the command window: it waits until idle.
        app.restart_posted = true;
        return;
    }
    // A restarted layer counts from 0 again.
    const uint32_t stops = Vnt_StopCount();
    // Shows a stop only if the commands caused one. Going from 4 to 5 updates the status; going
    // from 4 to 0 means the layer was restarted and there is no stop to describe.
    if (stops != stops_before && stops != 0) ShowStopText(Vnt_LastProgramState());
}

void CMainFrame::OnTimer(int id) {
    if (id != kRunTimer) return;
    if (window.refresh_commands) window.refresh_commands();
    // Tells Execute that the commands were last refreshed in the middle of a run.
    refreshed_during_run = 1;
}

void CMainFrame::OnStop() {
    app.ui.SetWaitCursor(true);
    StopExecution();
    if (window.refresh_commands) window.refresh_commands();
    app.ui.SetWaitCursor(false);
}

void CMainFrame::StopExecution() {
    // A stop was already asked for during this run, so a further request offers a reset instead.
    // Execute clears the flag at the start of the next run.
    if (stop_requested) {
        if (app.ui.MessageBox("Unable to stop target - do you wish to reset?", "Target not responding",
                              gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
            return;
        app.ShowStatus("Restarting Debugger . . .", "Restarting", false);
        app.ReconnectTarget(1, app.current_image);
        app.CloseStatus();
        return;
    }
    // The driver is told before it is asked about an SWI and before the layer is called.
    app.drivers.QevDriverSetStopping(1);
    stop_requested = 1;
    // While the driver is processing an SWI, the layer is not called and busy stays set. The
    // request remains recorded, so a second Stop leads to the reset question.
    if (app.settings.connection != 0 && app.drivers.QevDriverIsProcessingSWI()) return;
    GuardedCall(app.ui, "Vnt_Stop", __FILE__, __LINE__, [] { Vnt_Stop(); });
    app.busy = 0;
}

void CMainFrame::UpdateSystemClock(int reset) {
    uint32_t low = 0, high = 0;
    GuardedCall(app.ui, "Dbg_QEVInfo", __FILE__, __LINE__, [&] {
        if (ProcessorState *s = Vnt_ToolboxState()) Dbg_QEVInfo(s, 12, &low, &high);
    });
    clock_words = {low, high};
    // The target's clock units per cycle, from the connection; 0 counts as 1.
    cycle_divisor = app.clock_state == 0 ? 1 : int(app.clock_state);
    // The high word counts whole units of 1000000000 and the low word supplies the rest: high 2
    // and low 5 give 2000000005. The 64-bit factor keeps the product from being cut to 32 bits.
    // Without a toolbox state both words are 0.
    clock_count = uint64_t(high) * 1000000000ull + uint64_t(low % 1000000000u);
    if (run.show_clock) run.show_clock(clock_count, reset);
}

// --- image loading ---------------------------------------------------------------

int CMainFrame::IgnoreUnknownMain(int code) {
    // These three codes become a warning in the status line and a result of 0, so the callers of
    // LoadImageFile show no error box for them. Other codes pass through unchanged.
    if (code == 4122 || code == 4124 || code == 4125) {
        SetStatusText("Warning! Unknown Name : Main");
        return 0;
    }
    return code;
}

// Gives 0 when the load succeeded or its failure was already shown here, 8202 when a restart
// failed, and otherwise a code the caller has to report. A call made while busy is ignored and
// also gives 0. An empty path skips the load itself but still goes through the closing steps.
int CMainFrame::LoadImageFile(const std::string &given, const std::string &arguments, int flags) {
    if (app.busy) return 0;
    // Kept as the file opened now: the recent list outlives the current folder.
    std::string path =
        given.empty() || given[0] == '/' ? given : std::filesystem::absolute(given).lexically_normal().string();
    app.loading = 1;
    if (run.hide_variable_properties) run.hide_variable_properties();
    if (!(flags & kLoadNoStatus)) app.ShowStatus("Loading File . . .", "Loading", false);
    app.drivers.QevDriverZeroProgressValues();

    // kLoadNeverRestart outweighs both reasons for a restart. Without it, the target is restarted
    // when the caller asks for it, or when the present image came through the driver and there is
    // a new path to load.
    if (!(flags & kLoadNeverRestart) && ((flags & kLoadRestartFirst) || (app.image_by_driver && !path.empty()))) {
        // A failed restart has closed the frame: nothing of it may be touched.
        if (!app.ReconnectTarget(0, path)) return 8202;
        // After the restart there is no profile to stop before the load or to start again after
        // it.
        profiling_enabled = 0;
    }
    // 127 characters pass and 128 do not. The path is emptied instead of returning, so that the
    // loading flag and the status box are still cleared below, and the result stays 0 because the
    // user has already seen the reason.
    if (path.size() > 127) {
        app.ui.MessageBox("The ZEL Debugger does not currently support paths of greater than 127 characters.",
                          "File Open Failure", gui::MB_OK | gui::MB_ICONEXCLAMATION);
        path.clear();
    }
    int pending = 0;
    if (!path.empty()) {
        if (profiling_enabled) {
            int r = 0;
            GuardedCall(app.ui, "Dbg_ProfileStop", __FILE__, __LINE__, [&] {
                if (ProcessorState *s = Vnt_ToolboxState()) r = Dbg_ProfileStop(s);
            });
            if (r != 0) app.front_end.ReportToolboxError(r, "Debugger Error");
        }
        app.ui.SetWaitCursor(true);
        SetStatusText("Loading...");
        if (window.activate_execution_window) window.activate_execution_window(0);
        SelectProcessorContext(0);
        // The search paths are collected under the outgoing image before they are cleared; the
        // other order would save an empty list. Loading the same path again keeps them.
        if (path != app.current_image) {
            CollectRecentPaths(app.settings, app.current_image, [](int n) {
                const char *p = Vnt_GetPath(n);
                return std::string(p ? p : "");
            });
            GuardedCall(app.ui, "Vnt_ClearPaths", __FILE__, __LINE__, [] { Vnt_ClearPaths(); });
        }
        int code = 0;
        // While this is set, a nested LoadImageFile returns at once. The flag and the depth count
        // are both put back before the result or a pending restart is dealt with.
        app.busy = 1;
        app.handler_depth++;
        bool ok = GuardedCall(app.ui, "Vnt_LoadFileExt", __FILE__, __LINE__, [&] {
            code = Vnt_LoadFileExt(path.c_str(), call_graph_profiling, app.symbols_only ? 1 : 0);
        });
        app.handler_depth--;
        app.busy = 0;
        if (!ok) code = 8200;
        if (app.front_end.restart_request || app.restart_posted) {
            // A comms failure during the load: the restart runs now, after
            // the load's own frames have gone.
            app.restart_posted = false;
            int r = app.RestartTarget();
            app.ui.SetWaitCursor(false);
            app.loading = 0;
            return r ? 0 : 8202;
        }
        bool loaded = code == 0;
        if (code != 0) {
            call_graph_profiling = 0;
            SetStatusText("");
            if (code == 4099) RemoveRecentImage(app.settings, path);
            // These two codes are reported here, yet the image counts as loaded and the steps
            // below run. Other failures are left in pending for the caller to show.
            if (code == 4126 || code == 8203) {
                app.front_end.ReportWindowLayerError(code, "Debugger Error");
                loaded = true;
            } else {
                pending = code;
            }
        }
        if (loaded) {
            // The windows were refused their fills while busy: they take
            // the new image now.
            GuardedCall(app.ui, "Vnt_RefreshAfterLoad", __FILE__, __LINE__, [] { Vnt_RefreshAfterLoad(1); });
            GuardedCall(app.ui, "Vnt_SetCommandLine", __FILE__, __LINE__,
                        [&] { pending = Vnt_SetCommandLine(arguments.c_str()); });
            if (run.retitle_documents) run.retitle_documents(path);
            app.ReopenWindows(0);
            if (run.clear_interleave) run.clear_interleave();
            if (!app.keep_console && run.clear_console) run.clear_console();
            app.keep_console = false;
            last_load_was_flash = 0;
            SetStatusText("File Loaded");
            UpdateSystemClock(1);
            // If "main" is refused, "@main" is tried, and only the last answer counts: 4122
            // followed by 0 leaves no error. If both are unknown, IgnoreUnknownMain turns the code
            // into a warning.
            if ((flags & kLoadBreakAtMain) && !app.options.no_main_break) {
                int r = 0;
                GuardedCall(app.ui, "Vnt_BreakAtProc", __FILE__, __LINE__, [&] {
                    r = Vnt_BreakAtProc("main");
                    if (r != 0) r = Vnt_BreakAtProc("@main");
                });
                pending = r;
            }
            pending = IgnoreUnknownMain(pending);
            if (!(flags & kLoadNotCurrent)) {
                // The outgoing image's name is needed for its arguments and paths, so
                // current_image must not change until the recent lists have been brought up to
                // date.
                const std::string before = app.current_image;
                if (flags & kLoadRecent) {
                    SetRecentArgs(app.settings, before, arguments);
                    PromoteRecentPaths(app.settings, before);
                    app.settings.recent.Add(path);
                    image_loaded_once = 1;
                }
                app.current_image = path;
                app.current_args = arguments;
                if (run.retitle_documents) run.retitle_documents(path);
            }
        }
        app.ui.SetWaitCursor(false);
    }
    if (profiling_enabled) {
        int r = 0;
        GuardedCall(app.ui, "Dbg_ProfileStart", __FILE__, __LINE__, [&] {
            if (ProcessorState *s = Vnt_ToolboxState()) r = Dbg_ProfileStart(s, uint32_t(profile_interval));
        });
        if (r != 0) {
            app.front_end.ReportToolboxError(r, "Debugger Error");
            // A profile that did not start must not be stopped by the next load.
            profiling_enabled = 0;
        }
    }
    app.loading = 0;
    if (!(flags & kLoadNoStatus)) app.CloseStatus();
    // These closing steps also run after a failed load, and path is empty here if it was refused
    // for its length.
    if (run.ruk_cpp_loaded) run.ruk_cpp_loaded(path);
    if (run.notify_extensions_stopped) run.notify_extensions_stopped();
    if (window.refresh_commands) window.refresh_commands();
    return pending;
}

void CMainFrame::OnLoadImage() {
    FileFieldsDialog d = MakeOpenFileDialog(app.current_image, kImageFilter);
    app.symbols_only = false;
    // The arguments in use go into slot 0 of the recent arguments and are also what the dialog
    // starts with.
    app.settings.recent_args[0] = app.current_args;
    d.arguments = app.current_args;
    if (!choose_file_fields) {
        NotImplemented(ID_LOAD_IMAGE);
        return;
    }
    if (!choose_file_fields(d)) return;
    int r = LoadImageFile(d.path, d.arguments, kLoadRecent | kLoadBreakAtMain);
    if (r != 0) app.front_end.ReportWindowLayerError(r, "Debugger Error");
}

void CMainFrame::OnLoadSymbols() {
    gui::FileChoice c;
    c.open = true;
    c.caption = "Open";
    c.filters = FilterPairs(kImageFilter);
    std::optional<std::string> chosen = app.ui.ChooseFile(c);
    app.symbols_only = true;
    if (!chosen) return;
    // Symbols are loaded without arguments and without restarting the target. kLoadRecent is
    // absent, so the recent lists stay as they are, though the file still becomes the current
    // image.
    int r = LoadImageFile(*chosen, "", kLoadBreakAtMain | kLoadNeverRestart);
    if (r != 0) app.front_end.ReportWindowLayerError(r, "Debugger Error");
}

void CMainFrame::ReloadImage() {
    if (last_load_was_flash) {
        if (run.flash_download) run.flash_download();
        else NotImplemented(ID_RELOAD_CURRENT_IMAGE);
        return;
    }
    // The name comes from the toolbox's own image record, not from current_image. If any link in
    // that chain is null the name stays empty and nothing is reloaded.
    std::string name;
    GuardedCall(app.ui, "Dbg_CurrentImage", __FILE__, __LINE__, [&] {
        ProcessorState *s = Vnt_ToolboxState();
        ImageRecord *image = s ? Dbg_CurrentImage(s) : nullptr;
        ImageDescription *d = image ? Dbg_ImageDescription(image) : nullptr;
        if (d && d->name) name = d->name;
    });
    if (name.empty()) return;
    int r = LoadImageFile(name, app.current_args, kLoadBreakAtMain);
    if (r != 0) app.front_end.ReportWindowLayerError(r, "Debugger Error");
}

void CMainFrame::AddRecentPaths(const std::string &entry) {
    size_t at = 0;
    // Each directory ends with a semicolon: "/a;;/b;" adds /a and /b and skips the empty piece.
    // The loop's own step moves past the semicolon, so the continue cannot stall it. A refused
    // directory is reported and the rest are still tried.
    for (size_t semi; (semi = entry.find(';', at)) != std::string::npos; at = semi + 1) {
        std::string dir = entry.substr(at, semi - at);
        if (dir.empty()) continue;
        int r = 0;
        GuardedCall(app.ui, "Vnt_AddPath", __FILE__, __LINE__, [&] { r = Vnt_AddPath(dir.c_str()); });
        if (r != 0) app.front_end.ReportWindowLayerError(r, "Debugger Error");
    }
}

int CMainFrame::OpenRecentImage(int id) {
    int n = id - gui::ID_FILE_MRU_FILE1;
    // The command counts as handled even when its entry is out of range or empty.
    if (n < 0 || n >= RecentList::kSize || app.settings.recent[n].empty()) return 1;
    const std::string kept = app.current_image;
    // Stored before the arguments are read below, so that picking entry 0 uses those in force now.
    app.settings.recent_args[0] = app.current_args;
    // Path and arguments are copies because LoadImageFile changes the recent lists while it is
    // still using them.
    const std::string path = app.settings.recent[n];
    const std::string args = app.settings.recent_args[size_t(n)];
    if (run.change_directory) run.change_directory(path);
    int r = LoadImageFile(path, args, kLoadRecent | kLoadBreakAtMain);
    if (r != 0) app.front_end.ReportWindowLayerError(r, "Debugger Error");
    // Loading a different image cleared the search paths, so they are filled again from the first
    // recent entry. If the current image did not change, for example after a failed load, nothing
    // is added.
    if (app.current_image != kept) AddRecentPaths(app.settings.recent_paths[0]);
    return 1;
}

void CMainFrame::OnSetCommandLineArgs() {
    std::string text = app.current_args;
    if (!input_text) {
        NotImplemented(ID_SET_COMMAND_LINE_ARGS);
        return;
    }
    if (!input_text("Command Line Arguments", "Please enter command line arguments for the debuggee:", text)) return;
    int r = 0;
    GuardedCall(app.ui, "Vnt_SetCommandLine", __FILE__, __LINE__, [&] { r = Vnt_SetCommandLine(text.c_str()); });
    // The new text is kept only if the layer did not refuse it; after an error the old arguments
    // remain for the next reload.
    if (r != 0) app.front_end.ReportWindowLayerError(r, "Debugger Error");
    else app.current_args = text;
}

// --- the file dialogs' models ------------------------------------------------------

FileFieldsDialog MakeOpenFileDialog(const std::string &initial, const std::string &filter) {
    FileFieldsDialog d;
    d.kind = FileFieldsDialog::Arguments;
    d.choice.open = true;
    d.choice.caption = "Load Image";
    d.choice.file_name = initial;
    d.choice.filters = FilterPairs(filter);
    d.help_topic = 23;
    return d;
}

bool CheckGetFileAddress(FileFieldsDialog &d, const AddressParser &parse) {
    uint32_t value = d.address;
    bool has = false;
    if (parse(d.address_text, value, has)) {
        d.valid = 1;
        // Text that parses without yielding an address is still valid and leaves the dialog's
        // earlier address in place.
        if (has) d.address = value;
        return true;
    }
    d.valid = 0;
    return false;
}

bool CheckPutFileAddresses(FileFieldsDialog &d, gui::UiServices &ui, const AddressParser &parse) {
    d.valid = 0;
    // Working copies, so the dialog's range changes only when both texts parse and are in order.
    // From 0x8000 to 0x8000 is refused, to 0x8001 is accepted.
    uint32_t from = d.from, to = d.to;
    bool has_from = false, has_to = false;
    if (!parse(d.from_text, from, has_from)) return false;
    if (!parse(d.to_text, to, has_to)) return false;
    if (from < to) {
        d.from = from;
        d.to = to;
        d.valid = 1;
        return true;
    }
    ui.MessageBox("Address 'From' must be less than 'To'", "Debugger Error", gui::MB_OK | gui::MB_ICONSTOP);
    return false;
}

FileFieldsDialog MakeGetFileDialog(gui::UiServices &, AddressParser parse) {
    FileFieldsDialog d;
    d.kind = FileFieldsDialog::GetFile;
    d.choice.caption = "Get file";
    d.choice.open = true;  // the file is read: it must exist
    d.help_topic = 28;
    // The parser is captured by value because the check runs after this function has returned.
    d.check = [parse](FileFieldsDialog &self) { return CheckGetFileAddress(self, parse); };
    return d;
}

FileFieldsDialog MakePutFileDialog(gui::UiServices &ui, AddressParser parse) {
    FileFieldsDialog d;
    d.kind = FileFieldsDialog::PutFile;
    d.choice.caption = "Put file";
    d.choice.open = false;  // the file is written: a new one may be named
    d.help_topic = 29;
    // Here ui is held by reference for the error box, so it must outlive the dialog.
    d.check = [&ui, parse](FileFieldsDialog &self) { return CheckPutFileAddresses(self, ui, parse); };
    return d;
}

void OpenFileNameDialog::OnBrowse(gui::UiServices &ui) {
    gui::FileChoice c;
    c.open = true;
    c.caption = "Open";
    c.file_name = "*.*";
    c.filters = FilterPairs(kImageFilter);
    std::optional<std::string> chosen = ui.ChooseFile(c);
    if (!chosen) return;
    // Only the name is kept: "/work/demo.pyb" becomes "demo.pyb". A cancelled choice has already
    // returned and left file_name alone.
    size_t slash = chosen->find_last_of('/');
    file_name = slash == std::string::npos ? *chosen : chosen->substr(slash + 1);
}

}  // namespace zel::ruk
