/*
 * Finds a command's prompt and tool tip by scanning the program's table from the front, so the
 * first entry wins if an id occurs twice.
 */
#include "gui/core/commands.h"

namespace zel::gui {

namespace {

const CommandInfo *find(const std::vector<CommandInfo> &table, int id) {
    for (const CommandInfo &c : table)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

std::string CommandString(const std::vector<CommandInfo> &table, int id) {
    const CommandInfo *c = find(table, id);
    return c ? std::string(c->prompt) + "\n" + c->tip : "";
}

std::string CommandTip(const std::vector<CommandInfo> &table, int id) {
    const CommandInfo *c = find(table, id);
    return c ? c->tip : "";
}

}  // namespace zel::gui
