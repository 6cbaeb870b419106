/*
 * Loads the extension libraries, calls their entries and answers the calls they make back through
 * plain C handles. The host keeps a slot for ruk_cpp (owner -1) and eight numbered component
 * slots; control enters an extension through Call, which guards the entry and retires its owner
 * after a fault. In the other direction an extension passes back a handle, which Handles looks up
 * in a process-wide table of live handles before forwarding to the window port, the frame or the
 * application. Start-up order matters: ruk_cpp is loaded, the main frame attached, the components
 * loaded, and then ruk_cpp and the components are initialised.
 */
#include "ruk/core/extensions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <strings.h>

#include "platform/dynlib.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/settings.h"

namespace zel::ruk {

namespace {

const char kKlpInitFailed[] = "Failed to initialise KLP component.";

// Stored beside each live handle, so that a menu handle passed where a toolbar is expected is
// refused instead of being cast to the wrong type.
enum class ExtKind { Menu, Frame, Toolbar, Accelerators, Cmd, Window };

// Every handle handed out and not yet withdrawn, with its kind: a stale
// or made-up handle is refused instead of being followed.
std::map<const void *, ExtKind> &ExtLiveHandles() {
    // Function-local, so the map is built at its first use whatever the order in which other
    // static objects are initialised.
    static std::map<const void *, ExtKind> live;
    return live;
}

// The application whose front end serves the components' show-source call.
CVantorApp *ext_show_source_app = nullptr;

// A plain function, because the service table takes a function pointer with no room for a context;
// the application therefore comes from the global above. Answers kNotImplemented while no host has
// registered.
int32_t ExtShowSourceService(uint32_t address) {
    return ext_show_source_app ? ext_show_source_app->front_end.ShowSourceAtAddress(address) : kNotImplemented;
}

// Constructing a std::string from a null pointer is undefined, so an absent text becomes an empty
// one.
std::string ExtText(const char *t) { return t ? t : ""; }

// The name of the entry called last; CurrentCallName points here after
// the call.
std::string &ExtCallee() {
    static std::string callee;
    return callee;
}

}  // namespace

// The C++ side of the C handles. Each struct derives from the C struct an extension sees, so the
// ui pointer comes first and the debugger's own fields follow it. The unique_ptr containers own
// the handles, while the live table merely lists their addresses.
struct ExtensionHost::Handles {
    struct Menu : RukMenu {
        ExtensionHost *host;
        int owner, menu;
    };
    struct Frame : RukFrame {
        ExtensionHost *host;
        int owner;
    };
    struct Toolbar : RukToolbar {
        ExtensionHost *host;
        int owner, bar;
    };
    struct Accelerators : RukAccelerators {
        ExtensionHost *host;
        int owner;
        // Filled by AddAccelerator in the order of the calls, which is also the order
        // TranslateAccelerator searches: the first of two equal keys wins.
        std::vector<gui::Accelerator> keys;
    };
    // Has no host or owner, since it wraps one CmdUI for the length of an update; OnUpdate builds
    // it on the stack.
    struct Cmd : RukCmdUI {
        gui::CmdUI *cmd;
    };
    struct Window : RukWindow {
        ExtensionHost *host;
        int owner, window;
    };

    // Keyed by owner as well as menu number: two extensions looking at the same menu get different
    // handles, and that is how an insertion is credited to the right one.
    std::map<std::pair<int, int>, std::unique_ptr<Menu>> menus;  // (owner, menu)
    std::map<int, std::unique_ptr<Frame>> frames;
    std::map<std::pair<int, int>, std::unique_ptr<Toolbar>> toolbars;
    std::vector<std::unique_ptr<Accelerators>> accelerators;
    std::vector<std::unique_ptr<Window>> windows;

    // The pointer is used purely as a lookup key until it is found with the expected kind, so a
    // null, withdrawn or mismatched handle gives null without being read.
    template <class H>
    static H *Live(const void *p, ExtKind kind) {
        auto it = ExtLiveHandles().find(p);
        return it != ExtLiveHandles().end() && it->second == kind ? static_cast<H *>(const_cast<void *>(p)) : nullptr;
    }
    // Fills in the call table, registers the address and gives up ownership: the caller must put
    // the returned pointer into one of the owning containers at once, or it leaks and stays listed
    // as live.
    template <class H>
    H *Add(std::unique_ptr<H> h, ExtKind kind) {
        h->ui = &kUi;
        ExtLiveHandles()[h.get()] = kind;
        return h.release();
    }
    // Takes the addresses out of the shared table before the containers destroy the handles.
    // Otherwise a later object at a reused address could pass for a live handle.
    ~Handles() {
        for (auto &m : menus) ExtLiveHandles().erase(m.second.get());
        for (auto &f : frames) ExtLiveHandles().erase(f.second.get());
        for (auto &t : toolbars) ExtLiveHandles().erase(t.second.get());
        for (auto &a : accelerators) ExtLiveHandles().erase(a.get());
        for (auto &w : windows) ExtLiveHandles().erase(w.get());
    }

    // An id the owner may put into menus and toolbars.
    static bool InRange(int owner, int32_t id) {
        // ruk_cpp owns 40000 to 41999. A component owns the thousand ids of its slot: for owner 2
        // that is 44000 to 44999, so 45000 is refused.
        if (owner < 0) return id >= kRukCppFirstId && id < kKlpFirstId;
        return id >= KlpFirstId(owner) && id < KlpFirstId(owner) + kKlpRangeSize;
    }

    // The calls behind the handles; none lets an exception out.
    static int32_t MenuItemCount(RukMenu *m) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        // The port is null until AttachMainFrame sets it, so a menu call made earlier fails like
        // one on a bad handle.
        if (!h || !h->host->port) return -1;
        try {
            return h->host->port->MenuItemCount(h->menu);
        } catch (...) {
            return -1;
        }
    }
    static int32_t MenuItemId(RukMenu *m, int32_t position) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        if (!h || !h->host->port) return -1;
        try {
            return h->host->port->MenuItemId(h->menu, position);
        } catch (...) {
            return -1;
        }
    }
    static int32_t MenuItemText(RukMenu *m, int32_t position, char *text, int32_t size) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        if (!h || !h->host->port || !text || size < 1) return -1;
        try {
            std::string t;
            if (!h->host->port->MenuItemText(h->menu, position, t)) return -1;
            // Cuts the copy to leave room for the terminator but returns the full length, so a
            // caller can detect truncation: "Symbols" with size 5 copies "Symb" and returns 7.
            // With size 1 just the terminator is written.
            size_t n = std::min(t.size(), size_t(size - 1));
            std::memcpy(text, t.data(), n);
            text[n] = 0;
            return int32_t(t.size());
        } catch (...) {
            return -1;
        }
    }
    static RukMenu *SubMenu(RukMenu *m, int32_t position) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        if (!h || !h->host->port) return nullptr;
        try {
            int sub = h->host->port->SubMenu(h->menu, position);
            // The popup's handle takes over the owner of the menu it was reached through, so what
            // is inserted into it later is recorded under the same extension.
            return sub < 0 ? nullptr : h->host->MenuOf(h->owner, sub);
        } catch (...) {
            return nullptr;
        }
    }
    static RukMenu *InsertPopup(RukMenu *m, int32_t position, const char *text) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        if (!h || !h->host->port || !text) return nullptr;
        try {
            int sub = h->host->port->InsertPopup(h->owner, h->menu, position, text);
            return sub < 0 ? nullptr : h->host->MenuOf(h->owner, sub);
        } catch (...) {
            return nullptr;
        }
    }
    static int32_t InsertItem(RukMenu *m, int32_t position, int32_t id, const char *text) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        // The id is checked against the owner's range because OnCommand and OnUpdate pick the
        // extension by id alone; an item with a foreign id would send its command to another
        // extension.
        if (!h || !h->host->port || !text || !InRange(h->owner, id)) return 0;
        try {
            return h->host->port->InsertItem(h->owner, h->menu, position, id, text) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    static int32_t InsertSeparator(RukMenu *m, int32_t position) {
        auto *h = Live<Menu>(m, ExtKind::Menu);
        if (!h || !h->host->port) return 0;
        try {
            return h->host->port->InsertSeparator(h->owner, h->menu, position) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    static int32_t AddButton(RukToolbar *b, int32_t id, const char *icon, const char *tip) {
        auto *h = Live<Toolbar>(b, ExtKind::Toolbar);
        if (!h || !h->host->port || !InRange(h->owner, id)) return 0;
        try {
            return h->host->port->AddButton(h->owner, h->bar, id, ExtText(icon), ExtText(tip)) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    static int32_t AddToolbarSeparator(RukToolbar *b) {
        auto *h = Live<Toolbar>(b, ExtKind::Toolbar);
        if (!h || !h->host->port) return 0;
        try {
            return h->host->port->AddToolbarSeparator(h->owner, h->bar) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    static int32_t CommandId(RukCmdUI *c) {
        auto *h = Live<Cmd>(c, ExtKind::Cmd);
        // 0 doubles as the answer for a handle that is no longer live, for instance one kept after
        // its update call.
        return h ? h->cmd->id : 0;
    }
    static void Enable(RukCmdUI *c, int32_t on) {
        if (auto *h = Live<Cmd>(c, ExtKind::Cmd)) h->cmd->Enable(on != 0);
    }
    static void SetCheck(RukCmdUI *c, int32_t on) {
        if (auto *h = Live<Cmd>(c, ExtKind::Cmd)) h->cmd->SetCheck(on != 0);
    }
    static void SetText(RukCmdUI *c, const char *text) {
        auto *h = Live<Cmd>(c, ExtKind::Cmd);
        if (!h || !text) return;
        try {
            h->cmd->SetText(text);
        } catch (...) {
        }
    }
    static RukAccelerators *CreateAccelerators(RukFrame *f) {
        auto *h = Live<Frame>(f, ExtKind::Frame);
        if (!h) return nullptr;
        try {
            auto a = std::make_unique<Accelerators>();
            a->host = h->host;
            a->owner = h->owner;
            Handles &all = *h->host->handles_;
            // The handle goes into the list straight from Add, which released it. The table has no
            // effect until the extension stores the pointer in the accelerators word of its own
            // table.
            all.accelerators.emplace_back(all.Add(std::move(a), ExtKind::Accelerators));
            return all.accelerators.back().get();
        } catch (...) {
            return nullptr;
        }
    }
    static int32_t AddAccelerator(RukAccelerators *t, uint32_t flags, uint32_t key, int32_t id) {
        auto *h = Live<Accelerators>(t, ExtKind::Accelerators);
        constexpr uint32_t known = gui::FVIRTKEY | gui::FSHIFT | gui::FCONTROL | gui::FALT;
        // Refuses unknown flag bits, which the narrowing to uint8_t below could otherwise drop
        // unnoticed. An id of 0 is refused because TranslateAccelerator uses 0 for "no match".
        if (!h || (flags & ~known) || key == 0 || key > 0xFFFF || id <= 0) return 0;
        try {
            h->keys.push_back({uint8_t(flags), int(key), int(id)});
            return 1;
        } catch (...) {
            return 0;
        }
    }
    static RukMenu *MainMenu(RukFrame *f) {
        auto *h = Live<Frame>(f, ExtKind::Frame);
        try {
            // Menu 0 is the menu bar in the port's numbering.
            return h ? h->host->MenuOf(h->owner, 0) : nullptr;
        } catch (...) {
            return nullptr;
        }
    }
    static RukWindow *OpenWindow(RukFrame *f, const char *title, const char *text) {
        auto *h = Live<Frame>(f, ExtKind::Frame);
        if (!h || !h->host->port) return nullptr;
        try {
            int n = h->host->port->OpenWindow(ExtText(title), ExtText(text));
            // A negative number means the port opened no window, so no handle is made for it.
            if (n < 0) return nullptr;
            auto w = std::make_unique<Window>();
            w->host = h->host;
            w->owner = h->owner;
            w->window = n;
            Handles &all = *h->host->handles_;
            all.windows.emplace_back(all.Add(std::move(w), ExtKind::Window));
            return all.windows.back().get();
        } catch (...) {
            return nullptr;
        }
    }
    static int32_t SetWindowText(RukWindow *w, const char *text) {
        auto *h = Live<Window>(w, ExtKind::Window);
        if (!h || !h->host->port) return 0;
        try {
            return h->host->port->SetWindowText(h->window, ExtText(text)) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    // The handle stays registered after the window is closed. Later calls on it still reach the
    // port, which answers false for a closed window, so the extension gets 0.
    static int32_t CloseWindow(RukWindow *w) {
        auto *h = Live<Window>(w, ExtKind::Window);
        if (!h || !h->host->port) return 0;
        try {
            return h->host->port->CloseWindow(h->window) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    static int32_t MessageBox(RukFrame *f, const char *text, const char *caption, uint32_t style) {
        auto *h = Live<Frame>(f, ExtKind::Frame);
        if (!h) return 0;
        try {
            // Just the button, icon and default-button bits of the style are passed on; other bits
            // an extension sets are dropped.
            return h->host->app.ui.MessageBox(ExtText(text), ExtText(caption),
                                              style & (gui::MB_BUTTONS | gui::MB_ICONS | gui::MB_DEFBUTTON2));
        } catch (...) {
            return 0;
        }
    }
    static void SetStatusText(RukFrame *f, const char *text) {
        auto *h = Live<Frame>(f, ExtKind::Frame);
        if (!h || !h->host->frame) return;
        try {
            h->host->frame->SetStatusText(ExtText(text));
        } catch (...) {
        }
    }

    static const RukUi kUi;
};

// The entries are matched to the fields of RukUi by position, so the order here must follow the
// struct exactly. Extensions are built against that layout: a new call goes at the end of both,
// and the leading size tells an extension how far the table reaches.
const RukUi ExtensionHost::Handles::kUi = {
    sizeof(RukUi),
    MenuItemCount,
    MenuItemId,
    MenuItemText,
    SubMenu,
    InsertPopup,
    InsertItem,
    InsertSeparator,
    AddButton,
    AddToolbarSeparator,
    CommandId,
    Enable,
    SetCheck,
    SetText,
    CreateAccelerators,
    AddAccelerator,
    MainMenu,
    OpenWindow,
    SetWindowText,
    CloseWindow,
    MessageBox,
    SetStatusText,
};

// Scans the words by itself because the components load before the options are parsed. For -port 4
// -session Lab file it skips 4 as the value of -port, takes Lab and stops at file, giving "Lab".
// Options match in any case, the session name keeps its own, and a later -session replaces an
// earlier one.
std::string SessionOfWords(const std::vector<std::string> &words) {
    std::string session = "Default";
    for (size_t i = 0; i < words.size(); ++i) {
        std::string w = words[i];
        for (char &c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (w == "-session") {
            // A missing or empty name leaves the session as it was, but its position is still
            // skipped.
            if (i + 1 < words.size() && !words[i + 1].empty()) session = words[i + 1];
            ++i;
        } else if (w == "-script" || w == "-debug" || w == "-exec" || w == "-symbols" || w == "-port" ||
                   w == "-line" || w == "-linespeed") {
            // Skips the option's value, which would otherwise look like the first plain word and
            // end the scan before a later -session. An option that takes a value must be listed
            // here.
            ++i;
        } else if (w == "-args" || w.empty() || w[0] != '-') {
            break;  // the options end here
        }
    }
    return session;
}

ExtensionHost::ExtensionHost(CVantorApp &a) : app(a), handles_(std::make_unique<Handles>()) {}

// Unhooks the show-source service first, and just if it still points at this host's application,
// so another host's registration survives. The modules are released next; the handles are
// destroyed after this body, so they outlast the unloading.
ExtensionHost::~ExtensionHost() {
    if (ext_show_source_app == &app) {
        ext_show_source_app = nullptr;
        Vnt_SetShowSourceService(nullptr);
    }
    FreeRukCpp();
    FreeExtensions();
}

// The stored functions capture this, so the host must outlive their use by the application.
void ExtensionHost::Wire(AppSeams &seams) {
    seams.load_ruk_cpp = [this] { LoadRukCpp(); };
    // All slots are loaded before anything is initialised, and ruk_cpp is initialised ahead of the
    // components.
    seams.load_extensions = [this] {
        LoadExtensions();
        InitialiseRukCpp();
        InitialiseExtensions();
    };
    seams.extensions_target_ready = [this] { NotifyTargetReady(); };
    seams.free_extensions = [this] {
        FreeRukCpp();
        FreeExtensions();
    };
}

std::string ExtensionHost::NameOf(int owner) const {
    if (owner < 0) return "ruk_cpp";
    return components[size_t(owner)].name;
}

// Creates the handle at the first request and returns the same pointer for that owner and menu
// afterwards, so asking repeatedly for a submenu does not pile up handles. It stays live until the
// host is destroyed, even if the owner is retired.
RukMenu *ExtensionHost::MenuOf(int owner, int menu) {
    auto &slot = handles_->menus[{owner, menu}];
    if (!slot) {
        auto h = std::make_unique<Handles::Menu>();
        h->host = this;
        h->owner = owner;
        h->menu = menu;
        slot.reset(handles_->Add(std::move(h), ExtKind::Menu));
    }
    return slot.get();
}

RukFrame *ExtensionHost::FrameFor(int owner) {
    auto &slot = handles_->frames[owner];
    if (!slot) {
        auto h = std::make_unique<Handles::Frame>();
        h->host = this;
        h->owner = owner;
        slot.reset(handles_->Add(std::move(h), ExtKind::Frame));
    }
    return slot.get();
}

// Position 0 is the Zel toolbar and 1 the Ossia one. The handles last as long as the host, but the
// returned vector does not: the array given to AttachFrame is valid during that call alone.
std::vector<RukToolbar *> ExtensionHost::ToolbarsFor(int owner) {
    std::vector<RukToolbar *> bars;
    for (int bar = 0; bar < 2; ++bar) {
        auto &slot = handles_->toolbars[{owner, bar}];
        if (!slot) {
            auto h = std::make_unique<Handles::Toolbar>();
            h->host = this;
            h->owner = owner;
            h->bar = bar;
            slot.reset(handles_->Add(std::move(h), ExtKind::Toolbar));
        }
        bars.push_back(slot.get());
    }
    return bars;
}

// The common path into an extension. An exception is caught inside the guarded function, so
// GuardedCall's own result is left to tell of faults; either outcome retires the owner and returns
// false. Callers must look at the slot's table again afterwards, since it may have become null.
template <class F>
bool ExtensionHost::Call(int owner, const char *entry, int line, F &&f) {
    std::string &callee = ExtCallee();
    callee = NameOf(owner) + ": " + entry;
    bool threw = false;
    std::string report;
    // Counts nested calls. While it is above zero, modules waiting to be freed stay mapped, since
    // code of theirs may still be on the stack.
    ++depth_;
    bool ok = GuardedCall(app.ui, callee.c_str(), __FILE__, line, [&] {
        try {
            f();
        } catch (...) {
            threw = true;
            // The text is made inside the handler, where the exception is still current; showing
            // it waits until the guarded call has ended.
            report = ThrownExceptionText(callee.c_str(), __FILE__, line);
        }
    });
    --depth_;
    if (threw) ReportThrownException(app.ui, report);
    // An extension that faulted is called no more; it stays mapped until
    // exit, since what it registered may still point into it.
    if (!ok || threw) Retire(owner, false);
    // Frees what was queued while calls were under way, once the outermost one has returned.
    if (depth_ == 0) FreePending();
    return ok && !threw;
}

// Clearing the table is what stops further calls, as the callers test it first. The module pointer
// moves to one of two lists and is nulled, so retiring the same owner again does nothing: a module
// put aside after a fault is not freed early by a later Withdraw.
void ExtensionHost::Retire(int owner, bool free_now) {
    void *&module = owner < 0 ? ruk_cpp.module : components[size_t(owner)].module;
    if (owner < 0) {
        ruk_cpp.table = nullptr;
        ruk_cpp.check = nullptr;
    } else {
        components[size_t(owner)].table = nullptr;
        components[size_t(owner)].check = nullptr;
    }
    if (!module) return;
    if (free_now) pending_free_.push_back(module);
    else retired_.push_back(module);
    module = nullptr;
    if (depth_ == 0) FreePending();
}

void ExtensionHost::Withdraw(int owner) {
    if (port) {
        // The window's additions go before the module is released, so no item or button is left
        // for an extension that is gone.
        port->RemoveAdditions(owner);
        port->DrawMenuBar();
    }
    Retire(owner, true);
}

void ExtensionHost::FreePending() {
    std::vector<void *> modules;
    // Empties the member list before freeing, so a call that comes back here while a library
    // unloads cannot free the same module twice.
    modules.swap(pending_free_);
    for (void *m : modules) dl_free(m);
}

void ExtensionHost::LoadRukCpp() {
    void *m = dl_load(ruk_cpp_name.c_str());
    if (!m) return;  // ruk_cpp is optional: no message
    auto init = reinterpret_cast<RukCppInitialiseExternallyFn>(dl_symbol(m, "InitialiseExternally"));
    auto check = reinterpret_cast<RukCppCheckInitialisationFn>(dl_symbol(m, "CheckInitialisation"));
    ruk_cpp = RukCppSlot();
    // The module is recorded before the first call, so that Call can retire it if the entry
    // faults.
    ruk_cpp.module = m;
    RukCppExtension *table = nullptr;
    if (init && check) Call(-1, "InitialiseExternally", __LINE__, [&] { table = init(); });
    if (!table) {
        // Also reached when an export is missing or the entry returned null; the library is then
        // unloaded without a message from here. After a fault the slot is already empty and this
        // changes nothing.
        Retire(-1, true);
        return;
    }
    ruk_cpp.table = table;
    ruk_cpp.check = check;
}

void ExtensionHost::AttachMainFrame(CMainFrame *f, ExtensionWindowPort *p) {
    frame = f;
    port = p;
    if (!frame) return;
    // These hooks are set even when ruk_cpp is absent, because the stop notices of the components
    // pass through them too.
    frame->run.ruk_cpp_stopped = [this] { RukCppExecutionStopped(); };
    frame->run.ruk_cpp_loaded = [this](const std::string &path) { RukCppImageLoaded(path); };
    frame->run.notify_extensions_stopped = [this] { NotifyExtensionsStopped(); };
    if (!ruk_cpp.table) return;
    std::vector<RukToolbar *> bars = ToolbarsFor(-1);
    RukFrame *handle = FrameFor(-1);
    // A copy of the pointer, since Call clears the slot's table when the entry fails.
    RukCppExtension *t = ruk_cpp.table;
    if (!Call(-1, "AttachFrame", __LINE__, [&] {
            if (t->AttachFrame) t->AttachFrame(handle, bars.data(), int32_t(bars.size()));
        }))
        Withdraw(-1);
}

void ExtensionHost::LoadExtensions() {
    const std::string section = SessionOfWords(app.command_words) + "\\" + SectionNames().extensions;
    // A slot's number fixes its id range, so an empty or failed entry leaves a gap and the later
    // ones keep their ids: Extension3 starts at 45000 whether or not Extension2 loaded.
    for (int i = 0; i < kKlpSlots; ++i) {
        KlpSlot &s = components[size_t(i)];
        s = KlpSlot();
        s.name = app.profile.get_string(section, "Extension" + std::to_string(i), "");
        if (s.name.empty()) continue;
        void *m = dl_load(s.name.c_str());
        if (!m) {
            app.ui.MessageBox(dl_error(), "KLP Loading Error", gui::MB_OK | gui::MB_ICONINFORMATION);
            continue;
        }
        auto init = reinterpret_cast<KlpInitExtensionFn>(dl_symbol(m, "InitExtension"));
        auto check = reinterpret_cast<KlpCheckExtensionFn>(dl_symbol(m, "CheckExtension"));
        s.module = m;
        if (!init || !check) {
            Retire(i, true);  // not a component: no message
            continue;
        }
        KlpExtension *table = nullptr;
        RukFrame *handle = FrameFor(i);
        // InitExtension receives null when there is no main frame, while the handle itself is kept
        // for AttachFrame below.
        RukFrame *main_window = frame ? handle : nullptr;
        Call(i, "InitExtension", __LINE__, [&] { table = init(KlpFirstId(i), main_window); });
        if (!table) {
            app.ui.MessageBox(std::string(kKlpInitFailed) + "\n\n" + s.name, "Debugger Error",
                              gui::MB_OK | gui::MB_ICONSTOP);
            Retire(i, true);
            continue;
        }
        s.table = table;
        s.check = check;
        std::vector<RukToolbar *> bars = ToolbarsFor(i);
        if (!Call(i, "AttachFrame", __LINE__, [&] {
                if (table->AttachFrame) table->AttachFrame(handle, bars.data(), int32_t(bars.size()));
            }))
            Withdraw(i);
    }
}

void ExtensionHost::InitialiseRukCpp() {
    if (!ruk_cpp.table) return;
    // The table is copied into the slot, so the pointer passed to Initialise stays good after the
    // call, until the slot is reset.
    ruk_cpp.services = *Vnt_RukCppServices();
    RukCppExtension *t = ruk_cpp.table;
    RukMenu *menu = MenuOf(-1, 0);
    if (!Call(-1, "Initialise", __LINE__, [&] {
            if (t->Initialise) t->Initialise(&ruk_cpp.services, menu);
        })) {
        Withdraw(-1);
        return;
    }
    // Redraws the bar once, after the extension has added its menus, and before the check entry
    // runs.
    if (port) port->DrawMenuBar();
    RukCppCheckInitialisationFn check = ruk_cpp.check;
    Call(-1, "CheckInitialisation", __LINE__, [&] { check(t); });
}

void ExtensionHost::InitialiseExtensions() {
    // The show-source service the components receive is the front end's.
    ext_show_source_app = &app;
    Vnt_SetShowSourceService(ExtShowSourceService);
    for (int i = 0; i < kKlpSlots; ++i) {
        KlpSlot &s = components[size_t(i)];
        if (!s.table) continue;
        s.services = *Vnt_KlpServices();
        KlpExtension *t = s.table;
        RukMenu *menu = MenuOf(i, 0);
        int32_t ready = 0;  // a fault leaves the answer at 0
        Call(i, "Initialise", __LINE__, [&] {
            if (t->Initialise) ready = t->Initialise(&s.services, menu);
        });
        // Both tests are needed: an entry may answer non-zero and still have been retired, and one
        // without an Initialise entry leaves ready at 0 and counts as failed.
        if (ready != 0 && s.table) {
            if (port) port->DrawMenuBar();
            KlpCheckExtensionFn check = s.check;
            if (check) Call(i, "CheckExtension", __LINE__, [&] { check(t); });
        } else {
            app.ui.MessageBox(std::string(kKlpInitFailed) + "\n\n" + s.name, "Debugger Error",
                              gui::MB_OK | gui::MB_ICONSTOP);
            // Nothing of it stays: its popups, items and buttons go too.
            Withdraw(i);
        }
    }
}

// Each table is read just before its call, so a component retired by an earlier notice in the same
// round is skipped.
void ExtensionHost::NotifyTargetReady() {
    if (RukCppExtension *t = ruk_cpp.table)
        Call(-1, "TargetReady", __LINE__, [&] {
            if (t->TargetReady) t->TargetReady();
        });
    for (int i = 0; i < kKlpSlots; ++i)
        if (KlpExtension *t = components[size_t(i)].table)
            Call(i, "TargetReady", __LINE__, [&] {
                if (t->TargetReady) t->TargetReady();
            });
}

// Covers the components alone; ruk_cpp has separate entries for a stop and for a loaded image.
void ExtensionHost::NotifyExtensionsStopped() {
    for (int i = 0; i < kKlpSlots; ++i)
        if (KlpExtension *t = components[size_t(i)].table)
            Call(i, "StopNotice", __LINE__, [&] {
                if (t->StopNotice) t->StopNotice();
            });
}

void ExtensionHost::RukCppExecutionStopped() {
    if (RukCppExtension *t = ruk_cpp.table)
        Call(-1, "ExecutionStopped", __LINE__, [&] {
            if (t->ExecutionStopped) t->ExecutionStopped();
        });
}

void ExtensionHost::RukCppImageLoaded(const std::string &path) {
    if (RukCppExtension *t = ruk_cpp.table)
        Call(-1, "ImageLoaded", __LINE__, [&] {
            if (t->ImageLoaded) t->ImageLoaded(path.c_str());
        });
}

// Retiring queues the module before the slot is reset; the other order would lose the pointer. If
// an extension call is under way, the unloading waits for its end.
void ExtensionHost::FreeRukCpp() {
    Retire(-1, true);
    ruk_cpp = RukCppSlot();
}

void ExtensionHost::FreeExtensions() {
    for (int i = 0; i < kKlpSlots; ++i) {
        Retire(i, true);
        components[size_t(i)] = KlpSlot();
    }
    // The ones retired by a fault go too: the target is stopped by now.
    pending_free_.insert(pending_free_.end(), retired_.begin(), retired_.end());
    // The list is cleared after its modules are queued, so a second call, such as the destructor's
    // after the exit step, finds nothing left to free.
    retired_.clear();
    if (depth_ == 0) FreePending();
}

bool ExtensionHost::OnCommand(int id) {
    if (id >= kRukCppFirstId && id < kKlpFirstId) {
        if (RukCppExtension *t = ruk_cpp.table)
            Call(-1, "Command", __LINE__, [&] {
                if (t->Command) t->Command(id);
            });
        return true;
    }
    if (id >= kKlpFirstId && id < kKlpEndId) {
        // Integer division gives the slot: 44017 is 2017 past the first component id, which is
        // slot 2. The range test above keeps the result within 0 to 7.
        const int slot = (id - kKlpFirstId) / kKlpRangeSize;
        if (KlpExtension *t = components[size_t(slot)].table)
            Call(slot, "Command", __LINE__, [&] {
                if (t->Command) t->Command(id);
            });
        return true;
    }
    return false;
}

bool ExtensionHost::OnUpdate(gui::CmdUI &cmd) {
    const int id = cmd.id;
    if (id < kRukCppFirstId || id >= kKlpEndId) return false;
    const int owner = id < kKlpFirstId ? -1 : (id - kKlpFirstId) / kKlpRangeSize;
    RukCppExtension *cpp = owner < 0 ? ruk_cpp.table : nullptr;
    KlpExtension *klp = owner >= 0 ? components[size_t(owner)].table : nullptr;
    // The id is claimed although nobody updates it; the command's state is left as it came.
    if (!cpp && !klp) return true;
    // The state handle is good for this call only.
    Handles::Cmd state;
    state.ui = &Handles::kUi;
    state.cmd = &cmd;
    // Listed for the length of the call so that Live accepts it, and erased right after: state is
    // on the stack, and a pointer the extension kept must be refused later.
    ExtLiveHandles()[&state] = ExtKind::Cmd;
    Call(owner, "Update", __LINE__, [&] {
        if (cpp && cpp->Update) cpp->Update(&state);
        if (klp && klp->Update) klp->Update(&state);
    });
    ExtLiveHandles().erase(&state);
    return true;
}

// Searches ruk_cpp's keys, then the components' in slot order, and stops at the first match. The
// command goes through the frame like one chosen from a menu; false means no key matched or there
// is no frame.
bool ExtensionHost::TranslateAccelerator(uint8_t flags, int virtual_key, int character) {
    constexpr uint8_t modifiers = gui::FSHIFT | gui::FCONTROL | gui::FALT;
    auto find = [&](RukAccelerators *word) -> int {
        // The word is written by the extension, so it is looked up among the live handles before
        // its keys are read. Null or an unknown pointer counts as an empty table.
        auto *table = Handles::Live<Handles::Accelerators>(word, ExtKind::Accelerators);
        if (!table) return 0;
        for (const gui::Accelerator &a : table->keys) {
            // A virtual key needs exactly the same Shift, Control and Alt state: an entry for
            // Control+F1 does not answer Control+Shift+F1. A character entry compares Alt alone,
            // as Shift already shows in the character typed.
            if (a.flags & gui::FVIRTKEY) {
                if (virtual_key && a.key == virtual_key && (a.flags & modifiers) == (flags & modifiers))
                    return a.command;
            } else if (character && a.key == character && (a.flags & gui::FALT) == (flags & gui::FALT)) {
                return a.command;
            }
        }
        return 0;
    };
    // The accelerator word is read afresh: an extension may change it.
    int command = 0;
    if (ruk_cpp.table) command = find(ruk_cpp.table->accelerators);
    for (int i = 0; i < kKlpSlots && !command; ++i)
        if (components[size_t(i)].table) command = find(components[size_t(i)].table->accelerators);
    if (!command || !frame) return false;
    frame->OnCommand(command);
    return true;
}

}  // namespace zel::ruk
