// The project document's small dialogs: 121 Add Variant, 122 Build
// Variants, 133 Files Matched Multiple Partitions (modeless, one for the
// application) and 181 Unable to Add Files.
#pragma once
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

namespace zel::tav {

class CTAVApp;
class CKIVProjectDoc;

// The rows of a list box joined by ">" from the last selected to the first.
std::string SelectedNamesReversed(const gui::DialogControl &list);

class CAddVariantDlg : public gui::DialogModel {
  public:
    enum { IDD = 121, IDC_LIST = 1075, IDC_NAME = 1076, IDC_HELP = 1094 };
    CAddVariantDlg(CTAVApp &app, std::vector<std::string> variants);
    void OnInit() override;
    std::string chosen, new_name;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
    std::vector<std::string> variants_;
};

class CBuildVariantsDlg : public gui::DialogModel {
  public:
    enum { IDD = 122, IDC_LIST = 1077, IDC_FORCE = 1182, IDC_HELP = 1093 };
    CBuildVariantsDlg(CTAVApp &app, std::vector<std::string> variants);
    void OnInit() override;
    std::string chosen;
    int force = 0;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
    std::vector<std::string> variants_;
};

class CUnableToAddDlg : public gui::DialogModel {
  public:
    enum { IDD = 181, IDC_LIST = 1174 };
    explicit CUnableToAddDlg(CTAVApp &app);
    void SetFileList(std::string text) { files_ = std::move(text); }
    void OnInit() override;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
    std::string files_;
};

class CMultiMatchDlg : public gui::DialogModel {
  public:
    enum { IDD = 133, IDC_LIST = 1097, IDC_ADD = 1095, IDC_CANCEL = 1098, IDC_HELP = 1096 };
    explicit CMultiMatchDlg(CTAVApp &app);
    bool modeless() const override { return true; }
    // Adds the paths not yet listed (sorted, as the list box is).
    void AddPaths(const std::vector<std::string> &paths);
    std::vector<std::string> &rows() { return control(IDC_LIST)->items; }

  protected:
    void OnButton(int id) override;

  private:
    void EnableAdd();
    CTAVApp &app_;
};

}  // namespace zel::tav
