/*
 * Turns a dialog model into Qt widgets and keeps the two in step. Building walks the model's
 * controls in order, names widgets by id and connects their signals. A handler writes the user's
 * action into the model and then, apart from editable combos and list check marks, refreshes the
 * widgets and closes the dialog if the model has ended. Refreshing finds widgets by those names
 * and must not set off the handlers again. The handlers hold the model by reference, so it must
 * outlive the dialog.
 */
#include "gui/qt/dialog_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace zel::gui {

namespace {

QString name_of(int id) { return QString::number(id); }

// A multi-line box's model text ends its lines with CR LF.
QString FromLines(const std::string &text) {
    QString t = QString::fromStdString(text);
    t.replace("\r\n", "\n");
    return t;
}
std::string ToLines(const QString &text) {
    // Qt's plain text separates lines with a bare LF, so "a\nb" turns into "a\r\nb" without
    // doubling a CR.
    QString t = text;
    t.replace("\n", "\r\n");
    return t.toStdString();
}

QPixmap pixmap_of(const std::vector<uint8_t> &png) {
    QPixmap p;
    if (!png.empty()) p.loadFromData(png.data(), uint(png.size()), "PNG");
    return p;
}

// Follows a user action that has reached the model. The widgets are refreshed first, then the
// listener is told, and the ended check comes last so that it also sees an end brought about by
// the listener. A modeless window is just closed, while a modal one leaves its exec loop with the
// result.
void after_change(QDialog *dialog, DialogModel &model) {
    RefreshDialog(dialog, model);
    if (model.view_changed) model.view_changed();
    if (model.ended()) {
        if (model.modeless()) dialog->close();
        else dialog->done(model.result());
    }
}

// Tells the model when an edit gains or loses the focus; a popup menu of
// the edit itself is no loss.
class FocusWatch : public QObject {
  public:
    FocusWatch(QDialog *dialog, DialogModel &model, int id)
        : QObject(dialog), dialog_(dialog), model_(model), id_(id) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type t = event->type();
        // The type test comes first because only focus events may be cast to QFocusEvent. Once the
        // model has ended, focus moves caused by the closing window are ignored.
        if ((t == QEvent::FocusIn || t == QEvent::FocusOut) && !model_.ended() &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            if (model_.focus_changed(id_, t == QEvent::FocusIn)) after_change(dialog_, model_);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QDialog *dialog_;
    DialogModel &model_;
    int id_;
};

}  // namespace

void SetComboRows(QComboBox *combo, const std::vector<std::string> &items, const QString &current) {
    // Clearing and refilling would otherwise signal a changed current text, which a connected
    // handler would take for the user's choice.
    QSignalBlocker quiet(combo);
    QStringList rows;
    for (const std::string &i : items) rows << QString::fromStdString(i);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    if (shown != rows) {
        combo->clear();
        combo->addItems(rows);
    }
    // The match is exact and case-sensitive; without one findText gives -1, and no row is current.
    combo->setCurrentIndex(combo->findText(current));
}

// A field that only shows a value: drawn on the dialog's ground rather
// than as a field that takes typing.
void ShowAsReadOnly(QWidget *field) {
    QPalette p = field->palette();
    // All three groups are set, since the colours in use change with the window's activation and
    // the field's enabled state.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, p.color(g, QPalette::Window));
    field->setPalette(p);
}

QString LabelText(const std::string &text) {
    QString t = QString::fromStdString(text);
    // A placeholder character shields doubled marks while single ones are removed: "&Save &&
    // E&xit" becomes "Save & Exit".
    t.replace("&&", QChar(0x1));
    t.remove('&');
    t.replace(QChar(0x1), '&');
    return t;
}

QString MenuText(const std::string &text) {
    std::string t = text.substr(0, text.find('\t'));
    return QString::fromStdString(t);
}

// Stacks the controls in one column in model order and collects buttons outside a spanning group
// in a row at the bottom. The caller must delete the returned dialog, unless a parent is left to
// do so.
QDialog *BuildDialog(DialogModel &model, QWidget *parent) {
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QString("dialog_%1").arg(model.id()));
    dialog->setWindowTitle(QString::fromStdString(model.caption()));
    auto *outer = new QVBoxLayout(dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QVBoxLayout *body = outer;
    QWidget *focus = nullptr;
    int held = 0;  // controls still to go into a spanning group
    for (const DialogControl &c : model.controls()) {
        const int id = c.id;
        QWidget *w = nullptr;
        switch (c.kind) {
        case ControlKind::Label: {
            auto *l = new QLabel(LabelText(c.text));
            l->setWordWrap(true);
            w = l;
            break;
        }
        case ControlKind::Edit: {
            if (c.multi_line) {
                auto *e = new QPlainTextEdit(FromLines(c.text));
                e->setMinimumSize(360, 80);
                e->setReadOnly(c.read_only);
                if (c.read_only) ShowAsReadOnly(e);
                // This signal also fires when code changes the text, so a text equal to the
                // model's is dropped.
                QObject::connect(e, &QPlainTextEdit::textChanged, dialog, [dialog, e, &model, id] {
                    std::string now = ToLines(e->toPlainText());
                    if (now == model.text(id)) return;
                    model.edit(id, now);
                    after_change(dialog, model);
                });
                w = e;
                break;
            }
            auto *e = new QLineEdit(QString::fromStdString(c.text));
            e->setMinimumWidth(260);
            e->setReadOnly(c.read_only);
            if (c.read_only) ShowAsReadOnly(e);
            if (c.max_length > 0) e->setMaxLength(c.max_length);
            // Unlike textChanged, this signal reports only the user's editing, so setText during a
            // refresh does not come back here.
            QObject::connect(e, &QLineEdit::textEdited, dialog, [dialog, &model, id](const QString &t) {
                model.edit(id, t.toStdString());
                after_change(dialog, model);
            });
            if (!c.read_only) e->installEventFilter(new FocusWatch(dialog, model, id));
            w = e;
            break;
        }
        case ControlKind::Combo: {
            auto *b = new QComboBox;
            b->setEditable(c.editable);
            for (const std::string &i : c.items) b->addItem(QString::fromStdString(i));
            // The rows and text are set before connecting, since adding rows can alter the edit
            // text and would overwrite the model's. The handler only stores the text and refreshes
            // nothing; a refresh in turn leaves an editable combo's text and rows alone.
            if (c.editable) {
                b->setEditText(QString::fromStdString(c.text));
                QObject::connect(b, &QComboBox::editTextChanged, dialog,
                                 [&model, id](const QString &t) { model.set_text(id, t.toStdString()); });
            } else {
                b->setCurrentIndex(b->findText(QString::fromStdString(c.text)));
                QObject::connect(b, &QComboBox::currentTextChanged, dialog, [dialog, &model, id](const QString &t) {
                    model.choose(id, t.toStdString());
                    after_change(dialog, model);
                });
            }
            w = b;
            break;
        }
        case ControlKind::List:
        case ControlKind::CheckList: {
            auto *l = new QListWidget;
            // Without the single flag, a check list selects ranges with Shift and Ctrl, and a
            // plain list toggles each row clicked.
            l->setSelectionMode(c.single                           ? QAbstractItemView::SingleSelection
                                : c.kind == ControlKind::CheckList ? QAbstractItemView::ExtendedSelection
                                                                   : QAbstractItemView::MultiSelection);
            QObject::connect(l, &QListWidget::itemSelectionChanged, dialog, [dialog, l, &model, id] {
                // The whole selection is sent each time, one 0 or 1 per row: with the first and
                // third of three rows selected the model gets 1, 0, 1.
                std::vector<int> rows(size_t(l->count()), 0);
                for (int i = 0; i < l->count(); ++i) rows[size_t(i)] = l->item(i)->isSelected();
                model.select(id, std::move(rows));
                after_change(dialog, model);
            });
            QObject::connect(l, &QListWidget::itemDoubleClicked, dialog, [dialog, &model, id] {
                model.double_click(id);
                after_change(dialog, model);
            });
            QObject::connect(l, &QListWidget::itemChanged, dialog, [l, &model, id](QListWidgetItem *item) {
                DialogControl *m = model.control(id);
                size_t row = size_t(l->row(item));
                // A tick goes straight into the model's control, with no refresh. The size test
                // covers a model that holds fewer checks than the list has rows.
                if (m && row < m->checks.size()) m->checks[row] = item->checkState() == Qt::Checked;
            });
            w = l;
            break;
        }
        case ControlKind::Check:
        case ControlKind::Radio: {
            QAbstractButton *b =
                c.kind == ControlKind::Check ? static_cast<QAbstractButton *>(new QCheckBox) : new QRadioButton;
            b->setText(QString::fromStdString(c.text));
            // Qt would otherwise keep one radio button checked among its siblings by itself; here
            // the model decides, and the refresh shows its answer.
            b->setAutoExclusive(false);
            QObject::connect(b, &QAbstractButton::clicked, dialog, [dialog, &model, id] {
                model.toggle(id);
                after_change(dialog, model);
            });
            w = b;
            break;
        }
        case ControlKind::Group: {
            auto *g = new QGroupBox(QString::fromStdString(c.text));
            auto *inner = new QVBoxLayout(g);
            outer->addWidget(g);
            body = inner;
            // With a span of 2 the next two controls go inside and the second closes the group.
            // With 0, radio buttons that follow stay inside until a control of another kind ends
            // it; push buttons go to the bottom row and leave the group open.
            held = c.span;
            g->setObjectName(name_of(id));
            continue;
        }
        case ControlKind::Image:
        case ControlKind::Icon: {
            QPixmap p = pixmap_of(c.image);
            if (c.kind == ControlKind::Image) {
                auto *b = new QPushButton;
                b->setFlat(true);
                if (!p.isNull()) p = p.scaled(168, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                b->setIcon(QIcon(p));
                b->setIconSize(QSize(168, 128));
                b->setMinimumSize(176, 136);
                QObject::connect(b, &QPushButton::clicked, dialog, [dialog, &model, id] {
                    model.press(id);
                    after_change(dialog, model);
                });
                w = b;
            } else {
                auto *l = new QLabel;
                l->setPixmap(p.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                w = l;
            }
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto *b = new QPushButton(QString::fromStdString(c.text));
            // An auto-default button would take over the Enter key from the default button
            // whenever it has the focus.
            b->setAutoDefault(false);
            b->setDefault(c.kind == ControlKind::DefaultButton);
            b->setObjectName(name_of(id));
            QObject::connect(b, &QPushButton::clicked, dialog, [dialog, &model, id] {
                model.press(id);
                after_change(dialog, model);
            });
            if (held > 0) {
                --held;
                body->addWidget(b, 0, Qt::AlignLeft);
                if (held == 0) body = outer;
            } else {
                buttons->addWidget(b);
            }
            continue;
        }
        }
        if (id != 0) w->setObjectName(name_of(id));
        if (id == model.focus()) focus = w;
        if (held > 0) {
            // The last control of the span still goes into the group; only then does the column
            // switch back.
            if (--held == 0) {
                body->addWidget(w);
                body = outer;
                continue;
            }
        } else if (body != outer && c.kind != ControlKind::Radio) {
            // Controls after a group's last radio button go back to the body.
            body = outer;
        }
        body->addWidget(w);
    }
    outer->addLayout(buttons);
    // Closing by the window system is Cancel.
    QObject::connect(dialog, &QDialog::rejected, dialog, [dialog, &model] {
        // Closing the window of a model that has already ended also arrives here, and must not
        // press Cancel after its result.
        if (!model.ended()) model.press(IDCANCEL);
        (void)dialog;
    });
    // F1 is the dialog's help request, wherever the focus is inside it.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    help->setContext(Qt::WindowShortcut);
    QObject::connect(help, &QShortcut::activated, dialog, [dialog, &model] {
        model.OnHelpRequest();
        after_change(dialog, model);
    });
    // Lists were created empty, and checks and enabled states are not yet applied; this first
    // refresh supplies them. It relies on the names given above.
    RefreshDialog(dialog, model);
    if (focus) {
        focus->setFocus();
        if (auto *e = qobject_cast<QLineEdit *>(focus)) e->selectAll();
    }
    return dialog;
}

void RefreshDialog(QDialog *dialog, const DialogModel &model) {
    dialog->setWindowTitle(QString::fromStdString(model.caption()));
    for (const DialogControl &c : model.controls()) {
        if (c.id == 0) continue;
        // The search is recursive, so controls inside groups are found as well.
        QWidget *w = dialog->findChild<QWidget *>(name_of(c.id));
        if (!w) continue;
        w->setEnabled(c.enabled);
        w->setVisible(c.visible);
        QString text = QString::fromStdString(c.text);
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // setText moves the cursor to the end, which would disturb typing in the middle of a
            // line.
            if (e->text() != text) e->setText(text);
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
            if (ToLines(m->toPlainText()) != c.text) {
                QSignalBlocker quiet(m);
                m->setPlainText(FromLines(c.text));
            }
        } else if (auto *b = qobject_cast<QCheckBox *>(w)) {
            b->setChecked(c.check);
        } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
            r->setChecked(c.check);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            // Icons are labels too, and setting a text would remove their picture.
            if (c.kind == ControlKind::Label) l->setText(LabelText(c.text));
        } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && !c.editable) {
            SetComboRows(combo, c.items, text);
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            // Selecting rows here would otherwise run the selection handler, which refreshes
            // again.
            QSignalBlocker quiet(list);
            // The rows are rebuilt only when they changed, so a click keeps
            // the list's own current row and anchor.
            bool same = list->count() == int(c.items.size());
            for (int i = 0; same && i < list->count(); ++i)
                same = list->item(i)->text().toStdString() == c.items[size_t(i)];
            if (!same) {
                list->clear();
                for (const std::string &row : c.items) list->addItem(QString::fromStdString(row));
            }
            for (size_t i = 0; i < c.items.size(); ++i) {
                QListWidgetItem *item = list->item(int(i));
                item->setSelected(i < c.selected.size() && c.selected[i]);
                if (c.kind == ControlKind::CheckList) {
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(i < c.checks.size() && c.checks[i] ? Qt::Checked : Qt::Unchecked);
                }
            }
        }
    }
}

int RunDialogModal(DialogModel &model, QWidget *parent) {
    model.reset();
    // Runs before building, so the widgets start from the values it sets.
    model.OnInit();
    QDialog *d = BuildDialog(model, parent);
    int r = d->exec();
    // Deleted by hand, since a dialog with a parent would otherwise live on until the parent goes.
    delete d;
    // The model's result counts; Qt's code is consulted only when the window closed without ending
    // the model.
    if (model.ended()) return model.result();
    return r == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace zel::gui
