#include "ruk/core/point_dialogs.h"

#include <cstdlib>

namespace zel::ruk {

using gui::ControlKind;
using gui::IDCANCEL;
using gui::IDOK;

namespace {

// The caption of the framework's own messages: the program's name.
constexpr const char *kProgramName = "ZEL Debugger";

}  // namespace

bool CheckFieldLength(gui::UiServices &ui, const std::string &text, int limit) {
    if (int(text.size()) <= limit) return true;
    ui.MessageBox("Please enter no more than " + std::to_string(limit) + " characters.", kProgramName,
                  gui::MB_OK | gui::MB_ICONEXCLAMATION);
    return false;
}

// --- breakpoint ----------------------------------------------------------------------

CBreakpointDlg::CBreakpointDlg(gui::UiServices &ui) : DialogModel(IDD, "Set or Edit Breakpoint"), ui_(ui) {
    add(0, ControlKind::Label, "File");
    add(IDC_FILE, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "Location");
    add(IDC_LOCATION, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "Expression");
    add(IDC_EXPRESSION, ControlKind::Edit, "").max_length = 80;
    add(0, ControlKind::Label, "Count: reached");
    add(IDC_REACHED, ControlKind::Label, "0");
    add(0, ControlKind::Label, "out of");
    add(IDC_COUNT, ControlKind::Edit, "").max_length = 4;
    add(0, ControlKind::Group, "Breakpoint Size");
    add(IDC_SIZE16, ControlKind::Radio, "16Bit").group = 1;
    add(IDC_SIZE32, ControlKind::Radio, "32Bit").group = 1;
    add(IDC_AUTOMATIC, ControlKind::Radio, "Automatic").group = 1;
    add(IDC_SET_DEFAULT, ControlKind::Check, "Set as Default");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_DELETE, ControlKind::Button, "Delete");
    focus_ = IDC_EXPRESSION;
}

void CBreakpointDlg::OnInit() {
    set_text(IDC_FILE, file);
    set_text(IDC_LOCATION, location);
    set_text(IDC_EXPRESSION, expression);
    set_text(IDC_REACHED, reached);
    set_text(IDC_COUNT, count);
    control(IDC_SIZE16)->check = size == 16;
    control(IDC_SIZE32)->check = size == 32;
    control(IDC_AUTOMATIC)->check = size != 16 && size != 32;
    control(IDC_SET_DEFAULT)->check = set_as_default;
    control(IDC_DELETE)->enabled = delete_enabled != 0;
}

bool CBreakpointDlg::Read() {
    if (!CheckFieldLength(ui_, text(IDC_COUNT), 4)) {
        focus_ = IDC_COUNT;
        return false;
    }
    if (!CheckFieldLength(ui_, text(IDC_EXPRESSION), 80)) {
        focus_ = IDC_EXPRESSION;
        return false;
    }
    count = text(IDC_COUNT);
    expression = text(IDC_EXPRESSION);
    file = text(IDC_FILE);
    location = text(IDC_LOCATION);
    reached = text(IDC_REACHED);
    if (check(IDC_SIZE32)) size = 32;
    if (check(IDC_SIZE16)) size = 16;
    if (check(IDC_AUTOMATIC)) size = 0;
    set_as_default = check(IDC_SET_DEFAULT);
    return true;
}

void CBreakpointDlg::OnButton(int id) {
    if (id == IDC_DELETE) {
        if (!control(IDC_DELETE)->enabled) return;
        delete_requested = 1;
        id = IDOK;
    }
    if (id == IDOK) {
        if (!Read()) {
            // A refused Delete is no standing request: a later OK sets the point.
            delete_requested = 0;
            return;
        }
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

// --- watchpoint ----------------------------------------------------------------------

CWatchpointDlg::CWatchpointDlg(gui::UiServices &ui) : DialogModel(IDD, "Set or Edit Watchpoint"), ui_(ui) {
    add(0, ControlKind::Label, "Item");
    add(IDC_ITEM, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "Target Value");
    add(IDC_TARGET, ControlKind::Edit, "").max_length = 80;
    add(0, ControlKind::Label, "Expression");
    add(IDC_EXPRESSION, ControlKind::Edit, "").max_length = 80;
    add(0, ControlKind::Label, "Count: reached");
    add(IDC_REACHED, ControlKind::Label, "0");
    add(0, ControlKind::Label, "out of");
    add(IDC_COUNT, ControlKind::Edit, "").max_length = 20;
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_DELETE, ControlKind::Button, "Delete");
    focus_ = IDC_TARGET;
}

void CWatchpointDlg::OnInit() {
    set_text(IDC_ITEM, item);
    set_text(IDC_TARGET, target);
    set_text(IDC_EXPRESSION, expression);
    set_text(IDC_REACHED, reached);
    set_text(IDC_COUNT, count);
    control(IDC_DELETE)->enabled = delete_enabled != 0;
}

bool CWatchpointDlg::Read() {
    const std::pair<int, int> limits[] = {{IDC_COUNT, 20}, {IDC_EXPRESSION, 80}, {IDC_TARGET, 80}};
    for (auto [id, limit] : limits)
        if (!CheckFieldLength(ui_, text(id), limit)) {
            focus_ = id;
            return false;
        }
    count = text(IDC_COUNT);
    expression = text(IDC_EXPRESSION);
    item = text(IDC_ITEM);
    reached = text(IDC_REACHED);
    target = text(IDC_TARGET);
    return true;
}

void CWatchpointDlg::OnButton(int id) {
    if (id == IDC_DELETE) {
        if (!control(IDC_DELETE)->enabled) return;
        delete_requested = 1;
        id = IDOK;
    }
    if (id == IDOK) {
        if (!Read()) {
            delete_requested = 0;
            return;
        }
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

// --- coprocessor ---------------------------------------------------------------------

CCoProRegsDlg::CCoProRegsDlg(gui::UiServices &ui) : DialogModel(IDD, "Display Co-processor Regs"), ui_(ui) {
    add(0, ControlKind::Label, "Co-processor Number");
    add(IDC_NUMBER, ControlKind::Edit, "").max_length = 2;
    add(IDC_RAW, ControlKind::Check, "Raw (Unformatted)");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_NUMBER;
}

void CCoProRegsDlg::OnInit() {
    set_text(IDC_NUMBER, number);
    control(IDC_RAW)->check = raw;
}

bool CCoProRegsDlg::Read() {
    std::string t = text(IDC_NUMBER);
    if (!CheckFieldLength(ui_, t, 2)) {
        focus_ = IDC_NUMBER;
        return false;
    }
    long n = std::strtol(t.c_str(), nullptr, 10);
    if (n < 0 || n > 15) {
        ui_.MessageBox("Please enter an integer between 0 and 15.", kProgramName, gui::MB_OK | gui::MB_ICONEXCLAMATION);
        focus_ = IDC_NUMBER;
        return false;
    }
    number = t;
    raw = check(IDC_RAW);
    return true;
}

void CCoProRegsDlg::OnButton(int id) {
    if (id == IDOK) {
        if (!Read()) return;
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

}  // namespace zel::ruk
