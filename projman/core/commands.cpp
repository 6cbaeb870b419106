/*
 * Supplies the fixed data behind the program's commands: the texts for each command id, the main
 * menu, the keyboard shortcuts and the toolbar layout. The id is the only link between the tables,
 * so one command can appear in several of them and a change to its id or wording must be followed
 * through each. Each table is built once, on the first call of its function, and handed out by
 * const reference. The two text lookups scan the command table and answer an empty string when the
 * id has no row.
 */
#include "projman/core/commands.h"

namespace zel::tav {

using gui::FALT;
using gui::FCONTROL;
using gui::FSHIFT;
using gui::FVIRTKEY;

// Building the table inside the function means it exists whenever it is first asked for, even
// during the static initialization of another source file. The lookups below depend on this table
// alone, so a command added to the menu, the keys or the toolbar also needs a row here to have a
// prompt and a tip.
const std::vector<CommandInfo> &CommandTable() {
    // Each row is id, prompt, tip. The recent-project ids form a run of four, 32795 to 32798,
    // written as the first id, +1, +2 and the last, so the ids between must stay free for them;
    // the recent files follow the same pattern. Tips are not unique, as three rows say "Help", so
    // a tip can't be used to find its command.
    static const std::vector<CommandInfo> table = {
        {ID_FILE_NEW, "Create a new document", "New"},
        {ID_FILE_OPEN, "Open an existing document", "Open"},
        {ID_FILE_CLOSE, "Close the active document", "Close"},
        {ID_FILE_SAVE, "Save the active document", "Save"},
        {ID_FILE_SAVE_ALL, "Save all modified documents and projects", "Save All"},
        {ID_FILE_SAVE_AS, "Save the active document with a new name", "Save As"},
        {ID_FILE_SAVE_TEMPLATE, "Save the active project as a project template", "Save As Template"},
        {ID_FILE_PRINT, "Print the active document", "Print"},
        {ID_FILE_PRINT_PREVIEW, "Display full pages", "Print Preview"},
        {ID_FILE_PRINT_SETUP, "Change the printer and printing options", "Print Setup"},
        {ID_FILE_MRU_FILE1, "Open this document", "Recent File"},
        {ID_FILE_MRU_FILE1 + 1, "Open this document", "Recent File"},
        {ID_FILE_MRU_FILE1 + 2, "Open this document", "Recent File"},
        {ID_FILE_MRU_FILE4, "Open this document", "Recent File"},
        {ID_FILE_MRU_PROJECT1, "Open this project", "Recent Project"},
        {ID_FILE_MRU_PROJECT1 + 1, "Open this project", "Recent Project"},
        {ID_FILE_MRU_PROJECT1 + 2, "Open this project", "Recent Project"},
        {ID_FILE_MRU_PROJECT4, "Open this project", "Recent Project"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents", "Exit"},
        {ID_EDIT_UNDO, "Undo the last action", "Undo"},
        {ID_EDIT_REDO, "Redo the previously undone action", "Redo"},
        {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard", "Cut"},
        {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard", "Copy"},
        {ID_EDIT_PASTE, "Insert Clipboard contents", "Paste"},
        {ID_EDIT_CLEAR, "Erase the selection", "Delete"},
        {ID_EDIT_SELECT_ALL, "Select the entire document", "Select All"},
        {ID_EDIT_FIND, "Find the specified text", "Find"},
        {ID_EDIT_REPEAT, "Repeat the last find", "Find Again"},
        {ID_EDIT_REPLACE, "Replace specific text with different text", "Replace"},
        {ID_GOTO, "Go to a line", "Go To"},
        {ID_NEXT_ERROR, "Go to the next build message", "Next Error"},
        {ID_PREV_ERROR, "Go to the previous build message", "Previous Error"},
        {ID_VIEW_CONTENTS, "Show the contents of the selected file", "Contents"},
        {ID_VIEW_BUILD_LOG, "Show or hide the build log", "Build Log"},
        {ID_VIEW_VARIANTS, "Show or hide the variants", "Variants"},
        {ID_VIEW_DEPENDENCIES, "Show or hide the dependencies", "Dependencies"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar", "Toggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar", "Toggle StatusBar"},
        {ID_PROJECT_ADD_FILES, "Add files to the selected partition", "Add Files"},
        {ID_PROJECT_ADD_VARIANT, "Add a variant to the project", "Add Variant"},
        {ID_TOOL_CONFIGURATION, "Configure a tool", "Tool Configuration"},
        {ID_PROJECT_BUILD_STEP, "Perform the selected build step", "Perform a build step"},
        {ID_BUILD, "Build the out-of-date files of the selection", "Build"},
        {ID_FORCE_BUILD, "Build every file of the selection", "Force Build"},
        {ID_BUILD_VARIANTS, "Choose the variants to build", "Build Variants"},
        {ID_STOP_BUILD, "Stop the running build", "Stop Build"},
        {ID_EXECUTE, "Build and run the program", "Execute"},
        {ID_DEBUG, "Build and debug the program", "Debug"},
        {ID_EDIT_TEMPLATE, "Edit the project's template", "Edit Project Template"},
        {ID_EDIT_PATHS, "Set the directories of the project's tools", "Edit Paths"},
        {ID_EDIT_VARIABLES, "Edit the project's variables", "Edit Variables"},
        {ID_TOOLS_TAV, "Change the project manager's preferences", "TAV Preferences"},
        {ID_TOOLS_EDITOR, "Change the editor's preferences", "Editor Preferences"},
        {ID_DECTEV_OPTIONS, "Change the object decoder's options", "DecTEV Options"},
        {ID_WINDOW_CASCADE, "Arrange windows so they overlap", "Cascade Windows"},
        {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles", "Tile Horizontally"},
        {ID_WINDOW_TILE_VERT, "Arrange windows as non-overlapping tiles", "Tile Vertically"},
        {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window", "Arrange Icons"},
        {ID_NEXT_PANE, "Switch to the next window pane", "Next Pane"},
        {ID_PREV_PANE, "Switch back to the previous window pane", "Previous Pane"},
        {ID_HELP_FINDER, "List Help topics", "Help Contents"},
        {ID_HELP_INDEX, "Search the Help topics", "Help Search"},
        {ID_HELP_USING, "Display instructions about how to use help", "Help"},
        {ID_HELP, "Display help for the current task or command", "Help"},
        {ID_CONTEXT_HELP, "Display help for clicked buttons, menus and windows", "Help"},
        {ID_APP_ABOUT, "Display program information, version number and copyright", "About"},
    };
    // The table lives until the program ends, so callers may keep the reference or pointers to its
    // rows.
    return table;
}

// Joins prompt and tip with a newline, the first newline being the border between them, so a
// prompt must not contain one itself. For ID_BUILD the result is "Build the out-of-date files of
// the selection", a newline, then "Build".
std::string CommandString(int id) {
    // A linear scan in table order: if an id were listed twice, the first row would win.
    for (const CommandInfo &c : CommandTable())
        if (c.id == id) return std::string(c.prompt) + "\n" + c.tip;
    // A found row yields at least the newline, so an empty result can only mean an unknown id.
    return "";
}

// The top level holds the popups, which carry id 0 and a list of children; the commands sit one
// level down with their own ids. Code that looks for a command therefore has to descend into the
// children, and can't tell popups apart by id.
const std::vector<MenuItem> &MainMenu() {
    // In a caption, & marks the mnemonic letter and the part after the tab is only the displayed
    // shortcut; the key itself is bound in Accelerators(), so the two must be changed together. An
    // empty {} separates groups. Each recent list has a single entry with the first id of its run.
    // ID_TOOL_CONFIGURATION stands under both Project and Tools with different captions, so a
    // search by id can meet it twice.
    static const std::vector<MenuItem> menu = {
        {0, "&File", {{ID_FILE_NEW, "&New...\tCtrl+N"}, {ID_FILE_OPEN, "&Open...\tCtrl+O"},
                      {ID_FILE_CLOSE, "&Close"}, {}, {ID_FILE_SAVE, "&Save\tCtrl+S"},
                      {ID_FILE_SAVE_ALL, "Save Al&l"}, {ID_FILE_SAVE_AS, "Save &As..."},
                      {ID_FILE_SAVE_TEMPLATE, "Save As &Template..."}, {}, {ID_FILE_PRINT, "&Print...\tCtrl+P"},
                      {ID_FILE_PRINT_PREVIEW, "Print Pre&view"}, {ID_FILE_PRINT_SETUP, "P&rint Setup..."}, {},
                      {ID_FILE_MRU_FILE1, "Recent File"}, {}, {ID_FILE_MRU_PROJECT1, "Recent Project"}, {},
                      {ID_APP_EXIT, "E&xit"}}},
        {0, "&Edit", {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"}, {ID_EDIT_REDO, "&Redo\tCtrl+Y"}, {},
                      {ID_EDIT_CUT, "Cu&t\tCtrl+X"}, {ID_EDIT_COPY, "&Copy\tCtrl+C"},
                      {ID_EDIT_PASTE, "&Paste\tCtrl+V"}, {ID_EDIT_CLEAR, "&Delete\tDEL"},
                      {ID_EDIT_SELECT_ALL, "Select A&ll\tCtrl-A"}, {}, {ID_EDIT_FIND, "&Find...\tAlt+F3"},
                      {ID_EDIT_REPEAT, "Find &Again\tF3"}, {ID_EDIT_REPLACE, "R&eplace..."}, {},
                      {ID_GOTO, "&Go To...\tCtrl+G"}}},
        {0, "&View", {{ID_NEXT_ERROR, "&Next Error\tF4"}, {ID_PREV_ERROR, "&Previous Error\tShift+F4"}, {},
                      {ID_VIEW_CONTENTS, "&Contents..."}, {ID_VIEW_BUILD_LOG, "Build &Log"},
                      {ID_VIEW_VARIANTS, "&Variants"}, {ID_VIEW_DEPENDENCIES, "&Dependencies"}, {},
                      {ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}}},
        {0, "&Project", {{ID_PROJECT_ADD_FILES, "&Add Files..."}, {ID_PROJECT_ADD_VARIANT, "Add &Variant..."},
                         {ID_TOOL_CONFIGURATION, "T&ool Configuration"}, {},
                         {ID_PROJECT_BUILD_STEP, "Perform a build step\tCtrl+F8"}, {ID_BUILD, "&Build\tShift+F8"},
                         {ID_FORCE_BUILD, "&Force Build\tAlt+F8"}, {ID_BUILD_VARIANTS, "B&uild Variants..."},
                         {ID_STOP_BUILD, "&Stop Build\tCtrl+Break"}, {}, {ID_EXECUTE, "E&xecute\tCtrl+F5"},
                         {ID_DEBUG, "&Debug\tF5"}, {}, {ID_EDIT_TEMPLATE, "Edit Project &Template..."},
                         {ID_EDIT_PATHS, "Edit &Paths..."}, {ID_EDIT_VARIABLES, "Edit V&ariables..."}}},
        {0, "&Tools", {{ID_TOOL_CONFIGURATION, "Configure"}, {}, {ID_TOOLS_TAV, "&TAV..."},
                       {ID_TOOLS_EDITOR, "&Editor..."}}},
        {0, "&Window", {{ID_WINDOW_CASCADE, "&Cascade"}, {ID_WINDOW_TILE_HORZ, "&Tile Horizontally"},
                        {ID_WINDOW_TILE_VERT, "Tile &Vertically"}, {ID_WINDOW_ARRANGE, "&Arrange Icons"}}},
        {0, "&Help", {{ID_HELP_FINDER, "&Contents"}, {ID_HELP_INDEX, "&Search"}, {ID_HELP_USING, "&Using Help"}, {},
                      {ID_APP_ABOUT, "&About ZEL Project Manager..."}}},
    };
    return menu;
}

// Several commands have two keys, such as Ctrl+Z and Alt+Backspace for undo, or Ctrl+C and
// Ctrl+Insert for copy. A search for the key of a command must expect more than one row.
const std::vector<gui::Accelerator> &Accelerators() {
    using namespace gui;
    // Function keys have consecutive codes, so VK_F1 + n is F(n+1): VK_F1 + 2 is F3 and VK_F1 + 7
    // is F8. Letters are given as capitals because a virtual-key code equals the capital's
    // character code. The modifiers tell rows with the same key apart: F8 runs a build step with
    // Ctrl, a forced build with Alt and a build with Shift. Each pair of modifiers and key occurs
    // once, which new rows should keep.
    static const std::vector<Accelerator> table = {
        {FVIRTKEY | FCONTROL, 'A', ID_EDIT_SELECT_ALL}, {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
        {FVIRTKEY | FCONTROL, 'G', ID_GOTO}, {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
        {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN}, {FVIRTKEY | FCONTROL, 'P', ID_FILE_PRINT},
        {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE}, {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
        {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO}, {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
        {FVIRTKEY, VK_F1, ID_HELP}, {FVIRTKEY | FSHIFT, VK_F1, ID_CONTEXT_HELP},
        {FVIRTKEY, VK_F1 + 2, ID_EDIT_REPEAT}, {FVIRTKEY | FALT, VK_F1 + 2, ID_EDIT_FIND},
        {FVIRTKEY, VK_F1 + 3, ID_NEXT_ERROR}, {FVIRTKEY | FSHIFT, VK_F1 + 3, ID_PREV_ERROR},
        {FVIRTKEY, VK_F1 + 4, ID_DEBUG}, {FVIRTKEY | FCONTROL, VK_F1 + 4, ID_EXECUTE},
        {FVIRTKEY, VK_F1 + 5, ID_NEXT_PANE}, {FVIRTKEY | FSHIFT, VK_F1 + 5, ID_PREV_PANE},
        {FVIRTKEY | FCONTROL, VK_F1 + 7, ID_PROJECT_BUILD_STEP}, {FVIRTKEY | FALT, VK_F1 + 7, ID_FORCE_BUILD},
        {FVIRTKEY | FSHIFT, VK_F1 + 7, ID_BUILD}, {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
        {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE}, {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
        {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO}, {FVIRTKEY | FCONTROL, VK_PAUSE, ID_STOP_BUILD},
    };
    return table;
}

// The order here is the order of the toolbar. Of the 22 entries 16 are commands and 6 are zeros,
// so an entry's index is not the number of its button: ID_EDIT_CUT is at index 4 but is the fourth
// button.
const std::vector<int> &ToolbarButtons() {
    static const std::vector<int> buttons = {
        ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
        ID_EDIT_FIND, 0, ID_FILE_PRINT, 0, ID_VIEW_BUILD_LOG, ID_VIEW_DEPENDENCIES, 0, ID_PROJECT_BUILD_STEP,
        ID_BUILD, ID_FORCE_BUILD, ID_STOP_BUILD, 0, ID_EXECUTE, ID_DEBUG,
    };
    return buttons;
}

// Gives the tip alone, without the prompt, so a button's caption and its tool tip share one
// source: rewording a tip in the table changes both. ID_PROJECT_BUILD_STEP gives "Perform a build
// step".
std::string ToolbarText(int id) {
    for (const CommandInfo &c : CommandTable())
        if (c.id == id) return c.tip;
    // Reached for ids that have no row, such as ID_FIND_BOX and ID_TOOLBAR.
    return "";
}

}  // namespace zel::tav
