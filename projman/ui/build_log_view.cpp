/*
 * Shows the build log in a Qt list and passes mouse, key, scroll and menu input on to the
 * CBuildLogView behind it. The rows stay in that view: the list model reads them on demand, and
 * the view reports changes through its host pointer, which the constructor sets to this widget.
 * view_ becomes null once the view is gone, so handlers test it before use. The widget itself
 * keeps the width of the widest row, which gives the rows their common size and has to be measured
 * again when the font changes. Printing draws the same rows page by page.
 */
#include "projman/ui/print_pages.h"
#include "projman/ui/build_log_view.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QScrollBar>
#include <QTimer>

#include "gui/qt/dialog_view.h"
#include "projman/core/app.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_view.h"

namespace zel::tav {

// Bytes that form no UTF-8 character survive as lone low surrogates, so LogBytes can restore them:
// E9 on its own becomes U+DCE9. CharLength has to return at least 1, or the loop would not
// advance.
QString LogString(std::string_view s) {
    QString out;
    out.reserve(int(s.size()));
    size_t i = 0;
    while (i < s.size()) {
        size_t n = CharLength(s, i);
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (n == 1 && c >= 0x80) out += QChar(0xDC00 + c);  // a byte that starts no character
        else out += QString::fromUtf8(s.data() + i, int(n));
        i += n;
    }
    return out;
}

// The reverse of LogString. A surrogate pair is consumed whole from its high half, so a low half
// in the same range is not mistaken for a raw byte: in D83D DC80 the DC80 is skipped by the step
// at the end of the loop.
std::string LogBytes(const QString &text) {
    std::string out;
    for (int i = 0; i < text.size(); ++i) {
        ushort u = text[i].unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out += char(u - 0xDC00);
            continue;
        }
        int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out += text.mid(i, n).toUtf8().toStdString();
        i += n - 1;
    }
    return out;
}

class BuildLogWidget::Model : public QAbstractListModel {
  public:
    explicit Model(BuildLogWidget &w) : QAbstractListModel(&w), w_(w) {}
    int rowCount(const QModelIndex &parent) const override {
        // A list has no rows below a row, so a valid parent gets 0; a view that is gone also
        // leaves the list empty.
        return parent.isValid() || !w_.view_ ? 0 : int(w_.view_->rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!w_.view_ || index.row() < 0 || size_t(index.row()) >= w_.view_->rows.size()) return {};
        const CBuildLogView::Row &r = w_.view_->rows[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole: return LogString(r.text);
        // A row without an image gets a transparent icon of the same size, so that its text lines
        // up with the others.
        case Qt::DecorationRole: return r.image >= 0 ? QVariant(SeverityIcon(r.image)) : QVariant(BlankIcon());
        // Selection is the row's own flag, drawn here through the colours, because the widget
        // turns Qt's selection off.
        case Qt::BackgroundRole: return r.selected ? QVariant(w_.palette().highlight()) : QVariant();
        case Qt::ForegroundRole: return r.selected ? QVariant(w_.palette().highlightedText()) : QVariant();
        // Every row as wide as the widest: the list scrolls sideways to it.
        case Qt::SizeHintRole: return QSize(w_.IconWidth() + w_.widest_, w_.RowHeight());
        default: return {};
        }
    }
    // Tells the list about rows that are kept in the view, not here. The count must be at least 1,
    // since Qt takes the first and last row, both inclusive.
    void Append(int first, int count) {
        beginInsertRows({}, first, first + count - 1);
        endInsertRows();
    }
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    void Changed() {
        int n = rowCount({});
        if (n) emit dataChanged(index(0), index(n - 1));
    }
    static QPixmap BlankIcon() {
        // Built at the first call and not at program start, because a QPixmap needs a running
        // QGuiApplication.
        static QPixmap p = [] {
            QPixmap b(16, 16);
            b.fill(Qt::transparent);
            return b;
        }();
        return p;
    }

  private:
    BuildLogWidget &w_;
};

QPixmap BuildLogWidget::SeverityIcon(int image) {
    static const QColor colours[5] = {QColor(40, 90, 200), QColor(220, 160, 0), QColor(200, 40, 40), QColor(150, 0, 90),
                                      QColor(0, 0, 0)};
    static const char *glyphs[5] = {"i", "!", "x", "X", "\u00d7"};
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    // Images outside 0 to 4 give the empty pixmap; this test also guards the two arrays indexed
    // below.
    if (image < 0 || image > 4) return p;
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(colours[image]);
    g.setPen(Qt::NoPen);
    if (image == 1) {
        QPolygon tri;
        tri << QPoint(8, 1) << QPoint(15, 15) << QPoint(1, 15);
        g.drawPolygon(tri);
    } else {
        g.drawEllipse(1, 1, 14, 14);
    }
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setPixelSize(10);
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRect(0, 2, 16, 14), Qt::AlignCenter, QString::fromUtf8(glyphs[image]));
    return p;
}

BuildLogWidget::BuildLogWidget(CTAVApp &app, CBuildLogView &view) : app_(app), view_(&view) {
    setObjectName("build_log");
    model_ = new Model(*this);
    setModel(model_);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the list measure one row for all of them, which holds because the model reports the
    // same size for each row.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setIconSize(QSize(16, 16));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    view.host = this;
    ApplyFont();
    // The scroll actions decide whether new rows pull the view down.
    QScrollBar *bar = verticalScrollBar();
    // Qt sends this before the bar's value changes, so the position is passed as 0 here; the final
    // value follows when the slider is released.
    QObject::connect(bar, &QScrollBar::actionTriggered, this, [this](int action) {
        if (!view_) return;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: view_->OnVScroll(CBuildLogView::SB_LINEDOWN, 0); break;
        case QAbstractSlider::SliderPageStepAdd: view_->OnVScroll(CBuildLogView::SB_PAGEDOWN, 0); break;
        case QAbstractSlider::SliderMove: view_->OnVScroll(CBuildLogView::SB_THUMBTRACK, 0); break;
        default: view_->OnVScroll(0, 0); break;
        }
    });
    QObject::connect(bar, &QScrollBar::sliderReleased, this, [this, bar] {
        if (view_) view_->OnVScroll(CBuildLogView::SB_THUMBPOSITION, bar->value());
    });
}

BuildLogWidget::~BuildLogWidget() { ViewGone(); }

// Lets go of the view from either side: called when the view ends and from the destructor, where
// model_ still exists because Qt deletes children later. The host is cleared only if it is still
// this widget, so a successor stays connected. view_ must be null before the reset, so that the
// list then reads zero rows.
void BuildLogWidget::ViewGone() {
    if (view_ && view_->host == this) view_->host = nullptr;
    view_ = nullptr;
    model_->Reset();
}

int BuildLogWidget::Width(std::string_view text) { return fontMetrics().horizontalAdvance(LogString(text)); }

// At least the icon's 16 pixels, plus 2 of spacing: a font 15 high gives 18, one 20 high gives 22.
int BuildLogWidget::RowHeight() const { return std::max(16, fontMetrics().height()) + 2; }

// Measures the rows from first to the end, so a new batch costs only its own rows. The width can
// only grow here; whoever needs it smaller sets widest_ to 0 beforehand, as RowsCleared and
// ApplyFont do.
bool BuildLogWidget::Widen(int first) {
    int before = widest_;
    if (view_)
        for (size_t i = size_t(first); i < view_->rows.size(); ++i) widest_ = std::max(widest_, Width(view_->rows[i].text));
    return widest_ != before;
}

void BuildLogWidget::RowsAppended(int first, int count) {
    model_->Append(first, count);
    // The rows' common size is kept until the next layout.
    if (Widen(first)) scheduleDelayedItemsLayout();
}
void BuildLogWidget::RowsCleared() {
    widest_ = 0;
    model_->Reset();
}
void BuildLogWidget::StatesChanged() {
    model_->Changed();
    viewport()->update();
}
void BuildLogWidget::EnsureVisible(int row) {
    // Rows come in batches: the list scrolls once, to the last row asked for.
    bool queued = scroll_row_ >= 0;
    // A value of 0 or more also means that a timer is pending. Calls for rows 5, 6 and 7 in one
    // batch queue one timer, which scrolls to 7.
    scroll_row_ = row;
    if (queued) return;
    QTimer::singleShot(0, this, [this] {
        // The rows may have been cleared since the call, so the index is checked again.
        if (scroll_row_ >= 0 && scroll_row_ < model_->rowCount({})) scrollTo(model_->index(scroll_row_));
        scroll_row_ = -1;
    });
}

int BuildLogWidget::RowsPerPage() {
    // Negative while the list is empty, in which case a page counts as one row. A viewport 300
    // high with rows of 18 gives 16.
    int h = sizeHintForRow(0);
    return h > 0 ? std::max(1, viewport()->height() / h) : 1;
}

void BuildLogWidget::ApplyFont() {
    if (!view_) return;
    const gui::FontChoice &f = view_->font;
    QFont font =
        f.face.empty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(QString::fromStdString(f.face));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    int ppi = app_.ui.PixelsPerInch();
    // The sign is dropped and only the size used; 0 keeps the font's own size when a face is
    // named.
    int height = f.height < 0 ? -f.height : f.height;
    if (f.face.empty()) {
        // The system's fixed font at the system's size for the default
        // height; Smaller and Larger step from there.
        int steps = height ? height + CBuildLogView::kDefaultFontHeight : 0;
        // Pixel steps turned into points: 2 steps at 96 pixels per inch add 1.5 points, and the
        // size never falls below 1.
        font.setPointSizeF(std::max(1.0, font.pointSizeF() + steps * 72.0 / ppi));
    } else if (height) {
        // Pixels to points: 16 at 96 pixels per inch gives 12.
        font.setPointSize(std::max(1, gui::MulDiv(height, 72, ppi)));
    }
    if (f.weight) font.setWeight(f.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(f.italic != 0);
    setFont(font);
    // Must follow setFont, since Widen measures with the current font; without the 0, a smaller
    // font would keep the old width.
    widest_ = 0;
    Widen(0);
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void BuildLogWidget::ShowFindDialog(gui::FindReplaceDialog &dlg) {
    delete find_dialog_;
    find_dialog_ = gui::BuildDialog(dlg, this);
    // Makes the child a window of its own. Changing the flag hides a widget, so show has to come
    // after it.
    find_dialog_->setWindowFlag(Qt::Window);
    find_dialog_->show();
}

void BuildLogWidget::CloseFindDialog() {
    // Deleted only when control is back in the event loop, so this can be called from one of the
    // dialog's own handlers.
    if (find_dialog_) find_dialog_->deleteLater();
    find_dialog_ = nullptr;
    app_.main_frame.find_box.find_dialog.reset();
}

void BuildLogWidget::mousePressEvent(QMouseEvent *event) {
    QListView::mousePressEvent(event);
    if (!view_ || event->button() != Qt::LeftButton) return;
    QModelIndex i = indexAt(event->pos());
    // A press below the last row is reported as -1.
    view_->OnRowPressed(i.isValid() ? i.row() : -1);
}

void BuildLogWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    QListView::mouseDoubleClickEvent(event);
    // The first press of a double click has already gone through mousePressEvent, so the view
    // knows the row.
    if (view_ && event->button() == Qt::LeftButton) view_->OpenClickedMessage();
}

void BuildLogWidget::keyReleaseEvent(QKeyEvent *event) {
    if (view_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        view_->OnEnter();
        return;
    }
    QListView::keyReleaseEvent(event);
}

// The caller deletes the menu; otherwise each one would live on as a child of the widget. The
// command id travels in the action's data.
QMenu *BuildLogWidget::BuildContextMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QString("menu_%1").arg(CBuildLogView::IDR_LOG_MENU));
    struct Entry {
        int id;
        const char *text;
    };
    for (Entry e :
         {Entry{CBuildLogView::ID_CHOOSE_FONT, "Choose  Font..."},
          Entry{CBuildLogView::ID_SMALLER_FONT, "Smaller Font"}, Entry{CBuildLogView::ID_LARGER_FONT, "Larger Font"}}) {
        QAction *a = menu->addAction(gui::MenuText(e.text));
        a->setObjectName(QString("command_%1").arg(e.id));
        a->setData(e.id);
    }
    return menu;
}

void BuildLogWidget::contextMenuEvent(QContextMenuEvent *event) {
    if (!view_) return;
    // Only a right click marks the row under the pointer, in addition to rows already selected;
    // the menu key leaves the selection alone.
    if (event->reason() == QContextMenuEvent::Mouse) {
        QModelIndex i = indexAt(event->pos());
        if (i.isValid() && size_t(i.row()) < view_->rows.size()) {
            view_->rows[size_t(i.row())].selected = true;
            StatesChanged();
        }
    }
    QMenu *menu = BuildContextMenu();
    QAction *chosen = menu->exec(event->globalPos());
    // Read before the menu is deleted, because the action belongs to it; 0 means that nothing was
    // chosen.
    int id = chosen ? chosen->data().toInt() : 0;
    delete menu;
    // view_ is tested again because exec runs its own event loop, in which the view may have gone.
    if (id && view_) view_->OnContextCommand(id);
}

void BuildLogWidget::PaintPages(QPrinter &printer) {
    if (!view_) return;
    view_->OnBeginPrinting();
    QPainter p(&printer);
    p.setFont(font());
    // Metrics for the printer's resolution; those of the screen would give a wrong line height on
    // paper.
    QFontMetrics fm(p.font(), &printer);
    const int lh = fm.height();
    const int page_height = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    const int per_page = CKIVProjectView::LinesPerPage(page_height, lh);
    const int rows = int(view_->rows.size());
    const int pages = CKIVProjectView::PageCount(rows, per_page);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) printer.newPage();
        p.drawText(0, fm.ascent(), LogString(view_->PageHeader(page)));
        for (int n = (page - 1) * per_page; n < page * per_page && n < rows; ++n) {
            // Rows 0 and 1 of a page are the header's.
            int y = ((n % per_page) + 2) * lh;
            p.drawText(0, y + fm.ascent(), LogString(view_->rows[size_t(n)].text));
        }
    }
    p.end();
    view_->OnEndPrinting();
    viewport()->update();
}

void BuildLogWidget::Print(bool preview) {
    if (!view_) return;
    // PaintPages tests view_ for itself, so a callback that runs after the view has gone paints
    // nothing.
    preview_ = PrintPages(this, preview_, preview, [this](QPrinter &p) { PaintPages(p); });
}

}  // namespace zel::tav
