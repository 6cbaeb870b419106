/*
 * Draws a property sheet model as a modal Qt dialog with one tab per page and keeps the widgets in
 * step with the model. Widgets are built once from the pages' places and controls and are named by
 * control id, which is how a later sync finds them again. A user action goes through Do, which
 * calls the page or sheet and then copies the model's whole state back into the widgets. The model
 * thus has the last word: a change it refuses disappears from the screen. The dialog closes once
 * the sheet reports that it has ended.
 */
#include "asm/pages/ui/sheet_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "gui/qt/dialog_view.h"

namespace zel::asmpages {

using gui::ControlKind;
using gui::DialogControl;

namespace {

QString name_of(int id) { return QString::number(id); }

// A list box whose entries the user drags to another place; the page
// moves the entry itself, so the view only reports where it went.
class DragListBox : public QListWidget {
  public:
    // Both callbacks are set when the list is built and may be empty, so they are tested before
    // each call.
    std::function<void(int from, int to)> dropped;
    std::function<void()> delete_key;

  protected:
    // Only rows of a list move; a drag begun here, or one without a source
    // (synthesised) that carries list rows.
    bool Ours(const QDropEvent *event) const {
        return event->source() == this || (!event->source() && event->mimeData() &&
                                           event->mimeData()->hasFormat("application/x-qabstractitemmodeldatalist"));
    }
    void dragEnterEvent(QDragEnterEvent *event) override {
        if (Ours(event)) event->acceptProposedAction();
        else event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override {
        if (Ours(event)) event->acceptProposedAction();
        else event->ignore();
    }
    // Reports the gap the entry was dropped into, from 0 to count(), numbered while the dragged
    // entry is still in its old row. The upper half of row 2 gives 2, its lower half gives 3, and
    // the empty space below the rows gives count(). The base class is not called, so no row is
    // inserted here.
    void dropEvent(QDropEvent *event) override {
        if (!Ours(event)) {
            event->ignore();
            return;
        }
        QPoint at = event->position().toPoint();
        QModelIndex over = indexAt(at);
        int to = count();
        if (over.isValid()) to = at.y() > visualRect(over).center().y() ? over.row() + 1 : over.row();
        // After a drag that ends as a move, the item view removes the source row itself. Answering
        // with IgnoreAction prevents that, since the page reorders its own items and the next sync
        // redraws them.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (dropped) dropped(currentRow(), to);
    }
    void keyReleaseEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Delete && delete_key) delete_key();
        else QListWidget::keyReleaseEvent(event);
    }
};

// Holds the dialog for one run of a sheet. The sheet and its pages belong to the caller and must
// outlive this object, because the signal handlers keep references to them.
class SheetView {
  public:
    SheetView(CToolPropertySheet &sheet, QWidget *parent) : sheet_(sheet) {
        dialog_ = new QDialog(parent);
        dialog_->setObjectName("property_sheet");
        dialog_->setWindowTitle(QString::fromStdString(sheet.caption()));
        auto *outer = new QVBoxLayout(dialog_);
        tabs_ = new QTabWidget;
        tabs_->setObjectName("tabs");
        tabs_->setUsesScrollButtons(true);  // one row of tabs, never stacked
        outer->addWidget(tabs_);
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            CToolPropertyPage *page = sheet.GetPage(i);
            tabs_->addTab(BuildPage(*page), QString::fromStdString(page->caption()));
        }
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        for (const DialogControl &c : sheet.controls()) {
            auto *b = new QPushButton(QString::fromStdString(c.text));
            b->setObjectName(name_of(c.id));
            // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one
            // would then take the Enter key from the sheet's own default button.
            b->setAutoDefault(false);
            b->setDefault(c.kind == ControlKind::DefaultButton);
            int id = c.id;
            QObject::connect(b, &QPushButton::clicked, dialog_, [this, id] { Do([&] { sheet_.press(id); }); });
            buttons->addWidget(b);
        }
        outer->addLayout(buttons);
        // Connected only after the tabs are added, because adding the first one already emits
        // currentChanged. If the active page refuses to be left, the sync in Do puts the old tab
        // back: with page 0 active and tab 2 clicked, a refusal returns to tab 0.
        QObject::connect(tabs_, &QTabWidget::currentChanged, dialog_, [this](int index) {
            if (syncing_) return;
            Do([&] { sheet_.SetActivePage(index); });
        });
        // Escape and the window's close button arrive here without the model knowing, so they are
        // passed on as Cancel. A sheet that ended through its own Cancel button also triggers this
        // signal, and the ended() test keeps it from being pressed twice.
        QObject::connect(dialog_, &QDialog::rejected, dialog_, [this] {
            if (!sheet_.ended()) Do([&] { sheet_.press(gui::IDCANCEL); });
        });
        Sync();
    }
    // The dialog owns the tabs, pages and buttons, so one delete removes them along with the
    // handlers that capture this object. Left to its Qt parent, the dialog would outlive the sheet
    // it refers to.
    ~SheetView() { delete dialog_; }

    int Run() {
        dialog_->exec();
        // The answer comes from the sheet, not from exec(); a dialog that closed without ending
        // the sheet counts as cancelled.
        return sheet_.ended() ? sheet_.result() : gui::IDCANCEL;
    }

  private:
    // Every model call comes back here: nothing may throw into the event
    // loop, and the widgets follow the models afterwards.
    template <class F>
    void Do(F &&f) {
        try {
            f();
        } catch (...) {}
        // Runs after a failed call too, so the widgets show whatever state the model was left in.
        Sync();
        // When the dialog was rejected by Escape it is already hidden by now, and the visibility
        // test avoids finishing it a second time.
        if (sheet_.ended() && dialog_->isVisible()) dialog_->done(sheet_.result() == gui::IDOK ? 1 : 0);
    }

    // Lays out one page from its places. A group box must come before its members in that list:
    // its grid is entered in boxes only once it is built, and a member whose group is not found
    // there lands on the page's own grid, as does one with group 0.
    QWidget *BuildPage(CToolPropertyPage &page) {
        auto *w = new QWidget;
        w->setObjectName(QString("page_%1").arg(page.id()));
        auto *grid = new QGridLayout(w);
        std::map<int, QGridLayout *> boxes;
        for (const ControlPlace &p : page.places()) {
            const DialogControl *c = page.control(p.id);
            if (!c) continue;
            QWidget *cw = BuildControl(page, *c);
            cw->setObjectName(name_of(c->id));
            std::string tip = page.Tooltip(c->id);
            if (!tip.empty()) cw->setToolTip(QString::fromStdString(tip));
            QGridLayout *into = grid;
            if (auto it = boxes.find(p.group); p.group && it != boxes.end()) into = it->second;
            into->addWidget(cw, p.row, p.column, 1, p.span);
            if (c->kind == ControlKind::Group) boxes[c->id] = new QGridLayout(cw);
        }
        // An empty row after the last one takes all the spare height, which keeps the controls
        // together at the top of a tall page.
        grid->setRowStretch(grid->rowCount(), 1);
        pages_.push_back({&page, w});
        return w;
    }

    QWidget *BuildControl(CToolPropertyPage &page, const DialogControl &c) {
        CToolPropertyPage *pg = &page;
        const int id = c.id;
        // Tested before the kind, since a spin control is drawn as a pair of arrow buttons
        // whatever its kind. The enclosing box gets the control's id as its name, so enabling or
        // disabling it acts on both arrows. The arrows report only +1 or -1; the limits are not
        // applied here.
        if (const SpinControl *s = page.spin(id)) {
            auto *box = new QWidget;
            auto *row = new QVBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            for (int delta : {1, -1}) {
                auto *b = new QToolButton;
                b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
                b->setObjectName(QString("%1_%2").arg(s->id).arg(delta > 0 ? "up" : "down"));
                b->setFixedSize(18, 11);
                QObject::connect(b, &QToolButton::clicked, dialog_,
                                 [this, pg, id, delta] { Do([&] { pg->OnSpin(id, delta); }); });
                row->addWidget(b);
            }
            return box;
        }
        switch (c.kind) {
        case ControlKind::Group: return new QGroupBox(QString::fromStdString(c.text));
        case ControlKind::Edit: {
            if (id == CToolPropertyPage::IDC_COMMAND_LINE) {
                auto *e = new QPlainTextEdit;
                e->setReadOnly(true);
                e->setFixedHeight(e->fontMetrics().lineSpacing() * 3 + 10);
                QPalette pal = e->palette();
                // Uses the button colour as background, because a read-only text field is
                // otherwise painted like one that can be typed in.
                pal.setColor(QPalette::Base, pal.color(QPalette::Button));
                e->setPalette(pal);
                return e;
            }
            auto *e = new QLineEdit;
            // textEdited fires for the user's typing but not for setText, so a sync that writes
            // the field does not report back as an edit. The text is stored first because
            // OnEditChange expects the control to hold it already.
            QObject::connect(e, &QLineEdit::textEdited, dialog_, [this, pg, id](const QString &t) {
                Do([&] {
                    pg->set_text(id, t.toStdString());
                    pg->OnEditChange(id);
                });
            });
            // Fires on Enter as well as on loss of focus, so a page's OnKillFocus can run while
            // the field still has the focus.
            QObject::connect(e, &QLineEdit::editingFinished, dialog_,
                             [this, pg, id] { Do([&] { pg->OnKillFocus(id); }); });
            return e;
        }
        case ControlKind::Combo: {
            auto *b = new QComboBox;
            b->setMinimumWidth(160);
            // activated comes only from the user, also when the current entry is picked again;
            // filling the box from the model does not raise it.
            QObject::connect(b, &QComboBox::activated, dialog_, [this, pg, id](int index) {
                Do([&] {
                    pg->SetCurSel(id, index);
                    pg->OnSelect(id);
                });
            });
            return b;
        }
        case ControlKind::List: {
            auto *l = new DragListBox;
            l->setSelectionMode(QAbstractItemView::SingleSelection);
            l->setDragDropMode(QAbstractItemView::InternalMove);
            l->setDefaultDropAction(Qt::MoveAction);
            l->dropped = [this, pg, id](int from, int to) { Do([&] { pg->OnDrop(id, from, to); }); };
            // Reports the Delete key to the page as character code 46; the list itself removes
            // nothing.
            l->delete_key = [this, pg] { Do([&] { pg->OnChar(46); }); };
            // Unlike the combo's activated, this signal also follows changes made by code, hence
            // the syncing_ test. The selection is stored before OnSelect so that the page can read
            // it.
            QObject::connect(l, &QListWidget::currentRowChanged, dialog_, [this, pg, id](int row) {
                if (syncing_) return;
                Do([&] {
                    pg->SetCurSel(id, row);
                    pg->OnSelect(id);
                });
            });
            return l;
        }
        case ControlKind::Check:
        case ControlKind::Radio: {
            QAbstractButton *b =
                c.kind == ControlKind::Check ? static_cast<QAbstractButton *>(new QCheckBox("")) : new QRadioButton("");
            b->setText(QString::fromStdString(c.text));
            // Radio buttons with the same parent normally exclude each other, and Qt then refuses
            // to uncheck the checked one. With that off, the model's check flags decide, so
            // separate sets can share a grid and a set can show no choice at all.
            b->setAutoExclusive(false);
            QObject::connect(b, &QAbstractButton::clicked, dialog_, [this, pg, id] { Do([&] { pg->Click(id); }); });
            return b;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto *b = new QPushButton(QString::fromStdString(c.text));
            b->setAutoDefault(false);
            QObject::connect(b, &QPushButton::clicked, dialog_, [this, pg, id] { Do([&] { pg->Click(id); }); });
            return b;
        }
        default: return new QLabel(gui::LabelText(c.text));
        }
    }

    // Copies one page's model into its widgets. The lookup stays inside the page's widget, since
    // ids such as that of the command line recur on other pages. Signals are blocked for each
    // widget while it is written.
    void SyncPage(CToolPropertyPage &page, QWidget *w) {
        for (const DialogControl &c : page.controls()) {
            QWidget *cw = w->findChild<QWidget *>(name_of(c.id));
            if (!cw) continue;
            QSignalBlocker quiet(cw);
            cw->setEnabled(c.enabled);
            QString text = QString::fromStdString(c.text);
            if (auto *e = qobject_cast<QLineEdit *>(cw)) {
                // setText moves the cursor to the end, so rewriting equal text would disturb
                // someone typing in the middle of the field.
                if (e->text() != text) e->setText(text);
            } else if (auto *e = qobject_cast<QPlainTextEdit *>(cw)) {
                if (e->toPlainText() != text) {
                    // Replacing the text scrolls back to the top, so the old scroll position is
                    // put back afterwards.
                    int first = e->verticalScrollBar()->value();
                    e->setPlainText(text);
                    e->verticalScrollBar()->setValue(first);
                }
            } else if (auto *b = qobject_cast<QAbstractButton *>(cw)) {
                if (c.kind == ControlKind::Check || c.kind == ControlKind::Radio) b->setChecked(c.check);
            } else if (auto *l = qobject_cast<QLabel *>(cw)) {
                l->setText(gui::LabelText(c.text));
            } else if (auto *b = qobject_cast<QComboBox *>(cw)) {
                QStringList items;
                for (const std::string &i : c.items) items << QString::fromStdString(i);
                QStringList now;
                for (int i = 0; i < b->count(); ++i) now << b->itemText(i);
                // The entries are rebuilt only when they differ, while the selection is set every
                // time; an index of -1 leaves the box without a choice.
                if (now != items) {
                    b->clear();
                    b->addItems(items);
                }
                b->setCurrentIndex(page.GetCurSel(c.id));
            } else if (auto *l = qobject_cast<QListWidget *>(cw)) {
                // Clearing also drops the current row, so it is set again from the model; with -1
                // no row is selected.
                l->clear();
                for (const std::string &i : c.items) l->addItem(QString::fromStdString(i));
                int sel = page.GetCurSel(c.id);
                if (sel >= 0) l->setCurrentRow(sel);
            }
        }
        if (page.focus())
            if (QWidget *f = w->findChild<QWidget *>(name_of(page.focus()))) f->setFocus();
    }

    // Skips pages that have not been shown yet, since their controls are set up on first showing.
    // The flag is raised so that setting the tab or a list row here is not taken for a user's
    // action.
    void Sync() {
        syncing_ = true;
        for (auto &[page, w] : pages_)
            if (page->initialised()) SyncPage(*page, w);
        if (sheet_.GetActiveIndex() >= 0) tabs_->setCurrentIndex(sheet_.GetActiveIndex());
        syncing_ = false;
    }

    CToolPropertySheet &sheet_;
    QDialog *dialog_ = nullptr;
    QTabWidget *tabs_ = nullptr;
    // Neither pointer is owned here: the pages are the sheet's, the widgets the dialog's.
    std::vector<std::pair<CToolPropertyPage *, QWidget *>> pages_;
    bool syncing_ = false;
};

}  // namespace

// The sheet is reset and initialised before the view exists, because the view's constructor reads
// its pages, buttons and active index. Blocks until the dialog closes and returns the id the sheet
// ended with.
int RunPropertySheet(CToolPropertySheet &sheet, QWidget *parent) {
    sheet.reset();
    sheet.OnInit();
    SheetView view(sheet, parent);
    return view.Run();
}

}  // namespace zel::asmpages
