/*
 * Shows one line model in a Qt scroll area. Key, mouse, size and scroll events go down to the
 * model, and the model answers through its host pointer, which the constructor sets to this
 * widget. The scroll position lives in the model and the scroll bars only mirror it. Painting asks
 * the model for coloured runs and turns their text offsets into cells once the tabs are expanded.
 * The model must outlive the widget, because the destructor still touches it.
 */
#include "ruk/ui/line_view_widget.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/static_view.h"

namespace zel::ruk {

namespace {

// Red sits in the low byte, so 0x0000FF gives pure red, not blue as in Qt's own 0xRRGGBB order.
QColor ColourOf(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

// The text with its tabs expanded into blanks, at the stops ExpandedColumns
// counts (a tab length of 0 or less from the profile means 8).
QString Expanded(const std::string &text, int tab) {
    if (tab <= 0) tab = 8;
    std::string out;
    for (char c : text) {
        // The length built so far is the current column: with stops every 8, a tab after "abc"
        // adds 5 blanks, and one at column 8 adds a full 8.
        if (c == '\t') out.append(size_t(tab - int(out.size()) % tab), ' ');
        else out += c;
    }
    // Latin-1 turns each byte into one QChar, so paintEvent can use column numbers as indexes into
    // this string.
    return QString::fromLatin1(out.data(), int(out.size()));
}

int KeyOf(int qt) {
    switch (qt) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    case Qt::Key_PageUp: return kKeyPrior;
    case Qt::Key_PageDown: return kKeyNext;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Backspace: return kKeyBack;
    // 0 tells keyPressEvent that the model has no code for the key, and it then looks at the typed
    // text instead.
    default: return 0;
    }
}

int ModifiersOf(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::ControlModifier ? kCtrl : 0);
}

}  // namespace

LineViewWidget::LineViewWidget(LineView &model, const QFont &font, QWidget *parent)
    : QAbstractScrollArea(parent), model_(model) {
    setObjectName(model.role == ViewRole::Left ? "left_pane" : model.role == ViewRole::Right ? "right_pane"
                                                                                              : "line_view");
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    if (model.role == ViewRole::Left) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set before SetViewFont, so that a host request the model makes while it takes the new
    // metrics already finds this widget.
    model_.host = this;
    SetViewFont(font);
    // The console-like views show output written during long work in slices.
    if (model.role == ViewRole::Single) {
        // The timer is a child of the widget, so it ends with it and cannot fire into a model that
        // has lost its view.
        auto *timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] { model_.OnTimer(); });
        timer->start(kRepaintMilliseconds);
    }
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // Only a move made by the user goes to the model. Without the two tests, the setValue in
        // ScrollChanged would come back as a thumb drag.
        if (!syncing_ && v != model_.scroll_y) model_.OnVScroll(SB_THUMBTRACK, v);
    });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!syncing_ && v != model_.scroll_x) model_.OnHScroll(SB_THUMBTRACK, v);
    });
}

LineViewWidget::~LineViewWidget() {
    // Another widget may have become the model's host since, and its pointer must stay.
    if (model_.host == this) model_.host = nullptr;
}

void LineViewWidget::SetViewFont(const QFont &font) {
    font_ = font;
    viewport()->setFont(font_);
    QFontMetrics fm(font_);
    int cw = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
    // A model still at height 1 and width 8 gets its metrics set directly; with other numbers the
    // change goes through OnNewFont.
    if (model_.line_height == 1 && model_.char_width == 8) model_.SetFontMetrics(cw, fm.height());
    else model_.OnNewFont(cw, fm.height());
}

int LineViewWidget::ClientWidth() { return viewport()->width(); }
int LineViewWidget::ClientHeight() { return viewport()->height(); }

// The line number is ignored and the whole viewport is queued; paintEvent limits the work to the
// area Qt reports as exposed.
void LineViewWidget::Repaint(int) { viewport()->update(); }

void LineViewWidget::ScrollChanged() {
    // Raised before the first setRange, because a smaller range clamps the old value and sends
    // valueChanged by itself.
    syncing_ = true;
    QScrollBar *v = verticalScrollBar(), *h = horizontalScrollBar();
    // The range is set before the value, since a scroll bar clamps its value to the range. A
    // content of 1000 pixels in a view of 300 gives 0 to 700; content that fits gives 0 to 0.
    v->setRange(0, std::max(0, model_.content_height - ClientHeight()));
    v->setPageStep(std::max(1, ClientHeight()));
    v->setSingleStep(model_.line_height);
    v->setValue(model_.scroll_y);
    h->setRange(0, std::max(0, model_.content_width - ClientWidth()));
    h->setPageStep(std::max(1, ClientWidth()));
    h->setSingleStep(model_.char_width);
    h->setValue(model_.scroll_x);
    syncing_ = false;
    viewport()->update();
    // The left pane follows the right pane's vertical position.
    if (model_.role == ViewRole::Right)
        if (LineView *l = model_.document->left; l && l->host) l->host->Repaint(-1);
}

void LineViewWidget::PlaceCaret(bool shown, int x, int y, int height) {
    // The caret is only remembered here. paintEvent draws it, and only while the widget has the
    // focus.
    caret_shown_ = shown;
    caret_ = QRect(x, y, 2, height);
    viewport()->update();
}

void LineViewWidget::ShowContextMenu(int menu, int x, int y) {
    if (context_menu) context_menu(menu, viewport()->mapToGlobal(QPoint(x, y)));
}

// Qt stacks override cursors, so each call with true needs one with false after it.
void LineViewWidget::WaitCursor(bool on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Runs a one-line edit box over the text in an event loop of its own and returns when that loop
// ends. The result is true only after Return or Enter; otherwise the caller's text stays as it
// was.
bool LineViewWidget::EditInPlace(int x, int y, int width, int height, std::string &text) {
    // Other events run during the nested loop and may delete this widget, which the guarded
    // pointer shows afterwards.
    QPointer<LineViewWidget> self(this);
    auto *edit = new QLineEdit(viewport());
    edit->setObjectName("in_place_edit");
    edit->setFont(font_);
    edit->setGeometry(x, y, width, std::max(height, edit->sizeHint().height()));
    edit->setText(QString::fromStdString(text));
    edit->selectAll();
    edit->show();
    edit->setFocus();
    QEventLoop loop;
    int result = 0;
    struct Filter : QObject {
        QLineEdit *edit;
        QEventLoop *loop;
        int *result;
        bool eventFilter(QObject *o, QEvent *e) override {
            if (e->type() == QEvent::KeyPress) {
                auto *k = static_cast<QKeyEvent *>(e);
                if (o == edit && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
                    *result = 1;
                    loop->quit();
                    return true;
                }
                if (o == edit && k->key() == Qt::Key_Escape) {
                    loop->quit();
                    return true;
                }
            }
            if (e->type() == QEvent::MouseButtonPress && o != edit) {
                // A press outside the edit box ends it unchanged.
                loop->quit();
                return true;
            }
            return false;
        }
    } filter;
    filter.edit = edit;
    filter.loop = &loop;
    filter.result = &result;
    // Installed on the application, because a press on some other widget must end the edit too. It
    // is taken off again as soon as the loop returns.
    qApp->installEventFilter(&filter);
    loop.exec();
    qApp->removeEventFilter(&filter);
    // The edit box is a child of the viewport and went with it, so neither may be touched any
    // more.
    if (!self) return false;
    if (result) text = edit->text().toStdString();
    edit->hide();
    edit->deleteLater();
    setFocus();
    return result == 1;
}

void LineViewWidget::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    p.setFont(font_);
    const QRect clip = event->rect();
    const int lh = model_.line_height, cw = model_.char_width;
    const int tab = model_.env.app ? model_.env.app->settings.tab_length : 8;
    const int ascent = QFontMetrics(font_).ascent();
    const int x0 = -model_.scroll_x;
    const int width = viewport()->width();
    p.fillRect(clip, ColourOf(kWindowColour));
    // QRect's bottom is the last row inside the rectangle, so one is added to give the model an
    // end that lies past it.
    for (const PaintRun &r : model_.Paint(clip.top(), clip.bottom() + 1)) {
        QString text = Expanded(r.text, tab);
        // Offsets count characters, cells count columns: in "a\tb" with stops every 8, offset 2 is
        // column 8.
        int from = ExpandedColumns(r.text, r.from, tab), to = ExpandedColumns(r.text, r.to, tab);
        if (r.whole) {
            // The background spans the viewport whatever the horizontal scroll; only the text
            // moves with it.
            p.fillRect(QRect(0, r.y, width, lh), ColourOf(r.bg));
            p.setPen(ColourOf(r.fg));
            p.drawText(x0, r.y + ascent, text);
            continue;
        }
        if (to <= from) {
            // An empty run draws nothing, while one that has offsets but no columns goes on to get
            // its cell.
            if (r.to <= r.from) continue;
            to = from + 1;  // a highlight past the end of the line: one cell
        }
        QRect cell(x0 + from * cw, r.y, (to - from) * cw, lh);
        p.fillRect(cell, ColourOf(r.bg));
        p.setPen(ColourOf(r.fg));
        // Past the end of the text mid gives an empty string, so such a cell shows just its
        // colour.
        p.drawText(cell.x(), r.y + ascent, text.mid(from, to - from));
    }
    if (caret_shown_ && hasFocus()) p.fillRect(caret_, ColourOf(kWindowText));
}

void LineViewWidget::resizeEvent(QResizeEvent *e) {
    QAbstractScrollArea::resizeEvent(e);
    // The model learns the new size first, since ScrollChanged takes its position and content size
    // for the bars.
    model_.OnSize(viewport()->width(), viewport()->height());
    ScrollChanged();
}

void LineViewWidget::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_F1) {
        model_.OnContextHelp();  // the help of the window's kind
        e->accept();
        return;
    }
    // A key press, then the characters it types, as the model expects them.
    const int key = KeyOf(e->key());
    if (key) model_.OnKeyDown(key, ModifiersOf(e->modifiers()));
    int typed = 0;
    // Return, Backspace and Escape reach the model twice, as a key and then as a character; the
    // arrows and paging keys come as keys alone.
    if (key == kKeyReturn) typed = '\r';
    else if (key == kKeyBack) typed = 8;
    else if (key == kKeyEscape) typed = 27;
    if (typed) {
        model_.OnChar(typed);
    } else if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        // Ctrl with a letter becomes its control code, from 1 for A to 26 for Z, so Ctrl+C sends
        // 3.
        model_.OnChar(e->key() - Qt::Key_A + 1);
    } else if (const QString text = e->text(); !text.isEmpty() && !key) {
        for (QChar c : text) {
            const ushort u = c.unicode();
            // Only one byte per character reaches the model; the rest has no code here.
            if (u >= 32 && u < 256) model_.OnChar(u);
            else if (u == '\t') model_.OnChar(u);
        }
    } else if (!key) {
        // Neither a key nor text for the model, as with a lone Shift: Qt gets the event.
        return QAbstractScrollArea::keyPressEvent(e);
    }
    e->accept();
}

void LineViewWidget::mousePressEvent(QMouseEvent *e) {
    setFocus();
    QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) model_.OnLButtonDown(pt.x(), pt.y());
    else if (e->button() == Qt::RightButton) model_.OnRButtonDown(pt.x(), pt.y());
}

void LineViewWidget::mouseMoveEvent(QMouseEvent *e) {
    QPoint pt = e->position().toPoint();
    // Mouse tracking is not switched on here, so Qt sends moves only while a button is held.
    model_.OnMouseMove(pt.x(), pt.y());
}

void LineViewWidget::mouseReleaseEvent(QMouseEvent *e) {
    QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) model_.OnLButtonUp(pt.x(), pt.y());
}

void LineViewWidget::mouseDoubleClickEvent(QMouseEvent *e) {
    QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) model_.OnLButtonDblClk(pt.x(), pt.y());
}

void LineViewWidget::focusInEvent(QFocusEvent *e) {
    QAbstractScrollArea::focusInEvent(e);
    model_.OnSetFocus();
}

void LineViewWidget::focusOutEvent(QFocusEvent *e) {
    QAbstractScrollArea::focusOutEvent(e);
    model_.OnKillFocus();
}

void LineViewWidget::wheelEvent(QWheelEvent *e) {
    // Qt counts 120 for a usual notch, positive away from the user, so one notch towards the user
    // gives +3 and scrolls down.
    int steps = -e->angleDelta().y() / 40;  // three lines a notch
    if (steps == 0) return;
    // The view that RecordView names does the scrolling, which need not be the one under the
    // mouse.
    LineView &target = model_.RecordView();
    for (int i = 0; i < std::abs(steps); ++i) target.OnVScroll(steps > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    e->accept();
}

}  // namespace zel::ruk
