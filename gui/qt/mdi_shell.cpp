/*
 * Builds a main window from a command set and keeps its actions and child windows in step with the
 * program. One QAction per command id sits in actions_, shared by menus, toolbar and keys;
 * triggering it runs Command and then refreshes the toolbar. Rules reach the actions through
 * UpdateCommand, when a menu opens and on each idle tick. windows_ ties every frame to its MDI
 * window, from AddChild until RemoveChild, and activating_ stops activation by the user and by the
 * program from calling each other in a circle. Menus must be built before the toolbar, and the
 * toolbar before the idle timer starts.
 */
#include "gui/qt/mdi_shell.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include "gui/qt/dialog_view.h"

namespace zel::gui {

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

// A menu title without its mnemonic mark, in lower case: "&Window" gives "window", which serves
// for object names and for finding the Window menu.
QString menu_name(const std::string &title) {
    QString n = qs(title);
    n.remove('&');
    return n.toLower();
}

QRect rect_of(const Rect &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// The right and bottom edges lie one past the last pixel, so they come from x + width: left 10 and
// width 100 give 110, where QRect::right() would answer 109.
Rect rect_of(const QRect &r) { return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

}  // namespace

// With FVIRTKEY the key is a Windows virtual key code, without it a character code. F1 to F12 are
// consecutive in both numberings, so VK_F5 becomes Qt::Key_F1 + 4, which is Qt::Key_F5.
QKeySequence KeyOf(const Accelerator &a) {
    int key = 0;
    if (!(a.flags & FVIRTKEY)) {
        key = a.key;
    } else if (a.key >= VK_F1 && a.key <= VK_F12) {
        key = Qt::Key_F1 + (a.key - VK_F1);
    } else {
        switch (a.key) {
        case VK_BACK: key = Qt::Key_Backspace; break;
        case VK_DELETE: key = Qt::Key_Delete; break;
        case VK_INSERT: key = Qt::Key_Insert; break;
        case VK_PAUSE: key = Qt::Key_Pause; break;
        default: key = a.key; break;  // letters and digits share their codes
        }
    }
    int mods = 0;
    if (a.flags & FCONTROL) mods |= Qt::CTRL;
    if (a.flags & FALT) mods |= Qt::ALT;
    if (a.flags & FSHIFT) mods |= Qt::SHIFT;
    return QKeySequence(key | mods);
}

MdiShell::MdiShell(CommandSet commands, QString title)
    : commands_(std::move(commands)), title_(std::move(title)), mdi_(new QMdiArea) {
    setObjectName("main_frame");
    setWindowTitle(title_);
    mdi_->setObjectName("mdi_client");
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    QObject::connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
        // A null window means none is active now. While activating_ is set the change comes from
        // ShowActive, which already knows the frame and sets the title itself.
        if (!w || activating_) return;
        for (auto &[frame, win] : windows_)
            if (win == w) {
                // FrameActivated may lead the program to ShowActive, which returns at once while
                // this is set.
                activating_ = true;
                FrameActivated(*const_cast<CMDIChildWnd *>(frame));
                activating_ = false;
            }
        UpdateTitle();
    });
    // Ctrl+F6 and Ctrl+Shift+F6 step through the MDI windows.
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), this);
    QObject::connect(next, &QShortcut::activated, mdi_, &QMdiArea::activateNextSubWindow);
    auto *prev = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), this);
    QObject::connect(prev, &QShortcut::activated, mdi_, &QMdiArea::activatePreviousSubWindow);
    // Ctrl+F4 closes the active window, by the program's own close.
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this, nullptr, nullptr, Qt::ApplicationShortcut);
    QObject::connect(close, &QShortcut::activated, mdi_, [this] {
        // close() only sends a close event here; eventFilter catches it and lets the program
        // decide.
        if (QMdiSubWindow *w = mdi_->activeSubWindow()) w->close();
    });
    SizeToScreen();
    QObject::connect(&idle_, &QTimer::timeout, this, [this] {
        OnIdle();
        RefreshCommands();
    });
}

// Centres the window by halving what is left over: a free area of 1920 by 1040 gives a window of
// 1440 by 780, placed 240 right and 130 down from the area's corner. Without a screen the geometry
// stays as it is.
void MdiShell::SizeToScreen() {
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    QRect free = s->availableGeometry();
    QSize size(free.width() * 3 / 4, free.height() * 3 / 4);
    setGeometry(QRect(free.topLeft() + QPoint((free.width() - size.width()) / 2, (free.height() - size.height()) / 2),
                      size));
}

MdiShell::~MdiShell() {
    // The children outlive this object's members: a window system that
    // activates the next MDI child while they go must not reach them.
    QObject::disconnect(mdi_, nullptr, this, nullptr);
    // toolbar_ is null when BuildToolbar never ran.
    if (toolbar_) QObject::disconnect(toolbar_, nullptr, this, nullptr);
    idle_.stop();
}

QAction *MdiShell::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QIcon MdiShell::ButtonIcon(int) { return QIcon(); }

// An action that exists is returned unchanged and text is then ignored, so the first caller sets
// the caption. BuildToolbar passes an empty text, which is why the menus have to come first.
QAction *MdiShell::MakeAction(int id, const std::string &text) {
    QAction *a = action(id);
    if (a) return a;
    a = new QAction(MenuText(text), this);
    a->setObjectName(QString("command_%1").arg(id));
    std::string s = CommandString(commands_.strings, id);
    // The status tip is the command string up to its line break: "Save the file\nSave" shows "Save
    // the file". Without a break, find gives npos and substr takes the whole string.
    a->setStatusTip(qs(s.substr(0, s.find('\n'))));
    std::string tip;
    if (GetToolTipText(s, nullptr, tip)) a->setToolTip(qs(tip));
    QList<QKeySequence> keys;
    // A command may have several accelerators; all of them go to this one action, as two actions
    // with the same key would make it ambiguous.
    for (const Accelerator &acc : commands_.accelerators)
        if (acc.command == id) keys << KeyOf(acc);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::ApplicationShortcut);
    // The id is read when triggered: a program may give the action another.
    QObject::connect(a, &QAction::triggered, this, [this, a] {
        // The prefix "command_" is eight characters long, so "command_42" gives 42.
        Command(a->objectName().mid(8).toInt());
        RefreshCommands();
    });
    // Attached to the window itself, so the keys work for a command that is in no menu and on no
    // toolbar.
    addAction(a);
    actions_[id] = a;
    return a;
}

// Makes an entry run another command by changing its object name, which the trigger handler and
// RefreshMenu read for the id. actions_ still finds the action under its first id.
void MdiShell::RenameAction(QAction *a, int to) {
    // Only the entry changes: the keys and buttons of either id keep their own actions.
    if (!a) return;
    a->setObjectName(QString("command_%1").arg(to));
    // The entry shows the keys of the command it now carries, bound to that
    // command's own action.
    QString text = a->text().section('\t', 0, 0);
    QAction *own = action(to);
    // An action that returns to its own id needs no text for its key, since Qt shows the action's
    // own shortcut.
    if (own && own != a && !own->shortcut().isEmpty())
        text += '\t' + own->shortcut().toString(QKeySequence::NativeText);
    a->setText(text);
}

// Works down the tree by calling itself for each popup. An item with a popup becomes a submenu
// whatever its id, id 0 a separator, the first id of a recent list a run of entries, and anything
// else a plain command.
void MdiShell::FillMenu(QMenu *menu, const std::vector<MenuItem> &items) {
    auto is_recent_list = [this](int id) {
        return std::find(commands_.recent_lists.begin(), commands_.recent_lists.end(), id) !=
               commands_.recent_lists.end();
    };
    for (const MenuItem &item : items) {
        if (!item.popup.empty()) {
            QMenu *sub = menu->addMenu(qs(item.text));
            sub->setObjectName("menu_" + menu_name(item.text));
            FillMenu(sub, item.popup);
            QObject::connect(sub, &QMenu::aboutToShow, this, [this, sub] { RefreshMenu(sub); });
        } else if (item.id == 0) {
            menu->addSeparator();
        } else if (is_recent_list(item.id)) {
            // One item stands for recent_size consecutive ids: a first id of 100 and a size of 4
            // give 100 to 103. They start with the same text; RefreshMenu puts in the names and
            // hides those whose text is empty.
            for (int i = 0; i < commands_.recent_size; ++i) menu->addAction(MakeAction(item.id + i, item.text));
        } else {
            QAction *a = MakeAction(item.id, item.text);
            // RefreshMenu passes a check mark on only to checkable actions.
            if (item.id == ID_VIEW_TOOLBAR || item.id == ID_VIEW_STATUS_BAR) a->setCheckable(true);
            menu->addAction(a);
        }
    }
}

void MdiShell::BuildMenus() {
    for (const MenuItem &top : commands_.menu) {
        QMenu *menu = menuBar()->addMenu(qs(top.text));
        menu->setObjectName("menu_" + menu_name(top.text));
        FillMenu(menu, top.popup);
        bool windows = menu_name(top.text) == "window";
        QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu, windows] {
            // The list is renewed before the rules run. Its entries are not named "command_", so
            // RefreshMenu leaves them alone.
            if (windows) FillWindowList(menu);
            RefreshMenu(menu);
        });
    }
    // Commands with a key but no menu entry.
    for (const Accelerator &acc : commands_.accelerators)
        if (!action(acc.command)) MakeAction(acc.command, "");
}

void MdiShell::BuildToolbar(const QString &name) {
    toolbar_ = new QToolBar(title_, this);
    toolbar_->setObjectName(name);
    toolbar_->setIconSize(QSize(22, 22));
    for (int id : commands_.toolbar) {
        if (id == 0) {
            toolbar_->addSeparator();
            continue;
        }
        QAction *a = MakeAction(id, "");
        a->setIcon(ButtonIcon(id));
        // An override that places a widget of its own answers true, and the plain button is left
        // out.
        if (!AddToolbarWidget(id, a)) toolbar_->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
}

// Each state starts from what the action shows now, so a rule that leaves a field alone changes
// nothing. A text is optional: an empty one hides the entry, and a later non-empty one brings it
// back.
void MdiShell::RefreshMenu(QMenu *menu) {
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->objectName().startsWith("command_")) continue;
        int id = a->objectName().mid(8).toInt();
        CmdUI cmd(id);
        cmd.enabled = a->isEnabled();
        cmd.checked = a->isChecked();
        UpdateCommand(cmd);
        a->setEnabled(cmd.enabled);
        if (a->isCheckable()) a->setChecked(cmd.checked);
        if (cmd.text) {
            a->setText(qs(*cmd.text));
            a->setVisible(!cmd.text->empty());
        }
    }
}

// Needs the toolbar, as toolbar_ is null until BuildToolbar has run. The actions are shared with
// the menus, so disabling a button disables its menu entry and its keys too.
void MdiShell::RefreshCommands() {
    for (QAction *a : toolbar_->actions()) {
        if (!a->objectName().startsWith("command_")) continue;
        int id = a->objectName().mid(8).toInt();
        CmdUI cmd(id);
        cmd.enabled = a->isEnabled();
        UpdateCommand(cmd);
        a->setEnabled(cmd.enabled);
    }
}

QMdiSubWindow *MdiShell::window_of(const CMDIChildWnd &frame) const {
    auto it = windows_.find(&frame);
    return it == windows_.end() ? nullptr : it->second;
}

// Wraps the content in a window and records it under the frame's address, so the frame must stay
// where it is until RemoveChild.
QMdiSubWindow *MdiShell::AddChild(CMDIChildWnd &frame, QWidget *content) {
    QMdiSubWindow *w = mdi_->addSubWindow(content);
    w->setObjectName(QString("frame_%1").arg(windows_.size() + 1));
    w->setWindowTitle(qs(frame.window_text));
    // A fresh frame takes two thirds of the area; a restored one gets its
    // saved placement afterwards.
    QSize area = mdi_->viewport()->size();
    // A viewport of 1200 by 900 gives 800 by 600; an area that is small or not laid out yet still
    // gives 360 by 240.
    w->resize(std::max(360, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3));
    w->setWindowIcon(windowIcon());
    // The command table's keys win over the window's system menu (whose
    // Close also binds Ctrl+W): two bindings of one key run neither.
    if (QMenu *system = w->systemMenu())
        for (QAction *a : system->actions()) {
            QList<QKeySequence> kept;
            for (const QKeySequence &k : a->shortcuts()) {
                bool taken = false;
                for (const Accelerator &acc : commands_.accelerators) taken = taken || KeyOf(acc) == k;
                if (!taken) kept << k;
            }
            a->setShortcuts(kept);
        }
    // The filter is what turns a close of this window into FrameCloseRequested.
    w->installEventFilter(this);
    // The shell's Ctrl+F4 closes it: the window's own menu key would make
    // the key ambiguous.
    if (QMenu *menu = w->systemMenu())
        for (QAction *a : menu->actions())
            if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4))) a->setShortcuts({});
    // Recorded before the window is shown, because showing can activate it and the activation
    // handler looks for its frame here.
    windows_[&frame] = w;
    if (frame.ShowsMinimisedFirst()) w->showMinimized();
    else w->show();
    return w;
}

// The entry goes first: hiding the window can activate another one, and from then on no handler
// may find this frame. A frame without a window is simply ignored.
void MdiShell::RemoveChild(CMDIChildWnd &frame) {
    QMdiSubWindow *w = window_of(frame);
    windows_.erase(&frame);
    if (!w) return;
    // Without the filter, nothing that happens to the window from here on can ask the program to
    // close it again.
    w->removeEventFilter(this);
    w->hide();
    mdi_->removeSubWindow(w);
    // Deleted later, since this may run inside the window's own close event, called from
    // eventFilter. removeSubWindow has already taken it from the area, so nobody else would delete
    // it.
    w->deleteLater();
    UpdateTitle();
}

// The program's way to bring a frame to the top. The flag keeps the activation signal from
// reporting the change back as the user's.
void MdiShell::ShowActive(CMDIChildWnd &frame) {
    if (activating_) return;
    if (QMdiSubWindow *w = window_of(frame)) {
        activating_ = true;
        mdi_->setActiveSubWindow(w);
        activating_ = false;
    }
    UpdateTitle();
}

void MdiShell::SetFrameTitle(CMDIChildWnd &frame) {
    if (QMdiSubWindow *w = window_of(frame)) w->setWindowTitle(qs(frame.window_text));
    UpdateTitle();
}

void MdiShell::UpdateTitle() {
    CMDIChildWnd *f = ActiveFrame();
    setWindowTitle(f ? title_ + " - " + qs(f->window_text) : title_);
}

bool MdiShell::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Close) {
        for (auto &[frame, win] : windows_)
            if (win == watched) {
                // The program decides; it destroys the window when it agrees.
                event->ignore();
                FrameCloseRequested(*const_cast<CMDIChildWnd *>(frame));
                // Returns without touching the loop again, as the program may have removed the
                // entry from windows_ during the call.
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The normal rectangle is set before the window is maximised or minimised, so that a later restore
// goes back to it. An empty rectangle keeps the present geometry, and a null window is ignored.
void MdiShell::PlaceWindow(QWidget *w, const WindowPlacement &p) {
    if (!w) return;
    QRect r = rect_of(p.normal);
    if (r.width() > 0 && r.height() > 0) {
        w->setWindowState(Qt::WindowNoState);
        w->setGeometry(r);
    }
    switch (p.show) {
    case WindowPlacement::SW_SHOWMAXIMIZED: w->setWindowState(Qt::WindowMaximized); break;
    case WindowPlacement::SW_SHOWMINIMIZED:
    case WindowPlacement::SW_SHOWMINNOACTIVE: w->setWindowState(Qt::WindowMinimized); break;
    default: break;
    }
}

// Records the restored geometry rather than the one on screen, so a maximised window still knows
// its normal size. PlaceWindow reads the same fields back.
void MdiShell::StorePlacements(WindowPlacement &main) {
    auto read = [](QWidget *w, WindowPlacement &p, QRect normal) {
        p.normal = rect_of(normal);
        Qt::WindowStates s = w->windowState();
        p.flags = 0;
        // A minimised window may also count as not visible, so it is kept from being stored as
        // hidden.
        if (!w->isVisible() && !(s & Qt::WindowMinimized)) {
            p.show = WindowPlacement::SW_HIDE;
        } else if (s & Qt::WindowMinimized) {
            p.show = WindowPlacement::SW_SHOWMINIMIZED;
            // Qt keeps the maximised bit while a window is minimised; the flag saves that it
            // should return to full size.
            if (s & Qt::WindowMaximized) p.flags = WindowPlacement::WPF_RESTORETOMAXIMIZED;
        } else if (s & Qt::WindowMaximized) {
            p.show = WindowPlacement::SW_SHOWMAXIMIZED;
        } else {
            p.show = WindowPlacement::SW_SHOWNORMAL;
        }
    };
    bool normal_state = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    read(this, main, normal_state ? geometry() : normalGeometry());
    for (auto &[frame, w] : windows_) {
        QRect g = w->isMinimized() || w->isMaximized() ? w->normalGeometry() : w->geometry();
        // PlaceWindow would skip an empty rectangle, so the present geometry stands in for a
        // missing normal one.
        if (!g.isValid()) g = w->geometry();
        read(w, const_cast<CMDIChildWnd *>(frame)->placement, g);
    }
}

void MdiShell::ArrangeChildren(int command) {
    switch (command) {
    case ID_WINDOW_CASCADE: Cascade(); break;
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT: mdi_->tileSubWindows(); break;
    default: break;  // minimised windows already line up
    }
}

void MdiShell::Cascade() {
    // Each frame one title bar below and right of the last, all of one
    // size: the area less the steps, at least two thirds of it.
    QList<QMdiSubWindow *> shown;
    // Stacking order runs from the bottom to the top, so the window on top comes last, gets the
    // largest step and stays on top.
    for (QMdiSubWindow *w : mdi_->subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized()) shown << w;
    if (shown.isEmpty()) return;
    QSize area = mdi_->viewport()->size();
    int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, shown.first()) + 4;
    int n = int(shown.size());
    // In an area of 900 by 600 with steps of 28, four windows get 816 by 516, and the last, at 84,
    // ends exactly at the right edge. Twelve windows would leave only 592 by 292, so the
    // two-thirds floor gives 600 by 400.
    int width = std::max(area.width() * 2 / 3, area.width() - step * (n - 1));
    int height = std::max(area.height() * 2 / 3, area.height() - step * (n - 1));
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = shown[i];
        if (w->isMaximized()) w->showNormal();
        int offset = step * i;
        // A window that would stick out starts over near the corner: in the case of twelve, the
        // ninth would reach 224 + 400 = 624, beyond 600, and goes to step 8 % 4 = 0.
        if (offset + width > area.width() || offset + height > area.height()) offset = step * (i % 4);
        w->setGeometry(offset, offset, width, height);
        w->raise();
    }
    mdi_->setActiveSubWindow(shown.last());
}

void MdiShell::FillWindowList(QMenu *menu) {
    // The open windows after the fixed entries, the active one checked.
    for (QAction *a : menu->actions())
        if (a->objectName() == "window_entry" || a->objectName() == "window_separator") {
            menu->removeAction(a);
            a->deleteLater();
        }
    QList<QMdiSubWindow *> list = mdi_->subWindowList(QMdiArea::CreationOrder);
    if (list.isEmpty()) return;
    menu->addSeparator()->setObjectName("window_separator");
    int n = 0;
    for (QMdiSubWindow *w : list) {
        if (!w->isVisible() && !w->isMinimized()) continue;
        QString title = w->windowTitle();
        // A single ampersand in a title would be taken as a mnemonic mark.
        title.replace('&', "&&");
        // The first nine entries get their digit as mnemonic, as in "&1 Report"; from the tenth on
        // the number is plain text.
        QString text = ++n < 10 ? QString("&%1 %2").arg(n).arg(title) : QString("%1 %2").arg(n).arg(title);
        QAction *a = menu->addAction(text);
        a->setObjectName("window_entry");
        a->setCheckable(true);
        a->setChecked(w == mdi_->activeSubWindow());
        // The entry stays in the menu until the next opening, and its window may be deleted before
        // that; the guarded pointer is then null.
        QPointer<QMdiSubWindow> target(w);
        QObject::connect(a, &QAction::triggered, this, [this, target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            mdi_->setActiveSubWindow(target);
        });
    }
}

}  // namespace zel::gui
