// RUK's command line: the option words, what each sets, and the settings
// that persist from one run to the next by being written into the profile
// before the settings are read.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gui/core/ui_services.h"

namespace zel {
class Profile;
}  // namespace zel

namespace zel::ruk {

struct SectionNames;

// What the command line asked for.  -1 in a word means "not given".
struct RukOptions {
    std::string session = "Default";
    std::string script_command;  // "obey <absolute path>\n", or empty
    std::string image;           // the image to load, or empty
    bool image_named = false;
    bool symbols_only = false;
    bool execute = false;   // -exec: run once loaded
    std::string arguments;  // each argument word followed by one blank
    int zpcsfp = -1;        // -zpcsfp 1, -nozpcsfp 0
    bool no_logo = false, no_warn = false, no_shading = false, no_auto_context = false, no_other_minis = false;
    bool no_main_break = false;
    int endian = -1;     // -li 0, -bi 1
    std::string driver;  // "zelulate" or "farlink"
    bool adp = false;
    int serial_port = 0, parallel_port = 0;
    std::string ethernet_target;
    std::string connection_kind;  // "0" serial, "1" serial and parallel, "2" Ethernet
    int speed_index = -1;
};

// The command line cut into words at blanks and line feeds; double quotes
// keep blanks inside a word and stay part of it; empty words are dropped.
std::vector<std::string> SplitCommandLine(const std::string &line);

struct OptionHooks {
    // Whether a session of this name has settings already.
    std::function<bool(const std::string &)> session_exists;
    // -reset: clears the profile at once; false when that failed.
    std::function<bool()> reset;
    // The absolute form of a file name.
    std::function<std::string(const std::string &)> full_path;
};

// Parses the option words; false when -reset failed (its message shown),
// and the program is to end.
bool ParseOptions(const std::vector<std::string> &words, gui::UiServices &ui, const OptionHooks &hooks,
                  RukOptions &out);

// Writes the settings that persist into the (already prefixed) sections.
// A named driver that the connection list lacks gives a warning and drops
// the -adp settings.
void WritePersistingOptions(RukOptions &options, Profile &profile, const SectionNames &sections, gui::UiServices &ui);

// The serial line speeds by their index in the profile and the store.
inline constexpr const char *kLineSpeeds[5] = {"9600", "19200", "38400", "57600", "115200"};

// "9600" .. "115200" give 0 .. 4; anything else -1.
int SpeedIndex(const std::string &text);

}  // namespace zel::ruk
