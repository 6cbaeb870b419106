/*
 * Lets the user list, add, remove and configure the driver libraries for the target connection.
 * The page works on its own copies of the driver names and descriptions, two lists matched by
 * combo position. Add puts a file through a folder, a duplicate and a validity check before
 * listing it. Configure binds the selected driver into the configuration slot and lets the
 * driver's own function edit the settings in the store. The free functions before the page check
 * libraries and copy such stores.
 */
#include "ruk/core/target_page.h"

#include <strings.h>

#include <cstdlib>

#include "dbg/target/qev_converter.h"
#include "gui/core/helpers.h"
#include "platform/dynlib.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "runtime/toolconf.h"

namespace zel::ruk {

namespace {

// ".dll" is added unless the name has it, or the ".so" it stands for here.
bool EndsWithDllName(const std::string &name) {
    // The length tests come first, so the pointer never starts before the text.
    return (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0) ||
           (name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, ".so") == 0);
}

// A driver named with or without its library extension is one driver.
std::string StemOf(std::string name) {
    // Endings are tried in this order, once each: "x.so.dll" becomes "x", but "x.dll.so" becomes
    // "x.dll". A name that is nothing but an ending is kept.
    for (const char *ext : {".dll", ".so"}) {
        size_t n = std::char_traits<char>::length(ext);
        if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0) name.resize(name.size() - n);
    }
    return name;
}

// Calls itself for child tables, so nested sections arrive under the same names. Slots without a
// name hold no entry and are passed over.
void CopyEntries(toolconf_table *into, const toolconf_table *from) {
    for (const toolconf_entry &e : from->entries) {
        if (!e.name) continue;
        toolconf_define(into, e.name.get(), e.value.get(), 1);
        if (e.child)
            if (toolconf_table *sub = toolconf_subtable(into, e.name.get())) CopyEntries(sub, e.child.get());
    }
}

}  // namespace

bool CheckQevDriver(gui::UiServices &ui, const std::string &program_directory, const std::string &name,
                    std::string &description) {
    // The program directory must end in '/', as the name is appended directly: "abc" is tried as
    // "abc.dll" there, while "abc.so" keeps its ending. Only if that fails is the name tried as
    // given.
    const std::string path = program_directory + name + (EndsWithDllName(name) ? "" : ".dll");
    void *module = dl_load(path.c_str());
    if (!module) module = dl_load(name.c_str());
    if (!module) {
        ui.MessageBox("Cannot load QEV driver (" + name + ").", "Configuration request failed",
                      gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return false;
    }
    // Only looked up: a library without it is no driver, whatever else it has.
    if (!dl_symbol(module, "WinQEV_Valid_QEV_DLL")) {
        ui.MessageBox(name + " is not a correct QEV DLL", "Configure Error", gui::MB_OK | gui::MB_ICONSTOP);
        dl_free(module);
        return false;
    }
    // The description function is optional; without it, or when it returns null, this text stands
    // and the driver still counts as valid.
    description = kNoDescription;
    if (auto get = reinterpret_cast<const char *(*)()>(dl_symbol(module, "WinQEV_Get_DLL_Description"))) {
        const char *text = nullptr;
        GuardedCall(ui, "WinQEV_Get_DLL_Description", __FILE__, __LINE__, [&] { text = get(); });
        // Copied while the library is still loaded, because the returned text may lie inside it.
        if (text) description = text;
    }
    dl_free(module);
    return true;
}

bool CheckDriverFolder(gui::UiServices &ui, const std::string &program_directory, const char *path_variable,
                       const std::string &chosen) {
    // Drops the closing '/', since the chosen file's folder is cut before its last slash:
    // "/opt/ruk/" must equal the folder of "/opt/ruk/x.so".
    std::string own = program_directory;
    if (!own.empty()) own.pop_back();
    std::vector<std::string> elements;
    std::string element;
    // A missing variable is read as an empty one. The closing zero is treated as a separator too,
    // so the last element is not lost, and empty elements are skipped: "/a::/b" gives "/a" and
    // "/b".
    for (const char *p = path_variable ? path_variable : ""; ; ++p) {
        if (*p == ':' || *p == '\n' || *p == '\r' || *p == 0) {
            if (!element.empty()) elements.push_back(element);
            element.clear();
            if (*p == 0) break;
        } else {
            element += *p;
        }
    }
    size_t slash = chosen.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : chosen.substr(0, slash);
    // Folders are compared as plain text, so another spelling of the same folder, such as one with
    // a trailing slash, does not match.
    if (folder == own) return true;
    for (const std::string &e : elements)
        if (folder == e) return true;
    std::string text = "The DLL \"" + chosen +
                       "\"\nis not available on the environment path.\n\nPlease select a DLL from one of the "
                       "following paths:\n" +
                       own;
    for (const std::string &e : elements) text += "\n" + e;
    ui.MessageBox(text, "Configure Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
    return false;
}

// Without a source the result is a new table made with size -1; with one, the new table is asked
// for the source's size before its entries are copied.
toolconf_table *CopyStore(const toolconf_table *from) {
    toolconf_table *copy = toolconf_new(from ? from->size() : -1);
    if (copy && from) CopyEntries(copy, from);
    return copy;
}

void ReplaceStoreContents(toolconf_table *into, const toolconf_table *from) {
    // Equal pointers must be turned away here, or the next step would empty the source before it
    // is copied.
    if (!into || !from || into == from) return;
    // Swaps in blank slots of the same number. The old entries are released, while the table
    // object stays in place for those who hold a pointer to it.
    std::vector<toolconf_entry>(into->entries.size()).swap(into->entries);
    CopyEntries(into, from);
}

// --- the page --------------------------------------------------------------------

CQEVConnect::CQEVConnect(gui::UiServices &ui, CVantorApp &app) : CPropertyPage(ui, IDD, "Target"), app_(app) {
    add(0, gui::ControlKind::Group, "Target Environment");
    // Not editable, so the user can only pick a listed driver.
    add(IDC_DRIVERS, gui::ControlKind::Combo, "").editable = false;
    add(IDC_ADD, gui::ControlKind::Button, "&Add...");
    add(IDC_REMOVE, gui::ControlKind::Button, "&Remove");
    add(IDC_CONFIGURE, gui::ControlKind::Button, "&Configure...");
    add(IDC_DRIVER_HELP, gui::ControlKind::Button, "?");
    add(IDC_DESCRIPTION, gui::ControlKind::Label, "");
    focus_ = IDC_DRIVERS;
}

int CQEVConnect::CurrentPosition() const { return app_.settings.connection; }

// Covers position -1 as well as a description list shorter than the names.
std::string CQEVConnect::DescriptionAt(int position) const {
    return position >= 0 && size_t(position) < driver_descriptions.size() ? driver_descriptions[size_t(position)]
                                                                           : kNoDescription;
}

// Drops the selection along with the old items, so the callers select an entry again afterwards.
void CQEVConnect::Refill() {
    gui::DialogControl *box = control(IDC_DRIVERS);
    box->items = driver_names;
    box->selected.assign(box->items.size(), 0);
    box->text.clear();
}

void CQEVConnect::OnInitDialog() {
    // Copies, so that adding and removing on the page leaves the application's lists as they are.
    driver_names = app_.settings.drivers;
    driver_descriptions = app_.driver_descriptions;
    Refill();
    const int current = CurrentPosition();
    SetCurSel(IDC_DRIVERS, current);
    description = DescriptionAt(current);
    // A stale position selects nothing.
    selected_index = current >= 0 && size_t(current) < driver_names.size() ? current : -1;
    UpdateData(false);
}

bool CQEVConnect::OnSetActive() {
    SetCurSel(IDC_DRIVERS, CurrentPosition());
    return true;
}

// Only the selection is read from the controls. In the other direction selected_index and
// description overwrite what is shown, so both must be current before UpdateData(false).
bool CQEVConnect::DoDataExchange(bool save) {
    if (save) {
        selected_index = CurSel(IDC_DRIVERS);
    } else {
        SetCurSel(IDC_DRIVERS, selected_index);
        set_text(IDC_DESCRIPTION, description);
    }
    return true;
}

void CQEVConnect::OnSelChange(int id) {
    if (id != IDC_DRIVERS) return;
    selected_index = CurSel(IDC_DRIVERS);
    description = DescriptionAt(selected_index);
    UpdateData(false);
}

void CQEVConnect::OnButton(int id) {
    switch (id) {
    case IDC_ADD: Add(); break;
    case IDC_REMOVE: Remove(); break;
    case IDC_CONFIGURE: Configure(); break;
    case IDC_DRIVER_HELP: DriverHelp(); break;
    default: break;
    }
}

// Success appends the description at once, so the caller must append the name as well or the two
// lists no longer match. On failure neither list changes.
int CQEVConnect::ValidateDriver(const std::string &name) {
    std::string text;
    if (!CheckQevDriver(ui_, app_.program_directory, name, text)) return 0;
    description = text;
    driver_descriptions.push_back(text);
    return 1;
}

void CQEVConnect::Add() {
    gui::FileChoice choice;
    choice.open = true;
    choice.file_name = "*.so";
    choice.directory = app_.program_directory;
    choice.filters = {{"QEV Driver Files (*.so)", "*.so"}, {"All Files (*.*)", "*"}};
    std::optional<std::string> path;
    // A file from a folder the loader does not search keeps the dialog open.
    for (;;) {
        path = ui_.ChooseFile(choice);
        // Cancelling the file dialog is the only way out of the loop without an accepted folder.
        if (!path) return;
        if (CheckDriverFolder(ui_, app_.program_directory, std::getenv(path_variable_name.c_str()), *path)) break;
    }
    std::string drive, dir, name, ext;
    gui::SplitPath(*path, drive, dir, name, ext);
    // The chosen name has lost its folder and ending here, so the listed names are stripped too
    // and case is ignored: "X.so" is refused when "x" is listed.
    for (const std::string &listed : driver_names)
        if (strcasecmp(StemOf(listed).c_str(), name.c_str()) == 0) {
            ui_.MessageBox("This QEV DLL is already present", "Configure Error", gui::MB_OK | gui::MB_ICONSTOP);
            return;
        }
    // Checks the bare name, as it will be listed, and not the path the user picked.
    if (!ValidateDriver(name)) return;
    UpdateData(false);
    driver_names.push_back(name);
    Refill();
    // Must follow Refill, which cleared the selection.
    SetCurSel(IDC_DRIVERS, int(driver_names.size()) - 1);
}

void CQEVConnect::Remove() {
    const int position = CurSel(IDC_DRIVERS);
    if (position < 0 || size_t(position) >= driver_names.size()) return;
    // The first driver cannot go, so there is always one left to fall back on.
    if (position == 0) {
        ui_.MessageBox("Cannot delete " + StemOf(driver_names[0]) + ".so", "Remove QEV Driver",
                       gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return;
    }
    const std::string name = driver_names[size_t(position)];
    if (ui_.MessageBox("Are you sure you want to remove the " + name + " QEV Driver?", "Remove QEV Driver",
                       gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
        return;
    // Both lists lose the same position: removing 2 of 0 to 3 moves entry 3 to place 2 in each.
    // The description list may be shorter, hence its own bound test.
    driver_names.erase(driver_names.begin() + position);
    if (size_t(position) < driver_descriptions.size())
        driver_descriptions.erase(driver_descriptions.begin() + position);
    // The connection falls back to the first driver, once OK takes the list.
    Refill();
    SetCurSel(IDC_DRIVERS, 0);
    description = DescriptionAt(0);
    selected_index = 0;
    UpdateData(false);
}

void CQEVConnect::Configure() {
    const int position = CurSel(IDC_DRIVERS);
    if (position < 0 || size_t(position) >= driver_names.size()) return;
    const std::string name = driver_names[size_t(position)];
    if (app_.drivers.BindQevDriver(name, kConfigurationSlot, store) != 1) {
        ui_.MessageBox("The QEV Driver \"" + name +
                           "\" could not be bound to the debugger, check that the file is on the path.",
                       "Driver Bind Failure", gui::MB_OK | gui::MB_ICONSTOP);
        return;
    }
    DriverSlot &slot = app_.drivers.configuration;
    void *module = nullptr;
    bool fresh = false;
    if (position == CurrentPosition()) {
        // The current connection's driver uses the module already held by the slot. That one must
        // not be freed here, so fresh stays false; other drivers are loaded for this call and
        // released at the end.
        module = slot.driver.module;
    } else {
        module = dl_load(name.c_str());
        if (!module)
            module = dl_load((app_.program_directory + name + (EndsWithDllName(name) ? "" : ".dll")).c_str());
        fresh = module != nullptr;
    }
    UpdateData(true);
    if (!module) {
        ui_.MessageBox("Cannot load QEV driver.", "Configuration request failed", gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return;
    }
    using ConfigFn = int32_t (*)(void *config, void *parent);
    auto config = reinterpret_cast<ConfigFn>(dl_symbol(module, "WinQEV_Config"));
    // While this is set, OnCommandHelp answers with the topics for the driver's configuration
    // instead of the page's own topic.
    config_in_progress = 1;
    if (config) {
        // With a converter the driver edits the converter's block, not the store.
        void *block = slot.converter ? static_cast<void *>(QEVConv_ConfigOf(slot.converter)) : static_cast<void *>(store);
        GuardedCall(ui_, "WinQEV_Config", __FILE__, __LINE__, [&] { config(block, window); });
    } else {
        ui_.MessageBox("Cannot configure QEV driver.", "Configuration request failed",
                       gui::MB_OK | gui::MB_ICONEXCLAMATION);
    }
    if (slot.converter) {
        // The edited block must be written to the store before the converter that holds it is
        // freed.
        QEVConv_WriteConfig(slot.converter, store);
        app_.drivers.FreeConverter(slot);
        slot.vector = nullptr;  // it was the converter's
    }
    config_in_progress = 0;
    // Comes last, since the configuration function's code lies in this library.
    if (fresh) dl_free(module);
}

// Two drivers have topics of their own, recognised with or without a library ending and in either
// case; the others use topic 200 together with the listed name.
void CQEVConnect::DriverHelp() {
    const int position = CurSel(IDC_DRIVERS);
    if (position < 0 || size_t(position) >= driver_names.size()) return;
    const std::string &name = driver_names[size_t(position)];
    const std::string stem = StemOf(name);
    if (strcasecmp(stem.c_str(), "Farlink") == 0) Help(32);
    else if (strcasecmp(stem.c_str(), "ZELulate") == 0) Help(39);
    else app_.ShowHelp(200, HELP_CONTEXT, name);
}

void CQEVConnect::OnCommandHelp() {
    // Outside a configuration the page's general topic is shown. During one, the topics differ
    // from those of DriverHelp: 36, 35 and 201 instead of 32, 39 and 200.
    if (!config_in_progress) return Help(kHelpTopic);
    const int position = CurSel(IDC_DRIVERS);
    // Without a valid selection the name stays empty, and the request ends at topic 201.
    const std::string name =
        position >= 0 && size_t(position) < driver_names.size() ? driver_names[size_t(position)] : std::string();
    const std::string stem = StemOf(name);
    if (strcasecmp(stem.c_str(), "Farlink") == 0) Help(36);
    else if (strcasecmp(stem.c_str(), "ZELulate") == 0) Help(35);
    else app_.ShowHelp(201, HELP_CONTEXT, name);
}

}  // namespace zel::ruk
