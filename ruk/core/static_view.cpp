/*
 * Keeps terminal output as a list of lines whose last element is the still open line, and runs a
 * typed command line on top of it. PrintText and PutChar rebuild the open line's whole text and
 * hand it to AppendOutput, which cuts it into pieces for WriteLinePart to store. OnChar edits
 * input_line and redraws it along the same path. ReadChar pumps events in a nested loop, which
 * OnChar ends by delivering a character.
 */
#include "ruk/core/static_view.h"

#include <algorithm>
#include <cstring>

#include "gui/core/ui_services.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/host.h"
#include "ruk/core/main_frame.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

namespace {

// Shared by the views, so that each one takes a number no earlier view had.
int next_timer_id = 1;

// sizeof counts the closing zero, hence the minus 1: "Debug: " gives 7.
constexpr size_t kPromptLength = sizeof kCommandPrompt - 1;

}  // namespace

CStaticView::CStaticView(LineViewEnv &env, CStaticDoc &doc) : LineView(env, doc, ViewRole::Single), timer_id(next_timer_id++) {
    column_selection = 1;
    lines.assign(1, std::string());
    line_count = 1;
}

CStaticView *StaticViewOf(LineViewPort *port) { return dynamic_cast<CStaticView *>(port); }

void CStaticView::OnInitialUpdate() {
    LineView::OnInitialUpdate();
    // The three terminal kinds start with the size of one empty line and without the column
    // selection that the constructor turned on.
    if (creation_kind >= kConsoleKind && creation_kind <= kCommandKind) {
        text_width = char_width;
        text_height = line_height;
        line_cursor = 0;
        column_selection = 0;
        SetTerminalScrollSizes();
    }
}

int CStaticView::StopRequested() const { return env.frame ? env.frame->stop_requested : 0; }

void CStaticView::SetTerminalScrollSizes() {
    content_width = std::max(text_width, char_width);
    content_height = line_count * line_height;
    // The request to go to the bottom holds for one call; later recalculations keep the user's
    // scroll position.
    SetScrollY(scroll_to_bottom_ ? content_height : scroll_y);
    SetScrollX(scroll_x);
    scroll_to_bottom_ = false;
    if (host) host->ScrollChanged();
}

// --- output ------------------------------------------------------------------------

void CStaticView::WriteLinePart(const char *text, bool new_line, size_t count) {
    repaint_pending = 1;
    std::string kept;
    const size_t n = std::min<size_t>(count, kMaxLineLength);
    // A zero byte ends the piece early. The newline that PrintText leaves in its text is dropped
    // by this filter; the line break itself comes from new_line.
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 32 && c <= 127) || c == '\t') kept += char(c);
    }
    if (lines.empty()) lines.emplace_back();
    // The open line is replaced, not extended, so callers must pass its entire text: with "ab"
    // open, printing "c\n" arrives here as "abc\n" and stores "abc".
    lines.back() = std::move(kept);
    line_count = int(lines.size());
    InvalidateLine(line_count - 1);
    if (!new_line) return;
    const int tab = env.app ? env.app->settings.tab_length : 8;
    const std::string &done = lines.back();
    text_width = std::max(text_width, ExpandedColumns(done, int(done.size()), tab) * char_width);
    lines.emplace_back();
    text_height += line_height;
    if (int(lines.size()) > kMaxOutputLines || text_height > kMaxTextHeight) {
        lines.erase(lines.begin(), lines.begin() + std::min<size_t>(kDroppedLines, lines.size() - 1));
        text_height -= kDroppedLines * line_height;
    }
    line_count = int(lines.size());
    scroll_to_bottom_ = true;
    SetTerminalScrollSizes();
}

void CStaticView::AppendOutput(const char *text, size_t count, bool new_line) {
    // Each full piece becomes a finished line, and only the rest follows new_line: 600 characters
    // give lines of 256, 256 and 88.
    while (count >= size_t(kMaxLineLength)) {
        WriteLinePart(text, true, kMaxLineLength);
        text += kMaxLineLength;
        count -= kMaxLineLength;
    }
    WriteLinePart(text, new_line, count);
}

void CStaticView::PrintText(const char *data, size_t length) {
    if (!data) return;
    // Starts from the open line's text, because WriteLinePart will overwrite that line.
    std::string copy = lines.empty() ? std::string() : lines.back();
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != '\n') continue;
        copy.append(data + start, i + 1 - start);
        AppendOutput(copy.data(), copy.size(), true);
        copy.clear();
        start = i + 1;
    }
    copy.append(data + start, length - start);
    AppendOutput(copy.data(), copy.size(), false);
}

// Backspace removes the open line's last character, and does nothing once the line is empty. A
// zero ends the line just as a newline does.
void CStaticView::PutChar(int character) {
    std::string line = lines.empty() ? std::string() : lines.back();
    bool new_line = false;
    if (character == 8) {
        if (!line.empty()) line.pop_back();
    } else if (character == '\n' || character == 0) {
        new_line = true;
    } else if (character >= 0 && character < 32) {
        return;
    } else {
        line += char(character);
    }
    AppendOutput(line.data(), line.size(), new_line);
}

void CStaticView::ClearLines() {
    // One empty line must remain, since Repaint reads lines.back() without a check.
    lines.assign(1, std::string());
    line_count = 1;
    text_width = char_width;
    text_height = line_height;
    scroll_x = scroll_y = 0;
    SetTerminalScrollSizes();
    current_line = 0;
    if (caret_enabled) {
        caret_column = 0;
        UpdateCaret();
    }
    repaint_pending = 1;
    Repaint();
}

void CStaticView::Repaint() {
    if (holder.record) return LineView::Repaint();
    // Without pending output a timer tick ends here and costs no repaint.
    if (!repaint_pending) return;
    if (caret_enabled) {
        current_line = line_count - 1;
        // In the command window the caret follows the input cursor, so cursor 3 lies in column 10;
        // elsewhere it stands behind the open line's last character.
        caret_column = IsCommandWindow() ? int(kPromptLength) + cursor : int(lines.back().size());
        UpdateCaret();
    }
    document->InvalidateViews();
    if (paint_now) paint_now();
    SetTerminalScrollSizes();
    repaint_pending = 0;
}

void CStaticView::ShowConsole() {
    if (bring_to_top) bring_to_top();
    repaint_pending = 1;
    Repaint();
}

// --- input -------------------------------------------------------------------------

int CStaticView::ReadChar() {
    if (bring_to_top) bring_to_top();
    Repaint();
    // Serves what an earlier pump brought in excess. If one burst holds "ab", 'a' answers the
    // current read and 'b' is returned by the next one without waiting.
    if (Busy() && !StopRequested() && !type_ahead_.empty()) {
        answer_char = type_ahead_.front();
        type_ahead_.pop_front();
        return answer_char;
    }
    waiting_for_char = 1;
    while (Busy()) {
        if (StopRequested()) break;
        // Events are dispatched only in rounds where the driver's idle call returns 0; otherwise
        // the loop just tests its conditions again.
        int idle = env.app ? env.app->drivers.QevDriverIdle() : 0;
        if (idle == 0) {
            // The pump may hand over several typed characters at once.
            in_read_pump_ = true;
            if (dispatch_one_event) dispatch_one_event();
            else if (env.ui) env.ui->Pump(true);
            in_read_pump_ = false;
        }
        // OnChar clears this flag from inside the pump once it has stored answer_char.
        if (!waiting_for_char) break;
    }
    if (waiting_for_char) {
        // The program stopped or the user asked to stop: the read ends.
        waiting_for_char = 0;
        type_ahead_.clear();
        answer_char = '\n';
    }
    return answer_char;
}

// Leaves the line open, so each edit overwrites the previous display instead of adding a line.
void CStaticView::ShowInputLine() {
    std::string line = kCommandPrompt + input_line;
    AppendOutput(line.data(), line.size(), false);
}

void CStaticView::RunCommandLine() {
    if (env.frame) env.frame->stop_requested = 0;
    std::string line = kCommandPrompt + input_line;
    // Finishes the typed line first, so that the command's output starts on a line of its own.
    AppendOutput(line.data(), line.size(), true);
    interrupt_request = 0;
    if (env.app) {
        env.app->busy = 1;
        if (env.app->seams.refresh_commands) env.app->seams.refresh_commands();
    }
    int result = 0;
    // Taken before the command runs; afterwards the count would already include the stops the
    // command caused.
    const uint32_t stops = Vnt_StopCount();
    try {
        result = WZsd_Execute(input_line.c_str(), static_cast<LineViewPort *>(this));
    } catch (...) {
        // The interpreter reports its own failures; nothing may unwind further.
        result = 0;
    }
    if (env.frame) env.frame->AfterCommands(stops);
    if (result == kInterpreterQuit && env.app && env.app->seams.post_close) env.app->seams.post_close();
    // Empty commands are not remembered, and a 21st entry pushes out the oldest. The position is
    // then set one past the newest entry, so the first Up key recalls that one.
    if (!input_line.empty()) {
        history.push_back(input_line);
        if (int(history.size()) > kHistoryLength) history.erase(history.begin());
    }
    history_position = int(history.size());
    if (env.app) env.app->busy = 0;
    // Cleared only now, because the interpreter was given a pointer into this string.
    input_line.clear();
    cursor = 0;
    AppendOutput(kCommandPrompt, kPromptLength, false);
}

void CStaticView::OnChar(int character) {
    // Code 22 is Ctrl+V. It is handled before a waiting read can take it, so the read gets the
    // pasted text instead.
    if (character == 22) return OnPaste();
    if (character == '\r') character = '\n';
    if (waiting_for_char && !IsCommandWindow()) {
        answer_char = character & 0xFF;
        waiting_for_char = 0;
    } else if (in_read_pump_ && !IsCommandWindow()) {
        // Typed in the same burst of events as the answer: kept for the next read.
        if (type_ahead_.size() < kTypeAheadLimit) type_ahead_.push_back(character & 0xFF);
    }
    // Only a command window that is not busy goes on to editing. Elsewhere a character that
    // neither answers a read nor joins the type-ahead is dropped.
    if (!IsCommandWindow() || Busy()) return;
    if (character == 8) {
        if (!input_line.empty() && cursor > 0) {
            input_line.erase(size_t(cursor - 1), 1);
            --cursor;
            ShowInputLine();
        }
    } else if (character == '\n') {
        RunCommandLine();
    } else if (character == 3) {
        CurrentCallName = "Vnt_Stop";
        Vnt_Stop();
        if (env.frame) env.frame->stop_requested = 1;
    } else if (character < 32 && character != '\t') {
        // other control characters are not part of a command
    } else {
        // Relies on cursor staying between 0 and the input's length; whatever changes input_line
        // must adjust cursor with it.
        input_line.insert(size_t(cursor), 1, char(character));
        ++cursor;
        ShowInputLine();
    }
    Repaint();
    // Counts the prompt, the input and one cell for the caret: 20 typed characters need 28 cells,
    // and a narrower window scrolls right.
    if (host && host->ClientWidth() < char_width * int(kPromptLength + input_line.size() + 1))
        SetScrollX(content_width);
}

void CStaticView::TypeText(const std::string &text) {
    for (char c : text) OnChar(static_cast<unsigned char>(c));
}

// With 3 entries the position starts at 3: Up moves to 2, the newest. Down stops at the newest
// entry and does not lead back to an empty line. The recalled text is typed through OnChar, which
// also leaves the cursor at its end.
void CStaticView::StepHistory(int delta) {
    const int n = int(history.size());
    if (delta < 0 ? history_position <= 0 : history_position >= n - 1) return;
    history_position += delta;
    input_line.clear();
    cursor = 0;
    ShowInputLine();
    TypeText(history[size_t(history_position)]);
}

void CStaticView::OnKeyDown(int key, int modifiers) {
    if (!IsCommandWindow() || (modifiers & kCtrl)) return LineView::OnKeyDown(key, modifiers);
    switch (key) {
    case kKeyEscape:
        // Stays set until the next command line starts, so a running command can ask for it
        // through InterruptRequested.
        interrupt_request = 1;
        return LineView::OnKeyDown(key, modifiers);
    case kKeyEnd: cursor = int(input_line.size()); break;
    case kKeyHome: cursor = 0; break;
    case kKeyLeft:
        if (!Busy() && cursor > 0) --cursor;
        break;
    case kKeyRight:
        if (!Busy() && cursor < int(input_line.size())) ++cursor;
        break;
    case kKeyUp:
    case kKeyDown:
        if (!Busy()) StepHistory(key == kKeyUp ? -1 : 1);
        break;
    default: return LineView::OnKeyDown(key, modifiers);
    }
    current_line = line_count - 1;
    caret_column = int(kPromptLength) + cursor;
    UpdateCaret();
}

void CStaticView::OnCopy() {
    std::string text;
    for (const std::string &l : lines) {
        text += l;
        text += "\r\n";
    }
    CopyTextToClipboard(text);
}

void CStaticView::OnPaste() {
    if (!CanPaste() || !env.ui) return;
    const std::string text = env.ui->ClipboardText();
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the CR of a CR LF pair, since OnChar turns CR into a newline and the pair would
        // count twice. In the command window each pasted newline runs the line before it.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        OnChar(static_cast<unsigned char>(text[i]));
    }
}

}  // namespace zel::ruk
