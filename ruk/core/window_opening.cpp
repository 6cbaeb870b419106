/*
 * Opens the debugger's child windows and carries out the commands that ask for them. A command
 * picks a kind and title; an open window with that title is usually brought forward, otherwise the
 * port creates a view, the front end attaches a layer record to its holder, and the lines are
 * fetched, loaded and laid out in that order. The app.busy flag guards these steps against
 * re-entry and is lowered around some of them, so each exit must leave it clear. The port's
 * functions may be unset and are tested before use.
 */
#include "ruk/core/window_opening.h"

#include <algorithm>
#include <cstdio>

#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/point_dialogs.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_value_kinds.h"

namespace zel::ruk {

namespace {

// Both the number of lines fetched for a register window and the number its default height is
// computed from.
constexpr int kRegisterLines = 23;
constexpr int kShowNormal = gui::WindowPlacement::SW_SHOWNORMAL;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The wait cursor for the time of an opening, when asked for.
class WaitCursor {
  public:
    // Tied to scope, so each early return of an opening restores the cursor.
    WaitCursor(gui::UiServices &ui, bool on) : ui_(ui), on_(on) {
        if (on_) ui_.SetWaitCursor(true);
    }
    ~WaitCursor() {
        if (on_) ui_.SetWaitCursor(false);
    }
    // A copy would switch the cursor off a second time when destroyed.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

  private:
    gui::UiServices &ui_;
    bool on_;
};

// The longest line in characters, tabs expanded.
int LongestLine(const std::vector<std::string> &lines) {
    // Tabs count up to the next multiple of 8 columns. An empty list gives 0, which is why the
    // sizing code adds its own minimum.
    int n = 0;
    for (const std::string &l : lines) n = std::max(n, ExpandedColumns(l, int(l.size()), 8));
    return n;
}

// Finds the left pane's lines through the frame, or else through the document. The empty list is
// static so that the returned reference stays valid when there is no left pane.
const std::vector<std::string> &NameLines(LineView &view) {
    static const std::vector<std::string> none;
    if (view.frame && view.frame->left()) return view.frame->left()->lines;
    if (view.document && view.document->left) return view.document->left->lines;
    return none;
}

}  // namespace

WindowOpening::WindowOpening(CMainFrame &frame) : frame_(frame) { AddCommands(); }

std::pair<int, int> WindowOpening::ClientSize() const {
    CVantorApp &app = frame_.app;
    // Stands in with 800 by 600 when nothing supplies the main window's size.
    return app.seams.main_client_size ? app.seams.main_client_size() : std::pair<int, int>{800, 600};
}

// Borrows the line height of the execution view, because the window being planned does not exist
// yet. A height of 1 or less is treated as not yet measured and gives 16.
int WindowOpening::UnitLineHeight() const {
    auto *v = dynamic_cast<LineView *>(frame_.app.execution_view);
    return v && v->line_height > 1 ? v->line_height : 16;
}

FrameOverhead WindowOpening::Overhead() const {
    gui::TextMetrics &m = frame_.app.ui.Metrics();
    using F = gui::TextMetrics::Frame;
    FrameOverhead o;
    o.sizing = m.FrameMetric(F::SizingFrame);
    o.caption = m.FrameMetric(F::Caption);
    o.hscroll = m.FrameMetric(F::HScrollBar);
    o.vscroll = m.FrameMetric(F::VScrollBar);
    return o;
}

Rect WindowOpening::DefaultRect(int w, int h) { return Rect{0, 0, w / 3, h / 3}; }

// Places each new window one caption and border further down and right, starting again at the
// corner when it would leave the client area. In 800 by 600 with a step of 24, the default window
// is 266 by 200: offset 384 still fits, and 408 returns to 0 because 408 + 200 exceeds 600.
Rect WindowOpening::CascadeRect(int w, int h) {
    const Rect r = DefaultRect(w, h);
    const FrameOverhead o = Overhead();
    // At least 1, so that successive windows move even if the metrics are zero.
    const int step = std::max(1, o.caption + o.sizing);
    int offset = step * cascade_;
    // Offset 0 is accepted without a test, since there is no better place for a window larger than
    // the client area.
    if (offset > 0 && (offset + r.right > w || offset + r.bottom > h)) {
        cascade_ = 0;
        offset = 0;
    }
    ++cascade_;
    return Rect{r.left + offset, r.top + offset, r.right + offset, r.bottom + offset};
}

// Takes the right third of the client area. A width of 900 gives 600 to 900; with less_bars, a
// border of 4 and a scroll bar of 16, the right edge is 880 and the left 587.
Rect WindowOpening::RegisterRect(int client_width, bool less_bars) const {
    FrameOverhead o = Overhead();
    Rect r;
    r.right = less_bars ? client_width - o.sizing - o.vscroll : client_width;
    r.left = r.right - r.right / 3;
    r.top = 0;
    // With lines of 16, a border of 4 and a caption of 20 this is 368 + 48 = 416. The client
    // height is not consulted.
    r.bottom = UnitLineHeight() * kRegisterLines + 2 * (o.sizing + o.caption);
    return r;
}

// Only the first 80 characters of the window's text are compared, so a title must be no longer
// than that to be found.
CMDIHelpWnd *WindowOpening::FindChildWindow(const std::string &title) const {
    if (!port.children) return nullptr;
    for (CMDIHelpWnd *f : port.children())
        if (f && f->window_text.substr(0, 80) == title) return f;
    return nullptr;
}

// Null tells the caller that no such window is open and one has to be created.
CMDIHelpWnd *WindowOpening::ActivateChildWindow(const std::string &title) {
    CMDIHelpWnd *f = FindChildWindow(title);
    if (f && port.activate) port.activate(*f);
    return f;
}

// A text starting with "%" succeeds without touching address, so callers must give it a value
// beforehand. A failure has already been reported when false is returned.
bool WindowOpening::ParseAddress(const std::string &text, uint32_t &address) {
    if (!text.empty() && text[0] == '%') return true;
    // The layer takes a writable buffer, so it gets a copy and the caller's text is kept.
    std::string copy = text;
    int code = 0;
    GuardedCall(frame_.app.ui, "Vnt_EvaluateAddress", __FILE__, __LINE__,
                [&] { code = Vnt_EvaluateAddress(copy.data(), &address); });
    if (code != 0) {
        frame_.app.front_end.ReportWindowLayerError(code, "Debugger Error");
        return false;
    }
    return true;
}

void WindowOpening::SetNameColumn(CMDIHelpWnd &frame, LineView &view, const WindowSettings &row) {
    if (!frame.two_panes() || !port.layout_columns) return;
    // A positive saved width wins. Otherwise the longest name gets one spare character: 12
    // characters at 8 pixels give 104, and a frame of 300 leaves 196 for the other pane.
    int width = row.extra > 0 ? row.extra : (LongestLine(NameLines(view)) + 1) * view.char_width;
    port.layout_columns(frame, width, std::max(1, frame.frame_width - width));
}

// Returns 1 when a window was opened or brought forward, and also when the call was turned away
// because the application is busy. Returns 0 when creation, attachment or the first fill failed. A
// caller that needs the window itself must look it up by title.
int WindowOpening::OpenDebugWindow(int kind, const std::string &title, bool two_pane, int32_t argument,
                                   VntContent *content) {
    CVantorApp &app = frame_.app;
    if (app.busy) return 1;
    app.busy = 1;
    auto doc = std::make_unique<CStaticDoc>();
    // A kind without a settings row gets this empty one, which means no saved placement, name
    // width or display format.
    static const WindowSettings none;
    const WindowSettings &row = kind >= 0 && kind < int(app.settings.kinds.size()) ? app.settings.kinds[size_t(kind)]
                                                                                    : none;
    // Memory and disassembly windows and statistics open anew each time.
    if (kind != WT_Memory && kind != WT_Disass && title.find("statistic") == std::string::npos) {
        if (CMDIHelpWnd *open = ActivateChildWindow(title)) {
            // Lowered before the source window is moved to its line, and so already clear for the
            // return below.
            app.busy = 0;
            if (kind == WT_Source && content)
                if (LineView *v = open->GetContentView()) {
                    int32_t line = 0;
                    GuardedCall(app.ui, "Vnt_SourceObjectLine", __FILE__, __LINE__,
                                [&] { line = Vnt_SourceObjectLine(content); });
                    // The layer's line counts from 1. When GoToLine answers 0 the lines are
                    // fetched anew.
                    if (v->GoToLine(line - 1) == 0) v->Refill();
                }
            return 1;
        }
    }
    WaitCursor wait(app.ui, app.settings.connection != 0);
    // A nonzero length marks a placement that was really saved. Only windows without one advance
    // the cascade.
    const bool saved = row.placement.length != 0;
    auto [cw, ch] = ClientSize();
    Rect r = saved ? row.placement.normal : CascadeRect(cw, ch);
    // A saved show value of 0 is replaced by the normal one.
    int show = saved && row.placement.show != 0 ? row.placement.show : kShowNormal;
    int mode = kind == WT_Memory ? 2 : kind == WT_Disass ? 3 : 0;
    // Ownership of the document passes to the creator here; on the reuse path above it is simply
    // destroyed.
    LineView *view = port.create ? port.create(two_pane, title, r, std::move(doc), 1, mode, show) : nullptr;
    if (!view) {
        app.busy = 0;
        app.ui.MessageBox("WFE_OpenWindow couldn't create the window", "Open Window Failed",
                          gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return 0;
    }
    WindowHolder &holder = view->holder;
    // Attaches a layer record to the view's holder. The record may be read only after this has
    // succeeded, and on failure the view just created is closed again.
    int code = app.front_end.NewDebugWindow(holder, WindowType(kind), argument, title, 2, content);
    if (code != 0) {
        app.front_end.ReportWindowLayerError(code, "Debugger Error");
        if (port.close) port.close(*view);
        app.busy = 0;
        return 0;
    }
    VntWindow *record = holder.record;
    // A source window's lines are the file's, counted from 1.
    if (kind == WT_Source) holder.shows_source = true;
    // The first line to show.
    int first = -1;
    if (kind == WT_Source) {
        // The record's own title, when it has one, replaces the title the window was created with.
        if (!record->title.empty()) view->SetFrameTitle(record->title);
        if (content) {
            GuardedCall(app.ui, "Vnt_SourceObjectLine", __FILE__, __LINE__,
                        [&] { first = Vnt_SourceObjectLine(content) - 1; });
        }
    } else if (kind == WT_Memory) {
        first = int(uint32_t(argument) / 4);
    } else if (kind == WT_Disass) {
        if (content) {
            // With content given, the position comes from the record, whose first filled line
            // counts from 1. Without it, the address in argument is converted below.
            first = record->first_filled - 1;
        } else {
            int32_t line = 0;
            int c = 0;
            GuardedCall(app.ui, "Vnt_AsmAddrToLine", __FILE__, __LINE__,
                        [&] { c = Vnt_AsmAddrToLine(record, uint32_t(argument), &line); });
            // On an error first stays -1, and the window shows the lines from its top.
            if (c == 0) first = line - 1;
        }
    }
    // Asks for no more lines than the view can show or the record has.
    int32_t count = std::min(view->VisibleLineCount(), holder.TotalLines());
    // Lowered for the fill, which also leaves it clear if the fill fails and the function returns.
    app.busy = 0;
    if (holder.Fill(0, count) != 0) return 0;
    app.busy = 1;
    // Has to follow the fill and come before any sizing, because the sizes are measured from the
    // loaded lines.
    view->LoadLines();
    view->disassembly_mode = kind == WT_Disass ? 1 : 0;
    CMDIHelpWnd *frame = view->frame;
    bool maximised = frame && frame->window.maximised && frame->window.maximised();
    // Only a window with neither a saved placement nor a maximised frame is fitted to its text.
    // The others keep their frame and have just the name column set.
    if (!saved && !maximised) {
        app.busy = 0;
        if (two_pane) AutoSizeTwoPane(*view, r);
        else AutoSizeSingle(*view, r);
        app.busy = 1;
    } else if (frame) {
        SetNameColumn(*frame, *view, row);
    }
    // The saved format is applied to the whole window. A refusal is reported, but the window stays
    // open and the result is still 1.
    if (kind != WT_Variable && !row.text.empty()) {
        int c = 0;
        GuardedCall(app.ui, "Vnt_DisplayFormat", __FILE__, __LINE__,
                    [&] { c = Vnt_DisplayFormat(record, 0, row.text.c_str()); });
        if (c != 0) app.front_end.ReportWindowLayerError(c, "Debugger Error");
    }
    app.busy = 0;
    if (first >= 0) {
        // A line on another page scrolls nowhere: the lines are fetched anew.
        view->GoToLine(first);
        view->Refill();
    } else {
        view->UpdateScrollSizes(view->tabbed != 0);
        view->Repaint();
    }
    app.front_end.MarkLines(record);
    return 1;
}

// Unlike SetNameColumn this ignores a saved width and fits the names as they are now.
void WindowOpening::FitNameColumn(LineView &view) {
    CMDIHelpWnd *frame = view.frame;
    if (!frame || !frame->two_panes() || !port.layout_columns) return;
    const int width = (LongestLine(NameLines(view)) + 1) * std::max(1, view.char_width);
    port.layout_columns(*frame, width, std::max(1, frame->frame_width - width));
}

// Fits the frame to both columns. It needs loaded lines, and leaves the frame alone when there are
// none.
void WindowOpening::AutoSizeTwoPane(LineView &view, Rect r) {
    CMDIHelpWnd *frame = view.frame;
    const VntWindow *record = view.Record();
    if (!frame || !record || view.lines.empty()) return;
    FrameOverhead o = Overhead();
    const int overhead = o.Total();
    auto [cw, ch] = ClientSize();
    const int c = std::max(1, view.char_width);
    // Each column is at least 5 characters wide, so a window with short or blank lines remains
    // usable.
    int names = std::max(5, LongestLine(NameLines(view))) * c;
    int values = std::max(5, LongestLine(view.lines)) * c;
    const int title = int(frame->window_text.size()) * c;
    // The value column grows until the title fits: names of 80 and values of 40 under a title of
    // 200 make the values 121. Source windows are exempt.
    if (record->kind != WT_Source && names + values < title) values = title - names + 1;
    int height = std::min(overhead + view.line_height * int(view.lines.size()), ch);
    int width = r.right - r.left;
    // Columns too wide for the client area leave the width of r and the pane split unchanged; the
    // height is still adjusted.
    if (names + values + overhead < cw) {
        width = names + values + 2 * overhead;
        if (port.layout_columns) port.layout_columns(*frame, names + o.sizing, values);
    }
    if (port.place) port.place(*frame, Rect{r.left, r.top, r.left + width, r.top + height});
    // Comes after placing, so that the scroll ranges are worked out for the new size.
    view.UpdateScrollSizes(view.tabbed != 0);
}

// The same fitting for one pane, where the title too can set the width.
void WindowOpening::AutoSizeSingle(LineView &view, Rect r) {
    CMDIHelpWnd *frame = view.frame;
    if (!frame || view.lines.empty()) return;
    const int overhead = Overhead().Total();
    auto [cw, ch] = ClientSize();
    const int c = std::max(1, view.char_width);
    int width = std::max(5, LongestLine(view.lines)) * c;
    const int title = int(frame->window_text.size()) * c;
    if (width < title) width = title + 1;
    const int lines = view.line_height * int(view.lines.size());
    // Ten lines of 16 with an overhead of 40 give 160 + 80 = 240. Text that does not fit gets the
    // full client height.
    int height = overhead + lines < ch ? lines + 2 * overhead : ch;
    int frame_width = overhead + width < cw ? width + 2 * overhead : r.right - r.left;
    if (port.place) port.place(*frame, Rect{r.left, r.top, r.left + frame_width, r.top + height});
    view.UpdateScrollSizes(view.tabbed != 0);
}

// The mode is both the index of the saved bank settings and the argument handed to the layer. An
// empty name gives the title "Registers", and "Fiq" gives "Fiq Registers".
void WindowOpening::OpenRegistersWindow(const std::string &mode_name, int mode) {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    app.busy = 1;
    const std::string title = mode_name.empty() ? "Registers" : mode_name + " Registers";
    if (ActivateChildWindow(title)) {
        app.busy = 0;
        return;
    }
    static const WindowSettings none;
    const WindowSettings &row = mode >= 0 && mode < int(app.settings.banks.size()) ? app.settings.banks[size_t(mode)]
                                                                                    : none;
    const int cw = ClientSize().first;
    // A saved placement is taken as it is. The default leaves room at the right for the main
    // window's border and scroll bar.
    Rect r = row.placement.length != 0 ? row.placement.normal : RegisterRect(cw, true);
    LineView *view =
        port.create ? port.create(true, title, r, std::make_unique<CStaticDoc>(), 1, 0, kShowNormal) : nullptr;
    if (!view) {
        app.busy = 0;
        return;
    }
    int code = app.front_end.NewDebugWindow(view->holder, WT_CPURegs, mode, title, 2, nullptr);
    if (code != 0) {
        app.front_end.ReportWindowLayerError(code, "Debugger Error");
        if (port.close) port.close(*view);
        app.busy = 0;
        return;
    }
    // As in OpenDebugWindow, the flag is down during the fill and raised again while the lines are
    // loaded.
    app.busy = 0;
    int32_t count = kRegisterLines;
    code = view->holder.Fill(0, count);
    app.busy = 1;
    // After a failed fill the window stays open, but no lines are loaded into it.
    if (code != 0) {
        app.front_end.ReportWindowLayerError(code, "Debugger Error");
    } else {
        view->LoadLines();
        if (view->frame) SetNameColumn(*view->frame, *view, row);
        view->disassembly_mode = 0;
    }
    app.busy = 0;
}

// Follows OpenRegistersWindow with a register group in place of a mode. The default rectangle here
// reaches the right edge of the client area.
void WindowOpening::OpenOssiaRegsWindow(const std::string &name, int group) {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    app.busy = 1;
    const std::string title = "Ossia - " + name;
    if (ActivateChildWindow(title)) {
        app.busy = 0;
        return;
    }
    static const WindowSettings none;
    const WindowSettings &row =
        group >= 0 && group < int(app.settings.ossia_groups.size()) ? app.settings.ossia_groups[size_t(group)] : none;
    const int cw = ClientSize().first;
    Rect r = row.placement.length != 0 ? row.placement.normal : RegisterRect(cw, false);
    LineView *view =
        port.create ? port.create(true, title, r, std::make_unique<CStaticDoc>(), 1, 0, kShowNormal) : nullptr;
    if (!view) {
        app.busy = 0;
        return;
    }
    int code = app.front_end.NewDebugWindow(view->holder, WT_OSARegs, group, title, 2, nullptr);
    if (code != 0) {
        app.front_end.ReportWindowLayerError(code, "Debugger Error");
        if (port.close) port.close(*view);
        app.busy = 0;
        return;
    }
    app.busy = 0;
    int32_t count = kRegisterLines;
    code = view->holder.Fill(0, count);
    app.busy = 1;
    if (code != 0) app.front_end.ReportWindowLayerError(code, "Debugger Error");
    // Done even after a failed fill, once the error has been reported.
    view->LoadLines();
    if (view->frame) SetNameColumn(*view->frame, *view, row);
    view->disassembly_mode = 0;
    app.busy = 0;
}

// The title is taken by value because an empty one is replaced by a name made from the number. No
// settings are read here, so the window takes the default register rectangle each time.
void WindowOpening::OpenCoProRegsWindow(int kind, int number, std::string title) {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    app.busy = 1;
    WaitCursor wait(app.ui, true);
    if (title.empty()) title = "Co-processor " + std::to_string(number);
    if (ActivateChildWindow(title)) {
        app.busy = 0;
        return;
    }
    const int cw = ClientSize().first;
    Rect r = RegisterRect(cw, false);
    LineView *view =
        port.create ? port.create(true, title, r, std::make_unique<CStaticDoc>(), 1, 0, kShowNormal) : nullptr;
    if (!view) {
        app.busy = 0;
        return;
    }
    int code = app.front_end.NewDebugWindow(view->holder, WindowType(kind), number, title, 2, nullptr);
    if (code == 0) {
        int32_t count = kRegisterLines;
        VntWindow *record = view->holder.record;
        // Calls the layer directly instead of the holder's Fill, so the busy flag stays up
        // throughout.
        GuardedCall(app.ui, "Vnt_FillBuffers", __FILE__, __LINE__,
                    [&] { code = Vnt_FillBuffers(record, 0, &count); });
        if (code == 0) {
            view->LoadLines();
            view->disassembly_mode = 0;
        }
    }
    // Covers a failed attachment as well as a failed fill; either way the window is closed, and
    // the view must not be used afterwards.
    if (code != 0) {
        app.front_end.ReportWindowLayerError(code, "Debugger Error");
        if (port.close) port.close(*view);
    }
    app.busy = 0;
}

// --- commands ------------------------------------------------------------------------

bool WindowOpening::AskInput(const std::string &caption, const std::string &prompt, std::string &text) {
    // On entry text holds the suggestion shown to the user, and on true it holds the answer.
    if (!port.ask_input) {
        frame_.app.ui.MessageBox("The input dialog is not implemented.", "Debugger Error",
                                 gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return false;
    }
    return port.ask_input(caption, prompt, text);
}

void WindowOpening::OpenMemory() {
    std::string text = "0x8000";
    if (!AskInput("Memory Address", "Enter address for memory view:", text)) return;
    // Starts at 0 because a text beginning with "%" passes the parser without setting an address.
    uint32_t address = 0;
    if (!ParseAddress(text, address)) return;
    // The address travels as a signed argument and is turned back into an unsigned one where it is
    // used.
    OpenDebugWindow(WT_Memory, "Memory Window: " + Hex(address), true, int32_t(address), nullptr);
}

void WindowOpening::AskDisassemblyAddress(int processor) {
    // The processor number chooses only the prefix of the prompt and title, and is clamped to the
    // three available entries.
    const std::string prefix = kProcessorTitlePrefixes[std::clamp(processor, 0, 2)];
    std::string text = "0x8000";
    if (!AskInput(prefix + "Disassembly Address", "Enter address for disassembly view:", text)) return;
    uint32_t address = 0;
    if (!ParseAddress(text, address)) return;
    OpenDebugWindow(WT_Disass, prefix + "Disassembly: " + Hex(address), true, int32_t(address), nullptr);
}

void WindowOpening::OpenExpression() {
    CVantorApp &app = frame_.app;
    CMDIHelpWnd *active = frame_.active_window ? frame_.active_window() : nullptr;
    if (app.busy || !active) return;
    std::string text;
    if (LineView *v = active->GetContentView(); v && v->role == ViewRole::Right) {
        // The text selected in a right-hand pane becomes the suggestion, with blanks and tabs
        // trimmed from both ends. A selection of nothing but blanks becomes empty.
        text = v->selected_text;
        size_t a = text.find_first_not_of(" \t");
        size_t b = text.find_last_not_of(" \t");
        text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    }
    if (!AskInput("View Expression", "Enter expression to view:", text)) return;
    if (OpenDebugWindow(WT_Expression, "Expression", true, 0, nullptr) != 1) return;
    // Looked up by title because the opening returns only a status. If the window was already
    // open, the expression is added to its existing list.
    CMDIHelpWnd *now = FindChildWindow("Expression");
    LineView *v = now ? now->GetContentView() : nullptr;
    VntWindow *record = v ? v->Record() : nullptr;
    if (!record) return;
    int code = 0;
    GuardedCall(app.ui, "Vnt_AddToDisplayList", __FILE__, __LINE__,
                [&] { code = Vnt_AddToDisplayList(record, text.c_str(), text.size()); });
    if (code != 0) app.front_end.ReportWindowLayerError(code, "Debugger Error");
}

void WindowOpening::EditExpression() {
    CVantorApp &app = frame_.app;
    CMDIHelpWnd *active = frame_.active_window ? frame_.active_window() : nullptr;
    LineView *view = active ? active->GetContentView() : nullptr;
    if (app.busy || !view) return;
    // Line positions, the editor and the layer record are all taken from this view, which need not
    // be the active one.
    LineView &rv = view->RecordView();
    // The held lines start at the last fill; the editor's place and the
    // layer's line count from the list's top.
    int index = rv.CurrentLineIndex();
    std::string text;
    if (index >= 0 && active->left() && size_t(index) < active->left()->lines.size())
        text = active->left()->lines[size_t(index)];
    // Converts an index among the held lines to one in the whole list: index 3 with a first filled
    // index of 20 edits at 23. With no current line, -1 is raised to 0 first. A false answer
    // leaves the list unchanged.
    if (!rv.InPlaceEdit(std::max(index, 0) + rv.Holder().FirstFilledIndex(), false, text)) return;
    VntWindow *record = rv.Record();
    if (!record) return;
    int code = 0;
    // An existing line is replaced by deleting it and adding the new text. If the delete fails
    // nothing is added, so the old and new expressions do not both end up in the list.
    if (rv.HasCurrentLine()) {
        const int32_t line = rv.LayerLine();
        GuardedCall(app.ui, "Vnt_DeleteLine", __FILE__, __LINE__, [&] { code = Vnt_DeleteLine(record, line); });
        if (code != 0) {
            app.front_end.ReportWindowLayerError(code, "Debugger Error");
            return;
        }
    }
    GuardedCall(app.ui, "Vnt_AddToDisplayList", __FILE__, __LINE__,
                [&] { code = Vnt_AddToDisplayList(record, text.c_str(), text.size()); });
    if (code != 0) app.front_end.ReportWindowLayerError(code, "Debugger Error");
}

void WindowOpening::OpenCoprocessor() {
    CCoProRegsDlg dlg(frame_.app.ui);
    dlg.number = "0";
    dlg.raw = 1;
    if (frame_.app.ui.RunDialog(dlg) != gui::IDOK) return;
    // Text that does not begin with a number gives 0.
    int number = int(std::strtol(dlg.number.c_str(), nullptr, 10));
    if (dlg.raw) OpenCoProRegsWindow(WT_CoProRegs_Raw, number, "Raw Co-processor " + std::to_string(number));
    else OpenCoProRegsWindow(WT_CoProRegs, number, "Co-processor " + std::to_string(number));
}

void WindowOpening::AddCommands() {
    struct Plain {
        int id, kind;
        const char *title;
        bool two_pane;
    };
    // Windows that need nothing but a kind, a title and a pane count. The title is also the key by
    // which an open window is found again, so titles must differ from each other.
    static const Plain kPlain[] = {
        {ID_LOCAL, WT_Locals, "Locals", true},
        {ID_GLOBAL, WT_Globals, "Globals", true},
        {ID_BACKTRACE, WT_Backtrace, "Backtrace", false},
        {ID_BREAKPOINTS, WT_Breakpoints, "Breakpoints", true},
        {ID_WATCHPOINTS, WT_Watchpoints, "Watchpoints", false},
        {ID_SOURCE_FILES, WT_FileNames, "Source Files", false},
        {ID_FUNCTION_NAMES, WT_Functions, "Function Names", false},
        {ID_LOW_LEVEL_SYMBOLS, WT_LLSyms, "Low Level Symbols", true},
        {ID_DEBUGGER_INTERNALS, WT_DebuggerInternals, "Debugger Internals", true},
        {ID_SEARCH_PATHS, WT_Paths, "Search Paths", false},
    };
    auto &h = frame_.handlers;
    // The handlers copy the entry, so they do not depend on the loop variable after the loop ends.
    for (const Plain &p : kPlain)
        h[p.id] = [this, p](int) { OpenDebugWindow(p.kind, p.title, p.two_pane, 0, nullptr); };
    h[ID_MEMORY] = [this](int) { OpenMemory(); };
    h[ID_DISASSEMBLY] = [this](int) { AskDisassemblyAddress(0); };
    h[ID_OSSIA_DISASSEMBLY] = [this](int) { AskDisassemblyAddress(1); };
    h[ID_EXPRESSION] = [this](int) { OpenExpression(); };
    h[ID_EDIT_EXPRESSION] = [this](int) { EditExpression(); };
    struct Bank {
        int id;
        const char *name;
        int mode;
    };
    // The last value is passed on as the mode, and so must match the order of the saved bank
    // settings. The current mode has an empty name and therefore the title "Registers".
    static const Bank kBanks[] = {{ID_CURRENT_MODE, "", 6},   {ID_USER_MODE, "User", 0}, {ID_FIQ_MODE, "Fiq", 1},
                                  {ID_IRQ_MODE, "Irq", 2},    {ID_SVC_MODE, "Svc", 3},   {ID_ABORT_MODE, "Abort", 4},
                                  {ID_UNDEF_MODE, "Undef", 5}};
    for (const Bank &b : kBanks) h[b.id] = [this, b](int) { OpenRegistersWindow(b.name, b.mode); };
    struct Group {
        int id;
        const char *title;
        int group;
    };
    // The group number indexes the saved group settings as well, and starts at 1 here.
    static const Group kGroups[] = {{ID_GENERAL_REGISTERS, "Registers", 1},
                                    {ID_REORDER_BUFFER, "Reorder Buffer", 2},
                                    {ID_OUTPUT_FIFO, "Output FIFO", 3},
                                    {ID_SPECIAL_REGISTERS, "Special Registers", 4}};
    for (const Group &g : kGroups) h[g.id] = [this, g](int) { OpenOssiaRegsWindow(g.title, g.group); };
    // Opens co-processor 1 with a fixed title, so it is a separate window from the "Co-processor
    // 1" the dialog would open.
    h[ID_FP] = [this](int) { OpenCoProRegsWindow(WT_CoProRegs, 1, "FP Registers"); };
    h[ID_COPROCESSOR] = [this](int) { OpenCoprocessor(); };
}

}  // namespace zel::ruk
