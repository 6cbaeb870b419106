/*
 * Hosts the debugger's MDI windows in Qt. Commands go to the frame object, which decides what they
 * do; in return this window fills callback slots in the frame, in its window opener and in each
 * child frame, so that they can act on the widgets. An open window is an entry in children_, which
 * ties its frame, views and subwindow together, and standard_ points to the views of the standard
 * windows among them. The slots capture this window, so the destructor empties the frame's before
 * it destroys the children.
 */
#include "ruk/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "gui/qt/icon_set.h"
#include "gui/core/small_dialogs.h"
#include "gui/qt/dialog_view.h"
#include "gui/qt/qt_ui_services.h"
#include "platform/help.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/input_dialogs.h"
#include "ruk/core/static_view.h"
#include "ruk/core/window_opening.h"

namespace zel::ruk {

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

}  // namespace

RukMainWindow::RukMainWindow(CVantorApp &app, CMainFrame &frame, CDebugHost &host, LineViewEnv &env)
    : gui::MdiShell(frame.Commands(), "ZEL Debugger"), app_(app), frame_(frame), host_(host), env_(env) {
    setWindowTitle(qs(host_.title) + " - ZEL Debugger");
    title_ = "ZEL Debugger";
    gui::UseIconTheme();
    setWindowIcon(gui::MakeIcon({{"debug-run", "system-run"}, nullptr, QStyle::SP_ComputerIcon}));
    // The menus come first, because the lookups below search for the actions and the register
    // pop-up in them.
    BuildMenus();
    for (int id : {ID_MINI_TOOLBAR, ID_ZEL, ID_OSSIA, ID_TOGGLE_PROFILING, ID_CALL_GRAPH_PROFILING, ID_MIXED_ZEL_QUILL,
                   ID_ZEL_ONLY, ID_QUILL_ONLY})
        if (QAction *a = action(id)) a->setCheckable(true);
    // The View menu's first entry is the register pop-up of the context.
    for (QAction *top : menuBar()->actions())
        if (top->menu() && top->menu()->objectName() == "menu_view") {
            QAction *first = top->menu()->actions().value(0);
            if (first && first->menu()) registers_ = first->menu();
        }
    // Kept by pointer, because SwapMenuId changes the id these actions carry and a later lookup by
    // the old id would miss them.
    for (const ProcessorCommand &p : kProcessorCommands)
        if (QAction *a = action(p.menu)) processor_entries_.push_back(a);
    BuildToolbar("main_toolbar");
    toolbar_->setWindowTitle("ZEL Debugger for Windows");
    BuildMiniToolbar(0);
    BuildMiniToolbar(1);
    BuildStatusBar();

    // From here on the frame can call back into this window, so each slot set below has to be
    // emptied again in the destructor.
    frame_.host_document = &host_;
    // The cast holds because AddFrame takes only CMDIHelpWnd frames. The result is null when no
    // child window is active and visible.
    frame_.active_window = [this]() -> CMDIHelpWnd * { return static_cast<CMDIHelpWnd *>(ActiveFrame()); };
    FrameWindow &w = frame_.window;
    w.bars_changed = [this] { BarsChanged(); };
    w.swap_menu_id = [this](int from, int to) { SwapMenuId(from, to); };
    w.set_register_menu = [this](int c) { SetRegisterMenu(c); };
    w.close = [this] {
        // Marks the close as decided, so that closeEvent accepts it without asking the frame
        // again. The close itself is posted, to let the calling handler return first. While
        // closeEvent is already running, nothing is posted, since that event settles the matter.
        closing_ = true;
        if (!in_close_) QTimer::singleShot(0, this, [this] { close(); });
    };
    w.refresh_commands = [this] { RefreshCommands(); };
    w.title = [this] { return windowTitle().toStdString(); };
    w.set_title = [this](const std::string &t) { setWindowTitle(qs(t)); };
    w.framework_command = [this](int id) { FrameworkCommand(id); };
    w.framework_checked = [this](int id) { return FrameworkChecked(id); };
    w.show_standard_window = [this](int which) { ShowStandardWindow(which); };
    w.activate_execution_window = [this](int processor) {
        LineView *v = standard_view(processor == 1 ? StandardWindow::OssiaExecution : StandardWindow::Execution);
        if (CMDIHelpWnd *f = frame_of(v)) {
            // A closed execution window is merely hidden, so it must be shown before it can become
            // active.
            if (QMdiSubWindow *s = subwindow_of(v)) s->show();
            ShowActive(*f);
        }
    };
    w.store_window_placements = [this] { StoreStandardPlacements(); };
    BindWindowOpening();
    // Brings the tool bars, the context box and the status panes in line with the state the frame
    // already has.
    BarsChanged();
    StartIdle();
    // Every dialog and box is seen closing, whichever part opened it.
    qApp->installEventFilter(this);
}

RukMainWindow::~RukMainWindow() {
    qApp->removeEventFilter(this);
    // Stopped before the slots and children go, so that no idle call meets a window half taken
    // down.
    StopIdle();
    // An empty set replaces the callbacks, since the frame object may live on after this window.
    frame_.window = FrameWindow();
    frame_.active_window = nullptr;
    if (frame_.windows) frame_.windows->port = DebugWindowPort();
    // The widgets go before the models they show.
    while (!children_.empty()) DestroyChild(children_.back()->frame.get());
}

// Builds the view font from the settings at the screen's resolution; each new view starts with it,
// and a font change hands it to the open ones.
QFont RukMainWindow::ViewFont() const {
    int ppi = app_.ui.PixelsPerInch();
    QFont f = gui::ToQFont(DisplayFont(app_.settings.font, ppi), ppi);
    // The hint and the fixed pitch steer Qt to a monospaced font if the chosen family is missing.
    // The views place text by one cell width, and other fonts would not line up.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

QIcon RukMainWindow::ButtonIcon(int id) {
    using gui::MakeIcon;
    switch (id) {
    case ID_LOAD_IMAGE: return MakeIcon({{"document-open"}, nullptr, QStyle::SP_DialogOpenButton});
    case ID_TOGGLE_BREAKPOINT: return MakeIcon({{"media-record"}, nullptr, QStyle::SP_DialogApplyButton});
    case ID_DELETE_ALL_BREAKPOINTS: return MakeIcon({{"edit-clear-all", "edit-delete"}, nullptr, QStyle::SP_TrashIcon});
    case ID_TOGGLE_WATCHPOINT:
        return MakeIcon({{"visibility", "view-visible"}, nullptr, QStyle::SP_FileDialogInfoView});
    case ID_IMMEDIATE_EVALUATION:
        return MakeIcon({{"accessories-calculator"}, nullptr, QStyle::SP_FileDialogContentsView});
    case ID_TOGGLE_PROFILING:
        return MakeIcon({{"view-statistics", "office-chart-bar"}, nullptr, QStyle::SP_FileDialogDetailedView});
    case ID_RELOAD_CURRENT_IMAGE: return MakeIcon({{"view-refresh"}, nullptr, QStyle::SP_BrowserReload});
    case ID_GO: return MakeIcon({{"media-playback-start", "debug-run"}, nullptr, QStyle::SP_MediaPlay});
    case ID_STOP: return MakeIcon({{"media-playback-stop", "process-stop"}, nullptr, QStyle::SP_MediaStop});
    case ID_STEP_IN: return MakeIcon({{"debug-step-into"}, nullptr, QStyle::SP_ArrowDown});
    case ID_STEP:
    case ID_OSSIA_STEP: return MakeIcon({{"debug-step-over"}, nullptr, QStyle::SP_ArrowRight});
    case ID_STEP_OUT: return MakeIcon({{"debug-step-out"}, nullptr, QStyle::SP_ArrowUp});
    case ID_RUN_TO_CURSOR:
        return MakeIcon({{"debug-run-cursor", "debug-execute-to-cursor"}, nullptr, QStyle::SP_MediaSeekForward});
    case ID_RESET: return MakeIcon({{"system-reboot"}, nullptr, QStyle::SP_BrowserReload});
    case ID_CURRENT_MODE: return MakeIcon({{"cpu", "view-list-details"}, nullptr, QStyle::SP_FileDialogDetailedView});
    case ID_LOCAL: return MakeIcon({{"code-variable"}, nullptr, QStyle::SP_FileDialogListView});
    case ID_MEMORY: return MakeIcon({{"media-flash", "table"}, nullptr, QStyle::SP_DriveHDIcon});
    case ID_DISASSEMBLY:
    case ID_OSSIA_DISASSEMBLY: return MakeIcon({{"code-context", "code-block"}, nullptr, QStyle::SP_FileIcon});
    case ID_BACKTRACE: return MakeIcon({{"view-list-tree"}, nullptr, QStyle::SP_FileDialogListView});
    case ID_GENERAL_REGISTERS:
        return MakeIcon({{"view-list-details", "cpu"}, nullptr, QStyle::SP_FileDialogDetailedView});
    case ID_REORDER_BUFFER: return MakeIcon({{"view-sort", "object-rows"}, nullptr, QStyle::SP_FileDialogListView});
    case ID_OUTPUT_FIFO: return MakeIcon({{"distribute-vertical-equal", "go-down"}, nullptr, QStyle::SP_ArrowDown});
    case ID_SPECIAL_REGISTERS:
        return MakeIcon({{"view-media-equalizer", "code-function"}, nullptr, QStyle::SP_FileDialogInfoView});
    // A null icon makes a Qt tool button show its text, so a command without a case here still
    // gets a readable button.
    default: return QIcon();
    }
}

// Returns true once the combo box stands in for the command's button, and false for other ids,
// which get no widget of their own.
bool RukMainWindow::AddToolbarWidget(int id, QAction *) {
    if (id != ID_PROCESSOR_CONTEXT) return false;
    context_box_ = new QComboBox(toolbar_);
    context_box_->setObjectName("command_32916");
    context_box_->setToolTip("Processor context");
    context_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    toolbar_->addWidget(context_box_);
    // The activated signal comes only from a choice by the user, so setting the index in
    // BarsChanged does not run the command. The selection is stored first, because OnCommand is
    // given nothing but the id.
    QObject::connect(context_box_, &QComboBox::activated, this, [this](int i) {
        frame_.context_selection = i;
        frame_.OnCommand(ID_PROCESSOR_CONTEXT);
        RefreshCommands();
    });
    return true;
}

void RukMainWindow::BuildMiniToolbar(int processor) {
    auto *bar = new QToolBar(qs(std::string(kProcessorTitlePrefixes[processor]) + "Tools"), this);
    bar->setObjectName(processor == 0 ? "zel_tools" : "ossia_tools");
    bar->setIconSize(QSize(22, 22));
    for (int id : CMainFrame::MiniToolbar(processor)) {
        // This id is no command: it marks the place in the list where the processor's name goes.
        if (id == ID_MINI_TOOLBAR_LABEL) {
            auto *label = new QLabel(kProcessorNames[processor], bar);
            label->setObjectName("mini_label");
            label->setContentsMargins(4, 0, 4, 0);
            bar->addWidget(label);
            continue;
        }
        QAction *a = MakeAction(id, CMainFrame::CommandText(id));
        a->setIcon(ButtonIcon(id));
        bar->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    // Kept for BarsChanged, which shows or hides the bar, and for RefreshCommands, which enables
    // its buttons.
    minis_[size_t(processor)] = bar;
    if (processor == 1) bar->hide();
}

void RukMainWindow::BuildStatusBar() {
    const char *names[6] = {"status_message", "status_driver", "status_spare", "status_caps", "status_num",
                            "status_scroll"};
    const char *texts[6] = {"", "", "", "CAP", "NUM", "SCRL"};
    // The first pane takes all spare width and the other five stand at the right as permanent
    // widgets, which a temporary status message does not cover.
    for (int i = 0; i < 6; ++i) {
        auto *l = new QLabel(texts[i]);
        l->setObjectName(names[i]);
        panes_[size_t(i)] = l;
        if (i == 0) statusBar()->addWidget(l, 1);
        else statusBar()->addPermanentWidget(l);
        if (i >= 3) l->setEnabled(false);
    }
    // A width of 0 keeps the pane's place in the row without showing it.
    panes_[2]->setFixedWidth(0);
    panes_[0]->setText("Ready");
}

// Copies the frame's state to the widgets, never the other way, so the frame must change its
// fields first and then call this.
void RukMainWindow::BarsChanged() {
    for (int i = 0; i < 2; ++i)
        if (minis_[size_t(i)]) minis_[size_t(i)]->setVisible(frame_.mini_visible[size_t(i)]);
    if (context_box_) {
        // Clearing and refilling the box moves its index, and the blocker keeps those steps from
        // sending signals.
        QSignalBlocker block(context_box_);
        if (context_box_->count() != int(frame_.context_entries.size())) {
            context_box_->clear();
            for (const std::string &e : frame_.context_entries) context_box_->addItem(qs(e));
        }
        // Holds the index within the list. An empty box gives -1, which Qt takes as no selection.
        context_box_->setCurrentIndex(std::min(frame_.context_selection, context_box_->count() - 1));
    }
    // An emptied status (a failed load or run) shows the idle text again.
    panes_[0]->setText(frame_.status[0].empty() ? QString("Ready") : qs(frame_.status[0]));
    panes_[1]->setText(qs(frame_.status[1]));
}

// Context 0 or 1 picks which register pop-up fills the View menu's first entry; other values, or a
// menu without that entry, change nothing.
void RukMainWindow::SetRegisterMenu(int context) {
    if (!registers_ || context < 0 || context > 1) return;
    // Emptied first, as FillMenu would otherwise add the new entries below the old ones.
    registers_->clear();
    FillMenu(registers_, CMainFrame::RegisterMenu()[size_t(context)].popup);
}

void RukMainWindow::SwapMenuId(int from, int to) {
    // An action carries its id in its object name, so a swap from 100 looks for "command_100".
    // Entries that now hold another id are left alone, and a repeated swap finds nothing to do.
    for (QAction *a : processor_entries_)
        if (a->objectName() == QString("command_%1").arg(from)) RenameAction(a, to);
}

// The base class looks after its own actions; the two small tool bars and the context box are
// added here.
void RukMainWindow::RefreshCommands() {
    gui::MdiShell::RefreshCommands();
    for (QToolBar *bar : minis_) {
        if (!bar) continue;
        for (QAction *a : bar->actions()) {
            // Passes over the label and whatever else on the bar is not a command.
            if (!a->objectName().startsWith("command_")) continue;
            // The prefix "command_" has 8 characters, so "command_120" yields 120, which the
            // frame's update handler then judges.
            gui::CmdUI cmd(a->objectName().mid(8).toInt());
            UpdateCommand(cmd);
            a->setEnabled(cmd.enabled);
        }
    }
    // No change of processor context while the program is busy.
    if (context_box_) context_box_->setEnabled(!app_.busy);
}

void RukMainWindow::UpdateCommand(gui::CmdUI &cmd) { frame_.OnUpdate(cmd); }

void RukMainWindow::Command(int id) { frame_.OnCommand(id); }

void RukMainWindow::OnIdle() {
    // A restart posted by a fill runs now that its handler has returned.
    app_.RunPostedRestart();
    app_.OnIdle(idle_count_++);
}

gui::CMDIChildWnd *RukMainWindow::ActiveFrame() const {
    QMdiSubWindow *w = mdi_->activeSubWindow();
    // A hidden subwindow does not count as active, since closing a standard window only hides it.
    // With no match the caller gets null.
    for (auto &c : children_)
        if (c->window == w && w && w->isVisible()) return c->frame.get();
    return nullptr;
}

void RukMainWindow::FrameActivated(gui::CMDIChildWnd &frame) { static_cast<CMDIHelpWnd &>(frame).OnActivate(true); }

void RukMainWindow::FrameCloseRequested(gui::CMDIChildWnd &frame) { static_cast<CMDIHelpWnd &>(frame).OnClose(); }

void RukMainWindow::FrameworkCommand(int id) {
    switch (id) {
    case gui::ID_VIEW_TOOLBAR: toolbar_->setVisible(!toolbar_->isVisible()); break;
    case gui::ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    // Ids other than the two bars are taken as arrangements of the child windows.
    default: ArrangeChildren(id); break;
    }
}

bool RukMainWindow::FrameworkChecked(int id) {
    if (id == gui::ID_VIEW_TOOLBAR) return toolbar_->isVisible();
    if (id == gui::ID_VIEW_STATUS_BAR) return statusBar()->isVisible();
    return false;
}

// Decides a close in three steps: one already settled through the frame's close slot is accepted,
// then close_deferred may hold it back, and last the frame shuts down or refuses.
void RukMainWindow::closeEvent(QCloseEvent *e) {
    if (closing_) {
        e->accept();
        return;
    }
    if (close_deferred && close_deferred()) {
        e->ignore();
        return;
    }
    // Tells the close slot that this event is still running, so a close the frame asks for during
    // its shutdown is not posted a second time.
    in_close_ = true;
    bool ok = frame_.ShutDownFrame();
    in_close_ = false;
    if (ok) e->accept();
    else e->ignore();
}

bool RukMainWindow::eventFilter(QObject *watched, QEvent *event) {
    // A closed dialog may leave no window active, and no key then reaches
    // the commands: the focus goes back once the dialog is gone.
    if (event->type() == QEvent::Hide && watched != this && qobject_cast<QDialog *>(watched) &&
        static_cast<QWidget *>(watched)->isWindow())
        QTimer::singleShot(0, this, [this] { ReturnFocus(); });
    // A press on a two-pane window's title bar switches to its processor.
    if (event->type() == QEvent::MouseButtonPress)
        for (auto &c : children_)
            if (c->window == watched && c->frame->two_panes()) {
                auto *m = static_cast<QMouseEvent *>(event);
                int bar = c->window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, c->window);
                // The position counts from the subwindow's top edge, so a y below the title bar's
                // height is a press on the bar. The event is not swallowed, and Qt can still drag
                // the window with it.
                if (m->position().y() < bar) c->frame->OnTitleClick();
            }
    return gui::MdiShell::eventFilter(watched, event);
}

void RukMainWindow::ReturnFocus() {
    // With a modal dialog still open, as when one dialog closes above another, the focus stays
    // there.
    if (!isVisible() || closing_ || QApplication::activeModalWidget()) return;
    // Another window of the program that is active keeps the keys.
    if (QWidget *active = QApplication::activeWindow(); active && active != this) return;
    activateWindow();
    // The current subwindow is asked for rather than the active one, because Qt reports none as
    // active while the program has lost activation.
    QMdiSubWindow *current = mdi_->currentSubWindow();
    for (auto &c : children_)
        if (c->window == current && current->isVisible() && !c->views.empty()) {
            mdi_->setActiveSubWindow(current);
            // The right pane of two, or the only view.
            c->views.back()->setFocus(Qt::OtherFocusReason);
        }
}

void RukMainWindow::focusInEvent(QFocusEvent *e) {
    gui::MdiShell::focusInEvent(e);
    frame_.OnSetFocus();
}

// The caller deletes the menu after use. It is built anew for each request, so its entries are
// checked against the state at that moment.
QMenu *RukMainWindow::BuildContextMenu(int resource, QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->setObjectName(QString("context_menu_%1").arg(resource));
    FillContextMenu(menu, CMainFrame::ContextMenu(resource));
    RefreshMenu(menu);
    return menu;
}

void RukMainWindow::FillContextMenu(QMenu *menu, const std::vector<gui::MenuItem> &items) {
    for (const gui::MenuItem &item : items) {
        // An item with entries of its own is a submenu, filled by the same method to any depth;
        // this test comes first, because an item without entries and with id 0 is a separator.
        if (!item.popup.empty()) {
            QMenu *sub = menu->addMenu(qs(item.text));
            FillContextMenu(sub, item.popup);
            // The submenu's entries are brought up to date when it opens, not when it is built.
            QObject::connect(sub, &QMenu::aboutToShow, this, [this, sub] { RefreshMenu(sub); });
            continue;
        }
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction *shared = MakeAction(item.id, item.text);
        const QString text = gui::MenuText(item.text);
        // With the same wording as the command, the menu can use the shared action, whose state
        // and shortcut then hold in both places.
        if (text == gui::MenuText(CMainFrame::CommandText(item.id))) {
            menu->addAction(shared);
            continue;
        }
        // A text of the pop-up menus' own: an entry of this menu, the key
        // shown beside it but bound once, by the shared action.
        QString shown = text;
        // Qt draws the part after a tab in the menu's shortcut column.
        if (!shared->shortcut().isEmpty()) shown += "\t" + shared->shortcut().toString(QKeySequence::NativeText);
        auto *own = new QAction(shown, menu);
        // The name carries the command id, which is how entries are matched to commands.
        own->setObjectName(shared->objectName());
        own->setStatusTip(shared->statusTip());
        // A copy for the lambda, since item refers to a list that need not last as long as the
        // menu.
        const int id = item.id;
        QObject::connect(own, &QAction::triggered, this, [this, id] {
            Command(id);
            RefreshCommands();
        });
        menu->addAction(own);
    }
}

// --- frames ------------------------------------------------------------------------

RukMainWindow::Child *RukMainWindow::AddFrame(std::unique_ptr<CMDIHelpWnd> frame, const std::string &title, Rect r,
                                              int show) {
    // AddFrame builds the views around the frame's models, puts them in a subwindow, connects the
    // frame's hooks, and only then updates, shows and stores the child. Until it is stored at the
    // end, ChildOf does not find the new views.
    auto child = std::make_unique<Child>();
    child->frame = std::move(frame);
    CMDIHelpWnd *f = child->frame.get();
    QFont font = ViewFont();
    QWidget *content = nullptr;
    auto make_view = [&](LineView &model) {
        auto *w = new LineViewWidget(model, font);
        w->context_menu = [this, w](int menu, QPoint global) {
            QMenu *m = BuildContextMenu(menu, w);
            // exec blocks until the menu is closed, which is why it can be deleted right after. A
            // menu without entries is not opened at all.
            if (!m->actions().isEmpty()) m->exec(global);
            delete m;
        };
        // The order counts: the left pane comes first, so back() is the right pane of two or the
        // only view, as ReturnFocus expects.
        child->views.push_back(w);
        return w;
    };
    if (f->two_panes()) {
        auto *split = new QSplitter(Qt::Horizontal);
        split->setObjectName("splitter");
        split->setChildrenCollapsible(false);
        LineViewWidget *left = make_view(*f->left());
        LineViewWidget *right = make_view(*f->right());
        split->addWidget(left);
        split->addWidget(right);
        // Only the right pane grows with the window; the left one keeps its width.
        split->setStretchFactor(1, 1);
        int cw = std::max(1, QFontMetrics(font).horizontalAdvance(QLatin1Char('M')));
        // The left pane's width is given in characters: 20 of them at 8 pixels make 160, and the
        // right pane gets the rest of the rectangle, but at least 1.
        int lw = f->left_chars * cw;
        split->setSizes({lw, std::max(1, r.right - r.left - lw)});
        child->splitter = split;
        content = split;
    } else {
        content = make_view(*f->single());
    }
    f->frame_width = r.right - r.left;
    f->frame_height = r.bottom - r.top;
    f->window_text = title;
    f->fixed_title = title;
    QMdiSubWindow *w = AddChild(*f, content);
    // Blanks become underscores, so a window titled "Local Memory" is named "frame_Local_Memory".
    w->setObjectName(QString("frame_%1").arg(QString::fromStdString(title).replace(' ', '_')));
    w->setGeometry(r.left, r.top, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
    child->window = w;
    FrameWindowHooks &h = f->window;
    // The text passed in is not used; SetFrameTitle is given the frame and works from that.
    h.set_title = [this, f](const std::string &) { SetFrameTitle(*f); };
    h.maximised = [w] { return w->isMaximized(); };
    h.restore = [w] { w->showNormal(); };
    h.hide = [w] { w->hide(); };
    // Hidden at once but destroyed later, because the frame that calls this hook is itself deleted
    // by DestroyChild, together with the hook.
    h.destroy = [this, f, w] {
        w->hide();
        QTimer::singleShot(0, this, [this, f] { DestroyChild(f); });
    };
    h.has_next = [this, w] {
        for (QMdiSubWindow *o : mdi_->subWindowList(QMdiArea::StackingOrder))
            if (o != w) return true;
        return false;
    };
    auto next = [this, w]() -> QMdiSubWindow * {
        // Qt lists the subwindows from the bottom of the stack to the top, so the walk starts at
        // the end and finds the topmost window other than this one.
        QList<QMdiSubWindow *> list = mdi_->subWindowList(QMdiArea::StackingOrder);
        for (int i = int(list.size()) - 1; i >= 0; --i)
            if (list[i] != w) return list[i];
        return nullptr;
    };
    h.next_visible = [next] { return next() && next()->isVisible(); };
    h.show_next = [next](bool maximise) {
        if (QMdiSubWindow *n = next()) {
            if (maximise) n->showMaximized();
            else n->hide();
        }
    };
    h.placement = [w] {
        gui::WindowPlacement p;
        // A maximised or minimised window reports its restored rectangle, so that the size to
        // return to is what gets kept. If Qt has none, the present rectangle serves.
        QRect g = w->isMaximized() || w->isMinimized() ? w->normalGeometry() : w->geometry();
        if (!g.isValid()) g = w->geometry();
        // The right and bottom edges lie one past the last pixel: x 10 with width 300 gives 310,
        // where QRect's own right() would say 309.
        p.normal = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        // Hidden is tested first and wins over the rest: 0 is hidden, 2 minimised, 3 maximised and
        // 1 normal.
        p.show = !w->isVisible() ? 0 : w->isMinimized() ? 2 : w->isMaximized() ? 3 : 1;
        return p;
    };
    QSplitter *split = child->splitter;
    // -1 tells the frame that its window has no splitter.
    h.splitter_width = [split] { return split ? split->sizes().value(0) : -1; };
    // All views get their first update before the scroll sizes are worked out in a second pass.
    for (LineViewWidget *v : child->views) v->model().OnInitialUpdate();
    for (LineViewWidget *v : child->views) v->model().UpdateScrollSizes(false);
    // Shown maximised when already zoomed; otherwise in the kept state,
    // where maximised becomes normal.
    if (show == gui::WindowPlacement::SW_HIDE) w->hide();
    else if (show == gui::WindowPlacement::SW_SHOWMINIMIZED || show == gui::WindowPlacement::SW_SHOWMINNOACTIVE)
        w->showMinimized();
    else w->show();
    // The pointer stays valid when the vector grows, because the vector moves only the owning
    // pointers and not the children.
    Child *raw = child.get();
    children_.push_back(std::move(child));
    return raw;
}

// Takes one window out for good. A frame that is no longer in the list changes nothing: a posted
// destroy that comes late only compares the pointer and finds no match.
void RukMainWindow::DestroyChild(CMDIHelpWnd *frame) {
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->frame.get() != frame) continue;
        // Done while the child is still in the list, because frame_of searches that list to tell
        // whose view it is.
        for (LineView *&s : standard_)
            if (s && frame_of(s) == frame) s = nullptr;
        QMdiSubWindow *w = children_[i]->window;
        RemoveChild(*frame);
        delete w;  // the widgets go before the models they show
        // The index is stale after this, so the method returns at once.
        children_.erase(children_.begin() + long(i));
        return;
    }
}

// The document is only borrowed here and must outlive the window. CreateDebugWindow sees to that
// by giving it to the child, and the standard windows use documents of the host.
LineView *RukMainWindow::CreateSingleViewWindow(const std::string &title, Rect r, CStaticDoc &doc, int closable,
                                                int creation_kind, int show, int extra) {
    doc.title = host_.title;
    Child *c = AddFrame(std::make_unique<CMDIHelpWnd>(env_, doc, false), title, r, show);
    if (!c) return nullptr;
    LineView *v = c->frame->single();
    v->creation_kind = creation_kind;
    v->closable = closable;
    v->extra = extra;
    // AddFrame has already run this once, before the kind, the closable flag and the extra value
    // were set; this run sees them.
    v->OnInitialUpdate();
    if (!closable) c->window->setWindowFlag(Qt::WindowCloseButtonHint, false);
    if (auto *sv = StaticViewOf(v)) {
        QMdiSubWindow *w = c->window;
        LineViewWidget *widget = c->views.front();
        // A hidden or minimised window is restored first, as activating alone would not bring it
        // into sight. A maximised one keeps its state.
        sv->bring_to_top = [this, w] {
            if (!w->isVisible() || w->isMinimized()) w->showNormal();
            mdi_->setActiveSubWindow(w);
            w->raise();
        };
        // repaint draws at once, where update would wait for the event loop, which does not turn
        // during long work.
        sv->paint_now = [widget] { widget->viewport()->repaint(); };
    }
    return v;
}

LineView *RukMainWindow::CreateTwoPaneWindow(const std::string &title, Rect r, CStaticDoc &doc, int closable,
                                             int creation_kind, int show) {
    doc.title = host_.title;
    Child *c = AddFrame(std::make_unique<CMDIHelpWnd>(env_, doc, true), title, r, show);
    if (!c) return nullptr;
    // The right pane stands for the whole window: it holds the kind and the closable flag, and it
    // is the view callers get.
    LineView *v = c->frame->right();
    v->creation_kind = creation_kind;
    v->closable = closable;
    v->OnInitialUpdate();
    if (!closable) c->window->setWindowFlag(Qt::WindowCloseButtonHint, false);
    return v;
}

LineView *RukMainWindow::CreateDebugWindow(bool two_pane, const std::string &title, Rect r,
                                           std::unique_ptr<CStaticDoc> doc, int closable, int creation_kind, int show) {
    // Without a document there is nothing to show. If the window cannot be made, the document is
    // freed on return.
    if (!doc) return nullptr;
    LineView *v = two_pane ? CreateTwoPaneWindow(title, r, *doc, closable, creation_kind, show)
                           : CreateSingleViewWindow(title, r, *doc, closable, creation_kind, show, -1);
    if (!v) return nullptr;
    // The child now owns the document, so it goes when the window is destroyed. The views already
    // refer to the same object, which the move of the pointer leaves in place.
    if (Child *c = ChildOf(v)) c->doc = std::move(doc);
    return v;
}

void RukMainWindow::BindWindowOpening() {
    if (!frame_.windows) return;
    DebugWindowPort &p = frame_.windows->port;
    p.create = [this](bool two_pane, const std::string &title, Rect r, std::unique_ptr<CStaticDoc> doc, int closable,
                      int mode, int show) {
        return CreateDebugWindow(two_pane, title, r, std::move(doc), closable, mode, show);
    };
    p.children = [this] {
        std::vector<CMDIHelpWnd *> out;
        // The frames come in the order their windows were opened, not in stacking order.
        for (auto &c : children_) out.push_back(c->frame.get());
        return out;
    };
    p.activate = [this](CMDIHelpWnd &f) {
        for (auto &c : children_)
            if (c->frame.get() == &f) {
                // This also takes a maximised window back to its normal size, unlike bring_to_top.
                c->window->showNormal();
                c->window->raise();
                mdi_->setActiveSubWindow(c->window);
                c->window->setFocus();
            }
    };
    p.close = [this](LineView &v) { CloseWindowOf(&v); };
    p.place = [this](CMDIHelpWnd &f, Rect r) {
        for (auto &c : children_)
            if (c->frame.get() == &f) {
                c->window->setGeometry(r.left, r.top, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
                // The frame's own record of its size has to follow the new rectangle.
                f.frame_width = r.right - r.left;
                f.frame_height = r.bottom - r.top;
                c->window->show();
            }
    };
    p.layout_columns = [this](CMDIHelpWnd &f, int names, int values) {
        // A window without a splitter is passed over, and each column gets at least one pixel.
        for (auto &c : children_)
            if (c->frame.get() == &f && c->splitter) c->splitter->setSizes({std::max(1, names), std::max(1, values)});
    };
    // The input dialog: a caption, a prompt and one line of text.
    p.ask_input = [this](const std::string &caption, const std::string &prompt, std::string &text) {
        return AskInputText(app_.ui, caption, prompt, text,
                            [this](unsigned topic) { app_.ShowHelp(topic, HELP_CONTEXT); });
    };
}

WindowSettings &RukMainWindow::KeptOf(StandardWindow w) {
    RukSettings &s = app_.settings;
    switch (w) {
    case StandardWindow::QevLog: return s.qev_log;
    case StandardWindow::Console: return s.console;
    case StandardWindow::Command: return s.command;
    case StandardWindow::Execution: return s.execute;
    case StandardWindow::OssiaExecution: return s.ossia_execute;
    }
    // The console's settings stand in for a value without a case.
    return s.console;
}

// Opens one of the standard windows over a document that belongs to the host, so the child owns
// none and the text outlasts the window.
LineView *RukMainWindow::CreateStandard(const WindowRequest &r) {
    CStaticDoc *doc = nullptr;
    switch (r.which) {
    case StandardWindow::QevLog: doc = &host_.qev_log; break;
    case StandardWindow::Console: doc = &host_.console; break;
    case StandardWindow::Command: doc = &host_.command; break;
    case StandardWindow::Execution: doc = &host_.execution; break;
    case StandardWindow::OssiaExecution: doc = &host_.ossia_execution; break;
    }
    // In a single pane the QevLog window starts with show state 0, whatever the request says; the
    // others use the state they were given.
    LineView *v = r.two_pane ? CreateTwoPaneWindow(r.title, r.rect, *doc, r.closable, r.creation_kind, r.show_state)
                             : CreateSingleViewWindow(r.title, r.rect, *doc, r.closable, r.creation_kind,
                                                      r.which == StandardWindow::QevLog ? 0 : r.show_state, r.extra);
    if (!v) return nullptr;
    if (!r.two_pane) v->destroy_on_close = 0;  // closed, they hide; the View menu shows them again
    if (r.which == StandardWindow::Execution) doc->processor = 0;
    if (r.which == StandardWindow::OssiaExecution) doc->processor = 1;
    // From here on standard_view finds the window, which the View menu and the execution slot rely
    // on.
    standard_[size_t(r.which)] = v;
    return v;
}

void RukMainWindow::CloseWindowOf(LineView *view) {
    if (CMDIHelpWnd *f = frame_of(view)) {
        // Cleared before the view is gone, so that a later request opens a new window instead of
        // using a dead pointer.
        for (LineView *&s : standard_)
            if (s == view) s = nullptr;
        // This destroys the window at once and not by a posted call, so it must not run from
        // inside a handler of that window.
        DestroyChild(f);
    }
}

// Fills in the placement and returns whether the window is visible. False can therefore mean a
// hidden window with a good placement, or no window at all, in which case p is untouched.
bool RukMainWindow::PlacementOf(LineView *view, Placement &p) {
    CMDIHelpWnd *f = frame_of(view);
    if (!f || !f->window.placement) return false;
    // Only the base part is assigned; the fields Placement adds keep their values.
    static_cast<gui::WindowPlacement &>(p) = f->window.placement();
    p.length = 44;
    QMdiSubWindow *s = subwindow_of(view);
    return s && s->isVisible();
}

void RukMainWindow::MakeClosable(LineView *view) {
    if (!view) return;
    view->closable = 1;
    if (QMdiSubWindow *s = subwindow_of(view)) {
        s->setWindowFlag(Qt::WindowCloseButtonHint, true);
        // Qt may hide a widget when its window flags change, so it is shown again.
        s->show();
    }
}

void RukMainWindow::SetProcessorsMenu(bool inserted) {
    // Menu 178's "Processors" pop-up, before the Window menu.
    if (inserted && !processors_) {
        processors_ = new QMenu("Processors", this);
        processors_->setObjectName("menu_processors");
        FillMenu(processors_, {gui::MenuItem(ID_ZEL, "&ZEL"), gui::MenuItem(ID_OSSIA, "&Ossia")});
        for (QAction *a : processors_->actions()) a->setCheckable(true);
        QObject::connect(processors_, &QMenu::aboutToShow, this, [this] { RefreshMenu(processors_); });
        QList<QAction *> tops = menuBar()->actions();
        // Goes in front of the seventh top entry. With fewer entries value gives null, and Qt then
        // appends the menu at the end.
        menuBar()->insertMenu(tops.value(6), processors_);
    } else if (!inserted && processors_) {
        menuBar()->removeAction(processors_->menuAction());
        // Deletion waits for the event loop, since the call may come from a command in this very
        // menu. The null pointer lets a later insert build it afresh.
        processors_->deleteLater();
        processors_ = nullptr;
    }
}

LineView *RukMainWindow::standard_view(StandardWindow w) const { return standard_[size_t(w)]; }

// Finds the child that shows a model by comparing addresses. A null or unknown view gives null,
// which the three lookups below pass on, so their callers can hand in a view without testing it.
// The widget argument is written only on a match.
RukMainWindow::Child *RukMainWindow::ChildOf(LineView *view, LineViewWidget **widget) const {
    if (!view) return nullptr;
    for (auto &c : children_)
        for (LineViewWidget *v : c->views)
            if (&v->model() == view) {
                if (widget) *widget = v;
                return c.get();
            }
    return nullptr;
}

CMDIHelpWnd *RukMainWindow::frame_of(LineView *view) const {
    Child *c = ChildOf(view);
    return c ? c->frame.get() : nullptr;
}

QMdiSubWindow *RukMainWindow::subwindow_of(LineView *view) const {
    Child *c = ChildOf(view);
    return c ? c->window : nullptr;
}

LineViewWidget *RukMainWindow::widget_of(LineView *view) const {
    LineViewWidget *w = nullptr;
    ChildOf(view, &w);
    return w;
}

void RukMainWindow::ShowStandardWindow(int which) {
    // 0 is the console and 1 the command window; other numbers mean the QevLog.
    StandardWindow w = which == 0 ? StandardWindow::Console : which == 1 ? StandardWindow::Command : StandardWindow::QevLog;
    LineView *v = standard_view(w);
    if (!v) {
        int ok = w == StandardWindow::Console   ? app_.OpenConsoleWindow()
                 : w == StandardWindow::Command ? app_.OpenCommandWindow()
                                                : app_.OpenQevLogWindow();
        // The app reports only success or failure, so the new view is looked up again. If that
        // fails, subwindow_of gets null and nothing is shown.
        v = ok ? standard_view(w) : nullptr;
    }
    if (QMdiSubWindow *s = subwindow_of(v)) {
        if (s->isMinimized()) s->showNormal();
        s->show();
        // Activated last, after the window has been restored and shown.
        mdi_->setActiveSubWindow(s);
    }
}

void RukMainWindow::StoreStandardPlacements() {
    StorePlacements(app_.settings.main_window.placement);
    app_.settings.main_window.placement.length = 44;
    for (int i = 0; i < 5; ++i) {
        LineView *v = standard_[size_t(i)];
        CMDIHelpWnd *f = frame_of(v);
        // A standard window that does not exist is skipped, and its kept settings stay as they
        // were.
        if (!f) continue;
        WindowSettings &kept = KeptOf(StandardWindow(i));
        // Takes the placement stored in the frame, not a fresh one from the hook, and copies just
        // the base part.
        static_cast<gui::WindowPlacement &>(kept.placement) = f->placement;
        kept.placement.length = 44;
        // A window that was merely hidden is marked too, since it still has its frame.
        kept.open_at_exit = 1;
    }
}

}  // namespace zel::ruk
