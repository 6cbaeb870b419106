// The option dialogs of a first-format project (105 Assembler, 106
// Compiler with its sub-dialogs 116 Warnings, 117 Errors and 118 Features,
// 107 Linker, 108 Project), the list choice (101) and the multi-line input
// (124).  The caller sets the members, runs the dialog and reads the
// members back after OK.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

namespace zel::tav {

// A set of bits shown as one check box per bit.
class CFlagSetDlg : public gui::DialogModel {
  public:
    struct Box {
        int id;
        uint32_t bit;
        const char *text;
    };
    // The boxes' values, in the order of the box table.
    std::vector<int> m_boxes;
    const std::vector<Box> &boxes() const { return boxes_; }
    int BoxValue(int id) const;
    void SetBox(int id, int value);
    // Each box from its bit of the set.
    void SetFromBits(uint32_t set);
    // 1 for the first bit's box, then every further bit whose box is set.
    uint32_t Bits() const;
    void OnInit() override;

  protected:
    CFlagSetDlg(int id, std::string caption, std::vector<Box> boxes, std::vector<int> initial);
    void OnButton(int id) override;
    std::vector<Box> boxes_;
};

class CCompilerErrorsDlg : public CFlagSetDlg {
  public:
    enum { IDD = 117 };
    CCompilerErrorsDlg();
};

class CCompilerWarningsDlg : public CFlagSetDlg {
  public:
    enum { IDD = 116, IDC_DISABLE_ALL = 1043 };
    CCompilerWarningsDlg();
    void OnInit() override;
    void OnDisableAllWarnings();

  protected:
    void OnCheck(int id) override;
};

class CCompilerFeaturesDlg : public CFlagSetDlg {
  public:
    enum { IDD = 118 };
    CCompilerFeaturesDlg();
};

class CAssemblerOptionsDlg : public gui::DialogModel {
  public:
    enum { IDD = 105, IDC_NOCACHE = 1013, IDC_NOESC = 1026, IDC_NOWARN = 1027, IDC_OTHER = 1031 };
    CAssemblerOptionsDlg();
    int m_bNoCache = 0, m_bNoEscapes = 0, m_bNoWarnings = 0;
    std::string m_strOther;
    void OnInit() override;

  protected:
    void OnButton(int id) override;
};

class CCompilerOptionsDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 106,
        IDC_OTHER = 1031,
        IDC_STRICT = 1036,
        IDC_OPT_DEFAULT = 1038,
        IDC_OPT_SPACE = 1024,
        IDC_OPT_TIME = 1023,
        IDC_ANSI = 1002,
        IDC_PCC = 1037,
        IDC_WARNINGS = 1028,
        IDC_FEATURES = 1029,
        IDC_ERRORS = 1030,
    };
    // The sub-dialogs run through ui.
    explicit CCompilerOptionsDlg(gui::UiServices *ui = nullptr);
    std::string m_strOther;
    int m_bStrict = 0;
    int m_nOptimisation = 0;  // 0 default, 1 space, 2 time
    int m_nSource = -1;       // 0 ANSI, 1 PCC, -1 no button
    uint32_t m_nWarningFlags = 0, m_nErrorFlags = 0, m_nFeatureFlags = 0;
    void OnInit() override;
    void OnErrors();
    void OnWarnings();
    void OnFeatures();

  protected:
    void OnButton(int id) override;

  private:
    void RunFlags(CFlagSetDlg &dlg, uint32_t &set);
    gui::UiServices *ui_;
};

class CLinkerOptionsDlg : public gui::DialogModel {
  public:
    enum { IDD = 107, IDC_PRIMARY = 1031, IDC_SECONDARY = 1032, IDC_SECONDARY_LABEL = 1054 };
    CLinkerOptionsDlg();
    std::string m_strPrimary, m_strSecondary;
    int m_bDualLink = 0;
    void OnInit() override;

  protected:
    void OnButton(int id) override;
};

class CProjectOptionsDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 108,
        IDC_TOOLS_ZELCC = 1031,
        IDC_TOOLS_ZELCPP = 1060,
        IDC_TOOLS_QCC = 1061,
        IDC_TYPE = 1019,
        IDC_GENERIC = 1059,
        IDC_EXT_MULTIPLIER = 1058,
        IDC_HALF_WORD = 1057,
        IDC_COMMAND_LINE = 1065,
        IDC_COMMAND_LINE_LABEL = 1066,
        IDC_BIG = 1027,
        IDC_LITTLE = 1028,
        IDC_RELEASE = 1056,
        IDC_DEBUG = 1055,
        IDC_FULL_SCAN = 1013,
        IDC_TARGET_NAME = 1063,
        IDC_TARGET_NAME_LABEL = 1064,
        IDC_DUAL_LINK = 1014,
        IDC_OBJECTS_IN_SOURCE = 1015,
        IDC_EXTERNAL_DEPS = 1016,
    };
    // installed_tools: bit 0 the C++ tools, bit 1 the 16-bit tools; ui
    // tells of a text too long.
    explicit CProjectOptionsDlg(int installed_tools = 0, gui::UiServices *ui = nullptr);
    int m_nTools = 0;
    std::string m_strType;
    int m_nProcessor = 0;
    std::string m_strCommandLine;  // at most 80 characters
    int m_nEndian = -1;            // 0 big, 1 little
    int m_nBuild = -1;             // 0 release, 1 debug
    int m_bFullDependencyScan = 1;
    std::string m_strTargetName;  // at most 255 characters
    int m_bDualLink = 0, m_bObjectsInSourceDirs = 0, m_bExternalDependencies = 0;
    int installed_tools;

    void OnInit() override;
    virtual void EnableAvailableTools();
    void UpdateTypeControls();

  protected:
    void OnCheck(int id) override;
    void OnSelChange(int id) override;
    void OnButton(int id) override;

  private:
    gui::UiServices *ui_ = nullptr;
};

// The project types in the order the list shows them.
extern const char *const kFirstFormatProjectTypes[5];

class CListChoiceDlg : public gui::DialogModel {
  public:
    enum { IDD = 101, IDC_LIST = 1004, IDC_CHOOSE = 1005 };
    explicit CListChoiceDlg(const std::vector<std::string> *list);
    std::string m_strSelected;
    void OnInit() override;

  protected:
    void OnButton(int id) override;
    void OnDoubleClick(int id) override;

  private:
    const std::vector<std::string> *list_;
};

class CMultiLineInputDlg : public gui::DialogModel {
  public:
    enum { IDD = 124, IDC_TEXT = 167, IDC_PROMPT = 168 };
    CMultiLineInputDlg();
    std::string m_strTitle, m_strPrompt, m_strText;
    void OnInit() override;
    // The second form: an int edited as its decimal text; a text that is no
    // number, or Cancel, leaves it.
    static int AskNumber(gui::UiServices &ui, int &value, const std::string &title, const std::string &prompt);

  protected:
    void OnButton(int id) override;
};

}  // namespace zel::tav
