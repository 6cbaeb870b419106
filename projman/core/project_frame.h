// The frame of a current-format project: the tree row over the build-log
// row in the outer splitter, and dialog bar 138 (the Build button and the
// hidden build progress) below them.  The window layer reports the sizes and
// applies the rows' heights.
#pragma once
#include "projman/core/app.h"
#include "projman/core/build_log.h"

namespace zel::tav {

class CProjectMDIChildWnd : public CChildFrame {
  public:
    enum { IDD_DIALOG_BAR = 138, ID_DIALOG_BAR = 115, IDC_BUILD = 1100, IDC_PROGRESS = 1099 };
    // A row of the outer splitter, as the framework's splitter keeps it.
    struct Row {
        int ideal = 0, minimum = 0, current = 0;
    };
    CProjectMDIChildWnd(CDocument &doc, std::unique_ptr<CView> view);
    ~CProjectMDIChildWnd() override;
    // The build log, the second view of the project.
    std::unique_ptr<CBuildLogView> log_view;
    bool hidden = false;  // closed while its build winds down
    // The Build button (1100) and its state; the log pane's commands while
    // it is the active pane.
    bool OnUpdate(CmdUI &ui) override;
    bool OnCommand(int id) override;
    bool CanClose() override;
    // The active pane's view: the log when row 1 is active.
    CView *ActivePaneView() const;

    // Sizes the window layer measures (pixels).
    int client_height = 0;        // the frame's client area
    int bar_height = 0;           // the dialog bar's client area
    int log_text_height = 0;      // a line of the log pane's font
    int default_text_height = 0;  // a line of the pane's default font
    bool minimised = false, maximised = false;

    Row rows[2];
    int active_row = 0;  // the row of the active pane
    int grow_by = 0;     // the frame is enlarged by this much to show the log
    std::string build_text = "Build";
    CBuildProgressCtrl progress;

    // The splitter's rows at creation: the tree takes the whole height, the
    // log row is 0 high.
    void OnCreateClient(int height);
    // The framework's splitter layout: rows take their ideal heights from
    // the top (none below its minimum), the last takes what is left.
    void RecalcLayout();
    bool IsBuildLogShown() const;
    void ShowBuildLog();
    void HideBuildLog();

  private:
    int SplitterHeight() const { return client_height - bar_height; }
    // Asks the window layer for the current sizes, then gives it the rows.
    void Measure();
    void Apply();
};

}  // namespace zel::tav
