/*
 * Fills the models of a one-line input box and a splash window, and times how long the splash
 * stays. The input box copies its caption, prompt and text from members into its controls, runs
 * through the UI services and hands back the edited text; the number version wraps the text
 * version.
 */
#include "gui/core/small_dialogs.h"

#include <cstdio>

namespace zel::gui {

CLabelledInputDlg::CLabelledInputDlg() : DialogModel(IDD, "Input Dialog") {
    add(IDC_LABEL, ControlKind::Label, "");
    add(IDC_EDIT, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_EDIT;
}

void CLabelledInputDlg::OnInit() {
    set_caption(m_strCaption);
    set_text(IDC_LABEL, m_strPrompt);
    set_text(IDC_EDIT, m_strText);
}

int CLabelledInputDlg::AskText(UiServices &ui, std::string &text, const std::string &prompt,
                               const std::string &caption) {
    CLabelledInputDlg dlg;
    dlg.m_strCaption = caption;
    dlg.m_strPrompt = prompt;
    dlg.m_strText = text;
    dlg.OnInit();
    int result = ui.RunDialog(dlg);
    if (result != IDCANCEL) text = dlg.text(IDC_EDIT);
    return result;
}

int CLabelledInputDlg::AskNumber(UiServices &ui, int &value, const std::string &prompt, const std::string &caption) {
    std::string text = std::to_string(value);
    int result = AskText(ui, text, prompt, caption);
    int n = 0;
    // After Cancel the text still holds the old number, so parsing gives the same value; "12abc"
    // gives 12 and "abc" changes nothing.
    if (std::sscanf(text.c_str(), "%d", &n) == 1) value = n;
    return result;
}

CSplashDlg::CSplashDlg(std::string title, std::string version, std::vector<uint8_t> image,
                       std::function<void()> on_click)
    : DialogModel(IDD, ""), on_click_(std::move(on_click)) {
    add(IDC_TITLE, ControlKind::Label, std::move(title));
    add(IDC_VERSION, ControlKind::Label, std::move(version));
    add(IDC_IMAGE, ControlKind::Image, "").image = std::move(image);
}

void CSplashDlg::OnButton(int id) {
    if (id == IDC_IMAGE && on_click_) on_click_();
}

bool SplashTimer::Idle(uint64_t now) {
    if (!running_) return false;
    // Started at 5000, the splash stays through 7000; a click moves the start to 1500, so a pass
    // at 6000 sees 4500 and ends it.
    if (now - start_ <= 2000 && now >= start_) return true;
    running_ = false;
    return false;
}

}  // namespace zel::gui
