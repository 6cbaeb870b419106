// The project document's small dialogs: 121 Add Variant, 122 Build
// Variants, 133 Files Matched Multiple Partitions (modeless, one for the
// application), 145 the variables of one scope, 180 the confirmation of an
// action on a multiple selection and 181 Unable to Add Files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "project/kiv_project.h"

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

// Dialog 145: the variables of the project, a variant, a partition or a
// file.  Each row keeps its variable's value beside it.
class CProjectVariablesDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 145,
        IDC_NAME = 1050,
        IDC_LIST = 1077,
        IDC_VALUE = 1139,
        IDC_DELETE = 1145,
        IDC_HELP = 1137,
        IDC_APPLY = 1138
    };
    explicit CProjectVariablesDlg(CTAVApp &app);
    // Level 2 variant, 3 partition, 4 file (none: the tree's), else the
    // project.
    void Setup(const std::string &caption, int level, kiv_entry *file, CKIVProjectDoc *doc);
    void OnInit() override;
    // The value a row keeps.
    const std::string &RowValue(int row) const { return values_[size_t(row)]; }
    kiv_var_scope *scope() const { return scope_; }
    uint32_t variants() const { return variants_; }

  protected:
    void OnEditChange(int id) override;
    void OnSelChange(int id) override;
    void OnButton(int id) override;

  private:
    void Apply();
    void Delete();
    void SelectRow(int row);
    void EnableDelete();
    // Puts a row at its sorted place, or gives the row of that name
    // (letter case ignored) the new value.
    void SetRow(const std::string &name, const std::string &value);
    void RemoveRow(int row);
    CTAVApp &app_;
    std::string caption_;
    int level_ = 1;
    kiv_entry *file_ = nullptr;
    CKIVProjectDoc *doc_ = nullptr;
    kiv_var_scope *scope_ = nullptr;
    uint32_t variants_ = 0xFFFFFFFFu;
    std::vector<std::string> values_;
};

// The order of a sorted check list: the rows' bytes.
int CompareCheckListRows(const std::string &a, const std::string &b);

// Dialog 180: which of the selected items an action applies to.
class CMultiSelConfirmDlg : public gui::DialogModel {
  public:
    enum { IDD = 180, IDC_PROMPT = 1173, IDC_TOGGLE = 1175, IDC_HELP = 1192, IDC_LIST = 1077 };
    explicit CMultiSelConfirmDlg(CTAVApp &app);
    void OnInit() override;
    std::vector<std::string> names;  // filled by the caller
    std::vector<int> results;        // on OK: 1 for each checked name
    std::string prompt = "Do this to the selected items";

  protected:
    void OnSelChange(int id) override;
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
    std::vector<size_t> name_of_row_;
};

}  // namespace zel::tav
