// RUK's side of the window-content layer and of the toolbox's host
// record: the host record's console and log slots, the window records with
// their line buffers, the seven WFE_ hooks (execution titles, highlights,
// the comms failure boxes), the error reporters and the line-splitting
// helpers of the line views.  The views are reached through LineViewPort,
// which the window toolkit's line view implements.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbg/target/qev.h"
#include "gui/core/ui_services.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

class LineViewPort;
class LineView;

// The window object of a line view: its two buffer sizes and, once open,
// its record (whose owner word points back here).
// A line view's holder also pages the lines: windows without a fixed
// length are shown through pages of 1024 lines whose base is added to
// every line asked of the layer (line_view.cpp).
struct WindowHolder {
    size_t name_size = 0, value_size = 256;
    VntWindow *record = nullptr;
    LineViewPort *view = nullptr;
    bool shows_source = false;  // the execution window shows a source file
    bool interleave = false;    // source lines with their instructions
    LineView *owner = nullptr;  // the line view of the holder, when it has one
    int page_base = 0;          // a multiple of 1024

    // 1024 for an unknown count; without a record the owner's lines.
    int TotalLines() const;
    bool HasUnfilledLines() const;
    bool IsSourceText() const;
    bool IsPaged() const;
    int FirstFilledIndex() const;
    // The line within its page (the page base set from it).
    int SetPageFromLine(int line);
    bool CoversRect(int top, int bottom, int line_height) const;
    // The layer's fill from window line first: 0, or the layer's error.
    int Fill(int first, int32_t &count);
};

// Highlight keys and colours of the line views.
enum : uint32_t {
    kCurrentPositionKey = 0x20000000,
    kMarkKeyBit = 0x10000000,
    kGreen = 0xFF00,
    kRed = 255,
    kDarkRed = 127,
};

// What the hooks ask of a line view and its frame window.
class LineViewPort {
  public:
    virtual ~LineViewPort() = default;
    virtual WindowHolder &Holder() = 0;
    virtual std::string FrameTitle() = 0;
    virtual void SetFrameTitle(const std::string &title) = 0;
    // The frame closes now; its close ends in CloseDebugWindow.
    virtual void CloseFrame() = 0;
    // The extent recomputed and redrawn.
    virtual void Refill() = 0;
    // 0 when the line became current.
    virtual int GoToLine(int line) = 0;
    // The first visible line and the count to fetch (one more than fits, and one).
    virtual void VisibleLines(int &first, int &count) = 0;
    // The holder refetches the lines (0 or the layer's code).
    virtual int Fill(int first, int count) = 0;
    virtual void LoadLines() = 0;
    virtual void Repaint() = 0;
    virtual void AddHighlight(uint32_t key, int line, int column, uint32_t colour) = 0;
    // Every highlight whose key has one of the bits.
    virtual void DeleteHighlights(uint32_t key_bits) = 0;
    virtual void DeleteHighlight(uint32_t key) = 0;
    virtual void ClearHighlights() = 0;
    virtual void SetPageFromLine(int line) = 0;
    // Selection anchor and end at the caret, no selected text.
    virtual void CollapseSelection() = 0;
    // The console, command and log views: text appended at the end.
    virtual void Append(const std::string &text) = 0;
    // The console: one character appended, or the last one erased (backspace).
    virtual void PutChar(int character) { Append(std::string(1, char(character))); }
    // The console: shown and on top, its caret brought up to date.
    virtual void ShowConsole() {}
    // The console: the next character the user types (-1 at the end of input).
    virtual int ReadChar() { return -1; }
    // The command view: the user asked to interrupt.
    virtual bool InterruptRequested() { return false; }
};

// What the hooks reach of the main frame and the application.
struct FrontEndSeams {
    // CMainFrame::OpenDebugWindow (two-pane form); reports its own failures.
    std::function<void(int kind, const std::string &title, bool two_pane, int32_t argument, VntContent *content)>
        open_debug_window;
    std::function<void()> update_variable_properties;
    std::function<void(int processor)> select_processor_context;
    // The status bar's text.
    std::function<void(const std::string &)> set_status_text;
    // The idle command-update of every bar (the toolbar shows the program waiting).
    std::function<void()> refresh_command_states;
    // Serves the window's waiting events (the command window's poll).
    std::function<void()> dispatch_one_key;
};

class RukFrontEnd : public VntFrontEnd {
  public:
    explicit RukFrontEnd(gui::UiServices &ui);
    ~RukFrontEnd() override;

    // The standard views (none while they do not exist).
    LineViewPort *console = nullptr, *command = nullptr, *qev_log = nullptr, *execution = nullptr;
    int *busy = nullptr;         // the application's busy flag
    int restart_request = 0;     // 0 none, 1 restart in the simulator, 2 reload the image
    bool quiet = false;          // shutting down or restarting: no comms boxes
    FrontEndSeams seams;

    // The host record handed to the layer (HostArg: the console view).
    QEVHostOSInterface host{};
    int InitialiseWindowLayer(VntInitParams *params);

    int ReportToolboxError(int code, const std::string &caption);
    int ReportWindowLayerError(int code, const std::string &caption);
    int ShowErrorBox(const std::string &text, const std::string &caption);

    // Records: allocated with the two buffer sizes, opened, closed and freed.
    VntWindow *AllocWindowRecord(WindowType kind, int32_t argument, size_t name_size, size_t value_size);
    int NewDebugWindow(WindowHolder &holder, WindowType kind, int32_t argument, const std::string &title, int choice,
                       VntContent *content);
    int OpenWindowRecord(WindowHolder &holder, VntWindow *record);
    void CloseDebugWindow(WindowHolder &holder);
    static void FreeWindowRecord(VntWindow *record);

    // The command window's interrupt request; the window's events are
    // served at most every kKeyPollInterval of work, as a pass over them
    // costs far more than a command line.
    int CommandWindowKeyPoll();
    static constexpr std::chrono::milliseconds kKeyPollInterval{20};
    int CommandWindowOutput(void *window, const char *text);
    int ShowSourceAtAddress(uint32_t address);

    // The WFE_ hooks.
    int OpenWindow(int32_t kind, int32_t argument, const char *title, VntContent *content) override;
    int CloseWindow(VntWindow *record) override;
    int UpdateWindow(VntWindow *record, int32_t line, int32_t show) override;
    int MarkLines(VntWindow *record) override;
    int DisplayValue(const char *text) override;
    int32_t TargetCommsFailure(uintptr_t word1, int32_t code, uintptr_t word3) override;
    int SelectProcessor(int32_t kind) override;

    // The host record's slots.
    int HostDebugPrint(const char *format, va_list args);
    int HostWriteChar(int character);
    int HostWrite(const char *buffer, int n);
    int HostReadChar();
    char *HostReadLine(char *buffer, int size);

    static RukFrontEnd *current;
    // Exit status of an allocation failure (the program ends).
    std::function<void(int)> exit_program;

  private:
    int UpdateExecution(VntWindow *record, LineViewPort &view, int32_t line, int32_t show);
    void MarkView(LineViewPort &view, VntWindow *record);
    gui::UiServices &ui_;
    uint32_t mark_counter_ = 0;
    std::chrono::steady_clock::time_point last_key_poll_{};
};

LineViewPort *ViewOf(VntWindow *record);
// The first mark of state 0 (the current execution position), or none.
VntMark *FirstFreeMark(VntWindow *record);
// The buffer's first count lines; with attributes a line "%<digit>text"
// gives the digit as its attribute.  Answers false when a line had no
// newline (the rest of the text is then taken as the line).
bool SplitBufferLines(const VntLineBuffer &buffer, std::vector<std::string> &lines, std::vector<int> *attributes,
                      int count);
const char *FindCharInBytes(const char *text, char c, size_t n);
// The execution window's title for a name and a processor kind.
std::string ExecutionTitle(bool shows_source, const std::string &name, int processor_kind);

}  // namespace zel::ruk
