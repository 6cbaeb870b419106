/*
 * Moves the debugger's settings between a Profile and a RukSettings, and keeps the short lists of
 * recent images, arguments and paths. LoadSettings and SaveSettings use the same section and value
 * names, with window placements packed into one line of text and lists stored as numbered values
 * closed by "DEFAULT". Loading also passes each listed driver through a hook and turns to
 * vendor.inf when none is accepted. The functions for recent arguments and paths look an image up
 * by its position in st.recent, so their result depends on that list's order when they are called.
 * Saving fills the Profile only; writing it out is a separate step.
 */
#include "ruk/core/settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <strings.h>

#include "gui/core/helpers.h"
#include "platform/profile.h"
#include "runtime/toolconf.h"

namespace zel::ruk {

// The names are changed in place, so a second call would put a second prefix in front. With
// session "A", a section "Font" becomes "A\Font". A new section has to be entered here and in All.
void SectionNames::Prefix(const std::string &session) {
    for (std::string *n :
         {&debugger, &corvex, &font, &windows, &connections, &communications, &recent_files, &recent_args,
          &recent_paths, &settings, &tandem, &maps, &local_maps, &global_maps, &type_formats, &extensions, &ossia})
        *n = session + "\\" + *n;
}

// The list holds copies, so it shows the names as they are at the call; taken before Prefix, it
// has the bare ones.
std::vector<std::string> SectionNames::All() const {
    return {debugger, corvex, font, windows,    connections, communications, recent_files, recent_args, recent_paths,
            settings, tandem, maps, local_maps, global_maps, type_formats,   extensions,   ossia};
}

// The position in the table is the window kind's number and the index into st.kinds, so entries
// must not be moved. An empty name marks a kind without a stored placement, which both load and
// save pass over.
const std::array<const char *, 21> kKindValueNames = {"WT_None",
                                                      "WT_Execution",
                                                      "WT_Source",
                                                      "WT_Locals",
                                                      "WT_Globals",
                                                      "WT_Variable",
                                                      "WT_Backtrace",
                                                      "WT_Memory",
                                                      "",
                                                      "WT_CoProRegs",
                                                      "WT_CoProRegs_Raw",
                                                      "WT_FileNames",
                                                      "WT_Functions",
                                                      "WT_LLSyms",
                                                      "WT_Breakpoints",
                                                      "WT_Watchpoints",
                                                      "WT_Disass",
                                                      "WT_Expression",
                                                      "WT_DebuggerInternals",
                                                      "WT_Paths",
                                                      "WT_OSARegs"};
// Indexed like st.banks; a changed order would hand one bank's placement to another.
const std::array<const char *, 12> kBankValueNames = {
    "RT_User",         "RT_Fiq",         "RT_Irq",         "RT_Svc",         "RT_Abort",         "RT_Undef",
    "RT_Current_User", "RT_Current_Fiq", "RT_Current_Irq", "RT_Current_Svc", "RT_Current_Abort", "RT_Current_Undef"};
const std::array<const char *, 5> kOssiaGroupValueNames = {"OREG_PRIVATE", "OREG_GENERAL", "OREG_ROB", "OREG_FIFO",
                                                           "OREG_SPECIAL"};

// --- placement text ------------------------------------------------------------

std::string PlacementToText(const WindowSettings &w) {
    const Rect &r = w.placement.normal;
    // Any show value other than 0, 2 and 3 is written as NORM, which reads back as 1.
    const char *show = w.placement.show == 0   ? "HIDE"
                       : w.placement.show == 2 ? "MIN"
                       : w.placement.show == 3 ? "MAX"
                                               : "NORM";
    // The order is top, bottom, left, right. A normal window with top 10, bottom 310, left 20 and
    // right 420 that was open at exit gives "(10,310,20,420),NORM 1"; with extra 5 and the text
    // "main", " [5] main" follows.
    std::string t = "(" + std::to_string(r.top) + "," + std::to_string(r.bottom) + "," + std::to_string(r.left) + "," +
                    std::to_string(r.right) + ")," + show + " " + std::to_string(w.open_at_exit);
    // An extra of -1 means there is none, and the brackets are left out.
    if (w.extra != -1) t += " [" + std::to_string(w.extra) + "]";
    // The text comes last because it may hold blanks: the reader takes the whole rest of the line
    // for it.
    if (!w.text.empty()) t += " " + w.text;
    return t;
}

namespace {

// A decimal int at p (sign allowed); false when there is none or it does
// not fit.
bool ReadInt(const std::string &s, size_t &p, int &out) {
    size_t start = p;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) ++p;
    size_t digits = p;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        v = v * 10 + (s[p] - '0');
        // Checked at each digit, so v cannot overflow however long the number is. One more than
        // INT_MAX still passes here, because "-2147483648" needs it; the check after the sign is
        // applied refuses the positive one.
        if (v > INT_MAX + 1LL) return false;
        ++p;
    }
    // A sign without digits is no number; p goes back in front of the sign. After a number too
    // large, p is left among the digits, so callers must give up or work on a copy.
    if (p == digits) {
        p = start;
        return false;
    }
    if (s[start] == '-') v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out = int(v);
    return true;
}

// p moves only on a match. At the end of the text the comparison simply fails, so a cut-off value
// needs no check of its own.
bool Expect(const std::string &s, size_t &p, const char *what) {
    size_t n = std::char_traits<char>::length(what);
    if (s.compare(p, n, what) != 0) return false;
    p += n;
    return true;
}

}  // namespace

// Reads what PlacementToText writes. A text that breaks off or does not fit before the open flag
// gives untouched default settings, never a half-filled placement.
WindowSettings PlacementFromText(const std::string &s) {
    WindowSettings none;
    WindowSettings w;
    size_t p = 0;
    int v[4];
    if (!Expect(s, p, "(")) return none;
    for (int i = 0; i < 4; ++i) {
        if (i && !Expect(s, p, ",")) return none;
        if (!ReadInt(s, p, v[i])) return none;
    }
    if (!Expect(s, p, "),")) return none;
    size_t blank = s.find(' ', p);
    std::string show = s.substr(p, blank == std::string::npos ? std::string::npos : blank - p);
    // Any word other than these three, NORM included, means a normal window.
    w.placement.show = show == "HIDE" ? 0 : show == "MIN" ? 2 : show == "MAX" ? 3 : 1;
    // The text has top, bottom, left, right, but the Rect is filled as left, top, right, bottom:
    // "(10,310,20,420)" becomes {20, 10, 420, 310}.
    w.placement.normal = {v[2], v[0], v[3], v[1]};
    if (blank == std::string::npos) return none;
    p = blank + 1;
    if (!ReadInt(s, p, w.open_at_exit)) return none;
    while (p < s.size() && s[p] == ' ') ++p;
    // Tried on a copy of the position. If the bracket does not hold just a number, p stays in
    // front of it and the bracket becomes part of the text.
    if (p < s.size() && s[p] == '[') {
        size_t q = p + 1;
        int extra;
        if (ReadInt(s, q, extra) && Expect(s, q, "]")) {
            w.extra = extra;
            p = q;
            while (p < s.size() && s[p] == ' ') ++p;
        }
    }
    w.text = s.substr(p);
    // Length 0 marks a placement that says nothing: an empty rectangle, shown normally, not open
    // at exit. The extra number and the text are kept all the same.
    bool nothing = IsEmptyRect(w.placement.normal) && w.placement.show == 1 && w.open_at_exit == 0;
    w.placement.length = nothing ? 0 : kPlacementLength;
    return w;
}

// --- recent list ---------------------------------------------------------------

void RecentList::Add(const std::string &path) {
    // Starting at the last slot makes a new path push out the oldest, while a known path only
    // moves to the front and is not doubled. With a, b, c, d in a list of four, adding c gives c,
    // a, b, d and adding e gives e, a, b, c.
    int at = kSize - 1;
    for (int i = 0; i < kSize; ++i)
        if (names_[i] == path) {
            at = i;
            break;
        }
    for (int i = at; i > 0; --i) names_[i] = names_[i - 1];
    names_[0] = path;
}

// An index outside the list is ignored. Later entries move up, which keeps the empty slots at the
// end.
void RecentList::Remove(int index) {
    if (index < 0 || index >= kSize) return;
    for (int i = index; i + 1 < kSize; ++i) names_[i] = names_[i + 1];
    names_[kSize - 1].clear();
}

// The stored numbers start at 1, and gaps are closed: with only File1 and File3 present, they fill
// the first two slots and the rest are cleared.
void RecentList::Read(const Profile &p, const std::string &section) {
    int n = 0;
    for (int i = 0; i < kSize; ++i) {
        std::string v = p.get_string(section, "File" + std::to_string(i + 1), "");
        if (!v.empty()) names_[n++] = v;
    }
    for (; n < kSize; ++n) names_[n].clear();
}

void RecentList::Write(Profile &p, const std::string &section) const {
    for (int i = 0; i < kSize; ++i) {
        std::string name = "File" + std::to_string(i + 1);
        // The value of an empty slot is removed, or a path dropped from the list would return at
        // the next Read.
        if (names_[i].empty()) p.remove(section, name);
        else p.write_string(section, name, names_[i]);
    }
}

std::string RecentList::MenuText(int i) const {
    if (i < 0 || i >= kSize || names_[i].empty()) return "";
    return gui::AbbreviatePath(names_[i], 30, true);
}

// --- lists -------------------------------------------------------------------

std::vector<std::string> ReadNameList(const Profile &p, const std::string &section, const std::string &stem) {
    std::vector<std::string> names;
    // An absent value reads as "DEFAULT", so the list ends at the first gap as well as at the
    // written end mark. Empty names are kept as entries; a name spelled "DEFAULT" would cut the
    // list short.
    for (int n = 0;; ++n) {
        std::string v = p.get_string(section, stem + std::to_string(n), "DEFAULT");
        if (v == "DEFAULT") break;
        names.push_back(v);
    }
    return names;
}

void WriteNameList(Profile &p, const std::string &section, const std::string &stem,
                   const std::vector<std::string> &names) {
    size_t n = 0;
    for (; n < names.size(); ++n) p.write_string(section, stem + std::to_string(n), names[n]);
    // The end mark takes the number after the last name: two names fill 0 and 1, and number 2
    // becomes "DEFAULT".
    p.write_string(section, stem + std::to_string(n), "DEFAULT");
    // Values of a longer list written before go, so nothing stale follows.
    for (++n; p.find(section, stem + std::to_string(n)); ++n) p.remove(section, stem + std::to_string(n));
}

// --- font ----------------------------------------------------------------------

namespace {
// One table of names and member pointers serves both LoadFont and SaveFont, so the two cannot
// drift apart. Fields marked byte are cut to their low eight bits in both directions.
struct FontField {
    const char *name;
    int gui::FontChoice::*field;
    bool byte;
};
const FontField kFontFields[] = {
    {"Font Height", &gui::FontChoice::height, false},
    {"Font Width", &gui::FontChoice::width, false},
    {"Font Escapement", &gui::FontChoice::escapement, false},
    {"Font Orientation", &gui::FontChoice::orientation, false},
    {"Font Weight", &gui::FontChoice::weight, false},
    {"Font Italic", &gui::FontChoice::italic, true},
    {"Font Underline", &gui::FontChoice::underline, true},
    {"Font StrikeOut", &gui::FontChoice::strike_out, true},
    {"Font CharSet", &gui::FontChoice::char_set, true},
    {"Font OutPrecision", &gui::FontChoice::out_precision, true},
    {"Font ClipPrecision", &gui::FontChoice::clip_precision, true},
    {"Font Quality", &gui::FontChoice::quality, true},
    {"Font Pitch and Family", &gui::FontChoice::pitch_and_family, true},
};
}  // namespace

// Works on a copy, so the font kept in the settings, and saved later, is not changed by the
// correction.
gui::FontChoice DisplayFont(const gui::FontChoice &kept, int pixels_per_inch) {
    gui::FontChoice f = kept;
    // A height no font can have (outside 1 to 200 points) is the default's.
    const int64_t points = pixels_per_inch > 0 ? std::llabs(int64_t(f.height)) * 72 / pixels_per_inch : 0;
    // The default is 10 points, given as 100 tenths: at 96 pixels per inch, 100 * 96 / 720 rounds
    // to 13, so the height is -13. A kept height of -16 there is 12 points and stays. A resolution
    // of zero or less makes points 0 and also leads here.
    if (f.height == 0 || points < 1 || points > 200) f.height = -gui::MulDiv(100, pixels_per_inch, 720);
    return f;
}

// Absent numbers read as 0. That includes the height, which DisplayFont then replaces by its
// default.
void LoadFont(const Profile &p, const SectionNames &s, gui::FontChoice &font) {
    for (const FontField &f : kFontFields) {
        int v = p.get_int(s.font, f.name, 0);
        font.*f.field = f.byte ? (v & 0xFF) : v;
    }
    font.face = p.get_string(s.font, "Font Name", "Courier");
}

void SaveFont(Profile &p, const SectionNames &s, const gui::FontChoice &font) {
    for (const FontField &f : kFontFields) p.write_int(s.font, f.name, f.byte ? (font.*f.field & 0xFF) : font.*f.field);
    p.write_string(s.font, "Font Name", font.face);
}

// --- load and save -------------------------------------------------------------

namespace {

// The cast matters: a negative char, as in text beyond ASCII, is not a valid argument for
// std::toupper.
std::string Upper(std::string t) {
    for (char &c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    return t;
}
std::string Lower(std::string t) {
    for (char &c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// "Default" does not begin with "(", so a missing value becomes default settings in
// PlacementFromText.
WindowSettings ReadWindow(const Profile &p, const std::string &section, const char *name) {
    return PlacementFromText(p.get_string(section, name, "Default"));
}

// Fills st.drivers from a text file with one driver per line. Returns 1 after a message when the
// file cannot be opened or no line was accepted, otherwise 0. The file name is appended directly,
// so program_directory must end with its separator.
int ReadVendorInf(RukSettings &st, const SettingsHooks &hooks, gui::UiServices &ui) {
    std::string path = hooks.program_directory + "vendor.inf";
    std::ifstream in(path);
    if (!in) {
        ui.MessageBox("The file \"" + path +
                          "\" could not be found or could not be opened.\n\nPlease contact your supplier for help.",
                      "Initialise Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CR LF line end in place; it has to go before the
        // name is validated.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = gui::TrimSpaces(line);
        if (line.empty() || line.find('\0') != std::string::npos) continue;
        // Without the hook no driver is accepted, and the function ends with the second message. A
        // refused line is passed over while others are still tried.
        if (hooks.validate_driver && hooks.validate_driver(line)) st.drivers.push_back(line);
    }
    if (st.drivers.empty()) {
        ui.MessageBox("The file \"" + path +
                          "\" contains at least one QEV DLL that could not be loaded.\n\nPlease contact your supplier "
                          "for help.",
                      "Initialise Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return 1;
    }
    return 0;
}

}  // namespace

// Returns 0, or 1 when neither the profile nor vendor.inf gave a usable driver. The drivers are
// handled last, so all other settings are already filled in when it returns 1.
int LoadSettings(const Profile &p, const SectionNames &s, RukSettings &st, const SettingsHooks &hooks,
                 gui::UiServices &ui) {
    st.recent.Read(p, s.recent_files);
    for (int i = 0; i < 4; ++i) {
        st.recent_args[i] = p.get_string(s.recent_args, "Arg" + std::to_string(i + 1), "");
        st.recent_paths[i] = p.get_string(s.recent_paths, "Path" + std::to_string(i + 1), "");
    }
    auto main = p.find(s.windows, "Main");
    // Kept apart from the placement, because an absent value and an unreadable one both leave
    // default settings in main_window.
    st.main_window_read = main.has_value();
    if (main) {
        st.main_window = PlacementFromText(*main);
        if (st.main_window.placement.show == 2) st.main_window.placement.show = 1;  // never start minimised
    }
    st.command = ReadWindow(p, s.windows, "Command");
    st.console = ReadWindow(p, s.windows, "Console");
    st.qev_log = ReadWindow(p, s.windows, "QEVLog");
    st.execute = ReadWindow(p, s.windows, "Execute");
    st.ossia_execute = ReadWindow(p, s.windows, "OsaExecute");
    for (size_t k = 0; k < st.kinds.size(); ++k)
        if (*kKindValueNames[k]) st.kinds[k] = ReadWindow(p, s.windows, kKindValueNames[k]);
    for (size_t b = 0; b < st.banks.size(); ++b) st.banks[b] = ReadWindow(p, s.windows, kBankValueNames[b]);
    for (size_t g = 0; g < st.ossia_groups.size(); ++g)
        st.ossia_groups[g] = ReadWindow(p, s.windows, kOssiaGroupValueNames[g]);

    st.flash_arguments = p.get_string(s.recent_args, "Flash Arguments", "");
    LoadFont(p, s, st.font);
    st.endian = p.get_int(s.debugger, "Endian", 0);
    st.memory_size = p.get_int(s.debugger, "Memory Size", 0);
    st.processor_name = p.get_string(s.debugger, "Processor Name", "");
    st.processor_clock = p.get_int(s.debugger, "Processor Clock", 0);
    st.flags = p.get_int(s.debugger, "Flags", 2);
    st.fpe = p.get_int(s.debugger, "Floating Point Emulation", 1);
    st.profile_interval = p.get_int(s.debugger, "Profile Interval", 100);
    st.tab_length = p.get_int(s.debugger, "Tab Length", 8);
    // Stops are positions: a length past the sheet's range is the default.
    if (st.tab_length < 0 || st.tab_length > 200) st.tab_length = 8;
    st.disable_shading = p.get_int(s.ossia, "Disable Shading", 0);
    st.disable_auto_context = p.get_int(s.ossia, "Disable Auto Context Switching", 0);
    st.disable_other_minis = p.get_int(s.ossia, "Disable Other Mini Toolbars", 0);
    st.disable_start_warning = p.get_int(s.debugger, "Disable Start Warning", 0);
    st.disable_splash = p.get_int(s.debugger, "Disable Splash Screen", 0);
    st.connection = st.saved_connection = p.get_int(s.debugger, "QEV Connection", 0);
    st.driver_name = p.get_string(s.communications, "Driver Name", "");
    st.serial_port = p.get_int(s.communications, "Serial Port ID", 1);
    st.serial_speed = p.get_int(s.communications, "Serial Baud Rate", 0);
    st.parallel_port = p.get_int(s.communications, "Parallel Port ID", 1);
    st.parallel_speed = p.get_int(s.communications, "Parallel Baud Rate", 1);
    st.ethernet_target = p.get_string(s.communications, "Ethernet Target", "");
    st.heartbeat = p.get_int(s.communications, "Heartbeat Enabled", 1);
    // Case is made uniform on load and again on save, so a name edited by hand in another case
    // still comes out the same.
    st.corvex_name = Upper(p.get_string(s.corvex, "Config Name", "Ibis"));
    st.corvex_version = Lower(p.get_string(s.corvex, "Config Version", "any"));

    st.global_maps = ReadNameList(p, s.global_maps, "GlobalMap");
    st.local_maps = ReadNameList(p, s.local_maps, "LocalMap");
    st.map_type = p.get_int(s.maps, "MapType", 0);
    st.global_index = p.get_int(s.maps, "Global Index", 0);
    st.local_index = p.get_int(s.maps, "Local Index", 0);
    st.default_map = p.get_string(s.maps, "Default Map", "zelsd.map");
    for (int i = 0; i < 8; ++i) st.extensions[i] = p.get_string(s.extensions, "Extension" + std::to_string(i), "");

    // Emptied first, as the accepted drivers are appended; a second load would otherwise list them
    // twice.
    st.drivers.clear();
    std::vector<std::string> listed = ReadNameList(p, s.connections, "Connection");
    for (size_t i = 0; i < listed.size(); ++i) {
        if (hooks.validate_driver && hooks.validate_driver(listed[i])) {
            st.drivers.push_back(listed[i]);
        } else if (int(i) == st.connection) {
            st.connection = st.saved_connection = 0;
        }
    }
    if (st.drivers.empty()) return ReadVendorInf(st, hooks, ui);
    // The list is not empty here, so index 0 exists and can replace an index out of range.
    if (st.connection < 0 || size_t(st.connection) >= st.drivers.size()) st.connection = st.saved_connection = 0;
    return 0;
}

// Changes only the Profile in memory; p must still be saved afterwards, as ResetProfile does for
// its own change.
void SaveSettings(Profile &p, const SectionNames &s, const RukSettings &st) {
    st.recent.Write(p, s.recent_files);
    for (int i = 0; i < 4; ++i) {
        p.write_string(s.recent_args, "Arg" + std::to_string(i + 1), st.recent_args[i]);
        p.write_string(s.recent_paths, "Path" + std::to_string(i + 1), st.recent_paths[i]);
    }
    p.write_string(s.windows, "Main", PlacementToText(st.main_window));
    p.write_string(s.windows, "Command", PlacementToText(st.command));
    p.write_string(s.windows, "Console", PlacementToText(st.console));
    p.write_string(s.windows, "QEVLog", PlacementToText(st.qev_log));
    p.write_string(s.windows, "Execute", PlacementToText(st.execute));
    // Without ossia its placements are not written, here and for the register groups below, so
    // those stored by an earlier run are kept.
    if (st.ossia_present) p.write_string(s.windows, "OsaExecute", PlacementToText(st.ossia_execute));
    p.write_string(s.recent_args, "Flash Arguments", st.flash_arguments);
    SaveFont(p, s, st.font);
    // The main execution window is "Execute"; the register window has none.
    for (size_t k = 2; k < st.kinds.size(); ++k)
        if (*kKindValueNames[k]) p.write_string(s.windows, kKindValueNames[k], PlacementToText(st.kinds[k]));
    for (size_t b = 0; b < st.banks.size(); ++b)
        p.write_string(s.windows, kBankValueNames[b], PlacementToText(st.banks[b]));
    if (st.ossia_present)
        for (size_t g = 0; g < st.ossia_groups.size(); ++g)
            p.write_string(s.windows, kOssiaGroupValueNames[g], PlacementToText(st.ossia_groups[g]));

    p.write_int(s.debugger, "Endian", st.endian);
    p.write_int(s.debugger, "Memory Size", st.memory_size);
    p.write_string(s.debugger, "Processor Name", st.processor_name);
    p.write_int(s.debugger, "Processor Clock", st.processor_clock);
    p.write_int(s.debugger, "Flags", st.flags);
    p.write_int(s.debugger, "Floating Point Emulation", st.fpe);
    p.write_int(s.debugger, "Profile Interval", st.profile_interval);
    p.write_int(s.debugger, "Tab Length", st.tab_length);
    p.write_int(s.debugger, "Disable Start Warning", st.disable_start_warning);
    p.write_int(s.debugger, "Disable Splash Screen", st.disable_splash);
    p.write_int(s.debugger, "QEV Connection", st.connection);
    p.write_int(s.ossia, "Disable Shading", st.disable_shading);
    p.write_int(s.ossia, "Disable Auto Context Switching", st.disable_auto_context);
    p.write_int(s.ossia, "Disable Other Mini Toolbars", st.disable_other_minis);
    p.write_string(s.communications, "Driver Name", st.driver_name);
    p.write_int(s.communications, "Serial Port ID", st.serial_port);
    p.write_int(s.communications, "Serial Baud Rate", st.serial_speed);
    p.write_int(s.communications, "Parallel Port ID", st.parallel_port);
    p.write_int(s.communications, "Parallel Baud Rate", st.parallel_speed);
    p.write_string(s.communications, "Ethernet Target", st.ethernet_target);
    p.write_int(s.communications, "Heartbeat Enabled", st.heartbeat);
    p.write_string(s.corvex, "Config Name", Upper(st.corvex_name));
    p.write_string(s.corvex, "Config Version", Lower(st.corvex_version));
    WriteNameList(p, s.connections, "Connection", st.drivers);
    WriteNameList(p, s.global_maps, "GlobalMap", st.global_maps);
    WriteNameList(p, s.local_maps, "LocalMap", st.local_maps);
    p.write_int(s.maps, "MapType", st.map_type);
    p.write_int(s.maps, "Global Index", st.global_index);
    p.write_int(s.maps, "Local Index", st.local_index);
    p.write_string(s.maps, "Default Map", st.default_map);
    for (int i = 0; i < 8; ++i)
        if (!st.extensions[i].empty()) p.write_string(s.extensions, "Extension" + std::to_string(i), st.extensions[i]);
}

// --- type formats --------------------------------------------------------------

void TransferTypeFormats(Profile &p, const SectionNames &s, bool load, const TypeFormatAccess &vars) {
    // The first of each pair is the value's name in the profile, the second the debugger variable
    // that holds the format.
    static const char *const pairs[7][2] = {{"Signed Integer", "$int_format"}, {"Unsigned Integer", "$uint_format"},
                                            {"Signed Byte", "$sbyte_format"},  {"Unsigned Byte", "$ubyte_format"},
                                            {"String", "$string_format"},      {"Float", "$float_format"},
                                            {"Complex", "$complex_format"}};
    for (const auto &pair : pairs) {
        if (load) {
            std::string v = p.get_string(s.type_formats, pair[0], "DEFAULT");
            // A missing value and a stored "DEFAULT", in any case, both leave the variable as it
            // is.
            if (strcasecmp(v.c_str(), "DEFAULT") != 0 && vars.set) vars.set(pair[1], v.c_str());
        } else {
            std::string v;
            // get answers 0 on success. The first and last characters are cut off, so a value read
            // as "%d" with its quotes is stored as the bare %d; a text shorter than two characters
            // has no such pair and is not stored.
            if (vars.get && vars.get(pair[1], v) == 0 && v.size() >= 2)
                p.write_string(s.type_formats, pair[0], v.substr(1, v.size() - 2));
        }
    }
}

// --- recent argument and path lists ------------------------------------------

void SetRecentArgs(RukSettings &st, const std::string &current, const std::string &args) {
    // Slot 3 is the starting choice, so it needs no comparison: whether it matches or not, it is
    // the one overwritten. A slot is reused only when both image and arguments match, ignoring
    // case; otherwise the last arguments fall out.
    int at = 3;
    for (int i = 0; i < 3; ++i)
        if (strcasecmp(st.recent[i].c_str(), current.c_str()) == 0 &&
            strcasecmp(st.recent_args[i].c_str(), args.c_str()) == 0) {
            at = i;
            break;
        }
    for (int i = at; i > 0; --i) st.recent_args[i] = st.recent_args[i - 1];
    st.recent_args[0] = args;
}

// Moves the image's paths to the front, the same shift RecentList::Add makes for the names. It has
// to run while st.recent is still in its old order: once the image is at the front, at is 0 and
// nothing moves. With the image in slot 2, paths p0, p1, p2, p3 become p2, p0, p1, p3. An unknown
// image changes nothing.
void PromoteRecentPaths(RukSettings &st, const std::string &current) {
    for (int at = 0; at < 4; ++at) {
        if (strcasecmp(st.recent[at].c_str(), current.c_str()) != 0) continue;
        std::string mine = st.recent_paths[at];
        for (int i = at; i > 0; --i) st.recent_paths[i] = st.recent_paths[i - 1];
        st.recent_paths[0] = mine;
        return;
    }
}

void CollectRecentPaths(RukSettings &st, const std::string &current, const std::function<std::string(int)> &path) {
    for (int at = 0; at < 4; ++at) {
        // The comparison is exact here, while PromoteRecentPaths ignores case. An empty current
        // would match unused slots, so it is ruled out.
        if (current.empty() || st.recent[at] != current) continue;
        std::string text;
        // Every directory of the image, the first one included.
        for (int i = 1;; ++i) {
            // path is asked from 1 upwards and must answer with an empty string at the end, or the
            // loop would not stop. "/a" and "/b" give "/a;/b;", with a semicolon after the last as
            // well.
            std::string one = path(i);
            if (one.empty()) break;
            text += one + ";";
        }
        st.recent_paths[at] = text;
    }
}

// Answers 1 when an entry was removed and 0 when none matched. The test for an empty path keeps
// unused slots from counting as a match.
int RemoveRecentImage(RukSettings &st, const std::string &path) {
    for (int i = 0; i < 4; ++i)
        if (!path.empty() && st.recent[i] == path) {
            st.recent.Remove(i);
            return 1;
        }
    return 0;
}

// --- configuration file and reset ----------------------------------------------

std::string ToolConfPath(const std::string &folder, const std::string &session) {
    // Folder "/home/u" and session "A" give "/home/u/ruktoolconf-A.cnf"; an empty folder gives the
    // bare file name.
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "ruktoolconf-" + session + ".cnf";
    // A path over 255 characters becomes empty, which LoadToolConf and SaveToolConf refuse with
    // false, so the caller needs no length check.
    return path.size() > 255 ? "" : path;
}

bool LoadToolConf(toolconf_table *store, const std::string &path) {
    if (!store || path.empty()) return false;
    return toolconf_read_file(store, path.c_str()) != nullptr;
}

bool SaveToolConf(toolconf_table *store, const std::string &path) {
    if (!store || path.empty()) return false;
    // Here a nonzero answer means success, unlike the layer's codes, where 0 does.
    return toolconf_write_file(store, path.c_str()) != 0;
}

bool ResetProfile(Profile &p) {
    p.parse("");
    return p.save();
}

}  // namespace zel::ruk
