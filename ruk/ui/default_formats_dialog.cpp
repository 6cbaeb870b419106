/*
 * Shows the rows of the model in a two-column list and lets one format at a time be edited in
 * place. The rows live in the model and the list is only a copy, rebuilt by ShowRows. A double
 * click goes to the model, which can call back through edit_in_place into EditRow; that call
 * blocks in an event loop of its own until the edit ends. OK and Cancel both end in done, which
 * passes the outcome to the model once.
 */
#include "ruk/ui/default_formats_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zel::ruk {

namespace {

// Cells drawn with the text cut to fit and "..." at its end, as the
// dialog's own drawing of the rows does it.
class FittingDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style draws the cell without its text, then the shortened text is drawn over it. FitText
    // measures through the callback, so the cut follows the font of this very cell.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QFontMetrics fm(o.font);
        // The allowance is twice the left margin: 2 and 4 pixels in the name column, 6 and 12 in
        // the format column. Change the two together.
        const int margin = index.column() == 0 ? 2 : 6;
        const int allowance = index.column() == 0 ? 4 : 12;
        const std::string text = CDefaultFormatsDlg::FitText(
            o.text.toStdString(), o.rect.width(), allowance,
            [&fm](const std::string &t) { return fm.horizontalAdvance(QString::fromStdString(t)); });
        // With the text left in, the style would paint it too, under the shortened one.
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        p->save();
        const bool highlighted = o.state & QStyle::State_Selected;
        p->setPen(o.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(o.rect.adjusted(margin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QString::fromStdString(text));
        p->restore();
    }
};

}  // namespace

// The model is held by reference and must outlive the dialog. The list has to exist before the
// model gets its callback, and the rows have to be shown before the sizes are taken from them.
DefaultFormatsDialog::DefaultFormatsDialog(CDefaultFormatsDlg &model, QWidget *parent)
    : QDialog(parent), model_(model) {
    setObjectName("dialog_200");
    setWindowTitle(QString::fromStdString(model.caption()));
    list_ = new QTreeWidget(this);
    list_->setObjectName("list_1157");
    list_->setColumnCount(2);
    list_->setHeaderLabels({"Variable Type", "Format String"});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAllColumnsShowFocus(true);
    // Qt's own cell editors stay off, since a double click is to reach the model and not open an
    // editor behind its back.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not own its delegate, so the list is made its parent to have it deleted along
    // with the list.
    list_->setItemDelegate(new FittingDelegate(list_));
    list_->header()->setDefaultAlignment(Qt::AlignLeft);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    model_.edit_in_place = [this](size_t row, std::string &text) { return EditRow(row, text); };
    model_.OnInit();
    ShowRows();
    // Each column as wide as its heading plus 15 pixels, the formats' at least
    // as wide as the list leaves.
    const QFontMetrics fm(list_->header()->font());
    // The widest of heading and type names wins: a heading of 75 pixels and a longest name of 90
    // give 90 + 15 = 105.
    int names = fm.horizontalAdvance("Variable Type") + 15;
    for (const auto &r : model_.rows)
        names = std::max(names, fm.horizontalAdvance(kDefaultFormatTypes[size_t(r.type)].name) + 15);
    list_->setColumnWidth(0, names);
    list_->setColumnWidth(1, fm.horizontalAdvance("Format String") + 15);
    list_->header()->setStretchLastSection(true);
    list_->setMinimumWidth(names + 160);
    // Room for eight rows, the heading and 6 pixels more: rows of 17 pixels take 136. The height
    // of row 0 is known only once ShowRows has filled the list.
    list_->setMinimumHeight(list_->sizeHintForRow(0) * 8 + list_->header()->sizeHint().height() + 6);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        const int row = list_->indexOfTopLevelItem(item);
        // The model takes one flag per row: a double click on the third of seven rows sends
        // 0,0,1,0,0,0,0.
        std::vector<int> selected(model_.rows.size());
        if (row >= 0 && size_t(row) < selected.size()) selected[size_t(row)] = 1;
        // The selection goes first, so that the double click finds its row. The list is rebuilt
        // afterwards because an edit may have changed the model's rows.
        model_.select(CDefaultFormatsDlg::IDC_LIST, selected);
        model_.double_click(CDefaultFormatsDlg::IDC_LIST);
        ShowRows();
    });
}

void DefaultFormatsDialog::ShowRows() {
    // Read before the clear, which drops the current item; it is -1 when there is none.
    const int current = list_->currentIndex().row();
    list_->clear();
    for (const auto &r : model_.rows) {
        auto *item = new QTreeWidgetItem(list_);
        item->setText(0, kDefaultFormatTypes[size_t(r.type)].name);
        item->setText(1, QString::fromStdString(r.format));
    }
    if (current >= 0 && current < list_->topLevelItemCount()) list_->setCurrentItem(list_->topLevelItem(current));
}

// Returns false at once, with the text untouched, when the list has no such row. Otherwise it
// returns only when the edit has ended.
bool DefaultFormatsDialog::EditRow(size_t row, std::string &text) {
    QTreeWidgetItem *item = list_->topLevelItem(int(row));
    if (!item) return false;
    QRect cell = list_->visualItemRect(item);
    // The item's rectangle spans the whole row; moving its left edge leaves the format cell. Both
    // values are in viewport coordinates, which is why the edit is a child of the viewport.
    cell.setLeft(list_->columnViewportPosition(1));
    auto *edit = new QLineEdit(list_->viewport());
    edit->setObjectName("format_edit");
    edit->setFont(list_->font());
    edit->setGeometry(cell.left(), cell.top(), cell.width(), std::max(cell.height(), edit->sizeHint().height()));
    edit->setText(QString::fromStdString(text));
    edit->selectAll();
    edit->show();
    edit->setFocus();
    QEventLoop loop;
    int accepted = 0;
    // Enter accepts; Escape, or a press outside the edit, ends without.
    struct Filter : QObject {
        QLineEdit *edit;
        QEventLoop *loop;
        int *accepted;
        bool eventFilter(QObject *o, QEvent *e) override {
            // Both keys are swallowed here. Passed on, Enter could press the dialog's default
            // button and Escape would cancel the whole dialog.
            if (e->type() == QEvent::KeyPress && o == edit) {
                auto *k = static_cast<QKeyEvent *>(e);
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                    *accepted = 1;
                    loop->quit();
                    return true;
                }
                if (k->key() == Qt::Key_Escape) {
                    loop->quit();
                    return true;
                }
            }
            if (e->type() == QEvent::MouseButtonPress) {
                auto *m = static_cast<QMouseEvent *>(e);
                // The press may be on its way to another widget, so its place is taken from the
                // screen and mapped into the edit. It is not swallowed and still does its normal
                // work there.
                const QPoint at = m->globalPosition().toPoint();
                if (!edit->rect().contains(edit->mapFromGlobal(at))) loop->quit();
            }
            return false;
        }
    } filter;
    filter.edit = edit;
    filter.loop = &loop;
    filter.accepted = &accepted;
    // Installed on the application because a press outside the edit is never delivered to the edit
    // itself. It must come off again before this function returns, as the filter lives on the
    // stack.
    qApp->installEventFilter(&filter);
    QPointer<QLineEdit> guard(edit);
    // A dialog that ends during the edit must end this loop as well; accepted then stays 0.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&filter);
    if (guard) {
        // The text is copied out however the edit ended, so the caller has to go by the return
        // value.
        text = guard->text().toStdString();
        guard->hide();
        guard->deleteLater();
    }
    return accepted != 0;
}

// Accept and reject both arrive here. The flag is set before the model is called, so a second
// call, even from inside the model's handler, does nothing.
void DefaultFormatsDialog::done(int r) {
    if (ending_) return;
    ending_ = true;
    // Cancel puts the formats back in the model's handler.
    model_.press(r == QDialog::Accepted ? gui::IDOK : gui::IDCANCEL);
    QDialog::done(r);
}

int RunDefaultFormatsDialog(CDefaultFormatsDlg &model, QWidget *parent) {
    DefaultFormatsDialog d(model, parent);
    return d.exec() == QDialog::Accepted ? gui::IDOK : gui::IDCANCEL;
}

}  // namespace zel::ruk
