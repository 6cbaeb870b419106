/*
 * Joins the core's text view to a QPlainTextEdit. The core edits through QtEditControl, which
 * passes calls to the EditWidget, and the widget reports changes, caret moves and keys back to its
 * view. Both sides count in UTF-16 units and every line end or CR takes one unit, so an offset in
 * Text() is also a cursor position. The two sides can end in either order: the adapter holds the
 * widget in a QPointer, and Detach clears the widget's view_, which its handlers test.
 * CwFormWidget shows the form for a file edited outside and calls its view while the view's alive
 * token lasts.
 */
#include "projman/ui/print_pages.h"
#include "projman/ui/edit_widget.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/qt/dialog_view.h"
#include "projman/core/cw_bridge.h"
#include "projman/core/text_doc.h"

namespace zel::tav {

namespace {

// The text system takes a lone CR for a line end; in the window it is held
// as a character of the private area.
constexpr char16_t kCarriageReturn = 0xE00D;

// Parents come first, then any main window of the application, for a widget that does not sit
// under one yet. The result can be null.
QMainWindow *main_window_of(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *m = qobject_cast<QMainWindow *>(p)) return m;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMainWindow *>(t)) return m;
    return nullptr;
}

// Panes are found by the object names that BuildStatusBar in main_window.cpp gives its labels.
// Null, for no window or no such label, makes the callers skip the update.
QLabel *status_pane(QWidget *w, const char *name) {
    QMainWindow *m = main_window_of(w);
    return m ? m->statusBar()->findChild<QLabel *>(name) : nullptr;
}

// Null while the widget is not inside an MDI frame; the callers have a value of their own for that
// case.
QMdiSubWindow *sub_window_of(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *s = qobject_cast<QMdiSubWindow *>(p)) return s;
    return nullptr;
}

// The view owns this adapter through SetControl, while Qt owns the widget. The QPointer turns null
// when the widget is deleted, so each method tests it and answers with an empty or neutral value.
class QtEditControl : public EditControl {
  public:
    explicit QtEditControl(EditWidget *w) : w_(w) {}
    const std::u16string &Text() override {
        // The method returns a reference, so the empty answer has to outlive the call.
        static const std::u16string none;
        return w_ ? w_->Text() : none;
    }
    void SetText(const std::u16string &t) override {
        if (w_) w_->SetText(t);
    }
    void GetSel(int64_t &s, int64_t &e) override {
        s = e = 0;
        if (!w_) return;
        QTextCursor c = w_->textCursor();
        s = c.selectionStart();
        e = c.selectionEnd();
    }
    void SetSel(int64_t s, int64_t e) override {
        if (!w_) return;
        // A negative position means the end of the text: (0, -1) selects everything and (-1, -1)
        // puts the caret at the end. The clamp is needed because QTextCursor refuses a position
        // outside the document. The caret lands on e, the anchor on s.
        const int64_t len = int64_t(Text().size());
        if (s < 0) s = len;
        if (e < 0) e = len;
        QTextCursor c = w_->textCursor();
        c.setPosition(int(std::clamp<int64_t>(s, 0, len)));
        c.setPosition(int(std::clamp<int64_t>(e, 0, len)), QTextCursor::KeepAnchor);
        w_->setTextCursor(c);
    }
    void ReplaceSel(const std::u16string &t) override {
        if (!w_) return;
        std::u16string held = t;
        for (char16_t &c : held)
            if (c == u'\r') c = kCarriageReturn;
        w_->textCursor().insertText(QString::fromUtf16(held.data(), qsizetype(held.size())));
    }
    bool CanUndo() override { return w_ && w_->document()->isUndoAvailable(); }
    void Undo() override {
        if (w_) w_->undo();
    }
    void EmptyUndoBuffer() override {
        if (w_) w_->document()->clearUndoRedoStacks();
    }
    void SetReadOnly(bool on) override {
        if (w_) w_->setReadOnly(on);
    }
    void SetOverwrite(bool on) override {
        if (w_) w_->SetOverwriteCaret(on);
    }
    void ApplyFont(const gui::FontChoice &f, int tabs) override {
        if (w_) w_->ApplyFont(f, tabs);
    }
    void LineOf(int64_t pos, int64_t &line, int64_t &start, int64_t &length) override {
        line = start = length = 0;
        if (!w_) return;
        QTextBlock b = w_->document()->findBlock(int(pos));
        if (!b.isValid()) b = w_->document()->lastBlock();
        line = b.blockNumber();
        start = b.position();
        // A block's length includes its separator, which is not part of the line.
        length = b.length() - 1;
    }
    // An empty document still counts one character, its closing paragraph separator, hence the
    // minus one.
    int64_t Length() override { return w_ ? w_->document()->characterCount() - 1 : 0; }
    std::u16string Chars(int64_t start, int64_t count) override {
        if (!w_ || count <= 0) return {};
        QTextCursor c(w_->document());
        c.setPosition(int(start));
        c.setPosition(int(start + count), QTextCursor::KeepAnchor);
        QString t = c.selectedText();
        return std::u16string(reinterpret_cast<const char16_t *>(t.utf16()), size_t(t.size()));
    }
    void ScrollCaret() override {
        // Runs from the event loop, after the edits and selection changes of the current call.
        // With the widget as context, the timer is dropped if the widget goes first.
        if (w_) QTimer::singleShot(0, w_, [w = w_] { w->ensureCursorVisible(); });
    }
    void GetScroll(int &h, int &v) override {
        h = w_ ? w_->horizontalScrollBar()->value() : 0;
        v = w_ ? w_->verticalScrollBar()->value() : 0;
    }
    void SetScroll(int h, int v) override {
        if (!w_) return;
        w_->horizontalScrollBar()->setValue(h);
        w_->verticalScrollBar()->setValue(v);
    }
    void ShowLineCol(const std::string &t) override {
        if (w_) w_->ShowLineCol(t);
    }
    void ShowOverwrite(bool on) override {
        if (w_) w_->ShowOverwrite(on);
    }
    void ShowFindDialog(gui::FindReplaceDialog &d) override {
        if (w_) w_->ShowFindDialog(d);
    }
    void CloseFindDialog() override {
        if (w_) w_->CloseFindDialog();
    }
    void FindDialogClosing() override {
        if (w_) w_->FindDialogClosing();
    }
    int CaptionWidth() override {
        QMdiSubWindow *s = w_ ? sub_window_of(w_) : nullptr;
        // The width less 3 * 23 + 4 = 73 pixels: a frame of 400 leaves 327. Without a frame the
        // answer is so large that a caption does not need shortening.
        return s ? s->width() - 3 * (4 + 1 + 18) - 4 : 1 << 20;
    }
    int TextWidth(const std::string &t) override {
        QMdiSubWindow *s = w_ ? sub_window_of(w_) : nullptr;
        // Measured in the frame's font, to compare with CaptionWidth. Without a frame the byte
        // count serves, against that method's huge width.
        return s ? s->fontMetrics().horizontalAdvance(QString::fromStdString(t)) : int(t.size());
    }
    bool FrameMinimised() override {
        QMdiSubWindow *s = w_ ? sub_window_of(w_) : nullptr;
        return s && s->isMinimized();
    }
    void Focus() override {
        if (w_) w_->setFocus();
    }
    // The view is going while the widget may stay on screen a little longer; from here on the
    // widget's handlers find view_ null and leave the core alone.
    void Detach() override {
        if (w_) w_->Forget();
    }
    void Print(bool preview) override {
        if (w_) w_->Print(preview);
    }

  private:
    QPointer<EditWidget> w_;
};

// The outside editor's status window: dialog 186 as the frame's content.
class CwFormWidget : public QWidget {
  public:
    // The view can end before this widget. alive_ watches its token without prolonging it, and
    // Retitle asks it before touching view_.
    CwFormWidget(CTAVCWView &view) : view_(&view), alive_(view.alive) {
        setObjectName("external_editor");
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        form_ = gui::BuildDialog(view.form, this);
        form_->setWindowFlags(Qt::Widget);
        layout->addWidget(form_);
        // The view keeps the callback and may outlive the form, so the lambda tests a QPointer and
        // a late refill does nothing.
        QPointer<QDialog> f = form_;
        view.on_refill = [f, &view] {
            if (f) gui::RefreshDialog(f, view.form);
        };
        // Buttons run first; what closes windows runs after.
        for (int id : {CTAVCWForm::IDC_SHOW_FILE, CTAVCWForm::IDC_CLOSE_FILE, CTAVCWForm::IDC_CLOSE_ALL})
            if (auto *b = form_->findChild<QWidget *>(QString::number(id))) b->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        // The filter sees the release before the button does. The zero timer puts the posted
        // commands after the button's own click, and returning false lets that click happen.
        if (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyRelease)
            QTimer::singleShot(0, [] { RunPostedCommands(); });
        return false;
    }

  protected:
    // Minimised, the caption is "CW:" and the file's name.
    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        Retitle();
    }
    void showEvent(QShowEvent *e) override {
        QWidget::showEvent(e);
        Retitle();
    }
    void hideEvent(QHideEvent *e) override {
        QWidget::hideEvent(e);
        Retitle();
    }

  private:
    // Hide and resize events can still arrive after the view has ended, hence the first test. The
    // minimised flag is set before the title is asked for.
    void Retitle() {
        if (alive_.expired()) return;
        QMdiSubWindow *s = sub_window_of(this);
        view_->minimised = s && s->isMinimized();
        view_->UpdateTitle();
    }
    QDialog *form_;
    CTAVCWView *view_;
    std::weak_ptr<int> alive_;
};

}  // namespace

EditWidget::EditWidget(CTAVApp &app, CTAVEditView &view) : app_(app), view_(&view) {
    setObjectName(QString::number(CTAVEditView::IDC_EDIT));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    // dirty_ is set first, so a view that reads Text() from OnEditChange gets the new text. A load
    // through SetText, or a signal with nothing removed or added, is not reported as an edit.
    QObject::connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        dirty_ = true;
        if (!setting_ && view_ && (removed || added)) view_->OnEditChange();
    });
    QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (view_) view_->UpdateLineCol();
    });
    // Last, because the view may use the control as soon as it has it.
    view.SetControl(std::make_unique<QtEditControl>(this));
}

EditWidget::~EditWidget() { delete find_dialog_; }

// Copies the document only after a change and otherwise returns the cache, so repeated calls are
// cheap. "a\r\nb" is held as a, U+E00D, U+2029, b and comes back as the same four units. The
// reference shows new contents after the next rebuild, so don't keep it across an edit.
const std::u16string &EditWidget::Text() {
    if (dirty_) {
        QString raw = document()->toRawText();
        cache_.assign(reinterpret_cast<const char16_t *>(raw.utf16()), size_t(raw.size()));
        for (char16_t &c : cache_)
            if (c == 0x2029) c = u'\n';
            else if (c == kCarriageReturn) c = u'\r';
        dirty_ = false;
    }
    return cache_;
}

void EditWidget::SetText(const std::u16string &t) {
    std::u16string held = t;
    for (char16_t &c : held)
        if (c == u'\r') c = kCarriageReturn;
    // setPlainText sends contentsChange before it returns; the flag keeps the view from taking a
    // load for the user's typing.
    setting_ = true;
    setPlainText(QString::fromUtf16(held.data(), qsizetype(held.size())));
    setting_ = false;
    dirty_ = true;
}

void EditWidget::ShowFindDialog(gui::FindReplaceDialog &dlg) {
    delete find_dialog_;
    find_dialog_ = gui::BuildDialog(dlg, this);
    // The flag makes a child widget a window of its own, still owned by the editor. Changing flags
    // hides a widget, so show() has to follow.
    find_dialog_->setWindowFlag(Qt::Window);
    find_dialog_->show();
}

void EditWidget::CloseFindDialog() {
    delete find_dialog_;
    // Another window's find dialog goes too: its model is replaced next.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "dialog_1540" || w->objectName() == "dialog_1541") delete w;
}

void EditWidget::FindDialogClosing() {
    // The closing dialog may still be running its own handler, so it is deleted from the event
    // loop. find_dialog_ is cleared at once, so a dialog opened in the meantime is not the one
    // deleted. The view lets go of the model after the widget drawn from it has gone.
    QPointer<QDialog> d = find_dialog_;
    find_dialog_ = nullptr;
    QTimer::singleShot(0, this, [this, d] {
        delete d;
        if (view_) view_->ForgetFindDialog();
    });
}

void EditWidget::ShowLineCol(const std::string &text) {
    if (QLabel *pane = status_pane(this, "1")) pane->setText(QString::fromStdString(text));
}

void EditWidget::ShowOverwrite(bool on) {
    if (QLabel *pane = status_pane(this, "59140")) pane->setText(on ? "OVR" : "");
}

// With 52 letters of 10 pixels the sum is 520; 520 / 26 + 1 = 21, halved to 10 in whole numbers.
// At least 2 pixels are used, so the caret differs from the insert line even in a tiny font.
void EditWidget::SetOverwriteCaret(bool on) {
    setOverwriteMode(on);
    // Overwrite: a caret half a character wide; insert: a thin line.
    int half = (fontMetrics().horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    setCursorWidth(on ? std::max(2, half) : 1);
}

void EditWidget::ApplyFont(const gui::FontChoice &f, int tab_stops) {
    QFont font(QString::fromStdString(f.face));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // A height of -13 or 13 gives 13 pixels, and 0 means no size was chosen, so 10 points are
    // used.
    if (f.height < 0) font.setPixelSize(-f.height);
    else if (f.height > 0) font.setPixelSize(f.height);
    else font.setPointSize(10);
    // Weights are cut to tens and held in 100 to 900: 455 becomes 450, 1000 becomes 900. Zero or
    // less leaves the font's normal weight.
    if (f.weight > 0) font.setWeight(QFont::Weight(std::clamp(f.weight / 10 * 10, 100, 900)));
    font.setItalic(f.italic != 0);
    setFont(font);
    // The stop is counted in spaces: 4 stops of 8 pixels give 32. A count below 1 is taken as 1,
    // so tabs keep a width.
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(' ') * std::max(1, tab_stops));
    // The overwrite caret is sized from the font, so it is worked out again.
    if (overwriteMode()) SetOverwriteCaret(true);
}

void EditWidget::PaintPages(QPrinter &printer) {
    if (!view_) return;
    std::vector<std::string> lines = view_->PrintLines();
    QPainter p(&printer);
    // A pixel size would come out tiny on a printer's fine grid, so it becomes points: 16 pixels
    // at 96 dpi are 12 points. A font already set in points is left alone.
    QFont f = font();
    // The editor's font at the printer's resolution.
    if (f.pixelSize() > 0) f.setPointSizeF(f.pixelSize() * 72.0 / logicalDpiY());
    p.setFont(f);
    QFontMetrics fm(f, &printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A page 3000 high with lines of 50 takes 60 lines. Both lower limits of 1 prevent a division
    // by zero, here and in the loop.
    const int per_page = std::max(1, page.height() / std::max(1, fm.height()));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && i % size_t(per_page) == 0) printer.newPage();
        int y = int(i % size_t(per_page)) * fm.height() + fm.ascent();
        p.save();
        p.setClipRect(QRect(0, 0, page.width(), page.height()));  // long lines are clipped
        p.drawText(0, y, QString::fromStdString(lines[i]));
        p.restore();
    }
}

void EditWidget::Print(bool preview) {
    preview_ = PrintPages(this, preview_, preview, [this](QPrinter &p) { PaintPages(p); });
}

void EditWidget::keyPressEvent(QKeyEvent *event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Word jumps follow the core's word rules instead of Qt's. With Shift the anchor stays, so the
    // jump extends the selection.
    if (view_ && ctrl && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        QTextCursor c = textCursor();
        int64_t to = event->key() == Qt::Key_Left ? WordLeft(Text(), c.position()) : WordRight(Text(), c.position());
        c.setPosition(int(to),
                      event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(c);
        return;
    }
    // Overwriting deletes the character, then types: one keystroke, one undo.
    if (overwriteMode() && !isReadOnly() && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        // Return, Tab and Backspace carry text that is not printable, so they take the plain path
        // below.
        QTextCursor block = textCursor();
        block.beginEditBlock();
        QPlainTextEdit::keyPressEvent(event);
        block.endEditBlock();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EditWidget::keyReleaseEvent(QKeyEvent *event) {
    // Shift+Insert and Ctrl+Insert are the old paste and copy keys and must not switch the mode.
    if (view_ && event->key() == Qt::Key_Insert && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        view_->ToggleInsertMode();
    QPlainTextEdit::keyReleaseEvent(event);
}

void EditWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    // A word by the word-break classes: the run of one class at the click.
    const std::u16string &t = Text();
    int64_t p = cursorForPosition(event->pos()).position();
    // At a line's end or the end of the text there is no character to classify, so Qt's own
    // handling applies.
    if (p >= int64_t(t.size()) || t[size_t(p)] == u'\n') {
        QPlainTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    int cls = WordBreakClass(t[size_t(p)]);
    // The run is half open, [s, e). If letters share one class and blanks another, a click at 6 in
    // "foo  bar" selects 5 to 8.
    int64_t s = p, e = p;
    while (s > 0 && t[size_t(s - 1)] != u'\n' && WordBreakClass(t[size_t(s - 1)]) == cls) --s;
    while (e < int64_t(t.size()) && t[size_t(e)] != u'\n' && WordBreakClass(t[size_t(e)]) == cls) ++e;
    QTextCursor c = textCursor();
    c.setPosition(int(s));
    c.setPosition(int(e), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void EditWidget::focusInEvent(QFocusEvent *event) {
    QPlainTextEdit::focusInEvent(event);
    // Waits until Qt has finished moving the focus. The view may be forgotten before the timer
    // fires, so it is tested again.
    if (view_ && view_->external_change_pending)
        QTimer::singleShot(0, this, [this] {
            if (view_) view_->OnSetFocus();
        });
}

void EditWidget::resizeEvent(QResizeEvent *event) {
    QPlainTextEdit::resizeEvent(event);
    if (view_) view_->UpdateTitle(false);
}

void EditWidget::showEvent(QShowEvent *event) {
    QPlainTextEdit::showEvent(event);
    if (view_) view_->UpdateTitle(false);
}

void EditWidget::hideEvent(QHideEvent *event) {
    QPlainTextEdit::hideEvent(event);
    if (view_) view_->UpdateTitle(false);
}

// The widget is made without a parent; the caller puts it into the frame. Null tells the caller to
// try another kind of content.
QWidget *CreateTextFrameContent(CTAVApp &app, CChildFrame &frame) {
    if (auto *edit = dynamic_cast<CTAVEditView *>(frame.view.get())) return new EditWidget(app, *edit);
    if (auto *cw = dynamic_cast<CTAVCWView *>(frame.view.get())) return new CwFormWidget(*cw);
    return nullptr;
}

}  // namespace zel::tav
