#include "projman/core/project_dialogs.h"

#include <algorithm>
#include <strings.h>

#include "platform/help.h"
#include "projman/core/app.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

void fill_list(DialogControl &list, std::vector<std::string> rows, bool sorted, int selected) {
    if (sorted) std::sort(rows.begin(), rows.end());
    list.items = std::move(rows);
    list.selected.assign(list.items.size(), selected);
}

void help(CTAVApp &app, int context) { app.ui.Help("TAV2.HLP", zel::HELP_CONTEXT, uintptr_t(context), ""); }

}  // namespace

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

void CAddVariantDlg::OnInit() { fill_list(*control(IDC_LIST), variants_, true, 0); }

void CAddVariantDlg::OnButton(int id) {
    if (id == IDC_HELP) return help(app_, 3);
    if (id == IDOK) {
        std::string names = SelectedNamesReversed(*control(IDC_LIST));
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

void CBuildVariantsDlg::OnInit() { fill_list(*control(IDC_LIST), variants_, false, 1); }

void CBuildVariantsDlg::OnButton(int id) {
    if (id == IDC_HELP) return help(app_, 22);
    if (id == IDOK) {
        std::string names = SelectedNamesReversed(*control(IDC_LIST));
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
    case IDC_HELP: help(app_, 15); return;
    case IDC_CANCEL:
    case IDCANCEL:
    case IDOK: end(IDCANCEL); return;
    case IDC_ADD: {
        CKIVProjectDoc *doc = GetActiveProjectDoc(app_);
        if (!doc || !doc->FindProjectTreeView()) return;
        DialogControl &list = *control(IDC_LIST);
        bool any = std::find(list.selected.begin(), list.selected.end(), 1) != list.selected.end();
        std::string names;
        std::vector<std::string> kept;
        for (size_t i = list.items.size(); i-- > 0;) {
            if (any && !list.selected[i]) {
                kept.insert(kept.begin(), list.items[i]);
                continue;
            }
            names += list.items[i] + ">";
        }
        fill_list(list, kept, true, 0);
        doc->AddFiles(names, doc->FindProjectTreeView()->GetSelectedPartition());
        AddPaths(doc->multi_match);
        if (list.items.empty()) end(IDOK);
        return;
    }
    }
    DialogModel::OnButton(id);
}

}  // namespace zel::tav
