/*
 * Builds small dialogs as lists of controls and moves values between their fields and those
 * controls. Constructors add the controls, OnInit copies the fields in, and the text is read back
 * once the dialog is accepted. The input dialogs run through UiServices::RunDialog and count every
 * result but IDCANCEL as acceptance; AskInputText picks one of the two by caption, and AskNumber
 * wraps AskText. The clock dialog instead shows a counter read through a pointer, and tells its
 * owner of its end through an open flag and a callback.
 */
#include "ruk/core/input_dialogs.h"

#include <cinttypes>
#include <cstdio>
#include <strings.h>

namespace zel::ruk {

using gui::ControlKind;

// --- clock ---------------------------------------------------------------------------

CSystemClockDlg::CSystemClockDlg(int divisor, const uint64_t *c, int d, int *o)
    : DialogModel(d ? IDD_DELTA : IDD_CLOCK, d ? "Delta System Clock" : "System Clock"),
      cycle_divisor(divisor),
      clock(c),
      delta(d),
      open(o) {
    // The row is pieced together from labels: Refresh writes "(25" and the fixed label after it
    // supplies the unit and the closing bracket.
    add(IDC_NANOSECONDS, ControlKind::Label, "");
    add(0, ControlKind::Label, "ns");
    add(IDC_CYCLES, ControlKind::Label, "");
    add(0, ControlKind::Label, "ZEL cycles)");
    add(IDC_RESET, ControlKind::Button, "&Reset").visible = !delta;
    if (open) *open = 1;
}

CSystemClockDlg::~CSystemClockDlg() {
    if (open) *open = 0;
}

// The plain clock counts from the last Reset, the delta clock from the last Refresh. With a
// divisor of 20, a Reset at 1000 and refreshes at 1500 and 1800, the plain form shows 500 "(25"
// and then 800 "(40", the delta form 500 "(25" and then 300 "(15".
void CSystemClockDlg::Refresh() {
    const uint64_t now = clock ? *clock : 0;
    const uint64_t elapsed = now - base;
    // A delta of 0 writes nothing, so the last difference stays readable while the clock stands
    // still.
    if (!delta || elapsed != 0) {
        // A divisor of 0 would trap: it counts as 1.
        const int64_t divisor = cycle_divisor == 0 ? 1 : cycle_divisor;
        char ns[32], cycles[32];
        std::snprintf(ns, sizeof ns, "%" PRIu64, elapsed);
        std::snprintf(cycles, sizeof cycles, "(%" PRIu64, uint64_t(int64_t(elapsed) / divisor));
        set_text(IDC_NANOSECONDS, ns);
        set_text(IDC_CYCLES, cycles);
    }
    if (delta) base = now;
}

void CSystemClockDlg::Reset() {
    base = clock ? *clock : 0;
    // Refresh skips a zero delta, so the delta form has to write its zeros here; the plain form
    // gets them from Refresh.
    if (delta) {
        set_text(IDC_NANOSECONDS, "0");
        set_text(IDC_CYCLES, "(0");
    }
    Refresh();
}

void CSystemClockDlg::OnButton(int id) {
    if (id == IDC_RESET) {
        Reset();
        return;
    }
    if (id == gui::IDOK || id == gui::IDCANCEL) {
        end(id);
        if (open) *open = 0;
        // Dropped so that the destructor, whenever it runs, cannot clear the flag again after a
        // newly opened clock has set it.
        open = nullptr;
        if (closed) closed(*this);
    }
}

// --- flash download -----------------------------------------------------------------

CFlashDownloadDlg::CFlashDownloadDlg(gui::UiServices &ui, std::string text)
    : DialogModel(IDD, "Flash Download"), arguments(std::move(text)), ui_(ui) {
    add(0, ControlKind::Group, "Options");
    add(IDC_ETHERNET, ControlKind::Radio, "Set &Ethernet Address").group = 1;
    add(IDC_ARGUMENTS, ControlKind::Radio, "&Arguments / Image:").group = 1;
    add(IDC_TEXT, ControlKind::Edit, "");
    add(IDC_BROWSE, ControlKind::Button, "...");
    add(gui::IDOK, ControlKind::DefaultButton, "OK");
    add(gui::IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "Help");
    focus_ = IDC_TEXT;
}

void CFlashDownloadDlg::OnInit() {
    set_text(IDC_TEXT, arguments);
    control(IDC_ETHERNET)->check = 0;
    control(IDC_ARGUMENTS)->check = 1;
    // Setting the check fields runs no OnCheck, so the enabled state and arguments_chosen are
    // brought into line by hand.
    Choose(1);
}

// 0 for the Ethernet choice, 1 for the arguments. A disabled edit keeps its text, and OK reads it
// back in either case.
void CFlashDownloadDlg::Choose(int chosen) {
    arguments_chosen = chosen;
    control(IDC_TEXT)->enabled = chosen != 0;
    control(IDC_BROWSE)->enabled = chosen != 0;
}

void CFlashDownloadDlg::OnCheck(int id) {
    if (id == IDC_ETHERNET) Choose(0);
    if (id == IDC_ARGUMENTS) Choose(1);
}

void CFlashDownloadDlg::OnButton(int id) {
    switch (id) {
    case IDC_BROWSE: {
        gui::FileChoice c;
        c.open = true;
        c.caption = "Open";
        c.file_name = "*.*";
        c.filters = {{"All Files ", "*.*"}};
        std::optional<std::string> chosen = ui_.ChooseFile(c);
        if (!chosen) return;
        // A path with a space is quoted to stay one argument: /tmp/my image becomes "/tmp/my
        // image", /tmp/image stays bare. It replaces the whole edit text, and the field changes
        // now, before any OK.
        arguments = chosen->find(' ') == std::string::npos ? *chosen : "\"" + *chosen + "\"";
        set_text(IDC_TEXT, arguments);
        return;
    }
    case IDC_HELP: OnCommandHelp(); return;
    case gui::IDOK:
        arguments = text(IDC_TEXT);
        // Same numbering as Choose, with -1 when neither radio is set.
        radio_index = check(IDC_ETHERNET) ? 0 : check(IDC_ARGUMENTS) ? 1 : -1;
        end(gui::IDOK);
        return;
    default: DialogModel::OnButton(id);
    }
}

// --- input dialogs ----------------------------------------------------------------------

unsigned InputDialogTopic(int dialog, const std::string &caption, unsigned requested) {
    struct Row {
        const char *caption;
        unsigned topic;
    };
    // Help topics by caption, one table for each dialog class. The whole caption must match,
    // ignoring case; otherwise the requested topic is returned.
    static const Row plain[] = {
        {"Command Line Arguments", 18}, {"Display Format", 20}, {"Modify Item", 22}, {"View Expression", 43}};
    static const Row labelled[] = {{"Goto Address", 30},
                                   {"Goto Source Line", 31},
                                   {"QEV Log Level", 24},
                                   {"GetFile Address", 28},
                                   {"PutFile Start Address", 29}};
    // Generic because the two tables differ in length and so in type.
    auto find = [&](const auto &rows) {
        for (const Row &r : rows)
            if (strcasecmp(r.caption, caption.c_str()) == 0) return r.topic;
        return requested;
    };
    return dialog == CInputDlg::IDD ? find(plain) : find(labelled);
}

CInputDlg::CInputDlg() : DialogModel(IDD, "Input Dialog") {
    add(IDC_PROMPT, ControlKind::Label, "");
    add(IDC_EDIT, ControlKind::Edit, "");
    add(gui::IDOK, ControlKind::DefaultButton, "OK");
    add(gui::IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_EDIT;
}

void CInputDlg::OnInit() {
    set_caption(caption_text);
    set_text(IDC_PROMPT, prompt);
    set_text(IDC_EDIT, value);
}

int CInputDlg::Ask(gui::UiServices &ui, std::string &text, const std::string &p, const std::string &caption) {
    prompt = p;
    caption_text = caption;
    value = text;
    OnInit();
    int result = ui.RunDialog(*this);
    // The parameter hides the member function text(), hence the qualified call. After a cancel the
    // caller's string is untouched.
    if (result != gui::IDCANCEL) text = value = DialogModel::text(IDC_EDIT);
    return result;
}

bool AskInputText(gui::UiServices &ui, const std::string &caption, const std::string &prompt, std::string &text,
                  std::function<void(unsigned)> help) {
    // No topic in the table is 0, so 0 means the caption is not listed: "Goto Address" gives 30
    // and takes the labelled dialog, "Modify Item" gives 0 and takes the plain one.
    if (InputDialogTopic(CLabelledInputDlg::IDD, caption, 0) != 0)
        return CLabelledInputDlg::AskText(ui, text, prompt, caption, std::move(help)) != gui::IDCANCEL;
    CInputDlg dlg;
    dlg.help = std::move(help);
    return dlg.Ask(ui, text, prompt, caption) != gui::IDCANCEL;
}

int CLabelledInputDlg::AskText(gui::UiServices &ui, std::string &text, const std::string &prompt,
                               const std::string &caption, std::function<void(unsigned)> help) {
    CLabelledInputDlg dlg;
    dlg.m_strCaption = caption;
    dlg.m_strPrompt = prompt;
    dlg.m_strText = text;
    dlg.help = std::move(help);
    dlg.OnInit();
    int result = ui.RunDialog(dlg);
    if (result != gui::IDCANCEL) text = dlg.DialogModel::text(IDC_EDIT);
    return result;
}

int CLabelledInputDlg::AskNumber(gui::UiServices &ui, int &value, const std::string &prompt,
                                 const std::string &caption, int hexadecimal, std::function<void(unsigned)> help) {
    char shown[32];
    // 255 is shown as 0xff, -1 as 0xffffffff and 0 as a bare 0, since %#x puts no prefix on zero.
    std::snprintf(shown, sizeof shown, hexadecimal ? "%#x" : "%d", unsigned(value));
    if (!hexadecimal) std::snprintf(shown, sizeof shown, "%d", value);
    std::string text = shown;
    int result = AskText(ui, text, prompt, caption, std::move(help));
    // After a cancel the unchanged text is read back, so the value stays.
    const bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
    // The base follows the text, not the hexadecimal argument, which only sets how the value is
    // first shown: "0x10" reads as 16, "10" as 10 even in a hexadecimal prompt.
    if (hex) {
        unsigned v = 0;
        if (std::sscanf(text.c_str(), "%x", &v) == 1) value = int(v);
    } else {
        int v = 0;
        if (std::sscanf(text.c_str(), "%d", &v) == 1) value = v;
    }
    // Text that does not parse leaves value unchanged, yet the dialog's result is returned as it
    // came.
    return result;
}

}  // namespace zel::ruk
