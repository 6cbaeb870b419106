/*
 * Carries the debugger from start-up through idle time to shut-down. InitInstance builds the state
 * in stages that feed each other: the custom library names the profile, the command line names the
 * session, the session's sections give the settings, and those decide on splash, target and image.
 * Work outside this class goes through the callbacks in seams; an empty one is skipped or replaced
 * by the class's own code, an error answer or a message box. The front end holds the address of
 * the busy count, and the hosting key poll turns a request to end into an interrupt. SaveSettings
 * must come before ExitInstance, which drops the store and the recent list it writes.
 */
#include "ruk/core/app.h"

#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>

#include "dbg/run/memory_map.h"
#include "gui/core/helpers.h"
#include "platform/help.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/extensions.h"
#include "ruk/core/host.h"
#include "ruk/layer/vnt.h"
#include "runtime/toolconf.h"

namespace zel::ruk {

namespace {

const char kCustomMissing[] =
    "The required shared library 'CUSTOM.so' could not be found.\n\nMake sure this file is either\n"
    "- on your PATH (WIN32)\n- on your LD_LIBRARY_PATH (Solaris), or \n- on your SHLIB_PATH (HP-UX)\n\n"
    "then restart this program.";

// True for regular files, links to them included; a directory gives false, which ShowHelp relies
// on.
bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A driver's help file is named after the driver without its extension.
std::string DriverStem(std::string name) {
    // The loop goes on after a match, so the order of the list counts: "x.so.dll" loses both
    // endings and gives "x", while "x.dll.so" gives "x.dll". A name that is nothing but an
    // extension stays as it is.
    for (const char *ext : {".dll", ".DLL", ".so"}) {
        size_t n = std::char_traits<char>::length(ext);
        if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) name.resize(name.size() - n);
    }
    return name;
}

enum : unsigned { HELP_PARTIALKEY = 0x0105 };

}  // namespace

// --- small operations ------------------------------------------------------------

StandardWindowInfo StandardWindowOf(StandardWindow w) {
    switch (w) {
    case StandardWindow::QevLog: return {"QEV Log Window", true, 2};
    case StandardWindow::Console: return {"Console Window", true, 1};
    case StandardWindow::Command: return {"Command Window", true, 3};
    case StandardWindow::Execution: return {"Execution Window", false, 1};
    case StandardWindow::OssiaExecution: return {"Ossia - Execution Window", false, 1};
    }
    // Reached only by a value outside the enumeration.
    return {"", true, 0};
}

// The edges are left, top, right, bottom, with integer division. For a client area of 1000 by 900
// the QEV log gets 0, 600, 1000, 825, the console 0, 600, 994, 845 and the command window 503, 0,
// 994, 450.
Rect DefaultWindowRect(StandardWindow w, int W, int H) {
    switch (w) {
    case StandardWindow::QevLog: return {0, H - H / 3, W, (H - H / 3) + H / 4};
    case StandardWindow::Console: return {0, H - H / 3, W - 6, H - 55};
    case StandardWindow::Command: return {W - W / 2 + 3, 0, W - 6, H / 2};
    case StandardWindow::Execution: return {0, 0, W / 2, H / 2};
    case StandardWindow::OssiaExecution: return {W / 2, 0, W, H / 2};
    }
    return {};
}

// The default is written into the kept placement, so a later call with another W and H still
// returns the first rectangle until the placement is emptied.
Rect WindowRectFor(StandardWindow w, WindowSettings &kept, int W, int H) {
    if (IsEmptyRect(kept.placement.normal)) kept.placement.normal = DefaultWindowRect(w, W, H);
    return kept.placement.normal;
}

// The case numbers have gaps: 1 and 8 give the empty string like any unknown kind.
std::string WindowTitleForKind(int kind) {
    switch (kind) {
    case 2: return "Source";
    case 3: return "Locals";
    case 4: return "Globals";
    case 5: return "Variable";
    case 6: return "Backtrace";
    case 7: return "Memory Window: ";
    case 9: return "Co-processor ";
    case 10: return "Raw Co-processor ";
    case 11: return "Source Files";
    case 12: return "Function Names";
    case 13: return "Low Level Symbols";
    case 14: return "Breakpoints";
    case 15: return "Watchpoints";
    case 16: return "Disassembly: ";
    case 17: return "Expression";
    case 18: return "Debugger Internals";
    case 19: return "Search Paths";
    default: return "";
    }
}

// Both ranges rest on the order of the WT_ values: a kind inserted between the ends of a range
// joins it.
int IsImageIndependentKind(int kind) {
    return (kind >= WT_Locals && kind <= WT_Variable) || (kind >= WT_FileNames && kind <= WT_LLSyms) || kind == WT_Paths
               ? 0
               : 1;
}

int GetOsKind() { return 2; }

// Finding "0x" anywhere picks the base, but strtol still reads from the start: "0x1F" gives 31,
// "12 0x10" gives 18 (hexadecimal 12), and "010" gives 10, not octal. The search is
// case-sensitive, so "0X1F" is read as decimal and gives 0. Text without leading digits gives 0,
// and a value out of range is clamped to the limits of long.
long ParseNumber(const std::string &text) {
    if (text.empty()) return 0;
    return text.find("0x") != std::string::npos ? std::strtol(text.c_str(), nullptr, 16)
                                                : std::strtol(text.c_str(), nullptr, 10);
}

// --- the application -------------------------------------------------------------

CVantorApp::CVantorApp(gui::UiServices &u, std::string folder, std::string program_path)
    : ui(u),
      profile_folder(std::move(folder)),
      program_directory(gui::GetDriveAndDirectory(program_path)),
      drivers(u, program_directory),
      front_end(u) {
    front_end.busy = &busy;
    // The wrappers look into the application's seams at the time of the call, so a callback set or
    // replaced after construction takes effect; while it is empty, the call does nothing.
    front_end.seams.select_processor_context = [this](int c) {
        if (seams.select_processor_context) seams.select_processor_context(c);
    };
    front_end.seams.refresh_command_states = [this] {
        if (seams.refresh_commands) seams.refresh_commands();
    };
    front_end.seams.set_status_text = [this](const std::string &t) { ui.SetStatusText(t); };
    // The hosting services outlive this object and now point into it; the destructor has to take
    // these entries out again.
    Hosting().drivers = &drivers;
    // The front end is polled even when an end was requested, but the request wins: the answer is
    // then 1 whatever the poll said.
    Hosting().command_window_key_poll = [this] {
        int interrupt = front_end.CommandWindowKeyPoll();
        return end_requested ? 1 : interrupt;
    };
    // File names are appended to the folder directly, so it must end in a slash. An empty folder
    // stays empty, which makes the paths relative.
    if (!profile_folder.empty() && profile_folder.back() != '/') profile_folder += '/';
    AddAppCommands();
    extensions = std::make_unique<ExtensionHost>(*this);
    extensions->Wire(seams);
}

// The flag is set before the stop, so a key poll that runs meanwhile already sees it.
void CVantorApp::RequestEnd() {
    end_requested = true;
    // Only a running target hears it.
    if (layer_started) GuardedCall(ui, "Vnt_Stop", __FILE__, __LINE__, [] { Vnt_Stop(); });
}

void CVantorApp::DriverIdle() {
    if (seams.driver_idle) seams.driver_idle();
    else drivers.QevDriverIdle();
}

void CVantorApp::AddAppCommands() {
    commands.ui = &ui;
    commands.busy = [this] { return busy != 0; };
    commands.Add({gui::ID_APP_ABOUT, [this](int) {
                      if (seams.show_about) seams.show_about(About(toolkit_name));
                  }});
    CommandEntry recent;
    // One handler serves every slot and tells them apart by the command id. A missing callback and
    // one that answers kNotImplemented end in the same box.
    recent.handler = [this](int id) {
        int r = seams.open_recent_image ? seams.open_recent_image(id) : kNotImplemented;
        if (r == kNotImplemented)
            ui.MessageBox("Opening a recent image is not implemented.", "Debugger Error",
                          gui::MB_OK | gui::MB_ICONSTOP);
    };
    for (int i = 0; i < RecentList::kSize; ++i) {
        recent.id = gui::ID_FILE_MRU_FILE1 + i;
        // The slot number is captured by value, because these functions run long after the loop
        // variable is gone.
        recent.enabled = [this, i] { return !settings.recent[i].empty(); };
        // An empty first slot shows a placeholder and the other empty slots give no text. Slot 2,
        // when filled, reads "&3 " and its menu text, so the third key picks it.
        recent.text = [this, i]() -> std::optional<std::string> {
            if (settings.recent[i].empty()) return i == 0 ? std::optional<std::string>("Recent File") : std::nullopt;
            return "&" + std::to_string(i + 1) + " " + settings.recent.MenuText(i);
        };
        commands.Add(recent);
    }
    // New, Open and Print Setup are the framework's.
    for (int id : {gui::ID_FILE_NEW, gui::ID_FILE_OPEN, gui::ID_FILE_PRINT_SETUP}) {
        commands.Add({id, [this](int which) {
                          if (seams.framework_command) seams.framework_command(which);
                          else
                              ui.MessageBox("This command is not implemented.", "Debugger Error",
                                            gui::MB_OK | gui::MB_ICONSTOP);
                      }});
    }
    commands.Add({gui::ID_HELP_INDEX, [this](int) { OnHelpSearch(); }, {}, {}, {}, true});
    commands.Add({gui::ID_HELP_FINDER, [this](int) { OnHelpContents(); }, {}, {}, {}, true});
    commands.Add({gui::ID_HELP_USING, [this](int) { ShowHelp(0, HELP_HELPONHELP); }, {}, {}, {}, true});
    commands.Add({gui::ID_HELP, [this](int) { ShowHelp(0, HELP_CONTEXT); }, {}, {}, {}, true});
}

CVantorApp::~CVantorApp() {
    extensions.reset();  // the components go before the layer's state they were handed
    // Cleared only while the entry is still this object's, so that another application object's
    // registration survives.
    if (Hosting().drivers == &drivers) Hosting() = HostServices();
    drivers.FreeAll();  // a converter goes before the store it was made from
    // After ExitInstance the store is null and the catalogue list empty, so nothing is freed
    // twice; after a start-up without it, this is where they go.
    if (store) toolconf_free(store);
    for (msg_catalogue c : catalogues)
        if (c) msg_free(c);
}

// A return of 0 does not by itself mean an error status: exit_status changes only for a missing
// custom library or failed settings. A declined option, a missing main frame and a target that did
// not start leave it as it was.
int CVantorApp::InitInstance(const std::vector<std::string> &words) {
    command_words = words;
    Step("custom library");
    if (!branding->Load(custom_library)) {
        ui.MessageBox(kCustomMissing, "Shared Library Load Failure", gui::MB_OK | gui::MB_ICONSTOP);
        exit_status = 1;
        return 0;
    }
    Step("profile key");
    std::string key;
    // An incomplete custom library is reported but does not end start-up; the profile then falls
    // back to the name RUK.ini.
    if (branding->String(7).empty() || branding->String(8).empty() || branding->String(10).empty())
        ui.MessageBox("Error loading CUSTOM.so.", "RUK", gui::MB_OK | gui::MB_ICONEXCLAMATION);
    else key = branding->ProfileKey();
    profile = Profile(profile_folder + (key.empty() ? "RUK" : key) + ".ini");
    profile.remove_stale_temporaries();

    Step("catalogues and store");
    for (const char *tool : {"zelsd", "zeldbg", "vnt"}) catalogues.push_back(msg_open("RUK", tool));
    store = toolconf_new(-1);
    Step("ruk_cpp");
    if (seams.load_ruk_cpp) seams.load_ruk_cpp();
    Step("main frame");
    // Unlike the optional callbacks around it, this one is required: an empty one ends start-up
    // just as a failed one does.
    if (!seams.create_main_frame || !seams.create_main_frame()) {
        ui.MessageBox("Failed to load Main Window Resources.", "ZEL Debugger Failure", gui::MB_OK | gui::MB_ICONSTOP);
        return 0;
    }
    Step("extensions");
    if (seams.load_extensions) seams.load_extensions();

    Step("options");
    OptionHooks hooks;
    hooks.full_path = [](const std::string &p) { return gui::FullPath(p); };
    // A session exists when some section lies below its name, compared without case: "Demo" is
    // found through "demo\Main", but not through "Demo2\Main" or a bare "Demo\".
    hooks.session_exists = [this](const std::string &name) {
        std::string prefix = name + "\\";
        for (const std::string &s : profile.section_names())
            if (s.size() > prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0) return true;
        return false;
    };
    hooks.reset = [this] { return ResetProfile(profile); };
    if (!ParseOptions(words, ui, hooks, options)) return 0;
    Step("section names");
    // The prefix must be set before the options are written and the settings loaded, since both
    // look up their sections through it.
    sections.Prefix(options.session);
    Step("persisting options");
    WritePersistingOptions(options, profile, sections, ui);
    profile.save();  // they hold for later runs even when this one ends early

    Step("settings");
    SettingsHooks sh;
    sh.program_directory = program_directory;
    sh.validate_driver = seams.validate_driver;
    if (int status = LoadSettings(profile, sections, settings, sh, ui)) {
        exit_status = status;
        return 0;
    }
    LoadToolConf(store, ToolConfPath(profile_folder, options.session));
    if (seams.show_main_window) seams.show_main_window(settings.main_window);

    Step("start warning");
    // Answering No resets the saved connection too, so the choice reaches the next save. While the
    // program is ending, the answer is ignored and both values stay.
    if (!settings.disable_start_warning && settings.connection != 0) {
        if (ui.MessageBox("Are you sure that you want to start in remote debugging?", "Remote Debugger",
                          gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDNO &&
            !ending)
            settings.connection = settings.saved_connection = 0;
    }
    Step("splash");
    // Taken before the show: showing may run the event loop, and an idle
    // pass then must not find the splash long expired.
    splash_start = ui.TickCount();
    if (!settings.disable_splash && !options.image_named) {
        // A minimised main window leaves the splash made but not shown; OnIdle still counts its
        // time and destroys it.
        splash = seams.create_splash && seams.create_splash();
        if (splash && !(seams.main_window_minimised && seams.main_window_minimised()) && seams.show_splash)
            seams.show_splash();
    }
    Step("status");
    if (settings.disable_splash) ShowStatus("Starting . . .", "ZEL Debugger", false);

    Step("start target");
    // The two ways answer in opposite senses: the callback gives 0 for success, StartTarget gives
    // non-zero, so its answer is turned round here.
    int started = seams.start_target ? seams.start_target(options.image) : StartTarget(options.image) ? 0 : 1;
    if (started != 0) {
        // The target is stopped at once with 0, and target_connected stays false, so ExitInstance
        // does not stop it a second time.
        if (seams.stop_target) seams.stop_target(0);
        else StopTarget(0);
        CloseStatus();
        return 0;
    }
    target_connected = true;
    Step("target ready");
    if (seams.extensions_target_ready) seams.extensions_target_ready();
    TypeFormatAccess vars;
    vars.set = [this](const char *name, const char *value) {
        int r = 0;
        GuardedCall(ui, "Vnt_SetVariable", __FILE__, __LINE__, [&] { r = Vnt_SetVariable(name, value); });
        return r;
    };
    TransferTypeFormats(profile, sections, true, vars);
    if (seams.activate_execution_window) seams.activate_execution_window();
    if (seams.select_processor_context) seams.select_processor_context(0);

    if (options.image_named) {
        Step("load image");
        keep_console = true;  // what the connection wrote stays
        // 0x11 is kLoadRecent with kLoadNoStatus; 0x13 adds kLoadBreakAtMain, for an image that is
        // loaded but not run at once. Symbols alone take no flags.
        int flags = options.symbols_only ? 0 : options.execute ? 0x11 : 0x13;
        int code =
            seams.load_image_file ? seams.load_image_file(options.image, options.arguments, flags) : kNotImplemented;
        // A failed load is reported and start-up still goes on, so the user gets a debugger
        // without the image.
        if (code != 0 && seams.report_layer_error) seams.report_layer_error(code, "Debugger Error");
        int r = seams.set_qev_log_level ? seams.set_qev_log_level() : QevLogOff();
        if (r != 0) front_end.ReportToolboxError(r, "Debugger Error");
        if (options.execute) {
            ui.SetWaitCursor(false);
            CloseStatus();
            if (seams.execute) seams.execute();
        }
    }
    Step("ready");
    CloseStatus();
    return 1;
}

// Before the layer has started, or without a toolbox state, there is no level to reset and the
// answer is 0, the same as success.
int CVantorApp::QevLogOff() {
    ProcessorState *state = layer_started ? Vnt_ToolboxState() : nullptr;
    if (!state) return 0;
    int r = 0;
    GuardedCall(ui, "Dbg_QEVInfo", __FILE__, __LINE__, [&] { r = Dbg_QEVInfo(state, 2049, nullptr, nullptr); });
    return r;
}

// While the splash stands, the answer is true whatever the framework wants, so that idle passes
// keep coming and the time is checked without user input. With a start at 1000, a pass at 3000
// keeps the splash and one at 3001 destroys it. The driver gets its idle call once on each path.
bool CVantorApp::OnIdle(int count) {
    bool more = seams.framework_idle ? seams.framework_idle(count) : false;
    if (splash) {
        // Unsigned difference: a wrapped tick count still counts forward.
        if (uint64_t(ui.TickCount() - splash_start) > 2000) {
            if (seams.destroy_splash) seams.destroy_splash();
            if (seams.update_main_window) seams.update_main_window();
            splash = false;
            DriverIdle();
            return more;
        } else {
            DriverIdle();
            return true;
        }
    }
    DriverIdle();
    return more;
}

int CVantorApp::ExitInstance() {
    Step("free store");
    if (store) toolconf_free(store);
    // Cleared so that the destructor does not free it again.
    store = nullptr;
    Step("recent list");
    settings.recent = RecentList();
    Step("free custom library");
    // About checks for the missing branding and falls back to its plain title.
    branding.reset();
    if (target_connected) {
        Step("stop target");
        if (seams.stop_target) seams.stop_target(1);
        else StopTarget(1);
        target_connected = false;
    }
    Step("driver slots");
    if (seams.free_driver_slots) seams.free_driver_slots();
    else drivers.FreeAll();
    Step("extensions");
    if (seams.free_extensions) seams.free_extensions();
    Step("catalogues");
    // Freed in the reverse of the order they were opened; a catalogue that is null is passed over.
    for (size_t i = catalogues.size(); i-- > 0;)
        if (catalogues[i]) msg_free(catalogues[i]);
    catalogues.clear();
    return exit_status;
}

bool CVantorApp::SaveSettings() {
    // The current image's search paths go with it into the recent lists.
    GuardedCall(ui, "Vnt_GetPath", __FILE__, __LINE__, [&] {
        // The paths must be in the settings before these are written below. A path the layer does
        // not have counts as empty.
        CollectRecentPaths(settings, current_image, [](int n) {
            const char *p = Vnt_GetPath(n);
            return std::string(p ? p : "");
        });
    });
    // The qualifier is needed: inside the class the plain name means this method, not the free
    // function.
    ruk::SaveSettings(profile, sections, settings);
    if (seams.save_window_settings) seams.save_window_settings();
    SaveToolConf(store, ToolConfPath(profile_folder, options.session));
    TypeFormatAccess vars;
    vars.get = [this](const char *name, std::string &value) {
        char buffer[256] = {};
        // Starting from -1 makes a call that breaks off before its answer differ from a variable
        // read with 0; the value is then the empty string.
        int r = -1;
        GuardedCall(ui, "Vnt_GetVariable", __FILE__, __LINE__, [&] { r = Vnt_GetVariable(name, buffer); });
        value = buffer;
        return r;
    };
    TransferTypeFormats(profile, sections, false, vars);
    // The answer tells of the profile's write alone; the tool configuration has a file of its own
    // and does not count in it.
    return profile.save();
}

// Context topics from 100 up belong to a target's help file, all else to RUK.hlp. Topic 150 with
// Ossia present opens ossia.hlp; topic 250 with driver "sim.so" opens sim.hlp. Without a driver
// name, the connected driver's is used.
void CVantorApp::ShowHelp(unsigned topic, unsigned command, const std::string &driver) {
    if (topic >= 100 && command == HELP_CONTEXT) {
        std::string file;
        if (ossia_present && topic < 200) file = "ossia.hlp";
        else if (!driver.empty()) file = DriverStem(driver) + ".hlp";
        else if (settings.connection >= 0 && size_t(settings.connection) < settings.drivers.size())
            file = DriverStem(settings.drivers[settings.connection]) + ".hlp";
        // When no driver was found the name is still empty and this gives just the program
        // directory, which is no regular file, so the box appears.
        file = program_directory + file;
        if (FileExists(file)) {
            ui.Help(file, HELP_CONTEXT, topic, "");
        } else {
            ui.MessageBox("No help available for this QEV target.", "Help Selection Error",
                          gui::MB_OK | gui::MB_ICONEXCLAMATION);
        }
        return;
    }
    ui.Help(program_directory + "RUK.hlp", command, topic, "");
}

void CVantorApp::OnHelpContents() { ShowHelp(0, GetOsKind() >= 1 ? HELP_FINDER : HELP_CONTENTS); }

// Calls the help service directly because ShowHelp passes an empty key, and this command needs
// one.
void CVantorApp::OnHelpSearch() { ui.Help(program_directory + "RUK.hlp", HELP_PARTIALKEY, 0, " "); }

AboutTexts CVantorApp::About(const std::string &toolkit) const {
    AboutTexts a;
    a.title = "ZEL Debugger";
    if (branding && branding->loaded()) {
        a.title = branding->String(2);
        a.version = branding->String(4);
        a.credits = branding->String(6);
        a.icon = branding->Icon(105);
    }
    a.build = "Build number 128" + (toolkit.empty() ? "" : " " + toolkit);
    return a;
}

// The first call decides on the Abort button; later calls while the window is open change only
// text and caption. If the window fails to open, the status still counts as shown and the next
// call tries again.
void CVantorApp::ShowStatus(const std::string &text, const std::string &caption, bool abort) {
    if (!status.shown) status.abort = abort;
    status.shown = true;
    status.text = text;
    status.caption = caption;
    if (!status_window) {
        status_window = std::make_unique<CStatusDlg>(seams.main_window_handle ? seams.main_window_handle() : nullptr,
                                                     text, caption);
        if (!status_window->Open(ui, abort)) status_window.reset();
        return;
    }
    status_window->set_caption(caption);
    status_window->message = text;
    status_window->Update(ui);
}

// Does not open a window: with no status shown, the text is dropped.
void CVantorApp::SetStatusMessage(const std::string &text) {
    if (status.shown) status.text = text;
    if (!status_window) return;
    status_window->message = text;
    status_window->Update(ui);
}

void CVantorApp::CloseStatus() {
    // The record is reset even without a window, since a failed open leaves it marked as shown. A
    // second close is harmless.
    status = Status();
    if (!status_window) return;
    status_window->Close(ui);
    status_window.reset();
}

// Without a window the answer is false, so work whose status window could not open runs to its
// end.
bool CVantorApp::StatusAbortRequested() const { return status_window && status_window->abort_requested; }

int CVantorApp::RunWithStatus(const std::string &text, const std::string &caption,
                              const std::function<bool()> &step) {
    // A status window already open is reused, and the close at the end takes it away too.
    ShowStatus(text, caption, true);
    // Busy while the work runs, so that the events handled between its
    // pieces start no other target work.
    const int was_busy = busy;
    busy = 1;
    int aborted = 0;
    // The abort is looked at after each piece that has more to follow, once events are handled; a
    // piece under way is never cut short. A last piece that answers false ends the loop without a
    // look, so the result is 0.
    while (step()) {
        ui.Pump(false);
        if (StatusAbortRequested()) {
            aborted = 1;
            break;
        }
    }
    // The former value is put back rather than 0, so that work started inside other busy work does
    // not end the outer busy state.
    busy = was_busy;
    CloseStatus();
    return aborted;
}

bool CVantorApp::HasImage() const { return layer_started && !current_image.empty(); }

}  // namespace zel::ruk
