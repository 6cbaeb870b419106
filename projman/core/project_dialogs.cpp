/*
 * Runs the project manager's modal dialogs for choosing variants, reporting or resolving files
 * that could not be placed, setting variables and confirming an action on several items. Most take
 * their input before OnInit, copy it into list controls, and leave the answer in members that the
 * caller reads after IDOK. The multiple-match dialog instead adds files to the active document
 * itself, and the variables dialog writes to the project as soon as Apply or Delete is pressed.
 * Several keep data beside a list by row number, so rows and data must be inserted, sorted and
 * removed together.
 */
#include "projman/core/project_dialogs.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "projman/core/app.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

// Replaces the rows and gives each the same selection flag, 0 or 1, so an earlier selection is
// lost. Sorting is by bytes, which puts "Zeta" before "alpha"; unsorted rows keep the caller's
// order.
void fill_list(DialogControl &list, std::vector<std::string> rows, bool sorted, int selected) {
    if (sorted) std::sort(rows.begin(), rows.end());
    list.items = std::move(rows);
    list.selected.assign(list.items.size(), selected);
}

}  // namespace

// Joins the selected rows from last to first with ">" between them: rows A, B, C with A and C
// selected give "C>A". No selection gives an empty string, which the callers use as their test for
// it.
std::string SelectedNamesReversed(const DialogControl &list) {
    std::string out;
    for (size_t i = list.items.size(); i-- > 0;)
        if (i < list.selected.size() && list.selected[i]) out += (out.empty() ? "" : ">") + list.items[i];
    return out;
}

CAddVariantDlg::CAddVariantDlg(CTAVApp &app, std::vector<std::string> variants)
    : DialogModel(IDD, "Add Variant"), app_(app), variants_(std::move(variants)) {
    add(0, ControlKind::Label, "Add Variant &Like:");
    add(IDC_LIST, ControlKind::List, "");
    add(0, ControlKind::Label, "New Variant &Name:");
    add(IDC_NAME, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
}

// Nothing is selected at first, so the user has to pick the variant to copy from.
void CAddVariantDlg::OnInit() { fill_list(*control(IDC_LIST), variants_, true, 0); }

void CAddVariantDlg::OnButton(int id) {
    if (id == IDC_HELP) return app_.HelpContext(3);
    if (id == IDOK) {
        std::string names = SelectedNamesReversed(*control(IDC_LIST));
        // Both a selected variant and a name are needed. The result members are written only after
        // this test, and the dialog stays open when it fails.
        if (text(IDC_NAME).empty() || names.empty()) {
            app_.ui.MessageBox(
                "To add a new variant you must select a variant from the list and enter the new variant name.",
                kAppName, MB_OK);
            return;
        }
        chosen = names;
        new_name = text(IDC_NAME);
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

CBuildVariantsDlg::CBuildVariantsDlg(CTAVApp &app, std::vector<std::string> variants)
    : DialogModel(IDD, "Build Variants"), app_(app), variants_(std::move(variants)) {
    add(0, ControlKind::Label, "&Select Variants to build:");
    add(IDC_LIST, ControlKind::List, "");
    add(IDC_FORCE, ControlKind::Check, "Force build regardless of timestamps");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
}

// All rows start selected and in the caller's order, so pressing OK at once chooses every variant.
void CBuildVariantsDlg::OnInit() { fill_list(*control(IDC_LIST), variants_, false, 1); }

void CBuildVariantsDlg::OnButton(int id) {
    if (id == IDC_HELP) return app_.HelpContext(22);
    if (id == IDOK) {
        std::string names = SelectedNamesReversed(*control(IDC_LIST));
        // With nothing selected, OK does nothing and the dialog stays open.
        if (names.empty()) return;
        chosen = names;
        force = check(IDC_FORCE);
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

CUnableToAddDlg::CUnableToAddDlg(CTAVApp &app) : DialogModel(IDD, "Unable to Add Files "), app_(app) {
    add(0, ControlKind::Label, "The following files could not be added because they do not match any partitions.");
    add(IDC_LIST, ControlKind::List, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
}

void CUnableToAddDlg::OnInit() {
    std::vector<std::string> rows;
    // Names that differ only in case are listed once, in the spelling that came first.
    for (const std::string &piece : SplitNames(files_)) {
        bool held = std::any_of(rows.begin(), rows.end(),
                                [&](const std::string &r) { return strcasecmp(r.c_str(), piece.c_str()) == 0; });
        if (!held) rows.push_back(piece);
    }
    fill_list(*control(IDC_LIST), rows, true, 0);
}

void CUnableToAddDlg::OnButton(int id) {
    if (id == IDCANCEL) id = IDOK;  // F1 aside, every way out is OK
    DialogModel::OnButton(id);
}

CMultiMatchDlg::CMultiMatchDlg(CTAVApp &app) : DialogModel(IDD, "Files Matched Multiple Partitions"), app_(app) {
    add(0, ControlKind::Label,
        "First select a partition in the tree view.\nThen select files in the list below and add again.");
    add(IDC_LIST, ControlKind::List, "");
    add(IDC_ADD, ControlKind::DefaultButton, "Add");
    add(IDC_CANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
}

// Merges paths into the rows already shown. The comparison is exact, so paths that differ in case
// are both kept. Refilling the list clears the selection, and Add is on only while there are rows.
void CMultiMatchDlg::AddPaths(const std::vector<std::string> &paths) {
    std::vector<std::string> rows = control(IDC_LIST)->items;
    for (const std::string &p : paths)
        if (std::find(rows.begin(), rows.end(), p) == rows.end()) rows.push_back(p);
    fill_list(*control(IDC_LIST), rows, true, 0);
    EnableAdd();
}

void CMultiMatchDlg::EnableAdd() { control(IDC_ADD)->enabled = !control(IDC_LIST)->items.empty(); }

void CMultiMatchDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP: app_.HelpContext(15); return;
    case IDC_CANCEL:
    case IDCANCEL:
    // OK reports a cancel here, so IDOK as a result means that Add has emptied the list.
    case IDOK: end(IDCANCEL); return;
    case IDC_ADD: {
        CKIVProjectDoc *doc = GetActiveProjectDoc(app_);
        // Files need a tree view to take the target partition from. Without one nothing changes
        // and the rows stay.
        if (!doc || !doc->FindProjectTreeView()) return;
        DialogControl &list = *control(IDC_LIST);
        // When no row is selected, Add takes all of them.
        bool any = std::find(list.selected.begin(), list.selected.end(), 1) != list.selected.end();
        std::string names;
        std::vector<std::string> kept;
        // Splits the rows in one backward pass. With a, b, c and a and c selected, names becomes
        // "c>a>" and b is kept; each name here is followed by ">", including the last. Inserting
        // at the front keeps the remaining rows in order.
        for (size_t i = list.items.size(); i-- > 0;) {
            if (any && !list.selected[i]) {
                kept.insert(kept.begin(), list.items[i]);
                continue;
            }
            names += list.items[i] + ">";
        }
        // The rows handed over must leave the list before AddPaths runs, because it merges into
        // what the list shows. Those the document reports as matching several partitions come back
        // through it.
        fill_list(list, kept, true, 0);
        doc->AddFiles(names, doc->FindProjectTreeView()->GetSelectedPartition());
        AddPaths(doc->multi_match);
        if (list.items.empty()) end(IDOK);
        return;
    }
    }
    DialogModel::OnButton(id);
}

// --- 145 ----------------------------------------------------------------------

namespace {

// A sorted list box's order: letter case ignored, then the bytes.
bool row_before(const std::string &a, const std::string &b) {
    // Gives "alpha" before "Beta", where plain byte order would put "Beta" first. The byte
    // comparison settles names that differ only in case.
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

bool starts_with_nocase(const std::string &text, const std::string &start) {
    // An empty start matches any text, so OnEditChange tests for an empty name before it searches.
    return text.size() >= start.size() && strncasecmp(text.c_str(), start.c_str(), start.size()) == 0;
}

}  // namespace

CProjectVariablesDlg::CProjectVariablesDlg(CTAVApp &app) : DialogModel(IDD, "Setting Project Variables"), app_(app) {
    add(0, ControlKind::Label, "&Name:");
    add(IDC_NAME, ControlKind::Edit, "");
    add(IDC_LIST, ControlKind::List, "").single = true;
    add(0, ControlKind::Label, "&Value:");
    add(IDC_VALUE, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDC_DELETE, ControlKind::Button, "Delete");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
    add(IDC_APPLY, ControlKind::Button, "Apply");
}

// Only stores its arguments. OnInit turns the level into a scope, so this has to be called before
// the dialog runs. The file matters at level 4 alone.
void CProjectVariablesDlg::Setup(const std::string &caption, int level, kiv_entry *file, CKIVProjectDoc *doc) {
    caption_ = caption;
    level_ = level;
    file_ = file;
    doc_ = doc;
}

void CProjectVariablesDlg::OnInit() {
    set_caption(caption_);
    IProjectSelection *tree = doc_ ? doc_->FindProjectTreeView() : nullptr;
    kiv_project *project = doc_ ? doc_->project : nullptr;
    // All 32 bits are set unless level 2 finds a selected variant and takes that entry's own
    // variants instead.
    variants_ = 0xFFFFFFFFu;
    // Stays null when the level's document, tree or selected variant is absent; Apply and Delete
    // then do nothing.
    scope_ = nullptr;
    switch (level_) {
    case 2:
        if (kiv_entry *v = tree ? tree->GetSelectedVariant() : nullptr) {
            scope_ = kiv_scope(v);
            variants_ = kiv_entry_variants(v);
        }
        break;
    case 3: scope_ = tree ? kiv_scope(tree->GetSelectedPartition()) : nullptr; break;
    // A file passed to Setup comes before the one selected in the tree.
    case 4: scope_ = kiv_scope(file_ ? file_ : tree ? tree->GetSelectedFile() : nullptr); break;
    default: scope_ = project ? kiv_project_scope(project) : nullptr; break;
    }
    DialogControl &list = *control(IDC_LIST);
    list.items.clear();
    list.selected.clear();
    values_.clear();
    kiv_iter it;
    for (kiv_entry *v = kiv_first_var(scope_, &it); v; v = kiv_next(&it))
        if (kiv_value(v)) SetRow(kiv_name(v), kiv_value(v));
    focus_ = IDC_NAME;
    EnableDelete();
}

// Keeps one row per name without regard to case: setting "PATH" when "Path" is listed changes that
// row's value and leaves its spelling. A new name goes into the rows, flags and values at the same
// position, since values_[n] belongs to row n.
void CProjectVariablesDlg::SetRow(const std::string &name, const std::string &value) {
    DialogControl &list = *control(IDC_LIST);
    for (size_t i = 0; i < list.items.size(); ++i)
        if (strcasecmp(list.items[i].c_str(), name.c_str()) == 0) {
            values_[i] = value;
            return;
        }
    size_t at = size_t(std::upper_bound(list.items.begin(), list.items.end(), name, row_before) - list.items.begin());
    list.items.insert(list.items.begin() + long(at), name);
    list.selected.insert(list.selected.begin() + long(at), 0);
    values_.insert(values_.begin() + long(at), value);
}

void CProjectVariablesDlg::RemoveRow(int row) {
    DialogControl &list = *control(IDC_LIST);
    list.items.erase(list.items.begin() + row);
    list.selected.erase(list.selected.begin() + row);
    values_.erase(values_.begin() + row);
}

// Leaves the given row as the only one selected; -1 selects none.
void CProjectVariablesDlg::SelectRow(int row) {
    DialogControl &list = *control(IDC_LIST);
    list.selected.assign(list.items.size(), 0);
    if (row >= 0) list.selected[size_t(row)] = 1;
}

void CProjectVariablesDlg::EnableDelete() { control(IDC_DELETE)->enabled = selected_row(IDC_LIST) >= 0; }

void CProjectVariablesDlg::OnEditChange(int id) {
    if (id != IDC_NAME) return;
    // Typing a name selects the first variable that begins with it.
    std::string typed = text(IDC_NAME);
    const std::vector<std::string> &rows = control(IDC_LIST)->items;
    int found = -1;
    // Rows are sorted, so the first match is the earliest in order: typing "s" with "Src" and
    // "sub" listed selects "Src". An empty name selects nothing.
    for (size_t i = 0; !typed.empty() && found < 0 && i < rows.size(); ++i)
        if (starts_with_nocase(rows[i], typed)) found = int(i);
    SelectRow(found);
    if (found >= 0) {
        set_text(IDC_VALUE, values_[size_t(found)]);
    } else {
        set_text(IDC_VALUE, "");
        // Reached only when no listed name begins with the typed text, so listed names that start
        // with '$' can still be looked up. For an empty name typed[0] is the terminating zero, and
        // no message appears.
        if (typed[0] == '$') {
            app_.ui.MessageBox("User defined variables must not begin with '$'", kAppName, MB_OK);
            set_text(IDC_NAME, "");
        }
    }
    EnableDelete();
}

// Copies the selected row into both boxes, or clears them when no row is selected.
void CProjectVariablesDlg::OnSelChange(int id) {
    if (id != IDC_LIST) return;
    int row = selected_row(IDC_LIST);
    set_text(IDC_NAME, row >= 0 ? control(IDC_LIST)->items[size_t(row)] : "");
    set_text(IDC_VALUE, row >= 0 ? values_[size_t(row)] : "");
    EnableDelete();
}

// Learns whether the engine took the value by reading the variable back: a different value means
// that it was refused, and the list is then left as it was. Nothing is done without a name, an
// open project and a scope.
void CProjectVariablesDlg::Apply() {
    std::string name = text(IDC_NAME), value = text(IDC_VALUE);
    if (name.empty() || !doc_ || !doc_->project || !scope_) return;
    kiv_set_var(doc_->project, scope_, variants_, name.c_str(), value.c_str(), 1);
    doc_->UpdateAllViews(0);
    if (kiv_entry *v = kiv_find_var(scope_, name.c_str())) {
        if (value != kiv_value(v))
            app_.ui.MessageBox("Unable to define project variable '" + name +
                                   "'\nVariables which begin with a single '$' are read only.",
                               kAppName, MB_OK);
        else SetRow(name, value);
    }
    EnableDelete();
}

void CProjectVariablesDlg::Delete() {
    std::string name = text(IDC_NAME);
    if (!doc_ || !doc_->project || !scope_) return;
    // A null value asks for deletion, unlike an empty string, which Apply can store as a value.
    // The lookup that follows shows whether the variable is really gone.
    kiv_set_var(doc_->project, scope_, variants_, name.c_str(), nullptr, 1);
    if (kiv_find_var(scope_, name.c_str())) {
        app_.ui.MessageBox("Unable to delete project variable '" + name + "'", kAppName, MB_OK);
        return;
    }
    if (int row = selected_row(IDC_LIST); row >= 0) RemoveRow(row);
    set_text(IDC_NAME, "");
    set_text(IDC_VALUE, "");
    EnableDelete();
}

void CProjectVariablesDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP: app_.HelpContext(7); return;
    case IDC_APPLY: Apply(); return;
    case IDC_DELETE: Delete(); return;
    case IDOK:
        // Apply returns no result, so the dialog closes after its message too.
        Apply();
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

// --- 180 ----------------------------------------------------------------------

int CompareCheckListRows(const std::string &a, const std::string &b) { return strcmp(a.c_str(), b.c_str()); }

CMultiSelConfirmDlg::CMultiSelConfirmDlg(CTAVApp &app)
    : DialogModel(IDD, "Confirm action on multiple selection"), app_(app) {
    add(IDC_PROMPT, ControlKind::Label, "Do this to the selected items");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_TOGGLE, ControlKind::Button, "Toggle selected");
    add(IDC_HELP, ControlKind::Button, "Help");
    add(IDC_LIST, ControlKind::CheckList, "");
}

void CMultiSelConfirmDlg::OnInit() {
    set_text(IDC_PROMPT, prompt);
    // Rows sorted by their bytes; each remembers the name it shows.
    name_of_row_.resize(names.size());
    // Sorts row numbers instead of the names, so names keeps the caller's order. For names b, a, c
    // the table becomes 1, 0, 2. The stable sort leaves equal names in the order they were given.
    for (size_t i = 0; i < names.size(); ++i) name_of_row_[i] = i;
    std::stable_sort(name_of_row_.begin(), name_of_row_.end(),
                     [&](size_t a, size_t b) { return CompareCheckListRows(names[a], names[b]) < 0; });
    DialogControl &list = *control(IDC_LIST);
    list.items.clear();
    for (size_t n : name_of_row_) list.items.push_back(names[n]);
    list.selected.assign(list.items.size(), 0);
    // Every item starts ticked, so OK without further changes confirms them all.
    list.checks.assign(list.items.size(), 1);
    control(IDC_TOGGLE)->enabled = false;
}

void CMultiSelConfirmDlg::OnSelChange(int id) {
    if (id == IDC_LIST) control(IDC_TOGGLE)->enabled = selected_row(IDC_LIST) >= 0;
}

void CMultiSelConfirmDlg::OnButton(int id) {
    DialogControl &list = *control(IDC_LIST);
    switch (id) {
    case IDC_HELP: app_.HelpContext(21); return;
    case IDC_TOGGLE:
        // Each selected row is flipped on its own, so a mixed selection stays mixed. The ticks are
        // separate from the selection and are what OK reports.
        for (size_t i = 0; i < list.items.size(); ++i)
            if (list.selected[i]) list.checks[i] = !list.checks[i];
        return;
    case IDOK:
        results.assign(names.size(), 0);
        // Puts the ticks back into the caller's order. With names b, a, c shown as a, b, c,
        // clearing the tick on the first row gives results 1, 0, 1, where the 0 belongs to a.
        for (size_t row = 0; row < name_of_row_.size(); ++row) results[name_of_row_[row]] = list.checks[row];
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

}  // namespace zel::tav
