/*
 * Loads an agent or configuration file into the debug target and, on OK, asks the toolbox to
 * select a configuration by name and version. Settings fill the members when the page opens, and
 * DoDataExchange moves the row index and version text between members and controls. The toolbox
 * calls run inside GuardedCall and need a state from Vnt_ToolboxState. The settings are written
 * back only once a selection has succeeded.
 */
#include "ruk/core/corvex_page.h"

#include <strings.h>

#include <cstdio>

#include "dbg/run/agent_download.h"
#include "dbg/target/config_data.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

// The test for "any" ignores case, and a plus sign anywhere in the text counts. So "ANY" gives
// match 0, "3+" gives 2 and "3" gives 1. The whole text, plus sign included, goes to ParseNumber.
CorvexVersion ParseCorvexVersion(const std::string &text) {
    CorvexVersion v;
    if (text.empty() || strcasecmp(text.c_str(), "any") == 0) v.match = 0;
    else if (text.find('+') != std::string::npos) v.match = 2;
    else v.match = 1;
    v.number = uint32_t(ParseNumber(text));
    return v;
}

CConfigSelect::CConfigSelect(gui::UiServices &ui, CVantorApp &app) : CPropertyPage(ui, IDD, "Corvex"), app_(app) {
    add(0, gui::ControlKind::Label, "Name:");
    // A sorted box: its entries in order.
    add(IDC_NAME, gui::ControlKind::Combo, "").items = {"Heron", "Ibis"};
    add(0, gui::ControlKind::Label, "Version:");
    add(IDC_VERSION, gui::ControlKind::Edit, "");
    add(IDC_LOAD_AGENT, gui::ControlKind::Button, "Load &Agent...");
    add(IDC_LOAD_CONFIG, gui::ControlKind::Button, "Load &Config...");
    focus_ = IDC_NAME;
}

bool CConfigSelect::DoDataExchange(bool save) {
    if (save) {
        name_index = CurSel(IDC_NAME);
        version = text(IDC_VERSION);
    } else {
        SetCurSel(IDC_NAME, name_index);
        set_text(IDC_VERSION, version);
    }
    return true;
}

void CConfigSelect::OnInitDialog() {
    selected = 0;
    name = app_.settings.corvex_name;
    version = app_.settings.corvex_version;
    UpdateData(false);
    // This has to follow UpdateData(false), which sets the row from the old name_index. The stored
    // name then decides the row, or row 0 when none is stored, and the next call reads that row
    // back into name_index.
    SetCurSel(IDC_NAME, name.empty() ? 0 : FindPrefix(IDC_NAME, name));
    UpdateData(true);
}

void CConfigSelect::OnSelChange(int id) {
    if (id != IDC_NAME) return;
    name_index = CurSel(IDC_NAME);
    // With no row selected the index is negative, and the previous name is kept.
    if (name_index >= 0) name = control(IDC_NAME)->items[size_t(name_index)];
    // The field shows the version member again, whatever was typed.
    UpdateData(false);
}

void CConfigSelect::OnButton(int id) {
    if (id == IDC_LOAD_AGENT) Load(true);
    if (id == IDC_LOAD_CONFIG) Load(false);
}

// A dismissed chooser returns before anything is changed. The busy flag is raised only around the
// load and must be lowered again on the way out, because commands elsewhere are disabled while it
// is set.
void CConfigSelect::Load(bool agent) {
    gui::FileChoice choice;
    choice.open = true;
    choice.file_name = "*.*";
    choice.filters = {{"All Files (*.*)", "*"}};
    std::optional<std::string> path = ui_.ChooseFile(choice);
    if (!path) return;
    app_.drivers.QevDriverZeroProgressValues();
    app_.ShowStatus(agent ? "Loading Agent . . ." : "Loading Config . . .", "Loading", false);
    app_.busy = 1;
    int r = 0;
    ProcessorState *state = Vnt_ToolboxState();
    if (state) {
        GuardedCall(ui_, agent ? "Dbg_LoadAgent" : "Dbg_LoadConfigData", __FILE__, __LINE__, [&] {
            r = agent ? Dbg_LoadAgent(state, path->c_str()) : Dbg_LoadConfigData(state, path->c_str());
        });
    }
    if (r != 0) app_.front_end.ReportToolboxError(r, "Debugger Error");
    app_.busy = 0;
    app_.CloseStatus();
}

void CConfigSelect::OnOK() {
    const int row = CurSel(IDC_NAME);
    // Text typed without picking a row is taken as the name.
    const std::string chosen = row >= 0 ? control(IDC_NAME)->items[size_t(row)] : text(IDC_NAME);
    if (!control(IDC_VERSION)) {
        ui_.MessageBox("Could not obtain dialog field data.", "Debugger Error", gui::MB_OK | gui::MB_ICONSTOP);
    } else {
        name = chosen;
        version = text(IDC_VERSION);
        const CorvexVersion v = ParseCorvexVersion(version);
        uint32_t got = 0;
        int r = 0;
        ProcessorState *state = Vnt_ToolboxState();
        if (state) {
            GuardedCall(ui_, "Dbg_SelectConfig", __FILE__, __LINE__,
                        [&] { r = Dbg_SelectConfig(state, 0, name.c_str(), v.number, v.match, &got); });
        }
        if (state && r == 0) {
            selected = 1;
            char text[64];
            // For an exact match the user already knows the version. With match 0 or 2 the toolbox
            // chooses it, so the number it returned in got is shown.
            if (v.match != 1) std::snprintf(text, sizeof text, "Selected version = %d", int(got));
            else std::snprintf(text, sizeof text, "Corvex configuration selected");
            ui_.MessageBox(text, "Corvex Configuration Selected", gui::MB_OK | gui::MB_ICONINFORMATION);
        } else if (r != 0) {
            app_.front_end.ReportToolboxError(r, "Debugger Error");
        }
    }
    if (selected) {
        app_.settings.corvex_name = name;
        app_.settings.corvex_version = version;
    }
}

}  // namespace zel::ruk
