/*
 * Supplies the window programs with small functions for paths, strings, key names, tool tips,
 * fonts and user prompts. The path functions build on SplitPath and on a start-up folder that is
 * read once and then kept. Font sizes pass through MulDiv in both directions, between stored
 * points and pixel heights. Dialogs and message pumping go through the UiServices object the
 * caller passes in.
 */
#include "gui/core/helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile.h"

namespace zel::gui {

void SplitPath(const std::string &path, std::string &drive, std::string &dir, std::string &name, std::string &ext) {
    drive.clear();
    size_t slash = path.rfind('/');
    size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    dir = path.substr(0, leaf);
    std::string rest = path.substr(leaf);
    size_t dot = rest.rfind('.');
    // A dot in first place belongs to the name: ".profile" has no extension, while "a.tar.gz"
    // splits into "a.tar" and ".gz".
    if (dot == std::string::npos || dot == 0) {
        name = rest;
        ext.clear();
    } else {
        name = rest.substr(0, dot);
        ext = rest.substr(dot);
    }
}

std::string GetDriveAndDirectory(const std::string &path) {
    std::string drive, dir, name, ext;
    SplitPath(path, drive, dir, name, ext);
    return drive + dir;
}

std::string RemoveExtension(const std::string &path) {
    std::string drive, dir, name, ext;
    SplitPath(path, drive, dir, name, ext);
    return drive + dir + name;
}

std::string GetFileNameAndExt(const std::string &path) {
    std::string drive, dir, name, ext;
    SplitPath(path, drive, dir, name, ext);
    return name + ext;
}

std::string GetLongFileName(const std::string &path) { return path; }

const std::string &StartupDirectory() {
    // The folder is read on the first call and kept, so that call has to come before anything
    // changes the current folder.
    static const std::string dir = [] {
        std::error_code ec;
        std::string d = std::filesystem::current_path(ec).string();
        if (d.empty() || d.back() != '/') d += '/';
        return d;
    }();
    return dir;
}

std::string FullPath(const std::string &path) {
    if (path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(StartupDirectory()) / p;
    // Works on the text alone: the path need not exist, and symbolic links are not resolved, so
    // "/a/link/../b" becomes "/a/b" wherever link points.
    return p.lexically_normal().string();
}

bool ComparePaths(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    // Inodes decide only when both files exist; otherwise the names are compared, and two links to
    // one file count as equal only in the first case.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return FullPath(a) == FullPath(b);
}

// With max 18, "/home/user/src/main.c" (21 characters) has the prefix "/home". The tail
// "/user/src/main.c" was never a candidate; "/src/main.c" needs 5 + 4 + 11 = 20 and fails, and
// "/main.c" needs 16, giving "/home/.../main.c". keep_name matters only when the name itself
// exceeds max.
std::string AbbreviatePath(const std::string &path, int max, bool keep_name) {
    const size_t m = size_t(std::max(max, 0));
    const size_t n = path.size();
    std::string name = GetFileNameAndExt(path);
    if (n <= m) return path;
    if (name.size() > m) return keep_name ? name : std::string();
    // For a "//server/share" path the search starts after the server, so the prefix kept is
    // "//server/share" and not just the server.
    size_t start = path.rfind("//", 0) == 0 ? path.find('/', 2) : 0;  // "//server/share"
    if (start == std::string::npos) return name;
    size_t first = path.find('/', start + 1);
    if (first == std::string::npos || first == 0) return name;
    std::string prefix = path.substr(0, first);
    if (prefix.size() + name.size() + 4 < m) {
        // Slashes are tried from the left, so the first tail that fits is also the longest.
        for (size_t s = path.find('/', first + 1); s != std::string::npos; s = path.find('/', s + 1))
            if (prefix.size() + 4 + (n - s) <= m) return prefix + "/..." + path.substr(s);
    }
    return name;
}

std::string TrimSpaces(const std::string &text) {
    // Only blanks are trimmed; tabs and line ends stay.
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

std::string ReplaceAll(const std::string &text, const std::string &what, const std::string &with) {
    if (what.empty()) return text;
    std::string out = text;
    // The search resumes behind the inserted text, so replacing "a" with "aa" ends instead of
    // matching its own output.
    for (size_t pos = out.find(what); pos != std::string::npos; pos = out.find(what, pos + with.size()))
        out.replace(pos, what.size(), with);
    return out;
}

void SplitString(std::vector<std::string> &array, const std::string &text, char separator) {
    std::string piece;
    for (char c : text) {
        // A line feed separates as well, and empty pieces are dropped: "a;;b" split at ';' adds
        // two strings. The array is appended to, not cleared.
        if (c == separator || c == '\n') {
            if (!piece.empty()) array.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) array.push_back(piece);
}

int CompareNoCase(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()); }

std::string UpperCase(std::string text) {
    // The cast is needed because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string LowerCase(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void AddSorted(std::vector<std::string> &array, const std::string &text) {
    array.push_back(text);
    // Sorts the whole array, so earlier entries need not be in order. The strict comparison keeps
    // equal strings in place and lets the loop end; duplicates are kept.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < array.size(); ++i)
            if (CompareNoCase(array[i - 1], array[i]) > 0) {
                std::swap(array[i - 1], array[i]);
                swapped = true;
            }
    }
}

bool HasStrings(const std::vector<std::string> &array) { return !array.empty(); }

std::string GetNextString(const std::vector<std::string> &array, int &position) {
    // Start at position 1. With two strings the position goes 1, 2, 0, so 0 marks the end; an
    // empty string alone doesn't, since an element may be empty.
    if (position <= 0 || size_t(position) > array.size()) {
        position = 0;
        return "";
    }
    std::string s = array[size_t(position - 1)];
    position = size_t(position) < array.size() ? position + 1 : 0;
    return s;
}

std::string GetKeyName(int vk) {
    switch (vk) {
    case VK_CONTROL: return "Ctrl";
    case VK_MENU: return "Alt";
    case VK_SHIFT: return "Shift";
    case VK_BACK: return "Backspace";
    case VK_DELETE: return "Delete";
    case VK_INSERT: return "Insert";
    case VK_PAUSE:
    case VK_CANCEL: return "Break";
    case VK_RETURN: return "Enter";
    case VK_TAB: return "Tab";
    case VK_ESCAPE: return "Esc";
    }
    if (vk >= VK_F1 && vk <= VK_F12) return "F" + std::to_string(vk - VK_F1 + 1);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, char(vk));
    return "";
}

std::string GetAcceleratorText(int command, const std::vector<Accelerator> &table) {
    for (const Accelerator &a : table) {
        // The first entry for the command decides when it has several. Modifiers come in a fixed
        // order, as in "Ctrl+Shift+S".
        if (a.command != command) continue;
        std::string text;
        if (a.flags & FCONTROL) text += GetKeyName(VK_CONTROL) + "+";
        if (a.flags & FALT) text += GetKeyName(VK_MENU) + "+";
        if (a.flags & FSHIFT) text += GetKeyName(VK_SHIFT) + "+";
        text += (a.flags & FVIRTKEY) ? GetKeyName(a.key) : std::string(1, char(a.key));
        return text;
    }
    return "";
}

std::string MakeTempFileName(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    std::string name = dir + UpperCase(prefix) + "XXXXXX";
    // mkstemp overwrites the six X's in the buffer and creates the file, which reserves the name;
    // closing the descriptor leaves the file in place.
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    ::close(fd);
    return name;
}

void AppendFilterEntry(FileChoice &choice, const std::string &name, const std::string &ext, std::string *default_ext) {
    int before = int(choice.filters.size());
    choice.filters.push_back({name, !ext.empty() && ext[0] == '.' ? "*" + ext : ext});
    if (default_ext) {
        *default_ext = ext.empty() ? ext : ext.substr(1);
        choice.default_ext = *default_ext;
        // filter_index counts from 1: with two filters already present, the new one gets 3.
        choice.filter_index = before + 1;
    }
}

void CToolTipCmdUI::SetText(const std::string &text) {
    size_t first = text.find('\t');
    if (first == std::string::npos) {
        m_strText = text;
        return;
    }
    // The shortcut follows the last tab and the text ends at the first, so anything between two
    // tabs is dropped.
    std::string shortcut = text.substr(text.rfind('\t') + 1);
    m_strText = text.substr(0, first);
    if (!shortcut.empty()) m_strText += "(" + shortcut + ")";
}

bool GetToolTipText(const std::string &command_string, const std::string *update_text, std::string &out) {
    size_t nl = command_string.find('\n');
    std::string text = nl == std::string::npos ? std::string() : command_string.substr(nl + 1, 256);
    // Update text replaces the tip from the prompt string, even when it is empty.
    if (update_text) {
        CToolTipCmdUI ui;
        ui.SetText(*update_text);
        text = ui.m_strText;
    }
    if (text == "First Record") return false;
    out = text.substr(0, 79);
    return true;
}

int CFontSizeRange::StepSize(int s, int direction) const {
    // The step depends on the size it starts from, so up and down need not cancel out: 12 grows to
    // 13, but 13 shrinks to 11.
    int step = s <= 12 ? 1 : s <= 31 ? 2 : s <= 47 ? 4 : 8;
    return direction > 0 ? s + step : s - step;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // The 64-bit product can't overflow, and halves round away from zero, so negative heights
    // round like positive ones.
    return int(std::llround(double(int64_t(a) * b) / double(c)));
}

bool CFontSizeRange::ChangeFont(FontChoice &font, int step, UiServices &ui) const {
    // The user's own choice is not held to smallest and largest.
    if (step == 0) {
        auto chosen = ui.ChooseFont(font);
        if (!chosen) return false;
        font = *chosen;
        return true;
    }
    int ppi = ui.PixelsPerInch();
    // Heights are negative pixels here: at 96 pixels per inch, -16 is 12 points, one step up is
    // 13, and that goes back as -17. A size out of range leaves the font unchanged.
    int size = StepSize(MulDiv(-font.height, 72, ppi), step);
    if (size < smallest || size > largest) return false;
    font.height = MulDiv(-size, ppi, 72);
    return true;
}

std::string FontSettingText(const FontChoice &font, int ppi) {
    return font.face + "," + std::to_string(MulDiv(-font.height, 72, ppi)) + "," + std::to_string(font.weight) + "," +
           std::to_string(font.italic ? 1 : 0);
}

bool ParseFontSetting(const std::string &text, int ppi, FontChoice &font) {
    char face[32] = {};
    int points = 0, weight = 0, italic = 0;
    // The face takes at most 31 letters or blanks, which leaves room for the closing zero, and the
    // comma ends it.
    if (text.empty() || std::sscanf(text.c_str(), "%31[a-zA-Z ],%d,%d,%d", face, &points, &weight, &italic) != 4)
        return false;
    FontChoice f;
    f.face = face;
    f.height = MulDiv(-points, ppi, 72);
    f.weight = weight;
    f.italic = italic;
    f.char_set = 1;  // the default character set
    // Assigned only after all fields were read, so a failed parse leaves the caller's font, which
    // can serve as the default.
    font = f;
    return true;
}

bool LoadFontSetting(const Profile &profile, const std::string &section, const std::string &key, FontChoice &font,
                     int ppi) {
    return ParseFontSetting(profile.get_string(section, key, ""), ppi, font);
}

void SaveFontSetting(Profile &profile, const std::string &section, const std::string &key, const FontChoice &font,
                     int ppi) {
    profile.write_string(section, key, FontSettingText(font, ppi));
}

bool BrowseForDirectory(UiServices &ui, std::string &directory) {
    std::string start = directory;
    // Drops a trailing slash for the chooser but keeps the root "/" whole.
    if (start.size() > 1 && start.back() == '/') start.pop_back();
    auto chosen = ui.ChooseFolder("Choose Directory", start);
    if (!chosen) return false;
    directory = *chosen;
    return true;
}

bool ChooseDirectory(UiServices &ui, std::string &directory, const std::string &, const std::string &, int) {
    // The folder chooser serves every system here; the older file-dialog
    // form (file name, filter, template) is not needed.
    return BrowseForDirectory(ui, directory);
}

void PumpWaitingMessages(UiServices &ui, int passes) {
    for (int i = 0; i < passes; ++i) ui.Pump(false);
}

void SetStatusText(UiServices &ui, const std::string &text) {
    ui.SetStatusText(text);
    // Pumping may run other handlers before this returns, so the caller's state must be consistent
    // by then.
    PumpWaitingMessages(ui, 5);
}

}  // namespace zel::gui
