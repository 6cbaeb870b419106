// The project's template: 1016 the template editor (the build-step
// patterns), 174 its title and description, 139 one pattern's editor
// (modeless, inside the modal 1016), 140 confirming a pattern's deletion
// and 176 naming a new pattern.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"
#include "project/kiv_project.h"

namespace zel::tav {

class CTAVApp;
class CKIVProjectDoc;
class CTemplateEditorDlg;
class CBuildStepPatternDlg;

// What the window layer does for the modeless pattern editors.
class PatternEditorHost {
  public:
    virtual ~PatternEditorHost() = default;
    // Makes the editor's window when it has none, brings it up and shows it.
    virtual void Show(CBuildStepPatternDlg &) = 0;
    virtual void Hide(CBuildStepPatternDlg &) = 0;
    // The window goes; the model goes after it.
    virtual void Destroy(CBuildStepPatternDlg &) = 0;
    // A dialog's controls changed outside its own handlers.
    virtual void Refresh(gui::DialogModel &) {}
};

// Dialog 174, "Edit Template Details".
class CTemplateDetailsDlg : public gui::DialogModel {
  public:
    enum { IDD = 174, IDC_TITLE = 1158, IDC_DESCRIPTION = 1050, IDC_HELP = 1157 };
    explicit CTemplateDetailsDlg(CTAVApp &app);
    void OnInit() override;
    std::string title, description;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
};

// Dialog 140, "Confirm Delete".
class CConfirmDeleteDlg : public gui::DialogModel {
  public:
    enum { IDD = 140, IDC_NAME = 1129 };
    CConfirmDeleteDlg(CTAVApp &app, std::string name);
    void OnInit() override;
    std::string name;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
};

// Dialog 176, "Create a New Build Step Pattern".
class CNewPatternDlg : public gui::DialogModel {
  public:
    enum { IDD = 176, IDC_NAME = 1169 };
    CNewPatternDlg(CTAVApp &app, const CTemplateEditorDlg &owner);
    std::string name;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
    const CTemplateEditorDlg &owner_;
};

// A row of a pattern editor's input or output list.
struct CPatternComponentItem {
    kiv_entry *part = nullptr;
    std::string partition, pattern;
};

// Dialog 139, "Edit Build Step Pattern": one pattern's parts through an
// open pattern edit of the engine.
class CBuildStepPatternDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 139,
        IDC_NAME = 1109,
        IDC_IN_LIST = 1162,
        IDC_IN_PARTITION = 1050,
        IDC_IN_PATTERN = 1106,
        IDC_IN_ADD = 1163,
        IDC_IN_DELETE = 1159,
        IDC_IN_REPLACE = 1164,
        IDC_OUT_LIST = 1077,
        IDC_OUT_PARTITION = 1161,
        IDC_OUT_PATTERN = 1108,
        IDC_OUT_ADD = 1165,
        IDC_OUT_DELETE = 1160,
        IDC_OUT_REPLACE = 1166,
        IDC_COMMANDS = 1105,
        IDC_APPLY = 1124,
        IDC_HELP = 1103,
    };
    CBuildStepPatternDlg(CTAVApp &app, CKIVProjectDoc &doc, CTemplateEditorDlg &owner, std::string name);
    ~CBuildStepPatternDlg() override;
    bool modeless() const override { return true; }
    // Fills the window from a pattern edit: when it is made, and when it
    // is shown again after a hide.
    void Initialise();
    bool Apply();
    void Cancel();
    // The window is up (Show) or hidden.
    bool shown = false;
    int pending = 0, command_lines_changed = 0, refused_line = 0;
    std::string pattern_name;
    kiv_pattern_edit *edit_ = nullptr;
    std::vector<CPatternComponentItem> inputs, outputs;

  protected:
    void OnEditChange(int id) override;
    void OnSelChange(int id) override;
    void OnButton(int id) override;

  private:
    struct Group {
        unsigned kind;
        int list, partition, pattern, add, remove, replace;
        std::vector<CPatternComponentItem> *items;
    };
    Group group(bool input);
    void FillList(const Group &g);
    void FillCommands();
    void SetButtons(const Group &g);
    void AddPart(const Group &g);
    void ReplacePart(const Group &g);
    void DeletePart(const Group &g);
    bool WriteCommandLines();
    void ClearLists();
    CTAVApp &app_;
    CKIVProjectDoc &doc_;
    CTemplateEditorDlg &owner_;
};

// Dialog 1016, "Project Template Editor".
class CTemplateEditorDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 1016,
        IDC_LIST = 1077,
        IDC_TREE = 1102,
        IDC_EDIT = 1101,
        IDC_NEW = 1126,
        IDC_DELETE = 1128,
        IDC_DETAILS = 1156,
        IDC_OPTIONS = 1130,
        IDC_HELP = 1104,
    };
    CTemplateEditorDlg(CTAVApp &app, CKIVProjectDoc &doc, PatternEditorHost *host);
    ~CTemplateEditorDlg() override;
    void OnInit() override;
    PatternEditorHost *host;
    // The rows' open editors, by row.
    std::vector<std::unique_ptr<CBuildStepPatternDlg>> editors;
    // The row of a name (without regard to case), or -1.
    int FindRow(const std::string &name) const;
    // A row renamed by its editor's Apply; the editor stays with it.
    void RenameRow(const std::string &from, const std::string &to);
    void SetButtons();
    void Refresh(gui::DialogModel &d) {
        if (host) host->Refresh(d);
    }

  protected:
    void OnSelChange(int id) override;
    void OnDoubleClick(int id) override;
    void OnButton(int id) override;

  private:
    int InsertRow(const std::string &name, std::unique_ptr<CBuildStepPatternDlg> editor);
    void RemoveRow(int row);
    void OpenEditor(int row);
    void OnNew();
    void OnDelete();
    void OnDetails();
    bool Close();
    void DestroyEditor(int row);
    CTAVApp &app_;
    CKIVProjectDoc &doc_;
};

}  // namespace zel::tav
