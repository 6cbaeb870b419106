// RUK's application object: its state, start-up and shut-down in their
// order, idle processing with the splash rule, help, the About texts and
// the standard windows' titles and default rectangles.  The main frame,
// the connection, image loading and the extensions are reached through
// seams; one that is not there answers "not implemented".
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/branding.h"
#include "ruk/core/driver_slots.h"
#include "ruk/core/front_end.h"
#include "gui/core/ui_services.h"
#include "platform/profile.h"
#include "ruk/core/command_table.h"
#include "ruk/core/options.h"
#include "ruk/core/settings.h"
#include "ruk/core/status_dlg.h"
#include "runtime/msgcat.h"

namespace zel {
struct toolconf_table;
}  // namespace zel

namespace zel::ruk {

class ExtensionHost;

// The answer of a seam whose part is not built yet.
inline constexpr int kNotImplemented = -1;

// The five standard windows.
enum class StandardWindow { QevLog, Console, Command, Execution, OssiaExecution };

struct StandardWindowInfo {
    const char *title;
    bool closable;
    int creation_kind;
};
StandardWindowInfo StandardWindowOf(StandardWindow w);
// The default rectangle from the main window's client area W by H.
Rect DefaultWindowRect(StandardWindow w, int W, int H);
// The kept placement's rectangle, or the default computed once and kept.
Rect WindowRectFor(StandardWindow w, WindowSettings &kept, int W, int H);

// Default title of a window kind ("" for kinds without one).
std::string WindowTitleForKind(int kind);
// 0 for the kinds that show an image's contents, else 1.
int IsImageIndependentKind(int kind);
// The platform's kind: always 2 here.
int GetOsKind();
// 0 for "", hexadecimal when the text holds "0x", else decimal.
long ParseNumber(const std::string &text);

// The About box's lines.
struct AboutTexts {
    std::string title, version, credits, build;
    std::vector<uint8_t> icon;  // PNG, or empty
};

// Load flags of the image load.
enum : int {
    kLoadRecent = 0x01,
    kLoadBreakAtMain = 0x02,
    kLoadRestartFirst = 0x04,
    kLoadNeverRestart = 0x08,
    kLoadNoStatus = 0x10,
    kLoadNotCurrent = 0x20,
};

// A standard window as the view makes it (CreateSingleViewWindow or, with
// two_pane, CreateTwoPaneWindow): the frame at the rectangle with the
// title, shown with the show state (a maximised state becomes normal
// unless the frame is zoomed already).
struct WindowRequest {
    StandardWindow which;
    std::string title;
    Rect rect;
    bool closable = true;
    int creation_kind = 0;
    int show_state = 0;
    int extra = -1;
    bool two_pane = false;
    bool hidden = false;  // hidden once made (the QEV log)
    int processor = -1;   // the document's processor word (execution windows)
};

// What the application asks of the window, the target and the extensions.
struct AppSeams {
    // The main frame (frame and view): false when it cannot be made.
    std::function<bool()> create_main_frame;
    std::function<void(const WindowSettings &)> show_main_window;
    std::function<bool()> main_window_minimised;
    std::function<void()> update_main_window;
    // The splash window: made, shown, destroyed.
    std::function<bool()> create_splash;
    std::function<void()> show_splash;
    std::function<void()> destroy_splash;
    // The ruk_cpp extension and the components: load, initialise, tell
    // them the target is ready, free.
    std::function<void()> load_ruk_cpp, load_extensions, extensions_target_ready, free_extensions;
    // Stand-ins for the connection (tests of the start-up alone): 0 when
    // the target started.  Unset, the application's own run.
    std::function<int(const std::string &image)> start_target;
    std::function<void(int keep)> stop_target;
    std::function<void()> free_driver_slots;
    std::function<void()> driver_idle;
    // The image load (0 or a layer error) and the first Go.
    std::function<int(const std::string &image, const std::string &args, int flags)> load_image_file;
    std::function<void()> execute;
    std::function<void(int context)> select_processor_context;
    std::function<void()> activate_execution_window;
    // The driver check of the target page.
    std::function<bool(const std::string &)> validate_driver;
    std::function<bool(int)> framework_idle;  // more idle time wanted
    // Errors of the layer and the toolbox, reported with their catalogue texts.
    std::function<void(int code, const std::string &caption)> report_layer_error, report_toolbox_error;
    std::function<int()> set_qev_log_level;  // the toolbox's QEV logging level to 0
    // About's box, and a recent image opened by its command id.
    std::function<void(const AboutTexts &)> show_about;
    std::function<int(int id)> open_recent_image;
    // New, Open and Print Setup: the framework's handlers.
    std::function<void(int id)> framework_command;

    // The standard windows: made by the view (none when it cannot), their
    // documents closed (marked unmodified first), their placements (false
    // when the window is not visible) and their close boxes enabled.
    std::function<LineViewPort *(const WindowRequest &)> create_window;
    std::function<void(LineViewPort *)> close_window;
    std::function<bool(LineViewPort *, Placement &)> window_placement;
    std::function<void(LineViewPort *)> make_closable;
    // The main window: its client size, its handle for the driver, a
    // close request posted to it, its focus.
    std::function<std::pair<int, int>()> main_client_size;
    std::function<void *()> main_window_handle;
    std::function<void()> post_close;
    std::function<void()> focus_main_frame;
    // The main frame's parts that the connection changes.
    std::function<int(int restart)> run_configuration_sheet;
    std::function<void(bool shown)> show_ossia_tools;
    std::function<void(bool inserted)> set_processors_menu;
    std::function<void(const std::string &)> set_status_pane;
    std::function<void(int)> update_system_clock;
    std::function<void(int kind, const std::string &title, bool two_pane, uint32_t address)> open_debug_window;
    std::function<void(const std::string &name, int index)> open_registers_window, open_ossia_regs_window;
    std::function<void()> remember_open_windows;
    std::function<void()> save_window_settings;  // the frame's per-kind window values
    std::function<void()> shut_down_frame;
    // The idle command update of every bar.
    std::function<void()> refresh_commands;
};

class CVantorApp {
  public:
    // folder: where the profile and the configuration file live.
    CVantorApp(gui::UiServices &ui, std::string profile_folder, std::string program_path);
    ~CVantorApp();
    CVantorApp(const CVantorApp &) = delete;
    CVantorApp &operator=(const CVantorApp &) = delete;

    // Non-zero to run the event loop; 0 to end, with exit_status.
    int InitInstance(const std::vector<std::string> &words);
    bool OnIdle(int count);
    int ExitInstance();

    void ShowHelp(unsigned topic, unsigned command, const std::string &driver = "");
    void OnHelpContents();
    void OnHelpSearch();
    AboutTexts About(const std::string &toolkit) const;

    void ShowStatus(const std::string &text, const std::string &caption, bool abort);
    void SetStatusMessage(const std::string &text);
    void CloseStatus();
    // The status window's Abort was pressed (the long work polls it).
    bool StatusAbortRequested() const;
    // Long work in pieces under a status window with Abort: step runs until
    // it answers false; events are handled between the pieces.  1 when the
    // user aborted.
    int RunWithStatus(const std::string &text, const std::string &caption, const std::function<bool()> &step);
    std::unique_ptr<CStatusDlg> status_window;
    bool HasImage() const;

    bool SaveSettings();

    // The standard windows (non-zero on success).
    int OpenQevLogWindow();
    int OpenConsoleWindow();
    int OpenCommandWindow();
    int OpenExecutionWindow();
    int OpenOssiaExecutionWindow();
    int CreateStandardWindows();

    // The target: started (1) or the user quit (0); connected (1) or the
    // reason shown (0); stopped; restarted after a comms failure;
    // reconnected after the configuration changed.
    int StartTarget(const std::string &image);
    int ConnectTarget(const std::string &image);
    int StopTarget(int stopping);
    int RestartTarget();
    // The QEV logging level of the toolbox back to 0 (after the load of an
    // image named on the command line); the toolbox's answer.
    int QevLogOff();
    int ReconnectTarget(int stopping, const std::string &image);
    void ReopenWindows(int at_start);
    std::string ReopenTitle(int kind, int at_start) const;
    void RememberStandardWindows();
    void RegisterProgressHook();
    static void DriverProgressHook(DriverProgress *progress);
    // A restart asked for while a fill or a load runs is posted: it runs
    // when the handler returns (RunPostedRestart).
    int RequestRestart();
    int RunPostedRestart();
    bool restart_posted = false;
    int handler_depth = 0;  // fills and loads under way

    // The application's own commands: About, the recent images, help.
    CommandTable commands;
    std::string toolkit_name;  // the window toolkit and its version, for About

    gui::UiServices &ui;
    AppSeams seams;
    std::string custom_library = "CUSTOM.DLL";
    std::string profile_folder;
    std::string program_directory;
    std::unique_ptr<gui::Branding> branding = std::make_unique<gui::Branding>();
    Profile profile;
    SectionNames sections;
    RukOptions options;
    RukSettings settings;
    std::vector<std::string> driver_descriptions;  // parallel to settings.drivers
    toolconf_table *store = nullptr;
    std::vector<msg_catalogue> catalogues;  // zelsd, zeldbg, vnt

    // The status window as the view shows it.
    struct Status {
        bool shown = false, abort = false;
        std::string text, caption;
    } status;
    bool splash = false;
    uint64_t splash_start = 0;
    int busy = 0;
    bool target_connected = false;
    // The program was asked to end during start-up: the boxes it closes
    // then were answered by nobody.
    bool ending = false;
    int exiting = 0;  // set while the windows close at exit
    // A request to end arrived while RUK was working (a run, a command
    // file): the run is stopped, the command files are abandoned, and the
    // view closes the main window once RUK is idle.
    bool end_requested = false;
    void RequestEnd();
    bool ossia_present = false;
    bool corvex_present = false;  // the target takes configurations (QEV information 4 answers 0)
    bool layer_started = false;
    std::string current_image, current_args;
    int loading = 0;            // an image load is under way: no Go
    bool keep_console = false;  // the next load leaves the console as it is

    // The connection.
    DriverSlots drivers;
    RukFrontEnd front_end;
    VntInitParams init_params;
    LineViewPort *qev_log_view = nullptr, *console_view = nullptr, *command_view = nullptr,
                 *execution_view = nullptr, *ossia_execution_view = nullptr;
    WindowHolder execution_holder_fallback;  // when the view has none
    bool host_document = false;
    bool symbols_only = false, image_by_driver = false, debug_channel = false;
    bool processors_menu = false;
    uint32_t capabilities = 0;
    uint32_t clock_state = 0;
    std::string map_folder;  // the local memory maps' folder (with its '/')
    static int progress_read, progress_written;  // last shown totals
    int exit_status = 0;
    // Each start-up and shut-down step as it runs, for the view's log.
    std::vector<std::string> steps;
    // The ruk_cpp extension and the extension components; the words of
    // the command line they are loaded under.
    std::unique_ptr<ExtensionHost> extensions;
    std::vector<std::string> command_words;

  private:
    void AddAppCommands();
    void DriverIdle();
    void Step(const char *name) { steps.emplace_back(name); }
};

}  // namespace zel::ruk
