// The build log of a project: each build message formatted into one line,
// wrapped over the rows the pane's width needs, counted, stepped through
// (Next Error), copied and searched.  The window layer measures text and
// shows the rows; the formatting runs on the thread that runs the build,
// the wrapping on the window's thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/core/find_dialog.h"
#include "gui/core/helpers.h"
#include "project/kiv_message.h"
#include "projman/core/documents.h"

namespace zel::tav {

class CKIVProjectDoc;

// One row's record: the message it belongs to, the row's place in it and
// the blanks cut from its end.
struct CBuildLogItem {
    std::string tool, file, text;
    uint16_t severity = 0;
    uint16_t column = 0xFFFF;
    int32_t line = -1;
    int32_t reserved = -1;
    int32_t row_index = 0;
    std::string trailing_blanks;
    static CBuildLogItem From(const kiv_message &m);
};

// The 14-character label of a severity ("" for 0 and unknown ones) and its
// image index (-1 none).
const char *SeverityLabel(unsigned severity);
int SeverityImage(unsigned severity);
// The icon resources in image-list order.
inline constexpr int kSeverityIcons[5] = {156, 158, 157, 159, 160};

// Widths of texts in the list's font, in the list's units.
class ITextMeasurer {
  public:
    virtual ~ITextMeasurer() = default;
    virtual int Width(std::string_view text) = 0;
    // The system's small-icon width.
    virtual int IconWidth() = 0;
    // The list's client width.
    virtual int ClientWidth() = 0;
};

// Every character (a UTF-8 sequence, or a byte that starts none) is
// char_width wide.
class FixedWidthMeasurer : public ITextMeasurer {
  public:
    FixedWidthMeasurer(int client, int icon = 0, int char_width = 1) : client(client), icon(icon), cw(char_width) {}
    int Width(std::string_view text) override;
    int IconWidth() override { return icon; }
    int ClientWidth() override { return client; }
    int client, icon, cw;
};

// The length of the character that starts at s[i]: a whole UTF-8 sequence,
// else one byte.
size_t CharLength(std::string_view s, size_t i);

// The display line of a message (the text alone when there is no prefix).
std::string FormatMessageLine(const CBuildLogItem &item);

// A row the wrapping makes.
struct WrappedRow {
    std::string text;  // with its indent
    std::string trailing_blanks;
};
// The column width for a client width: never narrower than an icon and 96
// "x" characters.
int LogColumnWidth(ITextMeasurer &m);
// Cuts a formatted line into rows for the column width.  When stop is set
// (and reads non-zero) no row after the sixth is made.
std::vector<WrappedRow> WrapMessageLine(const std::string &line, unsigned severity, ITextMeasurer &m, int column_width,
                                        const std::atomic<int> *stop = nullptr);

// What the window layer does for the build log.
class BuildLogHost {
  public:
    virtual ~BuildLogHost() = default;
    virtual ITextMeasurer &Measurer() = 0;
    virtual void SetColumnWidth(int) {}
    virtual void RowsAppended(int first, int count) { (void)first, (void)count; }
    virtual void RowsCleared() {}
    // Selection or focus states changed.
    virtual void StatesChanged() {}
    virtual void EnsureVisible(int row) { (void)row; }
    virtual int RowsPerPage() { return 10; }
    virtual void ApplyFont() {}
    virtual void ShowFindDialog(gui::FindReplaceDialog &) {}
    virtual void CloseFindDialog() {}
    // Print and Print Preview of the rows.
    virtual void Print(bool preview) { (void)preview; }
};

class CBuildLogView : public CView {
  public:
    enum { IDR_LOG_MENU = 198, ID_CHOOSE_FONT = 40064, ID_SMALLER_FONT = 40065, ID_LARGER_FONT = 40066 };
    enum { HELP_CONTEXT_LOG = 11 };
    // The default font's height: the system's fixed font, one unit taller.
    static constexpr int kDefaultFontHeight = -17;
    explicit CBuildLogView(CKIVProjectDoc &doc);
    ~CBuildLogView() override;
    CKIVProjectDoc *Doc() const;
    BuildLogHost *host = nullptr;

    struct Row {
        std::string text;
        int image = -1;
        CBuildLogItem item;
        bool selected = false;
    };
    std::vector<Row> rows;
    int focused = -1;
    int clicked = -1;
    int hold = 0;  // 0: new rows are scrolled into view
    int threshold = 2;
    std::atomic<int> warnings{0}, errors{0};
    gui::FontChoice font;
    gui::CFontSizeRange font_range;
    FixedWidthMeasurer fallback{0};

    bool IsBuildLogView() const override { return true; }
    void OnInitialUpdate() override;
    void OnUpdate(CView *sender, int hint) override;
    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;
    bool SearchFromBox(const std::string &text, bool down, bool match_case) override;

    // Formats the message and counts it (on the build's thread), then adds
    // its rows: at once, or through the document's running build.  Answers
    // the stop-requested flag.
    int AddMessage(const kiv_message *message);
    int PollStop();
    // Counts one formatted message: the warning and error counters and the
    // document's error-navigation flag.
    void CountMessage(unsigned severity);
    // Wraps and appends a formatted line (the window's thread).
    void AppendFormatted(const CBuildLogItem &item, const std::string &line);
    void ClearMessages();
    int GetWarningCount() const { return warnings; }
    int GetErrorCount() const { return errors; }
    void ResetMessageCounts() { warnings = errors = 0; }

    // 1 the current message, 2 the next, 3 the previous.
    const CBuildLogItem *SelectMessage(int kind);
    void HighlightMessage(int row);
    // A press on a row (-1 below the rows, -2 no rectangle).
    void OnRowPressed(int row);
    void OpenClickedMessage();
    void OnEnter();
    // Scroll actions of the window layer.
    enum ScrollAction { SB_LINEDOWN = 1, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_ENDSCROLL = 8 };
    void OnVScroll(int action, int position);
    std::string GetLogText() const;
    void Copy();
    void SelectAll();
    void OpenFindDialog();
    bool FindInLog();
    const CBuildLogItem *FindRow(const std::string &text, bool down, bool match_case, bool wrap);
    void ShowNotFound(const std::string &text, bool down, bool match_case);
    // Step 0 asks for a font; -1 and +1 shrink or grow it.
    void ChangeFont(int step);
    void OnContextCommand(int id);
    ITextMeasurer &Measurer() { return host ? host->Measurer() : fallback; }

    // Printing: the rows as text, paged with four rows kept for the header
    // (at least one row a page); the focused row shows no selection.
    void OnBeginPrinting();
    void OnEndPrinting();
    std::string PageHeader(int page) const;
    std::string print_time;

  private:
    void FindDialogAction(gui::FindReplaceDialog::Action action);
};

}  // namespace zel::tav
