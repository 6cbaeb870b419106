/*
 * Holds the logic of the preferences and about dialogs and of the build's progress control. One
 * table ties each preference bit to its check box, and building, filling and toggling the dialog
 * all walk that table. The progress control keeps the count made by the build apart from the
 * position shown, which catches up when Refresh is called.
 */
#include <sys/utsname.h>

#include "gui/core/helpers.h"
#include "platform/help.h"
#include "projman/core/app.h"

namespace zel::tav {

using namespace gui;

const std::vector<PreferenceBit> &PreferenceBits() {
    static const std::vector<PreferenceBit> bits = {
        {0x1, 1016, "&Force overwriting of existing project files"},
        {0x8, 1020, "&Save changed files quietly"},
        {0x10, 1153, "Continue &building even if errors are found"},
        {0x20, 1172, "&Retain partition selection after adding files"},
        {0x40, 1183, "Force Build also force builds sub-projects"},
        {0x100, 1184, "Build also builds sub-projects"},
        {0x200, 1185, "Echo command lines verbosely"},
    };
    return bits;
}

CPreferencesDlg::CPreferencesDlg(UiServices &ui, int word, std::string dir)
    : DialogModel(IDD, "TAV Preferences"), option_word(word), template_dir(std::move(dir)), ui_(ui) {
    for (const PreferenceBit &b : PreferenceBits()) {
        // The folder box is placed just ahead of this bit's check box, so the dialog needs a row
        // with 0x100 in the table to have a folder box at all.
        if (b.bit == 0x100) {
            add(0, ControlKind::Label, "&Create New Projects from Templates found in:");
            add(IDC_TEMPLATE_DIR, ControlKind::Edit, "");
            add(IDC_BROWSE, ControlKind::Button, "Browse...");
        }
        add(b.control, ControlKind::Check, b.text);
    }
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
}

void CPreferencesDlg::OnInit() {
    // OnCheck flips bits instead of reading the boxes, so box and bit must agree from the start.
    for (const PreferenceBit &b : PreferenceBits()) control(b.control)->check = (option_word & b.bit) ? 1 : 0;
    set_text(IDC_TEMPLATE_DIR, template_dir);
}

void CPreferencesDlg::OnCheck(int id) {
    for (const PreferenceBit &b : PreferenceBits())
        if (b.control == id) option_word ^= int(b.bit);
}

void CPreferencesDlg::OnButton(int id) {
    switch (id) {
    case IDC_BROWSE: {
        std::string dir = text(IDC_TEMPLATE_DIR);
        if (ChooseDirectory(ui_, dir, "test.kiv", "Project Files (*.kiv) |*.kiv||", 1536))
            set_text(IDC_TEMPLATE_DIR, dir);
        return;
    }
    case IDOK: {
        std::string dir = text(IDC_TEMPLATE_DIR);
        // "/t" becomes "/t/" and "/t/" stays as it is. The empty test comes first because back()
        // on an empty string is undefined.
        if (dir.empty() || dir.back() != '/') dir += '/';
        template_dir = dir;
        end(IDOK);
        return;
    }
    case IDC_HELP: ui_.Help("TAV2.HLP", zel::HELP_CONTEXT, 8, ""); return;
    }
    DialogModel::OnButton(id);
}

std::string CTAVAboutDlg::SystemText() {
    struct utsname u;
    if (uname(&u) != 0) return "";
    return std::string(u.sysname) + " " + u.release;
}

CTAVAboutDlg::CTAVAboutDlg(const Branding &b, const std::string &toolkit_text)
    : DialogModel(IDD, "About ZEL Project Manager") {
    add(1016, ControlKind::Icon, "").image = b.Icon(104);
    add(1010, ControlKind::Label, b.String(1));
    add(1011, ControlKind::Label, b.String(3));
    add(1013, ControlKind::Label, b.String(5));
    add(1012, ControlKind::Label, "Build number 128 " + toolkit_text);
    add(1058, ControlKind::Label, SystemText());
    add(IDOK, ControlKind::DefaultButton, "OK");
}

int CBuildProgressCtrl::Advance() {
    // Only the build's thread advances; the window's thread reads.
    int next = range_max > 0 ? (pending + 1) % range_max : 0;
    pending = next;
    idle_count = 0;
    return next;
}

int CBuildProgressCtrl::Refresh() {
    // The control is written only after an advance, so a position given to SetPos stays until the
    // count next changes.
    if (pending != shown) {
        shown = pending;
        control_pos = shown;
    }
    return shown;
}

void CBuildProgressCtrl::SetRange(int minimum, int maximum) {
    // The count is left alone; the next Advance brings it into the new range, so 7 with a maximum
    // of 5 goes to 3.
    range_min = minimum;
    range_max = maximum;
}

int CBuildProgressCtrl::SetPos(int position) {
    // Only the low 16 bits of the old position are returned: 65537 comes back as 1.
    int previous = control_pos & 0xFFFF;
    control_pos = position;
    return previous;
}

}  // namespace zel::tav
