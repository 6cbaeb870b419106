// The MDI shell the window programs share: a QMainWindow around a QMdiArea
// whose menus, accelerators and toolbar are built from the program's command
// set, whose command states are refreshed from the program's update rules
// when a menu opens and while the program is idle, and which keeps the MDI
// child windows of the program's frames with their placements.  The program
// derives from it, answers the virtuals below with its command route, and
// adds its own panes.
#pragma once
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolBar>
#include <map>

#include "gui/core/commands.h"
#include "gui/core/documents.h"

namespace zel::gui {

class MdiShell : public QMainWindow {
  public:
    // title: the program's name in the caption and on the toolbar.
    MdiShell(CommandSet commands, QString title);
    ~MdiShell() override;

    QAction *action(int id) const;
    // The action of a command, made when it has none yet.
    QAction *MakeAction(int id, const std::string &text);
    // A menu entry's action now carries the command to.
    void RenameAction(QAction *a, int to);
    QToolBar *toolbar() const { return toolbar_; }
    QMdiArea *mdi() const { return mdi_; }
    QMdiSubWindow *window_of(const CMDIChildWnd &frame) const;
    // Three quarters of the screen's free area, in its middle: the size a
    // main window opens at when no placement of its own is kept.
    void SizeToScreen();
    // Menu and toolbar states from the program's rules.
    virtual void RefreshCommands();
    void RefreshMenu(QMenu *menu);

  protected:
    // The program's command route, its idle work and its frames.
    virtual void UpdateCommand(CmdUI &cmd) = 0;
    virtual void Command(int id) = 0;
    virtual void OnIdle() {}
    virtual CMDIChildWnd *ActiveFrame() const = 0;
    // The user activated a frame's window, or asked it to close.
    virtual void FrameActivated(CMDIChildWnd &frame) = 0;
    virtual void FrameCloseRequested(CMDIChildWnd &frame) = 0;
    // A toolbar button's image.
    virtual QIcon ButtonIcon(int id);
    // A toolbar entry that is not a plain button; true when placed.
    virtual bool AddToolbarWidget(int id, QAction *action) {
        (void)id;
        (void)action;
        return false;
    }

    // Called from the program's constructor, once its overrides answer;
    // the idle refresh starts last.
    void BuildMenus();
    void FillMenu(QMenu *menu, const std::vector<MenuItem> &items);
    void BuildToolbar(const QString &name);
    void StartIdle() { idle_.start(250); }
    void StopIdle() { idle_.stop(); }

    // The window of a new frame, around its content; one gone; one
    // brought to the top.
    QMdiSubWindow *AddChild(CMDIChildWnd &frame, QWidget *content);
    void RemoveChild(CMDIChildWnd &frame);
    void ShowActive(CMDIChildWnd &frame);
    void SetFrameTitle(CMDIChildWnd &frame);
    void UpdateTitle();
    // Cascade and tile by their command ids.
    void ArrangeChildren(int command);
    void Cascade();
    // The Window menu's list of the open windows, the active one checked.
    void FillWindowList(QMenu *menu);
    // A placement to a window, and the windows' placements back: the main
    // window's into main, each frame's into its own.
    void PlaceWindow(QWidget *w, const WindowPlacement &p);
    void StorePlacements(WindowPlacement &main);

    bool eventFilter(QObject *watched, QEvent *event) override;

    CommandSet commands_;
    QString title_;
    QMdiArea *mdi_;
    QToolBar *toolbar_ = nullptr;

  private:
    std::map<int, QAction *> actions_;
    std::map<const CMDIChildWnd *, QMdiSubWindow *> windows_;
    QTimer idle_;
    bool activating_ = false;
};

// A key sequence of an accelerator.
QKeySequence KeyOf(const Accelerator &a);

}  // namespace zel::gui
