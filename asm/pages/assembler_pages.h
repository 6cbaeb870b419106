// zelasm's configuration dialog: the sheet "Assembler Configuration" and
// its six pages (target, call standard, options, predefinitions, listing,
// include paths), each control standing for one option table key.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "asm/pages/tool_page.h"

namespace zel::asmpages {

class CAssembler1 : public CToolPropertyPage {
  public:
    // The code-size ids run the other way from the option model's list: IDC_ZEL - IDC_QUILL is 1,
    // yet zel_code_index is 0 and quill_code_index is 1. Map these two by name, not by subtracting
    // ids. The byte-order pair does agree, since IDC_BIG - IDC_LITTLE is 1, the same as
    // big_endian_index.
    enum {
        IDD = 2130,
        IDC_LITTLE = 3005,
        IDC_BIG = 3006,
        IDC_PROCESSOR = 3009,
        IDC_ARCHITECTURE = 3178,
        IDC_FPU = 3179,
        IDC_CPU = 3180,
        IDC_QUILL = 3163,
        IDC_ZEL = 3164,
    };
    explicit CAssembler1(CToolPropertySheet &sheet);
    void OnInitDialog() override;
    void Refresh() override;
    void OnSelect(int id) override;
    bool architecture_mode() const { return architecture_mode_; }

  protected:
    void OnClicked(int id) override;

  private:
    void DoSelect(int id);
    void FillCpuCombo();
    // Zero is also the option model's index of "=-li" and of "=-32", so a new page starts on the
    // first entry of both lists.
    int m_nByteOrder = 0, m_nCodeSize = 0;
    bool architecture_mode_ = false;
    std::string m_strProcessor, m_strFpu;  // the texts last stored
    std::vector<std::string> processors_, architectures_, fpus_;
};

class CAssembler2 : public CToolPropertyPage {
  public:
    enum {
        IDD = 2132,
        IDC_ZPCS3 = 3015,
        IDC_ZPCS_NONE = 3016,
        IDC_REGNAMES_PCS = 3020,
        IDC_REGNAMES_NONE = 3021,
        IDC_SWST = 3022,
        IDC_FP = 3023,
        IDC_FPR = 3025,
        IDC_INTER = 3027,
    };
    explicit CAssembler2(CToolPropertySheet &sheet);
    void Refresh() override;

  protected:
    void OnClicked(int id) override;

  private:
    int m_nPcs = 0, m_nRegNames = 0;
    // The option model lists the "no" form first for these four keys, such as "#/noswst.#/swst.",
    // so 0 and 1 serve both as a flag and as a list index.
    int m_bSwst = 0, m_bFp = 0, m_bFpr = 0, m_bInter = 0;
};

class CAssembler3 : public CToolPropertyPage {
  public:
    enum {
        IDD = 2134,
        IDC_CHECKR = 3024,
        IDC_NOWARN = 3026,
        IDC_DEBUG = 3028,
        IDC_KEEP = 3029,
        IDC_DWARF1 = 3080,
        IDC_DWARF2 = 3081,
        IDC_WIK = 3082,
        IDC_ETC = 3161,
    };
    explicit CAssembler3(CToolPropertySheet &sheet);
    void Refresh() override;
    void OnKillFocus(int id) override;

  protected:
    void OnClicked(int id) override;

  private:
    // The warning list is "=-warn.=-nowarn.", so its index 1 turns warnings off, while index 1
    // turns the feature on in the checkr, debug and keep lists.
    int m_bCheckr = 0, m_bWarn = 0, m_bDebug = 0, m_bKeep = 0, m_nTable = 0;
};

class CAssembler4 : public CToolPropertyPage {
  public:
    // Names such as IDC_ADD and IDC_LIST recur in CAssembler6 with other numbers (IDC_ADD is 3151
    // here, 3001 there), so outside code must qualify them with the right class.
    enum {
        IDD = 2159,
        IDC_NAME = 3145,
        IDC_VALUE = 3146,
        IDC_DIRECTIVE = 3147,
        IDC_LIST = 3148,
        IDC_ADD = 3151,
        IDC_REPLACE = 3152,
        IDC_VALUE_LABEL = 3154,
        IDC_DELETE = 3155,
        IDC_TRUE = 3165,
        IDC_FALSE = 3166,
    };
    explicit CAssembler4(CToolPropertySheet &sheet);
    void OnInitDialog() override;
    void Refresh() override;
    bool OnKillActive() override;
    void OnEditChange(int id) override;
    void OnSelect(int id) override;
    // "name directive value"
    std::string PredefinitionText() const;

  protected:
    void OnClicked(int id) override;

  private:
    bool AddPredef(const char *caller);
    void OnDirective();
    void UpdateButtons();
    // Row i of the list belongs to keys_[i], so both must change together or a selected row would
    // lead to another row's key.
    std::vector<std::string> keys_;  // of the list's rows
};

class CAssembler5 : public CToolPropertyPage {
  public:
    enum {
        IDD = 2136,
        IDC_LIST_ON = 3110,
        IDC_TERSE = 3113,
        IDC_XREF = 3114,
        IDC_WIDTH = 3031,
        IDC_WIDTH_SPIN = 3032,
        IDC_LENGTH = 3033,
        IDC_LENGTH_SPIN = 3034,
        IDC_CONTINUOUS = 3035,
    };
    explicit CAssembler5(CToolPropertySheet &sheet);
    void Refresh() override;
    void OnEditChange(int id) override;
    void OnKillFocus(int id) override;
    // The id is the spin control's own, such as IDC_WIDTH_SPIN, and not that of the edit beside
    // it.
    void OnSpin(int id, int delta) override;

  protected:
    void OnClicked(int id) override;

  private:
    // Stores the edit's number; a text that is no number in 0..254 is put
    // back to the stored number when restore is set.
    void DoSpinBox(const std::string &key, int edit, int &stored, bool restore);
    int m_bList = 0, m_bTerse = 0, m_bXref = 0, m_bContinuous = 0;
    int m_nWidth = 0, m_nLength = 0;
    int previous_length_ = 0;  // put back when Continuous Page is unticked
};

class CAssembler6 : public PagewithDragListBox {
  public:
    enum {
        IDD = 2139,
        IDC_BROWSE = 3000,
        IDC_ADD = 3001,
        IDC_LIST = 3091,
        IDC_REPLACE = 3153,
        IDC_DELETE = 3156,
        IDC_EDIT = 4162,
    };
    explicit CAssembler6(CToolPropertySheet &sheet);
    void OnInitDialog() override;
    void OnChar(int code) override;
    void CommitEdit() override;

  protected:
    void OnClicked(int id) override;
};

// Exists only to be a base class, because a plain member of the sheet would be built after the
// sheet's bases.
struct OptionModelHolder {
    AssemblerOptionModel option_model;
};

// Bases are built in the order listed, so option_model is complete before CToolPropertySheet's
// constructor runs and is destroyed after it. Keep OptionModelHolder first.
class CAssembler_Sheet : private OptionModelHolder, public CToolPropertySheet {
  public:
    CAssembler_Sheet(const zelasm_page_services &services, toolenv *env, gui::UiServices &ui);
    std::string LoadString(int id) const override;

    // The pages are built in this order once both bases exist, so each gets a reference to a sheet
    // whose base part is ready; they are destroyed in reverse.
    CAssembler1 target{*this};
    CAssembler2 call_standard{*this};
    CAssembler3 options{*this};
    CAssembler4 predefines{*this};
    CAssembler5 listing{*this};
    CAssembler6 include_paths{*this};
};

}  // namespace zel::asmpages
