/*
 * Fills dialog models with controls and moves option values between the dialogs' public members
 * and those controls. A constructor adds the controls, OnInit copies the members into them, and
 * OnButton copies them back on OK, so the members have to be set before OnInit runs. The three
 * flag dialogs share a base class that maps a bit set to check boxes, and the compiler dialog
 * opens them through its UiServices pointer. The project dialog also works out again which buttons
 * and edits are available when a tool or type is chosen.
 */
#include "projman/core/first_format_dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace zel::tav {

using namespace gui;

// The document keeps the project type as this text, not as an index, and both the project dialog
// and the document code compare it with literals. A spelling changed here has to be changed in
// those comparisons too.
const char *const kFirstFormatProjectTypes[5] = {"ZEL Image Format", "ZEL Object Library", "Scatter Load Image",
                                                 "KEX - No default C-library", "Generic - no link options"};

namespace {

void add_ok_cancel(std::vector<DialogControl> &controls) {
    DialogControl ok;
    ok.id = IDOK;
    ok.kind = ControlKind::DefaultButton;
    ok.text = "OK";
    controls.push_back(ok);
    DialogControl cancel;
    cancel.id = IDCANCEL;
    cancel.kind = ControlKind::Button;
    cancel.text = "Cancel";
    controls.push_back(cancel);
}

// The value of a radio group: the index of the checked button among ids,
// -1 for none.
int radio_value(const DialogModel &m, std::initializer_list<int> ids) {
    // The position counts up with each id, so the order of the list defines the stored value: with
    // Default, Space and Time in that order, a checked Time gives 2.
    int i = 0;
    for (int id : ids) {
        if (m.check(id)) return i;
        ++i;
    }
    return -1;
}

// The inverse of radio_value, so both need the same id order for a group. Each button is written,
// set or cleared; a value outside the list, such as -1, clears them all.
void set_radio(DialogModel &m, std::initializer_list<int> ids, int value) {
    int i = 0;
    for (int id : ids) {
        if (DialogControl *c = m.control(id)) c->check = i == value;
        ++i;
    }
}

void set_check(DialogModel &m, int id, int value) {
    if (DialogControl *c = m.control(id)) c->check = value != 0;
}

void enable(DialogModel &m, int id, bool on) {
    if (DialogControl *c = m.control(id)) c->enabled = on;
}

const char *const kTooLong = "Enter no more than %d characters.";

}  // namespace

// --- bit sets --------------------------------------------------------------------

CFlagSetDlg::CFlagSetDlg(int id, std::string caption, std::vector<Box> boxes, std::vector<int> initial)
    : DialogModel(id, std::move(caption)), m_boxes(std::move(initial)), boxes_(std::move(boxes)) {}

// boxes_ and m_boxes run in parallel and are matched by index. An id that is not in the table
// reads as 0, like a cleared box.
int CFlagSetDlg::BoxValue(int id) const {
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].id == id) return m_boxes[i];
    return 0;
}

void CFlagSetDlg::SetBox(int id, int value) {
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].id == id) m_boxes[i] = value;
}

// A bit without a box in the table is dropped here and does not come back from Bits. For the
// errors table, 0x14 sets the boxes with bits 0x4 and 0x10, giving 0, 1, 1, 0, 0 in table order.
void CFlagSetDlg::SetFromBits(uint32_t set) {
    for (size_t i = 0; i < boxes_.size(); ++i) m_boxes[i] = (set & boxes_[i].bit) != 0;
}

uint32_t CFlagSetDlg::Bits() const {
    uint32_t set = 0;
    // This pass assigns where the next one ORs, so it has to run first; run second, it would wipe
    // the other bits.
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].bit == 1) set = m_boxes[i] ? 1 : 0;
    // With the warnings dialog's initial boxes 0, 1, 1, 1, 1, 1, 0 this adds 0x2, 0x4, 0x8, 0x10
    // and 0x20, which makes 0x3E.
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].bit != 1 && m_boxes[i]) set |= boxes_[i].bit;
    return set;
}

void CFlagSetDlg::OnInit() {
    for (size_t i = 0; i < boxes_.size(); ++i) set_check(*this, boxes_[i].id, m_boxes[i]);
}

// m_boxes takes over the clicks only on OK, so after Cancel Bits still gives the set the dialog
// opened with. The base class gets the button last, once the values are stored.
void CFlagSetDlg::OnButton(int id) {
    if (id == IDOK)
        for (size_t i = 0; i < boxes_.size(); ++i) m_boxes[i] = check(boxes_[i].id);
    DialogModel::OnButton(id);
}

CCompilerErrorsDlg::CCompilerErrorsDlg()
    : CFlagSetDlg(IDD, "Compiler Errors",
                  {{1023, 0x1, "Suppress all implicit cast errors (-ec)"},
                   {1024, 0x4, "Suppress error if 0 length array used (-ez)"},
                   {1025, 0x10, "Suppress syntax checking for #if (-ei)"},
                   {1026, 0x8, "Suppress error casts such as short -> pointer (-ef)"},
                   {1045, 0x2, "Suppress errors if extra chars on preprocessor line (-ep)"}},
                  {0, 0, 0, 0, 0}) {
    // Shown in table order, which here is not bit order. Box ids need to be unique within one
    // dialog only: 1045 also stands in the features dialog, for another bit.
    for (const Box &b : boxes_) add(b.id, ControlKind::Check, b.text);
    add_ok_cancel(controls());
}

CCompilerWarningsDlg::CCompilerWarningsDlg()
    : CFlagSetDlg(IDD, "Compiler Warnings",
                  {{1043, 0x1, "Disable All Warnings (-W)"},
                   {1050, 0x2, "Use of = in condition context (-Wa)"},
                   {1051, 0x4, "Deprecated declaration (-Wd)"},
                   {1052, 0x8, "Inventing extern int <function>() (-Wf)"},
                   {1053, 0x10, "Implicit narrowing cast (-Wn)"},
                   {1054, 0x20, "Implicit return in non-void context (-Wv)"},
                   {1055, 0x40, "Non ANSI #include <...> (-Wp)"}},
                  {0, 1, 1, 1, 1, 1, 0}) {
    add(boxes_[0].id, ControlKind::Check, boxes_[0].text);
    add(0, ControlKind::Group, "Warnings").span = 6;
    for (size_t i = 1; i < boxes_.size(); ++i) add(boxes_[i].id, ControlKind::Check, boxes_[i].text);
    add_ok_cancel(controls());
}

void CCompilerWarningsDlg::OnInit() {
    // The base call fills the check boxes first; the enabled state then follows the stored value.
    // The loop relies on the six warning ids running from 1050 to 1055 without a gap, so a box
    // with an id outside that range would not be disabled.
    CFlagSetDlg::OnInit();
    bool on = !BoxValue(IDC_DISABLE_ALL);
    for (int id = 1050; id <= 1055; ++id) enable(*this, id, on);
}

// Runs on a click, so it reads the control: m_boxes does not change until OK. Only the enabled
// state is switched, and the warnings keep their check marks. With just 1043 and 1050 checked, OK
// therefore gives 0x3.
void CCompilerWarningsDlg::OnDisableAllWarnings() {
    bool on = !check(IDC_DISABLE_ALL);
    for (int id = 1050; id <= 1055; ++id) enable(*this, id, on);
}

void CCompilerWarningsDlg::OnCheck(int id) {
    if (id == IDC_DISABLE_ALL) OnDisableAllWarnings();
}

CCompilerFeaturesDlg::CCompilerFeaturesDlg()
    : CFlagSetDlg(IDD, "Compiler Features",
                  {{1038, 0x2, "Data flow anomalies (-fa)"},
                   {1042, 0x8, "Embed function names in code area (-fn)"},
                   {1049, 0x10, "String literals writable (-fw)"},
                   {1046, 0x20, "Explicit casts of integer to pointer (-fp)"},
                   {1048, 0x40, "Unused declarations (-fv)"},
                   {1045, 0x80, "Unused preprocessor symbols (-fm)"},
                   {1001, 0x1, "External objects not declared before use (-fh)"},
                   {1008, 0x4, "Always use signed int as type of enum (-fy)"}},
                  {1, 1, 1, 1, 1, 1, 0, 0}) {
    // The report group holds five of the boxes; the others follow it.
    add(0, ControlKind::Group, "Report:").span = 5;
    // The display order differs from the table order, so each id is looked up. The table cannot
    // simply be reordered instead, because the initial values are matched to it by index.
    for (int id : {1001, 1038, 1048, 1045, 1046, 1042, 1049, 1008})
        for (const Box &b : boxes_)
            if (b.id == id) add(b.id, ControlKind::Check, b.text);
    add_ok_cancel(controls());
}

// --- assembler -------------------------------------------------------------------

CAssemblerOptionsDlg::CAssemblerOptionsDlg() : DialogModel(IDD, "Assembler Options") {
    add(IDC_NOCACHE, ControlKind::Check, "Disable source caching (-nocache)");
    add(IDC_NOESC, ControlKind::Check, "Ignore 'C' style escape characters (-noesc)");
    add(IDC_NOWARN, ControlKind::Check, "No warnings (-nowarn)");
    add(0, ControlKind::Label, "Other");
    add(IDC_OTHER, ControlKind::Edit, "");
    add_ok_cancel(controls());
}

void CAssemblerOptionsDlg::OnInit() {
    set_check(*this, IDC_NOCACHE, m_bNoCache);
    set_check(*this, IDC_NOESC, m_bNoEscapes);
    set_check(*this, IDC_NOWARN, m_bNoWarnings);
    set_text(IDC_OTHER, m_strOther);
}

void CAssemblerOptionsDlg::OnButton(int id) {
    if (id == IDOK) {
        m_bNoCache = check(IDC_NOCACHE);
        m_bNoEscapes = check(IDC_NOESC);
        m_bNoWarnings = check(IDC_NOWARN);
        m_strOther = text(IDC_OTHER);
    }
    DialogModel::OnButton(id);
}

// --- compiler --------------------------------------------------------------------

CCompilerOptionsDlg::CCompilerOptionsDlg(UiServices *ui) : DialogModel(IDD, "Compiler Options"), ui_(ui) {
    add(IDC_STRICT, ControlKind::Check, "Strict Conformance");
    add(0, ControlKind::Group, "Optimisations");
    add(IDC_OPT_DEFAULT, ControlKind::Radio, "Default").group = 1;
    add(IDC_OPT_SPACE, ControlKind::Radio, "Space").group = 1;
    add(IDC_OPT_TIME, ControlKind::Radio, "Time").group = 1;
    add(0, ControlKind::Group, "Source");
    add(IDC_ANSI, ControlKind::Radio, "ANSI").group = 2;
    add(IDC_PCC, ControlKind::Radio, "PCC").group = 2;
    add(0, ControlKind::Label, "Other");
    add(IDC_OTHER, ControlKind::Edit, "");
    add(IDC_WARNINGS, ControlKind::Button, "Warnings...");
    add(IDC_ERRORS, ControlKind::Button, "Errors...");
    add(IDC_FEATURES, ControlKind::Button, "Features...");
    add_ok_cancel(controls());
}

void CCompilerOptionsDlg::OnInit() {
    set_text(IDC_OTHER, m_strOther);
    set_check(*this, IDC_STRICT, m_bStrict);
    set_radio(*this, {IDC_OPT_DEFAULT, IDC_OPT_SPACE, IDC_OPT_TIME}, m_nOptimisation);
    set_radio(*this, {IDC_ANSI, IDC_PCC}, m_nSource);
}

// Edits one flag set in a sub-dialog. Cancel, or a missing UiServices, leaves the set as it was.
// After OK the new set is in this dialog's member at once, before the outer dialog is closed, so a
// caller has to ignore the members when the outer dialog is cancelled.
void CCompilerOptionsDlg::RunFlags(CFlagSetDlg &dlg, uint32_t &set) {
    dlg.SetFromBits(set);
    if (!ui_) return;
    if (ui_->RunDialog(dlg) == IDOK) set = dlg.Bits();
}

void CCompilerOptionsDlg::OnErrors() {
    CCompilerErrorsDlg dlg;
    RunFlags(dlg, m_nErrorFlags);
}

void CCompilerOptionsDlg::OnWarnings() {
    CCompilerWarningsDlg dlg;
    RunFlags(dlg, m_nWarningFlags);
}

void CCompilerOptionsDlg::OnFeatures() {
    CCompilerFeaturesDlg dlg;
    RunFlags(dlg, m_nFeatureFlags);
}

void CCompilerOptionsDlg::OnButton(int id) {
    switch (id) {
    case IDC_ERRORS: OnErrors(); return;
    case IDC_WARNINGS: OnWarnings(); return;
    case IDC_FEATURES: OnFeatures(); return;
    case IDOK:
        m_strOther = text(IDC_OTHER);
        m_bStrict = check(IDC_STRICT);
        m_nOptimisation = radio_value(*this, {IDC_OPT_DEFAULT, IDC_OPT_SPACE, IDC_OPT_TIME});
        m_nSource = radio_value(*this, {IDC_ANSI, IDC_PCC});
        break;
    }
    DialogModel::OnButton(id);
}

// --- linker ------------------------------------------------------------------------

CLinkerOptionsDlg::CLinkerOptionsDlg() : DialogModel(IDD, "Linker Options") {
    add(0, ControlKind::Label, "Primary Link options");
    add(IDC_PRIMARY, ControlKind::Edit, "");
    add(IDC_SECONDARY_LABEL, ControlKind::Label, "Secondary Link options");
    add(IDC_SECONDARY, ControlKind::Edit, "");
    add_ok_cancel(controls());
}

void CLinkerOptionsDlg::OnInit() {
    set_text(IDC_PRIMARY, m_strPrimary);
    set_text(IDC_SECONDARY, m_strSecondary);
    // Without dual linking the second options are shown but disabled. OnButton reads that edit all
    // the same, so its text is kept for when dual linking is turned on.
    enable(*this, IDC_SECONDARY_LABEL, m_bDualLink != 0);
    enable(*this, IDC_SECONDARY, m_bDualLink != 0);
}

void CLinkerOptionsDlg::OnButton(int id) {
    if (id == IDOK) {
        m_strPrimary = text(IDC_PRIMARY);
        m_strSecondary = text(IDC_SECONDARY);
    }
    DialogModel::OnButton(id);
}

// --- project -------------------------------------------------------------------------

CProjectOptionsDlg::CProjectOptionsDlg(int installed, UiServices *ui)
    : DialogModel(IDD, "Project Options"), installed_tools(installed), ui_(ui) {
    add(0, ControlKind::Group, "Tools");
    add(IDC_TOOLS_ZELCC, ControlKind::Radio, "ZELCC / ZELASM").group = 1;
    add(IDC_TOOLS_ZELCPP, ControlKind::Radio, "ZELCPP / ZELASM").group = 1;
    add(IDC_TOOLS_QCC, ControlKind::Radio, "QCC / QASM").group = 1;
    add(0, ControlKind::Label, "Project Type:");
    DialogControl &type = add(IDC_TYPE, ControlKind::Combo, "");
    type.editable = false;
    type.items.assign(std::begin(kFirstFormatProjectTypes), std::end(kFirstFormatProjectTypes));
    add(0, ControlKind::Group, "Target Processor");
    add(IDC_GENERIC, ControlKind::Radio, "Generic").group = 2;
    add(IDC_EXT_MULTIPLIER, ControlKind::Radio, "Extended Multiplier").group = 2;
    add(IDC_HALF_WORD, ControlKind::Radio, "Half-word Support").group = 2;
    add(0, ControlKind::Group, "Endian");
    add(IDC_BIG, ControlKind::Radio, "Big").group = 3;
    add(IDC_LITTLE, ControlKind::Radio, "Little").group = 3;
    add(0, ControlKind::Group, "Build");
    add(IDC_RELEASE, ControlKind::Radio, "Release").group = 4;
    add(IDC_DEBUG, ControlKind::Radio, "Debug").group = 4;
    add(IDC_COMMAND_LINE_LABEL, ControlKind::Label, "Command Line:");
    add(IDC_COMMAND_LINE, ControlKind::Edit, "").max_length = 80;
    add(IDC_TARGET_NAME_LABEL, ControlKind::Label, "Target Name:");
    add(IDC_TARGET_NAME, ControlKind::Edit, "").max_length = 255;
    add(IDC_FULL_SCAN, ControlKind::Check, "Perform a full dependency scan");
    add(IDC_DUAL_LINK, ControlKind::Check, "Dual Link Stages");
    add(IDC_OBJECTS_IN_SOURCE, ControlKind::Check, "Place objects in source dirs");
    add(IDC_EXTERNAL_DEPS, ControlKind::Check, "External dependency building");
    add_ok_cancel(controls());
}

void CProjectOptionsDlg::OnInit() {
    set_radio(*this, {IDC_TOOLS_ZELCC, IDC_TOOLS_ZELCPP, IDC_TOOLS_QCC}, m_nTools);
    set_text(IDC_TYPE, m_strType);
    set_radio(*this, {IDC_GENERIC, IDC_EXT_MULTIPLIER, IDC_HALF_WORD}, m_nProcessor);
    set_text(IDC_COMMAND_LINE, m_strCommandLine);
    set_radio(*this, {IDC_BIG, IDC_LITTLE}, m_nEndian);
    set_radio(*this, {IDC_RELEASE, IDC_DEBUG}, m_nBuild);
    set_check(*this, IDC_FULL_SCAN, m_bFullDependencyScan);
    set_text(IDC_TARGET_NAME, m_strTargetName);
    set_check(*this, IDC_DUAL_LINK, m_bDualLink);
    set_check(*this, IDC_OBJECTS_IN_SOURCE, m_bObjectsInSourceDirs);
    set_check(*this, IDC_EXTERNAL_DEPS, m_bExternalDependencies);
    // Comes last because it reads the tool and processor buttons and the type text that the lines
    // above have set.
    EnableAvailableTools();
}

// Brings the tool and processor groups in line with installed_tools and the chosen tool. A choice
// on a tool that is not installed moves to ZELCC, the fallback that is never disabled here. With
// installed_tools 1, m_nTools 2 and m_nProcessor 2, the choices become ZELCC and Generic, and the
// QCC and Half-word buttons are disabled.
void CProjectOptionsDlg::EnableAvailableTools() {
    const int f = installed_tools;
    if (!(f & 1)) {
        if (check(IDC_TOOLS_ZELCPP)) {
            set_check(*this, IDC_TOOLS_ZELCPP, 0);
            set_check(*this, IDC_TOOLS_ZELCC, 1);
        }
        enable(*this, IDC_TOOLS_ZELCPP, false);
    }
    if (!(f & 2)) {
        if (check(IDC_TOOLS_QCC)) {
            set_check(*this, IDC_TOOLS_QCC, 0);
            set_check(*this, IDC_TOOLS_ZELCC, 1);
        }
        enable(*this, IDC_TOOLS_QCC, false);
        if (check(IDC_HALF_WORD)) set_radio(*this, {IDC_GENERIC, IDC_EXT_MULTIPLIER, IDC_HALF_WORD}, 0);
        enable(*this, IDC_HALF_WORD, false);
    } else if (check(IDC_TOOLS_QCC)) {
        // QCC goes with Half-word only, so that button is selected and the other two are disabled.
        // A later click on another tool reaches the last branch, which enables them again.
        set_radio(*this, {IDC_GENERIC, IDC_EXT_MULTIPLIER, IDC_HALF_WORD}, 2);
        enable(*this, IDC_GENERIC, false);
        enable(*this, IDC_EXT_MULTIPLIER, false);
        enable(*this, IDC_HALF_WORD, true);
    } else {
        // The member as it was when the dialog opened, not a click since.
        set_radio(*this, {IDC_GENERIC, IDC_EXT_MULTIPLIER, IDC_HALF_WORD}, m_nProcessor == 1 ? 1 : 0);
        // Half-word is not offered with these tools, so a stored processor of 2 has just become
        // Generic; only 1 is carried over, as Extended Multiplier.
        enable(*this, IDC_HALF_WORD, false);
        enable(*this, IDC_GENERIC, true);
        enable(*this, IDC_EXT_MULTIPLIER, true);
    }
    UpdateTypeControls();
}

// Compares the full type text. "ZEL Object Library" disables the command line and keeps the target
// name, and "Generic - no link options" does the opposite. The other types, and a text that is not
// in the list, leave both enabled.
void CProjectOptionsDlg::UpdateTypeControls() {
    std::string type = text(IDC_TYPE).substr(0, 255);
    bool command_line = type != "ZEL Object Library";
    bool target = type != "Generic - no link options";
    enable(*this, IDC_COMMAND_LINE_LABEL, command_line);
    enable(*this, IDC_COMMAND_LINE, command_line);
    enable(*this, IDC_TARGET_NAME_LABEL, target);
    enable(*this, IDC_TARGET_NAME, target);
}

void CProjectOptionsDlg::OnCheck(int id) {
    if (id == IDC_TOOLS_ZELCC || id == IDC_TOOLS_ZELCPP || id == IDC_TOOLS_QCC) EnableAvailableTools();
}

void CProjectOptionsDlg::OnSelChange(int id) {
    if (id == IDC_TYPE) UpdateTypeControls();
}

void CProjectOptionsDlg::OnButton(int id) {
    if (id == IDOK) {
        // A text over its limit keeps the dialog open on that edit.
        for (auto [edit, limit] : {std::pair{IDC_COMMAND_LINE, 80}, std::pair{IDC_TARGET_NAME, 255}}) {
            // A text of exactly the limit passes: 80 bytes are accepted for the command line and
            // 81 are refused. It is tested first, so only it is reported when both texts are too
            // long.
            if (text(edit).size() > size_t(limit)) {
                char message[64];
                std::snprintf(message, sizeof message, kTooLong, limit);
                if (ui_) ui_->MessageBox(message, "ZEL Project Manager", MB_OK | MB_ICONEXCLAMATION);
                // The return comes before any member is written, so a refused OK changes nothing
                // for the caller.
                focus_ = edit;
                return;
            }
        }
        m_nTools = radio_value(*this, {IDC_TOOLS_ZELCC, IDC_TOOLS_ZELCPP, IDC_TOOLS_QCC});
        m_strType = text(IDC_TYPE);
        m_nProcessor = radio_value(*this, {IDC_GENERIC, IDC_EXT_MULTIPLIER, IDC_HALF_WORD});
        m_strCommandLine = text(IDC_COMMAND_LINE);
        m_nEndian = radio_value(*this, {IDC_BIG, IDC_LITTLE});
        m_nBuild = radio_value(*this, {IDC_RELEASE, IDC_DEBUG});
        m_bFullDependencyScan = check(IDC_FULL_SCAN);
        m_strTargetName = text(IDC_TARGET_NAME);
        m_bDualLink = check(IDC_DUAL_LINK);
        m_bObjectsInSourceDirs = check(IDC_OBJECTS_IN_SOURCE);
        m_bExternalDependencies = check(IDC_EXTERNAL_DEPS);
    }
    DialogModel::OnButton(id);
}

// --- list choice and multi-line input ------------------------------------------------

CListChoiceDlg::CListChoiceDlg(const std::vector<std::string> *list) : DialogModel(IDD, ""), list_(list) {
    DialogControl &l = add(IDC_LIST, ControlKind::List, "");
    l.single = true;
    add(IDC_CHOOSE, ControlKind::Button, "Choose");
    add_ok_cancel(controls());
}

void CListChoiceDlg::OnInit() {
    DialogControl &l = *control(IDC_LIST);
    // The list is copied here and not in the constructor, so the caller's vector has to live until
    // OnInit has run. A null list gives an empty box. selected gets one entry per item, with none
    // marked.
    l.items = list_ ? *list_ : std::vector<std::string>{};
    l.selected.assign(l.items.size(), 0);
}

void CListChoiceDlg::OnButton(int id) {
    int row = selected_row(IDC_LIST);
    // Choose does nothing without a row. OK, or a double click passed on as IDC_LIST, goes through
    // without one and ends the dialog with an empty m_strSelected.
    if (id == IDC_CHOOSE && row < 0) return;
    if (id == IDC_CHOOSE || id == IDC_LIST || id == IDOK) {
        m_strSelected = row < 0 ? "" : control(IDC_LIST)->items[size_t(row)];
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

void CListChoiceDlg::OnDoubleClick(int id) {
    if (id == IDC_LIST) OnButton(IDC_LIST);
}

CMultiLineInputDlg::CMultiLineInputDlg() : DialogModel(IDD, "Input Dialog") {
    add(IDC_PROMPT, ControlKind::Label, "");
    add(IDC_TEXT, ControlKind::Edit, "").multi_line = true;
    add_ok_cancel(controls());
    focus_ = IDC_TEXT;
}

void CMultiLineInputDlg::OnInit() {
    if (!m_strTitle.empty()) set_caption(m_strTitle);
    set_text(IDC_PROMPT, m_strPrompt);
    set_text(IDC_TEXT, m_strText);
}

int CMultiLineInputDlg::AskNumber(UiServices &ui, int &value, const std::string &title, const std::string &prompt) {
    CMultiLineInputDlg dlg;
    dlg.m_strTitle = title;
    dlg.m_strPrompt = prompt;
    dlg.m_strText = std::to_string(value);
    // The result is handed back as it is, so the caller gets IDOK even when the text was no number
    // and value stays unchanged.
    int r = ui.RunDialog(dlg);
    if (r == IDOK) {
        char *end = nullptr;
        long v = std::strtol(dlg.m_strText.c_str(), &end, 10);
        // strtol leaves end at the start of the text when it finds no number. It skips leading
        // blanks and stops at the first character that does not fit, so "12abc" gives 12 and "abc"
        // changes nothing.
        if (end != dlg.m_strText.c_str()) value = int(v);
    }
    return r;
}

void CMultiLineInputDlg::OnButton(int id) {
    if (id == IDOK) m_strText = text(IDC_TEXT);
    DialogModel::OnButton(id);
}

}  // namespace zel::tav
