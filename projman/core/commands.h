// TAV2's command table: ids, menu texts, status-bar prompts and tool tips,
// the main menu, accelerators and toolbar; the framework's ids and the
// command-update record are gui's.
#pragma once
#include <string>
#include <vector>

#include "gui/core/commands.h"

namespace zel::tav {

using namespace gui::standard_commands;
using gui::CmdUI;
using gui::CommandInfo;
using gui::CommandTarget;
using gui::MenuItem;

enum Command : int {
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

// The command string of the string table: prompt, newline, tool tip; ""
// for an unknown id.
std::string CommandString(int id);
const std::vector<CommandInfo> &CommandTable();

// Menu 2 of the main frame.
const std::vector<MenuItem> &MainMenu();
// Accelerator table 2 (and Ctrl+Break for Stop Build).
const std::vector<gui::Accelerator> &Accelerators();
// The 22 toolbar entries, 0 a separator.
const std::vector<int> &ToolbarButtons();
// The button texts (the bitmap's captions).
std::string ToolbarText(int id);
// All of the above, for the window's shell.
gui::CommandSet Commands();

}  // namespace zel::tav
