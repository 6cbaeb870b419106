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
#include "ruk/core/command_table.h"

namespace zel::ruk {

class CVantorApp;
class CMDIHelpWnd;
class CDebugHost;
class LineView;
class WindowOpening;
class PointCommands;

// What the command rules read of the toolbox and the layer.
struct FrameQueries {
    std::function<bool()> can_execute;            // the program state allows execution
    std::function<bool()> toolbox_running;        // the toolbox has been started
    std::function<bool()> image_load_in_progress;
    std::function<int()> break_count;
    std::function<uint32_t()> capabilities;       // of the main processor
    std::function<bool()> profiling_on, call_graph_on, corvex_present;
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
