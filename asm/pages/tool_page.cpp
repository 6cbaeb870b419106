/*
 * Links the controls of an option page to keys of the option table and keeps the two in step. A
 * click or an edit ends in StoreValue, which hands the value to the table's rules; their answer
 * decides whether the page keeps the new state, puts back the old one or reads its keys again.
 * After each store the equivalent command line is rebuilt, on the storing page and on the active
 * one. The list pages add an order to this by way of an index inside each key, with item_data_
 * running parallel to the rows. The sheet sets up a page when it is first shown and lets the page
 * being left object before it moves on.
 */
#include "asm/pages/tool_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/help.h"

namespace zel::asmpages {

using gui::ControlKind;
using gui::DialogControl;

namespace {

// Splits a list such as "#3.#3M.#4." at its dots. The last dot closes an entry and doesn't open
// another, so this gives three entries and no empty fourth. An empty entry between two dots is
// kept.
std::vector<std::string> Choices(const std::string &list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < list.size()) {
        size_t dot = list.find('.', at);
        if (dot == std::string::npos) dot = list.size();
        out.push_back(list.substr(at, dot - at));
        at = dot + 1;
    }
    return out;
}

// Without the operator character ('#' or '=').
std::string Bare(const char *value) {
    if (!value) return "";
    return value[0] == '#' || value[0] == '=' ? value + 1 : value;
}

// Knows just %s. The arguments are copied without being scanned again, so a folder name that
// contains %s comes out unchanged. A %s without an argument left is dropped.
std::string Format(const char *pattern, const std::vector<std::string> &args) {
    std::string out;
    size_t next = 0;
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < args.size()) out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

// Without a dot, find gives npos and the whole list is the first choice.
std::string FirstChoice(const std::string &list) { return list.substr(0, list.find('.')); }

// Drops one closing dot and returns everything after the first dot: "=.=-g." gives "=-g". With
// three or more choices the rest would still contain dots, so this is for lists of two. A single
// choice gives an empty string.
std::string SecondChoice(const std::string &list) {
    std::string l = list;
    if (!l.empty() && l.back() == '.') l.pop_back();
    size_t dot = l.find('.');
    return dot == std::string::npos ? "" : l.substr(dot + 1);
}

// Whole values are compared: a stored "=-l" is none of "=-li.=-bi.".
int ChoiceIndex(const std::string &list, const std::string &value) {
    std::vector<std::string> all = Choices(list);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == value) return int(i);
    return -1;
}

// --- CToolPropertyPage ---------------------------------------------------

CToolPropertyPage::CToolPropertyPage(int dialog_id, std::string caption, CToolPropertySheet &sheet)
    : DialogModel(dialog_id, std::move(caption)), sheet_(sheet) {}

const AssemblerOptionModel &CToolPropertyPage::model() const { return sheet_.model(); }
gui::UiServices &CToolPropertyPage::ui() const { return sheet_.ui(); }

// Registers a control twice: places_ keeps its position in the grid for the layout, and the dialog
// model keeps its kind, text and state.
DialogControl &CToolPropertyPage::Control(int id, ControlKind kind, std::string text, int row, int column, int span,
                                          int group) {
    places_.push_back({id, row, column, span, group});
    return add(id, kind, std::move(text));
}

void CToolPropertyPage::Label(std::string text, int row, int column, int span, int group) {
    // Labels aren't addressed later, so they simply take the next free number.
    Control(next_label_++, ControlKind::Label, std::move(text), row, column, span, group);
}

// The spin itself is an empty label in the model. Its limits and the edit it belongs to are kept
// in spins_, where spin() finds them by id.
void CToolPropertyPage::Spin(int id, int buddy, int min, int max, int row, int column) {
    Control(id, ControlKind::Label, "", row, column);
    spins_.push_back({id, buddy, min, max});
}

const SpinControl *CToolPropertyPage::spin(int id) const {
    for (const SpinControl &s : spins_)
        if (s.id == id) return &s;
    return nullptr;
}

// Takes up two rows of the grid, the caption in row and the text in the one below.
void CToolPropertyPage::CommandLine(int row, int span) {
    Label("Equivalent Command Line", row, 0, span);
    Control(IDC_COMMAND_LINE, ControlKind::Edit, "", row + 1, 0, span);
}

void CToolPropertyPage::OnInitDialog() {
    first_init_ = 0;
    RefreshCommandLine();
    Refresh();
}

// On the first activation SetActivePage has just called OnInitDialog, which has already refreshed
// the page, so a second refresh is skipped. Later activations do refresh, because other pages may
// have changed the table in the meantime.
void CToolPropertyPage::OnSetActive() {
    if (first_activation_) first_activation_ = 0;
    else Refresh();
}

void CToolPropertyPage::Click(int id) {
    modified_ = true;
    const DialogControl *c = control(id);
    if (!c) return;
    // Check boxes and radio buttons change their state before the page hears of the click.
    // Handlers such as DoCheckButton therefore find the new state and have to restore the old one
    // if the store is refused.
    if (c->kind == ControlKind::Check || c->kind == ControlKind::Radio) toggle(id);
    else press(id);
}

std::string CToolPropertyPage::Tooltip(int id) const {
    std::string s = sheet_.LoadString(id);
    size_t nl = s.find('\n');
    return nl == std::string::npos ? "" : s.substr(nl + 1);
}

// Besides returning the value, this records in disabled_ whether the key is greyed. The flag
// belongs to the latest lookup, so a caller has to use it before it asks for another key. Null
// means the key has no value.
const char *CToolPropertyPage::Value(const std::string &key) {
    const zelasm_page_services &s = sheet_.services();
    disabled_ = s.toolenv_key_disabled(sheet_.env(), key.c_str()) != 0;
    return s.toolenv_get(sheet_.env(), key.c_str());
}

// The one way from the controls to the checked store. The answer goes back to the caller, which
// undoes its control on 0. On 2 the page has already been refreshed by the time this returns, so
// callers must expect their lists and states to have changed under them.
int CToolPropertyPage::StoreValue(const char *caller, const std::string &key, const std::string &value) {
    int r = sheet_.services().toolenv_set_checked_value(sheet_.env(), key.c_str(), value.c_str());
    if (r == 0) {
        ui().MessageBox(Format("Unable to store name: %s, value: %s \n in the toolenv for %s", {key, value, caller}),
                        caption(), gui::MB_OK | gui::MB_ICONEXCLAMATION);
    } else if (r == 2) {
        // Other keys changed along with this one, so the controls that show them have to be read
        // again.
        Refresh();
    } else if (r != 1) {
        ui().MessageBox(value, caption(), gui::MB_OK);
    }
    // Also done after a refusal; the line then comes out as before.
    RefreshCommandLine();
    return r;
}

// Shows the command line on this page and, if another page is active, on that one too, together
// with a refresh of its controls. This is how a store made by a page in the background reaches the
// screen.
void CToolPropertyPage::RefreshCommandLine() {
    const zelasm_page_services &s = sheet_.services();
    // The first call only asks for the size, terminator included. For "-bi" it is 4, and the
    // second call fills those four bytes. The minimum of 1 leaves room for a terminator whatever
    // the answer.
    std::string line(size_t(std::max(s.build_command_line(sheet_.env(), nullptr, 0), 1)), '\0');
    s.build_command_line(sheet_.env(), line.data(), int32_t(line.size()));
    // Cuts the string at the terminator, which would otherwise stay in it as a character.
    line.resize(std::strlen(line.c_str()));
    set_text(IDC_COMMAND_LINE, line);
    CToolPropertyPage *active = sheet_.GetActivePage();
    if (active && active != this && active->initialised()) {
        active->set_text(IDC_COMMAND_LINE, line);
        active->Refresh();
    }
}

// Gives 1 only for the second choice. With "=.=-g." a stored "=-g" is checked, while "=" or a
// missing key is not. If both choices are the same text, the box stays unchecked.
int CToolPropertyPage::GetCheckValue(const std::string &key, const std::string &list) {
    const char *v = Value(key);
    std::string value = v ? v : "";
    return value == SecondChoice(list) && value != FirstChoice(list);
}

// A missing key counts as the first choice, 0. A value outside the list gives -1, and no button
// matches that.
int CToolPropertyPage::GetRadioIndex(const std::string &key, const std::string &list) {
    const char *v = Value(key);
    return v ? ChoiceIndex(list, v) : 0;
}

int CToolPropertyPage::GetNumberValue(const std::string &key) {
    const char *v = Value(key);
    // Skips the operator: "#120" gives 120. The test for an empty string matters, as v + 1 would
    // otherwise point past its end. Text without leading digits gives 0.
    return v && *v ? std::atoi(v + 1) : 0;
}

std::string CToolPropertyPage::GetTextValue(const std::string &key) { return Bare(Value(key)); }

// Adds to the list without clearing it and returns the table's count, which is -1 for a key
// without offered values. Just a leading '#' is removed; a '=' stays in the text.
int CToolPropertyPage::GetValueList(const std::string &key, std::vector<std::string> &list) {
    const zelasm_page_services &s = sheet_.services();
    int n = s.toolenv_count_values(sheet_.env(), key.c_str());
    if (n > 0) {
        s.toolenv_enum_values(
            sheet_.env(), key.c_str(),
            [](void *user, const char *, const char *value) -> int32_t {
                static_cast<std::vector<std::string> *>(user)->push_back(value[0] == '#' ? value + 1 : value);
                return 0;
            },
            &list);
    }
    return n;
}

// Fills two parallel lists. The keys keep their prefix, since the drag list reads the index behind
// it; the values lose their operator.
void CToolPropertyPage::GetKeyValuePairs(const std::string &prefix, std::vector<std::string> &keys,
                                         std::vector<std::string> &values) {
    struct Lists {
        std::vector<std::string> &keys, &values;
    } lists{keys, values};
    sheet_.services().toolenv_enumerate_prefix(
        sheet_.env(), prefix.c_str(),
        [](void *user, const char *key, const char *value, int32_t) -> int32_t {
            auto *l = static_cast<Lists *>(user);
            l->keys.push_back(key);
            l->values.push_back(Bare(value));
            return 0;
        },
        &lists);
}

// Unlike GetKeyValuePairs, this removes only a leading '#', so values stored with '=' keep it.
void CToolPropertyPage::GetPrefixedValues(const std::string &prefix, std::vector<std::string> &values) {
    sheet_.services().toolenv_enumerate_prefix(
        sheet_.env(), prefix.c_str(),
        [](void *user, const char *, const char *value, int32_t) -> int32_t {
            static_cast<std::vector<std::string> *>(user)->push_back(value[0] == '#' ? value + 1 : value);
            return 0;
        },
        &values);
}

// Compares whole texts exactly, so "/usr" and "/usr/" count as two entries.
bool CToolPropertyPage::IsInListBox(int id, const std::string &text) const {
    const DialogControl *c = control(id);
    if (!c) return false;
    for (const std::string &i : c->items)
        if (i == text) return true;
    return false;
}

// Guards Add and Replace before anything is stored. Blank text disables all three buttons. A
// repeated text puts the focus back on the edit and leaves Delete alone, as the selected row can
// still be deleted.
bool CToolPropertyPage::CheckNewListText(const std::string &text, int list, int edit, int add, int replace, int del) {
    if (text.empty()) {
        ui().MessageBox("Edit field is blank", caption(), gui::MB_OK);
        Enable(add, false);
        Enable(del, false);
        Enable(replace, false);
        return false;
    }
    if (IsInListBox(list, text)) {
        ui().MessageBox(Format("%s\n is already present", {text}), caption(), gui::MB_OK);
        focus_ = edit;
        Enable(add, false);
        Enable(replace, false);
        return false;
    }
    return true;
}

void CToolPropertyPage::OnEditTextChange(const std::string &text, int add, int replace, int del) {
    if (text.empty()) {
        Enable(add, false);
        Enable(del, false);
        Enable(replace, false);
        return;
    }
    Enable(add, true);
    // An enabled Delete means that a row is selected and unchanged. Once its text is edited, the
    // sensible action is to replace it, so Delete gives way to Replace. On further keystrokes
    // Delete is already off and Replace stays as it is.
    if (IsEnabled(del)) {
        Enable(del, false);
        Enable(replace, true);
    }
}

// Stores the second choice for a checked box and the first for an unchecked one. stored holds the
// last accepted state: it is written back to the box on a refusal and updated otherwise.
int CToolPropertyPage::DoCheckButton(const std::string &key, const std::string &list, int id, int &stored) {
    int checked = check(id);
    int r = StoreValue("CToolPropertyPage::DoCheckButton", key, checked ? SecondChoice(list) : FirstChoice(list));
    if (r == 0) {
        if (DialogControl *c = control(id)) c->check = stored;
    } else {
        stored = checked;
    }
    return r;
}

// Here the old state comes as two values: restore is the id of the button to check again after a
// refusal, while stored takes the new index on success.
int CToolPropertyPage::DoRadioButton(const std::string &key, const std::string &value, int first, int last, int restore,
                                     int &stored, int index) {
    int r = StoreValue("CToolPropertyPage::DoRadioButton", key, value);
    if (r == 0) CheckRadioButton(first, last, restore);
    else stored = index;
    return r;
}

// Checks one button and clears the other radio buttons whose ids lie in first..last, both ends
// included. An id outside the range clears them all.
void CToolPropertyPage::CheckRadioButton(int first, int last, int id) {
    for (DialogControl &c : controls())
        if (c.kind == ControlKind::Radio && c.id >= first && c.id <= last) c.check = c.id == id;
}

void CToolPropertyPage::Enable(int id, bool on) {
    if (DialogControl *c = control(id)) c->enabled = on;
}

bool CToolPropertyPage::IsEnabled(int id) const {
    const DialogControl *c = control(id);
    return c && c->enabled;
}

int CToolPropertyPage::GetCurSel(int id) const {
    const DialogControl *c = control(id);
    if (!c) return -1;
    // Bounded by both vectors, because an item may have been appended while selected still has its
    // former length.
    for (size_t i = 0; i < c->selected.size() && i < c->items.size(); ++i)
        if (c->selected[i]) return int(i);
    return -1;
}

void CToolPropertyPage::SetCurSel(int id, int index) {
    DialogControl *c = control(id);
    if (!c) return;
    // Sizes the flags to the items again, so this also has to follow a change in the number of
    // items. An index outside the list, such as -1, clears the selection, and a combo then loses
    // its text too.
    c->selected.assign(c->items.size(), 0);
    if (index >= 0 && size_t(index) < c->items.size()) {
        c->selected[size_t(index)] = 1;
        if (c->kind == ControlKind::Combo) c->text = c->items[size_t(index)];
    } else if (c->kind == ControlKind::Combo) {
        c->text.clear();
    }
}

// --- PagewithDragListBox -------------------------------------------------

PagewithDragListBox::PagewithDragListBox(int dialog_id, std::string caption, CToolPropertySheet &sheet)
    : CToolPropertyPage(dialog_id, std::move(caption), sheet) {}

// With the prefix "-I.", index 0x100000 and text "/a" this gives "-I.100000./a". Text and index
// both take part, so an entry is found again only with the exact pair it was stored under.
std::string PagewithDragListBox::Key(const std::string &text, uint32_t index) const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", index);
    return prefix_ + hex + "." + text;
}

int PagewithDragListBox::DoAdd(const std::string &text, uint32_t index) {
    return StoreValue("PagewithDragListBox::DoAdd", Key(text, index), "=" + text);
}

int PagewithDragListBox::DoDelete(const std::string &text, uint32_t index) {
    // An entry is removed by storing the bare operator as its value.
    return StoreValue("PagewithDragListBox::DoDelete", Key(text, index), "=");
}

void PagewithDragListBox::OnAdd() {
    std::string text = this->text(edit_id_);
    if (!CheckNewListText(text, list_id_, edit_id_, add_id_, replace_id_, delete_id_)) return;
    // Taken before the store: DoAdd may refresh the page, and Refresh sets next_index_ anew.
    uint32_t index = next_index_;
    int r = DoAdd(text, index);
    if (r != 1 && r != 2) return;
    if (!IsInListBox(list_id_, text)) {  // a refresh may have listed it already
        DialogControl *list = control(list_id_);
        // The selection is read and set again unchanged, so that its flags cover the new row as
        // well.
        int sel = GetCurSel(list_id_);
        list->items.push_back(text);
        item_data_.push_back(index);
        SetCurSel(list_id_, sel);
    }
    next_index_ = index + step_;
    set_text(edit_id_, "");
    UpdateButtons();
}

void PagewithDragListBox::OnReplace() {
    std::string text = this->text(edit_id_);
    if (!CheckNewListText(text, list_id_, edit_id_, add_id_, replace_id_, delete_id_)) return;
    int sel = GetCurSel(list_id_);
    if (sel < 0) return;
    DialogControl *list = control(list_id_);
    std::string old = list->items[size_t(sel)];
    uint32_t index = item_data_[size_t(sel)];
    // The text is part of the key, so changing it means removing one key and storing another. The
    // index is passed on, which keeps the entry's place in the order.
    int r = DoDelete(old, index);
    if (r != 1 && r != 2) return;
    r = DoAdd(text, index);
    if (r != 1 && r != 2) return;
    list->items[size_t(sel)] = text;
    set_text(edit_id_, "");
    UpdateButtons();
}

void PagewithDragListBox::OnDelete() {
    int sel = GetCurSel(list_id_);
    if (sel >= 0) {
        DialogControl *list = control(list_id_);
        int r = DoDelete(list->items[size_t(sel)], item_data_[size_t(sel)]);
        if (r == 1 || r == 2) {
            list->items.erase(list->items.begin() + sel);
            item_data_.erase(item_data_.begin() + sel);
            // The rows behind the deleted one have moved up, so the old selection would point at
            // the wrong entry.
            SetCurSel(list_id_, -1);
        }
    }
    if (GetCurSel(list_id_) < 0) Enable(delete_id_, false);
}

void PagewithDragListBox::OnListSelect() {
    int sel = GetCurSel(list_id_);
    if (sel >= 0) {
        set_text(edit_id_, control(list_id_)->items[size_t(sel)]);
        // Sees Delete from an earlier selection and may trade it for Replace. The two lines after
        // the block then set both buttons for the new selection, so they have to come last.
        OnEditTextChange(text(edit_id_), add_id_, replace_id_, delete_id_);  // the edit's change notice
    }
    Enable(delete_id_, sel >= 0);
    Enable(replace_id_, !text(edit_id_).empty());
}

// For the state after an add or a replacement: the edit is empty, so there is nothing to add or to
// replace with.
void PagewithDragListBox::UpdateButtons() {
    Enable(add_id_, false);
    Enable(replace_id_, false);
    Enable(delete_id_, GetCurSel(list_id_) >= 0);
}

// Moves row from to a place before row to, where to may equal the count and then means the end.
// Both are positions in the list as it was before the move. The entry gets an index between its
// new neighbours, so the other keys can stay as they are. If no such index is left, the whole list
// is renumbered.
void PagewithDragListBox::Dropped(int from, int to) {
    DialogControl *list = control(list_id_);
    int count = int(list->items.size());
    if (from == to || from < 0 || to < 0 || from >= count || to > count) return;
    std::string text = list->items[size_t(from)];
    if (int r = DoDelete(text, item_data_[size_t(from)]); r != 1 && r != 2) return;
    // Sixty-four bits keep the sum of two large indices, or the last index plus the step, from
    // wrapping round. The range is checked further down.
    uint64_t index;
    if (to == count) index = uint64_t(item_data_.back()) + step_;
    else index = ((to > 0 ? uint64_t(item_data_[size_t(to - 1)]) : 0) + item_data_[size_t(to)]) / 2;
    // The entry moves as the list box would move it: before row |to|.
    list->items.erase(list->items.begin() + from);
    item_data_.erase(item_data_.begin() + from);
    // Removing the entry has shifted the rows behind it up by one, so a target further down moves
    // with them.
    int at = to > from ? to - 1 : to;
    list->items.insert(list->items.begin() + at, text);
    item_data_.insert(item_data_.begin() + at, 0);
    // Also tells Renumber which row was moved, since that one's key is already gone.
    SetCurSel(list_id_, at);
    // Many drops into one gap leave no index strictly between the
    // neighbours; two keys sharing one would make the order ambiguous.
    uint64_t before = at > 0 ? item_data_[size_t(at - 1)] : 0;
    bool fits = index > before && index <= UINT32_MAX &&
                (size_t(at + 1) == item_data_.size() || index < item_data_[size_t(at + 1)]);
    if (!fits) {
        Renumber();
        return;
    }
    item_data_[size_t(at)] = uint32_t(index);
    DoAdd(text, uint32_t(index));
    // Needed when the entry went to the end and reached the index reserved for the next add.
    // Otherwise next_index_ already lies beyond it.
    if (index >= next_index_) next_index_ = item_data_.back() + step_;
}

// Gives the rows the indices step, 2 * step and so on in their present order. Four rows with a
// step of 0x100000 end at 0x400000, and the next add gets 0x500000.
void PagewithDragListBox::Renumber() {
    DialogControl *list = control(list_id_);
    // The loops walk copies, because a store that answers 2 refreshes the page and may add to the
    // list meanwhile.
    std::vector<std::string> items = list->items;
    std::vector<uint32_t> old = item_data_;
    int moved = GetCurSel(list_id_);
    // All old keys go before the first new one is stored. A row whose new index equals its old one
    // would otherwise lose the key it had just been given.
    for (size_t i = 0; i < items.size(); ++i)
        if (int(i) != moved) DoDelete(items[i], old[i]);
    for (size_t i = 0; i < items.size(); ++i) {
        item_data_[i] = uint32_t((i + 1) * step_);
        DoAdd(items[i], item_data_[i]);
    }
    next_index_ = uint32_t((items.size() + 1) * step_);
}

bool PagewithDragListBox::OnKillActive() {
    // Deals with text that was typed but not added. Whatever comes of it, the page can be left.
    CommitEdit();
    return true;
}

// Adds the table's entries that aren't listed yet and keeps the rows already there. The first row
// is selected afterwards, and the next add follows the last key found.
void PagewithDragListBox::Refresh() {
    std::vector<std::string> keys, values;
    GetKeyValuePairs(prefix_, keys, values);
    DialogControl *list = control(list_id_);
    uint32_t last = 0;
    bool any = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Reads the digits behind the prefix and stops at the dot: "-I.180000./c" gives 0x180000.
        // A key without hexadecimal digits there gives 0.
        uint32_t index = uint32_t(std::strtoul(keys[i].c_str() + prefix_.size(), nullptr, 16));
        if (!IsInListBox(list_id_, values[i])) {
            list->items.push_back(values[i]);
            item_data_.push_back(index);
        }
        last = index;
        any = true;
    }
    if (!list->items.empty()) SetCurSel(list_id_, 0);
    if (any) next_index_ = last + step_;
}

void PagewithDragListBox::OnEditChange(int id) {
    if (id == edit_id_) OnEditTextChange(text(edit_id_), add_id_, replace_id_, delete_id_);
}

void PagewithDragListBox::OnSelect(int id) {
    if (id == list_id_) OnListSelect();
}

void PagewithDragListBox::OnDrop(int id, int from, int to) {
    if (id == list_id_) Dropped(from, to);
}

void PagewithDragListBox::OnClicked(int id) {
    if (id == add_id_) OnAdd();
    else if (id == replace_id_) OnReplace();
    else if (id == delete_id_) OnDelete();
}

// --- CToolPropertySheet --------------------------------------------------

int CToolPropertySheet::last_active_page = 0;

// Makes the buttons of the sheet itself. There is no Apply, because the pages store each change at
// once.
CToolPropertySheet::CToolPropertySheet(std::string title, const zelasm_page_services &services, toolenv *env,
                                       gui::UiServices &ui, const AssemblerOptionModel &model)
    : DialogModel(0, std::move(title)), services_(services), env_(env), ui_(ui), model_(model) {
    add(gui::IDOK, ControlKind::DefaultButton, "OK");
    add(gui::IDCANCEL, ControlKind::Button, "Cancel");
    add(IDHELP, ControlKind::Button, "&Help");
}

// The order of these calls gives the page indices that SetActivePage and last_active_page use.
void CToolPropertySheet::AddPage(CToolPropertyPage *page) { pages_.push_back(page); }

// Returns false for an index outside the sheet or when the current page refuses to be left; the
// active page then stays. Asking for the page already shown succeeds without telling it that it is
// being left.
bool CToolPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return false;
    if (index == active_) return true;
    if (CToolPropertyPage *current = GetActivePage())
        if (!current->OnKillActive()) return false;
    CToolPropertyPage *page = pages_[size_t(index)];
    // Pages are set up when first shown. active_ still names the former page at this point, so the
    // refresh inside OnInitDialog reaches that page as well.
    if (!page->initialised()) page->OnInitDialog();
    page->OnSetActive();
    active_ = index;
    page->RefreshCommandLine();
    return true;
}

void CToolPropertySheet::OnInit() {
    // With no page active, the call below can't take the first page for one already shown and has
    // none to leave.
    active_ = -1;
    // The remembered index is shared by all sheets of the process and may exceed the pages of this
    // one; it then falls back to 0.
    int first = last_active_page >= 0 && last_active_page < GetPageCount() ? last_active_page : 0;
    SetActivePage(first);
}

void CToolPropertySheet::OnButton(int id) {
    switch (id) {
    case gui::IDOK:
        // OK counts as leaving the page, so typed text is dealt with first, and a page that
        // refuses keeps the sheet open.
        if (CToolPropertyPage *page = GetActivePage())
            if (!page->OnKillActive()) return;
        last_active_page = active_;
        end(gui::IDOK);
        break;
    // Cancel doesn't ask the page and doesn't take back values already stored; the result tells
    // the host to drop them.
    case gui::IDCANCEL:
        last_active_page = active_;
        end(gui::IDCANCEL);
        break;
    case IDHELP: ui_.Help("", HELP_CONTEXT, HELP_CONTEXT_ID, ""); break;
    }
}

}  // namespace zel::asmpages
