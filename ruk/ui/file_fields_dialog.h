// The file dialogs with fields of their own: a non-native file dialog with
// the arguments, the address or the two addresses under its file list;
// its OK runs the model's check and stays open when that refuses.
#pragma once
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "ruk/core/main_frame.h"

namespace zel::ruk {

class FileFieldsQtDialog : public QFileDialog {
  public:
    FileFieldsQtDialog(FileFieldsDialog &model, QWidget *parent);
    void accept() override;
    QLineEdit *first_edit = nullptr, *second_edit = nullptr;
    QLabel *first_label = nullptr, *second_label = nullptr;

  private:
    void Exchange();
    FileFieldsDialog &model_;
};

// Runs the dialog: false when cancelled. F1 asks help for the model's topic.
bool RunFileFieldsDialog(FileFieldsDialog &model, QWidget *parent, std::function<void(unsigned topic)> help = {});

}  // namespace zel::ruk
