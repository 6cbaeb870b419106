// The line view behind every debugger window: the lines of one window
// record (names on the left, values on the right) or of a console-like
// window, the paged holder that asks the layer only for the lines in
// sight, the current line, caret and selection moved by keys and mouse,
// marks and highlights, and each kind's menu, help and double click.
// The Qt widget only paints what Paint answers and forwards its events;
// every layer call goes through LineLayerCalls, so none is made from Qt.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ruk/core/front_end.h"
#include "ruk/layer/vnt_records.h"

namespace zel::gui {
class UiServices;
}

namespace zel::ruk {

class CVantorApp;
class CMainFrame;
class CStaticDoc;
class CMDIHelpWnd;

// Colours are the platform's 0x00BBGGRR words.
constexpr uint32_t MakeRGB(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
inline constexpr uint32_t kWindowText = MakeRGB(0, 0, 0), kWindowColour = MakeRGB(255, 255, 255),
                          kHighlightText = MakeRGB(255, 255, 255), kHighlightColour = MakeRGB(0, 0, 128);
// The found-line highlight's key.
inline constexpr uint32_t kFoundLineKey = 0x40000000;
inline constexpr int kPageLines = 1024;

// The keys the view handles, with the platform's numbers.
enum : int {
    kKeyBack = 0x08,
    kKeyReturn = 0x0D,
    kKeyEscape = 0x1B,
    kKeyPrior = 0x21,
    kKeyNext = 0x22,
    kKeyEnd = 0x23,
    kKeyHome = 0x24,
    kKeyLeft = 0x25,
    kKeyUp = 0x26,
    kKeyRight = 0x27,
    kKeyDown = 0x28,
};
enum : int { kShift = 1, kCtrl = 2 };

// Scroll requests, with the platform's codes; 9 is the view's own
// "go to this position".
enum ScrollCode : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_GOTO = 9,
};

// Every call the view makes into the layer and into the Parts its
// commands reach; one left empty answers "not implemented".
struct LineLayerCalls {
    std::function<int(VntWindow *, int32_t first, int32_t *count)> fill;
    std::function<int(VntWindow *, int32_t from_top, int32_t n)> scroll;
    std::function<int(VntWindow *, int32_t line)> delete_line;
    std::function<int(VntWindow *, int32_t line)> indirect;
    // Opens (2) or closes (1) a value line's members.
    std::function<int(VntWindow *, int32_t line, int32_t action)> expand;
    // The statement of a code line that a column (from 1) falls in.
    std::function<int(VntWindow *, int32_t line, int32_t column, int32_t *statement)> statement_at;
    std::function<int(VntWindow *, int32_t line)> display_source;
    std::function<int(VntWindow *, int32_t line, int32_t column)> break_status;
    std::function<int(VntWindow *, int32_t line)> clear_break;
    std::function<int(VntWindow *, int32_t line)> clear_watch;
    std::function<int(VntWindow *, int32_t line, int32_t show)> update_window;
    std::function<int(VntWindow *, int32_t line, int32_t column)> edit_breakpoint, edit_watchpoint;
    std::function<int(LineView &)> edit_item, edit_expression;
    std::function<void()> update_variable_properties;
    std::function<void(int code, const std::string &caption)> report_error;
    std::function<void()> restart_target;
    std::function<int(VntWindow *, int32_t line, const char *format)> display_format;
    // The Q notation dialog: false when cancelled; bits in and out.
    std::function<bool(int &fraction_bits)> q_notation;
    // Edit item on an Ossia register window's current line: its dialogs.
    std::function<int(LineView &)> edit_ossia;
    // The layer's calls; the view's commands in other Parts stay empty.
    static LineLayerCalls Layer();
};

// What the Qt widget does for the model.
class LineViewHost {
  public:
    virtual ~LineViewHost() = default;
    virtual int ClientWidth() = 0;
    virtual int ClientHeight() = 0;
    // Repaint everything (line -1) or one line.
    virtual void Repaint(int line) = 0;
    // The scroll sizes or positions changed.
    virtual void ScrollChanged() = 0;
    virtual void PlaceCaret(bool shown, int x, int y, int height) = 0;
    // The context menu of a menu resource (or the main menu's popup
    // 6 for -6); the commands go to the main frame.
    virtual void ShowContextMenu(int menu, int x, int y) = 0;
    // An edit box over rect (x, y, width, height): true when accepted.
    virtual bool EditInPlace(int x, int y, int width, int height, std::string &text) = 0;
    virtual void WaitCursor(bool on) { (void)on; }
};

// A highlight of one character (or one line, colour 0).
struct Highlight {
    uint32_t key;
    int column, line;
    uint32_t colour;
};

// One piece of a line to paint: columns from..to of text at row y (pixels
// in the viewport); whole: the row is filled with bg first.
struct PaintRun {
    int y = 0;
    std::string text;
    int from = 0, to = 0;
    uint32_t bg = kWindowColour, fg = kWindowText;
    bool whole = false, tabbed = false;
};

// Roles of a view.
enum class ViewRole { Plain = 0, Single = 1, Left = 2, Right = 3 };

// Everything a view reaches: the application, the frame, the layer.
struct LineViewEnv {
    CVantorApp *app = nullptr;
    CMainFrame *frame = nullptr;
    gui::UiServices *ui = nullptr;
    LineLayerCalls calls = LineLayerCalls::Layer();
};

class LineView : public LineViewPort {
  public:
    LineView(LineViewEnv &env, CStaticDoc &doc, ViewRole role);
    ~LineView() override;
    LineView(const LineView &) = delete;
    LineView &operator=(const LineView &) = delete;

    // Font metrics (average character width, line height); all fonts here
    // are of fixed pitch.
    void SetFontMetrics(int char_width, int line_height);
    virtual void OnInitialUpdate();

    // The holder of the record this view acts on (the left pane answers
    // with the right pane's).
    WindowHolder &Holder() override;
    const WindowHolder &Holder() const;
    LineView &RecordView();
    const LineView &RecordView() const;
    VntWindow *Record() const { return RecordView().holder.record; }

    void LoadLines() override;
    // Lines of a view without a record (console-like windows).
    void SetLines(std::vector<std::string> lines);
    void Append(const std::string &text) override;

    // The rest of what the window hooks ask of a view.
    std::string FrameTitle() override;
    void SetFrameTitle(const std::string &title) override;
    void CloseFrame() override;
    void VisibleLines(int &first, int &count) override;
    int Fill(int first, int count) override;
    void Repaint() override;
    void DeleteHighlights(uint32_t key_bits) override;
    void SetPageFromLine(int line) override;
    void CollapseSelection() override;

    // Painting: the runs of the viewport rows [clip_top, clip_bottom).
    std::vector<PaintRun> Paint(int clip_top, int clip_bottom) const;

    int GoToLine(int line) override;
    void Refill() override;
    void InvalidateLine(int line);
    int CurrentLineIndex() const;
    // The current line as the layer counts a window's lines (from 1, the
    // page's base added); 0 without a current line.
    int32_t LayerLine() const;
    bool HasCurrentLine() const;
    // The current line as a breakpoint position: its statement is the one
    // the caret is in (the first unless the line holds several).
    VntLineRef StatementRef() const;
    std::string GetLine(int line = -1) const;
    void UpdateScrollSizes(bool tabbed);
    int VisibleLineCount() const;
    void UpdateCaret();
    void AddHighlight(uint32_t key, int line, int column, uint32_t colour) override;
    bool RemoveHighlight(uint32_t key, Highlight *out = nullptr);
    void DeleteHighlight(uint32_t key) override { RemoveHighlight(key); }
    void ClearHighlights() override { highlights.clear(); }
    bool InPlaceEdit(int line, bool from_right, std::string &text);
    void CopyTextToClipboard(const std::string &text);

    // Events.
    void OnVScroll(int code, int position);
    void OnHScroll(int code, int position);
    void OnSize(int width, int height);
    virtual void OnKeyDown(int key, int modifiers);
    // A typed character and the view's timer (the console-like views).
    virtual void OnChar(int character) { (void)character; }
    virtual void OnTimer() {}
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnRButtonDown(int x, int y);
    void OnLButtonDblClk(int x, int y);
    // A double click on "...": the value's members open, or close again.
    int OpenOrCloseValue(VntWindow *record, int32_t line);
    void OnSetFocus();
    void OnKillFocus();
    void OnNewFont(int char_width, int line_height);

    // Commands of the view.
    void OnDeleteItem();
    bool CanDeleteItem() const;
    void OnIndirect();
    bool CanIndirect() const;
    // Copy of the right pane: the selection, or every line as name, TAB,
    // value, CR LF.
    std::string CopyText() const;
    virtual void OnCopy();
    virtual void OnPaste() {}

    // The Ossia register formats ID_LINE_HALF_WORD to ID_LINE_Q_NOTATION (the current line) and
    // ID_WINDOW_HALF_WORD to ID_WINDOW_Q_NOTATION (every line): half word, word, full, hexadecimal,
    // decimal, Q notation.
    void OnOssiaFormat(int id);
    bool CanOssiaFormat(int id) const;
    bool OssiaFormatChecked(int id);

    // Menu resource and help context of the view's kind.
    int ContextMenuId() const;
    unsigned HelpContext() const;
    void OnContextHelp();

    // The scroll area.
    int scroll_x = 0, scroll_y = 0;
    int content_width = 0, content_height = 0;

    LineViewEnv &env;
    LineViewHost *host = nullptr;
    CStaticDoc *document;
    int char_width = 8, line_height = 1;
    WindowHolder holder;
    int creation_kind = 0;
    std::string last_search;
    int destroy_on_close = 1;
    int closable = 1;
    CMDIHelpWnd *frame = nullptr;  // the frame that holds the view
    // Source mode and interleaving are the holder's (shows_source, interleave).
    std::vector<Highlight> highlights;
    std::vector<std::string> lines;
    int line_count = 0;
    int column_selection = 0;
    int selection_anchor = 0, selection_end = 0;
    std::string selected_text;
    ViewRole role;
    int dragging = 0;
    int line_end_width = 1;
    int tabbed = 0;
    int caret_enabled = 0;
    int current_line = -1;
    int caret_column = 0;
    int line_cursor = 1;
    int extra = -1;       // the frame's extra word (single views)
    int disassembly_mode = 0;  // right pane
    bool has_focus = false;

  protected:
    bool Busy() const;
    void SetScrollY(int y);
    void SetScrollX(int x);

  private:
    void Report(int code);
    void ScrollBy(int key, int modifiers);
    void ScrollRequest(int code, int position = 0);
    int ColumnAt(const std::string &line, int x) const;
    int TextWidth(const std::string &line, int columns, bool expand_tabs) const;
    bool CaretInside() const;
    void SwitchProcessorOfRecord();
    int drag_x_ = 0;
};

// Columns of text with tabs expanded to stops every tab_size columns.
int ExpandedColumns(const std::string &text, int columns, int tab_size);

}  // namespace zel::ruk
