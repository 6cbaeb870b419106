/*
 * Works out for a command id whether it is enabled, checked or retitled, and runs its handler.
 * Refreshing the states and running a command both go through OnUpdate, so a command shown as
 * disabled is refused by OnCommand as well.
 */
#include "ruk/core/command_table.h"

#include <exception>

namespace zel::ruk {

void CommandTable::Add(CommandEntry entry) { entries_[entry.id] = std::move(entry); }

void CommandTable::AddRange(int first, int last, const CommandEntry &entry) {
    for (int id = first; id <= last; ++id) {
        CommandEntry e = entry;
        e.id = id;
        Add(std::move(e));
    }
}

bool CommandTable::OnUpdate(gui::CmdUI &cmd) {
    auto it = entries_.find(cmd.id);
    if (it == entries_.end()) return false;
    const CommandEntry &e = it->second;
    bool on = !e.enabled || e.enabled();
    // The busy test can only disable: while_busy does not revive a command whose own rule said no.
    if (busy && busy() && !e.while_busy) on = false;
    cmd.Enable(on);
    cmd.SetCheck(e.checked && e.checked());
    if (e.text)
        if (auto t = e.text()) cmd.SetText(*t);
    return true;
}

bool CommandTable::OnCommand(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    gui::CmdUI state(id);
    OnUpdate(state);
    // A known id counts as handled even when it is disabled or has no handler; false is kept for
    // unknown ids.
    if (!state.enabled || !it->second.handler) return true;
    try {
        it->second.handler(id);
    } catch (const std::exception &e) {
        if (ui) ui->MessageBox(e.what(), "Debugger Error", gui::MB_OK | gui::MB_ICONSTOP);
    }
    return true;
}

const std::vector<gui::CmdUI> &CommandTable::RefreshCommandStates() {
    states_.clear();
    for (const auto &[id, entry] : entries_) {
        gui::CmdUI cmd(id);
        OnUpdate(cmd);
        states_.push_back(std::move(cmd));
    }
    return states_;
}

const gui::CmdUI *CommandTable::State(int id) const {
    for (const gui::CmdUI &s : states_)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace zel::ruk
