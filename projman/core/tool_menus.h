// The two generated tool menus (Tools > Configure, one entry per tool of
// the project; Project > "T&ool Configuration for ", Set and Unset per
// tool of the selection) and the configuration of a tool at one of five
// levels through the tool's own dialog.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "projman/core/commands.h"

struct kiv_var_scope;
struct kiv_entry;

namespace zel::tav {

class CTAVApp;
class CKIVProjectDoc;

// A generated menu entry; a popup when it has entries of its own.
struct GeneratedMenuItem {
    int id = 0;
    std::string text;
    bool grayed = false;
    std::vector<GeneratedMenuItem> popup;
    bool operator==(const GeneratedMenuItem &) const = default;
};

// A generated command: the tool (or "Other Tool" / "Tool") and its id.
struct CDynamicMenuItem {
    std::string name;
    int id = 0;
};

// The text of a tool's entry: its name, or "<name> = dir" when the
// directory value differs from the name.
std::string ToolEntryText(const std::string &name, const std::string &dir);

class CToolMenus {
  public:
    enum { FIRST_GENERATED_ID = 40067, PROJECT_TOOL_MENU_BASE = 40267 };
    explicit CToolMenus(CTAVApp &app) : app_(app) {}

    // The Configure submenu (Tools menu, in place of its first entry).
    std::vector<CDynamicMenuItem> tool_menu_items;
    int first_generated_id = FIRST_GENERATED_ID;
    int configure_first = 0, configure_last = -1;
    GeneratedMenuItem configure_menu;
    // The Project menu's tool submenu (in place of "T&ool Configuration").
    int project_tool_menu_base = PROJECT_TOOL_MENU_BASE;
    GeneratedMenuItem project_tool_menu;
    // The tool-menu entries of a project document and their id range.
    struct DocToolMenu {
        std::vector<CDynamicMenuItem> entries;
        int first = 0, last = -1;
    };
    DocToolMenu &DocMenu(const CKIVProjectDoc &doc) { return doc_menus_[&doc]; }
    void ForgetDocument(const CKIVProjectDoc &doc) { doc_menus_.erase(&doc); }

    void BuildToolConfigureMenu(bool active);
    void BuildProjectToolMenu(CKIVProjectDoc *doc, bool active);
    // Edits (set) or removes the level's settings of a tool; level 0 the
    // installation, 1 project, 2 variant, 3 partition, 4 file.
    void ConfigureTool(const std::string &tool, const std::string &dll_path, int level, bool set);

    // The generated ids: the Configure range and the active project
    // document's range.  True when the id is one of them.
    bool OnUpdate(CmdUI &ui);
    bool OnCommand(int id);
    void ConfigureToolFromMenu(CKIVProjectDoc &doc, int id);
    void UpdateToolMenuEntry(CKIVProjectDoc &doc, CmdUI &ui);

  private:
    void ConfigureFromConfigureMenu(int id);
    // The scopes of the selection, outermost first; chain[level - 1] is the
    // level's own.
    std::vector<kiv_var_scope *> ScopeChain(CKIVProjectDoc *doc, int level) const;
    void Changed();
    CTAVApp &app_;
    std::map<const CKIVProjectDoc *, DocToolMenu> doc_menus_;
};

// "T&ool Configuration for " and the selection's scope name, with its level
// and entry.
std::string GetToolMenuTitle(const CKIVProjectDoc &doc, kiv_entry **entry, int *level);

}  // namespace zel::tav
