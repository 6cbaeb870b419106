// The command framework the window programs share: the framework's own
// command ids, a program's command strings, menus, accelerators and toolbar
// as one command set, the state a command's update rule sets, and the
// targets a command is routed through.  A program keeps its own ids and
// tables; the shell in gui/qt builds its menus and toolbar from them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "gui/core/helpers.h"

namespace zel::gui {

// The framework's commands, with the system's numbers.
inline namespace standard_commands {
enum StandardCommand : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_FILE4 = 57619,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_INDEX = 57666,
    ID_HELP_USING = 57668,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_HELP_FINDER = 57671,
    ID_EDIT_CLEAR = 57632,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_FIND = 57636,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_REPEAT = 57640,
    ID_EDIT_REPLACE = 57641,
    ID_EDIT_SELECT_ALL = 57642,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_WINDOW_TILE_VERT = 57652,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,
    ID_INDICATOR_OVR = 59140,
};
}  // namespace standard_commands

struct CommandInfo {
    int id;
    const char *prompt;  // status-bar prompt
    const char *tip;     // tool tip
};

// The command string of the string table: prompt, newline, tool tip; ""
// for an id the table does not hold.
std::string CommandString(const std::vector<CommandInfo> &table, int id);
// The tool tip alone (a toolbar button's caption); "" when not held.
std::string CommandTip(const std::vector<CommandInfo> &table, int id);

struct MenuItem {
    MenuItem() = default;
    MenuItem(int i, std::string t, std::vector<MenuItem> p = {}) : id(i), text(std::move(t)), popup(std::move(p)) {}
    int id = 0;  // 0 with no text: a separator
    std::string text;
    std::vector<MenuItem> popup;  // a popup when not empty
};

// Everything a program's menus and toolbar are built from; the tables are
// the program's and outlive its windows.
struct CommandSet {
    const std::vector<CommandInfo> &strings;
    const std::vector<MenuItem> &menu;
    const std::vector<Accelerator> &accelerators;
    const std::vector<int> &toolbar;  // 0 a separator
    // Menu entries that stand for a recent list: the first id of each, and
    // the list's length (its ids follow one another).
    std::vector<int> recent_lists;
    int recent_size = 4;
};

// The state a command's update handler sets.
struct CmdUI {
    explicit CmdUI(int i = 0) : id(i) {}
    int id = 0;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> text;
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
    void SetText(const std::string &t) { text = t; }
};

// Anything on the command route: a view, a document, a frame, the app.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    // True when this target handles the command (it may set the state).
    virtual bool OnUpdate(CmdUI &) { return false; }
    // True when handled.
    virtual bool OnCommand(int) { return false; }
};

}  // namespace zel::gui
