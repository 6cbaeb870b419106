// Opening the debugger windows: one routine for the window kinds in
// general (it also serves the layer's request to open a window), three for
// the register windows; a window whose title is open already is activated
// instead.  New windows open at their kept placement or at a default
// rectangle computed from the main window's client area, and windows
// without a kept placement are sized to their content.  Also the menu
// commands that open windows.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ruk/core/settings.h"
#include "ruk/layer/vnt_records.h"

namespace zel::ruk {

class CMainFrame;
class CMDIHelpWnd;
class CStaticDoc;
class LineView;

// What opening a window asks of the main window.
struct DebugWindowPort {
    // A new MDI child that owns doc: two panes (names, values) or one view;
    // its content view, or none when it could not be made.
    std::function<LineView *(bool two_pane, const std::string &title, Rect r, std::unique_ptr<CStaticDoc> doc,
                             int closable, int view_mode, int show)>
        create;
    // Every child frame, standard windows included.
    std::function<std::vector<CMDIHelpWnd *>()> children;
    // Shown normal, brought to the top and given the focus.
    std::function<void(CMDIHelpWnd &)> activate;
    // The frame of the view closes now.
    std::function<void(LineView &)> close;
    // The frame at r's left and top with r's width and height, shown.
    std::function<void(CMDIHelpWnd &, Rect r)> place;
    // A two-pane window's column widths.
    std::function<void(CMDIHelpWnd &, int names, int values)> layout_columns;
    // The input dialog (106): false when cancelled.
    std::function<bool(const std::string &caption, const std::string &prompt, std::string &text)> ask_input;
};

// The frame's measures a window sized to its content adds.
struct FrameOverhead {
    int sizing = 4, caption = 18, hscroll = 16, vscroll = 16;
    // The frame around a window: caption, horizontal scroll bar and three sizing frames.
    int Total() const { return caption + hscroll + 3 * sizing; }
};

class WindowOpening {
  public:
    explicit WindowOpening(CMainFrame &frame);

    // 1 when a window exists afterwards (or the call was refused as busy),
    // 0 when the new window could not be opened or filled.
    int OpenDebugWindow(int kind, const std::string &title, bool two_pane, int32_t argument, VntContent *content);
    void OpenRegistersWindow(const std::string &mode_name, int mode);
    void OpenOssiaRegsWindow(const std::string &title, int group);
    void OpenCoProRegsWindow(int kind, int number, std::string title);
    CMDIHelpWnd *FindChildWindow(const std::string &title) const;
    CMDIHelpWnd *ActivateChildWindow(const std::string &title);
    // A text beginning with '%' is taken without evaluation (address 0).
    bool ParseAddress(const std::string &text, uint32_t &address);
    void AutoSizeTwoPane(LineView &view, Rect r);
    void AutoSizeSingle(LineView &view, Rect r);
    // A two-pane window's name column as wide as its longest name.
    void FitNameColumn(LineView &view);
    // The disassembly window of a processor (0 Zel, 1 Ossia), its address asked.
    void AskDisassemblyAddress(int processor);
    // Edits the active expression window's current line in place.
    void EditExpression();

    // The default rectangles from the client area.
    static Rect DefaultRect(int client_width, int client_height);
    Rect RegisterRect(int client_width, bool right_edge_less_bars) const;
    // The default rectangle at the next cascade position: one title bar
    // below and right of the last window opened without a placement, back
    // at the top left when it would leave the client area.
    Rect CascadeRect(int client_width, int client_height);
    FrameOverhead Overhead() const;

    DebugWindowPort port;

  private:
    void AddCommands();
    void OpenMemory();
    void OpenExpression();
    void OpenCoprocessor();
    // The input dialog through the port; false when cancelled or not there.
    bool AskInput(const std::string &caption, const std::string &prompt, std::string &text);
    std::pair<int, int> ClientSize() const;
    int UnitLineHeight() const;
    void SetNameColumn(CMDIHelpWnd &frame, LineView &view, const WindowSettings &row);
    CMainFrame &frame_;
    int cascade_ = 0;  // the next cascade position
};

}  // namespace zel::ruk
