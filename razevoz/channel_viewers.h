// Channel viewers: outside shared objects that show and feed the debug
// comms channel.  The gateway keeps a list of them with an enabled mark
// each and a global switch, and starts the enabled ones when the host
// initialises it.  The list persists in the gateway's INI profile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zel {
class Profile;
namespace gui {
class UiServices;
}  // namespace gui
}  // namespace zel

extern "C" {
// The viewer's entries: init gets the host argument and the gateway's own
// module handle; both answer non-zero on success.
typedef int32_t (*razevoz_hov_init_fn)(void *host_arg, void *gateway_module);
typedef int32_t (*razevoz_hov_close_fn)(void);
}

// One listed viewer, in the order added.
struct razevoz_viewer {
    std::unique_ptr<razevoz_viewer> next;
    std::string name;  // the file name without its folder, at most 259 characters
    int32_t enabled = 0;
    void *module = nullptr;
    void *description = nullptr;  // HOV_Description: required, never called
    razevoz_hov_init_fn init = nullptr;
    razevoz_hov_close_fn close = nullptr;
    int32_t active = 0;
};

inline constexpr size_t kRazevozViewerNameMax = 259;

extern int32_t razevoz_viewers_enabled;

// The UI that owns the gateway's message boxes (none: no boxes).
zel::gui::UiServices *razevoz_ui();
// Sets it and answers the one it replaces.
zel::gui::UiServices *razevoz_set_ui(zel::gui::UiServices *ui);

// While it lives, the first box without a UI opens one for the parent
// window, closed again at the end.
class razevoz_ui_on_demand {
  public:
    using open_fn = zel::gui::UiServices *(*)(void *parent);
    using close_fn = void (*)(zel::gui::UiServices *ui);
    razevoz_ui_on_demand(open_fn open, close_fn close, void *parent);
    ~razevoz_ui_on_demand();
    razevoz_ui_on_demand(const razevoz_ui_on_demand &) = delete;
    razevoz_ui_on_demand &operator=(const razevoz_ui_on_demand &) = delete;
};

void razevoz_start_viewers(void *host_arg);
razevoz_viewer *razevoz_viewer_load(razevoz_viewer *entry);
int razevoz_viewer_bind(razevoz_viewer *entry);
int razevoz_viewer_unload(razevoz_viewer *entry);
int razevoz_viewer_check(razevoz_viewer *entry);
razevoz_viewer *razevoz_viewer_add(const std::string &name);
void razevoz_viewer_remove(razevoz_viewer *entry);
// The entry at *position (none past the end); moves the position on and
// tells whether another entry follows.
razevoz_viewer *razevoz_viewer_next(size_t *position, int *more);
int razevoz_viewer_present(const std::string &name);

// The profile form: section "Channel Viewers", "Viewers Enabled" and one
// value per name.
void razevoz_viewers_load();
bool razevoz_viewers_save();
void razevoz_viewers_unload_all();
// Loads the list from the profile unless that was done already.
void razevoz_viewers_ensure_loaded();
// Reads the list from a profile's text (names too long are skipped).
void razevoz_viewers_from_profile(const zel::Profile &profile);
// $XDG_CONFIG_HOME/gateway/gateway.ini
std::string razevoz_viewers_file();
// Unloads every viewer and empties the list, as at load of the gateway.
void razevoz_viewers_clear();

// The gateway's own module handle, as handed to the viewers.
void *razevoz_module_handle();
