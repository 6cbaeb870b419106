// Bringing the target up, taking it down and bringing it up again: the
// standard windows, the start-up loop with its Retry / Configure / Quit
// box, the connection itself, the stop, the restart after a comms failure
// and the reconnection after the configuration changed.
#include <strings.h>

#include <cstdio>

#include "dbg/run/memory_map.h"
#include "dbg/target/config_data.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/host.h"
#include "ruk/core/message_box.h"
#include "ruk/layer/vnt.h"
#include "runtime/toolconf.h"

namespace zel::ruk {

// StartTarget opens the standard windows and repeats ConnectTarget until it succeeds or the user
// gives up. ConnectTarget copies the settings into the store, binds, starts and loads the driver,
// then starts the window layer, attaches the execution windows and runs the script command. A
// failed attempt leaves its remains for StartTarget's loop to clear, with layer_started telling
// whether there is a layer to finalise. StopTarget and RestartTarget go the other way: placements
// are remembered, interpreter and layer are finalised, the converter is freed, and last the
// documents are closed. ReconnectTarget joins a stop to a new start, and RequestRestart puts a
// restart off while a handler is running.
int CVantorApp::progress_read = -1;
int CVantorApp::progress_written = -1;

namespace {

// WZsd_Initialise takes this as a plain function, so it finds the front end through the static
// current pointer; with no front end the text is dropped and 0 returned.
int InterpreterOutput(void *window, const char *text) {
    return RukFrontEnd::current ? RukFrontEnd::current->CommandWindowOutput(window, text) : 0;
}

bool Readable(const std::string &path) {
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// The index is the bank number handed to open_registers_window, so the order matters and the size
// must match the loop in ReopenWindows. Banks 6 to 11 are opened with an empty name.
const char *const kBankNames[12] = {"User", "Fiq", "Irq", "Svc", "Abort", "Undef", "", "", "", "", "", ""};
const char *const kOssiaGroupNames[5] = {"", "Registers", "Reorder Buffer", "Output FIFO", "Special Registers"};

// The range tests depend on the numeric order of the WT_ values: a new kind placed between
// WT_Source and WT_Variable, or between WT_Disass and WT_DebuggerInternals, becomes two-pane
// without a change here.
bool IsTwoPaneKind(int kind) {
    return (kind >= WT_Source && kind <= WT_Variable) || kind == WT_Memory || kind == WT_CoProRegs ||
           kind == WT_CoProRegs_Raw || kind == WT_LLSyms || kind == WT_Breakpoints ||
           (kind >= WT_Disass && kind <= WT_DebuggerInternals);
}

}  // namespace

// --- the standard windows -------------------------------------------------------

namespace {

// Both fields are pointers to members, so one table serves any application object: kept is applied
// to its settings and view to the application itself.
struct Standard {
    WindowSettings RukSettings::*kept;
    LineViewPort *CVantorApp::*view;
    bool two_pane;
};

Standard StandardOf(StandardWindow w) {
    switch (w) {
    case StandardWindow::QevLog: return {&RukSettings::qev_log, &CVantorApp::qev_log_view, false};
    case StandardWindow::Console: return {&RukSettings::console, &CVantorApp::console_view, false};
    case StandardWindow::Command: return {&RukSettings::command, &CVantorApp::command_view, false};
    case StandardWindow::Execution: return {&RukSettings::execute, &CVantorApp::execution_view, true};
    case StandardWindow::OssiaExecution:
        return {&RukSettings::ossia_execute, &CVantorApp::ossia_execution_view, true};
    }
    // A value outside the enumeration gets the console's entry, so callers can apply the member
    // pointers without a test.
    return {&RukSettings::console, &CVantorApp::console_view, false};
}

}  // namespace

// Builds the request from the kept settings and records the new view in the application's own
// member. The callers copy the result into front_end where it needs one. Without a create_window
// seam it returns null and leaves the member as it was.
static LineViewPort *OpenStandard(CVantorApp &app, StandardWindow w) {
    if (!app.seams.create_window) return nullptr;
    Standard st = StandardOf(w);
    WindowSettings &kept = app.settings.*st.kept;
    auto [W, H] = app.seams.main_client_size ? app.seams.main_client_size() : std::pair<int, int>{800, 600};
    StandardWindowInfo info = StandardWindowOf(w);
    WindowRequest request;
    request.which = w;
    request.title = info.title;
    request.rect = WindowRectFor(w, kept, W, H);
    request.closable = info.closable;
    request.creation_kind = info.creation_kind;
    request.show_state = kept.placement.show;
    // The kept show state is overridden while no Ossia processor is known, whatever the last
    // session stored.
    if (w == StandardWindow::OssiaExecution && !app.ossia_present) request.show_state = 0;
    request.two_pane = st.two_pane;
    request.extra = kept.extra;
    request.hidden = w == StandardWindow::QevLog;
    // These processor numbers are the ones ConnectTarget later passes to NewDebugWindow for the
    // same two windows; the pairs must stay in step.
    if (w == StandardWindow::Execution) request.processor = 0;
    if (w == StandardWindow::OssiaExecution) request.processor = 1;
    LineViewPort *view = app.seams.create_window(request);
    app.*st.view = view;
    return view;
}

// The view is held twice, in qev_log_view and in front_end. CloseStandardDocuments has to clear
// both, or the front end would keep a pointer to a closed window.
int CVantorApp::OpenQevLogWindow() {
    LineViewPort *view = OpenStandard(*this, StandardWindow::QevLog);
    front_end.qev_log = view;
    return view ? 1 : 0;
}

int CVantorApp::OpenConsoleWindow() {
    LineViewPort *view = OpenStandard(*this, StandardWindow::Console);
    front_end.console = view;
    return view ? 1 : 0;
}

int CVantorApp::OpenCommandWindow() {
    LineViewPort *view = OpenStandard(*this, StandardWindow::Command);
    front_end.command = view;
    if (!view) return 0;
    view->Append("ZELsd Command Interface\nDebug: ");
    return 1;
}

int CVantorApp::OpenExecutionWindow() {
    LineViewPort *view = OpenStandard(*this, StandardWindow::Execution);
    front_end.execution = view;
    return view ? 1 : 0;
}

// The loop in StartTarget keeps the windows between attempts, so a view from an earlier attempt is
// used again instead of a second one being opened.
int CVantorApp::OpenOssiaExecutionWindow() {
    if (!ossia_execution_view) OpenStandard(*this, StandardWindow::OssiaExecution);
    return ossia_execution_view ? 1 : 0;
}

int CVantorApp::CreateStandardWindows() {
    host_document = true;
    // The chain stops at the first window that cannot be made. The Ossia window is not part of it,
    // because only a started layer can tell whether that processor exists.
    return OpenQevLogWindow() && OpenConsoleWindow() && OpenCommandWindow() && OpenExecutionWindow();
}

// Closes the standard documents; the execution window's only when the
// layer did not close it itself.
static void CloseStandardDocuments(CVantorApp &app, bool layer_finalised) {
    // The view is taken by reference, so the application's own member becomes null even when there
    // is no close_window seam.
    auto close = [&app](LineViewPort *&view) {
        if (view && app.seams.close_window) app.seams.close_window(view);
        view = nullptr;
    };
    close(app.qev_log_view);
    close(app.console_view);
    close(app.command_view);
    if (!layer_finalised) close(app.execution_view);
    app.execution_view = nullptr;
    if (!layer_finalised) close(app.ossia_execution_view);
    app.ossia_execution_view = nullptr;
    app.front_end.qev_log = app.front_end.console = app.front_end.command = app.front_end.execution = nullptr;
    app.host_document = false;
}

// Has to run while the windows still exist, which is why StopTarget and RestartTarget call it
// before they close anything.
void CVantorApp::RememberStandardWindows() {
    auto keep = [this](LineViewPort *view, WindowSettings &entry, bool minimise_hidden) {
        if (!view || !seams.window_placement) return;
        Placement p = entry.placement;
        bool visible = seams.window_placement(view, p);
        // The show state kept here becomes the next request's show_state. A hidden execution
        // window therefore comes back minimised, while the other standard windows stay hidden.
        if (!visible) p.show = minimise_hidden ? gui::WindowPlacement::SW_SHOWMINIMIZED : gui::WindowPlacement::SW_HIDE;
        p.length = kPlacementLength;
        entry.placement = p;
    };
    keep(command_view, settings.command, false);
    keep(console_view, settings.console, false);
    keep(qev_log_view, settings.qev_log, false);
    keep(execution_view, settings.execute, true);
    if (ossia_present) keep(ossia_execution_view, settings.ossia_execute, false);
    if (seams.remember_open_windows) seams.remember_open_windows();
}

// An empty title means that the kind is not reopened on this pass. WT_Memory has a title only when
// at_start is set; WT_Locals only when it is 0 and an image is loaded.
std::string CVantorApp::ReopenTitle(int kind, int at_start) const {
    if (at_start) {
        if (kind == WT_Backtrace || kind == WT_Memory || kind == WT_Breakpoints || kind == WT_Watchpoints ||
            kind == WT_Disass || kind == WT_DebuggerInternals)
            return WindowTitleForKind(kind);
    } else if (!current_image.empty() && (kind == WT_Locals || kind == WT_Globals || kind == WT_FileNames ||
                                          kind == WT_Functions || kind == WT_LLSyms || kind == WT_Paths)) {
        return WindowTitleForKind(kind);
    }
    return "";
}

void CVantorApp::ReopenWindows(int at_start) {
    for (int kind = 0; kind < WT_Max; ++kind) {
        WindowSettings &entry = settings.kinds[kind];
        if (!entry.open_at_exit) continue;
        std::string title = ReopenTitle(kind, at_start);
        // Skipping before open_at_exit is cleared keeps the mark for a later pass: a WT_Locals
        // window marked open is passed over by ReopenWindows(1) and can still be opened by
        // ReopenWindows(0).
        if (title.empty()) continue;
        uint32_t address = 0;
        if (kind == WT_Memory || kind == WT_Disass) {
            // The title and the address argument must name the same place, so change both
            // together.
            title += "0x8000";
            address = 0x8000;
        }
        // The mark is used up before the window is opened, so another pass does not open a second
        // one.
        entry.open_at_exit = 0;
        if (seams.open_debug_window) seams.open_debug_window(kind, title, IsTwoPaneKind(kind), address);
    }
    for (int i = 0; i < 12; ++i) {
        if (!settings.banks[i].open_at_exit) continue;
        settings.banks[i].open_at_exit = 0;
        if (seams.open_registers_window) seams.open_registers_window(kBankNames[i], i);
    }
    // Without an Ossia processor the group marks are left set, ready for a session that has one.
    if (!ossia_present) return;
    for (int i = 0; i < 5; ++i) {
        if (!settings.ossia_groups[i].open_at_exit) continue;
        settings.ossia_groups[i].open_at_exit = 0;
        if (seams.open_ossia_regs_window) seams.open_ossia_regs_window(kOssiaGroupNames[i], i);
    }
}

// --- progress ------------------------------------------------------------------------

void CVantorApp::DriverProgressHook(DriverProgress *progress) {
    if (!progress) return;
    auto *app = reinterpret_cast<CVantorApp *>(progress->context);
    // The driver may report often, so the status line is rewritten only when a count changes. The
    // statics start at -1, so a first report of 0 and 0 is still shown.
    if (int(progress->read) == progress_read && int(progress->written) == progress_written) return;
    char text[64];
    std::snprintf(text, sizeof text, "Reading %d, Writing %d", int(progress->read), int(progress->written));
    if (app) app->SetStatusMessage(text);
    progress_read = int(progress->read);
    progress_written = int(progress->written);
}

void CVantorApp::RegisterProgressHook() {
    // The hooks receive this object's address as their context, so the application must outlive
    // their registration.
    drivers.QevDriverSetProgressFunc(DriverProgressHook, reinterpret_cast<uintptr_t>(this));
    // While the program runs the driver gives the windows their turn, so
    // that Stop, the timer and a request to end are served.
    drivers.QevDriverRegisterYield(
        [](uintptr_t context) {
            PollMessages(10);
            // A request to end stops every run, also one a command file starts after it.
            if (reinterpret_cast<CVantorApp *>(context)->end_requested) Vnt_Stop();
        },
        reinterpret_cast<uintptr_t>(this));
}

// --- start, connect, stop, restart ----------------------------------------------------

static std::string CurrentDriverName(const CVantorApp &app) {
    const auto &list = app.settings.drivers;
    int i = app.settings.connection;
    // The connection is an index into the driver list; with two drivers, 2 or -1 gives an empty
    // name instead of reading outside the list.
    return i >= 0 && size_t(i) < list.size() ? list[i] : std::string();
}

// Returns 1 once connected, and 0 when a standard window could not be made or the user chose to
// quit. Each turn of the loop calls ConnectTarget afresh, so changed settings take effect on the
// next attempt.
int CVantorApp::StartTarget(const std::string &image) {
    if (!CreateStandardWindows()) return 0;
    while (!ConnectTarget(image)) {
        // What the failed start left of the layer goes before its driver can.
        if (layer_started) {
            GuardedCall(ui, "WZsd_Finalise", __FILE__, __LINE__, [] { WZsd_Finalise(); });
            GuardedCall(ui, "Vnt_Finalise", __FILE__, __LINE__, [] { Vnt_Finalise(1); });
            layer_started = false;
        }
        drivers.FreeConverter(drivers.connection);
        CloseStatus();
        char text[1024];
        if (image.empty())
            std::snprintf(text, sizeof text, "The Debugger failed to initialise QEV target \"%s\"\n\n",
                          CurrentDriverName(*this).c_str());
        else
            std::snprintf(text, sizeof text,
                          "The Debugger failed to initialise QEV target \"%s\" with image: \n\"%s\"\n\n",
                          CurrentDriverName(*this).c_str(), image.c_str());
        CMessageDlg box(ui.Metrics(), "Initialise Error", text, gui::MB_ICONEXCLAMATION, 3,
                        {"Retry", "Configure", "Quit Debugger"});
        int answer = box.DoModal(ui);
        // Closed without a button, or not shown at all: as Quit.
        if (answer != 1 && answer != 2) return 0;
        // The sheet's result is not looked at: after Configure the loop tries again even if the
        // sheet was cancelled.
        if (answer == 2 && seams.run_configuration_sheet) seams.run_configuration_sheet(0);
        ShowStatus("Starting . . .", "RUK", false);
    }
    if (seams.focus_main_frame) seams.focus_main_frame();
    // Only kinds that need no image are opened here; see ReopenTitle.
    ReopenWindows(1);
    front_end.restart_request = 0;
    if (seams.show_ossia_tools) seams.show_ossia_tools(ossia_present);
    target_connected = true;
    return 1;
}

// The keys the driver and the toolbox read, from the settings.
static void PutConnectionKeys(CVantorApp &app) {
    toolconf_table *t = app.store;
    const RukSettings &s = app.settings;
    auto text = [t](const char *name, const std::string &value) { toolconf_replace_string(t, name, value.c_str()); };
    auto number = [t](const char *name, unsigned long value) { toolconf_replace(t, name, 1, value); };
    auto boolean = [t](const char *name, bool value) { toolconf_replace(t, name, 3, value ? 1 : 0); };
    // Any other endian value writes nothing, so BYTESEX keeps what the store already holds. The
    // empty names below are skipped in the same way.
    if (s.endian == 0) text("BYTESEX", "LITTLE");
    else if (s.endian == 1) text("BYTESEX", "BIG");
    number("MEMORYSIZE", unsigned(s.memory_size));
    number("SERIALLINESPEED", unsigned(s.serial_speed));
    number("SERIALPORT", unsigned(s.serial_port));
    if (!s.processor_name.empty()) text("PROCESSOR", s.processor_name);
    if (!s.driver_name.empty()) text("DRIVER", s.driver_name);
    number("PARALLELLINESPEED", unsigned(s.parallel_speed));
    number("PARALLELPORT", unsigned(s.parallel_port));
    number("QEVTYPE", 0);
    if (s.processor_clock != 0) number("CPUSPEED", unsigned(s.processor_clock));
    boolean("FPE", s.fpe != 0);
    boolean("HEARTBEAT", s.heartbeat != 0);
    if (!s.config_to_load.empty()) text("CONFIGTOLOAD", s.config_to_load);
    if (!s.ethernet_target.empty()) text("ETHERNETTARGET", s.ethernet_target);
    // Two settings share the flags word: a value of 2 stores RESET as 0 and LLSYMSNEEDPREFIX as 1,
    // and 3 stores both as 1.
    boolean("RESET", (s.flags & 1) != 0);
    boolean("LLSYMSNEEDPREFIX", (s.flags & 2) != 0);
    boolean("ZPCSFPENABLED", app.options.zpcsfp == 1);
}

// The memory map: checked, and named in the store, or dropped.
static void PutMemoryMap(CVantorApp &app, const std::string &image) {
    RukSettings &s = app.settings;
    if (s.map_type == 0) return;  // the key stays as the configuration file set it
    auto remove = [&app] { toolconf_define(app.store, "MEMCONFIGTOLOAD", nullptr, 1); };
    if (s.default_map.empty()) return remove();
    const std::string path = app.map_folder + s.default_map;
    if (Readable(path)) {
        // Only a map of type 2 with no image skips the check; its path still goes into the store.
        // A map of type 1 is checked with or without an image.
        if (!image.empty() || s.map_type != 2) {
            int code = 0;
            GuardedCall(app.ui, "Vnt_CheckMemoryMap", __FILE__, __LINE__,
                        [&] { code = Vnt_CheckMemoryMap(path.c_str()); });
            if (code != 0) {
                app.ui.MessageBox("Invalid Memory Map File\n\"" + path + "\"", "Initialise Error",
                                  gui::MB_OK | gui::MB_ICONEXCLAMATION);
                // Clearing the name sends the code below to remove(), and clearing the type makes
                // the next attempt return at the top, so Retry does not show the same box again.
                s.default_map.clear();
                s.map_type = 0;
            }
        }
        if (!s.default_map.empty()) toolconf_replace_string(app.store, "MEMCONFIGTOLOAD", path.c_str());
        else remove();
        return;
    }
    // An unreadable map of type 1 is reported and deselected. One of type 2 is dropped from the
    // store without a message and stays selected, so a later image can still use it.
    if (s.map_type == 1) {
        app.ui.MessageBox("Could not open Memory Map File\n\"" + s.default_map + "\"", "Initialise Error",
                          gui::MB_OK | gui::MB_ICONEXCLAMATION);
        s.default_map.clear();
        s.map_type = 0;
    }
    remove();
}

// Returns 0 at the first step that fails and undoes nothing itself. The steps build on each other:
// the store is filled before the driver is bound, and the driver is running and loaded before the
// layer starts.
int CVantorApp::ConnectTarget(const std::string &image) {
    // Starts from fresh parameters, so nothing of a failed attempt is carried into the next one.
    init_params = VntInitParams();
    init_params.config = store;
    PutConnectionKeys(*this);
    const std::string driver = CurrentDriverName(*this);

    if (seams.set_status_pane) {
        if (strcasecmp(driver.c_str(), "Tandem") == 0) {
            const char *server = toolconf_lookup(store, "Tandem_Server_Location");
            const char *name = toolconf_lookup(store, "Tandem_Driver0_Name");
            char text[512];
            std::snprintf(text, sizeof text, "%s : Tap%d, %s", server ? server : "",
                          int(toolconf_get_int(store, "Tandem_Tap0_Position", 0)), name ? name : "");
            seams.set_status_pane(text);
        } else {
            seams.set_status_pane(options.session);
        }
    }
    PutMemoryMap(*this, image);

    int bound = drivers.BindQevDriver(driver, kConnectionSlot, store);
    // A result of -1 ends the attempt without a box from here, while 0 shows one.
    if (bound == -1) return 0;
    if (bound == 0) {
        ui.MessageBox("The QEV Driver \"" + driver +
                          "\" could not be bound to the debugger, check that the file is on the path.",
                      "Driver Bind Failure", gui::MB_OK | gui::MB_ICONSTOP);
        return 0;
    }
    // Taken only after binding and before InitialiseWindowLayer, which receives it through
    // init_params.
    init_params.vector = drivers.connection.vector;
    // Takes back the stopping mark that StopTarget or RestartTarget may have set for the previous
    // connection.
    drivers.QevDriverSetStopping(0);
    RegisterProgressHook();
    void *window = seams.main_window_handle ? seams.main_window_handle() : nullptr;
    if (drivers.QevDriverInitialise(window, store) == 0) {
        ui.MessageBox("The QEV Driver \"" + driver + "\" refused to start up. Check hardware connections.",
                      "Initialise Failure", gui::MB_OK | gui::MB_ICONSTOP);
        return 0;
    }
    int symbols = options.symbols_only ? 1 : 0;
    if (drivers.QevDriverDownload(image, symbols) == 0) {
        const std::string first = settings.drivers.empty() ? std::string() : settings.drivers[0];
        ui.MessageBox("The QEV Driver \"" + driver + "\" was unable to download the debug monitor or image. " + first +
                          " will now be selected. Check hardware connections and try again. ",
                      "Download Failure", gui::MB_OK | gui::MB_ICONSTOP);
        // Makes good what the box announces: the next attempt, which reads the connection again,
        // uses the first driver in the list.
        settings.connection = 0;
        return 0;
    }
    symbols_only = symbols != 0;
    image_by_driver = symbols != 0;

    int code = front_end.InitialiseWindowLayer(&init_params);
    // Set before the code is examined, so a layer that failed to initialise is finalised by
    // StartTarget as well.
    layer_started = true;
    // The layer needs a holder for its record even when there is no execution view.
    WindowHolder *holder = execution_view ? &execution_view->Holder() : &execution_holder_fallback;
    if (code == 0) {
        GuardedCall(ui, "Vnt_HasProcessorKind", __FILE__, __LINE__, [&] { ossia_present = Vnt_HasProcessorKind(1); });
        code = front_end.NewDebugWindow(*holder, WT_Execution, 0, "", 0, nullptr);
        if (code == 0 && holder->record) front_end.UpdateWindow(holder->record, 0, 0);
    }
    if (code != 0) {
        front_end.ReportWindowLayerError(code, "Debugger Error");
        return 0;
    }
    if (ossia_present) {
        // Opened this late because ossia_present has only just been learnt from the layer.
        if (!OpenOssiaExecutionWindow()) return 0;
        WindowHolder &ossia = ossia_execution_view->Holder();
        code = front_end.NewDebugWindow(ossia, WT_Execution, 0, "", 1, nullptr);
        if (code == 0 && ossia.record) front_end.UpdateWindow(ossia.record, 0, 0);
    }
    if (ossia_present != processors_menu) {
        processors_menu = ossia_present;
        if (seams.set_processors_menu) seams.set_processors_menu(processors_menu);
    }
    // An earlier failure has already returned, so a code here comes from the Ossia window. 4114 is
    // let through and the connection goes on without a message.
    if (code != 0 && code != 4114) {
        front_end.ReportWindowLayerError(code, "Debugger Error");
        busy = 0;
        return 0;
    }

    // The interpreter comes after the layer and is finalised before it on each way down.
    WZsd_Initialise(InterpreterOutput);
    GuardedCall(ui, "Vnt_SetCommandLine", __FILE__, __LINE__, [&] { Vnt_SetCommandLine(""); });

    ProcessorState *state = Vnt_ToolboxState();
    corvex_present = false;
    if (state)
        GuardedCall(ui, "Dbg_QEVInfo", __FILE__, __LINE__,
                    [&] { corvex_present = Dbg_QEVInfo(state, 4, nullptr, nullptr) == 0; });
    if (settings.connection != 0 && !settings.corvex_name.empty() && corvex_present) {
        const std::string &v = settings.corvex_version;
        // An empty version or "any" gives 0, a version containing '+' gives 2, and anything else
        // gives 1. So "3+" gives 2 and "3" gives 1.
        uint32_t match = v.empty() || strcasecmp(v.c_str(), "any") == 0 ? 0 : v.find('+') != std::string::npos ? 2 : 1;
        uint32_t version = uint32_t(ParseNumber(v)), selected = 0;
        int r = 0;
        GuardedCall(ui, "Dbg_SelectConfig", __FILE__, 2090, [&] {
            r = Dbg_SelectConfig(state, 0, settings.corvex_name.c_str(), version, match, &selected);
        });
        front_end.ReportToolboxError(r, "Corvex");
        if (r == 0) {
            char text[256];
            // With match 1 the version was fixed by the setting, so the name is enough; otherwise
            // the message adds the version that Dbg_SelectConfig reported as selected.
            if (match == 1) std::snprintf(text, sizeof text, "Config %s Selected", settings.corvex_name.c_str());
            else std::snprintf(text, sizeof text, "%s: %d", settings.corvex_name.c_str(), int(selected));
            SetStatusMessage(text);
        }
        if (holder->record) front_end.UpdateWindow(holder->record, 0, 0);
    }

    if (state) {
        ProcessorState *first = nullptr;
        GuardedCall(ui, "Vnt_NextProcessor", __FILE__, __LINE__, [&] { first = Vnt_NextProcessor(nullptr); });
        // Starting at -1 makes a missing first processor count as a failed query, which sets
        // clock_state to 1.
        int r = -1;
        if (first)
            GuardedCall(ui, "Dbg_QEVInfo", __FILE__, __LINE__,
                        [&] { r = Dbg_QEVInfo(first, 30, &clock_state, nullptr); });
        if (r != 0) clock_state = 1;
        if (seams.update_system_clock) seams.update_system_clock(1);
    }
    GuardedCall(ui, "Vnt_Capabilities", __FILE__, __LINE__, [&] { capabilities = Vnt_Capabilities(); });
    if ((capabilities & 0x10) && state) {
        uint32_t scratch = 0;
        // The channel counts as present only when request 7 succeeds and requests 40 and 34 both
        // fail; the first answer that does not fit ends the questions.
        debug_channel = Dbg_QEVInfo(state, 7, &scratch, &scratch) == 0 &&
                        Dbg_QEVInfo(state, 40, &scratch, &scratch) != 0 &&
                        Dbg_QEVInfo(state, 34, &scratch, &scratch) != 0;
    }

    if (!options.script_command.empty()) {
        busy = 1;
        if (seams.refresh_commands) seams.refresh_commands();
        int r = 0;
        // Read before the commands run, so after_commands can tell whether the program stopped
        // during them.
        const uint32_t stops = Vnt_StopCount();
        GuardedCall(ui, "WZsd_Execute", __FILE__, __LINE__,
                    [&] { r = WZsd_Execute(options.script_command.c_str(), command_view); });
        if (seams.after_commands) seams.after_commands(stops);
        if (r == kInterpreterQuit) {
            busy = 0;
            // The close is posted, not carried out here, because StartTarget still has work to do
            // after this returns 1.
            if (seams.post_close) seams.post_close();
        }
        options.script_command.clear();  // once per run
    }
    busy = 0;
    return 1;
}

int CVantorApp::StopTarget(int stopping) {
    RememberStandardWindows();
    target_connected = false;
    corvex_present = false;
    // The window is made closable before CloseStandardDocuments or the layer closes it.
    if (execution_view && seams.make_closable) seams.make_closable(execution_view);
    if (ossia_present && ossia_execution_view && seams.make_closable) seams.make_closable(ossia_execution_view);
    if (stopping) drivers.QevDriverSetStopping(1);
    if (WZsd_Interpreter()) GuardedCall(ui, "WZsd_Finalise", __FILE__, __LINE__, [] { WZsd_Finalise(); });
    // layer_started is cleared below, but CloseStandardDocuments still has to know whether the
    // layer was finalised, so the value is kept here. RestartTarget does the same.
    const bool finalised = layer_started;
    if (layer_started) {
        GuardedCall(ui, "Vnt_Finalise", __FILE__, __LINE__, [] { Vnt_Finalise(0); });
        drivers.FreeConverter(drivers.connection);
        layer_started = false;
    }
    // The record belonged to the layer that has just gone; left in place, it would be taken for a
    // live window on the next connection.
    execution_holder_fallback.record = nullptr;
    CloseStandardDocuments(*this, finalised);
    PollMessages(0);
    return 1;
}

int CVantorApp::RestartTarget() {
    if (front_end.restart_request == 2) {
        ui.MessageBox("Please reset your hardware before \nattempting re-initialisation", "Debugger Timeout",
                      gui::MB_OK | gui::MB_ICONINFORMATION);
        ShowStatus("Restarting Debugger . . .", "Restarting", false);
    } else {
        CloseStatus();
    }
    // With no connection there is nothing to restart, and this counts as success.
    if (!target_connected) return 1;
    ui.SetWaitCursor(true);
    RememberStandardWindows();
    if (execution_view && seams.make_closable) seams.make_closable(execution_view);
    drivers.QevDriverSetStopping(1);
    const bool finalised = layer_started;
    if (layer_started) {
        GuardedCall(ui, "WZsd_Finalise", __FILE__, __LINE__, [] { WZsd_Finalise(); });
        GuardedCall(ui, "Vnt_Finalise", __FILE__, __LINE__, [] { Vnt_Finalise(1); });
        drivers.FreeConverter(drivers.connection);
        layer_started = false;
    }
    execution_holder_fallback.record = nullptr;
    CloseStandardDocuments(*this, finalised);
    PollMessages(0);
    target_connected = false;
    corvex_present = false;
    // Request 1 falls back to the first driver. This must come before StartTarget, which reads the
    // connection, and before the request is cleared.
    if (front_end.restart_request == 1) settings.connection = 0;
    front_end.restart_request = 0;
    if (!StartTarget(current_image)) {
        ui.SetWaitCursor(false);
        return 0;
    }
    int code = seams.load_image_file ? seams.load_image_file(current_image, current_args, 0x0A) : kNotImplemented;
    // A failed reload is reported, but the target is up, so the restart still returns 1.
    if (code != 0) front_end.ReportWindowLayerError(code, "Debugger Error");
    CloseStatus();
    ui.SetWaitCursor(false);
    return 1;
}

// A restart finalises the layer and closes its windows, which must not happen beneath a handler
// still using them. A return of 1 may therefore mean only that the restart was noted for
// RunPostedRestart.
int CVantorApp::RequestRestart() {
    if (handler_depth > 0) {
        restart_posted = true;
        return 1;
    }
    return RestartTarget();
}

int CVantorApp::RunPostedRestart() {
    if (!restart_posted || handler_depth > 0) return 1;
    // Cleared first, so a call made while the restart is running does not start it again.
    restart_posted = false;
    return RestartTarget();
}

int CVantorApp::ReconnectTarget(int stopping, const std::string &image) {
    options.image_named = true;
    keep_console = true;
    front_end.quiet = true;
    StopTarget(stopping);
    // The new configuration is taken over between the stop and the start: the old connection has
    // ended with its own, and StartTarget already reads the new one.
    if (!drivers.configuration.empty()) drivers.TakeOverConfiguration();
    if (StartTarget(image)) {
        if (seams.activate_execution_window) seams.activate_execution_window();
        if (seams.select_processor_context) seams.select_processor_context(0);
        front_end.quiet = false;
        return 1;
    }
    // StartTarget gives up only when a standard window cannot be made or the user quits, so the
    // frame is shut down instead of staying open without a target.
    if (seams.shut_down_frame) seams.shut_down_frame();
    return 0;
}

}  // namespace zel::ruk
