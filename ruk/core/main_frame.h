// RUK's main frame without its window: the command table (ids, menu
// texts, keys, handlers and enable/check rules), the menus and the three
// toolbars, the processor context with the per-processor ids it swaps in
// the menus, the mini toolbars and the context box as the window shows
// them, the status panes, the title suffix and the shut-down.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/commands.h"
#include "gui/core/ui_services.h"
#include "ruk/core/command_table.h"

namespace zel::ruk {

class CVantorApp;
class CMDIHelpWnd;
class CDebugHost;
class LineView;
class WindowOpening;
class PointCommands;
class TransferCommands;
class ProfilingCommands;
class FrameLayout;
class SearchCommands;
class ConfigCommands;
class DisplayFormats;
class ItemCommands;

// What the command rules read of the toolbox and the layer.
struct FrameQueries {
    std::function<bool()> can_execute;            // the program state allows execution
    std::function<bool()> toolbox_running;        // the toolbox has been started
    std::function<int()> break_count;
    std::function<uint32_t()> capabilities;       // of the main processor
    std::function<bool()> profiling_on, call_graph_on;
    std::function<int(int kind)> select_processor;  // the layer's current processor
    std::function<int(int mode)> disassembly_mode_checked;
};

// What the frame asks of its window.
struct FrameWindow {
    std::function<void()> bars_changed;  // mini toolbars, context box, status panes
    std::function<void(int from, int to)> swap_menu_id;
    std::function<void(int context)> set_register_menu;
    std::function<void()> close;  // the framework's close of the frame window
    std::function<void()> refresh_commands;
    std::function<std::string()> title;
    std::function<void(const std::string &)> set_title;
    // The framework's commands: toolbar and status bar shown, cascade...
    std::function<void(int id)> framework_command;
    std::function<bool(int id)> framework_checked;
    // Show one of the standard windows (console 0, command 1, QEV log 2),
    // activate an execution window (processor 0 or 1).
    std::function<void(int which)> show_standard_window;
    std::function<void(int processor)> activate_execution_window;
    std::function<void()> destroy_clock_dialogs;
    std::function<void()> store_window_placements;  // the standard windows' into the settings
};

// What execution and image loading ask of the window and the extensions.
struct RunSeams {
    // The timer with id 10, period 500 ms, started and killed.
    std::function<void(bool on)> run_timer;
    // The first control of every open clock dialog enabled or disabled;
    // the dialogs shown the clock (reset: the count is their new start).
    std::function<void(bool enabled)> enable_clock_dialogs;
    std::function<void(uint64_t count, int reset)> show_clock;
    // The extensions' stop notices and the ruk_cpp entries (none while
    // no extension is loaded).
    std::function<void()> ruk_cpp_stopped, notify_extensions_stopped;
    std::function<void(const std::string &path)> ruk_cpp_loaded;
    // After a load: the documents retitled, the interleave flag of the
    // main execution view cleared, the Variable Properties window hidden.
    std::function<void(const std::string &path)> retitle_documents;
    std::function<void()> clear_interleave, hide_variable_properties;
    // Clears the console window.
    std::function<void()> clear_console;
    // The flash download command (Reload after a flash load).
    std::function<void()> flash_download;
    // The current directory becomes the folder of the path.
    std::function<void(const std::string &path)> change_directory;
};

// A file dialog with fields of its own under the file list: the Load
// Image dialog's arguments, Get file's address, Put file's two addresses.
struct FileFieldsDialog {
    enum Kind { Arguments, GetFile, PutFile } kind = Arguments;
    gui::FileChoice choice;
    std::string arguments;
    int arguments_enabled = 1;
    std::string address_text, from_text, to_text;
    uint32_t address = 0, from = 0, to = 0;
    int valid = 1;
    unsigned help_topic = 23;
    // The vetoes run at OK: false keeps the dialog open.
    std::function<bool(FileFieldsDialog &)> check;
    // The file chosen at OK.
    std::string path;
};
// Builds the three dialogs as the frame opens them (the titles, the help
// topics, the address checks on the frame's evaluator).
FileFieldsDialog MakeOpenFileDialog(const std::string &initial, const std::string &filter_args);
// The address evaluator: true with the value; a text beginning with "%"
// passes with no value (the value is left as it was).
using AddressParser = std::function<bool(const std::string &text, uint32_t &value, bool &has_value)>;
FileFieldsDialog MakeGetFileDialog(gui::UiServices &ui, AddressParser parse);
FileFieldsDialog MakePutFileDialog(gui::UiServices &ui, AddressParser parse);
bool CheckGetFileAddress(FileFieldsDialog &d, const AddressParser &parse);
bool CheckPutFileAddresses(FileFieldsDialog &d, gui::UiServices &ui, const AddressParser &parse);

// The plain "Open File" dialog: its Browse keeps the file's name only.
struct OpenFileNameDialog {
    std::string file_name, arguments;
    void OnBrowse(gui::UiServices &ui);
};

// The per-processor commands: the Zel id, the Ossia id and the id the menu
// resource carries.
struct ProcessorCommand {
    int zel, ossia, menu;
};
extern const std::array<ProcessorCommand, 5> kProcessorCommands;
extern const char *const kProcessorNames[3];
extern const char *const kProcessorTitlePrefixes[3];

class CMainFrame {
  public:
    explicit CMainFrame(CVantorApp &app);
    ~CMainFrame();

    // The tables the window is built from.
    gui::CommandSet Commands() const;
    static const std::vector<gui::MenuItem> &Menu();
    static const std::vector<gui::Accelerator> &Accelerators();
    static const std::vector<gui::CommandInfo> &Strings();
    static const std::vector<int> &MainToolbar();
    static const std::vector<int> &MiniToolbar(int processor);
    // Menu 154's two popups, "ZEL &Registers" and "Ossia &Registers".
    static const std::vector<gui::MenuItem> &RegisterMenu();
    // A window kind's context menu (its first popup); the main menu's
    // Window popup for -6.
    static std::vector<gui::MenuItem> ContextMenu(int resource);
    // The menu text of a command ("" when it has none).
    static std::string CommandText(int id);

    // Commands reach the frame's table, then the application's.
    bool OnCommand(int id);
    void OnUpdate(gui::CmdUI &cmd);
    std::vector<gui::CmdUI> RefreshCommandStates();

    void SelectProcessorContext(int context);
    void ShowOssiaTools();
    static bool CommandAllowedForContext(int id, int context);
    void SetTitleSuffix(const std::string &text);
    // The close of the main window: false when the user kept it open.
    bool ShutDownFrame();
    void SetStatusText(const std::string &text);
    void OnSetFocus();
    // The id the menu now carries for a per-processor item (by its menu id).
    int MenuIdOf(int resource_id) const;

    // Execution: kinds 0 Go, 1 Step, 2 Step In, 3 Step Out, -1 Run to cursor.
    void Execute(int kind);
    void OnTimer(int id);
    void OnStop();
    void StopExecution();
    void UpdateSystemClock(int reset);
    // The image load (0, 8202 when the restart failed, or the failing code).
    int LoadImageFile(const std::string &path, const std::string &arguments, int flags);
    int IgnoreUnknownMain(int code);
    void OnLoadImage();
    void OnLoadSymbols();
    void ReloadImage();
    int OpenRecentImage(int id);
    void OnSetCommandLineArgs();
    // Adds the directories of a recent-path entry (each ends with ';').
    void AddRecentPaths(const std::string &entry);

    RunSeams run;
    // Shows a file dialog with its fields; false when cancelled.
    std::function<bool(FileFieldsDialog &)> choose_file_fields;
    // The input dialog (caption, prompt, text in and out); false when cancelled.
    std::function<bool(const std::string &caption, const std::string &prompt, std::string &text)> input_text;
    std::string stop_text;  // of the last execution
    int profiling_enabled = 0, call_graph_profiling = 0;
    int profile_interval = 100;
    std::array<uint32_t, 2> clock_words{};

    CVantorApp &app;
    CommandTable commands;
    FrameQueries queries;
    FrameWindow window;
    // Handlers of the commands other Parts carry; a command without one
    // answers "not implemented".
    std::map<int, std::function<void(int)>> handlers;
    std::function<CMDIHelpWnd *()> active_window;
    CDebugHost *host_document = nullptr;
    // The window openings and the breakpoint and watchpoint commands.
    std::unique_ptr<WindowOpening> windows;
    std::unique_ptr<PointCommands> points;
    // Get and Put file and the flash download; profiling; reset, the
    // extensions' ranges, the clocks and the window layout.
    std::unique_ptr<TransferCommands> transfer;
    std::unique_ptr<ProfilingCommands> profiling;
    std::unique_ptr<FrameLayout> layout;
    // Search paths, Goto, Find and interleaving.
    std::unique_ptr<SearchCommands> search;
    std::unique_ptr<ConfigCommands> config;  // Configure Debugger, Corvex, QEV log level
    // Display formats and font; edit item, properties, evaluation, context.
    std::unique_ptr<DisplayFormats> formats;
    std::unique_ptr<ItemCommands> items;

    // The frame's state.
    int last_goto = 0;
    int stop_requested = 0;
    std::string flash_image;
    int refreshed_during_run = 0;
    int last_load_was_flash = 0;
    int default_breakpoint_size = 0;
    int sort_symbols_by_name = 0;
    int quiet = 0;
    uint64_t clock_count = 0;
    int cycle_divisor = 1;
    int image_loaded_once = 0;
    int processor_context = 2;
    int register_menu_position = 0;
    int register_menu = 0;  // the popup the View menu carries
    bool exit_grayed = false;
    bool end_program = false;  // a busy program was quit: the program ends

    // The bars as the window shows them.
    std::array<bool, 2> mini_visible{true, false};
    std::vector<std::string> context_entries{"ZEL"};
    int context_selection = 0;
    std::array<std::string, 3> status;

  private:
    void AddCommands();
    void NotImplemented(int id);
    LineView *ActiveView() const;
    int ActiveKind() const;
    bool ActiveHasLine() const;
    std::map<int, int> menu_ids_;  // menu resource id -> id now carried
};

}  // namespace zel::ruk
