// The debugger windows' frames and documents: a frame around one line view
// or around two panes (names and values) split side by side, its fixed
// title, the processor switch on activation, close that hides or closes
// and hands the placement back to the window settings; the document with
// the line marks, the focus flag, its views and the text save; and the
// host document that owns the standard windows' documents.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/documents.h"
#include "ruk/core/line_view.h"

namespace zel::ruk {

struct WindowSettings;

class CStaticDoc {
  public:
    std::string title;
    std::vector<uint8_t> marks;
    int focus = 0;
    LineView *single = nullptr, *left = nullptr, *right = nullptr;
    int processor = 2;

    void InvalidateViews();
    void InvalidateLineInViews(int line);
    void SetCurrentLine(int line);
    // The single view's lines, each followed by CR LF.
    std::string Serialize() const;
    void SaveAsText(CVantorApp &app, gui::UiServices &ui);
};

// The host document: "NO IMAGE" until an image is loaded, and the five
// standard windows' documents.
class CDebugHost {
  public:
    CDebugHost();
    std::string title = "NO IMAGE";
    CStaticDoc execution, console, qev_log, command, ossia_execution;
};

// What a frame asks of its window.
struct FrameWindowHooks {
    std::function<void(const std::string &)> set_title;
    std::function<bool()> maximised;
    std::function<void()> restore, hide, destroy;
    // The next window in Z order: its visibility, and it shown maximised
    // or hidden again.
    std::function<bool()> next_visible;
    std::function<void(bool maximise)> show_next;
    std::function<bool()> has_next;
    std::function<gui::WindowPlacement()> placement;
    std::function<int()> splitter_width;  // the first pane's width in pixels
};

class CMDIHelpWnd : public gui::CMDIChildWnd {
  public:
    CMDIHelpWnd(LineViewEnv &env, CStaticDoc &doc, bool two_panes);
    ~CMDIHelpWnd() override;

    void SetFixedTitle(const std::string &t);
    // The caption by the frame-title rule; "" keeps the current one.
    std::string FrameTitle(bool add_to_title, int window_number) const;
    LineView *GetContentView();
    bool two_panes() const { return right_ != nullptr; }
    LineView *single() { return single_.get(); }
    LineView *left() { return left_.get(); }
    LineView *right() { return right_.get(); }

    // Activation: the processor of the document becomes the frame's
    // context when automatic switching is on.
    void OnActivate(bool active);
    // A click on a two-pane window's title bar.
    void OnTitleClick();
    // A close request: true when the frame went (destroyed).
    bool OnClose();

    std::string fixed_title;
    int frame_width = 0, frame_height = 0;
    int left_chars = 12;
    CStaticDoc *document;
    FrameWindowHooks window;

  private:
    WindowSettings *SettingsEntry(const VntWindow &record);
    LineViewEnv &env_;
    std::unique_ptr<LineView> single_, left_, right_;
};

}  // namespace zel::ruk
