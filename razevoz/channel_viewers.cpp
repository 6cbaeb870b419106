/*
 * Keeps an owning linked list of viewer libraries and a global switch, and reads and writes both
 * through one INI section. Starting walks the list and takes each enabled, idle entry through
 * load, bind and init, unloading it again if a later step fails. Failures to load, free or add are
 * reported through a shared UI pointer, which can be filled on the first warning while an
 * on-demand object exists. All of this state is global to the process, so the functions work on
 * the same list and flags.
 */
#include "razevoz/channel_viewers.h"

#include <dlfcn.h>

#include <strings.h>

#include <cstdio>

#include "gui/core/ui_services.h"
#include "platform/dynlib.h"
#include "platform/profile.h"

int32_t razevoz_viewers_enabled = 0;

namespace {

constexpr const char *kSection = "Channel Viewers";
constexpr const char *kSwitch = "Viewers Enabled";
constexpr const char *kCaption = "Channel Viewers";

// Owns the first entry, and each entry owns the next. Entries do not move in memory, so a pointer
// handed out stays good until that entry is removed or the list is cleared.
std::unique_ptr<razevoz_viewer> g_head;
bool g_loaded = false;
zel::gui::UiServices *g_ui = nullptr;
razevoz_ui_on_demand::open_fn g_open = nullptr;
razevoz_ui_on_demand::close_fn g_close = nullptr;
void *g_parent = nullptr;
// Set only for a UI opened by warn, which tells it apart from one supplied through razevoz_set_ui;
// only this one is closed here.
zel::gui::UiServices *g_opened = nullptr;

void warn(const char *text) {
    // The g_opened test allows one opened UI per on-demand object, even if g_ui has been set back
    // to null since.
    if (!g_ui && g_open && !g_opened) g_ui = g_opened = g_open(g_parent);
    if (g_ui) g_ui->MessageBox(text, kCaption, zel::gui::MB_OK | zel::gui::MB_ICONEXCLAMATION);
}

// A name the profile's line form cannot give back unchanged.
bool storable(const std::string &name) {
    // True for names that survive: "a=b" would split at the equals sign, and a leading bracket or
    // semicolon reads as a section or a remark. The empty test must come first, as front and back
    // need a character.
    return !name.empty() && name.find('=') == std::string::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != ' ' && name.back() != ' ' && name.front() != '\t' && name.back() != '\t';
}

}  // namespace

zel::gui::UiServices *razevoz_ui() { return g_ui; }

zel::gui::UiServices *razevoz_set_ui(zel::gui::UiServices *ui) {
    zel::gui::UiServices *old = g_ui;
    g_ui = ui;
    return old;
}

razevoz_ui_on_demand::razevoz_ui_on_demand(open_fn open, close_fn close, void *parent) {
    g_open = open;
    g_close = close;
    g_parent = parent;
}

razevoz_ui_on_demand::~razevoz_ui_on_demand() {
    if (g_opened) {
        // A UI that a caller has set in the meantime stays in place.
        if (g_ui == g_opened) g_ui = nullptr;
        if (g_close) g_close(g_opened);
    }
    g_opened = nullptr;
    g_open = nullptr;
    g_close = nullptr;
    g_parent = nullptr;
}

void *razevoz_module_handle() {
    static void *handle = [] {
        Dl_info info{};
        void *h = nullptr;
        // RTLD_NOLOAD yields a handle only for an object already in the process, so no second copy
        // is loaded.
        if (dladdr(reinterpret_cast<void *>(&razevoz_module_handle), &info) && info.dli_fname)
            h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        // Linked into a program: the program's own handle.
        if (!h) h = dlopen(nullptr, RTLD_LAZY);
        // The reference taken here is not kept: the handle lives as long as the code asking.
        if (h) dlclose(h);
        return h;
    }();
    return handle;
}

void razevoz_start_viewers(void *host_arg) {
    if (!razevoz_viewers_enabled) return;
    for (razevoz_viewer *e = g_head.get(); e; e = e->next.get()) {
        // Skipping active entries lets a repeated start leave running viewers alone instead of
        // calling init twice.
        if (!e->enabled || e->active) continue;
        if (!razevoz_viewer_load(e)) continue;
        if (!razevoz_viewer_bind(e)) {
            razevoz_viewer_unload(e);
            continue;
        }
        e->active = e->init(host_arg, razevoz_module_handle()) ? 1 : 0;
        // With active at 0, the unload frees the module without calling close.
        if (!e->active) razevoz_viewer_unload(e);
    }
}

razevoz_viewer *razevoz_viewer_load(razevoz_viewer *e) {
    if (!e) return nullptr;
    // A module already held is reused, so repeated loads take no extra reference.
    if (!e->module) e->module = zel::dl_load(e->name.c_str());
    if (!e->module) {
        warn("Failed to load Channel Viewer library!");
        return nullptr;
    }
    return e;
}

// Needs a loaded module. On a partial match the pointers found stay set until the unload clears
// them.
int razevoz_viewer_bind(razevoz_viewer *e) {
    e->description = zel::dl_symbol(e->module, "HOV_Description");
    e->init = reinterpret_cast<razevoz_hov_init_fn>(zel::dl_symbol(e->module, "HOV_Init"));
    e->close = reinterpret_cast<razevoz_hov_close_fn>(zel::dl_symbol(e->module, "HOV_Close"));
    return e->description && e->init && e->close ? 1 : 0;
}

int razevoz_viewer_unload(razevoz_viewer *e) {
    if (!e || !e->module) return 0;
    // Close runs before the free because its code lies inside the module.
    if (e->active) e->active = e->close && e->close() ? 0 : 1;
    bool freed = zel::dl_free(e->module);
    e->module = nullptr;
    e->description = nullptr;
    e->init = nullptr;
    e->close = nullptr;
    if (!freed) {
        warn("Failed to free Channel Viewer library!");
        return 0;
    }
    return 1;
}

int razevoz_viewer_check(razevoz_viewer *e) {
    if (!razevoz_viewer_load(e)) return 0;
    int ok = razevoz_viewer_bind(e);
    razevoz_viewer_unload(e);
    return ok;
}

razevoz_viewer *razevoz_viewer_add(const std::string &name) {
    if (name.size() > kRazevozViewerNameMax) return nullptr;
    // Walking the owning pointers makes an empty list and the tail the same case. Duplicate names
    // are accepted.
    std::unique_ptr<razevoz_viewer> *slot = &g_head;
    while (*slot) slot = &(*slot)->next;
    *slot = std::make_unique<razevoz_viewer>();
    (*slot)->name = name;
    return slot->get();
}

void razevoz_viewer_remove(razevoz_viewer *entry) {
    for (std::unique_ptr<razevoz_viewer> *slot = &g_head; *slot; slot = &(*slot)->next) {
        if (slot->get() != entry) continue;
        // Taking ownership first lets the rest of the list be relinked before this entry is
        // destroyed. A null or unlisted pointer matches nothing and changes nothing.
        std::unique_ptr<razevoz_viewer> gone = std::move(*slot);
        *slot = std::move(gone->next);
        // A running viewer goes on running; only an idle module is freed.
        if (gone->module && !gone->active) zel::dl_free(gone->module);
        return;
    }
}

razevoz_viewer *razevoz_viewer_next(size_t *position, int *more) {
    razevoz_viewer *e = g_head.get();
    // With two entries and position 0, the first call returns the first entry, position 1 and more
    // 1; the second gives position 2 and more 0; a third returns null and leaves position at 2.
    for (size_t i = 0; e && i < *position; i++) e = e->next.get();
    if (e) ++*position;
    if (more) *more = e && e->next ? 1 : 0;
    return e;
}

int razevoz_viewer_present(const std::string &name) {
    for (razevoz_viewer *e = g_head.get(); e; e = e->next.get())
        if (e->name == name) return 1;
    return 0;
}

std::string razevoz_viewers_file() { return zel::profile_folder("gateway") + "gateway.ini"; }

void razevoz_viewers_from_profile(const zel::Profile &profile) {
    const std::vector<std::string> names = profile.value_names(kSection);
    if (names.empty()) {
        // An empty section yields one default entry, which starts out disabled.
        if (!razevoz_viewer_add("MQuillCV.dll")) warn("Could not add MQuillCV DLL to list of Channel Viewers.");
        return;
    }
    razevoz_viewers_enabled = 0;
    for (const std::string &n : names) {
        // The switch shares the section with the viewer names, so it is picked out here, in any
        // letter case, and not listed as a viewer.
        if (strcasecmp(n.c_str(), kSwitch) == 0) {
            razevoz_viewers_enabled = profile.get_int(kSection, n, 0);
            continue;
        }
        if (n.size() > kRazevozViewerNameMax) continue;
        razevoz_viewer *e = razevoz_viewer_add(n);
        if (!e) {
            warn("Could not add DLL to list of Channel Viewers.");
            continue;
        }
        e->enabled = profile.get_int(kSection, n, 0);
    }
}

void razevoz_viewers_load() { razevoz_viewers_from_profile(zel::Profile(razevoz_viewers_file())); }

bool razevoz_viewers_save() {
    zel::Profile p(razevoz_viewers_file());
    // Old values go first, so viewers dropped from the list do not come back at the next load.
    for (const std::string &n : p.value_names(kSection)) p.remove(kSection, n);
    p.write_int(kSection, kSwitch, razevoz_viewers_enabled);
    for (razevoz_viewer *e = g_head.get(); e; e = e->next.get())
        if (storable(e->name)) p.write_int(kSection, e->name, e->enabled);
    return p.save();
}

void razevoz_viewers_unload_all() {
    for (razevoz_viewer *e = g_head.get(); e; e = e->next.get()) razevoz_viewer_unload(e);
}

void razevoz_viewers_ensure_loaded() {
    if (g_loaded) return;
    // Loading appends to the list, so this flag keeps a second call from doubling the entries; set
    // beforehand, it also covers a call arriving during the load.
    g_loaded = true;
    razevoz_viewers_load();
}

void razevoz_viewers_clear() {
    // Must precede the unlinking, since destroying an entry does not free its module.
    razevoz_viewers_unload_all();
    // Unlinked one by one: a long list must not recurse in its destructors.
    while (g_head) g_head = std::move(g_head->next);
    razevoz_viewers_enabled = 0;
    // Lets the next razevoz_viewers_ensure_loaded read the profile again.
    g_loaded = false;
}
