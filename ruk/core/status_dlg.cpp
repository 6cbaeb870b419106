/*
 * Shows one line of text, with an Abort button on request, in a box its caller opens, updates and
 * closes. The button only raises abort_requested, and OnInit lowers it again.
 */
#include "ruk/core/status_dlg.h"

namespace zel::ruk {

CStatusDlg::CStatusDlg(void *owner_window, std::string text_line, std::string caption_text)
    : DialogModel(kStatusDialog, std::move(caption_text)), owner(owner_window), message(std::move(text_line)) {}

int CStatusDlg::Open(gui::UiServices &ui, bool abort_button) {
    with_abort = abort_button;
    // Rebuilt on each opening, so controls are not doubled and an earlier Abort button does not
    // linger.
    controls().clear();
    add(kStatusTextControl, gui::ControlKind::Label, message);
    if (with_abort) add(kStatusAbortButton, gui::ControlKind::Button, "&Abort");
    ui.ShowDialog(*this);
    return 1;
}

void CStatusDlg::Update(gui::UiServices &ui) {
    set_text(kStatusTextControl, message);
    ui.ShowDialog(*this);
}

void CStatusDlg::Close(gui::UiServices &ui) { ui.CloseDialog(*this); }

void CStatusDlg::OnInit() {
    abort_requested = 0;
    set_text(kStatusTextControl, message);
}

void CStatusDlg::OnButton(int id) {
    // Only the button sets the flag; the window stays until it is closed.
    if (id == kStatusAbortButton && with_abort) abort_requested = 1;
}

}  // namespace zel::ruk
