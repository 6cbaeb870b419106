/*
 * Shows the search model as a modal Qt dialog. The model owns the text and the decision to end;
 * the widgets only mirror it. RunSearchDialog prepares the model, the constructor copies its text
 * into the field, and accept copies the text back and lets the model judge it.
 */
#include "ruk/ui/search_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace zel::ruk {

// The model is kept by reference and must outlive the dialog. The object names are the model's
// control numbers, so a widget can be found by the same number the model uses.
SearchQtDialog::SearchQtDialog(CSearchDlg &model, QWidget *parent) : QDialog(parent), model_(model) {
    setObjectName(QString("dialog_%1").arg(CSearchDlg::IDD));
    setWindowTitle(QString::fromStdString(model.caption()));
    auto *top = new QVBoxLayout(this);
    auto *prompt = new QLabel("&Expression:", this);
    expression = new QLineEdit(this);
    expression->setObjectName(QString::number(CSearchDlg::IDC_EXPRESSION));
    // Set before the text, so that a longer expression from the model is cut to the limit too.
    expression->setMaxLength(CSearchDlg::kMaxExpression);
    expression->setMinimumWidth(expression->fontMetrics().averageCharWidth() * 40);
    expression->setText(QString::fromStdString(model.text(CSearchDlg::IDC_EXPRESSION)));
    expression->selectAll();
    prompt->setBuddy(expression);
    top->addWidget(prompt);
    top->addWidget(expression);

    // The characters with a meaning, two columns in a fixed font so that
    // each sign lines up with its meaning.
    auto *legend = new QGroupBox("Special Characters", this);
    auto *grid = new QGridLayout(legend);
    grid->setHorizontalSpacing(fontMetrics().averageCharWidth() * 4);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Fills four rows downwards, then the next column: entries 0 to 3 go in column 0 and 4 to 6 in
    // column 1, so entry 5 lands in row 1, column 1.
    for (int i = 0; i < 7; ++i) {
        auto *l = new QLabel(QString::fromLatin1(kSearchLegend[i]), legend);
        l->setFont(fixed);
        // Keeps Qt from taking signs in the legend for rich text markup.
        l->setTextFormat(Qt::PlainText);
        grid->addWidget(l, i % 4, i / 4);
    }
    top->addWidget(legend);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(gui::IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(gui::IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchQtDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { model_.OnCommandHelp(); });
    expression->setFocus();
}

// The text goes to the model before OK is pressed, since the model works on its own copy. If the
// model has not ended, the dialog stays open with the text still in the field.
void SearchQtDialog::accept() {
    model_.edit(CSearchDlg::IDC_EXPRESSION, expression->text().toStdString());
    model_.press(gui::IDOK);
    if (model_.ended()) QDialog::accept();
}

// reset and OnInit come before the dialog is built because its constructor reads the model's
// caption and text. Cancel does not pass through the model, so its result is used only after an
// accepted close, and IDCANCEL is returned otherwise.
int RunSearchDialog(CSearchDlg &model, QWidget *parent) {
    model.reset();
    model.OnInit();
    SearchQtDialog dialog(model, parent);
    dialog.adjustSize();
    if (parent) dialog.move(parent->geometry().center() - dialog.rect().center());
    const int shown = dialog.exec();
    return shown == QDialog::Accepted && model.ended() ? model.result() : gui::IDCANCEL;
}

}  // namespace zel::ruk
