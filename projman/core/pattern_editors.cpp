/*
 * Edits the project's build-step patterns through a modal list of names, where a row may own a
 * modeless editor, with small modal dialogs for naming, deleting and the project's title and
 * description. The list's rows and the editors vector run in step, so one row number finds both.
 * An editor works on an open engine edit: its buttons change parts there, and only Apply commits
 * them, renaming the row through the owner when needed. Initialise opens and reads the edit, and
 * must run again once an edit has ended, because the input and output rows hold pointers to its
 * parts.
 */
#include "projman/core/pattern_editors.h"

#include <algorithm>

#include "projman/core/app.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";
// Shown both when a new pattern is named and when Apply is asked to take over a name that another
// row holds.
const char *const kUniqueName = "To create a new Build Step Pattern you must enter a unique Build Step Pattern name.";

// Pattern names that differ only in case count as one name, so "Link" and "LINK" find the same
// row.
bool same_name(const std::string &a, const std::string &b) { return CompareNoCase(a, b) == 0; }

// The tab separates the two columns. The string is for display; handlers take partition and
// pattern from the item with the same row number.
std::string row_text(const CPatternComponentItem &i) { return i.partition + "\t" + i.pattern; }

// The lines of a multi-line box: CR LF, LF or CR ends a line; an empty box
// is one empty line.
std::vector<std::string> lines_of(const std::string &text) {
    // Starting with one empty line means that each line end opens the next line, even at the end
    // of the text: "a\r\n\r\nb\n" gives "a", "", "b" and "".
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair so that the pair ends one line, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

}  // namespace

// --- 174 ---------------------------------------------------------------------------

CTemplateDetailsDlg::CTemplateDetailsDlg(CTAVApp &app) : DialogModel(IDD, "Edit Template Details"), app_(app) {
    add(0, ControlKind::Label, "&Title:");
    add(IDC_TITLE, ControlKind::Edit, "").max_length = 32;
    add(0, ControlKind::Label, "&Description:");
    add(IDC_DESCRIPTION, ControlKind::Edit, "").multi_line = true;
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "&Help");
}

// The caller sets title and description before it runs the dialog, as OnDetails does with the
// project's values.
void CTemplateDetailsDlg::OnInit() {
    set_text(IDC_TITLE, title);
    set_text(IDC_DESCRIPTION, description);
    focus_ = IDC_TITLE;
}

void CTemplateDetailsDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP:
    case ID_HELP: app_.HelpContext(5); return;
    case IDOK:
        // Both boxes must hold text.
        if (text(IDC_TITLE).empty() || text(IDC_DESCRIPTION).empty()) return;
        // The members change only on an accepted OK, so after Cancel they still hold what the
        // caller put in.
        title = text(IDC_TITLE);
        description = text(IDC_DESCRIPTION);
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

// --- 140 ---------------------------------------------------------------------------

CConfirmDeleteDlg::CConfirmDeleteDlg(CTAVApp &app, std::string n)
    : DialogModel(IDD, "Confirm Delete"), name(std::move(n)), app_(app) {
    add(0, ControlKind::Label, "Are you sure you want to delete this Build Step Pattern?");
    add(IDC_NAME, ControlKind::Edit, "").read_only = true;
    add(IDYES, ControlKind::DefaultButton, "&Yes");
    add(IDNO, ControlKind::Button, "&No");
}

void CConfirmDeleteDlg::OnInit() { set_text(IDC_NAME, name); }

void CConfirmDeleteDlg::OnButton(int id) {
    switch (id) {
    case ID_HELP: app_.HelpContext(16); return;
    case IDYES:
    case IDNO: end(id); return;
    // Cancelling counts as No. OnDelete goes ahead on IDYES alone.
    case IDCANCEL: end(IDNO); return;
    }
    DialogModel::OnButton(id);
}

// --- 176 ---------------------------------------------------------------------------

CNewPatternDlg::CNewPatternDlg(CTAVApp &app, const CTemplateEditorDlg &owner)
    : DialogModel(IDD, "Create a New Build Step Pattern"), app_(app), owner_(owner) {
    add(0, ControlKind::Label, "Build Step Pattern &Name:");
    add(IDC_NAME, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_NAME;
}

void CNewPatternDlg::OnButton(int id) {
    switch (id) {
    case ID_HELP: app_.HelpContext(17); return;
    case IDOK: {
        std::string n = text(IDC_NAME);
        // FindRow ignores case, so "compile" is refused while a row "Compile" exists. The dialog
        // stays open after the message for another try.
        if (n.empty() || owner_.FindRow(n) >= 0) {
            app_.ui.MessageBox(kUniqueName, kAppName, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // OnNew reads this after the dialog has ended with IDOK; no row is added here.
        name = n;
        end(IDOK);
        return;
    }
    }
    DialogModel::OnButton(id);
}

// --- 139 ---------------------------------------------------------------------------

CBuildStepPatternDlg::CBuildStepPatternDlg(CTAVApp &app, CKIVProjectDoc &doc, CTemplateEditorDlg &owner,
                                           std::string name)
    : DialogModel(IDD, "Edit Build Step Pattern"), pattern_name(std::move(name)), app_(app), doc_(doc), owner_(owner) {
    // Only the controls are laid out here. The engine edit is opened and the boxes are filled by
    // Initialise, which OpenEditor calls right after construction.
    add(0, ControlKind::Label, "Build Step Pattern &Name:");
    add(IDC_NAME, ControlKind::Edit, "");
    // Each group holds its list, its two boxes and their buttons.
    add(0, ControlKind::Group, "&Inputs").span = 8;
    add(IDC_IN_LIST, ControlKind::List, "").single = true;
    add(0, ControlKind::Label, "Partition:");
    add(IDC_IN_PARTITION, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Pattern:");
    add(IDC_IN_PATTERN, ControlKind::Edit, "");
    add(IDC_IN_ADD, ControlKind::Button, "Add");
    add(IDC_IN_DELETE, ControlKind::Button, "Delete");
    add(IDC_IN_REPLACE, ControlKind::Button, "Replace");
    // The span of 8 counts the controls that follow in the group: one list, two labels, two boxes
    // and three buttons. It has to change when a control is added to or taken from the group.
    add(0, ControlKind::Group, "&Outputs").span = 8;
    add(IDC_OUT_LIST, ControlKind::List, "").single = true;
    add(0, ControlKind::Label, "Partition:");
    add(IDC_OUT_PARTITION, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Pattern:");
    add(IDC_OUT_PATTERN, ControlKind::Edit, "");
    add(IDC_OUT_ADD, ControlKind::Button, "Add");
    add(IDC_OUT_DELETE, ControlKind::Button, "Delete");
    add(IDC_OUT_REPLACE, ControlKind::Button, "Replace");
    add(0, ControlKind::Label, "&Command Lines:");
    add(IDC_COMMANDS, ControlKind::Edit, "").multi_line = true;
    add(IDC_APPLY, ControlKind::DefaultButton, "&Apply");
    add(IDOK, ControlKind::Button, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "&Help");
}

CBuildStepPatternDlg::~CBuildStepPatternDlg() {
    // An edit still open is dropped; the project keeps what was applied.
    if (edit_) kiv_pattern_end_edit(edit_, nullptr, 0);
}

// Gathers the part kind, control ids and rows of one side, so that the same add, replace and
// delete code serves inputs and outputs. The result is a temporary, but items points at the
// dialog's own vector, so changes made through it last.
CBuildStepPatternDlg::Group CBuildStepPatternDlg::group(bool input) {
    if (input)
        return {KIV_INPUT_PART, IDC_IN_LIST,   IDC_IN_PARTITION, IDC_IN_PATTERN,
                IDC_IN_ADD,     IDC_IN_DELETE, IDC_IN_REPLACE,   &inputs};
    return {KIV_OUTPUT_PART, IDC_OUT_LIST,   IDC_OUT_PARTITION, IDC_OUT_PATTERN,
            IDC_OUT_ADD,     IDC_OUT_DELETE, IDC_OUT_REPLACE,   &outputs};
}

// The items hold pointers to parts of the current edit, so they go together with the visible rows
// whenever that edit ends or is read again.
void CBuildStepPatternDlg::ClearLists() {
    for (bool input : {true, false}) {
        Group g = group(input);
        g.items->clear();
        control(g.list)->items.clear();
        control(g.list)->selected.clear();
    }
}

// Rebuilds the visible rows so that row n shows item n. The selection is cleared on the way, and a
// caller that wants a row selected must set it afterwards.
void CBuildStepPatternDlg::FillList(const Group &g) {
    DialogControl &list = *control(g.list);
    list.items.clear();
    for (const CPatternComponentItem &i : *g.items) list.items.push_back(row_text(i));
    list.selected.assign(list.items.size(), 0);
}

void CBuildStepPatternDlg::FillCommands() {
    std::string text;
    kiv_iter it;
    // A flag is used because the text may still be empty after the first command: an empty command
    // followed by "b" must give "\r\nb", which lines_of turns back into the same two lines.
    bool first = true;
    for (kiv_entry *c = kiv_part_first(edit_, KIV_COMMAND_PART, &it); c; c = kiv_next(&it)) {
        if (!first) text += "\r\n";
        first = false;
        text += kiv_value(c) ? kiv_value(c) : "";
    }
    set_text(IDC_COMMANDS, text);
}

// Resets every box, button and flag before it reads the edit, so nothing typed earlier survives.
// With no edit to read, it leaves the dialog empty with its part buttons off.
void CBuildStepPatternDlg::Initialise() {
    ClearLists();
    set_text(IDC_NAME, pattern_name);
    for (int id : {IDC_IN_PARTITION, IDC_IN_PATTERN, IDC_OUT_PARTITION, IDC_OUT_PATTERN, IDC_COMMANDS})
        set_text(id, "");
    for (int id : {IDC_IN_ADD, IDC_IN_DELETE, IDC_IN_REPLACE, IDC_OUT_ADD, IDC_OUT_DELETE, IDC_OUT_REPLACE})
        control(id)->enabled = false;
    pending = command_lines_changed = refused_line = 0;
    // An edit that is already open is kept. This happens when an editor hidden by OK is opened
    // again, since Apply has begun a new edit by then; after Cancel edit_ is null and a new one is
    // begun here.
    if (!edit_ && doc_.project)
        edit_ = kiv_pattern_begin_edit(doc_.project, kiv_pattern(doc_.project, pattern_name.c_str()));
    if (!edit_) return;
    for (bool input : {true, false}) {
        Group g = group(input);
        kiv_iter it;
        for (kiv_entry *p = kiv_part_first(edit_, g.kind, &it); p; p = kiv_next(&it))
            g.items->push_back({p, kiv_name(p) ? kiv_name(p) : "", kiv_value(p) ? kiv_value(p) : ""});
        FillList(g);
    }
    FillCommands();
}

// Add needs text in at least one of the two boxes; Replace needs that and a selected row. Delete
// is left as it is, since it depends on the row alone and is switched where rows change.
void CBuildStepPatternDlg::SetButtons(const Group &g) {
    bool typed = !text(g.partition).empty() || !text(g.pattern).empty();
    bool row = selected_row(g.list) >= 0;
    control(g.add)->enabled = typed;
    control(g.replace)->enabled = typed && row;
}

void CBuildStepPatternDlg::OnEditChange(int id) {
    if (id == IDC_COMMANDS) {
        // Command lines are not written to the edit while typing. The flag tells Apply to do it,
        // and spares it the work when the box was not touched.
        command_lines_changed = 1;
        return;
    }
    // Set for the name box and for the partition and pattern boxes. Close refuses to shut an
    // editor while this is set.
    pending = 1;
    for (bool input : {true, false}) {
        Group g = group(input);
        if (id == g.partition || id == g.pattern) SetButtons(g);
    }
}

void CBuildStepPatternDlg::OnSelChange(int id) {
    for (bool input : {true, false}) {
        Group g = group(input);
        if (id != g.list) continue;
        int row = selected_row(id);
        // With no row selected the boxes and buttons keep their state.
        if (row < 0 || size_t(row) >= g.items->size()) return;
        const CPatternComponentItem &i = (*g.items)[size_t(row)];
        set_text(g.partition, i.partition);
        set_text(g.pattern, i.pattern);
        // A selected row can be deleted or replaced at once, even before its text is altered.
        control(g.remove)->enabled = control(g.replace)->enabled = true;
    }
}

void CBuildStepPatternDlg::AddPart(const Group &g) {
    std::string partition = text(g.partition), pattern = text(g.pattern);
    // The new part comes first in the edit; its row goes last.
    kiv_entry *part = edit_ ? kiv_part_add(edit_, g.kind, nullptr) : nullptr;
    // The engine is asked first and the row is added only when it accepts, so each row stands for
    // a real part of the edit.
    if (!part || kiv_part_set(edit_, part, partition.c_str(), pattern.c_str()) != KIV_OK) {
        app_.ui.MessageBox("Error - Unable to Add Build Step Pattern Component", kAppName, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    g.items->push_back({part, partition, pattern});
    FillList(g);
    // FillList has just cleared the selection. The new item was pushed last, so back() is its flag
    // and the list cannot be empty here.
    control(g.list)->selected.back() = 1;
    control(g.remove)->enabled = true;
    pending = 0;
}

void CBuildStepPatternDlg::ReplacePart(const Group &g) {
    int row = selected_row(g.list);
    if (row < 0 || size_t(row) >= g.items->size()) return;
    CPatternComponentItem &i = (*g.items)[size_t(row)];
    std::string partition = text(g.partition), pattern = text(g.pattern);
    // The part is changed in place through the pointer kept in its item, so it is the same part
    // before and after, and the row keeps its position.
    if (kiv_part_set(edit_, i.part, partition.c_str(), pattern.c_str()) != KIV_OK) {
        app_.ui.MessageBox("Error - Unable to Replace Build Step Pattern Component", kAppName,
                           MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Updated only after the engine has accepted the values; on a refusal the row still shows what
    // the part holds.
    i.partition = partition;
    i.pattern = pattern;
    FillList(g);
    control(g.list)->selected[size_t(row)] = 1;
    pending = 0;
}

void CBuildStepPatternDlg::DeletePart(const Group &g) {
    int row = selected_row(g.list);
    if (row < 0 || size_t(row) >= g.items->size()) return;
    // Null for both name and value asks the engine to remove the part. The item must be dropped
    // afterwards, as its pointer no longer stands for a part.
    if (kiv_part_set(edit_, (*g.items)[size_t(row)].part, nullptr, nullptr) != KIV_OK) {
        app_.ui.MessageBox("Error - Unable to Delete Build Step Pattern Component", kAppName,
                           MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    g.items->erase(g.items->begin() + row);
    FillList(g);
    set_text(g.partition, "");
    set_text(g.pattern, "");
    control(g.remove)->enabled = control(g.replace)->enabled = false;
    // Moves on to the first remaining row. Setting the flag alone would leave the boxes blank, so
    // OnSelChange is called to fill them and to turn Delete back on.
    if (!g.items->empty()) {
        control(g.list)->selected[0] = 1;
        OnSelChange(g.list);
    }
    SetButtons(g);
    pending = 0;
}

bool CBuildStepPatternDlg::WriteCommandLines() {
    std::vector<kiv_entry *> parts;
    kiv_iter it;
    // The parts are collected before anything is written, so the walk is over by the time new ones
    // are added.
    for (kiv_entry *c = kiv_part_first(edit_, KIV_COMMAND_PART, &it); c; c = kiv_next(&it)) parts.push_back(c);
    std::vector<std::string> lines = lines_of(text(IDC_COMMANDS));
    kiv_entry *previous = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Passing the previous part places a new one after it, which keeps the commands in the
        // order of the lines.
        kiv_entry *part = i < parts.size() ? parts[i] : kiv_part_add(edit_, KIV_COMMAND_PART, previous);
        // A part keeps its mark ("-": its failure is ignored).
        std::string mark = i < parts.size() && kiv_name(part) ? kiv_name(part) : "";
        if (!part || kiv_part_set(edit_, part, mark.c_str(), lines[i].c_str()) != KIV_OK) {
            app_.ui.MessageBox("Error - Unable to Accept Command Line " + lines[i], kAppName,
                               MB_OK | MB_ICONEXCLAMATION);
            refused_line = 1;
            return false;
        }
        previous = part;
    }
    for (size_t i = lines.size(); i < parts.size(); ++i) {
        std::string mark = kiv_name(parts[i]) ? kiv_name(parts[i]) : "";
        kiv_part_set(edit_, parts[i], mark.c_str(), "");
    }
    return true;
}

// Commits in a fixed order: command lines, name checks, row rename, end of the edit. Each check
// that fails returns false with the edit still open, and OK then leaves the editor on screen.
bool CBuildStepPatternDlg::Apply() {
    if (!edit_) return false;
    std::string name = text(IDC_NAME);
    if (command_lines_changed) {
        refused_line = 0;
        if (!WriteCommandLines()) {
            // Shows what the edit now holds, including the lines accepted before the refused one.
            FillCommands();
            return false;
        }
        command_lines_changed = 0;
    }
    if (name.empty()) {
        app_.ui.MessageBox("You must give this Build Step Pattern a name before applying changes", kAppName,
                           MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (name != pattern_name) {
        // Taking another pattern's name would delete that pattern.
        int other = owner_.FindRow(name);
        // With rows "Compile" and "Link", an editor of "Compile" may take "compile", because that
        // finds its own row, but not "LINK", which finds the other one.
        if (other >= 0 && other != owner_.FindRow(pattern_name)) {
            app_.ui.MessageBox(kUniqueName, kAppName, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        // Must come before pattern_name changes, since the owner finds the row by the old name.
        owner_.RenameRow(pattern_name, name);
        pattern_name = name;
    }
    kiv_pattern_end_edit(edit_, pattern_name.c_str(), 1);
    // Cleared before Initialise runs, which would otherwise take the ended edit for an open one.
    edit_ = nullptr;
    doc_.UpdateAllViews(0);
    // A fresh edit; the rows now stand for its parts.
    Initialise();
    return true;
}

// Drops the rows before ending the edit they point into. It may be called more than once, as an
// edit that is already gone is skipped.
void CBuildStepPatternDlg::Cancel() {
    ClearLists();
    if (edit_) kiv_pattern_end_edit(edit_, nullptr, 0);
    edit_ = nullptr;
    pending = 0;
}

void CBuildStepPatternDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP:
    case ID_HELP: app_.HelpContext(13); return;
    case IDC_IN_ADD: AddPart(group(true)); return;
    case IDC_IN_REPLACE: ReplacePart(group(true)); return;
    case IDC_IN_DELETE: DeletePart(group(true)); return;
    case IDC_OUT_ADD: AddPart(group(false)); return;
    case IDC_OUT_REPLACE: ReplacePart(group(false)); return;
    case IDC_OUT_DELETE: DeletePart(group(false)); return;
    case IDC_APPLY: Apply(); return;
    case IDOK:
        // A successful OK only hides the editor. The model stays in the owner's row, and shown =
        // false makes OpenEditor initialise it before it appears again.
        if (Apply()) {
            shown = false;
            if (owner_.host) owner_.host->Hide(*this);
        }
        return;
    case IDCANCEL:
        Cancel();
        shown = false;
        if (owner_.host) owner_.host->Hide(*this);
        return;
    }
}

// --- 1016 --------------------------------------------------------------------------

CTemplateEditorDlg::CTemplateEditorDlg(CTAVApp &app, CKIVProjectDoc &doc, PatternEditorHost *h)
    : DialogModel(IDD, "Project Template Editor"), host(h), app_(app), doc_(doc) {
    add(0, ControlKind::Label, "Build Step &Patterns:");
    add(IDC_LIST, ControlKind::List, "").single = true;
    add(IDC_EDIT, ControlKind::Button, "&Edit...");
    add(IDC_NEW, ControlKind::Button, "&New...");
    add(IDC_DELETE, ControlKind::Button, "&Delete");
    add(IDC_DETAILS, ControlKind::Button, "Edit De&tails...");
    // Kept hidden; its button handler does nothing.
    add(IDC_OPTIONS, ControlKind::Button, "&Options...").visible = false;
    add(IDOK, ControlKind::DefaultButton, "Close");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "&Help");
}

// Goes through DestroyEditor so that the host can remove each window while its model still exists.
CTemplateEditorDlg::~CTemplateEditorDlg() {
    for (size_t r = 0; r < editors.size(); ++r)
        if (editors[r]) DestroyEditor(int(r));
}

void CTemplateEditorDlg::OnInit() {
    // Empties the list from the last row backwards, so the remaining row numbers stay valid, and
    // then reads the patterns again from the project.
    while (!editors.empty()) {
        DestroyEditor(int(editors.size()) - 1);
        RemoveRow(int(editors.size()) - 1);
    }
    kiv_iter it;
    if (doc_.project)
        for (kiv_entry *p = kiv_first(doc_.project, KIV_PATTERN, &it); p; p = kiv_next(&it)) InsertRow(kiv_name(p), {});
    SetButtons();
}

int CTemplateEditorDlg::FindRow(const std::string &name) const {
    const std::vector<std::string> &items = control(IDC_LIST)->items;
    for (size_t i = 0; i < items.size(); ++i)
        if (same_name(items[i], name)) return int(i);
    return -1;
}

// Adds to the list, its selection flags and the editors at the same position, which keeps the
// three in step. With rows "Assemble" and "Link", "Compile" goes in at row 1 and "Link" moves to
// row 2. A null editor means that the row has not been opened yet.
int CTemplateEditorDlg::InsertRow(const std::string &name, std::unique_ptr<CBuildStepPatternDlg> editor) {
    // The list sorts its rows without regard to case.
    DialogControl &list = *control(IDC_LIST);
    auto at = std::upper_bound(list.items.begin(), list.items.end(), name,
                               [](const std::string &a, const std::string &b) { return CompareNoCase(a, b) < 0; });
    size_t row = size_t(at - list.items.begin());
    list.items.insert(at, name);
    // The flags may be fewer than the rows, so they are first padded to the old row count;
    // inserting beyond their end would be invalid.
    list.selected.resize(list.items.size() - 1, 0);
    list.selected.insert(list.selected.begin() + long(row), 0);
    editors.insert(editors.begin() + long(row), std::move(editor));
    return int(row);
}

// The row must exist. Its editor is destroyed with it unless it was moved out or destroyed
// beforehand.
void CTemplateEditorDlg::RemoveRow(int row) {
    DialogControl &list = *control(IDC_LIST);
    list.items.erase(list.items.begin() + row);
    if (size_t(row) < list.selected.size()) list.selected.erase(list.selected.begin() + row);
    editors.erase(editors.begin() + row);
}

void CTemplateEditorDlg::RenameRow(const std::string &from, const std::string &to) {
    int row = FindRow(from);
    if (row < 0) return;
    bool was_selected = selected_row(IDC_LIST) == row;
    // Taken out before the row is removed. The caller is this very editor in the middle of Apply,
    // and erasing its slot with the pointer inside would destroy it while it runs.
    std::unique_ptr<CBuildStepPatternDlg> editor = std::move(editors[size_t(row)]);
    RemoveRow(row);
    int now = InsertRow(to, std::move(editor));
    if (was_selected) control(IDC_LIST)->selected[size_t(now)] = 1;
    SetButtons();
    // The call comes from another dialog's handler, so the host is told to show the changed list.
    Refresh(*this);
}

void CTemplateEditorDlg::SetButtons() {
    bool row = selected_row(IDC_LIST) >= 0;
    for (int id : {IDC_EDIT, IDC_DELETE, IDC_OPTIONS}) control(id)->enabled = row;
}

void CTemplateEditorDlg::OnSelChange(int id) {
    if (id == IDC_LIST) SetButtons();
}

void CTemplateEditorDlg::OnDoubleClick(int id) {
    if (id == IDC_LIST) OpenEditor(selected_row(IDC_LIST));
}

void CTemplateEditorDlg::OpenEditor(int row) {
    if (row < 0 || size_t(row) >= editors.size()) return;
    // A reference to the row's slot, so a new editor is stored directly in the vector.
    std::unique_ptr<CBuildStepPatternDlg> &e = editors[size_t(row)];
    if (!e) {
        e = std::make_unique<CBuildStepPatternDlg>(app_, doc_, *this, control(IDC_LIST)->items[size_t(row)]);
        e->Initialise();
    } else if (!e->shown) {
        // Only a hidden editor is read again. One still on screen is just brought up, with
        // whatever the user has typed left alone.
        e->Initialise();
    }
    e->shown = true;
    if (host) host->Show(*e);
}

void CTemplateEditorDlg::OnNew() {
    CNewPatternDlg dlg(app_, *this);
    if (app_.ui.RunDialog(dlg) != IDOK) return;
    int row = InsertRow(dlg.name, {});
    DialogControl &list = *control(IDC_LIST);
    // InsertRow moves an earlier selection along with its row, so it has to be cleared for the new
    // row to be the only one selected.
    std::fill(list.selected.begin(), list.selected.end(), 0);
    list.selected[size_t(row)] = 1;
    OpenEditor(row);
    SetButtons();
}

// Closes the window and frees the model but keeps the row, whose slot becomes null. A row without
// an editor is left as it is.
void CTemplateEditorDlg::DestroyEditor(int row) {
    std::unique_ptr<CBuildStepPatternDlg> &e = editors[size_t(row)];
    if (!e) return;
    if (host) host->Destroy(*e);
    e.reset();
}

void CTemplateEditorDlg::OnDelete() {
    int row = selected_row(IDC_LIST);
    if (row < 0) return;
    // Copied because RemoveRow erases the string before the project is asked to delete the pattern
    // by name.
    std::string name = control(IDC_LIST)->items[size_t(row)];
    CConfirmDeleteDlg dlg(app_, name);
    if (app_.ui.RunDialog(dlg) != IDYES) return;
    // Ends the open edit before the pattern it belongs to is deleted from the project.
    if (CBuildStepPatternDlg *e = editors[size_t(row)].get()) e->Cancel();
    DestroyEditor(row);
    RemoveRow(row);
    if (doc_.project) kiv_delete(doc_.project, kiv_pattern(doc_.project, name.c_str()));
    doc_.UpdateAllViews(0);
    SetButtons();
}

void CTemplateEditorDlg::OnDetails() {
    CTemplateDetailsDlg dlg(app_);
    if (doc_.project) {
        const char *t = kiv_title(doc_.project), *d = kiv_description(doc_.project);
        // A std::string cannot be made from a null pointer, so a missing title or description
        // becomes an empty one.
        dlg.title = t ? t : "";
        dlg.description = d ? d : "";
    }
    if (app_.ui.RunDialog(dlg) == IDOK && doc_.project) {
        kiv_set_title(doc_.project, dlg.title.c_str());
        kiv_set_description(doc_.project, dlg.description.c_str());
    }
    doc_.UpdateAllViews(0);
}

// Closes the editors that have nothing pending and returns false when one or more had to stay.
// Rows are not removed, so a later call deals only with the editors left open.
bool CTemplateEditorDlg::Close() {
    bool stayed = false;
    for (size_t r = editors.size(); r-- > 0;) {
        CBuildStepPatternDlg *e = editors[r].get();
        if (!e) continue;
        if (e->pending) {
            app_.ui.MessageBox("You must cancel or apply changes before exiting from this dialog.", kAppName,
                               MB_OK | MB_ICONEXCLAMATION);
            stayed = true;
            continue;
        }
        e->Cancel();
        DestroyEditor(int(r));
    }
    return !stayed;
}

void CTemplateEditorDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP:
    case ID_HELP: app_.HelpContext(4); return;
    case IDC_EDIT: OpenEditor(selected_row(IDC_LIST)); return;
    case IDC_NEW: OnNew(); return;
    case IDC_DELETE: OnDelete(); return;
    case IDC_DETAILS: OnDetails(); return;
    case IDC_OPTIONS: return;
    case IDOK:
    // Close and Cancel take the same path: both wait for pending editors, and neither takes back
    // what an editor has already applied.
    case IDCANCEL:
        if (Close()) end(id);
        return;
    }
}

}  // namespace zel::tav
