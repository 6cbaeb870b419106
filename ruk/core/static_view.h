// The single view of RUK's debugger windows and the terminal of the three
// fixed windows: the console (the program's own output and input), the
// QEV log and the command window, where debugger commands are typed after
// the prompt "Debug: " and run through the embedded interpreter.  The
// output is a bounded list of lines; the input line has a cursor and a
// history.  The Qt widget forwards typed characters, keys and its timer.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ruk/core/line_view.h"

namespace zel::ruk {

// Creation kinds of the fixed windows.
enum : int { kConsoleKind = 1, kQevLogKind = 2, kCommandKind = 3 };

inline constexpr char kCommandPrompt[] = "Debug: ";
inline constexpr int kMaxLineLength = 256;
inline constexpr int kMaxOutputLines = 10240;
inline constexpr int kMaxTextHeight = 32767;
inline constexpr int kDroppedLines = 256;
inline constexpr int kHistoryLength = 20;
inline constexpr int kRepaintMilliseconds = 300;

class CStaticView : public LineView {
  public:
    CStaticView(LineViewEnv &env, CStaticDoc &doc);

    // Output: text with newlines, one character (backspace erases), the
    // window emptied, pending changes shown.
    void PrintText(const char *data, size_t length);
    void PutChar(int character) override;
    void ClearLines();
    void Repaint() override;
    // One piece of the last line (at most 256 printable characters), and
    // output cut into whole lines of 256.
    void WriteLinePart(const char *text, bool new_line, size_t count);
    void AppendOutput(const char *text, size_t count, bool new_line);

    // The target's read: waits for one typed character while the program
    // runs; a newline when it stops or the user asks to stop.
    int ReadChar() override;

    void OnInitialUpdate() override;
    void OnChar(int character) override;
    void OnKeyDown(int key, int modifiers) override;
    void OnTimer() override {
        if (creation_kind >= kConsoleKind && creation_kind <= kCommandKind) Repaint();
    }
    // Copy: every line with CR LF; Paste: the clipboard's text as typed.
    void OnCopy() override;
    void OnPaste() override;
    bool CanPaste() const { return creation_kind == kConsoleKind || creation_kind == kCommandKind; }

    // What the window hooks ask of the fixed windows.
    void Append(const std::string &text) override { PrintText(text.data(), text.size()); }
    bool InterruptRequested() override { return interrupt_request != 0; }
    void ShowConsole() override;

    // The view's fields.
    int timer_id;
    int interrupt_request = 0;
    int answer_char = 255;
    int text_width = 0, text_height = 0;
    int waiting_for_char = 0;
    std::string input_line;
    int repaint_pending = 1;
    std::vector<std::string> history;
    int history_position = 0;
    int cursor = 0;

    // The view's window: the frame shown and on top, the view painted at
    // once, and one waiting event taken and dispatched (false when none
    // waited).  Unset, the UI services' pump stands in.
    std::function<void()> bring_to_top;
    std::function<void()> paint_now;
    std::function<bool()> dispatch_one_event;

  private:
    bool IsCommandWindow() const { return creation_kind == kCommandKind; }
    void ShowInputLine();
    void RunCommandLine();
    void StepHistory(int delta);
    void TypeText(const std::string &text);
    void SetTerminalScrollSizes();
    int StopRequested() const;
    bool scroll_to_bottom_ = false;
    // Characters that one pump of events brought after the one a read took.
    static constexpr size_t kTypeAheadLimit = 4096;
    bool in_read_pump_ = false;
    std::deque<int> type_ahead_;
};

// The fixed window's view behind a port (none when it is not a CStaticView).
CStaticView *StaticViewOf(LineViewPort *port);

}  // namespace zel::ruk
