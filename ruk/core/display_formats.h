// How the debugger windows show their lines: the printf-style format of a
// line or of a whole window, the order of the low-level symbols, the unit
// of the memory window, the instruction set of a disassembly, the text
// font of every window, and the default formats of the value types with
// their dialog (each edit applied at once, all seven put back on Cancel).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"
#include "gui/core/ui_services.h"

namespace zel::ruk {

class CMainFrame;
class CVantorApp;
class LineView;

// One value type's format: the debugger variable and the row's name.
struct DefaultFormatType {
    const char *variable;
    const char *name;
    uint32_t base;  // the toolbox's base type
};
extern const std::array<DefaultFormatType, 7> kDefaultFormatTypes;

// Dialog 200 "Change Default Formats": list 1157 of "name\tformat" rows.
class CDefaultFormatsDlg : public gui::DialogModel {
  public:
    enum { IDD = 200, IDC_LIST = 1157 };
    explicit CDefaultFormatsDlg(CVantorApp &app);
    void OnInit() override;

    struct Row {
        int type;  // into kDefaultFormatTypes
        std::string format;
        std::string saved;  // as it was when the dialog opened
    };
    std::vector<Row> rows;

    // An accepted in-place edit of a row: the variable set at once; false
    // (after the error box) when the toolbox refused it and the row keeps
    // its old format.
    bool ApplyEdit(size_t row, const std::string &text);
    // The in-place editor: the selected row's format offered, edited by
    // the view; nothing happens without a selection or when the edit is
    // not accepted.
    std::function<bool(size_t row, std::string &text)> edit_in_place;

    // A cell's text cut one character at a time from its end until it
    // fits, with "..." appended (measure: the text's width in pixels).
    static std::string FitText(const std::string &text, int width, int allowance,
                               const std::function<int(const std::string &)> &measure);

  protected:
    void OnDoubleClick(int id) override;
    void OnButton(int id) override;

  private:
    void ShowRows();
    CVantorApp &app_;
};

// What the format commands ask of the window.
struct FormatWindowSeams {
    // The font can be made (the face is there).
    std::function<bool(const gui::FontChoice &)> font_exists;
    // Every line view of the main frame takes the font.
    std::function<void(const gui::FontChoice &)> apply_font;
    // The default formats dialog, run modally: its end code.
    std::function<int(CDefaultFormatsDlg &)> run_default_formats;
};

class DisplayFormats {
  public:
    explicit DisplayFormats(CMainFrame &frame);

    // ID_CHANGE_LINE_FORMAT (line) and ID_CHANGE_DISPLAY_FORMAT (window).
    void ChangeFormat(bool whole_window);
    void SortSymbols();
    // ID_LONG_HEX_FORMAT to ID_BYTE_FORMAT: 0 words, 1 half words, 2 bytes.
    void MemoryFormat(int mode);
    bool MemoryFormatEnabled() const;
    bool MemoryFormatChecked(int mode) const;
    // ID_MIXED_ZEL_QUILL to ID_QUILL_ONLY: 0 mixed, 1 Zel only, 2 Quill only.
    void DisassemblyMode(int mode);
    bool DisassemblyModeEnabled() const;
    bool DisassemblyModeChecked(int mode) const;
    void ChangeTextFont();
    void DefaultFormats();

    FormatWindowSeams window;

  private:
    LineView *ActiveView() const;
    // The right pane that shows a disassembly, or none.
    LineView *DisassemblyPane() const;
    void Report(int code);
    void StoreKindFormat(int kind, const std::string &text);
    CMainFrame &frame_;
};

}  // namespace zel::ruk
