// The dialogs around the tools a project runs: 144 Edit Paths (the folder
// each tool is taken from, "path$" + tool) and 153 for a tool that cannot
// configure itself (its arguments, "config$" + tool).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"
#include "project/kiv_project.h"

namespace zel::tav {

class CTAVApp;
class CKIVProjectDoc;

class CEditPathsDlg : public gui::DialogModel {
  public:
    enum { IDD = 144, IDC_LIST = 1077, IDC_PATH = 1135, IDC_BROWSE = 1134, IDC_APPLY = 1147, IDC_HELP = 1148 };
    CEditPathsDlg(CTAVApp &app, CKIVProjectDoc &doc);
    void OnInit() override;
    // False (the dialog stays) when the path is refused.
    bool Apply();
    // The path a row remembers, none when its tool has no "path$" variable.
    const std::optional<std::string> &Remembered(int row) const { return remembered_[size_t(row)]; }

  protected:
    void OnSelChange(int id) override;
    void OnButton(int id) override;

  private:
    void FillToolList();
    CTAVApp &app_;
    CKIVProjectDoc &doc_;
    std::vector<std::optional<std::string>> remembered_;
};

class CToolNotFoundDlg : public gui::DialogModel {
  public:
    enum { IDD = 153, IDC_ARGS = 1146, IDC_HELP = 1179 };
    explicit CToolNotFoundDlg(CTAVApp &app);
    void OnInit() override;
    std::string tool, arguments;
    kiv_var_scope *scope = nullptr;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
};

}  // namespace zel::tav
