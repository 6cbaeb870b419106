/*
 * Puts a property sheet model on screen as a tabbed modal dialog. Bind ties a widget to one
 * control of a page model; a user's action changes the model first, then AfterChange has Refresh
 * copy the state of all bound controls back, so one change may alter other fields too. The model
 * also decides on page changes, on Apply and on whether the dialog may end. RunConfigSheet opens
 * the sheet before the dialog is built from it and afterwards takes the window pointers out of the
 * pages again.
 */
#include "ruk/ui/config_sheet_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/qt/dialog_view.h"
#include "ruk/core/config_sheet.h"
#include "ruk/core/corvex_page.h"
#include "ruk/core/target_page.h"

namespace zel::ruk {

ConfigSheetDialog::ConfigSheetDialog(CDebugConfig &sheet, QWidget *parent) : QDialog(parent), sheet_(sheet) {
    setObjectName("config_sheet");
    setWindowTitle(QString::fromStdString(sheet.caption));
    auto *outer = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName("tabs");
    // Tabs, pages_ and sheet.pages are filled in the same order, so one index, such as
    // sheet_.active, serves for all three.
    for (CPropertyPage *p : sheet.pages) {
        QWidget *w = BuildPage(*p);
        pages_.push_back(w);
        p->window = w;
        tabs_->addTab(w, QString::fromStdString(p->caption()));
    }
    outer->addWidget(tabs_);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply |
                                     QDialogButtonBox::Help);
    ok_ = box->button(QDialogButtonBox::Ok);
    cancel_ = box->button(QDialogButtonBox::Cancel);
    apply_ = box->button(QDialogButtonBox::Apply);
    help_ = box->button(QDialogButtonBox::Help);
    apply_->setText("&Apply");
    // Numbers as object names, like those Bind gives to the page controls.
    ok_->setObjectName("1");
    cancel_->setObjectName("2");
    apply_->setObjectName("12321");
    help_->setObjectName("57670");
    outer->addWidget(box);

    // When OnOK agrees, accept() closes the dialog without the rejected signal, so OnCancel is not
    // called.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (sheet_.OnOK()) {
            accept();
            return;
        }
        // The page that refused stays in front, its field focused.
        Refresh();
        CPropertyPage *p = sheet_.ActivePage();
        // No active page, or no widget named after the focus number, leaves the focus where it is.
        if (QWidget *w = p ? pages_[size_t(sheet_.active)]->findChild<QWidget *>(QString::number(p->focus())) : nullptr)
            w->setFocus();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // The Cancel button, Escape and the window's close box all arrive here through reject(). The
    // test on ended matters when AfterChange closes a sheet that has already ended: done(Rejected)
    // sends this signal too.
    connect(this, &QDialog::rejected, this, [this] {
        if (!sheet_.ended) sheet_.OnCancel();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        sheet_.OnApplyNow();
        AfterChange();
    });
    connect(help_, &QPushButton::clicked, this, [this] { sheet_.OnHelp(); });
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { sheet_.OnHelp(); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) { TabChanged(i); });
    {
        // currentChanged is connected by now; without the blocker, picking the first page would go
        // through TabChanged as if the user had done it.
        QSignalBlocker quiet(tabs_);
        // A negative active, meaning no page yet, shows tab 0.
        tabs_->setCurrentIndex(std::max(sheet.active, 0));
    }
    setMinimumWidth(470);
    // Until here the fields are empty; this fills them from the model.
    Refresh();
}

// The tab bar has already switched when this runs, so a refusal by the sheet has to be undone on
// screen.
void ConfigSheetDialog::TabChanged(int index) {
    if (refreshing_) return;
    if (!sheet_.SetActivePage(index)) {
        // Without the blocker the way back would call TabChanged again.
        QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(sheet_.active);
    }
    AfterChange();
}

// Follows each change made to the model. Refresh comes first, then the dialog closes if the change
// ended the sheet, with Accepted only for a result of IDOK.
void ConfigSheetDialog::AfterChange() {
    Refresh();
    if (sheet_.ended) done(sheet_.result == gui::IDOK ? QDialog::Accepted : QDialog::Rejected);
}

// The page must hold a control with this id when w is a button, check box, radio button or combo
// box, as its text or settings are read at once. A label gets no signal and is only kept for
// Refresh.
void ConfigSheetDialog::Bind(CPropertyPage &model, int id, QWidget *w) {
    w->setObjectName(QString::number(id));
    bound_.push_back({&model, id, w});
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // textEdited comes from typing only, not from setText, so Refresh does not feed its own
        // text back into the model.
        connect(e, &QLineEdit::textEdited, this, [this, &model, id](const QString &t) {
            model.edit(id, t.toStdString());
            AfterChange();
        });
    } else if (auto *b = qobject_cast<QCheckBox *>(w)) {
        b->setText(QString::fromStdString(model.control(id)->text));
        // clicked is not sent by setChecked, so Refresh can set the mark without toggling the
        // model again.
        connect(b, &QCheckBox::clicked, this, [this, &model, id] {
            model.toggle(id);
            AfterChange();
        });
    } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
        r->setText(QString::fromStdString(model.control(id)->text));
        // The model decides which radio button is on. With Qt's own exclusion, the checked button
        // of a group could not be unchecked by Refresh, and siblings would change without the
        // model.
        r->setAutoExclusive(false);
        connect(r, &QRadioButton::clicked, this, [this, &model, id] {
            model.toggle(id);
            AfterChange();
        });
    } else if (auto *p = qobject_cast<QPushButton *>(w)) {
        p->setText(QString::fromStdString(model.control(id)->text));
        // Keeps Enter in a field from pressing this button.
        p->setAutoDefault(false);
        connect(p, &QPushButton::clicked, this, [this, &model, id] {
            model.press(id);
            AfterChange();
        });
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        const gui::DialogControl *m = model.control(id);
        c->setEditable(m->editable);
        // Typed text does not become an entry; the list comes from the model alone.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(24);
        connect(c, qOverload<int>(&QComboBox::activated), this, [this, &model, id](int row) {
            // The selection is passed as one flag per entry: row 2 of 4 gives 0, 0, 1, 0. A row
            // outside the list leaves all flags 0.
            std::vector<int> rows(model.control(id)->items.size(), 0);
            if (row >= 0 && size_t(row) < rows.size()) rows[size_t(row)] = 1;
            model.select(id, rows);
            AfterChange();
        });
        // The line edit exists only after setEditable(true), so this has to follow it. Typing goes
        // to the model as text, picking an entry as a selection.
        if (c->lineEdit())
            connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, &model, id](const QString &t) {
                model.edit(id, t.toStdString());
                AfterChange();
            });
    }
}

// Copies the model into the widgets and never the other way. It runs after every keystroke, so it
// leaves alone texts and lists that are already right.
void ConfigSheetDialog::Refresh() {
    refreshing_ = true;
    for (const Bound &b : bound_) {
        const gui::DialogControl *c = b.model->control(b.id);
        // A control the page does not offer leaves its widget as it is.
        if (!c) continue;
        b.widget->setEnabled(c->enabled);
        const QString text = QString::fromStdString(c->text);
        if (auto *e = qobject_cast<QLineEdit *>(b.widget)) {
            // setText moves the cursor to the end; setting an equal text would disturb typing in
            // the middle of a field.
            if (e->text() != text) e->setText(text);
        } else if (auto *x = qobject_cast<QCheckBox *>(b.widget)) {
            x->setChecked(c->check);
        } else if (auto *r = qobject_cast<QRadioButton *>(b.widget)) {
            r->setChecked(c->check);
        } else if (auto *l = qobject_cast<QLabel *>(b.widget)) {
            l->setText(gui::LabelText(c->text));
        } else if (auto *combo = qobject_cast<QComboBox *>(b.widget)) {
            QSignalBlocker quiet(combo);
            QStringList rows;
            for (const std::string &i : c->items) rows << QString::fromStdString(i);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
            // The list is rebuilt only when an entry or the order differs, as clear() also drops
            // the current selection and text.
            if (shown != rows) {
                combo->clear();
                combo->addItems(rows);
            }
            // Before the text below, because choosing an entry replaces what an editable box
            // shows. Typed text that matches no entry is then put back.
            combo->setCurrentIndex(b.model->CurSel(b.id));
            if (combo->isEditable() && combo->currentText() != text) combo->setEditText(text);
            // Wide enough for the longest entry (the page's own measure, if any).
            if (auto *maps = dynamic_cast<CConfigMemMaps *>(b.model)) {
                // Index 0 is the global box's width, 1 the local one's; 0 or less leaves the
                // list's width to Qt.
                int w = maps->dropped_width[b.id == CConfigMemMaps::IDC_GLOBAL_BOX ? 0 : 1];
                if (w > 0) combo->view()->setMinimumWidth(w);
            }
        }
    }
    apply_->setEnabled(sheet_.ApplyEnabled());
    // The sheet may have changed its page itself, so the tab follows it; a negative active leaves
    // the tab alone.
    if (tabs_->currentIndex() != sheet_.active && sheet_.active >= 0) {
        QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(sheet_.active);
    }
    // TabChanged ignores signals until this is cleared, so no path may leave the function earlier.
    refreshing_ = false;
}

// Makes the widgets for one page; the small lambdas create a control and bind it to p in one step.
// The page has no parent yet, and addTab takes it over. Texts and states of bound controls come
// from the model, while group titles and field captions are written here.
QWidget *ConfigSheetDialog::BuildPage(CPropertyPage &p) {
    auto *page = new QWidget;
    page->setObjectName(QString("page_%1").arg(p.id()));
    auto *v = new QVBoxLayout(page);
    auto group = [](const char *title) {
        auto *g = new QGroupBox(title);
        return g;
    };
    auto edit = [this, &p](int id, bool digits) {
        auto *e = new QLineEdit;
        // Lets through digits or nothing: "120" is taken, the letter in "12a" is not. The field
        // owns its validator.
        if (digits) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        Bind(p, id, e);
        return e;
    };
    auto check = [this, &p](int id) {
        auto *b = new QCheckBox;
        Bind(p, id, b);
        return b;
    };
    auto radio = [this, &p](int id) {
        auto *b = new QRadioButton;
        Bind(p, id, b);
        return b;
    };
    auto button = [this, &p](int id) {
        auto *b = new QPushButton;
        Bind(p, id, b);
        return b;
    };
    auto combo = [this, &p](int id) {
        auto *c = new QComboBox;
        Bind(p, id, c);
        return c;
    };
    switch (p.id()) {
    case CQEVConnect::IDD: {
        auto *g = group("Target Environment");
        auto *gl = new QGridLayout(g);
        gl->addWidget(combo(CQEVConnect::IDC_DRIVERS), 0, 0, 1, 3);
        QPushButton *q = button(CQEVConnect::IDC_DRIVER_HELP);
        // As wide as its short text plus 24 pixels, instead of a full button width.
        q->setFixedWidth(q->fontMetrics().horizontalAdvance("??") + 24);
        gl->addWidget(q, 0, 3);
        auto *d = new QLabel;
        d->setWordWrap(true);
        d->setFrameShape(QFrame::StyledPanel);
        // Height for four lines, so a short description does not shrink the box: with a line
        // spacing of 15 it is 68 pixels.
        d->setMinimumHeight(d->fontMetrics().lineSpacing() * 4 + 8);
        d->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        d->setMargin(4);
        // Bound like a field, so the description follows when the model changes its text.
        Bind(p, CQEVConnect::IDC_DESCRIPTION, d);
        gl->addWidget(d, 1, 0, 1, 4);
        gl->addWidget(button(CQEVConnect::IDC_ADD), 2, 0);
        gl->addWidget(button(CQEVConnect::IDC_REMOVE), 2, 1);
        gl->addWidget(button(CQEVConnect::IDC_CONFIGURE), 2, 2);
        v->addWidget(g);
        break;
    }
    case CDebuggerConfig::IDD: {
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel("Profile Interval:"), 0, 0);
        grid->addWidget(edit(CDebuggerConfig::IDC_PROFILE_INTERVAL, true), 0, 1);
        grid->addWidget(new QLabel("Source Tab Length:"), 1, 0);
        grid->addWidget(edit(CDebuggerConfig::IDC_TAB_LENGTH, true), 1, 1);
        v->addLayout(grid);
        auto *row = new QHBoxLayout;
        auto *endian = group("Endian");
        auto *el = new QVBoxLayout(endian);
        // Sharing a group box does not link the two radio buttons, as Bind turns exclusion off;
        // the page model must clear one when the other is chosen.
        el->addWidget(radio(CDebuggerConfig::IDC_BIG));
        el->addWidget(radio(CDebuggerConfig::IDC_LITTLE));
        auto *disable = group("Disable");
        auto *dl = new QVBoxLayout(disable);
        dl->addWidget(check(CDebuggerConfig::IDC_NO_START_WARNING));
        dl->addWidget(check(CDebuggerConfig::IDC_NO_SPLASH));
        row->addWidget(endian);
        row->addWidget(disable);
        v->addLayout(row);
        break;
    }
    case CConfigMemMaps::IDD: {
        auto *g = group("Memory Map");
        auto *gl = new QGridLayout(g);
        gl->addWidget(radio(CConfigMemMaps::IDC_NONE), 0, 0, 1, 3);
        gl->addWidget(radio(CConfigMemMaps::IDC_GLOBAL), 1, 0, 1, 3);
        gl->addWidget(combo(CConfigMemMaps::IDC_GLOBAL_BOX), 2, 0);
        gl->addWidget(button(CConfigMemMaps::IDC_GLOBAL_BROWSE), 2, 1);
        gl->addWidget(button(CConfigMemMaps::IDC_GLOBAL_REMOVE), 2, 2);
        gl->addWidget(radio(CConfigMemMaps::IDC_LOCAL), 3, 0, 1, 3);
        gl->addWidget(combo(CConfigMemMaps::IDC_LOCAL_BOX), 4, 0);
        gl->addWidget(button(CConfigMemMaps::IDC_LOCAL_BROWSE), 4, 1);
        gl->addWidget(button(CConfigMemMaps::IDC_LOCAL_REMOVE), 4, 2);
        // Spare width goes to the column with the boxes; the buttons beside them keep theirs.
        gl->setColumnStretch(0, 1);
        v->addWidget(g);
        // The buttons are looked up by the name from Bind. This works only after the group has
        // joined the page's layout, which makes them descendants of page.
        for (int id : {CConfigMemMaps::IDC_GLOBAL_BROWSE, CConfigMemMaps::IDC_LOCAL_BROWSE})
            if (auto *b = page->findChild<QPushButton *>(QString::number(id)))
                b->setFixedWidth(b->fontMetrics().horizontalAdvance("...") + 24);
        break;
    }
    case CContextConfigure::IDD: {
        auto *g = group("Options");
        auto *gl = new QVBoxLayout(g);
        gl->addWidget(check(CContextConfigure::IDC_AUTO_SWITCH));
        gl->addWidget(check(CContextConfigure::IDC_MINI_TOOLBARS));
        v->addWidget(g);
        break;
    }
    case COssiaConfigure::IDD: {
        auto *g = group("Options");
        auto *gl = new QVBoxLayout(g);
        gl->addWidget(check(COssiaConfigure::IDC_BACKGROUND));
        v->addWidget(g);
        break;
    }
    case CConfigSelect::IDD: {
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel("Name:"), 0, 0);
        grid->addWidget(combo(CConfigSelect::IDC_NAME), 0, 1);
        grid->addWidget(new QLabel("Version:"), 1, 0);
        // Takes any text, unlike the number fields of the debugger page.
        grid->addWidget(edit(CConfigSelect::IDC_VERSION, false), 1, 1);
        grid->setColumnStretch(1, 1);
        v->addLayout(grid);
        auto *row = new QHBoxLayout;
        row->addWidget(button(CConfigSelect::IDC_LOAD_AGENT));
        row->addWidget(button(CConfigSelect::IDC_LOAD_CONFIG));
        row->addStretch();
        v->addLayout(row);
        break;
    }
    default: {
        // A page without a layout of its own: its controls in a column.
        for (const gui::DialogControl &c : p.controls()) {
            // Id 0 is not bound, since it names no single control: a label is shown with fixed
            // text and anything else is left out.
            if (c.id == 0) {
                if (c.kind == gui::ControlKind::Label) v->addWidget(new QLabel(gui::LabelText(c.text)));
                continue;
            }
            switch (c.kind) {
            case gui::ControlKind::Edit: v->addWidget(edit(c.id, false)); break;
            case gui::ControlKind::Check: v->addWidget(check(c.id)); break;
            case gui::ControlKind::Radio: v->addWidget(radio(c.id)); break;
            case gui::ControlKind::Combo: v->addWidget(combo(c.id)); break;
            case gui::ControlKind::Button:
            case gui::ControlKind::DefaultButton: v->addWidget(button(c.id)); break;
            // Other kinds appear as a label with the control's text, kept up to date by Refresh.
            default: {
                auto *l = new QLabel;
                Bind(p, c.id, l);
                v->addWidget(l);
            }
            }
        }
    }
    }
    // Takes the spare height, so the controls stay together at the top of a taller page.
    v->addStretch();
    return page;
}

int RunConfigSheet(CDebugConfig &sheet, QWidget *parent) {
    // Must come before the dialog, whose constructor reads the pages, the caption and the active
    // page.
    sheet.Open();
    ConfigSheetDialog dialog(sheet, parent);
    dialog.exec();
    // The sheet and its pages outlive the dialog, whose widgets are destroyed on return; without
    // this the pages would keep pointers to them.
    for (CPropertyPage *p : sheet.pages) p->window = nullptr;
    // A sheet that has not ended counts as cancelled.
    return sheet.ended ? sheet.result : gui::IDCANCEL;
}

}  // namespace zel::ruk
