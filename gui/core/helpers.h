// Helpers the window programs share: paths, strings, a sorted string list,
// key and accelerator names, temporary names, file-dialog filters,
// tool-tip texts, font sizes and font settings, directory choice, waiting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/ui_services.h"

namespace zel {
class Profile;
}  // namespace zel

namespace zel::gui {

// --- paths (slash-style host names; there is no drive) ---------------------

// directory keeps its trailing '/', extension its '.'; drive is always empty.
void SplitPath(const std::string &path, std::string &drive, std::string &dir, std::string &name, std::string &ext);
std::string GetDriveAndDirectory(const std::string &path);
std::string RemoveExtension(const std::string &path);
std::string GetFileNameAndExt(const std::string &path);
// Host names have no short forms: the path unchanged.
std::string GetLongFileName(const std::string &path);
// The same file (device and inode), else equal normalised absolute paths.
bool ComparePaths(const std::string &a, const std::string &b);
// Keeps the root and the first directory, then "/..." and the longest tail
// that fits in max characters; or the name alone (keep_name) or nothing.
std::string AbbreviatePath(const std::string &path, int max, bool keep_name);
// Absolute, with "." and ".." removed, relative to the start-up folder.
std::string FullPath(const std::string &path);
// The folder the program started in (builds change the current folder).
const std::string &StartupDirectory();

// --- strings -------------------------------------------------------------

std::string TrimSpaces(const std::string &text);
std::string ReplaceAll(const std::string &text, const std::string &what, const std::string &with);
void SplitString(std::vector<std::string> &array, const std::string &text, char separator);
void AddSorted(std::vector<std::string> &array, const std::string &text);
bool HasStrings(const std::vector<std::string> &array);
// position p > 0: element p - 1, and p advances (0 after the last).
std::string GetNextString(const std::vector<std::string> &array, int &position);
int CompareNoCase(const std::string &a, const std::string &b);
std::string UpperCase(std::string text);
std::string LowerCase(std::string text);

// --- keys ----------------------------------------------------------------

enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CANCEL = 0x03,
    VK_ESCAPE = 0x1B,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F12 = 0x7B,
};
enum : uint8_t { FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

struct Accelerator {
    uint8_t flags;  // FVIRTKEY and modifier bits
    int key;        // a virtual key, or a character without FVIRTKEY
    int command;
};

std::string GetKeyName(int virtual_key);
std::string GetAcceleratorText(int command, const std::vector<Accelerator> &table);

// --- other ---------------------------------------------------------------

// Creates a unique empty file in the temporary folder (the prefix
// upper-cased) and answers its name; the caller owns the file.  "" on
// failure.
std::string MakeTempFileName(const std::string &prefix);

void AppendFilterEntry(FileChoice &choice, const std::string &name, const std::string &ext, std::string *default_ext);

// The command-update record that collects a tool tip's text.
class CToolTipCmdUI {
  public:
    void Enable(bool) {}
    void SetCheck(int) {}
    // "text\tshortcut" becomes "text(shortcut)".
    void SetText(const std::string &text);
    std::string m_strText;
};

// The tool tip of a command from its prompt string ("prompt\ntip"), after
// the update text; false for no tool tip (no text, or "First Record").
// The text is cut to 79 characters (an 80-character buffer).
bool GetToolTipText(const std::string &command_string, const std::string *update_text, std::string &out);

// --- fonts ----------------------------------------------------------------

class CFontSizeRange {
  public:
    virtual int StepSize(int size, int direction) const;
    virtual ~CFontSizeRange() = default;
    // step 0 asks the user; else grows or shrinks one step within range.
    bool ChangeFont(FontChoice &font, int step, UiServices &ui) const;
    int smallest = 4;
    int largest = 120;
};

int MulDiv(int a, int b, int c);
// "face,points,weight,italic"; points from the height and pixels per inch.
std::string FontSettingText(const FontChoice &font, int pixels_per_inch);
// False (font unchanged) unless all four fields read back.
bool ParseFontSetting(const std::string &text, int pixels_per_inch, FontChoice &font);
bool LoadFontSetting(const Profile &profile, const std::string &section, const std::string &key, FontChoice &font,
                     int pixels_per_inch);
void SaveFontSetting(Profile &profile, const std::string &section, const std::string &key, const FontChoice &font,
                     int pixels_per_inch);

// --- directory choice and waiting -------------------------------------------

bool ChooseDirectory(UiServices &ui, std::string &directory, const std::string &file_name, const std::string &filter,
                     int template_id);
bool BrowseForDirectory(UiServices &ui, std::string &directory);
void PumpWaitingMessages(UiServices &ui, int passes);
// Waits |ms| on the clock, pumping; ms <= 0 also waits for an event each pass.
// idle runs once per pass.
template <class Idle>
void TimedWait(UiServices &ui, int ms, Idle &&idle) {
    uint64_t until = ui.TickCount() + uint64_t(ms < 0 ? -int64_t(ms) : ms);
    do {
        idle();
        ui.Pump(ms <= 0);
    } while (ui.TickCount() < until);
}
void SetStatusText(UiServices &ui, const std::string &text);

}  // namespace zel::gui
