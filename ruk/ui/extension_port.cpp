/*
 * Carries out in the main window what extensions ask for by plain numbers. Menu numbers index
 * menus_ and window numbers index windows_; both tables only grow, so a number is not reused, and
 * their guarded pointers turn null when Qt deletes the object. Insertions into menus and toolbars
 * are logged in additions_ under their owner, which is how RemoveAdditions finds them again. Keys
 * take the opposite way, from an application-wide event filter to the host.
 */
#include "ruk/ui/extension_port.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>

#include "gui/core/helpers.h"
#include "gui/qt/icon_set.h"

namespace zel::ruk {

namespace {

QString ext_qs(const std::string &s) { return QString::fromStdString(s); }

// The virtual key of a key press, 0 when it has none.
int VirtualKeyOf(int key) {
    // Qt's codes for these letters and digits equal the virtual keys, so they pass unchanged:
    // Key_A is 0x41 in both. F5 becomes VK_F1 + 4.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return gui::VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return gui::VK_BACK;
    case Qt::Key_Tab: return gui::VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return gui::VK_RETURN;
    case Qt::Key_Escape: return gui::VK_ESCAPE;
    case Qt::Key_Pause: return gui::VK_PAUSE;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return gui::VK_INSERT;
    case Qt::Key_Delete: return gui::VK_DELETE;
    default: return 0;
    }
}

}  // namespace

// Window and host are held by reference and must outlive the port, whose filter sees the events of
// the whole application.
QtExtensionPort::QtExtensionPort(RukMainWindow &window, ExtensionHost &host) : window_(window), host_(host) {
    qApp->installEventFilter(this);
}

QtExtensionPort::~QtExtensionPort() {
    qApp->removeEventFilter(this);
    // Windows already deleted have left null pointers, and deleting null does nothing.
    for (QPointer<QMdiSubWindow> &w : windows_) delete w.data();
}

// Null stands for a number out of range or a popup deleted since; callers must test for it.
QWidget *QtExtensionPort::MenuWidget(int menu) const {
    if (menu == 0) return window_.menuBar();
    if (menu < 0 || size_t(menu) >= menus_.size()) return nullptr;
    return menus_[size_t(menu)].data();
}

// A bad menu gives an empty list, so the position checks of the callers refuse it without a test
// of their own.
QList<QAction *> QtExtensionPort::Actions(int menu) const {
    QWidget *w = MenuWidget(menu);
    return w ? w->actions() : QList<QAction *>();
}

// A popup keeps the number it got first. The search starts at 1 because entry 0 is an empty place
// held for the bar, so the first popup gets 1.
int QtExtensionPort::NumberOf(QMenu *menu) {
    for (size_t i = 1; i < menus_.size(); ++i)
        if (menus_[i] == menu) return int(i);
    menus_.emplace_back(menu);
    return int(menus_.size() - 1);
}

// An empty menu gives 0 and an unknown one -1.
int QtExtensionPort::MenuItemCount(int menu) {
    QWidget *w = MenuWidget(menu);
    return w ? int(w->actions().size()) : -1;
}

// Gives 0 for a separator, and -1 for a popup, a bad position or an action that is not a command.
// The id is read from the object name: "command_123" without its first 8 characters is 123.
int QtExtensionPort::MenuItemId(int menu, int position) {
    QList<QAction *> items = Actions(menu);
    if (position < 0 || position >= items.size()) return -1;
    QAction *a = items[position];
    if (a->isSeparator()) return 0;
    if (a->menu() || !a->objectName().startsWith("command_")) return -1;
    return a->objectName().mid(8).toInt();
}

bool QtExtensionPort::MenuItemText(int menu, int position, std::string &text) {
    QList<QAction *> items = Actions(menu);
    if (position < 0 || position >= items.size()) return false;
    text = items[position]->text().toStdString();
    return true;
}

// Popups are numbered when first asked for, so the window's own menus get numbers here too.
int QtExtensionPort::SubMenu(int menu, int position) {
    QList<QAction *> items = Actions(menu);
    if (position < 0 || position >= items.size() || !items[position]->menu()) return -1;
    return NumberOf(items[position]->menu());
}

int QtExtensionPort::InsertPopup(int owner, int menu, int position, const std::string &text) {
    QWidget *w = MenuWidget(menu);
    if (!w) return -1;
    QList<QAction *> items = w->actions();
    // With five items, position 2 inserts before the third; -1 or 5 leaves this null, and Qt then
    // appends. The other insertions into menus follow the same rule.
    QAction *before = position >= 0 && position < items.size() ? items[position] : nullptr;
    // The parent is the menu it goes into, so the popup is deleted along with that menu.
    auto *popup = new QMenu(ext_qs(text), w);
    QString name = ext_qs(text);
    // The ampersand marks the access key and is kept out of the name: "&Tools" gives "menu_tools".
    name.remove('&');
    popup->setObjectName("menu_" + name.toLower());
    QObject::connect(popup, &QMenu::aboutToShow, &window_, [this, popup] { window_.RefreshMenu(popup); });
    if (auto *bar = qobject_cast<QMenuBar *>(w)) bar->insertMenu(before, popup);
    else static_cast<QMenu *>(w)->insertMenu(before, popup);
    // Only the popup's action is logged; RemoveAdditions reaches the popup itself through it.
    additions_.push_back({owner, w, popup->menuAction()});
    return NumberOf(popup);
}

bool QtExtensionPort::InsertItem(int owner, int menu, int position, int id, const std::string &text) {
    QWidget *w = MenuWidget(menu);
    if (!w) return false;
    QList<QAction *> items = w->actions();
    QAction *before = position >= 0 && position < items.size() ? items[position] : nullptr;
    QAction *a = window_.MakeAction(id, text);
    // The text after a tab is shown as the item's key; the extension's
    // update may check the item.
    a->setText(ext_qs(text));
    a->setCheckable(true);
    w->insertAction(before, a);
    additions_.push_back({owner, w, a});
    return true;
}

bool QtExtensionPort::InsertSeparator(int owner, int menu, int position) {
    // The cast gives null for the bar and for an unknown menu alike.
    auto *m = qobject_cast<QMenu *>(MenuWidget(menu));
    if (!m) return false;  // the bar takes no separators
    QList<QAction *> items = m->actions();
    QAction *before = position >= 0 && position < items.size() ? items[position] : nullptr;
    additions_.push_back({owner, m, m->insertSeparator(before)});
    return true;
}

void QtExtensionPort::DrawMenuBar() {
    window_.menuBar()->update();
    window_.RefreshCommands();
}

bool QtExtensionPort::AddButton(int owner, int toolbar, int id, const std::string &icon, const std::string &tip) {
    if (toolbar < 0 || toolbar > 1) return false;
    QToolBar *bar = window_.mini_toolbar(toolbar);
    if (!bar) return false;
    QAction *a = window_.MakeAction(id, tip);
    // A text the action already has is kept, while the tip and the icon are replaced in either
    // case.
    if (a->text().isEmpty()) a->setText(ext_qs(tip));
    a->setToolTip(ext_qs(tip));
    a->setIcon(gui::MakeIcon({{icon.c_str()}, nullptr, QStyle::SP_FileDialogInfoView}));
    bar->addAction(a);
    additions_.push_back({owner, bar, a});
    return true;
}

bool QtExtensionPort::AddToolbarSeparator(int owner, int toolbar) {
    QToolBar *bar = toolbar < 0 || toolbar > 1 ? nullptr : window_.mini_toolbar(toolbar);
    if (!bar) return false;
    additions_.push_back({owner, bar, bar->addSeparator()});
    return true;
}

// Takes out what one owner added and keeps the entries of the others in their order: the backward
// walk puts each kept one at the front. A second call for the same owner finds nothing left.
void QtExtensionPort::RemoveAdditions(int owner) {
    std::vector<Addition> kept;
    // Last first, so a popup goes after what was put into it.
    for (auto it = additions_.rbegin(); it != additions_.rend(); ++it) {
        if (it->owner != owner) {
            kept.insert(kept.begin(), *it);
            continue;
        }
        QAction *a = it->action.data();
        // The action may have gone already, for example with a popup that was deleted.
        if (!a) continue;
        if (it->where) it->where->removeAction(a);
        if (QMenu *popup = a->menu()) popup->deleteLater();
        else if (a->isSeparator()) a->deleteLater();
        // An item's action is the window's command action: it stays for the window's own uses.
    }
    additions_.swap(kept);
}

// Returns the window's number, its index in windows_. The list does not own the window: it deletes
// itself on closing.
int QtExtensionPort::OpenWindow(const std::string &title, const std::string &text) {
    auto *view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setFont(window_.ViewFont());
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setPlainText(ext_qs(text));
    QMdiSubWindow *sub = window_.mdi()->addSubWindow(view);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(ext_qs(title));
    // Named before it is appended, so the name carries the same number that is returned: the first
    // is extension_window_0.
    sub->setObjectName(QString("extension_window_%1").arg(windows_.size()));
    // Wide enough for its longest line and tall enough for its lines, within the area.
    QFontMetrics m(view->font());
    int width = 0, lines = 0;
    for (const QString &line : ext_qs(text).split('\n')) {
        width = std::max(width, m.horizontalAdvance(line));
        ++lines;
    }
    QSize area = window_.mdi()->viewport()->size();
    // At least 320 wide, and otherwise no wider than the area less 20. A longest line of 900 with
    // characters of 7 asks for 900 + 28 + 24 = 952; an area of 800 cuts that to 780, while one of
    // 300 still gives 320.
    int w = std::min(std::max(width + 4 * m.averageCharWidth() + 24, 320), std::max(area.width() - 20, 320));
    // Ten lines of 16 pixels ask for 12 * 16 + 40 = 232, held between 160 and the area in the same
    // way.
    int h = std::min(std::max((lines + 2) * m.lineSpacing() + 40, 160), std::max(area.height() - 20, 160));
    sub->resize(w, h);
    sub->show();
    window_.mdi()->setActiveSubWindow(sub);
    windows_.emplace_back(sub);
    return int(windows_.size() - 1);
}

// The one check of window numbers: SetWindowText and CloseWindow fail on whatever gives null here.
QMdiSubWindow *QtExtensionPort::extension_window(int window) const {
    if (window < 0 || size_t(window) >= windows_.size()) return nullptr;
    QMdiSubWindow *sub = windows_[size_t(window)].data();
    return sub && !sub->isHidden() ? sub : nullptr;  // a closed one waits to be deleted
}

bool QtExtensionPort::SetWindowText(int window, const std::string &text) {
    QMdiSubWindow *sub = extension_window(window);
    auto *view = sub ? qobject_cast<QPlainTextEdit *>(sub->widget()) : nullptr;
    if (!view) return false;
    // Replaces the whole text; the window keeps the size it was opened with.
    view->setPlainText(ext_qs(text));
    return true;
}

bool QtExtensionPort::CloseWindow(int window) {
    QMdiSubWindow *sub = extension_window(window);
    if (!sub) return false;
    sub->close();
    return true;
}

bool QtExtensionPort::eventFilter(QObject *watched, QEvent *event) {
    // The extensions' keys come after the window's own: a key that one of
    // the window's shortcuts took never arrives here.  Keys of dialogs and
    // boxes stay theirs.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == &window_) {
        auto *key = static_cast<QKeyEvent *>(event);
        uint8_t flags = 0;
        if (key->modifiers() & Qt::ShiftModifier) flags |= gui::FSHIFT;
        if (key->modifiers() & Qt::ControlModifier) flags |= gui::FCONTROL;
        if (key->modifiers() & Qt::AltModifier) flags |= gui::FALT;
        QString text = key->text();
        // Only a key that yields exactly one character has one to offer; an arrow key, with no
        // text, gives 0 and is matched by its virtual key.
        int character = text.size() == 1 ? text[0].unicode() : 0;
        // A key that the host takes stops here, and the commands are refreshed since its handler
        // may have changed their state. Other keys go on to the widget.
        if (host_.TranslateAccelerator(flags, VirtualKeyOf(key->key()), character)) {
            window_.RefreshCommands();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zel::ruk
