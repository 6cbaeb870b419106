/*
 * Shows a gui::DialogModel as a Qt dialog and keeps the two in step. The constructor picks a
 * layout by the model's id and has Make create each widget, named by its control id; that name is
 * how Refresh later finds it. A user action goes to the model first, then Changed copies the
 * model's state back to the widgets and closes the dialog once the model has ended. The connected
 * signals fire on user actions only, so Refresh can write to the widgets without calling the model
 * again. The model is held by reference and must outlive the dialog.
 */
#include "ruk/ui/ossia_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "gui/qt/dialog_view.h"
#include "ruk/core/ossia_dialogs.h"

namespace zel::ruk {

namespace {

QString ossia_widget_name(int id) { return QString::number(id); }

// The rows of a register dialog: label, field, box beside it.
struct OssiaRow {
    // A label or box of 0 leaves that column of the row empty.
    int label, field, box;
};

}  // namespace

// Goes by the model's class and not its id, so classes derived from these two count as well.
bool IsOssiaDialog(const gui::DialogModel &model) {
    return dynamic_cast<const COssiaRegisterDialog *>(&model) || dynamic_cast<const CQNotationDlg *>(&model);
}

// Reads the model's controls, caption and focus at once, so the model must be initialised before
// this runs, as BuildOssiaDialog does.
OssiaQtDialog::OssiaQtDialog(gui::DialogModel &model, QWidget *parent) : QDialog(parent), model_(model) {
    setObjectName(QString("dialog_%1").arg(model.id()));
    setWindowTitle(QString::fromStdString(model.caption()));
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(10);
    if (model.control(1061) && model.control(1061)->kind == gui::ControlKind::Label) {
        QWidget *title = Make(1061);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        outer->addWidget(title);
    }
    auto grid_of = [&](const std::vector<OssiaRow> &rows) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        int r = 0;
        for (const OssiaRow &row : rows) {
            // A field the model lacks drops its whole row, label and box included. The row counter
            // is not advanced, so no gap is left: without the first field, the second one lands in
            // row 0.
            if (!model.control(row.field)) continue;
            if (row.label) grid->addWidget(Make(row.label), r, 0);
            grid->addWidget(Make(row.field), r, 1);
            if (row.box) grid->addWidget(Make(row.box), r, 2);
            ++r;
        }
        grid->setColumnStretch(1, 1);
        outer->addLayout(grid);
    };
    switch (model.id()) {
    case CModPRhw::IDD:
        grid_of({{CModPRhw::IDC_GUARD_LABEL, CModPRhw::IDC_GUARD, 0},
                 {CModPRhw::IDC_HIGH_LABEL, CModPRhw::IDC_HIGH, CModPRhw::IDC_HIGH_EMPTY},
                 {CModPRhw::IDC_LOW_LABEL, CModPRhw::IDC_LOW, CModPRhw::IDC_LOW_EMPTY},
                 {CModPRhw::IDC_DESTINATION_LABEL, CModPRhw::IDC_DESTINATION, CModPRhw::IDC_WHOLE}});
        break;
    case CModOssiaEntryDlg::IDD:
        grid_of({{CModOssiaEntryDlg::IDC_CONTENTS_LABEL, CModOssiaEntryDlg::IDC_CONTENTS, CModOssiaEntryDlg::IDC_EMPTY},
                 {CModOssiaEntryDlg::IDC_DESTINATION_LABEL, CModOssiaEntryDlg::IDC_DESTINATION,
                  CModOssiaEntryDlg::IDC_WHOLE}});
        break;
    case COssiaFlagsDlg::IDD:
    case COssiaStatusDlg::IDD: {
        // One column per bit, its letter over its box; the bits of a
        // group box side by side.
        const auto &bits = static_cast<COssiaBitsDialog &>(model).bits();
        auto *boxes = new QHBoxLayout;
        std::string group = "-";
        QGridLayout *grid = nullptr;
        int column = 0;
        for (const OssiaBit &b : bits) {
            // Only neighbouring bits share a box: groups A, A, B, A make three boxes, not two. The
            // null grid forces a box for the first bit.
            if (!grid || group != b.group) {
                group = b.group;
                QWidget *frame = nullptr;
                // Bits with an empty group name get a plain panel without a title.
                if (*b.group) {
                    frame = new QGroupBox(QString::fromStdString(group));
                } else {
                    auto *panel = new QFrame;
                    panel->setFrameShape(QFrame::StyledPanel);
                    frame = panel;
                }
                grid = new QGridLayout(frame);
                grid->setHorizontalSpacing(14);
                boxes->addWidget(frame);
                column = 0;
            }
            grid->addWidget(Make(b.letter_id), 0, column, Qt::AlignHCenter);
            grid->addWidget(Make(b.check_id), 1, column, Qt::AlignHCenter);
            ++column;
        }
        outer->addLayout(boxes);
        break;
    }
    case CQNotationDlg::IDD: {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel("Fractional Bits"));
        row->addWidget(Make(CQNotationDlg::IDC_BITS), 1);
        outer->addLayout(row);
        break;
    }
    default: break;
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Fixes the order of the buttons; one the model does not have is left out.
    for (int id : {int(gui::IDOK), int(gui::IDCANCEL), kOssiaHelpButton})
        if (model.control(id)) buttons->addWidget(Make(id));
    outer->addLayout(buttons);
    // Escape and the close box end the dialog without going through a button, so the model is told
    // of the cancel here. The test keeps a model that has already ended from being pressed again.
    connect(this, &QDialog::rejected, this, [this] {
        if (!model_.ended()) model_.press(gui::IDCANCEL);
    });
    // Must follow the last addLayout: the widgets become children of the dialog only when their
    // layout is attached, and findChild sees nothing before that. It must also precede the focus
    // step, since setting a text would drop the selection.
    Refresh();
    if (QWidget *f = findChild<QWidget *>(ossia_widget_name(model.focus()))) {
        f->setFocus();
        if (auto *e = qobject_cast<QLineEdit *>(f)) e->selectAll();
    }
}

// The id must be one of the model's controls. The widget is returned without a parent and gets one
// from the layout. Edits and combos start empty and are filled by Refresh.
QWidget *OssiaQtDialog::Make(int id) {
    const gui::DialogControl *c = model_.control(id);
    QWidget *w = nullptr;
    switch (c->kind) {
    case gui::ControlKind::Edit: {
        auto *e = new QLineEdit;
        e->setMinimumWidth(170);
        if (c->max_length > 0) e->setMaxLength(c->max_length);
        // textEdited, unlike textChanged, is not emitted by setText, so the texts Refresh writes
        // do not come back as edits.
        connect(e, &QLineEdit::textEdited, this, [this, id](const QString &t) {
            model_.edit(id, t.toStdString());
            Changed();
        });
        w = e;
        break;
    }
    case gui::ControlKind::Check: {
        auto *b = new QCheckBox(QString::fromStdString(c->text));
        // The model decides each click's state, the three-state box's too.
        if (id == CModOssiaEntryDlg::IDC_EMPTY) b->setTristate(true);
        // Qt has already changed the box when clicked arrives; Refresh, called from Changed, then
        // overwrites that with the model's state. setCheckState does not emit clicked, so this
        // cannot loop.
        connect(b, &QCheckBox::clicked, this, [this, id] {
            model_.toggle(id);
            Changed();
        });
        w = b;
        break;
    }
    case gui::ControlKind::Combo: {
        auto *b = new QComboBox;
        b->setMinimumWidth(170);
        // activated comes only from a choice by the user, so refilling the rows in Refresh does
        // not choose anything in the model.
        connect(b, &QComboBox::activated, this, [this, b, id](int) {
            model_.choose(id, b->currentText().toStdString());
            Changed();
        });
        w = b;
        break;
    }
    case gui::ControlKind::Button:
    case gui::ControlKind::DefaultButton: {
        auto *b = new QPushButton(QString::fromStdString(c->text));
        // With auto-default on, a focused button would take over Enter from the default one.
        b->setAutoDefault(false);
        b->setDefault(c->kind == gui::ControlKind::DefaultButton);
        connect(b, &QPushButton::clicked, this, [this, id] {
            model_.press(id);
            Changed();
        });
        w = b;
        break;
    }
    default: {
        auto *l = new QLabel(gui::LabelText(c->text));
        // The flag letters keep their column's width in either case.
        if (c->text.size() == 1) l->setMinimumWidth(l->fontMetrics().horizontalAdvance("W"));
        l->setAlignment(c->text.size() == 1 ? Qt::AlignHCenter : Qt::AlignLeft | Qt::AlignVCenter);
        w = l;
        break;
    }
    }
    w->setObjectName(ossia_widget_name(id));
    return w;
}

// Copies one way, from model to widgets. Push buttons get only their enabled and visible states;
// their text stays as Make set it.
void OssiaQtDialog::Refresh() {
    setWindowTitle(QString::fromStdString(model_.caption()));
    for (const gui::DialogControl &c : model_.controls()) {
        if (c.id == 0) continue;
        QWidget *w = findChild<QWidget *>(ossia_widget_name(c.id));
        // A model may hold controls that the chosen layout does not place.
        if (!w) continue;
        w->setEnabled(c.enabled);
        w->setVisible(c.visible);
        const QString text = QString::fromStdString(c.text);
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // setText moves the cursor to the end and clears the selection, so an equal text is
            // left alone; otherwise typing in the middle of a field would throw the cursor to its
            // end.
            if (e->text() != text) e->setText(text);
        } else if (auto *b = qobject_cast<QCheckBox *>(w)) {
            // A check of 2 shows as partly checked only on a three-state box; on a plain box it
            // counts as checked, like 1.
            b->setCheckState(c.check == 2 && b->isTristate() ? Qt::PartiallyChecked
                             : c.check                         ? Qt::Checked
                                                               : Qt::Unchecked);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            l->setText(gui::LabelText(c.text));
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            gui::SetComboRows(combo, c.items, text);
        }
    }
}

// Runs after each user action passed to the model. Once the model has ended, the focus is no
// longer touched.
void OssiaQtDialog::Changed() {
    Refresh();
    if (model_.ended()) {
        done(model_.result());
        return;
    }
    // A refused field keeps the dialog open with the field selected.
    if (auto *e = qobject_cast<QLineEdit *>(findChild<QWidget *>(ossia_widget_name(model_.focus())));
        e && !e->hasFocus() && e->isEnabled()) {
        // Reached only when the field does not have the focus yet. Selecting all while the user
        // types in it would make the next key replace the whole text.
        e->setFocus();
        e->selectAll();
    }
}

// The help handler is called on the concrete dialog class, hence the casts; another kind of model
// gets no help. The Help button comes through the model's press instead.
void OssiaQtDialog::Help() {
    if (auto *d = dynamic_cast<COssiaRegisterDialog *>(&model_)) d->OnCommandHelp();
    else if (auto *q = dynamic_cast<CQNotationDlg *>(&model_)) q->OnCommandHelp();
}

// F1 stops here. Other keys go to QDialog, where Enter clicks the default button and Escape
// rejects, which reaches the model through the rejected handler.
void OssiaQtDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_F1) {
        Help();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The caller owns the returned dialog and has to delete it, unless a parent does so first.
OssiaQtDialog *BuildOssiaDialog(gui::DialogModel &model, QWidget *parent) {
    model.reset();
    model.OnInit();
    return new OssiaQtDialog(model, parent);
}

int RunOssiaDialog(gui::DialogModel &model, QWidget *parent) {
    OssiaQtDialog *d = BuildOssiaDialog(model, parent);
    const int r = d->exec();
    // The result lives in the model, which the dialog does not own, so it can still be read after
    // this.
    delete d;
    if (model.ended()) return model.result();
    return r == QDialog::Accepted ? gui::IDOK : gui::IDCANCEL;
}

}  // namespace zel::ruk
