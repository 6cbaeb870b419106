/*
 * Shows clock models in modeless windows, at most one for each model. A window holds no readings
 * of its own: Refresh copies texts and button state from the model, and a click on Reset goes to
 * the model before the next Refresh. ClockWindows maps each model to a guarded pointer that turns
 * null when its window deletes itself on closing. A model must outlive its window, so Close has to
 * come before the model is destroyed.
 */
#include "ruk/ui/clock_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>


namespace zel::ruk {

namespace {

// The control's number is the widget's object name, by which Refresh finds it again.
QString ClockControlName(int id) { return QString::number(id); }

}  // namespace

ClockWindow::ClockWindow(CSystemClockDlg &model, QWidget *parent) : QDialog(parent), model_(model) {
    setObjectName(QString("dialog_%1").arg(model.id()));
    setWindowTitle(QString::fromStdString(model.caption()));
    setModal(false);
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(6);
    QFont digits = font();
    digits.setFamily("Monospace");
    digits.setStyleHint(QFont::TypeWriter);
    auto reading = [&](int id, const char *unit, int row) {
        auto *value = new QLabel(this);
        value->setObjectName(ClockControlName(id));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFont(digits);
        // Room for 21 digits in the fixed-width font, so a growing number does not change the
        // layout.
        value->setMinimumWidth(QFontMetrics(digits).horizontalAdvance(QString(21, QChar('0'))));
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        grid->addWidget(value, row, 0);
        grid->addWidget(new QLabel(unit, this), row, 1);
    };
    reading(CSystemClockDlg::IDC_NANOSECONDS, "ns", 0);
    reading(CSystemClockDlg::IDC_CYCLES, "ZEL cycles)", 1);
    auto *reset = new QPushButton("&Reset", this);
    reset->setObjectName(ClockControlName(CSystemClockDlg::IDC_RESET));
    // Otherwise Enter in the dialog could press Reset.
    reset->setAutoDefault(false);
    grid->addWidget(reset, 2, 0, 1, 2, Qt::AlignRight);
    QObject::connect(reset, &QPushButton::clicked, this, [this] {
        model_.press(CSystemClockDlg::IDC_RESET);
        Refresh();
    });
    Refresh();
}

void ClockWindow::Refresh() {
    for (int id : {int(CSystemClockDlg::IDC_NANOSECONDS), int(CSystemClockDlg::IDC_CYCLES)})
        if (auto *l = findChild<QLabel *>(ClockControlName(id))) l->setText(QString::fromStdString(model_.text(id)));
    if (auto *b = findChild<QPushButton *>(ClockControlName(CSystemClockDlg::IDC_RESET))) {
        const gui::DialogControl *c = model_.control(CSystemClockDlg::IDC_RESET);
        b->setVisible(c && c->visible);
        b->setEnabled(c && c->enabled);
    }
}

void ClockWindow::closeEvent(QCloseEvent *e) {
    // A model that has already ended is not cancelled a second time.
    if (!model_.ended()) model_.press(gui::IDCANCEL);
    QDialog::closeEvent(e);
}

void ClockWindow::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_F1) {
        model_.OnCommandHelp();
        return;
    }
    // Goes through close() so that closeEvent tells the model; QDialog's own handling of Escape
    // would call reject() instead.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

ClockWindows::~ClockWindows() {
    for (auto &[model, w] : shown_) delete w.data();
}

void ClockWindows::Show(CSystemClockDlg &model) {
    // A new model gets a null entry here, and a window closed by the user leaves one behind; both
    // lead to a new window below.
    QPointer<ClockWindow> &w = shown_[&model];
    if (w) {
        w->Refresh();
        return;
    }
    w = new ClockWindow(model, parent_);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->adjustSize();
    if (parent_) {
        // With the parent's centre at (500, 400), a window of 200 by 100 goes to (400, 350).
        const QPoint centre = parent_->mapToGlobal(parent_->rect().center());
        w->move(centre - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
}

void ClockWindows::Close(CSystemClockDlg &model) {
    auto it = shown_.find(&model);
    if (it == shown_.end()) return;
    QPointer<ClockWindow> w = it->second;
    // The entry goes first, so Of no longer finds the window while it is destroyed. Deleting sends
    // no close event, so the model gets no cancel from here.
    shown_.erase(it);
    delete w.data();
}

ClockWindow *ClockWindows::Of(const CSystemClockDlg &model) const {
    auto it = shown_.find(&model);
    return it == shown_.end() ? nullptr : it->second.data();
}

}  // namespace zel::ruk
