/*
 * Turns a command line into debugger options and stores those that outlast the run.
 * SplitCommandLine cuts the line into words, ParseOptions walks them once from left to right and
 * fills a RukOptions, and WritePersistingOptions copies the given values from it into the profile.
 * Options are matched without regard to case, while file names and program arguments keep their
 * spelling. The order of the words matters, since some options depend on earlier ones and the
 * first word that is no option ends the options.
 */
#include "ruk/core/options.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "platform/profile.h"
#include "ruk/core/settings.h"

namespace zel::ruk {
namespace {

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so each char is made unsigned
    // first.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A leading double quote is dropped and the name ends before the next one.
std::string Unquote(const std::string &word) {
    // The word "a b"c gives a b, losing what follows the second quote; a word that doesn't begin
    // with a quote comes back whole.
    if (word.empty() || word[0] != '"') return word;
    std::string rest = word.substr(1);
    size_t q = rest.find('"');
    return q == std::string::npos ? rest : rest.substr(0, q);
}

// Reads "s=1,p=2" as serial port 1, parallel port 2 and kind "1"; "s=1" alone gives kind "0". For
// "e=host" the text after the first two characters becomes the Ethernet target, with kind "2". A
// word with neither mark changes nothing.
void ReadPortSettings(const std::string &port, RukOptions &o) {
    std::string lower = Lower(port);
    if (lower.find("s=") != std::string::npos) {
        std::string rest = port.size() > 2 ? port.substr(2) : "";
        // Lowering keeps the length, so the position found is also valid in rest.
        size_t p = Lower(rest).find(",p=");
        if (p != std::string::npos) {
            o.parallel_port = std::atoi(rest.c_str() + p + 3);
            o.connection_kind = "1";
            rest.resize(p);
        } else {
            o.connection_kind = "0";
        }
        o.serial_port = std::atoi(rest.c_str());
    } else if (lower.find("e=") != std::string::npos) {
        o.ethernet_target = port.size() > 2 ? port.substr(2) : "";
        o.connection_kind = "2";
    }
}

// A connection value names the driver with or without its file extension.
bool SameDriver(const std::string &value, const std::string &driver) {
    if (strcasecmp(value.c_str(), driver.c_str()) == 0) return true;
    for (const char *ext : {".dll", ".so"}) {
        std::string named = driver + ext;
        if (strcasecmp(value.c_str(), named.c_str()) == 0) return true;
    }
    return false;
}

}  // namespace

// Quotes only switch splitting off and stay in the word, so Unquote can remove them later: -debug
// "a b" x gives three words, the second still quoted. Runs of spaces yield no empty words, and an
// unclosed quote takes in the rest of the line.
std::vector<std::string> SplitCommandLine(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\n')) {
            if (!word.empty()) words.push_back(word);
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The index into kLineSpeeds, not the speed itself, is what later goes into the profile; -1 means
// the text matches none of the five entries.
int SpeedIndex(const std::string &text) {
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(text.c_str(), kLineSpeeds[i]) == 0) return i;
    return -1;
}

bool ParseOptions(const std::vector<std::string> &words, gui::UiServices &ui, const OptionHooks &hooks, RukOptions &o) {
    size_t i = 0;
    // Moves on to the option's argument; at the end of the words it returns false and leaves both
    // i and out untouched.
    auto next = [&](std::string &out) {
        if (i + 1 >= words.size()) return false;
        out = words[++i];
        return true;
    };
    auto name_image = [&](const std::string &word) {
        o.image = Unquote(word);
        o.image_named = true;
    };
    for (; i < words.size(); ++i) {
        const std::string w = Lower(words[i]);
        std::string arg;
        if (w == "-session") {
            if (!next(arg) || arg.empty()) {
                ui.MessageBox("No session specified.\nUsing default settings.", "RUK",
                              gui::MB_OK | gui::MB_ICONEXCLAMATION);
            } else if (hooks.session_exists && !hooks.session_exists(arg)) {
                int answer =
                    ui.MessageBox("Session specified does not exist.\nStart a new session called '" + arg + "'?", "RUK",
                                  gui::MB_YESNO | gui::MB_ICONQUESTION);
                // Any answer but yes leaves the session as it was, and parsing goes on.
                if (answer == gui::IDYES) o.session = arg;
            } else {
                o.session = arg;
            }
        } else if (w == "-script") {
            if (next(arg)) {
                std::string path = Unquote(arg);
                if (hooks.full_path) path = hooks.full_path(path);
                o.script_command = "obey " + path + "\n";
            }
        } else if (w == "-debug" || w == "-exec" || w == "-symbols") {
            if (next(arg)) name_image(arg);
            // Both flags are set anew each time, so the last of these options decides: -exec a
            // -debug b loads b with execute off.
            o.execute = w == "-exec";
            o.symbols_only = w == "-symbols";
        } else if (w == "-reset") {
            if (hooks.reset && !hooks.reset()) {
                ui.MessageBox("Could not reset the registry!\n\nCheck that none of \"RUK\" subkeys are protected.",
                              "RUK", gui::MB_OK | gui::MB_ICONSTOP);
                // A failed reset is the one case that makes parsing fail; options read before it
                // stay in o.
                return false;
            }
        } else if (w == "-zpcsfp" || w == "-nozpcsfp") {
            o.zpcsfp = w == "-zpcsfp";
        } else if (w == "-nologo") {
            o.no_logo = true;
        } else if (w == "-nowarn") {
            o.no_warn = true;
        } else if (w == "-noshading") {
            o.no_shading = true;
        } else if (w == "-noautocontext") {
            o.no_auto_context = true;
        } else if (w == "-nootherminis") {
            o.no_other_minis = true;
        } else if (w == "-nomainbreak") {
            o.no_main_break = true;
        } else if (w == "-li" || w == "-bi") {
            o.endian = w == "-bi";
        } else if (w == "-zelul") {
            o.driver = "zelulate";
        } else if (w == "-adp") {
            o.driver = "farlink";
            // Port and speed options count only from here on, so -adp must come before them. In
            // "-port s=1 -adp" the word s=1 becomes the image and -adp a program argument.
            o.adp = true;
        } else if (w == "-port" || w == "-line" || w == "-linespeed") {
            // Without -adp the option is ignored and its word read as an ordinary one.
            if (o.adp && next(arg)) {
                if (w == "-port") {
                    // The argument has been consumed by now, so an unknown speed is dropped
                    // without becoming the image name.
                    ReadPortSettings(arg, o);
                } else if (int speed = SpeedIndex(arg); speed >= 0) {
                    o.speed_index = speed;
                }
            }
        } else {
            // The first word that is no option ends the options.
            if (w != "-args" && !o.image_named) {
                name_image(words[i]);
                ++i;
            } else if (w == "-args") {
                ++i;
            }
            // "prog a b" names prog as the image and leaves "a b " as arguments, with a space
            // after each word. After "-debug prog" the next plain word is already the first
            // argument, because image_named is set. Words from here on are no longer read as
            // options, even with a leading dash.
            for (; i < words.size(); ++i) o.arguments += words[i] + " ";
            break;
        }
    }
    return true;
}

// Writes only what was given, so an absent option leaves the stored setting alone. The general
// switches are written before the driver is looked up and therefore persist even when that lookup
// fails.
void WritePersistingOptions(RukOptions &o, Profile &profile, const SectionNames &s, gui::UiServices &ui) {
    if (o.no_warn) profile.write_int(s.debugger, "Disable Start Warning", 1);
    if (o.no_logo) profile.write_int(s.debugger, "Disable Splash Screen", 1);
    if (o.no_shading) profile.write_int(s.ossia, "Disable Shading", 1);
    if (o.no_auto_context) profile.write_int(s.ossia, "Disable Auto Context Switching", 1);
    if (o.no_other_minis) profile.write_int(s.ossia, "Disable Other Mini Toolbars", 1);
    if (o.endian >= 0) profile.write_int(s.debugger, "Endian", o.endian);
    if (o.driver.empty()) return;
    int found = -1;
    const std::vector<std::string> listed = ReadNameList(profile, s.connections, "Connection");
    // The first matching entry wins, and its position in the list is the value stored as the
    // connection.
    for (size_t n = 0; n < listed.size() && found < 0; ++n)
        if (SameDriver(listed[n], o.driver)) found = int(n);
    if (found < 0) {
        ui.MessageBox("Command-Line configuration failed!\nCould not find QEV DLL " + o.driver, "RUK",
                      gui::MB_OK | gui::MB_ICONEXCLAMATION);
        // The connection details belong to the driver that wasn't found, so they return to their
        // "not given" values; the stored connection stays unchanged.
        o.adp = false;
        o.serial_port = o.parallel_port = 0;
        o.ethernet_target.clear();
        o.connection_kind.clear();
        o.speed_index = -1;
        return;
    }
    profile.write_int(s.debugger, "QEV Connection", found);
    // The remaining settings describe the -adp link and don't concern a driver chosen without it.
    if (!o.adp) return;
    if (o.speed_index >= 0) profile.write_int(s.communications, "Serial Baud Rate", o.speed_index);
    // Zero means no port was given, which is also what atoi yields for text that is no number. A
    // parallel port is stored only along with a serial one.
    if (o.serial_port > 0) {
        profile.write_int(s.communications, "Serial Port ID", o.serial_port);
        if (o.parallel_port > 0) profile.write_int(s.communications, "Parallel Port ID", o.parallel_port);
    } else if (!o.ethernet_target.empty()) {
        profile.write_string(s.communications, "Ethernet Target", o.ethernet_target);
    }
    if (!o.connection_kind.empty()) profile.write_string(s.communications, "Driver Name", o.connection_kind);
}

}  // namespace zel::ruk
