/*
 * Builds the find or the replace form from one flag and turns button ids into actions for the
 * owner's callback. The constructor's values seed the controls, and the accessors read them back
 * from there, so the owner gets the current input when an action arrives.
 */
#include "gui/core/find_dialog.h"

namespace zel::gui {

FindReplaceDialog::FindReplaceDialog(bool find_only, const std::string &find, const std::string &replace,
                                     bool match_case, bool search_down)
    : DialogModel(find_only ? 1540 : 1541, find_only ? "Find" : "Replace"), find_only_(find_only) {
    add(0, ControlKind::Label, "Fi&nd what:");
    add(IDC_FIND_WHAT, ControlKind::Edit, find);
    if (!find_only) {
        add(0, ControlKind::Label, "Re&place with:");
        add(IDC_REPLACE_WITH, ControlKind::Edit, replace);
    }
    // Disabled, so toggle ignores it and it stays unchecked.
    add(IDC_WHOLE_WORD, ControlKind::Check, "Match &whole word only").enabled = false;
    add(IDC_MATCH_CASE, ControlKind::Check, "Match &case").check = match_case;
    if (find_only) {
        add(0, ControlKind::Group, "Direction");
        // The shared group and opposite start values leave exactly one direction checked. The
        // replace form has no such pair, and search_down answers true there.
        DialogControl &up = add(IDC_UP, ControlKind::Radio, "&Up");
        up.group = 1;
        up.check = !search_down;
        DialogControl &down = add(IDC_DOWN, ControlKind::Radio, "&Down");
        down.group = 1;
        down.check = search_down;
    }
    add(IDOK, ControlKind::DefaultButton, "&Find Next");
    if (!find_only) {
        add(IDC_REPLACE, ControlKind::Button, "&Replace");
        add(IDC_REPLACE_ALL, ControlKind::Button, "Replace &All");
    }
    add(IDCANCEL, ControlKind::Button, find_only ? "Cancel" : "Close");
    focus_ = IDC_FIND_WHAT;
}

void FindReplaceDialog::OnButton(int id) {
    Action a;
    switch (id) {
    case IDOK: a = Action::FindNext; break;
    case IDC_REPLACE: a = Action::Replace; break;
    case IDC_REPLACE_ALL: a = Action::ReplaceAll; break;
    case IDCANCEL:
        a = Action::Terminate;
        // Ends the dialog before the callback runs, so the owner already finds ended() true on
        // Terminate.
        end(IDCANCEL);
        break;
    default: return;
    }
    // Nothing to search for: the buttons do nothing, as the common dialog's
    // are disabled then.
    if (a != Action::Terminate && find_text().empty()) return;
    if (on_action) on_action(a);
}

}  // namespace zel::gui
