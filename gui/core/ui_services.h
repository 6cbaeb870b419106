// What the window programs' cores ask of the window system: message boxes
// with their buttons, choosers, status text, help, clipboard, beep, clock
// and pumping.  The Qt view implements it; tests use a scripted fake.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::gui {

class DialogModel;

// Message box styles and answers keep the system's numbers.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_BUTTONS = 0xF,
    MB_ICONS = 0xF0,
    MB_DEFBUTTON2 = 0x100,  // the second button is the default
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// A font as the profile and dialogs describe it.
struct FontChoice {
    std::string face = "Courier";
    int height = 0;  // logical height; negative is the character height
    int width = 0, escapement = 0, orientation = 0, weight = 0;
    int italic = 0, underline = 0, strike_out = 0, char_set = 0;
    int out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
    bool operator==(const FontChoice &) const = default;
};

struct FileChoice {
    bool open = true;  // open or save
    std::string caption, file_name, directory;
    std::vector<std::pair<std::string, std::string>> filters;  // name, patterns ("*.kiv;*.s")
    int filter_index = 1;                                      // 1-based
    std::string default_ext;                                   // without its dot
    bool multiple = false;                                     // several existing files, joined by ">"
};

// Text measures of the screen's system font, in pixels, with the dialog
// base units (pixels per 4 horizontal and 8 vertical dialog units) that
// dialogs laid out in dialog units are scaled by.
class TextMetrics {
  public:
    virtual ~TextMetrics() = default;
    // Width and height of one line of text.
    virtual std::pair<int, int> LineExtent(const std::string &line) = 0;
    virtual int BaseUnitX() = 0;
    virtual int BaseUnitY() = 0;
    // The window frame's measures (a window sized to its content adds them).
    enum class Frame { SizingFrame, Caption, HScrollBar, VScrollBar };
    virtual int FrameMetric(Frame which) {
        switch (which) {
        case Frame::SizingFrame: return 4;
        case Frame::Caption: return 18;
        default: return 16;
        }
    }
};

// A fixed-pitch stand-in: every character 8 by 16 pixels, base units 8 and
// 16, as the system font of a plain VGA screen measures.
class FixedTextMetrics : public TextMetrics {
  public:
    std::pair<int, int> LineExtent(const std::string &line) override { return {8 * int(line.size()), 16}; }
    int BaseUnitX() override { return 8; }
    int BaseUnitY() override { return 16; }
};

// One control of a box laid out by its caller, in dialog units.
struct BoxItem {
    int x = 0, y = 0, cx = 0, cy = 0, id = 0;
    uint32_t style = 0;
    int atom = 0;  // 128 button, 130 static
    std::string text;
};

// A message box whose buttons carry the caller's texts: an icon, the
// message and up to ten buttons with ids 1 to n, none of them a default.
struct CustomBox {
    std::string caption;
    uint32_t style = 0;
    int cx = 0, cy = 0;          // size in dialog units
    int icon = 0;                // MB_ICON... code
    std::vector<BoxItem> items;  // the icon, the message, then the buttons
};

class UiServices {
  public:
    virtual ~UiServices() = default;

    // Answers IDOK, IDCANCEL, IDYES or IDNO.
    virtual int MessageBox(const std::string &text, const std::string &caption, unsigned style) = 0;
    // Runs the dialog modally; answers the dialog's result.
    virtual int RunDialog(DialogModel &dialog) = 0;
    // Shows a modeless dialog, or brings the one shown up to date; its
    // window closes when the model ends. The model outlives the window.
    virtual void ShowDialog(DialogModel &dialog) = 0;
    // Destroys a modeless dialog's window now, before its model goes.
    virtual void CloseDialog(DialogModel &dialog) { (void)dialog; }
    // The chosen path (several joined by ">" when multiple), or none when cancelled.
    virtual std::optional<std::string> ChooseFile(const FileChoice &choice) = 0;
    virtual std::optional<std::string> ChooseFolder(const std::string &caption, const std::string &start) = 0;
    virtual std::optional<FontChoice> ChooseFont(const FontChoice &start) = 0;
    virtual void SetStatusText(const std::string &text) = 0;
    // A help request; the help stand-in records it and the user is told.
    virtual void Help(const std::string &file, unsigned command, uintptr_t context, const std::string &key) = 0;
    virtual void SetClipboardText(const std::string &text) = 0;
    virtual std::string ClipboardText() = 0;
    virtual void Beep() = 0;
    // Monotonic milliseconds.
    virtual uint64_t TickCount() = 0;
    // Handles waiting events; with wait, waits for one first.
    virtual void Pump(bool wait) = 0;
    // The wait cursor on or off, around work the user waits for.
    virtual void SetWaitCursor(bool on) {}
    // Vertical pixels per inch of the screen.
    virtual int PixelsPerInch() { return 96; }
    // Runs a box with custom buttons: the id of the button pressed, 2 for
    // Escape or the close box, 0 when it could not be shown.
    virtual int CustomMessageBox(const CustomBox &) { return 0; }
    // Measures of the font the boxes and dialogs are drawn in.
    virtual TextMetrics &Metrics() {
        static FixedTextMetrics fixed;
        return fixed;
    }
};

}  // namespace zel::gui
