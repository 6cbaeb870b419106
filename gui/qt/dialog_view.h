// Draws a dialog model as a Qt dialog (object name "dialog_<id>", each
// control named by its bare id) and keeps both in step.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

class QComboBox;

namespace zel::gui {

// The dialog follows the model: edits and checks write into it at once,
// buttons press it, and an ended model closes the dialog with its result.
QDialog *BuildDialog(DialogModel &model, QWidget *parent);
// Copies the model's texts, checks and enabled states into the widgets.
void RefreshDialog(QDialog *dialog, const DialogModel &model);
// Modal run: answers the model's result (Cancel when closed otherwise).
int RunDialogModal(DialogModel &model, QWidget *parent);

// A drop-down list shows the rows (rebuilt only when they changed) with the
// one of the text current, without signalling a choice.
void SetComboRows(QComboBox *combo, const std::vector<std::string> &rows, const QString &current);
// A label shows its mnemonic marks as text: "&&" stays one "&".
QString LabelText(const std::string &text);
// "&Find" becomes Qt's "&Find"; a "\t" shortcut is dropped.
QString MenuText(const std::string &text);

}  // namespace zel::gui
