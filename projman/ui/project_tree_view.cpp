/*
 * Shows the core's project tree in a Qt tree view. The model answers Qt from the core tree, with
 * item handles as the internal pointers of its indexes; the delegate draws the core's own
 * selection and caret, and the widget turns mouse and keys into core calls. Changes come back
 * through the tree's observer and the view's host pointer. The syncing flag marks an expansion or
 * collapse in progress, so that Qt and the core do not echo each other. ViewGone cuts these links
 * and has to run while the core view still exists.
 */
#include "projman/ui/print_pages.h"
#include "projman/ui/project_tree_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <map>

#include "gui/qt/dialog_view.h"
#include "gui/qt/icon_set.h"
#include "projman/core/app.h"

namespace zel::tav {

namespace {

using Zone = CMultiSelTreeView::Zone;

constexpr int kIcon = 16;   // an icon's side
constexpr int kGap = 2;     // between the pictures and the label
constexpr int kStateX = 0;  // the state icon comes first, then the icon
constexpr int kIconX = kIcon + kGap;
// Comes to 36 pixels: two slots of 16 plus a gap of 2 each. The state slot is kept even when it is
// empty, so labels line up.
constexpr int kLabelX = 2 * (kIcon + kGap);

QString qs(const std::string &s) { return QString::fromStdString(s); }

// Draws an item as the core sees it: state icon, icon, label, with the
// core's selection and caret.
class ItemDelegate : public QStyledItemDelegate {
  public:
    explicit ItemDelegate(ProjectTreeWidget &w) : QStyledItemDelegate(&w), w_(w) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        CKIVProjectView *v = w_.core();
        if (!v) return;
        HTREEITEM item = index.internalPointer();
        const QRect r = option.rect;
        int state = v->ItemStateImage(item);
        // State 0 means no state icon, so the first entry of state_images is never drawn. Tree
        // images below do start at 0.
        if (state > 0 && size_t(state) < v->state_images.size())
            p->drawPixmap(r.left() + kStateX, r.top() + (r.height() - kIcon) / 2,
                          ProjectTreeWidget::IconPixmap(v->state_images[size_t(state)]));
        bool selected = v->IsSelected(item);
        int image = v->ItemImage(item, selected);
        if (image >= 0 && size_t(image) < v->tree_images.size())
            p->drawPixmap(r.left() + kIconX, r.top() + (r.height() - kIcon) / 2,
                          ProjectTreeWidget::IconPixmap(v->tree_images[size_t(image)]));
        QString text = qs(v->ItemText(item));
        // The same offset and the same 4 pixels of padding as in LabelRect; the two must agree, or
        // clicks would miss the label that is drawn.
        QRect label(r.left() + kLabelX, r.top(), option.fontMetrics.horizontalAdvance(text) + 4, r.height());
        // Without focus the selection shows only if the view asks for it, and then in the muted
        // colour.
        bool shown = selected && (w_.hasFocus() || v->HasShowSelAlways());
        if (shown) {
            p->fillRect(label, w_.hasFocus() ? option.palette.highlight() : option.palette.mid());
            p->setPen(option.palette.highlightedText().color());
        } else {
            p->setPen(option.palette.text().color());
        }
        p->drawText(label.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        // The caret is apart from the selection: an item can have the dotted frame without being
        // selected.
        if (item == v->tree.caret && w_.hasFocus()) {
            QPen pen(option.palette.text().color(), 1, Qt::DotLine);
            p->setPen(pen);
            // An outline one pixel wide reaches one pixel past its rectangle, so it is drawn one
            // smaller to stay inside the label.
            p->drawRect(label.adjusted(0, 0, -1, -1));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        CKIVProjectView *v = w_.core();
        QString text = v ? qs(v->ItemText(index.internalPointer())) : QString();
        // The height does not depend on the item, which the widget's uniform row heights rely on.
        return QSize(kLabelX + option.fontMetrics.horizontalAdvance(text) + 8,
                     std::max(kIcon + 2, option.fontMetrics.height() + 2));
    }

  private:
    ProjectTreeWidget &w_;
};

// The tree's images from the toolbar's theme, by what they stand for.
QIcon ThemeIcon(int resource) {
    switch (resource) {
    case 173: return gui::MakeIcon({{"project-development", "folder-development", "folder"}});
    case 148: return gui::MakeIcon({{"text-x-csrc", "text-x-generic"}});
    case 151: return gui::MakeIcon({{"text-x-c++src", "text-x-csrc", "text-x-generic"}});
    case 197: return gui::MakeIcon({{"text-x-c++hdr", "text-x-chdr", "text-x-generic"}});
    case 149: return gui::MakeIcon({{"text-x-chdr", "text-x-generic"}});
    case 150: return gui::MakeIcon({{"text-x-asm", "text-x-script", "text-x-generic"}});
    case 152: return gui::MakeIcon({{"project-development", "text-x-makefile"}});
    case 161: return gui::MakeIcon({{"application-x-object"}});
    case 141: return gui::MakeIcon({{"application-x-executable"}});
    case 188: return gui::MakeIcon({{"application-x-archive", "application-x-sharedlib"}});
    case 178: return gui::MakeIcon({{"text-x-java", "text-x-generic"}});
    case 146: return gui::MakeIcon({{"unknown", "application-octet-stream"}});
    case 163: return gui::MakeIcon({{"text-plain", "text-x-generic"}});
    case 189: return gui::MakeIcon({{"run-build-configure", "configure", "preferences-other"}});
    case 190: return gui::MakeIcon({{"folder"}});
    case 170: return gui::MakeIcon({{"emblem-error", "emblem-unavailable"}});
    case 171: return gui::MakeIcon({{"emblem-success", "dialog-ok"}});
    case 172: return gui::MakeIcon({{"emblem-warning", "dialog-warning"}});
    // A null icon sends IconPixmap on to its drawn tile.
    default: return QIcon();
    }
}

}  // namespace

// --- the model ------------------------------------------------------------------

ProjectTreeModel::ProjectTreeModel(CKIVProjectView &view, ProjectTreeWidget &widget)
    : QAbstractItemModel(&widget), view_(&view), widget_(widget) {
    // From here on the tree calls this model about its changes, until Detach clears the pointer.
    view.tree.observer = this;
}

void ProjectTreeModel::Detach() {
    // The reset makes Qt drop its indexes, which carry handles into the tree. view_ is cleared
    // before the reset ends, so that whatever Qt asks next finds an empty model.
    beginResetModel();
    if (view_) view_->tree.observer = nullptr;
    view_ = nullptr;
    endResetModel();
}

QModelIndex ProjectTreeModel::IndexOf(HTREEITEM item) const {
    // A null item gives an invalid index, which is how Qt names the level above the root.
    if (!item || !view_) return {};
    return createIndex(view_->tree.Row(item), 0, item);
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex &parent) const {
    if (!view_ || column != 0 || row < 0) return {};
    const auto &kids = view_->tree.Children(ItemOf(parent));
    if (size_t(row) >= kids.size()) return {};
    return createIndex(row, 0, kids[size_t(row)]);
}

QModelIndex ProjectTreeModel::parent(const QModelIndex &index) const {
    if (!view_ || !index.isValid()) return {};
    // For a top-level item the core has no parent, and IndexOf turns that null into the invalid
    // index Qt expects.
    return IndexOf(view_->tree.Parent(ItemOf(index)));
}

int ProjectTreeModel::rowCount(const QModelIndex &parent) const {
    // By Qt's convention only column 0 has children.
    if (!view_ || parent.column() > 0) return 0;
    return int(view_->tree.Children(ItemOf(parent)).size());
}

// Asks the core whether an item can have children, not whether they are loaded. A closed branch
// can thus show its button while rowCount is still 0.
bool ProjectTreeModel::hasChildren(const QModelIndex &parent) const {
    if (!view_) return false;
    if (!parent.isValid()) return view_->tree.Root() != nullptr;
    return view_->ItemHasChildren(ItemOf(parent));
}

bool ProjectTreeModel::canFetchMore(const QModelIndex &parent) const {
    // True only while an item claims children and none are in the tree; once fetchMore has filled
    // it in, Qt stops asking.
    return view_ && parent.isValid() && !view_->tree.HasChildItems(ItemOf(parent)) &&
           view_->ItemHasChildren(ItemOf(parent));
}

void ProjectTreeModel::fetchMore(const QModelIndex &parent) {
    if (!view_ || !parent.isValid()) return;
    // Filling the branch can make the core report it as expanded, and the flag keeps Expanded from
    // calling back into the view in the middle of this. The old value is restored instead of
    // false, because fetchMore can run inside a setExpanded that has already set the flag.
    bool was = widget_.syncing;
    widget_.syncing = true;
    view_->OnItemExpanding(ItemOf(parent));
    widget_.syncing = was;
}

QVariant ProjectTreeModel::data(const QModelIndex &index, int role) const {
    if (!view_ || !index.isValid()) return {};
    if (role == Qt::DisplayRole) return qs(view_->ItemText(ItemOf(index)));
    return {};
}

// Has to come before the tree takes the item, as Qt requires. Equal first and last rows mean one
// new row.
void ProjectTreeModel::BeginInsert(HTREEITEM parent, int row) { beginInsertRows(IndexOf(parent), row, row); }

// The range includes both ends: 2 to 4 removes three rows.
void ProjectTreeModel::BeginRemove(HTREEITEM parent, int first, int last) {
    beginRemoveRows(IndexOf(parent), first, last);
}

void ProjectTreeModel::Expanded(HTREEITEM item, bool open) {
    // With the flag set, the change began in the view or is already being passed on. Setting it
    // here also keeps the collapsed handler from reporting the core's own change back to it.
    if (widget_.syncing) return;
    widget_.syncing = true;
    widget_.setExpanded(IndexOf(item), open);
    widget_.syncing = false;
}

void ProjectTreeModel::Changed(HTREEITEM item) {
    QModelIndex i = IndexOf(item);
    emit dataChanged(i, i);
}

void ProjectTreeModel::ButtonChanged(HTREEITEM item) {
    Changed(item);
    // The view keeps whether a row has children from its last layout.
    widget_.RelayoutItems();
}

// --- the widget -----------------------------------------------------------------

ProjectTreeWidget::ProjectTreeWidget(CTAVApp &app, CKIVProjectView &view)
    : app_(app), view_(&view), model_(new ProjectTreeModel(view, *this)) {
    setObjectName("project_tree");
    setModel(model_);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Qt measures one row and uses its height for the others, which spares a size query per item
    // in a large tree.
    setUniformRowHeights(true);
    // Selection belongs to the core; a second one kept by Qt would drift from it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new ItemDelegate(*this));
    setFocusPolicy(Qt::StrongFocus);
    setIndentation(20);
    setAnimated(false);
    setMouseTracking(false);
    view.host = this;
    // A branch closed from the window drops its nodes in the core.
    QObject::connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        // A collapse the core started arrives with the flag set and is not reported back.
        if (syncing || !view_) return;
        syncing = true;
        view_->OnItemCollapsed(model_->ItemOf(i));
        syncing = false;
        viewport()->update();
    });
}

ProjectTreeWidget::~ProjectTreeWidget() { ViewGone(); }

// Reached from the destructor as well, so a second call must do nothing; the null check sees to
// that. The model lets go while the view is still valid, since Detach clears the observer in the
// view's tree. The preview goes too, because its pages are painted from the core view.
void ProjectTreeWidget::ViewGone() {
    if (!view_) return;
    view_->host = nullptr;
    model_->Detach();
    view_ = nullptr;
    delete preview_;
}

QMdiSubWindow *ProjectTreeWidget::SubWindow() const {
    // The widget can sit several levels below the sub-window, so all parents are tried; outside an
    // MDI area the result is null.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *s = qobject_cast<QMdiSubWindow *>(w)) return s;
    return nullptr;
}

QRect ProjectTreeWidget::LabelRect(HTREEITEM item) const {
    // A row inside a closed branch has no place on screen, and the result is then an empty
    // rectangle.
    QRect r = visualRect(model_->IndexOf(item));
    if (!view_ || r.isNull()) return {};
    int width = fontMetrics().horizontalAdvance(qs(view_->ItemText(item))) + 4;
    return QRect(r.left() + kLabelX, r.top(), width, r.height());
}

Zone ProjectTreeWidget::ZoneAt(const QPoint &pos, HTREEITEM *item) const {
    *item = nullptr;
    QModelIndex i = indexAt(pos);
    if (!view_ || !i.isValid()) {
        // Beside an item (left of it, in the indent) still hits its row.
        QModelIndex row = indexAt(QPoint(viewport()->width() / 2, pos.y()));
        if (!view_ || !row.isValid()) return Zone::None;
        i = row;
    }
    *item = model_->ItemOf(i);
    QRect r = visualRect(i);
    int x = pos.x();
    if (x < r.left()) {
        // The button takes the one indent step just left of the row. With the row at 40 and an
        // indent of 20, x from 20 to 39 is the button if the item has children; anything further
        // left is plain indent.
        bool on_button = x >= r.left() - indentation() && view_->ItemHasChildren(*item);
        return on_button ? Zone::Button : Zone::Indent;
    }
    // Measured from the row's left edge: 5 falls in the state slot, 20 in the icon slot and 40 in
    // the label if the text reaches that far. An empty state slot counts as the icon.
    int dx = x - r.left();
    if (dx < kIconX) return view_->ItemStateImage(*item) > 0 ? Zone::StateIcon : Zone::Icon;
    if (dx < kLabelX) return Zone::Icon;
    if (x < LabelRect(*item).right()) return Zone::Label;
    return Zone::RightOfLabel;
}

QPixmap ProjectTreeWidget::IconPixmap(int resource) {
    // Shared by all trees and kept until the program ends, so each number is looked up or drawn
    // once.
    static std::map<int, QPixmap> cache;
    if (auto it = cache.find(resource); it != cache.end()) return it->second;
    if (QIcon icon = ThemeIcon(resource); !icon.isNull()) return cache[resource] = icon.pixmap(kIcon, kIcon);
    // Without a theme: a tile with a letter.
    struct Art {
        QColor colour;
        const char *glyph;
    };
    static const std::map<int, Art> art = {
        {173, {QColor(30, 90, 170), "Z"}},   {148, {QColor(60, 120, 60), "C"}},  {151, {QColor(40, 110, 110), "C+"}},
        {197, {QColor(110, 70, 140), "H+"}}, {149, {QColor(130, 90, 160), "H"}}, {150, {QColor(50, 80, 160), "S"}},
        {152, {QColor(30, 90, 170), "K"}},   {161, {QColor(120, 100, 60), "O"}}, {141, {QColor(90, 90, 90), "B"}},
        {188, {QColor(140, 110, 40), "L"}},  {178, {QColor(170, 90, 30), "J"}},  {146, {QColor(150, 150, 150), "?"}},
        {163, {QColor(120, 120, 120), "T"}}, {189, {QColor(170, 60, 110), "V"}}, {190, {QColor(200, 150, 30), "P"}},
        {170, {QColor(190, 40, 40), "x"}},   {171, {QColor(40, 150, 60), "ok"}}, {172, {QColor(220, 160, 0), "!"}},
    };
    QPixmap p(kIcon, kIcon);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    auto it = art.find(resource);
    // A number without an entry gets a grey tile with a question mark.
    Art a = it == art.end() ? Art{QColor(120, 120, 120), "?"} : it->second;
    g.setBrush(a.colour);
    g.setPen(Qt::NoPen);
    // These three are round and the rest square, so they stand out from the other tiles.
    if (resource >= 170 && resource <= 172) g.drawEllipse(1, 1, kIcon - 2, kIcon - 2);
    else g.drawRoundedRect(1, 1, kIcon - 2, kIcon - 2, 3, 3);
    g.setPen(Qt::white);
    QFont f = g.font();
    // Two letters need the smaller size to fit the 16-pixel tile.
    f.setPixelSize(std::strlen(a.glyph) > 1 ? 7 : 10);
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRect(0, 0, kIcon, kIcon), Qt::AlignCenter, a.glyph);
    // Painting has to end before the pixmap is copied into the cache.
    g.end();
    return cache[resource] = p;
}

void ProjectTreeWidget::RepaintItem(HTREEITEM item) {
    // A null item stands for the whole tree.
    if (!item) viewport()->update();
    else viewport()->update(visualRect(model_->IndexOf(item)));
}

void ProjectTreeWidget::ScrollToTop(HTREEITEM item) {
    scrollTo(model_->IndexOf(item), QAbstractItemView::PositionAtTop);
    viewport()->update();
}

// A sub-window 400 pixels wide leaves 400 - 69 - 4 = 327 for the caption. Without a sub-window the
// answer is about a million, in effect no limit.
int ProjectTreeWidget::CaptionWidth() {
    QMdiSubWindow *s = SubWindow();
    // The title bar less its three buttons and the frame.
    return s ? s->width() - 3 * (4 + 1 + 18) - 4 : 1 << 20;
}

int ProjectTreeWidget::TextWidth(const std::string &text) {
    QMdiSubWindow *s = SubWindow();
    // Uses the sub-window's font where there is one, to go with the width CaptionWidth gives.
    return (s ? s->fontMetrics() : fontMetrics()).horizontalAdvance(qs(text));
}

bool ProjectTreeWidget::FrameMinimised() {
    QMdiSubWindow *s = SubWindow();
    return s && s->isMinimized();
}

void ProjectTreeWidget::ShowFindDialog(gui::FindReplaceDialog &dlg) {
    // One find dialog at a time: the one before it is destroyed first.
    delete find_dialog_;
    find_dialog_ = gui::BuildDialog(dlg, this);
    // Being a child of the tree, the dialog would be drawn inside it without the window flag.
    find_dialog_->setWindowFlag(Qt::Window);
    find_dialog_->show();
}

void ProjectTreeWidget::CloseFindDialog() { delete find_dialog_; }

void ProjectTreeWidget::FindDialogClosing() {
    // The dialog may still be running its own code when this is called, so its deletion waits for
    // the next turn of the event loop. The member is cleared at once, so a dialog opened in
    // between is left alone. The guarded copy turns null if the dialog has gone by then.
    QPointer<QDialog> d = find_dialog_;
    find_dialog_ = nullptr;
    QTimer::singleShot(0, this, [this, d] {
        delete d;
        if (view_) view_->ForgetFindDialog();
    });
}

void ProjectTreeWidget::PaintPages(QPrinter &printer) {
    if (!view_) return;
    view_->OnBeginPrinting();
    std::vector<CKIVProjectView::PrintLine> lines = view_->PrintLines();
    QPainter p(&printer);
    // Metrics are taken for the printer, whose resolution differs from the screen's.
    QFontMetrics fm(p.font(), &printer);
    int lh = fm.height();
    int page_height = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    int per_page = CKIVProjectView::LinesPerPage(page_height, lh);
    int pages = CKIVProjectView::PageCount(int(lines.size()), per_page);
    // The screen indent is scaled to the printer: 20 pixels at 96 dpi become 125 at 600 dpi.
    double indent = indentation() * double(printer.resolution()) / logicalDpiX();
    for (int page = 1; page <= pages; ++page) {
        // The painter starts on the first page, so only later pages need a new one.
        if (page > 1) printer.newPage();
        p.drawText(0, fm.ascent(), qs(view_->PageHeader(page)));
        // n counts through the whole list: with 50 lines a page, page 2 covers 50 to 99, and the
        // last page stops where the list ends.
        for (int n = (page - 1) * per_page; n < page * per_page && size_t(n) < lines.size(); ++n) {
            const CKIVProjectView::PrintLine &l = lines[size_t(n)];
            int y = ((n % per_page) + 2) * lh;
            // Depth counts from 1, so the outermost items start at the left edge.
            p.drawText(int(indent * (l.depth - 1)), y + fm.ascent(), qs(l.text));
        }
    }
    p.end();
    view_->OnEndPrinting();
    viewport()->update();
}

void ProjectTreeWidget::Print(bool preview) {
    if (!view_) return;
    // The returned pointer is kept so that the next preview can replace this one; printing without
    // a preview hands the old pointer back unchanged.
    preview_ = PrintPages(this, preview_, preview, [this](QPrinter &p) { PaintPages(p); });
}

// --- input ----------------------------------------------------------------------

void ProjectTreeWidget::mousePressEvent(QMouseEvent *event) {
    if (!view_) return;
    setFocus(Qt::MouseFocusReason);
    // Other buttons only bring the focus here.
    if (event->button() != Qt::LeftButton) return;
    HTREEITEM item = nullptr;
    Zone zone = ZoneAt(event->position().toPoint(), &item);
    if (zone == Zone::None) return;  // nothing happens at all
    // The branch is toggled in Qt, which reaches the core through fetchMore or the collapsed
    // signal; the press itself still goes to the core below.
    if (zone == Zone::Button) setExpanded(model_->IndexOf(item), !isExpanded(model_->IndexOf(item)));
    unsigned flags = 0;
    if (event->modifiers() & Qt::ShiftModifier) flags |= CMultiSelTreeView::MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier) flags |= CMultiSelTreeView::MK_CONTROL;
    view_->OnLButtonDown(flags, item, zone);
    viewport()->update();
}

// The base class is not called, so Qt does not open or close a branch by itself on a double click.
// A right double click needs no item, a left one does.
void ProjectTreeWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!view_) return;
    HTREEITEM item = nullptr;
    Zone zone = ZoneAt(event->position().toPoint(), &item);
    if (event->button() == Qt::RightButton) view_->OnRButtonDblClk();
    else if (event->button() == Qt::LeftButton && item) view_->OnLButtonDblClk(item, zone);
    viewport()->update();
}

void ProjectTreeWidget::keyPressEvent(QKeyEvent *event) {
    if (!view_) return;
    // The modifier state goes in before the core is given the key's action.
    view_->SetKeys(event->modifiers() & Qt::ShiftModifier, event->modifiers() & Qt::ControlModifier);
    pressed_key_ = event->key();
    // Without a caret, movement starts from the root. In an empty tree both are null and the cases
    // below do nothing.
    HTREEITEM caret = view_->tree.caret ? view_->tree.caret : view_->tree.Root();
    HTREEITEM to = nullptr;
    switch (event->key()) {
    case Qt::Key_Tab: return;  // swallowed
    case Qt::Key_Down: to = caret ? view_->tree.NextVisible(caret) : nullptr; break;
    case Qt::Key_Up: to = caret ? view_->tree.PrevVisible(caret) : nullptr; break;
    case Qt::Key_Home: to = view_->tree.Root(); break;
    case Qt::Key_Right:
        // Closing a branch drops its nodes, so loaded children stand for an open branch. Right
        // first opens the branch and, once it is open, steps to the first child; Left closes it,
        // or goes to the parent if there is nothing to close.
        if (caret && !view_->tree.HasChildItems(caret)) setExpanded(model_->IndexOf(caret), true);
        else if (caret) to = view_->tree.FirstChild(caret);
        break;
    case Qt::Key_Left:
        if (caret && view_->tree.HasChildItems(caret)) setExpanded(model_->IndexOf(caret), false);
        else if (caret) to = view_->tree.Parent(caret);
        break;
    case Qt::Key_Asterisk:
        // Only the keypad's asterisk counts, not the one in the main block.
        if (event->modifiers() & Qt::KeypadModifier) view_->OnKeyDown(CKIVProjectView::VK_MULTIPLY);
        break;
    default: break;
    }
    if (to) {
        // The caret is the core's and Qt's current index does not follow it, so the row has to be
        // scrolled into view by hand.
        view_->MoveCaret(to);
        scrollTo(model_->IndexOf(to));
    }
    viewport()->update();
}

void ProjectTreeWidget::keyReleaseEvent(QKeyEvent *event) {
    if (!view_) return;
    // Only a key that was pressed here: a shortcut may have taken the press.
    int key = pressed_key_ == event->key() ? event->key() : 0;
    pressed_key_ = 0;
    view_->SetKeys(event->modifiers() & Qt::ShiftModifier, event->modifiers() & Qt::ControlModifier);
    // Return and Delete act on release, so holding one down does not run its action while the key
    // stays pressed.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) view_->OnKeyUp(CKIVProjectView::VK_RETURN);
    else if (key == Qt::Key_Delete) view_->OnKeyUp(CKIVProjectView::VK_DELETE);
    viewport()->update();
}

void ProjectTreeWidget::focusInEvent(QFocusEvent *event) {
    QTreeView::focusInEvent(event);
    // The prompt comes after the focus has settled.
    QTimer::singleShot(0, this, [this] {
        // The view may have gone between the event and the timer.
        if (view_) view_->OnSetFocus();
    });
}

void ProjectTreeWidget::resizeEvent(QResizeEvent *event) {
    QTreeView::resizeEvent(event);
    if (view_) view_->OnSize();
}

bool ProjectTreeWidget::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip && view_) {
        auto *help = static_cast<QHelpEvent *>(event);
        HTREEITEM item = nullptr;
        Zone zone = ZoneAt(help->pos(), &item);
        std::string tip;
        // The last argument tells the core whether the label runs past the right edge of the
        // window.
        if (item) tip = view_->TipText(item, zone, LabelRect(item).right() > viewport()->width());
        if (tip.empty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), qs(tip), viewport(), LabelRect(item));
        // The event ends here even without a tip, so the base class does not show one of its own.
        return true;
    }
    return QTreeView::viewportEvent(event);
}

}  // namespace zel::tav
