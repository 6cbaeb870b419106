/*
 * Shows the core's frames, toolbar and status bar in an MDI window and turns the user's actions
 * into calls on the core. The core reports new, changed and closed frames through the Child and
 * Frame methods. For a project frame, panes_ keeps the tree, log and bar widgets from ChildCreated
 * to ChildDestroyed. Its layout makes a round trip: ReadFrameMetrics copies sizes into the core's
 * frame, the core works out the rows, and FrameLayoutChanged applies them. During a build
 * RunBuildWait runs a nested event loop, which serves the build's channel in small portions.
 */
#include "projman/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSocketNotifier>
#include <QKeyEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QWindow>

#include "gui/core/helpers.h"
#include "gui/qt/dialog_view.h"
#include "gui/qt/icon_set.h"
#include "projman/ui/conversion_wizard_view.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/ui/build_log_view.h"
#include "projman/ui/edit_widget.h"
#include "projman/ui/output_view.h"
#include "projman/ui/project_tree_view.h"

namespace zel::tav {

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The toolbar's images from the shared icon set.
QIcon button_icon(int id) {
    using gui::CommandImage;
    // Built on the first call and kept; an id without an entry gets an empty icon.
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

}  // namespace

TavMainWindow::TavMainWindow(CTAVApp &app) : MdiShell(Commands(), "ZEL Project Manager"), app_(app) {
    BuildMenus();
    BuildToolbar(QString::number(ID_TOOLBAR));
    // The toolbar must be built by now: OnOrientation uses the two actions that AddToolbarWidget
    // creates.
    QObject::connect(toolbar_, &QToolBar::orientationChanged, this, [this](Qt::Orientation o) { OnOrientation(o); });
    // The signal comes only on a change, so the starting state is set by hand.
    OnOrientation(Qt::Horizontal);
    BuildStatusBar();
    setAcceptDrops(true);
    // The core asks for the wizard through this hook and so needs no Qt of its own.
    app_.run_wizard = [this](CProjFileConvertor &sheet) { RunConversionWizardModal(sheet, this); };
    StartIdle();
    // The file watcher's notifications arrive through the event loop.
    if (app_.file_watcher.fd() >= 0) {
        // A negative descriptor means there is no watcher to listen to. Otherwise the dispatch
        // runs in the window's thread, once the descriptor is readable.
        auto *changes = new QSocketNotifier(app_.file_watcher.fd(), QSocketNotifier::Read, this);
        QObject::connect(changes, &QSocketNotifier::activated, this, [this] { app_.file_watcher.WaitAndDispatch(); });
    }
}

// The app outlives the window, and both its host pointer and the wizard hook lead back here, so
// they are cleared before the window goes.
TavMainWindow::~TavMainWindow() {
    StopIdle();
    app_.main_frame.host = nullptr;
    app_.run_wizard = nullptr;
    delete splash_;
}

QIcon TavMainWindow::ButtonIcon(int id) { return button_icon(id); }

// True says that the widgets for this id are in place; false leaves the id to the shell. For Find,
// both a button and a box are added, and OnOrientation shows one of them.
bool TavMainWindow::AddToolbarWidget(int id, QAction *a) {
    if (id != ID_EDIT_FIND) return false;
    // The Find button shows only while the bar stands upright.
    auto *button = new QToolButton;
    button->setObjectName(QString::number(id));
    button->setDefaultAction(a);
    button->setAutoRaise(true);
    // A toolbar shows or hides an added widget through its action, not through the widget, so both
    // actions are kept.
    find_button_action_ = toolbar_->addWidget(button);
    // Docked at the top or bottom the box takes the Find button's place.
    find_box_ = new QComboBox;
    find_box_->setObjectName(QString::number(CFindComboBox::IDC));
    find_box_->setEditable(true);
    // The history belongs to the core, and OnFindEnter refills the list from it; Qt must not add
    // entries itself.
    find_box_->setInsertPolicy(QComboBox::NoInsert);
    find_box_->setFixedWidth(150);
    find_box_->setMaxVisibleItems(CFindComboBox::MAX_HISTORY);
    QFont f("DejaVu Sans");
    f.setWeight(QFont::DemiBold);
    find_box_->setFont(f);
    find_box_action_ = toolbar_->addWidget(find_box_);
    // Enter in the box is caught in eventFilter, which starts the search.
    find_box_->lineEdit()->installEventFilter(this);
    return true;
}

void TavMainWindow::OnOrientation(Qt::Orientation o) {
    bool horizontal = o == Qt::Horizontal;
    find_box_action_->setVisible(horizontal);
    find_button_action_->setVisible(!horizontal);
}

// The labels' object names are their ids as text; the editor finds its pane by that name.
void TavMainWindow::BuildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QString::number(ID_VIEW_STATUS_BAR));
    message_ = new QLabel("Ready");
    message_->setObjectName("0");
    bar->addWidget(message_, 1);
    QFontMetrics fm(bar->font());
    // The widest indicator text sets the panes' minimum width, so that they line up; the line and
    // column pane gets three times as much.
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
    // Messages are copied into the permanent label, and an empty one, sent when a message ends,
    // brings "Ready" back.
    QObject::connect(bar, &QStatusBar::messageChanged, this,
                     [this](const QString &m) { message_->setText(m.isEmpty() ? "Ready" : m); });
}

bool TavMainWindow::RunBuildWait(CBuildChannel &channel, const std::function<void()> &tick) {
    // A nested loop: the window keeps serving the user while the worker
    // runs; the worker's hand-overs arrive as queued calls.
    QEventLoop loop;
    QTimer timer, drain;
    timer.setInterval(300);
    // The slow timer drives the caller's tick and then redraws the progress bars and Build buttons
    // with what the tick changed.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        tick();
        RefreshProjectFrames();
    });
    // The rows arrive in batches, so input and timers keep their turn.
    drain.setInterval(15);
    QObject::connect(&drain, &QTimer::timeout, &loop, [&] {
        // A true answer from Serve ends the wait. This timer also picks up rows for which no waker
        // call arrives.
        if (channel.Serve(2000)) loop.quit();
    });
    // Set before the loop starts, so that calls queued by BuildWaker find the wait they belong to.
    wait_loop_ = &loop;
    wait_channel_ = &channel;
    timer.start();
    drain.start();
    // A channel that is already finished must not enter the loop: quit() has no effect on a loop
    // that is not running yet.
    if (!channel.Serve(2000)) loop.exec();
    timer.stop();
    drain.stop();
    // The loop lives on this stack frame. A waker call that arrives later finds null and does
    // nothing.
    wait_loop_ = nullptr;
    wait_channel_ = nullptr;
    return true;
}

std::function<void()> TavMainWindow::BuildWaker() {
    // The returned function may be called from the worker's thread. It touches no window state
    // there and only queues a call, so Serve runs in the window's thread.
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
            // The command's state applies to the active child. The button of another project frame
            // is disabled without asking, or it would show the active project's state.
            CmdUI cmd(CProjectMDIChildWnd::IDC_BUILD);
            if (app_.main_frame.ActiveChild() == frame) app_.UpdateCommand(cmd);
            else cmd.enabled = false;
            if (cmd.text) button->setText(qs(*cmd.text));
            button->setEnabled(cmd.enabled);
        }
        if (progress) {
            // The range goes first, because QProgressBar ignores a value outside its current
            // range.
            progress->setRange(project->progress.range_min, project->progress.range_max);
            progress->setValue(project->progress.control_pos);
            progress->setVisible(project->progress.visible);
        }
    }
}

void TavMainWindow::RefreshCommands() {
    RefreshProjectFrames();
    MdiShell::RefreshCommands();
}

void TavMainWindow::OnFindEnter() {
    CFindComboBox &box = app_.main_frame.find_box;
    // The typed text and the list index go to the core, which runs the search and may change its
    // history and selection. The box is then rebuilt from the core's copy.
    box.edit_text = find_box_->currentText().toStdString();
    box.selected = find_box_->currentIndex();
    app_.main_frame.OnFindBoxEnter();
    // Clearing and refilling would otherwise send change signals for entries the user did not
    // pick.
    find_box_->blockSignals(true);
    find_box_->clear();
    for (const std::string &h : box.history) find_box_->addItem(qs(h));
    // Comes after the items exist; an index of -1 leaves nothing selected.
    find_box_->setCurrentIndex(box.selected);
    find_box_->blockSignals(false);
}

QWidget *TavMainWindow::BuildProjectFrame(CChildFrame &frame) {
    ProjectPanes panes;
    panes.content = new QWidget;
    auto *layout = new QVBoxLayout(panes.content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panes.splitter = new QSplitter(Qt::Vertical);
    panes.splitter->setObjectName("outer_splitter");
    // Lets a row shrink to height 0, which the log row needs since it starts closed.
    panes.splitter->setChildrenCollapsible(true);
    // The tree row: the project tree view.
    if (auto *view = dynamic_cast<CKIVProjectView *>(frame.view.get())) {
        panes.tree = new ProjectTreeWidget(app_, *view);
    } else {
        // A blank pane stands in for the tree, so the splitter still has two rows and the tree
        // pointer is set.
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
        // Without a log view an empty read-only text box keeps the second row filled.
        auto *log = new QPlainTextEdit;
        log->setObjectName("build_log");
        log->setReadOnly(true);
        panes.log = log;
    }
    panes.log->setMinimumHeight(0);
    // The order is fixed: row 0 is the tree and row 1 the log, as in the core's rows array and
    // active_row.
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
    // RefreshProjectFrames shows it once the core's progress is marked visible.
    progress->hide();
    bar->addWidget(build);
    bar->addWidget(progress);
    bar->addStretch();
    layout->addWidget(panes.bar);
    // Stored before the frame is shown, because the layout methods look the panes up here. The
    // entry holds plain pointers; Qt deletes the widgets along with their content.
    panes_[&frame] = panes;
    return panes.content;
}

// Each kind of content is tried in turn, and a creator that does not know the view returns null. A
// frame that none of them knows gets a blank white page.
void TavMainWindow::ChildCreated(CChildFrame &frame) {
    auto *project = dynamic_cast<CProjectMDIChildWnd *>(&frame);
    QWidget *content = nullptr;
    if (project) {
        content = BuildProjectFrame(frame);
    } else if ((content = CreateTextFrameContent(app_, frame))) {
        // an editor or the outside editor's status window
    } else if ((content = CreateOutputFrameContent(app_, frame))) {
        // a first-format project's output lines
    } else {
        content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette p = content->palette();
        p.setColor(QPalette::Window, Qt::white);
        content->setPalette(p);
    }
    // Has to come before the measuring below, which needs the frame's sub window.
    AddChild(frame, content);
    if (project) {
        // The tree row takes the whole height; the log row starts at 0.
        ReadFrameMetrics(frame);
        // The core divides the height just measured into rows, and the next call puts them on
        // screen.
        project->OnCreateClient(project->client_height);
        FrameLayoutChanged(frame);
    }
}

// Null for a frame that is not a project's, since only BuildProjectFrame adds entries.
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
    // The size hint is used because the bar may not have been laid out yet.
    project->bar_height = panes->bar->sizeHint().height();
    project->log_text_height = panes->log->fontMetrics().height();
    project->default_text_height = QFontMetrics(QApplication::font()).height();
    project->minimised = w->isMinimized();
    project->maximised = w->isMaximized();
    // The splitter's real sizes, including what the user dragged, become the core's current rows.
    QList<int> sizes = panes->splitter->sizes();
    for (int i = 0; i < 2 && i < sizes.size(); ++i) project->rows[i].current = sizes[i];
}

void TavMainWindow::FrameLayoutChanged(CChildFrame &frame) {
    auto *project = dynamic_cast<CProjectMDIChildWnd *>(&frame);
    const ProjectPanes *panes = panes_of(frame);
    QMdiSubWindow *w = window_of(frame);
    if (!project || !panes || !w) return;
    // The window is restored first, so that the resizing below works on its normal size.
    if (!project->minimised && w->isMinimized()) w->showNormal();
    if (project->grow_by > 0) {
        w->resize(w->width(), w->height() + project->grow_by);
        // The growth is used up: with 80 a window of 300 becomes 380, and the next call must not
        // add 80 again.
        project->grow_by = 0;
    }
    // The splitter keeps its own height and shares it out in proportion when the two rows don't
    // add up to it.
    panes->splitter->setSizes({project->rows[0].current, project->rows[1].current});
    (project->active_row == 1 ? panes->log : panes->tree)->setFocus();
}

void TavMainWindow::ChildDestroyed(CChildFrame &frame) {
    // The core's view goes with the frame: the tree lets go of it now.
    if (const ProjectPanes *panes = panes_of(frame)) {
        if (auto *tree = dynamic_cast<ProjectTreeWidget *>(panes->tree)) tree->ViewGone();
        if (auto *log = dynamic_cast<BuildLogWidget *>(panes->log)) log->ViewGone();
    }
    // RefreshProjectFrames casts every key of panes_, so an entry must not outlive its frame.
    panes_.erase(&frame);
    RemoveChild(frame);
}

void TavMainWindow::ChildActivated(CChildFrame &frame) { ShowActive(frame); }

void TavMainWindow::FrameActivated(gui::CMDIChildWnd &frame) {
    app_.main_frame.ActivateChild(static_cast<CChildFrame &>(frame));
}

// The close button only asks. The core decides, and the widgets are removed in ChildDestroyed.
void TavMainWindow::FrameCloseRequested(gui::CMDIChildWnd &frame) {
    app_.main_frame.CloseChild(static_cast<CChildFrame &>(frame));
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
            // Other keys return false below and reach the line edit as usual, without passing
            // through the shell's filter.
            return true;  // the key is consumed
        }
        return false;
    }
    return MdiShell::eventFilter(watched, event);
}

// A null frame means the main window itself, with the main frame's placement.
void TavMainWindow::ApplyPlacement(CChildFrame *frame) {
    PlaceWindow(frame ? static_cast<QWidget *>(window_of(*frame)) : this,
                frame ? frame->placement : app_.main_frame.placement);
}

void TavMainWindow::ReadPlacements() { StorePlacements(app_.main_frame.placement); }

void TavMainWindow::TitleChanged(CChildFrame &frame) { SetFrameTitle(frame); }

bool TavMainWindow::ToolbarVisible() const { return toolbar_->isVisible(); }
void TavMainWindow::SetToolbarVisible(bool on) { toolbar_->setVisible(on); }
bool TavMainWindow::StatusBarVisible() const { return statusBar()->isVisible(); }
void TavMainWindow::SetStatusBarVisible(bool on) { statusBar()->setVisible(on); }

// Qt's state is binary, so it is stored as base64 text; LoadBarState decodes it again.
std::string TavMainWindow::SaveBarState() { return saveState().toBase64().toStdString(); }

void TavMainWindow::LoadBarState(const std::string &state) {
    // The branding library is loaded by now: its icon 104 is the program's.
    std::vector<uint8_t> icon = app_.branding.Icon(104);
    QPixmap p;
    // An icon that is missing or not a readable PNG leaves the window's icon as it was.
    if (!icon.empty() && p.loadFromData(icon.data(), uint(icon.size()), "PNG")) setWindowIcon(QIcon(p));
    if (!state.empty()) restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
    // The restored state may have docked the bar on another side, so the Find box or button is
    // chosen anew.
    OnOrientation(toolbar_->orientation());
}

void TavMainWindow::PasteIntoFindBox() { find_box_->lineEdit()->paste(); }

void TavMainWindow::ShowSplash(gui::CSplashDlg &dlg) {
    // Deleting null is harmless, so the first call needs no test; a second call replaces the
    // earlier splash.
    delete splash_;
    splash_ = gui::BuildDialog(dlg, this);
    splash_->setWindowFlags(Qt::SplashScreen);
    splash_->show();
}

void TavMainWindow::HideSplash() {
    delete splash_;
    // The destructor and ShowSplash delete this pointer too, so it must not keep the old address.
    splash_ = nullptr;
    update();
}

void TavMainWindow::EndOnRequest() {
    // Set before close(), because closeEvent runs inside that call and reads it.
    app_.ending = true;
    close();
}

void TavMainWindow::closeEvent(QCloseEvent *event) {
    // Once a close has been agreed, closed_ keeps a further close event from asking the core
    // again. If the core refuses, the event is ignored and the window stays open.
    if (closed_ || app_.main_frame.OnClose()) {
        closed_ = true;
        event->accept();
        StopIdle();
        // Other windows left open (a find box) do not keep it running.
        if (app_.ending) QCoreApplication::exit(0);
    } else {
        event->ignore();
    }
}

void TavMainWindow::dragEnterEvent(QDragEnterEvent *event) {
    // A drag that is not accepted here brings no drop event, so dropEvent sees drags that carry
    // URLs.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TavMainWindow::dropEvent(QDropEvent *event) {
    // Local files are opened one after another; other URLs in the same drop are skipped.
    for (const QUrl &u : event->mimeData()->urls())
        if (u.isLocalFile()) app_.OpenDocumentFile(u.toLocalFile().toStdString());
}

}  // namespace zel::tav
