/*
 * Puts a Qt scroll area over a core line view. The core view holds the lines, the selected line,
 * the vertical position and the line metrics; the widget paints them and passes sizes, clicks and
 * keys back. Sync copies the core's state to the scroll bars and scrollContentsBy carries a user's
 * scroll the other way, with syncing_ stopping one from setting off the other. The core view must
 * outlive the widget, as the widget holds a reference to it and clears its callbacks on
 * destruction.
 */
#include "projman/ui/output_view.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <functional>

#include "gui/qt/dialog_view.h"
#include "gui/qt/qt_ui_services.h"
#include "projman/core/first_format_view.h"

namespace zel::tav {

namespace {

// Tabs to the next multiple of eight; NUL and other control bytes shown in
// caret form ("^@"), which every font can draw.
QString shown_text(const std::string &line) {
    // The limit counts bytes before decoding, so a line with multi-byte characters decodes to
    // fewer than 4096 of them.
    std::string cut = line.substr(0, size_t(OutputTextView::kDrawnCharacters));
    QString in = QString::fromUtf8(cut.data(), qsizetype(cut.size()));
    QString out;
    for (QChar c : in) {
        if (c == '\t') {
            // The column is the length of what is already written, earlier tabs included: after 3
            // characters a tab adds 5 spaces, after 8 it adds a full 8, so a tab is at least one
            // space wide.
            int n = 8 - int(out.size()) % 8;
            out += QString(n, ' ');
        } else if (c.unicode() < 32) {
            out += '^';
            // Byte 1 becomes "^A" and 27 becomes "^[". Tabs were taken out by the branch above.
            out += QChar(c.unicode() + 64);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

OutputTextView::OutputTextView(CTAVApp &app, CChildFrame &frame, CStaticView &view)
    : app_(app), frame_(frame), view_(view) {
    setObjectName("ff_output");
    QFont f = gui::ToQFont(app.main_frame.editor_font, logicalDpiY());
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    viewport()->setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    // The font is read when the core asks, not when the callback is set. Width and height are kept
    // at 1 or more.
    view_.measure = [this] {
        QFontMetrics m(font());
        return StaticFontMetrics{std::max(1, m.averageCharWidth()), std::max(1, m.height()),
                                 m.horizontalAdvance("MM")};
    };
    // The position or the totals may have changed along with the text, so the bars are brought up
    // to date before the whole viewport is redrawn.
    view_.repaint = [this](int, int) {
        Sync();
        viewport()->update();
    };
    view_.client_width = viewport()->width();
    view_.client_height = viewport()->height();
}

OutputTextView::~OutputTextView() {
    // Both callbacks capture this widget; left in the core view they would be called on a
    // destroyed object.
    view_.measure = nullptr;
    view_.repaint = nullptr;
}

// Range comes before value, because a scroll bar clamps its value to the range it has at that
// moment. With 1000 pixels of lines and 300 visible, the range is 0 to 700. The calls can set off
// scrollContentsBy, which syncing_ keeps from reporting back to the core. The horizontal position
// is not set here: it lives in the scroll bar alone.
void OutputTextView::Sync() {
    syncing_ = true;
    QScrollBar *v = verticalScrollBar();
    v->setRange(0, std::max(0, view_.total_height - view_.client_height));
    v->setPageStep(std::max(1, view_.page_height));
    v->setSingleStep(std::max(1, view_.line_step));
    v->setValue(view_.scroll_y);
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, std::max(0, view_.total_width - view_.client_width));
    h->setPageStep(std::max(1, view_.page_width));
    h->setSingleStep(std::max(1, view_.line_width));
    syncing_ = false;
}

void OutputTextView::scrollContentsBy(int, int) {
    if (!syncing_) {
        // The core may settle on another position than the one asked for, so Sync puts the bar
        // where the core ended up.
        view_.ScrollByCode(CStaticView::SB_THUMBTRACK, verticalScrollBar()->value());
        Sync();
    }
    viewport()->update();
}

void OutputTextView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // The core learns the new size first, since the ranges Sync sets depend on it.
    view_.OnSize(viewport()->width(), viewport()->height());
    Sync();
}

void OutputTextView::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    p.setFont(font());
    const QPalette &pal = palette();
    const QRect clip = event->rect();
    p.fillRect(clip, pal.base());
    const CStaticDoc &d = view_.Doc();
    // The floor of 1 keeps the divisions below from dividing by zero.
    const int lh = std::max(1, view_.m_nLineHeight);
    const int ascent = QFontMetrics(font()).ascent();
    const int x0 = -horizontalScrollBar()->value();
    int first = (view_.scroll_y + clip.top()) / lh;
    int last = std::min(d.m_nLines - 1, (view_.scroll_y + clip.bottom()) / lh);
    for (int line = std::max(0, first); line <= last; ++line) {
        const int y = line * lh - view_.scroll_y;
        const bool selected = line == view_.m_nSelectedLine;
        if (selected) p.fillRect(QRect(0, y, viewport()->width(), lh), pal.highlight());
        p.setPen(selected ? pal.highlightedText().color() : pal.text().color());
        p.drawText(x0, y + ascent, shown_text(d.m_Lines[size_t(line)]));
    }
    // The caret waits at the start of the line after the last one.
    view_.UpdateCaret();
    // The horizontal scroll is applied to the caret here, as it is to the text.
    if (hasFocus()) p.fillRect(QRect(x0 + view_.m_nCaretX, view_.m_nCaretY, 2, lh), pal.text());
}

void OutputTextView::mousePressEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    // A press of any button goes to the core as a left press, so the core has dealt with the spot
    // before a right click opens the menu.
    view_.OnLButtonDown(at.x(), at.y());
    viewport()->update();
    if (event->button() == Qt::RightButton) ShowContextMenu(event->globalPosition().toPoint());
}

void OutputTextView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // Opening a file may close or replace this window.
    app_.main_frame.ActivateChild(frame_);
    // This has to stay the last statement, as no member may be used once the window has gone.
    view_.OnLButtonDblClk();
}

void OutputTextView::keyPressEvent(QKeyEvent *event) {
    int key = 0;
    switch (event->key()) {
    case Qt::Key_Up: key = CStaticView::VK_UP; break;
    case Qt::Key_Down: key = CStaticView::VK_DOWN; break;
    case Qt::Key_PageUp: key = CStaticView::VK_PRIOR; break;
    case Qt::Key_PageDown: key = CStaticView::VK_NEXT; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: key = gui::VK_RETURN; break;
    default:
        // Keys without a mapping go on to the base class as well; the mapped ones do not, so the
        // scroll area does not scroll a second time for them.
        if (!event->text().isEmpty()) view_.OnChar(event->text().at(0).unicode());
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    view_.OnKeyDown(key);
    Sync();
    viewport()->update();
}

void OutputTextView::ShowContextMenu(const QPoint &global) {
    // Other kinds of line view have no context menu here.
    auto *project = dynamic_cast<CProjectView *>(&view_);
    if (!project) return;
    app_.main_frame.ActivateChild(frame_);
    QMenu menu(this);
    menu.setObjectName("ff_context_menu");
    // A std::function, so that the lambda can call itself for submenus. An item with a popup
    // becomes a submenu, one with neither popup nor text a separator.
    std::function<void(QMenu *, const std::vector<gui::MenuItem> &)> fill = [&](QMenu *m, const auto &items) {
        for (const gui::MenuItem &item : items) {
            if (!item.popup.empty()) {
                fill(m->addMenu(gui::MenuText(item.text)), item.popup);
            } else if (item.text.empty()) {
                m->addSeparator();
            } else {
                QAction *a = m->addAction(gui::MenuText(item.text));
                a->setObjectName(QString::number(item.id));
                a->setEnabled(project->ContextMenuEnabled(item.id));
                const int id = item.id;
                QObject::connect(a, &QAction::triggered, this, [this, id] { app_.Command(id); });
            }
        }
    };
    // The first entry is only a holder: its popup supplies the items and its own text is not
    // shown.
    fill(&menu, CProjectView::ContextMenu()[0].popup);
    menu.exec(global);
}

QWidget *CreateOutputFrameContent(CTAVApp &app, CChildFrame &frame) {
    // A frame without a view, or with one of another kind, fails the cast and gives null.
    auto *view = dynamic_cast<CStaticView *>(frame.view.get());
    return view ? new OutputTextView(app, frame, *view) : nullptr;
}

}  // namespace zel::tav
