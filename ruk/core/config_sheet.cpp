/*
 * Models the configuration sheet and its pages without drawing them. CDebugConfig points at pages
 * owned by the caller, initialises each one when it is first shown, and asks the active page's
 * OnKillActive before a page change or OK, which may refuse. DoDataExchange moves values between a
 * page's members and its controls, in the direction given by its save argument. OK leaves the
 * results in the page members for the caller to collect, while OnApplyNow writes them directly
 * into the application's settings. The Memory Maps page has an extra Commit step that turns the
 * chosen text into a list entry and a map kind.
 */
#include "ruk/core/config_sheet.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

namespace {

constexpr const char *kSheetProgram = "ZEL Debugger";

// A field read straight as a signed number, as Apply reads it: anything
// that is not a number reads 0.
int SignedField(const std::string &text) {
    char *end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the start only when it found no digits, so "abc" gives 0 while "12ab"
    // gives 12.
    if (end == text.c_str()) return 0;
    // Where long is 64 bits, this keeps "3000000000" from wrapping: it becomes 2147483647.
    return int(std::clamp<long>(n, INT32_MIN, INT32_MAX));
}

// Only '/' separates: "maps/board.map" gives "board.map", and a path without a slash comes back
// whole.
std::string Leaf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- pages and sheet -----------------------------------------------------------

CPropertyPage::CPropertyPage(gui::UiServices &ui, int id, std::string title)
    : DialogModel(id, std::move(title)), ui_(ui) {}

void CPropertyPage::OnCommandHelp() {
    // The framework's help for a dialog: its resource's help id.
    Help(0x20000u + unsigned(id()));
}

// Clears the selection first, then marks the row and copies its text into the control. A row
// outside the list leaves nothing selected and the text as it was. The selected vector is resized
// to match items, which the indexing below relies on.
void CPropertyPage::SetCurSel(int id, int row) {
    gui::DialogControl *c = control(id);
    if (!c) return;
    c->selected.assign(c->items.size(), 0);
    if (row >= 0 && size_t(row) < c->items.size()) {
        c->selected[size_t(row)] = 1;
        c->text = c->items[size_t(row)];
    }
}

// Returns the first item that begins with the text, ignoring case, so "board" finds "Board2.map".
// An empty text matches the first item; -1 means no match or no such control.
int CPropertyPage::FindPrefix(int id, const std::string &text) const {
    const gui::DialogControl *c = control(id);
    if (!c) return -1;
    for (size_t i = 0; i < c->items.size(); ++i)
        if (c->items[i].size() >= text.size() && strncasecmp(c->items[i].c_str(), text.c_str(), text.size()) == 0)
            return int(i);
    return -1;
}

// Accepts plain digits only, at most ten of them, so the parsed number cannot overflow 64 bits:
// "4294967296" is parsed correctly and then refused by the range test. On failure the value stays
// unchanged, and focus_ names the field to correct.
bool CPropertyPage::ExchangeUnsigned(int id, uint32_t &value, uint32_t low, uint32_t high) {
    const std::string t = text(id);
    bool digits = !t.empty() && t.size() <= 10 && std::all_of(t.begin(), t.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    unsigned long long n = digits ? std::strtoull(t.c_str(), nullptr, 10) : 0;
    if (!digits || n < low || n > high) {
        ui_.MessageBox("Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".",
                       kSheetProgram, gui::MB_OK | gui::MB_ICONEXCLAMATION);
        focus_ = id;
        return false;
    }
    value = uint32_t(n);
    return true;
}

CDebugConfig::CDebugConfig(CVantorApp &a, std::string c) : app(a), caption(std::move(c)) {}

// The sheet keeps a bare pointer, so the page must outlive its use by the sheet. The position
// matters, because OnApplyNow looks pages up by index.
void CDebugConfig::AddPage(CPropertyPage &page) {
    page.sheet = this;
    pages.push_back(&page);
}

void CDebugConfig::Open() {
    ended = false;
    result = 0;
    // With no active page, SetActivePage(0) neither returns early nor asks a page for leave.
    active = -1;
    if (!pages.empty()) SetActivePage(0);
}

bool CDebugConfig::SetActivePage(int index) {
    if (index < 0 || size_t(index) >= pages.size()) return false;
    if (index == active) return true;
    // A refusal keeps the old page active, because active changes only after this test.
    if (CPropertyPage *leaving = ActivePage(); leaving && !leaving->OnKillActive()) return false;
    active = index;
    CPropertyPage &p = *pages[size_t(index)];
    // OnInitDialog runs on the first showing only, whereas OnSetActive runs on each switch to the
    // page.
    if (!p.created) {
        p.created = true;
        p.OnInitDialog();
    }
    p.OnSetActive();
    return true;
}

bool CDebugConfig::OnOK() {
    // Only the active page is asked here; the other visited pages passed the same test when they
    // were left. Pages never shown are skipped below, so their members keep the values the caller
    // put in.
    if (CPropertyPage *p = ActivePage(); p && !p->OnKillActive()) return false;
    for (CPropertyPage *p : pages)
        if (p->created) p->OnOK();
    ended = true;
    result = gui::IDOK;
    return true;
}

void CDebugConfig::OnCancel() {
    ended = true;
    result = gui::IDCANCEL;
}

void CDebugConfig::OnHelp() {
    if (CPropertyPage *p = ActivePage()) p->OnCommandHelp();
}

bool CDebugConfig::ApplyEnabled() const {
    return std::any_of(pages.begin(), pages.end(), [](const CPropertyPage *p) { return p->modified; });
}

void DeriveMapFolder(CVantorApp &app) {
    // Only a local map, kind 2, needs the image's directory, and it is requested only once the
    // layer has started. Otherwise the folder becomes empty, which also clears one left from an
    // earlier choice.
    const char *dir = app.settings.map_type == 2 && app.layer_started ? Vnt_ImageDirectory() : nullptr;
    app.map_folder = dir ? dir : "";
}

void CDebugConfig::OnApplyNow() {
    RukSettings &s = app.settings;
    auto page = [this](size_t i) -> CPropertyPage * {
        // A page that was never shown has no filled controls to read, so it counts as absent. The
        // dynamic_cast below passes the null on and also rejects a different page at that
        // position.
        return i < pages.size() && pages[i]->created ? pages[i] : nullptr;
    };
    if (auto *d = dynamic_cast<CDebuggerConfig *>(page(1))) {
        // The numbers and the endian choice come from the controls, because the members follow
        // them only on a data exchange. The two disable flags come from the members, which OnCheck
        // keeps current.
        s.profile_interval = SignedField(d->text(CDebuggerConfig::IDC_PROFILE_INTERVAL));
        s.tab_length = SignedField(d->text(CDebuggerConfig::IDC_TAB_LENGTH));
        s.endian = d->check(CDebuggerConfig::IDC_BIG);
        s.disable_start_warning = d->disable_start_warning;
        s.disable_splash = d->disable_splash;
        d->SetModified(false);
    }
    // If Commit refuses the map, none of these settings is written and the page stays marked as
    // modified.
    if (auto *m = dynamic_cast<CConfigMemMaps *>(page(2)); m && m->Commit()) {
        s.global_maps = m->global_list;
        s.local_maps = m->local_list;
        s.default_map = m->map_text;
        s.global_index = m->global_index;
        s.local_index = m->local_index;
        s.map_type = m->map_type;
        DeriveMapFolder(app);
        m->SetModified(false);
    }
    if (!app.ossia_present) return;
    if (auto *c = dynamic_cast<CContextConfigure *>(page(3))) {
        s.disable_auto_context = c->auto_switching == 0 ? 1 : 0;
        s.disable_other_minis = c->mini_toolbars == 0 ? 1 : 0;
        c->SetModified(false);
    }
    if (auto *o = dynamic_cast<COssiaConfigure *>(page(4))) {
        s.disable_shading = o->background_colours == 0 ? 1 : 0;
        o->SetModified(false);
    }
}

// --- Debugger page ---------------------------------------------------------------

CDebuggerConfig::CDebuggerConfig(gui::UiServices &ui) : CPropertyPage(ui, IDD, "Debugger") {
    add(0, gui::ControlKind::Label, "Profile Interval:");
    add(IDC_PROFILE_INTERVAL, gui::ControlKind::Edit, "");
    add(0, gui::ControlKind::Label, "Source Tab Length:");
    add(IDC_TAB_LENGTH, gui::ControlKind::Edit, "");
    add(0, gui::ControlKind::Group, "Endian");
    add(IDC_BIG, gui::ControlKind::Radio, "Big").group = 1;
    add(IDC_LITTLE, gui::ControlKind::Radio, "Little").group = 1;
    add(0, gui::ControlKind::Group, "Disable");
    add(IDC_NO_START_WARNING, gui::ControlKind::Check, "Remote Startup warning");
    add(IDC_NO_SPLASH, gui::ControlKind::Check, "Splash screen");
    focus_ = IDC_PROFILE_INTERVAL;
}

bool CDebuggerConfig::DoDataExchange(bool save) {
    // Little is derived from big before the controls are filled, so exactly one radio button is
    // shown as set.
    little_endian = big_endian ? 0 : 1;
    if (!save) {
        set_text(IDC_PROFILE_INTERVAL, std::to_string(profile_interval));
        set_text(IDC_TAB_LENGTH, std::to_string(tab_length));
        control(IDC_BIG)->check = big_endian;
        control(IDC_LITTLE)->check = little_endian;
        control(IDC_NO_START_WARNING)->check = disable_start_warning;
        control(IDC_NO_SPLASH)->check = disable_splash;
        return true;
    }
    // A refused field ends the exchange at once. When the tab length fails, profile_interval has
    // already been taken, but the radio and check values have not.
    if (!ExchangeUnsigned(IDC_PROFILE_INTERVAL, profile_interval, 1, 1000000)) return false;
    if (!ExchangeUnsigned(IDC_TAB_LENGTH, tab_length, 0, 200)) return false;
    big_endian = check(IDC_BIG);
    little_endian = check(IDC_LITTLE);
    disable_start_warning = check(IDC_NO_START_WARNING);
    disable_splash = check(IDC_NO_SPLASH);
    return true;
}

// The flags are flipped rather than read from the control, so this must run exactly once for each
// click. Clicks on the endian buttons only mark the page as modified.
void CDebuggerConfig::OnCheck(int id) {
    SetModified();
    if (id == IDC_NO_START_WARNING) disable_start_warning = !disable_start_warning;
    if (id == IDC_NO_SPLASH) disable_splash = !disable_splash;
}

void CDebuggerConfig::OnEditChange(int id) {
    if (id == IDC_PROFILE_INTERVAL || id == IDC_TAB_LENGTH) SetModified();
}

// --- Ossia and Context pages -------------------------------------------------------

COssiaConfigure::COssiaConfigure(gui::UiServices &ui) : CPropertyPage(ui, IDD, "Ossia") {
    add(0, gui::ControlKind::Group, "Options");
    add(IDC_BACKGROUND, gui::ControlKind::Check, "Background colors in windows");
}

bool COssiaConfigure::DoDataExchange(bool save) {
    if (save) background_colours = check(IDC_BACKGROUND);
    else control(IDC_BACKGROUND)->check = background_colours;
    return true;
}

void COssiaConfigure::OnCheck(int id) {
    if (id != IDC_BACKGROUND) return;
    SetModified();
    // Keeps the member in step with the box, since OnApplyNow reads the member and not the
    // control.
    background_colours = !background_colours;
}

CContextConfigure::CContextConfigure(gui::UiServices &ui) : CPropertyPage(ui, IDD, "Context") {
    add(0, gui::ControlKind::Group, "Options");
    add(IDC_AUTO_SWITCH, gui::ControlKind::Check, "Automatic processor context switching");
    add(IDC_MINI_TOOLBARS, gui::ControlKind::Check, "Mini toolbars for out of context processors");
}

bool CContextConfigure::DoDataExchange(bool save) {
    if (save) {
        auto_switching = check(IDC_AUTO_SWITCH);
        mini_toolbars = check(IDC_MINI_TOOLBARS);
    } else {
        control(IDC_AUTO_SWITCH)->check = auto_switching;
        control(IDC_MINI_TOOLBARS)->check = mini_toolbars;
    }
    return true;
}

void CContextConfigure::OnCheck(int id) {
    SetModified();
    if (id == IDC_AUTO_SWITCH) auto_switching = !auto_switching;
    if (id == IDC_MINI_TOOLBARS) mini_toolbars = !mini_toolbars;
}

// --- Memory Maps page ---------------------------------------------------------------

CConfigMemMaps::CConfigMemMaps(gui::UiServices &ui, const int &app_map_type)
    : CPropertyPage(ui, IDD, "Memory Maps"), map_type(app_map_type), app_map_type_(app_map_type) {
    add(0, gui::ControlKind::Group, "Memory Map");
    add(IDC_NONE, gui::ControlKind::Radio, "No Map File").group = 1;
    add(IDC_GLOBAL, gui::ControlKind::Radio, "Global Map File :").group = 1;
    add(IDC_GLOBAL_BOX, gui::ControlKind::Combo, "");
    add(IDC_GLOBAL_BROWSE, gui::ControlKind::Button, "...");
    add(IDC_GLOBAL_REMOVE, gui::ControlKind::Button, "Remove");
    add(IDC_LOCAL, gui::ControlKind::Radio, "Local Map File :").group = 1;
    add(IDC_LOCAL_BOX, gui::ControlKind::Combo, "");
    add(IDC_LOCAL_BROWSE, gui::ControlKind::Button, "...");
    add(IDC_LOCAL_REMOVE, gui::ControlKind::Button, "Remove");
    // Commit calls this through a replaceable function and skips the check when none is set. The
    // error text is fetched only for a nonzero code, and the zeroed buffer gives an empty text if
    // nothing is written to it.
    check_map = [&ui](const std::string &path, std::string &error) {
        int code = 0;
        GuardedCall(ui, "Vnt_CheckMemoryMap", __FILE__, __LINE__, [&] { code = Vnt_CheckMemoryMap(path.c_str()); });
        if (code != 0) {
            char buffer[kErrorRoom] = {};
            VntTextSpan span{buffer, buffer + sizeof buffer, nullptr, 0};
            Vnt_LastError(&span);
            error = buffer;
        }
        return code;
    };
}

bool CConfigMemMaps::DoDataExchange(bool save) {
    if (save) {
        none_flag = check(IDC_NONE);
        global_flag = check(IDC_GLOBAL);
        local_flag = check(IDC_LOCAL);
    } else {
        control(IDC_NONE)->check = none_flag;
        control(IDC_GLOBAL)->check = global_flag;
        control(IDC_LOCAL)->check = local_flag;
    }
    return true;
}

void CConfigMemMaps::OnInitDialog() {
    map_type = app_map_type_;
    none_flag = global_flag = local_flag = 0;
    // Kind 1 is a global map and 2 a local one; any other value shows as no map.
    if (map_type == 1) global_flag = 1;
    else if (map_type == 2) local_flag = 1;
    else none_flag = 1;
    control(IDC_GLOBAL_BOX)->items = global_list;
    control(IDC_LOCAL_BOX)->items = local_list;
    auto width = [this](const std::vector<std::string> &list) {
        size_t longest = 0;
        for (const std::string &e : list) longest = std::max(longest, e.size());
        // The width follows the longest entry but stops at 50 characters: with a base unit of 6, a
        // 62-character path gives 300.
        return int(std::min<size_t>(longest, 50)) * ui_.Metrics().BaseUnitX();
    };
    dropped_width = {width(global_list), width(local_list)};
    // The radio buttons show the kind before the controls follow it.
    UpdateData(false);
    // EnableKind reads the flags back from the radio buttons, so calling it before the exchange
    // above would lose the kind just set.
    EnableKind();
    // A stale index selects nothing.
    SetCurSel(IDC_GLOBAL_BOX, global_index);
    SetCurSel(IDC_LOCAL_BOX, local_index);
    UpdateData(false);
}

void CConfigMemMaps::EnableKind() {
    none_flag = check(IDC_NONE);
    global_flag = check(IDC_GLOBAL);
    local_flag = check(IDC_LOCAL);
    for (int id : {IDC_GLOBAL_BOX, IDC_GLOBAL_REMOVE, IDC_GLOBAL_BROWSE}) control(id)->enabled = global_flag != 0;
    for (int id : {IDC_LOCAL_BOX, IDC_LOCAL_REMOVE, IDC_LOCAL_BROWSE}) control(id)->enabled = local_flag != 0;
    // This also runs from OnInitDialog, so the first Commit does its full work even if nothing was
    // edited.
    changed = 1;
    SetModified();
}

void CConfigMemMaps::OnCheck(int id) {
    if (id == IDC_NONE || id == IDC_GLOBAL || id == IDC_LOCAL) EnableKind();
}

void CConfigMemMaps::OnButton(int id) {
    switch (id) {
    case IDC_GLOBAL_BROWSE: Browse(true); break;
    case IDC_LOCAL_BROWSE: Browse(false); break;
    case IDC_GLOBAL_REMOVE: Remove(true); break;
    case IDC_LOCAL_REMOVE: Remove(false); break;
    default: break;
    }
}

void CConfigMemMaps::OnEditChange(int id) {
    if (id != IDC_GLOBAL_BOX && id != IDC_LOCAL_BOX) return;
    // Typed text is no entry of the list.
    control(id)->selected.assign(control(id)->items.size(), 0);
    changed = 1;
    SetModified();
}

void CConfigMemMaps::OnSelChange(int id) {
    if (id != IDC_GLOBAL_BOX && id != IDC_LOCAL_BOX) return;
    // Looks redundant, but it copies the chosen row's text into the control, and that text is what
    // Commit reads.
    SetCurSel(id, CurSel(id));
    changed = 1;
    SetModified();
}

void CConfigMemMaps::Browse(bool global) {
    gui::FileChoice choice;
    choice.open = true;
    choice.file_name = "*.map";
    choice.filters = {{"Map Files (*.map)", "*.map"}, {"All Files (*.*)", "*"}};
    std::optional<std::string> path = ui_.ChooseFile(choice);
    if (!path) return;
    const int box = global ? IDC_GLOBAL_BOX : IDC_LOCAL_BOX;
    // A local map is looked up in the image's directory: its name alone.
    set_text(box, global ? *path : Leaf(*path));
    // The chosen path is not in the list yet, so no row may stay selected; Commit adds it.
    control(box)->selected.assign(control(box)->items.size(), 0);
    changed = 1;
    SetModified();
}

void CConfigMemMaps::Remove(bool global) {
    const int box = global ? IDC_GLOBAL_BOX : IDC_LOCAL_BOX;
    std::vector<std::string> &list = global ? global_list : local_list;
    gui::DialogControl *c = control(box);
    int row = CurSel(box);
    if (row < 0) return;
    c->items.erase(c->items.begin() + row);
    // The control's items are a copy of the list made in OnInitDialog, so the same row has to go
    // from both to keep their indexes equal.
    if (size_t(row) < list.size()) list.erase(list.begin() + row);
    c->selected.assign(c->items.size(), 0);
    changed = 1;
    SetModified();
}

// The radio flags are exchanged before Commit uses them. False from either step keeps the page
// active and stops OK.
bool CConfigMemMaps::OnKillActive() { return UpdateData(true) && Commit(); }

bool CConfigMemMaps::Commit() {
    if (!changed) return true;
    UpdateData(true);
    std::string t = local_flag ? text(IDC_LOCAL_BOX) : global_flag ? text(IDC_GLOBAL_BOX) : std::string();
    bool ok = true;
    // Uses the index of a matching entry if there is one. Otherwise it appends the text to the
    // list and to the control alike: with three entries, a new one gets index 3.
    auto record = [this, &t](int box, std::vector<std::string> &list, int32_t &index) {
        int found = FindPrefix(box, t);
        if (found >= 0) {
            index = found;
            return;
        }
        list.push_back(t);
        control(box)->items.push_back(t);
        index = int32_t(list.size() - 1);
    };
    // An empty box counts as no map, even with the global or local button set, so no empty entry
    // reaches the lists.
    if (t.empty() || none_flag) {
        none_flag = 1;
        global_flag = local_flag = 0;
        t.clear();
    } else if (local_flag) {
        // A local name is recorded without a check; only global files go through check_map.
        record(IDC_LOCAL_BOX, local_list, local_index);
    } else {
        std::string error;
        if (check_map && check_map(t, error) != 0) {
            ui_.MessageBox(error, "Debugger Error", gui::MB_OK | gui::MB_ICONSTOP);
            ok = false;
        } else {
            record(IDC_GLOBAL_BOX, global_list, global_index);
        }
    }
    map_text = t;
    // The same coding that OnInitDialog and DeriveMapFolder read: 2 local, 1 global, 0 none.
    map_type = local_flag ? 2 : global_flag ? 1 : 0;
    changed = 0;
    return ok;
}

}  // namespace zel::ruk
