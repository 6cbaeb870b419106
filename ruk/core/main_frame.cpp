/*
 * Builds the main window's command set from one table, kRows, which gives a command its text, its
 * key and the rule that enables it. The menus, pop-up menus, accelerators and tool tips look up or
 * walk that table, so a new command begins as a row there. AddCommands turns the rows into entries
 * whose default handlers are looked up in the handlers map when the command runs, so the
 * constructor can fill that map afterwards. Commands go to the extensions first, then to this
 * frame's table, then to the application's. SelectProcessorContext changes the context that the
 * rules read and swaps the menu ids and mini toolbars to match.
 */
#include "ruk/core/main_frame.h"

#include <algorithm>

#include "dbg/target/qev.h"
#include "gui/core/helpers.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/config_commands.h"
#include "ruk/core/app.h"
#include "ruk/core/extensions.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/static_view.h"
#include "ruk/core/point_commands.h"
#include "ruk/core/frame_layout.h"
#include "ruk/core/profiling_commands.h"
#include "ruk/core/transfer_commands.h"
#include "ruk/core/search_commands.h"
#include "ruk/core/window_opening.h"
#include "ruk/core/display_formats.h"
#include "ruk/core/item_commands.h"

namespace zel::ruk {

using gui::Accelerator;
using gui::MenuItem;

// Each row ties three ids of one command together: the one for context 0, the one for context 1,
// and the placeholder that Menu() is built with. SelectProcessorContext picks from these columns;
// for context 1 the ID_MENU_STEP item becomes ID_OSSIA_STEP. The column order must stay that of
// the fields zel, ossia and menu.
const std::array<ProcessorCommand, 5> kProcessorCommands = {{
    {ID_DISASSEMBLY, ID_OSSIA_DISASSEMBLY, ID_MENU_DISASSEMBLY},  // Disassembly
    {ID_STEP, ID_OSSIA_STEP, ID_MENU_STEP},                       // Step
    {ID_LOCAL, ID_OSSIA_LOCAL, ID_MENU_LOCAL},                    // Locals
    {ID_MEMORY, ID_OSSIA_MEMORY, ID_MENU_MEMORY},                 // Memory
    {ID_BACKTRACE, ID_OSSIA_BACKTRACE, ID_MENU_BACKTRACE},        // Backtrace
}};
// Indexed by processor context. ShowOssiaTools takes entry 1 for the context box, so the order
// must follow the context numbers.
const char *const kProcessorNames[3] = {"ZEL", "Ossia", "Invalid"};
const char *const kProcessorTitlePrefixes[3] = {"ZEL - ", "Ossia - ", "Invalid - "};

namespace {

// How a command is enabled.
enum class Rule {
    None,       // no rule: enabled, also while busy
    // Needs no enable function: the command table itself refuses an entry that lacks while_busy
    // when the busy flag is set.
    B,          // not busy
    C,          // not busy, allowed in the context
    CI,         // as C, with an image
    X,          // as C, and the program may execute
    W,          // the active window has a current line
    WKBreak,    // W, of a kind that takes breakpoints
    WKWatch,    // W, of a kind that takes watchpoints
    Busy,       // only while busy
    // The entry is disabled, and if its handler were run anyway it would end in NotImplemented
    // unless the handlers map had something for the id.
    Never,      // no handler
    Framework,  // the window's own
    // AddCommands leaves such an entry as it is in the rule switch and then sets its functions by
    // id. Some, such as ID_ZEL_ONLY, get just a check mark there and so are limited by the busy
    // flag alone.
    Own,        // a rule of its own (below)
};

// Short names for the accelerator flags in kRows. An expression such as V | K is an int constant
// narrowed to uint8_t inside braces, which compiles as long as the value fits in eight bits.
enum : uint8_t { V = gui::FVIRTKEY, S = gui::FSHIFT, K = gui::FCONTROL, A = gui::FALT };
// Counts from one: F(5) is VK_F1 + 4, the code of F5. This relies on the function keys having
// consecutive codes.
constexpr int F(int n) { return gui::VK_F1 + n - 1; }

// One command. The last two members have defaults, so a row without an accelerator can stop after
// its rule.
struct Row {
    int id;
    // An ampersand marks the menu letter, and what follows a tab is the key as shown to the user.
    // That part is display text alone; the working key is in flags and key, so the two have to be
    // changed together.
    const char *text;
    Rule rule;
    uint8_t flags = 0;
    // Zero means no accelerator, and Accelerators() skips the row.
    int key = 0;
};

// Ids must be unique, since RowOf stops at the first match and a second row with the same id would
// never supply a text. Letter keys are written in upper case because a virtual key code for a
// letter equals its upper-case character. The row order is also the order in which AddCommands
// registers the entries.
const Row kRows[] = {
    // File
    {ID_LOAD_IMAGE, "&Load Image...", Rule::C},
    {ID_LOAD_SYMBOLS_ONLY, "Load symbols only...", Rule::B},
    {ID_RELOAD_CURRENT_IMAGE, "&Reload current image", Rule::Own},
    {ID_GET_FILE, "&Get file...", Rule::B},
    {ID_PUT_FILE, "&Put file...", Rule::B},
    {ID_FLASH_DOWNLOAD, "Flash download...", Rule::Own},
    {ID_SAVE_CONSOLE_CONTENTS, "&Save &console contents...", Rule::B},
    {ID_SAVE_QEV_LOG, "Sa&ve QEV Log...", Rule::B},
    {gui::ID_APP_EXIT, "E&xit", Rule::None},
    // Edit
    {gui::ID_EDIT_COPY, "&Copy\tCtrl+C", Rule::Own, V | K, 'C'},
    {gui::ID_EDIT_PASTE, "&Paste\tCtrl+V", Rule::Own, V | K, 'V'},
    {ID_DELETE, "&Delete\tDEL", Rule::Own, V, gui::VK_DELETE},
    {ID_CLEAR_CONSOLE, "Clear consol&e", Rule::None},
    {ID_CLEAR_QEV_LOG, "Clear QEV Lo&g", Rule::None},
    {ID_EDIT_ITEM_CONTENTS, "&Edit item contents...", Rule::W},
    {ID_PROPERTIES, "&Properties", Rule::W},
    {ID_EDIT_EXPRESSION, "&Edit Expression...", Rule::W},
    {ID_INDIRECT_THROUGH_ITEM, "I&ndirect through item", Rule::Own},
    // Search
    {ID_FIND, "&Find...\tAlt+F3", Rule::Own, V | A, F(3)},
    {ID_FIND_REPEAT, "Find &Repeat\tF3", Rule::Own, V, F(3)},
    {ID_GOTO, "&Goto...\tF4", Rule::Own, V, F(4)},
    {ID_ADD_SEARCH_PATH, "&Add Search Path...\tCtrl-A", Rule::CI, V | K, 'A'},
    {ID_TOGGLE_INTERLEAVING, "&Toggle Interleaving\tCtrl+I", Rule::Own, V | K, 'I'},
    // View
    {ID_LOCAL, "&Local\tCtrl-L", Rule::CI, V | K, 'L'},
    {ID_GLOBAL, "&Global\tCtrl-G", Rule::CI, V | K, 'G'},
    {ID_EXPRESSION, "&Expression...\tCtrl-E", Rule::C, V | K, 'E'},
    {ID_IMMEDIATE_EVALUATION, "&Immediate Evaluation...\tShift-f9", Rule::Own, V | S, F(9)},
    {ID_SEARCH_PATHS, "Search &Paths\tCtrl-P", Rule::CI, V | K, 'P'},
    {ID_SOURCE_FILES, "Source &Files\tCtrl-F", Rule::CI, V | K, 'F'},
    {ID_FUNCTION_NAMES, "Fu&nction Names\tCtrl-N", Rule::CI, V | K, 'N'},
    {ID_BACKTRACE, "Back&trace\tCtrl-T", Rule::C, V | K, 'T'},
    {ID_MEMORY, "&Memory...\tCtrl-M", Rule::C, V | K, 'M'},
    {ID_DISASSEMBLY, "&Disassembly", Rule::C, V | K, 'D'},
    {ID_OSSIA_DISASSEMBLY, "&Disassembly", Rule::None},
    {ID_LOW_LEVEL_SYMBOLS, "&Low Level Symbols\tCtrl-Z", Rule::CI, V | K, 'Z'},
    {ID_BREAKPOINTS, "&Breakpoints\tCtrl-B", Rule::C, V | K, 'B'},
    {ID_WATCHPOINTS, "&Watchpoints\tCtrl-W", Rule::C, V | K, 'W'},
    {ID_CONSOLE, "&Console", Rule::None},
    {ID_COMMAND, "C&ommand", Rule::None},
    {ID_QEV_PROTOCOL_LOG, "QEV Protocol Lo&g", Rule::C},
    {ID_DEBUGGER_INTERNALS, "Debugger &Internals", Rule::C},
    {ID_SYSTEM_CLOCK, "S&ystem Clock", Rule::Own},
    {ID_DELTA_SYSTEM_CLOCK, "Delta System Cloc&k", Rule::Own},
    {gui::ID_VIEW_STATUS_BAR, "&Status Bar", Rule::Framework},
    {gui::ID_VIEW_TOOLBAR, "&Toolbar", Rule::Framework},
    {ID_MINI_TOOLBAR, "Mini Toolbar", Rule::Own},
    // Execute
    {ID_GO, "&Go\tF5", Rule::X, V, F(5)},
    {ID_STOP, "S&top", Rule::Busy},
    {ID_STEP, "&Step\tF10", Rule::X, V, F(10)},
    {ID_OSSIA_STEP, "&Step", Rule::X},
    {ID_STEP_IN, "Step &In\tF8", Rule::X, V, F(8)},
    {ID_STEP_OUT, "Step &Out\tShift+F7", Rule::X, V | S, F(7)},
    {ID_RUN_TO_CURSOR, "Ru&n to cursor\tF7", Rule::X, V, F(7)},
    {ID_FINISH_REPEAT, "&Finish Repeat", Rule::Never},
    {ID_SHOW_EXECUTION_CONTEXT, "Show &Execution Context", Rule::C},
    {ID_TOGGLE_BREAKPOINT, "Toggle &Breakpoint\tF9", Rule::WKBreak, V, F(9)},
    {ID_TOGGLE_WATCHPOINT, "Toggle &Watchpoint\tF11", Rule::WKWatch, V, F(11)},
    {ID_SET_OR_EDIT_BREAKPOINT, "Set or Edit Brea&kpoint...", Rule::WKBreak},
    {ID_SET_OR_EDIT_WATCHPOINT, "Set or Edit Wat&chpoint...", Rule::WKWatch},
    {ID_DELETE_ALL_BREAKPOINTS, "Delete &All Breakpoints\tCtrl+Shift+F9", Rule::Own, V | K | S, F(9)},
    {ID_SET_COMMAND_LINE_ARGS, "Set &Command Line Args...", Rule::C},
    {ID_TOGGLE_PROFILING, "&Toggle Profiling", Rule::Own},
    {ID_CALL_GRAPH_PROFILING, "&Call graph profiling", Rule::Own},
    {ID_CLEAR_COLLECTED, "Clea&r collected", Rule::Own},
    {ID_WRITE_TO_FILE, "&Write to file", Rule::Own},
    {ID_SHOW_SOURCE_DISASSEMBLY, "Show &Source / Disassembly", Rule::W},
    {ID_SHOW_LOCAL_VARIABLES, "Show &Local Variables", Rule::Own},
    // Options
    {ID_SET_QEV_LOG_LEVEL, "&Set QEV Log Level...", Rule::C},
    {ID_CHANGE_DISPLAY_FORMAT, "&Change Display Format...", Rule::Own},
    {ID_CHANGE_LINE_FORMAT, "&Change line format...", Rule::W},
    {ID_CHANGE_DEFAULT_DISPLAY_FORMATS, "&Change Default Display Formats...", Rule::None},
    {ID_MIXED_ZEL_QUILL, "&Mixed ZEL / Quill", Rule::Own},
    {ID_ZEL_ONLY, "&ZEL Only", Rule::Own},
    {ID_QUILL_ONLY, "&Quill Only", Rule::Own},
    {ID_CHANGE_TEXT_FONT, "Change Text &Font..", Rule::C},
    {ID_SORT_SYMBOLS_BY_NAME, "S&ort Symbols by Name", Rule::B},
    {ID_LONG_HEX_FORMAT, "Long Hex Format", Rule::B},
    {ID_SHORT_HEX_FORMAT, "Short Hex Format", Rule::B},
    {ID_BYTE_FORMAT, "Byte Format ", Rule::B},
    {ID_CONFIGURE_DEBUGGER, "Configure &Debugger...", Rule::B},
    {ID_CONFIGURE_CORVEX, "Configure &Corvex...", Rule::Own},
    // Registers
    {ID_CURRENT_MODE, "&Current Mode", Rule::C},
    {ID_USER_MODE, "&User Mode", Rule::C},
    {ID_FIQ_MODE, "&Fiq Mode", Rule::C},
    {ID_IRQ_MODE, "&Irq Mode", Rule::C},
    {ID_SVC_MODE, "&Svc Mode", Rule::C},
    {ID_ABORT_MODE, "&Abort Mode", Rule::C},
    {ID_UNDEF_MODE, "U&ndef Mode", Rule::C},
    {ID_FP, "F&p", Rule::C},
    {ID_COPROCESSOR, "C&oprocessor..", Rule::C},
    {ID_GENERAL_REGISTERS, "&General Registers", Rule::None},
    {ID_REORDER_BUFFER, "&Reorder Buffer", Rule::None},
    {ID_OUTPUT_FIFO, "&Output FIFO", Rule::None},
    {ID_SPECIAL_REGISTERS, "&Special Registers", Rule::None},
    // The Ossia register windows' formats: the current line, then every line.
    {ID_LINE_HALF_WORD, "&Half Word", Rule::Own},
    {ID_LINE_WORD, "&Word", Rule::Own},
    {ID_LINE_FULL, "&Full", Rule::Own},
    {ID_LINE_HEXADECIMAL, "He&xadecimal", Rule::Own},
    {ID_LINE_DECIMAL, "&Decimal", Rule::Own},
    {ID_LINE_Q_NOTATION, "&Q Notation...", Rule::Own},
    {ID_WINDOW_HALF_WORD, "&Half Word", Rule::Own},
    {ID_WINDOW_WORD, "&Word", Rule::Own},
    {ID_WINDOW_FULL, "&Full", Rule::Own},
    {ID_WINDOW_HEXADECIMAL, "He&xadecimal", Rule::Own},
    {ID_WINDOW_DECIMAL, "&Decimal", Rule::Own},
    {ID_WINDOW_Q_NOTATION, "&Q Notation...", Rule::Own},
    // Processors, the context box, the toolbar's own
    {ID_ZEL, "&ZEL", Rule::Own},
    {ID_OSSIA, "&Ossia", Rule::Own},
    {ID_PROCESSOR_CONTEXT, "Processor context", Rule::None},
    {ID_LOAD_DEBUG_AGENT, "Load debug agent", Rule::Own},
    {ID_RESET, "Reset", Rule::Never},
    // The ids the menu resource carries, and the Ossia forms without handlers.
    {ID_MENU_DISASSEMBLY, "&Disassembly", Rule::Never},
    {ID_MENU_STEP, "&Step\tF10", Rule::Never},
    {ID_MENU_LOCAL, "&Local\tCtrl-L", Rule::Never},
    {ID_MENU_MEMORY, "&Memory...\tCtrl-M", Rule::Never},
    {ID_MENU_BACKTRACE, "Back&trace\tCtrl-T", Rule::Never},
    {ID_OSSIA_LOCAL, "&Local\tCtrl-L", Rule::Never},
    {ID_OSSIA_MEMORY, "&Memory...\tCtrl-M", Rule::Never},
    {ID_OSSIA_BACKTRACE, "Back&trace\tCtrl-T", Rule::Never},
    // Window and Help
    {gui::ID_WINDOW_CASCADE, "&Cascade", Rule::Framework},
    {gui::ID_WINDOW_TILE_HORZ, "&Tile", Rule::Framework},
    {gui::ID_WINDOW_ARRANGE, "&Arrange Icons", Rule::Framework},
    {gui::ID_HELP_FINDER, "&Contents", Rule::None},
    {gui::ID_HELP_INDEX, "&Search", Rule::None},
    {gui::ID_HELP_USING, "&Using Help", Rule::None},
    {gui::ID_APP_ABOUT, "&About ZEL Debugger...", Rule::None},
};

// A linear search that returns null for an id without a row. Item and CommandText turn that null
// into an empty text.
const Row *RowOf(int id) {
    for (const Row &r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

// An id missing from kRows still yields a menu item, one with an empty text, so a forgotten row
// shows up as a blank entry and not as a failure.
MenuItem Item(int id) {
    const Row *r = RowOf(id);
    return MenuItem(id, r ? r->text : "");
}
// The pop-up menus' own texts of the commands that have two.
const std::pair<int, const char *> kPopupTexts[] = {
    {ID_EXPRESSION, "Add &Expression...\tCtrl-E"},      {ID_SET_OR_EDIT_BREAKPOINT, "Edit &Breakpoint..."},
    {ID_SET_OR_EDIT_WATCHPOINT, "Edit &Watchpoint..."}, {ID_CHANGE_DISPLAY_FORMAT, "Change &window format..."},
    {ID_SHOW_SOURCE_DISASSEMBLY, "&Open file"},         {ID_EDIT_ITEM_CONTENTS, "&Edit Contents"},
};

// A command in a pop-up menu: its second text where it has one.
MenuItem PopupItem(int id) {
    // The second texts are tried first, so ID_EDIT_ITEM_CONTENTS reads "Edit Contents" in a pop-up
    // menu but "Edit item contents..." in the main menu. The id, and with it the handler and rule,
    // is the same in both.
    for (const auto &[pid, text] : kPopupTexts)
        if (pid == id) return MenuItem(id, text);
    return Item(id);
}
// A default-constructed item stands for the separator line.
MenuItem Sep() { return MenuItem(); }
// A submenu has id 0 because it opens a list and sends no command of its own. The list is taken by
// value and moved on, so the caller's items are not shared.
MenuItem Popup(const char *text, std::vector<MenuItem> items) { return MenuItem(0, text, std::move(items)); }

// Makes a command name fit for a sentence: "&Load Image..." becomes "Load Image" and "&Step\tF10"
// becomes "Step". Strings() does a similar job but keeps the trailing dots.
std::string Plain(const std::string &text) {
    // Without a tab, find gives npos and substr then takes the whole text.
    std::string t = text.substr(0, text.find('\t'));
    t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
    return t;
}

}  // namespace

// Entry 0 is the register menu for context 0 and entry 1 the one for context 1, matching the
// number that SelectProcessorContext hands to set_register_menu. Menu() also takes entry 0 for its
// View menu, so the order matters in two places.
const std::vector<MenuItem> &CMainFrame::RegisterMenu() {
    static const std::vector<MenuItem> menu = {
        Popup("ZEL &Registers",
              {Item(ID_CURRENT_MODE), Sep(), Item(ID_USER_MODE), Item(ID_FIQ_MODE), Item(ID_IRQ_MODE),
               Item(ID_SVC_MODE), Item(ID_ABORT_MODE), Item(ID_UNDEF_MODE), Sep(), Item(ID_FP), Item(ID_COPROCESSOR)}),
        Popup("Ossia &Registers",
              {Item(ID_GENERAL_REGISTERS), Item(ID_REORDER_BUFFER), Item(ID_OUTPUT_FIFO), Item(ID_SPECIAL_REGISTERS)}),
    };
    return menu;
}

// Built on the first call and shared after that, so the returned reference stays valid. Five items
// carry ID_MENU_ placeholders, whose rows are Rule::Never; they become usable once
// SelectProcessorContext has swapped in the ids of a context. The position of the top-level menus
// matters too, because ContextMenu picks the Window menu by its index, 6.
const std::vector<MenuItem> &CMainFrame::Menu() {
    static const std::vector<MenuItem> menu = {
        Popup("&File",
              {Item(ID_LOAD_IMAGE), Item(ID_LOAD_SYMBOLS_ONLY), Item(ID_RELOAD_CURRENT_IMAGE), Sep(), Item(ID_GET_FILE),
               Item(ID_PUT_FILE), Item(ID_FLASH_DOWNLOAD), Sep(), Item(ID_SAVE_CONSOLE_CONTENTS), Item(ID_SAVE_QEV_LOG),
               Sep(), MenuItem(gui::ID_FILE_MRU_FILE1, "Recent File"), Sep(), Item(gui::ID_APP_EXIT)}),
        Popup("&Edit", {Item(gui::ID_EDIT_COPY), Item(gui::ID_EDIT_PASTE), Item(ID_DELETE), Sep(),
                        Item(ID_CLEAR_CONSOLE), Item(ID_CLEAR_QEV_LOG), Sep(), Item(ID_EDIT_ITEM_CONTENTS),
                        Item(ID_PROPERTIES), Item(ID_EDIT_EXPRESSION), Item(ID_INDIRECT_THROUGH_ITEM)}),
        Popup("&Search", {Item(ID_FIND), Item(ID_FIND_REPEAT), Item(ID_GOTO), Sep(), Item(ID_ADD_SEARCH_PATH),
                          Item(ID_TOGGLE_INTERLEAVING)}),
        Popup("&View", {Popup("&Registers", RegisterMenu()[0].popup),
                        Sep(),
                        Item(ID_MENU_LOCAL),
                        Item(ID_GLOBAL),
                        Item(ID_EXPRESSION),
                        Item(ID_IMMEDIATE_EVALUATION),
                        Sep(),
                        Item(ID_SEARCH_PATHS),
                        Item(ID_SOURCE_FILES),
                        Item(ID_FUNCTION_NAMES),
                        Item(ID_MENU_BACKTRACE),
                        Item(ID_MENU_MEMORY),
                        Item(ID_MENU_DISASSEMBLY),
                        Item(ID_LOW_LEVEL_SYMBOLS),
                        Item(ID_BREAKPOINTS),
                        Item(ID_WATCHPOINTS),
                        Sep(),
                        Item(ID_CONSOLE),
                        Item(ID_COMMAND),
                        Item(ID_QEV_PROTOCOL_LOG),
                        Item(ID_DEBUGGER_INTERNALS),
                        Sep(),
                        Item(ID_SYSTEM_CLOCK),
                        Item(ID_DELTA_SYSTEM_CLOCK),
                        Sep(),
                        Item(gui::ID_VIEW_TOOLBAR),
                        Item(gui::ID_VIEW_STATUS_BAR),
                        Item(ID_MINI_TOOLBAR)}),
        Popup("E&xecute",
              {Item(ID_GO), Item(ID_STOP), Item(ID_MENU_STEP), Item(ID_STEP_IN), Item(ID_STEP_OUT),
               Item(ID_RUN_TO_CURSOR), Item(ID_FINISH_REPEAT), Sep(), Item(ID_SHOW_EXECUTION_CONTEXT), Sep(),
               Item(ID_TOGGLE_BREAKPOINT), Item(ID_TOGGLE_WATCHPOINT), Item(ID_SET_OR_EDIT_BREAKPOINT),
               Item(ID_SET_OR_EDIT_WATCHPOINT), Item(ID_DELETE_ALL_BREAKPOINTS), Sep(), Item(ID_SET_COMMAND_LINE_ARGS),
               Item(ID_SHOW_SOURCE_DISASSEMBLY), Item(ID_SHOW_LOCAL_VARIABLES)}),
        Popup("&Options",
              {Item(ID_SET_QEV_LOG_LEVEL), Sep(), Item(ID_CHANGE_DISPLAY_FORMAT), Item(ID_CHANGE_LINE_FORMAT),
               Item(ID_CHANGE_DEFAULT_DISPLAY_FORMATS),
               Popup("&Disassembly Mode", {Item(ID_MIXED_ZEL_QUILL), Item(ID_ZEL_ONLY), Item(ID_QUILL_ONLY)}),
               Popup("&Memory Format", {Item(ID_LONG_HEX_FORMAT), Item(ID_SHORT_HEX_FORMAT), Item(ID_BYTE_FORMAT)}),
               Item(ID_SORT_SYMBOLS_BY_NAME), Item(ID_CHANGE_TEXT_FONT), Sep(),
               Popup("&Profiling", {Item(ID_TOGGLE_PROFILING), Item(ID_CALL_GRAPH_PROFILING), Item(ID_CLEAR_COLLECTED),
                                    Item(ID_WRITE_TO_FILE)}),
               Sep(), Item(ID_CONFIGURE_DEBUGGER), Item(ID_CONFIGURE_CORVEX)}),
        Popup("&Window", {Item(gui::ID_WINDOW_CASCADE), Item(gui::ID_WINDOW_TILE_HORZ), Item(gui::ID_WINDOW_ARRANGE)}),
        Popup("&Help", {Item(gui::ID_HELP_FINDER), Item(gui::ID_HELP_INDEX), Item(gui::ID_HELP_USING), Sep(),
                        Item(gui::ID_APP_ABOUT)}),
    };
    return menu;
}

// Maps a window's menu number to its pop-up items. The list is built anew on each call and belongs
// to the caller. The ids in it are final and not placeholders, so the menu swapping of
// SelectProcessorContext has no bearing on these menus.
std::vector<MenuItem> CMainFrame::ContextMenu(int resource) {
    switch (resource) {
    case 3:  // execution
    case 130:  // source
    case 129:  // disassembly
        return {PopupItem(ID_TOGGLE_BREAKPOINT),
                PopupItem(ID_SET_OR_EDIT_BREAKPOINT),
                PopupItem(ID_RUN_TO_CURSOR),
                Sep(),
                PopupItem(ID_SHOW_SOURCE_DISASSEMBLY),
                PopupItem(ID_TOGGLE_INTERLEAVING),
                PopupItem(ID_GOTO),
                Sep(),
                PopupItem(ID_CHANGE_LINE_FORMAT),
                PopupItem(gui::ID_EDIT_COPY)};
    // Names the Ossia ids for Step and Disassembly directly, as their texts and rules differ from
    // those of ID_STEP and ID_DISASSEMBLY. Both Step ids still run Execute(1).
    case 171:
        return {PopupItem(ID_TOGGLE_BREAKPOINT), PopupItem(ID_SET_OR_EDIT_BREAKPOINT), PopupItem(ID_OSSIA_STEP), Sep(),
                PopupItem(ID_OSSIA_DISASSEMBLY), PopupItem(gui::ID_EDIT_COPY)};
    case 4:  // variables
        return {PopupItem(ID_EDIT_ITEM_CONTENTS),     PopupItem(ID_PROPERTIES),
                PopupItem(ID_INDIRECT_THROUGH_ITEM),  PopupItem(ID_TOGGLE_WATCHPOINT),
                PopupItem(ID_SET_OR_EDIT_WATCHPOINT), Sep(),
                PopupItem(ID_CHANGE_DISPLAY_FORMAT),  PopupItem(ID_CHANGE_LINE_FORMAT),
                PopupItem(gui::ID_EDIT_COPY)};
    case 14:
        return {PopupItem(ID_SHOW_SOURCE_DISASSEMBLY), PopupItem(ID_SHOW_LOCAL_VARIABLES),
                PopupItem(ID_TOGGLE_BREAKPOINT), Sep(), PopupItem(gui::ID_EDIT_COPY)};
    case 15:
        return {PopupItem(ID_EDIT_ITEM_CONTENTS), PopupItem(ID_INDIRECT_THROUGH_ITEM),
                PopupItem(ID_TOGGLE_WATCHPOINT),  Sep(),
                PopupItem(ID_LONG_HEX_FORMAT),    PopupItem(ID_SHORT_HEX_FORMAT),
                PopupItem(ID_BYTE_FORMAT),        PopupItem(gui::ID_EDIT_COPY)};
    case 7:
        return {PopupItem(ID_EDIT_ITEM_CONTENTS),
                PopupItem(ID_INDIRECT_THROUGH_ITEM),
                PopupItem(ID_TOGGLE_WATCHPOINT),
                PopupItem(ID_CHANGE_LINE_FORMAT),
                Sep(),
                PopupItem(gui::ID_EDIT_COPY)};
    case 12:
    case 13:
        return {PopupItem(ID_SHOW_SOURCE_DISASSEMBLY), PopupItem(ID_TOGGLE_BREAKPOINT), Sep(),
                PopupItem(gui::ID_EDIT_COPY)};
    case 5:
    case 196:
        return {PopupItem(ID_SHOW_SOURCE_DISASSEMBLY),
                PopupItem(ID_TOGGLE_BREAKPOINT),
                PopupItem(ID_INDIRECT_THROUGH_ITEM),
                PopupItem(ID_SORT_SYMBOLS_BY_NAME),
                Sep(),
                PopupItem(gui::ID_EDIT_COPY)};
    case 6:
        return {PopupItem(ID_SET_OR_EDIT_BREAKPOINT), PopupItem(ID_DELETE), PopupItem(ID_DELETE_ALL_BREAKPOINTS), Sep(),
                PopupItem(gui::ID_EDIT_COPY)};
    case 8: return {PopupItem(ID_SET_OR_EDIT_WATCHPOINT), PopupItem(ID_DELETE), Sep(), PopupItem(gui::ID_EDIT_COPY)};
    case 131:
        return {PopupItem(ID_EDIT_EXPRESSION),
                PopupItem(ID_EDIT_ITEM_CONTENTS),
                PopupItem(ID_INDIRECT_THROUGH_ITEM),
                PopupItem(ID_DELETE),
                Sep(),
                PopupItem(ID_CHANGE_DISPLAY_FORMAT),
                PopupItem(gui::ID_EDIT_COPY)};
    case 132:
        return {PopupItem(ID_EDIT_ITEM_CONTENTS), PopupItem(ID_INDIRECT_THROUGH_ITEM),
                PopupItem(ID_CHANGE_DISPLAY_FORMAT), Sep(), PopupItem(gui::ID_EDIT_COPY)};
    case 11: return {PopupItem(ID_ADD_SEARCH_PATH), PopupItem(ID_DELETE), Sep(), PopupItem(gui::ID_EDIT_COPY)};
    // These three numbers share the menu with the line and window formats. AddCommands gives those
    // twelve ids their rules and handlers as one id range.
    case 145:
    case 156:
    case 195:
        return {PopupItem(ID_EDIT_ITEM_CONTENTS),
                PopupItem(ID_INDIRECT_THROUGH_ITEM),
                Sep(),
                Popup("&Line Format",
                      {PopupItem(ID_LINE_HALF_WORD), PopupItem(ID_LINE_WORD), PopupItem(ID_LINE_FULL), Sep(),
                       PopupItem(ID_LINE_HEXADECIMAL), PopupItem(ID_LINE_DECIMAL), PopupItem(ID_LINE_Q_NOTATION)}),
                Popup("W&indow Format", {PopupItem(ID_WINDOW_HALF_WORD), PopupItem(ID_WINDOW_WORD),
                                         PopupItem(ID_WINDOW_FULL), Sep(), PopupItem(ID_WINDOW_HEXADECIMAL),
                                         PopupItem(ID_WINDOW_DECIMAL), PopupItem(ID_WINDOW_Q_NOTATION)}),
                Sep(),
                PopupItem(gui::ID_EDIT_COPY)};
    case 9:  // console
        return {PopupItem(gui::ID_EDIT_COPY), PopupItem(ID_SAVE_CONSOLE_CONTENTS), PopupItem(ID_CLEAR_CONSOLE)};
    case 10:  // QEV log
        return {PopupItem(gui::ID_EDIT_COPY), PopupItem(ID_SAVE_QEV_LOG), PopupItem(ID_CLEAR_QEV_LOG)};
    // Returns a copy of the Window menu's items. Counting from zero, File is 0 and Window is 6, so
    // a top-level menu inserted before Window would make this return the wrong list.
    case -6: return Menu()[6].popup;
    // An unknown number gives an empty list, which the caller has to be ready for.
    default: return {};
    }
}

// Built once from the rows. Switching the context does not rebuild it: F10 sends ID_STEP in both
// contexts, which works because ID_STEP and ID_OSSIA_STEP have the same handler. A key such as
// Ctrl+M likewise keeps sending ID_MEMORY.
const std::vector<Accelerator> &CMainFrame::Accelerators() {
    static const std::vector<Accelerator> table = [] {
        std::vector<Accelerator> t;
        // A row needs a key and an id outside the range from ID_MENU_DISASSEMBLY to
        // ID_MENU_BACKTRACE, with ID_OSSIA_STEP let through by name. The range test keeps menu
        // placeholders from receiving keys, and it depends on those two ids being the lowest and
        // highest of that group.
        for (const Row &r : kRows)
            if (r.key && (r.id < ID_MENU_DISASSEMBLY || r.id > ID_MENU_BACKTRACE || r.id == ID_OSSIA_STEP))
                t.push_back({r.flags, r.key, r.id});
        return t;
    }();
    return table;
}

// Works in two passes over kRows: first the cleaned strings are stored, then the table is made
// from pointers into them. "Sa&ve QEV Log..." gives "Save QEV Log...".
const std::vector<gui::CommandInfo> &CMainFrame::Strings() {
    // The tool tip and the fly-by prompt: the text without its marks and key.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (const Row &r : kRows) {
            // Cuts the text at the tab, so the key does not appear in the tool tip.
            std::string text = std::string(r.text).substr(0, std::string(r.text).find('\t'));
            text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
            t.push_back(text);
        }
        return t;
    }();
    // Must come after texts, which has to be complete by now: adding a string later could move the
    // vector's storage and leave the pointers taken here dangling. Because texts is static, they
    // stay valid for as long as the program runs.
    static const std::vector<gui::CommandInfo> table = [] {
        std::vector<gui::CommandInfo> t;
        // Runs in step with kRows. This holds because the first pass pushed exactly one string per
        // row and skipped none.
        size_t i = 0;
        for (const Row &r : kRows) {
            t.push_back({r.id, texts[i].c_str(), texts[i].c_str()});
            ++i;
        }
        return t;
    }();
    return table;
}

// Zeros divide the ids into groups. The bar uses the ids of context 0, ID_STEP for one, and is not
// changed by SelectProcessorContext. ID_RESET is Rule::Never, so its button stays disabled.
const std::vector<int> &CMainFrame::MainToolbar() {
    static const std::vector<int> bar = {ID_LOAD_IMAGE,
                                         0,
                                         ID_TOGGLE_BREAKPOINT,
                                         ID_DELETE_ALL_BREAKPOINTS,
                                         ID_TOGGLE_WATCHPOINT,
                                         ID_IMMEDIATE_EVALUATION,
                                         ID_TOGGLE_PROFILING,
                                         0,
                                         ID_PROCESSOR_CONTEXT,
                                         0,
                                         ID_RELOAD_CURRENT_IMAGE,
                                         ID_GO,
                                         ID_STOP,
                                         0,
                                         ID_STEP_IN,
                                         ID_STEP,
                                         ID_STEP_OUT,
                                         ID_RUN_TO_CURSOR,
                                         0,
                                         ID_RESET};
    return bar;
}

// A value other than 1 gets the bar of context 0, so an unexpected processor number still yields a
// usable list. ID_MINI_TOOLBAR_LABEL has no row in kRows; it gets neither a text nor an entry from
// there.
const std::vector<int> &CMainFrame::MiniToolbar(int processor) {
    static const std::vector<int> zel = {ID_MINI_TOOLBAR_LABEL, ID_CURRENT_MODE, ID_LOCAL, ID_MEMORY,
                                         ID_DISASSEMBLY,        ID_BACKTRACE};
    static const std::vector<int> ossia = {ID_MINI_TOOLBAR_LABEL, ID_GENERAL_REGISTERS, ID_REORDER_BUFFER,
                                           ID_OUTPUT_FIFO,        ID_SPECIAL_REGISTERS, ID_OSSIA_DISASSEMBLY};
    return processor == 1 ? ossia : zel;
}

// Gives the raw text with its marks and key. Callers who want to show it in a sentence pass it
// through Plain, as NotImplemented does.
std::string CMainFrame::CommandText(int id) {
    const Row *r = RowOf(id);
    return r ? r->text : "";
}

// Collects the shared tables and reads no state of the frame. The menu in it therefore has the
// placeholder ids even after a context switch; MenuIdOf tells which id an item has at the moment.
gui::CommandSet CMainFrame::Commands() const {
    gui::CommandSet set{Strings(), Menu(), Accelerators(), MainToolbar(), {gui::ID_FILE_MRU_FILE1}, 4};
    return set;
}

CMainFrame::CMainFrame(CVantorApp &a) : app(a) {
    // At first a placeholder stands for itself, as in a freshly built menu. SelectProcessorContext
    // reads this map to learn which id to replace, so it needs an entry here for each row.
    for (const ProcessorCommand &p : kProcessorCommands) menu_ids_[p.menu] = p.menu;
    status[1].clear();
    // Runs before the handlers below are set. That is fine because an entry searches the handlers
    // map when its command is run and not when it is added.
    AddCommands();
    // Execute takes a small code for the kind of run: 0 for Go, 1 for Step, 2 for Step In, 3 for
    // Step Out and -1 for running to the cursor.
    handlers[ID_GO] = [this](int) { Execute(0); };
    // Both ids share one handler, so the F10 key and the swapped menu item act alike in either
    // context.
    handlers[ID_STEP] = handlers[ID_OSSIA_STEP] = [this](int) { Execute(1); };
    handlers[ID_STEP_IN] = [this](int) { Execute(2); };
    handlers[ID_STEP_OUT] = [this](int) { Execute(3); };
    handlers[ID_RUN_TO_CURSOR] = [this](int) { Execute(-1); };
    handlers[ID_STOP] = [this](int) { OnStop(); };
    handlers[ID_LOAD_IMAGE] = [this](int) { OnLoadImage(); };
    handlers[ID_LOAD_SYMBOLS_ONLY] = [this](int) { OnLoadSymbols(); };
    handlers[ID_RELOAD_CURRENT_IMAGE] = [this](int) { ReloadImage(); };
    handlers[ID_SET_COMMAND_LINE_ARGS] = [this](int) { OnSetCommandLineArgs(); };
    // The helpers receive this frame while it is still being constructed, so they are made last,
    // when the command table and the handlers above exist. The frame owns them, and they must not
    // outlive it.
    windows = std::make_unique<WindowOpening>(*this);
    points = std::make_unique<PointCommands>(*this);
    transfer = std::make_unique<TransferCommands>(*this);
    profiling = std::make_unique<ProfilingCommands>(*this);
    layout = std::make_unique<FrameLayout>(*this);
    search = std::make_unique<SearchCommands>(*this);
    config = std::make_unique<ConfigCommands>(*this);
    formats = std::make_unique<DisplayFormats>(*this);
    items = std::make_unique<ItemCommands>(*this);
}

// Defined here, where the helper classes' headers are included, because a unique_ptr needs the
// complete type to delete its object.
CMainFrame::~CMainFrame() = default;

// Context 0 refuses one command and context 1 refuses four. In any other context the answer is
// false for every id, which disables all commands under Rule::C, Rule::CI and Rule::X until a real
// context is chosen.
bool CMainFrame::CommandAllowedForContext(int id, int context) {
    switch (context) {
    case 0: return id != ID_FINISH_REPEAT;
    case 1: return id != ID_COPROCESSOR && id != ID_FUNCTION_NAMES && id != ID_STEP_IN && id != ID_STEP_OUT;
    default: return false;
    }
}

// Null when the active_window function is not set or no window is active. The rules and handlers
// below test for it, since the active window can change between two updates.
LineView *CMainFrame::ActiveView() const {
    CMDIHelpWnd *w = active_window ? active_window() : nullptr;
    return w ? w->GetContentView() : nullptr;
}

// Gives -1 when there is no view or when the view has no record. No kind listed in the rules is
// negative, so they can compare the result without a null test of their own.
int CMainFrame::ActiveKind() const {
    LineView *v = ActiveView();
    VntWindow *r = v ? v->Record() : nullptr;
    return r ? int(r->kind) : -1;
}

bool CMainFrame::ActiveHasLine() const {
    LineView *v = ActiveView();
    return v && v->HasCurrentLine();
}

void CMainFrame::NotImplemented(int id) {
    // For "&Write to file" the message reads "Write to file is not implemented."
    std::string what = Plain(CommandText(id));
    // An id without a row has an empty text; the message then shows its number so that the command
    // can still be identified.
    if (what.empty()) what = "Command " + std::to_string(id);
    app.ui.MessageBox(what + " is not implemented.", "Debugger Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

// Registers one entry per row in three steps: the rule switch sets the common enable functions,
// and two switches on the id, with a range test between them, then override what they need. The
// later assignment wins, so an id handled below may ignore its rule's function. The lambdas
// capture this and run later, so they see the state at the time of the update and not that of
// construction.
void CMainFrame::AddCommands() {
    commands.ui = &app.ui;
    // While busy the table refuses every command not marked while_busy, so
    // the rules below leave the busy flag alone.
    commands.busy = [this] { return app.busy != 0; };
    for (const Row &row : kRows) {
        // Copied so that the lambdas capture the value and not a reference to the loop's row.
        const int id = row.id;
        CommandEntry e;
        e.id = id;
        // The map is searched at the time of the command, so a handler can be set or replaced
        // after this loop. An absent or empty one leads to the message box and not to a call of an
        // empty function, which would throw.
        e.handler = [this, id](int) {
            auto h = handlers.find(id);
            if (h != handlers.end() && h->second) h->second(id);
            else NotImplemented(id);
        };
        // Reads processor_context on each call, so a context switch takes effect at the next
        // update without registering anything again.
        auto allowed = [this, id] { return CommandAllowedForContext(id, processor_context); };
        // When no capabilities function is set the answer is false, and the commands that depend
        // on a target feature stay disabled.
        auto cap = [this](uint32_t bit) { return queries.capabilities && (queries.capabilities() & bit) != 0; };
        switch (row.rule) {
        // Marks the entry as usable while busy. Without the mark the table would refuse it during
        // a run even though it has no rule.
        case Rule::None: e.while_busy = true; break;
        case Rule::B: break;
        case Rule::C: e.enabled = allowed; break;
        case Rule::CI: e.enabled = [this, allowed] { return allowed() && app.HasImage(); }; break;
        case Rule::X:
            e.enabled = [this, id, allowed] {
                if (!allowed()) return false;
                // With no toolbox running there is nobody to ask, so the command is offered as
                // soon as the context allows it.
                if (!queries.toolbox_running || !queries.toolbox_running()) return true;
                bool go_or_step = id == ID_GO || id == ID_STEP || id == ID_OSSIA_STEP;
                // While loading, or before the layer has started, Go and Step are allowed without
                // asking can_execute. Step In in the same state still has to ask, and is disabled
                // if it answers no.
                if (go_or_step && (app.loading || !app.layer_started)) return true;
                return queries.can_execute && queries.can_execute();
            };
            break;
        case Rule::W: e.enabled = [this] { return ActiveHasLine(); }; break;
        case Rule::WKBreak:
            e.enabled = [this] {
                // Looks at the kind as well as the line: kind 5 with a current line fails here but
                // passes the watchpoint rule, and kind 1 does the reverse. No kind is in both
                // lists.
                int k = ActiveKind();
                return ActiveHasLine() &&
                       (k == 1 || k == 2 || k == 6 || k == 12 || k == 13 || k == 14 || k == 16);
            };
            break;
        case Rule::WKWatch:
            e.enabled = [this] {
                int k = ActiveKind();
                if (!ActiveHasLine() || !((k >= 3 && k <= 5) || (k >= 7 && k <= 10) || k == 15))
                    return false;
                // A kind from the list above proves that the view and its record exist, so neither
                // pointer needs a test here. The search is case-sensitive: a title with
                // "statistic" in lower case rules out watchpoints.
                return ActiveView()->Record()->title.find("statistic") == std::string::npos;
            };
            break;
        case Rule::Busy:
            // Copies the busy function, so it must have been assigned before this loop begins.
            e.enabled = commands.busy;
            // Needed because the table refuses unmarked entries while busy, which is just when
            // Stop has to work.
            e.while_busy = true;
            break;
        case Rule::Never: e.enabled = [] { return false; }; break;
        case Rule::Framework:
            e.while_busy = true;
            // Replaces the default handler: these commands are passed on to the window by id, and
            // so is the question of their check mark. If the window has set no function, the
            // command does nothing.
            e.handler = [this](int i) {
                if (window.framework_command) window.framework_command(i);
            };
            e.checked = [this, id] { return window.framework_checked && window.framework_checked(id); };
            break;
        case Rule::Own: break;
        }
        // The rules and handlers of their own.
        switch (id) {
        // Both are required: an image was loaded at some time, and one is present now.
        case ID_RELOAD_CURRENT_IMAGE: e.enabled = [this] { return image_loaded_once && app.HasImage(); }; break;
        case ID_FLASH_DOWNLOAD: e.enabled = [cap] { return cap(QEVTarget_FlashDownload); }; break;
        // Its Rule::None keeps it available during a run, and ShutDownFrame then asks the user
        // first. The flag is tested again in the handler, so a command sent after the shutdown has
        // begun does not start it twice.
        case gui::ID_APP_EXIT:
            // Exit ends the program as closing the main window does.
            e.enabled = [this] { return !exit_grayed; };
            e.handler = [this](int) {
                if (!exit_grayed) ShutDownFrame();
            };
            break;
        case gui::ID_EDIT_COPY:
            e.enabled = [this] { return ActiveView() != nullptr; };
            // Set by hand, since Rule::Own leaves an entry refused while busy. Copying stays
            // possible during a run.
            e.while_busy = true;
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnCopy();
            };
            break;
        case gui::ID_EDIT_PASTE:
            e.enabled = [this] {
                LineView *v = ActiveView();
                // Pasting needs a view without a record whose creation kind is 1 or 3. A view that
                // does have a record is thus refused whatever its creation kind.
                return v && !v->Record() && (v->creation_kind == 1 || v->creation_kind == 3);
            };
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnPaste();
            };
            break;
        case ID_DELETE:
            e.enabled = [this] { return ActiveView() && ActiveView()->CanDeleteItem(); };
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnDeleteItem();
            };
            break;
        case ID_INDIRECT_THROUGH_ITEM:
            e.enabled = [this] { return ActiveView() && ActiveView()->CanIndirect(); };
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnIndirect();
            };
            break;
        // Just the rule is set here; the action is still looked up in the handlers map. The same
        // holds for the other cases below that assign no handler.
        case ID_FIND: e.enabled = [this] { return ActiveView() && ActiveView()->Record(); }; break;
        case ID_FIND_REPEAT:
            e.enabled = [this] {
                LineView *v = ActiveView();
                // Repeating needs an earlier search in this same view, as the search text is kept
                // per view.
                return v && v->Record() && !v->last_search.empty();
            };
            break;
        case ID_GOTO:
            e.enabled = [this] {
                int k = ActiveKind();
                return k == 1 || k == 2 || k == 7 || k == 16;
            };
            break;
        case ID_IMMEDIATE_EVALUATION:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return v && !v->selected_text.empty();
            };
            break;
        case ID_TOGGLE_INTERLEAVING:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return v && v->Holder().IsSourceText();
            };
            break;
        case ID_SYSTEM_CLOCK:
        // A divisor of 1 disables both clock commands; any other value enables them.
        case ID_DELTA_SYSTEM_CLOCK: e.enabled = [this] { return cycle_divisor != 1; }; break;
        case ID_MINI_TOOLBAR:
            // Clamping keeps the index inside the two-element array: a selection of -1 reads entry
            // 0 and a selection of 5 reads entry 1. The handler uses the same index, so the check
            // mark and the toggle agree.
            e.checked = [this] { return mini_visible[size_t(std::clamp(context_selection, 0, 1))]; };
            e.handler = [this](int) {
                // A reference into the array, so that flipping it changes the stored state and not
                // a copy. The bars are told afterwards, when the new value is in place.
                bool &shown = mini_visible[size_t(std::clamp(context_selection, 0, 1))];
                shown = !shown;
                if (window.bars_changed) window.bars_changed();
            };
            break;
        case ID_DELETE_ALL_BREAKPOINTS:
            e.enabled = [this] { return queries.break_count && queries.break_count() > 0; };
            break;
        case ID_TOGGLE_PROFILING:
            // Turning profiling on needs an image as well as the target feature. The three
            // profiling commands below need the feature alone.
            e.enabled = [this, cap] { return app.HasImage() && cap(QEVTarget_Profiling); };
            e.checked = [this] { return queries.profiling_on && queries.profiling_on(); };
            break;
        case ID_CALL_GRAPH_PROFILING:
            e.enabled = [cap] { return cap(QEVTarget_Profiling); };
            e.checked = [this] { return queries.call_graph_on && queries.call_graph_on(); };
            break;
        case ID_CLEAR_COLLECTED:
        case ID_WRITE_TO_FILE: e.enabled = [cap] { return cap(QEVTarget_Profiling); }; break;
        case ID_SHOW_LOCAL_VARIABLES:
            e.enabled = [this] {
                LineView *v = ActiveView();
                // ActiveHasLine comes first because it is false for a null view, which makes
                // reading v->role valid.
                return ActiveHasLine() && v->role == ViewRole::Single && ActiveKind() == WT_Backtrace;
            };
            break;
        case ID_CHANGE_DISPLAY_FORMAT:
            e.enabled = [this] {
                int k = ActiveKind();
                return (k >= 3 && k <= 5) || k == 17 || k == 18;
            };
            break;
        case ID_MIXED_ZEL_QUILL:
        case ID_ZEL_ONLY:
        case ID_QUILL_ONLY:
            e.checked = [this, id] {
                // The distance from ID_MIXED_ZEL_QUILL is the mode number passed on, so the three
                // ids must stay consecutive and in the order mixed, ZEL, Quill. The first of them
                // passes 0.
                return queries.disassembly_mode_checked && queries.disassembly_mode_checked(id - ID_MIXED_ZEL_QUILL);
            };
            break;
        case ID_CONFIGURE_CORVEX: e.enabled = [this] { return app.corvex_present; }; break;
        default: break;
        }
        // Covers the register window formats by range, both for the line and for the whole window.
        // An unrelated id placed between these two bounds would lose its own rule and handler
        // here, so new ids belong outside the range.
        if (id >= ID_LINE_HALF_WORD && id <= ID_WINDOW_Q_NOTATION) {
            e.enabled = [this, id] { return ActiveView() && ActiveView()->CanOssiaFormat(id); };
            e.checked = [this, id] { return ActiveView() && ActiveView()->OssiaFormatChecked(id); };
            e.handler = [this](int i) {
                if (LineView *v = ActiveView()) v->OnOssiaFormat(i);
            };
        }
        switch (id) {
        case ID_ZEL:
        case ID_OSSIA:
            // ID_ZEL can be chosen whenever the debugger is not busy; ID_OSSIA also needs the
            // processor to be present.
            e.enabled = [this, id] { return id == ID_ZEL || app.ossia_present; };
            // The distance from ID_ZEL is the context number, 0 for ID_ZEL and 1 for ID_OSSIA, so
            // the two ids must be neighbours in this order.
            e.checked = [this, id] { return processor_context == id - ID_ZEL; };
            e.handler = [this](int i) {
                int ctx = i - ID_ZEL;
                // Repeats the enable test in case the handler is reached without it; otherwise the
                // frame could enter a context that has no processor.
                if (ctx == 1 && !app.ossia_present) return;
                if (window.activate_execution_window) window.activate_execution_window(ctx);
                SelectProcessorContext(ctx);
            };
            break;
        // Applies what the context box has selected. The selection must therefore be stored in
        // context_selection before the command is sent.
        case ID_PROCESSOR_CONTEXT: e.handler = [this](int) { SelectProcessorContext(context_selection); }; break;
        case ID_LOAD_DEBUG_AGENT: e.enabled = [this] { return app.settings.connection != 0; }; break;
        case ID_CONSOLE:
        case ID_COMMAND:
        case ID_QEV_PROTOCOL_LOG:
            e.handler = [this](int i) {
                // The window numbers its standard windows 0 for the console, 1 for the command
                // window and 2 for the protocol log.
                if (window.show_standard_window)
                    window.show_standard_window(i == ID_CONSOLE ? 0 : i == ID_COMMAND ? 1 : 2);
            };
            break;
        case ID_CLEAR_CONSOLE:
        case ID_CLEAR_QEV_LOG:
            e.handler = [this](int i) {
                if (!host_document) return NotImplemented(i);
                CStaticDoc &doc = i == ID_CLEAR_CONSOLE ? host_document->console : host_document->qev_log;
                // Nothing is cleared when the document has no view or its view is of another
                // class, as the cast then gives null. Clearing is also possible during a run, as
                // both rows are Rule::None.
                if (auto *v = dynamic_cast<CStaticView *>(doc.single)) v->ClearLines();
            };
            break;
        case ID_SAVE_CONSOLE_CONTENTS:
        case ID_SAVE_QEV_LOG:
            e.handler = [this](int i) {
                // Without a host document there is nothing to save, so the user gets the message
                // instead of a file dialog.
                if (!host_document) return NotImplemented(i);
                (i == ID_SAVE_CONSOLE_CONTENTS ? host_document->console : host_document->qev_log)
                    .SaveAsText(app, app.ui);
            };
            break;
        default: break;
        }
        // Skipping these ids leaves them unknown to this table, so OnCommand and OnUpdate pass
        // them on to the application's. Their rows are still needed for the menu texts and tool
        // tips.
        if (id == gui::ID_HELP_FINDER || id == gui::ID_HELP_INDEX || id == gui::ID_HELP_USING ||
            id == gui::ID_APP_ABOUT)
            continue;  // the application's
        // The entry is moved and must not be used after this line, so changes to it belong above.
        commands.Add(std::move(e));
    }
}

bool CMainFrame::OnCommand(int id) {
    if (app.extensions && app.extensions->OnCommand(id)) return true;  // the extensions' ranges
    // An id known to this table is settled here, whatever the result: if the table refuses it, the
    // application is not tried as a second choice.
    if (commands.Has(id)) return commands.OnCommand(id);
    return app.commands.OnCommand(id);
}

void CMainFrame::OnUpdate(gui::CmdUI &cmd) {
    if (app.extensions && app.extensions->OnUpdate(cmd)) return;
    // Here the table's own answer decides whether the application is asked, unlike in OnCommand,
    // which looks at Has first.
    if (!commands.OnUpdate(cmd)) app.commands.OnUpdate(cmd);
}

// Joins the states of the frame's table and the application's, with the frame's first. Commands of
// the extensions are not in the list.
std::vector<gui::CmdUI> CMainFrame::RefreshCommandStates() {
    std::vector<gui::CmdUI> out = commands.RefreshCommandStates();
    const auto &more = app.commands.RefreshCommandStates();
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// Translates an id from Menu() into the one that item has now: after a switch to context 1,
// ID_MENU_STEP gives ID_OSSIA_STEP. Ids that are never swapped come back unchanged.
int CMainFrame::MenuIdOf(int resource_id) const {
    auto it = menu_ids_.find(resource_id);
    return it == menu_ids_.end() ? resource_id : it->second;
}

void CMainFrame::SelectProcessorContext(int context) {
    // Done before the test for an unchanged context, so choosing the current context again still
    // restores its register menu. Other values leave the register menu as it was.
    if (context == 0 || context == 1) {
        register_menu = context;
        if (window.set_register_menu) window.set_register_menu(context);
    }
    // Beyond this point the work is for a real change; repeating it would needlessly select the
    // processor and redraw the bars.
    if (context == processor_context) return;
    for (const ProcessorCommand &p : kProcessorCommands) {
        // A context other than 0 or 1 puts the placeholder back, whose rule keeps the item
        // disabled. Going from 0 to 1, the Memory item changes from ID_MEMORY to ID_OSSIA_MEMORY.
        int to = context == 0 ? p.zel : context == 1 ? p.ossia : p.menu;
        // The id the menu shows now, which is what swap_menu_id has to search for. It need not be
        // the placeholder.
        int from = menu_ids_[p.menu];
        if (from != to && window.swap_menu_id) window.swap_menu_id(from, to);
        // Recorded even when no swap function is set, so that MenuIdOf stays right for a menu
        // built later.
        menu_ids_[p.menu] = to;
    }
    if (app.settings.disable_other_minis) {
        // With this setting one mini toolbar is shown at most. Without it, switching leaves their
        // visibility as the user set it.
        mini_visible[0] = context == 0;
        mini_visible[1] = context == 1 && app.ossia_present;
    }
    // The selection moves only to an entry that the box has. While it holds one name, context 1
    // leaves the selection where it was.
    if (context >= 0 && context < int(context_entries.size())) context_selection = context;
    // Stored before the two calls below, so that code reached from them sees the new context.
    processor_context = context;
    // Before the layer has started there is no processor to select, and just the frame's own state
    // changes.
    if (queries.select_processor && app.layer_started) queries.select_processor(context);
    if (window.bars_changed) window.bars_changed();
}

// Brings the context box and the second mini toolbar in line with whether the Ossia processor is
// present. It can be called repeatedly: the size tests keep the second name from being added twice
// or the first from being removed. The current context itself is left alone.
void CMainFrame::ShowOssiaTools() {
    mini_visible[1] = app.ossia_present;
    if (!app.ossia_present) {
        if (context_entries.size() == 2) context_entries.pop_back();
        // The entry just removed may have been the selected one; entry 0 is then chosen so that
        // the index stays within the list.
        if (context_selection >= int(context_entries.size())) context_selection = 0;
    } else if (context_entries.size() == 1) {
        context_entries.push_back(kProcessorNames[1]);
    }
    if (window.bars_changed) window.bars_changed();
}

void CMainFrame::SetTitleSuffix(const std::string &text) {
    std::string title = window.title ? window.title() : std::string();
    size_t dash = title.find('-');
    // A title without a dash is left as it is. This also covers an unset title function, which
    // gives an empty title.
    if (dash == std::string::npos) return;
    std::string part = title.substr(0, dash);
    std::string t = text.empty() ? part : part + " - " + text;
    if (window.set_title) window.set_title(t);
}

// Closes the debugger in a fixed order: ask, save, stop the target, free the extensions, close the
// window. False means that the user declined, and nothing has been changed at that point.
bool CMainFrame::ShutDownFrame() {
    bool executing = false;
    if (app.busy) {
        if (app.ui.MessageBox("The Debugger is currently executing a program, do you really want to quit?",
                              "Program Executing", gui::MB_YESNO | gui::MB_ICONEXCLAMATION) != gui::IDYES)
            return false;
        app.busy = 0;
        // Remembered because busy has just been cleared, while the steps below still need to know
        // that a program was running.
        executing = true;
    }
    quiet = 1;
    // Disables Exit and makes its handler do nothing, so the shutdown cannot be started again from
    // the menu while it is under way.
    exit_grayed = true;
    app.exiting = 1;
    // The placements have to be read while the windows still exist, and before the settings are
    // saved.
    if (window.store_window_placements) window.store_window_placements();
    app.SaveSettings();
    if (window.destroy_clock_dialogs) window.destroy_clock_dialogs();
    if (app.target_connected) {
        // A stop function set in seams takes the place of the application's own. Both receive 1
        // when a running program is being interrupted and 0 otherwise.
        if (app.seams.stop_target) app.seams.stop_target(executing ? 1 : 0);
        else app.StopTarget(executing ? 1 : 0);
        // Cleared so that a later call does not stop the same target twice.
        app.target_connected = false;
    }
    // Comes after the target has been stopped and before the window closes, so the extensions are
    // still present for both the saving and the stopping.
    if (app.extensions) app.extensions->FreeExtensions();
    if (window.close) window.close();
    app.CloseStatus();
    // Set just when a program was interrupted; after an ordinary exit it keeps its value.
    if (executing) end_program = true;
    return true;
}

// Writes the first status field. The second is kept for the driver name, which OnSetFocus fills
// in.
void CMainFrame::SetStatusText(const std::string &text) {
    status[0] = text;
    if (window.bars_changed) window.bars_changed();
}

void CMainFrame::OnSetFocus() {
    int c = app.settings.connection;
    // A negative or too large connection number leaves the field as it was. The sign is tested
    // first, because a negative value cast to size_t would become huge.
    if (c >= 0 && size_t(c) < app.settings.drivers.size()) {
        status[1] = app.settings.drivers[size_t(c)];
        if (window.bars_changed) window.bars_changed();
    }
}

}  // namespace zel::ruk
