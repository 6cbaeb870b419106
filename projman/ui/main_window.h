// TAV2's main window: the Qt face of the core's main frame, on the shared
// MDI shell.  Menus and the toolbar come from the command table; the MDI
// area mirrors the core's child frames.
#pragma once
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QSplitter>
#include <map>

#include "gui/qt/mdi_shell.h"

#include "projman/core/app.h"
#include "projman/core/pattern_editors.h"
#include "projman/core/tool_menus.h"

namespace zel::tav {

class TavMainWindow : public gui::MdiShell, public FrameHost {
  public:
    explicit TavMainWindow(CTAVApp &app);
    ~TavMainWindow() override;

    QComboBox *find_box() const { return find_box_; }
    QAction *find_box_action() const { return find_box_action_; }
    QAction *find_button_action() const { return find_button_action_; }
    // Menu and toolbar states from the core's rules, with the project
    // frames' buttons.
    void RefreshCommands() override;
    bool closed() const { return closed_; }
    // A termination request, once every dialog has returned: the close,
    // with nothing that asks, then the program's end.
    void EndOnRequest();

    // FrameHost
    void ChildCreated(CChildFrame &) override;
    void ChildDestroyed(CChildFrame &) override;
    void ChildActivated(CChildFrame &) override;
    void ApplyPlacement(CChildFrame *frame) override;
    void ReadPlacements() override;
    void TitleChanged(CChildFrame &) override;
    void ArrangeChildren(int command) override { MdiShell::ArrangeChildren(command); }
    bool ToolbarVisible() const override;
    void SetToolbarVisible(bool) override;
    bool StatusBarVisible() const override;
    void SetStatusBarVisible(bool) override;
    std::string SaveBarState() override;
    void LoadBarState(const std::string &) override;
    void PasteIntoFindBox() override;
    void RequestClose() override { close(); }
    void ShowSplash(gui::CSplashDlg &) override;
    void HideSplash() override;
    void ReadFrameMetrics(CChildFrame &) override;
    void FrameLayoutChanged(CChildFrame &) override;
    bool RunBuildWait(CBuildChannel &channel, const std::function<void()> &tick) override;
    std::function<void()> BuildWaker() override;
    void HideChild(CChildFrame &frame) override;
    // The generated tool menus and the tool windows (tool_windows.cpp).
    void ToolMenusChanged() override;
    void *MainWindowHandle() override;
    PatternEditorHost *PatternEditors() override;
    // The project frames' Build buttons and progress bars from the core.
    void RefreshProjectFrames();
    // A project frame's panes: the splitter with the tree and log rows,
    // and the dialog bar.
    struct ProjectPanes {
        QSplitter *splitter = nullptr;
        QWidget *tree = nullptr, *log = nullptr, *bar = nullptr, *content = nullptr;
    };
    const ProjectPanes *panes_of(const CChildFrame &frame) const;

  protected:
    // MdiShell
    void UpdateCommand(CmdUI &cmd) override { app_.UpdateCommand(cmd); }
    void Command(int id) override { app_.Command(id); }
    void OnIdle() override { app_.OnIdle(0); }
    gui::CMDIChildWnd *ActiveFrame() const override { return app_.main_frame.ActiveChild(); }
    void FrameActivated(gui::CMDIChildWnd &frame) override;
    void FrameCloseRequested(gui::CMDIChildWnd &frame) override;
    QIcon ButtonIcon(int id) override;
    bool AddToolbarWidget(int id, QAction *action) override;

    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

  private:
    void BuildStatusBar();
    void OnOrientation(Qt::Orientation o);
    void OnFindEnter();
    QWidget *BuildProjectFrame(CChildFrame &frame);

    CTAVApp &app_;
    QComboBox *find_box_ = nullptr;
    QAction *find_box_action_ = nullptr;
    QAction *find_button_action_ = nullptr;
    QLabel *message_ = nullptr;
    std::map<const CChildFrame *, ProjectPanes> panes_;
    QDialog *splash_ = nullptr;
    // The build wait in progress (one at a time).
    QEventLoop *wait_loop_ = nullptr;
    CBuildChannel *wait_channel_ = nullptr;
    bool closed_ = false;
    std::unique_ptr<PatternEditorHost> pattern_windows_;
    GeneratedMenuItem shown_configure_menu_, shown_project_tool_menu_;
};

}  // namespace zel::tav
