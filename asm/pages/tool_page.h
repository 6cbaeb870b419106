// The bases of a tool's configuration dialog: a property sheet whose pages
// edit the tool's option table through the tool's own rules. A page stores
// a control's new value at once, shows the equivalent command line and
// reads its controls back from the table when other keys changed too.
// Toolkit-free: the view draws the pages and reports what the user did.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "asm/pages/option_model.h"
#include "asm/pages/page_services.h"
#include "gui/core/dialog_model.h"
#include "gui/core/ui_services.h"

namespace zel::asmpages {

// Dot lists: "=-nokeep.=-keep." holds "=-nokeep" then "=-keep".
std::string FirstChoice(const std::string &list);
std::string SecondChoice(const std::string &list);
// The position of the value among the list's values, -1 when it is none of them.
int ChoiceIndex(const std::string &list, const std::string &value);

class CToolPropertySheet;

// Where a control sits on its page (a hint for the view): a cell of the
// page's grid, or of the grid of the group box whose id is group.
struct ControlPlace {
    int id, row, column, span, group;
};

// An up-down control bound to the edit buddy, stepping within min..max.
struct SpinControl {
    int id, buddy, min, max;
};

class CToolPropertyPage : public gui::DialogModel {
  public:
    enum { IDC_COMMAND_LINE = 3144 };
    CToolPropertyPage(int dialog_id, std::string caption, CToolPropertySheet &sheet);

    // Life cycle, run by the sheet: set-up on first showing, activation,
    // leaving (false keeps the page), reading the controls from the table.
    virtual void OnInitDialog();
    virtual void OnSetActive();
    virtual bool OnKillActive() { return true; }
    virtual void Refresh() {}

    // What the view reports; the control already holds the new text,
    // check or selection.
    void Click(int id);  // check box, radio button or push button
    void OnEditChange(int id) override {}
    virtual void OnKillFocus(int id) {}
    virtual void OnSelect(int id) {}  // a list or combo selection made
    virtual void OnChar(int code) {}
    virtual void OnSpin(int id, int delta) {}
    virtual void OnDrop(int id, int from, int to) {}

    // The tooltip of a control: its string's text after the first line end.
    std::string Tooltip(int id) const;
    const std::vector<ControlPlace> &places() const { return places_; }
    const SpinControl *spin(int id) const;
    bool initialised() const { return !first_init_; }
    bool modified() const { return modified_; }

    // Stores the value under the tool's rules; 0 refused (and said so),
    // 1 stored, 2 stored and others changed (the page is read again).
    int StoreValue(const char *caller, const std::string &key, const std::string &value);
    void RefreshCommandLine();
    int GetCheckValue(const std::string &key, const std::string &list);
    int GetRadioIndex(const std::string &key, const std::string &list);
    int GetNumberValue(const std::string &key);
    std::string GetTextValue(const std::string &key);
    int GetValueList(const std::string &key, std::vector<std::string> &list);
    void GetKeyValuePairs(const std::string &prefix, std::vector<std::string> &keys, std::vector<std::string> &values);
    void GetPrefixedValues(const std::string &prefix, std::vector<std::string> &values);
    bool IsInListBox(int id, const std::string &text) const;
    bool IsInComboBox(int id, const std::string &text) const { return IsInListBox(id, text); }
    bool CheckNewListText(const std::string &text, int list, int edit, int add, int replace, int del);
    void OnEditTextChange(const std::string &text, int add, int replace, int del);
    int DoCheckButton(const std::string &key, const std::string &list, int id, int &stored);
    int DoRadioButton(const std::string &key, const std::string &value, int first, int last, int restore, int &stored,
                      int index);

    void CheckRadioButton(int first, int last, int id);
    void Enable(int id, bool on);
    bool IsEnabled(int id) const;
    // Selection of a list or combo box: -1 for none.
    int GetCurSel(int id) const;
    void SetCurSel(int id, int index);
    // Whether the key last read is greyed.
    bool disabled() const { return disabled_ != 0; }

  protected:
    void OnCheck(int id) override { OnClicked(id); }
    void OnButton(int id) override { OnClicked(id); }
    virtual void OnClicked(int id) {}

    gui::DialogControl &Control(int id, gui::ControlKind kind, std::string text, int row, int column, int span = 1,
                                int group = 0);
    // A label without an id of its own.
    void Label(std::string text, int row, int column, int span = 1, int group = 0);
    void Spin(int id, int buddy, int min, int max, int row, int column);
    // "Equivalent Command Line" and its read-only edit.
    void CommandLine(int row, int span);
    const AssemblerOptionModel &model() const;
    gui::UiServices &ui() const;

    CToolPropertySheet &sheet_;
    uint32_t disabled_ = 0;

  private:
    friend class CToolPropertySheet;
    const char *Value(const std::string &key);
    std::vector<ControlPlace> places_;
    std::vector<SpinControl> spins_;
    uint32_t first_init_ = 1;        // cleared on the first activation
    uint32_t first_activation_ = 1;  // the first activation only clears it
    int next_label_ = 60000;
    bool modified_ = false;
};

// A page with a reorderable list of indexed keys: prefix, then the index in
// lower-case hexadecimal, '.', and the text; the value is '=' and the text.
// The list's order is the order of the indices.
class PagewithDragListBox : public CToolPropertyPage {
  public:
    PagewithDragListBox(int dialog_id, std::string caption, CToolPropertySheet &sheet);

    int DoAdd(const std::string &text, uint32_t index);
    int DoDelete(const std::string &text, uint32_t index);
    void OnAdd();
    void OnReplace();
    void OnDelete();
    void OnListSelect();
    void UpdateButtons();
    void Dropped(int from, int to);

    bool OnKillActive() override;
    void Refresh() override;
    void OnEditChange(int id) override;
    void OnSelect(int id) override;
    void OnDrop(int id, int from, int to) override;
    // Offers to keep text left in the edit field.
    virtual void CommitEdit() {}

    const std::vector<uint32_t> &item_data() const { return item_data_; }
    uint32_t next_index() const { return next_index_; }

  protected:
    void OnClicked(int id) override;

    int list_id_ = 0, add_id_ = 0, delete_id_ = 0, replace_id_ = 0, edit_id_ = 0;
    uint32_t step_ = 0x100000;
    std::string prefix_;
    uint32_t next_index_ = 0x100000;

  private:
    std::string Key(const std::string &text, uint32_t index) const;
    void Renumber();
    std::vector<uint32_t> item_data_;  // the list's indices, row by row
};

// The sheet: its pages, OK, Cancel and Help (no Apply), the table it
// edits; opens on the page that was active when a sheet last closed.
class CToolPropertySheet : public gui::DialogModel {
  public:
    enum { IDHELP = 9, HELP_CONTEXT_ID = 10 };
    enum : uint32_t { PSH_NOAPPLYNOW = 0x80, PSH_HASHELP = 0x200 };

    CToolPropertySheet(std::string title, const zelasm_page_services &services, toolenv *env, gui::UiServices &ui,
                       const AssemblerOptionModel &model);

    void AddPage(CToolPropertyPage *page);
    int GetPageCount() const { return int(pages_.size()); }
    CToolPropertyPage *GetPage(int index) const { return pages_.at(size_t(index)); }
    int GetActiveIndex() const { return active_; }
    CToolPropertyPage *GetActivePage() const { return active_ < 0 ? nullptr : pages_[size_t(active_)]; }
    // Leaves the active page (which may refuse) and shows the other one.
    bool SetActivePage(int index);
    void OnInit() override;

    const zelasm_page_services &services() const { return services_; }
    toolenv *env() const { return env_; }
    gui::UiServices &ui() const { return ui_; }
    const AssemblerOptionModel &model() const { return model_; }
    uint32_t flags() const { return flags_; }
    // The tool's string table ("" for an unknown id).
    virtual std::string LoadString(int id) const { return ""; }

    // The page the next sheet of the process opens on.
    static int last_active_page;

  protected:
    void OnButton(int id) override;

  private:
    const zelasm_page_services &services_;
    toolenv *env_;
    gui::UiServices &ui_;
    const AssemblerOptionModel &model_;
    std::vector<CToolPropertyPage *> pages_;
    int active_ = -1;
    uint32_t flags_ = PSH_NOAPPLYNOW | PSH_HASHELP;
};

}  // namespace zel::asmpages
