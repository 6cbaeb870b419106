// RUK's profile: one tree of sections per session, every value with its
// default, the text form of a window placement, the recent image lists
// with their argument and path lists, the driver list with its fallback
// vendor.inf, memory maps, type formats and the per-session configuration
// file of the toolbox's store.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/documents.h"
#include "gui/core/ui_services.h"

namespace zel {
class Profile;
struct toolconf_table;
}  // namespace zel

namespace zel::ruk {

// The 17 section names, prefixed with "<session>\" once the session is known.
struct SectionNames {
    std::string debugger = "Debugger Configuration", corvex = "Corvex Configuration", font = "Font Settings",
                windows = "Window Settings", connections = "QEV 1.50 Connections", communications = "Communications",
                recent_files = "Recent File List", recent_args = "Recent Arg List", recent_paths = "Recent Path List",
                settings = "Settings", tandem = "TNDM Settings", maps = "Memory Maps",
                local_maps = "Memory Maps\\Local Maps", global_maps = "Memory Maps\\Global Maps",
                type_formats = "Type Formats", extensions = "Extension Components", ossia = "Ossia Settings";
    void Prefix(const std::string &session);
    std::vector<std::string> All() const;
};

using Rect = gui::Rect;
inline bool IsEmptyRect(const Rect &r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The platform's window placement record; length is non-zero when the
// profile held one.
struct Placement : gui::WindowPlacement {
    unsigned length = 0;
};
// The length of a placement that is held: the platform record's size.
inline constexpr unsigned kPlacementLength = 44;

// One window's settings: its placement, whether it opens again, a two-pane
// window's name column width (-1 none) and the kind's display format.
struct WindowSettings {
    Placement placement;
    int open_at_exit = 0;
    int extra = -1;
    std::string text;
};

std::string PlacementToText(const WindowSettings &w);
WindowSettings PlacementFromText(const std::string &text);

// Value names of the window kinds (index = kind; "" for the register window,
// which has none), the register banks and the Ossia register groups.
extern const std::array<const char *, 21> kKindValueNames;
extern const std::array<const char *, 12> kBankValueNames;
extern const std::array<const char *, 5> kOssiaGroupValueNames;

// The recent image list: 4 entries, newest first.
class RecentList {
  public:
    static constexpr int kSize = 4;
    void Add(const std::string &path);
    void Remove(int index);
    const std::string &operator[](int i) const { return names_[i]; }
    bool Empty() const { return names_[0].empty(); }
    void Read(const Profile &p, const std::string &section);
    void Write(Profile &p, const std::string &section) const;
    // The menu text of entry i (at most 30 characters), or "".
    std::string MenuText(int i) const;

  private:
    std::array<std::string, kSize> names_;
};

// Everything the profile holds for a session.
struct RukSettings {
    // Debugger Configuration
    int endian = 0, memory_size = 0, processor_clock = 0, flags = 2, fpe = 1;
    std::string processor_name;
    int profile_interval = 100, tab_length = 8;
    int disable_start_warning = 0, disable_splash = 0;
    int connection = 0, saved_connection = 0;
    // Ossia Settings
    int disable_shading = 0, disable_auto_context = 0, disable_other_minis = 0;
    // Communications
    std::string driver_name;
    int serial_port = 1, serial_speed = 0, parallel_port = 1, parallel_speed = 1;
    std::string ethernet_target;
    int heartbeat = 1;
    // Corvex Configuration
    std::string corvex_name = "IBIS", corvex_version = "any";
    std::string config_to_load;  // not kept in the profile
    // Font Settings (the fields as the profile keeps them)
    gui::FontChoice font;
    // Window Settings
    WindowSettings main_window;
    bool main_window_read = false;  // "Main" held a placement
    WindowSettings command, console, qev_log, execute, ossia_execute;
    std::array<WindowSettings, 21> kinds;
    std::array<WindowSettings, 12> banks;
    std::array<WindowSettings, 5> ossia_groups;
    // Recent lists
    RecentList recent;
    std::array<std::string, 4> recent_args, recent_paths;
    std::string flash_arguments;
    // Drivers
    std::vector<std::string> drivers;
    // Memory Maps
    int map_type = 0, global_index = 0, local_index = 0;
    std::string default_map = "zelsd.map";
    std::vector<std::string> global_maps, local_maps;
    // Extension Components
    std::array<std::string, 8> extensions;
    bool ossia_present = false;  // the Ossia group values are written only then
};

// What reading the settings needs from the rest of RUK.
struct SettingsHooks {
    // The driver check of the target page: the library loads and is a driver.
    std::function<bool(const std::string &)> validate_driver;
    std::string program_directory;  // where vendor.inf lies, with a trailing '/'
};

// Reads every section; answers 0, or the exit status when vendor.inf was
// missing or useless (its message shown).
int LoadSettings(const Profile &p, const SectionNames &s, RukSettings &out, const SettingsHooks &hooks,
                 gui::UiServices &ui);
void SaveSettings(Profile &p, const SectionNames &s, const RukSettings &in);

// The font the views draw with: a height of 0 stands for 10 points.
gui::FontChoice DisplayFont(const gui::FontChoice &kept, int pixels_per_inch);
void LoadFont(const Profile &p, const SectionNames &s, gui::FontChoice &font);
void SaveFont(Profile &p, const SectionNames &s, const gui::FontChoice &font);

// "<list name>0", "<list name>1", ... up to the first "DEFAULT".
std::vector<std::string> ReadNameList(const Profile &p, const std::string &section, const std::string &stem);
void WriteNameList(Profile &p, const std::string &section, const std::string &stem,
                   const std::vector<std::string> &names);

// The debugger variables the type formats hold.
struct TypeFormatAccess {
    std::function<int(const char *name, const char *value)> set;
    std::function<int(const char *name, std::string &value)> get;  // 0 on success
};
void TransferTypeFormats(Profile &p, const SectionNames &s, bool load, const TypeFormatAccess &vars);

// Recent lists.
void SetRecentArgs(RukSettings &st, const std::string &current_image, const std::string &args);
void PromoteRecentPaths(RukSettings &st, const std::string &current_image);
// The search paths from index 2 on, each followed by ';', for the entries of
// the current image; path(i) gives "" past the last.
void CollectRecentPaths(RukSettings &st, const std::string &current_image, const std::function<std::string(int)> &path);
// 0 when the path is not among the entries, else 1 (removed).
int RemoveRecentImage(RukSettings &st, const std::string &path);

// The configuration file "ruktoolconf-<session>.cnf" in the profile's folder;
// "" when the path would be longer than 255 characters.
std::string ToolConfPath(const std::string &folder, const std::string &session);
bool LoadToolConf(toolconf_table *store, const std::string &path);
bool SaveToolConf(toolconf_table *store, const std::string &path);

// -reset: every section of the program's profile goes; false when the file
// cannot be written.
bool ResetProfile(Profile &p);

}  // namespace zel::ruk
