// RUK's command table: for each command id its handler and its enable,
// check and text rules.  The menus and toolbars are refreshed from it when
// a menu opens and when the program is idle; while the debugger is busy
// only the commands marked for it stay enabled.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/core/commands.h"
#include "gui/core/ui_services.h"

namespace zel::ruk {

struct CommandEntry {
    CommandEntry() = default;
    CommandEntry(int i, std::function<void(int)> h, std::function<bool()> e = {}, std::function<bool()> c = {},
                 std::function<std::optional<std::string>()> t = {}, bool busy = false)
        : id(i),
          handler(std::move(h)),
          enabled(std::move(e)),
          checked(std::move(c)),
          text(std::move(t)),
          while_busy(busy) {}
    int id = 0;
    std::function<void(int id)> handler;
    std::function<bool()> enabled;                     // none: enabled
    std::function<bool()> checked;                     // none: not checked
    std::function<std::optional<std::string>()> text;  // none: the menu's own text
    bool while_busy = false;                           // stays enabled while busy
};

class CommandTable : public gui::CommandTarget {
  public:
    // A later entry for the same id replaces the earlier one.
    void Add(CommandEntry entry);
    // The same rules for the ids first..last (the handler gets the id).
    void AddRange(int first, int last, const CommandEntry &entry);
    bool Has(int id) const { return entries_.count(id) != 0; }

    bool OnUpdate(gui::CmdUI &cmd) override;
    // Runs an enabled command's handler; a handler's exception is reported
    // here and never passes to the event loop.
    bool OnCommand(int id) override;

    // Every command's state, in id order, as the menus and toolbars show it.
    const std::vector<gui::CmdUI> &RefreshCommandStates();
    // The state of the last refresh, or none.
    const gui::CmdUI *State(int id) const;

    std::function<bool()> busy;
    gui::UiServices *ui = nullptr;  // where a failing handler is reported

  private:
    std::map<int, CommandEntry> entries_;
    std::vector<gui::CmdUI> states_;
};

}  // namespace zel::ruk
