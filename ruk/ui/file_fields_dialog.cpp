/*
 * Puts the fields of a FileFieldsDialog model under Qt's file list and carries their texts back.
 * The constructor fills the dialog from the model and makes the edits its kind needs. Each OK
 * first copies the edits into the model, then asks the model's check whether the dialog may close.
 * The chosen path is stored last, by RunFileFieldsDialog.
 */
#include "ruk/ui/file_fields_dialog.h"

#include <QGridLayout>
#include <QShortcut>

#include "gui/qt/qt_ui_services.h"

namespace zel::ruk {

FileFieldsQtDialog::FileFieldsQtDialog(FileFieldsDialog &model, QWidget *parent)
    : QFileDialog(parent, QString::fromStdString(model.choice.caption)), model_(model) {
    // The extra fields need the widget dialog; the system's has no room.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    const gui::FileChoice &c = model.choice;
    if (const QStringList filters = gui::NameFilters(c); !filters.isEmpty()) setNameFilters(filters);
    setAcceptMode(c.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(c.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A file name takes precedence; the directory is used only without one.
    if (!c.file_name.empty()) selectFile(QString::fromStdString(c.file_name));
    else if (!c.directory.empty()) setDirectory(QString::fromStdString(c.directory));

    // Qt's widget dialog lays itself out in a grid, to which the fields are added as new last
    // rows. Without a grid they still exist, so Exchange can read them.
    auto *grid = qobject_cast<QGridLayout *>(layout());
    auto add = [&](const char *label, QLineEdit *&edit, QLabel *&l, const std::string &text) {
        l = new QLabel(QString::fromUtf8(label), this);
        edit = new QLineEdit(QString::fromStdString(text), this);
        l->setBuddy(edit);
        if (grid) {
            int row = grid->rowCount();
            grid->addWidget(l, row, 0);
            // The edit spans the columns after the label: 2 of 3, or 3 of 4.
            grid->addWidget(edit, row, 1, 1, grid->columnCount() > 2 ? grid->columnCount() - 1 : 1);
        }
    };
    switch (model.kind) {
    case FileFieldsDialog::Arguments:
        add("&Arguments:", first_edit, first_label, model.arguments);
        first_edit->setEnabled(model.arguments_enabled != 0);
        first_label->setEnabled(model.arguments_enabled != 0);
        break;
    case FileFieldsDialog::GetFile: add("&Address:", first_edit, first_label, model.address_text); break;
    case FileFieldsDialog::PutFile:
        add("&From address:", first_edit, first_label, model.from_text);
        add("&To:", second_edit, second_label, model.to_text);
        break;
    }
}

// Reads only the edits that the kind has created: second_edit stays null except for PutFile.
void FileFieldsQtDialog::Exchange() {
    switch (model_.kind) {
    case FileFieldsDialog::Arguments: model_.arguments = first_edit->text().toStdString(); break;
    case FileFieldsDialog::GetFile: model_.address_text = first_edit->text().toStdString(); break;
    case FileFieldsDialog::PutFile:
        model_.from_text = first_edit->text().toStdString();
        model_.to_text = second_edit->text().toStdString();
        break;
    }
}

void FileFieldsQtDialog::accept() {
    // The check looks at the model, so the texts must be copied there first.
    Exchange();
    // A wrong address keeps the dialog open with the file chosen so far.
    if (model_.check && !model_.check(model_)) return;
    QFileDialog::accept();
}

bool RunFileFieldsDialog(FileFieldsDialog &model, QWidget *parent, std::function<void(unsigned topic)> help) {
    FileFieldsQtDialog d(model, parent);
    if (help) {
        auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), &d);
        f1->setContext(Qt::WindowShortcut);
        // The topic is read from the model at each press of F1, not when the shortcut is made.
        QObject::connect(f1, &QShortcut::activated, &d, [&model, help] { help(model.help_topic); });
    }
    // The path is left alone on failure, but the field texts may have changed: an OK that the
    // check refused has already copied them.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    model.path = d.selectedFiles().first().toStdString();
    return true;
}

}  // namespace zel::ruk
