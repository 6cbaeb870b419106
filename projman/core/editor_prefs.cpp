/*
 * Copies the frame's editor settings into a dialog, lets the user edit them, and copies them back
 * only when the dialog ends with IDOK. The font and browse buttons update the dialog's own members
 * at once, while typed fields and the check box are read and tested when OK is pressed. On return
 * the tab stops and font are stored before the open editor views are refreshed. The outside editor
 * comes last, because a failed registration switches it off again.
 */
#include "projman/core/editor_prefs.h"

#include <cstdio>
#include <sys/stat.h>

#include "platform/help.h"
#include "projman/core/app.h"
#include "projman/core/cw_bridge.h"
#include "projman/core/edit_view.h"

namespace zel::tav {

using namespace gui;

CEditorPrefsDlg::CEditorPrefsDlg(UiServices &ui, const FontChoice &f, int tabs, int use, std::string loc)
    : DialogModel(IDD, "Editor Preferences"),
      tab_stops(tabs),
      location(std::move(loc)),
      use_external(use),
      font(f),
      ui_(ui) {
    add(0, ControlKind::Group, "Internal Editor").span = 3;
    add(0, ControlKind::Label, "Tab Stops");
    add(IDC_TAB_STOPS, ControlKind::Edit, "");
    add(IDC_FONT, ControlKind::Button, "Font...");
    add(0, ControlKind::Group, "Codewright").span = 4;
    add(IDC_USE_EXTERNAL, ControlKind::Check, "Use Premia Codewright 4 / Codewright 5");
    add(0, ControlKind::Label, "Location:");
    add(IDC_LOCATION, ControlKind::Edit, "");
    add(IDC_BROWSE, ControlKind::Button, "Browse...");
    add(IDC_HIDDEN, ControlKind::Check, "Hidden").visible = false;
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
}

void CEditorPrefsDlg::OnInit() {
    font_changed = 0;
    set_text(IDC_TAB_STOPS, std::to_string(tab_stops));
    set_text(IDC_LOCATION, location);
    control(IDC_USE_EXTERNAL)->check = use_external ? 1 : 0;
    // The check mark is set directly above, so the location field and its button are brought into
    // line here.
    EnableLocation(use_external != 0);
}

void CEditorPrefsDlg::EnableLocation(bool on) {
    control(IDC_LOCATION)->enabled = on;
    control(IDC_BROWSE)->enabled = on;
}

void CEditorPrefsDlg::OnCheck(int id) {
    if (id == IDC_USE_EXTERNAL) EnableLocation(check(IDC_USE_EXTERNAL) != 0);
}

void CEditorPrefsDlg::OnButton(int id) {
    switch (id) {
    case IDC_FONT:
        // A cancelled font choice leaves both the font and its flag as they were.
        if (std::optional<FontChoice> chosen = ui_.ChooseFont(font)) {
            font = *chosen;
            font_changed = 1;
        }
        return;
    case IDC_BROWSE: {
        FileChoice choice;
        choice.caption = "Browse";
        choice.file_name = "*.*";
        choice.filters = {{"All Files (*.*) ", "*.*"}};
        if (std::optional<std::string> got = ui_.ChooseFile(choice)) {
            location = *got;
            // The field must show the chosen path, because OK reads the location back from the
            // field and not from the member.
            set_text(IDC_LOCATION, location);
        }
        return;
    }
    case IDC_HELP: ui_.Help("TAV2.HLP", zel::HELP_CONTEXT, 20, ""); return;
    case IDOK: {
        // The path has to exist only while the outside editor is ticked; otherwise any text is
        // accepted and kept.
        if (check(IDC_USE_EXTERNAL)) {
            struct stat st;
            std::string loc = text(IDC_LOCATION);
            if (stat(loc.c_str(), &st) != 0) {
                ui_.MessageBox("External editor " + loc + " does not exist", "Editor Preferences", MB_OK);
                // Returning without end() keeps the dialog open, with the focus on the field to
                // correct.
                focus_ = IDC_LOCATION;
                return;
            }
        }
        // The range check of the tab stops.
        int n = 0;
        char rest = 0;
        std::string t = text(IDC_TAB_STOPS);
        // Exactly one conversion must succeed: "8 " gives 1 and passes, "8x" gives 2, and an empty
        // field gives EOF. "0" and "256" convert but fail the range.
        if (std::sscanf(t.c_str(), "%d %c", &n, &rest) != 1 || n < 1 || n > 255) {
            ui_.MessageBox("Please enter an integer between 1 and 255.", "Editor Preferences",
                           MB_OK | MB_ICONEXCLAMATION);
            focus_ = IDC_TAB_STOPS;
            return;
        }
        // Reached only after both checks, so a refused OK leaves the tab stops and the outside
        // editor's choice unchanged.
        tab_stops = n;
        location = text(IDC_LOCATION);
        use_external = check(IDC_USE_EXTERNAL);
        end(IDOK);
        return;
    }
    }
    // Buttons without a case above, such as Cancel, are left to the base class.
    DialogModel::OnButton(id);
}

void ApplyEditorFont(CTAVApp &app) {
    // Children whose view is of another kind fail the cast and are skipped. ApplyFont takes no
    // values, so the caller stores the new ones in the frame first.
    for (auto &f : app.main_frame.children)
        if (auto *v = dynamic_cast<CTAVEditView *>(f->view.get())) v->ApplyFont();
}

void RunEditorPreferences(CMainFrame &frame) {
    CTAVApp &app = frame.app;
    CEditorPrefsDlg dlg(app.ui, frame.editor_font, frame.tab_stops, frame.use_external_editor, frame.external_editor);
    if (app.ui.RunDialog(dlg) != IDOK) return;
    frame.tab_stops = dlg.tab_stops;
    frame.editor_font = dlg.font;
    ApplyEditorFont(app);
    frame.external_editor = dlg.location;
    frame.use_external_editor = dlg.use_external;
    // Registration is tried only when the outside editor is chosen. On failure the flag is cleared
    // but the location stays, ready for the next time the dialog opens.
    if (frame.use_external_editor && !Bridge().Register(frame.external_editor)) {
        app.ui.MessageBox(
            "Unable to establish DDE communication with Codewright " + frame.external_editor +
                "\nEnsure that the Codewright configuration file contains\n[LibPreLoad]\nLibPreload=cwdde.dll\nYou "
                "must close and restart Codewright for the changes to take effect.\n\nTo locate the active Codewright "
                "configuration file switch to Codewright and use the Directories tab of the Project Properties "
                "dialog\nand look in the field Initialisation (.ini)\n\n\nUsing default TAV editor.",
            "ZEL Project Manager", MB_OK);
        frame.use_external_editor = 0;
    }
}

}  // namespace zel::tav
