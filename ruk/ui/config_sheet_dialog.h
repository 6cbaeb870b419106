// The configuration sheets as Qt dialogs: one tab per page of the core's
// sheet, the controls named by their ids and kept in step with the page
// models; a page that refuses to be left keeps its tab.
#pragma once
#include <QDialog>
#include <functional>
#include <map>
#include <vector>

#include "ruk/core/config_sheet.h"

class QTabWidget;
class QPushButton;

namespace zel::ruk {

class ConfigSheetDialog : public QDialog {
  public:
    // The sheet must be open (CDebugConfig::Open) and outlive the dialog.
    ConfigSheetDialog(CDebugConfig &sheet, QWidget *parent);

    QTabWidget *tabs() const { return tabs_; }
    QWidget *page(int index) const { return pages_[size_t(index)]; }
    QPushButton *ok_button() const { return ok_; }
    QPushButton *cancel_button() const { return cancel_; }
    QPushButton *apply_button() const { return apply_; }
    // Every widget from its page model, the Apply button from the sheet.
    void Refresh();

  private:
    struct Bound {
        CPropertyPage *model;
        int id;
        QWidget *widget;
    };
    QWidget *BuildPage(CPropertyPage &page);
    void Bind(CPropertyPage &model, int id, QWidget *w);
    void AfterChange();
    void TabChanged(int index);

    CDebugConfig &sheet_;
    QTabWidget *tabs_ = nullptr;
    QPushButton *ok_ = nullptr, *cancel_ = nullptr, *apply_ = nullptr, *help_ = nullptr;
    std::vector<QWidget *> pages_;
    std::vector<Bound> bound_;
    bool refreshing_ = false;
};

// Opens the sheet and runs it modally: IDOK or IDCANCEL.
int RunConfigSheet(CDebugConfig &sheet, QWidget *parent);

}  // namespace zel::ruk
