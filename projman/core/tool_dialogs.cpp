/*
 * Edits two kinds of per-tool project variables: the folder a tool is taken from and the arguments
 * of a tool that has no configuration dialog of its own. The path dialog keeps two parallel lists,
 * the rows shown and the value each row remembers, and rebuilds both from the project after
 * storing a path. Selecting a row copies its remembered value into the edit box, and Apply
 * compares the box with that value to decide whether to store. The argument dialog takes its tool,
 * scope and starting text from its caller and stores when OK is pressed.
 */
#include "projman/core/tool_dialogs.h"

#include <algorithm>
#include <strings.h>
#include <sys/stat.h>

#include "gui/core/helpers.h"
#include "platform/help.h"
#include "projman/core/app.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

using namespace gui;

namespace {
const char *const kAppName = "ZEL Project Manager";
}  // namespace

CEditPathsDlg::CEditPathsDlg(CTAVApp &app, CKIVProjectDoc &doc) : DialogModel(IDD, "Edit Paths"), app_(app), doc_(doc) {
    add(0, ControlKind::Label, "&Tools:");
    add(IDC_LIST, ControlKind::List, "").single = true;
    add(0, ControlKind::Label, "&Path:");
    add(IDC_PATH, ControlKind::Edit, "");
    add(IDC_BROWSE, ControlKind::Button, "&Browse...");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_APPLY, ControlKind::Button, "&Apply");
    add(IDC_HELP, ControlKind::Button, "&Help");
}

void CEditPathsDlg::FillToolList() {
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    kiv_project *p = doc_.project;
    kiv_iter it;
    for (kiv_entry *t = p ? kiv_first_var(kiv_tool_paths(p, nullptr), &it) : nullptr; t; t = kiv_next(&it)) {
        std::string name = kiv_name(t), dir = kiv_value(t) ? kiv_value(t) : "";
        std::optional<std::string> path;
        // Only the project's own scope is searched. No variable leaves the optional empty, which
        // Apply treats differently from a variable with an empty value.
        if (kiv_entry *v = kiv_find_var(kiv_project_scope(p), ("path$" + name).c_str())) path = kiv_value(v);
        rows.push_back({dir == name ? name : "<" + name + "> = " + dir, path});
    }
    // The list box sorts its rows.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        // Case is ignored first and exact bytes break ties, so "CC" comes before "cc". The order
        // must match the one shown, because remembered_ is indexed by the selected row.
        int c = strcasecmp(a.first.c_str(), b.first.c_str());
        return c != 0 ? c < 0 : a.first < b.first;
    });
    DialogControl &list = *control(IDC_LIST);
    list.items.clear();
    remembered_.clear();
    for (auto &[text, path] : rows) {
        list.items.push_back(text);
        remembered_.push_back(path);
    }
    list.selected.assign(list.items.size(), 0);
}

void CEditPathsDlg::OnInit() {
    FillToolList();
    // Both controls act on the selected row, so they stay off until OnSelChange sees one.
    control(IDC_PATH)->enabled = false;
    control(IDC_BROWSE)->enabled = false;
}

void CEditPathsDlg::OnSelChange(int id) {
    if (id != IDC_LIST) return;
    int row = selected_row(IDC_LIST);
    set_text(IDC_PATH, row >= 0 ? remembered_[size_t(row)].value_or("") : "");
    control(IDC_PATH)->enabled = control(IDC_BROWSE)->enabled = row >= 0;
}

bool CEditPathsDlg::Apply() {
    int row = selected_row(IDC_LIST);
    // Nothing selected counts as success, so OK can still close the dialog.
    if (row < 0 || !doc_.project) return true;
    const std::string &text_of_row = control(IDC_LIST)->items[size_t(row)];
    std::string tool = text_of_row;
    // Recovers the name from the row's text: in "<CC> = tools/cc" the '>' is at 3, so two
    // characters from position 1 give "CC".
    if (tool[0] == '<') tool = tool.substr(1, tool.find('>') - 1);
    std::string path = text(IDC_PATH);
    struct stat st;
    if (!path.empty() && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        app_.ui.MessageBox("The directory " + path + " does not exist. The path for " + tool + " has not been changed.",
                           kAppName, MB_OK | MB_ICONEXCLAMATION);
        focus_ = IDC_PATH;
        return false;
    }
    // The program name is later appended directly to this value, so it must end in a slash. Adding
    // it before the comparison makes "/opt/cc" equal to a remembered "/opt/cc/".
    if (!path.empty() && path.back() != '/') path += '/';
    if (remembered_[size_t(row)] == path) return true;
    // An empty path sets an empty value; the variable stays.
    kiv_set_var(doc_.project, kiv_project_scope(doc_.project), 0xFFFFFFFFu, ("path$" + tool).c_str(), path.c_str(), 1);
    // Refilling clears the list's items and so invalidates text_of_row; from here on only the row
    // number is used.
    FillToolList();
    if (size_t(row) < remembered_.size()) {
        control(IDC_LIST)->selected[size_t(row)] = 1;
        // Reloads the box from the refreshed value, so the added slash becomes visible.
        OnSelChange(IDC_LIST);
    }
    return true;
}

void CEditPathsDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP: app_.HelpContext(6); return;
    case IDC_APPLY: Apply(); return;
    case IDC_BROWSE: {
        int row = selected_row(IDC_LIST);
        if (row < 0) return;
        // Browsing starts in the remembered folder, or in tav_path when the tool has no variable.
        std::string dir = remembered_[size_t(row)].value_or(app_.main_frame.tav_path);
        // The chosen folder waits in the box for Apply: were it remembered
        // at once, Apply would find it unchanged and store nothing.
        if (ChooseDirectory(app_.ui, dir, "test.kiv", "Project Files (*.kiv) |*.kiv||", 1536)) set_text(IDC_PATH, dir);
        return;
    }
    case IDOK:
        // A refused path keeps the dialog open with the focus on the path box.
        if (Apply()) end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

CToolNotFoundDlg::CToolNotFoundDlg(CTAVApp &app) : DialogModel(IDD, "Failed to locate the tool"), app_(app) {
    add(0, ControlKind::Label, "&Arguments:");
    add(IDC_ARGS, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "&Help");
}

void CToolNotFoundDlg::OnInit() {
    // The caller must set tool and arguments before running the dialog, as they are read here.
    set_caption("Unable to Graphically Configure : " + tool);
    set_text(IDC_ARGS, arguments);
    focus_ = IDC_ARGS;
}

void CToolNotFoundDlg::OnButton(int id) {
    switch (id) {
    case IDC_HELP: app_.HelpContext(18); return;
    case IDOK: {
        arguments = text(IDC_ARGS);
        // With no active project nothing is stored, but the dialog still closes and arguments
        // keeps the edited text. Empty arguments are passed as null, unlike an empty path above.
        if (CKIVProjectDoc *doc = GetActiveProjectDoc(app_); doc && doc->project)
            kiv_set_var(doc->project, scope, 0xFFFFFFFFu, ("config$" + tool).c_str(),
                        arguments.empty() ? nullptr : arguments.c_str(), 1);
        end(IDOK);
        return;
    }
    }
    DialogModel::OnButton(id);
}

}  // namespace zel::tav
