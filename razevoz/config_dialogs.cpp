/*
 * Runs the two dialogs as a chain of copies: the outer one loads address, core and clock into its
 * own fields, the inner one overwrites those fields on OK, and only the outer OK passes them to
 * the store and to razevoz_jtag_index. The inner dialog fills its core list by connecting to the
 * probe, once when it opens and again when the address edit loses the focus with a changed text.
 * The viewer group works differently, since Add and Remove act on the gateway's viewer list at
 * once, while the enabled flags and the save wait for OK. List rows and item_data run in parallel
 * and must be changed together.
 */
#include "razevoz/config_dialogs.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "razevoz/channel_viewers.h"
#include "razevoz/gateway.h"
#include "razevoz/gateway_exports.h"
#include "runtime/toolconf.h"

using namespace zel::gui;

// The position in this array is the clock setting itself: razevoz_jtag_index and the dialogs'
// frequency fields hold it, so reordering the names changes the meaning of an index already held.
// The 7 is repeated in frequency_index and frequency_name.
const char *const razevoz_frequency_names[7] = {"10 MHz",  "5 MHz",     "2.5 MHz",   "1.25 MHz",
                                                "625 KHz", "312.5 KHz", "156.25 KHz"};

namespace {

constexpr unsigned kWarning = MB_OK | MB_ICONEXCLAMATION;
constexpr size_t kMaxCores = 10;

// The table is passed without a length, so the -1 pair has to stay last. A probe error 800 comes
// back as RZ_FIXED_CORE, which razevoz_probe_cores turns into a success.
const razevoz_error_pair kCoreListTable[] = {{800, RZ_FIXED_CORE}, {-1, -1}};

// A missing store and a missing key both read as an empty string, so callers need no null check.
std::string stored(zel::toolconf_table *config, const char *key) {
    const char *v = config ? zel::toolconf_lookup(config, key) : nullptr;
    return v ? v : "";
}

// Strips blanks and tabs only. For "  ABC " a is 2 and b is 4, so three characters are taken from
// position 2; a text of blanks alone gives an empty string.
std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool same_ignoring_case(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool all_blanks(const std::string &s) { return s.find_first_not_of(" \t") == std::string::npos; }

void empty_list(DialogControl &list) {
    list.items.clear();
    list.selected.clear();
}

// The match is exact, including case and the blank before the unit. -1 tells the caller to keep
// its old setting.
int frequency_index(const std::string &name) {
    for (int i = 0; i < 7; i++)
        if (name == razevoz_frequency_names[i]) return i;
    return -1;
}

const char *frequency_name(int index) { return index >= 0 && index < 7 ? razevoz_frequency_names[index] : ""; }

bool address_and_core_given(UiServices &ui, const std::string &address, const std::string &core) {
    if (address.empty()) {
        ui.MessageBox("You must enter a valid ethernet hostname or IP address!", "Razevoz Ethernet", kWarning);
        return false;
    }
    if (core.empty()) {
        ui.MessageBox("You must select a valid core!", "Select Core", kWarning);
        return false;
    }
    return true;
}

// The probe answers within the store's time-out.
void set_timeout(razevoz_connection &c, zel::toolconf_table *config) {
    c.timeout_ms = config ? int(zel::toolconf_get_int(config, "Razevoz_Timeout", 10000)) : 10000;
}

// Another session than the gateway's own for this address holds the probe.
void warn_other_session(UiServices &ui, int session_exists, const std::string &address) {
    // Reports an existing session unless the gateway itself has one open to the same address,
    // compared without regard to case.
    if (session_exists && (!razevoz_session_open || !same_ignoring_case(razevoz_open_address, address)))
        ui.MessageBox("A session already exists on this Probe.", "Warning", kWarning);
}

// Ties the busy cursor to a scope. Callers put just the connect in that scope, so the cursor is
// back to normal before a message box opens.
struct wait_cursor {
    UiServices &ui;
    explicit wait_cursor(UiServices &u) : ui(u) { ui.SetWaitCursor(true); }
    ~wait_cursor() { ui.SetWaitCursor(false); }
};

}  // namespace

// --- dialog 101 -------------------------------------------------------------

RazevozConfigDlg::RazevozConfigDlg(UiServices &u, zel::toolconf_table *c)
    : DialogModel(IDD, "Razevoz Remote Configuration"), ui(u), config(c), previous_ui_(razevoz_set_ui(&u)) {
    add(0, ControlKind::Group, "Connection Settings").span = 8;
    add(0, ControlKind::Label, "Ethernet Address");
    add(IDC_ADDRESS, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "Core");
    add(IDC_CORE, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "JTAG Timing Frequency");
    add(IDC_FREQUENCY, ControlKind::Edit, "").read_only = true;
    add(0, ControlKind::Label, "Press Set to change these settings.");
    add(IDC_SET, ControlKind::Button, "Set");
    add(0, ControlKind::Group, "Channel Viewers").span = 4;
    add(IDC_VIEWERS_ON, ControlKind::Check, "Enabled");
    add(IDC_VIEWERS, ControlKind::List, "");
    add(IDC_ADD, ControlKind::Button, "Add");
    add(IDC_REMOVE, ControlKind::Button, "Remove");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
}

// Puts back the UI that the constructor replaced, so nested instances must be destroyed in the
// reverse order of their creation.
RazevozConfigDlg::~RazevozConfigDlg() { razevoz_set_ui(previous_ui_); }

void RazevozConfigDlg::OnInit() {
    address = stored(config, "ETHERNETTARGET");
    core = stored(config, "Razevoz_EmulatedCore");
    // The clock index comes from the global and not from the store, unlike the two texts.
    frequency = razevoz_jtag_index;
    ShowSettings();
    razevoz_viewers_to_dialog(*this);
}

void RazevozConfigDlg::ShowSettings() {
    set_text(IDC_ADDRESS, address);
    set_text(IDC_CORE, core);
    set_text(IDC_FREQUENCY, frequency_name(frequency));
}

void RazevozConfigDlg::OnButton(int id) {
    switch (id) {
    case IDC_SET: {
        // The inner dialog writes to this dialog's fields only on its OK, so after a cancel
        // ShowSettings just shows the old values again.
        RazevozConnectionDlg set(*this);
        ui.RunDialog(set);
        ShowSettings();
        break;
    }
    case IDC_ADD: razevoz_viewers_add_dll(*this); break;
    case IDC_REMOVE: razevoz_viewers_remove_selected(*this); break;
    case IDOK:
        // A refused setting leaves the dialog open for another try.
        if (razevoz_accept_settings(*this)) end(IDOK);
        break;
    case IDCANCEL: end(IDCANCEL); break;
    }
}

void RazevozConfigDlg::OnCheck(int id) {
    if (id == IDC_VIEWERS_ON) razevoz_viewers_enable_controls(*this);
}

int razevoz_accept_settings(RazevozConfigDlg &d) {
    // Both checks come before the first write, so a refusal leaves the store, the viewers and the
    // clock index as they were.
    if (!address_and_core_given(d.ui, d.address, d.core)) return 0;
    if (razevoz_check_config_dll(&d.ui, d.core.c_str(), 1, nullptr, nullptr)) return 0;
    zel::toolconf_replace_string(d.config, "ETHERNETTARGET", d.address.c_str());
    zel::toolconf_replace_string(d.config, "Razevoz_EmulatedCore", d.core.c_str());
    razevoz_viewers_from_dialog(d);
    razevoz_viewers_save();
    razevoz_jtag_index = d.frequency;
    return 1;
}

int razevoz_run_config(UiServices &ui, zel::toolconf_table *config) {
    if (!config) return 0;
    // Has to run before the dialog does, because OnInit lists the viewer entries.
    razevoz_viewers_ensure_loaded();
    RazevozConfigDlg dialog(ui, config);
    return ui.RunDialog(dialog) == IDOK ? 1 : 0;
}

// --- the viewer group of 101 ------------------------------------------------

void razevoz_viewers_to_dialog(RazevozConfigDlg &d) {
    d.control(RazevozConfigDlg::IDC_VIEWERS_ON)->check = razevoz_viewers_enabled ? 1 : 0;
    DialogControl &list = *d.control(RazevozConfigDlg::IDC_VIEWERS);
    empty_list(list);
    d.item_data.clear();
    size_t position = 0;
    while (razevoz_viewer *e = razevoz_viewer_next(&position, nullptr)) {
        list.items.push_back(e->name);
        // The row's selection carries the enabled flag: OK reads it back as such in
        // razevoz_viewers_from_dialog, and Remove takes the same marks as the rows to delete.
        list.selected.push_back(e->enabled ? 1 : 0);
        d.item_data.push_back(e);
    }
    razevoz_viewers_enable_controls(d);
}

void razevoz_viewers_enable_controls(RazevozConfigDlg &d) {
    const bool on = d.check(RazevozConfigDlg::IDC_VIEWERS_ON) != 0;
    for (int id : {RazevozConfigDlg::IDC_VIEWERS, RazevozConfigDlg::IDC_ADD, RazevozConfigDlg::IDC_REMOVE})
        d.control(id)->enabled = on;
}

void razevoz_viewers_from_dialog(RazevozConfigDlg &d) {
    razevoz_viewers_enabled = d.check(RazevozConfigDlg::IDC_VIEWERS_ON) ? 1 : 0;
    const DialogControl &list = *d.control(RazevozConfigDlg::IDC_VIEWERS);
    for (size_t i = 0; i < list.items.size(); i++) {
        razevoz_viewer *e = i < d.item_data.size() ? d.item_data[i] : nullptr;
        // A row without an entry is added by its name now. If that fails, the message is shown and
        // the remaining rows are still handled.
        if (!e) e = razevoz_viewer_add(list.items[i]);
        if (!e) {
            d.ui.MessageBox("Could not add DLL to list of \nChannel Viewers.  Sorry!", "Channel Viewers", kWarning);
            continue;
        }
        // A row beyond the end of the selection vector counts as not enabled.
        e->enabled = i < list.selected.size() && list.selected[i] ? 1 : 0;
    }
}

void razevoz_viewers_add_dll(RazevozConfigDlg &d) {
    FileChoice choice;
    choice.open = true;
    // "Channel Viewers (*.dll) |*.dll|All Files (*.*) |*.*|": shown as it
    // stands; the shared-object form of a DLL name matches too.
    choice.filters = {{"Channel Viewers (*.dll) ", "*.dll;*.so"}, {"All Files (*.*) ", "*"}};
    choice.filter_index = 1;
    std::optional<std::string> path = d.ui.ChooseFile(choice);
    if (!path) return;
    // Only the part after the last slash is kept: "/opt/v/x.so" has it at 6 and gives "x.so". A
    // path without a slash is used whole.
    const size_t slash = path->rfind('/');
    const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
    auto warn = [&](const char *text) { d.ui.MessageBox(text, "Channel Viewers", kWarning); };
    if (razevoz_viewer_present(name)) {
        warn("Channel Viewer already present!");
        return;
    }
    // The check needs an entry to work on, so the viewer is added first and taken out again when
    // the check fails.
    razevoz_viewer *e = razevoz_viewer_add(name);
    if (!e) {
        warn("Could not add Channel Viewer!");
        return;
    }
    if (!razevoz_viewer_check(e)) {
        warn("Not a valid Channel Viewer!");
        razevoz_viewer_remove(e);
        return;
    }
    DialogControl &list = *d.control(RazevozConfigDlg::IDC_VIEWERS);
    list.items.push_back(name);
    // Brings the parallel vectors to the length before the new row, so that the values pushed next
    // land on it. With three items after the push, both are cut or padded to two. The new row
    // starts unselected, which means not enabled.
    list.selected.resize(list.items.size() - 1);
    list.selected.push_back(0);
    d.item_data.resize(list.items.size() - 1);
    d.item_data.push_back(e);
}

void razevoz_viewers_remove_selected(RazevozConfigDlg &d) {
    DialogControl &list = *d.control(RazevozConfigDlg::IDC_VIEWERS);
    // Pads the parallel vectors to the number of rows, as the loop below indexes all three with
    // the same i.
    d.item_data.resize(list.items.size());
    list.selected.resize(list.items.size());
    if (std::find(list.selected.begin(), list.selected.end(), 1) == list.selected.end()) {
        d.ui.MessageBox("Nothing selected.", "Channel Viewers", kWarning);
        return;
    }
    // Goes from the last row to the first because erasing shifts the later rows down. With rows 1
    // and 2 selected, 2 goes first and 1 keeps its index; going upwards, the old row 2 would move
    // to 1 and be skipped.
    for (size_t i = list.items.size(); i-- > 0;) {
        if (!list.selected[i]) continue;
        if (d.item_data[i]) razevoz_viewer_remove(d.item_data[i]);
        list.items.erase(list.items.begin() + long(i));
        list.selected.erase(list.selected.begin() + long(i));
        d.item_data.erase(d.item_data.begin() + long(i));
    }
}

// --- dialog 102 -------------------------------------------------------------

RazevozConnectionDlg::RazevozConnectionDlg(RazevozConfigDlg &owner)
    : DialogModel(IDD, "Set Connection Details"), owner_(owner) {
    add(0, ControlKind::Label, "Ethernet Address");
    DialogControl &edit = add(IDC_ADDRESS, ControlKind::Edit, "");
    edit.max_length = int(kAddressMax);
    add(0, ControlKind::Label, "Supported Cores");
    add(IDC_CORES, ControlKind::List, "").single = true;
    add(0, ControlKind::Label, "JTAG Timing Frequency");
    DialogControl &clock = add(IDC_FREQUENCY, ControlKind::Combo, "");
    clock.editable = false;
    clock.items.assign(std::begin(razevoz_frequency_names), std::end(razevoz_frequency_names));
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_ADDRESS;
}

void RazevozConnectionDlg::OnInit() {
    set_text(IDC_ADDRESS, stored(owner_.config, "ETHERNETTARGET").substr(0, kAddressMax));
    remembered_ = text(IDC_ADDRESS);
    DialogControl &cores = *control(IDC_CORES);
    empty_list(cores);
    // The result is not used: when the query fails the list stays empty and the dialog opens all
    // the same.
    razevoz_query_probe(owner_.ui, owner_.config, owner_.core, cores);
    set_text(IDC_FREQUENCY, frequency_name(owner_.frequency));
}

void RazevozConnectionDlg::OnButton(int id) {
    DialogControl &cores = *control(IDC_CORES);
    if (id == IDCANCEL) {
        empty_list(cores);
        end(IDCANCEL);
        return;
    }
    if (id != IDOK) return;
    const std::string address = text(IDC_ADDRESS).substr(0, kAddressMax);
    const int row = selected_row(IDC_CORES);
    // No selected row gives an empty core, which the check below refuses with its message. The
    // name is copied, so emptying the list later does not affect it.
    const std::string core = row < 0 ? "" : cores.items[size_t(row)];
    if (!address_and_core_given(owner_.ui, address, core)) return;
    owner_.address = address;
    owner_.core = core;
    empty_list(cores);
    // A text that is none of the names leaves the owner's clock unchanged.
    if (int f = frequency_index(text(IDC_FREQUENCY)); f >= 0) owner_.frequency = f;
    end(IDOK);
}

// Compares the address on leaving the edit with the one on entering it, and asks the probe only
// when they differ by more than case. Returns true for every changed address, even when the
// connection fails or the text is blank.
bool RazevozConnectionDlg::OnFocus(int id, bool gained) {
    if (id != IDC_ADDRESS) return false;
    const std::string now = text(IDC_ADDRESS).substr(0, kAddressMax);
    if (gained) {
        remembered_ = now;
        return false;
    }
    if (same_ignoring_case(now, remembered_)) return false;
    remembered_ = now;
    DialogControl &cores = *control(IDC_CORES);
    // The old cores belong to the previous address, so they go before anything can fail.
    empty_list(cores);
    if (all_blanks(now)) return true;
    UiServices &ui = owner_.ui;
    razevoz_connection c;
    set_timeout(c, owner_.config);
    int exists = 0, rc;
    {
        wait_cursor busy(ui);
        rc = razevoz_connect(&c, now.c_str(), 1, &exists);
    }
    if (rc) {
        ui.MessageBox("Failed to establish connection", "Error", kWarning);
        return true;
    }
    rc = razevoz_probe_cores(&ui, &c, stored(owner_.config, "Razevoz_EmulatedCore"), cores);
    if (!rc) warn_other_session(ui, exists, now);
    // Closed whether or not the cores could be read, and before the error message waits for the
    // user.
    razevoz_close_connection(&c);
    if (rc) ui.MessageBox("Could not open connection to specified address", "Error!", kWarning);
    return true;
}

// --- the probe's cores ------------------------------------------------------

int razevoz_probe_cores(UiServices *ui, razevoz_connection *c, const std::string &current, DialogControl &list) {
    // Emptied first and filled only at the end, so every error return leaves an empty list.
    empty_list(list);
    std::vector<std::string> names;
    bool too_many = false;
    // The line callback is a plain function pointer and cannot capture, so its results travel
    // through the context pointer.
    struct collect {
        std::vector<std::string> &names;
        bool &too_many;
    } into{names, too_many};
    int rc = razevoz_send_command(
        c, "cores\n",
        [](const char *line, void *context) {
            auto *to = static_cast<collect *>(context);
            std::string name = trimmed(line);
            if (name.empty()) return;
            // Ten names are kept; an eleventh sets the flag, and the whole answer is then refused
            // with RZ_BAD_ANSWER instead of being cut short.
            if (to->names.size() < kMaxCores) to->names.push_back(std::move(name));
            else to->too_many = true;
        },
        &into);
    // The event lines are taken whatever the answer was.
    const int checked = razevoz_check_messages(kCoreListTable, nullptr);
    // A failed command outranks the other results, and too many names outrank what the event lines
    // reported.
    if (!rc) rc = too_many ? RZ_BAD_ANSWER : checked;
    if (rc == RZ_FIXED_CORE) {
        // Replaces whatever names were collected with the single assumed core. Without a UI the
        // same happens silently.
        names = {"Jacana"};
        if (ui) ui->MessageBox("Fixed Core Configuration detected - assuming support for Jacana", "Warning", kWarning);
        rc = 0;
    }
    if (rc) return rc;
    for (const std::string &n : names) {
        list.items.push_back(n);
        // The comparison is case-sensitive, so a current core that the probe does not report
        // exactly leaves no row selected.
        list.selected.push_back(n == current ? 1 : 0);
    }
    return 0;
}

int razevoz_query_probe(UiServices &ui, zel::toolconf_table *config, const std::string &current, DialogControl &list) {
    const std::string address = stored(config, "ETHERNETTARGET");
    razevoz_connection c;
    set_timeout(c, config);
    int exists = 0, rc;
    {
        wait_cursor busy(ui);
        rc = razevoz_connect(&c, address.c_str(), 1, &exists);
    }
    if (rc) {
        // With no address stored the connect is still tried and its code returned, but the user
        // gets no error message for an address never entered.
        if (!address.empty()) ui.MessageBox("Failed to establish connection", "Error", kWarning);
        return rc;
    }
    rc = razevoz_probe_cores(&ui, &c, current, list);
    if (!rc) warn_other_session(ui, exists, address);
    // No "end": the probe's session is not the dialog's.
    razevoz_close_connection(&c);
    return rc;
}
