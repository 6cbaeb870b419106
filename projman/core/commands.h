// TAV2's command table: ids, menu texts, status-bar prompts and tool tips,
// the main menu, accelerators and toolbar, and the command-update record.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "gui/core/helpers.h"

namespace zel::tav {

enum Command : int {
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
    ID_PROJECT_BUILD_STEP = 40004,
    ID_BUILD = 32786,
    ID_FORCE_BUILD = 32788,
    ID_STOP_BUILD = 32802,
    ID_EXECUTE = 32800,
    ID_DEBUG = 32801,
    ID_NEXT_ERROR = 32792,
    ID_PREV_ERROR = 32793,
    ID_GOTO = 32816,
    ID_FILE_MRU_PROJECT1 = 32795,
    ID_FILE_MRU_PROJECT4 = 32798,
    ID_FILE_SAVE_ALL = 40027,
    ID_FILE_SAVE_TEMPLATE = 40063,
    ID_VIEW_CONTENTS = 40040,
    ID_VIEW_BUILD_LOG = 40001,
    ID_VIEW_VARIANTS = 40043,
    ID_VIEW_DEPENDENCIES = 40045,
    ID_PROJECT_ADD_FILES = 40046,
    ID_PROJECT_ADD_VARIANT = 40034,
    ID_TOOL_CONFIGURATION = 40058,
    ID_BUILD_VARIANTS = 40037,
    ID_EDIT_TEMPLATE = 40036,
    ID_EDIT_PATHS = 40056,
    ID_EDIT_VARIABLES = 40057,
    ID_TOOLS_TAV = 40055,
    ID_TOOLS_EDITOR = 40053,
    ID_DECTEV_OPTIONS = 40054,
    ID_FIND_BOX = 32780,
    ID_TOOLBAR = 32785,
};

struct CommandInfo {
    int id;
    const char *prompt;  // status-bar prompt
    const char *tip;     // tool tip
};

// The command string of the string table: prompt, newline, tool tip; ""
// for an unknown id.
std::string CommandString(int id);
const std::vector<CommandInfo> &CommandTable();

struct MenuItem {
    MenuItem() = default;
    MenuItem(int i, std::string t, std::vector<MenuItem> p = {}) : id(i), text(std::move(t)), popup(std::move(p)) {}
    int id = 0;  // 0 with no text: a separator
    std::string text;
    std::vector<MenuItem> popup;  // a popup when not empty
};

// Menu 2 of the main frame.
const std::vector<MenuItem> &MainMenu();
// Accelerator table 2 (and Ctrl+Break for Stop Build).
const std::vector<gui::Accelerator> &Accelerators();
// The 22 toolbar entries, 0 a separator.
const std::vector<int> &ToolbarButtons();
// The button texts (the bitmap's captions).
std::string ToolbarText(int id);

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

}  // namespace zel::tav
