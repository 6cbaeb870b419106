// The Regular Expression Search dialog over its model: the expression's
// field, the special characters listed beside it, OK and Cancel; F1 asks
// for the dialog's help topic.
#pragma once
#include <QDialog>
#include <QLineEdit>

#include "ruk/core/window_search.h"

namespace zel::ruk {

class SearchQtDialog : public QDialog {
  public:
    SearchQtDialog(CSearchDlg &model, QWidget *parent);
    void accept() override;
    QLineEdit *expression = nullptr;

  private:
    CSearchDlg &model_;
};

// Runs the dialog modally: the model's result (IDCANCEL when closed).
int RunSearchDialog(CSearchDlg &model, QWidget *parent);

}  // namespace zel::ruk
