// The read-only text of lines that the first-format project window shows:
// the document holds the lines and writes them to a file; the view scrolls
// by whole lines, keeps the newest line in sight as lines arrive, and lets
// the user select one line with the mouse or the arrow keys.  The window
// layer draws it and tells it its size and its font's measures.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "projman/core/documents.h"

namespace zel::tav {

class CStaticView;

class CStaticDoc : public CDocument {
  public:
    std::string m_strPending;  // the line being built, not yet a line
    int m_nLines = 0;
    std::vector<std::string> m_Lines;
    CStaticView *m_pView = nullptr;  // not owned; set by the view

    // Asks for a file and writes the lines into it; false when cancelled
    // or the file could not be written (the user was told).
    virtual bool SaveLinesAs();
    // Every line followed by CR LF; the pending text is not written.
    std::string LinesText() const;
    // Bit 3 of the confirmations saves a modified document unasked.
    bool SaveModified() override;
};

// The font's measures, from the window layer.
struct StaticFontMetrics {
    int char_width = 10;   // average character
    int line_height = 10;  // character height
    int mm_width = 20;     // "MM"
};

class CStaticView : public CView {
  public:
    // Scroll codes and keys keep the system's numbers.
    enum : int { SB_LINEUP = 0, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK, SB_TOP, SB_BOTTOM };
    enum : int { VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_UP = 0x26, VK_DOWN = 0x28 };

    explicit CStaticView(CStaticDoc &doc) : CView(doc) {}
    ~CStaticView() override;
    CStaticDoc &Doc() const { return static_cast<CStaticDoc &>(*document); }

    int m_nSelectedLine = -1;
    int m_nSelectedAbsLine = -1;
    int m_nCharWidth = 10;
    int m_nLineHeight = 10;
    int m_nCaretX = 0, m_nCaretY = 0;
    int m_nScrollStep = 1;
    int m_nScrollLines = 0;
    int m_bLineMode = 0;

    // Scroll sizes in pixels: the whole text, a page and a line step.
    int total_width = 0, total_height = 0, page_width = 0, page_height = 0, line_width = 0, line_step = 0;
    // The vertical scroll position in pixels and the client area's size.
    int scroll_y = 0;
    int client_width = 0, client_height = 0;

    // What the window layer supplies: the font's measures, and a repaint
    // of the lines from..to (to -1: to the end; from -1: everything).
    std::function<StaticFontMetrics()> measure;
    std::function<void(int from, int to)> repaint;

    void OnInitialUpdate() override;
    // A new last line, brought into view; the pending text is dropped.
    virtual void AppendLine(const std::string &text);
    virtual void ClearLines();
    void InvalidateLine(int line);
    void EnsureLineVisible(int line);
    void UpdateFontMetrics();
    int ScrollLineCount();
    int VisibleLineCount() const;
    void UpdateScrollSizes(bool to_end);
    void SetScrollMode(int lines, int position, bool line_mode);
    void UpdateScrollSizesForMode();
    // The new top line, or -1 without a vertical scroll range.
    int ScrollByCode(int code, int position);
    void UpdateCaret();

    // Marks on lines, by key; TAV2 itself sets none.
    struct Highlight {
        uint32_t key = 0;
        int column = 0, line = 0;
        uint32_t colour = 0;
    };
    std::vector<Highlight> highlights;
    void AddHighlight(uint32_t key, int column, int line, uint32_t colour) {
        highlights.push_back({key, column, line, colour});
    }
    // The entry with the key takes the new place and colour; added when none has it.
    void ReplaceHighlight(uint32_t key, int column, int line, uint32_t colour);
    // True when an entry with the key was taken out (into out, when given).
    bool RemoveHighlight(uint32_t key, Highlight *out = nullptr);
    void DeleteHighlight(uint32_t key) { RemoveHighlight(key); }
    void ClearHighlights() { highlights.clear(); }
    // The first line in view.
    int TopLine() const { return m_nLineHeight > 0 ? scroll_y / m_nLineHeight : 0; }

    // The user's input, in client pixels and virtual keys.
    virtual void OnLButtonDown(int x, int y);
    virtual void OnLButtonDblClk();
    virtual void OnKeyDown(int key);
    void OnSize(int width, int height);

    // Characters building a line: line feed or NUL ends it, and so does an
    // 81st character; control characters are dropped.
    void AppendChar(char c);
    // Shows the pending text after the last line and waits, handling
    // events, until a character is typed; answers a line feed.
    char WaitForChar();
    // A character typed into the window; it ends a wait.
    void OnChar(int c);
    int typed_char = -1;  // the last character typed, -1 while waiting

  private:
    // Half the width of "MM": the unit of the horizontal scroll sizes.
    int HalfMmWidth() const { return (measure ? measure().mm_width : 2 * m_nCharWidth) / 2; }
    int MaxScroll() const { return total_height > client_height ? total_height - client_height : 0; }
    void Repaint(int from = -1, int to = -1) {
        if (repaint) repaint(from, to);
    }
};

}  // namespace zel::tav
