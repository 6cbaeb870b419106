#include "projman/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QShortcut>
#include <QSocketNotifier>
#include <QKeyEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include "gui/core/helpers.h"
#include "gui/qt/dialog_view.h"
#include "gui/qt/icon_set.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/ui/build_log_view.h"
#include "projman/ui/edit_widget.h"
#include "projman/ui/project_tree_view.h"

namespace zel::tav {

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The toolbar's images from the shared icon set.
QIcon button_icon(int id) {
    using gui::CommandImage;
    static const std::map<int, CommandImage> images = {
        {ID_FILE_NEW, CommandImage::New},
        {ID_FILE_OPEN, CommandImage::Open},
        {ID_FILE_SAVE, CommandImage::Save},
        {ID_EDIT_CUT, CommandImage::Cut},
        {ID_EDIT_COPY, CommandImage::Copy},
        {ID_EDIT_PASTE, CommandImage::Paste},
        {ID_EDIT_FIND, CommandImage::Find},
        {ID_FILE_PRINT, CommandImage::Print},
        {ID_VIEW_BUILD_LOG, CommandImage::Log},
        {ID_VIEW_DEPENDENCIES, CommandImage::Dependencies},
        {ID_PROJECT_BUILD_STEP, CommandImage::BuildStep},
        {ID_BUILD, CommandImage::Build},
        {ID_FORCE_BUILD, CommandImage::ForceBuild},
        {ID_STOP_BUILD, CommandImage::Stop},
        {ID_EXECUTE, CommandImage::Execute},
        {ID_DEBUG, CommandImage::Debug},
    };
    auto it = images.find(id);
    return it == images.end() ? QIcon() : gui::CommandIcon(it->second);
}

QString menu_name(const std::string &title) {
    QString n = qs(title);
    n.remove('&');
    return n.toLower();
}

}  // namespace

QKeySequence KeyOf(const gui::Accelerator &a) {
    int key = 0;
    if (!(a.flags & gui::FVIRTKEY)) {
        key = a.key;
    } else if (a.key >= gui::VK_F1 && a.key <= gui::VK_F12) {
        key = Qt::Key_F1 + (a.key - gui::VK_F1);
    } else {
        switch (a.key) {
        case gui::VK_BACK: key = Qt::Key_Backspace; break;
        case gui::VK_DELETE: key = Qt::Key_Delete; break;
        case gui::VK_INSERT: key = Qt::Key_Insert; break;
        case gui::VK_PAUSE: key = Qt::Key_Pause; break;
        default: key = a.key; break;  // letters and digits share their codes
        }
    }
    int mods = 0;
    if (a.flags & gui::FCONTROL) mods |= Qt::CTRL;
    if (a.flags & gui::FALT) mods |= Qt::ALT;
    if (a.flags & gui::FSHIFT) mods |= Qt::SHIFT;
    return QKeySequence(key | mods);
}

TavMainWindow::TavMainWindow(CTAVApp &app) : app_(app), mdi_(new QMdiArea) {
    setObjectName("main_frame");
    setWindowTitle("ZEL Project Manager");
    mdi_->setObjectName("mdi_client");
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    BuildMenus();
    BuildToolbar();
    BuildStatusBar();
    setAcceptDrops(true);
    resize(900, 640);
    QObject::connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
        if (!w || activating_) return;
        for (auto &[frame, win] : windows_)
            if (win == w) {
                activating_ = true;
                app_.main_frame.ActivateChild(*const_cast<CChildFrame *>(frame));
                activating_ = false;
            }
        UpdateTitle();
    });
    // Ctrl+F6 and Ctrl+Shift+F6 step through the MDI windows.
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), this);
    QObject::connect(next, &QShortcut::activated, mdi_, &QMdiArea::activateNextSubWindow);
    auto *prev = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), this);
    QObject::connect(prev, &QShortcut::activated, mdi_, &QMdiArea::activatePreviousSubWindow);
    QObject::connect(&idle_, &QTimer::timeout, this, [this] {
        app_.OnIdle(0);
        RefreshCommands();
    });
    idle_.start(250);
    // The file watcher's notifications arrive through the event loop.
    if (app_.file_watcher.fd() >= 0) {
        auto *changes = new QSocketNotifier(app_.file_watcher.fd(), QSocketNotifier::Read, this);
        QObject::connect(changes, &QSocketNotifier::activated, this, [this] { app_.file_watcher.WaitAndDispatch(); });
    }
}

TavMainWindow::~TavMainWindow() {
    // The children outlive this object's members: a window system that
    // activates the next MDI child while they go must not reach them.
    QObject::disconnect(mdi_, nullptr, this, nullptr);
    QObject::disconnect(toolbar_, nullptr, this, nullptr);
    idle_.stop();
    app_.main_frame.host = nullptr;
    delete splash_;
}

QAction *TavMainWindow::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void TavMainWindow::BuildMenus() {
    auto make_action = [this](int id, const std::string &text) {
        QAction *a = action(id);
        if (a) return a;
        a = new QAction(gui::MenuText(text), this);
        a->setObjectName(QString("command_%1").arg(id));
        std::string s = CommandString(id);
        a->setStatusTip(qs(s.substr(0, s.find('\n'))));
        std::string tip;
        if (gui::GetToolTipText(s, nullptr, tip)) a->setToolTip(qs(tip));
        QList<QKeySequence> keys;
        for (const gui::Accelerator &acc : Accelerators())
            if (acc.command == id) keys << KeyOf(acc);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(a, &QAction::triggered, this, [this, id] {
            app_.Command(id);
            RefreshCommands();
        });
        addAction(a);
        actions_[id] = a;
        return a;
    };
    for (const MenuItem &top : MainMenu()) {
        QMenu *menu = menuBar()->addMenu(qs(top.text));
        menu->setObjectName("menu_" + menu_name(top.text));
        for (const MenuItem &item : top.popup) {
            if (item.id == 0) {
                menu->addSeparator();
            } else if (item.id == ID_FILE_MRU_FILE1 || item.id == ID_FILE_MRU_PROJECT1) {
                for (int i = 0; i < 4; ++i) menu->addAction(make_action(item.id + i, item.text));
            } else {
                QAction *a = make_action(item.id, item.text);
                if (item.id == ID_VIEW_TOOLBAR || item.id == ID_VIEW_STATUS_BAR) a->setCheckable(true);
                menu->addAction(a);
            }
        }
        bool windows = menu_name(top.text) == "window";
        QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu, windows] {
            if (windows) FillWindowList(menu);
            RefreshMenu(menu);
        });
    }
    // Commands with a key but no menu entry.
    for (int id : {ID_HELP, ID_CONTEXT_HELP, ID_NEXT_PANE, ID_PREV_PANE}) make_action(id, "");
}

void TavMainWindow::BuildToolbar() {
    toolbar_ = new QToolBar("ZEL Project Manager", this);
    toolbar_->setObjectName(QString::number(ID_TOOLBAR));
    toolbar_->setIconSize(QSize(22, 22));
    for (int id : ToolbarButtons()) {
        if (id == 0) {
            toolbar_->addSeparator();
            continue;
        }
        QAction *a = action(id);
        a->setIcon(button_icon(id));
        if (id != ID_EDIT_FIND) {
            toolbar_->addAction(a);
        } else {
            // The Find button shows only while the bar stands upright.
            auto *button = new QToolButton;
            button->setObjectName(QString::number(id));
            button->setDefaultAction(a);
            button->setAutoRaise(true);
            find_button_action_ = toolbar_->addWidget(button);
            // Docked at the top or bottom the box takes the Find button's place.
            find_box_ = new QComboBox;
            find_box_->setObjectName(QString::number(CFindComboBox::IDC));
            find_box_->setEditable(true);
            find_box_->setInsertPolicy(QComboBox::NoInsert);
            find_box_->setFixedWidth(150);
            find_box_->setMaxVisibleItems(CFindComboBox::MAX_HISTORY);
            QFont f("DejaVu Sans");
            f.setWeight(QFont::DemiBold);
            find_box_->setFont(f);
            find_box_action_ = toolbar_->addWidget(find_box_);
            find_box_->lineEdit()->installEventFilter(this);
        }
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
    QObject::connect(toolbar_, &QToolBar::orientationChanged, this, [this](Qt::Orientation o) { OnOrientation(o); });
    OnOrientation(Qt::Horizontal);
}

void TavMainWindow::OnOrientation(Qt::Orientation o) {
    bool horizontal = o == Qt::Horizontal;
    find_box_action_->setVisible(horizontal);
    find_button_action_->setVisible(!horizontal);
}

void TavMainWindow::BuildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QString::number(ID_VIEW_STATUS_BAR));
    message_ = new QLabel("Ready");
    message_->setObjectName("0");
    bar->addWidget(message_, 1);
    QFontMetrics fm(bar->font());
    int scrl = fm.horizontalAdvance(" SCRL ");
    auto *second = new QLabel;
    second->setObjectName("1");  // the editor's line and column
    second->setMinimumWidth(3 * scrl);
    bar->addPermanentWidget(second);
    // OVR is always blank; there is no lock-key state to show the others.
    for (int id : {ID_INDICATOR_OVR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        auto *l = new QLabel;
        l->setObjectName(QString::number(id));
        l->setMinimumWidth(scrl);
        l->setFrameShape(QFrame::StyledPanel);
        bar->addPermanentWidget(l);
    }
    QObject::connect(bar, &QStatusBar::messageChanged, this,
                     [this](const QString &m) { message_->setText(m.isEmpty() ? "Ready" : m); });
}

void TavMainWindow::RefreshMenu(QMenu *menu) {
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->objectName().startsWith("command_")) continue;
        int id = a->objectName().mid(8).toInt();
        CmdUI cmd(id);
        cmd.enabled = a->isEnabled();
        cmd.checked = a->isChecked();
        app_.UpdateCommand(cmd);
        a->setEnabled(cmd.enabled);
        if (a->isCheckable()) a->setChecked(cmd.checked);
        if (cmd.text) {
            a->setText(qs(*cmd.text));
            a->setVisible(!cmd.text->empty());
        }
    }
}

bool TavMainWindow::RunBuildWait(CBuildChannel &channel, const std::function<void()> &tick) {
    // A nested loop: the window keeps serving the user while the worker
    // runs; the worker's hand-overs arrive as queued calls.
    QEventLoop loop;
    QTimer timer, drain;
    timer.setInterval(300);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        tick();
        RefreshProjectFrames();
    });
    // The rows arrive in batches, so input and timers keep their turn.
    drain.setInterval(15);
    QObject::connect(&drain, &QTimer::timeout, &loop, [&] {
        if (channel.Serve(2000)) loop.quit();
    });
    wait_loop_ = &loop;
    wait_channel_ = &channel;
    timer.start();
    drain.start();
    if (!channel.Serve(2000)) loop.exec();
    timer.stop();
    drain.stop();
    wait_loop_ = nullptr;
    wait_channel_ = nullptr;
    return true;
}

std::function<void()> TavMainWindow::BuildWaker() {
    return [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (wait_channel_ && wait_channel_->Serve(2000) && wait_loop_) wait_loop_->quit();
            },
            Qt::QueuedConnection);
    };
}

void TavMainWindow::HideChild(CChildFrame &frame) {
    if (QMdiSubWindow *w = window_of(frame)) w->hide();
}

void TavMainWindow::RefreshProjectFrames() {
    for (auto &[frame, panes] : panes_) {
        auto *project = dynamic_cast<const CProjectMDIChildWnd *>(frame);
        if (!project || !panes.bar) continue;
        auto *button = panes.bar->findChild<QPushButton *>(QString::number(CProjectMDIChildWnd::IDC_BUILD));
        auto *progress = panes.bar->findChild<QProgressBar *>(QString::number(CProjectMDIChildWnd::IDC_PROGRESS));
        if (button) {
            CmdUI cmd(CProjectMDIChildWnd::IDC_BUILD);
            if (app_.main_frame.ActiveChild() == frame) app_.UpdateCommand(cmd);
            else cmd.enabled = false;
            if (cmd.text) button->setText(qs(*cmd.text));
            button->setEnabled(cmd.enabled);
        }
        if (progress) {
            progress->setRange(project->progress.range_min, project->progress.range_max);
            progress->setValue(project->progress.control_pos);
            progress->setVisible(project->progress.visible);
        }
    }
}

void TavMainWindow::RefreshCommands() {
    RefreshProjectFrames();
    for (QAction *a : toolbar_->actions()) {
        if (!a->objectName().startsWith("command_")) continue;
        int id = a->objectName().mid(8).toInt();
        CmdUI cmd(id);
        cmd.enabled = a->isEnabled();
        app_.UpdateCommand(cmd);
        a->setEnabled(cmd.enabled);
    }
}

void TavMainWindow::OnFindEnter() {
    CFindComboBox &box = app_.main_frame.find_box;
    box.edit_text = find_box_->currentText().toStdString();
    box.selected = find_box_->currentIndex();
    app_.main_frame.OnFindBoxEnter();
    find_box_->blockSignals(true);
    find_box_->clear();
    for (const std::string &h : box.history) find_box_->addItem(qs(h));
    find_box_->setCurrentIndex(box.selected);
    find_box_->blockSignals(false);
}

QMdiSubWindow *TavMainWindow::window_of(const CChildFrame &frame) const {
    auto it = windows_.find(&frame);
    return it == windows_.end() ? nullptr : it->second;
}

QWidget *TavMainWindow::BuildProjectFrame(CChildFrame &frame) {
    ProjectPanes panes;
    panes.content = new QWidget;
    auto *layout = new QVBoxLayout(panes.content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panes.splitter = new QSplitter(Qt::Vertical);
    panes.splitter->setObjectName("outer_splitter");
    panes.splitter->setChildrenCollapsible(true);
    // The tree row: the project tree view.
    if (auto *view = dynamic_cast<CKIVProjectView *>(frame.view.get())) {
        panes.tree = new ProjectTreeWidget(app_, *view);
    } else {
        panes.tree = new QWidget;
        panes.tree->setObjectName("project_tree");
        panes.tree->setAutoFillBackground(true);
        QPalette p = panes.tree->palette();
        p.setColor(QPalette::Window, Qt::white);
        panes.tree->setPalette(p);
    }
    panes.tree->setFocusPolicy(Qt::StrongFocus);
    panes.tree->setMinimumHeight(0);
    auto *project = dynamic_cast<CProjectMDIChildWnd *>(&frame);
    if (project && project->log_view) {
        panes.log = new BuildLogWidget(app_, *project->log_view);
    } else {
        auto *log = new QPlainTextEdit;
        log->setObjectName("build_log");
        log->setReadOnly(true);
        panes.log = log;
    }
    panes.log->setMinimumHeight(0);
    panes.splitter->addWidget(panes.tree);
    panes.splitter->addWidget(panes.log);
    layout->addWidget(panes.splitter, 1);
    // Dialog bar 138: the Build button and the hidden progress bar.
    panes.bar = new QWidget;
    panes.bar->setObjectName(QString::number(CProjectMDIChildWnd::ID_DIALOG_BAR));
    auto *bar = new QHBoxLayout(panes.bar);
    bar->setContentsMargins(4, 2, 4, 2);
    auto *build = new QPushButton("Build");
    build->setObjectName(QString::number(CProjectMDIChildWnd::IDC_BUILD));
    build->setMinimumWidth(195);
    QObject::connect(build, &QPushButton::clicked, this, [this] { app_.Command(CProjectMDIChildWnd::IDC_BUILD); });
    auto *progress = new QProgressBar;
    progress->setObjectName(QString::number(CProjectMDIChildWnd::IDC_PROGRESS));
    progress->setFixedSize(142, 10);
    progress->setTextVisible(false);
    progress->hide();
    bar->addWidget(build);
    bar->addWidget(progress);
    bar->addStretch();
    layout->addWidget(panes.bar);
    panes_[&frame] = panes;
    return panes.content;
}

void TavMainWindow::ChildCreated(CChildFrame &frame) {
    auto *project = dynamic_cast<CProjectMDIChildWnd *>(&frame);
    QWidget *content = nullptr;
    if (project) {
        content = BuildProjectFrame(frame);
    } else if ((content = CreateTextFrameContent(app_, frame))) {
        // an editor or the outside editor's status window
    } else {
        content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette p = content->palette();
        p.setColor(QPalette::Window, Qt::white);
        content->setPalette(p);
    }
    QMdiSubWindow *w = mdi_->addSubWindow(content);
    w->setObjectName(QString("frame_%1").arg(windows_.size() + 1));
    w->setWindowTitle(qs(frame.window_text));
    // A fresh frame takes two thirds of the area; a restored one gets its
    // saved placement afterwards.
    QSize area = mdi_->viewport()->size();
    w->resize(std::max(360, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3));
    w->setWindowIcon(windowIcon());
    w->installEventFilter(this);
    windows_[&frame] = w;
    if (frame.ShowsMinimisedFirst()) w->showMinimized();
    else w->show();
    if (project) {
        // The tree row takes the whole height; the log row starts at 0.
        ReadFrameMetrics(frame);
        project->OnCreateClient(project->client_height);
        FrameLayoutChanged(frame);
    }
}

const TavMainWindow::ProjectPanes *TavMainWindow::panes_of(const CChildFrame &frame) const {
    auto it = panes_.find(&frame);
    return it == panes_.end() ? nullptr : &it->second;
}

void TavMainWindow::ReadFrameMetrics(CChildFrame &frame) {
    auto *project = dynamic_cast<CProjectMDIChildWnd *>(&frame);
    const ProjectPanes *panes = panes_of(frame);
    QMdiSubWindow *w = window_of(frame);
    if (!project || !panes || !w) return;
    project->client_height = panes->content->height();
    project->bar_height = panes->bar->sizeHint().height();
    project->log_text_height = panes->log->fontMetrics().height();
    project->default_text_height = QFontMetrics(QApplication::font()).height();
    project->minimised = w->isMinimized();
    project->maximised = w->isMaximized();
    QList<int> sizes = panes->splitter->sizes();
    for (int i = 0; i < 2 && i < sizes.size(); ++i) project->rows[i].current = sizes[i];
}

void TavMainWindow::FrameLayoutChanged(CChildFrame &frame) {
    auto *project = dynamic_cast<CProjectMDIChildWnd *>(&frame);
    const ProjectPanes *panes = panes_of(frame);
    QMdiSubWindow *w = window_of(frame);
    if (!project || !panes || !w) return;
    if (!project->minimised && w->isMinimized()) w->showNormal();
    if (project->grow_by > 0) {
        w->resize(w->width(), w->height() + project->grow_by);
        project->grow_by = 0;
    }
    panes->splitter->setSizes({project->rows[0].current, project->rows[1].current});
    (project->active_row == 1 ? panes->log : panes->tree)->setFocus();
}

void TavMainWindow::ChildDestroyed(CChildFrame &frame) {
    QMdiSubWindow *w = window_of(frame);
    // The core's view goes with the frame: the tree lets go of it now.
    if (const ProjectPanes *panes = panes_of(frame)) {
        if (auto *tree = dynamic_cast<ProjectTreeWidget *>(panes->tree)) tree->ViewGone();
        if (auto *log = dynamic_cast<BuildLogWidget *>(panes->log)) log->ViewGone();
    }
    windows_.erase(&frame);
    panes_.erase(&frame);
    if (!w) return;
    w->removeEventFilter(this);
    w->hide();
    mdi_->removeSubWindow(w);
    w->deleteLater();
    UpdateTitle();
}

void TavMainWindow::ChildActivated(CChildFrame &frame) {
    if (activating_) return;
    if (QMdiSubWindow *w = window_of(frame)) {
        activating_ = true;
        mdi_->setActiveSubWindow(w);
        activating_ = false;
    }
    UpdateTitle();
}

void TavMainWindow::UpdateTitle() {
    CChildFrame *f = app_.main_frame.ActiveChild();
    setWindowTitle(f ? "ZEL Project Manager - " + qs(f->window_text) : QString("ZEL Project Manager"));
}

bool TavMainWindow::event(QEvent *event) {
    if (event->type() == QEvent::WindowActivate) app_.main_frame.OnActivateApp();
    return QMainWindow::event(event);
}

bool TavMainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == find_box_->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OnFindEnter();
            return true;  // the key is consumed
        }
        return false;
    }
    if (event->type() == QEvent::Close) {
        for (auto &[frame, win] : windows_)
            if (win == watched) {
                // The core decides; it destroys the window when it agrees.
                event->ignore();
                app_.main_frame.CloseChild(*const_cast<CChildFrame *>(frame));
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

static QRect rect_of(const Rect &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
static Rect rect_of(const QRect &r) { return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

void TavMainWindow::ApplyPlacement(CChildFrame *frame) {
    const WindowPlacement &p = frame ? frame->placement : app_.main_frame.placement;
    QWidget *w = frame ? static_cast<QWidget *>(window_of(*frame)) : this;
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

void TavMainWindow::ReadPlacements() {
    auto read = [](QWidget *w, WindowPlacement &p, QRect normal) {
        p.normal = rect_of(normal);
        Qt::WindowStates s = w->windowState();
        p.flags = 0;
        if (!w->isVisible() && !(s & Qt::WindowMinimized)) {
            p.show = WindowPlacement::SW_HIDE;
        } else if (s & Qt::WindowMinimized) {
            p.show = WindowPlacement::SW_SHOWMINIMIZED;
            if (s & Qt::WindowMaximized) p.flags = WindowPlacement::WPF_RESTORETOMAXIMIZED;
        } else if (s & Qt::WindowMaximized) {
            p.show = WindowPlacement::SW_SHOWMAXIMIZED;
        } else {
            p.show = WindowPlacement::SW_SHOWNORMAL;
        }
    };
    bool normal_state = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    read(this, app_.main_frame.placement, normal_state ? geometry() : normalGeometry());
    for (auto &[frame, w] : windows_) {
        QRect g = w->isMinimized() || w->isMaximized() ? w->normalGeometry() : w->geometry();
        if (!g.isValid()) g = w->geometry();
        read(w, const_cast<CChildFrame *>(frame)->placement, g);
    }
}

void TavMainWindow::TitleChanged(CChildFrame &frame) {
    if (QMdiSubWindow *w = window_of(frame)) w->setWindowTitle(qs(frame.window_text));
    UpdateTitle();
}

void TavMainWindow::ArrangeChildren(int command) {
    switch (command) {
    case ID_WINDOW_CASCADE: Cascade(); break;
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT: mdi_->tileSubWindows(); break;
    default: break;  // minimised windows already line up
    }
}

void TavMainWindow::Cascade() {
    // Each frame one title bar below and right of the last, all of one
    // size: the area less the steps, at least two thirds of it.
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *w : mdi_->subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized()) shown << w;
    if (shown.isEmpty()) return;
    QSize area = mdi_->viewport()->size();
    int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, shown.first()) + 4;
    int n = int(shown.size());
    int width = std::max(area.width() * 2 / 3, area.width() - step * (n - 1));
    int height = std::max(area.height() * 2 / 3, area.height() - step * (n - 1));
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = shown[i];
        if (w->isMaximized()) w->showNormal();
        int offset = step * i;
        if (offset + width > area.width() || offset + height > area.height()) offset = step * (i % 4);
        w->setGeometry(offset, offset, width, height);
        w->raise();
    }
    mdi_->setActiveSubWindow(shown.last());
}

void TavMainWindow::FillWindowList(QMenu *menu) {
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
        title.replace('&', "&&");
        QString text = ++n < 10 ? QString("&%1 %2").arg(n).arg(title) : QString("%1 %2").arg(n).arg(title);
        QAction *a = menu->addAction(text);
        a->setObjectName("window_entry");
        a->setCheckable(true);
        a->setChecked(w == mdi_->activeSubWindow());
        QPointer<QMdiSubWindow> target(w);
        QObject::connect(a, &QAction::triggered, this, [this, target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            mdi_->setActiveSubWindow(target);
        });
    }
}

bool TavMainWindow::ToolbarVisible() const { return toolbar_->isVisible(); }
void TavMainWindow::SetToolbarVisible(bool on) { toolbar_->setVisible(on); }
bool TavMainWindow::StatusBarVisible() const { return statusBar()->isVisible(); }
void TavMainWindow::SetStatusBarVisible(bool on) { statusBar()->setVisible(on); }

std::string TavMainWindow::SaveBarState() { return saveState().toBase64().toStdString(); }

void TavMainWindow::LoadBarState(const std::string &state) {
    // The branding library is loaded by now: its icon 104 is the program's.
    std::vector<uint8_t> icon = app_.branding.Icon(104);
    QPixmap p;
    if (!icon.empty() && p.loadFromData(icon.data(), uint(icon.size()), "PNG")) setWindowIcon(QIcon(p));
    if (!state.empty()) restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
    OnOrientation(toolbar_->orientation());
}

void TavMainWindow::PasteIntoFindBox() { find_box_->lineEdit()->paste(); }

void TavMainWindow::ShowSplash(gui::CSplashDlg &dlg) {
    delete splash_;
    splash_ = gui::BuildDialog(dlg, this);
    splash_->setWindowFlags(Qt::SplashScreen);
    splash_->show();
}

void TavMainWindow::HideSplash() {
    delete splash_;
    splash_ = nullptr;
    update();
}

void TavMainWindow::closeEvent(QCloseEvent *event) {
    if (closed_ || app_.main_frame.OnClose()) {
        closed_ = true;
        event->accept();
        idle_.stop();
    } else {
        event->ignore();
    }
}

void TavMainWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TavMainWindow::dropEvent(QDropEvent *event) {
    for (const QUrl &u : event->mimeData()->urls())
        if (u.isLocalFile()) app_.OpenDocumentFile(u.toLocalFile().toStdString());
}

}  // namespace zel::tav
