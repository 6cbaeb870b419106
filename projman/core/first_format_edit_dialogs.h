// First-format dialogs that nothing in TAV2 opens: tool command, project
// dependencies (with the outline list), the old project editor's file page
// and its sheet, the custom-command page, the memory-map entry, directory
// options and the project file chooser.  They keep their behaviour for the
// day a command needs them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <algorithm>

#include "gui/core/commands.h"
#include "gui/core/dialog_model.h"
#include "gui/core/tool_items.h"

namespace zel::tav {

class CTAVApp;
class CProjectDoc;

// Dialog 110: one tool command.
class CCommandEditDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 110,
        IDC_COMMAND = 1012,
        IDC_ARGUMENTS = 1013,
        IDC_DIRECTORY = 1014,
        IDC_PROMPT = 1042,
        IDC_REDIRECT = 1043,
        IDC_CLOSE = 1044,
    };
    CCommandEditDlg();
    std::string m_strArguments;
    int m_bCloseWindow = 0;
    std::string m_strCommand, m_strDirectory;
    int m_bPromptArgs = 0, m_bRedirect = 1;
    std::string m_strTitle = "Command Edit";
    void OnInit() override;

  protected:
    void OnButton(int id) override;
};

// One item of the outline list.
struct COutlineItem {
    enum : uint32_t { LEAF = 0x80000000u, ROW0 = 0x40000000u, ROW1 = 0x20000000u, ROW2 = 0x10000000u };
    uint32_t flags = 0;
    uint32_t level = 0;
    uint32_t line_mask = 0;  // bit n: the line of level n goes on below
    std::string text;
};

class COutlineItemArray {
  public:
    COutlineItem &GetAt(int i) { return items_[size_t(i)]; }
    const COutlineItem &GetAt(int i) const { return items_[size_t(i)]; }
    void InsertAt(int i, COutlineItem item) { items_.insert(items_.begin() + i, std::move(item)); }
    int Add(COutlineItem item) {
        items_.push_back(std::move(item));
        return int(items_.size()) - 1;
    }
    COutlineItem *ElementAt(int i) { return &items_[size_t(i)]; }
    int GetSize() const { return int(items_.size()); }

  private:
    std::vector<COutlineItem> items_;
};

// The list that shows a tree: every item in an array, the visible rows
// holding item indexes; an open item shows the items of the next level
// that follow it.
class COutlineListBox {
  public:
    // Takes over the dialog's list: the icon sheet (bitmap, rows, columns)
    // and whether tree lines are drawn; then rebuilds.
    void Attach(gui::DialogControl *list, int bitmap, int rows, int columns, bool lines);
    // "%lx,%u,%lu,%s": flags (the low 16 bits an index), level, line mask, text.
    int AddItemFromText(const std::string &text);
    // After the item of that text, one level deeper; false without it.
    bool InsertChild(const std::string &after, const std::string &text, uint32_t flags);
    void InsertTop(const std::string &text, uint32_t flags);
    // Refills the visible rows: the top level, and below each open item
    // its children.
    void Rebuild(bool keep_selection = true);
    void ToggleItem(int row);
    std::string GetSelectedText() const;
    uint32_t GetSelectedFlags() const;
    void MarkOpen(int item);
    void MarkClosed(int item);
    bool IsOpen(int item) const;
    // The top row that shows an opened item with as many children as fit.
    int EnsureChildrenVisible(int row, int rows_in_view) const;
    // A double click toggles the selected row.
    void OnDoubleClick();

    // How a row is drawn: indent, icon cell.
    int Indent(int item) const { return int(items.GetAt(item).level) * icon_width + 2; }
    int IconRow(int item) const;
    int IconColumn(int item) const;
    int ItemHeight(int text_height) const { return std::max(text_height, icon_height) + 2; }

    COutlineItemArray items;
    std::vector<int> open;     // indexes of open items
    std::vector<int> visible;  // item index per row
    int selected = -1;         // row
    bool tree_lines = false;
    int bitmap = 0, icon_rows = 4, icon_columns = 3;
    int icon_width = 16, icon_height = 16;
    gui::DialogControl *control = nullptr;

  private:
    void Show();
    uint32_t MaskFor(int index) const;
};

// Dialog 104, "Project Dependencies".
class CDependenciesDlg : public gui::DialogModel {
  public:
    enum { IDD = 104, IDC_LIST = 101, IDC_EDIT_FILE = 1058, IDC_DECODE = 1014 };
    CDependenciesDlg();
    COutlineListBox m_listDeps;
    std::string m_strEditFile, m_strDecodeFile;
    void OnInit() override;

  protected:
    void OnButton(int id) override;
    void OnSelChange(int id) override;
    void OnDoubleClick(int id) override;
};

// The file chooser of the old project editor, with "Add All".
class CProjectFileDlg {
  public:
    enum { IDC_ADD_ALL = 103, IDC_FILE_LIST = 1120 };
    explicit CProjectFileDlg(gui::UiServices &ui);
    gui::FileChoice choice;
    std::vector<std::string> m_arrAll;
    int m_bAddAll = 0;
    // The chosen paths; none when cancelled.
    std::vector<std::string> Run();
    // "Add All": every name the dialog lists, trimmed and lower-cased.
    void AddAll(const std::vector<std::string> &listed);

  private:
    gui::UiServices &ui_;
};

// Dialog 128: the files of a first-format project with their parameters.
class CEditProjPage : public gui::DialogModel {
  public:
    enum {
        IDD = 128,
        IDC_FILES = 1017,
        IDC_ADD = 1015,
        IDC_REMOVE = 1016,
        IDC_EDIT = 1046,
        IDC_EDIT_PARAMS = 1047,
        IDC_ALTER_NAME = 1048,
    };
    CEditProjPage(CTAVApp &app, CProjectDoc &doc);
    std::vector<std::string> m_arrParams;
    std::vector<std::string> m_strSelected;  // the files, as the list shows them
    std::vector<std::string> *m_pFiles;
    std::vector<std::string> *m_pParams;
    int m_bChanged = 0, m_bApplied = 0;
    CProjectDoc *m_pDoc;
    void OnInit() override;
    // The page's OK: into the document (see the definition).
    void OnOK();
    // Adds a file as "Add" does: relative to the project's folder and
    // lower-cased; false when the user declined a file listed already.
    bool AddFile(const std::string &path);
    void OnKeyDelete() { OnButton(IDC_REMOVE); }
    // Menu 126 of the page's commands.
    static const std::vector<gui::MenuItem> &Menu();

  protected:
    void OnButton(int id) override;
    void OnSelChange(int id) override;

  private:
    void Show();
    std::vector<int> Selected() const;
    std::string ObjectFile(size_t k, const std::string &params) const;
    CTAVApp &app_;
};

// The sheet around the file page: OK runs the page's OK.
class CEditProjSheet {
  public:
    CEditProjSheet(CTAVApp &app, CProjectDoc &doc) : page(app, doc) {}
    CEditProjPage page;
    int OnOK() {
        page.OnOK();
        return gui::IDOK;
    }
};

// Dialog 129: the pre-build, pre-link and post-link commands.
class CProjCmdEdit : public gui::DialogModel {
  public:
    enum {
        IDD = 129,
        IDC_POST_LINK = 1021,
        IDC_PRE_LINK = 1020,
        IDC_PRE_BUILD = 1051,
        IDC_REMOVE = 1038,
        IDC_ADD_PRE_BUILD = 1052,
        IDC_ADD_PRE_LINK = 1018,
        IDC_ADD_POST_LINK = 1019,
        IDC_EDIT = 1053,
    };
    CProjCmdEdit();
    gui::CToolItemArray m_arrPreBuild, m_arrPreLink, m_arrPostLink;
    int m_pFocusList = 0;  // the list id that last had the focus
    void OnInit() override;
    void FillLists();
    // The list an add or edit button or a double click names.
    std::string m_strLastNamed;

  protected:
    void OnButton(int id) override;
    bool OnFocus(int id, bool gained) override;
    void OnDoubleClick(int id) override;

  private:
    gui::CToolItemArray *ArrayOf(int list);
};

// Dialog 103, "Memory Map Entry".
class CMemoryMapEntryDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 103,
        IDC_READ = 1021,
        IDC_WRITE = 1022,
        IDC_LATCHED = 1023,
        IDC_START = 1025,
        IDC_SIZE = 1026,
        IDC_N_READ = 1027,
        IDC_N_WRITE = 1028,
        IDC_S_READ = 1029,
        IDC_S_WRITE = 1030,
        IDC_NAME = 1031,
        IDC_8BIT = 1032,
        IDC_16BIT = 1033,
        IDC_32BIT = 1034,
    };
    CMemoryMapEntryDlg(gui::UiServices &ui);
    int m_bLatched = 0;
    uint32_t m_nSize = 0;
    std::string m_strName;
    int m_nNRead = 0, m_nNWrite = 0, m_bRead = 0, m_nSRead = 0;
    uint32_t m_nStart = 0;
    int m_nSWrite = 0, m_bWrite = 0;
    int m_nWidth = 2;
    void OnInit() override;
    // Values to the controls (false) or back (true), with the access warning.
    void DoDataExchange(bool save);
    // "0x%08x" out; "%#x", else "%x" in.
    static std::string Hex(uint32_t v);
    static bool ReadHex(const std::string &text, uint32_t &v);

  protected:
    void OnButton(int id) override;
    void OnCheck(int id) override;

  private:
    void Enable();
    gui::UiServices &ui_;
};

// Dialog 123, "Directory Options".
class CDirectoryOptionsDlg : public gui::DialogModel {
  public:
    enum { IDD = 123, IDC_PROJMAN = 1013, IDC_LIBRARIES = 1014, IDC_TOOLS = 1015, IDC_TEMPLATES = 1016 };
    CDirectoryOptionsDlg();
    std::string m_strProjman, m_strLibraries, m_strTools, m_strTemplates;
    void OnInit() override;

  protected:
    void OnButton(int id) override;
};

}  // namespace zel::tav
