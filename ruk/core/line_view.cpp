/*
 * Shows the lines of a debugger window in one view or in a left and right pair, and turns
 * scrolling, keys and mouse input into layer calls. In a pair the right pane holds the window
 * record and the left borrows it through RecordView. Scrolling beyond the held lines makes
 * WindowHolder::Fill load the record's buffers, LoadLines copies them into the views, and Paint
 * turns them into coloured runs. Three line countings coexist: an index into the held lines,
 * current_line within the page, and the layer's number counted from 1. The application's busy flag
 * blocks handlers from re-entering while the layer works.
 */
#include "ruk/core/line_view.h"

#include <algorithm>

#include "gui/core/ui_services.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/frames.h"
#include "ruk/core/main_frame.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_errors.h"
#include "ruk/layer/vnt_points.h"

namespace zel::ruk {

namespace {

bool Contains(const std::string &s, const char *what) { return s.find(what) != std::string::npos; }

}  // namespace

// Binds the calls that go straight to the layer. Members not set here, such as edit_item,
// report_error or q_notation, stay as LineLayerCalls initialises them, so the view tests a call
// before using it.
LineLayerCalls LineLayerCalls::Layer() {
    LineLayerCalls c;
    c.fill = [](VntWindow *r, int32_t first, int32_t *count) { return Vnt_FillBuffers(r, first, count); };
    c.scroll = [](VntWindow *r, int32_t from_top, int32_t n) { return Vnt_ScrollBuffers(r, from_top, n); };
    c.delete_line = [](VntWindow *r, int32_t line) { return Vnt_DeleteLine(r, line); };
    c.indirect = [](VntWindow *r, int32_t line) { return Vnt_Indirect(r, line, 0, nullptr); };
    c.expand = [](VntWindow *r, int32_t line, int32_t action) { return Vnt_Expand(r, line, action); };
    c.statement_at = [](VntWindow *r, int32_t line, int32_t column, int32_t *statement) {
        return Vnt_StatementAtColumn(r, line, column, statement);
    };
    c.display_source = [](VntWindow *r, int32_t line) { return Vnt_DisplaySource(r, line); };
    c.update_window = [](VntWindow *r, int32_t line, int32_t show) { return WFE_UpdateWindow(r, line, show); };
    c.display_format = [](VntWindow *r, int32_t line, const char *format) { return Vnt_DisplayFormat(r, line, format); };
    // Only the result code is of use to the caller; the status record is filled and dropped.
    c.break_status = [](VntWindow *r, int32_t line, int32_t column) {
        VntLineRef ref{r, line, column};
        VntBreakStatus status{};
        return Vnt_BreakStatus(&ref, nullptr, &status);
    };
    c.clear_break = [](VntWindow *r, int32_t line) {
        VntLineRef ref{r, line, 1};
        return Vnt_ClearBreak(&ref, nullptr);
    };
    c.clear_watch = [](VntWindow *r, int32_t line) { return Vnt_ClearWatch(r, line, nullptr); };
    return c;
}

// Gives the screen column reached after the first columns characters, with tabs advancing to the
// next stop. For "a\tb" with a tab size of 8 the column goes 1, 8, 9. Counts beyond the text add
// nothing, and a tab size of zero or less becomes 8, which also avoids a division by zero.
int ExpandedColumns(const std::string &text, int columns, int tab_size) {
    if (tab_size <= 0) tab_size = 8;
    int col = 0;
    int n = std::min<int>(columns, int(text.size()));
    for (int i = 0; i < n; ++i) col = text[i] == '\t' ? (col / tab_size + 1) * tab_size : col + 1;
    return col;
}

// --- the holder --------------------------------------------------------------------

int WindowHolder::TotalLines() const {
    // A view without a record, such as one filled by SetLines, counts its own lines. A record
    // length of -1 means unknown and is taken as one full page; other negative lengths count as
    // empty.
    if (!record) return owner ? int(owner->lines.size()) : 0;
    return record->line_count == -1 ? kPageLines : std::max(0, record->line_count);
}

// An unknown length of -1 differs from any real filled count, so such windows keep asking for
// lines as they scroll.
bool WindowHolder::HasUnfilledLines() const { return record && record->line_count != record->filled; }

// An execution or source window counts as source text only with a title and a known length.
// IsPaged depends on this: an execution window that fails the test is paged.
bool WindowHolder::IsSourceText() const {
    return record && (record->kind == WT_Execution || record->kind == WT_Source) && !record->title.empty() &&
           record->line_count != -1;
}

bool WindowHolder::IsPaged() const {
    if (!record) return false;
    return (record->kind == WT_Execution && !IsSourceText()) || record->kind == WT_Memory ||
           record->kind == WT_Disass;
}

// Turns the layer's first line, counted from 1, into a zero-based line of the window, reduced to
// its place in the page for paged windows. A view line minus this value is an index into the held
// lines.
int WindowHolder::FirstFilledIndex() const {
    if (!record) return 0;
    int f = record->first_filled - 1;
    return IsPaged() ? f % kPageLines : f;
}

int WindowHolder::SetPageFromLine(int line) {
    if (IsPaged()) {
        page_base = line & ~(kPageLines - 1);
        return line & (kPageLines - 1);
    }
    page_base = 0;
    return line;
}

bool WindowHolder::CoversRect(int top, int bottom, int line_height) const {
    if (!record || line_height <= 0) return false;
    // Both ends in window lines of the page, as the lines are drawn.
    int first = FirstFilledIndex();
    // One past the last held line. With first 10, 20 lines filled and a line height of 16, the
    // pixels from 160 to 479 are covered; the bottom pixel is inclusive, so callers pass the
    // height less one.
    int last = first + record->filled;
    return top / line_height >= first && bottom / line_height < last;
}

// Asks the layer to load about count lines from first, a zero-based line within the page. The
// record's buffers change but the view's lines do not, so callers run LoadLines after a 0. It also
// returns 0 without filling when there is no record or the application is busy.
int WindowHolder::Fill(int first, int32_t &count) {
    if (!owner || !record) return 0;
    CVantorApp *app = owner->env.app;
    if (app && app->busy) return 0;
    const LineLayerCalls &calls = owner->env.calls;
    if (!calls.fill) return kNotImplemented;
    if (owner->host) owner->host->WaitCursor(true);
    if (calls.scroll) calls.scroll(record, 1, record->filled);
    // The busy flag makes handlers that arrive during the layer call return early, and
    // handler_depth tells the application that a handler is still on the stack.
    if (app) {
        app->busy = 1;
        ++app->handler_depth;
    }
    int r = calls.fill(record, int32_t(shows_source) + page_base + first, &count);
    if (app) app->busy = 0;
    if (app && app->front_end.restart_request != 0) {
        // Posted while this handler runs: the restart may destroy this
        // view, so it runs after the handler has returned.
        if (calls.restart_target) calls.restart_target();
        else app->RequestRestart();
        --app->handler_depth;
        if (owner->host) owner->host->WaitCursor(false);
        // A nonzero result sends callers to Report instead of LoadLines, so they do not read
        // buffers that the restart may replace.
        return 8193;
    }
    if (app) --app->handler_depth;
    if (owner->host) owner->host->WaitCursor(false);
    return r;
}

// --- the view ----------------------------------------------------------------------

LineView::LineView(LineViewEnv &e, CStaticDoc &doc, ViewRole r) : env(e), document(&doc), role(r) {
    // The holder points back at this view, so the view must not be copied or moved once it is
    // built.
    holder.owner = this;
    holder.view = this;
    holder.name_size = 2250;
    holder.value_size = 38400;
    if (role == ViewRole::Right) column_selection = 1;
}

LineView::~LineView() {
    // The view that owns a window record closes it.
    if (holder.record && role != ViewRole::Left && env.app) env.app->front_end.CloseDebugWindow(holder);
    // Each slot is cleared only if it still names this view, because another view may have taken
    // it. RecordView and Paint test these slots for null.
    if (document->single == this) document->single = nullptr;
    if (document->left == this) document->left = nullptr;
    if (document->right == this) document->right = nullptr;
}

bool LineView::Busy() const { return env.app && env.app->busy; }

// A code of 0 is silent, so callers can pass on a result without testing it. Without report_error
// the message goes to the plain message box, and without that nothing is shown.
void LineView::Report(int code) {
    if (code == 0) return;
    if (env.calls.report_error) env.calls.report_error(code, "Debugger Error");
    else if (env.ui)
        env.ui->MessageBox(code == kNotImplemented ? "This command is not implemented." : "Debugger error " +
                                                                                              std::to_string(code),
                           "Debugger Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

WindowHolder &LineView::Holder() { return RecordView().holder; }
const WindowHolder &LineView::Holder() const { return RecordView().holder; }

// Gives the view whose record, scroll position and highlights count. A left pane falls back on
// itself while no right pane is registered.
LineView &LineView::RecordView() {
    if (role == ViewRole::Left && document->right) return *document->right;
    return *this;
}
const LineView &LineView::RecordView() const {
    if (role == ViewRole::Left && document->right) return *document->right;
    return *this;
}

void LineView::SetFontMetrics(int cw, int lh) {
    // Both sizes are kept at 1 or more, since line_height is used as a divisor throughout the
    // view.
    char_width = std::max(1, cw);
    line_height = std::max(1, lh);
}

// Registers the view in its document slot; until then the other pane cannot find it. The creation
// kind decides whether there is a caret.
void LineView::OnInitialUpdate() {
    UpdateScrollSizes(false);
    if (role == ViewRole::Left) document->left = this;
    if (role == ViewRole::Right) {
        document->right = this;
        if (creation_kind == 1 || creation_kind == 3 || creation_kind == 4) caret_enabled = 1;
    }
    if (role == ViewRole::Single) {
        document->single = this;
        if (creation_kind == 1 || creation_kind == 3) caret_enabled = 1;
        if (creation_kind >= 1 && creation_kind <= 3) {
            // With both modes off, OnKeyDown handles no key itself and they all end in ScrollBy,
            // so the keys scroll the text without moving a current line.
            line_cursor = 0;
            column_selection = 0;
        }
    }
}

// Copies the record's buffers into the views' own lines. The right pane fills the left one from
// the names buffer, so a call on the left pane does nothing; a single view shows the values buffer
// alone.
void LineView::LoadLines() {
    VntWindow *r = holder.record;
    if (!r || role == ViewRole::Left) return;
    int n = std::max(0, r->filled);
    std::vector<std::string> right, left;
    std::vector<int> marks;
    auto holds = [](const VntLineBuffer &b, char c) {
        if (!b.start || !b.last) return false;
        // The buffer's last pointer is inclusive, so the search ends one past it, and that
        // position means not found.
        return std::find(b.start, b.last + 1, c) != b.last + 1;
    };
    // A line the layer left without its newline is taken as ending with
    // the text; the status bar says so.
    auto split = [this](const VntLineBuffer &b, std::vector<std::string> &out, std::vector<int> *attributes,
                        int count) {
        if (!SplitBufferLines(b, out, attributes, count) && env.frame)
            env.frame->SetStatusText("Error: No newline at end of text!");
    };
    if (role == ViewRole::Single) {
        tabbed = holds(r->values, '\t');
        split(r->values, right, nullptr, n);
        // Padding or cutting to the filled count keeps an index valid even when the text held a
        // different number of lines.
        right.resize(size_t(n));
        lines = std::move(right);
        line_count = n;
        document->marks.assign(size_t(n), 0);
        UpdateScrollSizes(false);
        document->InvalidateViews();
        return;
    }
    if (holder.IsSourceText()) {
        tabbed = holds(r->values, '\t');
        // Text with carriage returns has two characters at each line end instead of one.
        line_end_width = holds(r->values, '\r') ? 2 : 1;
    } else {
        tabbed = 0;
        line_end_width = 1;
    }
    split(r->names, left, &marks, n);
    split(r->values, right, nullptr, n);
    // Names, values and marks are brought to the same length, because Paint uses one index for all
    // three.
    left.resize(size_t(n));
    right.resize(size_t(n));
    marks.resize(size_t(n));
    lines = std::move(right);
    line_count = n;
    // Marks come from the attributes split off the names buffer and choose the line backgrounds in
    // Paint.
    document->marks.assign(marks.begin(), marks.end());
    UpdateScrollSizes(tabbed);
    if (LineView *l = document->left) {
        l->lines = std::move(left);
        l->line_count = n;
        l->UpdateScrollSizes(false);
    }
    document->InvalidateViews();
}

// Replaces the text of a view that is fed directly instead of from a record, and clears the marks
// to match the new line count.
void LineView::SetLines(std::vector<std::string> l) {
    lines = std::move(l);
    line_count = int(lines.size());
    document->marks.assign(lines.size(), 0);
    UpdateScrollSizes(false);
    if (host) host->Repaint(-1);
}

// Continues the last line rather than starting a new one, so output may arrive in pieces:
// "ab\r\nc" followed by "d\n" gives the lines "ab", "cd" and an empty one that the next text
// continues. Carriage returns are dropped.
void LineView::Append(const std::string &text) {
    if (lines.empty()) lines.emplace_back();
    for (char c : text) {
        if (c == '\n') lines.emplace_back();
        else if (c != '\r') lines.back() += c;
    }
    // SetLines takes its argument by value, so moving the member out and back in is well defined.
    SetLines(std::move(lines));
}

int LineView::TextWidth(const std::string &line, int columns, bool expand) const {
    int tab = env.app ? env.app->settings.tab_length : 8;
    return (expand ? ExpandedColumns(line, columns, tab) : std::min<int>(columns, int(line.size()))) * char_width;
}

// Recomputes the extents after the lines changed. The width covers the held lines alone, while the
// height covers the record's full length. The left pane gets no height of its own, since it
// follows the right pane's vertical position.
void LineView::UpdateScrollSizes(bool t) {
    int widest = 0;
    for (const std::string &l : lines) widest = std::max(widest, TextWidth(l, int(l.size()), t));
    content_width = widest;
    if (role == ViewRole::Left) content_height = 0;
    else content_height = (holder.record ? holder.TotalLines() : int(lines.size())) * line_height;
    // Setting the old positions again clamps them to the new extents, so this must follow the
    // extent changes above.
    SetScrollY(scroll_y);
    SetScrollX(scroll_x);
    if (host) host->ScrollChanged();
}

int LineView::VisibleLineCount() const {
    int h = host ? host->ClientHeight() : 0;
    // The added line covers one that is cut off at the bottom: a height of 100 with lines of 16
    // gives 6 + 1 = 7. A view of no height still counts one line.
    return std::max(0, h) / line_height + 1;
}

void LineView::SetScrollY(int y) {
    // The extent follows the record's length, known or not yet loaded.
    if (holder.record && role != ViewRole::Left) content_height = holder.TotalLines() * line_height;
    int h = host ? host->ClientHeight() : 0;
    // With 100 lines of 16 pixels and a client height of 400 the largest position is 1200; a text
    // shorter than the window stays at 0.
    int max = std::max(0, content_height - h);
    scroll_y = std::clamp(y, 0, max);
}

void LineView::SetScrollX(int x) {
    int w = host ? host->ClientWidth() : 0;
    int max = std::max(0, content_width - w);
    scroll_x = std::clamp(x, 0, max);
}

// Builds the runs for the held lines that touch the clip range. Their order matters: the line
// comes first, then its highlights and then the selection, each drawn over what precedes it.
std::vector<PaintRun> LineView::Paint(int clip_top, int clip_bottom) const {
    std::vector<PaintRun> runs;
    if (clip_bottom <= clip_top) return runs;
    const LineView &owner = RecordView();
    const bool source = owner.holder.IsSourceText();
    const bool inter = owner.holder.interleave;
    const int f = owner.holder.FirstFilledIndex();
    const bool has_record = owner.holder.record != nullptr;
    // The left pane uses the record view's position, so both panes stay level.
    const int vscroll = role == ViewRole::Left ? owner.scroll_y : scroll_y;
    // Row of the first held line in the viewport.
    int top = f * line_height - vscroll;
    int first = 0;
    if (role != ViewRole::Left && f == 0) first = std::max(0, (clip_top + vscroll) / line_height);
    const int tab_lines = role == ViewRole::Right || role == ViewRole::Single ? tabbed : 0;
    const bool backgrounds = env.app && !env.app->settings.disable_shading;
    const LineView *left = document->left;
    const int page = owner.holder.page_base;
    // The left pane draws a highlight over its whole name line.
    const bool whole_cells = role == ViewRole::Left;
    for (int i = first; i < line_count && i < int(lines.size()); ++i) {
        int y = top + i * line_height;
        if (y + line_height <= clip_top || y >= clip_bottom) continue;
        const std::string &text = lines[size_t(i)];
        int absolute = f + i;
        auto highlights_of_line = [&](std::vector<PaintRun> &out) {
            if (!has_record) return;
            bool drawn = false;
            std::vector<const Highlight *> green;
            for (const Highlight &h : owner.highlights) {
                // Highlights store zero-based lines over the whole window, so the held index needs
                // both the first filled line and the page base added.
                if (h.line != absolute + page) continue;
                if (h.colour == 0) {
                    // Colour 0 is not drawn as black: it swaps the window's text and background
                    // colours across the whole line.
                    out.push_back({y, text, 0, int(text.size()), kWindowText, kWindowColour, true, bool(tab_lines)});
                    drawn = true;
                } else if (h.colour == MakeRGB(0, 255, 0)) {
                    green.push_back(&h);
                } else {
                    out.push_back({y, text, h.column, h.column + 1, h.colour, kWindowText, whole_cells,
                                   bool(tab_lines)});
                    drawn = true;
                }
            }
            for (const Highlight *h : green) {
                // Green marks are held back until the others are out, and move one column right
                // when another highlight was drawn on the line, so that both stay visible.
                int c = h->column + (drawn ? 1 : 0);
                out.push_back({y, text, c, c + 1, h->colour, kWindowText, whole_cells, bool(tab_lines)});
            }
        };
        // The bar of the current line replaces the normal run, its mark colour and any selection.
        // It needs the document's focus, which both panes share.
        if (line_cursor && i == current_line - f && !column_selection && document->focus) {
            runs.push_back({y, text, 0, int(text.size()), kHighlightColour, kHighlightText, true, bool(tab_lines)});
            highlights_of_line(runs);
            continue;
        }
        uint32_t bg = kWindowColour, fg = kWindowText;
        if (has_record && backgrounds && size_t(i) < document->marks.size()) {
            switch (document->marks[size_t(i)]) {
            case 0: break;
            case 2: bg = MakeRGB(255, 192, 192); break;
            case 3: bg = MakeRGB(192, 255, 192); break;
            case 4: bg = MakeRGB(192, 192, 255); break;
            default: bg = MakeRGB(176, 176, 176); break;
            }
        }
        // In an interleaved source window, lines whose left text starts with "0x" get grey text,
        // which sets them apart from the rest.
        if (inter && source && left && size_t(i) < left->lines.size() && left->lines[size_t(i)].rfind("0x", 0) == 0)
            fg = MakeRGB(128, 128, 128);
        runs.push_back({y, text, 0, int(text.size()), bg, fg, true, bool(tab_lines)});
        highlights_of_line(runs);
        if (i == current_line - f && selection_anchor != selection_end) {
            int a = std::min(selection_anchor, selection_end), b = std::max(selection_anchor, selection_end);
            // The selection columns may come from a longer text that has since been reloaded, so
            // they are cut to the present line.
            a = std::clamp(a, 0, int(text.size()));
            b = std::clamp(b, 0, int(text.size()));
            runs.push_back({y, text, a, b, kHighlightColour, kHighlightText, false, bool(tab_lines)});
        }
    }
    return runs;
}

// Can be negative or past the end when the current line has scrolled out of the buffers;
// HasCurrentLine tests for both.
int LineView::CurrentLineIndex() const { return current_line - Holder().FirstFilledIndex(); }

int32_t LineView::LayerLine() const {
    const LineView &rv = RecordView();
    return rv.HasCurrentLine() ? int32_t(rv.Holder().page_base + rv.current_line + 1) : 0;
}

VntLineRef LineView::StatementRef() const {
    const LineView &rv = RecordView();
    VntLineRef ref{rv.Record(), rv.LayerLine(), 1};
    // The caret column is a place in the text, not a statement number.
    int32_t statement = 1;
    // The layer takes columns from 1, hence the added one. With the caret at column 0, or when the
    // lookup fails, the first statement is kept.
    if (ref.window && env.calls.statement_at && rv.caret_column > 0 &&
        env.calls.statement_at(ref.window, ref.line, rv.caret_column + 1, &statement) == 0)
        ref.sub_line = std::max<int32_t>(1, statement);
    return ref;
}

bool LineView::HasCurrentLine() const {
    int i = CurrentLineIndex();
    return i >= 0 && i < int(lines.size());
}

// A line of -1 stands for the current one. Lines outside the buffers give an empty text, the same
// as an empty line, so HasCurrentLine must be asked where the difference matters.
std::string LineView::GetLine(int line) const {
    if (line == -1) line = current_line;
    int i = line - Holder().FirstFilledIndex();
    if (i < 0 || i >= int(lines.size())) return "";
    return lines[size_t(i)];
}

void LineView::InvalidateLine(int line) {
    // Besides repainting, a line other than -1 becomes the current line of this view.
    if (line != -1) current_line = line;
    if (host) host->Repaint(current_line);
}

void LineView::ScrollRequest(int code, int position) {
    LineView &target = role == ViewRole::Left ? RecordView() : *this;
    target.OnVScroll(code, position);
}

// Makes a zero-based line of the whole window current in all of the document's views and drops
// their selections. Returns 1 when it had to scroll and 0 when the line was already in comfortable
// view.
int LineView::GoToLine(int line) {
    WindowHolder &h = Holder();
    // Kept from before the page changes: the same line number within another page is different
    // text, so a page change has to scroll even if the row looks visible.
    int old_base = h.page_base;
    int within = h.SetPageFromLine(line);
    for (LineView *v : {document->single, document->left, document->right})
        if (v) {
            v->current_line = within;
            v->caret_column = v->selection_anchor = v->selection_end = 0;
            v->selected_text.clear();
        }
    current_line = within;
    caret_column = selection_anchor = selection_end = 0;
    selected_text.clear();
    const LineView &rv = RecordView();
    int top_line = rv.scroll_y / line_height;
    int index = within - top_line;
    if (h.page_base == old_base && index - 2 >= 0 && index + 2 < VisibleLineCount()) return 0;
    int half = (host ? host->ClientHeight() : 0) / 2;
    int y = within * line_height - half;
    if (y < 0) y = 0;
    int total = h.TotalLines() * line_height;
    if (y > total) y = total - half;
    ScrollRequest(SB_GOTO, y);
    return 1;
}

void LineView::Refill() {
    // A left pane has no record of its own and returns here; its text is renewed when the right
    // pane loads.
    if (Busy() || !holder.record) return;
    int32_t count = VisibleLineCount();
    int r = holder.Fill(scroll_y / line_height, count);
    if (r != 0) Report(r);
    else LoadLines();
}

// Moves the position first and then loads lines if the new place is not covered by the buffers.
// With a record, requests that arrive while the application is busy are dropped, because a fill
// could not run.
void LineView::OnVScroll(int code, int position) {
    if (Busy() && holder.record) return;
    int page = std::max(line_height, (host ? host->ClientHeight() : 0));
    switch (code) {
    case SB_LINEUP: SetScrollY(scroll_y - line_height); break;
    case SB_LINEDOWN: SetScrollY(scroll_y + line_height); break;
    case SB_PAGEUP: SetScrollY(scroll_y - page); break;
    case SB_PAGEDOWN: SetScrollY(scroll_y + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
    case SB_GOTO: SetScrollY(position); break;
    case SB_TOP: SetScrollY(0); break;
    // SetScrollY clamps the full height to the last reachable position.
    case SB_BOTTOM: SetScrollY(content_height); break;
    default: break;
    }
    if (host) host->ScrollChanged();
    if (holder.HasUnfilledLines()) {
        int h = host ? host->ClientHeight() : 0;
        if (!holder.CoversRect(scroll_y, scroll_y + std::max(0, h - 1), line_height)) {
            // Two lines more than fit, since a line can be cut off at the top as well as at the
            // bottom.
            int32_t count = h / line_height + 2;
            int r = holder.Fill(scroll_y / line_height, count);
            if (r != 0) Report(r);
            else LoadLines();
        }
    }
    if (host) host->Repaint(-1);
    UpdateCaret();
}

// Needs no fill, because the held lines carry their full text. It moves this pane alone; vertical
// scrolling goes through the record view.
void LineView::OnHScroll(int code, int position) {
    int page = std::max(char_width, host ? host->ClientWidth() : 0);
    switch (code) {
    case SB_LINEUP: SetScrollX(scroll_x - char_width); break;
    case SB_LINEDOWN: SetScrollX(scroll_x + char_width); break;
    case SB_PAGEUP: SetScrollX(scroll_x - page); break;
    case SB_PAGEDOWN: SetScrollX(scroll_x + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
    case SB_GOTO: SetScrollX(position); break;
    case SB_TOP: SetScrollX(0); break;
    case SB_BOTTOM: SetScrollX(content_width); break;
    default: break;
    }
    if (host) {
        host->ScrollChanged();
        host->Repaint(-1);
    }
    UpdateCaret();
}

void LineView::OnSize(int width, int height) {
    (void)width;
    if (Busy() && holder.record) return;
    // A window without an area shows nothing, so no lines are loaded for it.
    if (height <= 0 || width <= 0) {
        SetScrollY(scroll_y);
        return;
    }
    // Loads lines only when those held are too few for the new height: 20 lines of 16 pixels cover
    // 320, so a height of 400 asks for 400 / 16 + 1 = 26.
    if (holder.HasUnfilledLines() && holder.record->filled * line_height < height) {
        int32_t count = height / line_height + 1;
        int r = holder.Fill(scroll_y / line_height, count);
        if (r != 0) Report(r);
        else LoadLines();
    }
    SetScrollY(scroll_y);
    SetScrollX(scroll_x);
    if (host) host->ScrollChanged();
}

// The whole character cell must fit inside the client area, so a caret that is partly cut off
// counts as outside. Without a host the answer is true, which keeps the key handling from
// scrolling.
bool LineView::CaretInside() const {
    if (!host) return true;
    int tab = env.app ? env.app->settings.tab_length : 8;
    std::string line = GetLine();
    int x = ExpandedColumns(line, caret_column, tab) * char_width - scroll_x;
    int y = current_line * line_height - RecordView().scroll_y;
    return x >= 0 && x + char_width <= host->ClientWidth() && y >= 0 && y + line_height <= host->ClientHeight();
}

void LineView::CollapseSelection() {
    selection_anchor = selection_end = caret_column;
    selected_text.clear();
}

// Vertical keys go through ScrollRequest, so from the left pane they scroll the right one;
// horizontal keys move this pane. Ctrl turns Home and End from the line's ends to the text's ends.
void LineView::ScrollBy(int key, int modifiers) {
    bool ctrl = modifiers & kCtrl;
    switch (key) {
    case kKeyPrior: ScrollRequest(SB_PAGEUP); break;
    case kKeyNext: ScrollRequest(SB_PAGEDOWN); break;
    case kKeyUp: ScrollRequest(SB_LINEUP); break;
    case kKeyDown: ScrollRequest(SB_LINEDOWN); break;
    case kKeyHome: ctrl ? ScrollRequest(SB_TOP) : OnHScroll(SB_TOP, 0); break;
    case kKeyEnd: ctrl ? ScrollRequest(SB_BOTTOM) : OnHScroll(SB_BOTTOM, 0); break;
    case kKeyLeft: OnHScroll(SB_LINEUP, 0); break;
    case kKeyRight: OnHScroll(SB_LINEDOWN, 0); break;
    default: break;
    }
}

// Tries a key in three stages: the line cursor, then the caret column, then plain scrolling for
// whatever neither took. The lines are invalidated both before and after, because the current line
// may change in between.
void LineView::OnKeyDown(int key, int modifiers) {
    if (Busy()) return;
    document->InvalidateLineInViews(-1);
    RecordView().RemoveHighlight(kFoundLineKey);
    bool handled = false, moved = false;
    const int total = Holder().TotalLines();
    if (line_cursor) {
        // The current line may have left the buffers through scrolling. A movement key then first
        // brings the window back to it, so that the step starts from a line whose text is held.
        if (!HasCurrentLine() && current_line >= 0 && total > 0 &&
            (key == kKeyPrior || key == kKeyNext || key == kKeyUp || key == kKeyDown))
            GoToLine(Holder().page_base + std::min(current_line, total - 1));
        auto move_to = [&](int line) {
            document->SetCurrentLine(line);
            current_line = line;
            // A shorter new line pulls the caret back to its end. The current line must be set
            // first, since GetLine reads it.
            caret_column = std::min<int>(caret_column, int(GetLine().size()));
            CollapseSelection();
            moved = true;
        };
        switch (key) {
        case kKeyReturn:
            handled = true;
            if (HasCurrentLine()) Report(env.calls.edit_item ? env.calls.edit_item(*this) : kNotImplemented);
            break;
        case kKeyPrior:
        case kKeyNext: {
            handled = true;
            if (total <= 0) break;
            int n = VisibleLineCount();
            // Page keys move by the visible line count and stop at the first or last line.
            int line = std::clamp(current_line + (key == kKeyPrior ? -n : n), 0, total - 1);
            move_to(line);
            ScrollBy(key, modifiers);
            break;
        }
        case kKeyUp:
        case kKeyDown: {
            handled = true;
            int line = current_line + (key == kKeyUp ? -1 : 1);
            if (line >= 0 && line < total) {
                move_to(line);
                if (!CaretInside()) ScrollBy(key, modifiers);
            }
            break;
        }
        default: break;
        }
    }
    if (!handled && column_selection) {
        std::string line = GetLine();
        int len = int(line.size());
        bool ctrl = modifiers & kCtrl, shift = modifiers & kShift;
        switch (key) {
        case kKeyEnd:
        case kKeyHome:
            // With Ctrl the key stays unhandled and reaches ScrollBy below, which goes to the top
            // or bottom of the text.
            if (!ctrl) {
                caret_column = key == kKeyEnd ? len : 0;
                CollapseSelection();
                ScrollBy(key, modifiers);
                moved = true;
                handled = true;
            }
            break;
        case kKeyLeft:
        case kKeyRight: {
            int c = caret_column + (key == kKeyLeft ? -1 : 1);
            handled = true;
            // The length itself is a valid caret place, after the last character. Beyond either
            // end the key scrolls and leaves the caret and selection alone.
            if (c < 0 || c > len) {
                ScrollBy(key, modifiers);
                break;
            }
            caret_column = c;
            // Shift leaves the anchor in place, so the selection can grow either way: anchor 5 and
            // a caret moved to 3 select the two characters from column 3.
            if (shift) {
                selection_end = c;
                int a = std::min(selection_anchor, selection_end), b = std::max(selection_anchor, selection_end);
                selected_text = line.substr(size_t(std::clamp(a, 0, len)), size_t(std::clamp(b, 0, len) - a));
            } else {
                CollapseSelection();
            }
            moved = true;
            break;
        }
        default: break;
        }
    }
    if (!handled) ScrollBy(key, modifiers);
    else if (moved && !CaretInside()) ScrollBy(key, modifiers);
    UpdateCaret();
    document->InvalidateLineInViews(-1);
    // Lets the properties window follow the line that the key made current.
    if (env.calls.update_variable_properties) env.calls.update_variable_properties();
}

// Finds the first character whose right edge lies beyond the point. At 8 pixels a character, x =
// 20 falls in column 2, whose edge is at 24. A point on a tab's blank area gives the tab's own
// column, and one past the text gives its length.
int LineView::ColumnAt(const std::string &line, int x) const {
    int target = x + scroll_x;
    int tab = env.app ? env.app->settings.tab_length : 8;
    for (int c = 0; c < int(line.size()); ++c)
        if (ExpandedColumns(line, c + 1, tab) * char_width > target) return c;
    return int(line.size());
}

// Clicking in an execution window makes its processor the current context, unless the settings
// turn that off. The comparison avoids selecting a context that is already current.
void LineView::SwitchProcessorOfRecord() {
    VntWindow *r = Record();
    if (!r || r->kind != WT_Execution || !env.frame) return;
    if (env.app && env.app->settings.disable_auto_context) return;
    int ctx = r->processor_kind == 1 ? 1 : 0;
    if (env.frame->processor_context != ctx) env.frame->SelectProcessorContext(ctx);
}

// Sets the current line first, because the properties update and the caret column below both
// depend on it.
void LineView::OnLButtonDown(int x, int y) {
    if (Busy()) return;
    if (line_cursor) {
        int vs = RecordView().scroll_y;
        int line = line_height > 0 ? (vs + y) / line_height : 0;
        // A click below the last line leaves the current line as it was.
        if (y >= 0 && line >= 0 && line < Holder().TotalLines()) {
            document->InvalidateLineInViews(-1);
            document->SetCurrentLine(line);
            current_line = line;
            CollapseSelection();
        }
    }
    if (env.calls.update_variable_properties) env.calls.update_variable_properties();
    RecordView().RemoveHighlight(kFoundLineKey);
    SwitchProcessorOfRecord();
    // Dragging out a selection starts only in the right pane, where the anchor is set to the
    // clicked column.
    if (role == ViewRole::Right && column_selection) {
        caret_column = ColumnAt(GetLine(), x);
        CollapseSelection();
        dragging = 1;
        drag_x_ = x;
    }
    UpdateCaret();
    document->InvalidateViews();
}

void LineView::OnMouseMove(int x, int) {
    if (!dragging) return;
    // Movements of up to half a character since the last accepted point are ignored, so an
    // unsteady click selects nothing.
    if (std::abs(x - drag_x_) <= char_width / 2) return;
    drag_x_ = x;
    selection_end = ColumnAt(GetLine(), x);
    if (host) host->Repaint(current_line);
}

void LineView::OnLButtonUp(int x, int y) {
    if (!dragging) return;
    // Takes in the final position before the text is cut; during the drag only selection_end
    // changes, not selected_text.
    OnMouseMove(x, y);
    dragging = 0;
    std::string line = GetLine();
    int len = int(line.size());
    int a = std::clamp(std::min(selection_anchor, selection_end), 0, len);
    int b = std::clamp(std::max(selection_anchor, selection_end), 0, len);
    selected_text = line.substr(size_t(a), size_t(b - a));
}

// Picks the menu by window kind, and by creation kind for views without a record. A result of 0
// shows no menu.
int LineView::ContextMenuId() const {
    const VntWindow *r = Record();
    if (!r) return creation_kind == 1 ? 9 : creation_kind == 2 ? 10 : 0;
    switch (r->kind) {
    case WT_Execution: return r->processor_kind == VntProc_Ossia ? 171 : 3;
    case WT_Source: return 130;
    case WT_Locals:
    case WT_Globals:
    case WT_Variable: return 4;
    case WT_Backtrace: return 14;
    case WT_Memory: return 15;
    case WT_CPURegs:
    case WT_CoProRegs:
    case WT_CoProRegs_Raw: return 7;
    case WT_FileNames: return 12;
    case WT_Functions: return 13;
    case WT_LLSyms: return env.frame && env.frame->sort_symbols_by_name ? 5 : 196;
    case WT_Breakpoints: return 6;
    case WT_Watchpoints: return 8;
    case WT_Disass: return 129;
    case WT_Expression: return 131;
    case WT_DebuggerInternals: return 132;
    case WT_Paths: return 11;
    case WT_OSARegs: return r->argument == 2 ? 156 : r->argument == 4 ? 195 : 145;
    default: return -6;  // the main menu's Window popup
    }
}

void LineView::OnRButtonDown(int x, int y) {
    if (Busy()) return;
    // A right click first selects the line as a left click does. That also starts a drag in the
    // right pane, so dragging is cleared before the menu and again after it.
    OnLButtonDown(x, y);
    dragging = 0;
    int menu = ContextMenuId();
    if (menu != 0 && host) host->ShowContextMenu(menu, x, y);
    CollapseSelection();
    RecordView().RemoveHighlight(kFoundLineKey);
    dragging = 0;
    document->InvalidateLineInViews(-1);
}

// Chooses the action for the record's kind. The actions work on the record view, so a double click
// in the left pane acts on the same line as one in the right.
void LineView::OnLButtonDblClk(int, int) {
    if (Busy() || !HasCurrentLine() || !Record()) return;
    VntWindow *r = Record();
    LineView &rv = RecordView();
    // The layer counts the window's lines, not the buffer's (a scrolled or
    // paged window's buffer starts further down).
    int line = rv.LayerLine();
    if (role == ViewRole::Left && (r->kind >= WT_Locals && r->kind <= WT_Variable) &&
        env.calls.update_variable_properties)
        env.calls.update_variable_properties();
    int result = 0;
    switch (r->kind) {
    case WT_Execution:
    case WT_Source:
    case WT_Breakpoints:
    case WT_Disass:
        result = env.calls.edit_breakpoint ? env.calls.edit_breakpoint(r, line, StatementRef().sub_line)
                                           : kNotImplemented;
        break;
    case WT_Locals:
    case WT_Globals:
    case WT_Variable:
    case WT_DebuggerInternals:
        // Windows with a quotation mark or "statistic" in their title ignore the double click
        // without a message.
        if (Contains(r->title, "\"") || Contains(r->title, "statistic")) return;
        // A value shown as "..." is opened in place of being edited.
        if (rv.GetLine() == "...") result = OpenOrCloseValue(r, line);
        else result = env.calls.edit_item ? env.calls.edit_item(rv) : kNotImplemented;
        break;
    case WT_Backtrace:
    case WT_FileNames:
    case WT_Functions:
    case WT_LLSyms:
        result = env.calls.display_source ? env.calls.display_source(r, line) : kNotImplemented;
        break;
    case WT_Memory:
    case WT_CPURegs:
    case WT_CoProRegs:
    case WT_CoProRegs_Raw: result = env.calls.edit_item ? env.calls.edit_item(rv) : kNotImplemented; break;
    case WT_OSARegs: result = env.calls.edit_ossia ? env.calls.edit_ossia(rv) : kNotImplemented; break;
    case WT_Watchpoints:
        result = env.calls.edit_watchpoint ? env.calls.edit_watchpoint(r, line, rv.caret_column + 1)
                                           : kNotImplemented;
        break;
    case WT_Expression: result = env.calls.edit_expression ? env.calls.edit_expression(rv) : kNotImplemented; break;
    default: break;
    }
    Report(result);
}

int LineView::OpenOrCloseValue(VntWindow *r, int32_t line) {
    if (!env.calls.expand) return kNotImplemented;
    // An open value closes again.
    int result = env.calls.expand(r, line, 2);
    if (result == WErrMess_AlreadyExpanded) result = env.calls.expand(r, line, 1);
    return result;
}

// Picks the help topic on the same lines as ContextMenuId picks the menu; kinds without a topic of
// their own get 1.
unsigned LineView::HelpContext() const {
    const VntWindow *r = Record();
    if (!r) return creation_kind == 1 ? 4 : creation_kind == 2 ? 13 : creation_kind == 3 ? 3 : 1;
    switch (r->kind) {
    case WT_Execution: return r->processor_kind == VntProc_Ossia ? 117 : 7;
    case WT_Source: return 16;
    case WT_Locals:
    case WT_Globals:
    case WT_Variable: return 10;
    case WT_Memory: return 12;
    case WT_CPURegs:
    case WT_CoProRegs:
    case WT_CoProRegs_Raw: return 14;
    case WT_FileNames: return 50;
    case WT_Functions: return 9;
    case WT_LLSyms: return 11;
    case WT_Breakpoints: return 2;
    case WT_Watchpoints: return 17;
    case WT_Disass: return 5;
    case WT_Expression: return 8;
    case WT_DebuggerInternals: return 6;
    case WT_Paths: return 15;
    case WT_OSARegs: return r->argument == 2 ? 104 : r->argument == 3 ? 116 : r->argument == 4 ? 120 : 119;
    default: return 1;
    }
}

void LineView::OnContextHelp() {
    if (env.app) env.app->ShowHelp(HelpContext(), HELP_CONTEXT);
}

void LineView::OnSetFocus() {
    has_focus = true;
    // Both panes share this flag. When the focus moves between them, OnKillFocus of the one must
    // run before this, or the flag would end up cleared.
    document->focus = 1;
    document->InvalidateLineInViews(-1);
    UpdateCaret();
}

void LineView::OnKillFocus() {
    has_focus = false;
    document->focus = 0;
    if (host && role != ViewRole::Left) host->PlaceCaret(false, 0, 0, line_height);
    document->InvalidateLineInViews(-1);
}

// Places the caret from the page-relative line and the tab-expanded column. It is shown only with
// caret_enabled set and the view focused; left panes have none.
void LineView::UpdateCaret() {
    if (!host || role == ViewRole::Left) return;
    int tab = env.app ? env.app->settings.tab_length : 8;
    std::string line = HasCurrentLine() ? GetLine() : std::string();
    int x = (caret_column == 0 || line.empty() ? 0 : ExpandedColumns(line, caret_column, tab) * char_width) - scroll_x;
    int y = current_line * line_height - scroll_y;
    host->PlaceCaret(caret_enabled && has_focus, x, y, line_height);
}

void LineView::OnNewFont(int cw, int lh) {
    SetFontMetrics(cw, lh);
    UpdateScrollSizes(holder.shows_source);
    if (host) host->Repaint(-1);
    // A smaller font makes room for more lines than may be held, so the lines are loaded again
    // after the new metrics are set.
    Refill();
}

// Keeps the list ordered by line and then column. An entry equal in both goes after those already
// there, and duplicates are not removed.
void LineView::AddHighlight(uint32_t key, int line, int column, uint32_t colour) {
    auto at = std::find_if(highlights.begin(), highlights.end(), [&](const Highlight &h) {
        return h.line > line || (h.line == line && h.column > column);
    });
    highlights.insert(at, Highlight{key, column, line, colour});
}

// Treats the key as a bit set and drops each highlight sharing at least one bit, whereas
// RemoveHighlight wants the exact key and drops the first match alone.
void LineView::DeleteHighlights(uint32_t bits) {
    std::erase_if(highlights, [bits](const Highlight &h) { return (h.key & bits) != 0; });
}

bool LineView::RemoveHighlight(uint32_t key, Highlight *out) {
    auto it = std::find_if(highlights.begin(), highlights.end(), [&](const Highlight &h) { return h.key == key; });
    if (it == highlights.end()) return false;
    if (out) *out = *it;
    highlights.erase(it);
    return true;
}

// Edits the text over the given page-relative line. An empty text is first filled from the chosen
// pane, or from the single view if there is no such pane. The result is false without a host or
// when the host's edit returns false.
bool LineView::InPlaceEdit(int line, bool from_right, std::string &text) {
    if (text.empty()) {
        LineView *pane = from_right ? document->right : document->left;
        if (!pane) pane = document->single;
        if (pane) text = pane->GetLine(line);
    }
    if (!host) return false;
    int y = line * line_height - RecordView().scroll_y;
    return host->EditInPlace(0, y, host->ClientWidth(), line_height, text);
}

void LineView::CopyTextToClipboard(const std::string &text) {
    if (env.ui) env.ui->SetClipboardText(text);
}

// Gives the selected text if there is one, else the held lines as name, tab, value and line end.
// Lines not loaded are not included, and without a left pane each line starts with the tab.
std::string LineView::CopyText() const {
    if (!selected_text.empty()) return selected_text;
    std::string out;
    const LineView *left = document->left;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (left && i < left->lines.size()) out += left->lines[i];
        out += '\t';
        out += lines[i];
        out += "\r\n";
    }
    return out;
}

void LineView::OnCopy() { CopyTextToClipboard(RecordView().CopyText()); }

// Limits deletion to the four list kinds. OnDeleteItem does not repeat this test of the kind, so
// the command should be enabled through here.
bool LineView::CanDeleteItem() const {
    const VntWindow *r = Record();
    if (Busy() || !r || !RecordView().HasCurrentLine()) return false;
    return r->kind == WT_Breakpoints || r->kind == WT_Watchpoints || r->kind == WT_Expression || r->kind == WT_Paths;
}

void LineView::OnDeleteItem() {
    if (Busy() || !RecordView().HasCurrentLine() || !Record()) return;
    VntWindow *r = Record();
    LineView &rv = RecordView();
    int line = rv.LayerLine();
    int result = 0;
    // Keeps handlers from using the record while lines are being removed. It is cleared before
    // Report, so a message box does not leave the application busy.
    if (env.app) env.app->busy = 1;
    if (r->kind == WT_Breakpoints) {
        result = env.calls.break_status ? env.calls.break_status(r, line, rv.caret_column + 1) : kNotImplemented;
        // The status result 8198 stops the deletion and is reported; other results, nonzero ones
        // included, go on to the clearing call, whose own result then counts.
        if (result != 8198 && result != kNotImplemented)
            result = env.calls.clear_break ? env.calls.clear_break(r, line) : kNotImplemented;
    } else if (r->kind == WT_Watchpoints) {
        result = env.calls.clear_watch ? env.calls.clear_watch(r, line) : kNotImplemented;
        // A removed watchpoint needs an explicit window update here; the other kinds are left to
        // their layer calls.
        if (result == 0 && env.calls.update_window) env.calls.update_window(r, 0, 0);
    } else {
        result = env.calls.delete_line ? env.calls.delete_line(r, line) : kNotImplemented;
    }
    if (env.app) env.app->busy = 0;
    Report(result);
}

namespace {

// The format record the Ossia register window takes, word by word.
struct OssiaFormatRecord {
    // The record travels as raw bytes through a character pointer, so the order and size of its
    // words are fixed. By default the three keep words leave all settings alone; a caller clears
    // the one for the setting it changes. With query set, the answers come back in the same
    // record.
    int32_t keep_width = 1, keep_radix = 1, keep_fraction = 1;
    int32_t width = 0, radix = 0, fraction_bits = 0;
    int32_t query = 0, read_only = 0;
};

}  // namespace

bool LineView::CanOssiaFormat(int id) const {
    const VntWindow *r = Record();
    if (Busy() || !r || r->kind != WT_OSARegs) return false;
    // Ids from ID_WINDOW_HALF_WORD on apply to the whole window and so need no current line.
    return id >= ID_WINDOW_HALF_WORD || RecordView().HasCurrentLine();
}

bool LineView::OssiaFormatChecked(int id) {
    VntWindow *r = Record();
    if (!r || r->kind != WT_OSARegs || !env.calls.display_format) return false;
    // The line ids and the window ids form two runs of six in the same order, so the remainder
    // serves both: 0 to 2 are widths and 3 to 5 are radixes. An id 10 past the first gives 4,
    // which is radix 1.
    const int which = (id - ID_LINE_HALF_WORD) % 6;
    const int line = id >= ID_WINDOW_HALF_WORD ? 0 : RecordView().LayerLine();
    OssiaFormatRecord f;
    f.query = 1;
    if (env.calls.display_format(r, line, reinterpret_cast<const char *>(&f)) != 0) return false;
    return which < 3 ? f.width == which : f.radix == which - 3;
}

void LineView::OnOssiaFormat(int id) {
    if (!CanOssiaFormat(id)) return;
    VntWindow *r = Record();
    const int which = (id - ID_LINE_HALF_WORD) % 6;
    const int line = id >= ID_WINDOW_HALF_WORD ? 0 : RecordView().LayerLine();
    OssiaFormatRecord f;
    if (which < 3) {
        f.keep_width = 0;
        f.width = which;
    } else if (which < 5) {
        f.keep_radix = 0;
        f.radix = which - 3;
    } else {
        f.keep_radix = 0;
        f.radix = 2;
        OssiaFormatRecord now;
        now.query = 1;
        // Reads the present fraction bits as the starting value for the question. If the query
        // leaves the record alone, 0 is offered.
        if (env.calls.display_format) env.calls.display_format(r, line, reinterpret_cast<const char *>(&now));
        int bits = now.fraction_bits;
        if (!env.calls.q_notation) return Report(kNotImplemented);
        // A false answer ends the command with the format unchanged.
        if (!env.calls.q_notation(bits)) return;
        f.keep_fraction = 0;
        f.fraction_bits = bits;
    }
    int result = env.calls.display_format ? env.calls.display_format(r, line, reinterpret_cast<const char *>(&f))
                                          : kNotImplemented;
    // A kept fraction is answered with its keep word, which is no error.
    if (f.keep_fraction != 0 && result == f.keep_fraction) result = 0;
    if (result == 0 && env.calls.update_window) env.calls.update_window(r, 0, 0);
    Report(result);
}

bool LineView::CanIndirect() const {
    const VntWindow *r = Record();
    if (Busy() || !r || !RecordView().HasCurrentLine()) return false;
    int k = r->kind;
    // The kinds are written as plain numbers here, so a change to the order of the WT_ enumeration
    // must be carried over by hand.
    return (k >= 3 && k <= 5) || (k >= 7 && k <= 10) || k == 13 || k == 17 || k == 18 || k == 20;
}

void LineView::OnIndirect() {
    if (Busy() || !RecordView().HasCurrentLine() || !Record()) return;
    int line = RecordView().LayerLine();
    Report(env.calls.indirect ? env.calls.indirect(Record(), line) : kNotImplemented);
}

std::string LineView::FrameTitle() { return frame ? frame->window_text : std::string(); }

void LineView::SetFrameTitle(const std::string &title) {
    if (frame) frame->SetFixedTitle(title);
}

void LineView::CloseFrame() {
    if (frame && frame->window.destroy) frame->window.destroy();
}

void LineView::VisibleLines(int &first, int &count) {
    first = RecordView().scroll_y / line_height;
    // One more than VisibleLineCount, to cover lines cut off at both the top and the bottom.
    count = VisibleLineCount() + 1;
}

int LineView::Fill(int first, int count) {
    // The holder may change the count through its reference; the copy keeps that from the caller.
    // The views' lines are not reloaded here.
    int32_t n = count;
    return Holder().Fill(first, n);
}

void LineView::Repaint() { document->InvalidateViews(); }

void LineView::SetPageFromLine(int line) { Holder().SetPageFromLine(line); }

}  // namespace zel::ruk
