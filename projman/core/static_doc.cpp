/*
 * Scrolls, selects from and saves a growing list of text lines. Text arrives whole through
 * AppendLine or a character at a time through AppendChar; both cut m_Lines to m_nLines before
 * adding, so the count, not the vector, decides which lines exist. New lines then go through
 * UpdateScrollSizes(true), which recomputes the pixel sizes from the line count and font measures
 * and moves to the end. Input handlers change the selection or scroll_y and ask for painting
 * through the repaint callback, which may be unset.
 */
#include "projman/core/static_doc.h"

#include <algorithm>

#include "projman/core/app.h"
#include "runtime/file_save.h"

namespace zel::tav {

using namespace gui;

std::string CStaticDoc::LinesText() const {
    std::string out;
    // Testing both bounds keeps the index inside m_Lines even if m_nLines, a public count, is the
    // larger of the two.
    for (int i = 0; i < m_nLines && size_t(i) < m_Lines.size(); ++i) out += m_Lines[size_t(i)] + "\r\n";
    return out;
}

bool CStaticDoc::SaveLinesAs() {
    CTAVApp *a = app();
    if (!a) return false;
    FileChoice choice;
    choice.open = false;
    choice.file_name = "*.*";
    choice.filters = {{"All Files (*.*) ", "*.*"}};
    std::optional<std::string> chosen = a->ui.ChooseFile(choice);
    if (!chosen) return false;
    const std::string text = LinesText();
    // A failed write leaves the old file as it was.
    const bool ok = save_file(*chosen, *chosen + ".~tav", text.data(), text.size()) == 0;
    if (!ok) a->ui.MessageBox("Could not create the file", "File Error", MB_OK | MB_ICONEXCLAMATION);
    return ok;
}

bool CStaticDoc::SaveModified() {
    if (!modified) return true;
    CTAVApp *a = app();
    if (a && (a->option_word & 8)) return SaveLinesAs();
    return CDocument::SaveModified();
}

// --- the view ----------------------------------------------------------------------

CStaticView::~CStaticView() {
    // The document may point to another view by now, so the pointer is cleared only when it is
    // this one.
    if (Doc().m_pView == this) Doc().m_pView = nullptr;
}

void CStaticView::OnInitialUpdate() {
    UpdateScrollSizes(true);
    UpdateFontMetrics();
    UpdateCaret();
    Doc().m_pView = this;
    SetScrollMode(0, 0, true);
}

void CStaticView::UpdateFontMetrics() {
    if (!measure) return;
    StaticFontMetrics m = measure();
    m_nCharWidth = m.char_width;
    m_nLineHeight = m.line_height;
}

// Counts the partly visible bottom row as well: a client height of 95 with lines of 10 gives 9 + 1
// = 10, where VisibleLineCount gives 9. A call also refreshes the font measures and m_nScrollStep,
// so it is not a plain query.
int CStaticView::ScrollLineCount() {
    UpdateFontMetrics();
    m_nScrollStep = m_bLineMode ? m_nLineHeight : 1;
    return m_nLineHeight > 0 ? client_height / m_nLineHeight + 1 : 1;
}

int CStaticView::VisibleLineCount() const {
    return m_nLineHeight > 0 ? std::max(1, client_height / m_nLineHeight) : 1;
}

void CStaticView::UpdateScrollSizes(bool to_end) {
    const int w = HalfMmWidth();
    const int lh = std::max(1, m_nLineHeight);
    total_width = 512 * w;
    total_height = (Doc().m_nLines + 1) * lh;
    page_width = 128 * w;
    page_height = ScrollLineCount() * lh - 1;
    line_width = m_nCharWidth;
    line_step = lh;
    if (to_end) scroll_y = MaxScroll() / lh * lh;
    else scroll_y = std::min(scroll_y, MaxScroll()) / lh * lh;
    if (client_height < total_height) Repaint(TopLine() + VisibleLineCount() - 2, -1);
}

void CStaticView::SetScrollMode(int lines, int position, bool line_mode) {
    UpdateFontMetrics();
    m_nScrollLines = lines;
    m_bLineMode = line_mode;
    const int w = HalfMmWidth();
    // In line mode a step is one line height and the range is in pixels; otherwise a step is 1 and
    // the range is the line count plus one.
    m_nScrollStep = line_mode ? m_nLineHeight : 1;
    total_height = line_mode ? lines * m_nLineHeight : lines + 1;
    total_width = 512 * w;
    page_width = 64 * w;
    page_height = VisibleLineCount();
    line_width = m_nCharWidth / 2;
    line_step = m_nScrollStep;
    // MaxScroll is derived from total_height, so the position can be clamped only after the new
    // height is set.
    scroll_y = std::clamp(position, 0, MaxScroll());
    UpdateCaret();
    Repaint();
}

void CStaticView::UpdateScrollSizesForMode() {
    int page = std::max(ScrollLineCount() - 2, 1);
    const int w = HalfMmWidth();
    total_height = m_bLineMode ? m_nScrollLines * m_nLineHeight : m_nScrollLines + 1;
    total_width = 512 * w;
    page_width = 64 * w;
    page_height = m_bLineMode ? page * m_nLineHeight : page;
    line_width = m_nCharWidth / 2;
    line_step = m_nScrollStep;
}

int CStaticView::ScrollByCode(int code, int position) {
    if (MaxScroll() <= 0) return -1;
    int y = scroll_y;
    switch (code) {
    case SB_LINEUP: y -= line_step; break;
    case SB_LINEDOWN: y += line_step; break;
    case SB_PAGEUP: y -= page_height; break;
    case SB_PAGEDOWN: y += page_height; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: y = position; break;
    case SB_TOP:
        y = 0;
        Repaint();
        break;
    case SB_BOTTOM:
        y = MaxScroll();
        Repaint();
        break;
    default: break;
    }
    const int lh = std::max(1, m_nLineHeight);
    // Clamping comes before rounding down to a whole line. With a largest scroll of 905 and lines
    // of 10, SB_BOTTOM ends at 900, and in line mode the answer is 90.
    y = std::clamp(y, 0, MaxScroll()) / lh * lh;
    if (y != scroll_y) scroll_y = y;
    return scroll_y / std::max(1, m_nScrollStep);
}

void CStaticView::UpdateCaret() {
    m_nCaretX = 0;
    m_nCaretY = Doc().m_nLines * m_nLineHeight - scroll_y;
}

void CStaticView::ReplaceHighlight(uint32_t key, int column, int line, uint32_t colour) {
    // AddHighlight does not look for an existing key, so a key can occur twice; the first entry
    // alone is replaced here, as RemoveHighlight takes out the first alone.
    for (Highlight &h : highlights)
        if (h.key == key) {
            h = {key, column, line, colour};
            return;
        }
    AddHighlight(key, column, line, colour);
}

bool CStaticView::RemoveHighlight(uint32_t key, Highlight *out) {
    for (auto it = highlights.begin(); it != highlights.end(); ++it)
        if (it->key == key) {
            // The entry is copied out before erase destroys it, and the loop ends there because
            // erase invalidates the iterator.
            if (out) *out = *it;
            highlights.erase(it);
            return true;
        }
    return false;
}

void CStaticView::InvalidateLine(int line) { Repaint(line - 1, line + 1); }

void CStaticView::EnsureLineVisible(int line) {
    const int top = TopLine();
    if (line < top || line > top + VisibleLineCount() - 2) {
        const int half = m_nLineHeight > 0 ? client_height / m_nLineHeight / 2 : 0;
        scroll_y = std::clamp((line - half) * m_nScrollStep, 0, MaxScroll());
        const int lh = std::max(1, m_nLineHeight);
        scroll_y = scroll_y / lh * lh;
    }
    UpdateFontMetrics();
    Repaint();
}

void CStaticView::AppendLine(const std::string &text) {
    CStaticDoc &d = Doc();
    d.m_Lines.resize(size_t(d.m_nLines));
    d.m_Lines.push_back(text);
    ++d.m_nLines;
    UpdateScrollSizes(true);
    d.m_strPending.clear();
    InvalidateLine(d.m_nLines - 1);
}

void CStaticView::ClearLines() {
    CStaticDoc &d = Doc();
    d.m_Lines.clear();
    d.m_nLines = 0;
    d.m_strPending.clear();
    UpdateFontMetrics();
    Repaint();
}

void CStaticView::OnLButtonDown(int, int y) {
    // The old line is invalidated first, while its index is still known.
    if (m_nSelectedLine >= 0) InvalidateLine(m_nSelectedLine);
    const int lh = std::max(1, m_nLineHeight);
    // With scroll_y 110, lines of 10 and a click at y 25, this is 11 + 2 = 13.
    const int clicked = scroll_y / lh + y / lh;
    if (clicked >= Doc().m_nLines || y < 0) {
        m_nSelectedLine = -1;
        Repaint();
        return;
    }
    // A second click on the selected line clears the selection.
    if (clicked == m_nSelectedLine) {
        m_nSelectedLine = -1;
    } else {
        m_nSelectedLine = clicked;
        m_nSelectedAbsLine = clicked + scroll_y / std::max(1, m_nScrollStep);
    }
    Repaint();
}

void CStaticView::OnLButtonDblClk() {
    if (m_nSelectedLine >= 0) InvalidateLine(m_nSelectedLine);
}

void CStaticView::OnKeyDown(int key) {
    if (m_nSelectedLine >= 0) InvalidateLine(m_nSelectedLine);
    const int lines = Doc().m_nLines;
    const int before = m_nSelectedLine;
    if (key == VK_DOWN && lines > 0) {
        // With nothing selected, down starts at the first line and up at the last; at either end
        // the selection stays put instead of wrapping round.
        if (m_nSelectedLine < 0) m_nSelectedLine = 0;
        else if (m_nSelectedLine < lines - 1) ++m_nSelectedLine;
    } else if (key == VK_UP && lines > 0) {
        if (m_nSelectedLine < 0) m_nSelectedLine = lines - 1;
        else if (m_nSelectedLine > 0) --m_nSelectedLine;
    } else if (key == VK_NEXT || key == VK_PRIOR) {
        ScrollByCode(key == VK_NEXT ? SB_PAGEDOWN : SB_PAGEUP, 0);
        Repaint();
        UpdateFontMetrics();
    }
    if (m_nSelectedLine != before) {
        InvalidateLine(m_nSelectedLine);
        EnsureLineVisible(m_nSelectedLine);
    }
}

void CStaticView::OnSize(int width, int height) {
    client_width = width;
    client_height = height;
    // Passing false keeps the reader's place, moved only as far as the new range and whole lines
    // demand.
    UpdateScrollSizes(false);
}

void CStaticView::AppendChar(char c) {
    CStaticDoc &d = Doc();
    // A line feed with nothing pending still stores a line, an empty one.
    bool store = c == '\n' || c == '\0';
    if (!store && static_cast<unsigned char>(c) >= 32) d.m_strPending += c;
    if (d.m_strPending.size() > 80) store = true;
    if (!store) return;
    std::string line = std::move(d.m_strPending);
    d.m_Lines.resize(size_t(d.m_nLines));
    d.m_Lines.push_back(std::move(line));
    ++d.m_nLines;
    // A moved-from string has no guaranteed content, so it is cleared before the next character is
    // added.
    d.m_strPending.clear();
    UpdateScrollSizes(true);
}

char CStaticView::WaitForChar() {
    CStaticDoc &d = Doc();
    if (d.m_nLines > 0 && !d.m_strPending.empty()) {
        d.m_Lines[size_t(d.m_nLines - 1)] += d.m_strPending;
        InvalidateLine(d.m_nLines - 1);
    }
    CTAVApp *a = d.app();
    // Reset before the loop, so that a character typed earlier does not end this wait; OnChar sets
    // it while Pump handles events.
    typed_char = -1;
    // Without a window system there is nobody to type.
    while (a && typed_char < 0) a->ui.Pump(true);
    return '\n';
}

void CStaticView::OnChar(int c) { typed_char = c; }

}  // namespace zel::tav
