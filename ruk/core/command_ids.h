/*
 * Gives the debugger's commands named integers that serve as keys in the command table, the
 * frame's handler map and the resources. CommandTable keeps one entry per id, so two names with
 * the same number would end up sharing whichever entry was added last. The numbers follow neither
 * the menus nor the order of the groups here, and neighbours in value may belong to different
 * menus. Stored layouts hold the numbers too, so changing a value cuts an old layout off from its
 * command.
 */
#pragma once

// The debugger's command ids, as the menus, toolbars, accelerators and
// stored layouts carry them.  The framework's own (Copy, Exit, the window
// and help commands) are in gui/core/commands.h.

namespace zel::ruk {

// File
inline constexpr int ID_LOAD_IMAGE = 32814;
// The values in this header are all above 32767, so an id needs int or an unsigned 16-bit type: in
// a signed 16-bit variable 32871 would read as -32665.
inline constexpr int ID_LOAD_SYMBOLS_ONLY = 32871;
inline constexpr int ID_RELOAD_CURRENT_IMAGE = 32834;
inline constexpr int ID_GET_FILE = 32772;
inline constexpr int ID_PUT_FILE = 32843;
inline constexpr int ID_FLASH_DOWNLOAD = 32943;
inline constexpr int ID_SAVE_CONSOLE_CONTENTS = 32844;
inline constexpr int ID_SAVE_QEV_LOG = 32845;

// Edit
inline constexpr int ID_DELETE = 32823;
inline constexpr int ID_CLEAR_CONSOLE = 32840;
inline constexpr int ID_CLEAR_QEV_LOG = 32841;
inline constexpr int ID_EDIT_ITEM_CONTENTS = 32854;
inline constexpr int ID_PROPERTIES = 32894;
inline constexpr int ID_EDIT_EXPRESSION = 32944;
inline constexpr int ID_INDIRECT_THROUGH_ITEM = 32832;

// Search
inline constexpr int ID_FIND = 32803;
inline constexpr int ID_FIND_REPEAT = 32807;
inline constexpr int ID_GOTO = 32776;
inline constexpr int ID_ADD_SEARCH_PATH = 32811;
inline constexpr int ID_TOGGLE_INTERLEAVING = 32822;

// View
inline constexpr int ID_LOCAL = 32774;
inline constexpr int ID_GLOBAL = 32775;
// ID_EXPRESSION to ID_CONSOLE fill 32782 to 32792 without a gap, all of them View commands.
// ID_IMMEDIATE_EVALUATION, listed among them, is 32858 and lies outside that run.
inline constexpr int ID_EXPRESSION = 32782;
inline constexpr int ID_IMMEDIATE_EVALUATION = 32858;
inline constexpr int ID_SEARCH_PATHS = 32783;
inline constexpr int ID_SOURCE_FILES = 32784;
inline constexpr int ID_FUNCTION_NAMES = 32785;
inline constexpr int ID_BACKTRACE = 32786;
inline constexpr int ID_MEMORY = 32787;
inline constexpr int ID_DISASSEMBLY = 32788;
inline constexpr int ID_OSSIA_DISASSEMBLY = 32913;
inline constexpr int ID_LOW_LEVEL_SYMBOLS = 32789;
inline constexpr int ID_BREAKPOINTS = 32790;
inline constexpr int ID_WATCHPOINTS = 32791;
inline constexpr int ID_CONSOLE = 32792;
inline constexpr int ID_COMMAND = 32867;
inline constexpr int ID_QEV_PROTOCOL_LOG = 32801;
inline constexpr int ID_DEBUGGER_INTERNALS = 32795;
inline constexpr int ID_SYSTEM_CLOCK = 32955;
inline constexpr int ID_DELTA_SYSTEM_CLOCK = 32954;
inline constexpr int ID_MINI_TOOLBAR = 32941;

// Execute
inline constexpr int ID_GO = 32804;
inline constexpr int ID_STOP = 32813;
// ID_GO, ID_STEP and ID_STEP_IN are consecutive at 32804 to 32806, but 32807 is ID_FIND_REPEAT
// from the Search group, so a range over them must stop at ID_STEP_IN.
inline constexpr int ID_STEP = 32805;
inline constexpr int ID_OSSIA_STEP = 32923;
inline constexpr int ID_STEP_IN = 32806;
inline constexpr int ID_STEP_OUT = 32821;
inline constexpr int ID_RUN_TO_CURSOR = 32868;
inline constexpr int ID_FINISH_REPEAT = 32918;
inline constexpr int ID_SHOW_EXECUTION_CONTEXT = 32852;
inline constexpr int ID_TOGGLE_BREAKPOINT = 32815;
inline constexpr int ID_TOGGLE_WATCHPOINT = 32816;
inline constexpr int ID_SET_OR_EDIT_BREAKPOINT = 32802;
inline constexpr int ID_SET_OR_EDIT_WATCHPOINT = 32808;
inline constexpr int ID_DELETE_ALL_BREAKPOINTS = 32957;
inline constexpr int ID_SET_COMMAND_LINE_ARGS = 32820;
inline constexpr int ID_TOGGLE_PROFILING = 32859;
inline constexpr int ID_CALL_GRAPH_PROFILING = 32862;
inline constexpr int ID_CLEAR_COLLECTED = 32863;
inline constexpr int ID_WRITE_TO_FILE = 32864;
inline constexpr int ID_SHOW_SOURCE_DISASSEMBLY = 32837;
inline constexpr int ID_SHOW_LOCAL_VARIABLES = 32778;

// Options
inline constexpr int ID_SET_QEV_LOG_LEVEL = 32810;
inline constexpr int ID_CHANGE_DISPLAY_FORMAT = 32849;
inline constexpr int ID_CHANGE_LINE_FORMAT = 32818;
inline constexpr int ID_CHANGE_DEFAULT_DISPLAY_FORMATS = 32968;
inline constexpr int ID_MIXED_ZEL_QUILL = 32855;
inline constexpr int ID_ZEL_ONLY = 32856;
inline constexpr int ID_QUILL_ONLY = 32857;
inline constexpr int ID_CHANGE_TEXT_FONT = 32812;
inline constexpr int ID_SORT_SYMBOLS_BY_NAME = 32967;
inline constexpr int ID_LONG_HEX_FORMAT = 32969;
inline constexpr int ID_SHORT_HEX_FORMAT = 32970;
inline constexpr int ID_BYTE_FORMAT = 32971;
inline constexpr int ID_CONFIGURE_DEBUGGER = 32833;
inline constexpr int ID_CONFIGURE_CORVEX = 32866;

// Registers
inline constexpr int ID_CURRENT_MODE = 32870;
inline constexpr int ID_USER_MODE = 32794;
// ID_FIQ_MODE to ID_UNDEF_MODE are consecutive, 32796 to 32800, and fit one CommandTable::AddRange
// call. ID_USER_MODE cannot simply join them: 32795 is ID_DEBUGGER_INTERNALS, and a range starting
// at 32794 would cover that command as well.
inline constexpr int ID_FIQ_MODE = 32796;
inline constexpr int ID_IRQ_MODE = 32797;
inline constexpr int ID_SVC_MODE = 32798;
inline constexpr int ID_ABORT_MODE = 32799;
inline constexpr int ID_UNDEF_MODE = 32800;
inline constexpr int ID_FP = 32771;
inline constexpr int ID_COPROCESSOR = 32773;
// The four Ossia-side ids down to ID_SPECIAL_REGISTERS are consecutive, but the one listed last is
// the lowest: a range over them runs from 32895 to ID_OUTPUT_FIFO, 32898.
inline constexpr int ID_GENERAL_REGISTERS = 32896;
inline constexpr int ID_REORDER_BUFFER = 32897;
inline constexpr int ID_OUTPUT_FIFO = 32898;
inline constexpr int ID_SPECIAL_REGISTERS = 32895;

// The Ossia register windows' formats: the current line, then every line.
inline constexpr int ID_LINE_HALF_WORD = 32899;
// The six line formats and the six window formats keep the same order, so a window id is its line
// id plus 6: ID_LINE_WORD, 32900, pairs with ID_WINDOW_WORD, 32906. Reordering one half alone
// would break the pairing.
inline constexpr int ID_LINE_WORD = 32900;
inline constexpr int ID_LINE_FULL = 32901;
inline constexpr int ID_LINE_HEXADECIMAL = 32902;
inline constexpr int ID_LINE_DECIMAL = 32903;
inline constexpr int ID_LINE_Q_NOTATION = 32904;
inline constexpr int ID_WINDOW_HALF_WORD = 32905;
inline constexpr int ID_WINDOW_WORD = 32906;
inline constexpr int ID_WINDOW_FULL = 32907;
inline constexpr int ID_WINDOW_HEXADECIMAL = 32908;
inline constexpr int ID_WINDOW_DECIMAL = 32909;
inline constexpr int ID_WINDOW_Q_NOTATION = 32910;

// Processors, the context box, the toolbar's own
inline constexpr int ID_ZEL = 32914;
inline constexpr int ID_OSSIA = 32915;
inline constexpr int ID_PROCESSOR_CONTEXT = 32916;
inline constexpr int ID_LOAD_DEBUG_AGENT = 32865;
inline constexpr int ID_RESET = 32889;

// The ids the menu resource carries, and the Ossia forms without handlers.
inline constexpr int ID_MENU_DISASSEMBLY = 32919;
// An id with no entry in CommandTable gets false from OnUpdate and OnCommand, and
// RefreshCommandStates lists no state for it.
inline constexpr int ID_MENU_STEP = 32922;
inline constexpr int ID_MENU_LOCAL = 32930;
inline constexpr int ID_MENU_MEMORY = 32933;
inline constexpr int ID_MENU_BACKTRACE = 32936;
inline constexpr int ID_OSSIA_LOCAL = 32931;
inline constexpr int ID_OSSIA_MEMORY = 32932;
inline constexpr int ID_OSSIA_BACKTRACE = 32935;

// The place of the mini toolbars' processor label.
inline constexpr int ID_MINI_TOOLBAR_LABEL = 32928;

}  // namespace zel::ruk
