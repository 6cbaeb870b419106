/*
 * Builds the six pages of the assembler configuration sheet and ties their controls to settings in
 * a tool environment. The option model supplies the keys, the value texts and their order, so the
 * pages mostly map controls to model entries. Refresh carries settings from the environment into
 * member state and controls; the click, select, edit and focus handlers carry user changes back
 * through StoreValue, DoRadioButton or DoCheckButton. Where the pages test a result themselves, 0
 * means the old state stands, and 1 or 2 that the change was taken. The members mirror the last
 * known setting, so a refused change can be undone on screen.
 */
#include "asm/pages/assembler_pages.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "gui/core/helpers.h"

namespace zel::asmpages {

using gui::ControlKind;

namespace {

// Radio groups of one page exclude each other by number.
enum { GROUP_A = 1, GROUP_B = 2, GROUP_C = 3 };

// Boxes that frame controls; ids of their own.
enum { BOX_BYTE_ORDER = 61001, BOX_PROCESSOR, BOX_INITIAL_STATE, BOX_PCS, BOX_REGNAMES, BOX_DEBUG_TABLE, BOX_LOGICAL };

// Checks the control at position index and clears the others, so -1 clears them all. The order of
// ids must therefore match the order of the values behind the index.
void CheckIndex(CToolPropertyPage &page, const std::vector<int> &ids, int index) {
    for (size_t i = 0; i < ids.size(); ++i)
        if (gui::DialogControl *c = page.control(ids[i])) c->check = int(i) == index;
}

void EnableAll(CToolPropertyPage &page, const std::vector<int> &ids, bool on) {
    for (int id : ids) page.Enable(id, on);
}

// Values picked from a known set are stored with a leading "#"; free text, and the removal of a
// predefine, use "=" instead.
std::string Hash(const std::string &text) { return "#" + text; }

// Exact match, first hit. The -1 for a missing text goes straight to SetCurSel, which then shows
// no selection.
int IndexOf(const std::vector<std::string> &items, const std::string &text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return int(i);
    return -1;
}

}  // namespace

// --- Target ---------------------------------------------------------------

CAssembler1::CAssembler1(CToolPropertySheet &sheet) : CToolPropertyPage(IDD, "Target", sheet) {
    Control(BOX_BYTE_ORDER, ControlKind::Group, "", 0, 0);
    // Control hands back the control it made, so the radio group can be set at once. Positions
    // inside a box start again from 0, 0. Group numbers need to differ only within one page.
    Control(IDC_LITTLE, ControlKind::Radio, "&Little Endian", 0, 0, 1, BOX_BYTE_ORDER).group = GROUP_A;
    Control(IDC_BIG, ControlKind::Radio, "&Big Endian", 1, 0, 1, BOX_BYTE_ORDER).group = GROUP_A;
    Control(BOX_INITIAL_STATE, ControlKind::Group, "Initial State", 0, 1);
    Control(IDC_ZEL, ControlKind::Radio, "&Zel", 0, 0, 1, BOX_INITIAL_STATE).group = GROUP_C;
    Control(IDC_QUILL, ControlKind::Radio, "Q&uill", 1, 0, 1, BOX_INITIAL_STATE).group = GROUP_C;
    Control(BOX_PROCESSOR, ControlKind::Group, "", 1, 0, 2);
    Control(IDC_PROCESSOR, ControlKind::Radio, "P&rocessor", 0, 0, 1, BOX_PROCESSOR).group = GROUP_B;
    Control(IDC_ARCHITECTURE, ControlKind::Radio, "&Architecture", 0, 1, 1, BOX_PROCESSOR).group = GROUP_B;
    Control(IDC_CPU, ControlKind::Combo, "", 1, 0, 2, BOX_PROCESSOR);
    Label("Floating &Point Processor", 2, 0, 2);
    Control(IDC_FPU, ControlKind::Combo, "", 3, 0, 2);
    CommandLine(4, 2);
}

// Refresh searches these three lists for the current settings, so they have to be filled before it
// first runs.
void CAssembler1::OnInitDialog() {
    const AssemblerOptionModel &m = model();
    fpus_.clear();
    processors_.clear();
    architectures_.clear();
    GetValueList(m.fpu_key, fpus_);
    GetValueList(m.cpu_key, processors_);
    GetValueList(m.arch_key, architectures_);
    control(IDC_FPU)->items = fpus_;
    // The mode is not a setting of its own: a processor equal to the generic one means that the
    // architecture is what the user chose.
    architecture_mode_ = GetTextValue(m.cpu_key) == m.generic_cpu;
    CToolPropertyPage::OnInitDialog();
}

// One combo box serves two lists. architecture_mode_ selects the list, the key read for the
// current text and the radio button to check.
void CAssembler1::FillCpuCombo() {
    const AssemblerOptionModel &m = model();
    gui::DialogControl *combo = control(IDC_CPU);
    combo->items = architecture_mode_ ? architectures_ : processors_;
    std::string current = GetTextValue(architecture_mode_ ? m.arch_key : m.cpu_key);
    // In architecture mode current holds an architecture name, which must not end up in
    // m_strProcessor.
    if (!architecture_mode_) m_strProcessor = current;
    SetCurSel(IDC_CPU, IndexOf(combo->items, current));
    CheckIndex(*this, {IDC_PROCESSOR, IDC_ARCHITECTURE}, architecture_mode_ ? 1 : 0);
}

// Reads the settings afresh each time, so it can be called whenever the environment changes.
// Controls are greyed as a whole when the page is disabled.
void CAssembler1::Refresh() {
    const AssemblerOptionModel &m = model();
    m_nByteOrder = GetRadioIndex(m.bytesex_key, m.bytesex_values);
    CheckIndex(*this, {IDC_LITTLE, IDC_BIG}, m_nByteOrder);
    EnableAll(*this, {IDC_LITTLE, IDC_BIG}, !disabled());
    m_strFpu = GetTextValue(m.fpu_key);
    SetCurSel(IDC_FPU, IndexOf(fpus_, m_strFpu));
    Enable(IDC_FPU, !disabled());
    // Uses architecture_mode_ as it stands; the mode is not worked out again from the processor
    // here.
    FillCpuCombo();
    m_nCodeSize = GetRadioIndex(m.codesize_key, m.codesize_values);
    CheckIndex(*this, {IDC_ZEL, IDC_QUILL}, m_nCodeSize);
    EnableAll(*this, {IDC_ZEL, IDC_QUILL}, !disabled());
}

// The byte order and code size buttons store a value; the processor and architecture buttons only
// switch what the combo box offers.
void CAssembler1::OnClicked(int id) {
    const AssemblerOptionModel &m = model();
    switch (id) {
    case IDC_LITTLE:
    case IDC_BIG: {
        int index = id == IDC_LITTLE ? int(m.little_endian_index) : int(m.big_endian_index);
        // Names the button that matches the state before the click: index 1 gives IDC_BIG, and
        // anything else, an unmatched setting included, gives IDC_LITTLE.
        int restore = m_nByteOrder == 1 ? IDC_BIG : IDC_LITTLE;
        // The index chooses the text to store: 0 is little-endian, any other value big-endian.
        DoRadioButton(m.bytesex_key, index ? m.big_endian : m.little_endian, IDC_LITTLE, IDC_BIG, restore, m_nByteOrder,
                      index);
        break;
    }
    case IDC_ZEL:
    case IDC_QUILL: {
        int index = id == IDC_ZEL ? int(m.zel_code_index) : int(m.quill_code_index);
        int restore = m_nCodeSize == 1 ? IDC_QUILL : IDC_ZEL;
        DoRadioButton(m.codesize_key, index ? m.quill_code : m.zel_code, IDC_QUILL, IDC_ZEL, restore, m_nCodeSize,
                      index);
        break;
    }
    case IDC_PROCESSOR:
    case IDC_ARCHITECTURE:
        // Nothing is stored at this point. Clicking Architecture just lists the architectures; the
        // environment changes when DoSelect handles a choice from the list.
        architecture_mode_ = id == IDC_ARCHITECTURE;
        if (architecture_mode_) m_strProcessor = m.generic_cpu;
        FillCpuCombo();
        break;
    }
}

void CAssembler1::OnSelect(int id) {
    if (id == IDC_CPU || id == IDC_FPU) DoSelect(id);
}

// Stores the chosen entry under the key that fits the box and the mode. The former text is kept in
// previous, so the selection can be put back when the store gives 0.
void CAssembler1::DoSelect(int id) {
    const AssemblerOptionModel &m = model();
    int sel = GetCurSel(id);
    if (sel < 0) return;
    std::string text = control(id)->items[size_t(sel)];
    const char *caller = "CAssembler1::DoSelect";
    int r;
    std::string previous;
    if (id == IDC_FPU) {
        previous = m_strFpu;
        r = StoreValue(caller, m.fpu_key, Hash(text));
        // The member follows only an accepted change; it is the value restored after a later
        // refusal.
        if (r == 1 || r == 2) m_strFpu = text;
    } else if (architecture_mode_) {
        // No member mirrors the architecture, so the old one is read from the environment before
        // it is overwritten.
        previous = GetTextValue(m.arch_key);
        // The architecture can be chosen only for the generic processor.
        sheet_.services().toolenv_set(sheet_.env(), m.cpu_key.c_str(), Hash(m.generic_cpu).c_str());
        r = StoreValue(caller, m.arch_key, Hash(text));
    } else {
        previous = m_strProcessor;
        r = StoreValue(caller, m.cpu_key, Hash(text));
        if (r == 1 || r == 2) m_strProcessor = text;
    }
    // When the former text is not in the list, IndexOf gives -1 and the box ends up without a
    // selection.
    if (r == 0) SetCurSel(id, IndexOf(control(id)->items, previous));
}

// --- Call Standard --------------------------------------------------------

CAssembler2::CAssembler2(CToolPropertySheet &sheet) : CToolPropertyPage(IDD, "Call Standard", sheet) {
    Control(BOX_PCS, ControlKind::Group, "", 0, 0);
    Control(IDC_ZPCS3, ControlKind::Radio, "&ZPCS3", 0, 0, 1, BOX_PCS).group = GROUP_A;
    Control(IDC_ZPCS_NONE, ControlKind::Radio, "&None", 1, 0, 1, BOX_PCS).group = GROUP_A;
    Control(BOX_REGNAMES, ControlKind::Group, "Predeclared Register Names", 0, 1);
    Control(IDC_REGNAMES_PCS, ControlKind::Radio, "PCS", 0, 0, 1, BOX_REGNAMES).group = GROUP_B;
    Control(IDC_REGNAMES_NONE, ControlKind::Radio, "N&one", 1, 0, 1, BOX_REGNAMES).group = GROUP_B;
    Control(IDC_SWST, ControlKind::Check, "Software stack &check", 1, 0, 2);
    Control(IDC_FP, ControlKind::Check, "&Frame pointer", 2, 0, 2);
    Control(IDC_FPR, ControlKind::Check, "F P a&rguments passed in FP registers", 3, 0, 2);
    Control(IDC_INTER, ControlKind::Check, "Zel/&Quill interworking", 4, 0, 2);
    CommandLine(5, 2);
}

// The radio groups are read by index, the four check boxes through one table.
void CAssembler2::Refresh() {
    const AssemblerOptionModel &m = model();
    m_nPcs = GetRadioIndex(m.pcs_key, m.pcs_values);
    CheckIndex(*this, {IDC_ZPCS3, IDC_ZPCS_NONE}, m_nPcs);
    EnableAll(*this, {IDC_ZPCS3, IDC_ZPCS_NONE}, !disabled());
    m_nRegNames = GetRadioIndex(m.regnames_key, m.regnames_values);
    CheckIndex(*this, {IDC_REGNAMES_PCS, IDC_REGNAMES_NONE}, m_nRegNames);
    EnableAll(*this, {IDC_REGNAMES_PCS, IDC_REGNAMES_NONE}, !disabled());
    // The rows hold references, so assigning b.state in the loop sets m_bSwst and its neighbours
    // directly, and the key texts are not copied. A new check box needs a row here and a case in
    // OnClicked.
    struct Box {
        int id;
        const std::string &key, &values;
        int &state;
    } boxes[] = {{IDC_SWST, m.swst_key, m.swst_values, m_bSwst},
                 {IDC_FP, m.fp_key, m.fp_values, m_bFp},
                 {IDC_FPR, m.fpr_key, m.fpr_values, m_bFpr},
                 {IDC_INTER, m.inter_key, m.inter_values, m_bInter}};
    for (Box &b : boxes) {
        b.state = GetCheckValue(b.key, b.values);
        control(b.id)->check = b.state;
        Enable(b.id, !disabled());
    }
}

void CAssembler2::OnClicked(int id) {
    const AssemblerOptionModel &m = model();
    switch (id) {
    case IDC_ZPCS3:
    case IDC_ZPCS_NONE: {
        // The model names an index only for ZPCS3; None is fixed at 1, the second position of the
        // radio pair in Refresh.
        int index = id == IDC_ZPCS3 ? int(m.pcs3_index) : 1;
        DoRadioButton(m.pcs_key, index ? m.pcs_none : m.pcs3, IDC_ZPCS3, IDC_ZPCS_NONE,
                      m_nPcs == 1 ? IDC_ZPCS_NONE : IDC_ZPCS3, m_nPcs, index);
        break;
    }
    case IDC_REGNAMES_PCS:
    case IDC_REGNAMES_NONE: {
        int index = id == IDC_REGNAMES_PCS ? int(m.regnames_callstd_index) : int(m.regnames_none_index);
        DoRadioButton(m.regnames_key, index ? m.regnames_none : m.regnames_callstd, IDC_REGNAMES_PCS, IDC_REGNAMES_NONE,
                      m_nRegNames == 1 ? IDC_REGNAMES_NONE : IDC_REGNAMES_PCS, m_nRegNames, index);
        break;
    }
    // The values text holds the setting for both states, off first, and the member passed along
    // holds the state of the box.
    case IDC_SWST: DoCheckButton(m.swst_key, m.swst_values, id, m_bSwst); break;
    case IDC_FP: DoCheckButton(m.fp_key, m.fp_values, id, m_bFp); break;
    case IDC_FPR: DoCheckButton(m.fpr_key, m.fpr_values, id, m_bFpr); break;
    case IDC_INTER: DoCheckButton(m.inter_key, m.inter_values, id, m_bInter); break;
    }
}

// --- Options --------------------------------------------------------------

CAssembler3::CAssembler3(CToolPropertySheet &sheet) : CToolPropertyPage(IDD, "Options", sheet) {
    Control(IDC_CHECKR, ControlKind::Check, "&Check Register Lists", 0, 0);
    Control(IDC_NOWARN, ControlKind::Check, "No &Warnings", 1, 0);
    Control(IDC_DEBUG, ControlKind::Check, "&Source Line Debug", 2, 0);
    Control(IDC_KEEP, ControlKind::Check, "&Keep Symbols", 3, 0);
    Control(BOX_DEBUG_TABLE, ControlKind::Group, "", 0, 1, 1);
    Control(IDC_DWARF1, ControlKind::Radio, "&dwarf 1", 0, 0, 1, BOX_DEBUG_TABLE).group = GROUP_A;
    Control(IDC_DWARF2, ControlKind::Radio, "d&warf 2", 1, 0, 1, BOX_DEBUG_TABLE).group = GROUP_A;
    Control(IDC_WIK, ControlKind::Radio, "&wik (obsolete)", 2, 0, 1, BOX_DEBUG_TABLE).group = GROUP_A;
    Label("&Extra command line arguments", 4, 0, 2);
    Control(IDC_ETC, ControlKind::Edit, "", 5, 0, 2);
    CommandLine(6, 2);
}

// Works like the Refresh of the Call Standard page, with a group of three radio buttons and a free
// text field added.
void CAssembler3::Refresh() {
    const AssemblerOptionModel &m = model();
    struct Box {
        int id;
        const std::string &key, &values;
        int &state;
    } boxes[] = {{IDC_CHECKR, m.checkr_key, m.checkr_values, m_bCheckr},
                 {IDC_NOWARN, m.warn_key, m.warn_values, m_bWarn},
                 {IDC_DEBUG, m.debug_key, m.debug_values, m_bDebug},
                 {IDC_KEEP, m.keep_key, m.keep_values, m_bKeep}};
    for (Box &b : boxes) {
        b.state = GetCheckValue(b.key, b.values);
        control(b.id)->check = b.state;
        Enable(b.id, !disabled());
    }
    m_nTable = GetRadioIndex(m.debugtable_key, m.debugtable_values);
    CheckIndex(*this, {IDC_DWARF1, IDC_DWARF2, IDC_WIK}, m_nTable);
    EnableAll(*this, {IDC_DWARF1, IDC_DWARF2, IDC_WIK}, !disabled());
    // The field shows the stored arguments again, so text typed but not yet stored is replaced.
    set_text(IDC_ETC, GetTextValue(m.etc_key));
    Enable(IDC_ETC, !disabled());
}

void CAssembler3::OnClicked(int id) {
    const AssemblerOptionModel &m = model();
    // Stays -1 for the radio buttons, so the test at the end can only succeed after a check box
    // was handled.
    int r = -1;
    switch (id) {
    case IDC_CHECKR: r = DoCheckButton(m.checkr_key, m.checkr_values, id, m_bCheckr); break;
    case IDC_NOWARN: r = DoCheckButton(m.warn_key, m.warn_values, id, m_bWarn); break;
    case IDC_DEBUG: r = DoCheckButton(m.debug_key, m.debug_values, id, m_bDebug); break;
    case IDC_KEEP: r = DoCheckButton(m.keep_key, m.keep_values, id, m_bKeep); break;
    case IDC_DWARF1:
    case IDC_DWARF2:
    case IDC_WIK: {
        int index = id == IDC_DWARF1 ? int(m.dwarf1_index) : id == IDC_DWARF2 ? int(m.dwarf2_index) : int(m.wik_index);
        const std::string &value = index == 0 ? m.dwarf1 : index == 1 ? m.dwarf2 : m.wik;
        // Indexes 2 and 1 name their buttons; everything else falls back to IDC_DWARF1.
        int restore = m_nTable == 2 ? IDC_WIK : m_nTable == 1 ? IDC_DWARF2 : IDC_DWARF1;
        // The call names only the first and last button; IDC_DWARF2 is not passed.
        DoRadioButton(m.debugtable_key, value, IDC_DWARF1, IDC_WIK, restore, m_nTable, index);
        break;
    }
    }
    // Source Line Debug greys Keep Symbols either way, even when no other
    // key changed.
    if (id == IDC_DEBUG && r == 1) Refresh();
}

// The extra arguments are stored once, when the field loses focus, rather than at each keystroke.
// Outer blanks are trimmed, so a field of blanks stores just "=".
void CAssembler3::OnKillFocus(int id) {
    if (id != IDC_ETC) return;
    StoreValue("CAssembler3::OnKillfocusEtc", model().etc_key, "=" + gui::TrimSpaces(text(IDC_ETC)));
}

// --- Predefines -----------------------------------------------------------

CAssembler4::CAssembler4(CToolPropertySheet &sheet) : CToolPropertyPage(IDD, "Predefines", sheet) {
    Control(IDC_LIST, ControlKind::Combo, "", 0, 0, 3);
    Label("&Name", 1, 0);
    Label("&Directive", 1, 1);
    // Starts without text; OnDirective writes the caption that suits the chosen directive.
    Control(IDC_VALUE_LABEL, ControlKind::Label, "", 1, 2);
    Control(IDC_NAME, ControlKind::Edit, "", 2, 0);
    Control(IDC_DIRECTIVE, ControlKind::Combo, "", 2, 1);
    Control(IDC_VALUE, ControlKind::Edit, "", 2, 2);
    Control(BOX_LOGICAL, ControlKind::Group, "", 3, 2);
    Control(IDC_TRUE, ControlKind::Radio, "{&TRUE}", 0, 0, 1, BOX_LOGICAL).group = GROUP_A;
    Control(IDC_FALSE, ControlKind::Radio, "{&FALSE}", 0, 1, 1, BOX_LOGICAL).group = GROUP_A;
    Control(IDC_ADD, ControlKind::Button, "&Add", 4, 0);
    Control(IDC_REPLACE, ControlKind::Button, "&Replace", 4, 1);
    Control(IDC_DELETE, ControlKind::Button, "&Delete", 4, 2);
    CommandLine(5, 3);
}

// The order matters: OnDirective reads the text of the directive box, so an entry is selected
// first, and UpdateButtons comes last because it depends on the list selection.
void CAssembler4::OnInitDialog() {
    const AssemblerOptionModel &m = model();
    control(IDC_DIRECTIVE)->items = {m.seta, m.setl, m.sets};
    SetCurSel(IDC_DIRECTIVE, 0);
    OnDirective();
    CToolPropertyPage::OnInitDialog();
    UpdateButtons();
}

// keys_ runs parallel to the list: keys_[i] is the key of entry i. Replace and Delete rely on
// this, so every change to the one must be made to the other.
void CAssembler4::Refresh() {
    std::vector<std::string> values;
    keys_.clear();
    GetKeyValuePairs(model().predefine_prefix, keys_, values);
    // The selection is read before the entries are exchanged and kept by position, not by text.
    // Position 3 in a list that has shrunk to three entries becomes -1.
    int sel = GetCurSel(IDC_LIST);
    control(IDC_LIST)->items = values;
    SetCurSel(IDC_LIST, sel < int(values.size()) ? sel : -1);
}

// Gives the form in which entries are listed, such as "Size SETA 4". The duplicate checks compare
// this text and OnSelect splits it, so the single blanks between the parts must stay.
std::string CAssembler4::PredefinitionText() const {
    return text(IDC_NAME) + " " + control(IDC_DIRECTIVE)->text + " " + text(IDC_VALUE);
}

void CAssembler4::UpdateButtons() {
    Enable(IDC_ADD, !text(IDC_NAME).empty() || !text(IDC_VALUE).empty());
    // The handlers of Replace and Delete index keys_ with the selection, hence the buttons need
    // one.
    bool selected = GetCurSel(IDC_LIST) >= 0;
    Enable(IDC_REPLACE, selected);
    Enable(IDC_DELETE, selected);
}

// Fits the value side to the directive: the caption changes, and the two truth buttons work only
// for the logical one. A directive that is neither logical nor string gets the numeric caption.
void CAssembler4::OnDirective() {
    const AssemblerOptionModel &m = model();
    std::string directive = control(IDC_DIRECTIVE)->text;
    bool logical = directive == m.setl;
    set_text(IDC_VALUE_LABEL, logical ? m.logical_label : directive == m.sets ? m.string_label : m.numeric_label);
    EnableAll(*this, {IDC_TRUE, IDC_FALSE}, logical);
    // For the logical directive the marks are left alone; OnSelect sets them from the entry's
    // value.
    if (!logical) CheckIndex(*this, {IDC_TRUE, IDC_FALSE}, -1);
}

// Stores the text in the three input fields as a predefine and selects it in the list. Returns
// false, with the list unchanged by this method, when the same text is already listed or the store
// is not accepted.
bool CAssembler4::AddPredef(const char *caller) {
    std::string text = PredefinitionText();
    if (IsInComboBox(IDC_LIST, text)) {
        ui().MessageBox(text + "\n is already present", caption(), gui::MB_OK);
        return false;
    }
    // The key is built from the name alone, so two predefines with one name share a key whatever
    // their directives and values. The local text hides the member function, hence this->text.
    std::string key = model().predefine_prefix + "." + this->text(IDC_NAME);
    int r = StoreValue(caller, key, "#" + text);
    if (r != 1 && r != 2) return false;
    gui::DialogControl *list = control(IDC_LIST);
    // Searched again after the store: the entry is appended only if it is not in the list by now,
    // and its key is appended with it to keep both in step.
    int at = IndexOf(list->items, text);
    if (at < 0) {
        list->items.push_back(text);
        keys_.push_back(key);
        at = int(list->items.size()) - 1;
    }
    SetCurSel(IDC_LIST, at);
    UpdateButtons();
    return true;
}

void CAssembler4::OnClicked(int id) {
    const AssemblerOptionModel &m = model();
    // Read once, before a case changes the list; the cases for Replace and Delete do nothing when
    // it is -1.
    int sel = GetCurSel(IDC_LIST);
    switch (id) {
    case IDC_ADD: AddPredef("CAssembler4::OnAddPredef"); break;
    case IDC_REPLACE:
        if (sel < 0) break;
        // Replacing is a removal followed by an addition, since a new name means a new key.
        // Storing "=" under the old key removes it; if that is not accepted, list and keys stay as
        // they are.
        if (int r = StoreValue("CAssembler4::OnReplacePredef", keys_[size_t(sel)], "="); r != 1 && r != 2) break;
        control(IDC_LIST)->items.erase(control(IDC_LIST)->items.begin() + sel);
        // Erased at the same position as the list entry, or later keys would belong to the wrong
        // entries.
        keys_.erase(keys_.begin() + sel);
        SetCurSel(IDC_LIST, -1);
        AddPredef("CAssembler4::OnReplacePredef");
        break;
    case IDC_DELETE:
        if (sel < 0) break;
        if (int r = StoreValue("CAssembler4::OnDeletePredef", keys_[size_t(sel)], "="); r != 1 && r != 2) break;
        control(IDC_LIST)->items.erase(control(IDC_LIST)->items.begin() + sel);
        keys_.erase(keys_.begin() + sel);
        // Selects the first remaining entry, or none when the list has become empty.
        SetCurSel(IDC_LIST, control(IDC_LIST)->items.empty() ? -1 : 0);
        UpdateButtons();
        break;
    case IDC_TRUE:
    case IDC_FALSE:
        // Writes the truth value into the edit field, from which PredefinitionText takes it; the
        // buttons themselves store nothing.
        set_text(IDC_VALUE, id == IDC_TRUE ? m.true_text : m.false_text);
        UpdateButtons();
        break;
    }
}

void CAssembler4::OnEditChange(int id) {
    if (id == IDC_NAME || id == IDC_VALUE) UpdateButtons();
}

// Choosing a directive adapts the value side; choosing a list entry takes it apart and loads the
// input fields, ready for Replace.
void CAssembler4::OnSelect(int id) {
    if (id == IDC_DIRECTIVE) {
        OnDirective();
        return;
    }
    if (id != IDC_LIST) return;
    int sel = GetCurSel(IDC_LIST);
    if (sel < 0) return;
    // "name directive value": the value may hold blanks of its own.
    std::string entry = control(IDC_LIST)->items[size_t(sel)];
    // Only the first two blanks separate. "Msg SETS a b" gives name "Msg", rest "SETS a b",
    // directive "SETS" and value "a b". A missing blank leaves the parts after it empty.
    size_t a = entry.find(' ');
    std::string name = entry.substr(0, a);
    std::string rest = a == std::string::npos ? "" : entry.substr(a + 1);
    size_t b = rest.find(' ');
    std::string directive = rest.substr(0, b);
    std::string value = b == std::string::npos ? "" : rest.substr(b + 1);
    set_text(IDC_NAME, name);
    set_text(IDC_VALUE, value);
    int d = IndexOf(control(IDC_DIRECTIVE)->items, directive);
    // An unknown directive leaves the box as it was, and OnDirective then goes by the entry still
    // shown there.
    if (d >= 0) SetCurSel(IDC_DIRECTIVE, d);
    OnDirective();
    // Comes after OnDirective, which clears both marks for other directives. A value that is
    // neither truth text leaves both buttons unchecked.
    if (directive == model().setl)
        CheckIndex(*this, {IDC_TRUE, IDC_FALSE}, value == model().true_text ? 0 : value == model().false_text ? 1 : -1);
    UpdateButtons();
}

// Offers to add a predefine that was typed but not added. The result is true whatever the answer,
// so neither a No nor a failed addition keeps the user on the page.
bool CAssembler4::OnKillActive() {
    std::string text = PredefinitionText();
    if (!this->text(IDC_NAME).empty() && !IsInComboBox(IDC_LIST, text)) {
        int answer = ui().MessageBox("Do you want to add " + text + "\n to the list of predefines?", caption(),
                                     gui::MB_YESNO | gui::MB_ICONQUESTION);
        if (answer == gui::IDYES) AddPredef("CAssembler4::OnAddPredef");
    }
    return true;
}

// --- Listing --------------------------------------------------------------

CAssembler5::CAssembler5(CToolPropertySheet &sheet) : CToolPropertyPage(IDD, "Listing", sheet) {
    // Taken from the sheet passed in, because the spin limits are needed while the page is being
    // built.
    const AssemblerOptionModel &m = sheet.model();
    Control(IDC_LIST_ON, ControlKind::Check, "&Listing on", 0, 0, 3);
    Control(IDC_TERSE, ControlKind::Check, "&Terse", 1, 0, 3);
    Control(IDC_XREF, ControlKind::Check, "&XRef", 2, 0, 3);
    Label("Page &Width", 3, 0);
    Control(IDC_WIDTH, ControlKind::Edit, "", 3, 1);
    Spin(IDC_WIDTH_SPIN, IDC_WIDTH, int(m.width_min), int(m.width_max), 3, 2);
    Label("Page &Length", 4, 0);
    Control(IDC_LENGTH, ControlKind::Edit, "", 4, 1);
    Spin(IDC_LENGTH_SPIN, IDC_LENGTH, int(m.length_min), int(m.length_max), 4, 2);
    Control(IDC_CONTINUOUS, ControlKind::Check, "&Continuous Page", 5, 0, 3);
    CommandLine(6, 3);
}

// A stored length of 0 means a continuous page, so the one length setting drives both the number
// field and the Continuous Page box.
void CAssembler5::Refresh() {
    const AssemblerOptionModel &m = model();
    struct Box {
        int id;
        const std::string &key, &values;
        int &state;
    } boxes[] = {{IDC_LIST_ON, m.list_key, m.list_values, m_bList},
                 {IDC_TERSE, m.terse_key, m.terse_values, m_bTerse},
                 {IDC_XREF, m.xref_key, m.xref_values, m_bXref}};
    for (Box &b : boxes) {
        b.state = GetCheckValue(b.key, b.values);
        control(b.id)->check = b.state;
        Enable(b.id, !disabled());
    }
    m_nWidth = GetNumberValue(m.width_key);
    set_text(IDC_WIDTH, std::to_string(m_nWidth));
    EnableAll(*this, {IDC_WIDTH, IDC_WIDTH_SPIN}, !disabled());
    m_nLength = GetNumberValue(m.length_key);
    bool greyed = disabled();
    // Remembers the last real page length, so that clearing Continuous Page can bring it back.
    if (m_nLength != 0) previous_length_ = m_nLength;
    m_bContinuous = m_nLength == 0;
    control(IDC_CONTINUOUS)->check = m_bContinuous;
    set_text(IDC_LENGTH, std::to_string(m_nLength));
    EnableAll(*this, {IDC_LENGTH, IDC_LENGTH_SPIN, IDC_CONTINUOUS}, !greyed);
    // Must follow the general enabling above it, which would otherwise open the length field
    // again.
    if (m_bContinuous) EnableAll(*this, {IDC_LENGTH, IDC_LENGTH_SPIN}, false);
}

// Checks and stores the number in an edit field. restore says what to do with unusable text: put
// the stored number back, or leave the text alone because the user is still typing.
void CAssembler5::DoSpinBox(const std::string &key, int edit, int &stored, bool restore) {
    std::string t = gui::TrimSpaces(text(edit));
    // At most three digits, so std::stoi cannot overflow. "12a" and an empty field give -1; "300"
    // is a number but fails the range test.
    bool number = !t.empty() && t.size() <= 3;
    for (char c : t) number = number && std::isdigit(static_cast<unsigned char>(c));
    int n = number ? std::stoi(t) : -1;
    if (n < 0 || n > 254) {  // the dialog's range
        if (restore) set_text(edit, std::to_string(stored));
        return;
    }
    // Skips the store when nothing changed, for example when focus leaves a field whose number was
    // already stored while typing.
    if (n == stored) return;
    // A refused number is replaced on screen even when restore is false.
    if (StoreValue("CAssembler5::DoSpinBox", key, "#" + std::to_string(n)) == 0) {
        set_text(edit, std::to_string(stored));
        return;
    }
    stored = n;
    if (edit == IDC_LENGTH && n != 0) previous_length_ = n;
}

// Runs while the user types, so incomplete text is left in the field.
void CAssembler5::OnEditChange(int id) {
    if (id == IDC_WIDTH) DoSpinBox(model().width_key, id, m_nWidth, false);
    if (id == IDC_LENGTH) DoSpinBox(model().length_key, id, m_nLength, false);
}

// Typing is over, so text that is not a usable number is replaced by the stored one.
void CAssembler5::OnKillFocus(int id) {
    if (id == IDC_WIDTH) DoSpinBox(model().width_key, id, m_nWidth, true);
    if (id == IDC_LENGTH) DoSpinBox(model().length_key, id, m_nLength, true);
}

void CAssembler5::OnSpin(int id, int delta) {
    const SpinControl *s = spin(id);
    if (!s || !IsEnabled(id)) return;
    // A reference, so DoSpinBox updates the member that belongs to the field beside the arrows.
    int &stored = s->buddy == IDC_WIDTH ? m_nWidth : m_nLength;
    // Steps from the stored number, not from the text in the field. With limits of 1 and 254, a
    // step up from 254 stays at 254, and DoSpinBox then stores nothing.
    int n = std::clamp(stored + delta, s->min, s->max);
    // Must precede DoSpinBox, which reads its number from the field.
    set_text(s->buddy, std::to_string(n));
    DoSpinBox(s->buddy == IDC_WIDTH ? model().width_key : model().length_key, s->buddy, stored, true);
}

void CAssembler5::OnClicked(int id) {
    const AssemblerOptionModel &m = model();
    switch (id) {
    case IDC_LIST_ON: DoCheckButton(m.list_key, m.list_values, id, m_bList); break;
    case IDC_TERSE: DoCheckButton(m.terse_key, m.terse_values, id, m_bTerse); break;
    case IDC_XREF: DoCheckButton(m.xref_key, m.xref_values, id, m_bXref); break;
    case IDC_CONTINUOUS: {
        // zelasm's default page length when no other was seen.
        int previous = previous_length_ > 0 ? previous_length_ : 66;
        // Builds the pair of values for this box, off first, each ended by a dot. With a previous
        // length of 66 it is "#66.#0.", so checking the box stores 0 and clearing it stores 66.
        std::string values = "#" + std::to_string(previous) + ".#0.";
        if (DoCheckButton(m.length_key, values, id, m_bContinuous) == 0) break;
        // Goes by m_bContinuous as it stands after DoCheckButton, so the field and its arrows
        // follow the new state without a full Refresh.
        m_nLength = m_bContinuous ? 0 : previous;
        set_text(IDC_LENGTH, std::to_string(m_nLength));
        EnableAll(*this, {IDC_LENGTH, IDC_LENGTH_SPIN}, !m_bContinuous);
        break;
    }
    }
}

// --- Include Paths --------------------------------------------------------

CAssembler6::CAssembler6(CToolPropertySheet &sheet) : PagewithDragListBox(IDD, "Include Paths", sheet) {
    const AssemblerOptionModel &m = sheet.model();
    // The base class handles the list and its buttons; these members tell it which controls, key
    // prefix and numbering step to use.
    list_id_ = IDC_LIST;
    add_id_ = IDC_ADD;
    delete_id_ = IDC_DELETE;
    replace_id_ = IDC_REPLACE;
    edit_id_ = IDC_EDIT;
    step_ = m.include_step;
    prefix_ = m.include_prefix;
    // Numbering begins at one step rather than 0.
    next_index_ = step_;
    Control(IDC_LIST, ControlKind::List, "", 0, 0, 4);
    Control(IDC_EDIT, ControlKind::Edit, "", 1, 0, 3);
    Control(IDC_BROWSE, ControlKind::Button, "...", 1, 3);
    Control(IDC_ADD, ControlKind::Button, "&Add", 2, 0);
    Control(IDC_REPLACE, ControlKind::Button, "&Replace", 2, 1);
    Control(IDC_DELETE, ControlKind::Button, "&Delete", 2, 2);
    CommandLine(3, 4);
}

void CAssembler6::OnInitDialog() {
    CToolPropertyPage::OnInitDialog();
    UpdateButtons();
}

void CAssembler6::OnChar(int code) {
    if (code == 46) OnDelete();  // the Delete key
}

// Only the browse button is handled here; every other click goes to the base class.
void CAssembler6::OnClicked(int id) {
    if (id != IDC_BROWSE) {
        PagewithDragListBox::OnClicked(id);
        return;
    }
    // Trailing slashes are dropped, but a lone "/" stays: "/usr/include/" becomes "/usr/include".
    // The chosen folder is treated the same way, so one directory does not appear in two
    // spellings.
    std::string start = text(IDC_EDIT);
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    std::optional<std::string> chosen = ui().ChooseFolder("Choose Directory", start);
    // A cancelled dialog leaves the edit field as it was.
    if (!chosen) return;
    std::string dir = *chosen;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The folder is only placed in the field; it joins the list when the user presses Add or
    // Replace, or agrees in CommitEdit.
    set_text(IDC_EDIT, dir);
    Enable(IDC_ADD, true);
}

// Asks about a directory left in the edit field. An empty field or one already listed needs no
// question, and a No leaves the list alone.
void CAssembler6::CommitEdit() {
    std::string dir = text(IDC_EDIT);
    if (dir.empty() || IsInListBox(IDC_LIST, dir)) return;
    int answer = ui().MessageBox("Do you want to add " + dir + "\n to the list of include directories?", caption(),
                                 gui::MB_YESNO | gui::MB_ICONQUESTION);
    if (answer == gui::IDYES) OnAdd();
}

// --- the sheet ------------------------------------------------------------

CAssembler_Sheet::CAssembler_Sheet(const zelasm_page_services &services, toolenv *env, gui::UiServices &ui)
    : CToolPropertySheet("Assembler Configuration", services, env, ui, option_model) {
    // The pages are members of the sheet, so the pointers handed over stay valid as long as the
    // sheet does.
    for (CToolPropertyPage *page : std::initializer_list<CToolPropertyPage *>{&target, &call_standard, &options,
                                                                              &predefines, &listing, &include_paths})
        AddPage(page);
}

std::string CAssembler_Sheet::LoadString(int id) const {
    // Built on the first call and kept for later ones. An id that is not in the table gives an
    // empty string, not an error.
    static const std::map<int, std::string> strings = {
        {3005, "\n-littleend"},
        {3006, "\n-bigend"},
        {3009, "\n change to -cpu"},
        {3178, "\n change to -arch"},
        {3179, "\n-fpu"},
        {3180, "\n choose processor or architecture"},
        {3015, "\n-zpcs 3"},
        {3016, "\n-zpcs none"},
        {3020, "\n-regnames pcs"},
        {3021, "\n-regnames none"},
        {3022, "\n-zpcs /noswstackcheck /swstackcheck"},
        {3023, "\n-zpcs /nofp /fp"},
        {3025, "\n-zpcs /nofpregargs  /fpregargs"},
        {3027, "\n-zpcs /nointerwork /interwork"},
        {3024, "\n-checkreglist"},
        {3026, "\n-nowarn"},
        {3028, "\n-g"},
        {3029, "\n-keep"},
        {3080, "\n-dwarf1"},
        {3081, "\n-dwarf2"},
        {3082, "\n-wik"},
        {3110, "\n-list"},
        {3113, "\n-noterse"},
        {3114, "\n-xref"},
        {3031, "\n-width (60-254)"},
        {3032, "\n-length (1-254)"},
        {3035, "\n-length 0"},
        {3145, "\n-PD(name)"},
        {3146, "\n(value)"},
        {3147, "\nSETA/L/S"},
        {4162, "\n-I(include path)"},
        {3144, "/nDisplays command-line equivalent"},
    };
    auto it = strings.find(id);
    return it == strings.end() ? "" : it->second;
}

}  // namespace zel::asmpages
