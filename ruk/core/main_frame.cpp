#include "ruk/core/main_frame.h"

#include <algorithm>

#include "gui/core/helpers.h"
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

const std::array<ProcessorCommand, 5> kProcessorCommands = {{
    {32788, 32913, 32919},  // Disassembly
    {32805, 32923, 32922},  // Step
    {32774, 32931, 32930},  // Locals
    {32787, 32932, 32933},  // Memory
    {32786, 32935, 32936},  // Backtrace
}};
const char *const kProcessorNames[3] = {"ZEL", "Ossia", "Invalid"};
const char *const kProcessorTitlePrefixes[3] = {"ZEL - ", "Ossia - ", "Invalid - "};

namespace {

// How a command is enabled.
enum class Rule {
    None,       // no rule: enabled, also while busy
    B,          // not busy
    C,          // not busy, allowed in the context
    CI,         // as C, with an image
    X,          // as C, and the program may execute
    W,          // the active window has a current line
    WKBreak,    // W, of a kind that takes breakpoints
    WKWatch,    // W, of a kind that takes watchpoints
    Busy,       // only while busy
    Never,      // no handler
    Framework,  // the window's own
    Own,        // a rule of its own (below)
};

enum : uint8_t { V = gui::FVIRTKEY, S = gui::FSHIFT, K = gui::FCONTROL, A = gui::FALT };
constexpr int F(int n) { return gui::VK_F1 + n - 1; }

struct Row {
    int id;
    const char *text;
    Rule rule;
    uint8_t flags = 0;
    int key = 0;
};

const Row kRows[] = {
    // File
    {32814, "&Load Image...", Rule::C},
    {32871, "Load symbols only...", Rule::B},
    {32834, "&Reload current image", Rule::Own},
    {32772, "&Get file...", Rule::B},
    {32843, "&Put file...", Rule::B},
    {32943, "Flash download...", Rule::Own},
    {32844, "&Save &console contents...", Rule::B},
    {32845, "Sa&ve QEV Log...", Rule::B},
    {57665, "E&xit", Rule::None},
    // Edit
    {57634, "&Copy\tCtrl+C", Rule::Own, V | K, 'C'},
    {57637, "&Paste\tCtrl+V", Rule::Own, V | K, 'V'},
    {32823, "&Delete\tDEL", Rule::Own, V, gui::VK_DELETE},
    {32840, "Clear consol&e", Rule::None},
    {32841, "Clear QEV Lo&g", Rule::None},
    {32854, "&Edit item contents...", Rule::W},
    {32894, "&Properties", Rule::W},
    {32944, "&Edit Expression...", Rule::W},
    {32832, "I&ndirect through item", Rule::Own},
    // Search
    {32803, "&Find...\tAlt+F3", Rule::Own, V | A, F(3)},
    {32807, "Find &Repeat\tF3", Rule::Own, V, F(3)},
    {32776, "&Goto...\tF4", Rule::Own, V, F(4)},
    {32811, "&Add Search Path...\tCtrl-A", Rule::CI, V | K, 'A'},
    {32822, "&Toggle Interleaving\tCtrl+I", Rule::Own, V | K, 'I'},
    // View
    {32774, "&Local\tCtrl-L", Rule::CI, V | K, 'L'},
    {32775, "&Global\tCtrl-G", Rule::CI, V | K, 'G'},
    {32782, "&Expression...\tCtrl-E", Rule::C, V | K, 'E'},
    {32858, "&Immediate Evaluation...\tShift-f9", Rule::Own, V | S, F(9)},
    {32783, "Search &Paths\tCtrl-P", Rule::CI, V | K, 'P'},
    {32784, "Source &Files\tCtrl-F", Rule::CI, V | K, 'F'},
    {32785, "Fu&nction Names\tCtrl-N", Rule::CI, V | K, 'N'},
    {32786, "Back&trace\tCtrl-T", Rule::C, V | K, 'T'},
    {32787, "&Memory...\tCtrl-M", Rule::C, V | K, 'M'},
    {32788, "&Disassembly", Rule::C, V | K, 'D'},
    {32913, "&Disassembly", Rule::None},
    {32789, "&Low Level Symbols\tCtrl-Z", Rule::CI, V | K, 'Z'},
    {32790, "&Breakpoints\tCtrl-B", Rule::C, V | K, 'B'},
    {32791, "&Watchpoints\tCtrl-W", Rule::C, V | K, 'W'},
    {32792, "&Console", Rule::None},
    {32867, "C&ommand", Rule::None},
    {32801, "QEV Protocol Lo&g", Rule::C},
    {32795, "Debugger &Internals", Rule::C},
    {32955, "S&ystem Clock", Rule::Own},
    {32954, "Delta System Cloc&k", Rule::Own},
    {59393, "&Status Bar", Rule::Framework},
    {59392, "&Toolbar", Rule::Framework},
    {32941, "Mini Toolbar", Rule::Own},
    // Execute
    {32804, "&Go\tF5", Rule::X, V, F(5)},
    {32813, "S&top", Rule::Busy},
    {32805, "&Step\tF10", Rule::X, V, F(10)},
    {32923, "&Step", Rule::X},
    {32806, "Step &In\tF8", Rule::X, V, F(8)},
    {32821, "Step &Out\tShift+F7", Rule::X, V | S, F(7)},
    {32868, "Ru&n to cursor\tF7", Rule::X, V, F(7)},
    {32918, "&Finish Repeat", Rule::Never},
    {32852, "Show &Execution Context", Rule::C},
    {32815, "Toggle &Breakpoint\tF9", Rule::WKBreak, V, F(9)},
    {32816, "Toggle &Watchpoint\tF11", Rule::WKWatch, V, F(11)},
    {32802, "Set or Edit Brea&kpoint...", Rule::WKBreak},
    {32808, "Set or Edit Wat&chpoint...", Rule::WKWatch},
    {32957, "Delete &All Breakpoints\tCtrl+Shift+F9", Rule::Own, V | K | S, F(9)},
    {32820, "Set &Command Line Args...", Rule::C},
    {32859, "&Toggle Profiling", Rule::Own},
    {32862, "&Call graph profiling", Rule::Own},
    {32863, "Clea&r collected", Rule::Own},
    {32864, "&Write to file", Rule::Own},
    {32837, "Show &Source / Disassembly", Rule::W},
    {32778, "Show &Local Variables", Rule::Own},
    // Options
    {32810, "&Set QEV Log Level...", Rule::C},
    {32849, "&Change Display Format...", Rule::Own},
    {32818, "&Change line format...", Rule::W},
    {32968, "&Change Default Display Formats...", Rule::None},
    {32855, "&Mixed ZEL / Quill", Rule::Own},
    {32856, "&ZEL Only", Rule::Own},
    {32857, "&Quill Only", Rule::Own},
    {32812, "Change Text &Font..", Rule::C},
    {32967, "S&ort Symbols by Name", Rule::B},
    {32969, "Long Hex Format", Rule::B},
    {32970, "Short Hex Format", Rule::B},
    {32971, "Byte Format ", Rule::B},
    {32833, "Configure &Debugger...", Rule::B},
    {32866, "Configure &Corvex...", Rule::Own},
    // Registers
    {32870, "&Current Mode", Rule::C},
    {32794, "&User Mode", Rule::C},
    {32796, "&Fiq Mode", Rule::C},
    {32797, "&Irq Mode", Rule::C},
    {32798, "&Svc Mode", Rule::C},
    {32799, "&Abort Mode", Rule::C},
    {32800, "U&ndef Mode", Rule::C},
    {32771, "F&p", Rule::C},
    {32773, "C&oprocessor..", Rule::C},
    {32896, "&General Registers", Rule::None},
    {32897, "&Reorder Buffer", Rule::None},
    {32898, "&Output FIFO", Rule::None},
    {32895, "&Special Registers", Rule::None},
    // The Ossia register windows' formats: the current line, then every line.
    {32899, "&Half Word", Rule::Own},
    {32900, "&Word", Rule::Own},
    {32901, "&Full", Rule::Own},
    {32902, "He&xadecimal", Rule::Own},
    {32903, "&Decimal", Rule::Own},
    {32904, "&Q Notation...", Rule::Own},
    {32905, "&Half Word", Rule::Own},
    {32906, "&Word", Rule::Own},
    {32907, "&Full", Rule::Own},
    {32908, "He&xadecimal", Rule::Own},
    {32909, "&Decimal", Rule::Own},
    {32910, "&Q Notation...", Rule::Own},
    // Processors, the context box, the toolbar's own
    {32914, "&ZEL", Rule::Own},
    {32915, "&Ossia", Rule::Own},
    {32916, "Processor context", Rule::None},
    {32865, "Load debug agent", Rule::Own},
    {32889, "Reset", Rule::Never},
    // The ids the menu resource carries, and the Ossia forms without handlers.
    {32919, "&Disassembly", Rule::Never},
    {32922, "&Step\tF10", Rule::Never},
    {32930, "&Local\tCtrl-L", Rule::Never},
    {32933, "&Memory...\tCtrl-M", Rule::Never},
    {32936, "Back&trace\tCtrl-T", Rule::Never},
    {32931, "&Local\tCtrl-L", Rule::Never},
    {32932, "&Memory...\tCtrl-M", Rule::Never},
    {32935, "Back&trace\tCtrl-T", Rule::Never},
    // Window and Help
    {57650, "&Cascade", Rule::Framework},
    {57651, "&Tile", Rule::Framework},
    {57649, "&Arrange Icons", Rule::Framework},
    {57671, "&Contents", Rule::None},
    {57666, "&Search", Rule::None},
    {57668, "&Using Help", Rule::None},
    {57664, "&About ZEL Debugger...", Rule::None},
};

const Row *RowOf(int id) {
    for (const Row &r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

MenuItem Item(int id) {
    const Row *r = RowOf(id);
    return MenuItem(id, r ? r->text : "");
}
// The pop-up menus' own texts of the commands that have two.
const std::pair<int, const char *> kPopupTexts[] = {
    {32782, "Add &Expression...\tCtrl-E"}, {32802, "Edit &Breakpoint..."}, {32808, "Edit &Watchpoint..."},
    {32849, "Change &window format..."},   {32837, "&Open file"},          {32854, "&Edit Contents"},
};

// A command in a pop-up menu: its second text where it has one.
MenuItem PopupItem(int id) {
    for (const auto &[pid, text] : kPopupTexts)
        if (pid == id) return MenuItem(id, text);
    return Item(id);
}
MenuItem Sep() { return MenuItem(); }
MenuItem Popup(const char *text, std::vector<MenuItem> items) { return MenuItem(0, text, std::move(items)); }

std::string Plain(const std::string &text) {
    std::string t = text.substr(0, text.find('\t'));
    t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
    return t;
}

}  // namespace

const std::vector<MenuItem> &CMainFrame::RegisterMenu() {
    static const std::vector<MenuItem> menu = {
        Popup("ZEL &Registers", {Item(32870), Sep(), Item(32794), Item(32796), Item(32797), Item(32798), Item(32799),
                                 Item(32800), Sep(), Item(32771), Item(32773)}),
        Popup("Ossia &Registers", {Item(32896), Item(32897), Item(32898), Item(32895)}),
    };
    return menu;
}

const std::vector<MenuItem> &CMainFrame::Menu() {
    static const std::vector<MenuItem> menu = {
        Popup("&File", {Item(32814), Item(32871), Item(32834), Sep(), Item(32772), Item(32843), Item(32943), Sep(),
                        Item(32844), Item(32845), Sep(), MenuItem(gui::ID_FILE_MRU_FILE1, "Recent File"), Sep(),
                        Item(57665)}),
        Popup("&Edit", {Item(57634), Item(57637), Item(32823), Sep(), Item(32840), Item(32841), Sep(), Item(32854),
                        Item(32894), Item(32944), Item(32832)}),
        Popup("&Search", {Item(32803), Item(32807), Item(32776), Sep(), Item(32811), Item(32822)}),
        Popup("&View", {Popup("&Registers", RegisterMenu()[0].popup), Sep(), Item(32930), Item(32775), Item(32782),
                        Item(32858), Sep(), Item(32783), Item(32784), Item(32785), Item(32936), Item(32933),
                        Item(32919), Item(32789), Item(32790), Item(32791), Sep(), Item(32792), Item(32867),
                        Item(32801), Item(32795), Sep(), Item(32955), Item(32954), Sep(), Item(59392), Item(59393),
                        Item(32941)}),
        Popup("E&xecute", {Item(32804), Item(32813), Item(32922), Item(32806), Item(32821), Item(32868), Item(32918),
                           Sep(), Item(32852), Sep(), Item(32815), Item(32816), Item(32802), Item(32808), Item(32957),
                           Sep(), Item(32820), Item(32837), Item(32778)}),
        Popup("&Options", {Item(32810), Sep(), Item(32849), Item(32818), Item(32968),
                           Popup("&Disassembly Mode", {Item(32855), Item(32856), Item(32857)}),
                           Popup("&Memory Format", {Item(32969), Item(32970), Item(32971)}), Item(32967), Item(32812),
                           Sep(), Popup("&Profiling", {Item(32859), Item(32862), Item(32863), Item(32864)}), Sep(),
                           Item(32833), Item(32866)}),
        Popup("&Window", {Item(57650), Item(57651), Item(57649)}),
        Popup("&Help", {Item(57671), Item(57666), Item(57668), Sep(), Item(57664)}),
    };
    return menu;
}

std::vector<MenuItem> CMainFrame::ContextMenu(int resource) {
    switch (resource) {
    case 3:  // execution
    case 130:  // source
    case 129:  // disassembly
        return {PopupItem(32815), PopupItem(32802), PopupItem(32868), Sep(),
                PopupItem(32837), PopupItem(32822), PopupItem(32776), Sep(),
                PopupItem(32818), PopupItem(57634)};
    case 171: return {PopupItem(32815), PopupItem(32802), PopupItem(32923), Sep(), PopupItem(32913), PopupItem(57634)};
    case 4:  // variables
        return {PopupItem(32854), PopupItem(32894), PopupItem(32832), PopupItem(32816), PopupItem(32808), Sep(),
                PopupItem(32849), PopupItem(32818), PopupItem(57634)};
    case 14: return {PopupItem(32837), PopupItem(32778), PopupItem(32815), Sep(), PopupItem(57634)};
    case 15:
        return {PopupItem(32854), PopupItem(32832), PopupItem(32816), Sep(),
                PopupItem(32969), PopupItem(32970), PopupItem(32971), PopupItem(57634)};
    case 7: return {PopupItem(32854), PopupItem(32832), PopupItem(32816), PopupItem(32818), Sep(), PopupItem(57634)};
    case 12:
    case 13: return {PopupItem(32837), PopupItem(32815), Sep(), PopupItem(57634)};
    case 5:
    case 196: return {PopupItem(32837), PopupItem(32815), PopupItem(32832), PopupItem(32967), Sep(), PopupItem(57634)};
    case 6: return {PopupItem(32802), PopupItem(32823), PopupItem(32957), Sep(), PopupItem(57634)};
    case 8: return {PopupItem(32808), PopupItem(32823), Sep(), PopupItem(57634)};
    case 131:
        return {PopupItem(32944), PopupItem(32854), PopupItem(32832), PopupItem(32823), Sep(),
                PopupItem(32849), PopupItem(57634)};
    case 132: return {PopupItem(32854), PopupItem(32832), PopupItem(32849), Sep(), PopupItem(57634)};
    case 11: return {PopupItem(32811), PopupItem(32823), Sep(), PopupItem(57634)};
    case 145:
    case 156:
    case 195:
        return {PopupItem(32854),
                PopupItem(32832),
                Sep(),
                Popup("&Line Format", {PopupItem(32899), PopupItem(32900), PopupItem(32901), Sep(), PopupItem(32902),
                                       PopupItem(32903), PopupItem(32904)}),
                Popup("W&indow Format", {PopupItem(32905), PopupItem(32906), PopupItem(32907), Sep(), PopupItem(32908),
                                         PopupItem(32909), PopupItem(32910)}),
                Sep(),
                PopupItem(57634)};
    case 9: return {PopupItem(57634), PopupItem(32844), PopupItem(32840)};   // console
    case 10: return {PopupItem(57634), PopupItem(32845), PopupItem(32841)};  // QEV log
    case -6: return Menu()[6].popup;
    default: return {};
    }
}

const std::vector<Accelerator> &CMainFrame::Accelerators() {
    static const std::vector<Accelerator> table = [] {
        std::vector<Accelerator> t;
        for (const Row &r : kRows)
            if (r.key && (r.id < 32919 || r.id > 32936 || r.id == 32923))
                t.push_back({r.flags, r.key, r.id});
        return t;
    }();
    return table;
}

const std::vector<gui::CommandInfo> &CMainFrame::Strings() {
    // The tool tip and the fly-by prompt: the text without its marks and key.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (const Row &r : kRows) {
            std::string text = std::string(r.text).substr(0, std::string(r.text).find('\t'));
            text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
            t.push_back(text);
        }
        return t;
    }();
    static const std::vector<gui::CommandInfo> table = [] {
        std::vector<gui::CommandInfo> t;
        size_t i = 0;
        for (const Row &r : kRows) {
            t.push_back({r.id, texts[i].c_str(), texts[i].c_str()});
            ++i;
        }
        return t;
    }();
    return table;
}

const std::vector<int> &CMainFrame::MainToolbar() {
    static const std::vector<int> bar = {32814, 0,     32815, 32957, 32816, 32858, 32859, 0,     32916, 0,
                                         32834, 32804, 32813, 0,     32806, 32805, 32821, 32868, 0,     32889};
    return bar;
}

const std::vector<int> &CMainFrame::MiniToolbar(int processor) {
    static const std::vector<int> zel = {32928, 32870, 32774, 32787, 32788, 32786};
    static const std::vector<int> ossia = {32928, 32896, 32897, 32898, 32895, 32913};
    return processor == 1 ? ossia : zel;
}

std::string CMainFrame::CommandText(int id) {
    const Row *r = RowOf(id);
    return r ? r->text : "";
}

gui::CommandSet CMainFrame::Commands() const {
    gui::CommandSet set{Strings(), Menu(), Accelerators(), MainToolbar(), {gui::ID_FILE_MRU_FILE1}, 4};
    return set;
}

CMainFrame::CMainFrame(CVantorApp &a) : app(a) {
    for (const ProcessorCommand &p : kProcessorCommands) menu_ids_[p.menu] = p.menu;
    status[1].clear();
    AddCommands();
    handlers[32804] = [this](int) { Execute(0); };
    handlers[32805] = handlers[32923] = [this](int) { Execute(1); };
    handlers[32806] = [this](int) { Execute(2); };
    handlers[32821] = [this](int) { Execute(3); };
    handlers[32868] = [this](int) { Execute(-1); };
    handlers[32813] = [this](int) { OnStop(); };
    handlers[32814] = [this](int) { OnLoadImage(); };
    handlers[32871] = [this](int) { OnLoadSymbols(); };
    handlers[32834] = [this](int) { ReloadImage(); };
    handlers[32820] = [this](int) { OnSetCommandLineArgs(); };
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

CMainFrame::~CMainFrame() = default;

bool CMainFrame::CommandAllowedForContext(int id, int context) {
    switch (context) {
    case 0: return id != 32918;
    case 1: return id != 32773 && id != 32785 && id != 32806 && id != 32821;
    default: return false;
    }
}

LineView *CMainFrame::ActiveView() const {
    CMDIHelpWnd *w = active_window ? active_window() : nullptr;
    return w ? w->GetContentView() : nullptr;
}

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
    std::string what = Plain(CommandText(id));
    if (what.empty()) what = "Command " + std::to_string(id);
    app.ui.MessageBox(what + " is not implemented.", "Debugger Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

void CMainFrame::AddCommands() {
    commands.ui = &app.ui;
    // While busy the table refuses every command not marked while_busy, so
    // the rules below leave the busy flag alone.
    commands.busy = [this] { return app.busy != 0; };
    for (const Row &row : kRows) {
        const int id = row.id;
        CommandEntry e;
        e.id = id;
        e.handler = [this, id](int) {
            auto h = handlers.find(id);
            if (h != handlers.end() && h->second) h->second(id);
            else NotImplemented(id);
        };
        auto allowed = [this, id] { return CommandAllowedForContext(id, processor_context); };
        auto cap = [this](uint32_t bit) { return queries.capabilities && (queries.capabilities() & bit) != 0; };
        switch (row.rule) {
        case Rule::None: e.while_busy = true; break;
        case Rule::B: break;
        case Rule::C: e.enabled = allowed; break;
        case Rule::CI: e.enabled = [this, allowed] { return allowed() && app.HasImage(); }; break;
        case Rule::X:
            e.enabled = [this, id, allowed] {
                if (!allowed()) return false;
                if (!queries.toolbox_running || !queries.toolbox_running()) return true;
                bool go_or_step = id == 32804 || id == 32805 || id == 32923;
                if (go_or_step && (app.loading || !app.layer_started)) return true;
                return queries.can_execute && queries.can_execute();
            };
            break;
        case Rule::W: e.enabled = [this] { return ActiveHasLine(); }; break;
        case Rule::WKBreak:
            e.enabled = [this] {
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
                return ActiveView()->Record()->title.find("statistic") == std::string::npos;
            };
            break;
        case Rule::Busy:
            e.enabled = commands.busy;
            e.while_busy = true;
            break;
        case Rule::Never: e.enabled = [] { return false; }; break;
        case Rule::Framework:
            e.while_busy = true;
            e.handler = [this](int i) {
                if (window.framework_command) window.framework_command(i);
            };
            e.checked = [this, id] { return window.framework_checked && window.framework_checked(id); };
            break;
        case Rule::Own: break;
        }
        // The rules and handlers of their own.
        switch (id) {
        case 32834:
            e.enabled = [this] { return image_loaded_once && app.HasImage(); };
            break;
        case 32943: e.enabled = [cap] { return cap(0x10); }; break;
        case 57665:
            // Exit ends the program as closing the main window does.
            e.enabled = [this] { return !exit_grayed; };
            e.handler = [this](int) {
                if (!exit_grayed) ShutDownFrame();
            };
            break;
        case 57634:
            e.enabled = [this] { return ActiveView() != nullptr; };
            e.while_busy = true;
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnCopy();
            };
            break;
        case 57637:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return v && !v->Record() && (v->creation_kind == 1 || v->creation_kind == 3);
            };
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnPaste();
            };
            break;
        case 32823:
            e.enabled = [this] { return ActiveView() && ActiveView()->CanDeleteItem(); };
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnDeleteItem();
            };
            break;
        case 32832:
            e.enabled = [this] { return ActiveView() && ActiveView()->CanIndirect(); };
            e.handler = [this](int) {
                if (LineView *v = ActiveView()) v->OnIndirect();
            };
            break;
        case 32803: e.enabled = [this] { return ActiveView() && ActiveView()->Record(); }; break;
        case 32807:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return v && v->Record() && !v->last_search.empty();
            };
            break;
        case 32776:
            e.enabled = [this] {
                int k = ActiveKind();
                return k == 1 || k == 2 || k == 7 || k == 16;
            };
            break;
        case 32858:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return v && !v->selected_text.empty();
            };
            break;
        case 32822:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return v && v->Holder().IsSourceText();
            };
            break;
        case 32955:
        case 32954: e.enabled = [this] { return cycle_divisor != 1; }; break;
        case 32941:
            e.checked = [this] { return mini_visible[size_t(std::clamp(context_selection, 0, 1))]; };
            e.handler = [this](int) {
                bool &shown = mini_visible[size_t(std::clamp(context_selection, 0, 1))];
                shown = !shown;
                if (window.bars_changed) window.bars_changed();
            };
            break;
        case 32957:
            e.enabled = [this] { return queries.break_count && queries.break_count() > 0; };
            break;
        case 32859:
            e.enabled = [this, cap] { return app.HasImage() && cap(0x4000); };
            e.checked = [this] { return queries.profiling_on && queries.profiling_on(); };
            break;
        case 32862:
            e.enabled = [cap] { return cap(0x4000); };
            e.checked = [this] { return queries.call_graph_on && queries.call_graph_on(); };
            break;
        case 32863:
        case 32864: e.enabled = [cap] { return cap(0x4000); }; break;
        case 32778:
            e.enabled = [this] {
                LineView *v = ActiveView();
                return ActiveHasLine() && v->role == ViewRole::Single && ActiveKind() == WT_Backtrace;
            };
            break;
        case 32849:
            e.enabled = [this] {
                int k = ActiveKind();
                return (k >= 3 && k <= 5) || k == 17 || k == 18;
            };
            break;
        case 32855:
        case 32856:
        case 32857:
            e.checked = [this, id] {
                return queries.disassembly_mode_checked && queries.disassembly_mode_checked(id - 32855);
            };
            break;
        case 32866: e.enabled = [this] { return app.corvex_present; }; break;
        default: break;
        }
        if (id >= 32899 && id <= 32910) {
            e.enabled = [this, id] { return ActiveView() && ActiveView()->CanOssiaFormat(id); };
            e.checked = [this, id] { return ActiveView() && ActiveView()->OssiaFormatChecked(id); };
            e.handler = [this](int i) {
                if (LineView *v = ActiveView()) v->OnOssiaFormat(i);
            };
        }
        switch (id) {
        case 32914:
        case 32915:
            e.enabled = [this, id] { return id == 32914 || app.ossia_present; };
            e.checked = [this, id] { return processor_context == id - 32914; };
            e.handler = [this](int i) {
                int ctx = i - 32914;
                if (ctx == 1 && !app.ossia_present) return;
                if (window.activate_execution_window) window.activate_execution_window(ctx);
                SelectProcessorContext(ctx);
            };
            break;
        case 32916:
            e.handler = [this](int) { SelectProcessorContext(context_selection); };
            break;
        case 32865:
            e.enabled = [this] { return app.settings.connection != 0; };
            break;
        case 32792:
        case 32867:
        case 32801:
            e.handler = [this](int i) {
                if (window.show_standard_window) window.show_standard_window(i == 32792 ? 0 : i == 32867 ? 1 : 2);
            };
            break;
        case 32840:
        case 32841:
            e.handler = [this](int i) {
                if (!host_document) return NotImplemented(i);
                CStaticDoc &doc = i == 32840 ? host_document->console : host_document->qev_log;
                if (auto *v = dynamic_cast<CStaticView *>(doc.single)) v->ClearLines();
            };
            break;
        case 32844:
        case 32845:
            e.handler = [this](int i) {
                if (!host_document) return NotImplemented(i);
                (i == 32844 ? host_document->console : host_document->qev_log).SaveAsText(app, app.ui);
            };
            break;
        default: break;
        }
        if (id == 57671 || id == 57666 || id == 57668 || id == 57664) continue;  // the application's
        commands.Add(std::move(e));
    }
}

bool CMainFrame::OnCommand(int id) {
    if (app.extensions && app.extensions->OnCommand(id)) return true;  // the extensions' ranges
    if (commands.Has(id)) return commands.OnCommand(id);
    return app.commands.OnCommand(id);
}

void CMainFrame::OnUpdate(gui::CmdUI &cmd) {
    if (app.extensions && app.extensions->OnUpdate(cmd)) return;
    if (!commands.OnUpdate(cmd)) app.commands.OnUpdate(cmd);
}

std::vector<gui::CmdUI> CMainFrame::RefreshCommandStates() {
    std::vector<gui::CmdUI> out = commands.RefreshCommandStates();
    const auto &more = app.commands.RefreshCommandStates();
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

int CMainFrame::MenuIdOf(int resource_id) const {
    auto it = menu_ids_.find(resource_id);
    return it == menu_ids_.end() ? resource_id : it->second;
}

void CMainFrame::SelectProcessorContext(int context) {
    if (context == 0 || context == 1) {
        register_menu = context;
        if (window.set_register_menu) window.set_register_menu(context);
    }
    if (context == processor_context) return;
    for (const ProcessorCommand &p : kProcessorCommands) {
        int to = context == 0 ? p.zel : context == 1 ? p.ossia : p.menu;
        int from = menu_ids_[p.menu];
        if (from != to && window.swap_menu_id) window.swap_menu_id(from, to);
        menu_ids_[p.menu] = to;
    }
    if (app.settings.disable_other_minis) {
        mini_visible[0] = context == 0;
        mini_visible[1] = context == 1 && app.ossia_present;
    }
    if (context >= 0 && context < int(context_entries.size())) context_selection = context;
    processor_context = context;
    if (queries.select_processor && app.layer_started) queries.select_processor(context);
    if (window.bars_changed) window.bars_changed();
}

void CMainFrame::ShowOssiaTools() {
    mini_visible[1] = app.ossia_present;
    if (!app.ossia_present) {
        if (context_entries.size() == 2) context_entries.pop_back();
        if (context_selection >= int(context_entries.size())) context_selection = 0;
    } else if (context_entries.size() == 1) {
        context_entries.push_back(kProcessorNames[1]);
    }
    if (window.bars_changed) window.bars_changed();
}

void CMainFrame::SetTitleSuffix(const std::string &text) {
    std::string title = window.title ? window.title() : std::string();
    size_t dash = title.find('-');
    if (dash == std::string::npos) return;
    std::string part = title.substr(0, dash);
    std::string t = text.empty() ? part : part + " - " + text;
    if (window.set_title) window.set_title(t);
}

bool CMainFrame::ShutDownFrame() {
    bool executing = false;
    if (app.busy) {
        if (app.ui.MessageBox("The Debugger is currently executing a program, do you really want to quit?",
                              "Program Executing", gui::MB_YESNO | gui::MB_ICONEXCLAMATION) != gui::IDYES)
            return false;
        app.busy = 0;
        executing = true;
    }
    quiet = 1;
    exit_grayed = true;
    app.exiting = 1;
    if (window.store_window_placements) window.store_window_placements();
    app.SaveSettings();
    if (window.destroy_clock_dialogs) window.destroy_clock_dialogs();
    if (app.target_connected) {
        if (app.seams.stop_target) app.seams.stop_target(executing ? 1 : 0);
        else app.StopTarget(executing ? 1 : 0);
        app.target_connected = false;
    }
    if (app.extensions) app.extensions->FreeExtensions();
    if (window.close) window.close();
    app.CloseStatus();
    if (executing) end_program = true;
    return true;
}

void CMainFrame::SetStatusText(const std::string &text) {
    status[0] = text;
    if (window.bars_changed) window.bars_changed();
}

void CMainFrame::OnSetFocus() {
    int c = app.settings.connection;
    if (c >= 0 && size_t(c) < app.settings.drivers.size()) {
        status[1] = app.settings.drivers[size_t(c)];
        if (window.bars_changed) window.bars_changed();
    }
}

}  // namespace zel::ruk
