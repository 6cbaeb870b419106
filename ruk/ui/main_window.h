// RUK's main window: the MDI shell with the menus, the main toolbar with
// its processor-context box, the two mini toolbars and the status bar,
// built from the core's main frame; the debugger windows as MDI children
// (one line view, or names and values side by side), and the standard
// windows at their kept or default rectangles.
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QSplitter>
#include <array>
#include <memory>
#include <vector>

#include "gui/qt/mdi_shell.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/main_frame.h"
#include "ruk/ui/line_view_widget.h"

namespace zel::ruk {

class RukMainWindow : public gui::MdiShell {
  public:
    RukMainWindow(CVantorApp &app, CMainFrame &frame, CDebugHost &host, LineViewEnv &env);
    ~RukMainWindow() override;

    // A window of one line view, or of names and values; the content
    // view (none when it could not be made).
    LineView *CreateSingleViewWindow(const std::string &title, Rect r, CStaticDoc &doc, int closable,
                                     int creation_kind, int show, int extra);
    LineView *CreateTwoPaneWindow(const std::string &title, Rect r, CStaticDoc &doc, int closable, int creation_kind,
                                  int show);
    // A debugger window that owns its document (the content view, or none).
    LineView *CreateDebugWindow(bool two_pane, const std::string &title, Rect r, std::unique_ptr<CStaticDoc> doc,
                                int closable, int creation_kind, int show);
    // A standard window as the application asks for it.
    LineView *CreateStandard(const WindowRequest &request);
    void CloseWindowOf(LineView *view);
    bool PlacementOf(LineView *view, Placement &p);
    void MakeClosable(LineView *view);
    void SetProcessorsMenu(bool inserted);
    // The standard windows' placements into the window settings.
    void StoreStandardPlacements();
    // After a dialog or box closes: this window active again, the keys to
    // the view of the debugger window that was active.
    void ReturnFocus();

    QToolBar *mini_toolbar(int processor) const { return minis_[size_t(processor)]; }
    QComboBox *context_box() const { return context_box_; }
    QLabel *status_pane(int i) const { return panes_[size_t(i)]; }
    LineView *standard_view(StandardWindow w) const;
    CMDIHelpWnd *frame_of(LineView *view) const;
    QMdiSubWindow *subwindow_of(LineView *view) const;
    LineViewWidget *widget_of(LineView *view) const;
    // The context menu of a menu resource, built for the user to pick from.
    QMenu *BuildContextMenu(int resource, QWidget *parent);
    void RefreshCommands() override;
    QFont ViewFont() const;
    // Asked first by a close: true when the close must wait (RUK is in a
    // run or a command file); the asker ends RUK once it is idle.
    std::function<bool()> close_deferred;

  protected:
    void UpdateCommand(gui::CmdUI &cmd) override;
    void Command(int id) override;
    void OnIdle() override;
    gui::CMDIChildWnd *ActiveFrame() const override;
    void FrameActivated(gui::CMDIChildWnd &frame) override;
    void FrameCloseRequested(gui::CMDIChildWnd &frame) override;
    QIcon ButtonIcon(int id) override;
    bool AddToolbarWidget(int id, QAction *action) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *e) override;

  private:
    struct Child {
        std::unique_ptr<CStaticDoc> doc;  // a debugger window's own; outlives its views
        std::unique_ptr<CMDIHelpWnd> frame;
        QMdiSubWindow *window = nullptr;
        QSplitter *splitter = nullptr;
        std::vector<LineViewWidget *> views;
    };
    // The window showing a view (and the view's widget), or none.
    Child *ChildOf(LineView *view, LineViewWidget **widget = nullptr) const;
    Child *AddFrame(std::unique_ptr<CMDIHelpWnd> frame, const std::string &title, Rect r, int show);
    void DestroyChild(CMDIHelpWnd *frame);
    void FillContextMenu(QMenu *menu, const std::vector<gui::MenuItem> &items);
    void BuildMiniToolbar(int processor);
    void BuildStatusBar();
    void BarsChanged();
    void SetRegisterMenu(int context);
    void SwapMenuId(int from, int to);
    void FrameworkCommand(int id);
    bool FrameworkChecked(int id);
    void ShowStandardWindow(int which);
    void BindWindowOpening();
    WindowSettings &KeptOf(StandardWindow w);
    QMenu *processors_ = nullptr;

    CVantorApp &app_;
    CMainFrame &frame_;
    CDebugHost &host_;
    LineViewEnv &env_;
    std::vector<std::unique_ptr<Child>> children_;
    std::array<QToolBar *, 2> minis_{};
    QComboBox *context_box_ = nullptr;
    std::array<QLabel *, 6> panes_{};
    std::vector<QAction *> processor_entries_;
    QMenu *registers_ = nullptr;
    std::array<LineView *, 5> standard_{};
    bool closing_ = false, in_close_ = false;
    int idle_count_ = 0;
};

}  // namespace zel::ruk
