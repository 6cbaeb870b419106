// The "Change Default Formats" dialog: the seven type formats in two
// columns, a format edited in place by a double click on its row (Enter
// accepts, Escape or a click elsewhere drops the edit), drawn shortened
// with "..." where a cell is too narrow.
#pragma once
#include <QDialog>
#include <string>

#include "ruk/core/display_formats.h"

class QTreeWidget;

namespace zel::ruk {

class DefaultFormatsDialog : public QDialog {
  public:
    DefaultFormatsDialog(CDefaultFormatsDlg &model, QWidget *parent);
    QTreeWidget *list() const { return list_; }
    // The in-place editor over a row's format cell: true when accepted.
    bool EditRow(size_t row, std::string &text);

    void done(int r) override;

  private:
    void ShowRows();
    CDefaultFormatsDlg &model_;
    QTreeWidget *list_ = nullptr;
    bool ending_ = false;
};

// Runs the dialog modally: its end code.
int RunDefaultFormatsDialog(CDefaultFormatsDlg &model, QWidget *parent);

}  // namespace zel::ruk
