/*
 * Models the dialogs that edit a first-format project and related settings: tool commands, a
 * dependency tree, the project's files with their parameters, custom commands, memory-map entries
 * and folders. The plain ones share a pattern: the caller fills the members, OnInit copies them
 * into the controls, and OK copies them back before the base class gets the button.
 * COutlineListBox keeps its tree as a flat list, parents ahead of children, and Rebuild derives
 * the visible rows from it. CEditProjPage works on copies of a CProjectDoc's lists and writes them
 * back in OnOK.
 */
#include "projman/core/first_format_edit_dialogs.h"

#include <cstdio>
#include <filesystem>

#include "gui/core/helpers.h"
#include "gui/core/small_dialogs.h"
#include "projman/core/app.h"
#include "projman/core/first_format_dialogs.h"
#include "projman/core/first_format_doc.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

using namespace gui;

// --- 110: tool command -----------------------------------------------------------

CCommandEditDlg::CCommandEditDlg() : DialogModel(IDD, "Command Edit") {
    add(0, ControlKind::Label, "&Command:");
    add(IDC_COMMAND, ControlKind::Edit, "");
    add(0, ControlKind::Label, "&Arguments:");
    add(IDC_ARGUMENTS, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Initial &Directory:");
    add(IDC_DIRECTORY, ControlKind::Edit, "");
    add(IDC_PROMPT, ControlKind::Check, "&Prompt for arguments");
    add(IDC_REDIRECT, ControlKind::Check, "&Redirect output");
    add(IDC_CLOSE, ControlKind::Check, "C&lose window on exit");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_COMMAND;
}

void CCommandEditDlg::OnInit() {
    set_caption(m_strTitle);
    set_text(IDC_COMMAND, m_strCommand);
    set_text(IDC_ARGUMENTS, m_strArguments);
    set_text(IDC_DIRECTORY, m_strDirectory);
    control(IDC_PROMPT)->check = m_bPromptArgs;
    control(IDC_REDIRECT)->check = m_bRedirect;
    control(IDC_CLOSE)->check = m_bCloseWindow;
}

// The members change on OK only, and before the base class handles the button, so after Cancel the
// caller still has the values it put in.
void CCommandEditDlg::OnButton(int id) {
    if (id == IDOK) {
        m_strCommand = text(IDC_COMMAND);
        m_strArguments = text(IDC_ARGUMENTS);
        m_strDirectory = text(IDC_DIRECTORY);
        m_bPromptArgs = check(IDC_PROMPT);
        m_bRedirect = check(IDC_REDIRECT);
        m_bCloseWindow = check(IDC_CLOSE);
    }
    DialogModel::OnButton(id);
}

// --- the outline list ------------------------------------------------------------

void COutlineListBox::Attach(DialogControl *list, int bitmap_id, int rows, int columns, bool lines) {
    control = list;
    bitmap = bitmap_id;
    icon_rows = rows;
    icon_columns = columns;
    tree_lines = lines;
    // A newly attached control starts without a selection. Items may be added before this point,
    // because Show does nothing while there is no control; this call then brings them into the
    // list.
    Rebuild(false);
}

// Parses flags (hexadecimal), level and line mask (decimal), then free text. "10,1,2,main.c" gives
// flags 0x10, level 1, mask 2 and the text "main.c". Returns the new item's index, or -1 with the
// tree unchanged when the numbers do not fit.
int COutlineListBox::AddItemFromText(const std::string &text) {
    unsigned long flags = 0, mask = 0;
    unsigned level = 0;
    int used = 0;
    // sscanf does not count %n in its result, so it returns 3 even when the comma after the mask
    // is missing; used then stays 0, hence the second test. Otherwise used is the offset of the
    // text, which may itself contain commas and blanks.
    if (std::sscanf(text.c_str(), "%lx,%u,%lu,%n", &flags, &level, &mask, &used) < 3 || used == 0) return -1;
    COutlineItem item{uint32_t(flags), level, uint32_t(mask), text.substr(size_t(used))};
    int index = items.Add(std::move(item));
    Rebuild();
    return index;
}

// Bit n of the result stands for the line of level n. With levels 0, 1, 2, 1 and a mask of 2 on
// item 1, item 2 inherits that bit and meets the level-1 item before another of level 2, so its
// mask is 2 as well. The item must already be in the list, and the one before it must have its
// mask.
uint32_t COutlineListBox::MaskFor(int index) const {
    // The lines of the levels above go on where the item before had them,
    // and its own level's line goes on when an item of that level follows.
    const COutlineItem &it = items.GetAt(index);
    uint32_t mask = index > 0 ? items.GetAt(index - 1).line_mask & ((1u << it.level) - 1) : 0;
    for (int j = index + 1; j < items.GetSize(); ++j) {
        if (items.GetAt(j).level < it.level) break;
        if (items.GetAt(j).level == it.level) {
            mask |= 1u << it.level;
            break;
        }
    }
    return mask;
}

// The new item goes directly below the first item whose text equals after, one level deeper and
// ahead of any children already there. The parent is not opened, so the child shows only if the
// parent and everything above it are open. Returns false, with nothing changed, when no item
// matches.
bool COutlineListBox::InsertChild(const std::string &after, const std::string &text, uint32_t flags) {
    for (int i = 0; i < items.GetSize(); ++i) {
        if (items.GetAt(i).text != after) continue;
        items.InsertAt(i + 1, COutlineItem{flags, items.GetAt(i).level + 1, 0, text});
        // open holds item indexes, so those behind the insertion point move up by one while the
        // parent at i keeps its own. With i = 2, an open item 3 becomes item 4.
        for (int &o : open)
            if (o > i) ++o;
        // MaskFor reads the item's level and neighbours from the list, so the item is inserted
        // with mask 0 first and gets its real mask here.
        items.GetAt(i + 1).line_mask = MaskFor(i + 1);
        Rebuild();
        return true;
    }
    return false;
}

void COutlineListBox::InsertTop(const std::string &text, uint32_t flags) {
    items.InsertAt(0, COutlineItem{flags, 0, 0, text});
    for (int &o : open) ++o;
    items.GetAt(0).line_mask = MaskFor(0);
    Rebuild();
}

// Recomputes visible, which maps each shown row to its item index, and refills the control. Change
// items or open first and call this afterwards; row numbers taken before the call may no longer
// hold.
void COutlineListBox::Rebuild(bool keep_selection) {
    // The selection is carried over as an item index, because row numbers change when items open
    // or close. It must be read before visible is cleared. An item that is now hidden leaves
    // nothing selected.
    int selected_item = keep_selection && selected >= 0 && size_t(selected) < visible.size() ? visible[size_t(selected)] : -1;
    visible.clear();
    // An item shows when every item above it on the way to the top is open.
    std::vector<int> path;
    for (int i = 0; i < items.GetSize(); ++i) {
        uint32_t level = items.GetAt(i).level;
        // path holds the indexes of the item's ancestors, one per level; cutting it to the item's
        // level drops earlier siblings and their children. For levels 0, 1, 2, 0 with item 0 open
        // and item 1 closed, the paths are {}, {0}, {0, 1} and {}, so items 0, 1 and 3 are shown.
        path.resize(std::min<size_t>(path.size(), level));
        bool shown = path.size() == level && std::all_of(path.begin(), path.end(), [this](int p) { return IsOpen(p); });
        if (shown) visible.push_back(i);
        // An item that skips a level, such as level 2 right after level 0, has an incomplete path:
        // it is not shown and does not become a parent.
        if (path.size() == level) path.push_back(i);
    }
    selected = -1;
    for (size_t r = 0; r < visible.size(); ++r)
        if (visible[r] == selected_item) selected = int(r);
    Show();
}

// Renders each row as text: four blanks per level, then "- " for an open item, "+ " for a closed
// one or two blanks for a leaf. The control's rows match visible one to one, which lets a control
// row index it directly.
void COutlineListBox::Show() {
    if (!control) return;
    control->items.clear();
    for (int i : visible) {
        const COutlineItem &it = items.GetAt(i);
        std::string mark = it.flags & COutlineItem::LEAF ? "  " : IsOpen(i) ? "- " : "+ ";
        control->items.push_back(std::string(size_t(it.level) * 4, ' ') + mark + it.text);
    }
    control->selected.assign(visible.size(), 0);
    if (selected >= 0) control->selected[size_t(selected)] = 1;
}

void COutlineListBox::MarkOpen(int item) {
    if (!IsOpen(item)) open.push_back(item);
}
void COutlineListBox::MarkClosed(int item) { open.erase(std::remove(open.begin(), open.end(), item), open.end()); }
bool COutlineListBox::IsOpen(int item) const { return std::find(open.begin(), open.end(), item) != open.end(); }

// Leaves and rows out of range, such as -1 for no selection, are ignored.
void COutlineListBox::ToggleItem(int row) {
    if (row < 0 || size_t(row) >= visible.size()) return;
    int item = visible[size_t(row)];
    if (items.GetAt(item).flags & COutlineItem::LEAF) return;
    if (IsOpen(item)) {
        MarkClosed(item);
        // Closing hides the deeper items; they open closed next time.
        for (int j = item + 1; j < items.GetSize() && items.GetAt(j).level > items.GetAt(item).level; ++j) MarkClosed(j);
    } else {
        MarkOpen(item);
    }
    // visible still has the old mapping here, so Rebuild can translate this row into its item and
    // select it again.
    selected = row;
    Rebuild();
}

std::string COutlineListBox::GetSelectedText() const {
    return selected >= 0 && size_t(selected) < visible.size() ? items.GetAt(visible[size_t(selected)]).text : "";
}

// 0 means no selection but also an item without flags; the text tells the two apart, unless it is
// empty.
uint32_t COutlineListBox::GetSelectedFlags() const {
    return selected >= 0 && size_t(selected) < visible.size() ? items.GetAt(visible[size_t(selected)]).flags : 0;
}

// Works out which row should be at the top of the view and moves nothing itself. With the item in
// row 2 and its last descendant in row 4, a view of four rows gives min(2, 1) = 1, so all fit; a
// view of two rows gives min(2, 3) = 2, which keeps the item itself in view. A row out of range
// gives 0.
int COutlineListBox::EnsureChildrenVisible(int row, int rows_in_view) const {
    if (row < 0 || size_t(row) >= visible.size()) return 0;
    uint32_t level = items.GetAt(visible[size_t(row)]).level;
    int last = row;
    while (size_t(last + 1) < visible.size() && items.GetAt(visible[size_t(last + 1)]).level > level) ++last;
    // The children end in view, the item itself stays at the top at most.
    return std::max(0, std::min(row, last - rows_in_view + 1));
}

void COutlineListBox::OnDoubleClick() { ToggleItem(selected); }

// The flags are tested in order, so ROW0 wins over ROW1 and ROW1 over ROW2; row 3 is for items
// with none of them. A new row here also needs the count passed to Attach to grow.
int COutlineListBox::IconRow(int item) const {
    uint32_t f = items.GetAt(item).flags;
    if (f & COutlineItem::ROW0) return 0;
    if (f & COutlineItem::ROW1) return 1;
    if (f & COutlineItem::ROW2) return 2;
    return 3;
}

int COutlineListBox::IconColumn(int item) const {
    if (items.GetAt(item).flags & COutlineItem::LEAF) return 2;
    return IsOpen(item) ? 1 : 0;
}

// --- 104: dependencies -------------------------------------------------------------

CDependenciesDlg::CDependenciesDlg() : DialogModel(IDD, "Project Dependencies") {
    add(IDC_LIST, ControlKind::List, "").single = true;
    add(IDC_EDIT_FILE, ControlKind::Button, "Edit File..");
    add(IDC_DECODE, ControlKind::Button, "DecTEV...");
    add(IDOK, ControlKind::DefaultButton, "&Close");
}

void CDependenciesDlg::OnInit() { m_listDeps.Attach(control(IDC_LIST), 999, 4, 3, true); }

// The outline keeps its own selected row, and GetSelectedText and GetSelectedFlags read that copy,
// so it has to follow the control.
void CDependenciesDlg::OnSelChange(int id) {
    if (id == IDC_LIST) m_listDeps.selected = selected_row(IDC_LIST);
}

void CDependenciesDlg::OnDoubleClick(int id) {
    if (id != IDC_LIST) return;
    m_listDeps.selected = selected_row(IDC_LIST);
    m_listDeps.OnDoubleClick();
}

// Both file buttons end the dialog with IDOK and leave the name in a member, from which the caller
// can see what was asked for. If the selected item does not qualify, the dialog stays open.
void CDependenciesDlg::OnButton(int id) {
    const std::string text = m_listDeps.GetSelectedText();
    const uint32_t flags = m_listDeps.GetSelectedFlags();
    if (id == IDC_EDIT_FILE) {
        m_strEditFile.clear();
        // This compares the whole flag word instead of testing a bit, so a leaf with any further
        // flag is not accepted. Without a selection the flags are 0 and the test fails.
        if (flags == COutlineItem::LEAF && !text.empty()) {
            m_strEditFile = text;
            end(IDOK);
        }
        return;
    }
    if (id == IDC_DECODE) {
        m_strEditFile.clear();
        if ((flags == COutlineItem::ROW1 || flags == (COutlineItem::ROW1 | COutlineItem::LEAF)) && !text.empty()) {
            m_strDecodeFile = text;
            end(IDOK);
        }
        return;
    }
    DialogModel::OnButton(id);
}

// --- the project file chooser ----------------------------------------------------------

CProjectFileDlg::CProjectFileDlg(UiServices &ui) : ui_(ui) {
    choice.open = true;
    choice.caption = "Project File Dialog";
    choice.file_name = "*.*";
}

// Cancelling gives an empty list, even if AddAll ran before. Otherwise the list from AddAll, if
// there is one, takes precedence over the names in the chooser's answer.
std::vector<std::string> CProjectFileDlg::Run() {
    std::vector<std::string> out;
    auto answer = ui_.ChooseFile(choice);
    if (!answer) return out;
    if (m_bAddAll) return m_arrAll;
    for (const std::string &p : SplitNames(*answer)) out.push_back(p);
    return out;
}

void CProjectFileDlg::AddAll(const std::vector<std::string> &listed) {
    m_arrAll.clear();
    for (const std::string &n : listed) {
        std::string t = TrimSpaces(n);
        if (!t.empty()) m_arrAll.push_back(LowerCase(t));
    }
    m_bAddAll = 1;
}

// --- 128: the old project editor's file page ---------------------------------------------

CEditProjPage::CEditProjPage(CTAVApp &app, CProjectDoc &doc)
    : DialogModel(IDD, "Project Files"), m_pFiles(&doc.m_FileList), m_pParams(&doc.m_FileOptions), m_pDoc(&doc),
      app_(app) {
    add(IDC_FILES, ControlKind::List, "");
    add(IDC_ADD, ControlKind::Button, "&Add..");
    add(IDC_REMOVE, ControlKind::Button, "&Remove");
    add(IDC_EDIT, ControlKind::Button, "&Edit..");
    add(IDC_EDIT_PARAMS, ControlKind::Button, "Edit &Params..");
    add(IDC_ALTER_NAME, ControlKind::Button, "Alter &Name..");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
}

const std::vector<MenuItem> &CEditProjPage::Menu() {
    static const std::vector<MenuItem> menu = {{0,
                                                "&File",
                                                {{IDC_ADD, "Add..\tALT+A"},
                                                 {IDC_REMOVE, "&Remove\tALT+R"},
                                                 {IDC_EDIT, "Edit..\tALT+E"},
                                                 {IDC_EDIT_PARAMS, "&Edit Params..\tALT+P"},
                                                 {IDOK, "&Accept Changes\tALT+O"},
                                                 {IDCANCEL, "&Close\tALT+C"}}}};
    return menu;
}

void CEditProjPage::OnInit() {
    // Editing runs on copies, so Cancel leaves the document's lists as they are. File names,
    // parameters and the control's selection flags are parallel: entry k of each belongs to the
    // same file, and code that adds or removes a row must change all three. The resize below fills
    // missing parameters with "" and drops surplus ones.
    m_strSelected = *m_pFiles;
    m_arrParams = *m_pParams;
    m_arrParams.resize(m_strSelected.size());
    control(IDC_FILES)->selected.assign(m_strSelected.size(), 0);
    Show();
}

// Selection flags are kept by position, so code that removes or inserts rows must adjust them
// before calling this.
void CEditProjPage::Show() {
    DialogControl *list = control(IDC_FILES);
    list->items = m_strSelected;
    list->selected.resize(m_strSelected.size(), 0);
    bool any = !Selected().empty();
    for (int id : {IDC_ALTER_NAME, IDC_REMOVE, IDC_EDIT, IDC_EDIT_PARAMS}) control(id)->enabled = any;
}

std::vector<int> CEditProjPage::Selected() const {
    std::vector<int> rows;
    const DialogControl *list = control(IDC_FILES);
    for (size_t i = 0; i < list->selected.size() && i < m_strSelected.size(); ++i)
        if (list->selected[i]) rows.push_back(int(i));
    return rows;
}

void CEditProjPage::OnSelChange(int id) {
    if (id == IDC_FILES) Show();
}

// Appends a file with empty parameters to the three parallel lists. A path inside the project
// folder is stored relative to it, in lower case: with the folder "/p/", "/p/Src/A.c" becomes
// "src/a.c". Returns false only when the user declines a duplicate, and then nothing was added.
bool CEditProjPage::AddFile(const std::string &path) {
    std::string dir = m_pDoc->GetProjectDirectory();
    std::string name = path;
    if (!dir.empty() && name.rfind(dir, 0) == 0) name = name.substr(dir.size());
    name = LowerCase(name);
    // Bit 0x4 of the option word admits duplicates without asking. Two entries with one name get
    // the same object file from ObjectFile unless a -o parameter separates them, hence the
    // question.
    if (std::find(m_strSelected.begin(), m_strSelected.end(), name) != m_strSelected.end() &&
        !(app_.option_word & 0x4)) {
        if (app_.ui.MessageBox("The file is already present in the project, in order for this to be meaningful, "
                               "set its individual file paramaters to specify a non-default object target (i.e. -o "
                               "blah.o).\n\nDo you wish to continue?",
                               name, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    m_strSelected.push_back(name);
    m_arrParams.emplace_back();
    control(IDC_FILES)->selected.push_back(0);
    Show();
    return true;
}

// The object file is the name after "-o " in the parameters, else the source's bare name with
// ".O", both in the project folder. "-g -o  out.o -c" gives "out.o", as extra blanks are skipped
// and the name ends at the next blank or the end of the text; "src/a.c" without -o gives "a.O".
std::string CEditProjPage::ObjectFile(size_t k, const std::string &params) const {
    std::string dir = m_pDoc->GetProjectDirectory();
    size_t o = params.find("-o ");
    if (o != std::string::npos) {
        size_t start = params.find_first_not_of(' ', o + 3);
        if (start != std::string::npos) return dir + params.substr(start, params.find(' ', start) - start);
    }
    std::string name = std::filesystem::path(m_pDoc->HostPath(m_strSelected[k])).stem().string();
    return dir + name + ".O";
}

void CEditProjPage::OnButton(int id) {
    UiServices &ui = app_.ui;
    std::vector<int> rows = Selected();
    switch (id) {
    case IDC_ADD: {
        CProjectFileDlg dlg(ui);
        dlg.choice.multiple = true;
        dlg.choice.directory = m_pDoc->GetProjectDirectory();
        for (CDocTemplate *t : app_.listed)
            if (t && !t->strings.filterName.empty() && !t->strings.filterExt.empty())
                dlg.choice.filters.push_back({t->strings.filterName, "*" + t->strings.filterExt});
        dlg.choice.filters.push_back({"All Files (*.*)", "*.*"});
        for (const std::string &p : dlg.Run()) AddFile(p);
        break;
    }
    case IDC_REMOVE:
        // Works from the last row to the first, so that an erase does not shift the rows still to
        // come: of rows 1 and 3, row 3 goes first and row 1 stays where it is.
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            m_strSelected.erase(m_strSelected.begin() + *r);
            m_arrParams.erase(m_arrParams.begin() + *r);
        }
        control(IDC_FILES)->selected.assign(m_strSelected.size(), 0);
        break;
    case IDC_EDIT_PARAMS:
        for (int r : rows) {
            CMultiLineInputDlg dlg;
            dlg.m_strTitle = "Tool Parameters";
            dlg.m_strPrompt = "Tool parameters for file " + UpperCase(m_strSelected[size_t(r)]) + " :";
            dlg.m_strText = m_arrParams[size_t(r)];
            if (ui.RunDialog(dlg) == IDOK) m_arrParams[size_t(r)] = dlg.m_strText;
        }
        break;
    case IDC_ALTER_NAME:
        for (int r : rows) {
            std::string name = m_strSelected[size_t(r)];
            // Asks until a name is accepted or the user cancels. A rejected text stays in name and
            // is offered again. The lists are not touched before a name passes, so cancelling
            // needs no undo.
            for (;;) {
                if (CLabelledInputDlg::AskText(ui, name, "Alter Name:", "Alter Name") != IDOK) break;
                name = LowerCase(name);
                size_t blank = name.find(' ');
                if (name.empty() || (blank != std::string::npos && name.back() != ' ')) {
                    ui.MessageBox("'" + name + "' is not a valid filename.", "Invalid Filename",
                                  MB_OK | MB_ICONEXCLAMATION);
                    continue;
                }
                std::string old = m_strSelected[size_t(r)];
                std::string params = m_arrParams[size_t(r)];
                // The old entry leaves all three lists before AddFile looks for duplicates;
                // otherwise confirming an unchanged name would be reported as a duplicate of
                // itself.
                m_strSelected.erase(m_strSelected.begin() + r);
                m_arrParams.erase(m_arrParams.begin() + r);
                control(IDC_FILES)->selected.erase(control(IDC_FILES)->selected.begin() + r);
                // AddFile appends at the end, so the entry is then moved back to its row. Renaming
                // b to d in a, b, c with r = 1 goes through a, c and a, c, d to a, d, c. Since
                // each entry returns to its own row, the remaining numbers in rows stay valid.
                if (AddFile(m_pDoc->GetProjectDirectory() + name)) {
                    // The new name takes the old one's place.
                    std::rotate(m_strSelected.begin() + r, m_strSelected.end() - 1, m_strSelected.end());
                    // AddFile also appended empty parameters and a selection flag for the new
                    // entry. Both are dropped: the old parameters return at r, and the flag is set
                    // again below for either outcome.
                    m_arrParams.pop_back();
                    m_arrParams.insert(m_arrParams.begin() + r, params);
                    control(IDC_FILES)->selected.pop_back();
                } else {
                    m_strSelected.insert(m_strSelected.begin() + r, old);
                    m_arrParams.insert(m_arrParams.begin() + r, params);
                }
                control(IDC_FILES)->selected.insert(control(IDC_FILES)->selected.begin() + r, 1);
                // This acts on the document at once, whereas the edited lists reach it only
                // through OnOK.
                m_pDoc->DeleteDependencies();
                break;
            }
        }
        break;
    case IDC_EDIT:
        break;  // no effect
    case IDOK:
        OnOK();
        end(IDOK);
        return;
    default:
        DialogModel::OnButton(id);
        return;
    }
    Show();
}

// Writes the working copies into the document and marks it modified, whether or not anything
// changed. The comparison with the document's lists and the copy of the old parameters must come
// before the assignments, which overwrite both.
void CEditProjPage::OnOK() {
    if (m_strSelected != *m_pFiles || m_arrParams.size() != m_pParams->size()) m_pDoc->DeleteDependencies();
    std::vector<std::string> old_params = *m_pParams;
    *m_pFiles = m_strSelected;
    for (size_t k = 0; k < m_arrParams.size(); ++k) {
        // Parameters are compared by position. A file beyond the old list counts as having had
        // none, so adding one without parameters removes no object file.
        std::string before = k < old_params.size() ? old_params[k] : "";
        if (m_arrParams[k] == before) continue;
        // A file built with other parameters is built again.
        std::remove(ObjectFile(k, m_arrParams[k]).c_str());
        // With "-o " in the old or the new text, the object's name itself may have changed, so the
        // dependencies go too. Other parameter changes only remove the object file.
        if (m_arrParams[k].find("-o ") != std::string::npos || before.find("-o ") != std::string::npos)
            m_pDoc->DeleteDependencies();
    }
    *m_pParams = m_arrParams;
    m_pDoc->modified = true;
    m_bApplied = 1;
}

// --- 129: custom commands ------------------------------------------------------------

CProjCmdEdit::CProjCmdEdit() : DialogModel(IDD, "Custom Commands") {
    add(0, ControlKind::Label, "Pre-build commands:");
    add(IDC_PRE_BUILD, ControlKind::List, "").single = true;
    add(IDC_ADD_PRE_BUILD, ControlKind::Button, "Add Pre-build...");
    add(0, ControlKind::Label, "Pre-link commands:");
    add(IDC_PRE_LINK, ControlKind::List, "").single = true;
    add(IDC_ADD_PRE_LINK, ControlKind::Button, "Add Pre-link...");
    add(0, ControlKind::Label, "Post-link commands:");
    add(IDC_POST_LINK, ControlKind::List, "").single = true;
    add(IDC_ADD_POST_LINK, ControlKind::Button, "Add Post-link...");
    add(IDC_EDIT, ControlKind::Button, "&Edit...");
    add(IDC_REMOVE, ControlKind::Button, "&Remove");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
}

// Gives nullptr for any id other than the three lists; OnFocus and the Remove button use that to
// recognise a list.
CToolItemArray *CProjCmdEdit::ArrayOf(int list) {
    switch (list) {
    case IDC_PRE_BUILD: return &m_arrPreBuild;
    case IDC_PRE_LINK: return &m_arrPreLink;
    case IDC_POST_LINK: return &m_arrPostLink;
    }
    return nullptr;
}

void CProjCmdEdit::OnInit() { FillLists(); }

void CProjCmdEdit::FillLists() {
    for (int list : {IDC_PRE_BUILD, IDC_PRE_LINK, IDC_POST_LINK}) {
        DialogControl *c = control(list);
        CToolItemArray *a = ArrayOf(list);
        c->items.clear();
        for (int i = 0; i < a->GetSize(); ++i) c->items.push_back(a->GetAt(i)->Command);
        c->selected.assign(c->items.size(), 0);
    }
}

// Pressing a button such as Remove takes the focus from the list, so the list that last had it is
// remembered here. Other controls gaining the focus do not change it.
bool CProjCmdEdit::OnFocus(int id, bool gained) {
    if (gained && ArrayOf(id)) m_pFocusList = id;
    return false;
}

void CProjCmdEdit::OnDoubleClick(int id) {
    if (id == IDC_PRE_BUILD) m_strLastNamed = "Pre-build Command";
    else if (id == IDC_PRE_LINK) m_strLastNamed = "Pre-link Command";
    else if (id == IDC_POST_LINK) m_strLastNamed = "Post-link Command";
}

void CProjCmdEdit::OnButton(int id) {
    switch (id) {
    case IDC_REMOVE:
        if (CToolItemArray *a = ArrayOf(m_pFocusList)) {
            int row = selected_row(m_pFocusList);
            // A row outside the array removes nothing. FillLists then rebuilds all three lists and
            // clears their selections, so none is left on a row that now shows another command.
            if (row >= 0 && row < a->GetSize()) a->RemoveAt(row);
            FillLists();
        }
        return;
    case IDC_ADD_PRE_BUILD: m_strLastNamed = "Pre-build Command"; return;
    case IDC_ADD_PRE_LINK: m_strLastNamed = "Pre-link Command"; return;
    case IDC_ADD_POST_LINK: m_strLastNamed = "Post-link Command"; return;
    case IDC_EDIT: OnDoubleClick(m_pFocusList); return;
    }
    DialogModel::OnButton(id);
}

// --- 103: memory-map entry ---------------------------------------------------------------

CMemoryMapEntryDlg::CMemoryMapEntryDlg(UiServices &ui) : DialogModel(IDD, "Memory Map Entry"), ui_(ui) {
    add(0, ControlKind::Label, "&Name:");
    add(IDC_NAME, ControlKind::Edit, "").max_length = 20;
    add(0, ControlKind::Label, "&Start:");
    add(IDC_START, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Si&ze:");
    add(IDC_SIZE, ControlKind::Edit, "");
    add(0, ControlKind::Group, "Width");
    add(IDC_8BIT, ControlKind::Radio, "8 Bit").group = 1;
    add(IDC_16BIT, ControlKind::Radio, "16 Bit").group = 1;
    add(IDC_32BIT, ControlKind::Radio, "32 Bit").group = 1;
    add(IDC_READ, ControlKind::Check, "Read");
    add(IDC_WRITE, ControlKind::Check, "Write");
    add(IDC_LATCHED, ControlKind::Check, "Latched");
    add(0, ControlKind::Label, "Access Speed (ns)");
    add(0, ControlKind::Label, "Non-sequential (N-Cycle) read / write:");
    add(IDC_N_READ, ControlKind::Edit, "");
    add(IDC_N_WRITE, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Sequential (S-Cycle) read / write:");
    add(IDC_S_READ, ControlKind::Edit, "");
    add(IDC_S_WRITE, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
}

std::string CMemoryMapEntryDlg::Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// Returns false and leaves v alone when the text does not start with a hexadecimal number, so a
// member passed in keeps its earlier value. "8000" and "0x8000" both give 32768.
bool CMemoryMapEntryDlg::ReadHex(const std::string &text, uint32_t &v) {
    unsigned int x = 0;
    // "%x" takes the text with or without its "0x".
    if (std::sscanf(text.c_str(), "%x", &x) != 1) return false;
    v = x;
    return true;
}

// Copies controls to members when save is true, members to controls otherwise. Text that is no
// number in the four speed fields is stored as 0, while unreadable start and size fields keep the
// members' values.
void CMemoryMapEntryDlg::DoDataExchange(bool save) {
    auto number = [this](int id) { return std::atoi(text(id).c_str()); };
    if (save) {
        m_strName = text(IDC_NAME);
        ReadHex(text(IDC_START), m_nStart);
        ReadHex(text(IDC_SIZE), m_nSize);
        m_nWidth = check(IDC_8BIT) ? 0 : check(IDC_16BIT) ? 1 : 2;
        m_bRead = check(IDC_READ);
        m_bWrite = check(IDC_WRITE);
        // Only 32-bit entries (width 2) can be latched; for the narrower widths 0 is stored
        // whatever the check box says.
        m_bLatched = m_nWidth == 2 ? check(IDC_LATCHED) : 0;
        m_nNRead = number(IDC_N_READ);
        m_nNWrite = number(IDC_N_WRITE);
        m_nSRead = number(IDC_S_READ);
        m_nSWrite = number(IDC_S_WRITE);
    } else {
        set_text(IDC_NAME, m_strName);
        set_text(IDC_START, Hex(m_nStart));
        set_text(IDC_SIZE, Hex(m_nSize));
        // Relies on the ids of the three width buttons being consecutive in the order 8, 16, 32
        // bit, matching the widths 0, 1 and 2.
        for (int w = 0; w < 3; ++w) control(IDC_8BIT + w)->check = m_nWidth == w;
        control(IDC_READ)->check = m_bRead;
        control(IDC_WRITE)->check = m_bWrite;
        control(IDC_LATCHED)->check = m_bLatched;
        set_text(IDC_N_READ, std::to_string(m_nNRead));
        set_text(IDC_N_WRITE, std::to_string(m_nNWrite));
        set_text(IDC_S_READ, std::to_string(m_nSRead));
        set_text(IDC_S_WRITE, std::to_string(m_nSWrite));
    }
    // Checked on loading as well as on saving. It is a notice only: OnButton still passes OK on to
    // the base class.
    if (!m_bRead && !m_bWrite)
        ui_.MessageBox("Warning: The memory map entry has neither Read nor Write access enabled.", "Memory Map Error",
                       MB_OK | MB_ICONEXCLAMATION);
}

// The order matters: Enable reads the check boxes, so they must be filled first.
void CMemoryMapEntryDlg::OnInit() {
    DoDataExchange(false);
    Enable();
}

void CMemoryMapEntryDlg::Enable() {
    bool read = check(IDC_READ), write = check(IDC_WRITE), wide = check(IDC_32BIT);
    control(IDC_N_READ)->enabled = control(IDC_S_READ)->enabled = read;
    control(IDC_N_WRITE)->enabled = control(IDC_S_WRITE)->enabled = write;
    control(IDC_LATCHED)->enabled = wide;
    // Clearing the box keeps the display in step with what saving would store. Going back to 32
    // bit enables it again but does not restore the check.
    if (!wide) control(IDC_LATCHED)->check = 0;
}

void CMemoryMapEntryDlg::OnCheck(int) { Enable(); }

void CMemoryMapEntryDlg::OnButton(int id) {
    if (id == IDOK) DoDataExchange(true);
    DialogModel::OnButton(id);
}

// --- 123: directory options ---------------------------------------------------------------

CDirectoryOptionsDlg::CDirectoryOptionsDlg() : DialogModel(IDD, "Directory Options") {
    add(0, ControlKind::Label, "Project Manager");
    add(IDC_PROJMAN, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "Libraries");
    add(IDC_LIBRARIES, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Tools");
    add(IDC_TOOLS, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Templates");
    add(IDC_TEMPLATES, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
}

void CDirectoryOptionsDlg::OnInit() {
    set_text(IDC_PROJMAN, m_strProjman);
    set_text(IDC_LIBRARIES, m_strLibraries);
    set_text(IDC_TOOLS, m_strTools);
    set_text(IDC_TEMPLATES, m_strTemplates);
}

void CDirectoryOptionsDlg::OnButton(int id) {
    if (id == IDOK) {
        // Trims the text and makes it end in a slash: " /opt/tools " becomes "/opt/tools/", and
        // "/opt/tools/" stays as it is.
        auto folder = [this](int c) {
            std::string d = TrimSpaces(text(c));
            if (d.empty() || d.back() != '/') d += '/';
            return d;
        };
        m_strProjman = folder(IDC_PROJMAN);
        m_strLibraries = folder(IDC_LIBRARIES);
        m_strTools = folder(IDC_TOOLS);
        m_strTemplates = folder(IDC_TEMPLATES);
    }
    DialogModel::OnButton(id);
}

}  // namespace zel::tav
